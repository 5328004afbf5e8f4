#include "app/PrincipalUnit.h"

#include <QCloseEvent>
#include <algorithm>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QProgressBar>
#include <QScrollBar>
#include <QToolBar>
#include <QToolButton>

#include "app/AboutUnit.h"
#include "app/CadeiaUnit.h"
#include "app/Glyphs.h"
#include "app/ProjetoUnit.h"
#include "app/QtSequenceHost.h"
#include "app/SalvarQuadros.h"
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
#include "sequences/FrameNames.h"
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
// Places inside a group box. The spinner starts where the edit field ends, 31 + 34 = 65, and both
// reach down to 13 + 21 = 34, within the box height of 39.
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
constexpr int kFramesMin = kQuadrosMinimos, kFramesMax = kQuadrosMaximos, kFramesStart = 5;  // a segment's limits
constexpr int kMalhaMin = 4, kMalhaMax = 15, kMalhaStart = 4;

// Gaps between windows arranged side by side, as the builders leave between theirs.
constexpr int kEspacoHorizontal = 10;
constexpr int kEspacoVertical = 5;
// The Janela menu numbers its first nine windows with an access key.
constexpr int kJanelasComTecla = 9;

// A scroll bar of the window area: an arrow click moves by one window's picture at most, a
// click in the trough by the visible part, and the thumb's length is the visible share of
// the windows. The area sets its own steps whenever the windows move; they are replaced at
// once.
class BarraDaArea : public QScrollBar {
 public:
  BarraDaArea(Qt::Orientation orientation, QMdiArea* area) : QScrollBar(orientation), area_(area) {}

 protected:
  void sliderChange(SliderChange change) override {
    QScrollBar::sliderChange(change);
    if (!ajustando_ && (change == SliderStepsChange || change == SliderRangeChange)) Ajusta();
  }

 private:
  void Ajusta() {
    const bool horizontal = orientation() == Qt::Horizontal;
    const QSize visivel = area_->viewport()->size();
    const int pagina = std::max(1, horizontal ? visivel.width() : visivel.height());
    int passo = pagina;
    for (QMdiSubWindow* janela : area_->subWindowList()) {
      const QWidget* cliente = janela->widget();
      if (!janela->isVisible() || !cliente) continue;
      const int extensao = horizontal ? cliente->width() : cliente->height();
      if (extensao > 0) passo = std::min(passo, extensao);
    }
    ajustando_ = true;
    setPageStep(pagina);
    setSingleStep(passo);
    ajustando_ = false;
  }

  QMdiArea* area_;
  bool ajustando_ = false;
};

// The child windows on the screen, in the order they were made.
QList<QMdiSubWindow*> JanelasVisiveis(const QMdiArea& area) {
  QList<QMdiSubWindow*> janelas;
  for (QMdiSubWindow* janela : area.subWindowList(QMdiArea::CreationOrder))
    if (janela->isVisible()) janelas << janela;
  return janelas;
}

}  // namespace

TPrincipal::TPrincipal(QWidget* parent) : QMainWindow(parent), mdi_(new QMdiArea(this)) {
  setWindowTitle(Q(msg::ApplicationTitle));
  mdi_->setBackground(QColor(0x80, 0x80, 0x80));
  // Windows placed past the visible part stay reachable.
  mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  mdi_->setHorizontalScrollBar(new BarraDaArea(Qt::Horizontal, mdi_));
  mdi_->setVerticalScrollBar(new BarraDaArea(Qt::Vertical, mdi_));
  setCentralWidget(mdi_);
  CriaMenus();
  CriaBarra();
  // However a window becomes the active one, the area scrolls to it.
  connect(mdi_, &QMdiArea::subWindowActivated, this, &TPrincipal::MostraNaArea);
  host_ = std::make_unique<QtSequenceHost>(*this);
}

