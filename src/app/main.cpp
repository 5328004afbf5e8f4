/*
 * Starts the program; the interaction object is set before the main window exists and unset after
 * it is destroyed.
 */
#include "app/Application.h"
#include "app/PrincipalUnit.h"
#include "app/StartUp.h"
#include "qt/QtInteraction.h"

int main(int argc, char** argv) {
  qx::QxApplication app(argc, argv);
  qx::QtInteraction ui;
  qx::SetUi(&ui);
  qx::PrepareProgram();
  int result = 0;
  {
    qx::TPrincipal principal;
    principal.showMaximized();
    result = qx::QxApplication::exec();
  }
  qx::SetUi(nullptr);
  return result;
}
