/*
 * Keeps undo and redo for drags by swapping blocks of raw bitmap bytes. A block is copied out
 * before a drag and handed to Registra; Desfaz and Refaz then exchange it with what the picture
 * holds, so one stored block serves both directions. The count feitos_ splits the deque into steps
 * made and steps undone.
 */
#include "warptool/window/HistoricoDoWarp.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace qx {

RetalhoDoWarp CopiaRetalho(const Bitmap& imagem, TRect area) {
  RetalhoDoWarp retalho;
  area.Left = std::max(area.Left, 0);
  area.Top = std::max(area.Top, 0);
  area.Right = std::min(area.Right, imagem.Width());
  area.Bottom = std::min(area.Bottom, imagem.Height());
  if (area.Right <= area.Left || area.Bottom <= area.Top) return retalho;
  const std::int64_t bits = imagem.BitsPerPixel();
  retalho.area = area;
  // Widened to whole bytes: at 1 bit a pixel, columns 10 to 19 start at byte 1 and end before byte
  // 3, giving 2 bytes a row.
  retalho.primeiroByte = int(area.Left * bits / 8);
  retalho.bytesPorLinha = int((area.Right * bits + 7) / 8) - retalho.primeiroByte;
  const std::size_t porLinha = std::size_t(retalho.bytesPorLinha);
  retalho.bytes.resize(porLinha * std::size_t(area.Bottom - area.Top));
  std::uint8_t* destino = retalho.bytes.data();
  for (int y = area.Top; y < area.Bottom; ++y, destino += porLinha)
    std::memcpy(destino, imagem.ScanLine(y) + retalho.primeiroByte, porLinha);
  return retalho;
}

void ColaRetalho(Bitmap& imagem, const RetalhoDoWarp& retalho) {
  const std::size_t porLinha = std::size_t(retalho.bytesPorLinha);
  const std::uint8_t* origem = retalho.bytes.data();
  for (int y = retalho.area.Top; y < retalho.area.Bottom; ++y, origem += porLinha)
    std::memcpy(imagem.ScanLine(y) + retalho.primeiroByte, origem, porLinha);
}

void HistoricoDoWarp::Registra(RetalhoDoWarp antes) {
  while (passos_.size() > feitos_) {
    bytes_ -= passos_.back().bytes.size();
    passos_.pop_back();
  }
  // Older steps go too: their bytes predate this unrecorded drag, so putting them back would mix
  // two states of the picture.
  if (antes.bytes.size() > maximoDeBytes_) {
    passos_.clear();
    feitos_ = 0;
    bytes_ = 0;
    return;
  }
  bytes_ += antes.bytes.size();
  passos_.push_back(std::move(antes));
  ++feitos_;
  while (!passos_.empty() && (int(passos_.size()) > maximoDePassos_ || bytes_ > maximoDeBytes_)) {
    bytes_ -= passos_.front().bytes.size();
    passos_.pop_front();
    --feitos_;
  }
}

void HistoricoDoWarp::Troca(Bitmap& imagem, RetalhoDoWarp& passo) {
  RetalhoDoWarp agora = CopiaRetalho(imagem, passo.area);
  ColaRetalho(imagem, passo);
  // The area was clipped when first copied, so the new bytes have the same length and bytes_ stays
  // right.
  passo.bytes = std::move(agora.bytes);
}

void HistoricoDoWarp::Desfaz(Bitmap& imagem) {
  if (!PodeDesfazer()) return;
  // Lowered before the swap, where Refaz raises it after: with 3 steps made, undo swaps
  // passos_[2], and redo swaps passos_[2] again.
  --feitos_;
  Troca(imagem, passos_[feitos_]);
}

void HistoricoDoWarp::Refaz(Bitmap& imagem) {
  if (!PodeRefazer()) return;
  Troca(imagem, passos_[feitos_]);
  ++feitos_;
}

}  // namespace qx
