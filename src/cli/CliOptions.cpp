#include "cli/CliOptions.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string_view>

#include "platform/FrameDelay.h"
#include "platform/Picture.h"

namespace qx::cli {

namespace {

// A set of commands.
using Commands = unsigned;
constexpr Commands Bit(Command c) { return 1u << unsigned(c); }
constexpr Commands kMorph = Bit(Command::Morph), kWarp = Bit(Command::Warp), kCross = Bit(Command::Cross),
                   kProject = Bit(Command::Project), kGrid = Bit(Command::Grid), kDrag = Bit(Command::Drag),
                   kFit = Bit(Command::Fit);
constexpr Commands kSequences = kMorph | kWarp | kCross;
constexpr Commands kMeshes = kMorph | kWarp;
// The commands that write frames, and those of them that make an animation.
constexpr Commands kFrames = kSequences | kProject;
constexpr Commands kAnimations = kMorph | kProject;

// The value of the option being parsed: the text after '=' or the next argument, read only
// when Take is called, so that an option may refuse its place on the line first.
class Value {
 public:
  Value(const std::string& option, std::optional<std::string> inlineText, const std::vector<std::string>& args,
        std::size_t& k)
      : option_(option), inline_(std::move(inlineText)), args_(args), k_(k) {}

  const std::string& Option() const { return option_; }
  std::string Take() {
    if (inline_) return *inline_;
    if (k_ + 1 >= args_.size()) throw UsageError(option_ + " needs a value");
    return args_[++k_];
  }

 private:
  const std::string& option_;
  std::optional<std::string> inline_;
  const std::vector<std::string>& args_;
  std::size_t& k_;
};

// What the options build: the options themselves and what the checks after the last
// argument need.
struct Parse {
  Parse(CliOptions& options, std::string name) : o(options), command(std::move(name)) {}

  CliOptions& o;
  std::string command;                // its name
  std::vector<std::string> operands;  // the arguments that are no options, in order
  std::set<std::string> given;        // the options met
  bool dragOpen = false;              // a --from waits for its --to

