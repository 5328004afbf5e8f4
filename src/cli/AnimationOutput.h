#pragma once
// The morph's animation as the CLI writes it: made cyclic, saved as GIF, exported as AVI.
#include <memory>
#include <string>

namespace qx {
class TGIFImage;
}

namespace qx::cli {

// A deep copy: frames, colour tables, extensions and drawing options.
std::unique_ptr<TGIFImage> CopyAnimation(const TGIFImage& animation);
// Appends the frames from the second-to-last down to the second, as "Animação cíclica" does.
void MakeCyclic(TGIFImage& animation);
// The animated GIF file, its frames encoded by `workers` threads at once.
void SaveGif(const TGIFImage& animation, const std::string& path, int workers = 1);
// The uncompressed AVI video, as "Salvar como AVI..." writes it; path ends in .avi.
void SaveAvi(TGIFImage& animation, const std::string& path);

}  // namespace qx::cli
