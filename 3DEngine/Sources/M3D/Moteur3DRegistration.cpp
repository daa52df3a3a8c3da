// The program's 3D engine: the module object, the application's link to the
// engine, the script machine's restart hooks, the triangle trees of mesh
// groups, meshes and portals, the mesh groups' elements, the zones' particle
// systems, the render pipeline's and the nodes' parts of the meshes' and
// portals' display, the filters' materials and the statistics' figures,
// installed when the program starts. Kept apart from the engine itself: only
// the program, which links every object of the library, takes this file in;
// tests install what they need themselves.
#include "3DEngine/Sources/Display/DisplayViewHooks.h"
#include "3DEngine/Sources/Display/RenderPipelineLinks.h"
#include "3DEngine/Sources/Display/SortedPortalZone.h"
#include "3DEngine/Sources/Display/StatisticsSources.h"
#include "3DEngine/Sources/Interface2D3D/InterfaceLinks.h"
#include "3DEngine/Sources/M3D/EngineManagers3D.h"
#include "3DEngine/Sources/M3D/Moteur3DLinks.h"
#include "3DEngine/Sources/M3D/Moteur3DModule.h"
#include "3DEngine/Sources/Physic/PhysicManager.h"
#include "3DEngine/Sources/SceneGraph/Entities/MeshGroup/AabbTree.h"
#include "3DEngine/Sources/SceneGraph/Entities/MeshGroup/MeshGroupGeometry.h"
#include "3DEngine/Sources/SceneGraph/Entities/Particles/ParticleSystem.h"
#include "3DEngine/Sources/SceneGraph/Material/FilterMaterialLink.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"

namespace VYN::M3D {
namespace {

MOTEUR_3D_MODULE s_engineModule;
ENGINE_3D_APPLICATION_LINK s_engineLink;
ENGINE_RESTART_HOOKS s_engineRestartHooks;
ENGINE_MANAGERS_3D s_engineManagers;

const bool s_engineInstalled = [] {
  KSERV::ENGINE_3D_LINK::Install(&s_engineLink);
  ENGINE_MANAGERS::Install(&s_engineManagers);
  IHM_ELEMENTS::Install(&IHM_ELEMENTS_2D::Instance());
  VM::RESTART_HOOKS::Install(&s_engineRestartHooks);
  InstallRenderPipelineLinks();
  InstallNodeShadowRecordHooks();
  InstallFilterMaterials();
  InstallStatisticsSources();
  SORTED_PORTAL_ZONE::InstallTraversal();
  AABB_TREE_ABC::SetFactory(&AABB_TREE::Make);
  MESH_GROUP_GEOMETRY_ABC::SetFactory(&MESH_GROUP_GEOMETRY::Make);
  ZONE_PARTICLES::SetFactory(&PARTICLE_SYSTEM::Make);
  InstallDisplayViewHooks();
  PHYSIC_MANAGER::InstallHooks();
  return true;
}();

}  // namespace
}  // namespace VYN::M3D
