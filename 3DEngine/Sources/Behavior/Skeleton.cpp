/*
 * Ties a skin to the bones of the owner node and keeps what is derived from that pairing: skinned
 * groups, dynamic clusters, material lists and soft mesh registrations. BindSkin builds all of
 * these in a fixed order and DetachSkin takes them down, starting with the steps that still need
 * the skin reference. Once bound, BlendClusters turns the first list's clusters into matrices
 * relative to the owner node. Bounds and ray tests work from a cached box that is recomputed only
 * when marked dirty. Static objects at the top register the class, its script methods and the
 * reset hook.
 */
#include "3DEngine/Sources/Behavior/Skeleton.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "3DEngine/Sources/Behavior/BehaviorManager.h"
#include "3DEngine/Sources/Behavior/LodHier.h"
#include "3DEngine/Sources/Behavior/Skinning/Skin.h"
#include "3DEngine/Sources/Behavior/Skinning/SkinnedGroup.h"
#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/SceneGraph/Entities/Joint/Joint.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/SkinMesh.h"
#include "3DEngine/Sources/SceneGraph/Material/MaterialAbc.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "3DEngine/Sources/SceneGraph/Node/SklNode.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/RayCastParameters.h"
#include "KernelCore/Sources/Display/LightSource.h"
#include "KernelCore/Sources/Display/StaticClusterDatas.h"
#include "KernelCore/Sources/Math/Cylinder.h"
#include "KernelCore/Sources/Math/StaticCluster.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

// Declared ahead because the descriptor below takes its address, while the body needs names
// defined later.
void InitSkeletonClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_skeletonDescriptor(VYN_STRING(""), SKELETON::CLASS_ID, nullptr,
                                                   static_cast<int32_t>(sizeof(SKELETON)), &InitSkeletonClass,
                                                   VYN_STRING(""), ENTITY_ABC::GetClassDescriptor());

// Placement new: the memory belongs to the caller, which gets the object's size from the
// descriptor above. The arguments pointer is the handle of the new object.
int32_t ConstructSkeleton(void* self, void*, void* arguments) {
  new (self) SKELETON(&s_skeletonDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructSkeleton(void* self, void*, void*) {
  // The untyped pointer is read as the COMMUNICATOR base first and only then converted to
  // SKELETON, so the compiler can adjust the address if that base does not lie at the start of the
  // object.
  static_cast<SKELETON*>(static_cast<KCOM::COMMUNICATOR*>(self))->~SKELETON();
  return 0;
}

// Each method number gets its own plain function, since a bare function pointer cannot carry the
// number. The object arrives as a COM_INSTANCE; one that holds no skeleton is ignored, and the
// answer is 0 either way.
template <int32_t N>
int32_t SkeletonScriptMethod(void* self, void* result, void* arguments) {
  if (self == nullptr) return 0;
  auto* skeleton = dynamic_cast<SKELETON*>(static_cast<COM_INSTANCE*>(self)->GetCommunicator(0));
  if (skeleton != nullptr) skeleton->CallMethod(N, arguments, result);
  return 0;
}

// Expands to one registration per number from FIRST_METHOD to LAST_METHOD. Method 29 alone names a
// result class, because CallMethod answers it with a reference to the owner node.
template <int32_t... I>
void AddSkeletonMethods(KCOM::CLASS_DESCRIPTOR* descriptor, std::integer_sequence<int32_t, I...>) {
  (KSERV::AddScriptMethod(descriptor, SKELETON::FIRST_METHOD + I, &SkeletonScriptMethod<SKELETON::FIRST_METHOD + I>,
                          SKELETON::FIRST_METHOD + I == 29 ? JOINT::GetClassDescriptor() : nullptr),
   ...);
}

void InitSkeletonClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructSkeleton, &DestructSkeleton);
  descriptor->AddChunkReader("SKELETON", 1, &SKELETON::ReadChunkV1);
  AddSkeletonMethods(descriptor,
                     std::make_integer_sequence<int32_t, SKELETON::LAST_METHOD - SKELETON::FIRST_METHOD + 1>());
}

const KCORE::REGISTERED_IMAGE_LAYOUT s_skeletonImage(KCORE::IMAGE_FAMILY_CLASS, SKELETON::CLASS_ID,
                                                     SKELETON::IMAGE_SIZE, "SKELETON", &SKELETON::BuildImageLayout);

bool IsSpecialSlot(int32_t slot) { return slot >= 0 && slot < SKELETON::SPECIAL_SLOTS; }

// The per-frame reset of a skinned skeleton, run by the behaviour manager.
void ResetSkinnedSkeleton(SKELETON& skeleton) {
  // UpdateBoundingVolume does nothing until this mark is set, so the box is recomputed at most
  // once between two resets.
  skeleton.SetBoundsDirty(true);
  skeleton.SetLightsGathered(false);
  skeleton.ClearSkinnedGroupMarks();
}

// The value itself carries nothing; initialising it runs the lambda, which installs the hook
// during static initialisation without a call from elsewhere.
const bool s_skeletonResetInstalled = [] {
  BEHAVIOR_MANAGER::SetSkeletonResetHook(&ResetSkinnedSkeleton);
  return true;
}();

