#pragma once
// Command line of quimerix-cli: the commands, their options and the help text. Each command
// and each option is declared once, in the tables of CliOptions.cpp, from which both the
// parser and --help are made.
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Graphic.h"
#include "results/AnimationChoices.h"

namespace qx::cli {

enum class Command { Morph, Warp, Cross, Project, Grid, Drag, Fit, Help };

// One drag of the warping tool: the button goes down at from and up at to.
struct DragStroke {
  TPoint from, to;
};

struct CliOptions {
  Command command = Command::Help;
  std::string source, destination;     // morph, warp, cross, fit; source is also drag's IN
  std::string project;                 // project: the .qxp file
  int chainFrames = 0;                 // project: the chain's frames, once the file is read
  std::vector<std::string> chainFiles; // project: its pictures and mesh files, once read
  std::string sourceMesh, destinationMesh;  // morph, warp; empty = the regular grid
  int meshSize = 4;
  bool meshSizeGiven = false;
  int frames = 5;
  std::string outDir = ".";
  bool writeFrames = true;
  std::string gif, avi;                // morph, project; empty = not written
  std::string mp4, webm;               // morph, project: full-colour videos; empty = not written
  double fps = 0;                      // of the videos; 0 = the animation's own rate
  AnimationChoices choices;            // morph, project: --gif-colors, --dither (else the colours'
                                       // DefaultDither), --delay, --loop
  bool png = false;                    // frames as PNG files instead of BMP
  bool cyclic = false;                 // morph, project
  int gridWidth = 0, gridHeight = 0;   // grid
  std::string gridOut;                 // grid
  std::string dragOut;                 // drag
  std::string fitOut;                  // fit
  bool fit = false;                    // morph: --fit, the destination mesh fitted to DST
  std::vector<DragStroke> drags;       // drag, in order
};

// A command line that cannot be followed; the message is one line.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Limits of the numbers the command line takes.
inline constexpr int kMinMeshSize = 2, kMaxMeshSize = 16;
inline constexpr int kMinFrames = 2, kMaxFrames = 10000;
inline constexpr int kMaxGridSide = 1 << 20;
inline constexpr double kMinFps = 0.01, kMaxFps = 1000;

// A file the command line names: an operand or the value of an option.
struct NamedFile {
  std::string what;  // how the command line names it: "SRC", "--gif"
  std::string path;
  bool written;      // an output; else read
};

// The files of a parsed command line, in the order of its command's operands and then of the
// options (those not given left out), then the files a project names once it is read
// (chainFiles); the frame files are not among them.
std::vector<NamedFile> NamedFiles(const CliOptions& options);

// Parses the arguments after the program name. Raises UsageError.
CliOptions ParseCommandLine(const std::vector<std::string>& args);

// The --help text.
std::string HelpText();

}  // namespace qx::cli
