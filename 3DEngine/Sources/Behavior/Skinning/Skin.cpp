/*
 * A skin owns two lists of items, each tying a mesh to the static clusters that weight its
 * vertices. The items arrive either from stream chunks, parsed into temporary owners and handed
 * over only when the whole chunk is good, or from a stored image decoded through field layouts. At
 * display time an item passes ambients and node flags to its mesh, while dynamic clusters blend
 * bone and palette matrices into one matrix per cluster. Ray tests, vertex remapping and the
 * blend-shape query look at the first list only. The lists hold raw pointers that FreeItems
 * deletes, so each item must belong to one skin.
 */
#include "3DEngine/Sources/Behavior/Skinning/Skin.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_set>
#include <new>

#include "3DEngine/Sources/Behavior/LodHier.h"
#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshServices.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/SkinMesh.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/RayCastParameters.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/StaticCluster.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

// Declared ahead because the descriptor below needs its address, while its body needs functions
// that refer to the descriptor.
void InitSkinClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR s_skinDescriptor(VYN_STRING(""), SKIN::CLASS_ID, nullptr,
                                                         static_cast<int32_t>(sizeof(SKIN)), &InitSkinClass,
                                                         VYN_STRING(""), KCOM::GetCommunicatorContainerDescriptor());

int32_t ConstructSkin(void* self, void*, void* arguments) {
  // The object is built in storage supplied by the caller; DestructSkin likewise runs the
  // destructor without freeing that storage.
  new (self) SKIN(&s_skinDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructSkin(void* self, void*, void*) {
  // The raw pointer is turned into the base class first and only then into SKIN, as the base need
  // not lie at the start of the object.
  static_cast<SKIN*>(static_cast<KCOM::COMMUNICATOR*>(self))->~SKIN();
  return 0;
}

// Method 16: whether a first-list item is a blend-shape mesh.
int32_t SkinHasBlendShapeMethod(void* self, void* result, void*) {
  // Without an instance the result is left unwritten; an instance that is not a skin stores false.
  if (self == nullptr) return 0;
  auto* skin = dynamic_cast<SKIN*>(static_cast<COM_INSTANCE*>(self)->GetCommunicator(0));
  KSERV::StoreBoolResult(result, skin != nullptr && skin->HasBlendShapeItem());
  return 0;
}

void ReadSkinInfo(KCORE::IO_STREAM* stream, void* instance) {
  auto* skin = dynamic_cast<SKIN*>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (stream != nullptr && skin != nullptr) skin->ReadInfo(*stream, 1);
}

// The reader callback receives no version number, so each registered version gets its own instance
// with the number built in.
template <int32_t VERSION>
void ReadSkinClusters(KCORE::IO_STREAM* stream, void* instance) {
  auto* skin = dynamic_cast<SKIN*>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (stream != nullptr && skin != nullptr) skin->ReadClusters(*stream, VERSION);
}

void InitSkinClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructSkin, &DestructSkin);
  descriptor->AddChunkReader("SKININFO", 1, &ReadSkinInfo);
  descriptor->AddChunkReader("SKINCLUS", 1, &ReadSkinClusters<1>);
  descriptor->AddChunkReader("SKINCLUS", 2, &ReadSkinClusters<2>);
  descriptor->AddChunkReader("SKINCLUS", 3, &ReadSkinClusters<3>);
  KSERV::AddScriptMethod(descriptor, 16, &SkinHasBlendShapeMethod);
}

const KCORE::REGISTERED_IMAGE_LAYOUT s_skinImage(KCORE::IMAGE_FAMILY_CLASS, SKIN::CLASS_ID, SKIN::IMAGE_SIZE, "SKIN",
                                                 &SKIN::BuildImageLayout);

// Meshes, blend shapes and the mesh variant; a reference to another class
// reads as null.
bool IsMeshClass(const COM_INSTANCE& reference) {
  const COM_HANDLE* handle = reference.GetHandle();
  // A reference without a handle passes, so an empty mesh reference is not taken for one of the
  // wrong class.
  if (handle == nullptr) return true;
  const int32_t id = handle->GetClassId();
  return id == CLASS_ID_MESH || id == CLASS_ID_BLEND_SHAPE || id == CLASS_ID_MESH_VARIANT;
}

