#pragma once
// The save commands of the windows: one dialog, one atomic write, the picture registry's
// writers and filters.
#include <functional>
#include <string>

#include "platform/Interaction.h"
#include "platform/Picture.h"

namespace qx {

// The save dialog of a registered picture format: the format's filter, its extension as the
// default ("bmp": "BMP File (*.bmp)|*.bmp", "bmp").
FileDialogRequest SaveDialogFor(const std::string& format);

// Shows dialog; once a name is chosen, write makes the file under a temporary name beside it,
// renamed over the name when complete (WriteAtomically): a failed save raises and leaves
// whatever the name held. Cancelling writes nothing.
void SaveCommand(const FileDialogRequest& dialog, const std::function<void(const std::string& path)>& write);

// "Salvar Imagem...": the picture written in the dialog's format (its default extension)
// through the picture registry, so a bitmap becomes a file of that format in its own pixel
// format and an icon or a metafile stays one. A picture without a graphic writes nothing.
void SaveImageCommand(const Picture& picture, const FileDialogRequest& dialog);

}  // namespace qx
