#include "app/update/core/UpdateError.h"

#include "platform/MakerSettings.h"

std::string_view caseName(UpdateError error) {
  switch (error) {
    case UpdateError::feed: return "feed";
    case UpdateError::download: return "download";
    case UpdateError::damaged: return "damaged";
    case UpdateError::notGenuine: return "notGenuine";
    case UpdateError::replace: return "replace";
    case UpdateError::tool: return "tool";
  }
  return "unknown";
}

UpdateFailure::UpdateFailure(UpdateError error)
    : UpdateFailure(error, "UpdateError." + std::string(caseName(error))) {}

UpdateFailure::UpdateFailure(UpdateError error, std::string description)
    : UpdateFailure(std::optional(error), std::move(description)) {}

UpdateFailure UpdateFailure::passedOn(std::string description) {
  return UpdateFailure(std::nullopt, std::move(description));
}

std::string failureMessage(const UpdateFailure& failure, std::string_view supportEmail) {
  const char* const downloadSentence =
      "The download didn't finish. Check the internet connection, and any firewall that may be "
      "holding Hovra back, then try again.";
  const char* const damagedSentence =
      "The download arrived damaged, so nothing was changed. Try again.";
  if (!failure.updateError()) return downloadSentence;
  switch (*failure.updateError()) {
    case UpdateError::feed: return "Hovra couldn't read the update information.";
    case UpdateError::download: return downloadSentence;
    case UpdateError::damaged:
    case UpdateError::tool: return damagedSentence;
    case UpdateError::notGenuine: {
      std::string sentence =
          "The download did not pass Hovra's checks that it really comes from Tavrin Labs, so "
          "nothing was changed.";
      // A build without a support address asks nobody rather than ending in a blank.
      if (!supportEmail.empty()) sentence += " Please tell " + std::string(supportEmail) + ".";
      return sentence;
    }
    case UpdateError::replace:
      return "Hovra couldn't replace itself in its folder. Download the new version from the "
             "website and drag it to Applications.";
  }
  return downloadSentence;
}

std::string failureMessage(const UpdateFailure& failure) {
  return failureMessage(failure, platform::maker::supportEmail());
}

std::string strandedMessage(const std::filesystem::path& folder,
                            const std::filesystem::path& bundleFolder) {
  return "Hovra couldn't finish replacing itself. Your previous version is in " + folder.string() +
         ". Move Hovra.app from there back to " + bundleFolder.string() + ".";
}

std::string rolledBackMessage(std::string_view version, std::string_view supportEmail) {
  std::string sentence = "Hovra " + std::string(version) +
                         " didn't start on this computer, so Hovra went back to the version you had.";
  // As in the not-genuine sentence: without an address, nobody is named.
  if (!supportEmail.empty()) sentence += " Please tell " + std::string(supportEmail) + ".";
  return sentence;
}
