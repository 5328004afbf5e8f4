#include "app/ProjetoUnit.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <algorithm>

#include "mesh/Malha.h"
#include "mesh/window/ImagemComMalhaUnit.h"
#include "platform/Interaction.h"
#include "project/ProjectFile.h"
#include "qt/UpDown.h"
#include "sequences/MorphUnit.h"
#include "sequences/SequenceTexts.h"

namespace qx {

namespace {

std::string Lista(const std::vector<int>& valores) {
  std::string s;
  for (int v : valores) s += (s.empty() ? "" : ", ") + std::to_string(v);
  return s;
}

// The mesh a key gives its window, when it names one: its nodes, or its file read as the
// window's "Carregar Malha" reads it, over a mesh of the project's size (a short file
// replaces only its leading bytes); read first so that a file that cannot be read changes
// nothing. Nothing for the regular grid.
std::optional<TMalha> MalhaDaChave(const Project& projeto, std::size_t k, const TMalha& grade) {
  const ProjectMesh& malha = projeto.keys[k].mesh;
  if (malha.nodes) return malha.nodes;
  if (malha.file.empty()) return std::nullopt;
  TMalha m = grade;
  CarregaMalha(m, malha.file);
  return m;
}

}  // namespace

std::string ArquivoDaJanela(const TImagemComMalha& janela) {
  return janela.property(kPropriedadeArquivo).toByteArray().toStdString();
}

std::string ProjetoRecusado(const Project& projeto, const TUpDown& quadros, const TUpDown& malha) {
  std::vector<int> fora;
  for (std::size_t k = 0; k < projeto.segments.size(); ++k) {
    const int n = projeto.SegmentFrames(k);
    if (n < quadros.Min() || n > quadros.Max()) fora.push_back(n);
  }
  if (!fora.empty()) {
    return "O projeto pede " + Lista(fora) + " quadros; o número de frames vai de " + std::to_string(quadros.Min()) +
           " a " + std::to_string(quadros.Max()) + ".";
  }
  if (projeto.meshSize < malha.Min() || projeto.meshSize > malha.Max()) {
    return "O projeto pede uma malha de tamanho " + std::to_string(projeto.meshSize) + "; o tamanho da malha vai de " +
           std::to_string(malha.Min()) + " a " + std::to_string(malha.Max()) + ".";
  }
  return {};
}

void MorphProjeto(SequenceHost& host, const Project& projeto, Picture& origem, Picture& alvo, const TMalha& MS,
                  const TMalha& MD, int N) {
  morphChain(host, ChainKeys(projeto, {&origem, &alvo}, {MS, MD}), {SegmentOf(projeto.segments[0], N)});
}

const Project* TPrincipal::ProjetoDasJanelas() const {
  if (!projeto_ || LerImagemFonte1->isEnabled() || LerImagemDestino1->isEnabled()) return nullptr;
  if (!fonte_ || !destino_ || projeto_->fonte != fonte_ || projeto_->destino != destino_) return nullptr;
  return &projeto_->projeto;
}

const Project* TPrincipal::ProjetoEmUso() const {
  const Project* projeto = ProjetoDasJanelas();
  return projeto && projeto->keys.size() == 2 ? projeto : nullptr;
}

void TPrincipal::SalvarProjeto1Click() {
  // The whole chain of the "Projeto" window.
  if (cadeia_) {
    // The frame spinner is the shown segment's count, as for Morph.
    if (CadeiaEmUso()) cadeia_->DefineQuadros(cadeia_->Segmento(), UpDown2->Position());
    cadeia_->Salva();
    return;
  }
  if (LerImagemFonte1->isEnabled() || LerImagemDestino1->isEnabled() || !fonte_ || !destino_) {
    Ui().ShowError(kFaltamImagens);
    return;
  }
  const std::optional<std::string> arquivo = Ui().SaveDialog({kFiltroProjeto, kProjectExtension, ""});
  if (!arquivo) return;
  // A project opened with these two windows keeps its curves, its holds and the keys after
  // them; the first segment takes the frame count.
  Project projeto;
  if (const Project* aberto = ProjetoDasJanelas()) projeto = *aberto;
  projeto.keys.resize(std::max<std::size_t>(projeto.keys.size(), 2));
  projeto.segments.resize(projeto.keys.size() - 1);
  const int N = UpDown2->Position();
  if (projeto.segments.size() == 1) projeto.frames = N;
  if (N == projeto.frames) projeto.segments[0].frames.reset();
  else projeto.segments[0].frames = N;
  projeto.meshSize = UpDown1->Position();
  projeto.keys[0].picture = ArquivoDaJanela(*fonte_);
  projeto.keys[0].mesh = {"", fonte_->Malha};
  projeto.keys[1].picture = ArquivoDaJanela(*destino_);
  projeto.keys[1].mesh = {"", destino_->Malha};
  WriteProject(projeto, *arquivo);
  projeto_ = std::make_unique<ProjetoAberto>(ProjetoAberto{fonte_, destino_, std::move(projeto)});
}

void TPrincipal::AbrirProjeto1Click() {
  // The chain open before goes first, once its changes are saved or given up.
  if (cadeia_ && !cadeia_->close()) return;
  for (QMdiSubWindow* filha : mdi_->subWindowList()) {
    if (qobject_cast<TImagemComMalha*>(filha)) {
      Ui().ShowError(kFecheAsImagens);
      return;
    }
  }
  const std::optional<std::string> arquivo = Ui().OpenDialog({kFiltroProjeto, "", ""});
  if (!arquivo) return;
  // Everything the project names is read before anything changes.
  const Project projeto = ReadProject(*arquivo);
  if (const std::string recusa = ProjetoRecusado(projeto, *UpDown2, *UpDown1); !recusa.empty()) {
    Ui().ShowError(recusa);
    return;
  }
  if (projeto.keys.size() > 2) {
    AbreCadeia(projeto);
    if (cadeia_) cadeia_->DefineArquivo(*arquivo);
    return;
  }
  TMalha grade;
  grade.Colunas = grade.Linhas = projeto.meshSize;
  const std::optional<TMalha> malhaFonte = MalhaDaChave(projeto, 0, grade);
  const std::optional<TMalha> malhaDestino = MalhaDaChave(projeto, 1, grade);
  CheckMeshSizes(malhaFonte.value_or(grade), malhaDestino.value_or(grade));

  UpDown2->SetPosition(projeto.SegmentFrames(0));
  UpDown1->SetPosition(projeto.meshSize);
  // Each picture through the open command's own path: its checks, its window, its mesh.
  auto abre = [&](Papel papel) {
    const ProjectKey& chave = projeto.keys[papel == Papel::Fonte ? 0 : 1];
    if (!AbreArquivo(papel, chave.picture)) return false;
    TImagemComMalha* janela = papel == Papel::Fonte ? fonte_ : destino_;
    if (chave.mesh.nodes) janela->Malha = *chave.mesh.nodes;
    // Over the regular grid the window starts with, as "Carregar Malha" loads a file.
    if (!chave.mesh.file.empty()) CarregaMalha(janela->Malha, chave.mesh.file);
    janela->DesenhaMalha();
    return true;
  };
  if (!abre(Papel::Fonte) || !abre(Papel::Destino)) return;
  projeto_ = std::make_unique<ProjetoAberto>(ProjetoAberto{fonte_, destino_, projeto});
  AtualizaPrevia();
}

}  // namespace qx
