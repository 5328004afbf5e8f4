#pragma once
// The desktop program's answer to the UI-services port: Qt message boxes, file dialogs and
// the application override cursor.
#include <QString>
#include <QStringList>

#include "platform/Interaction.h"

class QWidget;

namespace qx {

// "Desc|*.a;*.b|Desc2|*.c" as Qt name filters: "Desc (*.a *.b)", "Desc2 (*.c)". A
// description that already ends with its pattern list in parentheses keeps its words and
// gets the list written the way Qt reads it.
QStringList QtNameFilters(const std::string& filter);

class QtInteraction : public Interaction {
 public:
  void ShowError(const std::string& text) override;
  void ShowMessage(const std::string& text) override;
  std::optional<std::string> OpenDialog(const FileDialogRequest& request) override;
  std::optional<std::string> SaveDialog(const FileDialogRequest& request) override;
  void SetCursor(Cursor cursor) override;
  Answer Ask(const std::string& text) override;
  void ReportError(const std::string& text) override;
  // Qt's folder dialog.
  std::optional<std::string> FolderDialog(const std::string& title) override;
  // An open dialog with a preview of the selected picture.
  std::optional<std::string> OpenPictureDialog(const FileDialogRequest& request) override;
};

}  // namespace qx
