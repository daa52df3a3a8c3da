/*
 * Registers the plane bank class with its base, its chunk readers and its image layout, and reads
 * the two camera values such a bank adds to the base bank. A chunk reaches the bank through
 * ReadPlaneBankChunk, one instance per version, which finds the bank behind the untyped pointer
 * and passes the version on to ReadChunk. BuildImageLayout describes the same two values for the
 * stored image, after the base bank's fields.
 */
#include "GameLayer/Sources/CameraBank/PlaneBank.h"

#include "GameLayer/Sources/CameraBank/CamBankRecords.h"
#include "GameLayer/Sources/CameraBank/PlaneBankElm.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::SINT {

namespace {

// Declared ahead because the descriptor below takes this function's address, while the function's
// body names the descriptor.
void InitPlaneBankClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR s_planeBankDescriptor(VYN_STRING(""), PLANE_BANK::CLASS_ID, nullptr,
                                                              static_cast<int32_t>(sizeof(PLANE_BANK)),
                                                              &InitPlaneBankClass, VYN_STRING(""),
                                                              CAM_BANK_ABC::GetClassDescriptor());

// Version 1 has no payload: the reader runs also where the chunk reader
// hands it no stream (an empty chunk last in the object's data), on an
// empty one.
template <int32_t V>
void ReadPlaneBankChunk(KCORE::IO_STREAM* stream, void* instance) {
  // The untyped pointer must be a COMMUNICATOR pointer, so it is cast to that first; OfClass then
  // makes the step to the bank, and an object of another class is left alone.
  auto* bank = KCOM::OfClass<PLANE_BANK>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (bank == nullptr) return;
  KCORE::MEM_STREAM empty(nullptr, 0);
  // With the empty stream version 1 still resets the distance, while versions 2 and 3 find 0 bytes
  // left and are refused with the warning.
  bank->ReadChunk(stream != nullptr ? *stream : empty, V);
}

void InitPlaneBankClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<PLANE_BANK, &s_planeBankDescriptor>(descriptor);
  // A reader receives no version number, so each version is bound to its own template instance. A
  // new version needs a line here as well as its case in ReadChunk.
  descriptor->AddChunkReader("PBC_CHK", 1, &ReadPlaneBankChunk<1>);
  descriptor->AddChunkReader("PBC_CHK", 2, &ReadPlaneBankChunk<2>);
  descriptor->AddChunkReader("PBC_CHK", 3, &ReadPlaneBankChunk<3>);
}

const KCORE::REGISTERED_IMAGE_LAYOUT s_planeBankImage(KCORE::IMAGE_FAMILY_CLASS, PLANE_BANK::CLASS_ID,
                                                      PLANE_BANK::IMAGE_SIZE, "PLANE_BANK",
                                                      &PLANE_BANK::BuildImageLayout);

}  // namespace

PLANE_BANK::PLANE_BANK(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : CAM_BANK_ABC(descriptor, handle) {}

PLANE_BANK::~PLANE_BANK() = default;

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* PLANE_BANK::GetClassDescriptor() { return &s_planeBankDescriptor; }

PLANE_BANK* PLANE_BANK::From(const COM_INSTANCE& reference) {
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<PLANE_BANK>(reference.GetCommunicator(0));
}

void PLANE_BANK::CreateElement(COM_INSTANCE& element) {
  COM_HANDLE* handle = PLANE_BANK_ELM::GetClassDescriptor()->CreateInstance();
  // The argument is overwritten in both cases, so a reference it held before does not survive a
  // failed creation.
  element = handle != nullptr ? COM_INSTANCE(handle) : COM_INSTANCE();
}

void PLANE_BANK::ReadChunk(KCORE::IO_STREAM& stream, int32_t version) {
  // The full size is checked before anything is written: a version 3 chunk of 4 bytes changes
  // neither value, instead of setting the distance alone. Bytes beyond the needed ones are not
  // looked at.
  const int32_t needed = version >= 3 ? 8 : version == 2 ? 4 : 0;
  if (BankChunkBytesLeft(stream) < needed) {
    LogWarning("PLANE_BANK %d : \"PBC_CHK\" version %d is cut short; it is not applied", LogId(), version);
    return;
  }
  if (version == 1) {
    m_cameraDistance = DEFAULT_CAMERA_DISTANCE;
    return;
  }
  stream.GetFloat(m_cameraDistance);
  // Versions 1 and 2 carry no focal angle and leave the bank's present one as it is.
  if (version >= 3) stream.GetFloat(m_focalAngle);
}

void PLANE_BANK::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<PLANE_BANK>;
  // The base fields come first; the offsets that follow start where the base bank's 136 bytes end.
  CAM_BANK_ABC::BuildImageLayout(layout);
  layout.AddField(FIELDS::Value<&PLANE_BANK::m_cameraDistance>(CAMERA_DISTANCE_OFFSET));
  layout.AddField(FIELDS::Value<&PLANE_BANK::m_focalAngle>(FOCAL_ANGLE_OFFSET));
}

}  // namespace VYN::SINT
