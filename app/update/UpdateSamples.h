#pragma once

#include <string>
#include <string_view>

#include "app/update/Updater.h"
#include "app/update/core/Release.h"

// The sample states the update window is drawn in for a look at it (the
// window renders), by the name the render is asked for.
namespace update_samples {

// The maker's web host and support address the samples name; the build's
// settings by default, with stand-ins where the build sets none.
struct Maker {
  std::string webHost;
  std::string supportEmail;

  static Maker ofThisBuild();
};

// Version 0.5, build 6, three lines of notes, a download on the maker's host
// and its site as the download page.
Release release(const Maker& maker = Maker::ofThisBuild());

// "update-downloading": downloading at 0.62; "update-current": up to date;
// "update-failed": the not-genuine failure, with the release; any other
// name: the release available.
Updater::State state(std::string_view name, const Maker& maker = Maker::ofThisBuild());

}  // namespace update_samples
