#pragma once
// The instruction families of the table (one source file each) and the
// operand readers their handlers share.

#include <cstdint>
#include <cstring>
#include <new>

#include "KernelCom/Sources/ComBasis/ScriptWords.h"
#include "KernelCore/Sources/Tools/VynStringPools.h"
#include "VM/Sources/Interpreter/InstructionTable.h"
#include "VM/Sources/Interpreter/Interpreter.h"

namespace VYN::VM {

class BYTE_CODE;

const INSTRUCTION_ENTRY* FlowInstructions(int32_t& count);
const INSTRUCTION_ENTRY* MemoryInstructions(int32_t& count);
const INSTRUCTION_ENTRY* ThreadInstructions(int32_t& count);
// The integer a script sets (57.19) and reads back later (57.20): an
// engine-held word, which the sweep of retired handle records reads too.
int32_t& ScriptIntegerSlot();
const INSTRUCTION_ENTRY* DebugInstructions(int32_t& count);
const INSTRUCTION_ENTRY* CommandInstructions(int32_t& count);
// Groups 5-8, 11-16, 20 and 23; null (count 0) for any other group.
const INSTRUCTION_ENTRY* BaseTypeInstructions(int32_t group, int32_t& count);
// Groups 26-52 (the engine value types and object ids).
const INSTRUCTION_ENTRY* ComplexTypeInstructions(int32_t group, int32_t& count);
// Groups 53-55 (engine-object references).
const INSTRUCTION_ENTRY* ReferenceInstructions(int32_t group, int32_t& count);
// Groups 17-19.
const INSTRUCTION_ENTRY* StringInstructions(int32_t group, int32_t& count);
// Group 60 (engine methods and engine objects).
const INSTRUCTION_ENTRY* EngineCallInstructions(int32_t& count);
// The reference word at address: false (script error) when it is outside
// script memory or names no handle; a fill pattern reads as null.
bool ReadReferenceWord(INTERPRETER& t, const uint8_t* address, uint32_t& word);
// target (holding oldWord, already checked) becomes a counted reference to
// the handle of newWord, a count of the scripts'; oldWord's count goes back
// when it is one the scripts hold (false, warned, and the count left to its
// holders, for a copy of another reference's word).
bool BindReference(uint8_t* target, uint32_t oldWord, uint32_t newWord);
// Whether a script may let go of the reference word (checked) holds: 0, or
// an object of which the scripts hold a count; otherwise a script error.
bool ScriptsHoldACount(INTERPRETER& t, uint32_t word);
// The slot at becomes a new local string of the thread holding text (a
// string still registered there is released first).
void WriteLocalString(INTERPRETER& t, uint8_t* at, VYN_STRING text);
// The same with text's own buffer: text is left empty.
void TakeLocalString(INTERPRETER& t, uint8_t* at, VYN_STRING& text);
// The operands of a save or load (A:value, _, V:name, V:key), the value's
// size bytes checked; false (script error) when refused.
bool TakeSaveOperands(INTERPRETER& t, uint8_t*& value, VYN_STRING& name, int32_t& key, int32_t size);
// Save and load of typed values under a key of a save section.
void SaveInt(INTERPRETER& t);
void LoadInt(INTERPRETER& t);
void SaveFloat(INTERPRETER& t);
void LoadFloat(INTERPRETER& t);
void SaveBool(INTERPRETER& t);
void LoadBool(INTERPRETER& t);
void SaveString(INTERPRETER& t);
void LoadString(INTERPRETER& t);
void SaveAngle(INTERPRETER& t);
void LoadAngle(INTERPRETER& t);
void SaveColor(INTERPRETER& t);
void LoadColor(INTERPRETER& t);
void SaveColorFloat(INTERPRETER& t);
void LoadColorFloat(INTERPRETER& t);
void SavePoint2(INTERPRETER& t);
void LoadPoint2(INTERPRETER& t);
// Points, scales and vectors.
void SaveVector3(INTERPRETER& t);
void LoadVector3(INTERPRETER& t);
void SaveQuaternion(INTERPRETER& t);
void LoadQuaternion(INTERPRETER& t);
// The block of a method named by operands (class index, method number);
// null with the script error when there is none.
BYTE_CODE* OperandBlock(INTERPRETER& t, int32_t classIndex, int32_t methodNumber, const char* error);

// The longest text the string instructions make for a script: 16 MiB of
// letters (a buffer of at most 20 MiB with its room to grow). Every text of
// the engine lies in its heap in the low 4 GB, shared with all the game
// holds; a text of this length is a small part of it, while a script that
// doubles a text without this bound asks for blocks of hundreds of MiB
// after 25 rounds and for the whole heap after 29. A longer text is a
// script error; no game text comes near it.
constexpr int32_t SCRIPT_TEXT_MAX_LENGTH = 1 << 24;
// Whether a text of length letters stays within that bound; a script error
// naming what ("string", "saved string") otherwise.
bool WithinScriptTextBound(INTERPRETER& t, int64_t length, const char* what);

namespace OPERAND {
inline int16_t S16(const INTERPRETER& thread, int32_t offset) {
  int16_t value;
  std::memcpy(&value, thread.m_instruction + offset, 2);
  return value;
}
inline int32_t S32(const INTERPRETER& thread, int32_t offset) {
  int32_t value;
  std::memcpy(&value, thread.m_instruction + offset, 4);
  return value;
}
inline uint32_t Word(const uint8_t* at) {
  uint32_t value;
  std::memcpy(&value, at, 4);
  return value;
}
inline void SetWord(uint8_t* at, uint32_t value) { std::memcpy(at, &value, 4); }
inline uint8_t* Address(uint32_t word) { return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(word)); }
inline uint32_t WordOf(const void* address) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
}