// Special slots of script methods 16 to 28, in method order.
constexpr int32_t kMethodSlots[] = {1, 3, 2, 5, 4, 10, 6, 11, 7, 12, 8, 13, 9};

// The item's mesh as an entity of the mesh classes, or null.
ENTITY_ABC* ItemMeshEntity(const SKIN_CLUSTER& item) {
  if (item.mesh.IsNull()) return nullptr;
  return dynamic_cast<ENTITY_ABC*>(item.mesh.GetCommunicator(0));
}

// Null for a missing pointer, an empty reference or an object that is not a material, so callers
// need a single test.
MATERIAL_ABC* MaterialOf(const COM_INSTANCE* reference) {
  if (reference == nullptr || reference->IsNull()) return nullptr;
  return dynamic_cast<MATERIAL_ABC*>(reference->GetCommunicator(0));
}

// Both lists of a skin, each item with its list number and its index there.
template <typename VISIT>
void ForEachSkinItem(const SKIN& skin, VISIT visit) {
  for (int32_t list = 0; list < 2; ++list) {
    const std::vector<SKIN_CLUSTER*>& items = list == 0 ? skin.GetFirstList() : skin.GetSecondList();
    // A null item is passed over but still uses up its index, so the visitor receives the item's
    // real position in the list.
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i] != nullptr) visit(*items[i], list, int32_t(i));
  }
}

}  // namespace

SKELETON::SKELETON(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : ENTITY_ABC(descriptor, handle, KIND_SKELETON) {}

SKELETON::~SKELETON() {
  // DetachSkin comes first because it needs the skin to withdraw its blend shapes. It returns at
  // once when there is no skin reference, so the clusters and groups are deleted again below for
  // that case.
  DetachSkin();
  DeleteClusters();
  ClearSkinnedGroups();
  if (m_cylinder != nullptr) {
    // The cylinder is withdrawn from the solvers before it is deleted, so that they are not left
    // with a pointer to freed memory.
    if (PHYSICS_HOOKS* physics = PHYSICS_HOOKS::Get()) physics->RemoveColliderFromSolvers(m_cylinder);
    delete m_cylinder;
    m_cylinder = nullptr;
  }
}

KCOM::COMMUNICATOR_DESCRIPTOR* SKELETON::GetClassDescriptor() { return &s_skeletonDescriptor; }

void SKELETON::ReleaseReferences() {
  DetachSkin();
  DeleteClusters();
  // The groups were given the addresses of the light record vectors, so they go before those
  // vectors are emptied below.
  ClearSkinnedGroups();
  // Swapping with an empty vector gives the storage back, whereas clear() would keep the capacity.
  for (auto& list : m_itemMaterials) std::vector<std::vector<COM_INSTANCE>>().swap(list);
  for (auto& list : m_materials) std::vector<COM_INSTANCE>().swap(list);
  std::vector<COM_INSTANCE>().swap(m_softMeshes);
  std::vector<KCORE::LIGHT_SOURCE>().swap(m_dynamicLightRecords);
  std::vector<KCORE::LIGHT_SOURCE>().swap(m_staticLightRecords);
  if (m_cylinder != nullptr) {
    if (PHYSICS_HOOKS* physics = PHYSICS_HOOKS::Get()) physics->RemoveColliderFromSolvers(m_cylinder);
    delete m_cylinder;
    m_cylinder = nullptr;
  }
  for (COM_INSTANCE& instance : m_specialInstances) instance.Clear();
  for (SKL_CHILD*& bone : m_specialBones) bone = nullptr;
  std::vector<COM_INSTANCE>().swap(m_contactJoints);
  std::vector<float>().swap(m_contactHeights);
  std::vector<MATRIX>().swap(m_palette);
  std::vector<BONE>().swap(m_bones);
}

SKL_CHILD* SKELETON::GetSpecialBone(int32_t slot) const {
  return IsSpecialSlot(slot) ? m_specialBones[slot] : nullptr;
}

COM_INSTANCE* SKELETON::GetSpecialBoneInstance(int32_t slot) {
  return IsSpecialSlot(slot) ? &m_specialInstances[slot] : nullptr;
}

bool SKELETON::SetSpecialBoneInstance(const COM_INSTANCE& instance, int32_t slot) {
  if (!IsSpecialSlot(slot)) return false;
  m_specialInstances[slot] = instance;
  return true;
}

// Keeps the address of the record, not a copy. If the bone array is reallocated, the slot has to
// be registered again before it is used. Two bones naming the same slot leave the later one in
// place.
bool SKELETON::RegisterSpecialBone(SKL_CHILD& bone) {
  if (!IsSpecialSlot(bone.specialSlot)) return false;
  m_specialBones[bone.specialSlot] = &bone;
  return true;
}

// The two vectors run in parallel: entry i of the heights belongs to joint i, so they must grow
// together.
void SKELETON::AppendContactJoint(const COM_INSTANCE& joint, float height) {
  m_contactJoints.push_back(joint);
  m_contactHeights.push_back(height);
}

void SKELETON::ReadChunkV1(KCORE::IO_STREAM*, void*) {}

void SKELETON::InstanciateReferences(int32_t) { m_skin.InstanciateFromPackedID(); }

void SKELETON::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<SKELETON>;
  layout.AddField(FIELDS::VTable(0));
  layout.AddField(KCORE::BV_MEMBER_IMAGE_FIELD<SKELETON>::Volume<&SKELETON::m_box>(32, KCORE::AABB::IMAGE_SIZE));
  layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<SKELETON, &SKELETON::m_skin>(120));
  layout.AddField(FIELDS::Value<&SKELETON::m_scriptValue>(648));
  layout.AddField(FIELDS::Value<&SKELETON::m_screenCoverage>(652));
  layout.AddField(FIELDS::Bool<&SKELETON::m_shadowsEnabled>(656));
  layout.AddField(FIELDS::Bool<&SKELETON::m_shadowMark>(657));
  layout.AddField(FIELDS::Bool<&SKELETON::m_fadeShadowsByCoverage>(658));
  layout.AddField(FIELDS::Value<&SKELETON::m_coverageThreshold>(660));
}

