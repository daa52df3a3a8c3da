#pragma once
// What the render layer's geometry needs of the object layer: counted
// references kept as 4-byte words (a geometry's material) and the ray-cast
// query that keeps the nearest triangle hit. Installed into the render
// context's hooks at start-up (and by tests that need them); installing
// keeps the context's other hooks. It also tells the device geometry when
// the databank is on.

namespace VYN {

void InstallRenderReferenceHooks();

}  // namespace VYN
