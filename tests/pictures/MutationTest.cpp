/*
 * Loads randomly damaged icon and metafile fixtures and accepts two outcomes: a loaded graphic of
 * bounded width, or EInvalidGraphic with a known message. The two tests pass fixture names and the
 * message for their type to Survives, which reads each fixture once and loads 400 mutants made by
 * Mutate. Any other exception escapes the handler and fails the test.
 */
#include <gtest/gtest.h>

#include <random>

#include "MetaBuilder.h"
#include "platform/Exceptions.h"
#include "platform/Icon.h"
#include "platform/Metafile.h"
#include "platform/Stream.h"

using namespace qx;
using namespace qxtest;

namespace {

// Damages a file at random: a few bytes set to telling values, and sometimes a cut.
std::vector<std::uint8_t> Mutate(std::vector<std::uint8_t> v, std::mt19937& rng) {
  static constexpr std::uint8_t kValues[] = {0x00, 0x01, 0x7F, 0x80, 0xFF, 0xFE, 0x10, 0x40};
  int changes = 1 + int(rng() % 4);
  // The emptiness check keeps the modulo in the body from dividing by zero.
  for (int i = 0; i < changes && !v.empty(); ++i) {
    std::size_t at = rng() % v.size();
    v[at] = rng() % 2 ? kValues[rng() % std::size(kValues)] : std::uint8_t(rng());
  }
  // The new length is at most size - 1, so a cut drops at least one byte and can leave nothing.
  if (rng() % 4 == 0 && !v.empty()) v.resize(rng() % v.size());
  return v;
}

// Loading either succeeds or raises the format's own error: nothing else, no crash.
template <class G>
void Survives(const std::string& file, const char* message) {
  // The seed is fixed and restarted per fixture, so a mutant number in a failure message stands
  // for the same bytes on each run.
  std::mt19937 rng(20240601);
  const std::vector<std::uint8_t> original = ReadFixture(file);
  for (int i = 0; i < 400; ++i) {
    MemoryStream s(Mutate(original, rng));
    G g;
    try {
      g.LoadFromStream(s);
      EXPECT_LE(g.Width(), 8192) << file << " mutant " << i;
    } catch (const EInvalidGraphic& e) {
      // Searching backwards from position 0 can match only at the start, so this is a prefix test
      // and the rest of the message may vary.
      if (e.Message().rfind("The picture is too large: ", 0) == 0) continue;  // the size limit
      EXPECT_EQ(e.Message(), message) << file << " mutant " << i;
    }
  }
}

}  // namespace

TEST(Mutation, DamagedIconsEitherLoadOrFailCleanly) {
  SetPngDecoder(nullptr);
  for (const char* f : {"icon-1bit.ico", "icon-8bit.ico", "icon-24bit.ico", "icon-32bit-nomask.ico",
                        "icon-choice.ico", "im-32bit.ico", "im-palette.ico", "im-png.ico", "pil-png.ico"})
    Survives<Icon>(f, "Icon image is not valid");
}

TEST(Mutation, DamagedMetafilesEitherLoadOrFailCleanly) {
  for (const char* f : {"shapes.emf", "shapes.wmf", "picture.emf", "picture.wmf", "text.emf", "text.wmf",
                        "plain-window.wmf", "plain-extent.wmf"})
    Survives<Metafile>(f, "Metafile is not valid");
}
