// The stored image of a mesh and its restore. The image is the 32-bit layout
// of the mesh's fields after the entity base (which ends at 24): flags,
// geometry count, the three per-geometry arrays (a pointer to the geometry
// pointers, a pointer to the material ids, a pointer to the geometry
// values), the vertex data set id, the connectivity pointer, the shadow
// length, the local box and sphere pointers, the world box (144 bytes at
// 64), the subset mapping vector, the collision tree pointer, the collision
// kind, box (at 240) and cylinder, the cylinder array and count, the two
// light vectors, the two ambient colours, four bone matrices, the soft-body
// matrix and the soft-body fields. Every count is checked against the
// blocks the loader holds; the geometries decode through their own layouts
// by the databank's platform; the collision tree through its own. The
// connectivity and soft body are not kept in an image (a stored one is
// logged and dropped): those of databank meshes come back empty.
#include <cstring>
#include <vector>

#include "3DEngine/Sources/Collision/AabbTreeAbc.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/Mesh.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshHooks.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshServices.h"
#include "3DEngine/Sources/SceneGraph/Material/MaterialAbc.h"
#include "KernelCom/Sources/DataBank/DataBank.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Display/ConnectInfo.h"
#include "KernelCore/Sources/Display/GeometryDx.h"
#include "KernelCore/Sources/Display/GeometryPs2.h"
#include "KernelCore/Sources/Math/BvFactory.h"
#include "KernelCore/Sources/Math/Sphere.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::M3D {

namespace {

// Image sizes in bytes of the three volume kinds, used both to place them and to ask the loader
// for their blocks. They agree with the offsets below: the collision box at 240 plus 144 gives the
// cylinder's 384, and 384 plus 80 gives the cylinder array slot at 464.
constexpr uint32_t MESH_OBB_IMAGE_SIZE = 144;
constexpr uint32_t MESH_SPHERE_IMAGE_SIZE = 32;
constexpr uint32_t MESH_CYLINDER_IMAGE_SIZE = 80;
// Upper bound for the geometry count and the cylinder count alike. It keeps the 32-bit size
// products small: 65535 cylinders of 80 bytes need 5,242,800 bytes, far from wrapping.
constexpr int32_t MESH_IMAGE_GEOMETRY_LIMIT = 65535;

// Element layout handed to the subset mapping vector field: plain 4-byte elements. Being a
// function-local static, it is built on the first call, so it does not depend on the order in
// which namespace-scope objects are constructed.
const KCORE::IMAGE_LAYOUT& MeshIntElement() {
  static const KCORE::IMAGE_LAYOUT layout(0, 4, "MESH int");
  return layout;
}

// A namespace-scope object, so its constructor receives the class id, the image size and the
// builder during static initialization, without a call from the mesh code.
const KCORE::REGISTERED_IMAGE_LAYOUT s_meshImage(KCORE::IMAGE_FAMILY_CLASS, MESH::CLASS_ID, MESH::IMAGE_SIZE, "MESH",
                                                 &MESH::BuildImageLayout);

// Copies the word instead of casting the pointer, so the source needs no alignment. The bytes are
// taken in the machine's own order.
uint32_t MeshImageWord(const uint8_t* at) {
  uint32_t value;
  std::memcpy(&value, at, 4);
  return value;
}

// The live pointer must have been a COMMUNICATOR pointer when it became void. The cast goes back
// through that class first, so that the compiler can apply any offset between it and MESH; casting
// void straight to MESH would skip that.
MESH& MeshOfLive(void* live) { return *static_cast<MESH*>(static_cast<KCOM::COMMUNICATOR*>(live)); }
const MESH& MeshOfLive(const void* live) { return *static_cast<const MESH*>(static_cast<const KCOM::COMMUNICATOR*>(live)); }

}  // namespace

