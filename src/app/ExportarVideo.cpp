/*
 * Writes a finished morph to a GIF or a video file and runs the dialog in which the user chooses
 * how. The dialog turns its widgets into a path, a set of animation choices and a cyclic flag, and
 * shows a sample frame as those choices would leave it. The export then branches on the path's
 * extension: a GIF is built from a copy of the morph's animation, its frames refilled with newly
 * reduced pictures when needed, while a video is encoded straight from the full-colour frames.
 * Colour reduction may be shared with one helper thread, which must end before the morph's
 * pictures go away. Progress is reported through a callback whose false return abandons the
 * export.
 */
#include "app/ExportarVideo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <mutex>
#include <thread>

#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "gif/GIFQuantizer.h"
#include "gif/GIFSubImage.h"
#include "platform/AtomicFile.h"
#include "platform/Exceptions.h"
#include "platform/FrameDelay.h"
#include "platform/Interaction.h"
#include "platform/Picture.h"
#include "platform/Processors.h"
#include "results/AnimationFiles.h"
#include "results/AviExport.h"
#include "results/CyclicAnimation.h"
#include "video/VideoWriter.h"
#include "qt/ImageControl.h"
#include "qt/QtText.h"

namespace qx {

namespace {

// The sample's pixels are shown whole, as the file holds them: at most this many on a side
// (a larger frame shows its middle), a small frame enlarged by powers of two up to kAmpliada.
constexpr int kLadoDaAmostra = 340;
constexpr int kAmpliada = 160;

// The case of the extension does not matter, so "A.GIF" counts. A name that is only ".gif" has no
// extension for std::filesystem and does not. The lambda takes an unsigned char because tolower is
// undefined for negative values.
bool IsGif(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return ext == ".gif";
}

// The frames' pictures reduced to the chosen colours (GifFrameColors), taken in order. The
// caller's thread reduces the frame it waits for, and a helper thread (when asked) the frames
// after it, so two cores share the work; the bytes are those of one frame after another.
class ReducedFrames {
 public:
  // The pictures are held by reference and must outlive this object, and count must not exceed
  // their number, since it alone bounds the indexes handed out.
  ReducedFrames(const std::vector<std::shared_ptr<const Bitmap>>& pictures, const AnimationChoices& choices, int count,
                bool helper)
      : pictures_(pictures), choices_(choices), reduced_(std::size_t(count)) {
    // Started in the constructor's body, when every member the thread uses is already built.
    if (helper) helper_ = std::thread([this] {
        while (!stop_)
          if (!ReduceNext()) return;
      });
  }
  // The flag is looked at only between frames, so a cancelled export waits here for at most the
  // one reduction the helper has under way. Without the join, the thread would go on using
  // destroyed members.
  ~ReducedFrames() {
    stop_ = true;
    if (helper_.joinable()) helper_.join();
  }
  ReducedFrames(const ReducedFrames&) = delete;
  ReducedFrames& operator=(const ReducedFrames&) = delete;

  // Frame i reduced, once; raises what its reduction raised.
  std::unique_ptr<Bitmap> Take(int i) {
    // Each turn looks for a stored error first, then for frame i. The picture is moved out, so
    // each index may be asked for only once: a second call would find an empty slot and, with no
    // frames left to reduce, wait for ever.
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        if (error_) std::rethrow_exception(error_);
        if (reduced_[std::size_t(i)]) return std::move(reduced_[std::size_t(i)]);
      }
      // Not there yet: reduce the next frame nobody has taken, or wait for the helper's.
      if (!ReduceNext()) {
        std::unique_lock lock(mutex_);
        // Reached when every frame has been handed out or a reduction failed. In the first case
        // frame i is in the helper's hands; in the second error_ is already set, the wait ends at
        // once and the next turn raises it.
        done_.wait(lock, [&] { return error_ || reduced_[std::size_t(i)]; });
      }
    }
  }

 private:
  // Reduces the next frame nobody has taken; false when none is left.
  bool ReduceNext() {
    // The atomic increment gives each index to one thread only, so the slow reduction below runs
    // without the lock.
    const int i = next_++;
    if (i >= int(reduced_.size())) return false;
    std::unique_ptr<Bitmap> reduced;
    std::exception_ptr error;
    try {
      reduced = GifFrameColors(*pictures_[std::size_t(i)], choices_);
    } catch (...) {
      error = std::current_exception();
    }
    {
      // Only the first error is kept. The failed frame's slot stays empty, and the false returned
      // below also ends the helper's loop.
      std::lock_guard lock(mutex_);
      if (error && !error_) error_ = error;
      reduced_[std::size_t(i)] = std::move(reduced);
    }
    done_.notify_all();
    return !error;
  }

