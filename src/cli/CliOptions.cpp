/*
 * Turns the arguments after the program name into one CliOptions, or raises UsageError with a
 * one-line message. The first argument picks the command, a single pass then reads options and
 * positional arguments in whatever order they come, and checks that depend on several of them wait
 * until the pass is over. The small parsers for numbers, rates and points accept a text only when
 * it is used up to its last character. Files are not opened here: beyond the ending of some names,
 * paths are left to the code that runs the command.
 */
#include "cli/CliOptions.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "platform/Picture.h"

namespace qx::cli {

namespace {

// from_chars skips no blanks, takes no plus sign and reports overflow through ec, so " 5", "+5"
// and "99999999999" are all refused. The test p != end refuses trailing text: "12x" stops at the
// x. Both lo and hi are themselves accepted.
int ParseNumber(const std::string& option, const std::string& text, int lo, int hi) {
  int value = 0;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || p != end || value < lo || value > hi) {
    throw UsageError(option + " needs a whole number from " + std::to_string(lo) + " to " +
                     std::to_string(hi) + ", not '" + text + "'");
  }
  return value;
}

// A frame rate: a number above 0 and at most kMaxFps, with a decimal point if need be.
double ParseRate(const std::string& option, const std::string& text) {
  // strtod sets end to where it stopped; it stays null for an empty text, which is why
  // text.empty() is tested before end is compared.
  char* end = nullptr;
  const double value = text.empty() ? 0 : std::strtod(text.c_str(), &end);
  // Written as !(value > 0) so that NaN, which strtod can read from "nan", fails too; value <= 0
  // would let it through. Infinity fails against kMaxFps.
  if (text.empty() || end != text.c_str() + text.size() || !(value > 0) || value > kMaxFps ||
      !std::isfinite(value)) {
    // The 1000 in this message is typed out, so it has to change together with kMaxFps.
    throw UsageError(option + " needs a number of frames per second above 0 and at most 1000, not '" + text + "'");
  }
  return value;
}

// "X,Y" of two whole numbers (either may be negative).
TPoint ParsePoint(const std::string& option, const std::string& text) {
  TPoint p;
  const char* end = text.data() + text.size();
  // The first number must end exactly at the comma and the second at the end of the text: "-5,12"
  // gives X = -5 and Y = 12, while "5, 12" fails on the blank and "5,12,3" on the second comma.
  auto [comma, ec1] = std::from_chars(text.data(), end, p.X);
  bool ok = ec1 == std::errc() && comma != end && *comma == ',';
  if (ok) {
    auto [last, ec2] = std::from_chars(comma + 1, end, p.Y);
    ok = ec2 == std::errc() && last == end && comma + 1 != end;
  }
  if (!ok) throw UsageError(option + " needs a point X,Y of two whole numbers, not '" + text + "'");
  return p;
}

// ext is passed without its dot, as in "avi".
bool HasExtension(const std::string& path, const std::string& ext) { return SameText(ExtensionOf(path), ext); }

}  // namespace

