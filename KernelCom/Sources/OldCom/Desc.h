#pragma once
// Types of the old command-based type system.
//
// A KCOM::DESC describes one old-style type: its id (registry key in the
// upper 16 bits), a short name, a description, a table of commands (its own
// first, then the six built-in ones every type answers), an optional table
// of named integer values, and the factory of its objects (COM_OBJECTs).
// DESC_COMMAND is the identity part every type shares with the commands'
// bookkeeping: the id, the name, the enabled flag and five counters.
//
// Built-in commands (type ids are the kernel's, in: read, out: written):
//   -1 (int in, int in)                     nothing
//   -2 (char[256] in, int out, bool out)    value of a named value (-1 and
//                                           false when absent)
//   -3 (char[256] out), command flag 0x1    the object's name
//   -4 (bool out)                           whether the object is loaded
//   -5 ()                                   waits until it is loaded
//   -6 (bool in)                            sets its registered flag

#include <cstdint>

#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {
class COMMAND_DESC;
class PARAMETER_ARRAY;
}  // namespace VYN

namespace VYN::KCOM {

class COM_OBJECT;

class DESC_COMMAND {
 public:
  static constexpr int32_t NAME_SIZE = 32;
  static constexpr int32_t COUNTER_COUNT = 5;

  // At most 31 characters of the name are kept.
  DESC_COMMAND(int32_t typeId, const char* name, uint8_t enabled);
  DESC_COMMAND(const DESC_COMMAND&) = delete;
  DESC_COMMAND& operator=(const DESC_COMMAND&) = delete;

  int32_t GetId() const { return m_typeId; }
  const char* GetName() const { return m_name; }
  // Copies the name with its terminator into a buffer of at least 32 bytes.
  void CopyName(char* buffer) const;
  bool IsEnabled() const { return m_enabled != 0; }
  uint8_t GetFlag() const { return m_enabled; }

  // Counter 0: objects created with a run-time (negative) object id;
  // counter 1: the others. Counters 2 to 4 are raised by RaiseCounter only.
  void CountCall() { ++m_counters[0]; }
  void CountError() { ++m_counters[1]; }
  void RaiseCounter(int32_t k);
  int32_t GetCounter(int32_t k) const { return k >= 0 && k < COUNTER_COUNT ? m_counters[k] : 0; }

 protected:
  ~DESC_COMMAND() = default;

 private:
  int32_t m_typeId;
  char m_name[NAME_SIZE];
  uint8_t m_enabled;
  int32_t m_counters[COUNTER_COUNT] = {};
};

class DESC : public DESC_COMMAND {
 public:
  static constexpr int32_t BUILTIN_COMMAND_COUNT = 6;
  static constexpr int32_t COMMAND_NOTHING = -1;
  static constexpr int32_t COMMAND_FIND_NAMED_VALUE = -2;
  static constexpr int32_t COMMAND_GET_NAME = -3;
  static constexpr int32_t COMMAND_IS_LOADED = -4;
  static constexpr int32_t COMMAND_WAIT_LOADED = -5;
  static constexpr int32_t COMMAND_SET_REGISTERED = -6;
  static constexpr int32_t NAME_PARAMETER_SIZE = 256;

  static constexpr uint32_t FLAG_1 = 0x1;
  static constexpr uint32_t FLAG_2 = 0x2;

  // The six built-in commands are declared at positions ownCommandCount to
  // ownCommandCount + 5; the subclass declares its own ones afterwards
  // (OwnCommand). A null description is logged as a warning.
  DESC(int32_t typeId, const char* name, uint8_t flag, int32_t ownCommandCount, const char* description);
  virtual ~DESC();

  // ---- the type's behaviour ----
  virtual bool ExecuteCommand(COM_OBJECT* object, int32_t commandId, PARAMETER_ARRAY& parameters) = 0;
  virtual COM_OBJECT* CreateObject() = 0;
  // Lowers the object count, then destroys the object (when not null).
  virtual void ReleaseObject(COM_OBJECT* object);
  // Constructs a VYN_STRING in the raw storage at result and writes the
  // value at `value` into it: here an OBJECT_ID as "%s , %i , %s" (type
  // name, object id, entity name); nothing for a null value.
  virtual VYN_STRING* ToString(void* result, const void* value) const;

  const VYN_STRING& GetDescription() const { return m_description; }

  // ---- commands ----
  int32_t GetCommandCount() const { return m_commandCount; }
  // Null at or above the count.
  COMMAND_DESC* GetCommand(int32_t position) const;
  // The first command with the id, or null.
  COMMAND_DESC* FindCommand(int32_t commandId) const;
  // 0 outside the table.
  int32_t GetCommandIdAt(int32_t position) const;
  // Exact comparison; 0 when none.
  int32_t GetCommandIdByName(const char* name) const;
  COMMAND_DESC* FindCommandByName(const VYN_STRING& name) const;
  // out gets one entry per declared parameter of the command. An unknown
  // command is reported and leaves out empty (false).
  bool GetCommandParameters(int32_t commandId, PARAMETER_ARRAY& out) const;
  bool GetCommandParameters(const VYN_STRING& name, PARAMETER_ARRAY& out) const;
  // Flags 0x1 and 0x2 of the command with the id; a missing command is
  // reported (and reads as no flag).
  void SetCommandFlag(int32_t commandId, uint32_t flag, bool on);
  bool HasCommandFlag(int32_t commandId, uint32_t flag) const;

  // ---- type flags 0x1 and 0x2 ----
  void SetTypeFlag(uint32_t flag, bool on);
  bool HasTypeFlag(uint32_t flag) const { return (m_typeFlags & flag) != 0; }

  // Runs built-in commands -1 to -6 (true); any other id answers false.
  // Parameters of the wrong shape, a missing object or a missing name are
  // reported and answer false.
  bool ExecuteBuiltinCommand(COM_OBJECT* object, int32_t commandId, PARAMETER_ARRAY& parameters);

  // ---- named values ----
  // n empty entries replace the table.
  void ReserveNamedValues(uint32_t n);
  // Entry i becomes (name, value); a name of the form A::B is kept as B.
  // False when i is not below the count.
  bool SetNamedValue(uint32_t i, const char* name, int32_t value);
  // Exact comparison of the whole kept name.
  bool FindNamedValue(const char* name, int32_t& value) const;
  // Null when no entry has the value.
  const char* FindNameOfValue(int32_t value) const;
  uint32_t GetNamedValueCount() const { return m_namedValueCount; }
  bool GetNamedValue(uint32_t i, const char*& name, int32_t& value) const;

  // ---- objects ----
  void AddObject() { ++m_objectCount; }
  int32_t GetObjectCount() const { return m_objectCount; }

  // Reports every pair of commands that share an id; answers the number of
  // such pairs.
  int32_t CheckCommands() const;

 protected:
  // Own command i (0 to ownCommandCount - 1), for the subclass to declare.
  COMMAND_DESC* OwnCommand(int32_t i) const;

 private:
  struct NAMED_VALUE {
    VYN_STRING name;
    int32_t value = 0;
  };

  VYN_STRING m_description;
  int32_t m_ownCommandCount;
  int32_t m_commandCount;
  COMMAND_DESC* m_commands;
  int32_t m_objectCount = 0;
  uint32_t m_namedValueCount = 0;
  NAMED_VALUE* m_namedValues = nullptr;
  uint32_t m_typeFlags = 0;
};

}  // namespace VYN::KCOM