  const std::vector<std::shared_ptr<const Bitmap>>& pictures_;
  const AnimationChoices choices_;
  std::vector<std::unique_ptr<Bitmap>> reduced_;
  std::atomic<int> next_{0};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable done_;
  std::exception_ptr error_;
  std::thread helper_;
};

}  // namespace

MorphGravado::MorphGravado() = default;
MorphGravado::~MorphGravado() = default;

// Returns true once the file is written and false when progress asks to stop; an empty morph
// raises an exception. The morph itself is left unchanged, so it can be exported again with other
// choices.
bool ExportaMorph(const MorphGravado& morph, const std::string& path, const AnimationChoices& choices,
                  const std::function<bool(int, int)>& progress, bool cyclic) {
  const int total = int(morph.quadros.size());
  if (total == 0 || !morph.animacao) throw Exception("Nenhum morph foi feito ainda");
  if (IsGif(path)) {
    // The refilling, added frames, delays and loop count below all go to this copy.
    std::unique_ptr<TGIFImage> gif = copyAnimation(*morph.animacao);
    TGIFImageList& frames = gif->Images();
    const int workers = Processors();
    // The animation and the list of pictures may differ in length; only frames present in both are
    // refilled.
    const int count = std::min(frames.Count(), total);
    if (!choices.CubeColors()) {
      ReducedFrames reduced(morph.quadros, choices, count, workers > 1);
      for (int i = 0; i < count; ++i) {
        // Returning here destroys reduced, which stops and joins the helper before the function is
        // left.
        if (!progress(i, total)) return false;
        RefillFrame(*frames[i], *reduced.Take(i));
      }
    } else {
      // With the cube's colours the copied frames are kept as they are, so these turns only report
      // progress and give the user a chance to cancel.
      for (int i = 0; i < count; ++i)
        if (!progress(i, total)) return false;
    }
    if (!progress(total, total)) return false;
    // Comes after the refill, whose count covers the original frames only, and before the delays,
    // so that the loop below reaches the appended frames too.
    if (cyclic) appendCyclicFrames(*gif);
    for (int i = 0; i < frames.Count(); ++i) SetChosenDelay(*frames[i], choices.delay);
    if (frames.Count() > 0) SetLoopCount(*frames[0], choices.loops);
    WriteAtomically(path, [&](const std::string& tmp) { saveAnimationGif(*gif, tmp, workers); });
    return true;
  }
  const Bitmap& first = *morph.quadros.front();
  VideoWriter video(path, first.Width(), first.Height(), RateOfFrameDelay(choices.delay));
  // A held key's frame (a project's) shows longer: added again for its hold.
  TGIFImageList& frames = morph.animacao->Images();
  const bool held = HeldAnimation(frames);
  // The way back leaves out both end frames, so neither shows twice in a row when the video
  // repeats: five frames give 0 1 2 3 4 3 2 1. With one or two frames nothing is added.
  std::vector<int> order;
  for (int i = 0; i < total; ++i) order.push_back(i);
  if (cyclic)
    for (int i = total - 2; i >= 1; --i) order.push_back(i);
  const int shown = int(order.size());
  for (int k = 0; k < shown; ++k) {
    if (!progress(k, shown)) return false;  // the writer leaves nothing behind
    const int i = order[std::size_t(k)];
    // The video has one rate, so a longer stay can only be made by adding the frame again. The
    // hold is what the frame's delay has beyond kFrameDelay: a delay of kFrameDelay + 30 gives 30.
    // It counts on the way forward only (k < total); frames on the way back get a hold of 0.
    const int hold = held && k < total && i < frames.Count() ? frames[i]->ControlBlock()->DelayTime() - kFrameDelay : 0;
    for (int times = 1 + HoldRepeats(hold, choices.delay); times > 0; --times) video.AddFrame(*morph.quadros[std::size_t(i)]);
  }
  if (!progress(shown, shown)) return false;
  video.Close();
  return true;
}