// Defaulted here and not in the header, because destroying host_ needs the complete
// QtSequenceHost, which the header only declares.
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
  SalvarQuadros1 = Arquivo1->addAction(Q("Salvar todos os &quadros..."));
  SalvarQuadros1->setEnabled(false);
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
  Projeto1 = Ferramentas1->addAction(Q("P&rojeto"));
  CriaMenuJanela();
  Sobre1 = menuBar()->addMenu(Q("&Sobre"));
  Sobre2 = Sobre1->addAction(Q("Sobre"));

  command(LerImagemFonte1, &TPrincipal::LerImagemFonte1Click);
  command(Abrir1, &TPrincipal::Abrir1Click);
  command(PreVisualizacao1, &TPrincipal::PreVisualizacao1Click);
  command(Projeto1, &TPrincipal::Projeto1Click);
  command(ExportarVideo1, &TPrincipal::ExportarVideo1Click);
  command(SalvarQuadros1, &TPrincipal::SalvarQuadros1Click);
  command(SalvarProjeto1, &TPrincipal::SalvarProjeto1Click);
  command(AbrirProjeto1, &TPrincipal::AbrirProjeto1Click);
  command(LerImagemDestino1, &TPrincipal::LerImagemDestino1Click);
  command(Todos1, &TPrincipal::Todos1Click);
  command(TodosMenosimagensfontes1, &TPrincipal::TodosMenosimagensfontes1Click);
  command(Sairdoprograma1, &TPrincipal::Sairdoprograma1Click);
  command(Sobre2, &TPrincipal::Sobre2Click);
}

void TPrincipal::CriaMenuJanela() {
  Janela1 = menuBar()->addMenu(Q("&Janela"));
  LadoALado1 = Janela1->addAction(Q("&Lado a lado"));
  Cascata1 = Janela1->addAction(Q("&Cascata"));
  Janela1->addSeparator();
  // Every press one step round the child windows, in the order they were made. One action
  // each, shared by the menu and the window, so that each key has one binding (a key bound
  // twice does nothing). Ctrl+Shift+Tab arrives as Ctrl+Shift+Backtab and matches too.
  auto passo = [this](const char* texto, QKeySequence tecla, void (QMdiArea::*mover)()) {
    QAction* acao = Janela1->addAction(Q(texto));
    acao->setShortcut(tecla);
    connect(acao, &QAction::triggered, mdi_, mover);
    addAction(acao);
    return acao;
  };
  Proxima1 = passo("Pró&xima", QKeySequence(Qt::CTRL | Qt::Key_Tab), &QMdiArea::activateNextSubWindow);
  Anterior1 = passo("A&nterior", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), &QMdiArea::activatePreviousSubWindow);
  connect(LadoALado1, &QAction::triggered, this, [this] { Guarded([&] { LadoALado1Click(); }); });
  connect(Cascata1, &QAction::triggered, this, [this] { Guarded([&] { Cascata1Click(); }); });
  connect(Janela1, &QMenu::aboutToShow, this, &TPrincipal::AtualizaMenuJanela);
}

void TPrincipal::AtualizaMenuJanela() {
  qDeleteAll(janelasNoMenu_);
  janelasNoMenu_.clear();
  const QList<QMdiSubWindow*> janelas = JanelasVisiveis(*mdi_);
  if (janelas.isEmpty()) return;
  janelasNoMenu_ << Janela1->addSeparator();
  for (int i = 0; i < janelas.size(); ++i) {
    QMdiSubWindow* janela = janelas[i];
    const QString titulo = janela->windowTitle().replace(QLatin1Char('&'), QStringLiteral("&&"));
    const QString texto = (i < kJanelasComTecla ? QStringLiteral("&%1 %2") : QStringLiteral("%1 %2")).arg(i + 1).arg(titulo);
    QAction* acao = Janela1->addAction(texto);
    acao->setCheckable(true);
    acao->setChecked(janela == mdi_->activeSubWindow());
    connect(acao, &QAction::triggered, this, [this, alvo = QPointer<QMdiSubWindow>(janela)] {
      if (alvo) Ativa(alvo);
    });
    janelasNoMenu_ << acao;
  }
}

