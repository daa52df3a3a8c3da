/*
 * Loads, stores and draws a group of sub-meshes that share one triangle tree for ray casts. A
 * group is filled along one of two paths: the "MSHGROUP" chunk readers, which all end in ReadBody,
 * or the stored-image fields set up in BuildImageLayout. InstanciateReferences then resolves the
 * records, ties them to the shared geometries by index and turns console geometries into device
 * ones. For display, IsVisible has to run first, because it fills the per-sub-mesh flags that
 * Display reads. Ray casts and vertical probes bypass the sub-meshes and go straight to the tree.
 */
#include "3DEngine/Sources/SceneGraph/Entities/MeshGroup/MeshGroup.h"

#include <cstring>
#include <new>
#include <utility>

#include "3DEngine/Sources/Collision/AabbTreeAbc.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshServices.h"
#include "3DEngine/Sources/SceneGraph/Entities/MeshGroup/MeshGroupGeometryAbc.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBank.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Display/GeometryDx.h"
#include "KernelCore/Sources/Display/GeometryPs2.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"

VYN_COMPILATION_INFO("3DEngine");

// "MSHGROUP", little-endian, by version:
//   0  uint32 n; n sub-meshes of form A; the tree in its first form
//   1  uint32 n; n of form B; the first form
//   2  uint32 n; n of form C; the second form
//   3  uint32 n; n of form C; the current form
//   4  uint32 m; m shared geometries; uint32 n; n of form C; the current form
//   5  uint32 m; m shared geometries; uint32 n; n of form D; the current form
// Form A: material (class id, object id), box, sphere, bool double-sided
// (0x1), the geometry's stream form at version 9. B: a second bool (0x20)
// after the first. C: as B, the geometry's flag byte cleared before it reads.
// D: as C, then a uint32 shared-geometry index. A shared geometry is a device
// geometry read as in C, flagged 0x40.

