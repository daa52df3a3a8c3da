/*
 * Builds a type's command table, looks commands up in it, and runs the six built-in ones. The
 * constructor allocates the table with the subclass's commands in front and the built-in ones
 * behind, and declares only the latter; the subclass must declare its own afterwards. Callers find
 * a command by id or name, have a parameter list made from its declarations, and pass that list on
 * for execution. The named values form a separate table, which must be reserved before it is
 * filled and which built-in command -2 searches.
 */
#include "KernelCom/Sources/OldCom/Desc.h"

#include <cstring>
#include <new>

#include "KernelCom/Sources/OldCom/ComObject.h"
#include "KernelCom/Sources/OldCom/CommandDesc.h"
#include "KernelCom/Sources/OldCom/KrnTypeIds.h"
#include "KernelCom/Sources/OldCom/ObjectId.h"
#include "KernelCom/Sources/OldCom/ParameterArray.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::KCOM {

namespace {

// Entry i of the stack when it is declared with the type and has data.
PARAMETER* TypedEntry(PARAMETER_ARRAY& parameters, int32_t i, int32_t typeId) {
  // A missing entry, a wrong type and missing data all give null, so the built-in commands need
  // one test before they read or write.
  PARAMETER* entry = parameters.GetEntry(i);
  if (!entry || entry->GetTypeId() != typeId || !entry->GetData()) return nullptr;
  return entry;
}

}  // namespace

// ----------------------------------------------------------- DESC_COMMAND

DESC_COMMAND::DESC_COMMAND(int32_t typeId, const char* name, uint8_t enabled) : m_typeId(typeId), m_enabled(enabled) {
  std::memset(m_name, 0, sizeof(m_name));
  if (name) std::strncpy(m_name, name, NAME_SIZE - 1);
}

void DESC_COMMAND::CopyName(char* buffer) const {
  if (buffer) std::memcpy(buffer, m_name, NAME_SIZE);
}

void DESC_COMMAND::RaiseCounter(int32_t k) {
  // Counters 0 and 1 are refused here because CountCall and CountError raise them; other values of
  // k are ignored.
  if (k >= 2 && k < COUNTER_COUNT) ++m_counters[k];
}

// ------------------------------------------------------------------- DESC

DESC::DESC(int32_t typeId, const char* name, uint8_t flag, int32_t ownCommandCount, const char* description)
    : DESC_COMMAND(typeId, name, flag),
      m_ownCommandCount(ownCommandCount > 0 ? ownCommandCount : 0),
      m_commandCount(m_ownCommandCount + BUILTIN_COMMAND_COUNT),
      m_commands(new COMMAND_DESC[static_cast<size_t>(m_commandCount)]) {
  // Only a null pointer is logged; an empty description is accepted silently.
  if (description)
    m_description = description;
  else
    // A type whose maker forgot its description (the kernel's base types
    // give an empty one): the warning's text, handed on at the message
    // level, so that the log file keeps it and the terminal (warnings only)
    // does not repeat it to every player.
    LogMessage("[WARNING] : DESC: type %s (0x%x) has no description", GetName(), static_cast<unsigned>(typeId));

  const int32_t n = m_ownCommandCount;
  // Built-in commands start right after the subclass's own: with three own commands the table has
  // nine places, and these take positions 3 to 8. A negative own count was taken as 0.
  COMMAND_DESC* builtin = m_commands + n;
  builtin[0].Init(COMMAND_NOTHING, 2);
  builtin[0].SetParameter(0, KRN::TYPE_INT, 1, PARAMETER_DESC::DIRECTION_IN, nullptr, nullptr);
  builtin[0].SetParameter(1, KRN::TYPE_INT, 1, PARAMETER_DESC::DIRECTION_IN, nullptr, nullptr);
  builtin[1].Init(COMMAND_FIND_NAMED_VALUE, 3);
  builtin[1].SetParameter(0, KRN::TYPE_CHAR, NAME_PARAMETER_SIZE, PARAMETER_DESC::DIRECTION_IN, nullptr, nullptr);
  builtin[1].SetParameter(1, KRN::TYPE_INT, 1, PARAMETER_DESC::DIRECTION_OUT, nullptr, nullptr);
  builtin[1].SetParameter(2, KRN::TYPE_BOOL, 1, PARAMETER_DESC::DIRECTION_OUT, nullptr, nullptr);
  builtin[2].Init(COMMAND_GET_NAME, 1);
  builtin[2].SetParameter(0, KRN::TYPE_CHAR, NAME_PARAMETER_SIZE, PARAMETER_DESC::DIRECTION_OUT, nullptr, nullptr);
  builtin[3].Init(COMMAND_IS_LOADED, 1);
  builtin[3].SetParameter(0, KRN::TYPE_BOOL, 1, PARAMETER_DESC::DIRECTION_OUT, nullptr, nullptr);
  builtin[4].Init(COMMAND_WAIT_LOADED, 0);
  builtin[5].Init(COMMAND_SET_REGISTERED, 1);
  builtin[5].SetParameter(0, KRN::TYPE_BOOL, 1, PARAMETER_DESC::DIRECTION_IN, nullptr, nullptr);
  // Has to follow the Init of command -3, because the command is looked up by its id. Init leaves
  // the flags alone, so the default 8 becomes 9.
  SetCommandFlag(COMMAND_GET_NAME, FLAG_1, true);
}

