#pragma once
// Window captions of the three sequences and what their commands refuse, as the user sees
// them; the desktop program and the command-line tool both use these.

namespace qx::msg {

inline constexpr const char* MorphCaption = "Morph";                                  // "Morph (i/N)"
inline constexpr const char* WarpSourceCaption = "Somente Warp; Imagem Fonte";        // "... (i/N)"
inline constexpr const char* WarpDestinationCaption = "Somente Warp; Imagem Destino";  // "... (i/N)"
inline constexpr const char* CrossCaption = "Somente Cross-Dissolve";                 // "... (i/N)"
inline constexpr const char* AnimationCaption = "Animação";

// A command that needs both pictures, with one or none open.
inline constexpr const char* MissingPictures = "Para execução desta função duas imagens devem ser determinadas.";
// The two pictures of a sequence differ in size.
inline constexpr const char* DifferentPictureSizes = "As duas imagens para o morphing devem ter o mesmo tamanho.";
// The two meshes of a morph or a warp differ in size.
inline constexpr const char* DifferentMeshSizes = "As malhas fonte e destino têm tamanhos diferentes.";

}  // namespace qx::msg
