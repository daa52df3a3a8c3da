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

#include <bit>
#include <cstdint>
#include <cstring>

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
// The hot instructions also have an in-line form in the interpreter's loop
// (their kinds below, FAST_NONE for the others): it runs them on its own
// registers when their operands are sound and leaves every other case,
// errors included, to the handler.
struct INSTRUCTION_DISPATCH {
  static constexpr uint8_t FLAG_INSIDE = 0x1;
  // The handler can never load, unload or move a class's static data (it
  // works on script values only), so what the interpreter proved about
  // static data words before it still holds after it.
  static constexpr uint8_t FLAG_KEEPS_STATICS = 0x2;
  enum FAST : uint8_t {
    FAST_NONE = 0,
    FAST_JUMP,             // 4.0
    FAST_JUMP_IF_FALSE,    // 4.1
    FAST_JUMP_IF_TRUE,     // 4.2
    FAST_DUP,              // 59.7
    FAST_ADD_TOP,          // 59.9
    FAST_LOAD_WORD,        // 59.10
    FAST_PUSH_ZERO,        // 59.11
    FAST_PUSH_OBJECT,      // 59.13, 59.15
    FAST_OBJECT_OFFSET16,  // 59.20, 59.22
    FAST_FRAME_OFFSET16,   // 59.24
    FAST_ARGS_OFFSET16,    // 59.32
    FAST_PUSH_VALUE,       // 59.38
    FAST_STORE_WORD,       // 59.46
    FAST_STATIC_DATA,      // 59.47
    FAST_DROP_WORD,        // 59.48
    FAST_ADD_POPPED,       // 59.49
    FAST_MULTIPLY_TOP,     // 59.51
    FAST_LOOP_GET0,        // 59.53
    FAST_LOOP_NEXT,        // 59.59
    FAST_INT_OR,           // 11.3: left op= right
    FAST_INT_XOR,          // 11.4
    FAST_INT_AND,          // 11.5
    FAST_INT_SUB,          // 11.8
    FAST_INT_ADD,          // 11.9
    FAST_INT_MUL,          // 11.12
    FAST_INT_NOT_EQUAL,    // 11.20: result = left op right (a byte)
    FAST_INT_EQUAL,        // 11.21
    FAST_INT_GREATER_EQUAL,  // 11.22
    FAST_INT_LESS_EQUAL,   // 11.24
    FAST_INT_LESS,         // 11.25
    FAST_INT_SUB_TO,       // 11.28: result = left op right
    FAST_INT_ADD_TO,       // 11.29
    FAST_INT_MUL_TO,       // 11.32
    FAST_INT_DECREMENT,    // 11.45: --variable into result
    FAST_INT_INCREMENT,    // 11.46: ++variable into result
    FAST_INT_POST_DECREMENT,  // 11.51: variable-- into result
    FAST_INT_POST_INCREMENT,  // 11.52: variable++ into result
    FAST_CALL_INSTANCE,    // 4.3
    FAST_CALL_STATIC,      // 4.5
    FAST_RETURN_N,         // 4.6, 4.8
    FAST_RETURN16,         // 4.7
    FAST_RETURN12,         // 4.9
    FAST_COUNT
  };
  // The fixed length of each in-line form's instructions (an opcode whose
  // entry says otherwise gets no in-line form).
  static constexpr int8_t FAST_LENGTH[FAST_COUNT] = {0, 8, 8, 8, 4, 8, 4, 4, 4, 6, 6, 6, 8, 4, 6, 4, 4,
                                                     8, 4, 12, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,
                                                     4, 4, 4, 4, 8, 8, 6, 4, 4};
  static constexpr int32_t LONGEST_FAST = 12;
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
  // The in-line form of every two opcode bytes (65,536 kinds indexed by
  // OpcodeKey; FAST_NONE for every opcode without one, known or not).
  static const uint8_t* GetFastKinds();
  // The same table at a fixed address (the interpreter's loop reads it
  // without holding its address in a register); filled by GetFastKinds.
  inline static uint8_t s_fastKinds[65536] = {};
  // The group byte low, the index byte high: one 16-bit load.
  static uint32_t OpcodeKey(const uint8_t* at) {
    static_assert(std::endian::native == std::endian::little);
    uint16_t key;
    std::memcpy(&key, at, 2);
    return key;
  }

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