// ---------------------------------------------------------------- skin

SKIN* SKELETON::GetSkinObject() const {
  COM_HANDLE* handle = m_skin.GetHandle();
  // Told by the class descriptor (every frame asks).
  return handle != nullptr ? KCOM::OfClass<SKIN>(handle->GetInstance()) : nullptr;
}

// The result is the address of the shape's COMMUNICATOR part. The type is lost in the void
// pointer, so the display manager must be given this same address when a shape is added and when
// it is removed.
void* SKELETON::FindBlendShape(int32_t i) {
  BLEND_SHAPE_ENTITY* shape = FindBlendShapeWithKey(i);
  return shape != nullptr ? static_cast<void*>(dynamic_cast<KCOM::COMMUNICATOR*>(shape)) : nullptr;
}

// Searches the first list only; if two shapes share a key, the earlier one is returned.
BLEND_SHAPE_ENTITY* SKELETON::FindBlendShapeWithKey(int32_t key) {
  const SKIN* skin = GetSkinObject();
  if (skin == nullptr) return nullptr;
  for (const SKIN_CLUSTER* item : skin->GetFirstList()) {
    if (item->kind != SKIN_CLUSTER::KIND_BLEND_SHAPE || item->mesh.IsNull()) continue;
    auto* shape = dynamic_cast<BLEND_SHAPE_ENTITY*>(item->mesh.GetCommunicator(0));
    if (shape != nullptr && shape->GetBlendShapeKey() == key) return shape;
  }
  return nullptr;
}

int32_t SKELETON::GetSkinMeshCount() const {
  const SKIN* skin = GetSkinObject();
  return skin != nullptr ? int32_t(skin->GetFirstList().size()) : 0;
}

COM_INSTANCE SKELETON::GetSkinMesh(int32_t i, int32_t& geometryCount) const {
  // Zeroed before any test, so a bad index gives an empty reference and 0, and an item whose mesh
  // is not a skin mesh gives its reference and 0.
  geometryCount = 0;
  const SKIN* skin = GetSkinObject();
  if (skin == nullptr || i < 0 || i >= int32_t(skin->GetFirstList().size())) return COM_INSTANCE();
  const SKIN_CLUSTER* item = skin->GetFirstList()[size_t(i)];
  if (const SKIN_MESH* mesh = item->GetSkinMesh()) geometryCount = mesh->GetGeometryCount();
  return item->mesh;
}

// Counts keys up from 0 and stops at the first one not found, so keys 0, 1 and 3 list only shapes
// 0 and 1. The lookup goes through the skin reference, so m_skin must be set before adding and
// still be set when removing.
void SKELETON::ListBlendShapes(bool add) {
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstancePointer();
  if (display == nullptr) return;
  for (int32_t key = 0; key < 0x10000; ++key) {
    void* shape = FindBlendShape(key);
    if (shape == nullptr) break;
    if (add)
      display->AddBlendShape(shape);
    else
      display->RemoveBlendShape(shape);
  }
}

void SKELETON::DeleteClusters() {
  for (auto& list : m_clusters) {
    for (DYNAMIC_CLUSTER* cluster : list) delete cluster;
    list.clear();
  }
}

void SKELETON::ClearSkinnedGroups() {
  for (auto& list : m_groups) {
    for (SKINNED_GROUP* group : list) delete group;
    list.clear();
  }
}

void SKELETON::ClearSkinnedGroupMarks() {
  for (auto& list : m_groups)
    for (SKINNED_GROUP* group : list) group->ClearSkinnedMark();
}

// Touches the groups of the first list only, and none when no skin is loaded.
void SKELETON::ClearSkinnedGroupLights() {
  if (GetSkinObject() == nullptr) return;
  for (SKINNED_GROUP* group : m_groups[FIRST_LIST]) group->ClearLights();
}

