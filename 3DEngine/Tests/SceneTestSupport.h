#pragma once
// Shared by the scene-graph tests: stand-ins for the entity kinds of the
// later subsystems (one class that answers every interface the node side
// asks, registered under each class id the registration table names), a
// node class with bone matrices (a skeleton node's matrix per index), an
// animation container with a settable root motion, render states that
// record what zones put on, and a fixture that gives each test an in-memory
// database and frees every object it made.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Display/DisplayParameters.h"
#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/SkinMesh.h"
#include "3DEngine/Sources/SceneGraph/Entities/Zone/Zone.h"
#include "3DEngine/Sources/SceneGraph/Lightsets/LightsetManager.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "3DEngine/Sources/SceneGraph/Node/NodeManager.h"
#include "KernelCom/Sources/Catalog/Catalog.h"
#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/Services/ComService.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainer.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/RayCastParameters.h"
#include "KernelCom/Sources/DataBank/DataBank.h"
#include "KernelCom/Sources/DataBank/DataBankIdx.h"
#include "KernelCom/Sources/DataBank/DataBankRaw.h"
#include "KernelCom/Sources/Database/Database.h"
#include "KernelCom/Sources/Database/DatabaseService.h"
#include "KernelCom/Sources/File/FilesManager.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/Point3D.h"
#include "KernelCore/Sources/Math/VerticalRay.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "TestKit/Sources/DatabankWriter.h"
#include "TestKit/Sources/FakeDatabase.h"
#include "TestKit/Sources/ObjectData.h"