// Holds static functions only. The layout's field functions each see one field and the live
// object, so what one field must tell a later one (counts, resolved arrays) travels through the
// static members below, and the order of the fields in Build is part of the logic.
struct MESH_IMAGE {
  // Offsets of the fields the layout names.
  enum : uint32_t {
    FLAGS = 24,
    COUNT = 28,
    GEOMETRIES = 32,
    MATERIALS = 36,
    VALUES = 40,
    VERTEX_DATA_SET = 44,
    CONNECTIVITY = 48,
    SHADOW_LENGTH = 52,
    LOCAL_BOX = 56,
    LOCAL_SPHERE = 60,
    // The world box fills the 144 bytes from 64 up to this offset. It has no name here because
    // Build adds no field for it.
    SUBSET_MAPPING = 208,
    COLLISION_TREE = 220,
    COLLISION_KIND = 224,
    COLLISION_BOX = 240,
    COLLISION_CYLINDER = 384,
    // The array's slot; its count is the next word, at 468, and is written as CYLINDERS + 4 in
    // Build.
    CYLINDERS = 464,
    DYNAMIC_AMBIENT = 496,
    STATIC_AMBIENT = 512,
    SOFT_BODY_ENABLED = 848,
  };

  // The counts decoded before the arrays they size (fields decode in table
  // order; one mesh is decoded at a time, on the main thread).
  static inline int32_t s_geometryCount = 0;
  // Taken from the image as it stands; DecodeCylinders does the range check.
  static inline int32_t s_cylinderCount = 0;
  // Borrowed pointers into the loader's blocks, not owned by the mesh. They are set by the slot
  // and id fields, read by DecodeGeometryValues, and cleared when the next mesh's count is
  // decoded.
  static inline const uint8_t* s_geometrySlots = nullptr;
  static inline const uint8_t* s_materialIds = nullptr;

  // A relocated slot decoded by its own function and encoded from the
  // block its encoder places.
  static KCORE::IMAGE_FIELD Slot(uint32_t offset,
                                 void (*decode)(void*, const uint8_t*, uint32_t, KCORE::IMAGE_DECODE_CONTEXT*),
                                 void (*encode)(const void*, uint8_t*, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT*)) {
    // The size is 4 whatever the program's own pointer size is, since the image stores 32-bit
    // slots.
    return KCORE::IMAGE_FIELD{offset, 4, KCORE::IMAGE_FIELD_KIND::POINTER, decode, encode};
  }

  // Starts the geometry part of a decode: empties the four parallel arrays and clears what an
  // earlier mesh left in the static members. The arrays stay empty until DecodeGeometryValues
  // fills them together.
  static void DecodeGeometryCount(void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT*) {
    MESH& mesh = MeshOfLive(live);
    mesh.m_geometries.clear();
    mesh.m_materials.clear();
    mesh.m_geometryValues.clear();
    mesh.m_boundsMargins.clear();
    // Read as signed, so a stored 0xFFFFFFFF becomes -1 and is refused by the test below, as is
    // 65536 by the upper limit.
    s_geometryCount = int32_t(MeshImageWord(source));
    s_geometrySlots = s_materialIds = nullptr;
    if (s_geometryCount < 0 || s_geometryCount > MESH_IMAGE_GEOMETRY_LIMIT) {
      LogWarning("MESH %d : its image names %d geometries; it keeps none", mesh.LogId(), s_geometryCount);
      // With a zero count the later geometry fields do nothing: Block returns null for a size of
      // zero and DecodeGeometryValues leaves at once, so there is no second warning.
      s_geometryCount = 0;
    }
  }
  static void EncodeGeometryCount(const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT*) {
    const uint32_t count = uint32_t(MeshOfLive(live).GetGeometryCount());
    std::memcpy(destination, &count, 4);
  }

  // Null covers several cases: an empty slot, a size of zero, no context, or a block that does not
  // resolve. A caller that must tell an empty slot from a refused one has to read the slot word
  // again, as DecodeGeometryValues does.
  static const uint8_t* Block(const uint8_t* source, uint32_t size, KCORE::IMAGE_DECODE_CONTEXT* context) {
    const uint32_t slot = MeshImageWord(source);
    return slot != 0 && size > 0 && context != nullptr ? context->ResolveBlock(slot, size) : nullptr;
  }

  // Only finds the array; the geometries are built when the values field is decoded. Three
  // geometries ask for a block of 12 bytes.
  static void DecodeGeometrySlots(void*, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT* context) {
    s_geometrySlots = Block(source, uint32_t(s_geometryCount) * 4, context);
  }
  static void DecodeMaterialIds(void*, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT* context) {
    s_materialIds = Block(source, uint32_t(s_geometryCount) * 4, context);
  }