  bool Given(const std::string& option) const { return given.count(option) > 0; }
};

// ---- how values are read and checked ----

int Whole(Value& v, int lo, int hi) {
  const std::string text = v.Take();
  int value = 0;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || p != end || value < lo || value > hi) {
    throw UsageError(v.Option() + " needs a whole number from " + std::to_string(lo) + " to " +
                     std::to_string(hi) + ", not '" + text + "'");
  }
  return value;
}

// A number as the help and the messages write it: 0.01, 1000.
std::string Plain(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// "from 0.01 to 1000": the frame rates the videos take.
std::string RateRange() { return "from " + Plain(kMinFps) + " to " + Plain(kMaxFps); }

// A frame rate from kMinFps to kMaxFps, with a decimal point if need be.
double Rate(Value& v) {
  const std::string text = v.Take();
  char* end = nullptr;
  const double value = text.empty() ? 0 : std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size() || !(value >= kMinFps && value <= kMaxFps)) {
    throw UsageError(v.Option() + " needs a number of frames per second " + RateRange() + ", not '" + text + "'");
  }
  return value;
}

// "X,Y" of two whole numbers (either may be negative).
TPoint Point(Value& v) {
  const std::string text = v.Take();
  TPoint p;
  const char* end = text.data() + text.size();
  auto [comma, ec1] = std::from_chars(text.data(), end, p.X);
  bool ok = ec1 == std::errc() && comma != end && *comma == ',';
  if (ok) {
    auto [last, ec2] = std::from_chars(comma + 1, end, p.Y);
    ok = ec2 == std::errc() && last == end && comma + 1 != end;
  }
  if (!ok) throw UsageError(v.Option() + " needs a point X,Y of two whole numbers, not '" + text + "'");
  return p;
}

// The value of one of the names; the message lists them ("cube, adaptive, gray or mono").
template <class T, std::size_t N>
T OneOf(Value& v, const std::pair<const char*, T> (&names)[N]) {
  const std::string text = v.Take();
  for (const auto& [name, value] : names)
    if (text == name) return value;
  std::string list;
  for (std::size_t i = 0; i < N; ++i) list += (i == 0 ? "" : i + 1 == N ? " or " : ", ") + std::string(names[i].first);
  throw UsageError(v.Option() + " needs " + list + ", not '" + text + "'");
}

// A name that is not empty; what names what it is ("a file name").
std::string Named(Value& v, const char* what) {
  std::string text = v.Take();
  if (text.empty()) throw UsageError(v.Option() + " needs " + what);
  return text;
}

// A file name with the extension ext.
std::string EndingIn(Value& v, const char* ext) {
  std::string text = v.Take();
  if (!SameText(ExtensionOf(text), ext)) {
    throw UsageError(v.Option() + " needs a file name ending in ." + ext);
  }
  return text;
}

// ---- the help's numbers ----

// A delay in seconds, to the hundredth: "0.30".
std::string DelayText(int delay) {
  std::string hundredths = std::to_string(delay % kDelayUnitsPerSecond);
  if (hundredths.size() < 2) hundredths.insert(0, 1, '0');
  return std::to_string(delay / kDelayUnitsPerSecond) + "." + hundredths;
}

// The videos' default rate, frames per second: whole or to three decimals, "..." when it
// goes on ("3.333...").
std::string AnimationRateText() {
  const DelayRate rate = RateOfDelay(kFrameDelay);
  if (rate.num % rate.den == 0) return std::to_string(rate.num / rate.den);
  const long long thousandths = 1000LL * rate.num / rate.den;
  std::string decimals = std::to_string(thousandths % 1000);
  decimals.insert(0, 3 - decimals.size(), '0');
  const bool exact = 1000LL * rate.num % rate.den == 0;
  if (exact) decimals.erase(decimals.find_last_not_of('0') + 1);
  return std::to_string(thousandths / 1000) + "." + decimals + (exact ? "" : "...");
}

// ---- the options ----

// A file that an option or an operand names: read or written, and where it is kept.
struct FileUse {
  bool written = false;
  std::string CliOptions::*path = nullptr;  // none: it names no file
};
constexpr FileUse Reads(std::string CliOptions::*path) { return {false, path}; }
constexpr FileUse Writes(std::string CliOptions::*path) { return {true, path}; }

struct OptionSpec {
  std::string name;      // "--frames"
  std::string argument;  // as --help shows it ("N"); empty: the option takes no value
  Commands commands;     // the commands it belongs to
  // Its lines in --help, after the name (continuation lines after '\n'); empty: not listed
  // among the options (the command's usage line shows it).
  std::string help;
  // Reads the value (Value::Take) and checks it, into the options. Called once the option is
  // known to belong to the command and, for one without an argument, to be given no value.
  void (*apply)(Parse& p, Value& v);
  FileUse file = {};           // the file its value names, if any
  std::string alias = {};      // a short name ("-h")
  Commands listedUnder = 0;    // the heading of --help it is listed under; 0: of its commands
};

// In the order of --help; options of the same commands are listed together, under one
// heading, the headings in the order of their first options.
const std::vector<OptionSpec>& OptionTable() {
  static const std::vector<OptionSpec> options = {
      {"--frames", "N", kSequences, "number of frames, 2 to 10000 (default 5)",
       [](Parse& p, Value& v) { p.o.frames = Whole(v, kMinFrames, kMaxFrames); }},
      {"--out", "DIR", kFrames, "folder for the frames, made when missing (default: the current one)",
       [](Parse& p, Value& v) { p.o.outDir = Named(v, "a folder name"); }},
      {"--no-frames", "", kFrames, "write no frame files", [](Parse& p, Value&) { p.o.writeFrames = false; }},
      {"--png", "", kFrames, "write the frames as PNG files instead of BMP",
       [](Parse& p, Value&) { p.o.png = true; }},

      {"--src-mesh", "FILE", kMeshes | kFit, "mesh (.msh) of SRC; without it, the regular grid",
       [](Parse& p, Value& v) { p.o.sourceMesh = v.Take(); }, Reads(&CliOptions::sourceMesh)},
      {"--dst-mesh", "FILE", kMeshes, "mesh (.msh) of DST; without it, the regular grid",
       [](Parse& p, Value& v) { p.o.destinationMesh = v.Take(); }, Reads(&CliOptions::destinationMesh)},
      {"--mesh-size", "n", kMeshes | kFit,
       "size of the regular grid, 2 to 16 (default 4, or the size of the\n"
       "other mesh file when only one is given)",
       [](Parse& p, Value& v) { p.o.meshSize = Whole(v, kMinMeshSize, kMaxMeshSize); }},
      {"--fit", "", kMorph,
       "fit the destination mesh to DST first: its nodes go where the content\n"
       "under the source mesh's nodes went (not with --dst-mesh)",
       [](Parse& p, Value&) { p.o.fit = true; }},

      {"--gif", "FILE", kAnimations, "write the looping animation as an animated GIF",
       [](Parse& p, Value& v) { p.o.gif = Named(v, "a file name"); }, Writes(&CliOptions::gif)},
      {"--avi", "FILE", kAnimations, "write the animation as an uncompressed AVI video (FILE ends in .avi)",
       [](Parse& p, Value& v) { p.o.avi = EndingIn(v, "avi"); }, Writes(&CliOptions::avi)},
      {"--gif-colors", "MODE", kAnimations,
       "colours of the GIF's frames: cube (the default) maps every pixel to\n"
       "the fixed 216-colour cube; adaptive gives each frame a palette of up\n"
       "to 256 colours of its own, dithered (Floyd-Steinberg); gray: the 256\n"
       "greys; mono: black and white",
       [](Parse& p, Value& v) {
         static const std::pair<const char*, TGIFFrameColors> modes[] = {
             {"cube", fcCube}, {"adaptive", fcAdaptive}, {"gray", fcGray}, {"mono", fcMono}};
         p.o.choices.colors = OneOf(v, modes);
       }},
      {"--dither", "KIND", kAnimations,
       "dithering of the GIF's colours: none, floyd (Floyd-Steinberg),\n"
       "stucki, sierra, jajuni (Jarvis-Judice-Ninke, its errors divided by\n"
       "38 although its weights add up to 48), stevearche (Stevenson-Arce)\n"
       "or burkes; the default is none for cube and gray, floyd for adaptive\n"
       "and mono",
       [](Parse& p, Value& v) {
         static const std::pair<const char*, TDitherKind> kinds[] = {
             {"none", dkNearest}, {"floyd", dkFloydSteinberg}, {"stucki", dkStucki}, {"sierra", dkSierra},
             {"jajuni", dkJaJuNi}, {"stevearche", dkSteveArche}, {"burkes", dkBurkes}};
         p.o.choices.dither = OneOf(v, kinds);
       }},
      {"--delay", "CS", kAnimations,
       "hundredths of a second each frame shows, " + std::to_string(kMinDelay) + " to " + std::to_string(kMaxDelay) +
           " (default " + std::to_string(kFrameDelay) + "):\nthe GIF's delay; the AVI shows 65 / CS frames a second, the videos\n100 / CS unless --fps",
       [](Parse& p, Value& v) { p.o.choices.delay = Whole(v, kMinDelay, kMaxDelay); }},
      {"--loop", "N", kAnimations,
       "times the GIF plays: 0 for ever (the default), otherwise N, written\n"
       "into the GIF's loop extension (most browsers play it N + 1 times)",
       [](Parse& p, Value& v) { p.o.choices.loops = Whole(v, 0, kMaxLoops); }},
      {"--mp4", "FILE", kAnimations,
       "write the true-colour frames as an H.264 video (yuv420p, FILE ends in\n"
       ".mp4); an odd width or height is padded by one repeated column or row",
       [](Parse& p, Value& v) { p.o.mp4 = EndingIn(v, "mp4"); }, Writes(&CliOptions::mp4)},
      {"--webm", "FILE", kAnimations, "write the true-colour frames as a VP9 video (FILE ends in .webm)",
       [](Parse& p, Value& v) { p.o.webm = EndingIn(v, "webm"); }, Writes(&CliOptions::webm)},
      {"--fps", "R", kAnimations,
       "frames per second of the videos, " + RateRange() + " (default\n100 / CS with --delay CS, else " +
           AnimationRateText() + ", the animation's own rate: each\nframe shows for " + DelayText(kFrameDelay) +
           " s)",
       [](Parse& p, Value& v) { p.o.fps = Rate(v); }},
      {"--cyclic", "", kAnimations,
       "the animation runs forwards, then backwards (needs --gif, --avi,\n"
       "--mp4 or --webm)",
       [](Parse& p, Value&) { p.o.cyclic = true; }},
      // Met anywhere on the line, even as another option's value, before anything else.
      {"--help", "", kFrames | kGrid | kDrag | kFit, "show this text", nullptr, {}, "-h", kAnimations},

      {"--size", "n", kGrid, "", [](Parse& p, Value& v) { p.o.meshSize = Whole(v, kMinMeshSize, kMaxMeshSize); }},
      {"--width", "W", kGrid, "", [](Parse& p, Value& v) { p.o.gridWidth = Whole(v, 1, kMaxGridSide); }},
      {"--height", "H", kGrid, "", [](Parse& p, Value& v) { p.o.gridHeight = Whole(v, 1, kMaxGridSide); }},

      {"--from", "X,Y", kDrag, "where the mouse button goes down (whole numbers)",
       [](Parse& p, Value& v) {
         if (p.dragOpen) throw UsageError(v.Option() + " needs a --to before the next --from");
         p.o.drags.push_back({Point(v), {}});
         p.dragOpen = true;
       }},
      {"--to", "X,Y", kDrag,
       "where it is released; either point may lie off the picture (negative\n"
       "or beyond its size), as a release outside the window gives",
       [](Parse& p, Value& v) {
         if (!p.dragOpen) throw UsageError(v.Option() + " needs a --from before it");
         p.o.drags.back().to = Point(v);
         p.dragOpen = false;
       }},
  };
  return options;
}

const OptionSpec& HelpOption() {
  static const OptionSpec& help =
      *std::find_if(OptionTable().begin(), OptionTable().end(), [](const OptionSpec& s) { return s.name == "--help"; });
  return help;
}

// ---- the commands ----

// The animation's options together.
void CheckAnimationOptions(Parse& p) {
  const CliOptions& o = p.o;
  const bool video = !o.mp4.empty() || !o.webm.empty();
  if (o.cyclic && o.gif.empty() && o.avi.empty() && !video) {
    throw UsageError("--cyclic needs --gif, --avi, --mp4 or --webm");
  }
  if (o.fps > 0 && !video) throw UsageError("--fps needs --mp4 or --webm");
  if (p.Given("--gif-colors") && o.gif.empty()) throw UsageError("--gif-colors needs --gif");
  if (p.Given("--dither") && o.gif.empty()) throw UsageError("--dither needs --gif");
  if (p.Given("--loop") && o.gif.empty()) throw UsageError("--loop needs --gif");
  if (p.Given("--delay") && o.gif.empty() && o.avi.empty() && !video) {
    throw UsageError("--delay needs --gif, --avi, --mp4 or --webm");
  }
  if (!p.Given("--dither")) p.o.choices.dither = DefaultDither(o.choices.colors);
}

// The operands of morph, warp and cross, and the checks across their options.
void FinishSequence(Parse& p) {
  CliOptions& o = p.o;
  if (p.operands.size() != 2) {
    throw UsageError(p.command + " needs two pictures, SRC and DST (" + std::to_string(p.operands.size()) +
                     " given)");
  }
  o.source = p.operands[0];
  o.destination = p.operands[1];
  CheckAnimationOptions(p);
  if (o.fit && !o.destinationMesh.empty()) throw UsageError("--fit makes the destination mesh: not with --dst-mesh");
}

void FinishProject(Parse& p) {
  if (p.operands.size() != 1) {
    throw UsageError("project needs one project file, FILE.qxp (" + std::to_string(p.operands.size()) + " given)");
  }
  p.o.project = p.operands[0];
  CheckAnimationOptions(p);
}

void FinishFit(Parse& p) {
  CliOptions& o = p.o;
  if (p.operands.size() != 3) {
    throw UsageError("fit needs two pictures and an output file, SRC DST OUT.msh (" +
                     std::to_string(p.operands.size()) + " given)");
  }
  o.source = p.operands[0];
  o.destination = p.operands[1];
  o.fitOut = p.operands[2];
  if (p.Given("--mesh-size") && !o.sourceMesh.empty()) {
    throw UsageError("fit takes the size of --src-mesh: not with --mesh-size");
  }
}

void FinishGrid(Parse& p) {
  if (p.operands.size() != 1) throw UsageError("grid needs one output file, OUT.msh");
  if (!p.Given("--size")) throw UsageError("grid needs --size");
  if (p.o.gridWidth == 0 || p.o.gridHeight == 0) throw UsageError("grid needs --width and --height");
  p.o.gridOut = p.operands[0];
}

void FinishDrag(Parse& p) {
  CliOptions& o = p.o;
  if (p.operands.size() != 2) {
    throw UsageError("drag needs a picture and an output file, IN and OUT.bmp (" +
                     std::to_string(p.operands.size()) + " given)");
  }
  o.source = p.operands[0];
  o.dragOut = p.operands[1];
  if (!SameText(ExtensionOf(o.dragOut), "bmp")) throw UsageError("drag needs an output file name ending in .bmp");
  if (p.dragOpen) throw UsageError("--from needs a --to after it");
  if (o.drags.empty()) throw UsageError("drag needs at least one --from X,Y --to X,Y");
}

struct CommandSpec {
  std::string name;
  Command command;
  std::string usage;        // its line in --help, after the program's name
  std::string summary;      // what it does, beside its usage
  void (*finish)(Parse& p);  // takes its operands and checks its options together
  // The files its operands name, with how the command line calls them ("SRC").
  std::vector<std::pair<std::string, FileUse>> files;
  std::string optionsNote = {};  // said in --help after "Options of <name>"
};

// In the order of --help.
const std::vector<CommandSpec>& CommandTable() {
  const std::vector<std::pair<std::string, FileUse>> kPictures = {{"SRC", Reads(&CliOptions::source)},
                                                                  {"DST", Reads(&CliOptions::destination)}};
  static const std::vector<CommandSpec> commands = {
      {"morph", Command::Morph, "morph SRC DST [options]", "frames from SRC to DST, warped and dissolved",
       FinishSequence, kPictures},
      {"warp", Command::Warp, "warp SRC DST [options]", "the two warps of every frame, without dissolving",
       FinishSequence, kPictures},
      {"cross", Command::Cross, "cross SRC DST [options]", "the dissolve alone, without warping", FinishSequence,
       kPictures},
      {"project", Command::Project, "project FILE.qxp [options]", "one morph through a project's chain of pictures",
       FinishProject, {{"FILE.qxp", Reads(&CliOptions::project)}}},
      {"grid", Command::Grid, "grid --size n --width W --height H OUT.msh",
       "write the regular n x n mesh of a W x H picture", FinishGrid, {{"OUT.msh", Writes(&CliOptions::gridOut)}}},
      {"drag", Command::Drag, "drag IN OUT.bmp --from X,Y --to X,Y [--from X,Y --to X,Y ...]",
       "deform IN by mouse drags as the warping tool does", FinishDrag,
       {{"IN", Reads(&CliOptions::source)}, {"OUT.bmp", Writes(&CliOptions::dragOut)}},
       ", given in pairs and applied in order"},
      {"fit", Command::Fit, "fit SRC DST [--src-mesh S.msh] [--mesh-size n] OUT.msh",
       "the mesh of DST on the content under SRC's mesh", FinishFit,
       {{"SRC", Reads(&CliOptions::source)}, {"DST", Reads(&CliOptions::destination)},
        {"OUT.msh", Writes(&CliOptions::fitOut)}}},
  };
  return commands;
}

// "morph", "morph and warp", "morph, warp and cross".
std::string Who(Commands set) {
  std::vector<std::string> names;
  for (const CommandSpec& c : CommandTable()) {
    if (set & Bit(c.command)) names.push_back(c.name);
  }
  std::string text;
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (k > 0) text += k + 1 == names.size() ? " and " : ", ";
    text += names[k];
  }
  return text;
}

