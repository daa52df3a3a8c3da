/*
 * Registers the abstract base of the dialogue events with the communicator system and implements
 * what its kinds share. The descriptor hands the system an init function, which installs the
 * destructor thunk and one chunk reader for each version; both readers end in the same ReadChunk,
 * which fills in the start time. The kinds reuse the rest: From for reaching an event through a
 * reference, and BuildImageLayout as the beginning of their own stored image.
 */
#include "GameLayer/Sources/Automat/DialogAutomatEvent.h"

#include <new>

#include "GameLayer/Sources/Automat/AutomatData.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN::SINT {

namespace {

// Declared ahead because the descriptor below takes its address.
void InitDialogEventClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_dialogEventDescriptor(VYN_STRING(""), DIALOG_AUTOMAT_EVENT::CLASS_ID, nullptr,
                                                      static_cast<int32_t>(sizeof(DIALOG_AUTOMAT_EVENT)),
                                                      &InitDialogEventClass, VYN_STRING(""),
                                                      AUTOMAT_EVENT_ABC::GetClassDescriptor());

// Abstract: method 0 makes nothing.
int32_t ConstructDialogEvent(void*, void*, void*) { return 0; }

int32_t DestructDialogEvent(void* self, void*, void*) {
  // The void pointer is taken as a COMMUNICATOR address first, then cast down, so the compiler can
  // adjust it. The destructor is virtual, so a kind's own destructor runs; the memory itself is
  // not freed here.
  static_cast<DIALOG_AUTOMAT_EVENT*>(static_cast<KCOM::COMMUNICATOR*>(self))->~DIALOG_AUTOMAT_EVENT();
  return 0;
}

// The reader callback receives no version, so each version gets its own instance with the number
// fixed at compile time.
template <int32_t V>
void ReadDialogEventChunk(KCORE::IO_STREAM* stream, void* instance) {
  if (stream == nullptr || instance == nullptr) return;
  if (auto* event = KCOM::OfClass<DIALOG_AUTOMAT_EVENT>(static_cast<KCOM::COMMUNICATOR*>(instance)))
    event->ReadChunk(*stream, V);
}

void InitDialogEventClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructDialogEvent, &DestructDialogEvent);
  descriptor->SetAbstract();
  descriptor->AddChunkReader("D_AUT_EV", 1, &ReadDialogEventChunk<1>);
  descriptor->AddChunkReader("D_AUT_EV", 2, &ReadDialogEventChunk<2>);
}

}  // namespace

DIALOG_AUTOMAT_EVENT::DIALOG_AUTOMAT_EVENT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : AUTOMAT_EVENT_ABC(descriptor, handle) {}

DIALOG_AUTOMAT_EVENT::~DIALOG_AUTOMAT_EVENT() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* DIALOG_AUTOMAT_EVENT::GetClassDescriptor() { return &s_dialogEventDescriptor; }

DIALOG_AUTOMAT_EVENT* DIALOG_AUTOMAT_EVENT::From(const COM_INSTANCE& reference) {
  COM_HANDLE* handle = reference.GetHandle();
  if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle)) return nullptr;
  return KCOM::OfClass<DIALOG_AUTOMAT_EVENT>(handle->GetCommunicator(0));
}

void DIALOG_AUTOMAT_EVENT::ReadChunk(KCORE::IO_STREAM& stream, int32_t version) {
  const AUTOMAT_CHUNK_PLACE place{"DIALOG_AUTOMAT_EVENT", LogId(), "D_AUT_EV", version};
  if (!HasAutomatBytes(stream, 4, place)) return;
  uint32_t startTime = 0;
  stream.GetUInt(startTime);
  if (version == 1) {
    // A label of the authoring tool, not used.
    VYN_STRING dropped;
    // Leaving here keeps the old start time, since the member is assigned only once the whole
    // chunk has been read.
    if (!ReadAutomatString(stream, dropped, place)) return;
  }
  m_startTime = startTime;
}

void DIALOG_AUTOMAT_EVENT::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<DIALOG_AUTOMAT_EVENT>;
  // The base fields go first because the offsets here start at the base image's size.
  AUTOMAT_EVENT_ABC::BuildImageLayout(layout);
  layout.AddField(FIELDS::Value<&DIALOG_AUTOMAT_EVENT::m_startTime>(START_TIME_OFFSET));
  layout.AddField(FIELDS::Value<&DIALOG_AUTOMAT_EVENT::m_active>(ACTIVE_OFFSET));
}

}  // namespace VYN::SINT