QPoint TPrincipal::NaArea(int left, int top) const {
  const QScrollBar* h = mdi_->horizontalScrollBar();
  const QScrollBar* v = mdi_->verticalScrollBar();
  return {left + h->minimum() - h->value(), top + v->minimum() - v->value()};
}

void TPrincipal::Ativa(QMdiSubWindow* janela) {
  // Also when it is the active one already (made so when it opened, before it had its size).
  mdi_->setActiveSubWindow(janela);
  MostraNaArea(janela);
}

void TPrincipal::MostraNaArea(QMdiSubWindow* janela) {
  if (!janela || !janela->isVisible()) return;
  const QRect lugar = janela->geometry();
  const QRect visivel = mdi_->viewport()->rect();
  // The least movement that brings the window in; one larger than the view shows its start.
  auto desvio = [](int inicio, int fim, int visivelInicio, int visivelFim) {
    if (inicio < visivelInicio) return inicio - visivelInicio;
    if (fim > visivelFim) return std::min(fim - visivelFim, inicio - visivelInicio);
    return 0;
  };
  QScrollBar* h = mdi_->horizontalScrollBar();
  QScrollBar* v = mdi_->verticalScrollBar();
  h->setValue(h->value() + desvio(lugar.left(), lugar.right(), visivel.left(), visivel.right()));
  v->setValue(v->value() + desvio(lugar.top(), lugar.bottom(), visivel.top(), visivel.bottom()));
}

void TPrincipal::LadoALado1Click() {
  // Rows from the area's start, each window at its own size, a new row where the next one
  // would pass the visible width.
  const QPoint origem = NaArea(0, 0);
  const int largura = mdi_->viewport()->width();
  int x = 0, y = 0, alturaDaLinha = 0;
  for (QMdiSubWindow* janela : JanelasVisiveis(*mdi_)) {
    if (x > 0 && x + janela->width() > largura) {
      x = 0;
      y += alturaDaLinha + kEspacoVertical;
      alturaDaLinha = 0;
    }
    janela->move(origem + QPoint(x, y));
    x += janela->width() + kEspacoHorizontal;
    alturaDaLinha = std::max(alturaDaLinha, janela->height());
  }
  MostraNaArea(mdi_->activeSubWindow());
}

void TPrincipal::Cascata1Click() {
  // Each window a caption bar below and right of the one before, the active one last, on top.
  QList<QMdiSubWindow*> janelas = JanelasVisiveis(*mdi_);
  QMdiSubWindow* ativa = mdi_->activeSubWindow();
  if (janelas.removeOne(ativa)) janelas << ativa;
  const QPoint origem = NaArea(0, 0);
  QPoint lugar;
  for (QMdiSubWindow* janela : janelas) {
    janela->move(origem + lugar);
    janela->raise();
    const int barra = janela->widget() ? janela->widget()->y() : 0;
    lugar += QPoint(barra, barra);
  }
  MostraNaArea(ativa);
}

