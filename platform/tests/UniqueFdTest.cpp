#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <utility>

namespace {

using platform::UniqueFd;

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// Both ends of a fresh pipe; the test closes what the holders leave open.
struct Pipe {
  Pipe() { EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0); }
  int ends[2] = {-1, -1};
};

TEST(UniqueFd, ClosesWhatItHoldsOnceAndOnlyThat) {
  Pipe p;
  {
    UniqueFd first(p.ends[0]);
    UniqueFd second(std::move(first));
    EXPECT_FALSE(first);  // NOLINT(bugprone-use-after-move): a moved-from holder holds nothing
    EXPECT_EQ(second.get(), p.ends[0]);
    UniqueFd third(p.ends[1]);
    third = std::move(second);  // closes the write end it held
    EXPECT_FALSE(isOpen(p.ends[1]));
    EXPECT_TRUE(isOpen(p.ends[0]));
  }
  EXPECT_FALSE(isOpen(p.ends[0]));
}

TEST(UniqueFd, ReleaseGivesItUpAndResetTakesAnother) {
  Pipe p;
  UniqueFd held(p.ends[0]);
  EXPECT_EQ(held.release(), p.ends[0]);
  EXPECT_FALSE(held);
  held.reset(p.ends[1]);
  EXPECT_TRUE(isOpen(p.ends[0]));  // released, so still ours to close
  ::close(p.ends[0]);
  held.reset();
  EXPECT_FALSE(isOpen(p.ends[1]));
  EXPECT_FALSE(held);
}

TEST(UniqueFd, CloseSaysWhenClosingFailed) {
  Pipe p;
  UniqueFd good(p.ends[0]);
  EXPECT_FALSE(good.close());
  EXPECT_FALSE(good);
  EXPECT_FALSE(good.close());  // nothing held: nothing to fail
  ::close(p.ends[1]);

  UniqueFd stale(p.ends[1]);  // closed behind its back
  EXPECT_EQ(stale.close(), std::error_code(EBADF, std::generic_category()));
  EXPECT_FALSE(stale);
}

}  // namespace
