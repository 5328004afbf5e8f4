#pragma once
// The names of a sequence's frame files, the same for quimerix-cli and the desktop program's
// "Salvar todos os quadros...": prefix_NNN.ext, numbered from 1 in the order the frames are
// shown, with at least three digits and as many as the count needs.
#include <string>

namespace qx {

inline constexpr const char* kMorphFramePrefix = "morph";
inline constexpr const char* kWarpFramePrefix = "warp";  // source 1, destination 1, source 2 ...
inline constexpr const char* kCrossFramePrefix = "cross";
inline constexpr const char* kProjectFramePrefix = "project";  // a project's chain

std::string FrameFileName(const std::string& prefix, int number, int total, const std::string& extension = ".bmp");

}  // namespace qx
