// The reader against two independent decoders over the files of fixtures/decoders/ (written
// by fixtures/make_decoder_cases.py, which records in expected.txt what giflib's giftext and
// Pillow make of each): every image's indices as giflib decodes them, and the picture shown
// before the first delay as Pillow composes it. Where the two disagree, or where we choose
// otherwise, the case is named below with what we do.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "ReaderTestSupport.h"
#include "gif/GIFEngine.h"
#include "gif/GIFReader.h"

namespace qx {
namespace {

using namespace readertest;

struct Expected {
  bool giflibOk = false;
  std::vector<GIFFrameData> images;  // size and pixels only
  bool pillowOk = false;
  int width = 0, height = 0;
  std::vector<TColor> picture;
};

Bytes FromHex(const std::string& hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(std::uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::map<std::string, Expected> ReadExpected() {
  std::ifstream in(FixturePath("decoders/expected.txt"));
  std::map<std::string, Expected> cases;
  std::string line, name;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string key, word;
    s >> key;
    Expected& e = cases[name];
    if (key == "case") {
      s >> name;
    } else if (key == "giflib") {
      s >> word;
      cases[name].giflibOk = word == "ok";
    } else if (key == "image") {
      GIFFrameData f;
      std::string hex;
      s >> f.width >> f.height >> hex;
      f.pixels = FromHex(hex);
      e.images.push_back(f);
    } else if (key == "pillow") {
      s >> word;
      e.pillowOk = word == "ok";
      std::string hex;
      if (e.pillowOk) s >> e.width >> e.height >> hex;
      const Bytes rgb = FromHex(hex);
      for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) e.picture.push_back(RGB(rgb[i], rgb[i + 1], rgb[i + 2]));
    }
  }
  cases.erase("");
  return cases;
}

std::vector<TColor> Pixels(const Bitmap& b) {
  std::vector<TColor> out;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) out.push_back(b.Pixel(x, y));
  return out;
}

// What we do where the decoders disagree with each other, or where both refuse what we
// open: our error message, or the picture we show (screen colours of the case's file).
struct Choice {
  const char* name;
  const char* why;
  const char* message;               // null: opened
  std::vector<TColor> picture = {};  // when opened and Pillow refused
};

constexpr TColor R = RGB(255, 0, 0), G = RGB(0, 255, 0), B = RGB(0, 0, 255), W = RGB(255, 255, 255);

const Choice kChoices[] = {
    {"zero-width", "an image of zero size draws nothing: the screen's background", nullptr, {R, R, R, R, R, R}},
    {"zero-height", "an image of zero size draws nothing: the screen's background", nullptr, {R, R, R, R, R, R}},
    {"zero-size-between", "an image of zero size draws nothing", nullptr, {G, B, W}},
    {"no-data", "an image without data draws nothing: the screen's background", nullptr, {R, R, R, R, R, R}},
    {"no-images", "a screen without images is its background (Pillow refuses it)", nullptr, {R, R, R, R, R, R}},
    {"invalid-code", "a code past the table is an error (giflib decodes garbage)", "Invalid GIF data"},
    {"no-trailer", "the trailer is required (Pillow shows the image)", "Premature end of data"},
    {"image-past-right-bottom", "the picture is the logical screen, what lies past it is cut (Pillow grows it)",
     nullptr, {R, R, R, R, R, R, R, G, R, R, B, W}},
    {"screen-smaller-than-image", "the picture is the logical screen (Pillow grows it to the first image)", nullptr,
     {R, G, B, W}},
    {"index-past-table", "indices past a 2-entry table are black (Pillow reads past its table)", nullptr,
     {R, G, RGB(0, 0, 0)}},
};

const Choice* ChoiceFor(const std::string& name) {
  for (const Choice& c : kChoices)
    if (name == c.name) return &c;
  return nullptr;
}

TEST(GIFReaderDecoders, AgreesWithGiflibAndPillow) {
  const auto cases = ReadExpected();
  ASSERT_GE(cases.size(), 50u);
  for (const auto& [name, e] : cases) {
    SCOPED_TRACE(name);
    const Bytes file = Fixture("decoders/" + name + ".gif");
    ASSERT_FALSE(file.empty());
    const Choice* choice = ChoiceFor(name);
    GIFFileData parsed;
    std::string error;
    try {
      parsed = ParseGIF(file.data(), file.size());
    } catch (const GIFException& x) {
      error = x.Message();
    }
    if (choice && choice->message) {
      EXPECT_EQ(error, choice->message) << choice->why;
      continue;
    }
    if (!choice && !e.giflibOk && !e.pillowOk) {
      EXPECT_FALSE(error.empty()) << "both decoders refuse the file";
      continue;
    }
    ASSERT_EQ(error, "") << (choice ? choice->why : "");
    if (e.giflibOk) {
      ASSERT_EQ(parsed.frames.size(), e.images.size());
      for (std::size_t i = 0; i < e.images.size(); ++i) {
        EXPECT_EQ(parsed.frames[i].width, e.images[i].width) << "image " << i;
        EXPECT_EQ(parsed.frames[i].height, e.images[i].height) << "image " << i;
        EXPECT_EQ(parsed.frames[i].pixels, e.images[i].pixels) << "image " << i;
      }
    }
    const Bitmap picture = GIFFirstPicture(parsed);
    if (choice) {
      EXPECT_EQ(Pixels(picture), choice->picture) << choice->why;
    } else if (e.pillowOk) {
      EXPECT_EQ(picture.Width(), e.width);
      EXPECT_EQ(picture.Height(), e.height);
      EXPECT_EQ(Pixels(picture), e.picture);
    }
  }
}

}  // namespace
}  // namespace qx
