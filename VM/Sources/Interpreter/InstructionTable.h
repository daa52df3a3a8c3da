#pragma once
// The instruction table: for every group number 0 to 60 its entries, each
// {handler, length, kind}. An instruction is the opcode word (group, index,
// two unused bytes) followed by its operands. The groups built here are 4
// (flow), 56 (old-model commands), 57 (thread services), 58 (debug output),
// 59 (stack, addresses, memory, loops) and the typed groups of bool (5-7),
// char (8), int (11-13), float (14-16), string (17-19), pointer (20),
// reference (23), the value types and object ids (26-52), engine-object
// references (53-55) and 60 (engine methods and engine objects).
//
// VerifyCode checks a block of byte code before it may run: every
// instruction has a handler and lies whole inside the block, and every jump
// and loop target is the start of an instruction of the block. Constant.

#include <cstdint>

namespace VYN::VM {

class INTERPRETER;

using HANDLER = void (*)(INTERPRETER& thread);
// Length of a variable instruction from its bytes; -1 when the bytes left
// cannot hold it.
using LENGTH_FUNCTION = int32_t (*)(const uint8_t* at, int32_t left);

struct INSTRUCTION_ENTRY {
  enum KIND : uint8_t {
    PLAIN = 0,
    JUMP = 1,  // s32 offset at +4, relative to the instruction's first byte
    CALL = 2,
  };
  HANDLER handler;
  int16_t length;            // fixed length, 0 for a variable one
  LENGTH_FUNCTION variable;  // for length 0
  uint8_t kind;
};

struct INSTRUCTION_GROUP {
  const INSTRUCTION_ENTRY* entries = nullptr;
  int32_t count = 0;
};

// The interpreter's view of one opcode, found with one load from the two
// opcode bytes: its handler, its fixed length (0: ask the entry's length
// function) and whether it stays inside the script machine (no engine
// object, service or command is reached, so the application's state cannot
// change while it runs).
struct INSTRUCTION_DISPATCH {
  static constexpr uint8_t FLAG_INSIDE = 0x1;
  HANDLER handler;
  int16_t length;
  uint8_t flags;
};

class INSTRUCTION_TABLE {
 public:
  static constexpr int32_t GROUP_COUNT = 61;

  // The 61 groups, for the interpreter's dispatch of verified code.
  static const INSTRUCTION_GROUP* GetGroups();
  // GROUP_COUNT x 256 dispatch records, indexed by group x 256 + index; a
  // record without handler for opcodes that have no entry.
  static const INSTRUCTION_DISPATCH* GetDispatch();

  static bool IsValidOpcodeGroup(int32_t group) { return group >= 0 && group < GROUP_COUNT; }
  // Null for a group without entries, an index beyond them or an entry
  // without handler.
  static const INSTRUCTION_ENTRY* GetEntry(int32_t group, int32_t index);
  static int32_t GetGroupSize(int32_t group);
  // Length of the instruction at `at` with `left` bytes to the block's end;
  // -1 when it is not an instruction of the table or does not fit.
  static int32_t GetInstructionLength(const uint8_t* at, int32_t left);
  // The group and index bytes of the instruction at `at`.
  static void DecodeOpcode(const uint8_t* at, int32_t& group, int32_t& index);
  // A text describing the instruction at `at` for a debugger. No entry has
  // a description: the buffer gets "ERROR_READING_OPCODE" (cut to its size),
  // a warning names the instruction, and the answer is false.
  static bool DescribeInstruction(const uint8_t* at, char* buffer, int32_t size);
  // True when the block may run; why names the fault otherwise.
  static bool VerifyCode(const uint8_t* data, int32_t size, const char** why = nullptr);
};

}  // namespace VYN::VM