namespace VYN::TEST {

using M3D::ENTITY_ABC;
using M3D::NODE;
using M3D::SCENE_GRAPH;
using M3D::ZONE;

// The entity kind each class id of the registration table passes.
inline int32_t KindOfClass(int32_t classId) {
  // Built on the first call and shared afterwards. Several ids may share a kind: 2009 and 2067
  // both give 18. An id that is not listed gives 0.
  static const std::map<int32_t, int32_t> kinds = {
      {2007, 1},  {2016, 2},  {2008, 3},  {2015, 4},  {2014, 5},  {2013, 6},  {2017, 8},  {2019, 11},
      {2064, 12}, {2052, 13}, {2072, 15}, {2089, 16}, {2090, 17}, {2009, 18}, {2039, 19}, {2067, 18},
      {2049, 21}, {2050, 22}, {2048, 23}, {2022, 24}, {2024, 25}, {2023, 26}, {2011, 27}, {2108, 29},
      {2109, 30}, {2107, 31}, {2110, 32}};
  auto it = kinds.find(classId);
  return it != kinds.end() ? it->second : 0;
}

// Every stand-in entity: what each interface answers is set by the test.
class FAKE_ENTITY : public ENTITY_ABC,
                    public M3D::MESH_ENTITY,
                    public M3D::LIGHT_ENTITY,
                    public M3D::SKELETON_ENTITY,
                    public M3D::BLEND_SHAPE_ENTITY,
                    public M3D::EMITTER_ENTITY,
                    public M3D::PORTAL_ENTITY,
                    public M3D::TWIN_PORTAL_CROSSING,
                    public M3D::CAMERA_ENTITY,
                    public M3D::MESH_GROUP_ENTITY,
                    public M3D::SKIN_MESH {
 public:
  FAKE_ENTITY(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle, int32_t kind)
      : ENTITY_ABC(descriptor, handle, kind) {}

  M3D::MESH_ENTITY* GetMeshEntity() override { return this; }
  M3D::LIGHT_ENTITY* GetLightEntity() override { return this; }
  M3D::BLEND_SHAPE_ENTITY* GetBlendShapeEntity() override { return this; }
  M3D::SKELETON_ENTITY* GetSkeletonEntity() override { return this; }
  M3D::EMITTER_ENTITY* GetEmitterEntity() override { return this; }
  M3D::PORTAL_ENTITY* GetPortalEntity() override { return this; }
  M3D::TWIN_PORTAL_CROSSING* GetTwinPortalCrossing() override { return this; }
  M3D::MESH_GROUP_ENTITY* GetMeshGroupEntity() override { return this; }
  M3D::CAMERA_ENTITY* GetCameraEntity() override { return this; }
  bool NeedsUpdate() override { return needsUpdate; }
  // The query is neither read nor changed, so a hit leaves no distance or point behind. The
  // descend pointer may be null; it is written whatever the hit result is.
  bool RayCast(RAY_CAST_PARAMETERS& query, bool* descend) override {
    ++rayCasts;
    if (descend != nullptr) *descend = descendOnRay;
    return hitOnRay;
  }
  // The bytes are only ever raised to 1. With setsAbove or setsBelow off, the caller's value stays
  // as it was, so results gathered from earlier entities survive this call.
  bool ContinueHierarchyQuery(VERTICAL_RAY&, uint8_t& above, uint8_t& below) override {
    if (setsAbove) above = 1;
    if (setsBelow) below = 1;
    return continueQuery;
  }
  void StartPoseBlend(float ms) override { poseBlend = ms; }

  uint32_t GetMeshFlags() const override { return meshFlags; }
  bool IsPhysical() const override { return physical; }
  const KCORE::AABB* GetBoxVolume() const override { return &box; }
  // Touches this one bit and keeps the rest: flags 0x20001 become 0x1 when switched off, and 0x1
  // becomes 0x20001 when switched on.
  void SetMeshFlag20000(bool on) override { meshFlags = on ? (meshFlags | 0x20000) : (meshFlags & ~0x20000u); }
  uint32_t GetLightFlags() const override { return lightFlags; }
  bool IsDynamic() const override { return dynamic; }
  void* FindBlendShape(int32_t i) override {
    return i < static_cast<int32_t>(blendShapes.size()) ? blendShapes[static_cast<size_t>(i)] : nullptr;
  }
  // Searches in list order, so the first shape wins when two share a key. Every entry is
  // dereferenced and must not be null.
  M3D::BLEND_SHAPE_ENTITY* FindBlendShapeWithKey(int32_t key) override {
    for (M3D::BLEND_SHAPE_ENTITY* shape : skinShapes)
      if (shape->GetBlendShapeKey() == key) return shape;
    return nullptr;
  }
  int32_t GetBlendShapeKey() const override { return blendShapeKey; }
  int32_t GetTargetCount() const override { return targetCount; }
  int32_t GetSkinMeshCount() const override { return int32_t(skinMeshes.size()); }
  // An index outside the list, negative ones included, gives a count of 0 and an empty reference.
  // With one mesh stored, index 0 is answered and index 1 is not.
  COM_INSTANCE GetSkinMesh(int32_t i, int32_t& geometryCount) const override {
    geometryCount = i >= 0 && i < GetSkinMeshCount() ? skinMeshes[size_t(i)].second : 0;
    return i >= 0 && i < GetSkinMeshCount() ? skinMeshes[size_t(i)].first : COM_INSTANCE();
  }
  bool HasPrewarm() const override { return prewarm; }
  float GetPrewarmTime() const override { return 2.5f; }
  using ENTITY_ABC::Update;
  // Sums the time over all calls, so two updates of 0.5 leave 1.0 in advanced. The node is
  // ignored.
  void Update(float seconds, NODE*) override { advanced += seconds; }
  const KCORE::AABB* GetEmitterBox() const override { return &box; }
  void SetUpdateByte(uint8_t value) override { updateByte = value; }
  void SetSpawnFlag(uint8_t value) override { spawnFlag = value; }
  void SetSelfUpdate(uint8_t value) override { selfUpdate = value; }
  bool HasOrientedSprites() const override { return orientedSprites; }
  void SetDefaultSpriteAxes(const VECTOR& r, const VECTOR& u) override {
    right = r;
    up = u;
  }
  // Copies the matrix, so the caller's may go away afterwards; the pointer must not be null.
  void EmitOne(const MATRIX* m) override { emitMatrix = *m; }
  uint32_t GetPortalFlags() const override { return 1; }
  const KCORE::AABB* GetVolume() const override { return &box; }
  bool IsCrossedBy(RAY_CAST_PARAMETERS& query) override {
    // Crossed when the portal's plane x = portal x lies on the path: the
    // ray up to the query's best distance.
    const float px = query.transform.m[3][0];
    const float x0 = query.ray.origin.x;
    const float x1 = x0 + query.ray.direction.x * query.bestDistance;
    // The product is negative only when the two ends lie on opposite sides. With the portal at x =
    // 5, origin 0, direction 1 and best distance 10 it is (-5) * 5 = -25, crossed; with best
    // distance 3 it is (-5) * (-2) = 10, not crossed. An end exactly on the plane gives 0 and does
    // not count. The y and z coordinates play no part.
    return (x0 - px) * (x1 - px) < 0.0f;
  }
  NODE* GetTwinNode() override { return twin; }
  float GetNearDistance() const override { return 1.0f; }
  float GetFocalAngle() const override { return focalAngle; }
  float GetAspectRatio() const override { return aspectRatio; }
  const KCORE::AABB* GetRootBox() const override { return &box; }
  int32_t GetGeometryCount() const override { return int32_t(geometries.size()); }
  KCORE::GEOMETRY_ABC* GetGeometry(int32_t i) const override {
    return i >= 0 && i < GetGeometryCount() ? geometries[size_t(i)] : nullptr;
  }
  // The pointer leads into the materials vector, so adding materials afterwards may leave it
  // dangling. Fill the vector before the code under test asks for it.
  const COM_INSTANCE* GetMaterialReference(int32_t i) const override {
    return i >= 0 && i < int32_t(materials.size()) ? &materials[size_t(i)] : nullptr;
  }
  // Answers with the same hitOnRay field as RayCast, and keeps each frontOnly value in call order
  // so a test can see which kind of hit test was asked for.
  bool AnyGeometryHit(RAY_CAST_PARAMETERS&, const RAY&, bool frontOnly) override {
    skinHitTests.push_back(frontOnly);
    return hitOnRay;
  }
  void SetAmbientColours(const COLOR_FLOAT& d, const COLOR_FLOAT& s) override {
    dynamicAmbient = d;
    staticAmbient = s;
  }
  // The item number is logged and the loan is read during the call itself, while the display
  // record is still filled in.
  void DrawSkinItem(void* context, int32_t item) override {
    skinnedDraws.push_back(item);
    TakeLoan(context);
  }
  // Counts the call only. Unlike the two draws and the shadow caster submit, it leaves lastLoan
  // and loaned as the previous call set them.
  void CastSkinItemShadowVolumes(void*, const KCORE::AABB*) override { ++shadowVolumeCasts; }
  void DrawSkinItemPart(void* context, int32_t primitive) override {
    partDraws.push_back(primitive);
    TakeLoan(context);
  }
  void SubmitSkinItemShadowCaster(void* context, const KCORE::AABB&) override {
    ++shadowCasterSubmits;
    TakeLoan(context);
  }
  // What the skeleton lent through the display record (header word 2).
  void TakeLoan(void* context) {
    // The loan is copied by value, so it can be checked after the record has moved on. A null
    // context, or a record whose skin draw word is null, resets lastLoan to its defaults and
    // clears loaned, so nothing from an earlier draw is mistaken for this one's.
    const auto* loan =
        context != nullptr
            ? static_cast<VYN::DISPLAY_PARAMETERS*>(context)->GetPointer<const M3D::SKIN_DRAW_LOAN>(
                  VYN::DISPLAY_PARAMETERS::WORD_SKIN_DRAW)
            : nullptr;
    lastLoan = loan != nullptr ? *loan : M3D::SKIN_DRAW_LOAN{};
    loaned = loan != nullptr;
  }
  // Sets the counter that AppendClusterSubsets raises back to 0, so subsetMappings tells how many
  // clusters were appended since the last clear.
  void ClearSubsetMapping() override { subsetMappings = 0; }
  void AppendClusterSubsets(const M3D::DYNAMIC_CLUSTER&, const std::vector<MATRIX>&) override { ++subsetMappings; }
  bool IsSoftBody() const override { return softBody; }
  bool IsSoftBodyWorldSpace() const override { return softWorldSpace; }
  const std::vector<int32_t>& GetSoftBodyAnchors() const override { return softAnchors; }
  void AddSoftBodyColliderVolume(const MATRIX*, KCORE::BOUNDING_VOLUME* volume) override {
    softColliders.push_back(volume);
  }

  // ---- display: each call is written to the shared log as "name:call" ----
  void Display(void*) override { Record("Display"); }
  // Logged before the answer is given, so the log shows the question even for an entity that is
  // then not displayed.
  bool IsVisible(void*) override {
    Record("IsVisible");
    return visible;
  }
  void ReleaseDisplayData() override { Record("Release"); }
  void UpdateLighting(void*) override { Record("Lighting"); }
  void DrawPrimitivePass1(NODE&, int32_t primitive, int32_t flag) override {
    Record("Pass1:" + std::to_string(primitive) + ":" + std::to_string(flag));
  }
  void DrawPrimitivePass2(NODE&, int32_t primitive, int32_t flag) override {
    Record("Pass2:" + std::to_string(primitive) + ":" + std::to_string(flag));
  }
  void DisplayHiddenPass(void*) override { Record("Hidden"); }
  // The volume tests write nothing to the log; only the draws that follow from their answer appear
  // there.
  bool TestWorldVolume(void*) override { return volumeHit; }
  void DisplayShadowPass(void*) override { Record("Shadow"); }
  bool TestShadowVolume(void*) override { return volumeHit; }
  void DisplayParticles(void*, int32_t flag) override { Record("Particles:" + std::to_string(flag)); }
  // Even indices pass and odd ones fail, whatever volumeHit says. Of sub-meshes 0, 1 and 2, a
  // caller that honours the test adds shadows for 0 and 2 only.
  bool TestSubMeshVolume(int32_t index, void*) override { return index % 2 == 0; }
  void AddSubMeshShadow(int32_t index, int32_t chain, KCORE::SHADOW_MAP_REF*) override {
    Record("SubMesh:" + std::to_string(index) + ":" + std::to_string(chain));
  }
  void DrawStencilMask(const MATRIX&, const MATRIX&, int32_t level) override {
    Record("Stencil:" + std::to_string(level));
  }
  void DrawFarDepth(const MATRIX&, const MATRIX&, int32_t level) override { Record("FarDepth:" + std::to_string(level)); }
  void DrawSurfaces(const MATRIX&, const MATRIX&) override { Record("Surfaces"); }
  void SetUsedRecordCount(int32_t count) override { usedRecords = count; }
  // Stays at -1 until SetUsedRecordCount is called, which keeps "never told" apart from a count of
  // 0.
  int32_t usedRecords = -1;
  // Without a log the call is dropped. An entity named "a" that gets AddSubMeshShadow(2, 0, ...)
  // writes "a:SubMesh:2:0".
  void Record(const std::string& call) {
    if (log != nullptr) log->push_back(name + ":" + call);
  }
  // Not owned. Several entities may point to one vector, which then shows the order of calls
  // across them; it must outlive every call they receive.
  std::vector<std::string>* log = nullptr;
  std::string name;
  bool visible = false;
  bool volumeHit = true;

  bool needsUpdate = false;
  // Shared by RayCast and AnyGeometryHit, so the two cannot be given different answers on one
  // entity.
  bool hitOnRay = false;
  bool descendOnRay = true;
  bool setsAbove = false;
  bool setsBelow = false;
  bool continueQuery = true;
  int32_t rayCasts = 0;
  float poseBlend = 0.0f;
  uint32_t meshFlags = 0;
  bool physical = false;
  uint32_t lightFlags = 0;
  bool dynamic = false;
  std::vector<void*> blendShapes;
  std::vector<M3D::BLEND_SHAPE_ENTITY*> skinShapes;
  int32_t blendShapeKey = 0;
  int32_t targetCount = 0;
  // The skin's meshes with their geometry counts.
  std::vector<std::pair<COM_INSTANCE, int32_t>> skinMeshes;
  bool prewarm = false;
  float advanced = 0.0f;
  uint8_t updateByte = 0;
  uint8_t spawnFlag = 0;
  // Starts at 1, unlike the other recorded bytes, so a call that switches it off leaves a visible
  // change.
  uint8_t selfUpdate = 1;
  bool orientedSprites = true;
  VECTOR right{0.0f, 0.0f, 0.0f};
  VECTOR up{0.0f, 0.0f, 0.0f};
  MATRIX emitMatrix = MATRIX::IDENTITY;
  NODE* twin = nullptr;
  // The one box behind GetBoxVolume, GetEmitterBox, GetVolume and GetRootBox. All four return its
  // address, so changing it shows through pointers handed out earlier.
  KCORE::AABB box;
  float focalAngle = 1.5707964f;
  float aspectRatio = 1.0f;
  // What skinning asks of a mesh.
  std::vector<KCORE::GEOMETRY_ABC*> geometries;
  std::vector<COM_INSTANCE> materials;
  std::vector<bool> skinHitTests;
  COLOR_FLOAT dynamicAmbient{0, 0, 0, 0};
  COLOR_FLOAT staticAmbient{0, 0, 0, 0};
  std::vector<int32_t> skinnedDraws;
  std::vector<int32_t> partDraws;
  int32_t shadowVolumeCasts = 0;
  int32_t shadowCasterSubmits = 0;
  M3D::SKIN_DRAW_LOAN lastLoan;
  bool loaned = false;
  int32_t subsetMappings = 0;
  bool softBody = false;
  bool softWorldSpace = false;
  std::vector<int32_t> softAnchors;
  std::vector<KCORE::BOUNDING_VOLUME*> softColliders;
};

// A node with one matrix per bone (index 0 and up), like a skeleton node.
class BONE_NODE : public NODE {
 public:
  using NODE::NODE;
  MATRIX* GetGlobalMatrixPtr(int32_t index) override {
    // Indices 0 to 7 have their own matrix; any other index, such as -1 or 8, falls back to what a
    // plain node returns.
    if (index >= 0 && index < 8) return &bones[index];
    return NODE::GetGlobalMatrixPtr(index);
  }
  MATRIX bones[8] = {MATRIX::IDENTITY, MATRIX::IDENTITY, MATRIX::IDENTITY, MATRIX::IDENTITY,
                     MATRIX::IDENTITY, MATRIX::IDENTITY, MATRIX::IDENTITY, MATRIX::IDENTITY};
};

// An animation container whose root motion the test sets.
class FAKE_CONTAINER : public M3D::CONTAINER {
 public:
  // Computes nothing: it returns the same field as GetRootMotion, by reference, so a later change
  // by the test shows through references already taken.
  const MATRIX& RefreshRootMotion() override { return rootMotion; }
  const MATRIX& GetRootMotion() const override { return rootMotion; }
  // Overwrites the value the test set; set rootMotion again if it is needed after a reset.
  void ResetRootMotion() override { rootMotion = MATRIX::IDENTITY; }
  void SetOwner(NODE* node) override { owner = node; }
  MATRIX rootMotion = MATRIX::IDENTITY;
  NODE* owner = nullptr;
};

// Render states that keep the values set, as the state cache would.
class RECORDING_STATES : public ZONE_RENDER_STATES {
 public:
  COLOR_FLOAT GetAmbient() override { return ambient; }
  void SetAmbient(const COLOR_FLOAT& c) override { ambient = c; }
  bool GetFogEnable() override { return fog; }
  void SetFogEnable(bool on) override { fog = on; }
  float GetFogStart() override { return start; }
  void SetFogStart(float v) override { start = v; }
  float GetFogEnd() override { return end; }
  void SetFogEnd(float v) override { end = v; }
  uint32_t GetFogColor() override { return colour; }
  void SetFogColor(uint32_t c) override { colour = c; }
  // The starting values differ from one another and from zero, so a state that is changed and not
  // put back, or is swapped with another, shows up in a comparison.
  COLOR_FLOAT ambient{1.0f, 0.25f, 0.25f, 0.25f};
  bool fog = true;
  float start = 5.0f;
  float end = 50.0f;
  uint32_t colour = 0x11223344u;
};

// A class id of no engine class: the real skeleton node has its own.
constexpr int32_t BONE_NODE_CLASS = 2905;

// Derived fixtures must call this class's SetUp before making objects and its TearDown after their
// own cleanup. Objects made through New live until TearDown, so raw pointers to them stay usable
// for the whole test.
class SceneTest : public ::testing::Test {
 protected:
  // The descriptors stay alive for the whole process and are reused by later tests. TearDown only
  // takes them out of the class list and the class-id table.
  static std::map<int32_t, std::unique_ptr<KCOM::COMMUNICATOR_DESCRIPTOR>>& Entities() {
    static std::map<int32_t, std::unique_ptr<KCOM::COMMUNICATOR_DESCRIPTOR>> s_entities;
    return s_entities;
  }
  static int32_t ConstructEntity(void* self, void*, void* arguments) {
    auto* handle = static_cast<COM_HANDLE*>(arguments);
    const int32_t id = handle->GetClassId();
    new (self) FAKE_ENTITY(Entities()[id].get(), handle, KindOfClass(id));
    return 0;
  }
  static int32_t DestructEntity(void* self, void*, void*) {
    // The void pointer is first cast back to the COMMUNICATOR it was passed as, and only then down
    // to the full type. With this many base classes a direct cast could give a wrong address. Only
    // the destructor runs here; the storage is freed separately.
    static_cast<FAKE_ENTITY*>(static_cast<KCOM::COMMUNICATOR*>(self))->~FAKE_ENTITY();
    return 0;
  }
  static void InitEntity(KCOM::CLASS_DESCRIPTOR* descriptor) {
    descriptor->SetConstructDestruct(&ConstructEntity, &DestructEntity);
  }
  static int32_t ConstructBoneNode(void* self, void*, void* arguments) {
    // Reads s_boneNodes, so that descriptor has to exist before any bone node is made; SetUp
    // creates it.
    new (self) BONE_NODE(s_boneNodes.get(), static_cast<COM_HANDLE*>(arguments));
    return 0;
  }
  static int32_t DestructBoneNode(void* self, void*, void*) {
    static_cast<BONE_NODE*>(static_cast<KCOM::COMMUNICATOR*>(self))->~BONE_NODE();
    return 0;
  }
  static void InitBoneNode(KCOM::CLASS_DESCRIPTOR* descriptor) {
    descriptor->SetConstructDestruct(&ConstructBoneNode, &DestructBoneNode);
  }
  static inline std::unique_ptr<KCOM::COMMUNICATOR_DESCRIPTOR> s_boneNodes;
  // Puts a stand-in kept from an earlier test back in the class list.
  static void Relist(KCOM::CLASS_DESCRIPTOR* descriptor) {
    // Looked up first, so a descriptor that is already listed is not added a second time.
    const auto& list = GetClassDescriptorList();
    if (std::find(list.begin(), list.end(), descriptor) == list.end()) AddClassDescriptor(descriptor);
  }

