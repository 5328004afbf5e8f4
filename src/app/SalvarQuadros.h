#pragma once
// "Salvar todos os quadros...": every frame of the last sequence as a numbered BMP file in a
// folder the user chooses, named, numbered and written as quimerix-cli writes the frames of
// the same sequence.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Bitmap.h"

class QWidget;

namespace qx {

inline constexpr const char* kSalvarQuadrosTitulo = "Salvar todos os quadros";

// Writes frame i (from 0) to folder/FrameFileName(prefix, i + 1, count) by the picture
// registry's BMP writer, each file through a temporary name renamed once complete.
// progress(done, total) is told before every frame and answers false to stop there. Raises
// on the first file that cannot be written; the files written before it stay.
bool GravaQuadros(const std::string& folder, const std::string& prefix,
                  const std::vector<std::shared_ptr<const Bitmap>>& frames,
                  const std::function<bool(int, int)>& progress);

// The command: the folder dialog, the files with a progress window for long ones (after half
// a second; "Cancelar" stops after the file being written), then a message saying where they
// are.
void SalvarQuadros(QWidget* parent, const std::string& prefix, const std::vector<std::shared_ptr<const Bitmap>>& frames);

}  // namespace qx
