/*
 * Edits a chain of keys through two tables and records each edit for undo. The keys, their
 * pictures and their ids are parallel vectors, changed together, with one segment fewer than keys.
 * An edit captures the state, changes the chain, marks it modified and registers the step; edits
 * to the list of keys then rebuild both tables, while edits of a value only bring the box into
 * line. Undo and redo put a captured state back through Restaura. The flag preenchendo_ keeps
 * changes made to the tables by code from being taken for the user's.
 */
#include "project/window/JanelaProjetoUnit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QUndoStack>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "platform/Interaction.h"
#include "platform/Picture.h"
#include "project/ProjectFile.h"
#include "qt/ImageControl.h"
#include "qt/QtText.h"
#include "sequences/MorphUnit.h"

namespace qx {

namespace {

// The client area and the thumbnails.
constexpr int kLargura = 470;
constexpr int kAltura = 420;
constexpr int kMiniatura = 40;

// The order of the entries in the curve boxes: a box's index is an index into this array, so
// filling, reading and selecting all depend on it.
constexpr TimingCurve kCurvas[] = {TimingCurve::Linear, TimingCurve::Ease, TimingCurve::EaseIn, TimingCurve::EaseOut};

int IndiceDaCurva(TimingCurve curva) {
  for (int i = 0; i < int(std::size(kCurvas)); ++i)
    if (kCurvas[i] == curva) return i;
  return 0;
}

QComboBox* CaixaDeCurvas(TimingCurve curva) {
  auto* caixa = new QComboBox;
  for (TimingCurve c : kCurvas) caixa->addItem(Q(CurveName(c)));
  caixa->setCurrentIndex(IndiceDaCurva(curva));
  return caixa;
}

// Cells cannot be typed into; what can be edited sits in the boxes placed over them. One whole row
// at a time is selected, which lets ChaveSelecionada read the row from the first selected item.
QTableWidget* Tabela(const QStringList& colunas) {
  auto* tabela = new QTableWidget(0, int(colunas.size()));
  tabela->setHorizontalHeaderLabels(colunas);
  tabela->setSelectionBehavior(QAbstractItemView::SelectRows);
  tabela->setSelectionMode(QAbstractItemView::SingleSelection);
  tabela->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tabela->verticalHeader()->setVisible(false);
  tabela->horizontalHeader()->setStretchLastSection(true);
  return tabela;
}

QString NomeDoArquivo(const std::string& caminho) { return QFileInfo(Q(caminho)).fileName(); }

// One step of the window's history: the chain before and after an edit. The edit is done when
// the step is made, so its first redo does nothing. Steps of one field in a row merge.
class EdicaoDoProjeto : public QUndoCommand {
 public:
  EdicaoDoProjeto(TJanelaProjeto* janela, const QString& nome, TJanelaProjeto::Estado antes,
                  TJanelaProjeto::Estado depois, int campo)
      : QUndoCommand(nome), janela_(janela), antes_(std::move(antes)), depois_(std::move(depois)), campo_(campo) {}
  // QUndoStack tries to merge only neighbouring steps with the same id other than -1. Steps
  // without a field therefore stay apart, and the rest go on to the comparison in mergeWith.
  int id() const override { return campo_ < 0 ? -1 : 1; }
  // Keeps the first step's antes_ and takes the later depois_: a hold going 5, 6, 7 becomes one
  // step from 5 to 7.
  bool mergeWith(const QUndoCommand* outro) override {
    const auto* seguinte = static_cast<const EdicaoDoProjeto*>(outro);
    if (seguinte->campo_ != campo_) return false;
    depois_ = seguinte->depois_;
    return true;
  }
  void undo() override { janela_->Restaura(antes_); }
  // QUndoStack::push calls redo at once. Restoring then would rebuild the tables while the spin
  // box that made the edit is still sending its signal.
  void redo() override {
    if (feita_) janela_->Restaura(depois_);
    feita_ = true;
  }

