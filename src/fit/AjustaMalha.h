#pragma once
// Automatic mesh fitting: given two pictures of the same size and a mesh on the first, the
// mesh on the second whose nodes lie on the same picture content. The global motion comes
// first (feature matches and a robust similarity or homography, kept only with enough
// agreeing matches), then the dense optical flow against the second picture aligned by it;
// each node follows both, refined on its own neighbourhood. Border nodes keep to their edges
// (sliding along them), corners stay, nodes where nothing matches stay where the source node
// is, and no cell comes out folded (CelulasDobradas). The same inputs give the same mesh on
// every run, whatever the number of threads.
#include "mesh/Malha.h"
#include "platform/Bitmap.h"

namespace qx {

// Raised by AjustaMalha for pictures of different sizes.
inline constexpr const char* kAjusteTamanhosDiferentes = "As duas imagens do ajuste devem ter o mesmo tamanho.";

// What a fit found.
struct RelatorioDoAjuste {
  int correspondencias = 0;      // feature matches that passed the ratio test
  int concordantes = 0;          // of them, those that agree with the global motion
  bool movimentoGlobal = false;  // whether the global motion was taken (else none)
  bool homografia = false;       // a homography rather than a similarity
  bool semMovimento = false;     // taken, but the pictures matched better unmoved
  int nosCasados = 0;            // inner and border nodes placed by a local match
  int nosAliviados = 0;          // nodes moved towards their neighbours to unfold a cell
  int nosRecuados = 0;           // nodes pulled back towards the source to unfold a cell
};

// The mesh of destino matching malhaFonte on fonte: registro with its Colunas x Colunas
// corner replaced and both counts set to the source's; the other slots keep what registro
// held. Raises EMalhaInvalida when malhaFonte's counts are not ContagensValidas, Exception
// (kAjusteTamanhosDiferentes) when the pictures differ in size.
TMalha AjustaMalha(const Bitmap& fonte, const TMalha& malhaFonte, const Bitmap& destino, const TMalha& registro,
                   RelatorioDoAjuste* relatorio = nullptr);

// Threads of OpenCV's pool for the fits that follow (at least 1).
void DefineThreadsDoAjuste(int threads);

}  // namespace qx
