/*
 * Stores and restores an area in three forms. The save record is a small fixed block of ids and a
 * flag, the "AREA_CHK" chunk is a versioned stream that ReadAreaChunk walks field by field, and
 * the image is a table of fixed offsets that BuildImageLayout fills in on top of the container's
 * own layout. All three carry references as ids, not as pointers. The stream forms depend on
 * strict field order and check the bytes left before reading, while the image depends on each
 * offset matching the width of the field before it.
 */
#include "GameLayer/Sources/Area/Area.h"

#include <cstring>

#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCom/Sources/Services/ComService.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::SINT {

namespace {

// Bytes of one stored (class id, object id) pair.
constexpr int32_t AREA_ID_PAIR_BYTES = 8;
constexpr int32_t AREA_GUID_BYTES = 16;

// Counts from the stream's current position, so a check made after reading a count covers only
// what follows that count.
int32_t AreaBytesLeft(KCORE::IO_STREAM& stream) { return stream.GetSize() - stream.GetPos(); }

// Class id first, then object id, the order in which the save record writes them. There is no
// length check here: the caller must already know that AREA_ID_PAIR_BYTES are left.
COM_ID ReadAreaIdPair(KCORE::IO_STREAM& stream) {
  int32_t classId = 0;
  int32_t objectId = 0;
  stream.GetInt(classId);
  stream.GetInt(objectId);
  return COM_ID(classId, objectId);
}

// ---------------------------------------------------------------- image

// Image offsets of the area's fields (after the container's 76 bytes).
constexpr uint32_t AREA_CATALOG_OFFSET = 76;
constexpr uint32_t AREA_CATALOG_ID_OFFSET = 80;
// The spacing gives each field's width in the image: a vector takes 12 bytes (84 + 12 = 96 for the
// zones), a reference or an int 4. Changing one width moves every later offset and makes images
// already stored unreadable.
constexpr uint32_t AREA_QUADTREES_OFFSET = 84;
constexpr uint32_t AREA_ZONES_OFFSET = 96;
constexpr uint32_t AREA_PORTALS_OFFSET = 108;
constexpr uint32_t AREA_COLLISION_MESHES_OFFSET = 120;
constexpr uint32_t AREA_COLLIDABLE_MESHES_OFFSET = 132;
constexpr uint32_t AREA_UNLINKED_PORTALS_OFFSET = 144;
constexpr uint32_t AREA_OWN_SCENE_OFFSET = 156;
constexpr uint32_t AREA_SCENES_OFFSET = 160;
constexpr uint32_t AREA_CURRENT_SCENE_OFFSET = 172;
constexpr uint32_t AREA_START_SCENE_OFFSET = 176;
constexpr uint32_t AREA_WORLD_OFFSET = 180;
constexpr uint32_t AREA_PREPARED_OFFSET = 184;
constexpr uint32_t AREA_PORTAL_LINKS_OFFSET = 188;
constexpr uint32_t AREA_FOG_ENABLED_OFFSET = 200;
constexpr uint32_t AREA_FOG_COLOR_OFFSET = 204;
constexpr uint32_t AREA_FOG_NEAR_OFFSET = 208;
constexpr uint32_t AREA_FOG_FAR_OFFSET = 212;
// The four fog "set" flags are single bytes packed into 216 to 219, so together they fill one
// 4-byte slot before the active flag at 220.
constexpr uint32_t AREA_FOG_ENABLED_SET_OFFSET = 216;
constexpr uint32_t AREA_FOG_COLOR_SET_OFFSET = 217;
constexpr uint32_t AREA_FOG_NEAR_SET_OFFSET = 218;
constexpr uint32_t AREA_FOG_FAR_SET_OFFSET = 219;
constexpr uint32_t AREA_ACTIVE_OFFSET = 220;
constexpr uint32_t AREA_AMBIENT_OFFSET = 224;
constexpr uint32_t AREA_AMBIENT_SET_OFFSET = 228;
constexpr uint32_t AREA_GUID_OFFSET = 232;
constexpr uint32_t AREA_THREAD_OFFSET = 248;
constexpr uint32_t AREA_CAMERA_BANK_OFFSET = 252;

// A portal-link record in an image: the two nodes' packed ids, then the
// other area's class id and object id.
const KCORE::IMAGE_LAYOUT& AreaPortalLinkLayout() {
  // Built once, on the first call, and shared afterwards. The 16 bytes are 4 for the own portal, 4
  // for the other portal and 8 for the other area's id pair, which is why the last field starts at
  // 8.
  static const KCORE::IMAGE_LAYOUT layout = [] {
    KCORE::IMAGE_LAYOUT element(0, 16, "PORTAL_LINK");
    element.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<PORTAL_LINK, &PORTAL_LINK::ownPortal>(0));
    element.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<PORTAL_LINK, &PORTAL_LINK::otherPortal>(4));
    element.AddField(KCORE::IMAGE_FIELDS<PORTAL_LINK>::Value<&PORTAL_LINK::otherArea>(8));
    return element;
  }();
  return layout;
}

