/*
 * Recolours lighting baked into mesh vertices, and light slots of materials, when a light changes
 * colour. The lists of records come from a stream, and SetColor then moves each record from the
 * colour last applied, m_colour, to the new one. Meshes and materials are reached through one
 * installed PSEUDO_DYNAMIC_LIT_TARGETS object, without which no colour is changed. References
 * restored as packed ids must be bound by InstanciateReferences before colours are applied.
 * Reading stops at the first record whose end cannot be found, and keeps what was read up to
 * there.
 */
#include "3DEngine/Sources/SceneGraph/Entities/Light/DatasPseudoDynamicLit/DatasPseudoDynamicLit.h"

#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshServices.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCore/Sources/Display/GeometryAbc.h"
#include "KernelCore/Sources/Display/GeometryPs2.h"
#include "KernelCore/Sources/Display/VerticesPseudoDynamicLitAbc.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::M3D {

namespace {

// Shared by all records and not owned; null until Install is called, so users test it.
PSEUDO_DYNAMIC_LIT_TARGETS* s_litTargets = nullptr;

constexpr int32_t CLASS_ID_STANDARD_MATERIAL = 2003;
// Geometries of this format version or below carry no baked colours to move.
constexpr int32_t LIT_GEOMETRY_MIN_VERSION = 9;
// Stands for no light: moving a record from m_colour to this value takes its contribution out, and
// the reverse puts it back.
constexpr COLOR LIT_OPAQUE_BLACK(255, 0, 0, 0);

// A stored reference of another class than expected reads as none.
void ReadLitReference(KCORE::IO_STREAM& stream, COM_INSTANCE& reference, bool mesh) {
  ReadComInstance(stream, reference);
  // Without a handle there is no class to check, so the reference stays as read.
  if (reference.IsNull() || reference.GetHandle() == nullptr) return;
  const int32_t id = reference.GetHandle()->GetClassId();
  const bool expected = mesh ? (id == CLASS_ID_MESH || id == CLASS_ID_BLEND_SHAPE || id == CLASS_ID_MESH_VARIANT)
                             : id == CLASS_ID_STANDARD_MATERIAL;
  if (expected) return;
  LogWarning("DATAS_PSEUDO_DYNAMIC_LIT: a %s reference of class %d is dropped", mesh ? "mesh" : "material", id);
  reference.Clear();
}

}  // namespace

// The installed object must outlive its use here; installing null switches recolouring off.
void PSEUDO_DYNAMIC_LIT_TARGETS::Install(PSEUDO_DYNAMIC_LIT_TARGETS* targets) { s_litTargets = targets; }
PSEUDO_DYNAMIC_LIT_TARGETS* PSEUDO_DYNAMIC_LIT_TARGETS::Get() { return s_litTargets; }

// ---------------------------------------------------------------- records

VERTICES_PSEUDO_DYNAMIC_LIT::VERTICES_PSEUDO_DYNAMIC_LIT() = default;
// Being noexcept, the move lets a growing vector move its records instead of cloning their arrays.
VERTICES_PSEUDO_DYNAMIC_LIT::VERTICES_PSEUDO_DYNAMIC_LIT(VERTICES_PSEUDO_DYNAMIC_LIT&&) noexcept = default;
VERTICES_PSEUDO_DYNAMIC_LIT& VERTICES_PSEUDO_DYNAMIC_LIT::operator=(VERTICES_PSEUDO_DYNAMIC_LIT&&) noexcept = default;
VERTICES_PSEUDO_DYNAMIC_LIT::~VERTICES_PSEUDO_DYNAMIC_LIT() = default;

// Each record owns its array, so a copy gets one of its own from the factory instead of sharing
// it.
VERTICES_PSEUDO_DYNAMIC_LIT::VERTICES_PSEUDO_DYNAMIC_LIT(const VERTICES_PSEUDO_DYNAMIC_LIT& other)
    : mesh(other.mesh),
      geometry(other.geometry),
      array(KCORE::VERTICES_PSEUDO_DYNAMIC_LIT_FACTORY::CreateCopy(other.array.get())) {}

