#include "app/Application.h"

#include <QFont>
#include <QLibraryInfo>
#include <QTranslator>
#include <algorithm>

#include "app/Glyphs.h"
#include "platform/PlatformMessages.h"
#include "qt/Guarded.h"

namespace qx {

QxApplication::QxApplication(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(msg::ApplicationTitle);
  setWindowIcon(MorphGlyph());
  // Child windows have the small caption bar of tool windows.
  QFont caption = font();
  caption.setPointSizeF(std::min(caption.pointSizeF(), 8.0));
  setFont(caption, "QMdiSubWindowTitleBar");
  // Qt's own texts (dialog buttons, file dialogs, window menus) in Portuguese, whatever the
  // user's locale. Without the translation installed they stay in English.
  auto* qtTexts = new QTranslator(this);
  if (qtTexts->load(QStringLiteral("qtbase_pt_BR"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    installTranslator(qtTexts);
}

bool QxApplication::notify(QObject* receiver, QEvent* event) {
  // Stays false when a handler raises, because the throw skips the assignment below.
  bool result = false;
  Guarded([&] { result = QApplication::notify(receiver, event); });
  return result;
}

}  // namespace qx