namespace VYN::M3D {

namespace {

// Declared ahead because of a circle: the descriptor needs this function's address, the function
// names ConstructMeshGroup, and that in turn needs the descriptor.
void InitMeshGroupClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_meshGroupDescriptor(VYN_STRING(""), MESH_GROUP::CLASS_ID, nullptr,
                                                    static_cast<int32_t>(sizeof(MESH_GROUP)), &InitMeshGroupClass,
                                                    VYN_STRING(""), ENTITY_ABC::GetClassDescriptor());

// Builds the object in storage the caller already owns, which must hold the sizeof(MESH_GROUP)
// bytes declared in the descriptor. The arguments pointer is taken to be the object's handle
// without a check.
int32_t ConstructMeshGroup(void* self, void*, void* arguments) {
  new (self) MESH_GROUP(&s_meshGroupDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}
// Runs the destructor only; the storage stays with the caller. The cast passes through
// COMMUNICATOR because that is the type assumed behind the void pointer, so any base offset is
// accounted for.
int32_t DestructMeshGroup(void* self, void*, void*) {
  static_cast<MESH_GROUP*>(static_cast<KCOM::COMMUNICATOR*>(self))->~MESH_GROUP();
  return 0;
}

// A reader callback receives only a stream and an instance, so the version travels as the template
// argument and must match the number it is registered under. A further version also needs
// LAST_VERSION to cover it, or ReadBody refuses the chunk.
void InitMeshGroupClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructMeshGroup, &DestructMeshGroup);
  descriptor->AddChunkReader("MSHGROUP", 0, &MESH_GROUP::ReadChunk<0>);
  descriptor->AddChunkReader("MSHGROUP", 1, &MESH_GROUP::ReadChunk<1>);
  descriptor->AddChunkReader("MSHGROUP", 2, &MESH_GROUP::ReadChunk<2>);
  descriptor->AddChunkReader("MSHGROUP", 3, &MESH_GROUP::ReadChunk<3>);
  descriptor->AddChunkReader("MSHGROUP", 4, &MESH_GROUP::ReadChunk<4>);
  descriptor->AddChunkReader("MSHGROUP", 5, &MESH_GROUP::ReadChunk<5>);
}

// The fewest bytes a geometry's stream form takes (flag, header, counts).
constexpr int32_t MIN_GEOMETRY_BYTES = 4 + 16 + 8;
// Material, box, sphere and the first bool.
constexpr int32_t SUB_MESH_FIXED_BYTES = 8 + 24 + 16 + 1;

// Used only to identify the group in warnings; an object without a handle shows as -1.
int32_t GroupObjectId(const KCOM::COMMUNICATOR& object) {
  return object.GetHandle() != nullptr ? object.GetHandle()->GetObjectId() : -1;
}

int32_t BytesLeft(KCORE::IO_STREAM& stream) { return stream.GetSize() - stream.GetPos(); }

// A device geometry read from the stream at the group's version, or null.
std::unique_ptr<KCORE::GEOMETRY_DX> ReadGroupGeometry(KCORE::IO_STREAM& stream, bool clearFlagByte) {
  // The version and the cleared flag must be in place before Read, which parses according to them.
  // If reading fails, the partly filled geometry is destroyed here and the caller sees only null.
  auto geometry = std::make_unique<KCORE::GEOMETRY_DX>();
  geometry->SetVersion(MESH_GROUP::GEOMETRY_VERSION);
  if (clearFlagByte) geometry->SetDirty(false);
  if (!geometry->Read(stream)) return nullptr;
  return geometry;
}

// ---- stored image ----
// The entity part takes the first 24 bytes; then the shared geometries
// {count, pointer to count pointers to device-geometry images}, the
// sub-meshes {count, pointer to count records}, the visible flags (memory
// only) and the triangle tree's 16 bytes.
constexpr uint32_t GROUP_SHARED_OFFSET = 24;
constexpr uint32_t GROUP_SUB_MESH_OFFSET = 32;
// The layout adds up as follows: shared count at 24 and pointer at 28, sub-mesh count at 32 and
// pointer at 36, the visible flags' word at 40, then the tree from 44 to 59, which gives the size
// of 60.
constexpr uint32_t GROUP_TREE_OFFSET = 44;
constexpr uint32_t GROUP_IMAGE_SIZE = 60;
// A sub-mesh record: its box (80), sphere (32), two chains, the geometry
// pointer, the material's packed id, the shared-geometry index and flags.
constexpr uint32_t RECORD_SPHERE_OFFSET = 80;
// The sphere ends at 80 + 32 = 112 and the two chains fill 112 to 119, so the geometry pointer
// lands on 120.
constexpr uint32_t RECORD_GEOMETRY_OFFSET = 120;
constexpr uint32_t RECORD_MATERIAL_OFFSET = 124;
constexpr uint32_t RECORD_SHARED_OFFSET = 128;
constexpr uint32_t RECORD_FLAGS_OFFSET = 132;
// The flags end at 136, so the last 8 bytes of a record belong to no field; the encoder leaves
// them zero and the decoder ignores them.
constexpr uint32_t RECORD_SIZE = 144;
// More elements than this in an image is damage.
constexpr int32_t IMAGE_COUNT_LIMIT = 1 << 20;

// Copies the bytes instead of casting the pointer, so the address needs no alignment.
uint32_t ImageWord(const uint8_t* at) {
  uint32_t word = 0;
  std::memcpy(&word, at, 4);
  return word;
}

void PutImageWord(uint8_t* at, uint32_t word) { std::memcpy(at, &word, 4); }

// The geometry of the image a slot points at: a console geometry in a
// databank of the console kind (converted after the load), else a device
// geometry; an empty device geometry (warned) when the slot or the image is
// broken.
std::unique_ptr<KCORE::GEOMETRY_ABC> DecodeGroupGeometry(uint32_t slot, KCORE::IMAGE_DECODE_CONTEXT* context) {
  // Each path through this function returns an object, never null, so callers can store the result
  // unchecked and positions in the shared list are kept even when an entry is broken.
  if (slot != 0 && context != nullptr && KCOM::DATA_BANK::GetCurrentMode() == 1) {
    auto console = std::make_unique<KCORE::GEOMETRY_PS2>();
    const uint8_t* image = context->ResolveBlock(slot, KCORE::GEOMETRY_PS2::IMAGE_SIZE);
    // Only a fully restored console geometry is returned. On failure it is dropped for an empty
    // device geometry, so no half-restored one reaches the later conversion.
    if (image != nullptr && console->RestoreFromImage(image, KCORE::GEOMETRY_PS2::IMAGE_SIZE, *context))
      return console;
    LogWarning("MESH_GROUP : a console geometry of the image is unreadable");
    return std::make_unique<KCORE::GEOMETRY_DX>();
  }
  auto geometry = std::make_unique<KCORE::GEOMETRY_DX>();
  if (slot == 0 || context == nullptr) return geometry;
  const uint8_t* image = context->ResolveBlock(slot, KCORE::GEOMETRY_DX::IMAGE_SIZE);
  if (image == nullptr || !geometry->RestoreFromImage(image, KCORE::GEOMETRY_DX::IMAGE_SIZE, *context))
    LogWarning("MESH_GROUP : a geometry of the image is unreadable");
  return geometry;
}

// Returns the image slot of the geometry, or 0 if there is none to store. A null geometry also
// ends at 0, since dynamic_cast on null yields null; DecodeGroupGeometry turns a 0 slot back into
// an empty device geometry.
uint32_t EncodeGroupGeometry(const KCORE::GEOMETRY_ABC* geometry, KCORE::IMAGE_ENCODE_CONTEXT* context) {
  if (context == nullptr) return 0;
  if (const auto* device = dynamic_cast<const KCORE::GEOMETRY_DX*>(geometry)) return device->EncodeImage(*context);
  if (const auto* console = dynamic_cast<const KCORE::GEOMETRY_PS2*>(geometry)) return console->EncodeImage(*context);
  return 0;
}

// The {count, pointer} pair of an image, given at its pointer (the field the
// loader relocates; the count is the word before it): the elements' bytes,
// or null (with count 0) for none or for a pair that breaks the data
// (warned).
const uint8_t* ResolveGroupArray(const uint8_t* pointerSlot, uint32_t elementSize, int32_t& count,
                                 KCORE::IMAGE_DECODE_CONTEXT* context) {
  // The stored word is unsigned, so a damaged count such as 0xFFFFFFFF becomes -1 here and fails
  // the count > 0 test below.
  count = static_cast<int32_t>(ImageWord(pointerSlot - 4));
  const uint32_t pointer = ImageWord(pointerSlot);
  if (count == 0) return nullptr;
  const uint8_t* block = nullptr;
  // The limit also keeps the byte size within 32 bits: at most 1048576 records of 144 bytes make
  // 150994944.
  if (count > 0 && count <= IMAGE_COUNT_LIMIT && context != nullptr)
    block = context->ResolveBlock(pointer, static_cast<uint32_t>(count) * elementSize);
  if (block == nullptr) {
    LogWarning("MESH_GROUP : an array of %d elements lies outside the image", count);
    // Cleared after the warning, which still reports the stored number. Callers loop up to count,
    // so with 0 they never touch the null block.
    count = 0;
  }
  return block;
}

// Nothing else here refers to this object; its construction during static initialisation ties the
// class id to the 60-byte image and to BuildImageLayout.
const KCORE::REGISTERED_IMAGE_LAYOUT s_meshGroupImage(KCORE::IMAGE_FAMILY_CLASS, MESH_GROUP::CLASS_ID, GROUP_IMAGE_SIZE,
                                                      "MESH_GROUP", &MESH_GROUP::BuildImageLayout);

}  // namespace

