#pragma once
// Lines of 32-bit elements interleaved and separated by 8 x 8 tiles transposed with AVX, for
// the AVX2 and AVX-512 tier files only (each compiles its own copy under its own target
// flags: the anonymous namespace keeps one tier's instructions out of the other's).
#include <immintrin.h>

#include <cstddef>

namespace qx::engine {
namespace {

// out[j * outStride + i] = in[i * inStride + j] for i, j < 8.
inline void Transpose8(const float* in, std::size_t inStride, float* out, std::size_t outStride) {
  __m256 r[8];
  for (int i = 0; i < 8; ++i) r[i] = _mm256_loadu_ps(in + std::size_t(i) * inStride);
  const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
  const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
  const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
  const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
  const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44), u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
  const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44), u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
  const __m256 u4 = _mm256_shuffle_ps(t4, t6, 0x44), u5 = _mm256_shuffle_ps(t4, t6, 0xEE);
  const __m256 u6 = _mm256_shuffle_ps(t5, t7, 0x44), u7 = _mm256_shuffle_ps(t5, t7, 0xEE);
  _mm256_storeu_ps(out + 0 * outStride, _mm256_permute2f128_ps(u0, u4, 0x20));
  _mm256_storeu_ps(out + 1 * outStride, _mm256_permute2f128_ps(u1, u5, 0x20));
  _mm256_storeu_ps(out + 2 * outStride, _mm256_permute2f128_ps(u2, u6, 0x20));
  _mm256_storeu_ps(out + 3 * outStride, _mm256_permute2f128_ps(u3, u7, 0x20));
  _mm256_storeu_ps(out + 4 * outStride, _mm256_permute2f128_ps(u0, u4, 0x31));
  _mm256_storeu_ps(out + 5 * outStride, _mm256_permute2f128_ps(u1, u5, 0x31));
  _mm256_storeu_ps(out + 6 * outStride, _mm256_permute2f128_ps(u2, u6, 0x31));
  _mm256_storeu_ps(out + 7 * outStride, _mm256_permute2f128_ps(u3, u7, 0x31));
}

// kLanes lines (a multiple of 8) side by side: out[x * kLanes + j] = in[j * stride + x] for
// x < count, j < kLanes.
template <std::size_t kLanes>
void InterleaveLines(const void* inLines, std::size_t stride, int count, void* outLines) {
  const float* in = static_cast<const float*>(inLines);
  float* out = static_cast<float*>(outLines);
  std::size_t x = 0;
  for (; x + 8 <= std::size_t(count); x += 8)
    for (std::size_t t = 0; t < kLanes; t += 8) Transpose8(in + t * stride + x, stride, out + x * kLanes + t, kLanes);
  for (; x < std::size_t(count); ++x)
    for (std::size_t j = 0; j < kLanes; ++j) out[x * kLanes + j] = in[j * stride + x];
}

// The inverse: out[j * stride + x] = in[x * kLanes + j].
template <std::size_t kLanes>
void SeparateLines(const void* inLines, int count, void* outLines, std::size_t stride) {
  const float* in = static_cast<const float*>(inLines);
  float* out = static_cast<float*>(outLines);
  std::size_t x = 0;
  for (; x + 8 <= std::size_t(count); x += 8)
    for (std::size_t t = 0; t < kLanes; t += 8) Transpose8(in + x * kLanes + t, kLanes, out + t * stride + x, stride);
  for (; x < std::size_t(count); ++x)
    for (std::size_t j = 0; j < kLanes; ++j) out[j * stride + x] = in[x * kLanes + j];
}

}  // namespace
}  // namespace qx::engine