  void SetUp() override {
    // The table is static because the installed bucket goes on using it after this test. It is
    // installed only when the bucket has no size yet, so a table that is already there is kept.
    static KCOM::CLASS_DESCRIPTOR* s_engineIds[KCOM::CLASS_ID_BUCKET_3D_ENGINE_SIZE] = {};
    if (KCOM::GetClassIdTableBucketSize(KCOM::CLASS_ID_BUCKET_3D_ENGINE) == 0)
      KCOM::InstallClassIdTableBucket(KCOM::CLASS_ID_BUCKET_3D_ENGINE, KCOM::CLASS_ID_BUCKET_3D_ENGINE_SIZE,
                                      s_engineIds);
    // The old setting is saved before it is changed; TearDown puts it back.
    m_wasEnabled = DATABASE_SERVICE::IsDatabankEnabled();
    DATABASE_SERVICE::SetDatabankEnabled(true);
    NODE::GetClassDescriptor()->Init();
    ENTITY_ABC::GetClassDescriptor()->Init();
    ZONE::GetClassDescriptor()->Init();
    SCENE_GRAPH::GetClassDescriptor()->Init();
    M3D::NODE_MAPPER::GetClassDescriptor()->Init();
    KCOM::GetCatalogDescriptor()->Init();
    for (int32_t id : {2007, 2009, 2011, 2013, 2014, 2015, 2016, 2017, 2019, 2022, 2023, 2024, 2039, 2048, 2049, 2050,
                       2064, 2067, 2072, 2090, 2107, 2108, 2109, 2110}) {
      auto& descriptor = Entities()[id];
      if (descriptor == nullptr) {
        descriptor = std::make_unique<KCOM::COMMUNICATOR_DESCRIPTOR>(
            VYN_STRING(""), id, nullptr, static_cast<int32_t>(sizeof(FAKE_ENTITY)), &InitEntity, VYN_STRING(""),
            ENTITY_ABC::GetClassDescriptor());
      }
      // A stand-in is in the class list only while its test runs (see
      // TearDown).
      Relist(descriptor.get());
      descriptor->Init();
      // Lookups by class id find the stand-in, not the engine's own class of
      // that id, until the test ends: the entry it replaced comes back then.
      KCOM::CLASS_DESCRIPTOR* replaced = KCOM::GetClassIdTableEntry(id);
      if (replaced != descriptor.get()) m_replacedIds[id] = replaced;
      KCOM::SetClassIdTableEntry(descriptor.get());
    }
    if (s_boneNodes == nullptr)
      s_boneNodes = std::make_unique<KCOM::COMMUNICATOR_DESCRIPTOR>(
          VYN_STRING(""), BONE_NODE_CLASS, nullptr, static_cast<int32_t>(sizeof(BONE_NODE)), &InitBoneNode,
          VYN_STRING(""), NODE::GetClassDescriptor());
    Relist(s_boneNodes.get());
    s_boneNodes->Init();
    m_database = std::make_unique<FAKE_DATABASE>();
    // The display manager is handed the address of a fixture member, so TearDown destroys the
    // manager while the fixture still exists.
    DISPLAY_MANAGER::GetInstance()->SetRenderStates(&m_states);
  }

