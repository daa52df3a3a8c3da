#include "VM/Sources/Class/VmDescriptor.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"
#include "KernelCom/Sources/ComBasis/ScriptWords.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "VM/Sources/ByteCode/ByteCode.h"
#include "VM/Sources/Class/ClassVm.h"
#include "VM/Sources/Class/EventRaise.h"
#include "VM/Sources/Class/MethodVm.h"
#include "VM/Sources/Interpreter/Interpreter.h"
#include "VM/Sources/Scheduler/Scheduler.h"

namespace VYN::VM {

namespace VmDescriptorState {
int32_t s_nextClassId = VM_DESCRIPTOR::FIRST_CLASS_ID;
std::vector<VM_DESCRIPTOR*>& List() {
  static std::vector<VM_DESCRIPTOR*>* list = new std::vector<VM_DESCRIPTOR*>();
  return *list;
}
void InitNothing(KCOM::CLASS_DESCRIPTOR*) {}

// The thread holds one counted reference for each reference slot the event
// method declares in its copy of the argument block (a slot past the copied
// bytes holds nothing, and so does a word that names no handle, warned by
// the engine's check of reference words).
void HoldEventReferences(INTERPRETER& thread, const METHOD_DESCRIPTOR& method, const uint8_t* copy, int32_t size) {
  for (int32_t i = 0; i < method.GetReferenceArgumentCount(); ++i) {
    const int32_t offset = method.GetReferenceArgumentOffset(i);
    if (offset < 0 || offset > size - static_cast<int32_t>(sizeof(uint32_t))) continue;
    uint32_t word = 0;
    std::memcpy(&word, copy + offset, sizeof(word));
    if (COM_HANDLE* handle = SCRIPT_WORDS::Handle(word)) {
      // The event's script reads the word in its block, and may let go of
      // it there: the count is the slot's, one of the scripts'.
      SCRIPT_WORDS::TakeScriptCount(handle);
      thread.m_eventReferences.push_back(static_cast<int32_t>(copy + offset - thread.EventBuffer(0)));
    }
  }
}

// Whether the method declares a reference slot at the byte offset.
bool DeclaresReferenceAt(const METHOD_DESCRIPTOR* method, int32_t offset) {
  for (int32_t i = 0; method != nullptr && i < method->GetReferenceArgumentCount(); ++i)
    if (method->GetReferenceArgumentOffset(i) == offset) return true;
  return false;
}

// The thread holds the references its method declares, and those alone: a
// word of a block the engine hands that names a live object at a slot the
// method does not declare is the engine's fault (the thread would read a
// word it does not hold, which names another object, or none, once that
// one goes). Every word of the block is checked, whatever the script's
// body reads of it. The engine builds its blocks of its own types, their
// words aligned; a script's block (in script memory) is the script's to
// fill, and is not checked. Such a word may as well be a number of the
// block (a float, a value from data) that equals a handle's address, so it
// is warned in every build, never reported as a failure, and not held; its
// record is marked as one a script was handed, so that a word the thread
// keeps names that object or none, never another.
void CheckUndeclaredReferences(const METHOD_DESCRIPTOR* method, const void* block, int32_t bytes, const char* event) {
  constexpr int32_t WORD = static_cast<int32_t>(sizeof(uint32_t));
  if (block == nullptr || bytes < WORD || SCRIPT_MEMORY::Contains(block, bytes)) return;
  for (int32_t offset = 0; offset <= bytes - WORD; offset += WORD) {
    uint32_t word = 0;
    std::memcpy(&word, static_cast<const uint8_t*>(block) + offset, sizeof(word));
    COM_HANDLE* handle = DeclaresReferenceAt(method, offset) ? nullptr : SCRIPT_WORDS::LiveHandle(word);
    if (handle == nullptr) continue;
    handle->MarkScriptWord();
    LogWarning("%s : the engine hands the word 0x%08X, which names object %d_%d, at byte %d of the block, which "
               "the method does not declare as a reference; the event's thread does not hold it",
               event, word, handle->GetClassId(), handle->GetObjectId(), offset);
  }
}

// The block holds the caller's strings as views (their three words) of
// buffers the caller may free as soon as the raise returns, while the
// thread may read them for its whole life. Each sound string of the copy
// (words naming a buffer of their capacity with the text's terminator: a
// live string buffer for a block the engine made, a text of the scripts
// for a script's block, as the string instructions test it; the block is
// packed, so every byte offset is tried) is replaced by the thread's own
// copy of the text, a text of the scripts destroyed when the thread ends.
void OwnEventStrings(INTERPRETER& thread, uint8_t* copy, int32_t size, bool fromScript) {
  constexpr int32_t SIZE = static_cast<int32_t>(sizeof(VYN_STRING));
  const int32_t base = static_cast<int32_t>(copy - thread.EventBuffer(0));
  for (int32_t offset = 0; offset <= size - SIZE;) {
    uint32_t word[3];
    std::memcpy(word, copy + offset, sizeof(word));
    // A script's words name a text of the scripts; the engine's any live
    // string buffer.
    const bool sound = fromScript ? SCRIPT_MEMORY::IsSoundString(copy + offset)
                                  : word[0] != INTERPRETER::WORD_RESERVED && word[0] != INTERPRETER::WORD_RELEASED &&
                                        IsSoundTextWords(word, nullptr, [](const uint8_t* buffer, int32_t capacity) {
                                          return SCRIPT_MEMORY::Contains(buffer, capacity);
                                        });
    if (word[0] == 0 || !sound) {
      ++offset;
      continue;
    }
    const int32_t length = static_cast<int32_t>(word[1]);
    VYN_STRING own(VYN_STRING::Reserved, static_cast<int32_t>(word[2]));
    own.Assign(P32<char>::FromRaw(word[0]).Get(), length);
    alignas(VYN_STRING) unsigned char storage[sizeof(VYN_STRING)];
    new (storage) VYN_STRING(std::move(own));
    std::memcpy(copy + offset, storage, sizeof(VYN_STRING));
    ClaimScriptText(copy + offset);
    thread.OwnEventString(base + offset);
    offset += SIZE;
  }
}
// The base of a window of script memory over the engine's storage of size
// bytes: null when script memory holds it already.
const void* WindowOver(const void* storage, int32_t size) {
  return storage && !SCRIPT_MEMORY::Contains(storage, size) ? storage : nullptr;
}
// An event's thread inside the engine's call, from its listing to its
// run's return: when the call does not get there (an exception passes
// through it), the thread is ended and its result pointers that name the
// caller's storage name its own slot instead.
class EVENT_RUN {
 public:
  EVENT_RUN(int32_t id, uint8_t* callerResult, uint8_t* ownResult)
      : m_id(id), m_callerResult(callerResult), m_ownResult(ownResult) {}
  ~EVENT_RUN() {
    if (m_returned) return;
    INTERPRETER* thread = SCHEDULER::FindThread(m_id);
    if (!thread) return;
    if (m_callerResult) thread->RedirectResult(m_callerResult, m_ownResult);
    thread->End();
  }
  EVENT_RUN(const EVENT_RUN&) = delete;
  EVENT_RUN& operator=(const EVENT_RUN&) = delete;
  void Returned() { m_returned = true; }

