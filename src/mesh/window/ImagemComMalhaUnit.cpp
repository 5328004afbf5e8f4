#include "mesh/window/ImagemComMalhaUnit.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenu>
#include <QPainter>
#include <QUndoStack>
#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "engine/CatmullRomUnit.h"
#include "fit/AjustaMalha.h"
#include "mesh/window/CamadaDeDobras.h"
#include "platform/DrawnOnWhite.h"
#include "platform/Canvas.h"
#include "platform/Numerics.h"
#include "platform/Processors.h"
#include "qt/Guarded.h"
#include "qt/ImageControl.h"
#include "qt/QtText.h"
#include "sequences/SequenceTexts.h"

namespace qx {

namespace {

// Client area of a window before it gets its picture.
constexpr int kLarguraInicial = 200;
constexpr int kAlturaInicial = 150;
// Sample buffers hold a picture side of up to 340 pixels, and more when the picture is larger.
constexpr int kAmostrasMinimas = 341;
// Node markers: an aqua 6 x 6 square with a blue 4 x 4 one inside.
constexpr int kMarcaExterna = 3;
constexpr int kMarcaInterna = 2;

// The ring of the paired node: a magenta circle of this radius, drawn round the node.
constexpr int kRaioDaMarca = 7;
constexpr int kTracoDaMarca = 2;
const QColor kCorDaMarca(255, 0, 255);

// The ring over the paired node; the mouse passes through it to the overlay.
class Marca : public QWidget {
 public:
  explicit Marca(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFixedSize(2 * kRaioDaMarca + 1, 2 * kRaioDaMarca + 1);
    hide();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kCorDaMarca, kTracoDaMarca));
    p.setBrush(Qt::NoBrush);
    const double r = kRaioDaMarca - kTracoDaMarca / 2.0;
    p.drawEllipse(QPointF(kRaioDaMarca + 0.5, kRaioDaMarca + 0.5), r, r);
  }
};

// Where the dragged node would land: a light square with a thin white edge, the size of a
// node's marker and one pixel more all round.
constexpr int kLadoDoDestino = 2 * kMarcaExterna + 3;
const QColor kBordaDoDestino(255, 255, 255, 230);
const QColor kFundoDoDestino(255, 255, 255, 90);

class MarcaDeDestino : public QWidget {
 public:
  explicit MarcaDeDestino(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    hide();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), kFundoDoDestino);
    p.setPen(QPen(kBordaDoDestino, 1));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
  }
};

// A rectangle of canvas coordinates, kept within reach of the bitmap so that nodes far
// outside the picture (a release outside the window, a foreign file) cannot overflow.
TRect Retangulo(long long left, long long top, long long right, long long bottom, int limite) {
  auto c = [limite](long long v) { return int(std::clamp<long long>(v, -1, limite)); };
  return {c(left), c(top), c(right), c(bottom)};
}

}  // namespace

// One step of a mesh's history: the mesh before and after an edit. The edit is done when the
// step is made, so its first redo does nothing.
class EdicaoDaMalha : public QUndoCommand {
 public:
  EdicaoDaMalha(TImagemComMalha* janela, const QString& nome, const TMalha& antes, const TMalha& depois)
      : QUndoCommand(nome), janela_(janela), antes_(antes), depois_(depois) {}
  const TMalha& Antes() const { return antes_; }
  const TMalha& Depois() const { return depois_; }
  void undo() override { janela_->Restaura(antes_); }
  void redo() override {
    if (feita_) janela_->Restaura(depois_);
    feita_ = true;
  }

 private:
  TImagemComMalha* janela_;
  TMalha antes_, depois_;
  bool feita_ = false;
};

TImagemComMalha::EstadoDoEditor& TImagemComMalha::Editor() {
  static EstadoDoEditor estado;
  return estado;
}

