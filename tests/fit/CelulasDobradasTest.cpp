#include <gtest/gtest.h>

#include <vector>

#include "FitPairs.h"
#include "fit/CelulasDobradas.h"

namespace qx {
namespace {

using fittest::Grid;

TEST(CelulasDobradas, EachTriangleOfACellKeepsItsTurn) {
  // A 4 x 4 grid of a 31 x 31 picture: nodes at 0, 10, 20, 30. Node (1, 1) moved.
  const struct {
    TPoint no;
    std::vector<CelulaDobrada> dobradas;
  } cases[] = {
      {{10, 10}, {}},
      {{14, 6}, {}},                                     // still inside all four cells
      {{19, 10}, {}},                                    // near its right neighbour
      {{20, 10}, {{0, 1}, {1, 1}}},                      // on it: no area left
      {{25, 10}, {{0, 1}, {1, 1}}},                      // past it
      {{10, 0}, {{0, 0}, {0, 1}}},                       // on the top edge
      {{-5, -5}, {{0, 0}, {0, 1}, {1, 0}}},              // out past the corner
      {{21, 21}, {{0, 1}, {1, 0}, {1, 1}}},              // past the diagonal neighbour
  };
  for (const auto& c : cases) {
    TMalha m = Grid(4, 31, 31);
    m.Pontos[1][1] = c.no;
    EXPECT_EQ(CelulasDobradas(m, 31, 31), c.dobradas) << c.no.X << "," << c.no.Y;
  }
}

TEST(CelulasDobradas, ConcaveCellIsFolded) {
  // A corner inside the triangle of the other three: the cell is concave, its neighbours
  // merely skewed.
  TMalha m = Grid(3, 21, 21);  // nodes at 0, 10, 20
  m.Pontos[1][1] = {4, 4};     // inside (0, 0), (10, 0), (0, 10)
  EXPECT_TRUE(CelulasDobradas(m, 21, 21) == (std::vector<CelulaDobrada>{{0, 0}}));
}

TEST(CelulasDobradas, AGridTooFineForItsPictureHasNoFoldOfItsOwn) {
  // Width 5 with 15 columns: neighbouring columns share X, as the regular grid has them.
  const TMalha m = Grid(15, 5, 300);
  EXPECT_TRUE(CelulasDobradas(m, 5, 300).empty());
  // Counts beyond the record are clamped; fewer than two nodes have no cell.
  TMalha one{};
  one.Colunas = one.Linhas = 1;
  EXPECT_TRUE(CelulasDobradas(one, 5, 5).empty());
}

}  // namespace
}  // namespace qx
