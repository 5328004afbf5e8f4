#pragma once
// The layer that marks the folded cells of an image window's mesh: a child of the mesh
// overlay, of its size, drawn above it at the overlay's zoom and never into its bitmap (the
// overlay stays as it is specified); the mouse passes through it.
#include <QPolygon>
#include <QWidget>
#include <vector>

#include "mesh/Malha.h"

namespace qx {

class ImageControl;

class CamadaDeDobras : public QWidget {
 public:
  explicit CamadaDeDobras(ImageControl* overlay);

  // Marks the folded cells of malha (CelulasDobradas for a width x height picture).
  void Mostra(const TMalha& malha, int width, int height);
  // The marked cells, each the polygon of its four nodes in picture pixels.
  const std::vector<QPolygon>& Celulas() const { return celulas_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  ImageControl* overlay_;
  std::vector<QPolygon> celulas_;
};

}  // namespace qx
