#pragma once
// M3D::ENTITY_ABC: the base of everything a scene-graph node carries. A node
// knows its entity only through these twenty-one operations, all of which do
// nothing (or answer a neutral value) here, and through the entity kind, a
// small number fixed by each concrete class. The kind is never changed after
// construction; 0 is never stored (a node without an entity answers 0).
//
// Also here: the small interfaces that the entity kinds of the later
// subsystems (meshes, lights, skeletons, particle emitters, twin portals)
// implement beside this base, so that the node's zone registration and its
// queries reach what they need of them without knowing their classes. Main
// thread only.

#include <cstdint>
#include <type_traits>

#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"

namespace VYN {
struct VECTOR;
struct MATRIX;
struct POINT3D;
struct VERTICAL_RAY;
class RAY_CAST_PARAMETERS;
namespace KCORE {
class AABB;
class BLEND_SHAPE_DATAS;
class BOUNDING_VOLUME;
class IO_STREAM;
class SHADOW_MAP_REF;
}  // namespace KCORE
namespace KCOM {
class COMMUNICATOR_DESCRIPTOR;
}
namespace KSERV {
class PHYSICAL_PARTICLE_SOLVER;
}

namespace M3D {

class NODE;
struct NODE_HEADING_MEMO;
class MESH_ENTITY;
class LIGHT_ENTITY;
class BLEND_SHAPE_ENTITY;
class SKELETON_ENTITY;
class EMITTER_ENTITY;
class PORTAL_ENTITY;
class TWIN_PORTAL_CROSSING;
class MESH_GROUP_ENTITY;
class CAMERA_ENTITY;

// A stored object reference, written as ReadComInstance (MeshServices.h)
// reads it: class id and object id (4 bytes each); none is written as -1, -1.
void WriteStoredReference(KCORE::IO_STREAM& stream, const COM_INSTANCE& reference);

// Entity kinds (ENTITY_TYPE). 7, 14, 20 and 28 are given to no class.
enum ENTITY_KIND : int32_t {
  KIND_NONE = 0,
  KIND_CAMERA = 1,
  KIND_GROUP = 2,
  KIND_JOINT = 3,
  KIND_TWIN_PORTAL = 4,
  KIND_MIRROR_PORTAL = 5,
  KIND_SKELETON = 6,
  KIND_TRIGGER = 8,
  KIND_ZONE = 9,
  KIND_SCENE_GRAPH = 10,
  KIND_PARTICLE_EMITTER = 11,
  KIND_TRANSFORM = 12,
  KIND_QUADTREE = 13,
  KIND_GLOW = 15,
  KIND_INTERFACE_3D = 16,
  KIND_PRIMITIVE_SET = 17,
  KIND_MESH = 18,
  KIND_BLEND_SHAPE = 19,
  KIND_POINT_LIGHT = 21,
  KIND_DIRECTIONAL_LIGHT = 22,
  KIND_SPOT_LIGHT = 23,
  KIND_UNIFORM_FIELD = 24,
  KIND_RADIAL_FIELD = 25,
  KIND_VORTEX_FIELD = 26,
  KIND_LIFE_FIELD = 27,
  KIND_WAY_POINT = 29,
  KIND_MESH_GROUP = 30,
  KIND_COLLISION_MESH = 31,
  KIND_PERTURBATION_FIELD = 32,
};

// Class ids of the entity classes the scene graph tells apart by handle.
enum ENTITY_CLASS_ID : int32_t {
  CLASS_ID_SCENE_GRAPH = 2005,
  CLASS_ID_ENTITY_ABC = 2006,
  CLASS_ID_CAMERA = 2007,
  CLASS_ID_MESH = 2009,
  CLASS_ID_ZONE = 2010,
  CLASS_ID_LIFE_FIELD = 2011,
  CLASS_ID_SKELETON = 2013,
  CLASS_ID_MIRROR_PORTAL = 2014,
  CLASS_ID_TWIN_PORTAL = 2015,
  CLASS_ID_TRIGGER = 2017,
  CLASS_ID_PARTICLE_EMITTER = 2019,
  CLASS_ID_UNIFORM_FIELD = 2022,
  CLASS_ID_VORTEX_FIELD = 2023,
  CLASS_ID_RADIAL_FIELD = 2024,
  CLASS_ID_BLEND_SHAPE = 2039,
  CLASS_ID_SPOT_LIGHT = 2048,
  CLASS_ID_POINT_LIGHT = 2049,
  CLASS_ID_DIRECTIONAL_LIGHT = 2050,
  CLASS_ID_TRANSFORM = 2064,
  CLASS_ID_MESH_VARIANT = 2067,
  CLASS_ID_GLOW = 2072,
  CLASS_ID_INTERFACE_3D = 2089,
  CLASS_ID_PRIMITIVE_SET = 2090,
  CLASS_ID_SKELETON_NODE = 2105,
  CLASS_ID_COLLISION_MESH = 2107,
  CLASS_ID_WAY_POINT = 2108,
  CLASS_ID_MESH_GROUP = 2109,
  CLASS_ID_PERTURBATION_FIELD = 2110,
};

class ENTITY_ABC : public KCOM::COMMUNICATOR {
 public:
  ENTITY_ABC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle, int32_t kind);
  ~ENTITY_ABC() override;