DESC::~DESC() {
  delete[] m_commands;
  delete[] m_namedValues;
}

void DESC::ReleaseObject(COM_OBJECT* object) {
  // The count drops even for a null object, and it is raised only by AddObject, so the two calls
  // must be paired.
  --m_objectCount;
  delete object;
}

VYN_STRING* DESC::ToString(void* result, const void* value) const {
  // The string is constructed even for a null value, so the caller has to destroy it in every
  // case. The storage must be large enough and aligned for a VYN_STRING.
  auto* text = new (result) VYN_STRING();
  if (value) {
    OBJECT_ID id;
    // Copying the bytes avoids relying on the alignment of value.
    std::memcpy(static_cast<void*>(&id), value, sizeof(id));
    const char* entity = id.GetName();
    text->Format("%s , %i , %s", GetName(), id.GetId(), entity ? entity : "");
  }
  return text;
}

COMMAND_DESC* DESC::GetCommand(int32_t position) const {
  return position >= 0 && position < m_commandCount ? &m_commands[position] : nullptr;
}

COMMAND_DESC* DESC::OwnCommand(int32_t i) const {
  return i >= 0 && i < m_ownCommandCount ? &m_commands[i] : nullptr;
}

COMMAND_DESC* DESC::FindCommand(int32_t commandId) const {
  // Own commands come first in the table, so one that uses a built-in id hides the built-in
  // command from this lookup. Own commands not yet declared still have the id 0.
  for (int32_t i = 0; i < m_commandCount; ++i)
    if (m_commands[i].GetId() == commandId) return &m_commands[i];
  return nullptr;
}

int32_t DESC::GetCommandIdAt(int32_t position) const {
  const COMMAND_DESC* command = GetCommand(position);
  return command ? command->GetId() : 0;
}

int32_t DESC::GetCommandIdByName(const char* name) const {
  // Commands without a name, such as the built-in ones as constructed, hold an empty string;
  // without this test an empty name would match the first of them. Names are stored with at most
  // 31 characters, so a longer one never matches.
  if (!name || !name[0]) return 0;
  for (int32_t i = 0; i < m_commandCount; ++i)
    if (std::strcmp(m_commands[i].GetName(), name) == 0) return m_commands[i].GetId();
  return 0;
}

COMMAND_DESC* DESC::FindCommandByName(const VYN_STRING& name) const {
  if (name.IsEmpty()) return nullptr;
  for (int32_t i = 0; i < m_commandCount; ++i)
    if (name == m_commands[i].GetName()) return &m_commands[i];
  return nullptr;
}