MESH_GROUP::MESH_GROUP(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : ENTITY_ABC(descriptor, handle, KIND_MESH_GROUP) {}

// The records go before the shared geometries because LinkSharedGeometries gave them plain
// pointers to objects that m_shared owns.
MESH_GROUP::~MESH_GROUP() {
  m_subMeshes.clear();
  m_shared.clear();
  m_visible.clear();
  if (m_tree != nullptr) m_tree->Clear();
}

KCOM::COMMUNICATOR_DESCRIPTOR* MESH_GROUP::GetClassDescriptor() { return &s_meshGroupDescriptor; }

// An index outside the list gives null rather than an error; LinkSharedGeometries relies on this
// to detect bad indices from a stream or an image.
KCORE::GEOMETRY_ABC* MESH_GROUP::GetShared(int32_t i) const {
  return i >= 0 && i < GetSharedCount() ? m_shared[static_cast<size_t>(i)].get() : nullptr;
}

// The draw and query methods pass their index on unchecked and rely on the null returned for a
// number out of range.
MESH_GROUP_GEOMETRY_ABC* MESH_GROUP::GetSubMesh(int32_t i) const {
  return i >= 0 && i < GetSubMeshCount() ? m_subMeshes[static_cast<size_t>(i)].get() : nullptr;
}

// Reports the answer stored by the last IsVisible call. Before the first call after a load it is
// false for each sub-mesh.
bool MESH_GROUP::IsSubMeshVisible(int32_t i) const {
  return i >= 0 && i < static_cast<int32_t>(m_visible.size()) && m_visible[static_cast<size_t>(i)] != 0;
}

// Each field pairs a decode function with an encode function. They are handed the address of the
// field itself, so for an array, whose field is the pointer, the count sits 4 bytes before it.
void MESH_GROUP::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  layout.AddField(KCORE::IMAGE_FIELDS<MESH_GROUP>::VTable(0));
  layout.AddField(KCORE::IMAGE_FIELD{
      GROUP_SHARED_OFFSET + 4, 4, KCORE::IMAGE_FIELD_KIND::POINTER,
      [](void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT* context) {
        auto* group = static_cast<MESH_GROUP*>(static_cast<KCOM::COMMUNICATOR*>(live));
        group->m_shared.clear();
        int32_t count = 0;
        const uint8_t* slots = ResolveGroupArray(source, 4, count, context);
        // Each element is a 4-byte slot, so element 2 is read at byte 8. A broken slot still adds
        // an entry, which keeps the indices stored in the sub-mesh records valid.
        for (int32_t i = 0; i < count; ++i) group->m_shared.push_back(DecodeGroupGeometry(ImageWord(slots + 4 * i), context));
      },
      [](const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT* context) {
        const auto* group = static_cast<const MESH_GROUP*>(static_cast<const KCOM::COMMUNICATOR*>(live));
        std::vector<uint32_t> slots;
        // A geometry that cannot be encoded is stored as slot 0 and not skipped, because
        // sub-meshes refer to shared geometries by position.
        for (const GEOMETRY_PTR& geometry : group->m_shared) slots.push_back(EncodeGroupGeometry(geometry.get(), context));
        uint32_t first = 0;
        if (!slots.empty() && context != nullptr) context->EncodeSlots(slots.data(), static_cast<uint32_t>(slots.size()), first);
        PutImageWord(destination - 4, static_cast<uint32_t>(slots.size()));
        PutImageWord(destination, first);
      }});
  layout.AddField(KCORE::IMAGE_FIELD{
      GROUP_SUB_MESH_OFFSET + 4, 4, KCORE::IMAGE_FIELD_KIND::POINTER,
      [](void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT* context) {
        auto* group = static_cast<MESH_GROUP*>(static_cast<KCOM::COMMUNICATOR*>(live));
        group->m_subMeshes.clear();
        int32_t count = 0;
        const uint8_t* records = ResolveGroupArray(source, RECORD_SIZE, count, context);
        for (int32_t i = 0; i < count; ++i) {
          const uint8_t* at = records + static_cast<size_t>(i) * RECORD_SIZE;
          SUB_MESH_PTR record(MESH_GROUP_GEOMETRY_ABC::Create());
          KCORE::AABB box;
          KCORE::SPHERE sphere;
          box.RestoreVirtualTable(at, KCORE::AABB::IMAGE_SIZE);
          sphere.RestoreVirtualTable(at + RECORD_SPHERE_OFFSET, KCORE::SPHERE::IMAGE_SIZE);
          record->SetBox(box);
          record->SetSphere(sphere);
          // release() gives up ownership, so from here on the record is responsible for the
          // geometry.
          record->SetGeometry(DecodeGroupGeometry(ImageWord(at + RECORD_GEOMETRY_OFFSET), context).release());
          // The image holds the material only as a packed id, while the stream path hands the
          // record a COM_INSTANCE.
          record->SetMaterialPackedId(ImageWord(at + RECORD_MATERIAL_OFFSET));
          // A stored 0xFFFFFFFF comes back as -1, which GetShared rejects as out of range.
          record->SetSharedIndex(static_cast<int32_t>(ImageWord(at + RECORD_SHARED_OFFSET)));
          record->SetFlags(ImageWord(at + RECORD_FLAGS_OFFSET));
          group->m_subMeshes.push_back(std::move(record));
        }
        // The flags must have one entry per sub-mesh, because Display and IsVisible index them
        // without a check. Zero means nothing is displayed until IsVisible has run.
        group->m_visible.assign(group->m_subMeshes.size(), 0);
      },
      [](const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT* context) {
        const auto* group = static_cast<const MESH_GROUP*>(static_cast<const KCOM::COMMUNICATOR*>(live));
        const size_t count = group->m_subMeshes.size();
        // Starts zeroed, so the chains, the unused tail and the pointer of any sub-mesh without a
        // stored geometry are written as 0.
        std::vector<uint8_t> records(count * RECORD_SIZE, 0);
        std::vector<uint32_t> offsets, slots;
        for (size_t i = 0; i < count; ++i) {
          const MESH_GROUP_GEOMETRY_ABC& record = *group->m_subMeshes[i];
          uint8_t* at = records.data() + i * RECORD_SIZE;
          record.GetBox().WriteImage(at, KCORE::AABB::IMAGE_SIZE);
          record.GetSphere().WriteImage(at + RECORD_SPHERE_OFFSET, KCORE::SPHERE::IMAGE_SIZE);
          KCOM::DATA_BANK_IMAGE::EncodeReference(record.GetMaterial(), at + RECORD_MATERIAL_OFFSET);
          PutImageWord(at + RECORD_SHARED_OFFSET, static_cast<uint32_t>(record.GetSharedIndex()));
          PutImageWord(at + RECORD_FLAGS_OFFSET, record.GetFlags());
          const uint32_t slot = EncodeGroupGeometry(record.GetGeometry(), context);
          // Only real slots are listed for patching. The offset is counted from the start of the
          // block: for record 2 it is 2 * 144 + 120 = 408.
          if (slot != 0) {
            offsets.push_back(static_cast<uint32_t>(i * RECORD_SIZE + RECORD_GEOMETRY_OFFSET));
            slots.push_back(slot);
          }
        }
        uint32_t first = 0, end = 0;
        // Resolves the geometry pointers while the block is written: offsets and slots run in
        // parallel, one pair for each pointer. An empty group writes no block and keeps a zero
        // pointer.
        if (count > 0 && context != nullptr)
          context->EncodeBlockWithSlots(records.data(), static_cast<uint32_t>(records.size()), offsets.data(),
                                        slots.data(), static_cast<uint32_t>(slots.size()), first, end);
        PutImageWord(destination - 4, static_cast<uint32_t>(count));
        PutImageWord(destination, first);
      }});
  // The tree's three relocated slots (vertices, plain root, compressed
  // root) and its vertex count: the first slot's field writes all four
  // words, the last slot's decodes them.
  layout.AddField(KCORE::IMAGE_FIELD{
      GROUP_TREE_OFFSET, 4, KCORE::IMAGE_FIELD_KIND::POINTER,
      [](void*, const uint8_t*, uint32_t, KCORE::IMAGE_DECODE_CONTEXT*) {},
      [](const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT* context) {
        const auto* group = static_cast<const MESH_GROUP*>(static_cast<const KCOM::COMMUNICATOR*>(live));
        if (group->m_tree != nullptr)
          group->m_tree->EncodeImage(destination, context);
        else
          std::memset(destination, 0, AABB_TREE_ABC::IMAGE_SIZE);
      }});
  // Does no work of its own, but the word at 48 still has to be declared as a pointer so that it
  // is relocated.
  layout.AddField(KCORE::IMAGE_FIELD{GROUP_TREE_OFFSET + 4, 4, KCORE::IMAGE_FIELD_KIND::POINTER,
                                     [](void*, const uint8_t*, uint32_t, KCORE::IMAGE_DECODE_CONTEXT*) {},
                                     [](const void*, uint8_t*, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT*) {}});
  layout.AddField(KCORE::IMAGE_FIELD{
      GROUP_TREE_OFFSET + 8, 4, KCORE::IMAGE_FIELD_KIND::POINTER,
      [](void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT* context) {
        auto* group = static_cast<MESH_GROUP*>(static_cast<KCOM::COMMUNICATOR*>(live));
        group->m_tree.reset(AABB_TREE_ABC::Create());
        // This field lies at 52, so source - 8 is 44, the start of the tree's part. Decoding waits
        // for this field because it needs the vertex pointer and both root pointers, and this is
        // the last of them.
        if (group->m_tree != nullptr) group->m_tree->DecodeImage(source - 8, context);
      },
      [](const void*, uint8_t*, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT*) {}});
  // The vertex count at 56 is a plain number, so it is declared as a value and not relocated. The
  // tree's own encode and decode handle it.
  layout.AddField(KCORE::IMAGE_FIELD{GROUP_TREE_OFFSET + 12, 4, KCORE::IMAGE_FIELD_KIND::VALUE,
                                     [](void*, const uint8_t*, uint32_t, KCORE::IMAGE_DECODE_CONTEXT*) {},
                                     [](const void*, uint8_t*, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT*) {}});
}

