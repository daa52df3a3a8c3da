/*
 * Reads baked lighting targets for meshes, portals and materials, then applies them at once or
 * plays them over time. ReadChunk asks whether the lightset is lit and hands over to ReadBody,
 * which sends each record through Read, to be kept, or through ReadAndApply, to be dropped after
 * use. Start rewinds the kept records and enrols the track with LIGHTSET_MANAGER, whose updates
 * drive BeginPass and the records' Apply. The cursors m_nextMesh and m_nextMaterial carry a pass
 * from one frame to the next. Counts go through ReadTrackCount before memory is sized by them.
 */
#include "3DEngine/Sources/SceneGraph/Lightsets/LightTrack.h"

#include <new>

#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "3DEngine/Sources/SceneGraph/Entities/Light/DatasPseudoDynamicLit/DatasPseudoDynamicLit.h"
#include "3DEngine/Sources/SceneGraph/Entities/Light/LightAbc.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshServices.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/SkinMesh.h"
#include "3DEngine/Sources/SceneGraph/Entities/Portal/PortalAbc.h"
#include "3DEngine/Sources/SceneGraph/Lightsets/SeparateLightset.h"
#include "3DEngine/Sources/SceneGraph/Material/Material.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/Services/ComService.h"
#include "KernelCore/Sources/Display/GeometryAbc.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

// Declared ahead because the descriptor takes this function's address while the function's body
// names the descriptor.
void InitLightTrackClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_lightTrackDescriptor(VYN_STRING(""), LIGHT_TRACK::CLASS_ID, nullptr,
                                                     static_cast<int32_t>(sizeof(LIGHT_TRACK)), &InitLightTrackClass,
                                                     VYN_STRING(""));

void InitLightTrackClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<LIGHT_TRACK, &s_lightTrackDescriptor>(descriptor);
  KCOM::CLASS_REGISTRATION::AddChunkReaders<LIGHT_TRACK>(descriptor, "LightTrack",
                                                         std::integer_sequence<int32_t, 1>());
}

// Smallest stream forms: a light entry (reference, record, flag), a geometry
// record (two counts), a mesh record (reference, count), a material record
// (two references, the stored value).
constexpr int64_t TRACK_LIGHT_BYTES = 13;
// Two four-byte counts, so a record without colours or lights still takes this much.
constexpr int64_t TRACK_GEOMETRY_BYTES = 8;
constexpr int64_t TRACK_MESH_BYTES = 12;
constexpr int64_t TRACK_MATERIAL_BYTES = 20;

// Reads a count that must be 0 or more and leave room for that many items
// of at least itemBytes each.
bool ReadTrackCount(KCORE::IO_STREAM& stream, int64_t itemBytes, int32_t& count, const char* what) {
  count = 0;
  if (StreamBytesLeft(stream) < 4) {
    LogWarning("LIGHT_TRACK : the data ends before the %s count; the chunk is cut short", what);
    return false;
  }
  stream.GetInt(count);
  // The product is taken in 64 bits: 400,000,000 lights of 13 bytes make 5,200,000,000, which
  // would overflow 32 bits and could pass the test. Refusing here keeps a corrupt count from
  // reaching the callers' resize and reserve.
  if (count < 0 || int64_t(count) * itemBytes > StreamBytesLeft(stream)) {
    LogWarning("LIGHT_TRACK : %d %s do not fit in the data; the chunk is refused", count, what);
    count = 0;
    return false;
  }
  return true;
}

// Gives null for an empty reference, an object that is no light or a light without baked data, so
// callers need only one test.
DATAS_PSEUDO_DYNAMIC_LIT* BakedLightingOf(const COM_INSTANCE& light) {
  auto* object = light.IsNull() ? nullptr : dynamic_cast<LIGHT_ABC*>(light.GetCommunicator(0));
  return object != nullptr ? object->GetPseudoDynamicLit() : nullptr;
}

MATERIAL* StandardMaterialOf(const COM_INSTANCE& material) {
  return material.IsNull() ? nullptr : dynamic_cast<MATERIAL*>(material.GetCommunicator(0));
}

