// The reader against a published GIF decoder test suite that ships its expected frames: the
// one the Debian package gdk-pixbuf-tests installs (gif-test-suite/: a .conf per case naming
// the file, the screen and each frame's RGBA pixels and delay). Every case the suite lists is
// read, its commented-out ones included.
//
// The picture we open is the one shown first: the suite's first frame (its frames are
// images composed up to a delay, or each image of an animation alone; see GIFFirstPicture
// for how we tell the two apart). Where the suite leaves a pixel transparent we show the
// screen's background. Where we choose otherwise, the case is named below with what we do.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "ReaderTestSupport.h"
#include "gif/GIFEngine.h"
#include "gif/GIFReader.h"

namespace qx {
namespace {

using namespace readertest;
namespace fs = std::filesystem;

const fs::path kSuite = "/usr/libexec/installed-tests/gdk-pixbuf/test-images/gif-test-suite";

std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r");
  const auto e = s.find_last_not_of(" \t\r");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// A .conf file: "[section]" headers and "key = value" lines.
using Conf = std::map<std::string, std::map<std::string, std::string>>;

Conf ReadConf(const fs::path& path) {
  std::ifstream in(path);
  Conf conf;
  std::string line, section;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      section = line.substr(1, line.size() - 2);
    } else if (const auto eq = line.find('='); eq != std::string::npos) {
      conf[section][Trim(line.substr(0, eq))] = Trim(line.substr(eq + 1));
    }
  }
  return conf;
}

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string item; std::getline(in, item, sep);)
    if (!Trim(item).empty()) out.push_back(Trim(item));
  return out;
}

struct SuiteCase {
  std::string name;
  bool listed = true;  // false: commented out in the suite's TESTS list
};

std::vector<SuiteCase> ListedCases() {
  std::ifstream in(kSuite / "TESTS");
  std::vector<SuiteCase> cases;
  for (std::string line; std::getline(in, line);) {
    line = Trim(line);
    if (line.empty()) continue;
    if (line[0] == '#')
      cases.push_back({Trim(line.substr(1)), false});
    else
      cases.push_back({line, true});
  }
  return cases;
}

// Where we differ from the suite: the error we give, or that we open the file (with the
// picture we show, when it is given).
struct Choice {
  const char* name;
  const char* why;
  const char* message;               // null: opened
  std::vector<TColor> picture = {};  // when opened: the rows top to bottom
};

const Choice kChoices[] = {
    {"images-overlap",
     "two full-screen images without control extensions: an animation whose first picture is the red image, as "
     "gif87a-animation (the same with four images) is one; the suite composes these two and animates those four",
     nullptr, {RGB(255, 0, 0)}},
    {"invalid-colors", "indices past the colour table read as black (the suite refuses the file)", nullptr,
     {RGB(0, 0, 0)}},
    {"plain-text", "the text of a plain-text block is not drawn; the image after it is shown (the suite refuses)",
     nullptr},
};

const Choice* ChoiceFor(const std::string& name) {
  for (const Choice& c : kChoices)
    if (name == c.name) return &c;
  return nullptr;
}

// Checks one case; the failures name it.
void CheckCase(const SuiteCase& c) {
  const Conf conf = ReadConf(kSuite / (c.name + ".conf"));
  ASSERT_TRUE(conf.count("config"));
  const auto& config = conf.at("config");
  const Bytes file = ReadFile(kSuite / config.at("input"));
  ASSERT_FALSE(file.empty());

  Bitmap picture;
  std::string error;
  try {
    picture = ReadGIFPicture(file.data(), file.size());
  } catch (const GIFException& x) {
    error = x.Message();
  }
  if (const Choice* choice = ChoiceFor(c.name)) {
    EXPECT_EQ(error, choice->message ? choice->message : "") << choice->why;
    if (!choice->picture.empty()) {
      std::vector<TColor> shown;
      for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x) shown.push_back(picture.Pixel(x, y));
      EXPECT_EQ(shown, choice->picture) << choice->why;
    }
    return;
  }
  const auto frames = Split(config.count("frames") ? config.at("frames") : "", ',');
  if (frames.empty()) {
    EXPECT_NE(error, "") << "the suite shows nothing";
    return;
  }
  ASSERT_EQ(error, "");

  const int width = std::stoi(config.at("width")), height = std::stoi(config.at("height"));
  ASSERT_EQ(picture.Width(), width);
  ASSERT_EQ(picture.Height(), height);
  const Bytes rgba = ReadFile(kSuite / conf.at(frames[0]).at("pixels"));
  ASSERT_EQ(rgba.size(), std::size_t(width) * height * 4);
  // The background ("#rrggbb") shows where the suite leaves the screen transparent.
  TColor background = clInvalid;
  if (config.count("background") && config.at("background").size() == 7) {
    const unsigned long rgb = std::stoul(config.at("background").substr(1), nullptr, 16);
    background = RGB(int(rgb >> 16), int(rgb >> 8), int(rgb));
  }
  int wrong = 0;
  for (int y = 0; y < height && wrong < 4; ++y)
    for (int x = 0; x < width && wrong < 4; ++x) {
      const std::uint8_t* p = &rgba[(std::size_t(y) * width + x) * 4];
      if (p[3] == 0 && background == clInvalid) continue;
      const TColor want = p[3] == 0 ? background : RGB(p[0], p[1], p[2]);
      if (picture.Pixel(x, y) != want) {
        ++wrong;
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << picture.Pixel(x, y) << ", the suite's "
                      << want << (p[3] == 0 ? " (transparent: background)" : "");
      }
    }
}

TEST(GIFReaderPublicSuite, OpensWhatTheSuiteShowsFirst) {
  ASSERT_TRUE(fs::exists(kSuite / "TESTS")) << kSuite << " is missing: scripts/deps installs gdk-pixbuf-tests";
  const auto cases = ListedCases();
  ASSERT_GE(cases.size(), 80u);
  for (const SuiteCase& c : cases) {
    SCOPED_TRACE(c.name + (c.listed ? "" : " (commented out in the suite)"));
    CheckCase(c);
  }
}

}  // namespace
}  // namespace qx
