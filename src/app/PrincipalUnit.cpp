#include "app/PrincipalUnit.h"

#include <QCloseEvent>
#include <algorithm>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QProgressBar>
#include <QToolBar>
#include <QToolButton>

#include "app/AboutUnit.h"
#include "app/Glyphs.h"
#include "app/ProjetoUnit.h"
#include "app/QtSequenceHost.h"
#include "gif/GIFImage.h"
#include "mesh/window/ImagemComMalhaUnit.h"
#include "platform/PlatformMessages.h"
#include "preview/window/PreVisualizacaoUnit.h"
#include "qt/GroupBox.h"
#include "qt/Guarded.h"
#include "qt/ImageControl.h"
#include "qt/QtInteraction.h"
#include "qt/QtText.h"
#include "qt/UpDown.h"
#include "results/window/ResultadoUnit.h"
#include "sequences/MorphUnit.h"
#include "sequences/SequenceTexts.h"
#include "warptool/window/WarpUnit.h"

namespace qx {

namespace {

// Tool-bar geometry.
constexpr int kBarHeight = 45;
constexpr int kButtonWidth = 42;
constexpr int kButtonHeight = 39;
constexpr int kLeadingGap = 8;
constexpr double kBarFontPoints = 8;
constexpr int kGroupWidth = 114;
constexpr int kProgressWidth = 111;
const QRect kEditPlace(31, 13, 34, 21);
const QRect kUpDownPlace(65, 13, 15, 21);
const QRect kGaugePlace(16, 14, 81, 17);

// What the three sequence buttons do.
constexpr const char* kDicaMorph =
    "Morph: transforma a imagem fonte na imagem destino,\n"
    "deformando-as pelas malhas e fundindo uma na outra.";
constexpr const char* kDicaWarp =
    "Warp: deforma a imagem fonte e a imagem destino\n"
    "pelas malhas, quadro a quadro, sem fundi-las.";
constexpr const char* kDicaCross = "Cross: funde a imagem fonte na imagem destino,\nsem deformá-las.";

// Spinner limits.
constexpr int kFramesMin = 4, kFramesMax = 30, kFramesStart = 5;
constexpr int kMalhaMin = 4, kMalhaMax = 15, kMalhaStart = 4;

}  // namespace

TPrincipal::TPrincipal(QWidget* parent) : QMainWindow(parent), mdi_(new QMdiArea(this)) {
  setWindowTitle(Q(msg::ApplicationTitle));
  mdi_->setBackground(QColor(0x80, 0x80, 0x80));
  // Windows placed past the visible part stay reachable.
  mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setCentralWidget(mdi_);
  CriaMenus();
  CriaBarra();
  CriaAtalhosDeJanela();
  host_ = std::make_unique<QtSequenceHost>(*this);
}

TPrincipal::~TPrincipal() = default;

void TPrincipal::CriaMenus() {
  // Each command runs to its end inside the default error report.
  auto command = [this](QAction* action, void (TPrincipal::*handler)()) {
    connect(action, &QAction::triggered, this, [this, handler] { Guarded([&] { (this->*handler)(); }); });
  };

  Arquivo1 = menuBar()->addMenu(Q("&Arquivo"));
  LerImagemFonte1 = Arquivo1->addAction(Q("Abrir imagem &fonte..."));
  LerImagemDestino1 = Arquivo1->addAction(Q("Abrir imagem &destino..."));
  ExportarVideo1 = Arquivo1->addAction(Q("Exportar &vídeo..."));
  ExportarVideo1->setEnabled(false);
  SalvarProjeto1 = Arquivo1->addAction(Q("Salvar &projeto..."));
  AbrirProjeto1 = Arquivo1->addAction(Q("Abrir p&rojeto..."));
  Arquivo1->addSeparator();
  Fechar1 = Arquivo1->addMenu(Q("F&echar"));
  Todos1 = Fechar1->addAction(Q("&Todos"));
  TodosMenosimagensfontes1 = Fechar1->addAction(Q("Todos( Menos imagens originais)"));
  Sairdoprograma1 = Arquivo1->addAction(Q("&Sair do programa"));
  Ferramentas1 = menuBar()->addMenu(Q("Ferramentas"));
  Abrir1 = Ferramentas1->addAction(Q("Warping"));
  PreVisualizacao1 = Ferramentas1->addAction(Q("&Pré-visualização"));
  Sobre1 = menuBar()->addMenu(Q("&Sobre"));
  Sobre2 = Sobre1->addAction(Q("Sobre"));

  command(LerImagemFonte1, &TPrincipal::LerImagemFonte1Click);
  command(Abrir1, &TPrincipal::Abrir1Click);
  command(PreVisualizacao1, &TPrincipal::PreVisualizacao1Click);
  command(ExportarVideo1, &TPrincipal::ExportarVideo1Click);
  command(SalvarProjeto1, &TPrincipal::SalvarProjeto1Click);
  command(AbrirProjeto1, &TPrincipal::AbrirProjeto1Click);
  command(LerImagemDestino1, &TPrincipal::LerImagemDestino1Click);
  command(Todos1, &TPrincipal::Todos1Click);
  command(TodosMenosimagensfontes1, &TPrincipal::TodosMenosimagensfontes1Click);
  command(Sairdoprograma1, &TPrincipal::Sairdoprograma1Click);
  command(Sobre2, &TPrincipal::Sobre2Click);
}

void TPrincipal::CriaAtalhosDeJanela() {
  // Every press one step round the child windows, in the order they were made.
  auto atalho = [this](QList<QKeySequence> teclas, void (QMdiArea::*passo)()) {
    auto* acao = new QAction(this);
    acao->setShortcuts(teclas);
    connect(acao, &QAction::triggered, mdi_, passo);
    addAction(acao);
  };
  atalho({QKeySequence(Qt::CTRL | Qt::Key_Tab)}, &QMdiArea::activateNextSubWindow);
  atalho({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab)},
         &QMdiArea::activatePreviousSubWindow);
}