bool DESC::GetCommandParameters(int32_t commandId, PARAMETER_ARRAY& out) const {
  const COMMAND_DESC* command = FindCommand(commandId);
  if (!command) {
    out.Clear();
    ReportFailure("DESC::GetCommandParameters: type %s has no command %d", GetName(), commandId);
    return false;
  }
  command->BuildParameterList(out);
  // True says that the command exists. The list can still be empty, either because nothing is
  // declared or because an entry could not be made.
  return true;
}

bool DESC::GetCommandParameters(const VYN_STRING& name, PARAMETER_ARRAY& out) const {
  const COMMAND_DESC* command = FindCommandByName(name);
  if (!command) {
    out.Clear();
    ReportFailure("DESC::GetCommandParameters: type %s has no command %s", GetName(), name.GetBuffer());
    return false;
  }
  command->BuildParameterList(out);
  return true;
}

void DESC::SetCommandFlag(int32_t commandId, uint32_t flag, bool on) {
  COMMAND_DESC* command = FindCommand(commandId);
  if (!command) {
    ReportFailure("DESC::SetCommandFlag: type %s has no command %d", GetName(), commandId);
    return;
  }
  // Other bits are masked out, so the command's remaining flags can't be changed here: passing 0x8
  // gives a mask of 0 and leaves the flags as they are.
  const uint32_t mask = flag & (FLAG_1 | FLAG_2);
  command->SetFlags(on ? (command->GetFlags() | mask) : (command->GetFlags() & ~mask));
}

bool DESC::HasCommandFlag(int32_t commandId, uint32_t flag) const {
  const COMMAND_DESC* command = FindCommand(commandId);
  if (!command) {
    ReportFailure("DESC::HasCommandFlag: type %s has no command %d", GetName(), commandId);
    return false;
  }
  // With both flags asked for at once, one of them being set is enough.
  return (command->GetFlags() & flag & (FLAG_1 | FLAG_2)) != 0;
}

void DESC::SetTypeFlag(uint32_t flag, bool on) {
  const uint32_t mask = flag & (FLAG_1 | FLAG_2);
  m_typeFlags = on ? (m_typeFlags | mask) : (m_typeFlags & ~mask);
}

bool DESC::ExecuteBuiltinCommand(COM_OBJECT* object, int32_t commandId, PARAMETER_ARRAY& parameters) {
  switch (commandId) {
    case COMMAND_NOTHING:
      return true;

    case COMMAND_FIND_NAMED_VALUE: {
      PARAMETER* value = TypedEntry(parameters, 1, KRN::TYPE_INT);
      PARAMETER* found = TypedEntry(parameters, 2, KRN::TYPE_BOOL);
      // The results are checked before the name, so that they can be written even when the name
      // turns out to be missing.
      if (!value || !found) {
        LogWarning("DESC::ExecuteBuiltinCommand: command %d of %s without its results", commandId, GetName());
        return false;
      }
      const PARAMETER* name = TypedEntry(parameters, 0, KRN::TYPE_CHAR);
      // A missing or wrongly typed name is treated like an empty one.
      const VYN_STRING text = name ? name->GetText() : VYN_STRING();
      int32_t result = -1;
      // The test for an empty text matters because reserved entries that were never filled have
      // empty names and would match it.
      const bool known = !text.IsEmpty() && FindNamedValue(text.GetBuffer(), result);
      value->SetInt(known ? result : -1);
      found->SetBool(known);
      if (text.IsEmpty()) {
        LogWarning("DESC::ExecuteBuiltinCommand: command %d of %s without a name", commandId, GetName());
        return false;
      }
      // An unknown name is still a successful call: the caller reads -1 and false from the
      // results. Only an empty name fails, after the same two results were written.
      return true;
    }

    case COMMAND_GET_NAME: {
      PARAMETER* out = TypedEntry(parameters, 0, KRN::TYPE_CHAR);
      if (!object || !out) {
        LogWarning("DESC::ExecuteBuiltinCommand: command %d of %s without %s", commandId, GetName(),
                   object ? "its result" : "an object");
        return false;
      }
      // An object without a name leaves the result text untouched, and the command still succeeds.
      if (const char* objectName = object->GetName()) out->SetText(objectName);
      return true;
    }

    case COMMAND_IS_LOADED: {
      PARAMETER* out = TypedEntry(parameters, 0, KRN::TYPE_BOOL);
      if (!object || !out) {
        LogWarning("DESC::ExecuteBuiltinCommand: command %d of %s without %s", commandId, GetName(),
                   object ? "its result" : "an object");
        return false;
      }
      out->SetBool(object->IsLoaded());
      return true;
    }

    case COMMAND_WAIT_LOADED:
      if (!object) {
        LogWarning("DESC::ExecuteBuiltinCommand: command %d of %s without an object", commandId, GetName());
        return false;
      }
      // The command returns only once this call does, so the calling thread is held for that time.
      object->WaitUntilLoaded();
      return true;

    case COMMAND_SET_REGISTERED: {
      const PARAMETER* in = TypedEntry(parameters, 0, KRN::TYPE_BOOL);
      if (!object || !in) {
        LogWarning("DESC::ExecuteBuiltinCommand: command %d of %s without %s", commandId, GetName(),
                   object ? "its parameter" : "an object");
        return false;
      }
      object->SetRegistered(in->GetBool() != 0);
      return true;
    }

    default:
      // Not logged, unlike the failures above, so the return value alone doesn't tell an unknown
      // id from bad parameters.
      return false;
  }
}