CliOptions ParseCommandLine(const std::vector<std::string>& args) {
  CliOptions o;
  if (args.empty()) throw UsageError("no command given");
  for (const auto& a : args) {
    // Help wins wherever it stands, even as the value of another option or after "--", and before
    // the command name is checked. The options returned are the defaults, whose command is Help.
    if (a == "-h" || a == "--help") return o;  // Command::Help
  }

  const std::string& name = args[0];
  if (name == "morph") o.command = Command::Morph;
  else if (name == "warp") o.command = Command::Warp;
  else if (name == "cross") o.command = Command::Cross;
  else if (name == "grid") o.command = Command::Grid;
  else if (name == "drag") o.command = Command::Drag;
  else throw UsageError("unknown command '" + name + "'");

  // These flags group the commands by the options they share; the only() checks below and the
  // final checks both rest on them.
  const bool grid = o.command == Command::Grid;
  const bool drag = o.command == Command::Drag;
  const bool sequence = !grid && !drag;
  const bool meshes = o.command == Command::Morph || o.command == Command::Warp;
  const bool morph = o.command == Command::Morph;

  std::vector<std::string> positional;
  // meshSize starts at 4, so its value cannot tell whether --size was given; grid insists on it.
  bool gridSizeGiven = false;
  bool dragStarted = false;  // a --from waits for its --to
  // Cube is also the default, so adaptiveGif alone would not show that --gif-colors was given.
  bool gifColorsGiven = false;
  for (std::size_t k = 1; k < args.size(); ++k) {
    std::string arg = args[k];
    // An empty argument and a lone "-" count as positional, as does whatever does not start with a
    // dash.
    if (arg.size() < 2 || arg[0] != '-' || arg == "--") {
      if (arg == "--") {
        // After "--" the rest is taken as positional, which lets a picture's name begin with a
        // dash.
        positional.insert(positional.end(), args.begin() + k + 1, args.end());
        break;
      }
      positional.push_back(arg);
      continue;
    }
    std::optional<std::string> inlineValue;
    // The split is at the first '=', so "--out=a=b" gives the value "a=b". Cutting arg, a copy,
    // leaves the bare option name for the comparisons and messages below.
    if (auto eq = arg.find('='); eq != std::string::npos && arg.rfind("--", 0) == 0) {
      inlineValue = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
    }
    // Without an inline value this takes the next argument and moves k past it, so call it once
    // per option: a second call would swallow another argument. The argument may start with a
    // dash, which is what makes "--to -5,12" work, but also makes "--out --png" name a folder
    // "--png".
    auto value = [&]() -> std::string {
      if (inlineValue) return *inlineValue;
      if (k + 1 >= args.size()) throw UsageError(arg + " needs a value");
      return args[++k];
    };
    auto flag = [&]() {
      if (inlineValue) throw UsageError(arg + " takes no value");
    };
    // Called before value(), so that an option of another command is reported as such and not as
    // lacking a value.
    auto only = [&](bool allowed, const char* who) {
      if (!allowed) throw UsageError(arg + " is an option of " + who + ", not of " + name);
    };

    if (arg == "--src-mesh") {
      only(meshes, "morph and warp");
      o.sourceMesh = value();
    } else if (arg == "--dst-mesh") {
      only(meshes, "morph and warp");
      o.destinationMesh = value();
    } else if (arg == "--mesh-size") {
      only(meshes, "morph and warp");
      o.meshSize = ParseNumber(arg, value(), kMinMeshSize, kMaxMeshSize);
      // Lets the run tell an explicit 4 from the default: without --mesh-size, a mesh file sets
      // the size of the regular mesh beside it.
      o.meshSizeGiven = true;
    } else if (arg == "--frames") {
      only(sequence, "morph, warp and cross");
      o.frames = ParseNumber(arg, value(), kMinFrames, kMaxFrames);
    } else if (arg == "--out") {
      only(sequence, "morph, warp and cross");
      o.outDir = value();
      if (o.outDir.empty()) throw UsageError("--out needs a folder name");
    } else if (arg == "--no-frames") {
      only(sequence, "morph, warp and cross");
      flag();
      o.writeFrames = false;
    } else if (arg == "--gif") {
      only(morph, "morph");
      o.gif = value();
      if (o.gif.empty()) throw UsageError("--gif needs a file name");
    } else if (arg == "--avi") {
      only(morph, "morph");
      o.avi = value();
      if (!HasExtension(o.avi, "avi")) throw UsageError("--avi needs a file name ending in .avi");
    } else if (arg == "--mp4") {
      only(morph, "morph");
      o.mp4 = value();
      if (!HasExtension(o.mp4, "mp4")) throw UsageError("--mp4 needs a file name ending in .mp4");
    } else if (arg == "--webm") {
      only(morph, "morph");
      o.webm = value();
      if (!HasExtension(o.webm, "webm")) throw UsageError("--webm needs a file name ending in .webm");
    } else if (arg == "--fps") {
      only(morph, "morph");
      o.fps = ParseRate(arg, value());
    } else if (arg == "--gif-colors") {
      only(morph, "morph");
      const std::string v = value();
      if (v != "cube" && v != "adaptive") throw UsageError("--gif-colors needs cube or adaptive, not '" + v + "'");
      // Given twice, an option such as this keeps its last value; only the drag points add up.
      o.adaptiveGif = v == "adaptive";
      gifColorsGiven = true;
    } else if (arg == "--png") {
      only(sequence, "morph, warp and cross");
      flag();
      o.png = true;
    } else if (arg == "--cyclic") {
      only(morph, "morph");
      flag();
      o.cyclic = true;
    } else if (arg == "--size") {
      only(grid, "grid");
      // Shares the field and the limits of --mesh-size, which grid does not accept.
      o.meshSize = ParseNumber(arg, value(), kMinMeshSize, kMaxMeshSize);
      gridSizeGiven = true;
    } else if (arg == "--width") {
      only(grid, "grid");
      // The lower limit of 1 keeps 0 free to mean "not given" in the check after the loop.
      o.gridWidth = ParseNumber(arg, value(), 1, kMaxGridSide);
    } else if (arg == "--height") {
      only(grid, "grid");
      o.gridHeight = ParseNumber(arg, value(), 1, kMaxGridSide);
    } else if (arg == "--from") {
      only(drag, "drag");
      if (dragStarted) throw UsageError("--from needs a --to before the next --from");
      // The stroke is stored with an empty end point that the matching --to fills in. dragStarted
      // stays true in between, so a second --from, or the end of the line, finds the pair
      // incomplete.
      o.drags.push_back({ParsePoint(arg, value()), {}});
      dragStarted = true;
    } else if (arg == "--to") {
      only(drag, "drag");
      if (!dragStarted) throw UsageError("--to needs a --from before it");
      // The open stroke is the last one in the list, since a new --from is refused until this one
      // is closed.
      o.drags.back().to = ParsePoint(arg, value());
      dragStarted = false;
    } else {
      throw UsageError("unknown option '" + arg + "'");
    }
  }

  // These checks need the whole command line: "--cyclic --gif a.gif" and "--gif a.gif --cyclic"
  // must both pass.
  if (sequence) {
    if (positional.size() != 2) {
      throw UsageError(name + " needs two pictures, SRC and DST (" +
                       std::to_string(positional.size()) + " given)");
    }
    o.source = positional[0];
    o.destination = positional[1];
    const bool video = !o.mp4.empty() || !o.webm.empty();
    // Only morph can set cyclic, fps or the GIF colours, as only() refused them elsewhere, so
    // these three checks cannot trip warp or cross.
    if (o.cyclic && o.gif.empty() && o.avi.empty() && !video) {
      throw UsageError("--cyclic needs --gif, --avi, --mp4 or --webm");
    }
    // 0 stands for "not given"; ParseRate refuses it as a value.
    if (o.fps > 0 && !video) throw UsageError("--fps needs --mp4 or --webm");
    if (gifColorsGiven && o.gif.empty()) throw UsageError("--gif-colors needs --gif");
  } else if (drag) {
    if (positional.size() != 2) {
      throw UsageError("drag needs a picture and an output file, IN and OUT.bmp (" +
                       std::to_string(positional.size()) + " given)");
    }
    o.source = positional[0];
    o.dragOut = positional[1];
    if (!HasExtension(o.dragOut, "bmp")) throw UsageError("drag needs an output file name ending in .bmp");
    if (dragStarted) throw UsageError("--from needs a --to after it");
    if (o.drags.empty()) throw UsageError("drag needs at least one --from X,Y --to X,Y");
  } else {
    // Only grid is left here, Help having returned at the top and unknown names having been
    // refused.
    if (positional.size() != 1) throw UsageError("grid needs one output file, OUT.msh");
    if (!gridSizeGiven) throw UsageError("grid needs --size");
    if (o.gridWidth == 0 || o.gridHeight == 0) throw UsageError("grid needs --width and --height");
    o.gridOut = positional[0];
  }
  return o;
}

