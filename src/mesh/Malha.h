#pragma once
// The mesh record, its regular grid and its file (.msh: the 2056 bytes of the record,
// little-endian, no header).
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Exceptions.h"
#include "platform/Graphic.h"

namespace qx {

class Stream;

// Node slots per line of the record.
inline constexpr int kMalhaSlots = 16;
// Size of the record and of a mesh file.
inline constexpr std::size_t kMalhaBytes = 2056;

// Pontos[r][c] is the node of row r (from the top) and column c (from the left), in pixels
// of the picture. Only the top-left Linhas x Colunas corner is in use; the other slots keep
// whatever they held. A new record is all zero.
struct TMalha {
  TPoint Pontos[kMalhaSlots][kMalhaSlots];
  std::int32_t Colunas = 0;
  std::int32_t Linhas = 0;

  friend bool operator==(const TMalha&, const TMalha&) = default;
};

static_assert(sizeof(TPoint) == 8 && offsetof(TPoint, X) == 0 && offsetof(TPoint, Y) == 4);
static_assert(sizeof(TMalha) == kMalhaBytes);
static_assert(offsetof(TMalha, Pontos) == 0);
static_assert(offsetof(TMalha, Colunas) == 2048);
static_assert(offsetof(TMalha, Linhas) == 2052);

// Raised when a loaded mesh file holds counts no user of the record can work with.
class EMalhaInvalida : public Exception {
 public:
  using Exception::Exception;
};
inline constexpr const char* kMalhaInvalida = "Arquivo de malha inválido.";

// Resets the mesh to the regular n x n grid of a width x height picture: node (r, c) =
// ((width-1)*c/(n-1), (height-1)*r/(n-1)), halves to even. Slots outside the n x n corner
// are left as they were. n must lie in 2..16 (raises EListError otherwise, mesh unchanged).
void IniciaMalha(TMalha& malha, int n, int width, int height);

// Whether the counts can be used: both within 2..16 and equal.
bool ContagensValidas(const TMalha& malha);

// Writes the 2056 bytes of the record. The path form creates or replaces the file
// (raises EFCreateError "Cannot create file <path>").
void SalvaMalha(const TMalha& malha, Stream& stream);
void SalvaMalha(const TMalha& malha, const std::string& path);

// Reads up to 2056 bytes over the record: a short file replaces only its leading bytes,
// bytes past the 2056th are ignored. If the resulting counts are not ContagensValidas, raises
// EMalhaInvalida ("Arquivo de malha inválido.") and leaves the mesh unchanged. The path form
// raises EFOpenError ("Cannot open file <path>") for a file that cannot be opened.
void CarregaMalha(TMalha& malha, Stream& stream);
void CarregaMalha(TMalha& malha, const std::string& path);

}  // namespace qx
