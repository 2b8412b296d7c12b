#pragma once

#include <filesystem>
#include <functional>

// Whether an application folder lies where it cannot stay: on a removable
// or mounted volume (a path beginning with "/media/", "/run/media/", "/mnt/"
// or "/Volumes/"), in a randomised translocated copy (a path containing
// "/AppTranslocation/"), or on a filesystem mounted read-only. A copy there
// can neither replace itself with a newer build nor be relied on to be there
// at the next login, so the launch offers to move it and the updater
// declines to install in place.
bool isTransientBundlePlace(const std::filesystem::path& bundle);

// The same, with `isReadOnly` answering whether the filesystem that holds a
// path is mounted read-only.
bool isTransientBundlePlace(const std::filesystem::path& bundle,
                            const std::function<bool(const std::filesystem::path&)>& isReadOnly);

// Whether the filesystem holding `path` is mounted read-only. False when
// that cannot be told (the path does not exist, for one).
bool isOnReadOnlyFilesystem(const std::filesystem::path& path);