 private:
  TJanelaProjeto* janela_;
  TJanelaProjeto::Estado antes_, depois_;
  int campo_;
  bool feita_ = false;
};

// The history's fields: a key's hold (by its id) and a segment's frames.
int CampoDaPausa(int id) { return 2 * id; }
// Odd numbers here and even ones for holds, so the two never meet: key id 3 gives 6, segment 3
// gives 7. Both are at least 0, apart from the -1 of steps that do not merge.
int CampoDosQuadros(int segmento) { return 2 * segmento + 1; }

}  // namespace

TJanelaProjeto::TJanelaProjeto(QMdiArea* area, Project projeto, std::vector<std::shared_ptr<Picture>> imagens)
    : TMdiChildForm(area, kLargura, kAltura), projeto_(std::move(projeto)), imagens_(std::move(imagens)) {
  // Ids are handed out in rising order and not reused, so a removed key that undo brings back
  // still has an id of its own.
  for (std::size_t k = 0; k < projeto_.keys.size(); ++k) ids_.push_back(proximoId_++);

  auto* conteudo = new QWidget(Client());
  conteudo->setGeometry(0, 0, kLargura, kAltura);
  auto* layout = new QVBoxLayout(conteudo);
  layout->setContentsMargins(6, 6, 6, 6);

  layout->addWidget(new QLabel(Q("Imagens")));
  Chaves = Tabela({Q("Miniatura"), Q("Arquivo"), Q("Pausa (1/100 s)")});
  Chaves->setIconSize(QSize(kMiniatura, kMiniatura));
  Chaves->verticalHeader()->setDefaultSectionSize(kMiniatura + 4);
  Chaves->setColumnWidth(0, kMiniatura + 24);
  Chaves->setColumnWidth(1, 220);
  layout->addWidget(Chaves, 3);

  auto* botoes = new QHBoxLayout;
  Adicionar = new QPushButton(Q("Adicionar imagem..."));
  Remover = new QPushButton(Q("Remover"));
  Subir = new QPushButton(Q("Subir"));
  Descer = new QPushButton(Q("Descer"));
  for (QPushButton* b : {Adicionar, Remover, Subir, Descer}) botoes->addWidget(b);
  layout->addLayout(botoes);

  layout->addWidget(new QLabel(Q("Trechos")));
  Trechos = Tabela({Q("Trecho"), Q("Quadros"), Q("Warp"), Q("Dissolve")});
  Trechos->setColumnWidth(0, 90);
  Trechos->setColumnWidth(1, 80);
  Trechos->setColumnWidth(2, 130);
  layout->addWidget(Trechos, 2);

  // Wraps a button's handler so that an error it raises leaves through the Falhou signal instead
  // of passing into Qt's event loop.
  auto comando = [this](void (TJanelaProjeto::*handler)()) {
    return [this, handler] { Command(&TJanelaProjeto::Falhou, [&] { (this->*handler)(); }); };
  };
  connect(Adicionar, &QPushButton::clicked, this, comando(&TJanelaProjeto::AdicionarClick));
  connect(Remover, &QPushButton::clicked, this, comando(&TJanelaProjeto::RemoverClick));
  connect(Subir, &QPushButton::clicked, this, comando(&TJanelaProjeto::SubirClick));
  connect(Descer, &QPushButton::clicked, this, comando(&TJanelaProjeto::DescerClick));
  connect(Chaves, &QTableWidget::itemSelectionChanged, this, &TJanelaProjeto::AtualizaBotoes);

  Historico = new QUndoStack(this);
  Historico->setUndoLimit(kPassosDoHistorico);
  Desfazer1 = new QAction(Q("Desfazer"), this);
  Refazer1 = new QAction(Q("Refazer"), this);
  Desfazer1->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Z)});
  Refazer1->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
  for (QAction* acao : {Desfazer1, Refazer1}) {
    acao->setShortcutContext(Qt::WidgetWithChildrenShortcut);  // the active window's own
    acao->setEnabled(false);
    addAction(acao);
  }
  // Both actions start disabled, as the history is empty, and follow the stack from here on.
  connect(Historico, &QUndoStack::canUndoChanged, Desfazer1, &QAction::setEnabled);
  connect(Historico, &QUndoStack::canRedoChanged, Refazer1, &QAction::setEnabled);
  connect(Desfazer1, &QAction::triggered, this, [this] { Command(&TJanelaProjeto::Falhou, [&] { Historico->undo(); }); });
  connect(Refazer1, &QAction::triggered, this, [this] { Command(&TJanelaProjeto::Falhou, [&] { Historico->redo(); }); });
  // In the tables too: their context menu.
  for (QTableWidget* tabela : {Chaves, Trechos}) {
    tabela->setContextMenuPolicy(Qt::ActionsContextMenu);
    tabela->addActions({Desfazer1, Refazer1});
  }
  // A row picked by the user chooses the segment. The signal also comes while the tables are being
  // filled, and with row -1 when no cell is current; neither is a choice.
  connect(Trechos, &QTableWidget::currentCellChanged, this, [this](int linha, int, int, int) {
    if (preenchendo_ || linha < 0) return;
    Command(&TJanelaProjeto::Falhou, [&] { EscolheSegmento(linha); });
  });

  setWindowTitle(Q(kProjetoCaption));
  // Needs the tables, the buttons and the two actions made above: filling sets the buttons' state,
  // and the key filter of the boxes reads the actions.
  Preenche();
  conteudo->show();  // the form is on the screen already
}