TImagemComMalha::TImagemComMalha(QMdiArea* area)
    : TMdiChildForm(area, kLarguraInicial, kAlturaInicial) {
  Imagem = new ImageControl(Client());
  Imagem->SetAutoSize(true);
  Imagem->SetBounds(0, 0, kLarguraInicial, kAlturaInicial);

  MalhaImagem = new ImageControl(Client());
  MalhaImagem->SetTransparent(true);
  MalhaImagem->SetBounds(0, 0, kLarguraInicial, kAlturaInicial);
  MalhaImagem->raise();
  Imagem->show();
  MalhaImagem->show();

  PopupMenu1 = new QMenu(this);
  SalvarMalha1 = PopupMenu1->addAction(Q("Salvar Malha..."));
  CarregarMalha1 = PopupMenu1->addAction(Q("Carregar Malha..."));
  IniciarMalha1 = PopupMenu1->addAction(Q("Reiniciar Malha"));
  AjustarAOutraImagem1 = PopupMenu1->addAction(Q("A&justar à outra imagem"));
  Historico = new QUndoStack(this);
  Historico->setUndoLimit(kPassosDoHistorico);
  PopupMenu1->addSeparator();
  Desfazer1 = PopupMenu1->addAction(Q("Desfazer"));
  Refazer1 = PopupMenu1->addAction(Q("Refazer"));
  Desfazer1->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Z)});
  Refazer1->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
  for (QAction* acao : {Desfazer1, Refazer1}) {
    acao->setShortcutContext(Qt::WidgetWithChildrenShortcut);  // the active image window's own
    acao->setEnabled(false);
    addAction(acao);
  }
  connect(Historico, &QUndoStack::canUndoChanged, Desfazer1, &QAction::setEnabled);
  connect(Historico, &QUndoStack::canRedoChanged, Refazer1, &QAction::setEnabled);
  MalhaImagem->SetPopupMenu(PopupMenu1);
  Dobras = new CamadaDeDobras(MalhaImagem);
  MarcaDoPar = new Marca(MalhaImagem);
  MarcaDoArraste = new MarcaDeDestino(MalhaImagem);
  MalhaImagem->installEventFilter(this);
  PermiteZoom();
  // The ring and the drag's marker stand on picture pixels at every zoom.
  connect(this, &TMdiChildForm::ZoomMudou, this, [this] {
    MarcaNo(marcadoLinha_, marcadoColuna_);
    MostraDestino();
  });

  connect(MalhaImagem, &ImageControl::MouseDown, this,
          [this](Qt::MouseButton, Qt::KeyboardModifiers, int x, int y) { Guarded([&] { MalhaImagemMouseDown(x, y); }); });
  connect(MalhaImagem, &ImageControl::MouseMove, this,
          [this](Qt::MouseButtons, Qt::KeyboardModifiers, int x, int y) { Guarded([&] { MalhaImagemMouseMove(x, y); }); });
  connect(MalhaImagem, &ImageControl::MouseUp, this,
          [this](Qt::MouseButton, Qt::KeyboardModifiers, int x, int y) { Guarded([&] { MalhaImagemMouseUp(x, y); }); });
  connect(SalvarMalha1, &QAction::triggered, this, [this] { Guarded([&] { SalvarMalha1Click(); }); });
  connect(CarregarMalha1, &QAction::triggered, this, [this] { Guarded([&] { CarregarMalha1Click(); }); });
  connect(IniciarMalha1, &QAction::triggered, this, [this] { Guarded([&] { IniciarMalha1Click(); }); });
  connect(AjustarAOutraImagem1, &QAction::triggered, this, [this] { Guarded([&] { AjustarAOutraImagem1Click(); }); });
  connect(Desfazer1, &QAction::triggered, this, [this] { Guarded([&] { Desfazer1Click(); }); });
  connect(Refazer1, &QAction::triggered, this, [this] { Guarded([&] { Refazer1Click(); }); });
}

int TImagemComMalha::LarguraDaImagem() const { return Imagem->GetPicture().Width(); }
int TImagemComMalha::AlturaDaImagem() const { return Imagem->GetPicture().Height(); }
// The mesh's column count, used for rows and columns alike, within the record's slots.
int TImagemComMalha::NosEmUso() const { return std::clamp<int>(Malha.Colunas, 0, kMalhaSlots); }

void TImagemComMalha::IniciaMalha(int n) {
  qx::IniciaMalha(Malha, n, LarguraDaImagem(), AlturaDaImagem());
}

