/*
 * Keeps an automaton's list of state references with its current and next state, and connects them
 * to stored images, chunks and numbered script methods. ReadChunk makes new state objects from a
 * stream, while a stored image delivers packed ids that InstanciateReferences must turn into
 * references before they can be used. Script calls arrive in CallMethod by number and end in the
 * ordinary methods. Notifications take the opposite road: a Raise... method sends a number through
 * the class descriptor, and where no script answers it, CallMethod receives it and calls the
 * virtual hook. The method enum, the signature table and the registration describe the same
 * numbers and have to change together.
 */
#include "GameLayer/Sources/Automat/Automat.h"

#include <cstddef>
#include <new>
#include <utility>

#include "GameLayer/Sources/Automat/AutomatData.h"
#include "GameLayer/Sources/Automat/AutomatState.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

// Each row is method number, argument letters, result letter, and has to agree with what
// CallMethod reads and stores: "s" is taken with in.Text(), "r" with in.ObjectOfClass, and 'b' is
// stored with StoreBoolResult.
constexpr KSERV::SCRIPT_METHOD_SIGNATURE AUTOMAT_METHODS[] = {
    {16, "s", 'r'},  {17, "r", '-'}, {18, "s", '-'}, {19, "", 'b'}, {20, "ss", 'b'}, {21, "ss", '-'},
    {22, "s", '-'},  {23, "s", '-'}, {24, "", '-'},  {25, "", '-'}, {26, "", 'b'},
};

void InitAutomatClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR s_automatDescriptor(VYN_STRING(""), AUTOMAT::CLASS_ID, nullptr,
                                                            static_cast<int32_t>(sizeof(AUTOMAT)), &InitAutomatClass,
                                                            VYN_STRING(""),
                                                            KCOM::GetCommunicatorContainerDescriptor());

// IMAGE_SIZE is the size of the stored 32-bit form; the descriptor above gets sizeof(AUTOMAT), the
// size of the live object, which may differ.
const KCORE::REGISTERED_IMAGE_LAYOUT s_automatImage(KCORE::IMAGE_FAMILY_CLASS, AUTOMAT::CLASS_ID, AUTOMAT::IMAGE_SIZE,
                                                    "AUTOMAT", &AUTOMAT::BuildImageLayout);

// The argument block of the notifications that name a state and an event:
// two engine strings, one after the other.
struct STATE_EVENT_ARGUMENTS {
  VYN_STRING state;
  VYN_STRING event;
};
// The block is handed over by address and byte size, and CallMethod reads the strings in sequence.
// Padding between them would make the second read start at the wrong place.
static_assert(sizeof(VYN_STRING) == 12 && offsetof(STATE_EVENT_ARGUMENTS, event) == 12,
              "the notification block holds two 12-byte strings back to back");

// A range test, so the four hook numbers 20 to 23 must stay adjacent in the enum.
bool IsHookMethod(int32_t number) {
  return number >= AUTOMAT::METHOD_IS_EVENT_ENABLED && number <= AUTOMAT::METHOD_ON_STATE_LEFT;
}

template <int32_t... N>
void AddAutomatMethods(KCOM::CLASS_DESCRIPTOR* descriptor, std::integer_sequence<int32_t, N...>) {
  // N runs from 0 to 10, giving methods 16 to 26 in ascending order: N = 4 is method 20 and is
  // registered as an event, N = 10 is method 26 and is an ordinary method. Only FindState names a
  // class for the reference it returns.
  constexpr int32_t first = AUTOMAT::METHOD_FIND_STATE;
  (((IsHookMethod(first + N))
        ? KSERV::AddScriptEventMethod(descriptor, first + N, &KCOM::CLASS_REGISTRATION::Method<AUTOMAT, first + N>,
                                      {})
        : KSERV::AddScriptMethod(descriptor, first + N, &KCOM::CLASS_REGISTRATION::Method<AUTOMAT, first + N>,
                                 first + N == AUTOMAT::METHOD_FIND_STATE
                                     ? static_cast<KCOM::CLASS_DESCRIPTOR*>(AUTOMAT_STATE::GetClassDescriptor())
                                     : nullptr)),
   ...);
}

void InitAutomatClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<AUTOMAT, &s_automatDescriptor>(descriptor);
  // The length is 26 - 16 + 1 = 11. A method added after METHOD_IS_PAUSED is not registered until
  // this end point moves with it.
  AddAutomatMethods(descriptor,
                    std::make_integer_sequence<int32_t, AUTOMAT::METHOD_IS_PAUSED - AUTOMAT::METHOD_FIND_STATE + 1>());
  KCOM::CLASS_REGISTRATION::AddChunkReaders<AUTOMAT>(descriptor, "AUTOMAT", std::integer_sequence<int32_t, 1>());
}

}  // namespace

AUTOMAT::AUTOMAT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : COMMUNICATOR_CONTAINER(descriptor, handle) {}

AUTOMAT::~AUTOMAT() {
  m_currentState.Clear();
  m_nextState.Clear();
  m_states.clear();
}

// Assigns this class's fields only; the container's own children are not assigned. The states are
// shared, not cloned: both automata then refer to the same state objects.
AUTOMAT& AUTOMAT::operator=(const AUTOMAT& other) {
  m_flags = other.m_flags;
  m_states = other.m_states;
  m_currentState = other.m_currentState;
  m_nextState = other.m_nextState;
  return *this;
}

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* AUTOMAT::GetClassDescriptor() { return &s_automatDescriptor; }

// The handle is tested for being a real handle address before it is used, and OfClass then yields
// null for an object of another class.
AUTOMAT* AUTOMAT::From(const COM_INSTANCE& reference) {
  COM_HANDLE* handle = reference.GetHandle();
  if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle)) return nullptr;
  return KCOM::OfClass<AUTOMAT>(handle->GetCommunicator(0));
}

void AUTOMAT::InstanciateReferences(int32_t value) {
  // The container's children come from the same image.
  COMMUNICATOR_CONTAINER::InstanciateReferences(value);
  for (COM_INSTANCE& state : m_states) state.InstanciateFromPackedID();
  m_currentState.InstanciateFromPackedID();
  m_nextState.InstanciateFromPackedID();
}

// Clearing keeps the list length, so indexes stay valid: with three states, GetStateCount still
// answers 3 while GetStateObject gives null for each.
void AUTOMAT::ReleaseReferences() {
  COMMUNICATOR_CONTAINER::ReleaseReferences();
  for (COM_INSTANCE& state : m_states) state.Clear();
  m_currentState.Clear();
  m_nextState.Clear();
}

// This is the answer a native class gives to RaiseIsEventEnabled, by way of CallMethod; the false
// preset there remains only when no answer is written.
bool AUTOMAT::IsEventEnabled(const VYN_STRING&, const VYN_STRING&) { return true; }

void AUTOMAT::Pause() { SetFlag(FLAG_PAUSED, true); }

void AUTOMAT::Resume() { SetFlag(FLAG_PAUSED, false); }

// Other bits are left alone, and the argument may combine several: flags 0x3 with FLAG_PAUSED off
// become 0x1.
void AUTOMAT::SetFlag(uint32_t flag, bool on) {
  if (on) m_flags |= flag;
  else m_flags &= ~flag;
}

// ---------------------------------------------------------------- notifications

bool AUTOMAT::RaiseIsEventEnabled(const VYN_STRING& state, const VYN_STRING& event) {
  COM_HANDLE* handle = GetHandle();
  if (handle == nullptr) return false;
  // The caller's strings may lie anywhere; copying them into the block puts them back to back, as
  // the signature "ss" needs.
  STATE_EVENT_ARGUMENTS arguments{state, event};
  // A handler that writes nothing leaves the answer false. Room for a
  // 4-byte answer; the bool is its first byte.
  uint8_t answer[4] = {};
  BORROWED_INSTANCE self(handle);
  GetDescriptor()->CallWithBlock(METHOD_IS_EVENT_ENABLED, &self, answer, &arguments, sizeof arguments);
  // After the call only the local answer is read and no member, because a handler may unload
  // automata.
  return answer[0] != 0;
}

