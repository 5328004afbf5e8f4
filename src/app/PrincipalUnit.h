#pragma once
// The main window: the MDI frame holding every other window, the two settings (frame count
// and mesh size), the progress gauge and all commands.
#include <QMainWindow>
#include <QPointer>
#include <memory>

#include "project/window/JanelaProjetoUnit.h"
#include "sequences/SequenceTexts.h"

class QAction;
class QLineEdit;
class QMdiArea;
class QMenu;
class QMdiSubWindow;
class QProgressBar;
class QToolBar;
class QToolButton;

namespace qx {

class GroupBox;
class Picture;
struct Project;
class QtSequenceHost;
class SequenceHost;
class TImagemComMalha;
class TPreVisualizacao;
struct PreviewInputs;
class TResultadoForm;
class TUpDown;

// Texts of the main window.
inline constexpr const char* kOpenPictureFilter =
    "All (*.bmp;*.ico;*.emf;*.wmf)|*.bmp;*.ico;*.emf;*.wmf|Bitmaps (*.bmp)|*.bmp|"
    "Icons (*.ico)|*.ico|Enhanced Metafiles (*.emf)|*.emf|Metafiles (*.wmf)|*.wmf|"
    "Other pictures (*.png;*.jpg;*.jpeg;*.gif)|*.png;*.jpg;*.jpeg;*.gif";
inline constexpr const char* kImagemFonte = "Imagem Fonte";
inline constexpr const char* kImagemDestino = "Imagem Destino";
inline constexpr const char* kImagemGrandeDemais =
    "A altura ou largura das imagens não podem ser maiores que 340.";
inline constexpr const char* kFaltamImagens = msg::MissingPictures;
inline constexpr const char* kFecheAsImagens = "Feche as imagens abertas antes de abrir um projeto.";
// The largest side of a picture the window accepts for morphing.
inline constexpr int kLadoMaximo = 340;

class TPrincipal : public QMainWindow {
  Q_OBJECT
 public:
  explicit TPrincipal(QWidget* parent = nullptr);
  ~TPrincipal() override;

  QMdiArea* MdiArea() const { return mdi_; }

  // Main menu.
  QMenu* Arquivo1;
  QAction* LerImagemFonte1;
  QAction* LerImagemDestino1;
  QAction* ExportarVideo1;  // the latest morph as a video or GIF; on while one of its windows is open
  QAction* SalvarQuadros1;  // every frame of the last sequence as numbered files  // the most recent morph as a video or GIF; off until one is made
  QAction* SalvarProjeto1;  // "Salvar &projeto...": the two pictures, meshes and settings
  QAction* AbrirProjeto1;   // "Abrir p&rojeto...": a project's first two keys
  QMenu* Fechar1;
  QAction* Todos1;
  QAction* TodosMenosimagensfontes1;
  QAction* Sairdoprograma1;
  QMenu* Ferramentas1;
  QAction* Abrir1;  // "Warping": a picture opened in a new warping window
  QAction* PreVisualizacao1;  // "Pré-visualização": the preview window
  QAction* Projeto1;  // "P&rojeto": the "Projeto" window of the chain, grown from the two pictures
  QMenu* Janela1;
  QAction* LadoALado1;  // arranges the windows in rows, each at its own size
  QAction* Cascata1;    // arranges them one below and right of the other
  QAction* Proxima1;    // Ctrl+Tab: the next window, in the order they were made
  QAction* Anterior1;   // Ctrl+Shift+Tab: the previous one
  QMenu* Sobre1;
  QAction* Sobre2;

  // Tool bar.
  QToolBar* ToolBar1;
  QToolButton* SpeedButton2;  // Morph
  QToolButton* SpeedButton3;  // Warp
  QToolButton* SpeedButton1;  // Cross
  GroupBox* GroupBoxFrames;
  QLineEdit* Edit2;
  TUpDown* UpDown2;  // frame count N, 4..30
  GroupBox* GroupBoxMalha;
  QLineEdit* Edit1;
  TUpDown* UpDown1;  // mesh size n, 4..15
  GroupBox* GroupBoxProgresso;
  QProgressBar* Gauge1;

  // The windows opened last as source and destination; followed only while the matching
  // open command is disabled.
  TImagemComMalha* ImagemFonte() const;
  TImagemComMalha* ImagemDestino() const;