void SKELETON::BuildSkinnedGroups(const SKIN& skin) {
  m_needsDynamicLights = false;
  m_needsStaticLights = false;
  ForEachSkinItem(skin, [this](SKIN_CLUSTER& item, int32_t list, int32_t) {
    // Reset before the early returns, so -1 reliably means that the item has no group. Otherwise
    // the value is the group's position in m_groups for the same list.
    item.groupIndex = -1;
    if (!item.drawnAsGroup) return;
    const SKIN_MESH* mesh = item.GetSkinMesh();
    if (mesh == nullptr) return;
    SKINNED_GROUP_SETUP setup;
    const int32_t count = std::max(mesh->GetGeometryCount(), 0);
    for (int32_t g = 0; g < count; ++g) setup.geometries.push_back(mesh->GetGeometry(g));
    // The group receives pointers to the skeleton's own vectors rather than copies, so the groups
    // must not outlive them.
    setup.dynamicLights = &m_dynamicLightRecords;
    setup.staticLights = &m_staticLightRecords;
    // Null clusters are passed on as well, which keeps positions here equal to positions in the
    // item's cluster list.
    for (const KCORE::STATIC_CLUSTER* cluster : item.clusters) setup.matrixSources.push_back(cluster);
    const uint32_t flags = item.GetMeshFlags();
    setup.doubleSided = (flags & SKIN_MESH::FLAG_DOUBLE_SIDED) != 0;
    setup.staticLitOption = (flags & SKIN_MESH::FLAG_STATIC_LIT) != 0;
    // One element is added per geometry even when it has no material, so element g always belongs
    // to geometry g.
    for (int32_t g = 0; g < count; ++g) {
      SKINNED_GROUP_ELEMENT element;
      if (MATERIAL_ABC* material = MaterialOf(mesh->GetMaterialReference(g))) {
        const uint16_t materialFlags = material->GetMaterialFlags();
        element.shader = material->GetShader();
        element.dynamicLit = (materialFlags & MATERIAL_ABC::FLAG_DYNAMIC_LIT) != 0;
        element.staticLit = (materialFlags & MATERIAL_ABC::FLAG_STATIC_LIT) != 0;
        m_needsDynamicLights = m_needsDynamicLights || element.dynamicLit;
        m_needsStaticLights = m_needsStaticLights || element.staticLit;
        // A blended material is alpha tested only if it asks for it, and then with the fixed
        // reference 255. An unblended one is tested when it has its own reference, and uses that.
        // Both cases compare for equality.
        if ((materialFlags & MATERIAL_ABC::FLAG_BLENDED) != 0) {
          element.blended = true;
          if (material->IsAlphaTested()) {
            element.alphaTest = true;
            element.alphaReference = 255;
            element.alphaComparison = SKINNED_GROUP_ELEMENT::ALPHA_EQUAL;
          }
        } else if (material->HasOwnAlphaReference()) {
          element.alphaTest = true;
          element.alphaReference = material->GetAlphaReference();
          element.alphaComparison = SKINNED_GROUP_ELEMENT::ALPHA_EQUAL;
        }
        element.glow = (materialFlags & MATERIAL_ABC::FLAG_GLOW) != 0;
      }
      setup.elements.push_back(element);
    }
    if (item.kind == SKIN_CLUSTER::KIND_BLEND_SHAPE) {
      // The kind alone is not enough: the mesh must also really be a blend shape, or the weights
      // and data stay at their defaults.
      if (const auto* shape = dynamic_cast<const BLEND_SHAPE_ENTITY*>(mesh)) {
        setup.blendWeightCount = shape->GetTargetCount();
        setup.blendData = shape->GetBlendData();
      }
    }
    if (mesh->IsSoftBody()) setup.exchanger = mesh->GetParticleExchanger();
    SKINNED_GROUP* group = SKINNED_GROUP::Create(setup);
    if (group == nullptr) return;
    // Taken before the push: with two groups already in the list, the new one gets index 2.
    item.groupIndex = int32_t(m_groups[list].size());
    m_groups[list].push_back(group);
  });
}

// Builds two views of the same materials. The first holds each distinct material once per list, in
// the order met, and its positions are the indices ReplaceMaterialAt takes. The second, for skins
// not drawn as groups, holds a vector per visited item with one entry per geometry.
void SKELETON::BuildMaterialLists(const SKIN& skin) {
  ForEachSkinItem(skin, [this](const SKIN_CLUSTER& item, int32_t list, int32_t) {
    const SKIN_MESH* mesh = item.GetSkinMesh();
    for (int32_t g = 0, n = mesh != nullptr ? mesh->GetGeometryCount() : 0; g < n; ++g) {
      const COM_INSTANCE* material = mesh->GetMaterialReference(g);
      if (material == nullptr || material->IsNull()) continue;
      std::vector<COM_INSTANCE>& materials = m_materials[list];
      if (std::find(materials.begin(), materials.end(), *material) == materials.end()) materials.push_back(*material);
    }
  });
  if (skin.IsDrawnAsGroups()) return;
  ForEachSkinItem(skin, [this](const SKIN_CLUSTER& item, int32_t list, int32_t) {
    std::vector<COM_INSTANCE> materials;
    const SKIN_MESH* mesh = item.GetSkinMesh();
    if (!item.drawnAsGroup && mesh != nullptr)
      for (int32_t g = 0; g < mesh->GetGeometryCount(); ++g) {
        const COM_INSTANCE* material = mesh->GetMaterialReference(g);
        // A missing material is stored as an empty reference, so entry g still matches geometry g.
        materials.push_back(material != nullptr ? *material : COM_INSTANCE());
      }
    // Pushed even when empty, so an item drawn as a group still takes its place among the per-item
    // vectors.
    m_itemMaterials[list].push_back(std::move(materials));
  });
}