// ---- the help text's layout ----

constexpr std::size_t kOptionColumn = 21;   // where an option's help starts
constexpr std::size_t kCommandColumn = 41;  // where a command's summary starts

// label, then text from column (on the next line when label reaches within two of it), its
// continuation lines from column too.
std::string Columns(const std::string& label, const std::string& text, std::size_t column) {
  std::string out = label;
  if (out.size() + 2 <= column) out.append(column - out.size(), ' ');
  else out.append("\n").append(column, ' ');
  for (char c : text) {
    out += c;
    if (c == '\n') out.append(column, ' ');
  }
  return out + "\n";
}

constexpr const char* kHelpHead = "quimerix-cli: batch morphing of pictures with Quimerix's mesh warp\n\nUsage:\n";

constexpr const char* kHelpPictures = R"(
SRC and DST are pictures of the same size: BMP, PNG, JPEG or GIF (first image), or any
other picture the program reads. FILE.qxp is a project: a chain of such pictures with
their meshes, holds and timing curves (docs/PROJECT-FORMAT.md), made into one animation
whose frames are numbered over the whole chain, a picture where two segments meet once.

)";

constexpr const char* kHelpTail = R"(
Frames are BMP files named <command>_<number>.bmp (.png with --png) in the folder of
--out, numbered from 1 in the order the program opens its result windows (warp: source 1,
destination 1, source 2, ...). Videos are made from the true-colour frames, the GIF and the
AVI from frames of at most 256 colours. A mesh must fit its picture: its border nodes lie
on the picture's edges, as the program's mesh editor keeps them. Files are written under a
temporary name and renamed once complete; an interrupted run (SIGINT, SIGTERM, SIGHUP)
removes its temporary files. No output may be another output or an input.

