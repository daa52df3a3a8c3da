#pragma once
// The view that the meshes and skeletons cull and fog against, as the
// display manager holds it while a zone is drawn: the culling mode is the
// kind of the sorted portal zone record being drawn (0 seen through a twin
// portal, 1 in a mirror, 2 the camera's own zone), the portal frustum the
// top of the display manager's portal frustum stack, the fog plane its
// fog-start plane when that is switched on. A culling volume of the display
// manager's stack is a record's clip volume (a hexahedron): the volume test
// is the box's hexahedron test, the portal test the same test that also
// refuses a box whose centre lies in front of the first plane.
//
// InstallDisplayViewHooks puts both into the meshes' display hooks (the
// others are kept); the program does so at start-up. Without a display
// manager the view is the camera's (frustum only, no fog plane). Main
// thread only.

namespace VYN::KCORE {
class OBB;
}

namespace VYN::M3D {

struct MESH_VIEW;

bool GetDisplayView(MESH_VIEW& view);
bool TestDisplayCullingVolume(const void* volume, const KCORE::OBB& box, bool portalTest, bool& crossesFirstPlane);
void InstallDisplayViewHooks();

}  // namespace VYN::M3D