// The entity of a mesh record: a mesh or one of the two portal kinds.
bool IsTrackEntity(const COM_INSTANCE& entity) {
  return IsReferenceOfClass(entity, CLASS_ID_MESH) || IsReferenceOfClass(entity, CLASS_ID_MIRROR_PORTAL) ||
         IsReferenceOfClass(entity, CLASS_ID_TWIN_PORTAL);
}

}  // namespace

// ---------------------------------------------------------------- geometry records

bool GEOMETRY_LIGHT_TRACK::Read(KCORE::IO_STREAM& stream) {
  int32_t count = 0;
  if (!ReadTrackCount(stream, 4, count, "target colours")) return false;
  targets.resize(size_t(count));
  for (COLOR& colour : targets) stream.GetULong(colour.value);
  return ReadLights(stream);
}

bool GEOMETRY_LIGHT_TRACK::ReadAndApply(KCORE::IO_STREAM& stream, KCORE::GEOMETRY_ABC* geometry) {
  int32_t count = 0;
  if (!ReadTrackCount(stream, 4, count, "target colours")) return false;
  // The end is fixed before the colours are read, so the light list is found at the same place
  // whether the geometry takes the colours or not. With 10 colours it lies 40 bytes on.
  const int32_t end = stream.GetPos() + count * 4;
  // The geometry reads one colour per vertex: only a record of its vertex
  // count is its own.
  if (geometry != nullptr && count == geometry->GetVertexCount()) geometry->ReadColors(stream);
  stream.SeekTo(end);
  if (!ReadLights(stream)) return false;
  // This has to follow the colour read, because the contributions go on top of the colours just
  // loaded.
  AddContributions();
  lights.clear();
  records.clear();
  packed.clear();
  return true;
}

bool GEOMETRY_LIGHT_TRACK::ReadLights(KCORE::IO_STREAM& stream) {
  int32_t count = 0;
  if (!ReadTrackCount(stream, TRACK_LIGHT_BYTES, count, "lights")) return false;
  // The three lists are parallel: entry i of each describes the same light, so they must keep the
  // same length.
  lights.resize(size_t(count));
  records.resize(size_t(count));
  packed.resize(size_t(count));
  for (int32_t i = 0; i < count; ++i) {
    ReadComInstance(stream, lights[size_t(i)]);
    // A reference of the wrong class is dropped but its entry stays, which keeps the lists
    // aligned; BakedLightingOf later skips it.
    KeepReferenceOfClass(lights[size_t(i)], LIGHT_ABC::CLASS_ID, "LIGHT_TRACK");
    // A vector<bool> element cannot bind to the bool reference GetBool fills, hence the local.
    bool flag = false;
    stream.GetInt(records[size_t(i)]).GetBool(flag);
    packed[size_t(i)] = flag;
  }
  return true;
}

void GEOMETRY_LIGHT_TRACK::AddContributions() const {
  for (size_t i = 0; i < lights.size(); ++i)
    if (DATAS_PSEUDO_DYNAMIC_LIT* baked = BakedLightingOf(lights[i])) baked->AddContribution(records[i], packed[i]);
}

void GEOMETRY_LIGHT_TRACK::Apply(KCORE::GEOMETRY_ABC* geometry, float factor) const {
  // Leaving here, before any contribution is removed, keeps removal and addition paired. The count
  // test also keeps the blend from reading past the end of targets.
  if (geometry == nullptr || GetColourCount() != geometry->GetVertexCount()) return;
  // Factors outside [0, 1] (and NaN) are held to it before the truncation.
  const float weight = factor > 0.0f ? (factor < 1.0f ? factor : 1.0f) : 0.0f;
  // The fraction is cut off, so 0.5 gives 127, and only a weight of 1 gives the full 255.
  // Converting a float outside the range of uint8_t would be undefined, which is why the weight is
  // clamped first.
  const auto amount = static_cast<uint8_t>(weight * 255.0f);
  // The lights' contributions are taken out first so that the blend works on the baked colours
  // alone. Left in, they would be faded towards the targets and then added a second time.
  for (size_t i = 0; i < lights.size(); ++i)
    if (DATAS_PSEUDO_DYNAMIC_LIT* baked = BakedLightingOf(lights[i])) baked->RemoveContribution(records[i], packed[i]);
  geometry->BlendColorsToward(targets.data(), amount);
  AddContributions();
}