A drag carries the content under its start to its end and stretches the square around the
end whose half-side is twice the drag's length; the last column and row never change. IN
is read as SRC is (pictures other than BMP as 24 bits, icons and metafiles drawn on white)
and OUT.bmp is written in its pixel format.

Exit status: 0 on success, 1 on an error, 2 on a wrong command line.
)";

}  // namespace

CliOptions ParseCommandLine(const std::vector<std::string>& args) {
  CliOptions o;
  if (args.empty()) throw UsageError("no command given");
  const OptionSpec& help = HelpOption();
  for (const auto& a : args) {
    if (a == help.name || a == help.alias) return o;  // Command::Help
  }

  const std::string& name = args[0];
  const auto& commands = CommandTable();
  auto command = std::find_if(commands.begin(), commands.end(), [&](const CommandSpec& c) { return c.name == name; });
  if (command == commands.end()) throw UsageError("unknown command '" + name + "'");
  o.command = command->command;

  Parse p(o, name);
  for (std::size_t k = 1; k < args.size(); ++k) {
    std::string arg = args[k];
    if (arg.size() < 2 || arg[0] != '-' || arg == "--") {
      if (arg == "--") {
        p.operands.insert(p.operands.end(), args.begin() + k + 1, args.end());
        break;
      }
      p.operands.push_back(arg);
      continue;
    }
    std::optional<std::string> inlineValue;
    if (auto eq = arg.find('='); eq != std::string::npos && arg.rfind("--", 0) == 0) {
      inlineValue = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
    }
    const auto& options = OptionTable();
    auto option = std::find_if(options.begin(), options.end(),
                               [&](const OptionSpec& s) { return s.apply && s.name == arg; });
    if (option == options.end()) throw UsageError("unknown option '" + arg + "'");
    if (!(option->commands & Bit(o.command))) {
      throw UsageError(arg + " is an option of " + Who(option->commands) + ", not of " + name);
    }
    if (option->argument.empty() && inlineValue) throw UsageError(arg + " takes no value");
    Value value(arg, std::move(inlineValue), args, k);
    option->apply(p, value);
    p.given.insert(option->name);
  }
  o.meshSizeGiven = p.Given("--mesh-size");
  command->finish(p);
  return o;
}

