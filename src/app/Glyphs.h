#pragma once
// The 16 x 16 glyphs of the tool-bar buttons, drawn in code.
#include <QIcon>

namespace qx {

QIcon MorphGlyph();  // a red circle turning into a blue square
QIcon WarpGlyph();   // a bent mesh
QIcon CrossGlyph();  // two pictures dissolving into each other

}  // namespace qx
