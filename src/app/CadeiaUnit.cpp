// The main window's side of the "Projeto" window: the chain grown from the two pictures or
// opened from a project of more than two keys, its chosen segment shown in the two image
// windows, their mesh edits sent back to the chain, and the pictures it adds.
#include <QMdiArea>

#include "app/CadeiaUnit.h"
#include "app/ProjetoUnit.h"
#include "mesh/window/ImagemComMalhaUnit.h"
#include "platform/Interaction.h"
#include "project/ProjectFile.h"
#include "qt/Guarded.h"
#include "qt/ImageControl.h"
#include "qt/UpDown.h"
#include "sequences/MorphUnit.h"
#include "sequences/SequenceTexts.h"

namespace qx {

namespace {

// The image window property holding the id of the chain's key it shows.
constexpr const char* kPropriedadeChave = "qxChave";

// A picture file read as the open commands read it.
std::shared_ptr<Picture> LeImagem(const std::string& arquivo) {
  ImageControl leitor;
  leitor.OpenPictureFile(arquivo);
  return std::make_shared<Picture>(leitor.GetPicture());
}

// The open commands' checks on a key's picture: its sides, and the size of the chain's.
bool ImagemAceita(const Picture& imagem, const Picture* primeira) {
  if (imagem.Width() > kLadoMaximo || imagem.Height() > kLadoMaximo) {
    Ui().ShowError(kImagemGrandeDemais);
    return false;
  }
  if (primeira && (imagem.Width() != primeira->Width() || imagem.Height() != primeira->Height())) {
    Ui().ShowError(msg::DifferentPictureSizes);
    return false;
  }
  return true;
}

}  // namespace

TJanelaProjeto* TPrincipal::CadeiaEmUso() const {
  if (!cadeia_ || LerImagemFonte1->isEnabled() || LerImagemDestino1->isEnabled() || !fonte_ || !destino_) return nullptr;
  const int k = cadeia_->Segmento();
  const QVariant f = fonte_->property(kPropriedadeChave), d = destino_->property(kPropriedadeChave);
  if (!f.isValid() || !d.isValid() || f.toInt() != cadeia_->IdDaChave(k) || d.toInt() != cadeia_->IdDaChave(k + 1))
    return nullptr;
  return cadeia_;
}

const ProjectSegment* TPrincipal::TrechoEmUso() const {
  if (const TJanelaProjeto* cadeia = CadeiaEmUso()) return &cadeia->Projeto().segments[std::size_t(cadeia->Segmento())];
  if (const Project* projeto = ProjetoEmUso()) return &projeto->segments.front();
  return nullptr;
}

void TPrincipal::Projeto1Click() {
  if (cadeia_) {
    mdi_->setActiveSubWindow(cadeia_);
    return;
  }
  if (LerImagemFonte1->isEnabled() || LerImagemDestino1->isEnabled() || !fonte_ || !destino_) {
    Ui().ShowError(kFaltamImagens);
    return;
  }
  // The project the two pictures were opened from keeps its curves and holds.
  Project projeto;
  if (const Project* aberto = ProjetoEmUso()) projeto = *aberto;
  projeto.keys.resize(2);
  projeto.segments.resize(1);
  projeto.frames = UpDown2->Position();
  projeto.segments[0].frames.reset();
  projeto.meshSize = UpDown1->Position();
  projeto.keys[0].picture = ArquivoDaJanela(*fonte_);
  projeto.keys[0].mesh = {"", fonte_->Malha};
  projeto.keys[1].picture = ArquivoDaJanela(*destino_);
  projeto.keys[1].mesh = {"", destino_->Malha};
  CriaCadeia(std::move(projeto), {std::make_shared<Picture>(fonte_->Imagem->GetPicture()),
                                  std::make_shared<Picture>(destino_->Imagem->GetPicture())});
  // The two windows already show segment 0.
  LigaChave(Papel::Fonte, 0);
  LigaChave(Papel::Destino, 1);
}

void TPrincipal::AbreCadeia(const Project& aberto) {
  // Every picture and mesh read and checked before anything changes.
  Project projeto = aberto;
  std::vector<std::shared_ptr<Picture>> imagens;
  for (const ProjectKey& chave : projeto.keys) {
    imagens.push_back(LeImagem(chave.picture));
    if (!ImagemAceita(*imagens.back(), imagens.size() > 1 ? imagens.front().get() : nullptr)) return;
  }
  std::vector<TMalha> malhas;
  for (std::size_t k = 0; k < projeto.keys.size(); ++k) {
    const int W = imagens[k]->Width(), H = imagens[k]->Height();
    // A mesh file is read as "Carregar Malha" reads it, over the regular grid.
    malhas.push_back(KeyMesh(projeto, k, W, H, [&](const std::string& arquivo) {
      TMalha m;
      IniciaMalha(m, projeto.meshSize, W, H);
      CarregaMalha(m, arquivo);
      return m;
    }));
  }
  CheckKeyMeshSizes(malhas);
  for (std::size_t k = 0; k < projeto.keys.size(); ++k) projeto.keys[k].mesh.nodes = malhas[k];

  UpDown1->SetPosition(projeto.meshSize);
  CriaCadeia(std::move(projeto), std::move(imagens));
  MostraSegmento(0);
  mdi_->setActiveSubWindow(cadeia_);
}

void TPrincipal::CriaCadeia(Project projeto, std::vector<std::shared_ptr<Picture>> imagens) {
  cadeia_ = new TJanelaProjeto(mdi_, std::move(projeto), std::move(imagens));
  historias_ = std::make_unique<HistoriasDaCadeia>();
  connect(cadeia_, &TJanelaProjeto::SegmentoEscolhido, this, [this](int k) { Guarded([&] { MostraSegmento(k); }); });
  connect(cadeia_, &TJanelaProjeto::PedeImagem, this, [this](int k) { Guarded([&] { AdicionaImagem(k); }); });
  // The frame spinner shows the chosen segment's frames.
  connect(cadeia_, &TJanelaProjeto::QuadrosMudaram, this, [this](int segmento, int quadros) {
    if (cadeia_ && segmento == cadeia_->Segmento()) UpDown2->SetPosition(quadros);
  });
  // The preview follows the curves of the segment shown, and a plain Morph once it is gone.
  connect(cadeia_, &TJanelaProjeto::CurvasMudaram, this, &TPrincipal::AtualizaPrevia);
  connect(cadeia_, &QObject::destroyed, this, &TPrincipal::AtualizaPrevia, Qt::QueuedConnection);
  connect(cadeia_, &TJanelaProjeto::Falhou, this,
          [](std::exception_ptr erro) { Guarded([&] { std::rethrow_exception(erro); }); });
  // Right of the image windows, where a morph's animation window comes over it.
  const Picture& primeira = *cadeia_->Imagens().front();
  cadeia_->move(NaArea(2 * (primeira.Width() + 10), 0));
  cadeia_->show();
}

void TPrincipal::LigaChave(Papel papel, int k) {
  TImagemComMalha* janela = papel == Papel::Fonte ? fonte_ : destino_;
  if (!janela || !cadeia_) return;
  const int id = cadeia_->IdDaChave(k);
  janela->setProperty(kPropriedadeChave, id);
  connect(janela, &TImagemComMalha::MalhaMudou, cadeia_, [this, janela] {
    if (cadeia_) cadeia_->DefineMalha(janela->property(kPropriedadeChave).toInt(), janela->Malha);
  });
  // The key's history outlives its window, for the next window that shows it.
  connect(janela, &TImagemComMalha::Closing, cadeia_, [this, janela, id] {
    if (historias_) historias_->porChave[id] = janela->Historia();
  });
}

void TPrincipal::MostraSegmento(int k) {
  if (!cadeia_) return;
  const Project& projeto = cadeia_->Projeto();
  if (k < 0 || k + 1 >= int(projeto.keys.size())) return;
  // A window shows its key already, or is closed and opened again with it.
  auto mostrando = [&](Papel papel, int chave) {
    TImagemComMalha* janela = papel == Papel::Fonte ? fonte_ : destino_;
    QAction* comando = papel == Papel::Fonte ? LerImagemFonte1 : LerImagemDestino1;
    if (!janela || comando->isEnabled()) return false;
    const QVariant id = janela->property(kPropriedadeChave);
    return id.isValid() && id.toInt() == cadeia_->IdDaChave(chave);
  };
  const bool fonte = mostrando(Papel::Fonte, k), destino = mostrando(Papel::Destino, k + 1);
  // Windows opened anew come to the front; an edit in the chain's window keeps its keys there.
  struct Ativa {
    QMdiArea* mdi;
    QPointer<TJanelaProjeto> cadeia;
    bool ativa;
    ~Ativa() {
      if (ativa && cadeia && mdi->activeSubWindow() != cadeia) mdi->setActiveSubWindow(cadeia);
    }
  } volta{mdi_, cadeia_, mdi_->activeSubWindow() == cadeia_};
  if (!fonte && fonte_ && !LerImagemFonte1->isEnabled()) fonte_->close();
  if (!destino && destino_ && !LerImagemDestino1->isEnabled()) destino_->close();
  auto abre = [&](Papel papel, int chave) {
    const std::vector<Picture*> imagens = cadeia_->Imagens();
    if (!AbreArquivo(papel, projeto.keys[std::size_t(chave)].picture, imagens[std::size_t(chave)])) return false;
    TImagemComMalha* janela = papel == Papel::Fonte ? fonte_ : destino_;
    if (projeto.keys[std::size_t(chave)].mesh.nodes) janela->Malha = *projeto.keys[std::size_t(chave)].mesh.nodes;
    if (historias_) {
      const auto historia = historias_->porChave.find(cadeia_->IdDaChave(chave));
      if (historia != historias_->porChave.end()) janela->DefineHistoria(historia->second);
    }
    LigaChave(papel, chave);
    janela->DesenhaMalha();
    return true;
  };
  if (!fonte && !abre(Papel::Fonte, k)) return;
  if (!destino && !abre(Papel::Destino, k + 1)) return;
  UpDown2->SetPosition(projeto.SegmentFrames(std::size_t(k)));
  AtualizaPrevia();
}

void TPrincipal::RedimensionaCadeia(int n) {
  const std::vector<TMalha> antes = cadeia_->Malhas();
  cadeia_->RedimensionaMalhas(n);
  const std::vector<TMalha> depois = cadeia_->Malhas();
  auto mostrada = [&](int id) {
    for (TImagemComMalha* janela : {fonte_.data(), destino_.data()}) {
      const QVariant chave = janela ? janela->property(kPropriedadeChave) : QVariant();
      if (chave.isValid() && chave.toInt() == id) return true;
    }
    return false;
  };
  for (std::size_t k = 0; k < antes.size(); ++k) {
    const int id = cadeia_->IdDaChave(int(k));
    if (mostrada(id) || antes[k] == depois[k] || !historias_) continue;
    TImagemComMalha::CopiaDoHistorico& historia = historias_->porChave[id];
    historia.passos.resize(std::size_t(historia.feitos));  // what was undone is gone, as in a window
    historia.passos.push_back({QStringLiteral("Tamanho da malha"), antes[k], depois[k]});
    if (historia.passos.size() > std::size_t(TImagemComMalha::kPassosDoHistorico))
      historia.passos.erase(historia.passos.begin());
    historia.feitos = int(historia.passos.size());
  }
}

void TPrincipal::AdicionaImagem(int k) {
  if (!cadeia_) return;
  const std::optional<std::string> arquivo = Ui().OpenPictureDialog({kOpenPictureFilter, "", ""});
  if (!arquivo) return;
  std::shared_ptr<Picture> imagem = LeImagem(*arquivo);
  if (!ImagemAceita(*imagem, cadeia_->Imagens().front())) return;
  TMalha malha;
  IniciaMalha(malha, cadeia_->Projeto().meshSize, imagem->Width(), imagem->Height());
  cadeia_->InsereChave(k, *arquivo, std::move(imagem), malha);
}

}  // namespace qx
