#include "sequences/MorphUnit.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "engine/CrossDissolveUnit.h"
#include "engine/MeshWarpUnit.h"
#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "gif/GIFMessages.h"
#include "gif/GIFSubImage.h"
#include "platform/Bitmap.h"
#include "platform/Exceptions.h"
#include "platform/Numerics.h"
#include "sequences/SequenceTexts.h"

namespace qx {

namespace {

// Rows of result windows.
constexpr int kFirstRow = 1;
constexpr int kSecondRow = 2;
// The animation window stands at the top, two windows to the right.
constexpr WindowPlace kAnimationPlace{0, 2};

int UsedCount(std::int32_t count) { return std::clamp<std::int32_t>(count, 0, kMalhaSlots); }

// The steps of a sequence through the host. A picture without a graphic gets a bitmap from
// the first warp that reaches it, so the steps are no longer independent: plain order then.
void RunSteps(SequenceHost& host, bool graphics, int count, const std::function<void(int)>& make,
              const std::function<void(int)>& use) {
  if (graphics) {
    host.RunSteps(count, make, use);
  } else {
    host.SequenceHost::RunSteps(count, make, use);
  }
}

void ShowGauge(SequenceHost& host, int percent) {
  host.SetGauge(percent);
  host.Repaint();
}

// Appends a frame made from picture's graphic (see AppendMorphFrame).
void AppendFrame(TGIFImage& animation, const Picture& picture, bool withLoop, int delay) {
  // An empty picture has no graphic to make a frame of.
  if (!picture.Graphic()) throw GIFException(gifmsg::UnsupportedClass);
  AppendMorphFrame(animation, *picture.Graphic(), withLoop, delay);
}

}  // namespace

void CheckMeshSizes(const TMalha& MS, const TMalha& MD) {
  if (MS.Colunas != MD.Colunas || MS.Linhas != MD.Linhas) throw Exception(msg::DifferentMeshSizes);
}

FrameWeights FrameWeight(int i, int N) {
  FrameWeights w;
  w.t = static_cast<float>(Divide(Extended(i), Extended(N) - 1));
  w.u = static_cast<float>(Extended(1) - Extended(w.t));
  return w;
}

void InterpolateMesh(const TMalha& MS, const TMalha& MD, FrameWeights w, TMalha& M) {
  M.Colunas = MS.Colunas;
  M.Linhas = MS.Linhas;
  const Extended t = w.t, u = w.u;
  const int rows = UsedCount(MS.Linhas), cols = UsedCount(MS.Colunas);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      const TPoint& s = MS.Pontos[r][c];
      const TPoint& d = MD.Pontos[r][c];
      M.Pontos[r][c].X = RoundInt(Extended(s.X) * u + Extended(d.X) * t);
      M.Pontos[r][c].Y = RoundInt(Extended(s.Y) * u + Extended(d.Y) * t);
    }
  }
}

void MorphFrame(Picture& source, Picture& destination, const TMalha& MS,
                const TMalha& MD, FrameWeights w, Picture& out) {
  MorphFrame(source, destination, MS, MD, MorphWeights{w, w}, out);
}

void MorphFrame(Picture& source, Picture& destination, const TMalha& MS,
                const TMalha& MD, const MorphWeights& weights, Picture& out) {
  TMalha M;
  InterpolateMesh(MS, MD, weights.warp, M);
  const FrameWeights w = weights.dissolve;
  // Two 24-bit pictures of one size: warped and dissolved without bitmaps in between.
  const Bitmap* a = source.AsBitmap();
  const Bitmap* b = destination.AsBitmap();
  if (a && b && a->GetPixelFormat() == PixelFormat::pf24bit && b->GetPixelFormat() == PixelFormat::pf24bit &&
      a->Width() > 0 && a->Height() > 0 && a->Width() == b->Width() && a->Height() == b->Height()) {
    auto frame = std::make_unique<Bitmap>();
    warpAndDissolve(*a, MS, *b, MD, M, w.u, *frame);
    out.SetGraphic(std::move(frame));
    return;
  }
  Picture e, f;
  meshWarp(source, MS, M, e);
  meshWarp(destination, MD, M, f);
  // The dissolve writes every pixel of a target of the source's size and format: a blank
  // bitmap with the source's colours will do (the source's copy for formats below 8 bits,
  // which keep the bits past a row's last pixel).
  const Bitmap* s = source.AsBitmap();
  Picture g;
  if (s && s->BitsPerPixel() >= 8 && s->Width() == e.Width() && s->Height() == e.Height()) {
    auto blank = std::make_unique<Bitmap>(s->Width(), s->Height(), s->GetPixelFormat());
    blank->SetPalette(s->GetPalette());
    g.SetGraphic(std::move(blank));
  } else {
    g = source;
  }
  crossDissolve(e, f, g, w.u);
  out = std::move(g);
}