  int32_t GetEntityType() const { return m_entityType; }

  // ---- the twenty-one operations, in slot order ----
  // The context is the display record whose first field is the NODE* shown.
  virtual void Display(void* context) {}
  virtual void DrawPrimitivePass1(NODE& node, int32_t primitive, int32_t flag) {}
  virtual void DrawPrimitivePass2(NODE& node, int32_t primitive, int32_t flag) {}
  virtual void DrawPrimitive(NODE& node, int32_t primitive) {}
  virtual void UpdateLighting(void* context) {}
  virtual float GetCameraDistance(int32_t primitive, NODE* node) { return 0.0f; }
  // Sets *descend to true and reports no hit.
  virtual bool RayCast(RAY_CAST_PARAMETERS& query, bool* descend);
  // The zero point.
  virtual POINT3D* GetCenter(POINT3D* out);
  virtual void HookA(void*) {}
  virtual void HookB(void*, void*, void*) {}
  virtual bool HookC(void*) { return false; }
  virtual void Update() {}
  virtual bool NeedsUpdate() { return false; }
  // The vertical-ray visit: false stops the descent below this entity.
  virtual bool ContinueHierarchyQuery(VERTICAL_RAY& ray, uint8_t& above, uint8_t& below) { return true; }
  virtual bool IsVisible(void* context) { return false; }
  virtual void ReleaseDisplayData() {}
  virtual void HookD() {}
  virtual void EnterZone(float fogOffset) {}
  virtual void LeaveZone() {}
  virtual void StartPoseBlend(float milliseconds) {}
  virtual KCORE::BOUNDING_VOLUME* GetBoundingVolume() { return nullptr; }

  // The interfaces below that the entity implements, each answered by the
  // entity itself (null for one it does not implement): the class tests of
  // the paths that run each frame, in place of a run-time type search.
  virtual MESH_ENTITY* GetMeshEntity() { return nullptr; }
  virtual LIGHT_ENTITY* GetLightEntity() { return nullptr; }
  virtual BLEND_SHAPE_ENTITY* GetBlendShapeEntity() { return nullptr; }
  virtual SKELETON_ENTITY* GetSkeletonEntity() { return nullptr; }
  virtual EMITTER_ENTITY* GetEmitterEntity() { return nullptr; }
  virtual PORTAL_ENTITY* GetPortalEntity() { return nullptr; }
  virtual TWIN_PORTAL_CROSSING* GetTwinPortalCrossing() { return nullptr; }
  virtual MESH_GROUP_ENTITY* GetMeshGroupEntity() { return nullptr; }
  virtual CAMERA_ENTITY* GetCameraEntity() { return nullptr; }
  // The counted reference to a node this entity keeps (a camera's node, a
  // twin portal's twin, an emitter's zone), none for most. It may be a node
  // of the very tree that carries the entity: a tree taken apart because
  // nothing outside holds it counts it as its own link and lets it go.
  virtual COM_INSTANCE* HeldNode() { return nullptr; }

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

