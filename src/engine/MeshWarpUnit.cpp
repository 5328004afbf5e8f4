#include "engine/MeshWarpUnit.h"

#include <algorithm>
#include <cmath>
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
    return engine::BlendFast(c1, c2, s);
  }
  return engine::BlendExact(c1, c2, engine::Store48(s));
}

// G[x] = the input position that output position x comes from: u + (x - map[u]) /
// (map[u+1] - map[u]) in extended precision, stored as float, with u the last segment whose
// right end lies at or beyond x. The scan stops at the last segment, which extrapolates
// when the map stops short.
float InverseExtended(const float* map, int u, int x) {
  const Extended num = Extended(x) - map[u];
  const Extended den = Extended(map[u + 1]) - map[u];
  return static_cast<float>(Extended(u) + Divide(num, den));
}

void InversePositions(const float* map, int len, float* G) {
  int u = 0;
  for (int x = 0; x < len; ++x) {
    const float xf = static_cast<float>(x);
    while (u + 1 < len - 1 && map[u + 1] < xf) ++u;
    // In double: num, den and q carry relative errors of at most 2^-53, 2^-53 and 3*2^-53,
    // the sum another 2^-53 of itself; the extended form is closer still. Where the result
    // is clear of float rounding boundaries by that margin, both round alike.
    const double left = map[u];
    const double den = double(map[u + 1]) - left;
    if (den != 0) {
      const double q = (double(x) - left) / den;
      const double g = double(u) + q;
      const double slack = (std::fabs(q) + std::fabs(g)) * 0x1p-50;
      if (engine::SafeFloat(g, slack, G[x])) continue;
    }
    G[x] = InverseExtended(map, u, x);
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

// The straight continuation of the chord of knots a and b at p, rounded to float.
float ChordAt(const float* X, const float* Y, int a, int b, float p) {
  const Extended slope = Divide(Extended(Y[b]) - Y[a], Extended(X[b]) - X[a]);
  return static_cast<float>(Extended(Y[b]) + (Extended(p) - X[b]) * slope);
}

// A curve of the warp at the positions P[0..count-1]. A request out of range shows the
// catmullRom message as every request does; the curve is then completed instead of left
// with another curve's samples: the samples that pass the range check take the spline, the
// others continue the first or last knot chord in a straight line (one knot: its ordinate).
void Curve(const float* X, const float* Y, int n, const float* P, float* out, int count) {
  if (catmullRom(X, Y, n, P, out, count)) return;
  if (n < 1) {
    std::fill(out, out + count, 0.0f);
    return;
  }
  const int direction = (n >= 2 && X[0] < X[1]) ? 1 : -1;
  auto before = [&](float p) { return direction > 0 ? p < X[0] : p > X[0]; };
  auto after = [&](float p) { return direction > 0 ? p > X[n - 1] : p < X[n - 1]; };
  int i0 = 0;
  while (i0 < count && before(P[i0])) ++i0;
  int i1 = count;
  while (i1 > i0 && after(P[i1 - 1])) --i1;
  if (i0 < i1) catmullRom(X, Y, n, P + i0, out + i0, i1 - i0);  // in range: no message
  for (int i = 0; i < count; ++i) {
    if (i >= i0 && i < i1) continue;
    if (n == 1) {
      out[i] = Y[0];
    } else if (before(P[i])) {
      out[i] = ChordAt(X, Y, 1, 0, P[i]);
    } else {
      out[i] = ChordAt(X, Y, n - 2, n - 1, P[i]);
    }
  }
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

  // Working storage of the call, one allocation per table.
  std::vector<float> positions(longest), spline(longest), G(longest);
  std::vector<float> XS(h * std::size_t(nc)), XD(h * std::size_t(nc));
  std::vector<float> YI(std::size_t(nr) * w), YD(std::size_t(nr) * w);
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
      Curve(knotX, knotY, nr, positions.data(), spline.data(), H);
      for (std::size_t y = 0; y < h; ++y) table[y * std::size_t(nc) + std::size_t(c)] = spline[y];
    }
  };
  columnCurves(S, XS);
  columnCurves(D, XD);

  // Horizontal pass: every pixel row moves its columns from S's crossings to D's.
  for (std::size_t y = 0; y < h; ++y) {
    Curve(&XS[y * std::size_t(nc)], &XD[y * std::size_t(nc)], nc, positions.data(),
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
    Curve(knotX, knotY, nc, positions.data(), &YI[std::size_t(r) * w], W);
  }
  for (int r = 0; r < nr; ++r) {
    for (int c = 0; c < nc; ++c) {
      knotX[c] = float(D.Pontos[r][c].X);
      knotY[c] = float(D.Pontos[r][c].Y);
    }
    Curve(knotX, knotY, nc, positions.data(), &YD[std::size_t(r) * w], W);
  }

  // Vertical pass: every pixel column moves its rows from the intermediate mesh to D's.
  for (std::size_t x = 0; x < w; ++x) {
    for (int r = 0; r < nr; ++r) {
      knotX[r] = YI[std::size_t(r) * w + x];
      knotY[r] = YD[std::size_t(r) * w + x];
    }
    Curve(knotX, knotY, nr, positions.data(), spline.data(), H);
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
