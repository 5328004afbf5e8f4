#include "engine/MeshWarpUnit.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/CatmullRomUnit.h"
#include "engine/EngineMath.h"

namespace qx {

namespace {

// lerpColor with the walk's weight s: the integer blend where it is exact, else the
// extended form (weights stored as 48-bit reals hold s exactly unless it is tiny).
inline TColor LerpStep(TColor c1, TColor c2, float s) {
  if (engine::FastBlendWeight(s) && ((c1 | c2) >> 24) == 0) {
    return engine::BlendFixed(c1, c2, engine::FixedWeight(s));
  }
  return engine::BlendExact(c1, c2, engine::Store48(s));
}

// G[x] = the input position that output position x comes from: u + (x - map[u]) /
// (map[u+1] - map[u]) with u the last segment whose right end lies at or beyond x.
// The scan stops at the last segment, which extrapolates when the map stops short.
void InversePositions(const float* map, int len, float* G) {
  int u = 0;
  for (int x = 0; x < len; ++x) {
    while (u + 1 < len - 1 && map[u + 1] < x) ++u;
    const Extended num = Extended(x) - map[u];
    const Extended den = Extended(map[u + 1]) - map[u];
    const Extended q = den == 0 ? Divide(num, den) : num / den;
    G[x] = static_cast<float>(Extended(u) + q);
  }
}

// The walk over the input and the output together (len >= 2). Writes out[0..len-1]:
// out[len-1] takes in[len-1], and once the input is used up the remaining outputs take its
// last element as well.
void Walk(const TColor* in, int len, const float* G, TColor* out) {
  float s = 1.0f;   // part of the current input step still to cross
  float d = G[1];   // distance to the next output boundary
  TColor cl = in[0], cr = in[1];
  int next = 2;
  int o = 0;
  int u = 1;
  while (u < len) {
    if (s < d) {
      if (next >= len) {
        std::fill(out + o, out + len - 1, in[len - 1]);
        break;
      }
      d = d - s;
      s = 1.0f;
      cl = cr;
      cr = in[next++];
    } else {
      out[o++] = LerpStep(cl, cr, s);
      s = s - d;
      if (u + 1 != len) d = G[u + 1] - G[u];
      ++u;
    }
  }
  out[len - 1] = in[len - 1];
}

void Resample(const TColor* in, int len, const float* map, float* G, TColor* out) {
  if (len <= 0) return;
  if (len == 1) {
    out[0] = in[0];
    return;
  }
  InversePositions(map, len, G);
  Walk(in, len, G, out);
}

void CheckCounts(const TMalha& m) {
  if (m.Colunas < 2 || m.Colunas > kMalhaSlots || m.Linhas < 2 || m.Linhas > kMalhaSlots) {
    throw EMalhaInvalida(kMalhaInvalida);
  }
}

}  // namespace

TColor lerpColor(TColor c1, TColor c2, Real48 w) { return engine::BlendExact(c1, c2, w); }

void readRow(const Bitmap& picture, int y, TColor* line) { picture.ReadRow(y, line); }

void resampleLine(const TColor* in, int len, const float* map, TColor* out) {
  std::vector<float> G(std::size_t(std::max(len, 0)));
  Resample(in, len, map, G.data(), out);
}

void meshWarp(const Bitmap& source, const TMalha& S, const TMalha& D, Bitmap& output) {
  CheckCounts(S);
  const int nc = S.Colunas;
  const int nr = S.Linhas;
  const int W = source.Width();
  const int H = source.Height();
  if (W <= 0 || H <= 0) {
    output = source;
    return;
  }
  const std::size_t w = std::size_t(W), h = std::size_t(H);
  const std::size_t longest = std::max(w, h);

  // Working storage of the call. The spline output is shared by every request, so a
  // request out of range leaves the last curve written (zero before the first).
  std::vector<float> positions(longest), spline(longest, 0.0f), G(longest);
  std::vector<float> XS(h * std::size_t(nc)), XD(h * std::size_t(nc));
  std::vector<float> YI(std::size_t(nr) * w, 0.0f), YD(std::size_t(nr) * w, 0.0f);
  std::vector<TColor> plane(w * h), result(w * h), lineIn(longest), lineOut(longest);
  float knotX[kMalhaSlots], knotY[kMalhaSlots];
  for (std::size_t i = 0; i < longest; ++i) positions[i] = float(i);

  // Column curves: x as a function of y for every mesh column of S and of D.
  auto columnCurves = [&](const TMalha& m, std::vector<float>& table) {
    for (int c = 0; c < nc; ++c) {
      for (int r = 0; r < nr; ++r) {
        knotX[r] = float(m.Pontos[r][c].Y);
        knotY[r] = float(m.Pontos[r][c].X);
      }
      catmullRom(knotX, knotY, nr, positions.data(), spline.data(), H);
      for (std::size_t y = 0; y < h; ++y) table[y * std::size_t(nc) + std::size_t(c)] = spline[y];
    }
  };
  columnCurves(S, XS);
  columnCurves(D, XD);

  // Horizontal pass: every pixel row moves its columns from S's crossings to D's.
  for (std::size_t y = 0; y < h; ++y) {
    catmullRom(&XS[y * std::size_t(nc)], &XD[y * std::size_t(nc)], nc, positions.data(),
               spline.data(), W);
    source.ReadRow(int(y), lineIn.data());
    Resample(lineIn.data(), W, spline.data(), G.data(), &plane[y * w]);
  }

  // Row curves of the intermediate mesh (D.X, S.Y) and of D, y as a function of x.
  for (int r = 0; r < nr; ++r) {
    for (int c = 0; c < nc; ++c) {
      knotX[c] = float(D.Pontos[r][c].X);
      knotY[c] = float(S.Pontos[r][c].Y);
    }
    catmullRom(knotX, knotY, nc, positions.data(), &YI[std::size_t(r) * w], W);
  }
  for (int r = 0; r < nr; ++r) {
    for (int c = 0; c < nc; ++c) {
      knotX[c] = float(D.Pontos[r][c].X);
      knotY[c] = float(D.Pontos[r][c].Y);
    }
    catmullRom(knotX, knotY, nc, positions.data(), &YD[std::size_t(r) * w], W);
  }

  // Vertical pass: every pixel column moves its rows from the intermediate mesh to D's.
  for (std::size_t x = 0; x < w; ++x) {
    for (int r = 0; r < nr; ++r) {
      knotX[r] = YI[std::size_t(r) * w + x];
      knotY[r] = YD[std::size_t(r) * w + x];
    }
    catmullRom(knotX, knotY, nr, positions.data(), spline.data(), H);
    for (std::size_t y = 0; y < h; ++y) lineIn[y] = plane[y * w + x];
    Resample(lineIn.data(), H, spline.data(), G.data(), lineOut.data());
    for (std::size_t y = 0; y < h; ++y) result[y * w + x] = lineOut[y];
  }

  output = source;
  for (std::size_t y = 0; y < h; ++y) output.WriteRow(int(y), &result[y * w]);
}

void meshWarp(Picture& source, const TMalha& S, const TMalha& D, Picture& output) {
  const Bitmap& src = source.CanvasBitmap();
  auto warped = std::make_unique<Bitmap>();
  meshWarp(src, S, D, *warped);
  output.SetGraphic(std::move(warped));
}

}  // namespace qx
