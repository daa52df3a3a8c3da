#pragma once
// Commands of the old command-based type system.
//
// A COMMAND_DESC is one numbered command of a type (KCOM::DESC): its id, a
// name, a help text, and the declarations of its parameters in order. Each
// PARAMETER_DESC declares a value type (one of the kernel's old-style type
// ids), an element count and a direction (0 read by the command, 1 written
// by it). Outputs come after every input.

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

  int32_t GetTypeId() const { return m_typeId; }
  uint32_t GetElementCount() const { return m_elementCount; }
  int32_t GetDirection() const { return m_direction; }
  bool IsInput() const { return m_direction == DIRECTION_IN; }
  bool IsOutput() const { return m_direction == DIRECTION_OUT; }
  const char* GetName() const { return m_name; }
  const VYN_STRING& GetHelp() const { return m_help; }

  // A null name gives "unknown", a null help text "-". Names keep at most 31
  // characters.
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
};

class COMMAND_DESC {
 public:
  static constexpr int32_t NAME_SIZE = 32;
  static constexpr uint32_t DEFAULT_FLAGS = 8;

  // No parameters, empty name and help, not enabled, flags 8.
  COMMAND_DESC();
  ~COMMAND_DESC() { Clear(); }
  COMMAND_DESC(const COMMAND_DESC&) = delete;
  COMMAND_DESC& operator=(const COMMAND_DESC&) = delete;

  // The id and n default parameter declarations (none for 0); enabled.
  void Init(int32_t commandId, int32_t parameterCount);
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
  // Copies the name with its terminator into a buffer of at least 32 bytes.
  void CopyName(char* buffer) const;
  const VYN_STRING& GetHelp() const { return m_help; }
  bool IsEnabled() const { return m_enabled != 0; }
  uint32_t GetFlags() const { return m_flags; }
  void SetFlags(uint32_t flags) { m_flags = flags; }

  int32_t GetParameterCount() const { return m_parameterCount; }
  // Declaration i, or null outside the declarations.
  const PARAMETER_DESC* GetParameter(int32_t i) const;

  // True unless an input follows an output.
  bool IsParameterOrderValid() const;
  int32_t GetInputCount() const;
  int32_t GetOutputCount() const;
  // Output declaration i (position count - outputs + i), or null.
  const PARAMETER_DESC* GetOutputParameter(int32_t i) const;

  // Clears out and gives it one entry per declaration: entry i owns a copy
  // of its data (ownership 1) while every declaration up to and including i
  // is a single input; from the first output or array on, entries borrow
  // the caller's data (ownership 0).
  void BuildParameterList(PARAMETER_ARRAY& out) const;

 private:
  int32_t m_id = 0;
  int32_t m_parameterCount = 0;
  PARAMETER_DESC* m_parameters = nullptr;
  char m_name[NAME_SIZE];
  VYN_STRING m_help;
  uint8_t m_enabled = 0;
  uint32_t m_flags = DEFAULT_FLAGS;
};

}  // namespace VYN