// Null is a normal answer: a group has no tree before loading, or if the factory supplies none.
const KCORE::AABB* MESH_GROUP::GetRootBox() const { return m_tree != nullptr ? m_tree->GetRootBox() : nullptr; }

// ---- reading ----

template <int32_t VERSION>
void MESH_GROUP::ReadChunk(KCORE::IO_STREAM* stream, void* instance) {
  // An instance of another class makes the cast yield null and the chunk is ignored. ReadBody's
  // result is dropped here, so a refusal shows only as its warning.
  auto* group = dynamic_cast<MESH_GROUP*>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (stream == nullptr || group == nullptr) return;
  group->ReadBody(*stream, VERSION);
}

// The template body lives in this source file, so each version is instantiated here for use from
// elsewhere.
template void MESH_GROUP::ReadChunk<0>(KCORE::IO_STREAM*, void*);
template void MESH_GROUP::ReadChunk<1>(KCORE::IO_STREAM*, void*);
template void MESH_GROUP::ReadChunk<2>(KCORE::IO_STREAM*, void*);
template void MESH_GROUP::ReadChunk<3>(KCORE::IO_STREAM*, void*);
template void MESH_GROUP::ReadChunk<4>(KCORE::IO_STREAM*, void*);
template void MESH_GROUP::ReadChunk<5>(KCORE::IO_STREAM*, void*);