void TPrincipal::CriaBarra() {
  ToolBar1 = addToolBar(Q("ToolBar1"));
  ToolBar1->setMovable(false);
  ToolBar1->setFloatable(false);
  ToolBar1->setFixedHeight(kBarHeight);
  ToolBar1->setIconSize(QSize(16, 16));
  QFont compact = ToolBar1->font();  // small captions, so the group titles fit their boxes
  // Only ever shrinks the font: a 9 point default becomes 8, a 7 point one stays 7.
  compact.setPointSizeF(std::min(compact.pointSizeF(), kBarFontPoints));
  ToolBar1->setFont(compact);
  ToolBar1->toggleViewAction()->setEnabled(false);
  setContextMenuPolicy(Qt::NoContextMenu);  // the bar cannot be hidden

  auto gap = new QWidget(ToolBar1);
  gap->setFixedWidth(kLeadingGap);
  ToolBar1->addWidget(gap);

  // Makes one sequence button followed by a separator. The handler goes through Guarded as the
  // menu commands do, so a failure in a sequence is reported the same way.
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
  // Fills a group box with an edit field and its spinner. The pointers come in by reference
  // because the members themselves are set here; both widgets have fixed places, as the box has no
  // layout.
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
  // Only the mesh spinner needs a handler: a new mesh size must reach the windows already open,
  // while the frame count is simply read when a sequence starts.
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

void TPrincipal::SalvarQuadros1Click() {
  const QtSequenceHost::SequenciaGravada& sequencia = host_->UltimaSequencia();
  SalvarQuadros(this, sequencia.prefixo, sequencia.quadros);
}

// The failure arrives as an exception_ptr and is thrown again inside Guarded, so it meets the same
// report as a failed menu command.
void TPrincipal::LigaResultado(TResultadoForm* janela) {
  connect(janela, &TResultadoForm::Falhou, this,
          [](std::exception_ptr erro) { Guarded([&] { std::rethrow_exception(erro); }); });
}

TImagemComMalha* TPrincipal::ImagemFonte() const { return fonte_; }
TImagemComMalha* TPrincipal::ImagemDestino() const { return destino_; }

void TPrincipal::SetGauge(int percent) {
  Gauge1->setValue(percent);
  // A sequence runs within a single command, with no return to the event loop, so an ordinary
  // update would wait until its end; repaint draws the new value now.
  Gauge1->repaint();
}

// ---- opening the two pictures ----

void TPrincipal::LerImagemFonte1Click() { AbreImagem(Papel::Fonte); }
void TPrincipal::LerImagemDestino1Click() { AbreImagem(Papel::Destino); }

void TPrincipal::AbreImagem(Papel papel) {
  std::optional<std::string> arquivo = Ui().OpenPictureDialog({kOpenPictureFilter, "", ""});
  if (arquivo) AbreArquivo(papel, *arquivo);
}

bool TPrincipal::AbreArquivo(Papel papel, const std::string& arquivo, const Picture* imagem) {
  const bool fonte = papel == Papel::Fonte;
  QAction* comando = fonte ? LerImagemFonte1 : LerImagemDestino1;
  QAction* outroComando = fonte ? LerImagemDestino1 : LerImagemFonte1;

  auto* janela = new TImagemComMalha(mdi_);
  (fonte ? fonte_ : destino_) = janela;
  // A picture the loader cannot read ends the command here: the empty window stays open
  // without a role and the command stays enabled.
  if (imagem) {
    janela->Imagem->SetPicture(*imagem);
  } else {
    janela->Imagem->OpenPictureFile(arquivo);
  }
  // The file a project names for this window.
  janela->setProperty(kPropriedadeArquivo, QByteArray::fromStdString(arquivo));
  janela->SetClientHeight(janela->Imagem->Height());
  janela->SetClientWidth(janela->Imagem->Width());
  janela->MalhaImagem->SetSize(janela->Imagem->Width(), janela->Imagem->Height());

  // The size tests compare the pictures, which the client areas equal unless a caption
  // widens one.
  const Picture& aberta = janela->Imagem->GetPicture();
  if (aberta.Width() > kLadoMaximo || aberta.Height() > kLadoMaximo) {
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
  janela->move(NaArea(fonte ? 0 : janela->ClientWidth() + 10, 0));
  janela->show();
  Ativa(janela);
  comando->setEnabled(false);

  TImagemComMalha* outra = fonte ? destino_ : fonte_;
  if (!outroComando->isEnabled() && outra &&
      (aberta.Width() != outra->Imagem->GetPicture().Width() ||
       aberta.Height() != outra->Imagem->GetPicture().Height())) {
    Ui().ShowError(msg::DifferentPictureSizes);
    janela->close();
    comando->setEnabled(true);
    return false;
  }
  LigaImagem(janela, outroComando->isEnabled() ? nullptr : outra);
  return true;
}

// The preview follows the window's mesh and its closing; the window and the other image
// window mark each other's node under the mouse and fit their meshes to each other.
void TPrincipal::LigaImagem(TImagemComMalha* janela, TImagemComMalha* outra) {
  connect(janela, &TImagemComMalha::MalhaMudou, this, &TPrincipal::AtualizaPrevia);
  connect(janela, &TImagemComMalha::ArrasteMoveu, this, &TPrincipal::AtualizaPrevia);
  connect(janela, &TImagemComMalha::Closing, this, &TPrincipal::AtualizaPrevia);
  if (outra) {
    connect(janela, &TImagemComMalha::NoApontado, outra, &TImagemComMalha::MarcaNo);
    connect(outra, &TImagemComMalha::NoApontado, janela, &TImagemComMalha::MarcaNo);
    janela->LigaOutraImagem(outra);
    outra->LigaOutraImagem(janela);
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
  Ativa(previa_);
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
  if (const ProjectSegment* trecho = TrechoEmUso()) {
    entradas.warp = trecho->warp;
    entradas.dissolve = trecho->dissolve;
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
  Ativa(janela);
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
  const HourGlass hourGlass;
  TJanelaProjeto* cadeia = sequencia == Sequencia::Morph ? CadeiaEmUso() : nullptr;
  const Project* projeto = sequencia == Sequencia::Morph && !cadeia ? ProjetoEmUso() : nullptr;
  host_->ComecaSequencia(cadeia || projeto                 ? kProjectFramePrefix
                         : sequencia == Sequencia::Morph ? kMorphFramePrefix
                         : sequencia == Sequencia::Warp  ? kWarpFramePrefix
                                                         : kCrossFramePrefix);
  struct SequenceEnd {
    QtSequenceHost& host;
    ~SequenceEnd() { host.TerminaSequencia(); }
  } sequenceEnd{*host_};  // also when the builder raises; before the cursor comes back

  const int N = UpDown2->Position();
  Picture& origem = fonte_->Imagem->GetPicture();
  Picture& alvo = destino_->Imagem->GetPicture();
  switch (sequencia) {
    case Sequencia::Morph:
      if (cadeia) {
        // The frame spinner is the chosen segment's count, as it is a two-key project's.
        cadeia->DefineQuadros(cadeia->Segmento(), N);
        const Project& chain = cadeia->Projeto();
        CheckKeyMeshSizes(cadeia->Malhas());
        morphChain(*host_, ChainKeys(chain, cadeia->Imagens(), cadeia->Malhas()), ChainSegments(chain));
      } else if (projeto) {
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
  if (cadeia_) RedimensionaCadeia(n);  // every key of the chain, the shown ones below
  if (!LerImagemFonte1->isEnabled() && fonte_) fonte_->RedimensionaMalha(n);
  if (!LerImagemDestino1->isEnabled() && destino_) destino_->RedimensionaMalha(n);
}

// ---- closing windows ----

void TPrincipal::Todos1Click() { FechaFilhas(false); }
void TPrincipal::TodosMenosimagensfontes1Click() { FechaFilhas(true); }

void TPrincipal::FechaFilhas(bool menosOriginais) {
  // A chain with changes asks first: kept open, it keeps every window with it.
  QMdiSubWindow* const cadeia = cadeia_;
  if (!menosOriginais && cadeia && !cadeia->close()) return;
  // Closed windows free themselves after this event, so the list stays as taken.
  const QList<QMdiSubWindow*> filhas = mdi_->subWindowList();
  SetGauge(0);
  for (QMdiSubWindow* filha : filhas) {
    const QString titulo = filha->windowTitle();
    if (filha == cadeia) continue;  // closed above, or kept
    if (menosOriginais && (titulo == Q(kImagemFonte) || titulo == Q(kImagemDestino))) continue;
    filha->close();
  }
}

// ---- the rest ----

void TPrincipal::Sairdoprograma1Click() { close(); }

void TPrincipal::Sobre2Click() { (new TAboutForm(this))->show(); }

void TPrincipal::closeEvent(QCloseEvent* event) {
  // A chain with changes asks first; kept open, the program stays too.
  if (cadeia_ && !cadeia_->close()) {
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
  if (event->isAccepted()) QCoreApplication::quit();
}

}  // namespace qx
