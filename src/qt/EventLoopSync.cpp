#include "qt/EventLoopSync.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "platform/Threads.h"

namespace qx {

void DrainSynchronizerInEventLoop() {
  MainSynchronizer().SetWakeHandler([] {
    // Runs on the worker; the queued call reaches the user-interface thread's event loop.
    if (QCoreApplication* app = QCoreApplication::instance())
      QMetaObject::invokeMethod(app, [] { MainSynchronizer().ProcessPending(); }, Qt::QueuedConnection);
  });
}

}  // namespace qx
