/*
 * Registers the abstract event class and gives derived events their shared data: an event name and
 * the name of the state to go to. The static descriptor carries an init function that fills in the
 * construct and destruct functions and the chunk reader. Stored data reaches the two names through
 * ReadChunk or through the image layout, and From turns a counted reference back into an event
 * object.
 */
#include "GameLayer/Sources/Automat/AutomatEvent.h"

#include <utility>

#include "GameLayer/Sources/Automat/AutomatData.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::SINT {

namespace {

void InitAutomatEventClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_automatEventDescriptor(VYN_STRING(""), AUTOMAT_EVENT_ABC::CLASS_ID, nullptr,
                                                       static_cast<int32_t>(sizeof(AUTOMAT_EVENT_ABC)),
                                                       &InitAutomatEventClass, VYN_STRING(""));

// Abstract: method 0 makes nothing.
int32_t ConstructAutomatEvent(void*, void*, void*) { return 0; }

void InitAutomatEventClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructAutomatEvent, &KCOM::CLASS_REGISTRATION::Destruct<AUTOMAT_EVENT_ABC>);
  descriptor->SetAbstract();
  // The sequence lists the chunk versions to register, here just 1; another version that reaches
  // ReadChunk is left unread.
  KCOM::CLASS_REGISTRATION::AddChunkReaders<AUTOMAT_EVENT_ABC>(descriptor, "AUT_EVENT",
                                                               std::integer_sequence<int32_t, 1>());
}

}  // namespace

AUTOMAT_EVENT_ABC::AUTOMAT_EVENT_ABC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : COMMUNICATOR(descriptor, handle) {}

AUTOMAT_EVENT_ABC::~AUTOMAT_EVENT_ABC() = default;

// The communicator base is not assigned, so the target keeps its own descriptor and handle.
AUTOMAT_EVENT_ABC& AUTOMAT_EVENT_ABC::operator=(const AUTOMAT_EVENT_ABC& other) {
  m_name = other.m_name;
  m_targetState = other.m_targetState;
  return *this;
}

KCOM::COMMUNICATOR_DESCRIPTOR* AUTOMAT_EVENT_ABC::GetClassDescriptor() { return &s_automatEventDescriptor; }

AUTOMAT_EVENT_ABC* AUTOMAT_EVENT_ABC::From(const COM_INSTANCE& reference) {
  COM_HANDLE* handle = reference.GetHandle();
  // A reference can still hold a packed id instead of a pointer, so a non-null value must also
  // pass the address test before it is dereferenced.
  if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle)) return nullptr;
  return KCOM::OfClass<AUTOMAT_EVENT_ABC>(handle->GetCommunicator(0));
}

void AUTOMAT_EVENT_ABC::ReadChunk(KCORE::IO_STREAM& stream, int32_t version) {
  const AUTOMAT_CHUNK_PLACE place{"AUTOMAT_EVENT_ABC", LogId(), "AUT_EVENT", version};
  if (version != 1) return;
  // Both names, or neither.
  VYN_STRING target;
  VYN_STRING name;
  // The target comes first in the chunk, although the name comes first in the image. If the target
  // reads well and the name fails, only the locals have changed.
  if (!ReadAutomatString(stream, target, place) || !ReadAutomatString(stream, name, place)) return;
  m_targetState = target;
  m_name = name;
}

void AUTOMAT_EVENT_ABC::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<AUTOMAT_EVENT_ABC>;
  layout.AddField(FIELDS::String<&AUTOMAT_EVENT_ABC::m_name>(NAME_OFFSET));
  layout.AddField(FIELDS::String<&AUTOMAT_EVENT_ABC::m_targetState>(TARGET_STATE_OFFSET));
}

}  // namespace VYN::SINT
