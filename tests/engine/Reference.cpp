/*
 * Warps a picture from one mesh to another in two one-dimensional passes, as simple loops whose
 * pixels, errors and messages the tests compare with the engine's. meshWarp turns the meshes' node
 * lines into position maps with curve, which wraps catmullRom, and resampleLine applies each map
 * to a row, then to a column. Sums are worked in Extended but stored as Real48 or float at set
 * points, so regrouping a formula or changing a variable's type can change the result.
 */
#include "Reference.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/CatmullRomUnit.h"
#include "platform/Exceptions.h"
#include "platform/Interaction.h"
#include "platform/Numerics.h"

namespace qx::reference {

namespace {

// A channel rounded to a 32-bit integer: one that does not fit is an invalid operation.
std::int32_t RoundChecked(Extended v) {
  // The upper bound is exclusive because its tie rounds to even, 2147483648, which does not fit;
  // the lower tie rounds to -2147483648, which does. Negating the whole test makes a NaN throw as
  // well.
  if (!(v < 2147483647.5L && v >= -2147483648.5L)) throw EInvalidOp("Invalid floating point operation");
  return std::int32_t(RoundEven(v));
}

// A value stored in a 32-bit float: a finite one beyond the float range is an overflow (a
// NaN or an infinity stores as it is).
float Single(Extended v) {
  // 0x1p103 is half the spacing of floats at FLT_MAX, so smaller excesses still round down to
  // FLT_MAX and only values that would become infinite throw.
  if (std::isfinite(v) && (v >= Extended(FLT_MAX) + 0x1p103L || v <= -Extended(FLT_MAX) - 0x1p103L)) {
    throw EOverflow("Floating point overflow");
  }
  return float(v);
}

// Weights c1 by w and c2 by 1 - w: channels 200 and 100 at 0.25 give 50 + 75 = 125. The channels
// are joined by addition, so one outside 0 to 255 would carry into its neighbour.
TColor Blend(TColor c1, TColor c2, Extended w) {
  const Extended k1[3] = {Extended(c1 & 0xFF), Extended((c1 >> 8) & 0xFF), Extended(c1 >> 16)};
  const Extended k2[3] = {Extended(c2 & 0xFF), Extended((c2 >> 8) & 0xFF), Extended(c2 >> 16)};
  std::uint32_t k[3];
  for (int i = 0; i < 3; ++i) k[i] = std::uint32_t(RoundChecked(k1[i] * w + (1 - w) * k2[i]));
  return k[0] + k[1] * 256u + k[2] * 65536u;
}

}  // namespace

// Samples P must run in the same direction as the knots X, since the segment is searched again
// only when a sample passes its end e. On a range failure it shows one message and leaves Q
// unwritten.
bool catmullRom(const float* X, const float* Y, int n, const float* P, float* Q, int m) {
  if (m <= 0) return true;
  int direction = (n >= 2 && X[0] < X[1]) ? 1 : -1;
  if (n < 1 || (direction > 0 && (P[0] < X[0] || P[m - 1] > X[n - 1])) ||
      (direction < 0 && (P[0] > X[0] || P[m - 1] < X[n - 1]))) {
    Ui().ShowMessage(kCatmullRomOutOfRange);
    return false;
  }
  Real48 s, e, w, w1, w2, c, d0, d1, c0, c1, c2, c3, t;
  e = Extended(P[0]) - direction;
  bool first = true;
  for (int i = 0; i < m; ++i) {
    const float p = P[i];
    if (first || (direction > 0 ? p > Extended(e) : p < Extended(e))) {
      first = false;
      int j = 0;
      if (direction > 0) {
        while (j < n && p > X[j]) ++j;
        if (j == n) j = n >= 2 ? n - 2 : 0;
        else if (p < X[j]) --j;
      } else {
        while (j < n && p < X[j]) ++j;
        if (j == n) j = n >= 2 ? n - 2 : 0;
        else if (p > X[j]) --j;
      }
      if (j < 0) j = 0;
      // No segment starts at the last knot, so its value is taken directly and s, e and the
      // coefficients are left for the next search to set.
      if (j == n - 1) {
        Q[i] = Y[n - 1];
        first = true;  // the next sample searches again
        continue;
      }
      // Neighbours are clamped at the ends, where the tangent becomes the chord's own slope. For X
      // 0, 25, 50, 75, 100 and Y 50, 50, 56, 50, 50, segment 1 has c = 0.24, d0 = 0.12 and d1 = 0,
      // and reaches 56 at t = 25.
      const int j1 = j - 1 > 0 ? j - 1 : 0;
      const int j2 = j + 2 < n - 1 ? j + 2 : n - 1;
      s = X[j];
      e = X[j + 1];
      w = Divide(1, Extended(e) - Extended(s));
      w1 = Divide(1, Extended(e) - Extended(X[j1]));
      w2 = Divide(1, Extended(X[j2]) - Extended(s));
      c = (Extended(Y[j + 1]) - Extended(Y[j])) * Extended(w);
      d0 = (Extended(Y[j + 1]) - Extended(Y[j1])) * Extended(w1);
      d1 = (Extended(Y[j2]) - Extended(Y[j])) * Extended(w2);
      c0 = Y[j];
      c1 = d0;
      c2 = Extended(w) * ((Extended(c) * 3 - Extended(d0) * 2) - Extended(d1));
      c3 = (Extended(w) * Extended(w)) * ((Extended(c) * -2 + Extended(d0)) + Extended(d1));
    }
    t = Extended(p) - Extended(s);
    const Extended tt = t;
    Q[i] = Single(((Extended(c3) * tt + Extended(c2)) * tt + Extended(c1)) * tt + Extended(c0));
  }
  return true;
}

// The warp's curve: on an out-of-range request, the samples that pass the range check take
// the spline and the others the straight continuation of the nearer end chord.
void curve(const float* X, const float* Y, int n, const float* P, float* Q, int m) {
  if (catmullRom(X, Y, n, P, Q, m)) return;
  const bool up = n >= 2 && X[0] < X[1];
  const auto count = static_cast<std::size_t>(m);
  std::vector<bool> before(count), after(count);
  for (int i = 0; i < m; ++i) {
    before[std::size_t(i)] = up ? P[i] < X[0] : P[i] > X[0];
    after[std::size_t(i)] = up ? P[i] > X[n - 1] : P[i] < X[n - 1];
  }
  int first = 0, last = m - 1;
  while (first < m && before[std::size_t(first)]) ++first;
  while (last >= first && after[std::size_t(last)]) --last;
  // The trimmed range passes catmullRom's check, so a failing request still shows its message only
  // once. This needs up to be decided exactly as direction is there.
  if (first <= last) catmullRom(X, Y, n, P + first, Q + first, last - first + 1);
  for (int i = 0; i < m; ++i) {
    if (i >= first && i <= last) continue;
    if (n == 1) {
      Q[i] = Y[0];
      continue;
    }
    // The chord runs through the two end knots on the sample's side: knots (75, 60) and (100, 90)
    // have slope 1.2, so a sample at 110 gives 102.
    const int a = before[std::size_t(i)] ? 1 : n - 2, b = before[std::size_t(i)] ? 0 : n - 1;
    const Extended slope = Divide(Extended(Y[b]) - Extended(Y[a]), Extended(X[b]) - Extended(X[a]));
    Q[i] = Single(Extended(Y[b]) + (Extended(P[i]) - Extended(X[b])) * slope);
  }
}

TColor lerpColor(TColor c1, TColor c2, Real48 w) { return Blend(c1, c2, w); }

TColor dissolveColor(TColor c1, TColor c2, float w) { return Blend(c1, c2, w); }

void resampleLine(const TColor* in, int len, const float* map, TColor* out) {
  if (len <= 0) return;
  if (len == 1) {
    out[0] = in[0];
    return;
  }
  // G inverts the map, giving the input position for each output pixel. A map of 0, 2, 4 gives G =
  // 0, 0.5, 1, and the outputs are in[0], an even mix of in[0] and in[1], and in[2].
  std::vector<float> G(static_cast<std::size_t>(len));
  int u = 0;
  for (int x = 0; x < len; ++x) {
    while (u + 1 < len - 1 && map[u + 1] < x) ++u;
    G[std::size_t(x)] = Single(Extended(u) + Divide(Extended(x) - Extended(map[u]),
                                                    Extended(map[u + 1]) - Extended(map[u])));
  }
  float s = 1.0f, d = G[1];
  TColor cl = in[0], cr = in[1];
  int next = 2, o = 0, v = 1;
  bool exhausted = false;
  while (v < len) {
    const TColor val = lerpColor(cl, cr, Real48(s));
    // s is what remains of the current input pixel and d what the current output still needs.
    // Consumed inputs are not averaged: with d = 1.5 at the start, in[0] is dropped and out[0]
    // becomes in[1].
    if (s < d) {
      if (next >= len) {
        exhausted = true;
        break;
      }
      d = Single(Extended(d) - s);
      s = 1.0f;
      cl = cr;
      cr = in[next++];
    } else {
      out[o++] = val;
      s = Single(Extended(s) - d);
      if (v + 1 != len) d = Single(Extended(G[std::size_t(v + 1)]) - G[std::size_t(v)]);
      ++v;
    }
  }
  if (exhausted) {
    while (o < len - 1) out[o++] = in[len - 1];
  }
  out[len - 1] = in[len - 1];
}

// Neither mesh count may exceed 16, the size of the node buffers, and D is read with S's counts.
void meshWarp(const Bitmap& source, const TMalha& S, const TMalha& D, Bitmap& output) {
  const int W = source.Width(), H = source.Height();
  const int nc = S.Colunas, nr = S.Linhas;
  const int L = W > H ? W : H;
  const auto w = static_cast<std::size_t>(W), h = static_cast<std::size_t>(H);
  const auto l = static_cast<std::size_t>(L);
  std::vector<float> pos(l), spline(l, 0.0f);
  std::vector<std::vector<float>> XS(h, std::vector<float>(16)), XD(h, std::vector<float>(16)),
      YI(16, std::vector<float>(w, 0.0f)), YD(16, std::vector<float>(w, 0.0f));
  std::vector<std::vector<TColor>> inter(h, std::vector<TColor>(w)), result(h, std::vector<TColor>(w));
  std::vector<TColor> lineIn(l), lineOut(l);
  float kx[16], ky[16];

  for (int i = 0; i < H; ++i) pos[std::size_t(i)] = float(i);
  for (int c = 0; c < nc; ++c) {
    for (int r = 0; r < nr; ++r) {
      kx[r] = float(S.Pontos[r][c].Y);
      ky[r] = float(S.Pontos[r][c].X);
    }
    curve(kx, ky, nr, pos.data(), spline.data(), H);
    for (int y = 0; y < H; ++y) XS[std::size_t(y)][std::size_t(c)] = spline[std::size_t(y)];
  }
  for (int c = 0; c < nc; ++c) {
    for (int r = 0; r < nr; ++r) {
      kx[r] = float(D.Pontos[r][c].Y);
      ky[r] = float(D.Pontos[r][c].X);
    }
    curve(kx, ky, nr, pos.data(), spline.data(), H);
    for (int y = 0; y < H; ++y) XD[std::size_t(y)][std::size_t(c)] = spline[std::size_t(y)];
  }
  for (int i = 0; i < W; ++i) pos[std::size_t(i)] = float(i);
  for (int y = 0; y < H; ++y) {
    curve(XS[std::size_t(y)].data(), XD[std::size_t(y)].data(), nc, pos.data(),
               spline.data(), W);
    for (int x = 0; x < W; ++x) lineIn[std::size_t(x)] = source.Pixel(x, y);
    resampleLine(lineIn.data(), W, spline.data(), inter[std::size_t(y)].data());
  }
  // After the horizontal pass the nodes have D's x but still S's y, so the vertical maps start
  // from this mixed mesh and end at D's rows.
  for (int r = 0; r < nr; ++r) {
    for (int c = 0; c < nc; ++c) {
      kx[c] = float(D.Pontos[r][c].X);
      ky[c] = float(S.Pontos[r][c].Y);
    }
    curve(kx, ky, nc, pos.data(), YI[std::size_t(r)].data(), W);
  }
  for (int r = 0; r < nr; ++r) {
    for (int c = 0; c < nc; ++c) {
      kx[c] = float(D.Pontos[r][c].X);
      ky[c] = float(D.Pontos[r][c].Y);
    }
    curve(kx, ky, nc, pos.data(), YD[std::size_t(r)].data(), W);
  }
  for (int i = 0; i < H; ++i) pos[std::size_t(i)] = float(i);
  for (int x = 0; x < W; ++x) {
    for (int r = 0; r < nr; ++r) {
      kx[r] = YI[std::size_t(r)][std::size_t(x)];
      ky[r] = YD[std::size_t(r)][std::size_t(x)];
    }
    curve(kx, ky, nr, pos.data(), spline.data(), H);
    for (int y = 0; y < H; ++y) lineIn[std::size_t(y)] = inter[std::size_t(y)][std::size_t(x)];
    resampleLine(lineIn.data(), H, spline.data(), lineOut.data());
    for (int y = 0; y < H; ++y) result[std::size_t(y)][std::size_t(x)] = lineOut[std::size_t(y)];
  }
  // Output is first touched here, after every source pixel has been read, so it may be the source
  // itself, and an error raised in the passes leaves it unchanged.
  output = source;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) output.SetPixel(x, y, result[std::size_t(y)][std::size_t(x)]);
}

// Sizes come from first alone, so target must already be at least that large; w = 1 gives first.
void crossDissolve(const Bitmap& first, const Bitmap& second, Bitmap& target, float w) {
  for (int x = 0; x < first.Width(); ++x)
    for (int y = 0; y < first.Height(); ++y)
      target.SetPixel(x, y, dissolveColor(first.Pixel(x, y), second.Pixel(x, y), w));
}

}  // namespace qx::reference