// ---------------------------------------------------------------- mesh records

bool MESH_LIGHT_TRACK::ReadEntity(KCORE::IO_STREAM& stream, int32_t& count) {
  ReadComInstance(stream, entity);
  if (!entity.IsNull() && !IsTrackEntity(entity)) {
    LogWarning("LIGHT_TRACK : a record names an object of class %d, neither a mesh nor a portal; it is skipped",
               entity.GetHandle()->GetClassId());
    // Only the reference is dropped. The geometry records that follow are still read, with no
    // geometry to act on, so the stream stays in step for the next mesh record.
    entity.Clear();
  }
  classId = entity.IsNull() ? -1 : entity.GetHandle()->GetClassId();
  return ReadTrackCount(stream, TRACK_GEOMETRY_BYTES, count, "geometry records");
}

bool MESH_LIGHT_TRACK::Read(KCORE::IO_STREAM& stream) {
  int32_t count = 0;
  if (!ReadEntity(stream, count)) return false;
  geometries.reserve(size_t(count));
  for (int32_t i = 0; i < count; ++i) {
    GEOMETRY_LIGHT_TRACK record;
    // A failure leaves this mesh record incomplete; ReadBody then returns without storing it.
    if (!record.Read(stream)) return false;
    geometries.push_back(std::move(record));
  }
  return true;
}

bool MESH_LIGHT_TRACK::ReadAndApply(KCORE::IO_STREAM& stream) {
  int32_t count = 0;
  if (!ReadEntity(stream, count)) return false;
  for (int32_t i = 0; i < count; ++i) {
    GEOMETRY_LIGHT_TRACK record;
    // Geometry records are applied one by one, so those before a failure stay applied.
    if (!record.ReadAndApply(stream, GetGeometry(i))) return false;
  }
  return true;
}

KCORE::GEOMETRY_ABC* MESH_LIGHT_TRACK::GetGeometry(int32_t i) const {
  // Resolved anew on each call instead of being cached, so no geometry pointer is held between
  // frames.
  if (entity.IsNull()) return nullptr;
  KCOM::COMMUNICATOR* object = entity.GetCommunicator(0);
  if (IsReferenceOfClass(entity, CLASS_ID_MESH)) {
    auto* mesh = dynamic_cast<SKIN_MESH*>(object);
    return mesh != nullptr ? mesh->GetGeometry(i) : nullptr;
  }
  auto* portal = dynamic_cast<PORTAL_ABC*>(object);
  return portal != nullptr && i >= 0 && i < portal->GetSurfaceCount() ? portal->GetSurface(i) : nullptr;
}

void MESH_LIGHT_TRACK::Apply(float factor) const {
  // The position of a record is its geometry index, so the order read from the stream must be
  // kept.
  for (size_t i = 0; i < geometries.size(); ++i) geometries[i].Apply(GetGeometry(int32_t(i)), factor);
}

// ---------------------------------------------------------------- material records

bool MATERIAL_LIGHT_TRACK::Read(KCORE::IO_STREAM& stream) {
  // One test covers the whole record, as its size is fixed: two references of eight bytes and a
  // four-byte value.
  if (StreamBytesLeft(stream) < TRACK_MATERIAL_BYTES) {
    LogWarning("LIGHT_TRACK : the data ends inside a material record; the chunk is cut short");
    return false;
  }
  ReadComInstance(stream, material);
  KeepReferenceOfClass(material, MATERIAL::CLASS_ID, "LIGHT_TRACK");
  MATERIAL_ABC::ReadTextureReference(stream, target);
  stream.GetInt(stored);
  Prepare();
  return true;
}

bool MATERIAL_LIGHT_TRACK::ReadAndApply(KCORE::IO_STREAM& stream) {
  if (!Read(stream)) return false;
  // Apply ignores the factor; the true flag is what makes the material take its target.
  Apply(1.0f, true);
  return true;
}