// The parts are copied one at a time to fixed places (4 bytes at 0, 2 at 4, 2 at 6, 8 at 8,
// together 16), so neither the source's alignment nor padding in GUID matters. The live pointer is
// the whole AREA, not the member, since the value goes in through SetScriptGuid.
void DecodeAreaGuid(void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT*) {
  GUID guid;
  std::memcpy(&guid.data1, source, 4);
  std::memcpy(&guid.data2, source + 4, 2);
  std::memcpy(&guid.data3, source + 6, 2);
  std::memcpy(guid.data4, source + 8, 8);
  static_cast<AREA*>(live)->SetScriptGuid(guid);
}

// Mirror of DecodeAreaGuid: the four offsets and sizes must stay the same in both, or a GUID would
// not survive being stored and read back.
void EncodeAreaGuid(const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT*) {
  const GUID& guid = static_cast<const AREA*>(live)->GetScriptGuid();
  std::memcpy(destination, &guid.data1, 4);
  std::memcpy(destination + 4, &guid.data2, 2);
  std::memcpy(destination + 6, &guid.data3, 2);
  std::memcpy(destination + 8, guid.data4, 8);
}

// The world pointer means nothing in stored data: written 0, never read.
void DecodeAreaWorld(void*, const uint8_t*, uint32_t, KCORE::IMAGE_DECODE_CONTEXT*) {}
void EncodeAreaWorld(const void*, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT*) {
  std::memset(destination, 0, 4);
}

// Run-time state in an image (prepared, active): written as it stands,
// never read back. An area built from an image starts unprepared and
// inactive, whatever the bytes say: its kind lists belong to the run that
// stored it (as its thread does, whose id the image never gives).
void DecodeAreaRunTimeState(void*, const uint8_t*, uint32_t, KCORE::IMAGE_DECODE_CONTEXT*) {}

// Takes a finished value field and turns off only its reading side. The encoder is left as it was,
// so the bytes are still written, while the member offset, size and plain decoder are cleared so
// that the field no longer describes a live member to fill.
KCORE::IMAGE_FIELD AreaRunTimeField(KCORE::IMAGE_FIELD field) {
  field.decode = &DecodeAreaRunTimeState;
  field.memberOffset = -1;
  field.memberSize = 0;
  field.plainDecode = nullptr;
  return field;
}

// A static object, so the layout is registered during start-up under the area's class id, without
// any call from the area code.
const KCORE::REGISTERED_IMAGE_LAYOUT s_areaImage(KCORE::IMAGE_FAMILY_CLASS, AREA::CLASS_ID, AREA::IMAGE_SIZE, "AREA",
                                                 &AREA::BuildImageLayout);

}  // namespace

// ---------------------------------------------------------------- save record

