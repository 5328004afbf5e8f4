#include <QApplication>

#include "app/PrincipalUnit.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Quimerix 2.5");
  qx::TPrincipal principal;
  principal.showMaximized();
  return QApplication::exec();
}