// Reads everything into locals and moves it into the members only at the end, so a refused chunk
// leaves the group as it was. The stream, however, stays wherever reading stopped.
bool MESH_GROUP::ReadBody(KCORE::IO_STREAM& stream, int32_t version) {
  const int32_t id = GroupObjectId(*this);
  // Always returns false, so a failing step can warn and leave in one statement. The number in
  // brackets is an element index, a count or the version, depending on the reason.
  const auto refuse = [id, version](const char* why, int32_t index) {
    LogWarning("MESH_GROUP %d : \"MSHGROUP\" version %d refused: %s (%d)", id, version, why, index);
    return false;
  };
  if (version < 0 || version > LAST_VERSION) return refuse("unknown version", version);

  std::vector<GEOMETRY_PTR> shared;
  if (version >= 4) {
    if (BytesLeft(stream) < 4) return refuse("cut short before the shared geometries", 0);
    uint32_t m = 0;
    stream.GetUInt(m);
    // Bounds the count before the loop, so a damaged number cannot drive it. At 28 bytes as the
    // least size, 280 bytes left allow at most 10 geometries.
    if (m > static_cast<uint32_t>(BytesLeft(stream) / MIN_GEOMETRY_BYTES))
      return refuse("more shared geometries than bytes", static_cast<int32_t>(m));
    for (uint32_t i = 0; i < m; ++i) {
      std::unique_ptr<KCORE::GEOMETRY_DX> geometry = ReadGroupGeometry(stream, true);
      if (geometry == nullptr) return refuse("a shared geometry is unreadable", static_cast<int32_t>(i));
      // Adds the bit to whatever flags the geometry already has after reading.
      // InstanciateReferences carries it over when it replaces a console geometry.
      geometry->SetFlags(geometry->GetFlags() | GEOMETRY_SHARED);
      shared.push_back(std::move(geometry));
    }
  }

  if (BytesLeft(stream) < 4) return refuse("cut short before the sub-meshes", 0);
  uint32_t n = 0;
  stream.GetUInt(n);
  // The bytes a version adds to each sub-mesh: the second bool from version 1 on, and the 4-byte
  // index in version 5.
  const int32_t extra = (version >= 1 ? 1 : 0) + (version == 5 ? 4 : 0);
  // The least size of a sub-mesh: 49 + 0 + 28 = 77 bytes in version 0, 78 in versions 1 to 4 and
  // 82 in version 5. Too high a figure here would refuse valid files.
  const int32_t blockBytes = SUB_MESH_FIXED_BYTES + extra + MIN_GEOMETRY_BYTES;
  if (n > static_cast<uint32_t>(BytesLeft(stream) / blockBytes))
    return refuse("more sub-meshes than bytes", static_cast<int32_t>(n));
  std::vector<SUB_MESH_PTR> subMeshes;
  subMeshes.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    const int32_t index = static_cast<int32_t>(i);
    // Needed despite the check on the count, which assumed the smallest geometries; larger ones
    // may already have used up the bytes. The fixed part is 49 bytes, or 50 from version 1.
    if (BytesLeft(stream) < SUB_MESH_FIXED_BYTES + (version >= 1 ? 1 : 0))
      return refuse("a sub-mesh is cut short", index);
    SUB_MESH_PTR record(MESH_GROUP_GEOMETRY_ABC::Create());
    COM_INSTANCE material;
    ReadComInstance(stream, material);
    KCORE::AABB box;
    box.Read(stream);
    KCORE::SPHERE sphere;
    sphere.Read(stream);
    bool doubleSided = false, displayFlag = false;
    stream.GetBool(doubleSided);
    // Version 0 has no such byte; reading it there would shift everything that follows. The flag
    // then keeps its initial false.
    if (version >= 1) stream.GetBool(displayFlag);
    std::unique_ptr<KCORE::GEOMETRY_DX> geometry = ReadGroupGeometry(stream, version >= 2);
    if (geometry == nullptr) return refuse("a sub-mesh geometry is unreadable", index);
    // Versions before 5 store no index, so their records get 0.
    uint32_t sharedIndex = 0;
    if (version == 5) {
      if (BytesLeft(stream) < 4) return refuse("a shared-geometry index is cut short", index);
      stream.GetUInt(sharedIndex);
    }
    record->SetBox(box);
    record->SetSphere(sphere);
    record->SetFlags((doubleSided ? MESH_GROUP_GEOMETRY_ABC::FLAG_DOUBLE_SIDED : 0u) |
                     (displayFlag ? MESH_GROUP_GEOMETRY_ABC::FLAG_DISPLAY : 0u));
    record->SetSharedIndex(static_cast<int32_t>(sharedIndex));
    record->SetGeometry(geometry.release());
    record->SetMaterial(material);
    subMeshes.push_back(std::move(record));
  }

  // Without a factory the group is still accepted: the tree's bytes stay unread and ray casts find
  // nothing.
  std::unique_ptr<AABB_TREE_ABC> tree(AABB_TREE_ABC::Create());
  if (tree != nullptr) {
    const bool read = version <= 1   ? tree->ReadShortIndices(stream)
                      : version == 2 ? tree->ReadIntIndices(stream)
                                     : tree->Read(stream);
    if (!read) return refuse("the triangle tree is unreadable", 0);
  }

  // From here on nothing can be refused, so the members change together. The visible flags are
  // resized with the sub-meshes to keep the two in step.
  m_shared = std::move(shared);
  m_subMeshes = std::move(subMeshes);
  m_visible.assign(m_subMeshes.size(), 0);
  if (m_tree != nullptr) m_tree->Clear();
  m_tree = std::move(tree);
  if (version == 5) LinkSharedGeometries();
  return true;
}

