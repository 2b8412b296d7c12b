#include "app/settings/UpdateStatus.h"

#include <type_traits>
#include <variant>

#include "app/update/Updater.h"

UpdaterStatus::UpdaterStatus(Updater& updater, QObject* parent) : UpdateStatus(parent), updater_(updater) {
  connect(&updater_, &Updater::stateChanged, this, &UpdateStatus::changed);
  connect(&updater_, &Updater::lastCheckedChanged, this, &UpdateStatus::changed);
}

UpdateStatus::State UpdaterStatus::state() const {
  using Kind = State::Kind;
  return std::visit(
      [](const auto& value) -> State {
        using Case = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<Case, Updater::State::Available>) {
          return {Kind::available, value.release.version};
        } else if constexpr (std::is_same_v<Case, Updater::State::Downloading>) {
          return {Kind::downloading, value.release.version};
        } else if constexpr (std::is_same_v<Case, Updater::State::Installing>) {
          return {Kind::installing, value.release.version};
        } else if constexpr (std::is_same_v<Case, Updater::State::Failed>) {
          if (value.release) return {Kind::failed, value.release->version};
          return {Kind::failed, std::nullopt};
        } else if constexpr (std::is_same_v<Case, Updater::State::Checking>) {
          return {Kind::checking, std::nullopt};
        } else if constexpr (std::is_same_v<Case, Updater::State::UpToDate>) {
          return {Kind::upToDate, std::nullopt};
        } else {
          return {Kind::idle, std::nullopt};
        }
      },
      updater_.state().value());
}

std::optional<platform::WallTime> UpdaterStatus::lastChecked() const { return updater_.lastChecked(); }

void UpdaterStatus::check(bool userInitiated) { updater_.check(userInitiated); }

bool UpdaterStatus::hasFeed() const { return updater_.hasFeed(); }
