/*
 * Builds a drawable scene entity from its stream chunks, answers the script methods called on it,
 * and hands cloth work to an optional soft body. The class descriptor routes each chunk version
 * and script number through small static functions to ReadInfo, ReadData, ReadSoft and CallMethod.
 * ReadInfo must come first: it sizes the per-geometry arrays and sets m_infoRead, without which
 * the other two readers refuse their chunk. ReadData then fills the geometries and materials in
 * index order and derives the lit flags from the materials. Soft-body calls go through m_softBody,
 * which is null until a "MESHSOFT" chunk enables it.
 */
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/Mesh.h"

#include <new>
#include <utility>

#include "3DEngine/Sources/Collision/AabbTreeAbc.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshHooks.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshServices.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/SoftBody.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCore/Sources/Math/ParticleExchanger.h"
#include "KernelCore/Sources/Math/Plane.h"
#include "KernelCore/Sources/Time/Time.h"
#include "KernelServ/Sources/Physic/PhysicalParticleSolver.h"
#include "3DEngine/Sources/SceneGraph/Material/Material.h"
#include "3DEngine/Sources/SceneGraph/Material/MaterialAbc.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Display/ConnectInfo.h"
#include "KernelCore/Sources/Display/GeometryDx.h"
#include "KernelCore/Sources/Display/OldShader.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/BvFactory.h"
#include "KernelCore/Sources/Math/Point3D.h"
#include "KernelCore/Sources/Math/Sphere.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "3DEngine/Sources/SceneGraph/Entities/Light/DatasPseudoDynamicLit/DatasPseudoDynamicLit.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

// The size given here is that of a full MESH, because ConstructMesh builds the object in place in
// storage it is handed.
KCOM::COMMUNICATOR_DESCRIPTOR s_meshDescriptor(VYN_STRING(""), MESH::CLASS_ID, nullptr,
                                               static_cast<int32_t>(sizeof(MESH)), &MESH::InitClass, VYN_STRING(""),
                                               ENTITY_ABC::GetClassDescriptor());

// Null until MESH_LATTICE_READER::Install runs; ReadSoft then refuses the soft body. The pointer
// is borrowed and is not deleted here.
MESH_LATTICE_READER* s_latticeReader = nullptr;

// The stream form sizes of the volumes a chunk holds.
constexpr int64_t MESH_SPHERE_BYTES = 16;
constexpr int64_t MESH_OBB_BYTES = 60;
constexpr int64_t MESH_CYLINDER_BYTES = 56;
constexpr int64_t MESH_REFERENCE_BYTES = 8;
// More geometries than 16-bit geometry numbers can name is no mesh.
constexpr int32_t MESH_GEOMETRY_LIMIT = 65535;

