/*
 * Tests whether points lie over a bounded piece of a plane, and loads, copies and stores the
 * element that holds this plane. The element owns no geometry itself: m_plane refers to a
 * SCRIPT_PLANE object, which several elements may share after a copy. ContainsNode and
 * ContainsCoords both end in ContainsPoint, which gets the plane through GetPlane and leaves the
 * geometry to it. ReadChunk replaces the reference with a newly made plane.
 */
#include "GameLayer/Sources/CameraBank/PlaneBankElm.h"

#include <vector>

#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/CameraBank/CamBankRecords.h"
#include "GameLayer/Sources/Plane/ScriptPlane.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/PackedReference.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCom/Sources/Services/ComService.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::SINT {

namespace {

void InitPlaneBankElmClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_planeBankElmDescriptor(VYN_STRING(""), PLANE_BANK_ELM::CLASS_ID, nullptr,
                                                       static_cast<int32_t>(sizeof(PLANE_BANK_ELM)),
                                                       &InitPlaneBankElmClass, VYN_STRING(""),
                                                       CAM_BANK_ELM_ABC::GetClassDescriptor());

void InitPlaneBankElmClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<PLANE_BANK_ELM, &s_planeBankElmDescriptor>(descriptor);
  // The integer sequence lists the chunk versions that get a reader; a further version has to be
  // added to it.
  KCOM::CLASS_REGISTRATION::AddChunkReaders<PLANE_BANK_ELM>(descriptor, "PBE_CHK",
                                                            std::integer_sequence<int32_t, 1>());
}

const KCORE::REGISTERED_IMAGE_LAYOUT s_planeBankElmImage(KCORE::IMAGE_FAMILY_CLASS, PLANE_BANK_ELM::CLASS_ID,
                                                         PLANE_BANK_ELM::IMAGE_SIZE, "PLANE_BANK_ELM",
                                                         &PLANE_BANK_ELM::BuildImageLayout);

}  // namespace

PLANE_BANK_ELM::PLANE_BANK_ELM(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : CAM_BANK_ELM_ABC(descriptor, handle) {}

PLANE_BANK_ELM::~PLANE_BANK_ELM() { m_plane.Clear(); }

KCOM::COMMUNICATOR_DESCRIPTOR* PLANE_BANK_ELM::GetClassDescriptor() { return &s_planeBankElmDescriptor; }

PLANE_BANK_ELM* PLANE_BANK_ELM::From(const COM_INSTANCE& reference) {
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<PLANE_BANK_ELM>(reference.GetCommunicator(0));
}

// The argument plays no part: the plane's packed id is resolved whatever value is passed.
void PLANE_BANK_ELM::InstanciateReferences(int32_t) { InstanciateIfPacked(m_plane); }

void PLANE_BANK_ELM::ReleaseReferences() { m_plane.Clear(); }

// Callers must expect null: it stands for an empty reference, one that holds no handle address,
// and an object that is not a SCRIPT_PLANE.
SCRIPT_PLANE* PLANE_BANK_ELM::GetPlane() const {
  if (m_plane.IsNull() || !COM_HANDLE::IsHandleAddress(m_plane.GetHandle())) return nullptr;
  return SCRIPT_PLANE::From(m_plane);
}

bool PLANE_BANK_ELM::ContainsPoint(const VECTOR& point) {
  const SCRIPT_PLANE* plane = GetPlane();
  if (plane == nullptr || !plane->IsDefined()) return false;
  // The plane's own test demands a point on the plane, so the point is projected first. Over a
  // level piece at height 0, the point (1, 5, 2) is tested as (1, 0, 2) and its height of 5 makes
  // no difference.
  return plane->ContainsPoint(plane->ProjectPoint(point));
}

bool PLANE_BANK_ELM::ContainsCoords(float x, float y, float z) { return ContainsPoint(VECTOR(x, y, z)); }

bool PLANE_BANK_ELM::ContainsNode(M3D::NODE* node) {
  // The global position is used, so a node under a moved parent is tested where it really stands.
  return node != nullptr && ContainsPoint(node->GetGlobalPosition());
}

void PLANE_BANK_ELM::CopyFrom(CAM_BANK_ELM_ABC* other) {
  // The base values are copied before the class is tested, so a source of another element class
  // still passes on those, and just the label and plane are left out.
  CAM_BANK_ELM_ABC::CopyFrom(other);
  auto* element = KCOM::OfClass<PLANE_BANK_ELM>(other);
  if (element == nullptr || element == this) return;
  m_label = element->m_label;
  // This copies the reference and not the plane: a later change to the plane object shows in both
  // elements, while SetPlane on one of them does not affect the other.
  m_plane = element->m_plane;
}

void PLANE_BANK_ELM::CopyFromNamed(const VYN_STRING& name) {
  const int32_t id = COM_SERVICE::GetIdByName(CLASS_ID, name);
  // An id of 0 means that the name was not found. This case, a missing handle and an object of the
  // wrong class all end in the one warning below.
  COM_HANDLE* handle = id != 0 ? COM_SERVICE::GetHandle(CLASS_ID, id) : nullptr;
  PLANE_BANK_ELM* named = handle != nullptr ? From(COM_INSTANCE(handle)) : nullptr;
  if (named == nullptr) {
    LogWarning("PLANE_BANK_ELM %d : no plane bank element is named \"%s\"; nothing is copied",
               LogId(), name.GetBuffer() != nullptr ? name.GetBuffer() : "");
    return;
  }
  // Unlike CopyFrom, this takes over the plane alone; the label and the base values stay. An
  // element that finds itself by name is left unchanged, without a warning.
  if (named != this) m_plane = named->m_plane;
}

void PLANE_BANK_ELM::ReadChunk(KCORE::IO_STREAM& stream, int32_t version) {
  // The start value of -1 makes a chunk too short for its length field fail the same check as a
  // bad length.
  int32_t length = -1;
  if (BankChunkBytesLeft(stream) >= 4) stream.GetInt(length);
  if (length < 0 || length > BankChunkBytesLeft(stream)) {
    LogWarning("PLANE_BANK_ELM %d : \"PBE_CHK\" version %d holds a plane of %d bytes in %d; the plane is not read",
               LogId(), version, length, BankChunkBytesLeft(stream));
    return;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  if (length > 0) stream.ReadAvailable(bytes.data(), length);
  COM_HANDLE* handle = SCRIPT_PLANE::GetClassDescriptor()->CreateInstance();
  if (handle == nullptr) return;
  // The local reference holds the new plane while its chunks are read, until SetPlane gives the
  // element its own reference. A length of 0 still replaces the old plane, by one that received no
  // data.
  const COM_INSTANCE plane(handle);
  handle->ReadChunksReportMissing(bytes.empty() ? nullptr : bytes.data(), length);
  SetPlane(plane);
}

void PLANE_BANK_ELM::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<PLANE_BANK_ELM>;
  // The base layout covers the first 48 bytes; the label's 12 bytes then end at 60, where the
  // plane's reference begins.
  CAM_BANK_ELM_ABC::BuildImageLayout(layout);
  layout.AddField(FIELDS::String<&PLANE_BANK_ELM::m_label>(LABEL_OFFSET));
  layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<PLANE_BANK_ELM, &PLANE_BANK_ELM::m_plane>(PLANE_OFFSET));
}

}  // namespace VYN::SINT
