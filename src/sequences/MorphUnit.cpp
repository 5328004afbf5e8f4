#include "sequences/MorphUnit.h"

#include <algorithm>
#include <functional>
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
void RunSteps(SequenceHost& host, const Picture& source, const Picture& destination, int count,
              const std::function<void(int)>& make, const std::function<void(int)>& use) {
  if (source.Graphic() && destination.Graphic()) {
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
void AppendFrame(TGIFImage& animation, const Picture& picture, bool withLoop) {
  // An empty picture has no graphic to make a frame of.
  if (!picture.Graphic()) throw GIFException(gifmsg::UnsupportedClass);
  AppendMorphFrame(animation, *picture.Graphic(), withLoop);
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
  TMalha M;
  InterpolateMesh(MS, MD, w, M);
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
  CheckMeshSizes(MS, MD);
  const TMalha S = MS, D = MD;

  // A host that writes the frames as they come takes no animation: none is kept.
  std::unique_ptr<TGIFImage> animation;

  // Step 0 shows the source, step k (1 <= k <= inner) makes and shows frame k: both pictures
  // warped toward the interpolated mesh, then dissolved into a work picture of the source's
  // format; the last step shows the destination. The source and destination steps make
  // nothing but tell the host of their pictures, so that its work on them runs beside the
  // frames'.
  const int inner = std::max(N - 2, 0);
  const int last = inner + 1;
  std::vector<Picture> frames(static_cast<std::size_t>(inner));
  auto make = [&](int k) {
    if (k == 0 || k == last) {
      host.ResultMade(k == 0 ? source : destination, k);
      return;
    }
    Picture& frame = frames[std::size_t(k - 1)];
    MorphFrame(source, destination, S, D, FrameWeight(k, N), frame);
    if (!host.ResultMade(frame, k)) frame = Picture();
  };
  auto use = [&](int k) {
    if (k == 0) {
      host.OpenResult(source, FrameCaption(msg::MorphCaption, 1, N), {kFirstRow, 0});
      ShowGauge(host, GaugePosition(0, N));
      if (host.WantsAnimation()) animation = std::make_unique<TGIFImage>();
      if (animation) AppendFrame(*animation, source, true);
      return;
    }
    if (k == last) {
      host.OpenResult(destination, FrameCaption(msg::MorphCaption, N, N), {kFirstRow, N - 1});
      ShowGauge(host, 100);
      if (animation) AppendFrame(*animation, destination, false);
      return;
    }
    Picture g = std::move(frames[std::size_t(k - 1)]);
    host.OpenResult(g, FrameCaption(msg::MorphCaption, k + 1, N), {kFirstRow, k});
    ShowGauge(host, GaugePosition(k, N));
    if (animation) AppendFrame(*animation, g, false);
  };
  RunSteps(host, source, destination, last + 1, make, use);
  if (!animation) return;

  host.OpenAnimation(std::move(animation), destination.Width(), destination.Height(),
                     msg::AnimationCaption, kAnimationPlace);
}

void warpSequence(SequenceHost& host, Picture& source, Picture& destination, const TMalha& MS,
                  const TMalha& MD, int N) {
  CheckMeshSizes(MS, MD);
  const TMalha S = MS, D = MD;
  // Step i makes frame i: both pictures warped toward the interpolated mesh.
  struct Warped {
    Picture e, f;
  };
  std::vector<Warped> frames(static_cast<std::size_t>(std::max(N, 0)));
  auto make = [&](int i) {
    TMalha M;
    InterpolateMesh(S, D, FrameWeight(i, N), M);
    Warped& w = frames[std::size_t(i)];
    meshWarp(source, S, M, w.e);
    meshWarp(destination, D, M, w.f);
  };
  auto use = [&](int i) {
    const Warped w = std::move(frames[std::size_t(i)]);
    host.OpenResult(w.e, FrameCaption(msg::WarpSourceCaption, i + 1, N), {kFirstRow, i});
    ShowGauge(host, GaugePosition(i, N));
    host.OpenResult(w.f, FrameCaption(msg::WarpDestinationCaption, i + 1, N), {kSecondRow, i});
    host.Repaint();
  };
  RunSteps(host, source, destination, std::max(N, 0), make, use);
}

void crossSequence(SequenceHost& host, Picture& source, Picture& destination, int N) {
  host.OpenResult(source, FrameCaption(msg::CrossCaption, 1, N), {kFirstRow, 0});
  ShowGauge(host, GaugePosition(0, N));

  // The work picture stays empty until the first dissolve gives it a bitmap of the
  // source's size in the default format.
  Picture w;
  for (int i = 1; i <= N - 2; ++i) {
    const FrameWeights fw = FrameWeight(i, N);
    crossDissolve(source, destination, w, fw.u);
    host.OpenResult(w, FrameCaption(msg::CrossCaption, i + 1, N), {kFirstRow, i});
    ShowGauge(host, GaugePosition(i, N));
  }

  host.OpenResult(destination, FrameCaption(msg::CrossCaption, N, N), {kFirstRow, N - 1});
  ShowGauge(host, 100);
}

}  // namespace qx