// Placement construction: the memory comes from the caller, so DestructMesh runs only the
// destructor and frees nothing.
int32_t ConstructMesh(void* self, void*, void* arguments) {
  new (self) MESH(&s_meshDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructMesh(void* self, void*, void*) {
  // The untyped pointer is taken as a COMMUNICATOR first and then cast down, so that the compiler
  // applies whatever offset that base has inside a class with several bases.
  static_cast<MESH*>(static_cast<KCOM::COMMUNICATOR*>(self))->~MESH();
  return 0;
}

// Gives null when the instance is null or is not a MESH; a class derived from MESH passes. The
// chunk readers below rely on this check.
MESH* MeshOf(void* instance) { return dynamic_cast<MESH*>(static_cast<KCOM::COMMUNICATOR*>(instance)); }

// The chunk reader signature has no room for a version, so the version is a template argument and
// each registered version gets its own function.
template <int32_t VERSION>
void ReadMeshInfo(KCORE::IO_STREAM* stream, void* instance) {
  if (MESH* mesh = MeshOf(instance); mesh != nullptr && stream != nullptr) mesh->ReadInfo(*stream, VERSION);
}
template <int32_t VERSION>
void ReadMeshData(KCORE::IO_STREAM* stream, void* instance) {
  if (MESH* mesh = MeshOf(instance); mesh != nullptr && stream != nullptr) mesh->ReadData(*stream, VERSION);
}
template <int32_t VERSION>
void ReadMeshSoft(KCORE::IO_STREAM* stream, void* instance) {
  if (MESH* mesh = MeshOf(instance); mesh != nullptr && stream != nullptr) mesh->ReadSoft(*stream, VERSION);
}

// The script number N is fixed at compile time in the same way as the chunk versions. A null
// instance or one that is not a mesh is ignored, and the return value is 0 in either case; answers
// travel through the result pointer.
template <int32_t N>
int32_t MeshScriptMethod(void* self, void* result, void* arguments) {
  if (self == nullptr) return 0;
  auto* mesh = dynamic_cast<MESH*>(static_cast<COM_INSTANCE*>(self)->GetCommunicator(0));
  if (mesh != nullptr) mesh->CallMethod(N, arguments, result);
  return 0;
}

// The fold expands to one registration per index. With methods 16 to 55 the sequence has 55 - 16 +
// 1 = 40 entries: index 0 registers method 16 and index 39 registers method 55.
template <int32_t... I>
void AddMeshMethods(KCOM::CLASS_DESCRIPTOR* descriptor, std::integer_sequence<int32_t, I...>) {
  (KSERV::AddScriptMethod(descriptor, MESH::FIRST_METHOD + I, &MeshScriptMethod<MESH::FIRST_METHOD + I>), ...);
}

// What the baked lighting of the lights needs of meshes and standard
// materials.
class MESH_PSEUDO_DYNAMIC_LIT_TARGETS final : public PSEUDO_DYNAMIC_LIT_TARGETS {
 public:
  KCORE::GEOMETRY_ABC* GetMeshGeometry(const COM_INSTANCE& mesh, int32_t index) override {
    auto* target = mesh.IsNull() ? nullptr : dynamic_cast<MESH*>(mesh.GetCommunicator(0));
    return target != nullptr ? target->GetGeometry(index) : nullptr;
  }
  // The colour is stored twice, in the material's layer and in the extra colours of its shader, so
  // the two must be changed together. A null or non-standard material, or a slot outside the layer
  // count, changes nothing and answers false.
  bool SetLightSlotColour(const COM_INSTANCE& material, int32_t slot, COLOR colour) override {
    auto* standard = material.IsNull() ? nullptr : dynamic_cast<MATERIAL*>(material.GetCommunicator(0));
    if (standard == nullptr || slot < 0 || slot >= standard->GetLayerCount()) return false;
    standard->GetLayerColor(slot) = colour;
    standard->GetOldShader().SetExtraColour(slot, colour);
    return true;
  }
};

// Must stay above the installer: objects in one source file are initialised in order of
// definition, so this one is complete when its address is handed out.
MESH_PSEUDO_DYNAMIC_LIT_TARGETS s_pseudoDynamicTargets;

// Installed with the mesh class: the lights' baked lighting reaches meshes
// and materials from the first frame on.
struct MESH_TARGETS_INSTALLER {
  MESH_TARGETS_INSTALLER() { PSEUDO_DYNAMIC_LIT_TARGETS::Install(&s_pseudoDynamicTargets); }
} s_installTargets;

}  // namespace

void MESH_LATTICE_READER::Install(MESH_LATTICE_READER* reader) { s_latticeReader = reader; }
MESH_LATTICE_READER* MESH_LATTICE_READER::Get() { return s_latticeReader; }

KCOM::COMMUNICATOR_DESCRIPTOR* MESH::GetClassDescriptor() { return &s_meshDescriptor; }

PSEUDO_DYNAMIC_LIT_TARGETS& MESH::GetPseudoDynamicTargets() { return s_pseudoDynamicTargets; }

// Also run for the descriptors of derived classes, which is why the readers and methods are added
// to the descriptor passed in and not to s_meshDescriptor.
void MESH::InitClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  // Only the mesh's own descriptor gets these two functions. On a derived class's descriptor they
  // would build and destroy a plain MESH in place of the derived object.
  if (descriptor == &s_meshDescriptor) descriptor->SetConstructDestruct(&ConstructMesh, &DestructMesh);
  descriptor->AddChunkReader("MESHINFO", 4, &ReadMeshInfo<4>);
  descriptor->AddChunkReader("MESHINFO", 5, &ReadMeshInfo<5>);
  descriptor->AddChunkReader("MESHINFO", 6, &ReadMeshInfo<6>);
  // Version 8 has no reader, and ReadData refuses it as well. A new version has to be added both
  // here and in the range check of its Read method.
  descriptor->AddChunkReader("MESHDATA", 7, &ReadMeshData<7>);
  descriptor->AddChunkReader("MESHDATA", 9, &ReadMeshData<9>);
  descriptor->AddChunkReader("MESHDATA", 10, &ReadMeshData<10>);
  descriptor->AddChunkReader("MESHDATA", 11, &ReadMeshData<11>);
  descriptor->AddChunkReader("MESHDATA", 12, &ReadMeshData<12>);
  descriptor->AddChunkReader("MESHSOFT", 1, &ReadMeshSoft<1>);
  descriptor->AddChunkReader("MESHSOFT", 2, &ReadMeshSoft<2>);
  AddMeshMethods(descriptor, std::make_integer_sequence<int32_t, LAST_METHOD - FIRST_METHOD + 1>());
}

