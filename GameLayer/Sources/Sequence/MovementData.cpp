/*
 * Stores one float weight as an object of its own, so that a key can refer to it. Create makes
 * such an object from the class descriptor and fills it, while a loaded one gets its weight from
 * ReadChunk. Until one of them has set it, the weight is the negative default.
 */
#include "GameLayer/Sources/Sequence/MovementData.h"

#include <cmath>
#include <utility>

#include "GameLayer/Sources/Sequence/JoypadSequenceChunks.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::SINT {

namespace {

void InitMovementDataClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_movementDataDescriptor(VYN_STRING(""), MOVEMENT_DATA::CLASS_ID, nullptr,
                                                       static_cast<int32_t>(sizeof(MOVEMENT_DATA)),
                                                       &InitMovementDataClass, VYN_STRING(""));

// Ties construction and the one known chunk version to the descriptor; a further version has to be
// added to the sequence before ReadChunk can receive it.
void InitMovementDataClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<MOVEMENT_DATA, &s_movementDataDescriptor>(descriptor);
  KCOM::CLASS_REGISTRATION::AddChunkReaders<MOVEMENT_DATA>(descriptor, "AAMVTDT", std::integer_sequence<int32_t, 1>());
}

const KCORE::REGISTERED_IMAGE_LAYOUT s_movementDataImage(KCORE::IMAGE_FAMILY_CLASS, MOVEMENT_DATA::CLASS_ID,
                                                         MOVEMENT_DATA::IMAGE_SIZE, "MOVEMENT_DATA",
                                                         &MOVEMENT_DATA::BuildImageLayout);

}  // namespace

MOVEMENT_DATA::MOVEMENT_DATA(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : COMMUNICATOR(descriptor, handle) {}

MOVEMENT_DATA::~MOVEMENT_DATA() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* MOVEMENT_DATA::GetClassDescriptor() { return &s_movementDataDescriptor; }

// The handle is tested before it is dereferenced, so null and foreign addresses both end in a null
// answer.
MOVEMENT_DATA* MOVEMENT_DATA::From(const COM_INSTANCE& reference) {
  COM_HANDLE* handle = reference.GetHandle();
  if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle)) return nullptr;
  return KCOM::OfClass<MOVEMENT_DATA>(handle->GetCommunicator(0));
}

// The new object goes back through From before its weight is set. The weight is stored as given:
// the finite check belongs to ReadChunk alone.
COM_INSTANCE MOVEMENT_DATA::Create(float weight) {
  COM_INSTANCE data;
  if (!data.CreateNewFromDescriptor(&s_movementDataDescriptor, VYN_STRING(""))) return COM_INSTANCE();
  if (MOVEMENT_DATA* object = From(data)) object->SetWeight(weight);
  return data;
}

// Either stores a complete, finite weight or changes nothing. The four bytes asked for are the
// size of the float.
void MOVEMENT_DATA::ReadChunk(KCORE::IO_STREAM& stream, int32_t version) {
  const int32_t id = LogId();
  if (SEQUENCE_CHUNKS::BytesLeft(stream) < 4) {
    LogWarning("MOVEMENT_DATA %d : \"AAMVTDT\" version %d chunk cut short; the weight stays", id, version);
    return;
  }
  // A local takes the raw value, so that a refused one never reaches m_weight.
  float weight = 0.0f;
  stream.GetFloat(weight);
  // Refuses infinities as well as NaN. The range is not tested: -1 or 250 would be stored.
  if (!std::isfinite(weight)) {
    LogWarning("MOVEMENT_DATA %d : \"AAMVTDT\" version %d weight is not a number; the weight stays", id, version);
    return;
  }
  m_weight = weight;
}

// Describes the virtual table slot at 0 and the weight at 20, whose 4 bytes end at the image size
// of 24.
void MOVEMENT_DATA::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<MOVEMENT_DATA>;
  layout.AddField(FIELDS::VTable(0));
  layout.AddField(FIELDS::Value<&MOVEMENT_DATA::m_weight>(WEIGHT_OFFSET));
}

}  // namespace VYN::SINT
