/*
 * Shows message boxes and file dialogs over the active window and turns what the user does into an
 * answer, a path, or no value when a dialog is cancelled. File requests go through Prepare, which
 * sets the dialog up from the request, then Run, which sizes it, waits for it and takes the first
 * selected path; the folder dialog does these steps itself. Dialogs live on the stack for one
 * call, while the override cursor belongs to the whole application and stays until Default is set.
 */
#include "qt/QtInteraction.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QScreen>
#include <QTreeView>
#include <QLabel>
#include <QMessageBox>
#include <QVBoxLayout>

#include "platform/Picture.h"
#include "platform/PlatformMessages.h"
#include "qt/ImageControl.h"
#include "qt/QtText.h"

namespace qx {

namespace {

// Null when no window of the program is active; the box or dialog then opens without a parent.
QWidget* DialogParent() { return QApplication::activeWindow(); }

// Qt's own file dialog, at a size where the detail view's columns read whole; the name
// column takes what the others leave.
constexpr int kDialogWidth = 900;
constexpr int kDialogHeight = 560;

void FitFileDialog(QFileDialog& dialog) {
  dialog.setViewMode(QFileDialog::Detail);
  QSize size(kDialogWidth, kDialogHeight);
  // The size hint is applied last and wins over the screen: with 800 x 500 available the dialog
  // starts at 800 x 500, yet grows past it if its contents ask for more.
  if (const QScreen* screen = dialog.screen()) size = size.boundedTo(screen->availableSize());
  dialog.resize(size.expandedTo(dialog.sizeHint()));
  // This tree belongs to Qt's own dialog, so DontUseNativeDialog must be set before the dialog is
  // fitted.
  if (auto* view = dialog.findChild<QTreeView*>()) {
    QHeaderView* header = view->header();
    // Left on, the last column would compete with the name column for the spare width.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column)
      header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  }
}

void Box(QMessageBox::Icon icon, const QString& title, const std::string& text) {
  QMessageBox box(icon, title, Q(text), QMessageBox::Ok, DialogParent());
  box.exec();
}

void Prepare(QFileDialog& dialog, const FileDialogRequest& request) {
  dialog.setOption(QFileDialog::DontUseNativeDialog);  // Qt's dialog speaks the program's language
  if (!request.title.empty()) dialog.setWindowTitle(Q(request.title));
  QStringList filters = QtNameFilters(request.filter);
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  if (!request.defaultExt.empty()) dialog.setDefaultSuffix(Q(request.defaultExt));
}

std::optional<std::string> Run(QFileDialog& dialog, const FileDialogRequest& request) {
  FitFileDialog(dialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return ApplyDefaultExtension(dialog.selectedFiles().first().toStdString(), request.defaultExt);
}

// The picture under the cursor of the open-picture dialog, scaled into a square box.
class PicturePreview : public QWidget {
 public:
  explicit PicturePreview(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    image_ = new QLabel(this);
    image_->setFixedSize(kBox, kBox);
    image_->setAlignment(Qt::AlignCenter);
    image_->setFrameShape(QFrame::StyledPanel);
    size_ = new QLabel(this);
    size_->setAlignment(Qt::AlignCenter);
    layout->addWidget(image_);
    layout->addWidget(size_);
    layout->addStretch();
    Show({});
  }

  // The labels are reset first, so an empty path, a folder, an unreadable file or a null image all
  // end in the same state without a picture.
  void Show(const QString& path) {
    image_->clear();
    size_->setText(QStringLiteral("(nenhuma)"));  // no picture selected
    if (path.isEmpty() || QFileInfo(path).isDir()) return;
    try {
      Picture picture;
      picture.LoadFromFile(path.toStdString());
      QImage shown = PictureImage(picture, false);
      if (shown.isNull()) return;
      // Pictures are only shrunk: 320 x 200 becomes 160 x 100, while 32 x 32 keeps its size.
      if (shown.width() > kBox || shown.height() > kBox)
        shown = shown.scaled(kBox, kBox, Qt::KeepAspectRatio, Qt::SmoothTransformation);
      image_->setPixmap(QPixmap::fromImage(shown));
      // The picture's own size, not that of the scaled copy.
      size_->setText(QStringLiteral("%1 x %2").arg(picture.Width()).arg(picture.Height()));
    } catch (...) {
      // Anything the loader cannot read simply has no preview.
    }
  }

 private:
  static constexpr int kBox = 160;
  QLabel* image_;
  QLabel* size_;
};

}  // namespace

QStringList QtNameFilters(const std::string& filter) {
  QStringList parts = Q(filter).split(QLatin1Char('|'));
  QStringList result;
  // Parts are taken in pairs: a last description without patterns is dropped, and an empty filter,
  // which splits into one empty part, gives an empty list, so Prepare sets no filters.
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString description = parts[i].trimmed();
    QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString& p : patterns) p = p.trimmed();
    QString list = QLatin1Char('(') + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    // Drop a pattern list already written into the description: Qt reads only the last one.
    if (description.endsWith(QLatin1Char(')'))) {
      // "BMP File (*.bmp)" is cut to "BMP File" here and gets "(*.bmp)" back from the pattern
      // part.
      int open = description.lastIndexOf(QLatin1Char('('));
      if (open >= 0) description = description.left(open).trimmed();
    }
    // A description that was nothing but its pattern list is empty by now, so the list stands
    // alone.
    result << (description.isEmpty() ? list : description + QLatin1Char(' ') + list);
  }
  return result;
}