void ExportarVideo(QWidget* parent, const MorphGravado& morph) {
  // The sample is the middle frame, index 15 of 30, where both pictures are mixed.
  TExportarVideoForm form(parent, morph.quadros.empty() ? nullptr : morph.quadros[morph.quadros.size() / 2]);
  if (form.exec() != QDialog::Accepted) return;
  QProgressDialog progresso(Q("Exportando..."), Q("Cancelar"), 0, int(morph.quadros.size()), parent);
  progresso.setWindowTitle(Q("Exportar vídeo"));
  progresso.setWindowModality(Qt::WindowModal);
  progresso.setMinimumDuration(500);
  const HourGlass hourGlass;
  const bool feito = ExportaMorph(
      morph, form.Caminho(), form.Escolhas(),
      [&](int done, int total) {
        // The total is set on each call because a cyclic video has more steps than the morph has
        // frames: 30 frames make 58.
        progresso.setMaximum(total);
        progresso.setValue(done);  // also runs the events of a shown window
        return !progresso.wasCanceled();
      },
      form.Ciclo());
  if (feito) {
    progresso.reset();
    // hourGlass lives until the function returns, so the cursor is put back here, before the
    // message waits for the user.
    Ui().SetCursor(Cursor::Default);
    Ui().ShowMessage("Arquivo gravado: " + form.Caminho());
  }
}

TExportarVideoForm::TExportarVideoForm(QWidget* parent, std::shared_ptr<const Bitmap> amostra)
    : QDialog(parent), amostra_(std::move(amostra)) {
  setWindowTitle(Q("Exportar vídeo"));
  Arquivo = new QLineEdit(this);
  Arquivo->setMinimumWidth(320);
  Procurar = new QPushButton(Q("Procurar..."), this);
  CoresGif = new QComboBox(this);
  // The order of these items, and of the dithering names below, is part of the code: Escolhas
  // casts the chosen index straight to the enumeration.
  CoresGif->addItem(Q("Cubo de 216 cores (como o GIF da animação)"));
  CoresGif->addItem(Q("Paleta própria de cada quadro (melhor qualidade)"));
  CoresGif->addItem(Q("256 tons de cinza"));
  CoresGif->addItem(Q("Preto e branco"));
  Pontilhado = new QComboBox(this);
  for (const char* nome : {"Nenhum", "Floyd-Steinberg", "Stucki", "Sierra", "Jarvis-Judice-Ninke (divisor 38)",
                           "Stevenson-Arce", "Burkes"}) {
    Pontilhado->addItem(Q(nome));
  }
  Pontilhado->setToolTip(Q("Jarvis-Judice-Ninke divide os erros por 38, embora seus pesos somem 48"));
  Atraso = new QSpinBox(this);
  Atraso->setRange(kMinDelay, kMaxDelay);
  Atraso->setValue(kFrameDelay);
  Atraso->setSuffix(Q(" centésimos de segundo"));
  Atraso->setToolTip(Q("Quanto cada quadro fica na tela, no GIF e nos vídeos (100 / atraso quadros por segundo)"));
  Repeticoes = new QSpinBox(this);
  Repeticoes->setRange(0, kMaxLoops);
  Repeticoes->setSpecialValueText(Q("Para sempre"));
  Repeticoes->setToolTip(Q("Quantas vezes o GIF toca; a maioria dos navegadores toca uma vez a mais"));
  Ciclico = new QCheckBox(Q("Ordem cíclica (ida e volta, como a \"Animação cíclica\")"), this);
  Amostra = new QLabel(this);
  Amostra->setAlignment(Qt::AlignCenter);
  Amostra->setMinimumSize(kAmpliada, kAmpliada);
  Amostra->setFrameShape(QFrame::StyledPanel);
  Botoes = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

  auto* linha = new QHBoxLayout;
  linha->addWidget(Arquivo);
  linha->addWidget(Procurar);
  auto* form = new QFormLayout(this);
  form->addRow(Q("Arquivo (.mp4, .webm ou .gif):"), linha);
  form->addRow(Q("Cores do GIF:"), CoresGif);
  form->addRow(Q("Pontilhado:"), Pontilhado);
  form->addRow(Q("Atraso de cada quadro:"), Atraso);
  form->addRow(Q("Repetições do GIF:"), Repeticoes);
  form->addRow(Q("Ordem:"), Ciclico);
  // Without a sample the label is in no layout and would otherwise appear over the form's corner.
  if (amostra_) form->addRow(Q("Amostra:"), Amostra);
  else Amostra->hide();
  form->addRow(Botoes);

  // Connected only after the lists are filled, since adding a first item already changes the
  // current index. The call to Atualiza at the end sets the starting state.
  connect(Procurar, &QPushButton::clicked, this, [this] { ProcurarClick(); });
  connect(Arquivo, &QLineEdit::textChanged, this, [this] { Atualiza(); });
  connect(CoresGif, &QComboBox::currentIndexChanged, this, [this] { CoresGifChange(); });
  connect(Pontilhado, &QComboBox::currentIndexChanged, this, [this] { MostraAmostra(); });
  connect(Botoes, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Botoes, &QDialogButtonBox::rejected, this, &QDialog::reject);
  Atualiza();
}

