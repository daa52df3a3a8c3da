// Group 59: stack space, registers and addresses, loads, stores and copies,
// inline data, counted loops, object constants, dynamic memory, globals.

#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/GlobalVariable.h"
#include "VM/Sources/ByteCode/ByteCode.h"
#include "VM/Sources/Class/ClassVm.h"
#include "VM/Sources/Class/MethodVm.h"
#include "VM/Sources/Interpreter/InstructionFamilies.h"
#include "VM/Sources/Scheduler/DynamicAllocator.h"

namespace VYN::VM {

namespace MemoryOps {
using namespace OPERAND;

// One static word serves every run of instruction 12, so a value stored through its address lasts
// only until the next store.
uint32_t s_scratch = 0;

// An address register plus an offset, in the 32-bit arithmetic of script
// words (an address that wraps is refused later, where it is used).
void PushOffset(INTERPRETER& t, const uint8_t* base, int32_t k) {
  t.PushWord(WordOf(base) + static_cast<uint32_t>(k));
}

void Error(INTERPRETER& t) { t.ScriptError("error instruction"); }

// The sign of n picks the direction: 12 reserves 12 bytes, -12 releases 12, and 0 releases none.
// INT32_MIN has no positive counterpart in 32 bits, so negating it would overflow; -1 is passed to
// Release in its place.
void ReserveOrRelease(INTERPRETER& t, int32_t n) {
  if (n > 0)
    t.Reserve(n, INTERPRETER::FILL_RESERVED);
  else
    t.Release(n == INT32_MIN ? -1 : -n, INTERPRETER::FILL_RELEASED);
}
void Space16(INTERPRETER& t) { ReserveOrRelease(t, S16(t, 4)); }
void Space32(INTERPRETER& t) { ReserveOrRelease(t, S32(t, 4)); }
void Push8(INTERPRETER& t) { t.Reserve(8, INTERPRETER::FILL_RESERVED); }
void Push20(INTERPRETER& t) { t.Reserve(20, INTERPRETER::FILL_RESERVED); }
// Passes the reserve fill to Release, whereas a negative Space operand passes the release fill.
void Drop8(INTERPRETER& t) { t.Release(8, INTERPRETER::FILL_RESERVED); }
void Drop20(INTERPRETER& t) { t.Release(20, INTERPRETER::FILL_RESERVED); }

void Dup(INTERPRETER& t) {
  if (uint8_t* top = t.TopWord()) t.PushWord(Word(top));
}
void DropWord(INTERPRETER& t) { t.Release(4); }

void OffsetAddress(INTERPRETER& t) {
  uint8_t* p;
  if (!t.PopAddress(p)) return;
  // No return follows the error: one word was popped and one is still pushed, so the stack depth
  // is the same on both paths.
  if (!p) t.ScriptError("offset of a null address");
  PushOffset(t, p, S16(t, 4));
}

void AddToTop(INTERPRETER& t, int32_t k) {
  // Unsigned addition wraps without undefined behaviour and gives the right signed result too: 5
  // plus -1 is 5 + 0xFFFFFFFF, which leaves 4.
  if (uint8_t* top = t.TopWord()) SetWord(top, Word(top) + static_cast<uint32_t>(k));
}
void AddTop32(INTERPRETER& t) { AddToTop(t, S32(t, 4)); }
void AddPopped(INTERPRETER& t) {
  uint32_t b;
  // The top word is the addend and is consumed; the sum replaces the word beneath it.
  if (t.PopWord(b)) AddToTop(t, static_cast<int32_t>(b));
}
void MultiplyTop(INTERPRETER& t) {
  if (uint8_t* top = t.TopWord()) SetWord(top, Word(top) * static_cast<uint32_t>(S32(t, 4)));
}
void CheckIndex(INTERPRETER& t) {
  uint8_t* top = t.TopWord();
  if (!top) return;
  const int32_t value = static_cast<int32_t>(Word(top));
  // The operand is an exclusive upper limit. With 10, index 9 passes, while 10 and -1 raise the
  // error and become 0. The index stays on the stack either way, and a limit of 0 or less refuses
  // every index.
  if (value < 0 || value >= S32(t, 4)) {
    t.ScriptError("index out of range");
    SetWord(top, 0);
  }
}

void LoadWord(INTERPRETER& t) {
  uint8_t* p;
  if (!t.PopAddress(p)) return;
  if (!SCRIPT_MEMORY::Contains(p, 4)) {
    t.ScriptError("load through an address outside script memory");
    // The 0 stands in for the loaded word, so later instructions find the stack depth they expect.
    t.PushWord(0);
    return;
  }
  t.PushWord(Word(p));
}
// Same load as LoadWord, but the address slot itself is overwritten with the value or, on error,
// with 0, so nothing is popped or pushed.
void LoadInPlace(INTERPRETER& t) {
  uint8_t* top = t.TopWord();
  if (!top) return;
  uint8_t* p = Address(Word(top));
  if (!SCRIPT_MEMORY::Contains(p, 4)) {
    t.ScriptError("load through an address outside script memory");
    SetWord(top, 0);
    return;
  }
  SetWord(top, Word(p));
}
void LoadBytes(INTERPRETER& t) {
  const int32_t n = S16(t, 4);
  uint8_t* p;
  if (!t.PopAddress(p)) return;
  if (n < 0 || !SCRIPT_MEMORY::Contains(p, n)) {
    t.ScriptError("load through an address outside script memory");
    // Reserves the n bytes the load would have pushed, with 0 as the fill, to keep the stack
    // depth. A negative n has no size to make up for, so only the address is consumed.
    if (n > 0) t.Reserve(n, 0);
    return;
  }
  t.Push(p, n);
}
void Copy(INTERPRETER& t, uint8_t* to, const uint8_t* from, int32_t n) {
  // The sign is tested first because the cast to size_t below would turn a negative n into a huge
  // length. Both ranges must lie in script memory before a byte is moved.
  if (n < 0 || !SCRIPT_MEMORY::Contains(to, n) || !SCRIPT_MEMORY::Contains(from, n)) {
    t.ScriptError("copy outside script memory");
    return;
  }
  // Source and target may overlap, for instance two ranges of the same frame, which memcpy does
  // not allow.
  std::memmove(to, from, static_cast<size_t>(n));
}
void CopyWord(INTERPRETER& t) {
  uint8_t *to, *from;
  // The target address is on top and the source address beneath it.
  if (t.PopAddress(to) && t.PopAddress(from)) Copy(t, to, from, 4);
}
void StoreWord(INTERPRETER& t) {
  uint8_t* to;
  uint32_t value;
  // The address is on top, the value beneath. Both are popped before the range test, so a refused
  // store still consumes its two operands.
  if (!t.PopAddress(to) || !t.PopWord(value)) return;
  if (!SCRIPT_MEMORY::Contains(to, 4)) {
    t.ScriptError("store through an address outside script memory");
    return;
  }
  SetWord(to, value);
}
void StoreBytes(INTERPRETER& t) {
  const int32_t n = S16(t, 4);
  uint8_t* to;
  if (!t.PopAddress(to)) return;
  if (!t.Release(n)) return;
  // The source is the bytes just released, which start where m_sp now stands. Release must leave
  // them intact, so it gets no fill argument, and nothing may be pushed before the copy.
  Copy(t, to, t.m_sp, n);
}
void CopyBytes(INTERPRETER& t) {
  uint8_t *to, *from;
  if (t.PopAddress(to) && t.PopAddress(from)) Copy(t, to, from, S16(t, 4));
}

void PushZero(INTERPRETER& t) { t.PushWord(0); }
void PushScratch(INTERPRETER& t) {
  // The word lies outside the script stack, so it is registered before its address is handed out;
  // otherwise the Contains tests of the load and store instructions could refuse it.
  SCRIPT_MEMORY::AddBlock(&s_scratch, sizeof(s_scratch));
  t.PushAddress(&s_scratch);
}
void PushObject(INTERPRETER& t) { t.PushAddress(t.m_object); }
// Pushes the address of the register itself, while PushObject pushes the address held in it.
void PushObjectRegister(INTERPRETER& t) { t.PushAddress(&t.m_object); }
void PushResult(INTERPRETER& t) { t.PushAddress(t.m_result); }
void PushAux(INTERPRETER& t) { t.PushAddress(t.m_aux); }
void PopAux(INTERPRETER& t) { t.PopAddress(t.m_aux); }
// Unlike OffsetAddress, the register forms make no null test; the range check is left to the
// instruction that uses the address.
void Object16(INTERPRETER& t) { PushOffset(t, t.m_object, S16(t, 4)); }
void Object32(INTERPRETER& t) { PushOffset(t, t.m_object, S32(t, 4)); }
void Frame16(INTERPRETER& t) { PushOffset(t, t.m_fp, S16(t, 4)); }
void Frame32(INTERPRETER& t) { PushOffset(t, t.m_fp, S32(t, 4)); }
void Frame(INTERPRETER& t) { t.PushAddress(t.m_fp); }
void Frame1(INTERPRETER& t) { PushOffset(t, t.m_fp, 1); }
void Frame4(INTERPRETER& t) { PushOffset(t, t.m_fp, 4); }
void Frame8(INTERPRETER& t) { PushOffset(t, t.m_fp, 8); }
void Frame12(INTERPRETER& t) { PushOffset(t, t.m_fp, 12); }
void Frame16Fixed(INTERPRETER& t) { PushOffset(t, t.m_fp, 16); }
void Args16(INTERPRETER& t) { PushOffset(t, t.m_args, S16(t, 4)); }
void Args32(INTERPRETER& t) { PushOffset(t, t.m_args, S32(t, 4)); }
void Args(INTERPRETER& t) { t.PushAddress(t.m_args); }
void Args4(INTERPRETER& t) { PushOffset(t, t.m_args, 4); }
void PushValue(INTERPRETER& t) { t.PushWord(static_cast<uint32_t>(S32(t, 4))); }

void StaticData(INTERPRETER& t) {
  CLASS_VM* record = CLASS_VM::GetClass(S16(t, 4));
  if (!record || !record->GetStatics()) {
    t.ScriptError("static data of an unknown script class");
    t.PushWord(0);
    return;
  }
  t.PushAddress(record->GetStatics()->m_staticData);
}

void Global(INTERPRETER& t) {
  GLOBAL_VARIABLE* variable = FindGlobalVariable(S32(t, 4));
  if (!variable) {
    t.ScriptError("unknown global variable");
    t.PushWord(0);
    return;
  }
  // A value's object becomes script memory as it is handed out. A
  // singleton's instance stays engine memory: its address is only the word
  // that names it (a call on a singleton class goes to its descriptor's
  // instance, never through the word).
  void* object = variable->GetObjectPointer();
  KCOM::CLASS_DESCRIPTOR* type = variable->GetType();
  if (object && !(type && (type->IsStaticClass() || type->AsSingleton()))) {
    // A missing type or one without a positive instance size counts as a single word, so 4 bytes
    // are registered.
    SCRIPT_MEMORY::AddBlock(object, type && type->GetInstanceSize() > 0 ? type->GetInstanceSize() : 4);
    // A reference variable hands the script the word of the object it names.
    uint32_t word = 0;
    if (type && type->IsCommunicatorClass()) std::memcpy(&word, object, sizeof(word));
    // Only a word that is a record of the handle pool is marked; following any other value would
    // write through a stray address.
    if (word != 0 && COM_HANDLE::IsHandleAddress(Address(word)))
      reinterpret_cast<COM_HANDLE*>(Address(word))->MarkScriptWord();
  }
  t.PushAddress(object);
}

// ---- inline data ----
int32_t InlineLength(const uint8_t* at, int32_t left, int32_t fixed) {
  // The fixed part is 8 or 12 bytes, so this test also covers the reads of the two lengths at
  // offsets 4 to 7. The result -1 marks data that cannot be measured.
  if (left < fixed) return -1;
  int16_t len, pad;
  std::memcpy(&len, at + 4, 2);
  std::memcpy(&pad, at + 6, 2);
  if (len < 0 || pad < 0) return -1;
  // For aligned data with len 10 and pad 2 the instruction takes 12 + 10 + 2 = 24 bytes. Two
  // int16_t values plus the header cannot overflow the sum.
  return fixed + len + pad;
}
int32_t AlignedDataLength(const uint8_t* at, int32_t left) { return InlineLength(at, left, 12); }
int32_t PushedDataLength(const uint8_t* at, int32_t left) { return InlineLength(at, left, 8); }

void AlignedData(INTERPRETER& t) {
  const int32_t len = S16(t, 4);
  uint8_t* data = t.m_instruction + 12;
  // Rounds down to a multiple of 4: data at 0x1006 goes to 0x1004. The shift is at most 3 bytes,
  // so it reaches only offsets 9 to 11 and never the flag at offset 8.
  uint8_t* aligned = Address(WordOf(data) & ~3u);
  uint8_t& flag = t.m_instruction[8];
  // The data is moved inside the byte code once, and the flag records it; a second move would
  // shift the already moved bytes again. As the aligned address is computed anew on each run, the
  // code must keep its alignment after the first.
  if (flag == 0) {
    if (aligned != data) std::memmove(aligned, data, static_cast<size_t>(len));
    flag = 1;
  }
  t.PushAddress(aligned);
}
// Only the len bytes are pushed; the padding counts towards the instruction's length alone.
void PushedData(INTERPRETER& t) { t.Push(t.m_instruction + 8, S16(t, 4)); }

// ---- loops ----
LOOP_RECORD* Loop(INTERPRETER& t) {
  LOOP_RECORD* loop = t.GetLoop();
  if (!loop) t.ScriptError("loop instruction without a loop");
  return loop;
}
// The count is not tested here but at the end of the body, in LoopNext, so the body is entered
// whatever the count.
void LoopStart(INTERPRETER& t) { t.PushLoop(S32(t, 4)); }
void LoopNext(INTERPRETER& t) {
  LOOP_RECORD* loop = Loop(t);
  if (!loop) return;
  const int32_t step = S32(t, 8);
  // All the indices advance by the same step, on the last pass too. The unsigned sum lets an index
  // wrap instead of overflowing as a signed value.
  for (int32_t& index : loop->index) index = static_cast<int32_t>(static_cast<uint32_t>(index) + static_cast<uint32_t>(step));
  // A count of 1 or less (the lowest one included) ends the loop here.
  if (loop->count > 1) {
    --loop->count;
    // The jump is relative to the start of this instruction, not to m_ip. A record with count 3
    // jumps back at 3 and at 2, then is popped at 1, which makes three passes.
    t.m_ip = t.m_instruction + S32(t, 4);
  } else {
    t.PopLoop();
  }
}
template <int I>
void LoopSet(INTERPRETER& t) {
  uint32_t value;
  LOOP_RECORD* loop = Loop(t);
  // The pop comes first in the condition so that the value leaves the stack even when there is no
  // loop to take it.
  if (t.PopWord(value) && loop) loop->index[I] = static_cast<int32_t>(value);
}
template <int I>
void LoopGet(INTERPRETER& t) {
  LOOP_RECORD* loop = Loop(t);
  t.PushWord(loop ? static_cast<uint32_t>(loop->index[I]) : 0);
}

// ---- object constants ----
uint8_t* Constant(INTERPRETER& t) {
  // The operands at 16 and 18 name the method whose block holds the object list, and those at 8
  // and 12 the object's ids.
  BYTE_CODE* block = OperandBlock(t, S16(t, 16), S16(t, 18), "object constant of an unknown method");
  if (!block) return nullptr;
  int32_t position = S32(t, 4);
  // -1 means not resolved yet. The first run appends the object to the block's list and writes its
  // position into the instruction, so later runs skip the lookup.
  if (position == -1) {
    COM_INSTANCE object;
    object.SetFromID(S32(t, 8), S32(t, 12));
    // The count is read before the append because it is the index the new entry will get: with 3
    // objects in the list, the position is 3.
    position = block->GetObjectCount();
    block->AddObject(object);
    SetWord(t.m_instruction + 4, static_cast<uint32_t>(position));
  }
  // The position comes from the byte code, so it is checked on every run, including the one that
  // has just written it.
  if (position < 0 || position >= block->GetObjectCount()) {
    t.ScriptError("object constant cache outside its list");
    return nullptr;
  }
  return block->GetObject(position);
}
// A failed lookup pushes a null address, as ConstantValue pushes 0, so both forms add one word in
// every case.
void ConstantAddress(INTERPRETER& t) { t.PushAddress(Constant(t)); }
void ConstantValue(INTERPRETER& t) {
  const uint8_t* word = Constant(t);
  t.PushWord(word ? Word(word) : 0);
}

// ---- dynamic memory ----
void Allocate(INTERPRETER& t) {
  const int32_t size = S32(t, 4);
  if (size < 0 || size > DYNAMIC_ALLOCATOR::MAX_TOTAL_SIZE) {
    t.ScriptError("dynamic block of an impossible size");
    t.PushWord(0);
    return;
  }
  uint8_t* block = DYNAMIC_ALLOCATOR::Allocate(size);
  // Exhaustion raises the error and still pushes the null address, so the script gets its one word
  // as it does for a refused size.
  if (!block) t.ScriptError("dynamic memory exhausted");
  t.PushAddress(block);
}
void FreeBlock(INTERPRETER& t) {
  uint8_t* p;
  // Freeing null does nothing and is no error; the address is consumed all the same.
  if (!t.PopAddress(p) || !p) return;
  if (!DYNAMIC_ALLOCATOR::Free(p)) t.ScriptError("free of an address that is not a dynamic block");
}

constexpr uint8_t J = INSTRUCTION_ENTRY::JUMP;
// The row position is the instruction number, so rows may not be reordered. The second column is
// the length in bytes, which must cover the operands the handler reads: LoopNext reads words at 4
// and 8, hence 12. Rows 36 and 37 have length 0 and a function that works it out from the inline
// data.
const INSTRUCTION_ENTRY TABLE[] = {
    /* 0 */ {Error, 4, nullptr, 0},
    /* 1 */ {Space16, 6, nullptr, 0},
    /* 2 */ {Push8, 4, nullptr, 0},
    /* 3 */ {Push20, 4, nullptr, 0},
    /* 4 */ {Drop8, 4, nullptr, 0},
    /* 5 */ {Drop20, 4, nullptr, 0},
    /* 6 */ {Space32, 8, nullptr, 0},
    /* 7 */ {Dup, 4, nullptr, 0},
    /* 8 */ {OffsetAddress, 6, nullptr, 0},
    /* 9 */ {AddTop32, 8, nullptr, 0},
    /* 10 */ {LoadWord, 4, nullptr, 0},
    /* 11 */ {PushZero, 4, nullptr, 0},
    /* 12 */ {PushScratch, 4, nullptr, 0},
    /* 13 */ {PushObject, 4, nullptr, 0},
    /* 14 */ {PushObjectRegister, 4, nullptr, 0},
    /* 15 */ {PushObject, 4, nullptr, 0},
    /* 16 */ {PushObjectRegister, 4, nullptr, 0},
    /* 17 */ {PushResult, 4, nullptr, 0},
    /* 18 */ {PushAux, 4, nullptr, 0},
    /* 19 */ {PopAux, 4, nullptr, 0},
    /* 20 */ {Object16, 6, nullptr, 0},
    /* 21 */ {Object32, 8, nullptr, 0},
    /* 22 */ {Object16, 6, nullptr, 0},
    /* 23 */ {Object32, 8, nullptr, 0},
    /* 24 */ {Frame16, 6, nullptr, 0},
    /* 25 */ {Frame, 4, nullptr, 0},
    /* 26 */ {Frame1, 4, nullptr, 0},
    /* 27 */ {Frame4, 4, nullptr, 0},
    /* 28 */ {Frame8, 4, nullptr, 0},
    /* 29 */ {Frame12, 4, nullptr, 0},
    /* 30 */ {Frame16Fixed, 4, nullptr, 0},
    /* 31 */ {Frame32, 8, nullptr, 0},
    /* 32 */ {Args16, 6, nullptr, 0},
    /* 33 */ {Args, 4, nullptr, 0},
    /* 34 */ {Args4, 4, nullptr, 0},
    /* 35 */ {Args32, 8, nullptr, 0},
    /* 36 */ {AlignedData, 0, AlignedDataLength, 0},
    /* 37 */ {PushedData, 0, PushedDataLength, 0},
    /* 38 */ {PushValue, 8, nullptr, 0},
    /* 39 */ {ConstantAddress, 20, nullptr, 0},
    /* 40 */ {ConstantValue, 20, nullptr, 0},
    /* 41 */ {LoadBytes, 6, nullptr, 0},
    /* 42 */ {LoadInPlace, 4, nullptr, 0},
    /* 43 */ {StoreBytes, 6, nullptr, 0},
    /* 44 */ {CopyBytes, 6, nullptr, 0},
    /* 45 */ {CopyWord, 4, nullptr, 0},
    /* 46 */ {StoreWord, 4, nullptr, 0},
    /* 47 */ {StaticData, 6, nullptr, 0},
    /* 48 */ {DropWord, 4, nullptr, 0},
    /* 49 */ {AddPopped, 4, nullptr, 0},
    /* 50 */ {CheckIndex, 8, nullptr, 0},
    /* 51 */ {MultiplyTop, 8, nullptr, 0},
    /* 52 */ {LoopSet<0>, 4, nullptr, 0},
    /* 53 */ {LoopGet<0>, 4, nullptr, 0},
    /* 54 */ {LoopSet<1>, 4, nullptr, 0},
    /* 55 */ {LoopGet<1>, 4, nullptr, 0},
    /* 56 */ {LoopSet<2>, 4, nullptr, 0},
    /* 57 */ {LoopGet<2>, 4, nullptr, 0},
    /* 58 */ {LoopStart, 8, nullptr, 0},
    /* 59 */ {LoopNext, 12, nullptr, J},
    /* 60 */ {Allocate, 8, nullptr, 0},
    /* 61 */ {FreeBlock, 4, nullptr, 0},
    /* 62 */ {Global, 8, nullptr, 0},
};
}  // namespace MemoryOps

// Looks up class, method and block in turn; a gap at any step ends in the same null result and one
// script error with the caller's text, so callers need only test for null.
BYTE_CODE* OperandBlock(INTERPRETER& t, int32_t classIndex, int32_t methodNumber, const char* error) {
  CLASS_VM* record = CLASS_VM::GetClass(classIndex);
  METHOD_VM* method = record && record->GetInfo() ? record->GetInfo()->GetMethod(methodNumber, false, -1) : nullptr;
  BYTE_CODE* block = method ? method->GetBlock() : nullptr;
  if (!block) t.ScriptError(error);
  return block;
}

const INSTRUCTION_ENTRY* MemoryInstructions(int32_t& count) {
  // Derived from the array, so the count follows when a row is added.
  count = static_cast<int32_t>(sizeof(MemoryOps::TABLE) / sizeof(MemoryOps::TABLE[0]));
  return MemoryOps::TABLE;
}

}  // namespace VYN::VM
