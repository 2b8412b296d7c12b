#pragma once

// Every wait of a self-test for another party has a limit: a passed limit is
// that step's failure, reported as "no answer within N s".

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Scheduler.h"
#include "platform/Time.h"

namespace SelfTest {

inline constexpr platform::Duration kTranslatorLimit = std::chrono::seconds(30);
inline constexpr platform::Duration kAccessibilityLimit = std::chrono::seconds(10);
inline constexpr platform::Duration kChildProcessLimit = std::chrono::seconds(10);
// How long a command that makes no transfers may run in all.
inline constexpr platform::Duration kCommandLimit = std::chrono::seconds(300);

// "no answer within 30 s"
std::string noAnswerWithin(platform::Duration limit);
// "30 s"
std::string secondsText(platform::Duration duration);

// Starts a step and waits for its answer, at most `limit`. `start` gets the
// function to call with the answer, which must be called on the main thread;
// `done` then runs once, with the answer, or with none when the limit passed
// first. An answer after the limit is dropped.
template <class T>
void awaitWithin(platform::Scheduler& scheduler, platform::Duration limit,
                 const std::function<void(std::function<void(T)> answer)>& start,
                 std::function<void(std::optional<T>)> done) {
  struct Wait {
    std::function<void(std::optional<T>)> done;
    platform::TimerId timer = 0;
    bool settled = false;
  };
  auto wait = std::make_shared<Wait>();
  wait->done = std::move(done);
  wait->timer = scheduler.runAfter(limit, [wait] {
    if (wait->settled) return;
    wait->settled = true;
    wait->done(std::nullopt);
  });
  start([wait, &scheduler](T answer) {
    if (wait->settled) return;
    wait->settled = true;
    scheduler.cancel(wait->timer);
    wait->done(std::move(answer));
  });
}

}  // namespace SelfTest
