#pragma once
// What the viewport filters ask of their materials (FILTER_MATERIALS),
// answered by the materials: the size of the texture that a pre-lit or
// vertex-colour material holds (its first reference; other kinds hold none
// for a filter), the shader's texture matrix taken once (the shader's flag
// cleared), and the filter's screen quad drawn at once with the material:
// one indexed-list quad of the screen vertex format, its vertices in screen
// pixels, drawn by the render pipeline with the identity world matrix,
// culling and the depth test and writes off, the states put back after it.
// The engine installs it at start-up. Main thread only.

namespace VYN::M3D {

void InstallFilterMaterials();

}  // namespace VYN::M3D