void AUTOMAT::RaiseOnEventTriggered(const VYN_STRING& state, const VYN_STRING& event) {
  COM_HANDLE* handle = GetHandle();
  if (handle == nullptr) return;
  STATE_EVENT_ARGUMENTS arguments{state, event};
  BORROWED_INSTANCE self(handle);
  // No result buffer is passed, since method 21 has no result; its case in CallMethod writes none.
  GetDescriptor()->CallWithBlock(METHOD_ON_EVENT_TRIGGERED, &self, nullptr, &arguments, sizeof arguments);
}

void AUTOMAT::RaiseOnStateEntered(const VYN_STRING& state) {
  COM_HANDLE* handle = GetHandle();
  if (handle == nullptr) return;
  // One string is the whole argument block, so it needs no struct; CallMethod takes it with a
  // single in.Text().
  VYN_STRING argument(state);
  BORROWED_INSTANCE self(handle);
  GetDescriptor()->CallWithBlock(METHOD_ON_STATE_ENTERED, &self, nullptr, &argument, sizeof argument);
}

void AUTOMAT::RaiseOnStateLeft(const VYN_STRING& state) {
  COM_HANDLE* handle = GetHandle();
  if (handle == nullptr) return;
  VYN_STRING argument(state);
  BORROWED_INSTANCE self(handle);
  GetDescriptor()->CallWithBlock(METHOD_ON_STATE_LEFT, &self, nullptr, &argument, sizeof argument);
}

// ---------------------------------------------------------------- states

COM_INSTANCE AUTOMAT::FindState(const VYN_STRING& name) const {
  // Entries that are null or of another class are skipped and do not end the search: in a list of
  // null, "A", "A" the name "A" gives the entry at index 1.
  for (const COM_INSTANCE& reference : m_states) {
    const AUTOMAT_STATE* state = AUTOMAT_STATE::From(reference);
    if (state != nullptr && state->GetName() == name) return reference;
  }
  return COM_INSTANCE();
}

// An unknown name overwrites an earlier next state with null, and the started flag is cleared in
// that case too. The current state stays as it is. SetNextStateReference, by contrast, touches no
// flag.
void AUTOMAT::SetNextState(const VYN_STRING& name) {
  m_nextState = FindState(name);
  SetFlag(FLAG_STATE_STARTED, false);
}

// The class is not tested here; script calls are checked in CallMethod and chunk objects in
// ReadAutomatEmbedded before they arrive.
void AUTOMAT::AddState(const COM_INSTANCE& state) { m_states.push_back(state); }

const COM_INSTANCE& AUTOMAT::GetState(int32_t i) const {
  // The method returns by reference, so the empty answer needs an object that outlives the call. A
  // reference to a list entry is valid only until the list grows or is cleared.
  static const COM_INSTANCE none;
  if (i < 0 || i >= GetStateCount()) return none;
  return m_states[static_cast<size_t>(i)];
}

AUTOMAT_STATE* AUTOMAT::GetStateObject(int32_t i) const { return AUTOMAT_STATE::From(GetState(i)); }

// ---------------------------------------------------------------- data

void AUTOMAT::ReadChunk(KCORE::IO_STREAM& stream, int32_t version) {
  const AUTOMAT_CHUNK_PLACE place{"AUTOMAT", LogId(), "AUTOMAT", version};
  // Another version leaves before the stream is touched, without a warning.
  if (version != 1) return;
  int32_t count = 0;
  // Every state takes at least its 8-byte header: with 20 bytes left after the count, 2 states are
  // possible and a count of 3 is refused.
  if (!ReadAutomatCount(stream, AUTOMAT_EMBEDDED_HEADER, count, place)) return;
  for (int32_t i = 0; i < count; ++i) {
    COM_INSTANCE state;
    const EMBEDDED_READ read = ReadAutomatEmbedded(stream, AUTOMAT_STATE::CLASS_ID, state, place);
    if (read == EMBEDDED_READ::STOPPED) return;
    // A passed-over object adds no entry, so a list index can differ from the position in the
    // chunk: if the second of three is passed over, the third becomes entry 1.
    if (read == EMBEDDED_READ::MADE) m_states.push_back(state);
  }
}