 private:
  int32_t m_entityType;
};

// The entity's interface T (one of those below), as the entity answers it:
// null for a null entity and for one that does not implement T.
template <typename T>
T* EntityInterface(ENTITY_ABC* entity) {
  if (entity == nullptr) return nullptr;
  if constexpr (std::is_same_v<T, MESH_ENTITY>) return entity->GetMeshEntity();
  else if constexpr (std::is_same_v<T, LIGHT_ENTITY>) return entity->GetLightEntity();
  else if constexpr (std::is_same_v<T, BLEND_SHAPE_ENTITY>) return entity->GetBlendShapeEntity();
  else if constexpr (std::is_same_v<T, SKELETON_ENTITY>) return entity->GetSkeletonEntity();
  else if constexpr (std::is_same_v<T, EMITTER_ENTITY>) return entity->GetEmitterEntity();
  else if constexpr (std::is_same_v<T, PORTAL_ENTITY>) return entity->GetPortalEntity();
  else if constexpr (std::is_same_v<T, TWIN_PORTAL_CROSSING>) return entity->GetTwinPortalCrossing();
  else if constexpr (std::is_same_v<T, MESH_GROUP_ENTITY>) return entity->GetMeshGroupEntity();
  else {
    static_assert(std::is_same_v<T, CAMERA_ENTITY>, "not an entity interface");
    return entity->GetCameraEntity();
  }
}
// The same of an object of any class: null for one that is not an entity.
template <typename T>
T* EntityInterface(KCOM::COMMUNICATOR* object) {
  return EntityInterface<T>(KCOM::IsOfClass(object, CLASS_ID_ENTITY_ABC) ? static_cast<ENTITY_ABC*>(object) : nullptr);
}

// ---- what the node side needs of the kinds of later subsystems ----

// Meshes, blend shapes and class 2067.
class MESH_ENTITY {
 public:
  static constexpr uint32_t FLAG_HAS_BOX = 0x1;
  static constexpr uint32_t FLAG_DYNAMIC = 0x80;
  virtual uint32_t GetMeshFlags() const = 0;
  virtual bool IsPhysical() const = 0;
  // The box volume in the entity's own space (a mesh's local box, an
  // oriented box), or null.
  virtual const KCORE::BOUNDING_VOLUME* GetBoxVolume() const = 0;
  // Sets or clears mesh flag 0x20000.
  virtual void SetMeshFlag20000(bool on) = 0;
  // The display of a mesh whose node is not visible this frame (its
  // shadow-related drawing when the node is on a shadow chain).
  virtual void DisplayHiddenPass(void* context) {}
  // Whether the mesh's volume, carried to world space by the context node's
  // global matrix, meets the context's view volume.
  virtual bool TestWorldVolume(void* context) { return false; }

 protected:
  ~MESH_ENTITY() = default;
};

// Spot, point and directional lights.
class LIGHT_ENTITY {
 public:
  static constexpr uint32_t FLAG_SECOND_LIST = 0x1;
  static constexpr uint32_t FLAG_NOT_IN_ZONE = 0x2;
  virtual uint32_t GetLightFlags() const = 0;

 protected:
  ~LIGHT_ENTITY() = default;
};

// Blend shapes: the key that pairs one with a controller on its node, and
// its number of morph targets.
class BLEND_SHAPE_ENTITY {
 public:
  virtual int32_t GetBlendShapeKey() const = 0;
  virtual int32_t GetTargetCount() const = 0;
  // The morph targets (null without blend data).
  virtual const KCORE::BLEND_SHAPE_DATAS* GetBlendData() const { return nullptr; }

 protected:
  ~BLEND_SHAPE_ENTITY() = default;
};

// Skeletons.
class SKELETON_ENTITY {
 public:
  virtual bool IsDynamic() const = 0;
  // Blend shape i (0, 1, ...), null past the last.
  virtual void* FindBlendShape(int32_t i) = 0;
  // The blend shape of the skin with that key, or null.
  virtual BLEND_SHAPE_ENTITY* FindBlendShapeWithKey(int32_t key) { return nullptr; }
  // The meshes of the first list of the skin, which lights register as
  // shadow receivers: their count, and mesh i with its geometry count (a
  // null reference past the last).
  virtual int32_t GetSkinMeshCount() const { return 0; }
  virtual COM_INSTANCE GetSkinMesh(int32_t i, int32_t& geometryCount) const {
    geometryCount = 0;
    return COM_INSTANCE();
  }
  // The shadow pass of a skeleton whose node is not visible this frame.
  virtual void DisplayShadowPass(void* context) {}
  // Whether the skin's handle is loaded and the skeleton's shadow test
  // accepts the context's volume.
  virtual bool TestShadowVolume(void* context) { return false; }

 protected:
  ~SKELETON_ENTITY() = default;
};

// Particle emitters (M3D::PARTICLE_EMITTER).
class EMITTER_ENTITY {
 public:
  // Emitters made with a prewarm time are advanced by it when their zone
  // registers them; the particle emitter has none.
  virtual bool HasPrewarm() const { return false; }
  virtual float GetPrewarmTime() const { return 0.0f; }
  // Advances the emitter by dt seconds for the node (nothing for 0).
  virtual void Update(float dt, NODE* node) = 0;
  // The emitter's box in its node's space, or null.
  virtual const KCORE::AABB* GetEmitterBox() const = 0;
  // The update-due flag the engine's update sets for every emitter node
  // each frame.
  virtual void SetUpdateByte(uint8_t value) {}
  // What a skeleton node's auxiliary emitter uses: the spawn (active) and
  // self-update flags, whether the sprite data of its particle shape draws
  // oriented sprites, the sprite data's default right and up axes, and one
  // particle emitted from the given placement.
  virtual void SetSpawnFlag(uint8_t value) {}
  virtual void SetSelfUpdate(uint8_t value) {}
  virtual bool HasOrientedSprites() const { return true; }
  virtual void SetDefaultSpriteAxes(const VECTOR& right, const VECTOR& up) {}
  virtual void EmitOne(const MATRIX* placement) {}
  // The particles of the emitter in the zone's particle draw (flag 1 from a
  // zone); the context is the view being drawn, whose first word is the
  // emitter's node.
  virtual void DisplayParticles(void* context, int32_t flag) {}

