// The one place where --check-update --install meets the updater's install
// flow. This build's updater cannot install yet, so --install says so in its
// line. When Updater::install exists, this returns an Installer whose
// canReplaceItself asks Updater::canReplaceItself and whose install calls
// Updater::install with the release and no reopening, running `done` once
// the updater's state is no longer downloading or installing.

#include "app/selftest/Commands.h"

namespace SelfTest {

std::optional<Installer> updaterInstaller(Updater&) { return std::nullopt; }

}  // namespace SelfTest