  // The geometries, their material ids and values, all or none.
  static void DecodeGeometryValues(void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT* context) {
    // Runs after the count, the geometry slots and the material ids, and builds all the entries in
    // one loop so that the four arrays keep the same length and index.
    MESH& mesh = MeshOfLive(live);
    const int32_t count = s_geometryCount;
    if (count <= 0 || context == nullptr) return;
    // An empty values slot is accepted and gives each geometry the value 0. A slot that is set but
    // does not resolve refuses the whole set in the next test.
    const uint8_t* values = MeshImageWord(source) != 0 ? Block(source, uint32_t(count) * 4, context) : nullptr;
    if (s_geometrySlots == nullptr || s_materialIds == nullptr || (MeshImageWord(source) != 0 && values == nullptr)) {
      LogWarning("MESH %d : its image names %d geometries its data does not hold; it keeps none", mesh.LogId(), count);
      return;
    }
    const int32_t platform = KCOM::DATA_BANK::GetCurrentMode();
    if (platform < 0 || platform > 2) return;  // refused by the restore
    for (int32_t i = 0; i < count; ++i) {
      const uint32_t slot = MeshImageWord(s_geometrySlots + 4 * i);
      // Created before the image is tried: a geometry that fails to restore is logged but still
      // added, so that later indexes go on matching their materials and values.
      std::unique_ptr<KCORE::GEOMETRY_DX> geometry = std::make_unique<KCORE::GEOMETRY_DX>();
      if (platform == 1) {
        // Platform 1 stores the console form. It is restored on its own and then passed to the
        // device geometry, which is what the mesh keeps; platforms 0 and 2 restore the device form
        // directly.
        auto* console = new KCORE::GEOMETRY_PS2();
        const uint8_t* image = context->ResolveBlock(slot, KCORE::GEOMETRY_PS2::IMAGE_SIZE);
        if (image == nullptr || !console->RestoreFromImage(image, KCORE::GEOMETRY_PS2::IMAGE_SIZE, *context) ||
            !geometry->BuildFromPS2Geometry(console)) {
          // The build may fail before or after the device geometry has taken the console one. It
          // is deleted here only when the device geometry does not hold it, which avoids both a
          // leak and a double delete. With a missing image the build is never called, so it is
          // deleted.
          if (geometry->GetConsoleGeometry() != console) delete console;
          LogWarning("MESH %d : geometry %d of its image is not restored", mesh.LogId(), i);
        }
      } else {
        const uint8_t* image = context->ResolveBlock(slot, KCORE::GEOMETRY_DX::IMAGE_SIZE);
        if (image == nullptr || !geometry->RestoreFromImage(image, KCORE::GEOMETRY_DX::IMAGE_SIZE, *context))
          LogWarning("MESH %d : geometry %d of its image is not restored", mesh.LogId(), i);
      }
      mesh.m_geometries.push_back(std::move(geometry));
      COM_INSTANCE material;
      // At this stage the instance holds a stored id, not a usable reference;
      // InstanciateReferences converts it later.
      KCOM::DATA_BANK_IMAGE::DecodeReference(material, s_materialIds + 4 * i, context);
      mesh.m_materials.push_back(std::move(material));
      mesh.m_geometryValues.push_back(values != nullptr ? int32_t(MeshImageWord(values + 4 * i)) : 0);
      // The margin is not part of the image, so each restored geometry starts from the default.
      mesh.m_boundsMargins.push_back(MESH::DEFAULT_BOUNDS_MARGIN);
    }
    // Reached only when the count is positive, the arrays resolve and the platform is supported;
    // the early returns leave the flag as it was.
    mesh.m_infoRead = true;
  }

