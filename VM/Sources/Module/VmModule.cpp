// The script machine as an engine module: its class descriptor, module
// registration, the VM_SERVICE entry points and the fatal-error hook.

#include <new>

#include "KernelCom/Sources/ComBasis/ComId.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/GlobalVariable.h"
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"
#include "KernelCom/Sources/ComBasis/ModuleAbc.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelCom/Sources/Services/VmService.h"
#include "KernelCore/Sources/Tools/CallStack.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "VM/Sources/ByteCode/PackedFile.h"
#include "VM/Sources/Class/ClassVm.h"
#include "VM/Sources/Interpreter/Interpreter.h"
#include "VM/Sources/Module/ComObjectVm.h"
#include "VM/Sources/Module/VmInstance.h"
#include "VM/Sources/Module/VmObject.h"
#include "VM/Sources/Scheduler/Scheduler.h"

namespace VYN::VM {

namespace VmModule {

bool s_inFatalError = false;

const VYN_STRING& TextArgument(void* arguments) { return *static_cast<const VYN_STRING*>(arguments); }

int32_t CallScript(void*, void* result, void* arguments) {
  const SCRIPT_CALL_ARGS& call = *static_cast<const SCRIPT_CALL_ARGS*>(arguments);
  const int32_t id = VM_OBJECT::CallScriptMethod(call._sEventClass, call._EventSource, call._nDelay);
  if (result) *static_cast<int32_t*>(result) = id;
  return 0;
}

int32_t Kill(void*, void*, void* arguments) {
  VM_OBJECT::KillAndFinishThread(*static_cast<const int32_t*>(arguments));
  return 0;
}

int32_t LoadClass(void*, void* result, void* arguments) {
  VM_OBJECT::LoadScriptClass(TextArgument(arguments));
  if (result) *static_cast<uint8_t*>(result) = 0;
  return 0;
}

int32_t CallStack(void*, void* result, void*) {
  if (result) *static_cast<VYN_STRING*>(result) = SCHEDULER::GetCallStackText();
  return 0;
}

int32_t GroupLoaded(void*, void* result, void* arguments) {
  const bool loaded = VM_OBJECT::IsByteCodeGroupLoaded(TextArgument(arguments));
  if (result) *static_cast<uint8_t*>(result) = loaded ? 1 : 0;
  return 0;
}

int32_t EndObjectThreads(void*, void* result, void* arguments) {
  const int32_t* ids = static_cast<const int32_t*>(arguments);
  const int32_t ended = VM_OBJECT::EndThreadsOfObject(ids[0], ids[1]);
  if (result) *static_cast<int32_t*>(result) = ended;
  return 0;
}

int32_t EventsSingleRun(void*, void*, void* arguments) {
  SCHEDULER::SetEventsSingleRun(*static_cast<const uint8_t*>(arguments) != 0);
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
                                EventsSingleRun);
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
  for (int32_t i = 0; i < 9; ++i) descriptor->AddMethod(7 + i, new METHOD_DESCRIPTOR(), methods[i]);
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
  INTERPRETER* thread = SCHEDULER::StartEventThread(classGuid, source, delay);
  if (!thread) return -1;
  const int32_t id = thread->GetId();
  SCHEDULER::RunThread(thread, SCHEDULER::GetDebugMode());
  SCHEDULER::AfterRun(thread);
  return id;
}

void VM_OBJECT::KillAndFinishThread(int32_t id) {
  SCHEDULER::KillThread(id);
  SCHEDULER::FinishThread(id);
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
