#pragma once
// Arquivo's project commands: "Salvar &projeto..." keeps the two open pictures (their files),
// both meshes, the frame count and the mesh size; "Abrir p&rojeto..." opens a project's first
// two keys as "Imagem Fonte" and "Imagem Destino"; a two-key project's curves and holds then
// go to Morph, and a save keeps what the windows do not show (curves, holds, later keys).
#include <QPointer>
#include <string>

#include "app/PrincipalUnit.h"
#include "project/Project.h"

namespace qx {

// The window property holding the file an image window's picture was opened from.
inline constexpr const char* kPropriedadeArquivo = "qxArquivo";
// The file the image window's picture was opened from (kPropriedadeArquivo).
std::string ArquivoDaJanela(const TImagemComMalha& janela);

struct TPrincipal::ProjetoAberto {
  QPointer<TImagemComMalha> fonte, destino;
  Project projeto;
};

// Why the program refuses a project it cannot show (frame counts outside the frame spinner's
// limits, a mesh size outside the mesh spinner's), giving the values; empty when it takes it.
std::string ProjetoRecusado(const Project& projeto, const TUpDown& quadros, const TUpDown& malha);

// The Morph of a two-key project: N frames of the two pictures and meshes, with its segment's
// curves and its keys' holds.
void MorphProjeto(SequenceHost& host, const Project& projeto, Picture& origem, Picture& alvo, const TMalha& MS,
                  const TMalha& MD, int N);

}  // namespace qx
