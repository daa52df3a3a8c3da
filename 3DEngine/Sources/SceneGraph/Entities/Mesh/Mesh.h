#pragma once
// M3D::MESH (class 2009, entity kind 18): the scene entity that carries
// drawable geometry. It owns its geometries (device geometries), one material
// reference per geometry, the geometry values that pick each geometry's entry
// of a vertex data set, its local box and sphere, the connectivity that
// shadow volumes extrude, an optional collision box or cylinder and a list of
// cylinders. Each frame it gathers the lights of its zone that reach it,
// hands its geometries to their materials (or, with shadow records on its
// node, as geometry references to the render pipeline) and draws them back
// when the materials submit them (MeshDisplay.cpp).
//
// Loaded from "MESHINFO" (versions 4 to 6, first: it makes the geometries),
// "MESHDATA" (7, 9 to 12) and "MESHSOFT" (1, 2). A chunk whose counts do not
// fit in the bytes left, or that is cut short, is refused with a warning and
// the mesh keeps what was read whole; "MESHDATA" and "MESHSOFT" read nothing
// before "MESHINFO" (logged); a second "MESHINFO" frees what the first built.
// A reference of another class than the one expected (material, vertex data
// set) is made null.
//
// The soft body (cloth) is a SOFT_BODY that "MESHSOFT" makes; its lattice
// is read by the physics code (MESH_LATTICE_READER, MeshHooks.h). Without a
// soft body the script methods 25 to 55 do nothing and answer -1 or false. Restored from databank images
// for platforms 0, 1 and 2 (MeshImage.cpp); another platform refuses the
// restore (logged). Main thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/SkinMesh.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Math/ColorFloat.h"
#include "KernelCore/Sources/Math/Cylinder.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/Obb.h"

namespace VYN {
class DISPLAY_PARAMETERS;
struct RAY;
namespace KCORE {
class CONNECT_INFO;
class GEOMETRY_ABC;
class GEOMETRY_REF;
class IMAGE_LAYOUT;
class IO_STREAM;
class SHADER_ABC;
class SPHERE;
}  // namespace KCORE
namespace KCOM {
class COMMUNICATOR_DESCRIPTOR;
}

namespace M3D {

class MATERIAL_ABC;
class PSEUDO_DYNAMIC_LIT_TARGETS;
class SOFT_BODY;
class AABB_TREE_ABC;
struct MESH_SKIN_PARAMETERS;
struct MESH_SKIN_SUBSET;

class MESH : public ENTITY_ABC, public MESH_ENTITY, public SKIN_MESH {
 public:
  static constexpr int32_t CLASS_ID = 2009;
  static constexpr int32_t FIRST_METHOD = 16;
  static constexpr int32_t LAST_METHOD = 55;
  static constexpr float DEFAULT_SHADOW_LENGTH = 500.0f;
  static constexpr float DEFAULT_BOUNDS_MARGIN = 45.0f;

  // Mesh flag bits.
  static constexpr uint32_t FLAG_REPORTED = 0x1;
  static constexpr uint32_t FLAG_COLLIDER = 0x2;
  static constexpr uint32_t FLAG_STATIC_LIT = 0x4;
  static constexpr uint32_t FLAG_DYNAMIC_LIT = 0x8;
  static constexpr uint32_t FLAG_HIDDEN = 0x10;
  static constexpr uint32_t FLAG_NO_SKIN_RAY = 0x20;
  static constexpr uint32_t FLAG_NO_CULL = 0x40;
  static constexpr uint32_t FLAG_CASTS_SHADOWS = 0x80;
  static constexpr uint32_t FLAG_REPORTED_200 = 0x200;
  static constexpr uint32_t FLAG_WORLD_SPACE = 0x400;
  static constexpr uint32_t FLAG_SHADOW_PASS = 0x800;
  static constexpr uint32_t FLAG_SHADOW_BOTH = 0x1000;
  static constexpr uint32_t FLAG_OWN_SHADOW_SETTING = 0x2000;
  static constexpr uint32_t FLAG_REF_400 = 0x4000;
  static constexpr uint32_t FLAG_REF_200 = 0x8000;
  static constexpr uint32_t FLAG_LIGHTS_GATHERED = 0x10000;
  static constexpr uint32_t FLAG_FOLLOWS_ANCESTOR = 0x20000;

