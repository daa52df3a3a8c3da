/*
 * Ties a bank element to a zone object and keeps an x/z rectangle computed from the zone's first
 * volume. The containment tests ask the zone itself and do not use the rectangle. Setting a zone,
 * copying from a named element and reading the chunk all replace the reference and then recompute
 * the rectangle, while CopyFrom takes over both as they are. The rectangle therefore shows the
 * zone as it was at the last UpdateZoneRect, and does not follow later changes to the zone by
 * itself.
 */
#include "GameLayer/Sources/CameraBank/ZoneBankElm.h"

#include <algorithm>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/CameraBank/CamBankRecords.h"
#include "GameLayer/Sources/Zone/ScriptZone.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/PackedReference.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCom/Sources/Services/ComService.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::SINT {

namespace {

void InitZoneBankElmClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_zoneBankElmDescriptor(VYN_STRING(""), ZONE_BANK_ELM::CLASS_ID, nullptr,
                                                      static_cast<int32_t>(sizeof(ZONE_BANK_ELM)),
                                                      &InitZoneBankElmClass, VYN_STRING(""),
                                                      CAM_BANK_ELM_ABC::GetClassDescriptor());

void InitZoneBankElmClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<ZONE_BANK_ELM, &s_zoneBankElmDescriptor>(descriptor);
  // The sequence lists the chunk versions that lead to ReadChunk, here just 1.
  KCOM::CLASS_REGISTRATION::AddChunkReaders<ZONE_BANK_ELM>(descriptor, "ZBE_CHK", std::integer_sequence<int32_t, 1>());
}

const KCORE::REGISTERED_IMAGE_LAYOUT s_zoneBankElmImage(KCORE::IMAGE_FAMILY_CLASS, ZONE_BANK_ELM::CLASS_ID,
                                                        ZONE_BANK_ELM::IMAGE_SIZE, "ZONE_BANK_ELM",
                                                        &ZONE_BANK_ELM::BuildImageLayout);

// Gives a null reference when creation fails; GetZone and ReadChunk both check for that.
COM_INSTANCE NewZoneObject() {
  COM_HANDLE* handle = SCRIPT_ZONE::GetClassDescriptor()->CreateInstance();
  return handle != nullptr ? COM_INSTANCE(handle) : COM_INSTANCE();
}

}  // namespace