MESH::MESH(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : MESH(descriptor, handle, KIND_MESH) {}

// The connectivity object exists from construction on, and ReadInfo swaps in a new one, so
// GetConnectivity does not give null on a mesh that has read no chunk.
MESH::MESH(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle, int32_t kind)
    : ENTITY_ABC(descriptor, handle, kind), m_connectivity(std::make_unique<KCORE::CONNECT_INFO>()) {
  ResetBoneMatrices();
}

MESH::~MESH() {
  FreeGeometryData();
  m_softBody.reset();
  // The tree is held by a raw pointer, so it needs an explicit delete, unlike the other owned
  // members.
  delete m_collisionTree;
  m_collisionTree = nullptr;
}

void MESH::SetCollisionTree(AABB_TREE_ABC* tree) {
  // Setting the tree already held must do nothing; otherwise the delete below would free the tree
  // that is then kept.
  if (tree == m_collisionTree) return;
  delete m_collisionTree;
  m_collisionTree = tree;
}

// The object number used in the log messages, or -1 for a mesh made without a handle.
int32_t MESH::LogId() const { return GetHandle() != nullptr ? GetHandle()->GetObjectId() : -1; }

void MESH::ResetBoneMatrices() {
  for (MATRIX& m : m_boneMatrices) m = MATRIX::IDENTITY;
}

// Clears the arrays that run parallel to m_geometries together, so that one index stays valid for
// all of them. The connectivity, the collision volume, the vertex data set and the soft body are
// left alone.
void MESH::FreeGeometryData() {
  m_geometries.clear();
  m_materials.clear();
  m_geometryValues.clear();
  m_boundsMargins.clear();
  m_localBox.reset();
  m_localSphere.reset();
  m_cylinders.clear();
  m_subsetMapping.clear();
  // Locks ReadData and ReadSoft out until the next ReadInfo has sized the arrays again.
  m_infoRead = false;
}

// An index out of range gives null and not an error; AppendSubset depends on this when the mapping
// is longer than the geometry list.
KCORE::GEOMETRY_ABC* MESH::GetGeometry(int32_t i) const {
  return i >= 0 && i < GetGeometryCount() ? m_geometries[size_t(i)].get() : nullptr;
}

const COM_INSTANCE* MESH::GetMaterialReference(int32_t i) const {
  return i >= 0 && size_t(i) < m_materials.size() ? &m_materials[size_t(i)] : nullptr;
}

// Null has three causes: an index out of range, a null reference, or a communicator that is not a
// MATERIAL_ABC. Callers need only the one test.
MATERIAL_ABC* MESH::GetMaterial(int32_t i) const {
  const COM_INSTANCE* reference = GetMaterialReference(i);
  return reference != nullptr && !reference->IsNull() ? KCOM::OfClass<MATERIAL_ABC>(reference->GetCommunicator(0))
                                                      : nullptr;
}

// Replaces an existing entry and never grows the list. The lit flags are not recomputed here; that
// takes a call to ComputeDerivedFlags.
void MESH::SetMaterial(int32_t i, const COM_INSTANCE& material) {
  if (i < 0 || size_t(i) >= m_materials.size()) return;
  m_materials[size_t(i)] = material;
  // The class check runs after the store because it works on the stored reference itself and
  // clears it when the class is wrong.
  KeepReferenceOfClass(m_materials[size_t(i)], MATERIAL_ABC::CLASS_ID, "MESH material");
}

int32_t MESH::GetGeometryValue(int32_t i) const {
  return i >= 0 && size_t(i) < m_geometryValues.size() ? m_geometryValues[size_t(i)] : 0;
}

float MESH::GetBoundsMargin(int32_t i) const {
  return i >= 0 && size_t(i) < m_boundsMargins.size() ? m_boundsMargins[size_t(i)] : DEFAULT_BOUNDS_MARGIN;
}

const KCORE::BOUNDING_VOLUME* MESH::GetBoxVolume() const { return m_localBox.get(); }

// The result points into this mesh, so it must not be deleted or kept longer than the mesh. The
// starting kind of -1 matches neither case and gives null.
KCORE::BOUNDING_VOLUME* MESH::GetBoundingVolume() {
  if (m_collisionKind == COLLISION_BOX) return &m_collisionBox;
  if (m_collisionKind == COLLISION_CYLINDER) return &m_collisionCylinder;
  return nullptr;
}

// A null target is handed straight back; a mesh without a local box answers the origin.
POINT3D* MESH::GetCenter(POINT3D* out) {
  if (out == nullptr) return out;
  const VECTOR centre = m_localBox != nullptr ? m_localBox->GetCenter() : VECTOR(0.0f, 0.0f, 0.0f);
  out->x = centre.x;
  out->y = centre.y;
  out->z = centre.z;
  return out;
}

void MESH::ComputeDerivedFlags() {
  // Both bits are cleared first, so the result depends only on the present materials and not on
  // what the stream or an earlier call left there.
  m_flags &= ~(FLAG_STATIC_LIT | FLAG_DYNAMIC_LIT);
  for (int32_t i = 0; i < GetGeometryCount(); ++i) {
    const MATERIAL_ABC* material = GetMaterial(i);
    if (material == nullptr) continue;
    const uint16_t flags = material->GetMaterialFlags();
    // The dynamic marker wins when one material carries both. The mesh can still end up with both
    // bits from different materials: one dynamic and one static material give 0x8 | 0x4 = 0xC.
    if ((flags & MATERIAL_ABC::FLAG_DYNAMIC_LIT) != 0)
      m_flags |= FLAG_DYNAMIC_LIT;
    else if ((flags & MATERIAL_ABC::FLAG_STATIC_LIT) != 0)
      m_flags |= FLAG_STATIC_LIT;
  }
}

// ---- chunks ----

bool MESH::ReadInfo(KCORE::IO_STREAM& stream, int32_t version) {
  if (version < 4 || version > 6) {
    LogWarning("MESH %d : MESHINFO version %d is not read", LogId(), version);
    return false;
  }
  // Logs the place and returns false, so each length check below can leave in a single statement.
  auto cut = [&](const char* what) {
    LogWarning("MESH %d : MESHINFO version %d is cut short (%s); what was read whole is kept", LogId(), version, what);
    return false;
  };
  // A second "MESHINFO" replaces everything the first built.
  FreeGeometryData();
  // Made anew so that nothing from an earlier chunk remains; the version has to be set before Read
  // is called on it.
  m_connectivity = std::make_unique<KCORE::CONNECT_INFO>();
  m_connectivity->SetVersion(4);
  if (StreamBytesLeft(stream) < 8) return cut("header");
  uint32_t flags = 0;
  int32_t count = 0;
  stream.GetULong(flags);
  stream.GetLong(count);
  // Checked before the count sizes anything: a negative value cast to size_t would ask for an
  // enormous array. On this path m_flags keeps its old value, as it is assigned only further down.
  if (count < 0 || count > MESH_GEOMETRY_LIMIT) {
    LogWarning("MESH %d : MESHINFO names %d geometries; the mesh keeps none", LogId(), count);
    return false;
  }
  m_flags = flags;
  if (!m_connectivity->Read(stream)) return cut("connectivity");
  if (StreamBytesLeft(stream) < MESH_SPHERE_BYTES) return cut("sphere");
  m_localSphere.reset(KCORE::BV_FACTORY::GetInstance().Create(KCORE::BOUNDING_VOLUME::KIND_SPHERE));
  m_localSphere->Read(stream);
  // With both bits present (0x80 and 0x800) the combined bit 0x1000 is added, so stored flags of
  // 0x880 become 0x1880. One bit alone adds nothing.
  if ((m_flags & (FLAG_CASTS_SHADOWS | FLAG_SHADOW_PASS)) == (FLAG_CASTS_SHADOWS | FLAG_SHADOW_PASS))
    m_flags |= FLAG_SHADOW_BOTH;
  // From here the geometries, materials, values and margins all have the same length, which
  // ReadData relies on when it indexes them without a check.
  m_geometries.reserve(size_t(count));
  for (int32_t i = 0; i < count; ++i) m_geometries.push_back(std::make_unique<KCORE::GEOMETRY_DX>());
  m_materials.assign(size_t(count), COM_INSTANCE());
  m_geometryValues.assign(size_t(count), 0);
  m_boundsMargins.assign(size_t(count), DEFAULT_BOUNDS_MARGIN);
  // Set once the arrays stand, before the remaining volumes are read. A chunk cut short after this
  // point still lets "MESHDATA" fill the geometries, while one cut in the connectivity or the
  // sphere does not.
  m_infoRead = true;
  if (StreamBytesLeft(stream) < MESH_OBB_BYTES) return cut("box");
  m_localBox = std::make_unique<KCORE::OBB>();
  m_localBox->Read(stream);
  // Version 4 has no collision volume and goes straight on to the cylinder count.
  if (version >= 5) {
    if (StreamBytesLeft(stream) < 4) return cut("collision kind");
    // A kind other than box or cylinder has no volume bytes after it, so reading continues with
    // the cylinder count.
    stream.GetLong(m_collisionKind);
    if (m_collisionKind == COLLISION_BOX) {
      if (StreamBytesLeft(stream) < MESH_OBB_BYTES) return cut("collision box");
      m_collisionBox.Read(stream);
    } else if (m_collisionKind == COLLISION_CYLINDER) {
      if (StreamBytesLeft(stream) < MESH_CYLINDER_BYTES) return cut("collision cylinder");
      m_collisionCylinder.Read(stream);
    }
  }
  if (StreamBytesLeft(stream) < 4) return cut("cylinder count");
  int32_t cylinders = 0;
  stream.GetLong(cylinders);
  // The product is taken in 64 bits because a large count times 56 does not fit in 32. A count of
  // 100 needs 5600 bytes left; with fewer, the list is not resized at all.
  if (cylinders < 0 || int64_t(cylinders) * MESH_CYLINDER_BYTES > StreamBytesLeft(stream)) return cut("cylinders");
  m_cylinders.resize(size_t(cylinders));
  for (KCORE::CYLINDER& cylinder : m_cylinders) cylinder.Read(stream);
  ComputeDerivedFlags();
  // The vertex data set reference comes last and exists only in version 6.
  if (version >= 6) {
    if (StreamBytesLeft(stream) < MESH_REFERENCE_BYTES) return cut("vertex data set");
    ReadComInstance(stream, m_vertexDataSet);
  }
  return true;
}

// Reads one record per geometry that ReadInfo made: the geometry, its material reference, then a
// value from version 11 on and a bounds margin from version 12 on. The records hold no index, so
// their order is the geometry order.
bool MESH::ReadData(KCORE::IO_STREAM& stream, int32_t version) {
  if (!m_infoRead) {
    LogWarning("MESH %d : MESHDATA before MESHINFO is not read", LogId());
    return false;
  }
  if (version != 7 && (version < 9 || version > 12)) {
    LogWarning("MESH %d : MESHDATA version %d is not read", LogId(), version);
    return false;
  }
  bool whole = true;
  for (int32_t i = 0; i < GetGeometryCount() && whole; ++i) {
    KCORE::GEOMETRY_ABC* geometry = m_geometries[size_t(i)].get();
    // The geometry's own format number differs from the chunk's: chunk version 7 holds geometries
    // of version 8, and versions 9 to 12 hold version 9.
    geometry->SetVersion(version == 7 ? 8 : 9);
    if (!geometry->Read(stream) || StreamBytesLeft(stream) < MESH_REFERENCE_BYTES) {
      whole = false;
      break;
    }
    ReadComInstance(stream, m_materials[size_t(i)]);
    KeepReferenceOfClass(m_materials[size_t(i)], MATERIAL_ABC::CLASS_ID, "MESH material");
    // Reset for each record, so versions below 12, which store no margin, get the default.
    m_boundsMargins[size_t(i)] = DEFAULT_BOUNDS_MARGIN;
    if (version >= 11) {
      // The value takes four bytes and the margin four more, so version 12 needs 8 bytes and
      // version 11 needs 4.
      if (StreamBytesLeft(stream) < (version >= 12 ? 8 : 4)) {
        whole = false;
        break;
      }
      stream.GetLong(m_geometryValues[size_t(i)]);
      if (version >= 12) stream.GetFloat(m_boundsMargins[size_t(i)]);
    }
  }
  // Runs after a cut as well, so the lit flags match the materials that did arrive.
  ComputeDerivedFlags();
  if (!whole)
    LogWarning("MESH %d : MESHDATA version %d is cut short; the geometries read whole are kept", LogId(), version);
  return whole;
}

// Builds the soft body in a local object and moves it into the mesh only when the particles and
// the lattice have both been read. A failure before that leaves the mesh without a soft body,
// never with half of one.
bool MESH::ReadSoft(KCORE::IO_STREAM& stream, int32_t version) {
  if (!m_infoRead) {
    LogWarning("MESH %d : MESHSOFT before MESHINFO is not read", LogId());
    return false;
  }
  if (StreamBytesLeft(stream) < 1) {
    LogWarning("MESH %d : MESHSOFT version %d is empty", LogId(), version);
    return false;
  }
  uint8_t enabled = 0;
  stream.GetUChar(enabled);
  // The earlier soft body goes even when the chunk says disabled, so a later chunk replaces the
  // state in full. A byte other than 1 means no soft body and counts as success.
  m_softBody.reset();
  if (enabled != 1) return true;
  auto body = std::make_unique<SOFT_BODY>();
  body->SetEnabled(true);
  auto exchanger = std::make_unique<KCORE::PARTICLE_EXCHANGER>();
  if (!exchanger->Read(stream)) {
    LogWarning("MESH %d : MESHSOFT version %d: the particles are refused; no soft body", LogId(), version);
    return false;
  }
  if (s_latticeReader == nullptr) {
    LogWarning("MESH %d : its soft body is not read (no physics)", LogId());
    return false;
  }
  // The lattice is read against the exchanger, so the particles must already be loaded. The bytes
  // are consumed in this order too.
  KSERV::LATTICE* lattice = s_latticeReader->Read(stream, *exchanger);
  if (lattice == nullptr) {
    LogWarning("MESH %d : MESHSOFT version %d: the lattice is refused; no soft body", LogId(), version);
    return false;
  }
  // Ownership is given up only here; on each return above, the unique pointer still frees the
  // exchanger.
  body->SetExchanger(exchanger.release());
  body->SetLattice(lattice);
  body->SetDrivingNode(COM_INSTANCE(NODE::GetClassDescriptor()->CreateInstance()));
  // The colliders and planes below are added through m_softBody, so a cut among them returns false
  // but leaves the soft body in place with those already added.
  m_softBody = std::move(body);
  // Version 1 ends with the lattice.
  if (version < 2) return true;
  // The collider volumes and planes, kept whole or dropped (logged).
  auto cut = [&](const char* what) {
    LogWarning("MESH %d : MESHSOFT version %d is cut short (%s); what was read whole is kept", LogId(), version, what);
    return false;
  };
  if (StreamBytesLeft(stream) < 4) return cut("volume count");
  int32_t volumes = 0;
  stream.GetLong(volumes);
  // Each entry starts with a four-byte kind, so this is the least the volumes can take. It rejects
  // absurd counts early; the size of each volume is checked in the loop.
  if (volumes < 0 || int64_t(volumes) * 4 > StreamBytesLeft(stream)) return cut("volumes");
  for (int32_t i = 0; i < volumes; ++i) {
    if (StreamBytesLeft(stream) < 4) return cut("volume kind");
    int32_t kind = 0;
    stream.GetLong(kind);
    if (kind != KCORE::BOUNDING_VOLUME::KIND_AABB && kind != KCORE::BOUNDING_VOLUME::KIND_CYLINDER &&
        kind != KCORE::BOUNDING_VOLUME::KIND_SPHERE)
      continue;
    // The size must be known before reading: 16 bytes for a sphere, 56 for a cylinder and 24 for
    // the axis-aligned box, the only kind left after the test above.
    const int64_t size = kind == KCORE::BOUNDING_VOLUME::KIND_SPHERE     ? MESH_SPHERE_BYTES
                         : kind == KCORE::BOUNDING_VOLUME::KIND_CYLINDER ? MESH_CYLINDER_BYTES
                                                                         : 24;
    if (StreamBytesLeft(stream) < size) return cut("volume");
    KCORE::BOUNDING_VOLUME* volume = KCORE::BV_FACTORY::GetInstance().Create(kind);
    volume->Read(stream);
    m_softBody->AddColliderVolume(volume);
  }
  if (StreamBytesLeft(stream) < 4) return cut("plane count");
  int32_t planes = 0;
  stream.GetLong(planes);
  // A plane is four floats, 16 bytes, so three planes need 48. As this covers the whole list, the
  // loop reads without further checks.
  if (planes < 0 || int64_t(planes) * 16 > StreamBytesLeft(stream)) return cut("planes");
  for (int32_t i = 0; i < planes; ++i) {
    float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (float& f : v) stream.GetFloat(f);
    m_softBody->AddPlane(PLANE(v[0], v[1], v[2], v[3]));
  }
  return true;
}

// ---- soft body (SKIN_MESH) ----

void MESH::Update() {
  // Without a time object the driver is still updated, with a step of zero seconds.
  KCORE::TIME* time = KCORE::TIME::Instance();
  if (m_softBody != nullptr) m_softBody->UpdateDriver(time != nullptr ? time->GetMainClock().GetDeltaSeconds() : 0.0f);
}

bool MESH::IsSoftBodyWorldSpace() const { return m_softBody != nullptr && m_softBody->IsWorldSpace(); }

const std::vector<int32_t>& MESH::GetSoftBodyAnchors() const {
  // The base class is named explicitly: an unqualified call would come back to this override and
  // recurse without end.
  return m_softBody != nullptr ? m_softBody->GetAnchors() : SKIN_MESH::GetSoftBodyAnchors();
}

void MESH::AddSoftBodyColliderVolume(const MATRIX* matrix, KCORE::BOUNDING_VOLUME* volume) {
  if (m_softBody != nullptr) m_softBody->AddColliderVolumeAt(matrix, volume);
}

KCORE::PARTICLE_EXCHANGER* MESH::GetParticleExchanger() const {
  return m_softBody != nullptr ? m_softBody->GetExchanger() : nullptr;
}

void MESH::UpdateSoftBodyGeometry() {
  if (m_softBody != nullptr) m_softBody->UpdateGeometry();
}

void MESH::RefreshSoftBody() {
  // Passes on whether any material is lit, so the flags from ComputeDerivedFlags must be current
  // when this is called.
  if (m_softBody != nullptr) m_softBody->Refresh((m_flags & (FLAG_STATIC_LIT | FLAG_DYNAMIC_LIT)) != 0);
}

// ---- script methods ----

void MESH::CallMethod(int32_t number, const void* arguments, void* result) {
  // The reader hands out arguments one after another, so each case must take them in the order the
  // script passes them.
  KSERV::ARGUMENT_READER a(arguments);
  switch (number) {
    case 16: KSERV::StoreBoolResult(result, (m_flags & FLAG_REPORTED_200) != 0); return;
    case 17: SetFlag(FLAG_CASTS_SHADOWS, a.Bool()); return;
    case 18: m_shadowLength = a.Float(); return;
    case 19: SetFlag(FLAG_OWN_SHADOW_SETTING, a.Bool()); return;
    case 20: KSERV::StoreBoolResult(result, (m_flags & FLAG_REPORTED) != 0); return;
    case 21: {
      // Out values of three floats (the script's 12-byte points).
      auto* minimum = a.VectorPointer();
      auto* maximum = a.VectorPointer();
      // Only a local box of the axis-aligned kind answers.
      const KCORE::BOUNDING_VOLUME* volume = GetBoxVolume();
      // The kind is tested before the static cast, since the cast itself checks nothing. Any other
      // kind, or no box, stores zero in both corners.
      const auto* box = volume != nullptr && volume->GetKind() == KCORE::BOUNDING_VOLUME::KIND_AABB
                            ? static_cast<const KCORE::AABB*>(volume)
                            : nullptr;
      const VECTOR zero(0.0f, 0.0f, 0.0f);
      KSERV::StoreVectorResult(minimum, box != nullptr ? box->GetMinimum() : zero);
      KSERV::StoreVectorResult(maximum, box != nullptr ? box->GetMaximum() : zero);
      return;
    }
    case 22: {
      auto* centre = a.VectorPointer();
      auto* radius = a.Pointer<float>();
      // The cast gives null both without a sphere and for another kind of volume, and the answer
      // is then a zero centre and radius.
      const auto* sphere = dynamic_cast<const KCORE::SPHERE*>(m_localSphere.get());
      KSERV::StoreVectorResult(centre, sphere != nullptr ? sphere->GetCenter() : VECTOR(0.0f, 0.0f, 0.0f));
      if (radius != nullptr) *radius = sphere != nullptr ? sphere->GetRadius() : 0.0f;
      return;
    }
    // The script passes "visible" while the flag means hidden, hence the negation here and the
    // comparison with zero in method 24.
    case 23: SetFlag(FLAG_HIDDEN, !a.Bool()); return;
    case 24: KSERV::StoreBoolResult(result, (m_flags & FLAG_HIDDEN) == 0); return;
    // Answered here with nothing, so this number never reaches the soft body.
    case 47: return;
    default: break;
  }
  // Numbers 16 to 24 have returned above, so this keeps only 25 to 55 for the soft body.
  if (number < 25 || number > LAST_METHOD) return;
  if (m_softBody != nullptr) {
    // Passes the untouched argument block and not the reader, so the soft body starts from the
    // first argument itself.
    m_softBody->CallMethod(number, arguments, result);
    return;
  }
  // Without a solver: the adds answer -1, the queries false, the rest
  // nothing.
  switch (number) {
    case 35: case 37: case 38: case 39: case 40: case 41: case 42: case 49: KSERV::StoreResult<int32_t>(result, -1); return;
    case 33: KSERV::StoreBoolResult(result, false); return;
    default: return;
  }
}

// ---- subset mapping ----

void MESH::AppendSubsetMapping(const std::vector<std::vector<int32_t>>& subsets) {
  // Only the newest subset is appended, so this is meant to be called each time the list has grown
  // by one. With three subsets the mapping receives index 2.
  if (subsets.empty()) return;
  AppendSubset(int32_t(subsets.size()) - 1, subsets.back().data(), int32_t(subsets.back().size()));
}

void MESH::AppendSubset(int32_t subset, const int32_t* indices, int32_t count) {
  // The mapping length before the push is the number of the geometry this subset belongs to: with
  // one entry present, the new one goes to geometry 1. The entry is pushed even when no such
  // geometry exists, which keeps later positions in step.
  const size_t position = m_subsetMapping.size();
  m_subsetMapping.push_back(subset);
  KCORE::GEOMETRY_ABC* geometry = GetGeometry(int32_t(position));
  if (geometry == nullptr) return;
  std::vector<int32_t>& bones = geometry->GetBoneIndexTable();
  bones.clear();
  // Indices are stored plus one: a subset of bones 4 and 7 gives the table 5, 8. A null list
  // leaves the table empty.
  for (int32_t k = 0; indices != nullptr && k < count; ++k) bones.push_back(indices[k] + 1);
}

// ---- databank images ----

void MESH::ReleaseReferences() {
  for (auto& geometry : m_geometries)
    if (geometry != nullptr) geometry->ReleaseData();
  for (COM_INSTANCE& material : m_materials) material.Clear();
  if (m_softBody != nullptr) m_softBody->DeleteSolver();
  m_vertexDataSet.Clear();
  // Swapping with an empty vector gives the memory back, which clear() is not required to do.
  std::vector<int32_t>().swap(m_subsetMapping);
  std::vector<COM_INSTANCE>().swap(m_dynamicLights);
  std::vector<COM_INSTANCE>().swap(m_staticLights);
}

}  // namespace VYN::M3D
