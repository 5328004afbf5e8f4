#pragma once
// What quimerix-cli does once its command line is parsed: reads the pictures and meshes,
// runs a sequence builder with a host that writes files, and writes the animation (or
// applies the warping tool's drags to one picture).
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "cli/CliOptions.h"
#include "cli/FullColour.h"
#include "mesh/Malha.h"
#include "platform/Bitmap.h"
#include "platform/Picture.h"
#include "sequences/FrameNames.h"

namespace qx::cli {

// Reads a picture that the program's own readers do not take (PNG, JPEG, GIF, ...) as a
// 24-bit bitmap. Answers nullptr for a format it does not know; raises on a file it cannot
// read.
using ExtraReader = std::function<std::unique_ptr<Bitmap>(const std::string& path)>;

// The automatic mesh fit: the mesh of destination matching sourceMesh on source (slots
// outside its corner zero). The program loads it from a module on first use.
using MeshFitter = std::function<TMalha(const Bitmap& source, const TMalha& sourceMesh, const Bitmap& destination)>;

struct RunEnvironment {
  ExtraReader readOther;
  std::FILE* err = stderr;
  bool progress = false;  // draw a progress bar on err
  FullColourOutputs fullColour = {};  // videos (PNG frames need the registry's "png" writer)
  MeshFitter fit = {};                // fit and morph --fit
};

// Carries out the command. Every failure raises qx::Exception with a one-line message.
void Run(const CliOptions& options, const RunEnvironment& env);

// ---- pieces of Run ----

// A picture file as a bitmap: BMP and the other formats of the picture registry through the
// program's readers (a picture that is not a bitmap is drawn onto a white 24-bit bitmap),
// everything else through readOther.
Picture LoadPicture(const std::string& path, const ExtraReader& readOther);

// A mesh file (exactly 2056 bytes, equal counts within 2..16) whose border nodes lie on the
// edges of a width x height picture. Errors name the file.
TMalha LoadMesh(const std::string& path, int width, int height);

// Raises, naming `name`, unless every border node lies on its edge of a width x height
// picture.
void CheckMeshFits(const TMalha& mesh, int width, int height, const std::string& name);

// "<prefix>_<number><extension>", the number zero-padded to the width of total (at least 3
// digits): qx::FrameFileName, shared with the desktop program.
using qx::FrameFileName;

// The frame files of a morph, warp, cross or project: how many it writes (none without
// frames; a warp's two pictures of each frame are two files; a project's chain as counted in
// chainFrames), and where the one numbered `number` (from 1) goes.
int FrameFileCount(const CliOptions& options);
std::string FramePath(const CliOptions& options, int number);

}  // namespace qx::cli
