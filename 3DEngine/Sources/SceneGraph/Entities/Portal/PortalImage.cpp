// The stored images of the portal kinds. The 32-bit image of the portal
// base: the entity part (24 bytes), then the surface count and the pointers
// to the surfaces (device-geometry images), their materials (packed ids),
// the depth copies (not carried: a mirror remakes them from its surfaces)
// and the source indices; the source object's packed id; the far depth; the
// bounding volume (its own image); the outline rectangle (64 bytes, fitted
// again from the outline points on reading); the triangle tree (its own
// image); the flags; the outline
// points {count, pointer}; the portal plane; the record capacity (the pool is
// made again, empty); the used-record count (0 on reading) and the priority;
// the pool pointer (not carried). The twin portal adds its twin's packed id
// and its ray guard (0 on reading).

#include <cstring>
#include <vector>

#include "3DEngine/Sources/Collision/AabbTreeAbc.h"
#include "3DEngine/Sources/Display/SortedPortalZone.h"
#include "3DEngine/Sources/SceneGraph/Entities/Portal/MirrorPortal.h"
#include "3DEngine/Sources/SceneGraph/Entities/Portal/TwinPortal.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Display/GeometryDx.h"
#include "KernelCore/Sources/Math/BvFactory.h"
#include "KernelCore/Sources/Math/Obr.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::M3D {

namespace {

// Byte offsets of 4-byte slots in the 32-bit image, fixed by the stored format and not by the live
// class. Two slots have no constant because the code reaches them as the pointer slot minus 4: the
// surface count at 24 and the point count at 68. Slots 36, 96 and 104 (depth copies, used records,
// pool) get no field in the layout. The plane fills 76 to 91, so the capacity follows at 92.
constexpr uint32_t PORTAL_SURFACES_OFFSET = 28;
constexpr uint32_t PORTAL_MATERIALS_OFFSET = 32;
constexpr uint32_t PORTAL_SOURCE_INDICES_OFFSET = 40;
constexpr uint32_t PORTAL_SOURCE_OFFSET = 44;
constexpr uint32_t PORTAL_FAR_DEPTH_OFFSET = 48;
constexpr uint32_t PORTAL_VOLUME_OFFSET = 52;
constexpr uint32_t PORTAL_OUTLINE_OFFSET = 56;
constexpr uint32_t PORTAL_TREE_OFFSET = 60;
constexpr uint32_t PORTAL_FLAGS_OFFSET = 64;
constexpr uint32_t PORTAL_POINTS_OFFSET = 72;
constexpr uint32_t PORTAL_PLANE_OFFSET = 76;
constexpr uint32_t PORTAL_CAPACITY_OFFSET = 92;
constexpr uint32_t PORTAL_PRIORITY_OFFSET = 100;
constexpr uint32_t PORTAL_IMAGE_SIZE = 108;
constexpr uint32_t TWIN_NODE_OFFSET = 108;
constexpr uint32_t TWIN_IMAGE_SIZE = 116;
// More surfaces or points than this in an image is damage.
constexpr int32_t PORTAL_IMAGE_COUNT_LIMIT = 1 << 16;

// Copies the bytes instead of casting the pointer, so the address needs no alignment. The word is
// taken in the machine's own byte order.
uint32_t PortalWord(const uint8_t* at) {
  uint32_t word = 0;
  std::memcpy(&word, at, 4);
  return word;
}

// The count elements of elementSize bytes a pointer slot points at; null
// (warned) when the count is out of range or the block breaks the data.
const uint8_t* PortalArray(uint32_t pointer, int32_t count, uint32_t elementSize,
                           KCORE::IMAGE_DECODE_CONTEXT* context) {
  // An empty array is normal and gives null without a warning, so callers must accept null both
  // for "nothing there" and for "refused".
  if (count == 0) return nullptr;
  const uint8_t* block = nullptr;
  // The range test comes before the multiplication: it keeps a negative count from turning into a
  // huge unsigned size, and at the limit 65536 * 12 = 786432 bytes still fits 32 bits. A stored
  // 0xFFFFFFFF arrives here as -1 and is refused.
  if (count > 0 && count <= PORTAL_IMAGE_COUNT_LIMIT && context != nullptr)
    block = context->ResolveBlock(pointer, static_cast<uint32_t>(count) * elementSize);
  if (block == nullptr) LogWarning("PORTAL : an array of %d elements lies outside the image", count);
  return block;
}

// Returns the slot value to store for the block. Empty data or a null context gives 0, the value a
// null pointer has in the image.
uint32_t PortalBlock(const void* bytes, size_t size, KCORE::IMAGE_ENCODE_CONTEXT* context) {
  uint32_t first = 0, end = 0;
  if (size > 0 && context != nullptr) context->EncodeBlock(bytes, static_cast<uint32_t>(size), first, end);
  return first;
}

// The layout hands over the object as the address of its COMMUNICATOR base. The cast goes through
// that base because PORTAL_ABC has more than one base class, and a direct cast from void* would
// skip any pointer adjustment between base and derived object.
template <typename T>
T& Live(void* live) {
  return *static_cast<T*>(static_cast<KCOM::COMMUNICATOR*>(live));
}
template <typename T>
const T& Live(const void* live) {
  return *static_cast<const T*>(static_cast<const KCOM::COMMUNICATOR*>(live));
}

// These two objects register the layouts from their constructors during static initialization. The
// mirror registers with the base size because it adds no field of its own.
const KCORE::REGISTERED_IMAGE_LAYOUT s_twinPortalImage(KCORE::IMAGE_FAMILY_CLASS, TWIN_PORTAL::CLASS_ID,
                                                       TWIN_IMAGE_SIZE, "TWIN_P", &TWIN_PORTAL::BuildImageLayout);
const KCORE::REGISTERED_IMAGE_LAYOUT s_mirrorPortalImage(KCORE::IMAGE_FAMILY_CLASS, MIRROR_PORTAL::CLASS_ID,
                                                         PORTAL_IMAGE_SIZE, "MIRROR_P",
                                                         &MIRROR_PORTAL::BuildImageLayout);

}  // namespace