// The element starts with a new zone of its own, but the rectangle is not computed here.
ZONE_BANK_ELM::ZONE_BANK_ELM(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : CAM_BANK_ELM_ABC(descriptor, handle), m_zone(NewZoneObject()) {}

ZONE_BANK_ELM::~ZONE_BANK_ELM() { m_zone.Clear(); }

KCOM::COMMUNICATOR_DESCRIPTOR* ZONE_BANK_ELM::GetClassDescriptor() { return &s_zoneBankElmDescriptor; }

ZONE_BANK_ELM* ZONE_BANK_ELM::From(const COM_INSTANCE& reference) {
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<ZONE_BANK_ELM>(reference.GetCommunicator(0));
}

// The rectangle needs no recomputing, because its four values are stored in the image beside the
// reference.
void ZONE_BANK_ELM::InstanciateReferences(int32_t) { InstanciateIfPacked(m_zone); }

void ZONE_BANK_ELM::ReleaseReferences() { m_zone.Clear(); }

SCRIPT_ZONE* ZONE_BANK_ELM::GetZone() const {
  // Keeps a reference that is still a packed id from being used as a handle.
  if (m_zone.IsNull() || !COM_HANDLE::IsHandleAddress(m_zone.GetHandle())) return nullptr;
  return SCRIPT_ZONE::From(m_zone);
}

// Tests the node's bounds, not just its position. The zone takes a reference, so a node without a
// handle counts as outside.
bool ZONE_BANK_ELM::ContainsNode(M3D::NODE* node) {
  SCRIPT_ZONE* zone = GetZone();
  if (zone == nullptr || node == nullptr || node->GetHandle() == nullptr) return false;
  return zone->ContainsNodeBounds(COM_INSTANCE(node->GetHandle()));
}

bool ZONE_BANK_ELM::ContainsPoint(const VECTOR& point) {
  SCRIPT_ZONE* zone = GetZone();
  return zone != nullptr && zone->ContainsNode(point);
}

bool ZONE_BANK_ELM::ContainsCoords(float x, float y, float z) { return ContainsPoint(VECTOR(x, y, z)); }

// The zone is shared, not duplicated: afterwards both elements refer to the same object. The base
// part is copied first, even when the other element is of another class and the rest is skipped.
void ZONE_BANK_ELM::CopyFrom(CAM_BANK_ELM_ABC* other) {
  CAM_BANK_ELM_ABC::CopyFrom(other);
  auto* element = KCOM::OfClass<ZONE_BANK_ELM>(other);
  if (element == nullptr || element == this) return;
  m_zone = element->m_zone;
  m_minX = element->m_minX;
  m_minZ = element->m_minZ;
  m_maxX = element->m_maxX;
  m_maxZ = element->m_maxZ;
}

void ZONE_BANK_ELM::CopyFromNamed(const VYN_STRING& name) {
  const int32_t id = COM_SERVICE::GetIdByName(CLASS_ID, name);
  // Id 0 means that no object has this name, so no handle is looked up for it.
  COM_HANDLE* handle = id != 0 ? COM_SERVICE::GetHandle(CLASS_ID, id) : nullptr;
  ZONE_BANK_ELM* named = handle != nullptr ? From(COM_INSTANCE(handle)) : nullptr;
  if (named == nullptr) {
    LogWarning("ZONE_BANK_ELM %d : no zone bank element is named \"%s\"; nothing is copied", LogId(),
               name.GetBuffer() != nullptr ? name.GetBuffer() : "");
    return;
  }
  if (named == this) return;
  // Unlike CopyFrom, this takes the zone alone and leaves the base fields as they are.
  m_zone = named->m_zone;
  UpdateZoneRect();
}

void ZONE_BANK_ELM::SetZone(const COM_INSTANCE& zone) {
  m_zone = zone;
  UpdateZoneRect();
}

void ZONE_BANK_ELM::UpdateZoneRect() {
  SCRIPT_ZONE* zone = GetZone();
  // Without a zone the previous rectangle stays.
  if (zone == nullptr) return;
  // A zone without volume has no corner: the rectangle is zero.
  if (zone->GetVolumeCount() == 0) {
    m_minX = m_minZ = m_maxX = m_maxZ = 0.0f;
    return;
  }
  // Three corners of the first volume: faces 4, 3, 1; 4, 3, 0; 5, 3, 1. A
  // corner the zone cannot give is (0, 0, 0).
  static constexpr int32_t FACES[3][3] = {{4, 3, 1}, {4, 3, 0}, {5, 3, 1}};
  VECTOR corners[3];
  for (int32_t i = 0; i < 3; ++i) {
    // Zeroed first because the result of GetGlobalCorner is not checked.
    corners[i].Set(0.0f, 0.0f, 0.0f);
    zone->GetGlobalCorner(0, FACES[i][0], FACES[i][1], FACES[i][2], corners[i]);
  }
  // Corners with (x, z) of (2, 5), (2, 9) and (8, 5) give x from 2 to 8 and z from 5 to 9. If the
  // third corner could not be given, its zeros would count as well: x from 0 to 2, z from 0 to 9.
  m_minX = std::min({corners[0].x, corners[1].x, corners[2].x});
  m_maxX = std::max({corners[0].x, corners[1].x, corners[2].x});
  m_minZ = std::min({corners[0].z, corners[1].z, corners[2].z});
  m_maxZ = std::max({corners[0].z, corners[1].z, corners[2].z});
}

// The maxima come first, as max x, max z, min x, min z, which is not the order of the stored
// fields.
void ZONE_BANK_ELM::GetZoneRect(float& first, float& second, float& third, float& fourth) const {
  first = m_maxX;
  second = m_maxZ;
  third = m_minX;
  fourth = m_minZ;
}

// Translates a caller's kind into the zone's own list number: 0 to 2, 1 to 3, 2 to 1 and 3 to 0.
// Any other kind gives -1, which the callers take as no list.
int32_t ZONE_BANK_ELM::ZoneListOfKind(int32_t kind) {
  static constexpr int32_t LISTS[4] = {2, 3, 1, 0};
  return kind >= 0 && kind < 4 ? LISTS[kind] : -1;
}

void ZONE_BANK_ELM::GetZoneMember(int32_t kind, int32_t index, COM_INSTANCE& out) {
  // Cleared before any check, so each failure leaves a null reference and not the caller's old
  // one.
  out.Clear();
  SCRIPT_ZONE* zone = GetZone();
  const int32_t list = ZoneListOfKind(kind);
  if (zone == nullptr || list < 0) return;
  COM_INSTANCE member;
  if (zone->GetMember(list, index, member)) out = member;
}

COM_INSTANCE ZONE_BANK_ELM::GetZoneMember(int32_t kind, int32_t index) {
  COM_INSTANCE member;
  GetZoneMember(kind, index, member);
  return member;
}

int32_t ZONE_BANK_ELM::GetZoneListSetting(int32_t kind) {
  SCRIPT_ZONE* zone = GetZone();
  const int32_t list = ZoneListOfKind(kind);
  if (zone == nullptr || list < 0) return 0;
  const int32_t setting = zone->GetListSetting(list);
  // The unsigned comparison also catches negative settings: -1 becomes 4294967295. The result is
  // thus in 0 to 3.
  return static_cast<uint32_t>(setting) > 3u ? 0 : setting;
}

VYN_STRING ZONE_BANK_ELM::GetZoneName() const {
  if (m_zone.IsNull() || !COM_HANDLE::IsHandleAddress(m_zone.GetHandle())) return VYN_STRING("");
  // The name comes from the handle, so the zone object itself is not needed.
  return m_zone.GetHandle()->GetName();
}

void ZONE_BANK_ELM::ReadChunk(KCORE::IO_STREAM& stream, int32_t version) {
  int32_t length = -1;
  // With fewer than 4 bytes left the length stays -1 and falls under the refusal below.
  if (BankChunkBytesLeft(stream) >= 4) stream.GetInt(length);
  // Checked before the buffer is made, as a negative length would turn into a huge size. In a
  // chunk of 10 bytes the length field takes 4, so at most 6 is accepted.
  if (length < 0 || length > BankChunkBytesLeft(stream)) {
    LogWarning("ZONE_BANK_ELM %d : \"ZBE_CHK\" version %d holds a zone of %d bytes in %d; the zone is not read",
               LogId(), version, length, BankChunkBytesLeft(stream));
    return;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  if (length > 0) stream.ReadAvailable(bytes.data(), length);
  COM_INSTANCE zone = NewZoneObject();
  if (zone.IsNull()) return;
  zone.GetHandle()->ReadChunksReportMissing(bytes.empty() ? nullptr : bytes.data(), length);
  // Done last, so the old zone stays until the new one has been read, and the rectangle is
  // computed from the volumes just loaded.
  SetZone(zone);
}

void ZONE_BANK_ELM::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<ZONE_BANK_ELM>;
  CAM_BANK_ELM_ABC::BuildImageLayout(layout);
  // Stored as a reference field, whose packed id InstanciateReferences later resolves.
  layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<ZONE_BANK_ELM, &ZONE_BANK_ELM::m_zone>(ZONE_OFFSET));
  layout.AddField(FIELDS::Value<&ZONE_BANK_ELM::m_minX>(MIN_X_OFFSET));
  layout.AddField(FIELDS::Value<&ZONE_BANK_ELM::m_minZ>(MIN_Z_OFFSET));
  layout.AddField(FIELDS::Value<&ZONE_BANK_ELM::m_maxX>(MAX_X_OFFSET));
  layout.AddField(FIELDS::Value<&ZONE_BANK_ELM::m_maxZ>(MAX_Z_OFFSET));
}

}  // namespace VYN::SINT