void AUTOMAT::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  COMMUNICATOR_CONTAINER::BuildImageLayout(layout);
  using FIELDS = KCORE::IMAGE_FIELDS<AUTOMAT>;
  using KCOM::DATA_BANK_IMAGE::ReferenceField;
  // The offsets follow from the sizes: 4 bytes of flags at 52, 12 for the vector at 56, then two
  // packed ids of 4 bytes at 68 and 72, ending at 76. A new field here would move the fields of
  // derived classes and change the stored image.
  layout.AddField(FIELDS::Value<&AUTOMAT::m_flags>(FLAGS_OFFSET));
  layout.AddField(FIELDS::Vector<&AUTOMAT::m_states, &KCOM::DATA_BANK_IMAGE::ReferenceElementLayout>(STATES_OFFSET));
  layout.AddField(ReferenceField<AUTOMAT, &AUTOMAT::m_currentState>(CURRENT_STATE_OFFSET));
  layout.AddField(ReferenceField<AUTOMAT, &AUTOMAT::m_nextState>(NEXT_STATE_OFFSET));
}

const KSERV::SCRIPT_METHOD_SIGNATURE* AUTOMAT::GetMethodSignatures(int32_t& count) {
  count = static_cast<int32_t>(sizeof(AUTOMAT_METHODS) / sizeof(AUTOMAT_METHODS[0]));
  return AUTOMAT_METHODS;
}

// ---------------------------------------------------------------- methods

void AUTOMAT::CallMethod(int32_t number, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER in(arguments);
  switch (number) {
    case METHOD_FIND_STATE: {
      const COM_INSTANCE state = FindState(in.Text());
      KSERV::StoreReferenceResult(result, state);
      return;
    }
    case METHOD_ADD_STATE: {
      // A word that names something else than a state was warned by the
      // reader.
      bool refused = false;
      const COM_INSTANCE state = in.ObjectOfClass(AUTOMAT_STATE::CLASS_ID, &refused);
      // The refused flag separates a wrong class, already warned, from a null argument, so that
      // either case is warned once.
      if (state.IsNull()) {
        if (!refused)
          LogWarning("AUTOMAT %d, method %d : the argument names no object; no state is added", LogId(), number);
        return;
      }
      AddState(state);
      return;
    }
    case METHOD_SET_NEXT_STATE: SetNextState(in.Text()); return;
    case METHOD_IS_STATE_STARTED: KSERV::StoreBoolResult(result, IsStateStarted()); return;
    case METHOD_IS_EVENT_ENABLED: {
      // Each in.Text() advances the reader. Named locals fix state before event; as two arguments
      // of one call their order of evaluation would be unspecified.
      const VYN_STRING state = in.Text();
      const VYN_STRING event = in.Text();
      KSERV::StoreBoolResult(result, IsEventEnabled(state, event));
      return;
    }
    case METHOD_ON_EVENT_TRIGGERED: {
      const VYN_STRING state = in.Text();
      const VYN_STRING event = in.Text();
      OnEventTriggered(state, event);
      return;
    }
    case METHOD_ON_STATE_ENTERED: OnStateEntered(in.Text()); return;
    case METHOD_ON_STATE_LEFT: OnStateLeft(in.Text()); return;
    case METHOD_PAUSE: Pause(); return;
    case METHOD_RESUME: Resume(); return;
    case METHOD_IS_PAUSED: KSERV::StoreBoolResult(result, IsPaused()); return;
    // An unknown number does nothing and leaves the result buffer as the caller set it.
    default: return;
  }
}

}  // namespace VYN::SINT
