// Groups 57 (thread services), 58 (debug output) and 56 (old-model commands
// and link parameters).

#include <algorithm>
#include <new>

#include "KernelCom/Sources/ComBasis/ModuleAbc.h"
#include "KernelCom/Sources/ComBasis/ScriptWords.h"
#include "KernelCom/Sources/Database/DatabaseManager.h"
#include "KernelCom/Sources/Database/DatabaseService.h"
#include "KernelCom/Sources/OldCom/ComObject.h"
#include "KernelCom/Sources/OldCom/CommandDesc.h"
#include "KernelCom/Sources/OldCom/Desc.h"
#include "KernelCom/Sources/OldCom/KrnTypeIds.h"
#include "KernelCom/Sources/OldCom/ObjectId.h"
#include "KernelCom/Sources/OldCom/ParameterArray.h"
#include "KernelCom/Sources/OldCom/TypeManager.h"
#include "KernelCore/Sources/Time/Time.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "Platform/Sources/Desktop.h"
#include "VM/Sources/Class/ClassVm.h"
#include "VM/Sources/Interpreter/InstructionFamilies.h"
#include "VM/Sources/Module/AuthoringTool.h"
#include "VM/Sources/Module/VmObject.h"
#include "VM/Sources/Scheduler/Scheduler.h"

