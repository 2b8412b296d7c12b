/*
 * Words a duration for the report in whole seconds, cutting off the fraction: 2.9 s reads "2 s".
 */
#include "app/selftest/Limits.h"

namespace SelfTest {

std::string secondsText(platform::Duration duration) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(duration).count()) + " s";
}

std::string noAnswerWithin(platform::Duration limit) { return "no answer within " + secondsText(limit); }

}  // namespace SelfTest
