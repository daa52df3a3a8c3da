#pragma once
// Commands of the old command-based type system.
//
// A COMMAND_DESC is one numbered command of a type (KCOM::DESC): its id, a
// name, a help text, and the declarations of its parameters in order. Each
// PARAMETER_DESC declares a value type (one of the kernel's old-style type
// ids, which carry bit 0x1000), an element count and a direction (0 read by
// the command, 1 written by it). The direction is also the parameter's
// "optional" word: written parameters are the ones a caller may leave out,
// and they come after every read one. Names are kept to 31 characters.
//
// Flag bits of a command (set with a bool, read as 0 or 1): bits 0 to 3 on
// their own; setting bit 4 or 5 true clears bit 3, setting it false clears
// bit 3 as well. A default command has the flags 8.

#include <cstdint>

#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {

class PARAMETER_ARRAY;

class PARAMETER_DESC {
 public:
  static constexpr int32_t NAME_SIZE = 32;
  static constexpr int32_t DIRECTION_IN = 0;
  static constexpr int32_t DIRECTION_OUT = 1;

  PARAMETER_DESC();
  PARAMETER_DESC(int32_t typeId, uint32_t elementCount, int32_t direction);
  // Set with the five values.
  PARAMETER_DESC(int32_t typeId, uint32_t elementCount, int32_t direction, const char* name,
                 const char* description);

  int32_t GetTypeId() const { return m_typeId; }
  uint32_t GetElementCount() const { return m_elementCount; }
  int32_t GetDirection() const { return m_direction; }
  bool IsInput() const { return m_direction == DIRECTION_IN; }
  bool IsOutput() const { return m_direction == DIRECTION_OUT; }
  const char* GetName() const { return m_name; }
  const VYN_STRING& GetHelp() const { return m_help; }
  // The same values under the names of the command layer.
  int32_t GetType() const { return m_typeId; }
  uint32_t GetCount() const { return m_elementCount; }
  int32_t GetOptional() const { return m_direction; }
  const VYN_STRING& GetDescription() const { return m_help; }
  // The declaration was filled (Set or the five-value constructor).
  bool IsSet() const { return m_set; }
  // The type registry's name of the type id (null when unknown), or the
  // same copied into a buffer of at least 32 bytes (empty when unknown).
  const char* GetTypeName() const;
  void GetTypeName(char* buffer) const;
  // Bit 0x1000: an id of the old type registry.
  static bool IsOldTypeId(int32_t typeId) { return (typeId & 0x1000) != 0; }

  // A null name gives "unknown", a null help text "-". Names keep at most 31
  // characters. A type id without bit 0x1000 is reported, and stored all the
  // same. The declaration counts as set.
  void Set(int32_t typeId, uint32_t elementCount, int32_t direction, const char* name, const char* help);

  // Type id, element count and direction equal.
  bool operator==(const PARAMETER_DESC& other) const {
    return m_typeId == other.m_typeId && m_elementCount == other.m_elementCount &&
           m_direction == other.m_direction;
  }
  bool operator!=(const PARAMETER_DESC& other) const { return !(*this == other); }

 private:
  int32_t m_typeId = 0;
  uint32_t m_elementCount = 0;
  int32_t m_direction = DIRECTION_IN;
  char m_name[NAME_SIZE];
  VYN_STRING m_help;
  bool m_set = false;
};

class COMMAND_DESC {
 public:
  static constexpr int32_t NAME_SIZE = 32;
  static constexpr uint32_t DEFAULT_FLAGS = 8;

  // No parameters, empty name and help, not enabled, flags 8.
  COMMAND_DESC();
  // That id, no parameters, flags 0.
  explicit COMMAND_DESC(int32_t commandId);
  // That id and the declarations (an array of new[], owned from now on),
  // flags 0.
  COMMAND_DESC(int32_t commandId, int32_t parameterCount, PARAMETER_DESC* parameters);
  ~COMMAND_DESC() { Clear(); }
  COMMAND_DESC(const COMMAND_DESC&) = delete;
  COMMAND_DESC& operator=(const COMMAND_DESC&) = delete;

