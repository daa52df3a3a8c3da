// The script machine as an engine module: its class descriptor, module
// registration, the VM_SERVICE entry points and the fatal-error hook.

#include <cstring>
#include <new>

#include "KernelCom/Sources/BaseType/BaseTypes.h"
#include "KernelCom/Sources/ComBasis/ComId.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/GlobalVariable.h"
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"
#include "KernelCom/Sources/ComBasis/ModuleAbc.h"
#include "KernelCom/Sources/ComBasis/ScriptWords.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelCom/Sources/Services/VmService.h"
#include "KernelCore/Sources/Tools/CallStack.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "VM/Sources/ByteCode/PackedFile.h"
#include "VM/Sources/Class/ClassVm.h"
#include "VM/Sources/Class/EventRaise.h"
#include "VM/Sources/Class/MethodVm.h"
#include "VM/Sources/Interpreter/Interpreter.h"
#include "VM/Sources/Module/ComObjectVm.h"
#include "VM/Sources/Module/VmInstance.h"
#include "VM/Sources/Module/VmObject.h"
#include "VM/Sources/Scheduler/Scheduler.h"

namespace VYN::VM {

namespace VmModule {

bool s_inFatalError = false;

// Methods 7 to 13 take their argument blocks from scripts (packed, at any
// alignment, words a script wrote) as from the engine: values are copied
// out and results copied in, and a text or a reference is taken only
// through the engine's checks of script words.
template <typename T>
T ValueAt(const void* arguments, int32_t offset) {
  T value{};
  if (arguments) std::memcpy(&value, static_cast<const uint8_t*>(arguments) + offset, sizeof(T));
  return value;
}
VYN_STRING TextAt(const void* arguments, int32_t offset) {
  return arguments ? SCRIPT_WORDS::Text(static_cast<const uint8_t*>(arguments) + offset) : VYN_STRING();
}
template <typename T>
void StoreValue(void* result, T value) {
  if (result) std::memcpy(result, &value, sizeof(T));
}

// SCRIPT_CALL_ARGS: the text at 0, the source's reference at 12, the delay
// at 16.
static_assert(sizeof(SCRIPT_CALL_ARGS) == 20);
int32_t CallScript(void*, void* result, void* arguments) {
  const VYN_STRING eventClass = TextAt(arguments, 0);
  const COM_INSTANCE source(SCRIPT_WORDS::Handle(ValueAt<uint32_t>(arguments, 12)));
  const int32_t id = VM_OBJECT::CallScriptMethod(eventClass, source, ValueAt<int32_t>(arguments, 16));
  StoreValue<int32_t>(result, id);
  return 0;
}

int32_t Kill(void*, void*, void* arguments) {
  VM_OBJECT::KillAndFinishThread(ValueAt<int32_t>(arguments, 0));
  return 0;
}

// An engine object's kill (VM_SERVICE::KillThreadOf): no script calls it.
int32_t KillOf(void*, void*, void* arguments) {
  if (const auto* call = static_cast<const SCRIPT_THREAD_OF_ARGS*>(arguments))
    VM_OBJECT::KillAndFinishThreadOf(call->threadId, call->source);
  return 0;
}

// Whether an engine object's thread still runs (VM_SERVICE::IsThreadOf).
int32_t ThreadOf(void*, void* result, void* arguments) {
  const auto* call = static_cast<const SCRIPT_THREAD_OF_ARGS*>(arguments);
  StoreValue<uint8_t>(result, call != nullptr && VM_OBJECT::IsThreadOf(call->threadId, call->source) ? 1 : 0);
  return 0;
}

int32_t LoadClass(void*, void* result, void* arguments) {
  VM_OBJECT::LoadScriptClass(TextAt(arguments, 0));
  StoreValue<uint8_t>(result, 0);
  return 0;
}

// The text is constructed in the result storage (declared a text result, so
// a script's call gets a fresh slot and the thread keeps the text).
int32_t CallStack(void*, void* result, void*) {
  if (result) ConstructInSlot<VYN_STRING>(result, SCHEDULER::GetCallStackText());
  return 0;
}

int32_t GroupLoaded(void*, void* result, void* arguments) {
  const bool loaded = VM_OBJECT::IsByteCodeGroupLoaded(TextAt(arguments, 0));
  StoreValue<uint8_t>(result, loaded ? 1 : 0);
  return 0;
}

int32_t EndObjectThreads(void*, void* result, void* arguments) {
  const int32_t ended = VM_OBJECT::EndThreadsOfObject(ValueAt<int32_t>(arguments, 0), ValueAt<int32_t>(arguments, 4));
  StoreValue<int32_t>(result, ended);
  return 0;
}

int32_t EventsSingleRun(void*, void*, void* arguments) {
  SCHEDULER::SetEventsSingleRun(ValueAt<uint8_t>(arguments, 0) != 0);
  return 0;
}

int32_t PauseMethod(void*, void*, void*) {
  SCHEDULER::Pause();
  return 0;
}

int32_t ResumeMethod(void*, void*, void*) {
  SCHEDULER::Resume();
  return 0;
}

int32_t FrameCallback(void*, void* result, void*) {
  bool listed = false;
  // What the last frame's raises held goes, scripts stopped or not.
  EVENT_RAISE::ReleaseHeld();
  if (SCHEDULER::GetRunFlag()) listed = SCHEDULER::Update();
  if (result) *static_cast<uint8_t*>(result) = listed ? 1 : 0;
  return 0;
}

int32_t SecondFrameCallback(void*, void*, void*) { return 0; }

void OnFatalError(int32_t, void*) {
  if (s_inFatalError) return;
  s_inFatalError = true;
  if (INTERPRETER* thread = SCHEDULER::GetCurrentThread())
    ReportFailure("Fatal error in script thread %s\n%s", thread->GetName().GetBuffer(),
                  thread->GetCallStack().GetBuffer());
  s_inFatalError = false;
}

int32_t Construct(void* self, void*, void*) {
  BuildPersistentTypes(*new (self) INSTANCE());
  if (!VM_OBJECT::IsRuntime()) COM_OBJECT_VM::Instance();
  VM_SERVICE::RegisterCallbacks(CallScript, Kill, LoadClass, CallStack, GroupLoaded, EndObjectThreads,
                                EventsSingleRun, KillOf, ThreadOf);
  static const bool hooked = [] {
    OS::AddFatalErrorCallback(OnFatalError);
    return true;
  }();
  (void)hooked;
  RegisterModule(VM_OBJECT::MODULE_PRIORITY, VM_OBJECT::GetDescriptor(), nullptr);
  RegisterPausableClass(VM_OBJECT::GetDescriptor());
  return 0;
}

int32_t Destruct(void* self, void*, void*) {
  UnregisterModule(self);
  VM_SERVICE::RegisterCallbacks(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  static_cast<INSTANCE*>(self)->~INSTANCE();
  return 0;
}

void InitClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(Construct, Destruct);
  descriptor->SetUpdateCallback(FrameCallback);
  descriptor->SetUpdate2Callback(SecondFrameCallback);
  descriptor->SetPauseMethods(14, 15, -1);
  const METHOD_CALLBACK methods[] = {CallScript,       Kill,            LoadClass,   CallStack,   GroupLoaded,
                                     EndObjectThreads, EventsSingleRun, PauseMethod, ResumeMethod};
  for (int32_t i = 0; i < 9; ++i) {
    auto* method = new METHOD_DESCRIPTOR();
    if (methods[i] == CallStack) method->SetReturnType(nullptr, nullptr, GetStringType());
    descriptor->AddMethod(7 + i, method, methods[i]);
  }
  RegisterGlobalVariable(VM_OBJECT::CLASS_ID, VYN_STRING("VM"), descriptor, nullptr);
}

// The module that contributes the VM class descriptor.
class VM_MODULE_TYPES : public KCOM::MODULE_ABC {
 public:
  VM_MODULE_TYPES() {
    Init(1);
    AddDescriptor(VM_OBJECT::GetDescriptor());
  }
};

}  // namespace VmModule

namespace VmModule {
// The descriptor exists from start-up on, like every class of the program.
KCOM::SINGLETON_DESCRIPTOR* const s_vmDescriptorRegistered = VM_OBJECT::GetDescriptor();
}  // namespace VmModule

KCOM::SINGLETON_DESCRIPTOR* VM_OBJECT::GetDescriptor() {
  static auto* descriptor =
      new KCOM::SINGLETON_DESCRIPTOR(VYN_STRING(), CLASS_ID, nullptr, static_cast<int32_t>(sizeof(VmModule::INSTANCE)),
                                     VmModule::InitClass, VYN_STRING(), nullptr);
  return descriptor;
}

void* VM_OBJECT::CreateInstance() {
  static VmModule::VM_MODULE_TYPES* types = new VmModule::VM_MODULE_TYPES();
  (void)types;
  // Completed once (start-up completes every descriptor listed by then).
  GetDescriptor()->Init();
  return GetDescriptor()->GetInstance();
}

void* VM_OBJECT::GetInstancePointer() { return GetDescriptor()->GetInstancePointer(); }
void VM_OBJECT::DeleteInstance() { GetDescriptor()->DeleteInstance(); }

int32_t VM_OBJECT::CallScriptMethod(const VYN_STRING& classGuid, const COM_INSTANCE& source, int32_t delay) {
  if (!SCHEDULER::GetRunFlag()) return -1;
  // The method runs at once on the caller's native stack, as an event does:
  // it nests to the events' bound, and holds its source as a raise does.
  VYN_STRING name;
  name.Format("script method of class %s", classGuid.GetBuffer() != nullptr ? classGuid.GetBuffer() : "");
  const EVENT_RAISE_SCOPE raise(&source, name.GetBuffer());
  if (!raise.IsOpen()) return -1;
  INTERPRETER* thread = SCHEDULER::StartEventThread(classGuid, source, delay);
  if (!thread) return -1;
  const int32_t id = thread->GetId();
  SCHEDULER::RunThread(thread, SCHEDULER::GetDebugMode());
  SCHEDULER::AfterRun(thread);
  // A thread whose run is over goes with the call, as an event's thread goes
  // with its raise: called in a loop, ended threads would otherwise stay
  // listed, each with its stack and object, until the scheduler's pass is
  // over, and their blocks until the outermost instruction is. Only where
  // that changes nothing a script sees: a thread finished while it ran (its
  // end done), or one whose end does nothing but free (no exit method, no
  // event source whose event threads its end ends, no children it ends).
  // Another keeps its end for the clean-up, where a thread's end takes place,
  // but not its stack, which nothing runs on until its exit method gets a
  // fresh one: called in a loop, such threads keep their records only.
  const METHOD_VM* exit = CLASS_VM::GetExitMethod(thread->m_class);
  const bool quietEnd = (exit == nullptr || exit->GetBlock() == nullptr) &&
                        (thread->m_eventSource.GetClassId() == 0 || thread->m_eventSource.GetObjectId() == 0) &&
                        thread->GetChildren().empty();
  if (thread->GetState() == INTERPRETER::DEAD || (thread->GetState() == INTERPRETER::END && quietEnd))
    SCHEDULER::EndWithItsCall(thread);
  else if (thread->GetState() == INTERPRETER::END)
    thread->DropStack(true);
  return id;
}

void VM_OBJECT::KillAndFinishThread(int32_t id) {
  SCHEDULER::KillThread(id);
  SCHEDULER::FinishThread(id);
}

void VM_OBJECT::KillAndFinishThreadOf(int32_t id, const COM_ID& source) {
  // The thread the id names now was started for this object, or the id
  // outlived the object's thread (the machine restarted, the ids went
  // round) and the thread is another's: it goes on.
  const INTERPRETER* thread = SCHEDULER::FindThread(id);
  if (thread == nullptr || source.GetClassId() == 0 || source.GetObjectId() == 0 || !(thread->m_eventSource == source))
    return;
  KillAndFinishThread(id);
}

bool VM_OBJECT::IsThreadOf(int32_t id, const COM_ID& source) {
  const INTERPRETER* thread = SCHEDULER::FindThread(id);
  return thread != nullptr && source.GetClassId() != 0 && source.GetObjectId() != 0 &&
         thread->m_eventSource == source && thread->GetState() != INTERPRETER::END &&
         thread->GetState() != INTERPRETER::DEAD;
}

void VM_OBJECT::LoadScriptClass(const VYN_STRING& classGuid) {
  if (CLASS_VM* record = CLASS_VM::FindByGuid(classGuid)) CLASS_VM::Load(record->GetClassIndex());
}

bool VM_OBJECT::IsByteCodeGroupLoaded(const VYN_STRING& classGuid) {
  if (!BYTE_CODE_PACKED_FILE::IsPackedMode()) return false;
  return BYTE_CODE_PACKED_FILE::Instance().PrefetchClass(classGuid);
}

int32_t VM_OBJECT::EndThreadsOfObject(int32_t classId, int32_t objectId) {
  return SCHEDULER::EndThreadsOfObject(COM_ID(classId, objectId));
}

}  // namespace VYN::VM