TGIFSubImage& AppendMorphFrame(TGIFImage& animation, const TGraphic& picture, bool withLoop, int delay) {
  const int index = animation.AddFrame(picture);
  TGIFSubImage* frame = animation.Images()[index];
  if (withLoop) {
    auto loop = std::make_unique<TGIFAppExtNSLoop>(frame);
    loop->LoopCount = 0;
    frame->ExtensionList().Append(std::move(loop));
  }
  auto control = std::make_unique<TGIFGraphicControlExtension>(frame);
  control->SetDelayTime(delay);
  frame->ExtensionList().Append(std::move(control));
  return *frame;
}

int GaugePosition(int i, int N) { return RoundInt(Divide(100, Extended(N)) * (i + 1)); }

std::string FrameCaption(const char* prefix, int frame, int N) {
  return std::string(prefix) + " (" + std::to_string(frame) + "/" + std::to_string(N) + ")";
}

void morphSequence(SequenceHost& host, Picture& source, Picture& destination, const TMalha& MS,
                   const TMalha& MD, int N) {
  morphChain(host, {{&source, MS, 0}, {&destination, MD, 0}}, {{N, {}}});
}

int ChainFrames(const std::vector<MorphSegment>& segments) {
  std::int64_t frames = 1;
  for (const MorphSegment& s : segments) frames += std::int64_t(s.frames) - 1;
  if (frames > std::numeric_limits<int>::max()) throw Exception("a chain of more frames than a count holds");
  return int(frames);
}

void morphChain(SequenceHost& host, const std::vector<MorphKey>& keys, const std::vector<MorphSegment>& segments) {
  if (keys.size() != segments.size() + 1) throw Exception("a chain needs one key more than its segments");
  for (const MorphSegment& s : segments) {
    if (s.frames < 2) throw Exception("a segment of a chain needs at least 2 frames");
  }
  const int L = ChainFrames(segments);
  for (const MorphKey& key : keys) {
    if (key.hold < 0 || key.hold > kMaxHold) {
      throw Exception("a key's hold of " + std::to_string(key.hold) + " lies outside 0 to " +
                      std::to_string(kMaxHold) + " hundredths of a second");
    }
  }
  for (std::size_t k = 0; k + 1 < keys.size(); ++k) CheckMeshSizes(keys[k].mesh, keys[k + 1].mesh);

  // Position p of the chain: segment `segment`, its frame `index` (key `segment` at 0 and
  // key `segment` + 1 at frames - 1); a key where two segments meet belongs to the one that
  // ends there, and position 0 to segment 0.
  struct Place {
    int segment = 0, index = 0;
  };
  std::vector<Place> places(static_cast<std::size_t>(L));
  for (int k = 0, p = 1; k < int(segments.size()); ++k) {
    for (int i = 1; i < segments[std::size_t(k)].frames; ++i) places[std::size_t(p++)] = {k, i};
  }
  // The key shown at position p, or -1 for an in-between frame.
  auto keyAt = [&](int p) {
    const Place& at = places[std::size_t(p)];
    if (at.index == 0) return 0;
    return at.index == segments[std::size_t(at.segment)].frames - 1 ? at.segment + 1 : -1;
  };
  bool graphics = true;
  for (const MorphKey& key : keys) graphics = graphics && key.picture->Graphic();

  // A host that writes the frames as they come takes no animation: none is kept.
  std::unique_ptr<TGIFImage> animation;

  // Step p makes and shows position p: a key's step makes nothing but tells the host of its
  // picture, so that its work on it runs beside the frames'; an in-between frame warps both
  // keys of its segment toward the interpolated mesh and dissolves them into a work picture
  // of the first key's format.
  std::vector<Picture> frames(static_cast<std::size_t>(L));
  auto make = [&](int p) {
    if (const int key = keyAt(p); key >= 0) {
      host.ResultMade(*keys[std::size_t(key)].picture, p);
      return;
    }
    const Place at = places[std::size_t(p)];
    const MorphSegment& s = segments[std::size_t(at.segment)];
    const MorphKey& from = keys[std::size_t(at.segment)];
    const MorphKey& to = keys[std::size_t(at.segment) + 1];
    const MorphWeights w = s.weights ? s.weights(at.index, s.frames)
                                     : MorphWeights{FrameWeight(at.index, s.frames), FrameWeight(at.index, s.frames)};
    Picture& frame = frames[std::size_t(p)];
    MorphFrame(*from.picture, *to.picture, from.mesh, to.mesh, w, frame);
    if (!host.ResultMade(frame, p)) frame = Picture();
  };
  auto use = [&](int p) {
    const int key = keyAt(p);
    Picture shown = key >= 0 ? Picture() : std::move(frames[std::size_t(p)]);
    const Picture& picture = key >= 0 ? *keys[std::size_t(key)].picture : shown;
    host.OpenResult(picture, FrameCaption(msg::MorphCaption, p + 1, L), {kFirstRow, p});
    ShowGauge(host, p == L - 1 ? 100 : GaugePosition(p, L));
    if (p == 0 && host.WantsAnimation()) animation = std::make_unique<TGIFImage>();
    if (animation) {
      const int delay = kFrameDelay + (key >= 0 ? keys[std::size_t(key)].hold : 0);
      AppendFrame(*animation, picture, p == 0, delay);
    }
  };
  RunSteps(host, graphics, L, make, use);
  if (!animation) return;

  const Picture& last = *keys.back().picture;
  host.OpenAnimation(std::move(animation), last.Width(), last.Height(), msg::AnimationCaption, kAnimationPlace);
}