void TPrincipal::CriaBarra() {
  ToolBar1 = addToolBar(Q("ToolBar1"));
  ToolBar1->setMovable(false);
  ToolBar1->setFloatable(false);
  ToolBar1->setFixedHeight(kBarHeight);
  ToolBar1->setIconSize(QSize(16, 16));
  QFont compact = ToolBar1->font();  // small captions, so the group titles fit their boxes
  compact.setPointSizeF(std::min(compact.pointSizeF(), kBarFontPoints));
  ToolBar1->setFont(compact);
  ToolBar1->toggleViewAction()->setEnabled(false);
  setContextMenuPolicy(Qt::NoContextMenu);  // the bar cannot be hidden

  auto gap = new QWidget(ToolBar1);
  gap->setFixedWidth(kLeadingGap);
  ToolBar1->addWidget(gap);

  auto button = [this](const char* caption, const QIcon& glyph, const char* tip, void (TPrincipal::*handler)()) {
    auto* b = new QToolButton(ToolBar1);
    b->setText(Q(caption));
    b->setToolTip(Q(tip));
    b->setIcon(glyph);
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setAutoRaise(true);
    b->setFixedSize(kButtonWidth, kButtonHeight);
    connect(b, &QToolButton::clicked, this, [this, handler] { Guarded([&] { (this->*handler)(); }); });
    ToolBar1->addWidget(b);
    ToolBar1->addSeparator();
    return b;
  };
  SpeedButton2 = button("Morph", MorphGlyph(), kDicaMorph, &TPrincipal::SpeedButton2Click);
  SpeedButton3 = button("Warp", WarpGlyph(), kDicaWarp, &TPrincipal::SpeedButton3Click);
  SpeedButton1 = button("Cross", CrossGlyph(), kDicaCross, &TPrincipal::SpeedButton1Click);

  auto group = [this](const char* caption, int width) {
    auto* g = new GroupBox(Q(caption), ToolBar1);
    g->setFixedSize(width, kButtonHeight);
    return g;
  };
  auto spinner = [](GroupBox* box, QLineEdit*& edit, TUpDown*& upDown, int min, int max, int start) {
    edit = new QLineEdit(box);
    edit->setGeometry(kEditPlace);
    upDown = new TUpDown(min, max, start, box);
    upDown->setGeometry(kUpDownPlace);
    upDown->SetAssociate(edit);
  };

  GroupBoxFrames = group(" Número de Frames ", kGroupWidth);
  spinner(GroupBoxFrames, Edit2, UpDown2, kFramesMin, kFramesMax, kFramesStart);
  ToolBar1->addWidget(GroupBoxFrames);
  ToolBar1->addSeparator();

  GroupBoxMalha = group(" Tamanho da Malha ", kGroupWidth);
  spinner(GroupBoxMalha, Edit1, UpDown1, kMalhaMin, kMalhaMax, kMalhaStart);
  connect(UpDown1, &TUpDown::MouseUp, this, [this] { Guarded([&] { UpDown1MouseUp(); }); });
  ToolBar1->addWidget(GroupBoxMalha);
  ToolBar1->addSeparator();

  GroupBoxProgresso = group("Progresso", kProgressWidth);
  Gauge1 = new QProgressBar(GroupBoxProgresso);
  Gauge1->setGeometry(kGaugePlace);
  Gauge1->setRange(0, 100);
  Gauge1->setValue(0);
  Gauge1->setAlignment(Qt::AlignCenter);
  Gauge1->setTextVisible(true);
  ToolBar1->addWidget(GroupBoxProgresso);
  GroupBox::MatchCaptions({GroupBoxFrames, GroupBoxMalha, GroupBoxProgresso});
}