// Pops N address slots (slot[0] the deepest) and checks that each one with a
// size lies whole in script memory; a slot of size 0 is popped unread.
template <size_t N>
bool Operands(INTERPRETER& t, uint8_t* (&slot)[N], const int32_t (&size)[N]) {
  for (size_t i = N; i-- > 0;)
    if (!t.PopAddress(slot[i])) return false;
  for (size_t i = 0; i < N; ++i) {
    if (size[i] > 0 && !SCRIPT_MEMORY::Contains(slot[i], size[i])) {
      t.ScriptError("typed operand outside script memory");
      return false;
    }
  }
  return true;
}
}  // namespace OPERAND

// SCRIPT_MEMORY::IsSoundString's test, in line for the string handlers:
// no fill pattern, then the engine's test of text words (IsSoundTextWords)
// for words a script holds: a buffer the machine made for a script's text
// (claimed, see IsScriptTextBuffer) or, to be read only (CHANGE false),
// one in script memory (a text of the byte code's own data); pooled, when
// given, receives the buffer's element of the string pools when the
// buffer is a claimed one there. A text whose buffer another owner holds
// is not sound: the script kept the words of a text that is gone.
template <bool CHANGE = false>
[[gnu::always_inline]] inline bool SoundString(const void* words, SIZE_CLASS_POOLS::POOLED_BUFFER* pooled) {
  uint32_t word[3];
  std::memcpy(word, words, sizeof(word));
  if (word[0] == INTERPRETER::WORD_RESERVED || word[0] == INTERPRETER::WORD_RELEASED) return false;
  return IsSoundTextWords<TEXT_BUFFERS::SCRIPTS>(word, pooled, [](const uint8_t* buffer, int32_t capacity) {
    return !CHANGE && SCRIPT_MEMORY::Contains(buffer, capacity);
  });
}
// SCRIPT_MEMORY::ContainsString in line.
[[gnu::always_inline]] inline bool ContainsSoundString(const void* address) {
  return SCRIPT_MEMORY::Contains(address, sizeof(VYN_STRING)) && SoundString(address, nullptr);
}
// A text in script memory that a string instruction may change or free:
// no buffer, or one the machine made for a script's text.
[[gnu::always_inline]] inline bool ContainsChangeableString(const void* address) {
  return SCRIPT_MEMORY::Contains(address, sizeof(VYN_STRING)) && SoundString<true>(address, nullptr);
}

}  // namespace VYN::VM