  // Collision volume kinds.
  static constexpr int32_t COLLISION_BOX = 0;
  static constexpr int32_t COLLISION_CYLINDER = 1;

  MESH(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // A derived class's descriptor and entity kind (the blend-shape mesh).
  MESH(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle, int32_t kind);
  ~MESH() override;
  MESH_ENTITY* GetMeshEntity() override { return this; }
  MESH(const MESH&) = delete;
  MESH& operator=(const MESH&) = delete;

  // ---- communicator ----
  // The restore of a databank image: platform 0 or 2 device geometries,
  // 1 console geometries converted to device ones; any other platform is
  // refused (logged, the mesh keeps no geometry).
  void InstanciateReferences(int32_t platform) override;
  // Marks the nodes above it (node flag 0x20000) as holding an entity that
  // takes a per-frame update.
  bool NeedsUpdate() override { return true; }
  // The per-frame step of the soft body's driving animation, by the main
  // clock's frame time.
  void Update() override;
  void ReleaseReferences() override;

  // ---- entity operations (MeshDisplay.cpp) ----
  // The context is the display parameters whose word 0 is the node shown.
  void Display(void* context) override;
  void DrawPrimitivePass1(NODE& node, int32_t primitive, int32_t flag) override;
  void DrawPrimitivePass2(NODE& node, int32_t primitive, int32_t flag) override;
  void DrawPrimitive(NODE& node, int32_t primitive) override;
  // Light gathering, then the node's shadow building for those lights.
  void UpdateLighting(void* context) override;
  // Squared distance from the camera to the centre of the world box.
  float GetCameraDistance(int32_t primitive, NODE* node) override;
  // The ray query (descend is always set to true).
  bool RayCast(RAY_CAST_PARAMETERS& query, bool* descend) override;
  // The centre of the local box.
  POINT3D* GetCenter(POINT3D* out) override;
  bool IsVisible(void* context) override;
  // The collision box (kind 0), the collision cylinder (kind 1), else null.
  KCORE::BOUNDING_VOLUME* GetBoundingVolume() override;

  // ---- what the node side reads ----
  uint32_t GetMeshFlags() const override { return m_flags; }
  bool IsPhysical() const override { return m_softBody != nullptr; }
  // The local box when it is an axis-aligned box, else null.
  const KCORE::BOUNDING_VOLUME* GetBoxVolume() const override;
  void SetMeshFlag20000(bool on) override { SetFlag(FLAG_FOLLOWS_ANCESTOR, on); }

  // ---- display (MeshDisplay.cpp) ----
  // Collects the zone's lights that are on and reach the moved local sphere
  // into the static and dynamic light vectors, by the lit markers.
  void GatherLights(VYN::DISPLAY_PARAMETERS& parameters);
  // Fills a geometry reference for geometry i (main: also drawn in the main
  // pass) and hands it to the node's shadow records.
  void SubmitGeometry(VYN::DISPLAY_PARAMETERS& parameters, int32_t i, MATERIAL_ABC& material, bool main);
  void DrawGeometrySubset(int32_t i, NODE& node);
  void DrawGeometryWithoutMaterial(int32_t i, NODE& node);
  // The visibility test: updates node flags 0x400 (fog) and 0x80000.
  bool TestVisibility(VYN::DISPLAY_PARAMETERS& parameters);
  // Refreshes the world box and tests it against the parameters' frustum.
  bool UpdateWorldBox(VYN::DISPLAY_PARAMETERS& parameters);
  void DisplayShadowCaster(VYN::DISPLAY_PARAMETERS& parameters);
  // With skin parameters, each part casts blended from its bones (a part
  // without a valid subset casts nothing, logged once).
  void SubmitShadowCaster(VYN::DISPLAY_PARAMETERS& parameters, const KCORE::BOUNDING_VOLUME& volume,
                          const MESH_SKIN_PARAMETERS* skin = nullptr);
  // Shadow volumes for the lights of the parameters (a spot light gets none
  // and the next lights still do), and for one light.
  void CastShadowVolumes(VYN::DISPLAY_PARAMETERS& parameters, const std::vector<COM_INSTANCE>& lightNodes, int32_t value);
  void CastShadowVolume(VYN::DISPLAY_PARAMETERS& parameters, int32_t value, NODE& lightNode);
  // The geometry-level ray test on every geometry; true when any hits.
  bool AnyGeometryHit(RAY_CAST_PARAMETERS& query, const RAY& ray, bool frontFacesOnly) override;
  // The two draws of skin clusters: one geometry blended from up to four
  // bones, and every geometry of the mesh.
  void DisplayGeometryPart(int32_t i, MESH_SKIN_PARAMETERS& skin);
  void DisplaySkinnedGeometry(MESH_SKIN_PARAMETERS& skin, int32_t value);
  // The vertex data set's entries into the geometries.
  void UpdateVertexData();
  void ClearSubsetMapping() override { m_subsetMapping.clear(); }
  // Appends (subsets - 1) and rewrites the bone indices of the geometry at
  // the previous mapping length from the last subset's list (plus one each).
  void AppendSubsetMapping(const std::vector<std::vector<int32_t>>& subsets);
  void AppendClusterSubsets(const DYNAMIC_CLUSTER& cluster, const std::vector<MATRIX>& palette) override;
  const std::vector<int32_t>& GetSubsetMapping() const { return m_subsetMapping; }
  // The draw flags handed to the pipeline with each geometry.
  uint32_t GetDrawFlags() const;

  // ---- hooks of derived classes ----
  virtual void AdjustGeometryRef(VYN::DISPLAY_PARAMETERS* parameters, KCORE::GEOMETRY_REF& reference) {}
  virtual void PrepareGeometry(VYN::DISPLAY_PARAMETERS* parameters, int32_t i) {}
  virtual void PrepareGeometries(void* argument) {}

  // ---- chunks ----
  bool ReadInfo(KCORE::IO_STREAM& stream, int32_t version);
  bool ReadData(KCORE::IO_STREAM& stream, int32_t version);
  bool ReadSoft(KCORE::IO_STREAM& stream, int32_t version);
  // Bits 0x4 and 0x8 from the materials' lit markers.
  void ComputeDerivedFlags();

  // ---- script methods 16 to 55, by number ----
  void CallMethod(int32_t number, const void* arguments, void* result);

  // ---- fields ----
  uint32_t GetFlags() const { return m_flags; }
  void SetFlags(uint32_t flags) { m_flags = flags; }
  void SetFlag(uint32_t flag, bool on) { m_flags = on ? (m_flags | flag) : (m_flags & ~flag); }
  int32_t GetGeometryCount() const override { return int32_t(m_geometries.size()); }
  KCORE::GEOMETRY_ABC* GetGeometry(int32_t i) const override;
  const COM_INSTANCE* GetMaterialReference(int32_t i) const override;
  // The material of geometry i (loaded when needed), null without one.
  MATERIAL_ABC* GetMaterial(int32_t i) const;
  void SetMaterial(int32_t i, const COM_INSTANCE& material);
  int32_t GetGeometryValue(int32_t i) const;
  float GetBoundsMargin(int32_t i) const;
  const COM_INSTANCE& GetVertexDataSet() const { return m_vertexDataSet; }
  KCORE::CONNECT_INFO* GetConnectivity() const { return m_connectivity.get(); }
  float GetShadowLength() const { return m_shadowLength; }
  void SetShadowLength(float length) { m_shadowLength = length; }
  KCORE::OBB* GetLocalBox() const override { return m_localBox.get(); }
  KCORE::BOUNDING_VOLUME* GetLocalSphere() const override { return m_localSphere.get(); }
  const KCORE::OBB& GetWorldBox() const { return m_worldBox; }
  int32_t GetCollisionKind() const { return m_collisionKind; }
  const KCORE::OBB& GetCollisionBox() const { return m_collisionBox; }
  const KCORE::CYLINDER& GetCollisionCylinder() const { return m_collisionCylinder; }
  const std::vector<KCORE::CYLINDER>& GetCylinders() const { return m_cylinders; }
  std::vector<COM_INSTANCE>& GetDynamicLights() { return m_dynamicLights; }
  std::vector<COM_INSTANCE>& GetStaticLights() { return m_staticLights; }
  COLOR_FLOAT& GetDynamicAmbient() { return m_dynamicAmbient; }
  COLOR_FLOAT& GetStaticAmbient() { return m_staticAmbient; }
  MATRIX* GetBoneMatrices() { return m_boneMatrices; }
  const MATRIX& GetSoftBodyMatrix() const { return m_softBodyMatrix; }
  // The soft body "MESHSOFT" enabled (null without one).
  SOFT_BODY* GetSoftBody() const { return m_softBody.get(); }

  // ---- what skinning reads (SKIN_MESH) ----
  void SetAmbientColours(const COLOR_FLOAT& dynamicAmbient, const COLOR_FLOAT& staticAmbient) override {
    m_dynamicAmbient = dynamicAmbient;
    m_staticAmbient = staticAmbient;
  }
  // A skin item drawn through this mesh (MeshSkinDraw.cpp): the context is
  // the display parameters with the skeleton's SKIN_DRAW_LOAN.
  void DrawSkinItem(void* context, int32_t item) override;
  void CastSkinItemShadowVolumes(void* context, const KCORE::AABB* box) override;
  void DrawSkinItemPart(void* context, int32_t primitive) override;
  void SubmitSkinItemShadowCaster(void* context, const KCORE::AABB& box) override;
  bool IsSoftBody() const override { return m_softBody != nullptr; }
  bool IsSoftBodyWorldSpace() const override;
  const std::vector<int32_t>& GetSoftBodyAnchors() const override;
  void AddSoftBodyColliderVolume(const MATRIX* matrix, KCORE::BOUNDING_VOLUME* volume) override;
  KCORE::PARTICLE_EXCHANGER* GetParticleExchanger() const override;
  void UpdateSoftBodyGeometry() override;
  void RefreshSoftBody() override;
  // The soft body's exchanged vertices into the geometries (every display).
  void ApplySoftBodyToGeometries();
  AABB_TREE_ABC* GetCollisionTree() const { return m_collisionTree; }
  // The mesh owns the tree (the one it held is deleted).
  void SetCollisionTree(AABB_TREE_ABC* tree);

  // The stored image (MeshImage.cpp).
  static constexpr uint32_t IMAGE_SIZE = 1008;
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetDescriptor() { return GetClassDescriptor(); }

  // What the lights' baked lighting reaches meshes and standard materials
  // through; installed when the program starts.
  static PSEUDO_DYNAMIC_LIT_TARGETS& GetPseudoDynamicTargets();

  // Registers the chunk readers and script methods on a descriptor (the
  // blend-shape mesh inherits them through its parent).
  static void InitClass(KCOM::CLASS_DESCRIPTOR* descriptor);

 protected:
  int32_t LogId() const;

 private:
  friend struct MESH_IMAGE;
  struct GEOMETRY_SLOT;

  // Frees what "MESHINFO" built (geometries, arrays, volumes, cylinders).
  void FreeGeometryData();
  // The subset index of geometry (mapping length) and its bone index table
  // (each index plus one).
  void AppendSubset(int32_t subset, const int32_t* indices, int32_t count);
  // One skinned part; alphaTested keeps only opaque texels (a blended,
  // alpha-tested material drawn with its item).
  void DrawSkinnedPart(int32_t i, MESH_SKIN_PARAMETERS& skin, bool alphaTested);
  // The subset of skinned part i when it and its bones are valid, else
  // null (logged once).
  const MESH_SKIN_SUBSET* SkinnedSubset(int32_t i, const MESH_SKIN_PARAMETERS& skin);
  // Skinned part i as a geometry reference for the node's shadow records.
  void SubmitSkinnedReference(int32_t i, MESH_SKIN_PARAMETERS& skin, MATERIAL_ABC& material, bool alphaTested);
  // A table of pointers to the count offsets (count >= 1), kept while the
  // mesh lives.
  MATRIX** BindMatricesOf(const MATRIX* offsets, int32_t count);
  // A skinned reference's offsets and bone poses.
  void SetSkinnedBones(KCORE::GEOMETRY_REF& reference, const MESH_SKIN_PARAMETERS& skin, const MESH_SKIN_SUBSET& subset);
  void ResetBoneMatrices();
  // Fills the reference's flag word, matrix, fog and ambient shared by the
  // two submissions.
  KCORE::GEOMETRY_REF* NewReference(NODE& node, int32_t i, MATERIAL_ABC& material, bool noMatrix);
  void DrawWithStates(int32_t i, NODE& node, KCORE::SHADER_ABC* shader, bool lit);
  void SetWorldMatrixOf(NODE& node);
  void AddPrimitiveToMaterial(MATERIAL_ABC& material, NODE* node, int32_t i);
  bool IsSoftBodyDriving() const;
  // The soft body with its solver attached: its output step (then, with an
  // exchanger, the exchanged vertices into the geometries), its solver's
  // wait byte cleared, its world box (null when none is attached).
  void OutputSoftBody();
  void WakeSoftBody();
  const KCORE::BOUNDING_VOLUME* SoftBodyBox() const;

  uint32_t m_flags = 0;
  std::vector<std::unique_ptr<KCORE::GEOMETRY_ABC>> m_geometries;
  std::vector<COM_INSTANCE> m_materials;
  std::vector<int32_t> m_geometryValues;
  std::vector<float> m_boundsMargins;
  COM_INSTANCE m_vertexDataSet;
  std::unique_ptr<KCORE::CONNECT_INFO> m_connectivity;
  float m_shadowLength = DEFAULT_SHADOW_LENGTH;
  std::unique_ptr<KCORE::OBB> m_localBox;
  std::unique_ptr<KCORE::BOUNDING_VOLUME> m_localSphere;
  KCORE::OBB m_worldBox;
  std::vector<int32_t> m_subsetMapping;
  AABB_TREE_ABC* m_collisionTree = nullptr;
  int32_t m_collisionKind = -1;
  KCORE::OBB m_collisionBox;
  KCORE::CYLINDER m_collisionCylinder;
  std::vector<KCORE::CYLINDER> m_cylinders;
  std::vector<COM_INSTANCE> m_dynamicLights;
  std::vector<COM_INSTANCE> m_staticLights;
  COLOR_FLOAT m_dynamicAmbient{0.0f, 0.0f, 0.0f, 0.0f};
  COLOR_FLOAT m_staticAmbient{0.0f, 0.0f, 0.0f, 0.0f};
  MATRIX m_boneMatrices[4];
  // The bone offset tables of the skinned references, as the pipeline reads
  // them: one per offset array lent (by address and count).
  std::vector<std::unique_ptr<std::vector<MATRIX*>>> m_bindTables;
  MATRIX m_softBodyMatrix = MATRIX::IDENTITY;
  std::unique_ptr<SOFT_BODY> m_softBody;
  bool m_infoRead = false;
  bool m_warned = false;
};

}  // namespace M3D
}  // namespace VYN
