#pragma once
// What every fuzz target shares: the entry points libFuzzer calls, a quiet user interface,
// and the reading of an input the way a picture is opened (its registry's reader, fed from
// memory instead of a file).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Graphic.h"
#include "platform/Interaction.h"
#include "platform/Picture.h"
#include "platform/Stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace qx::fuzz {

// Messages a reader or the engine shows (a spline request out of range, ...) go nowhere.
class QuietInteraction : public Interaction {
 public:
  void ShowError(const std::string&) override {}
  void ShowMessage(const std::string&) override {}
  std::optional<std::string> OpenDialog(const FileDialogRequest&) override { return std::nullopt; }
  std::optional<std::string> SaveDialog(const FileDialogRequest&) override { return std::nullopt; }
  void SetCursor(Cursor) override {}
  void ReportError(const std::string&) override {}
};

inline void InstallQuietInteraction() {
  static QuietInteraction quiet;
  SetUi(&quiet);
}

inline MemoryStream StreamOf(const std::uint8_t* data, std::size_t size) {
  return MemoryStream(std::vector<std::uint8_t>(data, data + size));
}

// The graphic the picture registry makes for the extension, loaded from the bytes as
// Picture::LoadFromFile loads a file; nullptr when the extension is not registered.
inline std::unique_ptr<TGraphic> LoadRegistered(const std::string& extension, const std::uint8_t* data,
                                                std::size_t size) {
  for (const Picture::Format& f : Picture::Formats()) {
    if (f.extension != extension) continue;
    std::unique_ptr<TGraphic> g = f.factory();
    MemoryStream stream = StreamOf(data, size);
    g->LoadFromStream(stream);
    return g;
  }
  return nullptr;
}

// A failed check of what a reader made: reported like a sanitizer finding.
[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

// Runs one input; the errors the program reports to the user are the expected outcome of
// a bad file. Anything else (another exception, a sanitizer report) ends the run.
// QX_FUZZ_VERBOSE set in the environment prints those errors (to see what a seed reaches).
template <typename F>
int Guarded(F&& f) {
  static const bool verbose = std::getenv("QX_FUZZ_VERBOSE") != nullptr;
  try {
    f();
  } catch (const qx::Exception& e) {
    if (verbose) std::fprintf(stderr, "refused: %s\n", e.what());
  }
  return 0;
}

}  // namespace qx::fuzz