// Limits and defaults are typed into the text, not taken from the constants and CliOptions, so a
// change there needs one here as well: "2 to 10000 (default 5)" repeats kMinFrames, kMaxFrames and
// frames. The raw string keeps line breaks and indentation as they stand, and opens on the same
// line as its first words so that the output has no blank line on top.
std::string HelpText() {
  return R"(quimerix-cli: batch morphing of pictures with Quimerix's mesh warp

Usage:
  quimerix-cli morph SRC DST [options]   frames from SRC to DST, warped and dissolved
  quimerix-cli warp SRC DST [options]    the two warps of every frame, without dissolving
  quimerix-cli cross SRC DST [options]   the dissolve alone, without warping
  quimerix-cli grid --size n --width W --height H OUT.msh
                                         write the regular n x n mesh of a W x H picture
  quimerix-cli drag IN OUT.bmp --from X,Y --to X,Y [--from X,Y --to X,Y ...]
                                         deform IN by mouse drags as the warping tool does

SRC and DST are pictures of the same size: BMP, PNG, JPEG or GIF (first image), or any
other picture the program reads.

Options of morph, warp and cross:
  --frames N         number of frames, 2 to 10000 (default 5)
  --out DIR          folder for the frames, made when missing (default: the current one)
  --no-frames        write no frame files
  --png              write the frames as PNG files instead of BMP
Options of morph and warp:
  --src-mesh FILE    mesh (.msh) of SRC; without it, the regular grid
  --dst-mesh FILE    mesh (.msh) of DST; without it, the regular grid
  --mesh-size n      size of the regular grid, 2 to 16 (default 4, or the size of the
                     other mesh file when only one is given)
Options of morph:
  --gif FILE         write the looping animation as an animated GIF
  --avi FILE         write the animation as an uncompressed AVI video (FILE ends in .avi)
  --gif-colors MODE  colours of the GIF's frames: cube (the default) maps every pixel to
                     the fixed 216-colour cube; adaptive gives each frame a palette of up
                     to 256 colours of its own, dithered (Floyd-Steinberg)
  --mp4 FILE         write the true-colour frames as an H.264 video (yuv420p, FILE ends in
                     .mp4); an odd width or height is padded by one repeated column or row
  --webm FILE        write the true-colour frames as a VP9 video (FILE ends in .webm)
  --fps R            frames per second of the videos, above 0 and at most 1000 (default
                     3.333..., the animation's own rate: each frame shows for 0.30 s)
  --cyclic           the animation runs forwards, then backwards (needs --gif, --avi,
                     --mp4 or --webm)
  -h, --help         show this text
Options of drag, given in pairs and applied in order:
  --from X,Y         where the mouse button goes down (whole numbers)
  --to X,Y           where it is released; either point may lie off the picture (negative
                     or beyond its size), as a release outside the window gives

Frames are BMP files named <command>_<number>.bmp (.png with --png) in the folder of
--out, numbered from 1 in the order the program opens its result windows (warp: source 1,
destination 1, source 2, ...). Videos are made from the true-colour frames, the GIF and the
AVI from frames of at most 256 colours. A mesh must fit its picture: its border nodes lie
on the picture's edges, as the program's mesh editor keeps them. Files are written under a
temporary name and renamed once complete.

A drag carries the content under its start to its end and stretches the square around the
end whose half-side is twice the drag's length; the last column and row never change. IN
is read as SRC is (pictures other than BMP as 24 bits, icons and metafiles drawn on white)
and OUT.bmp is written in its pixel format.

Exit status: 0 on success, 1 on an error, 2 on a wrong command line.
)";
}

}  // namespace qx::cli