  // Command handlers (each runs inside the default error report when triggered).
  void LerImagemFonte1Click();
  void LerImagemDestino1Click();
  void Todos1Click();
  void TodosMenosimagensfontes1Click();
  void Sairdoprograma1Click();
  void Sobre2Click();
  void Abrir1Click();  // Warping
  void PreVisualizacao1Click();  // opens the preview, or brings it to the front
  // Opens the "Projeto" window from the two open pictures (and the project they were opened
  // from), or brings it to the front.
  void Projeto1Click();
  // The "Projeto" window while it is open.
  TJanelaProjeto* JanelaProjeto() const { return cadeia_; }
  // The preview window while it is open.
  TPreVisualizacao* PreVisualizacao() const;
  void ExportarVideo1Click();
  void SalvarQuadros1Click();
  void SalvarProjeto1Click();
  void AbrirProjeto1Click();
  void SpeedButton2Click();  // Morph
  void SpeedButton3Click();  // Warp
  void SpeedButton1Click();  // Cross
  void UpDown1MouseUp();

  // The gauge, repainted at once.
  void SetGauge(int percent);
  // The host through which the sequence builders open their windows here.
  SequenceHost& Host();
  // Connects a new result window: its failed commands go to the default error report.
  void LigaResultado(TResultadoForm* janela);
  // The place in the window area's viewport of a window whose top-left corner is at
  // (left, top) counted from the area's top-left corner with both scroll bars at their
  // minimum, wherever the area is scrolled.
  QPoint NaArea(int left, int top) const;
  // Scrolls the window area so that as much of the window as fits is in view, its top-left
  // corner first.
  void MostraNaArea(QMdiSubWindow* janela);
  // Makes the window the active one and brings it into view.
  void Ativa(QMdiSubWindow* janela);
  void LadoALado1Click();
  void Cascata1Click();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  enum class Papel { Fonte, Destino };
  enum class Sequencia { Morph, Warp, Cross };
  void CriaMenus();
  void CriaBarra();
  void CriaMenuJanela();
  void AtualizaMenuJanela();
  void AbreImagem(Papel papel);
  // The open command of papel with arquivo chosen: answers whether the window opened and
  // passed both checks.
  // With imagem, the window shows a copy of it, as opened from arquivo.
  bool AbreArquivo(Papel papel, const std::string& arquivo, const Picture* imagem = nullptr);
  // The project opened or saved last, while its two windows are the open ones: a save keeps
  // what the windows do not show (curves, holds, later keys).
  const Project* ProjetoDasJanelas() const;
  // That project when it has two keys: its curves and holds go to Morph.
  const Project* ProjetoEmUso() const;
  // The chain of the "Projeto" window, while the two image windows show its chosen segment.
  TJanelaProjeto* CadeiaEmUso() const;
  // The project segment Morph makes between the two image windows (the chain's chosen one, or
  // a two-key project's), nothing for a plain Morph.
  const ProjectSegment* TrechoEmUso() const;
  // A chain opened from a project file of more than two keys.
  void AbreCadeia(const Project& projeto);
  // The "Projeto" window for projeto, its keys' pictures given, connected.
  void CriaCadeia(Project projeto, std::vector<std::shared_ptr<Picture>> imagens);
  // The image windows show segment k's keys, opened anew unless they show them already.
  void MostraSegmento(int k);
  // The image window of papel takes the chain's key k.
  void LigaChave(Papel papel, int k);
  // "Adicionar imagem...": a picture inserted into the chain at position k.
  void AdicionaImagem(int k);
  // The mesh size n for every key of the chain; a key not shown gets the reset as a step of
  // its kept history, as a shown one gets it in its window.
  void RedimensionaCadeia(int n);
  void Executa(Sequencia sequencia);
  void FechaFilhas(bool menosOriginais);
  // The open pictures and their meshes, copied for the preview. A picture is copied once per
  // image window: it never changes while the window lives.
  PreviewInputs EntradasDaPrevia();
  void AtualizaPrevia();
  void LigaImagem(TImagemComMalha* janela, TImagemComMalha* outra);

  QMdiArea* mdi_;
  QPointer<TImagemComMalha> fonte_;
  QPointer<TImagemComMalha> destino_;
  QPointer<TPreVisualizacao> previa_;
  QPointer<TJanelaProjeto> cadeia_;
  struct HistoriasDaCadeia;
  std::unique_ptr<HistoriasDaCadeia> historias_;
  struct CopiaDaImagem {
    QPointer<TImagemComMalha> janela;
    std::shared_ptr<Picture> imagem;
  };
  CopiaDaImagem copiaFonte_, copiaDestino_;
  std::unique_ptr<QtSequenceHost> host_;
  // The windows of the Janela menu, made anew each time it opens.
  QList<QAction*> janelasNoMenu_;
  struct ProjetoAberto;
  std::unique_ptr<ProjetoAberto> projeto_;
};

}  // namespace qx