std::vector<Picture*> TJanelaProjeto::Imagens() const {
  std::vector<Picture*> out;
  for (const auto& imagem : imagens_) out.push_back(imagem.get());
  return out;
}

std::vector<TMalha> TJanelaProjeto::Malhas() const {
  std::vector<TMalha> out;
  // A key without nodes gives a default TMalha, so the result still has one entry a key.
  for (const ProjectKey& chave : projeto_.keys) out.push_back(chave.mesh.nodes.value_or(TMalha{}));
  return out;
}

int TJanelaProjeto::IndiceDoId(int id) const {
  const auto at = std::find(ids_.begin(), ids_.end(), id);
  return at == ids_.end() ? -1 : int(at - ids_.begin());
}

int TJanelaProjeto::ChaveSelecionada() const {
  const QList<QTableWidgetItem*> itens = Chaves->selectedItems();
  return itens.isEmpty() ? -1 : itens.front()->row();
}

// The buttons come last: the number of keys may have changed without any change of selection to
// update them.
void TJanelaProjeto::Preenche() {
  preenchendo_ = true;
  PreencheChaves();
  PreencheTrechos();
  preenchendo_ = false;
  AtualizaBotoes();
}

void TJanelaProjeto::AtualizaBotoes() {
  // Remover, Subir and Descer act on the selected key; two keys always stay.
  const int k = ChaveSelecionada();
  Remover->setEnabled(k >= 0 && projeto_.keys.size() > 2);
  Subir->setEnabled(k > 0);
  Descer->setEnabled(k >= 0 && k + 1 < int(projeto_.keys.size()));
}

