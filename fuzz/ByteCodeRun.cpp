// Fuzzes the byte-code verifier and the interpreter on the program's own
// script memory (the blocks the machine hands out, nothing narrowed for the
// harness), with every class set up as the program sets them up (the engine
// class TEST_1 among them) for the engine calls of group 60. Two kinds of input:
// - any bytes are a method block: a block the verifier refuses never runs,
//   one it accepts runs for a bounded number of instructions over an
//   attribute block of 4096 bytes and ends, sleeps or breaks without fault,
//   its stack pointer inside its stack;
// - bytes that begin with "VYNP" are a whole program: a 32-bit size and the
//   boot file, then each class file (CLSS0000.BTC, ...) as a 32-bit size and
//   its bytes. It boots or is refused; a booted program loads its classes,
//   runs its static constructors and a few scheduler passes, each thread for a bounded
//   number of instructions, then stops as the program stops (threads
//   killed, static destructors run), without fault.
//
// What an input made goes with it, so that memory stays flat from input to
// input: the machine's stores, and the engine objects that only the
// script memory it freed still held.
//
// Seeds include the sample's two damaged byte-code files (a byte changed at
// 161 of its class file, at 3217 of its boot file). As made, their static
// constructor stops at the first engine class of the scene, which the
// harness lacks, before it reaches the damaged bytes; their "_reached" twins
// reach them: the static constructor's first instruction jumps to its end
// (the boot thread then runs up to the int step through the damaged
// operand), or to the pushes of the engine call whose reference operand was
// damaged, that call's class made TEST_1's. Two more damaged programs
// leave a reference where only the stores name it: a zone made into static
// words past the last class's block, and a viewport made into the
// byte-code buffer. One pair shows what an input leaves to the next: a
// block that asks for a restart, which no scheduler answers, and the program
// run after it, which must boot without restarting. Two more show what a
// run keeps: a zone made a byte under the word a node is then made into (no
// word names it; the machine's stop gives back its count), and a block that
// makes a node into its object (the record waits for its sweep, which the
// flat check does not count as kept). A last pair, run in turn: a block that
// makes a node into the machine's scratch word, and one that stores a number
// there over it. And a whole program that gives a viewport the list of
// viewports that holds it (which it refuses: held by each other, neither
// would go).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <map>
#include <vector>
#include <string>

#include "FuzzByteCodeSupport.h"
#include "3DEngine/Sources/SceneGraph/RayCaster/RayCaster.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/ScriptWords.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Memory/MemPoolHeader.h"
#include "KernelCom/Sources/NonRegression/Test1.h"
#include "VM/Sources/ByteCode/BufferAllocator.h"
#include "VM/Sources/ByteCode/ByteCode.h"
#include "VM/Sources/Interpreter/InstructionTable.h"
#include "VM/Sources/Interpreter/Interpreter.h"
#include "VM/Sources/Module/VmObject.h"
#include "VM/Sources/Scheduler/DynamicAllocator.h"
#include "VM/Sources/Scheduler/Scheduler.h"

