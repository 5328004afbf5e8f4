#pragma once
// Answering the modal boxes and dialogs of the Qt kit from a test.
#include <QApplication>
#include <QTest>
#include <QTimer>

namespace qx::test {

// Answers the next modal box or dialog from a timer, once it is up.
template <class W, class F>
void WhenModal(F answer) {
  QTimer::singleShot(0, [answer] {
    for (int tries = 0; tries < 200; ++tries) {
      if (auto* w = qobject_cast<W*>(QApplication::activeModalWidget())) {
        answer(w);
        return;
      }
      QTest::qWait(10);
    }
  });
}

}  // namespace qx::test