// The order of the fields matters. The surfaces come first because their reader clears the portal,
// which would wipe whatever an earlier field had read, and because the material and source-index
// readers take their element count from the surfaces already restored.
void PORTAL_ABC::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<PORTAL_ABC>;
  using KCORE::IMAGE_DECODE_CONTEXT;
  using KCORE::IMAGE_ENCODE_CONTEXT;
  layout.AddField(FIELDS::VTable(0));
  // The surfaces, then (reading) the depth copies a mirror makes from them.
  layout.AddField(KCORE::IMAGE_FIELD{
      PORTAL_SURFACES_OFFSET, 4, KCORE::IMAGE_FIELD_KIND::POINTER,
      [](void* live, const uint8_t* source, uint32_t, IMAGE_DECODE_CONTEXT* context) {
        PORTAL_ABC& portal = Live<PORTAL_ABC>(live);
        // Reading may target a portal that already holds data, so the old content goes first. It
        // also means that an early return below leaves no surfaces, and the fields that depend on
        // the surface count then read nothing.
        portal.Clear();
        const int32_t count = static_cast<int32_t>(PortalWord(source - 4));
        const uint8_t* slots = PortalArray(PortalWord(source), count, 4, context);
        if (slots == nullptr) return;
        for (int32_t i = 0; i < count; ++i) {
          // The geometry joins the list before it is restored, so the portal owns it even when its
          // image is bad, and every later surface keeps its index. With three slots and the second
          // one 0, three surfaces result, the second left unrestored with a warning, and materials
          // and source indices still line up.
          auto* geometry = new KCORE::GEOMETRY_DX();
          portal.m_surfaces.push_back(geometry);
          const uint32_t slot = PortalWord(slots + 4 * i);
          const uint8_t* image = slot != 0 ? context->ResolveBlock(slot, KCORE::GEOMETRY_DX::IMAGE_SIZE) : nullptr;
          if (image == nullptr || !geometry->RestoreFromImage(image, KCORE::GEOMETRY_DX::IMAGE_SIZE, *context))
            LogWarning("PORTAL : surface %d of the image is unreadable", i);
        }
        // Gives each surface a null material now, so the materials reader can assign by index and
        // a refused material array leaves valid empty entries.
        portal.m_materials.resize(portal.m_surfaces.size());
        // Has to follow the loop, since the copies are made from the restored surfaces.
        if (portal.GetEntityType() == KIND_MIRROR_PORTAL) portal.MakeDepthCopies();
      },
      [](const void* live, uint8_t* destination, uint32_t, IMAGE_ENCODE_CONTEXT* context) {
        const PORTAL_ABC& portal = Live<PORTAL_ABC>(live);
        std::vector<uint32_t> slots;
        for (const KCORE::GEOMETRY_ABC* surface : portal.m_surfaces) {
          // Only device geometries have an image to write. Any other kind gets slot 0 rather than
          // being left out, which keeps the count and the positions of the rest.
          const auto* device = dynamic_cast<const KCORE::GEOMETRY_DX*>(surface);
          slots.push_back(device != nullptr && context != nullptr ? device->EncodeImage(*context) : 0);
        }
        uint32_t first = 0;
        if (!slots.empty() && context != nullptr)
          context->EncodeSlots(slots.data(), static_cast<uint32_t>(slots.size()), first);
        KCOM::DATA_BANK_IMAGE::WriteUint32(destination - 4, static_cast<uint32_t>(slots.size()));
        KCOM::DATA_BANK_IMAGE::WriteUint32(destination, first);
      }});
  // One packed id per surface.
  layout.AddField(KCORE::IMAGE_FIELD{
      PORTAL_MATERIALS_OFFSET, 4, KCORE::IMAGE_FIELD_KIND::POINTER,
      [](void* live, const uint8_t* source, uint32_t, IMAGE_DECODE_CONTEXT* context) {
        PORTAL_ABC& portal = Live<PORTAL_ABC>(live);
        // The image holds no separate count for the materials; the array is one word per surface.
        const int32_t count = portal.GetSurfaceCount();
        const uint8_t* words = PortalArray(PortalWord(source), count, 4, context);
        for (int32_t i = 0; words != nullptr && i < count; ++i)
          KCOM::DATA_BANK_IMAGE::DecodeReference(portal.m_materials[size_t(i)], words + 4 * i, context);
      },
      [](const void* live, uint8_t* destination, uint32_t, IMAGE_ENCODE_CONTEXT* context) {
        const PORTAL_ABC& portal = Live<PORTAL_ABC>(live);
        std::vector<uint8_t> words(portal.m_materials.size() * 4);
        for (size_t i = 0; i < portal.m_materials.size(); ++i)
          KCOM::DATA_BANK_IMAGE::EncodeReference(portal.m_materials[i], words.data() + 4 * i);
        KCOM::DATA_BANK_IMAGE::WriteUint32(destination, PortalBlock(words.data(), words.size(), context));
      }});
  layout.AddField(KCORE::IMAGE_FIELD{
      PORTAL_SOURCE_INDICES_OFFSET, 4, KCORE::IMAGE_FIELD_KIND::POINTER,
      [](void* live, const uint8_t* source, uint32_t, IMAGE_DECODE_CONTEXT* context) {
        PORTAL_ABC& portal = Live<PORTAL_ABC>(live);
        portal.m_sourceIndices.clear();
        const uint32_t pointer = PortalWord(source);
        // Surfaces without source indices are a valid state, written as a null pointer. Returning
        // here keeps that case from reaching PortalArray, where a non-zero surface count would
        // demand an array.
        if (pointer == 0) return;
        const int32_t count = portal.GetSurfaceCount();
        const uint8_t* words = PortalArray(pointer, count, 4, context);
        for (int32_t i = 0; words != nullptr && i < count; ++i)
          portal.m_sourceIndices.push_back(static_cast<int32_t>(PortalWord(words + 4 * i)));
      },
      [](const void* live, uint8_t* destination, uint32_t, IMAGE_ENCODE_CONTEXT* context) {
        const PORTAL_ABC& portal = Live<PORTAL_ABC>(live);
        // No length is written with the indices, and the reader takes one per surface. A non-empty
        // list must therefore be as long as the surface list.
        KCOM::DATA_BANK_IMAGE::WriteUint32(
            destination, PortalBlock(portal.m_sourceIndices.data(), portal.m_sourceIndices.size() * 4, context));
      }});
  layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<PORTAL_ABC, &PORTAL_ABC::m_sourceObject>(PORTAL_SOURCE_OFFSET));
  layout.AddField(FIELDS::Value<&PORTAL_ABC::m_farDepth>(PORTAL_FAR_DEPTH_OFFSET));
  layout.AddField(KCORE::BV_OWNED_IMAGE_FIELD<PORTAL_ABC>::Pointer<&PORTAL_ABC::m_volume>(PORTAL_VOLUME_OFFSET));
  // Written for other readers; fitted again from the points here.
  layout.AddField(KCORE::IMAGE_FIELD{
      PORTAL_OUTLINE_OFFSET, 4, KCORE::IMAGE_FIELD_KIND::POINTER,
      [](void*, const uint8_t*, uint32_t, IMAGE_DECODE_CONTEXT*) {},
      [](const void* live, uint8_t* destination, uint32_t, IMAGE_ENCODE_CONTEXT* context) {
        const PORTAL_ABC& portal = Live<PORTAL_ABC>(live);
        // The rectangle is written as its raw memory, so a change to the members of OBR changes
        // the stored format.
        const uint32_t slot = portal.m_outline != nullptr ? PortalBlock(portal.m_outline, sizeof(OBR), context) : 0;
        KCOM::DATA_BANK_IMAGE::WriteUint32(destination, slot);
      }});
  layout.AddField(KCORE::IMAGE_FIELD{
      PORTAL_TREE_OFFSET, 4, KCORE::IMAGE_FIELD_KIND::POINTER,
      [](void* live, const uint8_t* source, uint32_t, IMAGE_DECODE_CONTEXT* context) {
        PORTAL_ABC& portal = Live<PORTAL_ABC>(live);
        // The portal owns its tree, so a previous one is deleted before the pointer is replaced.
        delete portal.m_tree;
        portal.m_tree = AABB_TREE_ABC::DecodeOwned(PortalWord(source), context, "PORTAL_ABC");
      },
      [](const void* live, uint8_t* destination, uint32_t, IMAGE_ENCODE_CONTEXT* context) {
        KCOM::DATA_BANK_IMAGE::WriteUint32(destination, AABB_TREE_ABC::EncodeOwned(Live<PORTAL_ABC>(live).m_tree, context));
      }});
  layout.AddField(FIELDS::Value<&PORTAL_ABC::m_flags>(PORTAL_FLAGS_OFFSET));
  layout.AddField(KCORE::IMAGE_FIELD{
      PORTAL_POINTS_OFFSET, 4, KCORE::IMAGE_FIELD_KIND::POINTER,
      [](void* live, const uint8_t* source, uint32_t, IMAGE_DECODE_CONTEXT* context) {
        PORTAL_ABC& portal = Live<PORTAL_ABC>(live);
        // The point count sits in the slot just before the pointer, at offset 68.
        const int32_t count = static_cast<int32_t>(PortalWord(source - 4));
        const uint8_t* block = PortalArray(PortalWord(source), count, 12, context);
        std::vector<VECTOR> points;
        for (int32_t i = 0; block != nullptr && i < count; ++i) {
          float xyz[3];
          std::memcpy(xyz, block + 12 * i, 12);
          points.emplace_back(xyz[0], xyz[1], xyz[2]);
        }
        // SetOutline derives a plane of its own from the points, facing -Z. The plane the portal
        // holds is saved and put back around the call, so the result does not depend on whether
        // the plane field is read before or after this one.
        const PLANE plane = portal.m_plane;
        portal.SetOutline(points);
        portal.m_plane = plane;
      },
      [](const void* live, uint8_t* destination, uint32_t, IMAGE_ENCODE_CONTEXT* context) {
        const PORTAL_ABC& portal = Live<PORTAL_ABC>(live);
        std::vector<float> xyz;
        // Each point is flattened to three floats, 12 bytes, whatever the size of VECTOR in
        // memory. Four points make a block of 48 bytes, matching the stride the reader uses.
        for (const VECTOR& p : portal.m_outlinePoints) xyz.insert(xyz.end(), {p.x, p.y, p.z});
        KCOM::DATA_BANK_IMAGE::WriteUint32(destination - 4, static_cast<uint32_t>(portal.m_outlinePoints.size()));
        KCOM::DATA_BANK_IMAGE::WriteUint32(destination, PortalBlock(xyz.data(), xyz.size() * 4, context));
      }});
  layout.AddField(FIELDS::Value<&PORTAL_ABC::m_plane>(PORTAL_PLANE_OFFSET));
  layout.AddField(KCORE::IMAGE_FIELD{
      PORTAL_CAPACITY_OFFSET, 4, KCORE::IMAGE_FIELD_KIND::VALUE,
      [](void* live, const uint8_t* source, uint32_t, IMAGE_DECODE_CONTEXT*) {
        PORTAL_ABC& portal = Live<PORTAL_ABC>(live);
        const int32_t capacity = static_cast<int32_t>(PortalWord(source));
        if (capacity < 0 || capacity > RECORD_CAPACITY_LIMIT)
          LogWarning("PORTAL : record capacity %d refused, the portal is never crossed", capacity);
        // The pool is remade on every read, also for a refused value. Both ends of the range are
        // allowed: 0 and 256 pass, while -1 or 257 become 0, so a damaged image cannot ask for a
        // huge allocation.
        portal.SetRecordCapacity(capacity >= 0 && capacity <= RECORD_CAPACITY_LIMIT ? capacity : 0);
      },
      [](const void* live, uint8_t* destination, uint32_t, IMAGE_ENCODE_CONTEXT*) {
        KCOM::DATA_BANK_IMAGE::WriteUint32(destination, static_cast<uint32_t>(Live<PORTAL_ABC>(live).m_recordCapacity));
      }});
  layout.AddField(FIELDS::Value<&PORTAL_ABC::m_priority>(PORTAL_PRIORITY_OFFSET));
}

// The base fields go in first, because their surface reader clears the portal before anything else
// is restored. The ray guard at 112 gets no field, though the registered size of 116 includes it.
void TWIN_PORTAL::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  PORTAL_ABC::BuildImageLayout(layout);
  layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<TWIN_PORTAL, &TWIN_PORTAL::m_twin>(TWIN_NODE_OFFSET));
}

// Nothing is added for a mirror; the base surface reader tells it apart by its entity type when it
// makes the depth copies.
void MIRROR_PORTAL::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) { PORTAL_ABC::BuildImageLayout(layout); }

}  // namespace VYN::M3D
