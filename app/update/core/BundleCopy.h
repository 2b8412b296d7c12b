#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

// Looked at before each entry of the bundle is copied, with the entry's path
// relative to the bundle (empty for the bundle folder itself); an error
// stops the copy there. Lets a test make a copy fail part of the way.
using BundleCopyCheck = std::function<std::expected<void, std::string>(const std::filesystem::path& relative)>;

// Copies the application folder `source` to `destination`, which must not
// exist yet. Symbolic links are copied as links, never followed; files and
// folders keep their permission bits. The copy is first made in a hidden
// folder beside the destination (".<name>.XXXXXX") and renamed into place
// only when it is whole, so a copy that fails part of the way leaves no
// half-made application under the destination's name, and its hidden
// folder is removed. Fails with a sentence naming the cause; the source is
// never changed.
std::expected<void, std::string> copyBundle(const std::filesystem::path& source,
                                            const std::filesystem::path& destination,
                                            const BundleCopyCheck& beforeEach = {});

// Removes `folder` and everything in it, read-only folders included, as far
// as it can.
void removeTree(const std::filesystem::path& folder);