 private:
  int32_t m_id;
  uint8_t* m_callerResult;
  uint8_t* m_ownResult;
  bool m_returned = false;
};

// The bytes of the block an event body of `declared` argument bytes reads;
// the rest of its arguments read as zeros. A block of stated size hands
// that much. A block of no stated size is a script's own (a script calling
// the method through the engine pushed it on its stack): it hands what the
// body declares when script memory holds it, else nothing, with a warning.
// Engine code hands its blocks with their size (CallWithBlock): a block of
// no stated size outside script memory is the engine's fault, and the body
// reads none of it.
int32_t HandedBlockBytes(const void* block, int32_t blockBytes, int32_t declared, const char* event) {
  if (!block || declared <= 0) return 0;
  if (blockBytes >= 0) return std::min(declared, blockBytes);
  if (SCRIPT_MEMORY::Contains(block, declared)) return declared;
  if (SCRIPT_MEMORY::Contains(block, 1))
    LogWarning("%s : the script's argument block ends before the %d bytes the event declares; its arguments read "
               "as zeros",
               event, declared);
  else
    ReportFailure("%s : raised by the engine with a block of no stated size; its arguments read as zeros", event);
  return 0;
}
// The text an event leaves as the result of a method that returns one
// becomes the caller's own at the raise's return, as an engine method's
// text result is: a copy of what the words name in a buffer of its own,
// which no word a script kept can reach (the event may have copied the
// words elsewhere). words is where the event wrote (the caller's storage,
// or the thread's own slot when the caller's storage is out of a script
// word's reach); the text is constructed over result, which need not be
// aligned. A text the event's thread made there (a local text of that
// slot) goes, the thread no longer holding it; other words (a view of a
// literal, a text the thread holds elsewhere) are only read. Where the
// event left no text, or words that are no text of the scripts, the
// caller gets an empty text.
void GiveTextResult(int32_t id, uint8_t* words, void* result) {
  VYN_STRING text = SCRIPT_WORDS::IsReadableText(words) ? SCRIPT_WORDS::Text(words) : VYN_STRING();
  INTERPRETER* thread = SCHEDULER::FindThread(id);
  if (thread && thread->RemoveLocalStringIfHeld(reinterpret_cast<VYN_STRING*>(words))) {
    // Freed here rather than by the thread: the caller's storage is no
    // script memory once the raise's window over it has closed. Only a
    // buffer the machine made for a script's text is freed.
    uint32_t word[3];
    std::memcpy(word, words, sizeof(word));
    if (word[0] != 0 &&
        IsSoundTextWords<TEXT_BUFFERS::SCRIPTS>(word, nullptr, [](const uint8_t*, int32_t) { return false; })) {
      alignas(VYN_STRING) unsigned char made[sizeof(VYN_STRING)];
      std::memcpy(made, word, sizeof(word));
      std::launder(reinterpret_cast<VYN_STRING*>(made))->~VYN_STRING();
    }
    const uint32_t released = INTERPRETER::WORD_RELEASED;
    std::memcpy(words, &released, sizeof(released));
  }
  ConstructInSlot<VYN_STRING>(result, std::move(text));
}

// A reference an event returns for an engine method, at words (any
// alignment), becomes the caller's own count: the count the event's slot
// took, one of the scripts', moves to the caller; a word of an object the
// scripts hold no count of (a copy of another reference's word, made
// without its count) gets one of its own, so that the caller's release
// takes no other holder's count.
void GiveReferenceResult(const uint8_t* words) {
  uint32_t word;
  std::memcpy(&word, words, sizeof(word));
  COM_HANDLE* handle = SCRIPT_WORDS::LiveHandle(word);
  if (handle == nullptr) return;
  if (!handle->TakeScriptHold()) handle->AddReference();
}
}  // namespace VmDescriptorState

using namespace VmDescriptorState;

VM_DESCRIPTOR::VM_DESCRIPTOR(KCOM::CLASS_DESCRIPTOR* engineDescriptor, int32_t handlerCount)
    : CLASS_DESCRIPTOR(VYN_STRING(), s_nextClassId++, nullptr, -1, &InitNothing, VYN_STRING(), engineDescriptor),
      m_engine(engineDescriptor),
      m_handlerCount(handlerCount) {
  List().push_back(this);
}

VM_DESCRIPTOR::~VM_DESCRIPTOR() {
  DetachObjects();
  std::vector<VM_DESCRIPTOR*>& list = List();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void VM_DESCRIPTOR::DetachObjects() {
  // An engine class without a handle table has nothing to detach.
  KCOM::COMMUNICATOR_DESCRIPTOR* table = KCOM::AsCommunicatorDescriptor(m_engine);
  if (!table || table->GetHandleCount() == 0) return;
  for (int32_t bucket = 0; bucket < KCOM::COMMUNICATOR_DESCRIPTOR::BUCKET_COUNT; ++bucket) {
    for (COM_HANDLE* handle = table->GetBucketHead(bucket); handle; handle = handle->GetNextInBucket()) {
      if (!handle->IsLoaded()) continue;
      for (KCOM::COMMUNICATOR* object = handle->GetInstance(); object; object = object->GetNextInstance()) {
        if (object->GetDescriptor() != this) continue;
        object->SetDescriptor(m_engine);
        object->SetScriptLink(nullptr);
      }
    }
  }
}

void VM_DESCRIPTOR::DetachAll() {
  for (VM_DESCRIPTOR* descriptor : List()) descriptor->DetachObjects();
}

int32_t VM_DESCRIPTOR::GetCount() { return static_cast<int32_t>(List().size()); }

VM_DESCRIPTOR* VM_DESCRIPTOR::GetAt(int32_t i) {
  return i >= 0 && i < GetCount() ? List()[static_cast<size_t>(i)] : nullptr;
}

int32_t VM_DESCRIPTOR::GetNextClassId() { return s_nextClassId; }

int32_t VM_DESCRIPTOR::CallMethod(int32_t n, void* self, void* result, void* arguments) {
  return RunEvent(n, self, result, arguments, UNSIZED_BLOCK);
}

int32_t VM_DESCRIPTOR::CallWithBlock(int32_t n, void* self, void* result, void* block, int32_t blockBytes) {
  return RunEvent(n, self, result, block, std::max(blockBytes, 0));
}

int32_t VM_DESCRIPTOR::RunEvent(int32_t n, void* self, void* result, void* arguments, int32_t blockBytes) {
  const auto callEngine = [&] {
    return blockBytes == UNSIZED_BLOCK ? m_engine->CallMethod(n, self, result, arguments)
                                       : m_engine->CallWithBlock(n, self, result, arguments, blockBytes);
  };
  // The system methods (construction, destruction and the others below the
  // class's own) are the engine class's: the engine hands them the instance
  // itself (or, to the construction, the new object's handle), not a
  // reference, and no script event answers them.
  if (!SCHEDULER::GetRunFlag() || !m_class || n < KCOM::SYSTEM_METHOD_COUNT) return callEngine();
  const int32_t classIndex = m_class->GetClassIndex();
  if (!m_class->IsLoaded() && !CLASS_VM::Load(classIndex)) return callEngine();
  BYTE_CODE* event = CLASS_VM::FindEvent(m_class, n);
  // The event's argument size and name come from the class's method of the
  // same number; an event without one stays with the engine class.
  METHOD_VM* method = m_class->GetInfo()->GetMethod(n, false, classIndex);
  if (!event || !method) return callEngine();

  const char* objectName = m_engine->IsCommunicatorClass() ? "" : "Obj";
  VYN_STRING name;
  name.Format("EVENT_%s::%s_%s", CLASS_VM::GetName(m_class).GetBuffer(), objectName, method->GetName().GetBuffer());
  // The raise holds the object past its return and bounds the nesting; it
  // closes on every exit of this call.
  const EVENT_RAISE_SCOPE raise(m_engine->IsCommunicatorClass() ? static_cast<const COM_INSTANCE*>(self) : nullptr,
                                name.GetBuffer());
  if (!raise.IsOpen()) return 0;
  // The record is the call's until the scheduler lists it: one the heap
  // cannot complete goes with what it holds.
  std::unique_ptr<INTERPRETER> made(new INTERPRETER(INTERPRETER::GetDefaultStackSize()));
  INTERPRETER* thread = made.get();
  thread->m_eventThread = true;
  thread->EnterBlock(event);
  if (m_engine->IsCommunicatorClass()) {
    const COM_INSTANCE* reference = static_cast<const COM_INSTANCE*>(self);
    thread->m_eventObject = *reference;
    KCOM::COMMUNICATOR* object = reference->GetCommunicator(0);
    thread->m_object = object ? reinterpret_cast<uint8_t*>(object->GetScriptLink()) : nullptr;
    if (COM_HANDLE* handle = reference->GetHandle()) thread->m_boundObject = handle->GetComId();
  } else if (!m_engine->IsSingletonClass()) {
    thread->m_object = static_cast<uint8_t*>(self);
  }
  const int32_t size = std::max<int32_t>(method->GetArgumentSize(), 0);
  uint8_t* buffer = thread->EventBuffer(RESULT_SLOT_SIZE + size);
  uint8_t* ownResult = buffer;
  const METHOD_DESCRIPTOR* engineMethod = m_engine->GetMethodDescriptor(n);
  if (blockBytes != UNSIZED_BLOCK) CheckUndeclaredReferences(engineMethod, arguments, blockBytes, name.GetBuffer());
  // Byte code that declares more arguments than the block holds reads
  // zeros past it.
  const int32_t handed = HandedBlockBytes(arguments, blockBytes, size, name.GetBuffer());
  if (handed > 0) std::memcpy(buffer + RESULT_SLOT_SIZE, arguments, static_cast<size_t>(handed));
  if (handed < size) std::memset(buffer + RESULT_SLOT_SIZE + handed, 0, static_cast<size_t>(size - handed));
  thread->m_args = buffer + RESULT_SLOT_SIZE;
  if (handed > 0 && engineMethod) HoldEventReferences(*thread, *engineMethod, thread->m_args, handed);
  if (handed > 0) OwnEventStrings(*thread, thread->m_args, handed, SCRIPT_MEMORY::Contains(arguments, handed));
  // The caller's result storage, as large as the engine method's result.
  // Where a script word can address it the thread writes there while this
  // call lasts and into a slot of its own afterwards; elsewhere (the native
  // stack) the thread writes into its slot and the bytes it wrote are copied
  // out when the run returns.
  const int32_t resultSize = std::min(
      engineMethod ? engineMethod->GetResultSize() : METHOD_DESCRIPTOR::DEFAULT_RESULT_SIZE, RESULT_SLOT_SIZE);
  const bool addressable = result && reinterpret_cast<uintptr_t>(result) + resultSize <= uintptr_t(UINT32_MAX) + 1;
  std::memset(ownResult, INTERPRETER::FILL_RESERVED, RESULT_SLOT_SIZE);
  thread->m_result = addressable ? static_cast<uint8_t*>(result) : (result ? ownResult : nullptr);
  SCHEDULER::AddThread(thread);
  made.release();
  const int32_t id = thread->GetId();
  // From here the thread is listed: whatever ends the call (an exception
  // included), it no longer writes the caller's storage.
  EVENT_RUN run(id, addressable ? static_cast<uint8_t*>(result) : nullptr, ownResult);
  thread->SetName(name.GetBuffer());
  thread->m_class = m_class;
  CLASS_VM::AddUse(m_class);

  // A value the engine passes as the event's object is script memory while
  // the call lasts, like the result storage. A singleton's instance is
  // engine memory (its virtual table, its members): the event of a script
  // class over it runs with no object of its own.
  const bool valueObject = !m_engine->IsCommunicatorClass() && !m_engine->IsSingletonClass() && self &&
                           m_engine->GetInstanceSize() > 0;
  {
    // The windows close on every exit of the run. Storage that is script
    // memory already (a script's block, which the event itself may free)
    // gets none: the block list alone says whether it still is.
    const SCRIPT_MEMORY_WINDOW objectWindow(valueObject ? WindowOver(self, m_engine->GetInstanceSize()) : nullptr,
                                            m_engine->GetInstanceSize());
    const SCRIPT_MEMORY_WINDOW resultWindow(addressable ? WindowOver(result, resultSize) : nullptr, resultSize);
    SCHEDULER::RunThread(thread, SCHEDULER::GetDebugMode());
  }
  run.Returned();
  const RETURN_TYPE_RECORD* returns = engineMethod ? engineMethod->GetReturnType() : nullptr;
  const KCOM::CLASS_DESCRIPTOR* returnType = returns ? returns->GetType() : nullptr;
  if (result && returnType && returnType->HasClassId(KCOM::CLASS_ID_STRING_TYPE)) {
    GiveTextResult(id, addressable ? static_cast<uint8_t*>(result) : ownResult, result);
  } else if (result) {
    if (returnType && returnType->IsCommunicatorClass())
      GiveReferenceResult(addressable ? static_cast<uint8_t*>(result) : ownResult);
    if (!addressable) {
      int32_t written = resultSize;
      while (written > 0 && ownResult[written - 1] == INTERPRETER::FILL_RESERVED) --written;
      std::memcpy(result, ownResult, static_cast<size_t>(written));
    }
  }
  // The run may have cleaned the thread up already.
  thread = SCHEDULER::FindThread(id);
  if (!thread) return 0;
  // A reference the thread answers from now on (it slept) lands in its own
  // slot, where no caller takes its count: the slot gives it back when the
  // thread ends. What it holds now went to the caller.
  if (result && returnType && returnType->IsCommunicatorClass()) {
    std::memset(ownResult, INTERPRETER::FILL_RESERVED, sizeof(uint32_t));
    thread->m_eventReferences.push_back(static_cast<int32_t>(ownResult - thread->EventBuffer(0)));
  }
  SCHEDULER::AfterRun(thread);
  // A thread that ended goes with its raise, as every thread does in the
  // events-single-run mode: raised in a loop, ended threads would otherwise
  // stay listed, each with its stack, until the scheduler's pass is over,
  // and their stacks until the outermost instruction is. One with children
  // listed keeps its end, which ends them, for the clean-up: a child started
  // outside the scheduler's pass runs in the next one first.
  if (SCHEDULER::GetEventsSingleRun() ||
      (thread->GetState() == INTERPRETER::END && thread->GetChildren().empty())) {
    SCHEDULER::EndWithItsCall(thread);
  } else {
    if (addressable) thread->RedirectResult(static_cast<uint8_t*>(result), ownResult);
    // An end that waits for the clean-up keeps no stack: nothing runs on it
    // again.
    thread->DropStack(true);
  }
  return 0;
}

}  // namespace VYN::VM
