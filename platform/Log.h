#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace platform {

enum class LogLevel { debug, standard, error };

// A logger for one component: the subsystem is the bundle identifier, the
// category names the component ("hover", "pictures", ...).
//
// Never pass it text read from the screen or a translation: what the user
// points at stays on the machine and out of the logs.
class Logger {
 public:
  Logger(std::string subsystem, std::string category);

  void debug(std::string_view message) const;
  void log(std::string_view message) const;  // the default level
  void error(std::string_view message) const;
  void write(LogLevel level, std::string_view message) const;

  const std::string& subsystem() const { return subsystem_; }
  const std::string& category() const { return category_; }

 private:
  std::string subsystem_;
  std::string category_;
};

// Where log lines go. Process-wide; safe to call from any thread.
namespace logging {

using Sink = std::function<void(LogLevel, std::string_view subsystem,
                                std::string_view category, std::string_view message)>;

// Lines at or above `level` reach the sink (debug lines are dropped by default).
void setMinimumLevel(LogLevel level);
// Standard error, one line per message (the default).
void useStandardError();
// The system log (syslog, which the journal collects), identity "hovra".
void useSystemLog();
// Any other destination, for example a test that reads what was logged.
void setSink(Sink sink);

}  // namespace logging
}  // namespace platform
