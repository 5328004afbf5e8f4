#include "mesh/Malha.h"

#include <bit>
#include <cstring>
#include <type_traits>

#include "platform/Numerics.h"
#include "platform/PlatformMessages.h"
#include "platform/Stream.h"

namespace qx {

// The record is its file image: little-endian integers, no padding.
static_assert(std::endian::native == std::endian::little);
static_assert(std::is_trivially_copyable_v<TMalha>);

namespace {

// (total * k) / (n - 1) to the nearest whole number, halves to even. The quotient's
// denominator is at most 15, so a half is exact and nothing else lies near one.
int GridCoordinate(int total, int k, int n) {
  return RoundInt(static_cast<Extended>(static_cast<long long>(total) * k) / (n - 1));
}

}  // namespace

void IniciaMalha(TMalha& malha, int n, int width, int height) {
  if (n < 2 || n > kMalhaSlots) throw EListError(Format(msg::ListIndexError, n));
  malha.Colunas = n;
  malha.Linhas = n;
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      malha.Pontos[r][c] = TPoint{GridCoordinate(width - 1, c, n), GridCoordinate(height - 1, r, n)};
    }
  }
}

bool ContagensValidas(const TMalha& malha) {
  return malha.Colunas >= 2 && malha.Colunas <= kMalhaSlots && malha.Linhas == malha.Colunas;
}

void SalvaMalha(const TMalha& malha, Stream& stream) {
  stream.WriteBuffer(&malha, kMalhaBytes);
}

void SalvaMalha(const TMalha& malha, const std::string& path) {
  FileStream file(path, FileStream::Mode::Create);
  SalvaMalha(malha, file);
  file.Close();
}

void CarregaMalha(TMalha& malha, Stream& stream) {
  unsigned char bytes[kMalhaBytes];
  std::size_t got = 0;
  while (got < kMalhaBytes) {
    std::size_t n = stream.Read(bytes + got, kMalhaBytes - got);
    if (n == 0) break;
    got += n;
  }
  TMalha loaded = malha;
  std::memcpy(static_cast<void*>(&loaded), bytes, got);
  if (!ContagensValidas(loaded)) throw EMalhaInvalida(kMalhaInvalida);
  malha = loaded;
}

void CarregaMalha(TMalha& malha, const std::string& path) {
  FileStream file(path, FileStream::Mode::Read);
  CarregaMalha(malha, file);
}

}  // namespace qx