  void TearDown() override {
    // Fathers and children hold each other: the objects are freed without
    // their references being released one by one.
    SetComInstanceReleaseDisabled(true);
    M3D::NODE_MANAGER::Destroy();
    M3D::LIGHTSET_MANAGER::Destroy();
    m_held.clear();
    DropClassHandles(NODE::GetClassDescriptor());
    DropClassHandles(s_boneNodes.get());
    DropClassHandles(M3D::NODE_MAPPER::GetClassDescriptor());
    DropClassHandles(ZONE::GetClassDescriptor());
    DropClassHandles(SCENE_GRAPH::GetClassDescriptor());
    DropClassHandles(KCOM::GetCatalogDescriptor());
    // The stand-ins leave the class list too: a later InitAllClassDescriptors
    // would otherwise put them in the class-id table over the engine's own
    // classes of their ids for the rest of the process.
    for (auto& [id, descriptor] : Entities()) {
      DropClassHandles(descriptor.get());
      KCOM::ClearClassIdTableEntry(descriptor.get());
      RemoveClassDescriptor(descriptor.get());
    }
    RemoveClassDescriptor(s_boneNodes.get());
    for (auto& [id, replaced] : m_replacedIds)
      if (replaced != nullptr) KCOM::SetClassIdTableEntry(replaced);
    m_replacedIds.clear();
    SetComInstanceReleaseDisabled(false);
    DISPLAY_MANAGER::Destroy();
    FILES_MANAGER::Release();
    // The database goes only after the objects and managers that may have been using it.
    m_database.reset();
    DATABASE::DeleteDynamicDatabase();
    DATABASE_SERVICE::SetDatabankEnabled(m_wasEnabled);
  }