void AREA_SAVE_RECORD::Write(KCORE::IO_STREAM& stream) const {
  // Two id pairs, one byte and one int make 8 + 8 + 1 + 4 = 21 bytes. Read takes them in exactly
  // this order, so a field added here must be added there and counted in SIZE.
  stream.PutInt(currentScene.GetClassId());
  stream.PutInt(currentScene.GetObjectId());
  stream.PutInt(startScene.GetClassId());
  stream.PutInt(startScene.GetObjectId());
  stream.PutUChar(active);
  stream.PutInt(catalogObjectId);
}

bool AREA_SAVE_RECORD::Read(KCORE::IO_STREAM& stream) {
  // Checked once for the whole record, before anything is read: on a short stream the record keeps
  // its values and the stream position does not move.
  if (AreaBytesLeft(stream) < SIZE) return false;
  currentScene = ReadAreaIdPair(stream);
  startScene = ReadAreaIdPair(stream);
  stream.GetUChar(active);
  stream.GetInt(catalogObjectId);
  return true;
}

AREA_SAVE_RECORD AREA::MakeSaveRecord() {
  AREA_SAVE_RECORD record;
  // A scene reference that is null leaves the record's default id in place. The ids come from the
  // handles, so the scene objects themselves are not asked for.
  if (!m_currentScene.IsNull()) record.currentScene = m_currentScene.GetHandle()->GetComId();
  if (!m_startScene.IsNull()) record.startScene = m_startScene.GetHandle()->GetComId();
  record.active = m_active;
  // With no catalogue handle, the object id remembered from the last chunk or image is saved
  // instead, so the id is not lost.
  record.catalogObjectId = m_catalog.IsNull() ? m_catalogObjectId : m_catalog.GetHandle()->GetObjectId();
  return record;
}

// ---------------------------------------------------------------- "AREA_CHK"

void AREA::ReadAreaChunkV1(KCORE::IO_STREAM* stream, void* instance) { ReadAreaChunkOf(stream, instance, 1); }
// A chunk reader receives only the stream and the instance, so each version has its own entry
// point that adds the number.
void AREA::ReadAreaChunkV2(KCORE::IO_STREAM* stream, void* instance) { ReadAreaChunkOf(stream, instance, 2); }
void AREA::ReadAreaChunkV3(KCORE::IO_STREAM* stream, void* instance) { ReadAreaChunkOf(stream, instance, 3); }
void AREA::ReadAreaChunkV4(KCORE::IO_STREAM* stream, void* instance) { ReadAreaChunkOf(stream, instance, 4); }

// The instance arrives as an untyped pointer that must be a COMMUNICATOR. It is cast to that first
// and then tested for being an AREA; anything else is ignored and the stream is left unread.
void AREA::ReadAreaChunkOf(KCORE::IO_STREAM* stream, void* instance, int32_t version) {
  if (stream == nullptr || instance == nullptr) return;
  if (auto* area = KCOM::OfClass<AREA>(static_cast<KCOM::COMMUNICATOR*>(instance))) area->ReadAreaChunk(*stream, version);
}

