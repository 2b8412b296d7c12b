#include "app/update/core/UpdateError.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const char* const kDownloadSentence =
    "The download didn't finish. Check the internet connection, and any firewall that may be "
    "holding Hovra back, then try again.";
const char* const kDamagedSentence =
    "The download arrived damaged, so nothing was changed. Try again.";

TEST(FailureMessage, GivesOneFixedSentencePerError) {
  struct Case {
    UpdateFailure failure;
    std::string sentence;
  };
  const std::vector<Case> cases = {
      {UpdateError::feed, "Hovra couldn't read the update information."},
      {UpdateError::download, kDownloadSentence},
      {UpdateError::damaged, kDamagedSentence},
      {UpdateError::tool, kDamagedSentence},
      {UpdateError::notGenuine,
       "The download did not pass Hovra's checks that it really comes from Tavrin Labs, so "
       "nothing was changed. Please tell help@example.com."},
      {UpdateError::replace,
       "Hovra couldn't replace itself in its folder. Download the new version from the website "
       "and drag it to Applications."},
      // An error's own words describe it in the log, never to the user.
      {UpdateFailure(UpdateError::damaged, "digest 00ff differs"), kDamagedSentence},
      {UpdateFailure::passedOn("cannot create the work folder: Permission denied"), kDownloadSentence},
      {UpdateFailure::passedOn("the request timed out"), kDownloadSentence},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure.description());
    EXPECT_EQ(failureMessage(c.failure, "help@example.com"), c.sentence);
  }
}

TEST(FailureMessage, WithoutASupportAddressAsksNobody) {
  EXPECT_EQ(failureMessage(UpdateError::notGenuine, ""),
            "The download did not pass Hovra's checks that it really comes from Tavrin Labs, so "
            "nothing was changed.");
}

TEST(InstallSentences, NameTheVersionAndThePlacesGiven) {
  EXPECT_EQ(rolledBackMessage("2.0", "help@example.com"),
            "Hovra 2.0 didn't start on this computer, so Hovra went back to the version you had. "
            "Please tell help@example.com.");
  EXPECT_EQ(strandedMessage("/home/dana b/.cache/com.tavrinlabs.hovra/Update", "/home/dana b/Applications"),
            "Hovra couldn't finish replacing itself. Your previous version is in "
            "/home/dana b/.cache/com.tavrinlabs.hovra/Update. Move Hovra.app from there back to "
            "/home/dana b/Applications.");
}

TEST(UpdateFailure, DescribesItsOwnCasesByName) {
  EXPECT_EQ(UpdateFailure(UpdateError::notGenuine).description(), "UpdateError.notGenuine");
  EXPECT_EQ(UpdateFailure(UpdateError::feed), UpdateFailure(UpdateError::feed));
  EXPECT_NE(UpdateFailure(UpdateError::feed), UpdateFailure(UpdateError::download));
}

}  // namespace
