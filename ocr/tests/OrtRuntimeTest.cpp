/*
 * Checks that the first call to ort::Runtime::shared() settles the outcome for the whole process,
 * whether it is an error or one runtime seen by every thread. The library path has to be set
 * before that call. The two failing loads happen in child processes, which answer through exit
 * code and stderr, while the threaded test loads the library in the test process itself.
 */
#include "ocr/ort/OrtRuntime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

// Each case runs in a fresh process (the runtime is made once per process).
class OrtRuntimeFreshProcessTest : public ::testing::Test {
 protected:
  // The "threadsafe" style starts the test binary anew for the child, where a plain fork would
  // inherit a runtime that an earlier test had already made.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(OrtRuntimeFreshProcessTest, FailedLoadIsKeptAndNeverRetried) {
  // Failed expectations inside the child wouldn't reach the parent, so each check has its own exit
  // code. The parent wants code 0 and the message on stderr.
  EXPECT_EXIT(
      {
        const std::string missing = "/nonexistent/libonnxruntime.so.1";
        ort::setLibraryPath(missing);
        auto first = ort::Runtime::shared();
        if (first.has_value()) std::_Exit(10);
        if (first.error().message.find(missing) == std::string::npos) std::_Exit(11);
        // A good path set afterwards changes nothing: the first outcome stays.
        ort::setLibraryPath(HOVRA_ORT_LIBRARY);
        auto second = ort::Runtime::shared();
        if (second.has_value()) std::_Exit(12);
        if (second.error() != first.error()) std::_Exit(13);
        std::fputs(first.error().message.c_str(), stderr);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "Couldn't load ONNX Runtime from /nonexistent/");
}

TEST_F(OrtRuntimeFreshProcessTest, LibraryWithoutTheEntryPointIsRefused) {
  EXPECT_EXIT(
      {
        // Any shared library that is not ONNX Runtime.
        ort::setLibraryPath("libm.so.6");
        auto outcome = ort::Runtime::shared();
        if (outcome.has_value()) std::_Exit(10);
        std::fputs(outcome.error().message.c_str(), stderr);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "OrtGetApiBase");
}

TEST(OrtRuntimeTest, ConcurrentFirstUseMakesOneRuntime) {
  ort::setLibraryPath(HOVRA_ORT_LIBRARY);
  std::vector<std::thread> threads;
  std::vector<const ort::Runtime*> seen(8, nullptr);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // Each thread writes only its own element of a vector that never grows, so no lock is needed.
    // A failed call leaves nullptr there.
    threads.emplace_back([&seen, i] {
      auto runtime = ort::Runtime::shared();
      if (runtime) seen[i] = *runtime;
    });
  }
  for (auto& thread : threads) thread.join();
  ASSERT_NE(seen[0], nullptr);
  for (const auto* runtime : seen) EXPECT_EQ(runtime, seen[0]);
}

}  // namespace