// Field order is catalogue pair, GUID (from version 2), scene count and pairs, bank byte with an
// optional pair (from 3), reference count and pairs (from 4). A version 4 chunk with two scenes,
// no bank and one reference takes 8 + 16 + 4 + 16 + 1 + 4 + 8 = 57 bytes. When a check fails, what
// was read before it stays in the area.
void AREA::ReadAreaChunk(KCORE::IO_STREAM& stream, int32_t version) {
  auto refuse = [this, version](const char* what) {
    LogWarning("AREA %s : \"AREA_CHK\" version %d cut short %s; the rest is not read", Describe().GetBuffer(),
               version, what);
  };
  if (AreaBytesLeft(stream) < AREA_ID_PAIR_BYTES) return refuse("in its catalogue");
  const COM_ID catalog = ReadAreaIdPair(stream);
  // {0, 0} names no catalogue.
  m_catalog.SetHandle(catalog == COM_ID() ? nullptr : COM_SERVICE::GetHandle(catalog.GetClassId(), catalog.GetObjectId()));
  // Kept beside the handle because MakeSaveRecord falls back on it while m_catalog is null.
  m_catalogObjectId = catalog.GetObjectId();

  if (version >= 2) {
    if (AreaBytesLeft(stream) < AREA_GUID_BYTES) return refuse("in its script GUID");
    m_scriptGuid.Read(stream);
  } else {
    // Version 1 stores no GUID, so the area is given a new one at load instead of being left
    // without.
    m_scriptGuid.Generate();
  }

  if (AreaBytesLeft(stream) < 4) return refuse("in its scene count");
  int32_t scenes = 0;
  stream.GetInt(scenes);
  // Dividing the bytes left, rather than multiplying the count, cannot overflow on a huge count.
  // With 20 bytes left at most 20 / 8 = 2 pairs fit, so a count of 3 is refused. Once this passes,
  // the loop can read its pairs without further checks.
  if (scenes < 0 || scenes > AreaBytesLeft(stream) / AREA_ID_PAIR_BYTES)
    return refuse("in its scenes (the count passes the chunk's end)");
  for (int32_t i = 0; i < scenes; ++i) {
    const COM_ID id = ReadAreaIdPair(stream);
    COM_INSTANCE scene;
    // A pair naming no object is warned by the binding and not listed.
    if (scene.SetFromID(id.GetClassId(), id.GetObjectId())) m_scenes.push_back(scene);
  }

  if (version >= 3) {
    if (AreaBytesLeft(stream) < 1) return refuse("in its camera bank");
    uint8_t hasBank = 0;
    stream.GetUChar(hasBank);
    // Only the value 1 is followed by an id pair. For any other value nothing more is consumed and
    // m_cameraBankId stays as it was.
    if (hasBank == 1) {
      if (AreaBytesLeft(stream) < AREA_ID_PAIR_BYTES) return refuse("in its camera bank");
      m_cameraBankId = ReadAreaIdPair(stream);
    }
  }

  if (version >= 4) {
    if (AreaBytesLeft(stream) < 4) return refuse("in its reference count");
    int32_t references = 0;
    stream.GetInt(references);
    // The same bound as for the scenes, taken again because the position has moved since.
    if (references < 0 || references > AreaBytesLeft(stream) / AREA_ID_PAIR_BYTES)
      return refuse("in its entity references (the count passes the chunk's end)");
    for (int32_t i = 0; i < references; ++i) {
      COM_INSTANCE entity;
      // The pair is read whether or not it binds to an object, which keeps the stream in step for
      // the next one.
      if (entity.SetFromComID(ReadAreaIdPair(stream))) AddEntityReference(entity);
    }
  }
}

// ---------------------------------------------------------------- image layout

