/*
 * Makes up updater states so that the update window can be drawn without a real update. state
 * picks one by name and, except for the up-to-date one, fills it with the release built here from
 * the maker's addresses.
 */
#include "app/update/UpdateSamples.h"

#include "app/update/core/UpdateError.h"
#include "platform/MakerSettings.h"

namespace update_samples {

Maker Maker::ofThisBuild() {
  Maker maker{std::string(platform::maker::webHost()), std::string(platform::maker::supportEmail())};
  // A build without the settings still draws whole sentences and addresses.
  if (maker.webHost.empty()) maker.webHost = "www.tavrinlabs.example";
  // Each field falls back by itself, so a build may set one and not the other.
  if (maker.supportEmail.empty()) maker.supportEmail = "support@tavrinlabs.example";
  return maker;
}

Release release(const Maker& maker) {
  Release sample;
  sample.version = "0.5";
  sample.build = 6;
  sample.minimumSystemVersion = "27.0";
  sample.url = "https://" + maker.webHost + "/get/hovra/Hovra-0.5.dmg";
  sample.sha256 = "";
  // With notes present, the available state also shows the notes box.
  sample.notes = std::vector<std::string>{
      "Copy a translation with a click on its plate.",
      "Hovra now keeps itself up to date.",
      "Opens when you log in, so it is always ready.",
  };
  // An https address with a host, as the window asks for before it offers the download page in the
  // failed state.
  sample.page = "https://" + maker.webHost + "/";
  return sample;
}

Updater::State state(std::string_view name, const Maker& maker) {
  if (name == "update-downloading") return Updater::State::downloading(release(maker), 0.62);
  if (name == "update-current") return Updater::State::upToDate();
  if (name == "update-failed") {
    return Updater::State::failed(failureMessage(UpdateFailure(UpdateError::notGenuine), maker.supportEmail),
                                  release(maker));
  }
  return Updater::State::available(release(maker));
}

}  // namespace update_samples