// Can be called repeatedly, and has to be called again whenever an object in m_shared is replaced.
// With no shared geometries it leaves the records untouched.
void MESH_GROUP::LinkSharedGeometries() {
  if (m_shared.empty()) return;
  for (size_t i = 0; i < m_subMeshes.size(); ++i) {
    MESH_GROUP_GEOMETRY_ABC& record = *m_subMeshes[i];
    // Null for an index outside the list, such as 3 when there are 3 geometries (0 to 2). The
    // record is warned about but still gets the null source.
    KCORE::GEOMETRY_ABC* source = GetShared(record.GetSharedIndex());
    if (source == nullptr)
      LogWarning("MESH_GROUP %d : sub-mesh %d names shared geometry %d of %d", GroupObjectId(*this),
                 static_cast<int32_t>(i), record.GetSharedIndex(), GetSharedCount());
    record.LinkToSource(source);
  }
}

// ---- after loading and release ----

void MESH_GROUP::InstanciateReferences(int32_t kind) {
  // The steps depend on each other: the records resolve their own references first and are then
  // linked to the shared geometries. Only for kind 1 does the conversion of console geometries
  // follow.
  if (m_tree != nullptr) m_tree->RestoreCellTables();
  for (SUB_MESH_PTR& record : m_subMeshes) record->InstanciateReferences(kind);
  LinkSharedGeometries();
  if (kind != 1) return;
  // Console geometries become device geometries.
  for (GEOMETRY_PTR& geometry : m_shared) {
    if (geometry == nullptr || geometry->GetPlatform() != 1) continue;
    auto converted = std::make_unique<KCORE::GEOMETRY_DX>();
    // Saved now because release() below empties the slot, after which the old flags can no longer
    // be read through it.
    const uint32_t flags = geometry->GetFlags();
    // The cast relies on the platform test above, which lets only console geometries through. The
    // slot gives up its ownership with this call.
    if (!converted->BuildFromPS2Geometry(static_cast<KCORE::GEOMETRY_PS2*>(geometry.release()))) {
      LogWarning("MESH_GROUP %d : a shared console geometry has no device form", GroupObjectId(*this));
    }
    // Only the shared bit is carried over; the other flags are those the conversion gave the new
    // geometry.
    converted->SetFlags(converted->GetFlags() | (flags & GEOMETRY_SHARED));
    // Done even after a failed conversion, so the slot is not left null and the indices of the
    // other geometries do not move.
    geometry = std::move(converted);
  }
  // The first linking pointed the records at the console geometries that have just been replaced,
  // so they must be linked again to the new objects.
  LinkSharedGeometries();
}

