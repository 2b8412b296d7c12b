#include "platform/Log.h"

#include <syslog.h>

#include <cstdio>
#include <mutex>

namespace platform {
namespace {

const char* levelName(LogLevel level) {
  switch (level) {
    case LogLevel::debug: return "debug";
    case LogLevel::standard: return "default";
    case LogLevel::error: return "error";
  }
  return "default";
}

void writeToStandardError(LogLevel level, std::string_view subsystem, std::string_view category,
                          std::string_view message) {
  std::fprintf(stderr, "[%.*s:%.*s] %s: %.*s\n", static_cast<int>(subsystem.size()),
               subsystem.data(), static_cast<int>(category.size()), category.data(),
               levelName(level), static_cast<int>(message.size()), message.data());
}

void writeToSystemLog(LogLevel level, std::string_view subsystem, std::string_view category,
                      std::string_view message) {
  int priority = LOG_NOTICE;
  if (level == LogLevel::debug) priority = LOG_DEBUG;
  if (level == LogLevel::error) priority = LOG_ERR;
  syslog(priority, "[%.*s:%.*s] %.*s", static_cast<int>(subsystem.size()), subsystem.data(),
         static_cast<int>(category.size()), category.data(), static_cast<int>(message.size()),
         message.data());
}

struct LogState {
  std::mutex mutex;
  LogLevel minimum = LogLevel::standard;
  logging::Sink sink = writeToStandardError;
};

LogState& state() {
  static LogState s;
  return s;
}

}  // namespace

Logger::Logger(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

void Logger::debug(std::string_view message) const { write(LogLevel::debug, message); }
void Logger::log(std::string_view message) const { write(LogLevel::standard, message); }
void Logger::error(std::string_view message) const { write(LogLevel::error, message); }

void Logger::write(LogLevel level, std::string_view message) const {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  if (static_cast<int>(level) < static_cast<int>(s.minimum) || !s.sink) return;
  s.sink(level, subsystem_, category_, message);
}

namespace logging {

void setMinimumLevel(LogLevel level) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.minimum = level;
}

void useStandardError() { setSink(writeToStandardError); }

void useSystemLog() {
  openlog("hovra", LOG_PID, LOG_USER);
  setSink(writeToSystemLog);
}

void setSink(Sink sink) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.sink = std::move(sink);
}

}  // namespace logging
}  // namespace platform