  // A new run-time object of the class, held by the fixture.
  COM_INSTANCE New(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
    COM_INSTANCE reference(descriptor->CreateInstance());
    // The extra reference keeps the object alive even when the caller ignores the returned one, as
    // callers that keep only a raw pointer do.
    m_held.push_back(reference);
    return reference;
  }
  // The id must be one that SetUp registered: for any other, the map lookup inserts a null
  // descriptor, which New then dereferences.
  COM_INSTANCE NewEntity(int32_t classId) { return New(Entities()[classId].get()); }
  FAKE_ENTITY* Fake(const COM_INSTANCE& entity) {
    return dynamic_cast<FAKE_ENTITY*>(entity.GetCommunicatorConst());
  }
  // A node carrying a new entity of the class (none for 0).
  NODE* NewNode(int32_t entityClassId = 0, COM_INSTANCE* out = nullptr) {
    COM_INSTANCE node = New(NODE::GetClassDescriptor());
    NODE* n = NODE::From(node);
    if (entityClassId == ZONE::CLASS_ID)
      n->SetEntityReference(New(ZONE::GetClassDescriptor()));
    else if (entityClassId == SCENE_GRAPH::CLASS_ID)
      n->SetEntityReference(New(SCENE_GRAPH::GetClassDescriptor()));
    else if (entityClassId != 0)
      n->SetEntityReference(NewEntity(entityClassId));
    if (out != nullptr) *out = node;
    return n;
  }
  BONE_NODE* NewBoneNode() { return dynamic_cast<BONE_NODE*>(NODE::From(New(s_boneNodes.get()))); }
  static COM_INSTANCE Ref(NODE* node) { return COM_INSTANCE(node->GetHandle()); }
  // A second object of the handle of the handle's own object (as a databank
  // copy would be), which takes its place: the object's references are
  // released, and it goes. The copy is the handle's object afterwards.
  template <class T>
  static T* ReleasedForACopy(T* object) {
    // The copy joins the handle before the old object leaves it, so the handle is never without an
    // object. The references are released while the old object is still whole. The pointer passed
    // in is dangling on return; go on with the returned one.
    KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = T::GetClassDescriptor();
    COM_HANDLE* handle = object->GetHandle();
    T* copy = new (descriptor->AllocateInstance()) T(descriptor, handle);
    handle->AppendCopy(copy);
    object->ReleaseReferences();
    handle->RemoveCopy(object);
    // Converted to the COMMUNICATOR base before it becomes a void pointer, because destruct
    // callbacks such as DestructBoneNode cast back from exactly that type.
    KCOM::COMMUNICATOR* released = object;
    // Destroying and freeing are two steps, mirroring AllocateInstance and the placement new
    // above.
    descriptor->CallMethod(KCOM::METHOD_DESTRUCT, released, nullptr, nullptr);
    descriptor->FreeInstance(released);
    return copy;
  }
  static ZONE* ZoneOf(NODE* node) { return dynamic_cast<ZONE*>(node->GetEntity()); }
  static FAKE_ENTITY* FakeOf(NODE* node) { return dynamic_cast<FAKE_ENTITY*>(node->GetEntity()); }
  // A zone node whose box spans [lo, hi] on every axis.
  NODE* NewZoneNode(float lo, float hi) {
    NODE* node = NewNode(ZONE::CLASS_ID);
    // NewZoneNode(-1, 1) gives a cube from (-1, -1, -1) to (1, 1, 1). lo should not exceed hi.
    ZoneOf(node)->SetBox(KCORE::AABB(lo, lo, lo, hi, hi, hi));
    return node;
  }

