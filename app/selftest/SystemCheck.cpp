/*
 * Reports whether the running system's version is supported and then puts a fixed list of sample
 * versions through the same isOlder rule, so the report also shows where that rule draws its line.
 */
#include <array>

#include "app/selftest/Commands.h"

namespace SelfTest {
namespace {

constexpr std::array<std::string_view, 8> kSamples{"27.0",   "27.0.1", "27.1.3", "27.2",
                                                   "27.2.1", "27.10",  "28.0",   "26.9.9"};

}  // namespace

std::span<const std::string_view> sampleVersions() { return kSamples; }

void systemCheck(Report& report, const SystemRequirement::Version& current) {
  report.line("this Mac: macOS ", SystemRequirement::versionText(current) + ", supported: " +
                                      std::string(yesNo(!SystemRequirement::isOlder(current))));
  for (std::string_view sample : kSamples) {
    const std::optional<SystemRequirement::Version> version = SystemRequirement::parseVersion(sample);
    // A sample that does not parse is left out of the report.
    if (!version) continue;
    report.line("macOS " + std::string(sample) + ": ",
                SystemRequirement::isOlder(*version) ? "NOT supported" : "supported");
  }
}

}  // namespace SelfTest