namespace VYN::VM {

namespace ThreadOps {
using namespace OPERAND;

// Runs the instructions with which scripts start, delay, query and end threads, write debug
// output, fill in commands and read link parameters. Thread and debug handlers take their operands
// as one call block through TakeBlock and answer through its result address or, for a started
// thread, through an id address among the arguments. Command and link handlers work on the stack
// directly and share the thread's parameter index and command fields, so BeginCommand has to
// succeed before CommandString has any effect. The accessors at the end hand out one table per
// group, in which an entry's position is its instruction number. The integer below is one value
// for the whole program, -1 until it is set.
int32_t s_scriptInteger = -1;

// The call block of a service instruction: [object reference address]
// [result address][arguments], released whole. False (script error) when
// the stack does not hold it.
struct CALL_BLOCK {
  // Taken from the stack unchecked: whoever writes through it must test it first, as Store and
  // Platform do.
  uint8_t* result = nullptr;
  // Bounds the argument size a handler may ask of TakeBlock; the largest block here, of
  // CreateChild, uses 36 bytes.
  uint8_t args[64] = {};
};

// The 8 extra bytes are the two address words below the arguments. With 4 bytes of arguments the
// stack must hold 12: the result address is read at m_sp - 8, the argument at m_sp - 4, and 12
// bytes are released. The object reference word is dropped unread.
bool TakeBlock(INTERPRETER& t, int32_t argumentSize, CALL_BLOCK& block) {
  if (t.m_sp - t.m_stackBase < 8 + argumentSize) {
    t.ScriptError("call block beyond the stack");
    return false;
  }
  // Both reads must come before Release, which gives up the bytes they read.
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
  // Checked before the words are used, as the buffer and length come from the script. A text takes
  // 12 bytes of the block, so the next argument starts at offset + 12.
  if (!SCRIPT_WORDS::IsReadableText(block.args + offset)) {
    t.ScriptError("text outside script memory");
    return false;
  }
  const uint8_t* buffer = Address(Word(block.args + offset));
  const int32_t length = static_cast<int32_t>(Word(block.args + offset + 4));
  out.Assign(reinterpret_cast<const char*>(buffer), length);
  return true;
}

// T sets how many bytes the script's variable receives: callers name it outright, uint8_t for
// truth values and int32_t for numbers and ids. The bytes are copied because the address need not
// be aligned.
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
  // The block is released before any of the early returns below, so a skipped sleep leaves the
  // same stack as one that is carried out.
  if (!TakeBlock(t, 4, b)) return;
  const int32_t ms = IntArg(b, 0);
  if (t.m_inExitMethod) return;
  int32_t offset = -1;
  // Shipped scripts rely on the sleeps of one method of class 0 being skipped.
  if (ms != 0 && INTERPRETER::GetOffsetInMethod(0, 458, t.m_instruction, false, offset)) return;
  t.Sleep(ms);
}

// Arguments by offset: 0 object word, 4 class text, 16 method text, then the address for the new
// id. With a father, his id lies at 28 and moves that address from 28 to 32, which is why it is
// read at size - 4. Class and method arrive as texts holding numbers. A thread that cannot be made
// gives the script -1; an unreadable text is a script error and leaves the id unwritten.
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
    // A father id of -1 selects the boot thread.
    father = SCHEDULER::FindThread(fatherId == -1 ? SCHEDULER::GetBootThreadId() : fatherId);
    if (!father) {
      LogMessage("OPCODE_IVM::ExecuteCreateChildThread() invalid father thread ID");
      // The child has not been handed to AddChildThread yet, so it is deleted here before the
      // script gets -1.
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

// The class text fills offsets 0 to 11 and the id address follows at 12. A class not yet loaded is
// loaded first. An unknown class or a failed load is a script error with id -1, while a thread
// that could not be started gives -1 without an error.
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
  // Tested before the null check, so a thread naming itself or an ancestor gets this error and End
  // is not called on a thread the running one depends on.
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

// Turns a plain function without parameters into a handler. VALUE runs only when the block was
// complete, and Store then checks the result address.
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
// As BoolResult, with the thread id as the single 4-byte argument.
template <bool (*VALUE)(int32_t)>
void ThreadQuery(INTERPRETER& t) {
  CALL_BLOCK b;
  if (TakeBlock(t, 4, b)) Store<uint8_t>(t, b.result, VALUE(IntArg(b, 0)) ? 1 : 0);
}

int32_t MainClock() {
  KCORE::TIME* time = KCORE::TIME::Instance();
  // Reads 0 as long as there is no time object.
  return time ? static_cast<int32_t>(time->GetMainClock().GetElapsedTime()) : 0;
}
int32_t NowValue() { return static_cast<int32_t>(SCHEDULER::Now()); }
// The current time is narrowed to 32 bits before the boot time is taken off, so the result is in
// the same unit as NowValue.
int32_t SinceBoot() { return static_cast<int32_t>(SCHEDULER::Now()) - SCHEDULER::GetBootTime(); }
int32_t ScriptInteger() { return s_scriptInteger; }
bool DatabankEnabled() { return DATABASE_SERVICE::IsDatabankEnabled(); }

void RestartOp(INTERPRETER& t) {
  CALL_BLOCK b;
  // Without a whole block neither the restart is requested nor the thread ended.
  if (!TakeBlock(t, 0, b)) return;
  SCHEDULER::RequestRestart();
  t.End();
}

void Wait(INTERPRETER& t) {
  if (t.m_waitFlag) {
    // While the flag is set, the instruction pointer goes back to this instruction, so it runs
    // again when the thread resumes. The call block must stay on the stack for that: it is
    // released only on the pass that finds the flag clear. Releasing it earlier would take other
    // data off the stack on each repeat.
    t.m_ip = t.m_instruction;
    t.Sleep(0);
    return;
  }
  CALL_BLOCK b;
  TakeBlock(t, 0, b);
}

// A string the thread made earlier in the same slot is released first.
void Platform(INTERPRETER& t) {
  CALL_BLOCK b;
  if (!TakeBlock(t, 0, b)) return;
  // WriteLocalString stores three words without testing the address, so the whole range is checked
  // here.
  if (!SCRIPT_MEMORY::Contains(b.result, sizeof(VYN_STRING))) {
    t.ScriptError("result address outside script memory");
    return;
  }
  WriteLocalString(t, b.result, VYN_STRING("PC"));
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
  // Kept for every thread: instruction 20 returns it to scripts, and ScriptIntegerSlot gives other
  // code access to it.
  if (TakeBlock(t, 4, b)) s_scriptInteger = IntArg(b, 0);
}
void EndEventThreads(INTERPRETER& t) {
  CALL_BLOCK b;
  if (TakeBlock(t, 0, b)) SCHEDULER::EndEventThreadsForPause();
}

// The position in the table is the instruction number, so entries must not be moved or removed.
// The length of 4 leaves no room for operands in the byte code; they come from the stack. Numbers
// 6 and 7 share one handler.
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
  // Two texts of 12 bytes make up the 24: the caption first, then the message. EngineMessageBox
  // takes them the other way round.
  if (!TakeBlock(t, 24, b) || !TextArg(t, b, 0, caption) || !TextArg(t, b, 12, message)) return;
  EngineMessageBox(nullptr, message.GetBuffer(), caption.GetBuffer(), 2);
}
void Print(INTERPRETER& t) {
  CALL_BLOCK b;
  VYN_STRING text;
  // The text is checked even when nothing will be printed, so a bad one is a script error whatever
  // the output setting.
  if (!TakeBlock(t, 12, b) || !TextArg(t, b, 0, text)) return;
  if (VM_OBJECT::GetScriptOutput() && !VM_OBJECT::IsRunning()) CLASS_VM::ToolOutput(text.GetBuffer());
}
// Only takes the block off, which keeps the stack balanced: Ignore<16> releases 24 bytes,
// Ignore<0> releases 8.
template <int32_t SIZE>
void Ignore(INTERPRETER& t) {
  CALL_BLOCK b;
  TakeBlock(t, SIZE, b);
}
// The authoring tool's requests: only outside the game (running flag off).
void ActivateOutput(INTERPRETER& t) {
  CALL_BLOCK b;
  // TakeBlock stands first in the condition so that the block is released in the game as well,
  // where the request itself is dropped.
  if (TakeBlock(t, 4, b) && !VM_OBJECT::IsRunning()) AUTHORING_TOOL::Get().ActivateOsOutput(IntArg(b, 0));
}
void OpenLog(INTERPRETER& t) {
  CALL_BLOCK b;
  VYN_STRING path;
  if (!TakeBlock(t, 12, b) || !TextArg(t, b, 0, path)) return;
  if (!VM_OBJECT::IsRunning()) AUTHORING_TOOL::Get().OpenLogFile(path);
}
void CloseLog(INTERPRETER& t) {
  CALL_BLOCK b;
  if (TakeBlock(t, 0, b) && !VM_OBJECT::IsRunning()) AUTHORING_TOOL::Get().CloseLogFile();
}
void Beep(INTERPRETER& t) {
  CALL_BLOCK b;
  if (TakeBlock(t, 0, b)) PLATFORM::SystemBeep();
}
void SetOutput(INTERPRETER& t) {
  CALL_BLOCK b;
  // The argument is a single byte, so the block has 9 bytes and the result word starts at m_sp -
  // 5. Any value but 0 turns the output on.
  if (TakeBlock(t, 1, b)) VM_OBJECT::SetScriptOutput(b.args[0] != 0);
}

// Indexed by instruction number like THREAD_TABLE; 4 and 5 have no effect beyond releasing their
// blocks.
const INSTRUCTION_ENTRY DEBUG_TABLE[] = {
    /* 0 */ {MessageBoxOp, 4, nullptr, 0},
    /* 1 */ {Print, 4, nullptr, 0},
    /* 2 */ {ActivateOutput, 4, nullptr, 0},
    /* 3 */ {Beep, 4, nullptr, 0},
    /* 4 */ {Ignore<16>, 4, nullptr, 0},
    /* 5 */ {Ignore<0>, 4, nullptr, 0},
    /* 6 */ {OpenLog, 4, nullptr, 0},
    /* 7 */ {CloseLog, 4, nullptr, 0},
    /* 8 */ {SetOutput, 4, nullptr, 0},
};

// ---- group 56 ----
void Nothing(INTERPRETER&) {}

// The command stays open for the rest of the thread's life: nothing here
// executes or closes it.
void BeginCommand(INTERPRETER& t) {
  if (t.m_commandOpen) t.ScriptError("a command is already open");
  t.m_commandOpen = true;
  // Both numbers are 16-bit operands in the byte code, at bytes 4 and 6, which gives this
  // instruction its length of 8.
  const int32_t count = S16(t, 4);
  const int32_t commandId = S16(t, 6);
  uint8_t block[8];
  // The lower of the two words is the object's address; the upper one is not read.
  if (!t.Pop(block, 8)) return;
  uint8_t* object = Address(Word(block));
  // Cleared before the checks, so that after a failed start CommandString finds no description and
  // leaves the parameters of an earlier command alone.
  t.m_commandDesc = nullptr;
  if (!object) {
    t.ScriptError("command on a null object");
    return;
  }
  if (!SCRIPT_MEMORY::Contains(object, sizeof(OBJECT_ID))) {
    t.ScriptError("command object outside script memory");
    return;
  }
  // Made once per thread and then resized for each further command.
  if (!t.m_commandParameters) t.m_commandParameters = new PARAMETER_ARRAY();
  t.m_commandParameters->Resize(count);
  t.m_commandId = commandId;
  t.m_commandObject = object;
  // The object starts with its type id. An unknown type or command leaves the description null,
  // and the texts that follow are then skipped.
  const KCOM::DESC* type = TYPE_MANAGER::Instance()->FindTypeById(static_cast<int32_t>(Word(object)));
  t.m_commandDesc = type ? type->FindCommand(commandId) : nullptr;
  t.m_parameterIndex = 0;
}

// Parameter `index` of the open command takes the text as its declaration
// types it: a text or string parameter its characters, a plain value type
// the text's bytes when the reserved buffer holds the whole value. A handle
// cannot come from a text.
void SetCommandText(INTERPRETER& t, int32_t index, const VYN_STRING& text) {
  // The caller must have made sure that the command description and the parameter array exist.
  const PARAMETER_DESC* declaration = t.m_commandDesc->GetParameter(index);
  PARAMETER_ARRAY& parameters = *t.m_commandParameters;
  // The index has to fit both the declaration and the array, whose size came from the byte code
  // and may be smaller than the declared count.
  if (!declaration || index >= parameters.GetCount()) {
    LogWarning("Script %s: command %d has no parameter %d", t.GetName().GetBuffer(), t.m_commandId, index);
    return;
  }
  const int32_t typeId = declaration->GetTypeId();
  // Widened to 64 bits before multiplying, so a large element count cannot overflow.
  const int64_t size = static_cast<int64_t>(PARAMETER::GetElementWidth(typeId)) * declaration->GetElementCount();
  if (typeId == KRN::TYPE_CHAR || typeId == KRN::TYPE_STRING) {
    // The entry is set up without data first; the text is put in afterwards by the call that fits
    // the type.
    parameters.SetEntry(index, declaration, PARAMETER::OWNED, nullptr);
    if (typeId == KRN::TYPE_CHAR)
      parameters.SetText(index, text.GetBuffer());
    else
      parameters.SetString(index, text);
  } else if (typeId != KRN::TYPE_COM_INSTANCE && size > 0 && size <= text.GetCapacity()) {
    // The limit is the text's capacity, not its length, since the value may be read past the last
    // letter: an 8-byte value is accepted from a 3-letter text if 8 bytes were reserved. The
    // Reserve in CommandString provides that room.
    parameters.SetEntry(index, declaration, PARAMETER::OWNED, text.GetBuffer());
  } else {
    LogWarning("Script %s: parameter %d of command %d cannot be set from a text", t.GetName().GetBuffer(), index,
               t.m_commandId);
  }
}

void CommandString(INTERPRETER& t) {
  uint8_t* address;
  if (!t.PopAddress(address)) return;
  // Advances even when the text is then skipped or refused, so later texts keep their parameter
  // positions.
  const int32_t index = t.m_parameterIndex++;
  if (!t.m_commandDesc || !t.m_commandParameters) return;
  // The text grows in place: its buffer must be the script's own.
  if (!ContainsChangeableString(address)) {
    t.ScriptError("string outside script memory, damaged or not a text of the scripts");
    return;
  }
  STRING_SLOT slot;
  slot.Load(address);
  slot.Get().Reserve(S16(t, 4));
  // Reserve may have moved the text to a new buffer. The words are written back and the buffer
  // claimed before the text is used; otherwise the script's slot would go on naming the old
  // buffer.
  slot.Store(address);
  ClaimScriptText(address);
  SetCommandText(t, index, slot.Get());
}

// Command texts and link parameters count with the same index, so this restarts either sequence at
// parameter 0.
void ResetParameters(INTERPRETER& t) { t.m_parameterIndex = 0; }

// The link parameter at the parameter index (which advances); null, with
// the script error, without a link call or past its parameters.
const PARAMETER* NextLinkParameter(INTERPRETER& t) {
  if (!t.m_linkParameters) {
    t.ScriptError("link parameter without a link call");
    return nullptr;
  }
  // The index moves on even when no entry is found. Starting from 0, two calls read entries 0 and
  // 1 and leave it at 2.
  const PARAMETER* parameter = t.m_linkParameters->GetEntry(t.m_parameterIndex++);
  if (!parameter) t.ScriptError("link parameter beyond the call's parameters");
  return parameter;
}

// n bytes of the parameter's value (zeros past its end). A string is read
// with its own instruction: its words would give the script a buffer the
// parameter still owns.
void LinkParameter(INTERPRETER& t) {
  // A negative size in the byte code counts as 0.
  const int32_t n = std::max<int32_t>(S16(t, 4), 0);
  const PARAMETER* parameter = NextLinkParameter(t);
  if (parameter && parameter->GetTypeId() == KRN::TYPE_STRING) {
    t.ScriptError("a string link parameter read as a value");
    // Only the pointer is dropped, not the instruction: the n bytes are still reserved below, so
    // the script finds the stack depth it expects.
    parameter = nullptr;
  }
  if (!t.Reserve(n, 0) || !parameter || !parameter->GetData()) return;
  const int64_t size =
      static_cast<int64_t>(PARAMETER::GetElementWidth(parameter->GetTypeId())) * parameter->GetElementCount();
  // The smaller size wins: with n = 8 and a 4-byte value, 4 bytes are copied and the other 4 stay
  // zero; with n = 4 and an 8-byte value, only the first 4 are copied.
  std::memcpy(t.m_sp - n, parameter->GetData(), static_cast<size_t>(std::min<int64_t>(n, size)));
  // A reference's word enters script memory: its record is never another
  // object's while a script may hold it.
  if (parameter->GetTypeId() != KRN::TYPE_COM_INSTANCE) return;
  // Only whole copied words are looked at: 8 bytes give the words at 0 and 4, 6 bytes only the one
  // at 0. Words that yield no live handle are passed over.
  for (int64_t at = 0; at + 4 <= std::min<int64_t>(n, size); at += 4)
    if (COM_HANDLE* handle = SCRIPT_WORDS::LiveHandle(Word(t.m_sp - n + at))) handle->MarkScriptWord();
}

// A new string of the parameter's text, owned by the script from now on
// (the thread's while it lies on the stack); an empty one after an error.
void LinkString(INTERPRETER& t) {
  const PARAMETER* parameter = NextLinkParameter(t);
  VYN_STRING text;
  if (parameter) {
    if (parameter->GetTypeId() == KRN::TYPE_STRING)
      text = parameter->GetString();
    else if (parameter->GetTypeId() == KRN::TYPE_CHAR)
      text = parameter->GetText();
    else
      t.ScriptError("link parameter is not a text");
  }
  // Also taken for a parameter that is itself empty. Three zero words name no buffer, so there is
  // nothing to record or claim.
  if (text.IsEmpty()) {
    t.Reserve(static_cast<int32_t>(sizeof(VYN_STRING)), 0);
    return;
  }
  alignas(VYN_STRING) unsigned char storage[sizeof(VYN_STRING)];
  // Built in raw storage so that no destructor runs when the method ends: once pushed, the words
  // on the stack own the buffer. Each path that fails before that has to destroy the string by
  // hand.
  VYN_STRING* pushed = new (storage) VYN_STRING(text);
  // Recorded first: a refused record leaves nothing on the stack, and a
  // record past a full stack is never taken for a text.
  uint8_t* at = t.m_sp;
  try {
    t.AddPushedString(at);
  } catch (...) {
    pushed->~VYN_STRING();
    throw;
  }
  // The words did not reach the stack, so the buffer still belongs to this method and is freed
  // here.
  if (!t.Push(storage, static_cast<int32_t>(sizeof(VYN_STRING)))) {
    pushed->~VYN_STRING();
    return;
  }
  // Has to follow the push, since the claim works on the words at that stack address.
  ClaimScriptText(at);
}

// The database manager makes no old-model entities in this program: the
// instruction releases its block and finds nothing to set.
void CreateOld(INTERPRETER& t) {
  uint8_t block[8];
  // The block is released before the lookup, so finding no object still leaves the stack right.
  // Its lower word is the address of the id.
  if (!t.Pop(block, 8)) return;
  const int32_t typeId = S32(t, 4);
  const KCOM::COM_OBJECT* object = KCOM::DATABASE_MANAGER::GetEntityId(nullptr, typeId, -1);
  if (!object) return;
  uint8_t* id = Address(Word(block));
  if (!SCRIPT_MEMORY::Contains(id, sizeof(OBJECT_ID))) {
    t.ScriptError("object id outside script memory");
    return;
  }
  const OBJECT_ID value(typeId, object->GetObjectId());
  std::memcpy(id, &value, sizeof(value));
}

// The object named by the OBJECT_ID is looked up and destroyed; the id is
// cleared in every case.
void DestroyOld(INTERPRETER& t) {
  uint8_t block[8];
  if (!t.Pop(block, 8)) return;
  uint8_t* id = Address(Word(block));
  if (!SCRIPT_MEMORY::Contains(id, sizeof(OBJECT_ID))) {
    t.ScriptError("object id outside script memory");
    return;
  }
  OBJECT_ID value;
  // Copied out because the id need not be aligned, and because the warning below needs its values
  // before they are overwritten.
  std::memcpy(&value, id, sizeof(value));
  KCOM::DESC* type = TYPE_MANAGER::Instance()->FindTypeById(value.GetTypeId());
  KCOM::COM_OBJECT* object = nullptr;
  // A type whose flag is set is looked up by type alone; for the others the object's own id
  // decides.
  if (type)
    object = type->GetFlag() != 0 ? KCOM::DATABASE_MANAGER::NoteTypeUse(value.GetTypeId(), 0)
                                  : KCOM::DATABASE_MANAGER::NoteObjectUse(value.GetTypeId(), value.GetId());
  // An object can only have been found through a type, so type is not null here.
  if (object)
    type->ReleaseObject(object);
  else
    LogWarning("Script %s destroys an old-model object that does not exist (%d_%d)", t.GetName().GetBuffer(),
               value.GetTypeId(), value.GetId());
  // Reached whether or not an object was found. Each byte becomes 0x78, so a cleared id reads
  // 0x78787878 in each word, not 0.
  std::memset(id, 0x78, sizeof(OBJECT_ID));
}

// Lengths differ with the operands in the byte code: 8 for two 16-bit numbers or one 32-bit
// number, 6 where only two bytes follow the first 4. Entries served by Nothing leave the stack as
// it is.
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

// A reference to the variable itself: a value written through it is what scripts read next with
// instruction 20.
int32_t& ScriptIntegerSlot() { return ThreadOps::s_scriptInteger; }

// The count is taken from the table, so an added entry is included without further change. The
// table is static and stays owned by this code.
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
