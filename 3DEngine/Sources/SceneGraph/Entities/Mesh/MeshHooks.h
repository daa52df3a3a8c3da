#pragma once
// What the mesh reaches of the subsystems that are built beside it: the soft
// body of the physics code, the collision tree of the collision code, and,
// for the display, the render pipeline (geometry references, geometry draws,
// shadow volumes), the node's shadow-map records, the node's shadow building
// for the lights that reach an entity and the sorted portal zone being
// rendered (its material list, culling mode, portal frustum and fog plane).
// Each is installed at start-up by its owner; while one is missing the mesh
// takes the plain way named beside it. Main thread only.

#include <cstdint>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN {
class DISPLAY_PARAMETERS;
class RAY_CAST_PARAMETERS;
struct FRUSTRUM;
struct RAY;
namespace KCORE {
class BOUNDING_VOLUME;
class GEOMETRY_ABC;
class GEOMETRY_REF;
class IO_STREAM;
class OBB;
class PARTICLE_EXCHANGER;
}  // namespace KCORE
namespace KSERV {
class LATTICE;
}

namespace M3D {

class MATERIAL_ABC;
class MESH;
class NODE;

// The physics code's reader of the spring lattice inside "MESHSOFT" (its
// own stream form, bound to the exchanger just read): a new lattice, or null
// when the data is refused (logged). Without one an enabled soft body is
// logged and the rest of the chunk is not read. The particle and soft-body
// solver installs it when it starts.
class MESH_LATTICE_READER {
 public:
  virtual KSERV::LATTICE* Read(KCORE::IO_STREAM& stream, KCORE::PARTICLE_EXCHANGER& exchanger) = 0;
  static void Install(MESH_LATTICE_READER* reader);
  static MESH_LATTICE_READER* Get();