void MATERIAL_LIGHT_TRACK::Prepare() {
  if (MATERIAL* object = StandardMaterialOf(material)) start = object->GetReference(MATERIAL::REF_TEXTURE);
}

void MATERIAL_LIGHT_TRACK::Apply(float, bool finished) const {
  // Passes before the last reach this point too and leave the material as it is, though they still
  // spend its cost from the frame budget.
  if (!finished) return;
  if (MATERIAL* object = StandardMaterialOf(material)) object->SetReference(MATERIAL::REF_TEXTURE, target);
}

// ---------------------------------------------------------------- the track

LIGHT_TRACK::LIGHT_TRACK(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : COMMUNICATOR(descriptor, handle) {}

LIGHT_TRACK::LIGHT_TRACK(const LIGHT_TRACK& other) : COMMUNICATOR(other) { CopyFields(other); }

LIGHT_TRACK& LIGHT_TRACK::operator=(const LIGHT_TRACK& other) {
  if (this != &other) {
    COMMUNICATOR::operator=(other);
    CopyFields(other);
  }
  return *this;
}

LIGHT_TRACK::~LIGHT_TRACK() = default;

// Shared by the copy constructor and the assignment, so a field added here reaches both.
void LIGHT_TRACK::CopyFields(const LIGHT_TRACK& other) {
  m_meshTracks = other.m_meshTracks;
  m_materialTracks = other.m_materialTracks;
  m_lightsetId = other.m_lightsetId;
  m_loaded = other.m_loaded;
  m_duration = other.m_duration;
  m_time = other.m_time;
  m_framesLeft = other.m_framesLeft;
  m_budget = other.m_budget;
  m_nextMesh = other.m_nextMesh;
  m_nextMaterial = other.m_nextMaterial;
  m_meshFactor = other.m_meshFactor;
  m_materialFactor = other.m_materialFactor;
  m_finished = other.m_finished;
}

KCOM::COMMUNICATOR_DESCRIPTOR* LIGHT_TRACK::GetClassDescriptor() { return &s_lightTrackDescriptor; }

bool LIGHT_TRACK::IsLightsetLit(int32_t lightsetId) {
  if (lightsetId < 0) return false;
  COM_HANDLE* handle = COM_SERVICE::GetHandle(SEPARATE_LIGHTSET::CLASS_ID, lightsetId);
  if (handle == nullptr) return false;
  // The local reference holds the handle while the object is fetched and asked.
  COM_INSTANCE lightset(handle);
  auto* object = dynamic_cast<SEPARATE_LIGHTSET*>(lightset.GetCommunicator(0));
  return object != nullptr && object->IsLit();
}

bool LIGHT_TRACK::ReadChunk(KCORE::IO_STREAM& stream, int32_t version) {
  if (version != 1) {
    LogWarning("LIGHT_TRACK : \"LightTrack\" version %d is not read", version);
    return false;
  }
  return ReadBody(stream, &IsLightsetLit);
}

bool LIGHT_TRACK::ReadBody(KCORE::IO_STREAM& stream, bool (*isLightsetLit)(int32_t lightsetId)) {
  if (StreamBytesLeft(stream) < 4) {
    LogWarning("LIGHT_TRACK : the data ends before the lightset id; the chunk is cut short");
    return false;
  }
  // The id comes first in the body because the lit state it leads to decides how all later records
  // are read.
  stream.GetInt(m_lightsetId);
  const bool lit = isLightsetLit != nullptr && isLightsetLit(m_lightsetId);
  // Whatever ends the read, the track counts as read: it plays what it holds.
  m_loaded = true;
  int32_t count = 0;
  if (!ReadTrackCount(stream, TRACK_MESH_BYTES, count, "mesh records")) return false;
  for (int32_t i = 0; i < count; ++i) {
    MESH_LIGHT_TRACK record;
    // Both paths consume the same bytes. They differ in whether the record is stored or takes
    // effect now, so a change to the stream layout must be made in both.
    if (!(lit ? record.Read(stream) : record.ReadAndApply(stream))) return false;
    if (lit) m_meshTracks.push_back(std::move(record));
  }
  if (!ReadTrackCount(stream, TRACK_MATERIAL_BYTES, count, "material records")) return false;
  for (int32_t i = 0; i < count; ++i) {
    MATERIAL_LIGHT_TRACK record;
    if (!(lit ? record.Read(stream) : record.ReadAndApply(stream))) return false;
    if (lit) m_materialTracks.push_back(std::move(record));
  }
  return true;
}

void LIGHT_TRACK::Start(float duration, int32_t) {
  if (!m_loaded) return;
  // Zero frames left makes the next Update open a pass, which also resets the cursors and takes
  // fresh factors.
  m_framesLeft = 0;
  m_time = 0.0f;
  m_finished = false;
  // 0 or less (or no number) reaches the targets in the first pass.
  m_duration = duration > 0.0f ? duration : 0.0f;
  m_meshFactor = 0.0f;
  m_passStart = 0.0f;
  const int64_t units = int64_t(m_meshTracks.size()) + MATERIAL_COST * int64_t(m_materialTracks.size());
  // At least one frame a pass, so that a track without records ends too.
  m_passLength = units > 0 ? int32_t((units + FRAME_BUDGET - 1) / FRAME_BUDGET) : 1;
  m_budget = FRAME_BUDGET;
  m_nextMesh = 0;
  m_nextMaterial = 0;
  if (LIGHTSET_MANAGER* manager = LIGHTSET_MANAGER::GetInstancePointer()) manager->AddTrack(COM_INSTANCE(this));
  // The materials may have changed texture since the chunk was read, so the start textures are
  // taken again.
  for (MATERIAL_LIGHT_TRACK& record : m_materialTracks) record.Prepare();
}

void LIGHT_TRACK::BeginPass() {
  m_framesLeft = m_passLength;
  m_nextMesh = 0;
  m_nextMaterial = 0;
  // The remaining distance in proportion to the elapsed part of the
  // remaining time; none left means the targets.
  const float remaining = m_duration - m_passStart;
  // Each pass blends from the colours the previous one left, so the factor is relative to what
  // remains. With a duration of 1000, a pass at 250 uses 250 / 1000 = 0.25; the next at 500 uses
  // 250 / 750, about 0.33, which brings the total to one half.
  m_meshFactor = remaining > 0.0f ? (m_time - m_passStart) / remaining : 1.0f;
  // This one runs the other way, as the share of time still left: 0.75 at 250 of 1000.
  m_materialFactor = m_duration > 0.0f ? (m_duration - m_time) / m_duration : 0.0f;
  // Set after the mesh factor, which needs the start of the previous pass.
  m_passStart = m_time;
}

void LIGHT_TRACK::Update(float dt, bool& done) {
  if (dt > 0.0f) m_time += dt;
  // Written as a negation so that a time that is not a number is also set to the duration. The
  // clamp makes the equality test below exact.
  if (!(m_time <= m_duration)) m_time = m_duration;
  // Tested before BeginPass, so the flag is raised only as a new pass opens, and that pass runs
  // with a mesh factor of 1. If the time runs out in mid-pass, the pass first completes with its
  // old factors.
  if (m_time == m_duration && m_framesLeft <= 0) m_finished = true;
  if (m_framesLeft <= 0) BeginPass();
  --m_framesLeft;
  const auto meshCount = int32_t(m_meshTracks.size());
  const auto materialCount = int32_t(m_materialTracks.size());
  // The budget is checked before a record, not after, so a frame may overshoot: 2 meshes and then
  // a material use 10 units. While records remain a frame spends at least 8, so a pass fits in
  // m_passLength frames.
  for (int32_t used = 0; used < m_budget;) {
    if (m_nextMesh < meshCount) {
      m_meshTracks[size_t(m_nextMesh++)].Apply(m_meshFactor);
      used += 1;
    } else if (m_nextMaterial < materialCount) {
      m_materialTracks[size_t(m_nextMaterial++)].Apply(m_materialFactor, m_finished);
      used += MATERIAL_COST;
    } else {
      break;
    }
  }
  // The cursors are tested as well because the finished flag is already up during the frames of
  // the last pass.
  done = m_finished && m_nextMesh == meshCount && m_nextMaterial == materialCount;
}

}  // namespace VYN::M3D
