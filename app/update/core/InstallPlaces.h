#pragma once

// Where an install works and whether it may work at all: the work folder,
// the place the running build is set aside in, and whether the running
// build's place can be written.

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

// The work folder's name inside the caches folder's folder of the bundle
// identifier.
inline constexpr std::string_view kWorkFolderName = "Update";
// The work folder beside the bundle, used when the caches folder lies on
// another filesystem.
inline constexpr std::string_view kHiddenWorkFolderName = ".Hovra-update";
// The running build, set aside in the work folder during an install.
inline constexpr std::string_view kPreviousBundleName = "Previous.app";

// "<caches>/com.tavrinlabs.hovra/Update": the caches folder is
// `xdgCacheHome` when it is absolute, else "<home>/.cache" (the temporary
// folder without a home).
std::filesystem::path updateWorkDirectory(std::optional<std::string_view> xdgCacheHome,
                                          std::optional<std::string_view> home);
// The same from $XDG_CACHE_HOME and $HOME. Does not create it.
std::filesystem::path updateWorkDirectory();

// The folder an install of `bundle` works in: `workDirectory` when it lies
// (or would be made) on the filesystem of the folder that holds the bundle,
// else ".Hovra-update" beside the bundle. Either way, putting a build at
// the bundle's place is a rename, never a copy.
std::filesystem::path installWorkFolder(const std::filesystem::path& workDirectory,
                                        const std::filesystem::path& bundle);

// Whether `previous` is a place an install of `bundle` sets the running
// build aside in: "Previous.app" in `workDirectory` or in the hidden folder
// beside the bundle. Compared as written, after lexical normalisation.
bool isPreviousBundlePlace(const std::filesystem::path& previous,
                           const std::filesystem::path& bundle,
                           const std::filesystem::path& workDirectory);

// What canReplaceBundle asks of the filesystem; tests bring their own answers.
struct BundlePlaceProbe {
  std::function<bool(const std::filesystem::path&)> exists;
  std::function<bool(const std::filesystem::path&)> writable;  // by this user
  std::function<bool(const std::filesystem::path&)> onReadOnlyFilesystem;

  static BundlePlaceProbe system();
};

// Whether the build at `bundle` can be replaced where it lies. Not when its
// path begins with "/media/", "/run/media/", "/mnt/" or "/Volumes/" (a
// removable or mounted volume) or contains "/AppTranslocation/", when it is
// missing, on a read-only filesystem, or when it or its folder is not
// writable.
bool canReplaceBundle(const std::filesystem::path& bundle,
                      const BundlePlaceProbe& probe = BundlePlaceProbe::system());
