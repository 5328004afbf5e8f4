#include "mesh/window/CamadaDeDobras.h"

#include <QEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "fit/CelulasDobradas.h"
#include "qt/ImageControl.h"

namespace qx {

namespace {

// A folded cell: a red outline over a see-through red fill.
const QColor kContornoDaDobra(255, 0, 0);
const QColor kFundoDaDobra(255, 0, 0, 80);
// Far-off nodes stay within the painter's reach.
constexpr long long kLimite = 1 << 20;

}  // namespace

CamadaDeDobras::CamadaDeDobras(ImageControl* overlay) : QWidget(overlay), overlay_(overlay) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setGeometry(overlay->rect());
  overlay->installEventFilter(this);
  hide();
}

void CamadaDeDobras::Mostra(const TMalha& malha, int width, int height) {
  celulas_.clear();
  for (const CelulaDobrada& d : CelulasDobradas(malha, width, height)) {
    QPolygon celula;
    for (auto [dr, dc] : {std::pair{0, 0}, std::pair{0, 1}, std::pair{1, 1}, std::pair{1, 0}}) {
      const TPoint& no = malha.Pontos[d.linha + dr][d.coluna + dc];
      celula << QPoint(int(std::clamp<long long>(no.X, -kLimite, kLimite)),
                       int(std::clamp<long long>(no.Y, -kLimite, kLimite)));
    }
    celulas_.push_back(celula);
  }
  setVisible(!celulas_.empty());
  if (!celulas_.empty()) raise();
  update();
}

void CamadaDeDobras::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The cells are in picture pixels; the overlay may show them zoomed.
  if (overlay_->Zoom() != 0) {
    const double scale = std::ldexp(1.0, overlay_->Zoom());
    p.scale(scale, scale);
    p.translate(0.5, 0.5);
  }
  QPen contorno(kContornoDaDobra, 1);
  contorno.setCosmetic(true);
  p.setPen(contorno);
  p.setBrush(kFundoDaDobra);
  for (const QPolygon& celula : celulas_) p.drawPolygon(celula);
}

bool CamadaDeDobras::eventFilter(QObject* watched, QEvent* event) {
  // A zoom resizes the overlay: the layer follows it, and paints anew.
  if (watched == overlay_ && event->type() == QEvent::Resize) setGeometry(overlay_->rect());
  return QWidget::eventFilter(watched, event);
}

}  // namespace qx
