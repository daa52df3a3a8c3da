/*
 * Gives user actions their common base: an abstract container class with five script methods, a
 * paused bit and a reference to an event processor. Start puts the action's handle on the running
 * list, and both ReleaseReferences and the destructor take it off again. Script calls arrive
 * through the free functions, which resolve the target and forward to the object or to the running
 * list.
 */
#include "GameLayer/Sources/UserAction/UserActionAbc.h"

#include "GameLayer/Sources/Event/EventProcessor.h"
#include "GameLayer/Sources/UserAction/RunningUserActions.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

// Numbers, argument letters and result letters must agree with the handlers registered in
// InitUserActionClass: 19 reads one integer, 18 stores a bool, and those marked '-' store no
// result.
constexpr KSERV::SCRIPT_METHOD_SIGNATURE USER_ACTION_METHODS[] = {
    {16, "", '-'}, {17, "r", '-'}, {18, "", 'b'}, {19, "i", '-'}, {20, "", '-'},
};

void InitUserActionClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR s_userActionDescriptor(VYN_STRING(""), USER_ACTION_ABC::CLASS_ID, nullptr,
                                                               static_cast<int32_t>(sizeof(USER_ACTION_ABC)),
                                                               &InitUserActionClass, VYN_STRING(""),
                                                               KCOM::GetCommunicatorContainerDescriptor());

// Abstract: method 0 makes nothing.
int32_t ConstructUserAction(void*, void*, void*) { return 0; }

int32_t DestructUserAction(void* self, void*, void*) {
  static_cast<USER_ACTION_ABC*>(static_cast<KCOM::COMMUNICATOR*>(self))->~USER_ACTION_ABC();
  return 0;
}

// Script methods receive a pointer to a COM_INSTANCE, unlike the destruct function above, which
// receives the communicator itself. Null comes back when the reference does not lead to a user
// action, and the callers then skip the call.
USER_ACTION_ABC* UserActionSelf(void* self) {
  if (self == nullptr) return nullptr;
  return USER_ACTION_ABC::From(*static_cast<COM_INSTANCE*>(self));
}

int32_t UserActionStartMethod(void* self, void*, void*) {
  if (USER_ACTION_ABC* action = UserActionSelf(self)) action->Start();
  return 0;
}

int32_t UserActionSetEventProcessorMethod(void* self, void*, void* arguments) {
  USER_ACTION_ABC* action = UserActionSelf(self);
  if (action == nullptr) return 0;
  // The processor gets the action's events through its method 16: only an
  // event processor is taken.
  action->SetEventProcessor(KSERV::ARGUMENT_READER(arguments).ObjectOfClass(EVENT_PROCESSOR::CLASS_ID));
  return 0;
}

// A result is stored even when the target does not resolve; the script then reads false.
int32_t UserActionHasEventProcessorMethod(void* self, void* result, void*) {
  USER_ACTION_ABC* action = UserActionSelf(self);
  KSERV::StoreBoolResult(result, action != nullptr && action->HasEventProcessor());
  return 0;
}

// The target is ignored: the call acts on the running actions of the given kind, whichever object
// it was made on.
int32_t UserActionStopOfKindMethod(void*, void*, void* arguments) {
  KSERV::ARGUMENT_READER in(arguments);
  StopUserActionsOfKind(in.Int());
  return 0;
}

int32_t UserActionStopAllMethod(void*, void*, void*) {
  StopAllUserActions();
  return 0;
}

// The class is marked abstract to go with a construct function that builds nothing; concrete
// actions need descriptors of their own.
void InitUserActionClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructUserAction, &DestructUserAction);
  descriptor->SetAbstract();
  KSERV::AddScriptMethod(descriptor, USER_ACTION_ABC::METHOD_START, &UserActionStartMethod);
  KSERV::AddScriptMethod(descriptor, USER_ACTION_ABC::METHOD_SET_EVENT_PROCESSOR, &UserActionSetEventProcessorMethod);
  KSERV::AddScriptMethod(descriptor, USER_ACTION_ABC::METHOD_HAS_EVENT_PROCESSOR, &UserActionHasEventProcessorMethod);
  KSERV::AddScriptMethod(descriptor, USER_ACTION_ABC::METHOD_STOP_USER_ACTIONS_OF_KIND, &UserActionStopOfKindMethod);
  KSERV::AddScriptMethod(descriptor, USER_ACTION_ABC::METHOD_STOP_ALL_USER_ACTIONS, &UserActionStopAllMethod);
}

}  // namespace