// A user error and the default error report carry the same title: the application's.
void QtInteraction::ShowError(const std::string& text) {
  Box(QMessageBox::Critical, QString::fromUtf8(msg::ApplicationTitle), text);
}

void QtInteraction::ShowMessage(const std::string& text) {
  Box(QMessageBox::NoIcon, QString::fromUtf8(msg::ApplicationTitle), text);
}

Answer QtInteraction::Ask(const std::string& text) {
  QMessageBox box(QMessageBox::Question, QString::fromUtf8(msg::ApplicationTitle), Q(text),
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, DialogParent());
  box.setDefaultButton(QMessageBox::Yes);
  // Closing the box or pressing Escape also ends as Cancel, since the box has a Cancel button.
  switch (box.exec()) {
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    default: return Answer::Cancel;
  }
}

void QtInteraction::ReportError(const std::string& text) {
  Box(QMessageBox::Critical, QString::fromUtf8(msg::ApplicationTitle), ErrorReportText(text));
}

std::optional<std::string> QtInteraction::OpenDialog(const FileDialogRequest& request) {
  QFileDialog dialog(DialogParent());
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  Prepare(dialog, request);
  return Run(dialog, request);
}

std::optional<std::string> QtInteraction::OpenPictureDialog(const FileDialogRequest& request) {
  QFileDialog dialog(DialogParent());
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  Prepare(dialog, request);
  // Prepare has to run first: it selects Qt's own dialog, whose layout is this grid. With any
  // other layout the dialog still runs, without a preview.
  if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
    auto* preview = new PicturePreview(&dialog);
    // A new column after the last one, spanning every row, leaves the dialog's own widgets where
    // they are.
    grid->addWidget(preview, 0, grid->columnCount(), grid->rowCount(), 1);
    QObject::connect(&dialog, &QFileDialog::currentChanged, preview,
                     [preview](const QString& path) { preview->Show(path); });
  }
  return Run(dialog, request);
}

std::optional<std::string> QtInteraction::FolderDialog(const std::string& title) {
  QFileDialog dialog(DialogParent());
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  if (!title.empty()) dialog.setWindowTitle(Q(title));
  // Must follow the switch to Qt's own dialog above, or there is no detail view to adjust.
  FitFileDialog(dialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().first().toStdString();
}

std::optional<std::string> QtInteraction::SaveDialog(const FileDialogRequest& request) {
  QFileDialog dialog(DialogParent());
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite);  // an existing file is replaced
  Prepare(dialog, request);
  return Run(dialog, request);
}

void QtInteraction::SetCursor(Cursor cursor) {
  // Qt stacks override cursors; Default empties the whole stack, including entries pushed
  // elsewhere.
  if (cursor == Cursor::Default) {
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    return;
  }
  Qt::CursorShape shape = cursor == Cursor::HourGlass ? Qt::WaitCursor : Qt::BusyCursor;
  // Changing the top entry keeps calls from piling up: HourGlass followed by AppStart leaves one
  // entry, not two.
  if (QApplication::overrideCursor())
    QApplication::changeOverrideCursor(shape);
  else
    QApplication::setOverrideCursor(shape);
}

}  // namespace qx
