/*
 * Gathers the instruction families into lookup tables and uses them to find, measure and verify
 * byte code. An opcode is two bytes, group and then index. Groups() collects the families' arrays,
 * Dispatch() flattens them into one array with 256 slots per group, and FastKinds() consults that
 * array to mark selected opcodes with a fast kind. Each table is built on first use and pulls in
 * the one it depends on, so callers need no set order. VerifyCode walks a block with the same
 * entry and length lookups, first for instruction bounds and then for jump targets.
 */
#include "VM/Sources/Interpreter/InstructionTable.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "KernelCore/Sources/Tools/Log.h"

#include "VM/Sources/Interpreter/InstructionFamilies.h"

namespace VYN::VM {

namespace InstructionTableData {
using GROUP = INSTRUCTION_GROUP;
// The static is initialised once, even with several threads calling, and the vector is not changed
// afterwards, so pointers into it stay valid. The number used as index here must equal the first
// opcode byte of the family.
const GROUP* Groups() {
  static const std::vector<GROUP> groups = [] {
    std::vector<GROUP> table(INSTRUCTION_TABLE::GROUP_COUNT);
    table[4].entries = FlowInstructions(table[4].count);
    table[56].entries = CommandInstructions(table[56].count);
    table[57].entries = ThreadInstructions(table[57].count);
    table[58].entries = DebugInstructions(table[58].count);
    table[59].entries = MemoryInstructions(table[59].count);
    table[60].entries = EngineCallInstructions(table[60].count);
    for (int32_t group : {5, 6, 7, 8, 11, 12, 13, 14, 15, 16, 20, 23})
      table[static_cast<size_t>(group)].entries = BaseTypeInstructions(group, table[static_cast<size_t>(group)].count);
    for (int32_t group = 26; group <= 52; ++group)
      table[static_cast<size_t>(group)].entries = ComplexTypeInstructions(group, table[static_cast<size_t>(group)].count);
    for (int32_t group : {53, 54, 55})
      table[static_cast<size_t>(group)].entries = ReferenceInstructions(group, table[static_cast<size_t>(group)].count);
    for (int32_t group : {17, 18, 19})
      table[static_cast<size_t>(group)].entries = StringInstructions(group, table[static_cast<size_t>(group)].count);
    return table;
  }();
  return groups.data();
}
// The slot of an opcode is group * 256 + index, so 4.3 lies at 1027. Slots without an instruction
// keep a null handler.
const INSTRUCTION_DISPATCH* Dispatch() {
  static const std::vector<INSTRUCTION_DISPATCH> dispatch = [] {
    std::vector<INSTRUCTION_DISPATCH> table(static_cast<size_t>(INSTRUCTION_TABLE::GROUP_COUNT) * 256,
                                            INSTRUCTION_DISPATCH{nullptr, 0, 0});
    const GROUP* groups = Groups();
    for (int32_t group = 0; group < INSTRUCTION_TABLE::GROUP_COUNT; ++group) {
      // Flow, the plain typed values, the generic string operations,
      // pointers and the machine's memory group never reach the engine.
      const bool inside = group == 4 || (group >= 5 && group <= 17) || group == 20 || group == 59;
      // The generic string operations only work on strings and the
      // thread's lists of them.
      const bool keepsStatics = group == 17;
      const uint8_t flags = static_cast<uint8_t>((inside ? INSTRUCTION_DISPATCH::FLAG_INSIDE : 0) |
                                                 (keepsStatics ? INSTRUCTION_DISPATCH::FLAG_KEEPS_STATICS : 0));
      // The bound of 256 keeps a longer family from spilling into the slots of the next group.
      for (int32_t index = 0; index < groups[group].count && index < 256; ++index) {
        const INSTRUCTION_ENTRY& entry = groups[group].entries[index];
        // A length of 0 marks an instruction of variable length; GetInstructionLength asks the
        // entry's variable function for those.
        table[static_cast<size_t>(group) * 256 + static_cast<size_t>(index)] = {
            entry.handler, entry.length > 0 ? entry.length : int16_t{0}, flags};
      }
    }
    return table;
  }();
  return dispatch.data();
}
// One byte for each possible two-byte opcode, FAST_NONE unless the list below names it.
const uint8_t* FastKinds() {
  static const std::vector<uint8_t> kinds = [] {
    std::vector<uint8_t> table(65536, INSTRUCTION_DISPATCH::FAST_NONE);
    using D = INSTRUCTION_DISPATCH;
    // Several opcodes may share a kind when they run the same way: 4.6 and 4.8 are both ReturnN.
    static constexpr struct {
      uint8_t group, index, fast;
    } FAST[] = {{4, 0, D::FAST_JUMP},           {4, 1, D::FAST_JUMP_IF_FALSE},    {4, 2, D::FAST_JUMP_IF_TRUE},
                {59, 7, D::FAST_DUP},           {59, 9, D::FAST_ADD_TOP},         {59, 10, D::FAST_LOAD_WORD},
                {59, 11, D::FAST_PUSH_ZERO},    {59, 13, D::FAST_PUSH_OBJECT},    {59, 15, D::FAST_PUSH_OBJECT},
                {59, 20, D::FAST_OBJECT_OFFSET16}, {59, 22, D::FAST_OBJECT_OFFSET16}, {59, 24, D::FAST_FRAME_OFFSET16},
                {59, 32, D::FAST_ARGS_OFFSET16}, {59, 38, D::FAST_PUSH_VALUE},    {59, 46, D::FAST_STORE_WORD},
                {59, 47, D::FAST_STATIC_DATA},  {59, 48, D::FAST_DROP_WORD},      {59, 49, D::FAST_ADD_POPPED},
                {59, 51, D::FAST_MULTIPLY_TOP}, {59, 53, D::FAST_LOOP_GET0},      {59, 59, D::FAST_LOOP_NEXT},
                {11, 3, D::FAST_INT_OR},        {11, 4, D::FAST_INT_XOR},         {11, 5, D::FAST_INT_AND},
                {11, 8, D::FAST_INT_SUB},       {11, 9, D::FAST_INT_ADD},         {11, 12, D::FAST_INT_MUL},
                {11, 20, D::FAST_INT_NOT_EQUAL}, {11, 21, D::FAST_INT_EQUAL},     {11, 22, D::FAST_INT_GREATER_EQUAL},
                {11, 24, D::FAST_INT_LESS_EQUAL}, {11, 25, D::FAST_INT_LESS},     {11, 28, D::FAST_INT_SUB_TO},
                {11, 29, D::FAST_INT_ADD_TO},   {11, 32, D::FAST_INT_MUL_TO},     {11, 45, D::FAST_INT_DECREMENT},
                {11, 46, D::FAST_INT_INCREMENT}, {11, 51, D::FAST_INT_POST_DECREMENT}, {11, 52, D::FAST_INT_POST_INCREMENT},
                {4, 3, D::FAST_CALL_INSTANCE},  {4, 5, D::FAST_CALL_STATIC},      {4, 6, D::FAST_RETURN_N},
                {4, 7, D::FAST_RETURN16},       {4, 8, D::FAST_RETURN_N},         {4, 9, D::FAST_RETURN12}};
    const INSTRUCTION_DISPATCH* dispatch = Dispatch();
    for (const auto& hot : FAST) {
      const INSTRUCTION_DISPATCH& record = dispatch[static_cast<size_t>(hot.group) * 256 + hot.index];
      const uint8_t opcode[2] = {hot.group, hot.index};
      // An opcode gets its kind only if it has a handler and its length equals the one FAST_LENGTH
      // gives for that kind; otherwise it stays FAST_NONE. When an entry's length changes,
      // FAST_LENGTH must follow. The slot comes from OpcodeKey, not from Dispatch's formula, so
      // readers must use that key too.
      if (record.handler && record.length == D::FAST_LENGTH[hot.fast])
        table[INSTRUCTION_TABLE::OpcodeKey(opcode)] = hot.fast;
    }
    // The copy is part of the one-time initialisation, so s_fastKinds holds these kinds only after
    // the first call of FastKinds.
    std::copy(table.begin(), table.end(), INSTRUCTION_TABLE::s_fastKinds);
    return table;
  }();
  return kinds.data();
}
}  // namespace InstructionTableData

const INSTRUCTION_DISPATCH* INSTRUCTION_TABLE::GetDispatch() { return InstructionTableData::Dispatch(); }

const uint8_t* INSTRUCTION_TABLE::GetFastKinds() { return InstructionTableData::FastKinds(); }

const INSTRUCTION_GROUP* INSTRUCTION_TABLE::GetGroups() { return InstructionTableData::Groups(); }

// The group is checked before it indexes the table. Null covers an invalid group, an index out of
// range and a row without handler alike.
const INSTRUCTION_ENTRY* INSTRUCTION_TABLE::GetEntry(int32_t group, int32_t index) {
  if (!IsValidOpcodeGroup(group)) return nullptr;
  const InstructionTableData::GROUP& g = InstructionTableData::Groups()[group];
  if (index < 0 || index >= g.count || !g.entries[index].handler) return nullptr;
  return &g.entries[index];
}

int32_t INSTRUCTION_TABLE::GetGroupSize(int32_t group) {
  return IsValidOpcodeGroup(group) ? InstructionTableData::Groups()[group].count : 0;
}

// Gives -1 for anything that cannot be stepped over: fewer than 4 bytes left, an unknown opcode,
// or a length below 4 or beyond left. A ReturnN of 6 bytes with 5 left yields -1. Any other result
// is at least 4, so a walk over code always advances.
int32_t INSTRUCTION_TABLE::GetInstructionLength(const uint8_t* at, int32_t left) {
  if (left < 4) return -1;
  const INSTRUCTION_ENTRY* entry = GetEntry(at[0], at[1]);
  if (!entry) return -1;
  const int32_t length = entry->length > 0 ? entry->length : entry->variable(at, left);
  return length >= 4 && length <= left ? length : -1;
}

void INSTRUCTION_TABLE::DecodeOpcode(const uint8_t* at, int32_t& group, int32_t& index) {
  group = at ? at[0] : -1;
  index = at ? at[1] : -1;
}

// The result is false for every input; a null address is logged as -1.-1. The text is cut to fit
// size and still terminated.
bool INSTRUCTION_TABLE::DescribeInstruction(const uint8_t* at, char* buffer, int32_t size) {
  int32_t group = -1;
  int32_t index = -1;
  DecodeOpcode(at, group, index);
  LogWarning("Instruction %d.%d has no description", group, index);
  if (buffer && size > 0) std::snprintf(buffer, static_cast<size_t>(size), "%s", "ERROR_READING_OPCODE");
  return false;
}

// Two passes are needed because a jump may go forward, to an instruction the first pass has not
// reached yet. An empty block passes. On success the caller's reason is left untouched.
bool INSTRUCTION_TABLE::VerifyCode(const uint8_t* data, int32_t size, const char** why) {
  const char* dummy = nullptr;
  const char*& reason = why ? *why : dummy;
  if (size < 0 || (size > 0 && !data)) {
    reason = "no code";
    return false;
  }
  std::vector<bool> starts(static_cast<size_t>(size) + 1, false);
  for (int32_t pc = 0; pc < size;) {
    const int32_t length = GetInstructionLength(data + pc, size - pc);
    if (length < 0) {
      // A known opcode means the instruction is cut off by the end of the block. With a single
      // byte left, 0xFF stands in for the index so that nothing past the block is read.
      reason = GetEntry(data[pc], size - pc > 1 ? data[pc + 1] : 0xFF) ? "instruction beyond the block"
                                                                         : "instruction without handler";
      return false;
    }
    starts[static_cast<size_t>(pc)] = true;
    pc += length;
  }
  for (int32_t pc = 0; pc < size;) {
    // Needs no null or bounds test: the first pass proved that each instruction has an entry and
    // at least 4 bytes.
    const INSTRUCTION_ENTRY* entry = GetEntry(data[pc], data[pc + 1]);
    if (entry->kind == INSTRUCTION_ENTRY::JUMP) {
      int32_t offset;
      std::memcpy(&offset, data + pc + 4, 4);
      // The sum is made in 64 bits, as pc 100 with offset 2147483647 would overflow 32. From pc
      // 20, an offset of -12 gives 8, which must be a marked start; a target equal to size is
      // refused.
      const int64_t target = static_cast<int64_t>(pc) + offset;
      if (target < 0 || target >= size || !starts[static_cast<size_t>(target)]) {
        reason = "jump target is not an instruction of the block";
        return false;
      }
    }
    pc += GetInstructionLength(data + pc, size - pc);
  }
  return true;
}

}  // namespace VYN::VM
