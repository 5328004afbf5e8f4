#pragma once
// The warping window's history of drags: each step keeps the bytes of the square a drag
// changed, as they were before it (and, once undone, as they were after it), so that undo and
// redo swap that square alone. Bounded by a count of steps and by the bytes they hold: the
// oldest steps go first.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/Graphic.h"

namespace qx {

// The bytes of a bitmap's rows top to bottom - 1 that hold columns left to right - 1, whole
// bytes (a pixel of fewer than eight bits shares its byte with its neighbours, which the
// same steps leave alike). An empty rectangle holds nothing.
struct RetalhoDoWarp {
  TRect area{};
  int primeiroByte = 0;  // of each row
  int bytesPorLinha = 0;
  std::vector<std::uint8_t> bytes;
};

RetalhoDoWarp CopiaRetalho(const Bitmap& imagem, TRect area);
// Puts the bytes back in place; the bitmap must have the format and size they came from.
void ColaRetalho(Bitmap& imagem, const RetalhoDoWarp& retalho);

class HistoricoDoWarp {
 public:
  HistoricoDoWarp(int maximoDePassos, std::size_t maximoDeBytes)
      : maximoDePassos_(maximoDePassos), maximoDeBytes_(maximoDeBytes) {}

  // A drag was made: antes holds its square as it was before. The steps undone before it go;
  // so do the oldest while the history holds too many steps or bytes. A step larger than the
  // whole allowance is not kept, and nothing before it can be undone.
  void Registra(RetalhoDoWarp antes);
  bool PodeDesfazer() const { return feitos_ > 0; }
  bool PodeRefazer() const { return feitos_ < passos_.size(); }
  // The last step made, or the first undone, swapped with the picture's square.
  void Desfaz(Bitmap& imagem);
  void Refaz(Bitmap& imagem);

  int Passos() const { return int(passos_.size()); }
  std::size_t Bytes() const { return bytes_; }

 private:
  void Troca(Bitmap& imagem, RetalhoDoWarp& passo);

  int maximoDePassos_;
  std::size_t maximoDeBytes_;
  std::deque<RetalhoDoWarp> passos_;
  std::size_t feitos_ = 0;  // the steps made and not undone, from the oldest
  std::size_t bytes_ = 0;
};

}  // namespace qx