// Starts the two light flags afresh, so after BindSkin they hold this method's result, which
// counts the materials of every item that has a skin mesh and not only of items drawn as groups.
// One DYNAMIC_CLUSTER is then made per non-null static cluster.
void SKELETON::BuildDynamicClusters(const SKIN& skin) {
  m_needsDynamicLights = false;
  m_needsStaticLights = false;
  auto* bonesNode = dynamic_cast<SKL_NODE*>(m_owner);
  SKL_CHILD* bones = bonesNode != nullptr ? bonesNode->GetBones(0) : nullptr;
  const int32_t boneCount = bones != nullptr ? bonesNode->GetBoneCount(0) : 0;
  ForEachSkinItem(skin, [&](SKIN_CLUSTER& item, int32_t list, int32_t index) {
    // An item's clusters lie together from this index on. If the first item yields three clusters,
    // the second starts at 3; an item that yields none still gets the position where the next will
    // start.
    item.firstDynamicCluster = int32_t(m_clusters[list].size());
    SKIN_MESH* mesh = item.GetSkinMesh();
    if (mesh == nullptr) return;
    // The mapping is emptied first because AppendClusterSubsets adds to it below; otherwise
    // binding again would pile new subsets on old ones.
    mesh->ClearSubsetMapping();
    for (int32_t g = 0; g < mesh->GetGeometryCount(); ++g) {
      MATERIAL_ABC* material = MaterialOf(mesh->GetMaterialReference(g));
      if (material == nullptr) continue;
      m_needsDynamicLights = m_needsDynamicLights || (material->GetMaterialFlags() & MATERIAL_ABC::FLAG_DYNAMIC_LIT) != 0;
      m_needsStaticLights = m_needsStaticLights || (material->GetMaterialFlags() & MATERIAL_ABC::FLAG_STATIC_LIT) != 0;
    }
    // A skeleton of a plain node has no bone records to blend.
    if (bones == nullptr) return;
    // All bone indices of the item are checked before any cluster is created, so an item is bound
    // whole or not at all. With 30 bones the valid indices are 0 to 29. A non-empty cluster
    // without an index array is refused too, and logged as bone -1.
    for (const KCORE::STATIC_CLUSTER* cluster : item.clusters) {
      const int32_t* indices = cluster != nullptr ? cluster->GetIntegers() : nullptr;
      for (int32_t k = 0; cluster != nullptr && k < cluster->GetCount(); ++k)
        if (indices == nullptr || indices[k] < 0 || indices[k] >= boneCount) {
          LogWarning("SKELETON %d : skin item %d names bone %d of %d; the item is not bound",
                     GetHandle() != nullptr ? GetHandle()->GetObjectId() : -1, index,
                     indices != nullptr ? indices[k] : -1, boneCount);
          return;
        }
    }
    for (size_t c = 0; c < item.clusters.size(); ++c) {
      if (item.clusters[c] == nullptr) continue;
      // c is the position in the item's own cluster list, gaps included, so it can differ from the
      // position in m_clusters. The skeleton owns the new object until DeleteClusters.
      auto* cluster = new DYNAMIC_CLUSTER(item.clusters[c], index, int32_t(c), bones, boneCount);
      m_clusters[list].push_back(cluster);
      if (!item.drawnAsGroup) mesh->AppendClusterSubsets(*cluster, m_palette);
    }
  });
}

// The order matters. The old skin is detached while its reference still stands, and m_skin is set
// before the soft meshes and blend shapes, which find the skin through it. The bound mark is set
// last. A null skin only detaches.
void SKELETON::BindSkin(NODE* node, SKIN* skin) {
  DetachSkin();
  if (skin == nullptr) return;
  m_skin = COM_INSTANCE(skin->GetHandle());
  // Used when the handle gave an empty reference: the skin is then referred to directly through
  // its communicator part.
  if (m_skin.IsNull()) m_skin = COM_INSTANCE(static_cast<const KCOM::COMMUNICATOR*>(skin));
  RegisterSoftMeshes(node);
  BuildSkinnedGroups(*skin);
  BuildMaterialLists(*skin);
  m_boundSkin = skin;
  ListBlendShapes(true);
  if (BEHAVIOR_MANAGER* manager = BEHAVIOR_MANAGER::GetInstancePointer()) manager->AddSkinnedSkeleton(this);
  DeleteClusters();
  BuildDynamicClusters(*skin);
  skin->SetBound(true);
}

// Does only part of the work of BindSkin: the dynamic clusters, the blend shape listing and
// m_boundSkin are left alone. A reference whose skin is not loaded is stored all the same, with no
// groups or materials built.
void SKELETON::AttachSkin(NODE* node, const COM_INSTANCE& skin) {
  m_skin = skin;
  RegisterSoftMeshes(node);
  if (SKIN* object = GetSkinObject()) {
    BuildSkinnedGroups(*object);
    BuildMaterialLists(*object);
  }
}

void SKELETON::EnsureSkinBound() {
  SKIN* skin = GetSkinObject();
  // The bound flag lives in the skin and may have been set by another skeleton, so the skin must
  // also be the one this skeleton bound itself.
  if (skin == nullptr || (skin->IsBound() && skin == m_boundSkin)) return;
  BEHAVIOR_MANAGER::BindSkin(skin, m_owner);
}

