#pragma once
// Window captions of the three sequences, as the user sees them.

namespace qx::msg {

inline constexpr const char* MorphCaption = "Morph";                                  // "Morph (i/N)"
inline constexpr const char* WarpSourceCaption = "Somente Warp; Imagem Fonte";        // "... (i/N)"
inline constexpr const char* WarpDestinationCaption = "Somente Warp; Imagem Destino";  // "... (i/N)"
inline constexpr const char* CrossCaption = "Somente Cross-Dissolve";                 // "... (i/N)"
inline constexpr const char* AnimationCaption = "Animação";

}  // namespace qx::msg