void AREA::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<AREA>;
  using KCOM::DATA_BANK_IMAGE::ReferenceElementLayout;
  using KCOM::DATA_BANK_IMAGE::ReferenceField;
  // The container's fields come first, since they fill the 76 bytes before the area's own.
  SCRIPT_ENTITY_CONTAINER::BuildImageLayout(layout);
  layout.AddField(ReferenceField<AREA, &AREA::m_catalog>(AREA_CATALOG_OFFSET));
  layout.AddField(FIELDS::Value<&AREA::m_catalogObjectId>(AREA_CATALOG_ID_OFFSET));
  layout.AddField(FIELDS::Vector<&AREA::m_quadtreeNodes, &ReferenceElementLayout>(AREA_QUADTREES_OFFSET));
  layout.AddField(FIELDS::Vector<&AREA::m_zoneNodes, &ReferenceElementLayout>(AREA_ZONES_OFFSET));
  layout.AddField(FIELDS::Vector<&AREA::m_portalNodes, &ReferenceElementLayout>(AREA_PORTALS_OFFSET));
  layout.AddField(FIELDS::Vector<&AREA::m_collisionMeshNodes, &ReferenceElementLayout>(AREA_COLLISION_MESHES_OFFSET));
  layout.AddField(
      FIELDS::Vector<&AREA::m_collidableMeshNodes, &ReferenceElementLayout>(AREA_COLLIDABLE_MESHES_OFFSET));
  layout.AddField(
      FIELDS::Vector<&AREA::m_unlinkedPortalNodes, &ReferenceElementLayout>(AREA_UNLINKED_PORTALS_OFFSET));
  layout.AddField(ReferenceField<AREA, &AREA::m_ownScene>(AREA_OWN_SCENE_OFFSET));
  layout.AddField(FIELDS::Vector<&AREA::m_scenes, &ReferenceElementLayout>(AREA_SCENES_OFFSET));
  layout.AddField(ReferenceField<AREA, &AREA::m_currentScene>(AREA_CURRENT_SCENE_OFFSET));
  layout.AddField(ReferenceField<AREA, &AREA::m_startScene>(AREA_START_SCENE_OFFSET));
  // Described by hand rather than as a member value: the slot is 4 bytes wide whatever the size of
  // a pointer in the running program.
  layout.AddField(KCORE::IMAGE_FIELD{AREA_WORLD_OFFSET, 4, KCORE::IMAGE_FIELD_KIND::VALUE, &DecodeAreaWorld,
                                     &EncodeAreaWorld});
  layout.AddField(AreaRunTimeField(FIELDS::Value<&AREA::m_prepared>(AREA_PREPARED_OFFSET)));
  layout.AddField(FIELDS::Vector<&AREA::m_portalLinks, &AreaPortalLinkLayout>(AREA_PORTAL_LINKS_OFFSET));
  layout.AddField(FIELDS::Value<&AREA::m_fogEnabled>(AREA_FOG_ENABLED_OFFSET));
  layout.AddField(FIELDS::Value<&AREA::m_fogColor>(AREA_FOG_COLOR_OFFSET));
  layout.AddField(FIELDS::Value<&AREA::m_fogNear>(AREA_FOG_NEAR_OFFSET));
  layout.AddField(FIELDS::Value<&AREA::m_fogFar>(AREA_FOG_FAR_OFFSET));
  layout.AddField(FIELDS::Value<&AREA::m_fogEnabledSet>(AREA_FOG_ENABLED_SET_OFFSET));
  layout.AddField(FIELDS::Value<&AREA::m_fogColorSet>(AREA_FOG_COLOR_SET_OFFSET));
  layout.AddField(FIELDS::Value<&AREA::m_fogNearSet>(AREA_FOG_NEAR_SET_OFFSET));
  layout.AddField(FIELDS::Value<&AREA::m_fogFarSet>(AREA_FOG_FAR_SET_OFFSET));
  layout.AddField(AreaRunTimeField(FIELDS::Value<&AREA::m_active>(AREA_ACTIVE_OFFSET)));
  layout.AddField(FIELDS::Value<&AREA::m_ambientColor>(AREA_AMBIENT_OFFSET));
  layout.AddField(FIELDS::Value<&AREA::m_ambientColorSet>(AREA_AMBIENT_SET_OFFSET));
  // Uses its own pair of functions because the GUID passes through the area's accessors.
  layout.AddField(KCORE::IMAGE_FIELD{AREA_GUID_OFFSET, AREA_GUID_BYTES, KCORE::IMAGE_FIELD_KIND::VALUE,
                                     &DecodeAreaGuid, &EncodeAreaGuid});
  layout.AddField(KCORE::RunIdField(AREA_THREAD_OFFSET));
  layout.AddField(FIELDS::Value<&AREA::m_cameraBankId>(AREA_CAMERA_BANK_OFFSET));
}

}  // namespace VYN::SINT