 protected:
  ~EMITTER_ENTITY() = default;
};

// Portals (both kinds) and the twin portal's crossing test (the twin
// portal's class is M3D::TWIN_PORTAL).
class PORTAL_ENTITY {
 public:
  static constexpr uint32_t FLAG_HAS_VOLUME = 0x1;
  virtual uint32_t GetPortalFlags() const = 0;
  virtual const KCORE::AABB* GetVolume() const = 0;
  // The surface passes of the display of the zones seen through portals,
  // with the portal node's world matrix, the viewer matrix and the mirror
  // level of the record (a mirror's stencil reference).
  virtual void DrawStencilMask(const MATRIX& world, const MATRIX& viewer, int32_t mirrorLevel) {}
  virtual void DrawFarDepth(const MATRIX& world, const MATRIX& viewer, int32_t mirrorLevel) {}
  virtual void DrawSurfaces(const MATRIX& world, const MATRIX& viewer) {}
  // How many of the portal's records the frame has taken; the display
  // gives them all back at once with 0.
  virtual void SetUsedRecordCount(int32_t count) {}

 protected:
  ~PORTAL_ENTITY() = default;
};

class TWIN_PORTAL_CROSSING {
 public:
  // Whether the query's ray crosses the portal placed at the query's matrix.
  virtual bool IsCrossedBy(RAY_CAST_PARAMETERS& query) = 0;
  // The node of the linked portal, or null.
  virtual NODE* GetTwinNode() = 0;

 protected:
  ~TWIN_PORTAL_CROSSING() = default;
};

// Mesh groups: the box at the root of their tree.
class MESH_GROUP_ENTITY {
 public:
  virtual const KCORE::AABB* GetRootBox() const = 0;
  // Sub-mesh i's own volume test against the context, and a shadow record
  // pushed on its first (chain 0) or second (chain 1) display-reference
  // chain.
  virtual bool TestSubMeshVolume(int32_t index, void* context) { return false; }
  virtual void AddSubMeshShadow(int32_t index, int32_t chain, KCORE::SHADOW_MAP_REF* record) {}

 protected:
  ~MESH_GROUP_ENTITY() = default;
};

// Cameras: the near clipping distance, the focal angle (radians) and the
// aspect ratio.
class CAMERA_ENTITY {
 public:
  virtual float GetNearDistance() const = 0;
  virtual float GetFocalAngle() const { return 0.0f; }
  virtual float GetAspectRatio() const { return 1.0f; }

 protected:
  ~CAMERA_ENTITY() = default;
};

// The physics manager's registration of physical meshes, installed at
// start-up by the physics subsystem; nothing happens while none is.
class PHYSICS_HOOKS {
 public:
  // Binds the mesh to a solver driven by the reference matrix, which is
  // kept by address (a node's or a skeleton node's global matrix): the one
  // this registration gives, whatever an earlier one gave. A skeleton's
  // skin meshes are bone driven.
  virtual void RegisterMesh(ENTITY_ABC& mesh, const MATRIX& reference, int32_t springGroupCount,
                            bool boneDriven) = 0;
  // Lets the mesh's registration go; given a reference, only while its
  // solver follows that matrix (a node leaving lets go of no registration
  // another node made since). A solver let go follows no matrix.
  virtual void ReleaseMesh(ENTITY_ABC& mesh, const MATRIX* reference) = 0;
  // Every soft-body solver forgets the collider volume.
  virtual void RemoveColliderFromSolvers(KCORE::BOUNDING_VOLUME* volume) {}
  // A mesh is about to delete its solver: nothing may step it any more.
  virtual void ForgetSolver(KSERV::PHYSICAL_PARTICLE_SOLVER* solver) {}
  // The display's frame start for a listed mesh: its soft body is marked
  // not seen until drawn, and released from a driver whose animation ended
  // when it releases with the animation.
  virtual void MarkForUpdate(ENTITY_ABC& mesh) {}
  static void Install(PHYSICS_HOOKS* hooks);
  static PHYSICS_HOOKS* Get();

 protected:
  ~PHYSICS_HOOKS() = default;
};

}  // namespace M3D
}  // namespace VYN