void DESC::ReserveNamedValues(uint32_t n) {
  // The old entries are dropped, not carried over, and name pointers obtained from them become
  // invalid. New entries start with an empty name and the value 0.
  delete[] m_namedValues;
  m_namedValues = n > 0 ? new NAMED_VALUE[n] : nullptr;
  m_namedValueCount = n;
}

bool DESC::SetNamedValue(uint32_t i, const char* name, int32_t value) {
  if (i >= m_namedValueCount) return false;
  const char* kept = name ? name : "";
  // Cuts after the first "::" only, so A::B::C is kept as B::C. Searches must use the shortened
  // name.
  if (const char* scope = std::strstr(kept, "::")) kept = scope + 2;
  m_namedValues[i].name = kept;
  m_namedValues[i].value = value;
  return true;
}

bool DESC::FindNamedValue(const char* name, int32_t& value) const {
  if (!name) return false;
  for (uint32_t i = 0; i < m_namedValueCount; ++i)
    if (m_namedValues[i].name == name) {
      value = m_namedValues[i].value;
      return true;
    }
  // The output value is left unchanged when nothing matches.
  return false;
}

const char* DESC::FindNameOfValue(int32_t value) const {
  // The first entry with the value wins. An entry reserved but not filled has the value 0, so a
  // search for 0 can return its empty name.
  for (uint32_t i = 0; i < m_namedValueCount; ++i)
    if (m_namedValues[i].value == value) return m_namedValues[i].name.GetBuffer();
  return nullptr;
}

bool DESC::GetNamedValue(uint32_t i, const char*& name, int32_t& value) const {
  if (i >= m_namedValueCount) return false;
  name = m_namedValues[i].name.GetBuffer();
  value = m_namedValues[i].value;
  return true;
}

int32_t DESC::CheckCommands() const {
  int32_t pairs = 0;
  for (int32_t i = 0; i < m_commandCount; ++i)
    for (int32_t j = i + 1; j < m_commandCount; ++j)
      if (m_commands[i].GetId() == m_commands[j].GetId()) {
        ReportFailure("DESC::CheckCommands: commands %d and %d of %s share the id %d", i, j, GetName(),
                      m_commands[i].GetId());
        ++pairs;
      }
  return pairs;
}

}  // namespace VYN::KCOM