void TImagemComMalha::DesenhaMalha() {
  const int W = LarguraDaImagem(), H = AlturaDaImagem(), n = NosEmUso();
  Bitmap& overlay = MalhaImagem->CanvasBitmap();
  Canvas canvas(overlay);
  canvas.BrushColor = clBlack;
  canvas.FillRect({0, 0, W, H});

  const int capacidade = std::max({W, H, kAmostrasMinimas});
  std::vector<float> abscissas(std::size_t(capacidade), 0.0f), ordenadas(std::size_t(capacidade), 0.0f);
  for (int t = 0; t < capacidade; ++t) abscissas[std::size_t(t)] = float(t);
  float nosX[kMalhaSlots] = {}, nosY[kMalhaSlots] = {};
  // An error raised by one curve (coincident knots) leaves that curve out; the rest of the
  // drawing is finished so the nodes stay visible, then the error is reported.
  std::exception_ptr falha;

  auto curva = [&](int amostras, auto ponto) {
    try {
      if (!catmullRom(nosX, nosY, n, abscissas.data(), ordenadas.data(), amostras)) return;
    } catch (...) {
      if (!falha) falha = std::current_exception();
      return;
    }
    for (int t = 0; t < amostras; ++t) {
      const float v = ordenadas[std::size_t(t)];
      if (!std::isfinite(v) || std::fabs(v) > 1e9f) continue;  // far off the overlay
      ponto(t, RoundInt(v));
    }
  };

  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      nosX[c] = float(Malha.Pontos[r][c].X);
      nosY[c] = float(Malha.Pontos[r][c].Y);
    }
    curva(W, [&](int t, int y) { overlay.SetPixel(t, y, clBlue); });
  }
  for (int c = 0; c < n; ++c) {
    for (int r = 0; r < n; ++r) {
      nosX[r] = float(Malha.Pontos[r][c].Y);
      nosY[r] = float(Malha.Pontos[r][c].X);
    }
    curva(H, [&](int t, int x) { overlay.SetPixel(x, t, clBlue); });
  }

  const int limite = std::max(overlay.Width(), overlay.Height()) + 1;
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      const long long X = Malha.Pontos[r][c].X, Y = Malha.Pontos[r][c].Y;
      canvas.BrushColor = clAqua;
      canvas.FillRect(Retangulo(X - kMarcaExterna, Y - kMarcaExterna, X + kMarcaExterna, Y + kMarcaExterna, limite));
      canvas.BrushColor = clBlue;
      canvas.FillRect(Retangulo(X - kMarcaInterna, Y - kMarcaInterna, X + kMarcaInterna, Y + kMarcaInterna, limite));
    }
  }
  overlay.SetPixel(0, H - 1, clBlack);
  MalhaImagem->Changed();
  Dobras->Mostra(Malha, W, H);
  if (marcadoLinha_ >= 0) MarcaNo(marcadoLinha_, marcadoColuna_);  // the ring follows its node
  emit MalhaMudou();
  if (falha) std::rethrow_exception(falha);
}

bool TImagemComMalha::ProcuraNo(int X, int Y, int& linha, int& coluna) const {
  bool achou = false;
  const int n = NosEmUso();
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      const long long nx = Malha.Pontos[r][c].X, ny = Malha.Pontos[r][c].Y;
      if (nx - kRaioDeCaptura <= X && X <= nx + kRaioDeCaptura && ny - kRaioDeCaptura <= Y &&
          Y <= ny + kRaioDeCaptura) {
        linha = r;
        coluna = c;
        achou = true;
      }
    }
  }
  return achou;
}

bool TImagemComMalha::EncontraPonto(int X, int Y) {
  int r = 0, c = 0;
  if (!ProcuraNo(X, Y, r, c)) return false;
  Editor().linha = r;
  Editor().coluna = c;
  return true;
}

void TImagemComMalha::Aponta(int linha, int coluna) {
  if (linha < 0) coluna = -1;
  if (linha == apontadoLinha_ && coluna == apontadoColuna_) return;
  apontadoLinha_ = linha;
  apontadoColuna_ = coluna;
  emit NoApontado(linha, coluna);
}

void TImagemComMalha::MalhaImagemMouseDown(int X, int Y) {
  arrastandoAqui_ = false;
  if (EncontraPonto(X, Y)) {
    Editor().arrastando = true;
    arrastandoAqui_ = true;
    Aponta(Editor().linha, Editor().coluna);
  }
}

