#include <QApplication>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Hovra");
  QApplication::setOrganizationDomain("tavrinlabs.com");
  QApplication::setApplicationVersion(HOVRA_VERSION);
  // A menu-bar application: closing the last window does not end it.
  QApplication::setQuitOnLastWindowClosed(false);
  return app.exec();
}