USER_ACTION_ABC::USER_ACTION_ABC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : COMMUNICATOR_CONTAINER(descriptor, handle) {}

// The running list is keyed by handle, so the entry must go before the object does. This covers an
// action destroyed without a prior ReleaseReferences.
USER_ACTION_ABC::~USER_ACTION_ABC() {
  RemoveRunningUserAction(GetHandle());
  m_eventProcessor.Clear();
}

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* USER_ACTION_ABC::GetClassDescriptor() { return &s_userActionDescriptor; }

USER_ACTION_ABC* USER_ACTION_ABC::From(const COM_INSTANCE& reference) {
  return FromHandle(reference.GetHandle());
}

// Answers null for a null handle, for an address that is not a handle, and for a communicator of
// another class, so callers need only one test.
USER_ACTION_ABC* USER_ACTION_ABC::FromHandle(COM_HANDLE* handle) {
  if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle)) return nullptr;
  return KCOM::OfClass<USER_ACTION_ABC>(handle->GetCommunicator(0));
}

// The paused bit is part of m_state, which belongs to the stored image, so it is cleared here: an
// action saved while paused comes up unpaused. The processor's packed ID is turned into a live
// reference first.
void USER_ACTION_ABC::InstanciateReferences(int32_t value) {
  COMMUNICATOR_CONTAINER::InstanciateReferences(value);
  m_eventProcessor.InstanciateFromPackedID();
  SetPaused(false);
}

void USER_ACTION_ABC::ReleaseReferences() {
  RemoveRunningUserAction(GetHandle());
  m_eventProcessor.Clear();
}

// This and the two updates below are neutral defaults: they ignore time and input and answer
// false.
bool USER_ACTION_ABC::Update(float, JOYPAD_STATE*, MOUSE_STATE*, KEYBOARD_STATE*) { return false; }

bool USER_ACTION_ABC::UpdateEnding(float) { return false; }

bool USER_ACTION_ABC::UpdateDisplays(float, JOYPAD_STATE*, MOUSE_STATE*, KEYBOARD_STATE*) { return false; }

// Without a handle there is nothing to list, so the action is refused with a warning. The paused
// bit is left alone: an action paused before Start is still paused after it.
void USER_ACTION_ABC::Start() {
  if (GetHandle() == nullptr) {
    LogWarning("USER_ACTION_ABC : an action without handle cannot start");
    return;
  }
  AddRunningUserAction(GetHandle());
}

// Empties the container, so children from an earlier preparation do not pile up.
void USER_ACTION_ABC::PrepareDisplays() { ClearChildren(); }

// Only the bit changes; the action stays on the running list while paused.
void USER_ACTION_ABC::Pause() { SetPaused(true); }

void USER_ACTION_ABC::Resume() { SetPaused(false); }

// Touches the one bit and keeps the rest of m_state, so repeating a call has no further effect.
void USER_ACTION_ABC::SetPaused(bool paused) {
  if (paused) m_state |= STATE_PAUSED;
  else m_state &= ~STATE_PAUSED;
}

// The base's fields come first, then the two of this class at their fixed offsets. Being on the
// running list is not stored.
void USER_ACTION_ABC::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  COMMUNICATOR_CONTAINER::BuildImageLayout(layout);
  using FIELDS = KCORE::IMAGE_FIELDS<USER_ACTION_ABC>;
  layout.AddField(FIELDS::Value<&USER_ACTION_ABC::m_state>(STATE_OFFSET));
  layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<USER_ACTION_ABC, &USER_ACTION_ABC::m_eventProcessor>(EVENT_PROCESSOR_OFFSET));
}

// The count is derived from the table, so a new entry needs no change here. The table has static
// lifetime, so the pointer stays valid.
const KSERV::SCRIPT_METHOD_SIGNATURE* USER_ACTION_ABC::GetMethodSignatures(int32_t& count) {
  count = static_cast<int32_t>(sizeof(USER_ACTION_METHODS) / sizeof(USER_ACTION_METHODS[0]));
  return USER_ACTION_METHODS;
}

}  // namespace VYN::SINT