 protected:
  ~MESH_LATTICE_READER() = default;
};

// What the render pipeline supplies a shadow volume with.
struct MESH_SHADOW_VOLUME {
  COM_INSTANCE light;
  uint32_t shadowColour = 0;
  MESH* mesh = nullptr;
  NODE* node = nullptr;
  bool clear = false;
  MATRIX nodeMatrix = MATRIX::IDENTITY;
  bool twoSided = false;
  VECTOR lightInMesh{0.0f, 0.0f, 0.0f};
  VECTOR lightInWorld{0.0f, 0.0f, 0.0f};
  float shadowLength = 0.0f;
  float cameraDistance = 0.0f;
  int32_t value = 0;
  // 0 for one light, 1 for the pass over every light.
  uint8_t mode = 0;
};

// The view a mesh is culled against, from the sorted portal zone.
struct MESH_VIEW {
  // 0: culling-volume stack then portal (or view) frustum; 1: the first
  // active list with the portal test; other: the view frustum only.
  int32_t cullingMode = 2;
  // The top portal entry's frustum, null without one.
  const FRUSTRUM* portalFrustum = nullptr;
  // The zone's fog plane (a, b, c, d) when switched on.
  bool fogPlaneOn = false;
  float fogPlane[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

struct MESH_DISPLAY_HOOKS {
  // A reference from the pipeline's array (a mesh-side array without one).
  KCORE::GEOMETRY_REF* (*addReference)() = nullptr;
  // The pipeline's geometry draw (the render context's own draw without one).
  void (*drawGeometry)(KCORE::GEOMETRY_ABC* geometry, int32_t drawFlags) = nullptr;
  // Supplies and fills a shadow volume (nothing without one).
  void (*castShadowVolume)(const MESH_SHADOW_VOLUME& volume) = nullptr;
  // The node's shadow records: whether its lit or caster lists, and its
  // pass list, hold records (none without the hook) ...
  bool (*hasLitOrCasterRecords)(NODE& node) = nullptr;
  bool (*hasPassRecords)(NODE& node) = nullptr;
  // ... and the linking of a reference into them: into the lit and caster
  // records, and only when both lists are empty into the pass records,
  // which then accumulate passFlag; blended picks the blended lists.
  void (*linkReference)(NODE& node, KCORE::GEOMETRY_REF* reference, bool blended, bool passRecords,
                        bool passFlag) = nullptr;
  // The node's shadow building for the lights that reach an entity.
  void (*computeEntityLighting)(NODE& node, const KCORE::OBB& worldBox, const std::vector<COM_INSTANCE>& lights,
                                const FRUSTRUM& frustum) = nullptr;
  // Appends the material to the material list of the zone being rendered
  // (the material draws at once without one).
  void (*addMaterialToZone)(MATERIAL_ABC& material) = nullptr;
  // The view of the zone being rendered (the view frustum only without one).
  bool (*getView)(MESH_VIEW& view) = nullptr;
  // One volume of the display manager's culling-volume stack against a
  // world box (the portal test or the volume test); crossesFirstPlane
  // receives whether the box crosses the volume's first plane. Without the
  // hook the stack is not used and the frustum decides.
  bool (*testCullingVolume)(const void* volume, const KCORE::OBB& box, bool portalTest,
                            bool& crossesFirstPlane) = nullptr;
  // The camera node's position (the display manager's camera node without
  // one).
  bool (*getCameraPosition)(VECTOR& position) = nullptr;
};

void InstallMeshDisplayHooks(const MESH_DISPLAY_HOOKS& hooks);
const MESH_DISPLAY_HOOKS& GetMeshDisplayHooks();
// What the entities that draw geometries share: the next geometry reference
// (from the hook, else from an array of the meshes' own), and the draw of a
// geometry (the hook's, else the render context's draw of its buffers).
KCORE::GEOMETRY_REF* AddEntityReference();
void DrawEntityGeometry(KCORE::GEOMETRY_ABC* geometry, uint32_t drawFlags);

// The culling of an entity's world box against the view of the zone being
// rendered, in its culling mode: mode 0 requires a touched volume in every
// list of the display manager's culling-volume stack from the first active
// one, then the portal frustum (viewFrustum without one); mode 1 one volume
// of the first active list by the portal test, then the same frustum; other
// modes viewFrustum alone. Without an active list (or the volume hook) the
// frustum decides. crosses receives whether the box crosses a boundary.
bool TestBoxCulling(const KCORE::OBB& worldBox, const FRUSTRUM& viewFrustum, bool& crosses);
// The node's fog flag for a visible world box: with the zone's fog plane
// on, set unless the whole box lies in front of it; without one, set
// exactly when the render context's fog is on.
void DecideNodeFog(NODE& node, const KCORE::OBB& worldBox);

// A skin cluster's display parameters for the skinned draws: the subset
// records {bone pose array, bone index array, bone count}, the bone offset
// matrices, the light records of the cluster and its volume.
struct MESH_SKIN_SUBSET {
  const MATRIX* const* bonePoses = nullptr;
  const int32_t* boneIndices = nullptr;
  int32_t boneCount = 0;
};

struct MESH_SKIN_PARAMETERS {
  NODE* node = nullptr;
  const KCORE::BOUNDING_VOLUME* volume = nullptr;
  const MATRIX* boneMatrices = nullptr;
  int32_t boneMatrixCount = 0;
  const MESH_SKIN_SUBSET* subsets = nullptr;
  int32_t subsetCount = 0;
  std::vector<const void*> dynamicLights;  // KCORE::LIGHT_SOURCE records
  std::vector<const void*> staticLights;
  bool noCulling = false;
};

}  // namespace M3D
}  // namespace VYN

namespace VYN::M3D {

// The object behind a mesh's vertex data set reference: an array of
// per-geometry vertex data, entry e handed to a geometry before display.
// The mesh's description does not fix the class of that object, and no class
// of the engine is described as one: a set that does not implement this
// interface leaves the geometries as they are.
class MESH_VERTEX_DATA_SET {
 public:
  virtual int32_t GetEntryCount() const = 0;
  virtual void ApplyEntry(int32_t entry, KCORE::GEOMETRY_ABC& geometry) = 0;

 protected:
  ~MESH_VERTEX_DATA_SET() = default;
};

}  // namespace VYN::M3D