  // The id and n default parameter declarations (none for 0); enabled.
  void Init(int32_t commandId, int32_t parameterCount);
  // The id without declarations; enabled.
  void InitEmpty(int32_t commandId) { Init(commandId, 0); }
  // Fills declaration index. A type id that is not a kernel value type is
  // reported but stored; an index outside the declarations is reported and
  // changes nothing.
  void SetParameter(int32_t index, int32_t typeId, uint32_t elementCount, int32_t direction, const char* name,
                    const char* help);
  // At most 31 characters are kept.
  void SetName(const char* name);
  void SetHelp(const char* help) { m_help = help; }
  // Destroys the declarations and the help text.
  void Clear();

  int32_t GetId() const { return m_id; }
  const char* GetName() const { return m_name; }
  void GetName(VYN_STRING& out) const { out = m_name; }
  VYN_STRING GetNameString() const { return VYN_STRING(m_name); }
  // Copies the name with its terminator into a buffer of at least 32 bytes;
  // answers the address just after the name's terminator inside the
  // descriptor.
  const char* CopyName(char* buffer) const;
  const VYN_STRING& GetHelp() const { return m_help; }
  bool IsEnabled() const { return m_enabled != 0; }
  bool IsInitialised() const { return m_enabled != 0; }
  uint32_t GetFlags() const { return m_flags; }
  void SetFlags(uint32_t flags) { m_flags = flags; }

  // ---- flag bits ----
  void SetFlagBit0(bool on) { SetBit(0x1, on); }
  void SetFlagBit1(bool on) { SetBit(0x2, on); }
  void SetFlagBit2(bool on) { SetBit(0x4, on); }
  void SetFlagBit3(bool on) { SetBit(0x8, on); }
  void SetFlagBit4(bool on) {
    SetBit(0x8, false);
    SetBit(0x10, on);
  }
  void SetFlagBit5(bool on) {
    SetBit(0x8, false);
    SetBit(0x20, on);
  }
  int32_t GetFlagBit0() const { return (m_flags >> 0) & 1; }
  int32_t GetFlagBit1() const { return (m_flags >> 1) & 1; }
  int32_t GetFlagBit2() const { return (m_flags >> 2) & 1; }
  int32_t GetFlagBit3() const { return (m_flags >> 3) & 1; }
  int32_t GetFlagBit4() const { return (m_flags >> 4) & 1; }
  int32_t GetFlagBit5() const { return (m_flags >> 5) & 1; }

  int32_t GetParameterCount() const { return m_parameterCount; }
  // Declaration i, or null outside the declarations.
  const PARAMETER_DESC* GetParameter(int32_t i) const;

  // True unless an input follows an output.
  bool IsParameterOrderValid() const;
  int32_t GetInputCount() const;
  int32_t GetOutputCount() const;
  // Output declaration i (position count - outputs + i), or null.
  const PARAMETER_DESC* GetOutputParameter(int32_t i) const;
  // The same questions in terms of optional parameters: mandatory ones have
  // the optional word 0, optional ones 1.
  int32_t GetMandatoryCount() const { return GetInputCount(); }
  int32_t GetOptionalCount() const { return GetOutputCount(); }
  const PARAMETER_DESC* GetOptionalParameter(int32_t k) const { return GetOutputParameter(k); }
  bool AreOptionalParametersLast() const { return IsParameterOrderValid(); }

  // Clears out and gives it one entry per declaration: entry i owns a copy
  // of its data (ownership 1) while every declaration up to and including i
  // is a single input; from the first output or array on, entries borrow
  // the caller's data (ownership 0).
  // When an entry cannot be made, out is left empty.
  void BuildParameterList(PARAMETER_ARRAY& out) const;
  // The same into a new list (the caller deletes it).
  PARAMETER_ARRAY* BuildParameterList() const;

 private:
  void SetBit(uint32_t bit, bool on) { m_flags = on ? (m_flags | bit) : (m_flags & ~bit); }

  int32_t m_id = 0;
  int32_t m_parameterCount = 0;
  PARAMETER_DESC* m_parameters = nullptr;
  char m_name[NAME_SIZE];
  VYN_STRING m_help;
  uint8_t m_enabled = 0;
  uint32_t m_flags = DEFAULT_FLAGS;
};

}  // namespace VYN
