/*
 * Implements an automaton state as a name plus an ordered list of references to event objects. A
 * chunk or a stored image fills both; image references start as packed ids and must go through
 * InstanciateReferences before From can resolve them. Lookups by index or name go through
 * AUTOMAT_EVENT_ABC::From, so null entries and objects of another class read as no event. The
 * static descriptor ties the class to its chunk reader and its one script method.
 */
#include "GameLayer/Sources/Automat/AutomatState.h"

#include <utility>

#include "GameLayer/Sources/Automat/AutomatData.h"
#include "GameLayer/Sources/Automat/AutomatEvent.h"
#include "KernelCom/Sources/BaseType/BaseTypes.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

// The number must stay equal to METHOD_GET_NAME, under which InitAutomatStateClass registers the
// method and CallMethod answers it.
constexpr KSERV::SCRIPT_METHOD_SIGNATURE AUTOMAT_STATE_METHODS[] = {
    {16, "", 's'},
};

void InitAutomatStateClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_automatStateDescriptor(VYN_STRING(""), AUTOMAT_STATE::CLASS_ID, nullptr,
                                                       static_cast<int32_t>(sizeof(AUTOMAT_STATE)),
                                                       &InitAutomatStateClass, VYN_STRING(""));

// The image size must cover the last field: events start at 32 and take 12 bytes in the 32-bit
// layout, which gives 44.
const KCORE::REGISTERED_IMAGE_LAYOUT s_automatStateImage(KCORE::IMAGE_FAMILY_CLASS, AUTOMAT_STATE::CLASS_ID,
                                                         AUTOMAT_STATE::IMAGE_SIZE, "AUTOMAT_STATE",
                                                         &AUTOMAT_STATE::BuildImageLayout);

void InitAutomatStateClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<AUTOMAT_STATE, &s_automatStateDescriptor>(descriptor);
  KSERV::AddScriptMethod(descriptor, AUTOMAT_STATE::METHOD_GET_NAME,
                         &KCOM::CLASS_REGISTRATION::Method<AUTOMAT_STATE, AUTOMAT_STATE::METHOD_GET_NAME>,
                         GetStringType());
  KCOM::CLASS_REGISTRATION::AddChunkReaders<AUTOMAT_STATE>(descriptor, "AUT_STA", std::integer_sequence<int32_t, 1>());
}

}  // namespace

AUTOMAT_STATE::AUTOMAT_STATE(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : COMMUNICATOR(descriptor, handle) {}

AUTOMAT_STATE::~AUTOMAT_STATE() = default;

AUTOMAT_STATE& AUTOMAT_STATE::operator=(const AUTOMAT_STATE& other) {
  m_name = other.m_name;
  // Copies references, not events: afterwards both states point to the same event objects, so
  // renaming an event through one shows in the other.
  m_events = other.m_events;
  return *this;
}

KCOM::COMMUNICATOR_DESCRIPTOR* AUTOMAT_STATE::GetClassDescriptor() { return &s_automatStateDescriptor; }

AUTOMAT_STATE* AUTOMAT_STATE::From(const COM_INSTANCE& reference) {
  COM_HANDLE* handle = reference.GetHandle();
  if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle)) return nullptr;
  return KCOM::OfClass<AUTOMAT_STATE>(handle->GetCommunicator(0));
}

void AUTOMAT_STATE::InstanciateReferences(int32_t) {
  for (COM_INSTANCE& event : m_events) event.InstanciateFromPackedID();
}

void AUTOMAT_STATE::ReleaseReferences() {
  // The list keeps its length, so indexes and GetEventCount stay valid while GetEventObject gives
  // null for each entry.
  for (COM_INSTANCE& event : m_events) event.Clear();
}

void AUTOMAT_STATE::ClearName() { m_name = ""; }

COM_INSTANCE AUTOMAT_STATE::FindEvent(const VYN_STRING& name) const {
  for (const COM_INSTANCE& reference : m_events) {
    const AUTOMAT_EVENT_ABC* event = AUTOMAT_EVENT_ABC::From(reference);
    // Null entries are passed over instead of ending the search. With two events of the same name,
    // the one added first is returned.
    if (event != nullptr && event->GetName() == name) return reference;
  }
  return COM_INSTANCE();
}

void AUTOMAT_STATE::AddEvent(const COM_INSTANCE& event) { m_events.push_back(event); }

const COM_INSTANCE& AUTOMAT_STATE::GetEvent(int32_t i) const {
  // The result is a reference, so an index outside the list needs an object that outlives the
  // call; one shared null reference serves for that.
  static const COM_INSTANCE none;
  if (i < 0 || i >= GetEventCount()) return none;
  return m_events[static_cast<size_t>(i)];
}

AUTOMAT_EVENT_ABC* AUTOMAT_STATE::GetEventObject(int32_t i) const { return AUTOMAT_EVENT_ABC::From(GetEvent(i)); }

void AUTOMAT_STATE::ReadChunk(KCORE::IO_STREAM& stream, int32_t version) {
  const AUTOMAT_CHUNK_PLACE place{"AUTOMAT_STATE", LogId(), "AUT_STA", version};
  if (version != 1) return;
  VYN_STRING name;
  int32_t count = 0;
  if (!ReadAutomatString(stream, name, place) || !ReadAutomatCount(stream, AUTOMAT_EMBEDDED_HEADER, count, place))
    return;
  // Set only after the count was read too, so a refused chunk leaves the old name. The list is not
  // cleared first: a state with 2 events that reads a chunk of 3 ends with 5.
  m_name = name;
  for (int32_t i = 0; i < count; ++i) {
    COM_INSTANCE event;
    const EMBEDDED_READ read = ReadAutomatEmbedded(stream, AUTOMAT_EVENT_ABC::CLASS_ID, event, place);
    // The name and the events already appended stay. A result that is neither STOPPED nor MADE
    // costs just its own entry: of 3 events with the second passed over, entries 0 and 1 hold the
    // first and third.
    if (read == EMBEDDED_READ::STOPPED) return;
    if (read == EMBEDDED_READ::MADE) m_events.push_back(event);
  }
}

void AUTOMAT_STATE::CallMethod(int32_t number, const void*, void* result) {
  // Any other number leaves the result untouched.
  if (number == METHOD_GET_NAME) KSERV::StoreTextResult(result, m_name);
}

void AUTOMAT_STATE::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<AUTOMAT_STATE>;
  layout.AddField(FIELDS::String<&AUTOMAT_STATE::m_name>(NAME_OFFSET));
  layout.AddField(
      FIELDS::Vector<&AUTOMAT_STATE::m_events, &KCOM::DATA_BANK_IMAGE::ReferenceElementLayout>(EVENTS_OFFSET));
}

const KSERV::SCRIPT_METHOD_SIGNATURE* AUTOMAT_STATE::GetMethodSignatures(int32_t& count) {
  // The count follows the table, so a new row needs no change here.
  count = static_cast<int32_t>(sizeof(AUTOMAT_STATE_METHODS) / sizeof(AUTOMAT_STATE_METHODS[0]));
  return AUTOMAT_STATE_METHODS;
}

}  // namespace VYN::SINT
