#pragma once
// Command line of quimerix-cli: the commands, their options and the help text.
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qx::cli {

enum class Command { Morph, Warp, Cross, Grid, Help };

struct CliOptions {
  Command command = Command::Help;
  std::string source, destination;     // morph, warp, cross
  std::string sourceMesh, destinationMesh;  // morph, warp; empty = the regular grid
  int meshSize = 4;
  bool meshSizeGiven = false;
  int frames = 5;
  std::string outDir = ".";
  bool writeFrames = true;
  std::string gif, avi;                // morph; empty = not written
  bool cyclic = false;                 // morph
  int gridWidth = 0, gridHeight = 0;   // grid
  std::string gridOut;                 // grid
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

// Parses the arguments after the program name. Raises UsageError.
CliOptions ParseCommandLine(const std::vector<std::string>& args);

// The --help text.
std::string HelpText();

}  // namespace qx::cli