void SKELETON::DetachSkin() {
  if (m_skin.IsNull()) return;
  // Must come before the reference is cleared, because the shapes to withdraw are looked up
  // through the skin.
  ListBlendShapes(false);
  if (BEHAVIOR_MANAGER* manager = BEHAVIOR_MANAGER::GetInstancePointer()) manager->RemoveSkinnedSkeleton(this);
  DeleteClusters();
  ClearSkinnedGroups();
  for (auto& list : m_itemMaterials) list.clear();
  // A reference that does not lead to a loaded SKIN is kept, so it can still be resolved later.
  if (GetSkinObject() != nullptr) m_skin.Clear();
  m_boundSkin = nullptr;
  // Works from its own list of mesh references, so it can run after the skin reference is gone.
  UnregisterSoftMeshes();
}

// Entry i of the result belongs to cluster i of the first list. Without a loaded skin or an owner
// the vector is resized but no matrix is computed.
void SKELETON::BlendClusters(std::vector<MATRIX>& out) const {
  out.resize(m_clusters[FIRST_LIST].size());
  const SKIN* skin = GetSkinObject();
  if (skin == nullptr || m_owner == nullptr) return;
  // The clusters' records lie apart in the heap, and a frame's vertex
  // streams have pushed them out of the caches since the last blend: they
  // are asked for a level at a time (the clusters; their static clusters;
  // the static clusters' bone indices, weights and vertex list records; the
  // lists' runs), so that each level's misses overlap instead of coming one
  // after another in the blend below and in the transforms of the clusters
  // that follow it, which read the list records and their runs first. Only
  // the static clusters of items the skin still has are read, as the blend
  // reads them.
  const std::vector<DYNAMIC_CLUSTER*>& clusters = m_clusters[FIRST_LIST];
  for (const DYNAMIC_CLUSTER* cluster : clusters) __builtin_prefetch(cluster);
  for (const DYNAMIC_CLUSTER* cluster : clusters) __builtin_prefetch(cluster->GetStaticCluster());
  for (const DYNAMIC_CLUSTER* cluster : clusters) {
    const KCORE::STATIC_CLUSTER* bones = cluster->GetStaticCluster();
    if (bones == nullptr || skin->GetItem(cluster->GetItemIndex()) == nullptr) continue;
    __builtin_prefetch(bones->GetIntegers());
    __builtin_prefetch(bones->GetFloats());
    __builtin_prefetch(bones->GetData());
  }
  for (const DYNAMIC_CLUSTER* cluster : clusters) {
    const KCORE::STATIC_CLUSTER* bones = cluster->GetStaticCluster();
    if (bones == nullptr || bones->GetData() == nullptr || skin->GetItem(cluster->GetItemIndex()) == nullptr) continue;
    bones->GetData()->PrefetchRuns();
  }
  MATRIX inverse;
  // Inverted once for the whole pass, since every cluster is blended relative to the same owner
  // node.
  inverse.SetInverseAffine(m_owner->GetGlobalMatrix());
  for (size_t i = 0; i < out.size(); ++i) {
    const DYNAMIC_CLUSTER& cluster = *clusters[i];
    const SKIN_CLUSTER* item = skin->GetItem(cluster.GetItemIndex());
    // The slot is skipped, not removed, so the later matrices keep their cluster's index.
    if (item == nullptr) continue;
    const SKIN_MESH* mesh = item->GetSkinMesh();
    cluster.ComputeMatrix(inverse, m_palette, *item, out[i], mesh != nullptr && mesh->IsSoftBodyWorldSpace());
  }
}

// ---------------------------------------------------------------- soft meshes

void SKELETON::UnregisterSoftMeshes() {
  PHYSICS_HOOKS* physics = PHYSICS_HOOKS::Get();
  for (const COM_INSTANCE& mesh : m_softMeshes) {
    COM_HANDLE* handle = mesh.GetHandle();
    auto* entity = handle != nullptr ? dynamic_cast<ENTITY_ABC*>(handle->GetInstance()) : nullptr;
    if (physics != nullptr && entity != nullptr) physics->ReleaseMesh(*entity, nullptr);
  }
  // Emptied even when there are no physics hooks, so a later call cannot release the same meshes
  // twice.
  m_softMeshes.clear();
}

// Starts by releasing the previous registrations, so it can be repeated without registering a mesh
// twice. Special bones have to be registered beforehand, as an anchor whose slot is empty adds no
// colliders.
void SKELETON::RegisterSoftMeshes(NODE* node) {
  UnregisterSoftMeshes();
  const SKIN* skin = GetSkinObject();
  if (skin == nullptr) return;
  PHYSICS_HOOKS* physics = PHYSICS_HOOKS::Get();
  for (const SKIN_CLUSTER* item : skin->GetFirstList()) {
    SKIN_MESH* mesh = item->GetSkinMesh();
    ENTITY_ABC* entity = ItemMeshEntity(*item);
    if (mesh == nullptr || entity == nullptr || !mesh->IsSoftBody()) continue;
    // Recorded whether or not physics hooks exist, because SuspendSoftMeshes and ResumeSoftMeshes
    // walk this list too.
    m_softMeshes.push_back(item->mesh);
    if (physics != nullptr)
      physics->RegisterMesh(*entity, node != nullptr ? node->GetGlobalMatrix() : MATRIX::IDENTITY, 1, true);
    for (int32_t slot : mesh->GetSoftBodyAnchors()) {
      const SKL_CHILD* bone = GetSpecialBone(slot);
      if (bone == nullptr || bone->colliders == nullptr) continue;
      // The mesh is given the address of the bone's global matrix, not its value, so the bone
      // record must stay in place for as long as the mesh uses it.
      for (KCORE::BOUNDING_VOLUME* volume : *bone->colliders) mesh->AddSoftBodyColliderVolume(&bone->global, volume);
    }
  }
}