SequenceHost& TPrincipal::Host() { return *host_; }

void TPrincipal::ExportarVideo1Click() { ExportarVideo(this, host_->UltimoMorph()); }

void TPrincipal::LigaResultado(TResultadoForm* janela) {
  connect(janela, &TResultadoForm::Falhou, this,
          [](std::exception_ptr erro) { Guarded([&] { std::rethrow_exception(erro); }); });
}

TImagemComMalha* TPrincipal::ImagemFonte() const { return fonte_; }
TImagemComMalha* TPrincipal::ImagemDestino() const { return destino_; }

void TPrincipal::SetGauge(int percent) {
  Gauge1->setValue(percent);
  Gauge1->repaint();
}

// ---- opening the two pictures ----

void TPrincipal::LerImagemFonte1Click() { AbreImagem(Papel::Fonte); }
void TPrincipal::LerImagemDestino1Click() { AbreImagem(Papel::Destino); }

void TPrincipal::AbreImagem(Papel papel) {
  std::optional<std::string> arquivo = Ui().OpenPictureDialog({kOpenPictureFilter, "", ""});
  if (arquivo) AbreArquivo(papel, *arquivo);
}

bool TPrincipal::AbreArquivo(Papel papel, const std::string& arquivo) {
  const bool fonte = papel == Papel::Fonte;
  QAction* comando = fonte ? LerImagemFonte1 : LerImagemDestino1;
  QAction* outroComando = fonte ? LerImagemDestino1 : LerImagemFonte1;

  auto* janela = new TImagemComMalha(mdi_);
  (fonte ? fonte_ : destino_) = janela;
  // A picture the loader cannot read ends the command here: the empty window stays open
  // without a role and the command stays enabled.
  janela->Imagem->OpenPictureFile(arquivo);
  // The file a project names for this window.
  janela->setProperty(kPropriedadeArquivo, QByteArray::fromStdString(arquivo));
  janela->SetClientHeight(janela->Imagem->height());
  janela->SetClientWidth(janela->Imagem->width());
  janela->MalhaImagem->resize(janela->Imagem->width(), janela->Imagem->height());

  if (janela->ClientWidth() > kLadoMaximo || janela->ClientHeight() > kLadoMaximo) {
    Ui().ShowError(kImagemGrandeDemais);
    janela->close();
    comando->setEnabled(true);
    return false;
  }

  janela->IniciaMalha(UpDown1->Position());
  janela->DesenhaMalha();
  janela->setWindowTitle(Q(fonte ? kImagemFonte : kImagemDestino));
  // From now on the window has its role: closing it enables its open command again.
  connect(janela, &TImagemComMalha::Closing, comando, [comando] { comando->setEnabled(true); });
  janela->move(fonte ? 0 : janela->ClientWidth() + 10, 0);
  janela->show();
  mdi_->setActiveSubWindow(janela);
  comando->setEnabled(false);

  TImagemComMalha* outra = fonte ? destino_ : fonte_;
  if (!outroComando->isEnabled() && outra &&
      (janela->ClientWidth() != outra->ClientWidth() || janela->ClientHeight() != outra->ClientHeight())) {
    Ui().ShowError(msg::DifferentPictureSizes);
    janela->close();
    comando->setEnabled(true);
    return false;
  }
  LigaImagem(janela, outroComando->isEnabled() ? nullptr : outra);
  return true;
}

// The preview follows the window's mesh and its closing; the window and the other image
// window mark each other's node under the mouse.
void TPrincipal::LigaImagem(TImagemComMalha* janela, TImagemComMalha* outra) {
  connect(janela, &TImagemComMalha::MalhaMudou, this, &TPrincipal::AtualizaPrevia);
  connect(janela, &TImagemComMalha::ArrasteMoveu, this, &TPrincipal::AtualizaPrevia);
  connect(janela, &TImagemComMalha::Closing, this, &TPrincipal::AtualizaPrevia);
  if (outra) {
    connect(janela, &TImagemComMalha::NoApontado, outra, &TImagemComMalha::MarcaNo);
    connect(outra, &TImagemComMalha::NoApontado, janela, &TImagemComMalha::MarcaNo);
  }
  AtualizaPrevia();
}

// ---- the preview ----

void TPrincipal::PreVisualizacao1Click() {
  if (!previa_) {
    previa_ = new TPreVisualizacao(mdi_, [this] { return EntradasDaPrevia(); });
    // At the top, right of the image windows.
    int esquerda = 0;
    for (TImagemComMalha* janela : {fonte_.data(), destino_.data()})
      if (janela) esquerda = std::max(esquerda, janela->geometry().right() + 1 + 10);
    previa_->move(esquerda, 0);
    connect(previa_, &TPreVisualizacao::Falhou, this,
            [](std::exception_ptr erro) { Guarded([&] { std::rethrow_exception(erro); }); });
  }
  previa_->show();
  mdi_->setActiveSubWindow(previa_);
}