VERTICES_PSEUDO_DYNAMIC_LIT& VERTICES_PSEUDO_DYNAMIC_LIT::operator=(const VERTICES_PSEUDO_DYNAMIC_LIT& other) {
  if (this == &other) return *this;
  mesh = other.mesh;
  geometry = other.geometry;
  array.reset(KCORE::VERTICES_PSEUDO_DYNAMIC_LIT_FACTORY::CreateCopy(other.array.get()));
  // The record may now name another mesh, so a failure is worth one new warning.
  warned = false;
  return *this;
}

// Checks that the target geometry can hold the lit vertices before the array changes it; a record
// without array, mesh or installed targets is skipped silently.
void VERTICES_PSEUDO_DYNAMIC_LIT::Apply(COLOR from, COLOR to) {
  PSEUDO_DYNAMIC_LIT_TARGETS* targets = PSEUDO_DYNAMIC_LIT_TARGETS::Get();
  if (array == nullptr || mesh.IsNull() || targets == nullptr) return;
  KCORE::GEOMETRY_ABC* target = targets->GetMeshGeometry(mesh, geometry);
  // The vertex of an entry is the previous one's plus its step, from 0.
  const uint32_t entries = array->GetEntryCount();
  // Steps 3, 2 and 4 name vertices 3, 5 and 9, so the sum is 9 and the geometry needs at least 10
  // vertices. The sum has 64 bits so that many steps cannot overflow it.
  int64_t last = 0;
  for (uint32_t i = 0; i < entries; ++i) last += array->GetReference(i);
  if (target == nullptr || (entries > 0 && last >= target->GetVertexCount())) {
    // One warning per record, as the same failure would come back with each colour change.
    if (!warned) {
      const COM_HANDLE* handle = mesh.GetHandle();
      LogWarning("DATAS_PSEUDO_DYNAMIC_LIT: mesh %d geometry %d does not hold the lit vertices; skipped",
                 handle != nullptr ? handle->GetObjectId() : -1, geometry);
    }
    warned = true;
    return;
  }
  // Version 8 ends here without a warning, version 9 goes on.
  if (target->GetVersion() < LIT_GEOMETRY_MIN_VERSION) return;
  array->Apply(*target, from.value, to.value);
}

void VERTICES_PSEUDO_DYNAMIC_LIT::Dump(KCORE::IO_STREAM& stream) const {
  stream.PutString("VERTICES_PSEUDO_DYNAMIC_LIT Mesh: ");
  stream.PutString("");
  stream.PutString("\r\n");
  // A missing mesh is written as -1 for both class and object, a missing array as format 0 with no
  // data after it.
  const COM_HANDLE* handle = mesh.IsNull() ? nullptr : mesh.GetHandle();
  stream.PutInt(handle != nullptr ? handle->GetClassId() : -1);
  stream.PutInt(handle != nullptr ? handle->GetObjectId() : -1);
  stream.PutString("\r\n");
  stream.PutString("Geometry: ");
  stream.PutInt(geometry);
  stream.PutString("\r\n");
  stream.PutInt(array != nullptr ? array->GetFormat() : 0);
  if (array != nullptr) array->Write(stream);
}

// ---------------------------------------------------------------- data

DATAS_PSEUDO_DYNAMIC_LIT::DATAS_PSEUDO_DYNAMIC_LIT(const DATAS_PSEUDO_DYNAMIC_LIT& other)
    : m_materials(other.m_materials), m_vertices(other.m_vertices), m_packed(other.m_packed) {}

// The vertex arrays are cloned by the records' own copy; m_colour keeps the value it had in this
// object.
DATAS_PSEUDO_DYNAMIC_LIT& DATAS_PSEUDO_DYNAMIC_LIT::operator=(const DATAS_PSEUDO_DYNAMIC_LIT& other) {
  if (this == &other) return *this;
  m_materials = other.m_materials;
  m_vertices = other.m_vertices;
  m_packed = other.m_packed;
  return *this;
}

DATAS_PSEUDO_DYNAMIC_LIT::~DATAS_PSEUDO_DYNAMIC_LIT() = default;

