// Groups 57 (thread services), 58 (debug output) and 56 (old-model commands
// and link parameters).

#include <new>

#include "KernelCom/Sources/ComBasis/ModuleAbc.h"
#include "KernelCom/Sources/Database/DatabaseService.h"
#include "KernelCore/Sources/Time/Time.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "Platform/Sources/Desktop.h"
#include "VM/Sources/Class/ClassVm.h"
#include "VM/Sources/Interpreter/InstructionFamilies.h"
#include "VM/Sources/Module/VmObject.h"
#include "VM/Sources/Scheduler/Scheduler.h"

namespace VYN::VM {

namespace ThreadOps {
using namespace OPERAND;

int32_t s_scriptInteger = -1;

// The call block of a service instruction: [object reference address]
// [result address][arguments], released whole. False (script error) when
// the stack does not hold it.
struct CALL_BLOCK {
  uint8_t* result = nullptr;
  uint8_t args[64] = {};
};

bool TakeBlock(INTERPRETER& t, int32_t argumentSize, CALL_BLOCK& block) {
  if (t.m_sp - t.m_stackBase < 8 + argumentSize) {
    t.ScriptError("call block beyond the stack");
    return false;
  }
  block.result = Address(Word(t.m_sp - argumentSize - 4));
  std::memcpy(block.args, t.m_sp - argumentSize, static_cast<size_t>(argumentSize));
  return t.Release(8 + argumentSize);
}

int32_t IntArg(const CALL_BLOCK& block, int32_t offset) {
  int32_t value;
  std::memcpy(&value, block.args + offset, 4);
  return value;
}

// A VYN_STRING value in a call block, read through its buffer word.
bool TextArg(INTERPRETER& t, const CALL_BLOCK& block, int32_t offset, VYN_STRING& out) {
  const uint8_t* buffer = Address(Word(block.args + offset));
  const int32_t length = static_cast<int32_t>(Word(block.args + offset + 4));
  if (length < 0 || (length > 0 && !SCRIPT_MEMORY::Contains(buffer, length))) {
    t.ScriptError("text outside script memory");
    return false;
  }
  out.Assign(reinterpret_cast<const char*>(buffer), length);
  return true;
}

template <typename T>
void Store(INTERPRETER& t, uint8_t* to, T value) {
  if (!SCRIPT_MEMORY::Contains(to, sizeof(T))) {
    t.ScriptError("result address outside script memory");
    return;
  }
  std::memcpy(to, &value, sizeof(T));
}

// ---- group 57 ----
void SleepOp(INTERPRETER& t) {
  CALL_BLOCK b;
  if (!TakeBlock(t, 4, b)) return;
  const int32_t ms = IntArg(b, 0);
  if (t.m_inExitMethod) return;
  int32_t offset = -1;
  // Shipped scripts rely on the sleeps of one method of class 0 being skipped.
  if (ms != 0 && INTERPRETER::GetOffsetInMethod(0, 458, t.m_instruction, false, offset)) return;
  t.Sleep(ms);
}

void CreateChild(INTERPRETER& t, bool withFather) {
  CALL_BLOCK b;
  const int32_t size = withFather ? 36 : 32;
  if (!TakeBlock(t, size, b)) return;
  VYN_STRING classText, methodText;
  uint8_t* idAddress = Address(Word(b.args + size - 4));
  if (!TextArg(t, b, 4, classText) || !TextArg(t, b, 16, methodText)) return;
  INTERPRETER* child = SCHEDULER::CreateThread(classText.ToInt(), methodText.ToInt());
  if (!child) {
    Store<int32_t>(t, idAddress, -1);
    return;
  }
  child->m_object = Address(Word(b.args));
  INTERPRETER* father = &t;
  if (withFather) {
    const int32_t fatherId = IntArg(b, 28);
    father = SCHEDULER::FindThread(fatherId == -1 ? SCHEDULER::GetBootThreadId() : fatherId);
    if (!father) {
      LogMessage("OPCODE_IVM::ExecuteCreateChildThread() invalid father thread ID");
      delete child;
      Store<int32_t>(t, idAddress, -1);
      return;
    }
  }
  SCHEDULER::AddChildThread(father, child);
  Store<int32_t>(t, idAddress, child->GetId());
}
void ChildOfCurrent(INTERPRETER& t) { CreateChild(t, false); }
void ChildOfOther(INTERPRETER& t) { CreateChild(t, true); }

void StartClass(INTERPRETER& t) {
  CALL_BLOCK b;
  if (!TakeBlock(t, 16, b)) return;
  VYN_STRING classText;
  uint8_t* idAddress = Address(Word(b.args + 12));
  if (!TextArg(t, b, 0, classText)) return;
  const int32_t classIndex = classText.ToInt();
  CLASS_VM* record = CLASS_VM::GetClass(classIndex);
  if (!record || (!record->IsLoaded() && !CLASS_VM::Load(classIndex))) {
    t.ScriptError("start of an unknown script class");
    Store<int32_t>(t, idAddress, -1);
    return;
  }
  INTERPRETER* thread = SCHEDULER::StartMethodThread(classIndex, CLASS_VM::GetEntryMethodNumber(record));
  Store<int32_t>(t, idAddress, thread ? thread->GetId() : -1);
}

void Kill(INTERPRETER& t) {
  CALL_BLOCK b;
  if (!TakeBlock(t, 4, b)) return;
  const int32_t id = IntArg(b, 0);
  INTERPRETER* target = SCHEDULER::FindThread(id);
  if (id == t.GetId() || t.HasAncestor(id)) {
    t.ScriptError("a thread kills itself or an ancestor");
    return;
  }
  if (!target) {
    t.ScriptError("kill of a thread that does not exist");
    return;
  }
  target->End();
}

template <int32_t (*VALUE)()>
void IntResult(INTERPRETER& t) {
  CALL_BLOCK b;
  if (TakeBlock(t, 0, b)) Store<int32_t>(t, b.result, VALUE());
}
template <bool (*VALUE)()>
void BoolResult(INTERPRETER& t) {
  CALL_BLOCK b;
  if (TakeBlock(t, 0, b)) Store<uint8_t>(t, b.result, VALUE() ? 1 : 0);
}
template <bool (*VALUE)(int32_t)>
void ThreadQuery(INTERPRETER& t) {
  CALL_BLOCK b;
  if (TakeBlock(t, 4, b)) Store<uint8_t>(t, b.result, VALUE(IntArg(b, 0)) ? 1 : 0);
}

int32_t MainClock() {
  KCORE::TIME* time = KCORE::TIME::Instance();
  return time ? static_cast<int32_t>(time->GetMainClock().GetElapsedTime()) : 0;
}
int32_t NowValue() { return static_cast<int32_t>(SCHEDULER::Now()); }
int32_t SinceBoot() { return static_cast<int32_t>(SCHEDULER::Now()) - SCHEDULER::GetBootTime(); }
int32_t ScriptInteger() { return s_scriptInteger; }
bool DatabankEnabled() { return DATABASE_SERVICE::IsDatabankEnabled(); }

void RestartOp(INTERPRETER& t) {
  CALL_BLOCK b;
  if (!TakeBlock(t, 0, b)) return;
  SCHEDULER::RequestRestart();
  t.End();
}

void Wait(INTERPRETER& t) {
  if (t.m_waitFlag) {
    t.m_ip = t.m_instruction;
    t.Sleep(0);
    return;
  }
  CALL_BLOCK b;
  TakeBlock(t, 0, b);
}

void Platform(INTERPRETER& t) {
  CALL_BLOCK b;
  if (!TakeBlock(t, 0, b)) return;
  if (!SCRIPT_MEMORY::Contains(b.result, sizeof(VYN_STRING))) {
    t.ScriptError("result address outside script memory");
    return;
  }
  // The slot need not be aligned: the text is built aside and moved in.
  VYN_STRING* slot = reinterpret_cast<VYN_STRING*>(b.result);
  std::memset(b.result, 0, sizeof(VYN_STRING));
  t.AddLocalString(slot);
  alignas(VYN_STRING) unsigned char storage[sizeof(VYN_STRING)];
  VYN_STRING* text = new (storage) VYN_STRING("PC");
  std::memcpy(b.result, storage, sizeof(VYN_STRING));
  (void)text;
}

void PauseClasses(INTERPRETER& t) {
  CALL_BLOCK b;
  if (TakeBlock(t, 0, b)) PauseAllClasses();
}
void ResumeClasses(INTERPRETER& t) {
  CALL_BLOCK b;
  if (TakeBlock(t, 0, b)) ResumeAllClasses();
}
void SetInteger(INTERPRETER& t) {
  CALL_BLOCK b;
  if (TakeBlock(t, 4, b)) s_scriptInteger = IntArg(b, 0);
}
void EndEventThreads(INTERPRETER& t) {
  CALL_BLOCK b;
  if (TakeBlock(t, 0, b)) SCHEDULER::EndEventThreadsForPause();
}

const INSTRUCTION_ENTRY THREAD_TABLE[] = {
    /* 0 */ {SleepOp, 4, nullptr, 0},
    /* 1 */ {ChildOfCurrent, 4, nullptr, 0},
    /* 2 */ {StartClass, 4, nullptr, 0},
    /* 3 */ {Kill, 4, nullptr, 0},
    /* 4 */ {IntResult<MainClock>, 4, nullptr, 0},
    /* 5 */ {RestartOp, 4, nullptr, 0},
    /* 6 */ {Wait, 4, nullptr, 0},
    /* 7 */ {Wait, 4, nullptr, 0},
    /* 8 */ {ThreadQuery<SCHEDULER::ThreadExists>, 4, nullptr, 0},
    /* 9 */ {ThreadQuery<SCHEDULER::IsThreadRunning>, 4, nullptr, 0},
    /* 10 */ {ThreadQuery<SCHEDULER::IsThreadSleeping>, 4, nullptr, 0},
    /* 11 */ {BoolResult<VM_OBJECT::IsRuntime>, 4, nullptr, 0},
    /* 12 */ {BoolResult<DatabankEnabled>, 4, nullptr, 0},
    /* 13 */ {Platform, 4, nullptr, 0},
    /* 14 */ {PauseClasses, 4, nullptr, 0},
    /* 15 */ {ResumeClasses, 4, nullptr, 0},
    /* 16 */ {BoolResult<SCHEDULER::IsPaused>, 4, nullptr, 0},
    /* 17 */ {BoolResult<SCHEDULER::IsFirstBoot>, 4, nullptr, 0},
    /* 18 */ {IntResult<NowValue>, 4, nullptr, 0},
    /* 19 */ {SetInteger, 4, nullptr, 0},
    /* 20 */ {IntResult<ScriptInteger>, 4, nullptr, 0},
    /* 21 */ {EndEventThreads, 4, nullptr, 0},
    /* 22 */ {IntResult<SCHEDULER::GetBootTime>, 4, nullptr, 0},
    /* 23 */ {IntResult<SinceBoot>, 4, nullptr, 0},
    /* 24 */ {ChildOfOther, 4, nullptr, 0},
};

// ---- group 58 ----
void MessageBoxOp(INTERPRETER& t) {
  CALL_BLOCK b;
  VYN_STRING caption, message;
  if (!TakeBlock(t, 24, b) || !TextArg(t, b, 0, caption) || !TextArg(t, b, 12, message)) return;
  EngineMessageBox(nullptr, message.GetBuffer(), caption.GetBuffer(), 2);
}
void Print(INTERPRETER& t) {
  CALL_BLOCK b;
  VYN_STRING text;
  if (!TakeBlock(t, 12, b) || !TextArg(t, b, 0, text)) return;
  if (VM_OBJECT::GetScriptOutput() && !VM_OBJECT::IsRunning()) CLASS_VM::ToolOutput(text.GetBuffer());
}
template <int32_t SIZE>
void Ignore(INTERPRETER& t) {
  CALL_BLOCK b;
  TakeBlock(t, SIZE, b);
}
void Beep(INTERPRETER& t) {
  CALL_BLOCK b;
  if (TakeBlock(t, 0, b)) PLATFORM::SystemBeep();
}
void SetOutput(INTERPRETER& t) {
  CALL_BLOCK b;
  if (TakeBlock(t, 1, b)) VM_OBJECT::SetScriptOutput(b.args[0] != 0);
}

const INSTRUCTION_ENTRY DEBUG_TABLE[] = {
    /* 0 */ {MessageBoxOp, 4, nullptr, 0},
    /* 1 */ {Print, 4, nullptr, 0},
    /* 2 */ {Ignore<4>, 4, nullptr, 0},
    /* 3 */ {Beep, 4, nullptr, 0},
    /* 4 */ {Ignore<16>, 4, nullptr, 0},
    /* 5 */ {Ignore<0>, 4, nullptr, 0},
    /* 6 */ {Ignore<12>, 4, nullptr, 0},
    /* 7 */ {Ignore<0>, 4, nullptr, 0},
    /* 8 */ {SetOutput, 4, nullptr, 0},
};

// ---- group 56 ----
void Nothing(INTERPRETER&) {}
void BeginCommand(INTERPRETER& t) {
  if (t.m_commandOpen) t.ScriptError("a command is already open");
  t.m_commandOpen = true;
  uint8_t block[8];
  if (!t.Pop(block, 8)) return;
  if (Word(block) == 0) {
    t.ScriptError("command on a null object");
    return;
  }
  t.m_commandId = S16(t, 6);
  t.m_parameterIndex = 0;
}
void CommandString(INTERPRETER& t) {
  uint8_t* text;
  if (t.PopAddress(text)) ++t.m_parameterIndex;
}
void ResetParameters(INTERPRETER& t) { t.m_parameterIndex = 0; }
// Link calls come with the script classes as engine classes: until then a
// thread has no link parameters to read.
void LinkParameter(INTERPRETER& t) {
  t.ScriptError("link parameter without a link call");
  const int32_t n = S16(t, 4);
  if (n > 0) t.Reserve(n, 0);
}
void LinkString(INTERPRETER& t) {
  t.ScriptError("link parameter without a link call");
  t.Reserve(static_cast<int32_t>(sizeof(VYN_STRING)), 0);
}
void CreateOld(INTERPRETER& t) { t.Release(8); }
void DestroyOld(INTERPRETER& t) {
  uint8_t block[8];
  if (!t.Pop(block, 8)) return;
  uint8_t* id = Address(Word(block));
  LogWarning("Script %s destroys an old-model object that does not exist", t.GetName().GetBuffer());
  if (SCRIPT_MEMORY::Contains(id, 8)) std::memset(id, 0x78, 8);
}

const INSTRUCTION_ENTRY COMMAND_TABLE[] = {
    /* 0 */ {BeginCommand, 8, nullptr, 0},
    /* 1 */ {Nothing, 4, nullptr, 0},
    /* 2 */ {Nothing, 4, nullptr, 0},
    /* 3 */ {CommandString, 6, nullptr, 0},
    /* 4 */ {Nothing, 4, nullptr, 0},
    /* 5 */ {ResetParameters, 4, nullptr, 0},
    /* 6 */ {LinkParameter, 6, nullptr, 0},
    /* 7 */ {Nothing, 4, nullptr, 0},
    /* 8 */ {LinkString, 6, nullptr, 0},
    /* 9 */ {CreateOld, 8, nullptr, 0},
    /* 10 */ {DestroyOld, 4, nullptr, 0},
};
}  // namespace ThreadOps

const INSTRUCTION_ENTRY* ThreadInstructions(int32_t& count) {
  count = static_cast<int32_t>(sizeof(ThreadOps::THREAD_TABLE) / sizeof(ThreadOps::THREAD_TABLE[0]));
  return ThreadOps::THREAD_TABLE;
}
const INSTRUCTION_ENTRY* DebugInstructions(int32_t& count) {
  count = static_cast<int32_t>(sizeof(ThreadOps::DEBUG_TABLE) / sizeof(ThreadOps::DEBUG_TABLE[0]));
  return ThreadOps::DEBUG_TABLE;
}
const INSTRUCTION_ENTRY* CommandInstructions(int32_t& count) {
  count = static_cast<int32_t>(sizeof(ThreadOps::COMMAND_TABLE) / sizeof(ThreadOps::COMMAND_TABLE[0]));
  return ThreadOps::COMMAND_TABLE;
}

}  // namespace VYN::VM