using OWNED_ITEMS = std::vector<std::unique_ptr<SKIN_CLUSTER>>;

// count items of the version, each at least 24 bytes (kind, mesh, value and
// the two counts).
bool ReadSkinItems(KCORE::IO_STREAM& stream, int32_t version, bool drawnDefault, bool second, OWNED_ITEMS& items) {
  if (StreamBytesLeft(stream) < 4) return false;
  int32_t count = 0;
  stream.GetInt(count);
  if (count < 0 || int64_t(count) * 20 > StreamBytesLeft(stream)) return false;
  for (int32_t i = 0; i < count; ++i) {
    auto item = std::make_unique<SKIN_CLUSTER>();
    // On a failure the items read so far stay in the caller's list, whose owning pointers free
    // them.
    if (!item->Read(stream, version, drawnDefault)) return false;
    // Read does not touch this mark, so it is set here according to which list the item came from.
    item->secondList = second;
    items.push_back(std::move(item));
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------- SKIN_CLUSTER

SKIN_CLUSTER::SKIN_CLUSTER(const SKIN_CLUSTER& other) : kind(other.kind), mesh(other.mesh), value(other.value) {
  if (other.clusters.empty()) return;
  clusters.reserve(other.clusters.size());
  for (const KCORE::STATIC_CLUSTER* cluster : other.clusters)
    clusters.push_back(cluster != nullptr ? new KCORE::STATIC_CLUSTER(*cluster) : nullptr);
  integers = other.integers;
  drawnAsGroup = other.drawnAsGroup;
  secondList = other.secondList;
  version = other.version;
}

SKIN_CLUSTER::~SKIN_CLUSTER() {
  for (KCORE::STATIC_CLUSTER* cluster : clusters) delete cluster;
}

// Everything is parsed into locals and assigned only at the end, so a chunk that fails midway
// leaves the item as it was.
bool SKIN_CLUSTER::Read(KCORE::IO_STREAM& stream, int32_t chunkVersion, bool drawnDefault) {
  if (StreamBytesLeft(stream) < 24) return false;
  // The counts come from the stream and are checked against the bytes left before anything is
  // sized by them; the products are taken in 64 bits so that a huge count cannot wrap round and
  // pass.
  int32_t newKind = 0, newValue = 0, integerCount = 0, clusterCount = 0;
  stream.GetInt(newKind);
  COM_INSTANCE newMesh;
  ReadComInstance(stream, newMesh);
  // The item is kept with a null mesh, and the stream position stays right because the reference
  // was already read.
  if (!IsMeshClass(newMesh)) newMesh.Clear();
  stream.GetInt(newValue);
  stream.GetInt(integerCount);
  stream.GetInt(clusterCount);
  // Every cluster takes its count and its flag byte at least.
  if (clusterCount < 0 || int64_t(clusterCount) * 5 > StreamBytesLeft(stream)) return false;
  std::vector<std::unique_ptr<KCORE::STATIC_CLUSTER>> newClusters;
  for (int32_t i = 0; i < clusterCount; ++i) {
    auto cluster = std::make_unique<KCORE::STATIC_CLUSTER>();
    cluster->SetVersion(chunkVersion);
    if (!cluster->Read(stream)) return false;
    newClusters.push_back(std::move(cluster));
  }
  std::vector<int32_t> newIntegers;
  // A zero or negative count means no integers and is not an error.
  if (integerCount >= 1) {
    if (int64_t(integerCount) * 4 > StreamBytesLeft(stream)) return false;
    newIntegers.resize(size_t(integerCount));
    for (int32_t& v : newIntegers) stream.GetInt(v);
  }
  // Before version 3 the item has no byte of its own and follows the skin's setting; from version
  // 3 only the value 1 means drawn as a group.
  bool drawn = drawnDefault;
  if (chunkVersion >= 3) {
    if (StreamBytesLeft(stream) < 1) return false;
    uint8_t byte = 0;
    stream.GetUChar(byte);
    drawn = byte == 1;
  }
  kind = newKind;
  mesh = newMesh;
  value = newValue;
  // The old clusters are owned by the item and must go before the new ones take their place.
  for (KCORE::STATIC_CLUSTER* cluster : clusters) delete cluster;
  clusters.clear();
  for (auto& cluster : newClusters) clusters.push_back(cluster.release());
  integers = std::move(newIntegers);
  drawnAsGroup = drawn;
  version = chunkVersion;
  return true;
}

SKIN_MESH* SKIN_CLUSTER::GetSkinMesh() const {
  if (mesh.IsNull()) return nullptr;
  KCOM::COMMUNICATOR* object = mesh.GetCommunicator(0);
  if (object == nullptr) return nullptr;
  // The class descriptor names the object's class, and the interface lies at
  // the same place in every object of a class: searched for once a class.
  const KCOM::CLASS_DESCRIPTOR* descriptor = object->GetDescriptor();
  // An object without a descriptor is searched for every time, as there is nothing to file the
  // result under. A mesh of another class misses the cache and replaces what it held.
  if (descriptor == nullptr || descriptor != m_meshClass) {
    SKIN_MESH* found = dynamic_cast<SKIN_MESH*>(object);
    if (descriptor != nullptr) {
      m_meshClass = descriptor;
      // The distance in bytes from the object to its SKIN_MESH part is stored, not the pointer, so
      // it serves any object of the class. NO_SKIN_MESH remembers that the search failed, which
      // spares repeating it.
      m_meshOffset = found != nullptr ? reinterpret_cast<char*>(found) - reinterpret_cast<char*>(object) : NO_SKIN_MESH;
    }
    return found;
  }
  if (m_meshOffset == NO_SKIN_MESH) return nullptr;
  return reinterpret_cast<SKIN_MESH*>(reinterpret_cast<char*>(object) + m_meshOffset);
}

uint32_t SKIN_CLUSTER::GetMeshFlags() const {
  if (mesh.IsNull()) return 0;
  const auto* entity = EntityInterface<MESH_ENTITY>(mesh.GetCommunicator(0));
  return entity != nullptr ? entity->GetMeshFlags() : 0;
}

bool SKIN_CLUSTER::RayTest(RAY_CAST_PARAMETERS& query, const RAY& ray) const {
  SKIN_MESH* target = GetSkinMesh();
  if (target == nullptr) return false;
  const uint32_t flags = GetMeshFlags();
  if ((flags & SKIN_MESH::FLAG_NO_SKIN_HIT) != 0) return false;
  // Bit 0x2 of the query asks for front faces only, but a double-sided mesh is still tested on
  // both sides.
  const bool frontOnly = (query.mode & 0x2) != 0 && (flags & SKIN_MESH::FLAG_DOUBLE_SIDED) == 0;
  return target->AnyGeometryHit(query, ray, frontOnly);
}

namespace {
// Reads the first pointer of the display record, the same word 0 from which the skeleton takes its
// node.
NODE* SkinDisplayNode(void* context) { return context != nullptr ? *static_cast<NODE**>(context) : nullptr; }
}  // namespace

void SKIN_CLUSTER::Display(void* context, bool clipping, const COLOR_FLOAT& dynamicAmbient,
                           const COLOR_FLOAT& staticAmbient, int32_t item, uint32_t drawFlags,
                           const KCORE::AABB* box) const {
  SKIN_MESH* target = GetSkinMesh();
  if (target == nullptr) return;
  if (NODE* node = SkinDisplayNode(context)) {
    // The flags go to the node before the mesh draws and are not put back after, so each item must
    // set them anew. The two lower bits come from the skeleton's GetItemDrawFlags.
    node->SetFlag(0x80000, clipping);
    node->SetFlag(0x80, (drawFlags & 0x80) != 0);
    node->SetFlag(0x2000, (drawFlags & 0x2000) != 0);
  }
  // The ambients belong to the mesh, which other skeletons may share, so they are set right before
  // each draw.
  target->SetAmbientColours(dynamicAmbient, staticAmbient);
  target->DrawSkinItem(context, item);
  target->CastSkinItemShadowVolumes(context, box);
}

void SKIN_CLUSTER::DrawPart(void* context, bool clipping, const COLOR_FLOAT& dynamicAmbient,
                            const COLOR_FLOAT& staticAmbient, int32_t primitive) const {
  SKIN_MESH* target = GetSkinMesh();
  if (target == nullptr) return;
  if (NODE* node = SkinDisplayNode(context)) node->SetFlag(0x80000, clipping);
  target->SetAmbientColours(dynamicAmbient, staticAmbient);
  target->DrawSkinItemPart(context, primitive);
}

void SKIN_CLUSTER::SubmitShadowCaster(void* context, const KCORE::AABB& box, bool clipping,
                                      const COLOR_FLOAT& dynamicAmbient, const COLOR_FLOAT& staticAmbient) const {
  SKIN_MESH* target = GetSkinMesh();
  if (target == nullptr) return;
  if (NODE* node = SkinDisplayNode(context)) node->SetFlag(0x80000, clipping);
  target->SetAmbientColours(dynamicAmbient, staticAmbient);
  target->SubmitSkinItemShadowCaster(context, box);
}

// ---------------------------------------------------------------- DYNAMIC_CLUSTER

DYNAMIC_CLUSTER::DYNAMIC_CLUSTER(const KCORE::STATIC_CLUSTER* cluster, int32_t item, int32_t binding,
                                 SKL_CHILD* bones, int32_t boneCount)
    : m_cluster(cluster), m_item(item), m_binding(binding), m_bones(bones), m_boneCount(bones ? boneCount : 0) {}

const int32_t* DYNAMIC_CLUSTER::GetBoneIndices() const {
  return m_cluster != nullptr ? m_cluster->GetIntegers() : nullptr;
}

int32_t DYNAMIC_CLUSTER::GetCount() const { return m_cluster != nullptr ? m_cluster->GetCount() : 0; }

void DYNAMIC_CLUSTER::ComputeMatrix(const MATRIX& inverseNode, const std::vector<MATRIX>& palette,
                                    const SKIN_CLUSTER&, MATRIX& out, bool worldSpace) const {
  // The matrix is a running sum and must start at zero; a missing cluster therefore gives a zero
  // matrix.
  out = MATRIX::ZERO;
  if (m_cluster == nullptr) return;
  const int32_t count = m_cluster->GetCount();
  const int32_t* indices = m_cluster->GetIntegers();
  const float* weights = m_cluster->GetFloats();
  // Each entry as MATRIX's affine forms would compute it (t = B x inverse,
  // scaled; u = P x t; out += u), a row of four lanes at a time and kept in
  // registers: every lane gets the same products and sums in the same
  // order, so the same bits. The fourth lanes are left out of the result.
  const MATH_LANES i0 = LoadRow(inverseNode.m[0]), i1 = LoadRow(inverseNode.m[1]);
  const MATH_LANES i2 = LoadRow(inverseNode.m[2]), i3 = LoadRow(inverseNode.m[3]);
  MATH_LANES o0 = LoadRow(out.m[0]), o1 = LoadRow(out.m[1]), o2 = LoadRow(out.m[2]), o3 = LoadRow(out.m[3]);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t bone = indices[i];
    // An index outside the bones is skipped and its weight is not shared among the others, so the
    // sum then falls short.
    if (bone < 0 || bone >= m_boneCount) continue;
    const SKL_CHILD& record = m_bones[bone];
    // Bone matrices start at palette slot 1: a record index of 0 uses slot 1, and an index of -1
    // lands on slot 0 and is skipped. The sum is taken in 64 bits so that the largest index cannot
    // overflow.
    const int64_t slot = int64_t(record.index) + 1;
    if (slot < 1 || slot >= int64_t(palette.size())) continue;
    const MATRIX& b = record.global;
    MATH_LANES t0 = LoadRow(b.m[0]), t1 = LoadRow(b.m[1]), t2 = LoadRow(b.m[2]), t3 = LoadRow(b.m[3]);
    if (!worldSpace) {
      t0 = MATRIX::AffineRowLanes(t0, i0, i1, i2);
      t1 = MATRIX::AffineRowLanes(t1, i0, i1, i2);
      t2 = MATRIX::AffineRowLanes(t2, i0, i1, i2);
      // The row helper multiplies by the three axis rows only, so the translation row has to add
      // the inverse's own translation.
      t3 = MATRIX::AffineRowLanes(t3, i0, i1, i2) + i3;
    }
    const float w = weights[i];
    const MATH_LANES scale = {w, w, w, w};
    // The weight is applied to all four rows, translation included, so bones with weights 0.75 and
    // 0.25 also mix their positions in that ratio.
    t0 *= scale, t1 *= scale, t2 *= scale, t3 *= scale;
    const MATRIX& p = palette[size_t(slot)];
    o0 += MATRIX::AffineRowLanes(LoadRow(p.m[0]), t0, t1, t2);
    o1 += MATRIX::AffineRowLanes(LoadRow(p.m[1]), t0, t1, t2);
    o2 += MATRIX::AffineRowLanes(LoadRow(p.m[2]), t0, t1, t2);
    // As above, the translation is added by hand; t3 already carries the weight.
    o3 += MATRIX::AffineRowLanes(LoadRow(p.m[3]), t0, t1, t2) + t3;
  }
  const MATH_LANES zero = {0.0f, 0.0f, 0.0f, 0.0f};
  // Lanes 0 to 2 come from the sum and index 7 is the last lane of zero, so the fourth column is 0
  // in each row, the translation row included.
  StoreRow(out.m[0], __builtin_shufflevector(o0, zero, 0, 1, 2, 7));
  StoreRow(out.m[1], __builtin_shufflevector(o1, zero, 0, 1, 2, 7));
  StoreRow(out.m[2], __builtin_shufflevector(o2, zero, 0, 1, 2, 7));
  StoreRow(out.m[3], __builtin_shufflevector(o3, zero, 0, 1, 2, 7));
}

// ---------------------------------------------------------------- SKIN

SKIN::SKIN(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : COMMUNICATOR_CONTAINER(descriptor, handle) {}

// The destructor frees the items only; the meshes are references held through their handles.
SKIN::~SKIN() { FreeItems(); }

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* SKIN::GetDescriptor() { return &s_skinDescriptor; }

void SKIN::FreeItems() {
  for (SKIN_CLUSTER* item : m_first) delete item;
  for (SKIN_CLUSTER* item : m_second) delete item;
  m_first.clear();
  m_second.clear();
}

void SKIN::InstanciateReferences(int32_t value) {
  COMMUNICATOR_CONTAINER::InstanciateReferences(value);
  // AppendItem, ReadClusters and the image decoder put no null pointer into the lists, which lets
  // these loops use the items without a test.
  for (SKIN_CLUSTER* item : m_first) item->mesh.InstanciateFromPackedID();
  for (SKIN_CLUSTER* item : m_second) item->mesh.InstanciateFromPackedID();
}

void SKIN::ReleaseReferences() {
  COMMUNICATOR_CONTAINER::ReleaseReferences();
  // Only the mesh references are dropped. The items keep their clusters, and GetSkinMesh answers
  // null until a mesh is set again.
  for (SKIN_CLUSTER* item : m_first) item->mesh.Clear();
  for (SKIN_CLUSTER* item : m_second) item->mesh.Clear();
}

void SKIN::RemapClusterVertices() {
  for (SKIN_CLUSTER* item : m_first) {
    SKIN_MESH* target = item->GetSkinMesh();
    if (target == nullptr) continue;
    // A negative count is taken as zero, since converting it to an unsigned size would ask for an
    // enormous table.
    std::vector<KCORE::GEOMETRY_ABC*> geometries(size_t(std::max(target->GetGeometryCount(), 0)));
    for (size_t i = 0; i < geometries.size(); ++i) geometries[i] = target->GetGeometry(int32_t(i));
    for (KCORE::STATIC_CLUSTER* cluster : item->clusters)
      if (cluster != nullptr) cluster->RemapIndices(0, geometries.data(), int32_t(geometries.size()));
  }
}

bool SKIN::ReadInfo(KCORE::IO_STREAM& stream, int32_t) {
  if (StreamBytesLeft(stream) < 1) {
    LogWarning("SKIN %d : \"SKININFO\" chunk cut short", GetHandle() ? GetHandle()->GetObjectId() : -1);
    return false;
  }
  uint8_t byte = 0;
  stream.GetUChar(byte);
  // Only the value 1 sets the flag and any other clears it; the other bits are kept.
  m_flags = byte == 1 ? uint8_t(m_flags | FLAG_DRAWN_AS_GROUPS) : uint8_t(m_flags & ~FLAG_DRAWN_AS_GROUPS);
  return true;
}

bool SKIN::ReadClusters(KCORE::IO_STREAM& stream, int32_t version) {
  OWNED_ITEMS first, second;
  // Taken from m_flags as it stands now, so for versions 1 and 2 the SKININFO chunk must have been
  // read before this one to have an effect on the items.
  const bool drawn = IsDrawnAsGroups();
  bool read = ReadSkinItems(stream, version, drawn, false, first);
  // Version 1 holds a single list; from version 2 a second one follows it directly.
  if (read && version >= 2) read = ReadSkinItems(stream, version, drawn, true, second);
  if (!read) {
    LogWarning("SKIN %d : \"SKINCLUS\" version %d chunk refused: its counts do not fit in its bytes",
               GetHandle() ? GetHandle()->GetObjectId() : -1, version);
    return false;
  }
  // Only now does the skin take ownership. Items are added to those already there, so reading a
  // second chunk extends the lists.
  for (auto& item : first) m_first.push_back(item.release());
  for (auto& item : second) m_second.push_back(item.release());
  return true;
}

// The skin takes ownership and will delete the item, so it must come from new. Its secondList mark
// decides where it goes.
void SKIN::AppendItem(SKIN_CLUSTER* item) {
  if (item == nullptr) return;
  (item->secondList ? m_second : m_first).push_back(item);
}

SKIN_CLUSTER* SKIN::GetItem(int32_t index) const {
  if (index < 0) return nullptr;
  if (size_t(index) < m_first.size()) return m_first[size_t(index)];
  // Indices run on from the first list into the second: with 3 and 2 items, index 3 is the first
  // of the second list, 4 its last, and 5 gives null.
  const size_t rest = size_t(index) - m_first.size();
  return rest < m_second.size() ? m_second[rest] : nullptr;
}

bool SKIN::HasBlendShapeItem() const {
  for (const SKIN_CLUSTER* item : m_first)
    if (item->kind == SKIN_CLUSTER::KIND_BLEND_SHAPE) return true;
  return false;
}

bool SKIN::RayTest(RAY_CAST_PARAMETERS& query, const RAY& ray) const {
  // Stops at the first item that reports a hit, in list order and not by distance.
  for (const SKIN_CLUSTER* item : m_first)
    if (item->RayTest(query, ray)) return true;
  return false;
}

// ---------------------------------------------------------------- stored images

namespace {

uint32_t SkinWord(const uint8_t* at) {
  uint32_t word = 0;
  // Copied bytewise because the image bytes need not be aligned for a 32-bit read.
  std::memcpy(&word, at, 4);
  return word;
}

// The images of owned objects met while one skin is decoded: an owned object
// stored twice means a damaged image (and would let a small image unfold
// into a huge skin), so a second slot to it is refused.
std::unordered_set<uint32_t>& SkinDecodedImages() {
  // One set serves the items of both lists and their clusters, so a cluster listed by two items is
  // caught as well. It relies on skins being decoded one after another.
  static std::unordered_set<uint32_t> s_seen;
  return s_seen;
}

// A vector of owned objects: {begin, end, capacity} over a block of slots,
// each slot the image of one object through its layout.
template <typename T>
void DecodeOwnedObjects(const uint8_t* words, const KCORE::IMAGE_LAYOUT& layout, std::vector<T*>& out,
                        KCORE::IMAGE_DECODE_CONTEXT* context, const char* what) {
  const uint32_t begin = SkinWord(words), end = SkinWord(words + 4), capacity = SkinWord(words + 8);
  // Two zero words are how an empty vector is stored, so they pass without a warning.
  if (begin == 0 && end == 0) return;
  // end is compared with begin before the subtraction is relied on, as unsigned values would wrap.
  // A begin of 0x1000 and an end of 0x100C make 12 bytes, hence 3 slots.
  if (context == nullptr || begin == 0 || end < begin || (end - begin) % 4 != 0 || capacity < end) {
    LogWarning("SKIN: a stored vector of %s {0x%08X, 0x%08X, 0x%08X} makes no sense", what, begin, end, capacity);
    return;
  }
  const uint32_t count = (end - begin) / 4;
  const uint8_t* slots = context->ResolveBlock(begin, count * 4);
  if (slots == nullptr) return;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t stored = SkinWord(slots + 4 * i);
    // Recorded before decoding, so an image that leads back to itself is refused too.
    if (!SkinDecodedImages().insert(stored).second) {
      LogWarning("SKIN: a stored %s image at 0x%08X is listed twice; the second is dropped", what, stored);
      continue;
    }
    auto object = std::make_unique<T>();
    // An object that fails to decode is freed and leaves no gap, so later ones move up and indices
    // can differ from the stored slots.
    if (layout.DecodeNested(object.get(), stored, context)) out.push_back(object.release());
  }
}

template <typename T>
void EncodeOwnedObjects(const std::vector<T*>& objects, const KCORE::IMAGE_LAYOUT& layout, uint8_t* words,
                        KCORE::IMAGE_ENCODE_CONTEXT* context) {
  uint32_t w[3] = {0, 0, 0};
  if (!objects.empty() && context != nullptr) {
    std::vector<uint32_t> slots;
    for (const T* object : objects) {
      uint32_t first = 0;
      if (object != nullptr) context->EncodeNested(layout, object, first);
      slots.push_back(first);
    }
    context->EncodeSlotRange(slots.data(), uint32_t(slots.size()), w[0], w[1]);
    // The stored capacity equals the end: the block is written with no spare room.
    w[2] = w[1];
  }
  std::memcpy(words, w, sizeof(w));
}

const KCORE::IMAGE_LAYOUT& StaticClusterSlotLayout() {
  // Built on the first call, so it is ready even when another file's static initialisation asks
  // for it. It describes a bare 4-byte slot and serves both the item lists and the cluster lists.
  static const KCORE::IMAGE_LAYOUT s_layout = [] {
    KCORE::IMAGE_LAYOUT layout(0, 4, "STATIC_CLUSTER_SLOT");
    layout.AddField(KCORE::IMAGE_FIELD{0, 4, KCORE::IMAGE_FIELD_KIND::VALUE, nullptr, nullptr});
    return layout;
  }();
  return s_layout;
}

// Item image (48 bytes): kind, mesh (packed id), value, static clusters
// (vector of slots), integers {pointer, count}, drawn as group and second
// list (bytes), group index, first dynamic cluster, version.
const KCORE::IMAGE_LAYOUT& SkinItemLayout() {
  // The offsets are the stored format and must not move: the two flag bytes at 32 and 33 are
  // followed by a gap up to 36, and the last value at 44 ends the 48 bytes.
  static const KCORE::IMAGE_LAYOUT s_layout = [] {
    KCORE::IMAGE_LAYOUT layout(0, 48, "SKIN_CLUSTER");
    using FIELDS = KCORE::IMAGE_FIELDS<SKIN_CLUSTER>;
    layout.AddField(FIELDS::Value<&SKIN_CLUSTER::kind>(0));
    layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<SKIN_CLUSTER, &SKIN_CLUSTER::mesh>(4));
    layout.AddField(FIELDS::Value<&SKIN_CLUSTER::value>(8));
    layout.AddField(KCORE::IMAGE_FIELD{
        12, 12, KCORE::IMAGE_FIELD_KIND::VECTOR,
        [](void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT* context) {
          DecodeOwnedObjects(source, KCORE::STATIC_CLUSTER::GetImageLayout(), static_cast<SKIN_CLUSTER*>(live)->clusters,
                             context, "static clusters");
        },
        [](const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT* context) {
          EncodeOwnedObjects(static_cast<const SKIN_CLUSTER*>(live)->clusters, KCORE::STATIC_CLUSTER::GetImageLayout(),
                             destination, context);
        },
        &StaticClusterSlotLayout()});
    layout.AddField(KCORE::IMAGE_FIELD{
        24, 8, KCORE::IMAGE_FIELD_KIND::ARRAY,
        [](void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT* context) {
          auto& integers = static_cast<SKIN_CLUSTER*>(live)->integers;
          integers.clear();
          int32_t count = 0;
          std::memcpy(&count, source + 4, 4);
          if (count <= 0) return;
          // The limit keeps the byte count within 32 bits: 0x3FFFFFFF * 4 is 0xFFFFFFFC, while one
          // more would wrap to 0 and resolve an empty block.
          const uint8_t* values = context != nullptr && count <= 0x3FFFFFFF
                                      ? context->ResolveBlock(SkinWord(source), uint32_t(count) * 4)
                                      : nullptr;
          if (values == nullptr) {
            LogWarning("SKIN: %d stored item integers lie outside the data", count);
            return;
          }
          integers.resize(size_t(count));
          std::memcpy(integers.data(), values, size_t(count) * 4);
        },
        [](const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT* context) {
          const auto& integers = static_cast<const SKIN_CLUSTER*>(live)->integers;
          uint32_t first = 0, end = 0;
          if (!integers.empty() && context != nullptr)
            context->EncodeBlock(integers.data(), uint32_t(integers.size() * 4), first, end);
          const int32_t count = int32_t(integers.size());
          std::memcpy(destination, &first, 4);
          std::memcpy(destination + 4, &count, 4);
        }});
    layout.AddField(FIELDS::Bool<&SKIN_CLUSTER::drawnAsGroup>(32));
    layout.AddField(FIELDS::Bool<&SKIN_CLUSTER::secondList>(33));
    layout.AddField(FIELDS::Value<&SKIN_CLUSTER::groupIndex>(36));
    layout.AddField(FIELDS::Value<&SKIN_CLUSTER::firstDynamicCluster>(40));
    layout.AddField(FIELDS::Value<&SKIN_CLUSTER::version>(44));
    return layout;
  }();
  return s_layout;
}

// The list is a template argument because the field takes plain function pointers, and a lambda
// that captured it could not become one.
template <auto LIST, bool STARTS_DECODING>
KCORE::IMAGE_FIELD SkinItemsField(uint32_t offset) {
  return KCORE::IMAGE_FIELD{
      offset, 12, KCORE::IMAGE_FIELD_KIND::VECTOR,
      [](void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT* context) {
        auto& list = static_cast<SKIN*>(live)->*LIST;
        // Items the skin already holds are deleted first, so decoding into a live skin replaces
        // its list.
        for (SKIN_CLUSTER* item : list) delete item;
        list.clear();
        // The first list starts the skin's decoding.
        if (STARTS_DECODING) SkinDecodedImages().clear();
        DecodeOwnedObjects(source, SkinItemLayout(), list, context, "skin items");
      },
      [](const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT* context) {
        EncodeOwnedObjects(static_cast<const SKIN*>(live)->*LIST, SkinItemLayout(), destination, context);
      },
      &StaticClusterSlotLayout()};
}

}  // namespace

void SKIN::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  COMMUNICATOR_CONTAINER::BuildImageLayout(layout);
  // The first list is added ahead of the second to keep that order. Each vector takes 12 bytes,
  // which puts the second at 64 and the flags at 76.
  layout.AddField(SkinItemsField<&SKIN::m_first, true>(52));
  layout.AddField(SkinItemsField<&SKIN::m_second, false>(64));
  layout.AddField(KCORE::IMAGE_FIELDS<SKIN>::Value<&SKIN::m_flags>(76));
}

}  // namespace VYN::M3D