bool DATAS_PSEUDO_DYNAMIC_LIT::ReadMaterials(KCORE::IO_STREAM& stream) {
  // Stays -1 when fewer than 4 bytes are left, so the missing count fails the test below. A count
  // of 3 needs 36 bytes; the product is taken in 64 bits so that a huge count cannot wrap past the
  // test.
  int32_t count = -1;
  if (StreamBytesLeft(stream) >= 4) stream.GetInt(count);
  // A material record: reference (8 bytes) and slot.
  if (count < 0 || int64_t(count) * 12 > StreamBytesLeft(stream)) {
    LogWarning("DATAS_PSEUDO_DYNAMIC_LIT: %d material records announced, the data holds fewer", count);
    return false;
  }
  for (int32_t i = 0; i < count; ++i) {
    MATERIAL_PSEUDO_DYNAMIC_LIT record;
    ReadLitReference(stream, record.material, false);
    stream.GetInt(record.slot);
    // Records are appended: reading does not clear what the list already holds.
    m_materials.push_back(std::move(record));
  }
  return true;
}

// Format 0 means that each record stores its own array format; another value applies to the whole
// list and is not in the stream. That extra word is why the smallest record takes 20 bytes instead
// of 16.
bool DATAS_PSEUDO_DYNAMIC_LIT::ReadVertices(KCORE::IO_STREAM& stream, std::vector<VERTICES_PSEUDO_DYNAMIC_LIT>& list,
                                            int32_t format) {
  int32_t count = -1;
  if (StreamBytesLeft(stream) >= 4) stream.GetInt(count);
  // The smallest vertex record: reference, geometry and an empty array.
  const int64_t least = format == 0 ? 20 : 16;
  if (count < 0 || int64_t(count) * least > StreamBytesLeft(stream)) {
    LogWarning("DATAS_PSEUDO_DYNAMIC_LIT: %d vertex records announced, the data holds fewer", count);
    return false;
  }
  for (int32_t i = 0; i < count; ++i) {
    // Arrays vary in length, so the test on the count proves just the minimum; earlier records may
    // have used up the bytes of this one.
    if (StreamBytesLeft(stream) < least) {
      LogWarning("DATAS_PSEUDO_DYNAMIC_LIT: vertex record %d cut short", i);
      return false;
    }
    VERTICES_PSEUDO_DYNAMIC_LIT record;
    ReadLitReference(stream, record.mesh, true);
    stream.GetInt(record.geometry);
    int32_t kind = format;
    if (format == 0) stream.GetInt(kind);
    record.array.reset(KCORE::VERTICES_PSEUDO_DYNAMIC_LIT_FACTORY::Create(kind));
    if (record.array == nullptr) {
      // Without an array nothing tells where the record's data ends.
      LogWarning("DATAS_PSEUDO_DYNAMIC_LIT: vertex record %d has the unknown format %d", i, kind);
      // The record is kept with a null array, which Apply skips.
      list.push_back(std::move(record));
      return false;
    }
    // From format 3 on, the array is given the mesh's GEOMETRY_PS2 while it reads, so targets
    // should be installed before loading. It stays null when the mesh, the targets or a geometry
    // of that type is absent.
    KCORE::GEOMETRY_PS2* console = nullptr;
    if (kind >= 3 && !record.mesh.IsNull()) {
      if (PSEUDO_DYNAMIC_LIT_TARGETS* targets = PSEUDO_DYNAMIC_LIT_TARGETS::Get())
        console = dynamic_cast<KCORE::GEOMETRY_PS2*>(targets->GetMeshGeometry(record.mesh, record.geometry));
    }
    const bool read = record.array->Read(stream, console);
    // Stored before the result is tested, so a record whose array failed to read remains in the
    // list.
    list.push_back(std::move(record));
    if (!read) return false;
  }
  return true;
}

bool DATAS_PSEUDO_DYNAMIC_LIT::Read(KCORE::IO_STREAM& stream) {
  // The second list starts where the first ends, so a failure in the first must stop the reading.
  return ReadMaterials(stream) && ReadVertices(stream, m_vertices, 0);
}

// Here the formats are fixed by position: 1 for the m_vertices list, 2 for the m_packed list.
bool DATAS_PSEUDO_DYNAMIC_LIT::ReadThreeLists(KCORE::IO_STREAM& stream) {
  return ReadMaterials(stream) && ReadVertices(stream, m_vertices, 1) && ReadVertices(stream, m_packed, 2);
}