  // Encodes the geometries first, because the slot array can only be written once the place of
  // each one is known. Without geometries or a context the mesh's slot is 0.
  static void EncodeGeometrySlots(const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT* context) {
    const MESH& mesh = MeshOfLive(live);
    uint32_t first = 0;
    if (context != nullptr && mesh.GetGeometryCount() > 0) {
      std::vector<uint32_t> slots;
      for (const auto& geometry : mesh.m_geometries) {
        // A geometry of another class gets slot 0 instead of being skipped, which keeps the array
        // as long as the stored count.
        const auto* device = dynamic_cast<const KCORE::GEOMETRY_DX*>(geometry.get());
        slots.push_back(device != nullptr ? device->EncodeImage(*context) : 0);
      }
      context->EncodeSlots(slots.data(), uint32_t(slots.size()), first);
    }
    std::memcpy(destination, &first, 4);
  }
  static void EncodeMaterialIds(const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT* context) {
    const MESH& mesh = MeshOfLive(live);
    uint32_t first = 0, end = 0;
    if (context != nullptr && mesh.GetGeometryCount() > 0) {
      // One 32-bit id per geometry, written in place. The material array must be at least as long
      // as the geometry count, since it is indexed without a check.
      std::vector<uint32_t> ids(size_t(mesh.GetGeometryCount()), 0);
      for (size_t i = 0; i < ids.size(); ++i)
        KCOM::DATA_BANK_IMAGE::EncodeReference(mesh.m_materials[i], reinterpret_cast<uint8_t*>(&ids[i]));
      context->EncodeBlock(ids.data(), uint32_t(ids.size() * 4), first, end);
    }
    std::memcpy(destination, &first, 4);
  }
  // Sized by the values array itself, while the decoder asks for count * 4 bytes, so the array has
  // to stay parallel to the geometries.
  static void EncodeGeometryValues(const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT* context) {
    const MESH& mesh = MeshOfLive(live);
    uint32_t first = 0, end = 0;
    if (context != nullptr && !mesh.m_geometryValues.empty())
      context->EncodeBlock(mesh.m_geometryValues.data(), uint32_t(mesh.m_geometryValues.size() * 4), first, end);
    std::memcpy(destination, &first, 4);
  }

  // An owned volume behind a pointer slot, through its kind's image.
  template <uint32_t SIZE, typename KIND>
  static void DecodeOwnedVolume(std::unique_ptr<KIND>& member, const uint8_t* source,
                                KCORE::IMAGE_DECODE_CONTEXT* context) {
    // Cleared first, so an empty slot or a refused image leaves the member null instead of keeping
    // a volume from before the decode.
    member.reset();
    if (const uint8_t* image = Block(source, SIZE, context)) {
      // Built aside and moved into the member only once the image is accepted, so the member never
      // holds a half-restored volume.
      auto made = std::make_unique<KIND>();
      if (made->RestoreVirtualTable(image, SIZE)) member = std::move(made);
    }
  }
  template <uint32_t SIZE>
  static void EncodeOwnedVolume(const KCORE::BOUNDING_VOLUME* volume, uint8_t* destination,
                                KCORE::IMAGE_ENCODE_CONTEXT* context) {
    uint32_t first = 0, end = 0;
    if (volume != nullptr && context != nullptr) {
      // Zeroed so that any byte the volume does not write is stored as 0, not as stack content.
      uint8_t image[SIZE] = {};
      volume->WriteImage(image, SIZE);
      context->EncodeBlock(image, SIZE, first, end);
    }
    std::memcpy(destination, &first, 4);
  }
  static void DecodeCollisionTree(void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT* context) {
    MESH& mesh = MeshOfLive(live);
    // Passes the slot word itself, not a resolved block: the tree's own code does the resolving.
    // The result goes in through the setter, unlike the volumes, which are assigned directly.
    mesh.SetCollisionTree(AABB_TREE_ABC::DecodeOwned(MeshImageWord(source), context, "MESH"));
  }
  static void EncodeCollisionTree(const void* live, uint8_t* destination, uint32_t,
                                  KCORE::IMAGE_ENCODE_CONTEXT* context) {
    const uint32_t slot = AABB_TREE_ABC::EncodeOwned(MeshOfLive(live).m_collisionTree, context);
    std::memcpy(destination, &slot, 4);
  }
  static void DecodeLocalBox(void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT* context) {
    DecodeOwnedVolume<MESH_OBB_IMAGE_SIZE>(MeshOfLive(live).m_localBox, source, context);
  }
  static void EncodeLocalBox(const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT* context) {
    EncodeOwnedVolume<MESH_OBB_IMAGE_SIZE>(MeshOfLive(live).m_localBox.get(), destination, context);
  }
  static void DecodeLocalSphere(void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT* context) {
    // Decoded through a pointer of the exact type, because DecodeOwnedVolume creates an object of
    // the type its argument points to. The assignment below also replaces an older sphere with
    // null when nothing is restored.
    std::unique_ptr<KCORE::SPHERE> sphere;
    DecodeOwnedVolume<MESH_SPHERE_IMAGE_SIZE>(sphere, source, context);
    MeshOfLive(live).m_localSphere = std::move(sphere);
  }
  static void EncodeLocalSphere(const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT* context) {
    const KCORE::BOUNDING_VOLUME* sphere = MeshOfLive(live).m_localSphere.get();
    // A volume of another kind is stored as an empty slot, since the decoder makes a sphere from
    // these 32 bytes whatever was written.
    EncodeOwnedVolume<MESH_SPHERE_IMAGE_SIZE>(
        sphere != nullptr && sphere->GetKind() == KCORE::BOUNDING_VOLUME::KIND_SPHERE ? sphere : nullptr, destination,
        context);
  }