// The flag pairs this with ResumeSoftMeshes: a second call in a row returns at once and does not
// update the geometry again.
void SKELETON::SuspendSoftMeshes() {
  if (!m_softMeshesActive) return;
  for (const COM_INSTANCE& reference : m_softMeshes)
    if (auto* mesh = dynamic_cast<SKIN_MESH*>(reference.IsNull() ? nullptr : reference.GetCommunicator(0)))
      mesh->UpdateSoftBodyGeometry();
  m_softMeshesActive = false;
}

void SKELETON::ResumeSoftMeshes() {
  if (m_softMeshesActive) return;
  for (const COM_INSTANCE& reference : m_softMeshes)
    if (auto* mesh = dynamic_cast<SKIN_MESH*>(reference.IsNull() ? nullptr : reference.GetCommunicator(0)))
      mesh->RefreshSoftBody();
  m_softMeshesActive = true;
}

// ---------------------------------------------------------------- materials

void SKELETON::ReplaceMaterial(const COM_INSTANCE& old, const COM_INSTANCE& replacement) {
  const SKIN* skin = GetSkinObject();
  if (skin == nullptr) return;
  // The distinct list is updated for both ways of drawing, so the indices used by
  // ReplaceMaterialAt go on naming the current materials.
  for (COM_INSTANCE& material : m_materials[FIRST_LIST])
    if (material == old) material = replacement;
  if (skin->IsDrawnAsGroups()) {
    MATERIAL_ABC* oldMaterial = MaterialOf(&old);
    MATERIAL_ABC* newMaterial = MaterialOf(&replacement);
    const KCORE::SHADER_ABC* oldShader = oldMaterial != nullptr ? oldMaterial->GetShader() : nullptr;
    KCORE::SHADER_ABC* newShader = newMaterial != nullptr ? newMaterial->GetShader() : nullptr;
    // Groups were built with the materials' shaders and not with the materials, so here the swap
    // is made by shader. A material that is empty or of another class counts as a null shader.
    for (SKINNED_GROUP* group : m_groups[FIRST_LIST]) group->ReplaceShader(oldShader, newShader);
    return;
  }
  for (std::vector<COM_INSTANCE>& materials : m_itemMaterials[FIRST_LIST])
    for (COM_INSTANCE& material : materials)
      if (material == old) material = replacement;
}

void SKELETON::ReplaceMaterialAt(const COM_INSTANCE& replacement, int32_t index) {
  if (index < 0 || index >= int32_t(m_materials[FIRST_LIST].size())) return;
  // A copy is needed. ReplaceMaterial overwrites this very entry, and a reference to it would turn
  // into the replacement halfway through, so later entries would no longer match the old material.
  const COM_INSTANCE old = m_materials[FIRST_LIST][size_t(index)];
  ReplaceMaterial(old, replacement);
}

// ---------------------------------------------------------------- bounds

float SKELETON::GetBoundsMargin() const {
  const COM_HANDLE* handle = m_skin.GetHandle();
  // The margin depends on the object id in the skin reference, so the skin need not be loaded: id
  // 142 gives 150, and an unlisted id or an empty reference gives 15.
  switch (handle != nullptr ? handle->GetObjectId() : -1) {
    case 34:
    case 132: return 50.0f;
    case 142: return 150.0f;
    case 296: return 500.0f;
    default: return 15.0f;
  }
}

// The margin and the bones are read only while the box is marked dirty. For a node that is not an
// SKL_NODE the box keeps its old extent, yet the mark is cleared all the same.
void SKELETON::UpdateBoundingVolume(NODE* node) {
  if (!m_boundsDirty) return;
  if (auto* bones = KCOM::OfClass<SKL_NODE>(node)) {
    m_box.SetEmpty();
    bones->ComputeBonesBoundingVolume(m_box, GetBoundsMargin());
  }
  m_boundsDirty = false;
}

// Makes a box 60 units wide in x and z around the node, without touching m_box. With no bone in
// slot 1, a node at y 100 gives 100 to 280. With that bone at y 270, the top becomes 295.
void SKELETON::ComputeBoundingBox(KCORE::AABB& box, NODE* node) const {
  const SKL_CHILD* reference = GetSpecialBone(1);
  float bottom = 0.0f, top = 180.0f;
  VECTOR position(0.0f, 0.0f, 0.0f);
  if (node != nullptr) position = node->GetGlobalPosition();
  if (reference != nullptr) {
    top = reference->global.m[3][1] + 25.0f;
    bottom = position.y;
    // A bone far enough below the node would turn the box upside down: bone y 50 and node y 100
    // give top 75 and bottom 100, which are exchanged.
    if (top < bottom) std::swap(top, bottom);
  } else if (node != nullptr) {
    bottom += position.y;
    top += position.y;
  }
  const float x = node != nullptr ? position.x : 0.0f;
  const float z = node != nullptr ? position.z : 0.0f;
  box.SetMinMax(x - 30.0f, x + 30.0f, bottom, top, z - 30.0f, z + 30.0f);
}