// Puts the materials and m_vertices in the order Read takes them, each vertex record with its
// format ahead of its array.
void DATAS_PSEUDO_DYNAMIC_LIT::Write(KCORE::IO_STREAM& stream) const {
  stream.PutInt(int32_t(m_materials.size()));
  for (const MATERIAL_PSEUDO_DYNAMIC_LIT& record : m_materials) {
    WriteStoredReference(stream, record.material);
    stream.PutInt(record.slot);
  }
  stream.PutInt(int32_t(m_vertices.size()));
  for (const VERTICES_PSEUDO_DYNAMIC_LIT& record : m_vertices) {
    WriteStoredReference(stream, record.mesh);
    stream.PutInt(record.geometry);
    stream.PutInt(record.array != nullptr ? record.array->GetFormat() : 0);
    if (record.array != nullptr) record.array->Write(stream);
  }
}

void DATAS_PSEUDO_DYNAMIC_LIT::SetColor(COLOR colour) {
  if (colour.value == m_colour.value) return;
  if (PSEUDO_DYNAMIC_LIT_TARGETS* targets = PSEUDO_DYNAMIC_LIT_TARGETS::Get()) {
    for (MATERIAL_PSEUDO_DYNAMIC_LIT& record : m_materials) {
      // A null material or a slot that took the colour needs nothing more; what remains is a
      // failure, logged once per record.
      if (record.material.IsNull() || targets->SetLightSlotColour(record.material, record.slot, colour)) continue;
      if (!record.warned) LogWarning("DATAS_PSEUDO_DYNAMIC_LIT: material slot %d cannot be lit; skipped", record.slot);
      record.warned = true;
    }
  }
  for (VERTICES_PSEUDO_DYNAMIC_LIT& record : m_vertices) record.Apply(m_colour, colour);
  for (VERTICES_PSEUDO_DYNAMIC_LIT_PACKED& record : m_packed) record.Apply(m_colour, colour);
  // Must come after the loops, which need the old colour as the one to move from.
  m_colour = colour;
}

// The negative test comes before the conversion to size_t, which would turn -1 into a huge index.
// The pointer is valid until the list changes.
VERTICES_PSEUDO_DYNAMIC_LIT* DATAS_PSEUDO_DYNAMIC_LIT::Record(int32_t index, bool packed) {
  std::vector<VERTICES_PSEUDO_DYNAMIC_LIT>& list = packed ? m_packed : m_vertices;
  if (index < 0 || size_t(index) >= list.size()) return nullptr;
  return &list[size_t(index)];
}

// Takes one record's light out while m_colour stays, so that AddContribution can restore it from
// the same colour.
void DATAS_PSEUDO_DYNAMIC_LIT::RemoveContribution(int32_t index, bool packed) {
  if (VERTICES_PSEUDO_DYNAMIC_LIT* record = Record(index, packed)) record->Apply(m_colour, LIT_OPAQUE_BLACK);
}

void DATAS_PSEUDO_DYNAMIC_LIT::AddContribution(int32_t index, bool packed) {
  if (VERTICES_PSEUDO_DYNAMIC_LIT* record = Record(index, packed)) record->Apply(LIT_OPAQUE_BLACK, m_colour);
}

// Turns the packed ids into live references in the three lists; slots, geometry numbers and arrays
// are untouched.
void DATAS_PSEUDO_DYNAMIC_LIT::InstanciateReferences() {
  for (MATERIAL_PSEUDO_DYNAMIC_LIT& record : m_materials) record.material.InstanciateFromPackedID();
  for (VERTICES_PSEUDO_DYNAMIC_LIT& record : m_vertices) record.mesh.InstanciateFromPackedID();
  for (VERTICES_PSEUDO_DYNAMIC_LIT_PACKED& record : m_packed) record.mesh.InstanciateFromPackedID();
}

// Drops whole records, so slots and vertex arrays go along with the references; m_colour remains.
void DATAS_PSEUDO_DYNAMIC_LIT::ReleaseReferences() {
  m_materials.clear();
  m_vertices.clear();
  m_packed.clear();
}

}  // namespace VYN::M3D