void warpSequence(SequenceHost& host, Picture& source, Picture& destination, const TMalha& MS,
                  const TMalha& MD, int N) {
  CheckMeshSizes(MS, MD);
  const TMalha S = MS, D = MD;
  // Step i makes frame i: both pictures warped toward the interpolated mesh, each told to the
  // host as it is made (windows 2i and 2i + 1).
  struct Warped {
    Picture e, f;
  };
  std::vector<Warped> frames(static_cast<std::size_t>(std::max(N, 0)));
  auto make = [&](int i) {
    TMalha M;
    InterpolateMesh(S, D, FrameWeight(i, N), M);
    Warped& w = frames[std::size_t(i)];
    meshWarp(source, S, M, w.e);
    if (!host.ResultMade(w.e, 2 * i)) w.e = Picture();
    meshWarp(destination, D, M, w.f);
    if (!host.ResultMade(w.f, 2 * i + 1)) w.f = Picture();
  };
  auto use = [&](int i) {
    const Warped w = std::move(frames[std::size_t(i)]);
    host.OpenResult(w.e, FrameCaption(msg::WarpSourceCaption, i + 1, N), {kFirstRow, i});
    ShowGauge(host, GaugePosition(i, N));
    host.OpenResult(w.f, FrameCaption(msg::WarpDestinationCaption, i + 1, N), {kSecondRow, i});
    host.Repaint();
  };
  RunSteps(host, source.Graphic() && destination.Graphic(), std::max(N, 0), make, use);
}

void crossSequence(SequenceHost& host, Picture& source, Picture& destination, int N) {
  // Step 0 shows the source, the last step the destination (each told to the host), and
  // step i in between the dissolve of frame i into a picture of its own, which stays empty
  // until the dissolve gives it a bitmap of the source's size in the default format.
  const int count = std::max(N - 2, 0) + 2;
  std::vector<Picture> frames(static_cast<std::size_t>(count));
  auto make = [&](int i) {
    if (i == 0 || i == count - 1) {
      host.ResultMade(i == 0 ? source : destination, i);
      return;
    }
    Picture& frame = frames[std::size_t(i)];
    crossDissolve(source, destination, frame, FrameWeight(i, N).u);
    if (!host.ResultMade(frame, i)) frame = Picture();
  };
  auto use = [&](int i) {
    const bool last = i == count - 1;
    const Picture shown = std::move(frames[std::size_t(i)]);
    const Picture& picture = i == 0 ? source : last ? destination : shown;
    const int frame = last ? N - 1 : i;
    host.OpenResult(picture, FrameCaption(msg::CrossCaption, frame + 1, N), {kFirstRow, frame});
    ShowGauge(host, last ? 100 : GaugePosition(i, N));
  };
  RunSteps(host, source.Graphic() && destination.Graphic(), count, make, use);
}

}  // namespace qx