namespace {

using namespace VYN;

constexpr int64_t INSTRUCTION_LIMIT = 10000;

// The objects of TEST_1 that the input created go with it.
void DestroyTestObjects() {
  KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = KCOM::TEST_1::GetDescriptor();
  while (descriptor->GetHandleCount() > 0) {
    KCOM::COM_ITERATOR iterator;
    descriptor->GetHandleIterator(iterator);
    COM_HANDLE* handle = iterator.GetCurrentHandle();
    if (!handle) break;
    handle->DestroyInstance();
    descriptor->RemoveHandle(handle);
    COM_HANDLE::Destroy(handle);
  }
}

// Script memory that goes at once: a block of bytes.
struct REGION {
  const uint8_t* data;
  size_t size;
};

// The live engine objects that the regions name (at any alignment: script
// memory is packed), each with the number of words naming it.
std::map<uint32_t, uint32_t> ObjectsNamedBy(const std::vector<REGION>& regions) {
  std::map<uint32_t, uint32_t> named;
  for (const REGION& region : regions)
    for (size_t at = 0; at + 4 <= region.size; ++at) {
      uint32_t word;
      std::memcpy(&word, region.data + at, 4);
      if (word != 0 && COM_HANDLE::IsHandleAddress(reinterpret_cast<void*>(static_cast<uintptr_t>(word))))
        ++named[word];
    }
  return named;
}

// Gives back, for each engine object the regions name, every count that
// scripts' storage holds of it: the input's script memory goes whole, so no
// slot keeps one (a slot the regions hold, or one of a stack already gone).
// The engine's own counts stay (a manager that stays from input to input,
// an object constant of a block): a word a script copied without its count
// names an object as a slot does, and gives nothing back. Again while a
// pass let some go (an object that goes may release others the regions
// name). Whether any went.
bool ReleaseScriptHoldsOfObjectsNamedBy(const std::vector<REGION>& regions) {
  bool any = false;
  for (bool released = true; released; any = any || released) {
    released = false;
    for (const auto& [word, count] : ObjectsNamedBy(regions)) {
      auto* handle = reinterpret_cast<COM_HANDLE*>(static_cast<uintptr_t>(word));
      // Gone with an object released before it, or held by the engine only.
      if (!COM_HANDLE::IsHandleAddress(handle) || handle->GetScriptHoldCount() == 0) continue;
      while (COM_HANDLE::IsHandleAddress(handle) && handle->GetScriptHoldCount() > 0)
        SCRIPT_WORDS::GiveBackScriptCount(handle);
      released = true;
    }
  }
  return any;
}

// Lets go of the engine objects that the script memory about to be freed
// (the regions, taken together) holds: a script's static data or object
// keeps the references it never deleted (a scene's nodes, cameras and zones
// that a static constructor made and a damaged static destructor never
// deletes) past the program's end, where the program takes the whole engine
// down. Each object the regions name gives back the counts scripts hold of
// it. Objects the regions name that hold one another (a node and its
// camera) let go of what they hold, as an object does before its memory
// goes, and what the scripts hold of them goes again.
void ReleaseObjectsHeldOnlyBy(const std::vector<REGION>& regions) {
  ReleaseScriptHoldsOfObjectsNamedBy(regions);
  std::vector<COM_INSTANCE> held;
  for (const auto& [word, count] : ObjectsNamedBy(regions))
    held.emplace_back(reinterpret_cast<COM_HANDLE*>(static_cast<uintptr_t>(word)));
  for (const COM_INSTANCE& object : held)
    if (KCOM::COMMUNICATOR* instance = object.GetHandle() ? object.GetHandle()->GetInstance() : nullptr)
      instance->ReleaseReferences();
  held.clear();
  ReleaseScriptHoldsOfObjectsNamedBy(regions);
}

// Destructs the ray casters that the script memory about to be freed holds.
// A caster is a one-word value whose query lives in the engine's table
// until the value is destructed; a damaged script that never destructs one
// (a static destructor that skips it) leaves its query past the program's
// end, as it leaves an object. Scripts alone make casters, so that a query
// still live once the program has stopped is that program's.
void DestructRayCastersHeldBy(const std::vector<REGION>& regions) {
  KCOM::CLASS_DESCRIPTOR* descriptor = M3D::RAY_CASTER::GetClassDescriptor();
  if (M3D::RAY_CASTER::GetLiveCount() == 0) return;
  for (const REGION& region : regions)
    for (size_t at = 0; at + 4 <= region.size; ++at) {
      uint32_t word;
      std::memcpy(&word, region.data + at, 4);
      if (word != 0 && M3D::RAY_CASTER::QueryOfHandle(word)) descriptor->CallMethod(KCOM::METHOD_DESTRUCT, &word, nullptr, nullptr);
    }
}

// The script memory that the stores free when the program stops, whole:
// the static buffer and the byte-code buffer up to their ends (a static or
// code address plus an offset reaches past the classes' blocks), and the
// code of the blocks that own theirs. Scripts may write there, references
// among the rest.
std::vector<REGION> StoredScriptMemory() {
  std::vector<REGION> regions;
  const auto whole = [&regions](const VM::BUFFER_ALLOCATOR* buffer) {
    if (buffer && buffer->GetSize() > 0) regions.push_back({buffer->GetBase(), static_cast<size_t>(buffer->GetSize())});
  };
  const VM::BUFFER_ALLOCATOR* code = VM::BYTE_CODE_ALLOCATOR::Get();
  whole(VM::STATIC_ALLOCATOR::Get());
  whole(code);
  for (int32_t n = 0; n < VM::BYTE_CODE_HTBL::GetCount(); ++n) {
    const VM::BYTE_CODE* block = VM::BYTE_CODE_HTBL::GetByOrdinal(n);
    if (block && block->GetData() && block->GetSize() > 0 && !(code && code->Holds(block->GetData())))
      regions.push_back({block->GetData(), static_cast<size_t>(block->GetSize())});
  }
  return regions;
}

// The room the inputs' largest blocks take, reserved once, before anything
// else. The engine heap serves a request from the first heap that has a
// free block for it, makes a heap of the request's size when none has, and
// keeps its heaps for the program's life. libFuzzer's own memory (its corpus,
// which grows all through a run) comes from the engine heap as well, since
// the engine's operators new serve the whole program: its small blocks fill
// the first heaps and then cut into the heap that the last large block came
// from, so that the next block of a size near the scripts' bound (64 MB of
// dynamic blocks, their texts beside them) finds no heap and makes one
// more. Each heap's region is poisoned for the sanitizers, an eighth of its
// size in resident shadow: over 20 minutes a dozen heaps of 32 to 64 MB, and
// memory that rose all through the run. One heap of 256 MB made at the start
// holds the inputs' peaks and what libFuzzer adds beside them, so that no
// heap is made later. Its pages are not written (the freed block gives them
// back); only its shadow stays, from the first input on.
void ReserveRoomForTheLargestBlocks() {
  constexpr size_t ROOM = size_t{256} << 20;
  EngineHeapFree(EngineHeapAllocFor(ROOM, HEAP_ALLOC_NO_FILL, HEAP_ALIGNMENT));
}

// The classes are set up as the program sets them up when it starts: every
// registered class, TEST_1 among them, so that byte code reaching a class's
// service finds it as the game would.
void RegisterEngineClasses() {
  static const bool ready = [] {
    ReserveRoomForTheLargestBlocks();
    InitAllClassDescriptors();
    KCOM::TEST_1::GetDescriptor()->Init();
    return true;
  }();
  (void)ready;
}

uint32_t ReadSize(const uint8_t* at) {
  uint32_t value;
  std::memcpy(&value, at, 4);
  return value;
}

void RunProgram(const uint8_t* data, size_t size) {
  const std::string& folder = FUZZ::PrepareByteCode();
  size_t at = 4;
  for (int32_t file = 0; at + 4 <= size && file < 8; ++file) {
    const size_t n = ReadSize(data + at);
    at += 4;
    if (n > size - at) return;
    char name[32];
    if (file == 0)
      std::snprintf(name, sizeof(name), "BOOT.BTC");
    else
      std::snprintf(name, sizeof(name), "CLSS%04d.BTC", file - 1);
    if (!FUZZ::WriteByteCodeScratch(folder + "/" + name, data + at, n)) return;
    at += n;
  }
  VM::INTERPRETER::SetInstructionLimit(INSTRUCTION_LIMIT);
  if (VM::VM_OBJECT::Boot()) {
    // Every class loaded first, as a game that has run a while holds them
    // (object constants and literals live in their methods' blocks).
    for (int32_t i = 0; i < VM::CLASS_VM::GetClassCount() && i < 8; ++i) VM::CLASS_VM::Load(i);
    VM::VM_OBJECT::RunStaticConstructors();
    VM::VM_OBJECT::BootScheduler();
    for (int32_t pass = 0; pass < 3; ++pass) VM::SCHEDULER::Update();
    // The program's stop: its threads killed, its static destructors run.
    VM::SCHEDULER::KillAllThreads();
    VM::SCHEDULER::SetRunFlag(true);
    VM::SCHEDULER::RunStaticDestructors();
    // What the stored script memory held when the destructors were done.
    const std::vector<REGION> stored = StoredScriptMemory();
    ReleaseObjectsHeldOnlyBy(stored);
    DestructRayCastersHeldBy(stored);
  }
  VM::SCHEDULER::KillAllThreads();
  VM::SCHEDULER::SetRunFlag(false);
  VM::INTERPRETER::SetInstructionLimit(-1);
  VM::DYNAMIC_ALLOCATOR::FreeAll();
  DestroyTestObjects();
  FUZZ::FreeByteCodeStores();
  for (int32_t file = 0; file < 8; ++file) {
    char name[32];
    if (file == 0)
      std::snprintf(name, sizeof(name), "BOOT.BTC");
    else
      std::snprintf(name, sizeof(name), "CLSS%04d.BTC", file - 1);
    std::remove((folder + "/" + name).c_str());
  }
}

void RunBlock(const uint8_t* data, size_t size) {
  const int32_t n = static_cast<int32_t>(size);
  if (!VM::INSTRUCTION_TABLE::VerifyCode(data, n)) return;
  // The message box of the debug group stays out of the harness, and so do
  // the strings (their groups and the conversions to text): the harness
  // reaches the value-only typed groups and the engine calls.
  for (int32_t pc = 0; pc < n; pc += VM::INSTRUCTION_TABLE::GetInstructionLength(data + pc, n - pc)) {
    if (data[pc] == 58 && data[pc + 1] == 0) return;
    if (data[pc] >= 17 && data[pc] <= 19) return;
    if (data[pc + 1] == 0 && (data[pc] == 6 || data[pc] == 7 || data[pc] == 12 || data[pc] == 13 ||
                              data[pc] == 15 || data[pc] == 16 || data[pc] == 54 || data[pc] == 55))
      return;
  }
  VM::BYTE_CODE block(n, data);
  uint8_t* object = VM::DYNAMIC_ALLOCATOR::Allocate(4096);
  VM::INTERPRETER::SetInstructionLimit(INSTRUCTION_LIMIT);
  VM::INTERPRETER* thread = new VM::INTERPRETER(2048);
  thread->EnterBlock(&block);
  thread->m_object = object;
  VM::INTERPRETER::Execute(*thread);
  if (thread->m_sp < thread->m_stackBase || thread->m_sp > thread->m_stackBase + thread->m_stackSize) __builtin_trap();
  // The clean-up of an ended thread: what it created goes with it.
  thread->ReleaseLocalRefs();
  thread->ReleaseAttribRefs();
  thread->ReleaseLocalStrings();
  thread->ReleaseAttribStrings();
  delete thread;
  // The script may have freed its object itself.
  if (VM::DYNAMIC_ALLOCATOR::Holds(object, 4096)) {
    ReleaseObjectsHeldOnlyBy({{object, 4096}});
    DestructRayCastersHeldBy({{object, 4096}});
  }
  VM::INTERPRETER::SetInstructionLimit(-1);
  VM::DYNAMIC_ALLOCATOR::FreeAll();
  DestroyTestObjects();
  // What the block's stores held and no word gave back (a reference made
  // into the machine's scratch word, which the next block may write over)
  // goes as at a restart.
  SCRIPT_WORDS::GiveBackEveryScriptCount();
}

void RunInput(const uint8_t* data, size_t size) {
  if (size >= 4 && std::memcmp(data, "VYNP", 4) == 0) {
    if (size <= 1 << 20) RunProgram(data, size);
    return;
  }
  if (size > 4096) return;
  RunBlock(data, size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FUZZ::PrepareByteCode();
  RegisterEngineClasses();
  RunInput(data, size);
  return 0;
}