std::vector<NamedFile> NamedFiles(const CliOptions& o) {
  std::vector<NamedFile> files;
  auto add = [&](const std::string& what, const FileUse& use) {
    if (use.path && !(o.*use.path).empty()) files.push_back({what, o.*use.path, use.written});
  };
  for (const CommandSpec& c : CommandTable()) {
    if (c.command != o.command) continue;
    for (const auto& [what, use] : c.files) add(what, use);
  }
  for (const OptionSpec& s : OptionTable()) {
    if (s.commands & Bit(o.command)) add(s.name, s.file);
  }
  for (const std::string& path : o.chainFiles) files.push_back({"a file FILE.qxp names", path, false});
  return files;
}

std::string HelpText() {
  std::string text = kHelpHead;
  for (const CommandSpec& c : CommandTable()) text += Columns("  quimerix-cli " + c.usage, c.summary, kCommandColumn);
  text += kHelpPictures;

  std::vector<Commands> headings;  // in the order of their first options
  for (const OptionSpec& s : OptionTable()) {
    const Commands under = s.listedUnder ? s.listedUnder : s.commands;
    if (!s.help.empty() && std::find(headings.begin(), headings.end(), under) == headings.end()) {
      headings.push_back(under);
    }
  }
  for (Commands under : headings) {
    std::string note;
    for (const CommandSpec& c : CommandTable()) {
      if (under == Bit(c.command)) note = c.optionsNote;
    }
    text += "Options of " + Who(under) + note + ":\n";
    for (const OptionSpec& s : OptionTable()) {
      if (s.help.empty() || (s.listedUnder ? s.listedUnder : s.commands) != under) continue;
      std::string label = "  ";
      if (!s.alias.empty()) label += s.alias + ", ";
      label += s.name;
      if (!s.argument.empty()) label += " " + s.argument;
      text += Columns(label, s.help, kOptionColumn);
    }
  }
  return text + kHelpTail;
}

}  // namespace qx::cli