  static void DecodeCylinderCount(void*, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT*) {
    s_cylinderCount = int32_t(MeshImageWord(source));
  }
  static void EncodeCylinderCount(const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT*) {
    const uint32_t count = uint32_t(MeshOfLive(live).m_cylinders.size());
    std::memcpy(destination, &count, 4);
  }
  static void DecodeCylinders(void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT* context) {
    MESH& mesh = MeshOfLive(live);
    mesh.m_cylinders.clear();
    const int32_t count = s_cylinderCount;
    // A zero or negative count means no cylinders and is not logged.
    if (count <= 0) return;
    // The limit is tested before the multiplication, which could otherwise wrap: 53,687,092
    // cylinders of 80 bytes come to 64 in 32 bits, and a tiny block would then pass for the whole
    // array.
    const uint8_t* block =
        count <= MESH_IMAGE_GEOMETRY_LIMIT ? Block(source, uint32_t(count) * MESH_CYLINDER_IMAGE_SIZE, context) : nullptr;
    if (block == nullptr) {
      LogWarning("MESH %d : its image names %d cylinders its data does not hold", mesh.LogId(), count);
      return;
    }
    mesh.m_cylinders.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i)
      mesh.m_cylinders[size_t(i)].RestoreVirtualTable(block + i * MESH_CYLINDER_IMAGE_SIZE, MESH_CYLINDER_IMAGE_SIZE);
  }
  static void EncodeCylinders(const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT* context) {
    const MESH& mesh = MeshOfLive(live);
    uint32_t first = 0, end = 0;
    if (context != nullptr && !mesh.m_cylinders.empty()) {
      // The cylinders lie one after another without gaps, cylinder 2 at byte 160, which is how
      // DecodeCylinders steps through them.
      std::vector<uint8_t> bytes(mesh.m_cylinders.size() * MESH_CYLINDER_IMAGE_SIZE, 0);
      for (size_t i = 0; i < mesh.m_cylinders.size(); ++i)
        mesh.m_cylinders[i].WriteImage(bytes.data() + i * MESH_CYLINDER_IMAGE_SIZE, MESH_CYLINDER_IMAGE_SIZE);
      context->EncodeBlock(bytes.data(), uint32_t(bytes.size()), first, end);
    }
    std::memcpy(destination, &first, 4);
  }

  // A pointer slot the mesh does not restore from an image: a stored one is
  // logged and dropped.
  static KCORE::IMAGE_FIELD Dropped(uint32_t offset) {
    // Declared as a VALUE although a pointer may be stored there, so the word is only looked at,
    // not resolved. It also serves the soft-body enabled word, where any non-zero value causes the
    // warning.
    return KCORE::IMAGE_FIELD{offset, 4, KCORE::IMAGE_FIELD_KIND::VALUE,
                              [](void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT*) {
                                if (MeshImageWord(source) != 0)
                                  LogWarning("MESH %d : a stored object of its image is not restored",
                                             MeshOfLive(live).LogId());
                              },
                              [](const void*, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT*) {
                                // Writes 0 even if the live mesh has such an object, so decoding
                                // the resulting image logs nothing for this field.
                                std::memset(destination, 0, 4);
                              }};
  }

  // The order of the calls is the order of decoding. The geometry count must come first and the
  // values last among the four geometry fields: with the values ahead of the slots,
  // DecodeGeometryValues would find null arrays and drop every geometry. The world box, the light
  // vectors and the bone matrices get no field here.
  static void Build(KCORE::IMAGE_LAYOUT& layout) {
    using F = KCORE::IMAGE_FIELDS<MESH>;
    layout.AddField(F::VTable(0));
    layout.AddField(F::Value<&MESH::m_flags>(FLAGS));
    layout.AddField(KCORE::IMAGE_FIELD{COUNT, 4, KCORE::IMAGE_FIELD_KIND::VALUE, &DecodeGeometryCount,
                                       &EncodeGeometryCount});
    layout.AddField(Slot(GEOMETRIES, &DecodeGeometrySlots, &EncodeGeometrySlots));
    layout.AddField(Slot(MATERIALS, &DecodeMaterialIds, &EncodeMaterialIds));
    layout.AddField(Slot(VALUES, &DecodeGeometryValues, &EncodeGeometryValues));
    layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<MESH, &MESH::m_vertexDataSet>(VERTEX_DATA_SET));
    layout.AddField(Dropped(CONNECTIVITY));
    layout.AddField(F::Value<&MESH::m_shadowLength>(SHADOW_LENGTH));
    layout.AddField(Slot(LOCAL_BOX, &DecodeLocalBox, &EncodeLocalBox));
    layout.AddField(Slot(LOCAL_SPHERE, &DecodeLocalSphere, &EncodeLocalSphere));
    layout.AddField(F::Vector<&MESH::m_subsetMapping, &MeshIntElement>(SUBSET_MAPPING));
    layout.AddField(Slot(COLLISION_TREE, &DecodeCollisionTree, &EncodeCollisionTree));
    layout.AddField(F::Value<&MESH::m_collisionKind>(COLLISION_KIND));
    layout.AddField(KCORE::BV_MEMBER_IMAGE_FIELD<MESH>::Volume<&MESH::m_collisionBox>(COLLISION_BOX, MESH_OBB_IMAGE_SIZE));
    layout.AddField(KCORE::BV_MEMBER_IMAGE_FIELD<MESH>::Volume<&MESH::m_collisionCylinder>(COLLISION_CYLINDER,
                                                                                            MESH_CYLINDER_IMAGE_SIZE));
    // The count before the array it sizes.
    layout.AddField(KCORE::IMAGE_FIELD{CYLINDERS + 4, 4, KCORE::IMAGE_FIELD_KIND::VALUE, &DecodeCylinderCount,
                                       &EncodeCylinderCount});
    layout.AddField(Slot(CYLINDERS, &DecodeCylinders, &EncodeCylinders));
    layout.AddField(F::Value<&MESH::m_dynamicAmbient>(DYNAMIC_AMBIENT));
    layout.AddField(F::Value<&MESH::m_staticAmbient>(STATIC_AMBIENT));
    layout.AddField(Dropped(SOFT_BODY_ENABLED));
  }
};

