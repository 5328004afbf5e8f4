#pragma once
// What every part of the animation engine shares: the persistent base, the abort signal,
// versions, render flags, reduction and encoding choices, the callback types, and the
// engine's start-up.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/Exceptions.h"

namespace qx {

// Stand-in for the class library's persistent base of the GIF parts.
class TGIFPersistent {
 public:
  virtual ~TGIFPersistent() = default;
};

// The progress callback's silent abort: swallowed where the engine allows cancelling.
class EGIFAbort : public Exception {
 public:
  EGIFAbort() : Exception("Operation aborted") {}
};

enum TGIFVersion : int { gvUnknown = 0, gv87a = 1, gv89a = 2 };

// Painting options (TGIFImage::RenderFlags). The program changes only rfDither and
// rfAutoDither (the GIF and AVI exports); the painter reads the others at their defaults, and
// nothing reads rfValidateCanvas.
using TGIFDrawOptions = std::uint16_t;
constexpr TGIFDrawOptions rfThreaded = 1 << 0;
constexpr TGIFDrawOptions rfTransparent = 1 << 1;
constexpr TGIFDrawOptions rfAnimate = 1 << 2;
constexpr TGIFDrawOptions rfLoop = 1 << 3;
constexpr TGIFDrawOptions rfLoopForever = 1 << 4;
constexpr TGIFDrawOptions rfValidateCanvas = 1 << 5;
constexpr TGIFDrawOptions rfDirectPaint = 1 << 6;
constexpr TGIFDrawOptions rfClearOnLoop = 1 << 7;
constexpr TGIFDrawOptions rfTile = 1 << 8;
constexpr TGIFDrawOptions rfDither = 1 << 9;
constexpr TGIFDrawOptions rfAutoDither = 1 << 10;
constexpr TGIFDrawOptions kDefaultRenderFlags =
    rfThreaded | rfTransparent | rfAnimate | rfLoop | rfDither | rfAutoDither;

// How a true-colour picture is reduced when added. Plain enumerations on a byte: values
// outside the named ones are representable (and give an empty reduction).
enum TGIFPaletteMode : std::uint8_t {
  pmNone = 0,
  pmStock20 = 1,
  pmHalftone = 2,
  pmWindowsGray = 3,
  pmMonochrome = 4,
  pmGray256 = 5,
  pmNetscape = 6,
  pmQuantize = 7,
  pmOptimized = 8,
  pmGivenPalette = 9,
};

enum TDitherKind : std::uint8_t {
  dkNearest = 0,
  dkFloydSteinberg = 1,
  dkStucki = 2,
  dkSierra = 3,
  dkJaJuNi = 4,
  dkSteveArche = 5,
  dkBurkes = 6,
};

enum TGIFEncoding : std::uint8_t { enLZW = 0, enRLE = 1 };

enum TDisposalMethod : int { dmNone = 0, dmNoDisposal = 1, dmBackground = 2, dmPrevious = 3 };

enum TProgressStage { psStarting, psRunning, psEnding };

// Callbacks. sender is the object that reports (an item, a list, a colour map or the image).
using TGIFWarning = std::function<void(const void* sender, int severity, const std::string& message)>;
using TGIFProgress = std::function<void(const void* sender, TProgressStage stage, int percent,
                                        const std::string& message)>;
using TGIFNotify = std::function<void(const void* sender)>;

// Whether the screen uses a palette (at most 8 bits per pixel). Decided once by
// InitGIFEngine; a true-colour display unless set otherwise (tests set it).
bool GIFPaletteDisplay();
void SetGIFPaletteDisplay(bool paletteDisplay);

// Registers "gif" / "GIF Image" with the picture registry (idempotent). Called at start-up.
void InitGIFEngine();

}  // namespace qx