// Lets go of the contents but keeps the records and geometry objects in their lists, so counts and
// indices stay the same.
void MESH_GROUP::ReleaseReferences() {
  for (SUB_MESH_PTR& record : m_subMeshes) record->Release();
  for (GEOMETRY_PTR& geometry : m_shared)
    if (geometry != nullptr) geometry->ReleaseData();
}

void MESH_GROUP::ReleaseDisplayData() {
  for (SUB_MESH_PTR& record : m_subMeshes) record->FreeChains();
}

// ---- display and queries ----

void MESH_GROUP::PrepareDraw(bool blendFirst) {
  // Makes the same two context calls in either order: the two passes set the matrix first,
  // DrawPrimitive the blend. Without a current context it does nothing, yet the callers still go
  // on to draw.
  RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
  if (context == nullptr) return;
  if (blendFirst) context->SetVertexBlend(3, false);
  context->SetWorldMatrix(nullptr);
  if (!blendFirst) context->SetVertexBlend(3, false);
}

void MESH_GROUP::Display(void* context) {
  // A missing context skips only the matrix; the loop runs all the same. It draws what the last
  // IsVisible call marked.
  if (RENDER_CONTEXT* render = RENDER_MANAGER::CurrentContext()) render->SetWorldMatrix(nullptr);
  for (size_t i = 0; i < m_subMeshes.size(); ++i)
    if (m_visible[i] != 0) m_subMeshes[i]->Display(static_cast<int32_t>(i), context);
}