void MESH::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) { MESH_IMAGE::Build(layout); }

// Second stage of the restore, run once the fields are decoded: turns ids into references, then
// sets up what the image does not carry.
void MESH::InstanciateReferences(int32_t platform) {
  // The stored ids become references first, so that whatever happens next
  // releases references, never packed ids.
  m_vertexDataSet.InstanciateFromPackedID();
  for (COM_INSTANCE& material : m_materials) material.InstanciateFromPackedID();
  // The same range as in DecodeGeometryValues. On this path the function ends early, so the
  // connectivity, bone and flag steps below do not run.
  if (platform < 0 || platform > 2) {
    LogWarning("MESH %d : platform %d of its databank is not supported; the mesh keeps no geometry", LogId(), platform);
    FreeGeometryData();
    return;
  }
  // Must follow the conversion above, since the class can only be checked on a real reference.
  for (COM_INSTANCE& material : m_materials) KeepReferenceOfClass(material, MATERIAL_ABC::CLASS_ID, "MESH material");
  // The image drops the connectivity, so a mesh without one receives an empty object; one that
  // already exists is kept.
  if (m_connectivity == nullptr) m_connectivity = std::make_unique<KCORE::CONNECT_INFO>();
  m_softBody.reset();
  if (m_collisionTree != nullptr) m_collisionTree->RestoreCellTables();
  // Needed because the layout has no field for the bone matrices.
  ResetBoneMatrices();
  // Comes last, when the materials have been checked and the soft body is gone, so the flags are
  // derived from the final state and not from the stored one.
  ComputeDerivedFlags();
}

}  // namespace VYN::M3D
