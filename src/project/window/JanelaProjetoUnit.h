#pragma once
// The "Projeto" window: a chain of pictures (its keys) with a thumbnail, the picture file's
// name and the hold of each, and the segments between them with their frames and their warp
// and dissolve curves, all editable; keys added, removed and moved up and down. Choosing a
// segment asks the main window to show its two keys in the image windows, whose mesh edits
// come back here (DefineMalha). It keeps every key's picture and mesh, saves the whole chain
// and asks before closing with changes unsaved. Its own edits (holds, frames, curves, keys
// added, removed and moved) are undone and redone one step each; the meshes keep their own
// histories in the image windows.
#include <memory>
#include <string>
#include <vector>

#include "project/Project.h"
#include "qt/MdiChild.h"

class QAction;
class QComboBox;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QUndoStack;

namespace qx {

class Picture;

inline constexpr const char* kProjetoCaption = "Projeto";
inline constexpr const char* kFiltroProjeto = "Projeto do Quimerix (*.qxp)|*.qxp";
inline constexpr const char* kSalvarAlteracoes = "O projeto foi alterado. Deseja salvar as alterações?";
// The frame counts the program takes for a segment: the frame spinner's limits.
inline constexpr int kQuadrosMinimos = 4, kQuadrosMaximos = 30;

class TJanelaProjeto : public TMdiChildForm {
  Q_OBJECT
 public:
  // A new, visible child of area showing projeto, whose key k has picture imagens[k] and,
  // in its mesh's nodes, its mesh. Segment 0 is the chosen one.
  TJanelaProjeto(QMdiArea* area, Project projeto, std::vector<std::shared_ptr<Picture>> imagens);

  QTableWidget* Chaves;    // one row a key: thumbnail, file name, hold
  QTableWidget* Trechos;   // one row a segment: keys, frames, warp, dissolve
  QPushButton* Adicionar;  // "Adicionar imagem..."
  QPushButton* Remover;
  QPushButton* Subir;
  QPushButton* Descer;
  QAction* Desfazer1;  // Ctrl+Z
  QAction* Refazer1;   // Ctrl+Shift+Z, Ctrl+Y
  // The window's own edits, the latest kPassosDoHistorico of them.
  QUndoStack* Historico;
  static constexpr int kPassosDoHistorico = 100;

  // What a step of the history puts back: the keys (with their pictures and ids), the
  // segments and the chosen one. A key's mesh stays as it is now while the key is there.
  struct Estado {
    std::vector<ProjectKey> chaves;
    std::vector<ProjectSegment> trechos;
    std::vector<std::shared_ptr<Picture>> imagens;
    std::vector<int> ids;
    int segmento = 0;
  };
  Estado Captura() const;
  void Restaura(const Estado& estado);

  // The chain as edited, every key's mesh in its nodes.
  const Project& Projeto() const { return projeto_; }
  // The pictures of the keys, in order; an id stays with its key wherever it moves.
  std::vector<Picture*> Imagens() const;
  std::vector<TMalha> Malhas() const;
  int IdDaChave(int k) const { return ids_[std::size_t(k)]; }
  // The key's place now, or -1 when it was removed.
  int IndiceDoId(int id) const;

  // The chosen segment: its two keys are the image windows'.
  int Segmento() const { return segmento_; }
  void EscolheSegmento(int k);

  // A mesh edit of the key with this id.
  void DefineMalha(int id, const TMalha& malha);
  // Every key's mesh reset to the regular n x n grid of its picture, the project's size n.
  void RedimensionaMalhas(int n);
  // "Adicionar imagem..." asks for a picture after the selected key, or after the last.
  // Inserts a key at position k (0..keys), with the picture read from arquivo and its mesh;
  // the segment it splits keeps its settings before the new key, a new one follows it.
  void InsereChave(int k, const std::string& arquivo, std::shared_ptr<Picture> imagem, const TMalha& malha);
  // Removes key k (while more than two remain); the segments at its sides become one.
  void RemoveChave(int k);
  // Swaps key k with its neighbour k + delta; the segments stay in place.
  void MoveChave(int k, int delta);
  void DefinePausa(int k, int pausa);
  void DefineQuadros(int segmento, int quadros);
  void DefineCurvas(int segmento, TimingCurve warp, TimingCurve dissolve);

  // Whether there are changes since the project was opened or last saved.
  bool Modificado() const { return modificado_; }
  // "Salvar projeto...": the save dialog, then the whole chain written; answers whether it
  // was written.
  bool Salva();
  // The file the chain was opened from or last saved to.
  const std::string& Arquivo() const { return arquivo_; }
  void DefineArquivo(const std::string& arquivo) { arquivo_ = arquivo; }

  // The button commands.
  void AdicionarClick();
  void RemoverClick();
  void SubirClick();
  void DescerClick();

 signals:
  // The chosen segment's keys may have changed: the image windows should show keys k and
  // k + 1.
  void SegmentoEscolhido(int k);
  // "Adicionar imagem...": a picture to insert at position k.
  void PedeImagem(int k);
  // The frames of a segment changed.
  void QuadrosMudaram(int segmento, int quadros);
  // The warp or dissolve curve of a segment changed.
  void CurvasMudaram(int segmento);
  // A command of the window raised this error.
  void Falhou(std::exception_ptr erro);

 protected:
  void closeEvent(QCloseEvent* event) override;
  // Ctrl+Z and its kin in a spin box are the window's undo, not the box's.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Preenche();
  void PreencheChaves();
  void PreencheTrechos();
  void Altera();
  void AtualizaBotoes();
  // The selected key's row, -1 for none.
  int ChaveSelecionada() const;
  // The step from antes to now, named nome; steps of one field in a row (campo >= 0) are one.
  void Registra(const char* nome, Estado antes, int campo = -1);
  // Spin boxes of the tables give their undo keys to the window.
  void CapturaTeclas(QWidget* caixa);

  Project projeto_;
  std::vector<std::shared_ptr<Picture>> imagens_;
  std::vector<int> ids_;
  int proximoId_ = 0;
  int segmento_ = 0;
  bool modificado_ = false;
  bool preenchendo_ = false;
  std::string arquivo_;
};

}  // namespace qx