std::string TExportarVideoForm::Caminho() const { return Arquivo->text().toStdString(); }

AnimationChoices TExportarVideoForm::Escolhas() const {
  return AnimationChoices(TGIFFrameColors(CoresGif->currentIndex()), TDitherKind(Pontilhado->currentIndex()),
                          Atraso->value(), Repeticoes->value());
}

bool TExportarVideoForm::Ciclo() const { return Ciclico->isChecked(); }

void TExportarVideoForm::ProcurarClick() {
  if (auto path = Ui().SaveDialog({kExportarVideoFilter, "mp4", "Exportar vídeo"})) {
    Arquivo->setText(QString::fromStdString(*path));
  }
}

void TExportarVideoForm::CoresGifChange() {
  // When this changes the index, its signal already redraws the sample. The direct call below
  // serves the case where the dithering stays the same, and otherwise returns early.
  Pontilhado->setCurrentIndex(DefaultDither(TGIFFrameColors(CoresGif->currentIndex())));
  MostraAmostra();
}

void TExportarVideoForm::Atualiza() {
  const std::string path = Caminho();
  const bool gif = IsGif(path);
  for (QWidget* w : {static_cast<QWidget*>(CoresGif), static_cast<QWidget*>(Pontilhado),
                     static_cast<QWidget*>(Repeticoes)}) {
    w->setEnabled(gif);
  }
  // Any other extension needs a known video codec, so an empty or unknown name cannot be accepted.
  Botoes->button(QDialogButtonBox::Ok)->setEnabled(gif || VideoCodecFor(path).has_value());
  MostraAmostra();
}

void TExportarVideoForm::MostraAmostra() {
  if (!amostra_) return;
  // Typing the file's name reduces the frame again only when the kind of file changes.
  const bool gif = IsGif(Caminho());
  const AnimationChoices choices = Escolhas();
  // One number stands for what the sample depends on: 0 for a video, otherwise colours and
  // dithering packed together. Colours 2 with dithering 1 give 1 + 16 + 1 = 18. The factor 8 keeps
  // the pairs apart as long as there are at most eight dithering kinds.
  const int feita = gif ? 1 + choices.colors * 8 + choices.dither : 0;
  if (mostrada_ && feita == feita_) return;
  feita_ = feita;
  mostrada_ = gif ? GifFrameColors(*amostra_, choices) : std::make_unique<Bitmap>(*amostra_);
  Picture picture;
  // The picture gets its own copy, because mostrada_ must stay set for the early return above.
  picture.SetGraphic(std::make_unique<Bitmap>(*mostrada_));
  QImage image = PictureImage(picture, false);
  const int largura = std::min(image.width(), kLadoDaAmostra), altura = std::min(image.height(), kLadoDaAmostra);
  // Cuts out the middle: a 500 x 300 frame keeps 340 x 300 pixels, starting at x = 80.
  image = image.copy((image.width() - largura) / 2, (image.height() - altura) / 2, largura, altura);
  // Doubles while the longer side stays within kAmpliada, up to 8 times. A 30 x 20 frame goes to 4
  // times, 120 x 80, as 8 times would make 240. The fast transformation repeats pixels without
  // blending them, so the dithering stays visible.
  int vezes = 1;
  while (std::max(largura, altura) * vezes * 2 <= kAmpliada && vezes < 8) vezes *= 2;
  if (vezes > 1) image = image.scaled(largura * vezes, altura * vezes, Qt::KeepAspectRatio, Qt::FastTransformation);
  Amostra->setPixmap(QPixmap::fromImage(image));
}

}  // namespace qx