// Draws the sub-mesh named by the primitive number without looking at the visible flags; a number
// out of range draws nothing. The last argument is ignored, and the second pass works the same
// way.
void MESH_GROUP::DrawPrimitivePass1(NODE& node, int32_t primitive, int32_t) {
  PrepareDraw(false);
  if (MESH_GROUP_GEOMETRY_ABC* record = GetSubMesh(primitive)) record->DrawPass(node);
}

void MESH_GROUP::DrawPrimitivePass2(NODE& node, int32_t primitive, int32_t) {
  PrepareDraw(false);
  if (MESH_GROUP_GEOMETRY_ABC* record = GetSubMesh(primitive)) record->DrawPass(node);
}

void MESH_GROUP::DrawPrimitive(NODE& node, int32_t primitive) {
  PrepareDraw(true);
  if (MESH_GROUP_GEOMETRY_ABC* record = GetSubMesh(primitive)) record->DrawUnsorted(node);
}

// An unknown primitive gives 0, which a caller cannot tell from a real distance of 0.
float MESH_GROUP::GetCameraDistance(int32_t primitive, NODE*) {
  MESH_GROUP_GEOMETRY_ABC* record = GetSubMesh(primitive);
  return record != nullptr ? record->GetCameraDistance() : 0.0f;
}

// The return value tells whether the tree was hit; descend is set to true regardless, even on a
// miss or without a tree.
bool MESH_GROUP::RayCast(RAY_CAST_PARAMETERS& query, bool* descend) {
  if (descend != nullptr) *descend = true;
  return m_tree != nullptr && m_tree->CastRay(query);
}

// The return value is true whether or not the probe met a triangle; the outcome is in above and
// below, which stay unchanged when there is no tree.
bool MESH_GROUP::ContinueHierarchyQuery(VERTICAL_RAY& ray, uint8_t& above, uint8_t& below) {
  if (m_tree != nullptr) m_tree->CastVerticalRay(ray, above, below);
  return true;
}

bool MESH_GROUP::TestSubMeshVolume(int32_t index, void* context) {
  MESH_GROUP_GEOMETRY_ABC* record = GetSubMesh(index);
  return record != nullptr && record->TestLightVolume(context);
}

// A sub-mesh index out of range is ignored without a warning, and the record is then not added
// anywhere.
void MESH_GROUP::AddSubMeshShadow(int32_t index, int32_t chain, KCORE::SHADOW_MAP_REF* record) {
  if (MESH_GROUP_GEOMETRY_ABC* subMesh = GetSubMesh(index)) subMesh->AddLightRecord(chain, record);
}

// Does not stop at the first visible sub-mesh, because each flag must be refreshed for Display. If
// only the second of three is visible, the flags become 0, 1, 0 and the result is true.
bool MESH_GROUP::IsVisible(void* context) {
  bool any = false;
  for (size_t i = 0; i < m_subMeshes.size(); ++i) {
    const bool visible = m_subMeshes[i]->IsVisible(context);
    m_visible[i] = visible ? 1 : 0;
    any = any || visible;
  }
  return any;
}

}  // namespace VYN::M3D
