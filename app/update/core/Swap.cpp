#include "app/update/core/Swap.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>

#include "app/update/core/Unpack.h"

namespace fs = std::filesystem;

namespace {

class SystemFileOperations final : public FileOperations {
 public:
  std::error_code exchange(const fs::path& a, const fs::path& b) override {
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return {};
    return {errno, std::generic_category()};
  }
  std::error_code rename(const fs::path& from, const fs::path& to) override {
    std::error_code error;
    fs::rename(from, to, error);
    return error;
  }
  void removeAll(const fs::path& path) override {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

std::string failed(std::string_view what, const fs::path& from, const fs::path& to,
                   const std::error_code& error) {
  return std::string(what) + " " + from.string() + " to " + to.string() + ": " + error.message();
}

}  // namespace

FileOperations& FileOperations::system() {
  static SystemFileOperations operations;
  return operations;
}

std::expected<void, ReplaceFailure> replaceAt(const fs::path& incoming, const fs::path& place,
                                              const fs::path& aside, FileOperations& files) {
  const std::error_code exchanged = files.exchange(incoming, place);
  if (!exchanged) {
    if (const std::error_code error = files.rename(incoming, aside)) {
      // Without the set-aside copy nothing could go back later: undo.
      std::string description = failed("could not move", incoming, aside, error);
      if (const std::error_code undo = files.exchange(incoming, place))
        description += "; the exchange could not be undone: " + undo.message();
      return std::unexpected(ReplaceFailure{std::move(description), std::nullopt});
    }
    return {};
  }
  if (exchanged != std::errc::invalid_argument)
    return std::unexpected(
        ReplaceFailure{failed("could not exchange", incoming, place, exchanged), std::nullopt});

  // This filesystem cannot exchange: two renames, the first undone when the
  // second fails.
  if (const std::error_code error = files.rename(place, aside))
    return std::unexpected(ReplaceFailure{failed("could not move", place, aside, error), std::nullopt});
  const std::error_code error = files.rename(incoming, place);
  if (!error) return {};
  std::string description = failed("could not move", incoming, place, error);
  if (const std::error_code back = files.rename(aside, place)) {
    description += "; " + failed("could not move", aside, place, back);
    return std::unexpected(ReplaceFailure{std::move(description), aside});
  }
  return std::unexpected(ReplaceFailure{std::move(description), std::nullopt});
}

std::expected<void, SwapFailure> swapIn(const fs::path& newBundle, const fs::path& bundle,
                                        const fs::path& previous, FileOperations& files) {
  files.removeAll(previous);
  auto replaced = replaceAt(newBundle, bundle, previous, files);
  if (replaced) return {};
  ReplaceFailure& failure = replaced.error();
  std::optional<fs::path> stranded = failure.stranded;
  if (stranded) {
    // Named as the user knows it, so that moving it back by hand is plain.
    const fs::path named = stranded->parent_path() / std::string(kBundleName);
    std::error_code ignored;
    if (!fs::exists(fs::symlink_status(named, ignored)) && !files.rename(*stranded, named))
      stranded = named;
  }
  return std::unexpected(
      SwapFailure{UpdateFailure(UpdateError::replace, std::move(failure.description)), stranded});
}