void TImagemComMalha::MalhaImagemMouseMove(int X, int Y) {
  const bool achou = EncontraPonto(X, Y);
  if (achou)
    MalhaImagem->setCursor(Qt::PointingHandCursor);
  else
    MalhaImagem->unsetCursor();
  // During a drag the node that will move is the current one, wherever the mouse is.
  if (achou || Editor().arrastando)
    Aponta(Editor().linha, Editor().coluna);
  else
    Aponta(-1, -1);
  if (Editor().arrastando && arrastandoAqui_) {
    arraste_ = MalhaNaSoltura(X, Y);
    MostraDestino();
    emit ArrasteMoveu();
  }
}

QPoint TImagemComMalha::NaTela(TPoint no) const {
  // Far-off nodes stay within the widget system's reach.
  const int limite = 1 << 20;
  const int x = int(std::clamp<long long>(no.X, -limite, limite));
  const int y = int(std::clamp<long long>(no.Y, -limite, limite));
  return MalhaImagem->PixelCentre(x, y);
}

void TImagemComMalha::MostraDestino() {
  const int r = Editor().linha, c = Editor().coluna;
  if (!arraste_ || r < 0 || r >= kMalhaSlots || c < 0 || c >= kMalhaSlots) {
    MarcaDoArraste->hide();
    return;
  }
  // The node marker's square and one pixel round it, as it would be drawn; never smaller
  // than at 1:1.
  const QPoint centro = NaTela(arraste_->Pontos[r][c]);
  const int lado = std::max(kLadoDoDestino, MalhaImagem->ToWidget(kLadoDoDestino));
  MarcaDoArraste->setGeometry(centro.x() - lado / 2, centro.y() - lado / 2, lado, lado);
  MarcaDoArraste->show();
  MarcaDoArraste->raise();
}

TMalha TImagemComMalha::MalhaNaSoltura(int X, int Y) const {
  TMalha malha = Malha;
  const int n = NosEmUso();
  const int r = Editor().linha, c = Editor().coluna;
  if (r < 0 || r >= kMalhaSlots || c < 0 || c >= kMalhaSlots) return malha;
  const int W = LarguraDaImagem(), H = AlturaDaImagem();
  TPoint& no = malha.Pontos[r][c];
  no.Y = r == n - 1 ? H - 1 : r == 0 ? 0 : Y;
  no.X = c == n - 1 ? W - 1 : c == 0 ? 0 : X;
  return malha;
}

const TMalha& TImagemComMalha::MalhaPrevista() const { return arraste_ ? *arraste_ : Malha; }

void TImagemComMalha::MalhaImagemMouseUp(int X, int Y) {
  EstadoDoEditor& editor = Editor();
  arraste_.reset();
  MarcaDoArraste->hide();
  if (!editor.arrastando) return;
  // Cleared first: a redraw that fails leaves no drag behind it.
  editor.arrastando = false;
  Registra("Mover nó", [&] { Malha = MalhaNaSoltura(X, Y); });
  int linha = -1, coluna = -1;
  ProcuraNo(X, Y, linha, coluna);
  Aponta(linha, coluna);
  DesenhaMalha();
}

void TImagemComMalha::SalvarMalha1Click() {
  // A window left without a picture by a failed open has no mesh to save.
  if (Malha.Colunas == 0) return;
  if (std::optional<std::string> arquivo = Ui().SaveDialog(SaveDialog1)) SalvaMalha(Malha, *arquivo);
}

void TImagemComMalha::CarregarMalha1Click() {
  if (std::optional<std::string> arquivo = Ui().OpenDialog(OpenDialog1))
    Registra("Carregar malha", [&] { CarregaMalha(Malha, *arquivo); });
  DesenhaMalha();
}

void TImagemComMalha::IniciarMalha1Click() {
  // A window left without a picture by a failed open has no mesh: the grid of no nodes.
  if (Malha.Colunas == 0) return;
  Registra("Reiniciar malha", [&] { IniciaMalha(Malha.Colunas); });
  DesenhaMalha();
}

void TImagemComMalha::AjustarAOutraImagem1Click() {
  if (!outra_) {
    Ui().ShowError(msg::MissingPictures);
    return;
  }
  // Pixels of a picture that has none of its own (an icon, a metafile) as it is drawn.
  auto pixels = [](const Picture& picture, std::unique_ptr<Bitmap>& drawn) -> const Bitmap& {
    if (const Bitmap* b = picture.AsBitmap()) return *b;
    drawn = DrawnOnWhite(*picture.Graphic());
    return *drawn;
  };
  std::unique_ptr<Bitmap> fonteDesenhada, destinoDesenhado;
  const Bitmap& fonte = pixels(outra_->Imagem->GetPicture(), fonteDesenhada);
  const Bitmap& destino = pixels(Imagem->GetPicture(), destinoDesenhado);
  const HourGlass hourGlass;
  DefineThreadsDoAjuste(Processors());
  const TMalha ajustada = AjustaMalha(fonte, outra_->Malha, destino, Malha);
  Registra("Ajustar à outra imagem", [&] { Malha = ajustada; });
  DesenhaMalha();
}

