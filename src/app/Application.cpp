#include "app/Application.h"

#include "app/Guarded.h"
#include "platform/PlatformMessages.h"

namespace qx {

QxApplication::QxApplication(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(msg::ApplicationTitle);
}

bool QxApplication::notify(QObject* receiver, QEvent* event) {
  bool result = false;
  Guarded([&] { result = QApplication::notify(receiver, event); });
  return result;
}

}  // namespace qx
