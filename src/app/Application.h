#pragma once
#include <QApplication>

namespace qx {

// The application object: title "Quimerix 2.5", Qt's own texts in Portuguese, and a last line
// of defence that sends an error escaping any event handler to the default error report
// instead of ending the program.
class QxApplication : public QApplication {
 public:
  QxApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace qx