TPreVisualizacao* TPrincipal::PreVisualizacao() const { return previa_; }

PreviewInputs TPrincipal::EntradasDaPrevia() {
  auto copia = [](CopiaDaImagem& c, TImagemComMalha* janela) {
    if (c.janela != janela || !c.imagem) {
      c.janela = janela;
      c.imagem = std::make_shared<Picture>(janela->Imagem->GetPicture());
    }
    return c.imagem;
  };
  PreviewInputs entradas;
  // An image counts as open while its command is disabled, as for the sequences.
  if (!LerImagemFonte1->isEnabled() && fonte_) {
    entradas.source = copia(copiaFonte_, fonte_);
    entradas.MS = fonte_->MalhaPrevista();
  }
  if (!LerImagemDestino1->isEnabled() && destino_) {
    entradas.destination = copia(copiaDestino_, destino_);
    entradas.MD = destino_->MalhaPrevista();
  }
  return entradas;
}

void TPrincipal::AtualizaPrevia() {
  if (previa_) previa_->Atualiza();
}

// ---- the warping tool ----

void TPrincipal::Abrir1Click() {
  std::optional<std::string> arquivo = Ui().OpenPictureDialog({kOpenPictureFilter, "", ""});
  if (!arquivo) return;
  auto* janela = new TWarp(mdi_);
  try {
    janela->AbreImagem(*arquivo);
  } catch (...) {
    // A picture the loader cannot read leaves no empty window behind.
    janela->close();
    throw;
  }
  janela->show();
  mdi_->setActiveSubWindow(janela);
}

// ---- the three sequences ----

void TPrincipal::SpeedButton2Click() { Executa(Sequencia::Morph); }
void TPrincipal::SpeedButton3Click() { Executa(Sequencia::Warp); }
void TPrincipal::SpeedButton1Click() { Executa(Sequencia::Cross); }

void TPrincipal::Executa(Sequencia sequencia) {
  if (LerImagemFonte1->isEnabled() || LerImagemDestino1->isEnabled() || !fonte_ || !destino_) {
    Ui().ShowError(kFaltamImagens);
    return;
  }
  Ui().SetCursor(Cursor::HourGlass);
  struct CursorBack {
    ~CursorBack() { Ui().SetCursor(Cursor::Default); }
  } cursorBack;  // also when the builder raises

  const int N = UpDown2->Position();
  Picture& origem = fonte_->Imagem->GetPicture();
  Picture& alvo = destino_->Imagem->GetPicture();
  switch (sequencia) {
    case Sequencia::Morph:
      if (const Project* projeto = ProjetoEmUso()) {
        MorphProjeto(*host_, *projeto, origem, alvo, fonte_->Malha, destino_->Malha, N);
      } else {
        morphSequence(*host_, origem, alvo, fonte_->Malha, destino_->Malha, N);
      }
      break;
    case Sequencia::Warp:
      warpSequence(*host_, origem, alvo, fonte_->Malha, destino_->Malha, N);
      break;
    case Sequencia::Cross:
      crossSequence(*host_, origem, alvo, N);
      break;
  }
}

// ---- mesh size ----

void TPrincipal::UpDown1MouseUp() {
  const int n = UpDown1->Position();
  if (!LerImagemFonte1->isEnabled() && fonte_) fonte_->RedimensionaMalha(n);
  if (!LerImagemDestino1->isEnabled() && destino_) destino_->RedimensionaMalha(n);
}

// ---- closing windows ----

void TPrincipal::Todos1Click() { FechaFilhas(false); }
void TPrincipal::TodosMenosimagensfontes1Click() { FechaFilhas(true); }

void TPrincipal::FechaFilhas(bool menosOriginais) {
  // Closed windows free themselves after this event, so the list stays as taken.
  const QList<QMdiSubWindow*> filhas = mdi_->subWindowList();
  SetGauge(0);
  for (QMdiSubWindow* filha : filhas) {
    const QString titulo = filha->windowTitle();
    if (menosOriginais && (titulo == Q(kImagemFonte) || titulo == Q(kImagemDestino))) continue;
    filha->close();
  }
}

// ---- the rest ----

void TPrincipal::Sairdoprograma1Click() { close(); }

void TPrincipal::Sobre2Click() { (new TAboutForm(this))->show(); }

void TPrincipal::closeEvent(QCloseEvent* event) {
  QMainWindow::closeEvent(event);
  if (event->isAccepted()) QCoreApplication::quit();
}

}  // namespace qx