void TJanelaProjeto::PreencheChaves() {
  // The selection is kept by row, not by key; edits that move keys select the right row themselves
  // afterwards.
  const int selecionada = ChaveSelecionada();
  Chaves->setRowCount(int(projeto_.keys.size()));
  for (int k = 0; k < int(projeto_.keys.size()); ++k) {
    const ProjectKey& chave = projeto_.keys[std::size_t(k)];
    auto* miniatura = new QTableWidgetItem(QString::number(k + 1));
    const QImage imagem = PictureImage(*imagens_[std::size_t(k)], false);
    if (!imagem.isNull())
      miniatura->setIcon(QPixmap::fromImage(imagem.scaled(kMiniatura, kMiniatura, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    Chaves->setItem(k, 0, miniatura);
    auto* nome = new QTableWidgetItem(NomeDoArquivo(chave.picture));
    nome->setToolTip(Q(chave.picture));
    Chaves->setItem(k, 1, nome);
    auto* pausa = new QSpinBox;
    pausa->setRange(0, kMaxHold);
    pausa->setValue(chave.hold);
    CapturaTeclas(pausa);
    // The box remembers its row number, which holds because each change to the order or number of
    // keys rebuilds the boxes. The same goes for the segment number s in PreencheTrechos.
    connect(pausa, &QSpinBox::valueChanged, this, [this, k](int v) {
      if (!preenchendo_) DefinePausa(k, v);
    });
    Chaves->setCellWidget(k, 2, pausa);
  }
  if (selecionada >= 0 && selecionada < Chaves->rowCount()) Chaves->selectRow(selecionada);
}

void TJanelaProjeto::PreencheTrechos() {
  Trechos->setRowCount(int(projeto_.segments.size()));
  for (int s = 0; s < int(projeto_.segments.size()); ++s) {
    const ProjectSegment& trecho = projeto_.segments[std::size_t(s)];
    Trechos->setItem(s, 0, new QTableWidgetItem(QString::fromUtf8("%1 → %2").arg(s + 1).arg(s + 2)));
    auto* quadros = new QSpinBox;
    quadros->setRange(kQuadrosMinimos, kQuadrosMaximos);
    // SegmentFrames gives a count even for a segment with no frames of its own, so the box can
    // show one for each segment.
    quadros->setValue(projeto_.SegmentFrames(std::size_t(s)));
    CapturaTeclas(quadros);
    connect(quadros, &QSpinBox::valueChanged, this, [this, s](int v) {
      if (!preenchendo_) DefineQuadros(s, v);
    });
    Trechos->setCellWidget(s, 1, quadros);
    QComboBox* warp = CaixaDeCurvas(trecho.warp);
    QComboBox* dissolve = CaixaDeCurvas(trecho.dissolve);
    // Both boxes share this handler and each change sends the pair. An index of -1, no entry,
    // counts as 0, Linear.
    auto muda = [this, s, warp, dissolve] {
      if (!preenchendo_) DefineCurvas(s, kCurvas[std::max(0, warp->currentIndex())], kCurvas[std::max(0, dissolve->currentIndex())]);
    };
    connect(warp, &QComboBox::currentIndexChanged, this, muda);
    connect(dissolve, &QComboBox::currentIndexChanged, this, muda);
    Trechos->setCellWidget(s, 2, warp);
    Trechos->setCellWidget(s, 3, dissolve);
  }
  // Runs with preenchendo_ set, so putting the chosen row back does not announce a choice; callers
  // emit SegmentoEscolhido themselves.
  Trechos->setCurrentCell(segmento_, 0);
  Trechos->selectRow(segmento_);
}

void TJanelaProjeto::Altera() { modificado_ = true; }

// A copy of the vectors, with the pictures shared through their pointers, so a step of the history
// does not duplicate pixels.
TJanelaProjeto::Estado TJanelaProjeto::Captura() const {
  return {projeto_.keys, projeto_.segments, imagens_, ids_, segmento_};
}

// Puts back a captured state except for the meshes of keys that are still in the chain. If a hold
// is changed, then nodes are moved, undoing the hold leaves the nodes where they are now.
void TJanelaProjeto::Restaura(const Estado& estado) {
  std::vector<ProjectKey> chaves = estado.chaves;
  for (std::size_t k = 0; k < chaves.size(); ++k) {
    // The lookup goes through the present ids_ and keys, so this loop has to finish before they
    // are replaced below.
    if (const int agora = IndiceDoId(estado.ids[k]); agora >= 0) {
      chaves[k].mesh = projeto_.keys[std::size_t(agora)].mesh;
    } else if (const std::optional<TMalha>& nos = chaves[k].mesh.nodes; nos && nos->Colunas != projeto_.meshSize) {
      // A key back from before the mesh size changed takes the size, as every key did.
      TMalha m;
      // The size comes from the state's own picture: imagens_ still holds the present chain, where
      // position k may be another key.
      IniciaMalha(m, projeto_.meshSize, estado.imagens[k]->Width(), estado.imagens[k]->Height());
      chaves[k].mesh = {"", m};
    }
  }
  projeto_.keys = std::move(chaves);
  projeto_.segments = estado.trechos;
  imagens_ = estado.imagens;
  ids_ = estado.ids;
  segmento_ = std::clamp(estado.segmento, 0, int(projeto_.segments.size()) - 1);
  // Undo and redo are changes too: the chain may now differ from the file last saved.
  Altera();
  // The tables' boxes are made anew: the keys stay in the same place of the window.
  QWidget* foco = QApplication::focusWidget();
  // Finds the table and cell that hold the focus before Preenche replaces the boxes. The focus may
  // be on a box or on a child inside it, hence both tests.
  QTableWidget* tabela = nullptr;
  int linha = -1, coluna = -1;
  for (QTableWidget* t : {Chaves, Trechos}) {
    if (!foco || !t->isAncestorOf(foco)) continue;
    tabela = t;
    for (int r = 0; r < t->rowCount(); ++r)
      for (int c = 0; c < t->columnCount(); ++c)
        if (QWidget* w = t->cellWidget(r, c); w && (w == foco || w->isAncestorOf(foco))) linha = r, coluna = c;
  }
  Preenche();
  // Sent even when the number is the same, since other keys may now stand at that segment's ends.
  emit SegmentoEscolhido(segmento_);
  if (tabela) {
    // A new box is shown once the table lays it out: the table holds the focus until then.
    tabela->setFocus();
    // The restored chain may have fewer rows; cellWidget then gives null and the focus stays on
    // the table.
    if (QWidget* caixa = linha >= 0 ? tabela->cellWidget(linha, coluna) : nullptr) {
      // With the box as context, the call is dropped if another undo deletes the box first. The
      // focus test leaves the user alone if they have moved elsewhere meanwhile.
      QTimer::singleShot(0, caixa, [caixa, tabela] {
        if (tabela->hasFocus()) caixa->setFocus();
      });
    }
  }
}

// Call it after the edit, with antes captured before it: the state after is captured here. That
// includes segmento_, so the chosen segment must be adjusted first.
void TJanelaProjeto::Registra(const char* nome, Estado antes, int campo) {
  Historico->push(new EdicaoDoProjeto(this, Q(nome), std::move(antes), Captura(), campo));
}

// The filter goes on the box and on its inner line edit, as either may be the one that receives
// the key.
void TJanelaProjeto::CapturaTeclas(QWidget* caixa) {
  caixa->installEventFilter(this);
  for (QLineEdit* linha : caixa->findChildren<QLineEdit*>()) linha->installEventFilter(this);
}

bool TJanelaProjeto::eventFilter(QObject* watched, QEvent* event) {
  // Qt offers a shortcut's key to the focused widget first, and a text field would claim Ctrl+Z
  // for itself. Returning true keeps the event from the box, and leaving it ignored lets the
  // window's action fire.
  if (event->type() == QEvent::ShortcutOverride && watched != this) {
    const QKeySequence tecla(static_cast<QKeyEvent*>(event)->keyCombination());
    for (QAction* acao : {Desfazer1, Refazer1}) {
      if (acao->shortcuts().contains(tecla)) {
        event->ignore();  // left to the shortcut
        return true;
      }
    }
  }
  return TMdiChildForm::eventFilter(watched, event);
}

// Out-of-range numbers go to the nearest segment. The signal is sent even if k was already chosen,
// because InsereChave, RemoveChave and MoveChave end here after changing the keys behind the same
// number.
void TJanelaProjeto::EscolheSegmento(int k) {
  k = std::clamp(k, 0, int(projeto_.segments.size()) - 1);
  segmento_ = k;
  // When the call comes from the table, its row is already k. Otherwise the flag stops the row
  // change from coming back here and sending the signal twice.
  if (Trechos->currentRow() != k) {
    preenchendo_ = true;
    Trechos->setCurrentCell(k, 0);
    Trechos->selectRow(k);
    preenchendo_ = false;
  }
  emit SegmentoEscolhido(k);
}

// Takes an id because the key may have moved or been removed since the mesh was handed out; an
// unknown id is ignored. An equal mesh does not mark the project modified.
void TJanelaProjeto::DefineMalha(int id, const TMalha& malha) {
  const int k = IndiceDoId(id);
  if (k < 0) return;
  std::optional<TMalha>& nos = projeto_.keys[std::size_t(k)].mesh.nodes;
  if (nos && *nos == malha) return;
  projeto_.keys[std::size_t(k)].mesh = {"", malha};
  Altera();
}

// Adds no step to the history. Removed keys kept there still have the old size, and Restaura
// compares it with meshSize to give them a new grid when they return.
void TJanelaProjeto::RedimensionaMalhas(int n) {
  for (std::size_t k = 0; k < projeto_.keys.size(); ++k) {
    TMalha m;
    IniciaMalha(m, n, imagens_[k]->Width(), imagens_[k]->Height());
    DefineMalha(ids_[k], m);
  }
  if (projeto_.meshSize != n) Altera();
  projeto_.meshSize = n;
}

void TJanelaProjeto::InsereChave(int k, const std::string& arquivo, std::shared_ptr<Picture> imagem, const TMalha& malha) {
  Estado antes = Captura();
  const int n = int(projeto_.keys.size());
  k = std::clamp(k, 0, n);
  projeto_.keys.insert(projeto_.keys.begin() + k, ProjectKey{arquivo, {"", malha}, 0});
  imagens_.insert(imagens_.begin() + k, std::move(imagem));
  ids_.insert(ids_.begin() + k, proximoId_++);
  // The segment that led into position k keeps its settings up to the new key.
  const int trecho = k == n ? n - 1 : k;
  projeto_.segments.insert(projeto_.segments.begin() + trecho, ProjectSegment{});
  if (k < n && segmento_ >= trecho) ++segmento_;  // the segments after it moved down
  Altera();
  // Registered before the tables are rebuilt; only the chain, already complete, goes into the
  // step.
  Registra("Adicionar imagem", std::move(antes));
  Preenche();
  Chaves->selectRow(k);
  EscolheSegmento(segmento_);
}

void TJanelaProjeto::RemoveChave(int k) {
  const int n = int(projeto_.keys.size());
  if (n <= 2 || k < 0 || k >= n) return;
  Estado antes = Captura();
  projeto_.keys.erase(projeto_.keys.begin() + k);
  imagens_.erase(imagens_.begin() + k);
  ids_.erase(ids_.begin() + k);
  // Drops the segment after the key, or the one before it for the last key. From A, B, C, D,
  // removing B (k = 1) erases BC and leaves AB's settings for A to C; removing D (k = 3) erases
  // segment 2, CD.
  const int trecho = k == n - 1 ? k - 1 : k;
  projeto_.segments.erase(projeto_.segments.begin() + trecho);
  // A chosen segment past the erased one keeps its identity by moving down one. If the erased one
  // was chosen, the number stays and names the next segment, or is clamped to the last.
  if (segmento_ > trecho) --segmento_;
  segmento_ = std::clamp(segmento_, 0, int(projeto_.segments.size()) - 1);
  Altera();
  Registra("Remover", std::move(antes));
  Preenche();
  // n is the count before the removal, so n - 2 is now the last row.
  Chaves->selectRow(std::min(k, n - 2));
  EscolheSegmento(segmento_);
}

void TJanelaProjeto::MoveChave(int k, int delta) {
  const int j = k + delta;
  // Also stops the buttons when nothing is selected: k is then -1, refused even for Descer, where
  // j would be a valid 0.
  if (k < 0 || j < 0 || k >= int(projeto_.keys.size()) || j >= int(projeto_.keys.size()) || j == k) return;
  Estado antes = Captura();
  std::swap(projeto_.keys[std::size_t(k)], projeto_.keys[std::size_t(j)]);
  std::swap(imagens_[std::size_t(k)], imagens_[std::size_t(j)]);
  // The id travels with its key, so later mesh edits still reach the right one.
  std::swap(ids_[std::size_t(k)], ids_[std::size_t(j)]);
  Altera();
  Registra(delta < 0 ? "Subir" : "Descer", std::move(antes));
  Preenche();
  Chaves->selectRow(j);
  EscolheSegmento(segmento_);
}

void TJanelaProjeto::DefinePausa(int k, int pausa) {
  if (k < 0 || k >= int(projeto_.keys.size())) return;
  pausa = std::clamp(pausa, 0, kMaxHold);
  if (projeto_.keys[std::size_t(k)].hold == pausa) return;
  Estado antes = Captura();
  projeto_.keys[std::size_t(k)].hold = pausa;
  Altera();
  // The field is the key's id, not its row, so a run of changes to one key's hold merges into a
  // single step.
  Registra("Pausa", std::move(antes), CampoDaPausa(ids_[std::size_t(k)]));
  // A change from the box itself already shows the value. Only a call from elsewhere, or a clamped
  // value, needs the box set, under the flag so that it does not come back as an edit.
  if (auto* caixa = qobject_cast<QSpinBox*>(Chaves->cellWidget(k, 2)); caixa && caixa->value() != pausa) {
    preenchendo_ = true;
    caixa->setValue(pausa);
    preenchendo_ = false;
  }
}

void TJanelaProjeto::DefineQuadros(int segmento, int quadros) {
  if (segmento < 0 || segmento >= int(projeto_.segments.size())) return;
  quadros = std::clamp(quadros, kQuadrosMinimos, kQuadrosMaximos);
  // Nothing to do only if the segment holds this count as its own. A count equal to the one shown
  // but not yet its own is still stored, though without a history step, as nothing visible
  // changes.
  if (projeto_.SegmentFrames(std::size_t(segmento)) == quadros && projeto_.segments[std::size_t(segmento)].frames) return;
  Estado antes = Captura();
  const bool muda = projeto_.SegmentFrames(std::size_t(segmento)) != quadros;
  projeto_.segments[std::size_t(segmento)].frames = quadros;
  Altera();
  if (muda) Registra("Quadros", std::move(antes), CampoDosQuadros(segmento));  // the count shown, not its own
  if (auto* caixa = qobject_cast<QSpinBox*>(Trechos->cellWidget(segmento, 1)); caixa && caixa->value() != quadros) {
    preenchendo_ = true;
    caixa->setValue(quadros);
    preenchendo_ = false;
  }
  emit QuadrosMudaram(segmento, quadros);
}

void TJanelaProjeto::DefineCurvas(int segmento, TimingCurve warp, TimingCurve dissolve) {
  if (segmento < 0 || segmento >= int(projeto_.segments.size())) return;
  ProjectSegment& trecho = projeto_.segments[std::size_t(segmento)];
  if (trecho.warp == warp && trecho.dissolve == dissolve) return;
  // Captura copies the segments and leaves the vector in place, so the reference trecho stays
  // valid. The step has no field: each change of curve is undone by itself.
  Estado antes = Captura();
  trecho.warp = warp;
  trecho.dissolve = dissolve;
  Altera();
  Registra("Curvas", std::move(antes));
  // Without the flag, setting the warp box would call back here with the new warp and the dissolve
  // box's old curve, undoing half of the change.
  preenchendo_ = true;
  if (auto* caixa = qobject_cast<QComboBox*>(Trechos->cellWidget(segmento, 2))) caixa->setCurrentIndex(IndiceDaCurva(warp));
  if (auto* caixa = qobject_cast<QComboBox*>(Trechos->cellWidget(segmento, 3))) caixa->setCurrentIndex(IndiceDaCurva(dissolve));
  preenchendo_ = false;
  emit CurvasMudaram(segmento);
}

bool TJanelaProjeto::Salva() {
  const std::optional<std::string> arquivo = Ui().SaveDialog({kFiltroProjeto, kProjectExtension, ""});
  if (!arquivo) return false;
  // Raises if the file cannot be written, before the name and the modified mark change, so the
  // window still counts as unsaved.
  WriteProject(projeto_, *arquivo);
  arquivo_ = *arquivo;
  modificado_ = false;
  return true;
}

void TJanelaProjeto::AdicionarClick() {
  const int k = ChaveSelecionada();
  // k + 1 is the position just after the selected key; with none selected, the end of the chain.
  emit PedeImagem(k >= 0 ? k + 1 : int(projeto_.keys.size()));
}

void TJanelaProjeto::RemoverClick() { RemoveChave(ChaveSelecionada()); }
void TJanelaProjeto::SubirClick() { MoveChave(ChaveSelecionada(), -1); }
void TJanelaProjeto::DescerClick() { MoveChave(ChaveSelecionada(), +1); }

void TJanelaProjeto::closeEvent(QCloseEvent* event) {
  if (modificado_) {
    // Stays false if the user cancels, if the save dialog is dismissed or if saving raises an
    // error, and the window then remains open with its changes.
    bool fecha = false;
    Command(&TJanelaProjeto::Falhou, [&] {
      switch (Ui().Ask(kSalvarAlteracoes)) {
        case Answer::Yes: fecha = Salva(); break;
        case Answer::No: fecha = true; break;
        case Answer::Cancel: break;
      }
    });
    if (!fecha) {
      event->ignore();
      return;
    }
  }
  TMdiChildForm::closeEvent(event);
}

}  // namespace qx