  RECORDING_STATES m_states;
  std::unique_ptr<FAKE_DATABASE> m_database;
  std::vector<COM_INSTANCE> m_held;
  bool m_wasEnabled = true;
  // The class-id entries the stand-in entities replaced, by id.
  std::map<int32_t, KCOM::CLASS_DESCRIPTOR*> m_replacedIds;
};

// The tolerance is absolute and applies to each element by itself. The checks do not stop the
// test, so one call reports every element that differs, by row and column.
inline void ExpectMatrixNear(const MATRIX& a, const MATRIX& b, float tolerance = 1e-4f, const char* what = "") {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      EXPECT_NEAR(a.m[r][c], b.m[r][c], tolerance) << what << ": element " << r << "," << c;
}

inline MATRIX Translation(float x, float y, float z) {
  MATRIX m = MATRIX::IDENTITY;
  m.SetTranslation(VECTOR(x, y, z));
  return m;
}

// The stream form of a matrix: 16 floats from the last element back.
inline BYTES& MatrixBytes(BYTES& bytes, const MATRIX& m) {
  // Element 15 is written first and element 0 last. The same buffer is returned, so calls can be
  // chained.
  for (int i = 15; i >= 0; --i) bytes.Float(m.Data()[i]);
  return bytes;
}

// A stored node: its "NODE    " chunk (version 1).
inline std::vector<uint8_t> NodeChunk(int32_t flags, const MATRIX& local, const MATRIX& global, int32_t fatherClass,
                                      int32_t fatherId, int32_t entityClass, int32_t entityId) {
  // The order is fixed: flags, the 16 floats of the local matrix, the 16 of the global one, then
  // the father and the entity, each as class id followed by object id. Swapping any two would
  // still give a chunk of the same length, only with wrong values.
  BYTES bytes;
  bytes.Int(flags);
  MatrixBytes(bytes, local);
  MatrixBytes(bytes, global);
  bytes.Int(fatherClass).Int(fatherId).Int(entityClass).Int(entityId);
  return OBJECT_DATA().Chunk("NODE    ", 1, bytes);
}

// A fixture over BASE (a scene fixture) whose objects also come from
// databanks stored in its database: the databank classes are ready, the
// loaded databanks are unloaded at the end.
template <typename BASE>
class DATABANK_FIXTURE : public BASE {
 protected:
  void SetUp() override {
    // The base goes first, because it installs the class-id table and enables databanks before the
    // databank classes are initialised.
    BASE::SetUp();
    KCOM::DATA_BANK::GetClassDescriptor()->Init();
    KCOM::DATA_BANK_RAW::GetClassDescriptor()->Init();
    KCOM::DATA_BANK_IDX::GetClassDescriptor()->Init();
    // Saved so that TearDown can restore it; the tests themselves run with the database marked as
    // not connected.
    m_wasConnected = DATABASE_SERVICE::IsDatabaseConnect();
    DATABASE_SERVICE::SetDatabaseConnect(false);
  }
  void TearDown() override {
    // References to all loaded databanks are gathered first and unloaded afterwards, so the loaded
    // list is not being indexed while unloading may change it.
    std::vector<COM_INSTANCE> listed;
    for (int32_t i = 0; i < KCOM::DATA_BANK::GetLoadedListCount(); ++i)
      listed.emplace_back(KCOM::DATA_BANK::GetLoadedHandle(i));
    for (COM_INSTANCE& reference : listed) reference.GetHandle()->Unload();
    listed.clear();
    // The fixture's references are dropped here, ahead of the databank handles; the base clears
    // the same list again later, which is harmless on an empty vector. The "this->" is needed
    // because the member comes from a template parameter's class.
    this->m_held.clear();
    KCOM::DATA_BANK::ClearCurrent();
    DropClassHandles(KCOM::DATA_BANK_IDX::GetClassDescriptor());
    DropClassHandles(KCOM::DATA_BANK::GetClassDescriptor());
    DropClassHandles(KCOM::DATA_BANK_RAW::GetClassDescriptor());
    DATABASE_SERVICE::SetDatabaseConnect(m_wasConnected);
    // Comes last, since the base deletes the database that the databanks were stored in.
    BASE::TearDown();
  }
  COM_HANDLE* Handle(int32_t classId, int32_t objectId) {
    return this->m_database->CreateObjectHandle(classId, objectId, EmptyVynString(),
                                                KCOM::FindCommunicatorDescriptor(classId));
  }
  // The live object a databank bound, of that class and id; null when none.
  template <typename T>
  static T* Live(int32_t classId, int32_t objectId) {
    COM_HANDLE* handle = COM_SERVICE::FindHandle(classId, objectId);
    // An object of another type than T also gives null, so a null result alone does not prove that
    // nothing was loaded.
    return handle != nullptr ? dynamic_cast<T*>(handle->GetInstance()) : nullptr;
  }
  bool m_wasConnected = false;
};

}  // namespace VYN::TEST
