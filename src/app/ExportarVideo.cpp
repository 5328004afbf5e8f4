#include "app/ExportarVideo.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <thread>

#include "gif/GIFImage.h"
#include "gif/GIFQuantizer.h"
#include "gif/GIFSubImage.h"
#include "platform/AtomicFile.h"
#include "platform/Exceptions.h"
#include "platform/Interaction.h"
#include "results/AnimationFiles.h"
#include "video/VideoWriter.h"
#include "qt/QtText.h"

namespace qx {

namespace {

bool IsGif(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return ext == ".gif";
}

}  // namespace

MorphGravado::MorphGravado() = default;
MorphGravado::~MorphGravado() = default;

bool ExportaMorph(const MorphGravado& morph, const std::string& path, bool adaptive,
                  const std::function<bool(int, int)>& progress) {
  const int total = int(morph.quadros.size());
  if (total == 0 || !morph.animacao) throw Exception("Nenhum morph foi feito ainda");
  if (IsGif(path)) {
    std::unique_ptr<TGIFImage> gif = copyAnimation(*morph.animacao);
    TGIFImageList& frames = gif->Images();
    for (int i = 0; i < frames.Count() && i < total; ++i) {
      if (!progress(i, total)) return false;
      if (adaptive) RecolorFrame(*frames[i], *morph.quadros[std::size_t(i)]);
    }
    if (!progress(total, total)) return false;
    const int workers = std::max(1, int(std::thread::hardware_concurrency()));
    WriteAtomically(path, [&](const std::string& tmp) { saveAnimationGif(*gif, tmp, workers); });
    return true;
  }
  const Bitmap& first = *morph.quadros.front();
  VideoWriter video(path, first.Width(), first.Height());
  for (int i = 0; i < total; ++i) {
    if (!progress(i, total)) return false;  // the writer leaves nothing behind
    video.AddFrame(*morph.quadros[std::size_t(i)]);
  }
  if (!progress(total, total)) return false;
  video.Close();
  return true;
}

void ExportarVideo(QWidget* parent, const MorphGravado& morph) {
  TExportarVideoForm form(parent);
  if (form.exec() != QDialog::Accepted) return;
  QProgressDialog progresso(Q("Exportando..."), Q("Cancelar"), 0, int(morph.quadros.size()), parent);
  progresso.setWindowTitle(Q("Exportar vídeo"));
  progresso.setWindowModality(Qt::WindowModal);
  progresso.setMinimumDuration(500);
  Ui().SetCursor(Cursor::HourGlass);
  struct CursorBack {
    ~CursorBack() { Ui().SetCursor(Cursor::Default); }
  } cursorBack;
  ExportaMorph(morph, form.Caminho(), form.Adaptativo(), [&](int done, int total) {
    progresso.setMaximum(total);
    progresso.setValue(done);  // also runs the events of a shown window
    return !progresso.wasCanceled();
  });
}

TExportarVideoForm::TExportarVideoForm(QWidget* parent) : QDialog(parent) {
  setWindowTitle(Q("Exportar vídeo"));
  Arquivo = new QLineEdit(this);
  Arquivo->setMinimumWidth(320);
  Procurar = new QPushButton(Q("Procurar..."), this);
  CoresGif = new QComboBox(this);
  CoresGif->addItem(Q("Cubo de 216 cores (como o GIF da animação)"));
  CoresGif->addItem(Q("Paleta própria de cada quadro (melhor qualidade)"));
  Botoes = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

  auto* linha = new QHBoxLayout;
  linha->addWidget(Arquivo);
  linha->addWidget(Procurar);
  auto* form = new QFormLayout(this);
  form->addRow(Q("Arquivo (.mp4, .webm ou .gif):"), linha);
  form->addRow(Q("Cores do GIF:"), CoresGif);
  form->addRow(Botoes);

  connect(Procurar, &QPushButton::clicked, this, [this] { ProcurarClick(); });
  connect(Arquivo, &QLineEdit::textChanged, this, [this] { Atualiza(); });
  connect(Botoes, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Botoes, &QDialogButtonBox::rejected, this, &QDialog::reject);
  Atualiza();
}

std::string TExportarVideoForm::Caminho() const { return Arquivo->text().toStdString(); }

bool TExportarVideoForm::Adaptativo() const { return CoresGif->currentIndex() == 1; }

void TExportarVideoForm::ProcurarClick() {
  if (auto path = Ui().SaveDialog({kExportarVideoFilter, "mp4", "Exportar vídeo"})) {
    Arquivo->setText(QString::fromStdString(*path));
  }
}

void TExportarVideoForm::Atualiza() {
  const std::string path = Caminho();
  const bool gif = IsGif(path);
  CoresGif->setEnabled(gif);
  Botoes->button(QDialogButtonBox::Ok)->setEnabled(gif || VideoCodecFor(path).has_value());
}

}  // namespace qx
