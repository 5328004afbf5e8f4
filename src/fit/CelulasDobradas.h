#pragma once
// Folded cells of a mesh. A cell is the quadrilateral of nodes (r, c), (r, c+1), (r+1, c+1),
// (r+1, c); each of the four triangles made of three of its corners, taken in that cyclic
// order, turns clockwise on the screen in the regular grid. A cell is folded when one of them
// turns the other way or has no area, where its counterpart in the regular grid of the same
// picture has some (a picture too small for its grid keeps its own flat cells unfolded).
#include <vector>

#include "mesh/Malha.h"

namespace qx {

struct CelulaDobrada {
  int linha;
  int coluna;
  friend bool operator==(const CelulaDobrada&, const CelulaDobrada&) = default;
};

// The folded cells of the Colunas x Colunas corner (counts clamped to the record's slots), in
// row-by-row order, for a picture of width x height.
std::vector<CelulaDobrada> CelulasDobradas(const TMalha& malha, int width, int height);
// The same against regular, the regular grid of malha's size made beforehand.
std::vector<CelulaDobrada> CelulasDobradas(const TMalha& malha, const TMalha& regular);

// Whether cell (r, c) of an n x n mesh is folded; points gives node (r, c) at
// points[r * stride + c]. regular, laid out alike, is the regular grid the orientation is
// compared with.
bool CelulaEstaDobrada(const TPoint* points, const TPoint* regular, int stride, int r, int c);

}  // namespace qx
