// Where --check-update --install meets the updater's install flow: the
// install runs without reopening, and `done` runs once the updater's state
// tells how it ended (no longer downloading or installing).

#include <QObject>

#include <memory>

#include "app/selftest/Commands.h"
#include "app/update/Updater.h"

namespace SelfTest {

std::optional<Installer> updaterInstaller(Updater& updater) {
  return Installer{
      .canReplaceItself = [] { return Updater::canReplaceItself(); },
      .install =
          [&updater](const Release& release, std::function<void()> done) {
            auto settled = [&updater] {
              const Updater::State& state = updater.state();
              return !state.is<Updater::State::Downloading>() && !state.is<Updater::State::Installing>();
            };
            auto ended = std::make_shared<bool>(false);
            auto connection = std::make_shared<QMetaObject::Connection>();
            auto finish = [ended, connection, done] {
              if (*ended) return;
              *ended = true;
              QObject::disconnect(*connection);
              done();
            };
            *connection = QObject::connect(&updater, &Updater::stateChanged, &updater, [settled, finish] {
              if (settled()) finish();
            });
            updater.install(release, false);
            // A refusal may leave the state as it was (no change, no signal).
            if (settled()) finish();
          },
  };
}

}  // namespace SelfTest
