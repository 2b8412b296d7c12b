#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The self-update's own failures. Each is worded for the user by
// failureMessage(); the case carries no text of its own.
enum class UpdateError {
  feed,        // the feed answered other than 200, or offered a download address it may not
  download,    // the download ended without a whole, accepted answer
  damaged,     // the download's digest or contents are not what the feed promised
  notGenuine,  // the new build failed the checks that it comes from its maker
  replace,     // the running build could not be set aside or the new one put in its place
  tool,        // the downloaded archive could not be read, or what it holds not written
};

// The bare case name, for example "notGenuine".
std::string_view caseName(UpdateError error);

// What ended a check or an install: one of the updater's own errors, or an
// error from below (network, file system, JSON decoding) passed on as it came,
// with its own description. The description is for the log only; the user
// sees fixed sentences.
class UpdateFailure {
 public:
  // One of ours, described by its case name.
  UpdateFailure(UpdateError error);  // NOLINT(google-explicit-constructor): an error is a failure
  // One of ours, with what went wrong in the log's words.
  UpdateFailure(UpdateError error, std::string description);
  // An error from below.
  static UpdateFailure passedOn(std::string description);

  // Empty for an error from below.
  const std::optional<UpdateError>& updateError() const { return error_; }
  const std::string& description() const { return description_; }

  bool operator==(const UpdateFailure&) const = default;

 private:
  UpdateFailure(std::optional<UpdateError> error, std::string description)
      : error_(error), description_(std::move(description)) {}

  std::optional<UpdateError> error_;
  std::string description_;
};

// The sentence shown when an install ends with `failure`. Errors from below
// all read as an unfinished download. `supportEmail` is named in the sentence
// about a download that failed the maker's checks.
std::string failureMessage(const UpdateFailure& failure, std::string_view supportEmail);
// The same with the support address of this build.
std::string failureMessage(const UpdateFailure& failure);

// The sentence shown when a swap could not put the running build back: it
// now lies in `folder` and belongs in `bundleFolder`.
std::string strandedMessage(const std::filesystem::path& folder,
                            const std::filesystem::path& bundleFolder);
// The sentence shown at the start after the build of `version` did not
// start and the one before it was put back; it asks to tell `supportEmail`.
std::string rolledBackMessage(std::string_view version, std::string_view supportEmail);