KCORE::CYLINDER* SKELETON::GetBoundingCylinder(NODE* node) {
  const VECTOR position = node != nullptr ? node->GetGlobalPosition() : VECTOR(0.0f, 0.0f, 0.0f);
  const VECTOR up(0.0f, 1.0f, 0.0f);
  if (m_cylinder == nullptr) {
    // Created on first use and owned by the skeleton. This first cylinder has a fixed height of
    // 200 and does not look at the bone.
    m_cylinder = new KCORE::CYLINDER(position, up, 30.0f, 200.0f);
    return m_cylinder;
  }
  const SKL_CHILD* reference = GetSpecialBone(1);
  // When a refresh would write the values already there, the cylinder is returned untouched.
  if (reference != nullptr && IsCylinderInPlace(position, reference->global.m[3][1] + 30.0f)) return m_cylinder;
  m_cylinder->Set(position, up, BOUNDING_CYLINDER_RADIUS, m_cylinder->GetHeight());
  if (reference == nullptr) return nullptr;
  m_cylinder->SetHeight(reference->global.m[3][1] + 30.0f);
  return m_cylinder;
}

bool SKELETON::IsCylinderInPlace(const VECTOR& position, float height) const {
  // Bit for bit what the refresh would write: the base, radius and height,
  // an upright axis, and side axes that turning by no angle keeps as they
  // are (it would make a negative zero positive).
  auto same = [](const void* a, const void* b, size_t size) { return std::memcmp(a, b, size) == 0; };
  const float radius = BOUNDING_CYLINDER_RADIUS;
  const float upright[3] = {0.0f, 1.0f, 0.0f};
  const VECTOR& base = m_cylinder->GetBase();
  const VECTOR& axis = m_cylinder->GetAxis();
  // The coordinates are copied into plain arrays so that the byte comparison does not depend on
  // how VECTOR is laid out.
  const float here[3] = {position.x, position.y, position.z}, was[3] = {base.x, base.y, base.z};
  const float along[3] = {axis.x, axis.y, axis.z};
  const float r = m_cylinder->GetRadius(), h = m_cylinder->GetHeight();
  // Comparing bytes is stricter than ==, which would take 0.0 and -0.0 as equal.
  if (!same(here, was, sizeof(here)) || !same(along, upright, sizeof(along)) || !same(&r, &radius, sizeof(r)) ||
      !same(&h, &height, sizeof(h)))
    return false;
  for (const VECTOR* side : {&m_cylinder->GetXAxis(), &m_cylinder->GetYAxis()})
    for (float v : {side->x, side->y, side->z})
      if (v == 0.0f && std::signbit(v)) return false;
  return true;
}

// ---------------------------------------------------------------- hits

bool SKELETON::RayCast(RAY_CAST_PARAMETERS& query, bool* descend) {
  if (descend != nullptr) *descend = true;
  const SKIN* skin = GetSkinObject();
  if (skin == nullptr) return false;
  float distance = 0.0f;
  if (!m_box.IntersectRayDistance(query.ray, distance) || distance > query.bestDistance) return false;
  MATRIX inverse;
  // The ray is brought into the space of the query's transform, not that of the owner's matrix.
  // The origin moves as a point and the direction as a vector, so translation does not affect the
  // direction.
  inverse.SetInverseAffine(query.transform);
  RAY local;
  inverse.TransformPoint(query.ray.origin, local.origin);
  inverse.TransformVector(query.ray.direction, local.direction);
  return skin->RayTest(query, local);
}

// ---------------------------------------------------------------- script methods

int32_t SKELETON::GetSpecialBoneIndex(int32_t slot) const {
  const SKL_CHILD* bone = GetSpecialBone(slot);
  return bone != nullptr ? bone->index : -1;
}

void SKELETON::CallMethod(int32_t number, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER reader(arguments);
  if (number >= 16 && number <= 28) {
    // Method 19 reads entry 3 of the table, which is slot 5. The table has 13 entries for the 13
    // numbers 16 to 28, so a change to the range tested above needs a matching change there.
    KSERV::StoreResult(result, GetSpecialBoneIndex(kMethodSlots[number - 16]));
    return;
  }
  switch (number) {
    case 29:
      // Without an owner the script gets an empty reference.
      KSERV::StoreReferenceResult(result, COM_INSTANCE(m_owner != nullptr ? m_owner->GetHandle() : nullptr));
      return;
    case 30: m_scriptValue = reader.Int(); return;
    case 31: KSERV::StoreResult(result, m_scriptValue); return;
    case 32: return;
    case 33: KSERV::StoreResult(result, 0.0f); return;
    default: return;
  }
}

}  // namespace VYN::M3D