void TImagemComMalha::LigaOutraImagem(TImagemComMalha* outra) {
  outra_ = outra;
  connect(outra, &TImagemComMalha::Closing, this, [this, outra] {
    if (outra_ == outra) outra_ = nullptr;
  });
}

void TImagemComMalha::RedimensionaMalha(int n) {
  Registra("Tamanho da malha", [&] { IniciaMalha(n); });
  DesenhaMalha();
}

template <class Change>
void TImagemComMalha::Registra(const char* nome, Change change) {
  const TMalha antes = Malha;
  auto guarda = [&] {
    if (!(Malha == antes)) Historico->push(new EdicaoDaMalha(this, Q(nome), antes, Malha));
  };
  try {
    change();
  } catch (...) {
    guarda();  // what was changed before the error can be undone too
    throw;
  }
  guarda();
}

TImagemComMalha::CopiaDoHistorico TImagemComMalha::Historia() const {
  CopiaDoHistorico copia;
  for (int i = 0; i < Historico->count(); ++i) {
    if (const auto* passo = dynamic_cast<const EdicaoDaMalha*>(Historico->command(i)))
      copia.passos.push_back({passo->text(), passo->Antes(), passo->Depois()});
  }
  copia.feitos = std::min<int>(Historico->index(), int(copia.passos.size()));
  return copia;
}

void TImagemComMalha::DefineHistoria(const CopiaDoHistorico& historia) {
  Historico->clear();
  // The steps go in as done (their first redo does nothing); those not done are undone at
  // once, each leaving the mesh before it, the last one the mesh as it is.
  const TMalha malha = Malha;
  for (const PassoDoHistorico& passo : historia.passos)
    Historico->push(new EdicaoDaMalha(this, passo.nome, passo.antes, passo.depois));
  Historico->setIndex(std::clamp(historia.feitos, 0, Historico->count()));
  falhaAoRestaurar_ = nullptr;
  Malha = malha;
}

void TImagemComMalha::Restaura(const TMalha& malha) {
  Malha = malha;
  try {
    DesenhaMalha();
  } catch (...) {
    if (!falhaAoRestaurar_) falhaAoRestaurar_ = std::current_exception();
  }
}

void TImagemComMalha::Desfazer1Click() {
  Historico->undo();
  if (std::exception_ptr falha = std::exchange(falhaAoRestaurar_, nullptr)) std::rethrow_exception(falha);
}

void TImagemComMalha::Refazer1Click() {
  Historico->redo();
  if (std::exception_ptr falha = std::exchange(falhaAoRestaurar_, nullptr)) std::rethrow_exception(falha);
}

void TImagemComMalha::MarcaNo(int linha, int coluna) {
  marcadoLinha_ = linha;
  marcadoColuna_ = coluna;
  if (linha < 0 || linha >= NosEmUso() || coluna < 0 || coluna >= NosEmUso()) {
    MarcaDoPar->hide();
    return;
  }
  const TPoint& no = Malha.Pontos[linha][coluna];
  const QPoint centro = NaTela(no);
  MarcaDoPar->move(centro.x() - kRaioDaMarca, centro.y() - kRaioDaMarca);
  MarcaDoPar->show();
  MarcaDoPar->raise();
}

bool TImagemComMalha::eventFilter(QObject* watched, QEvent* event) {
  if (watched == MalhaImagem && event->type() == QEvent::Leave && !Editor().arrastando) Aponta(-1, -1);
  return TMdiChildForm::eventFilter(watched, event);
}

void TImagemComMalha::FormClose() {
  Aponta(-1, -1);
  emit Closing();
}

void TImagemComMalha::closeEvent(QCloseEvent* event) {
  FormClose();
  TMdiChildForm::closeEvent(event);  // the window frees itself once the event is over
}

}  // namespace qx
