/*
 * Holds what one command declares about itself and turns those declarations into the parameter
 * list a call fills in. A command is built or initialised first, then SetParameter fills its
 * declarations in place, and BuildParameterList later reads them to decide which entries own their
 * data. The declaration array belongs to the command, so pointers handed out by GetParameter last
 * only until the next Init, Clear or destruction.
 */
#include "KernelCom/Sources/OldCom/CommandDesc.h"

#include <cstring>

#include "KernelCom/Sources/OldCom/KrnTypeIds.h"
#include "KernelCom/Sources/OldCom/ParameterArray.h"
#include "KernelCom/Sources/OldCom/TypeManager.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN {

namespace {

void CopyBoundedName(char* destination, int32_t size, const char* name) {
  // Zeroing everything and copying at most size - 1 characters keeps the last byte zero, since
  // strncpy writes no terminator when it cuts a name. A null name becomes an empty one.
  std::memset(destination, 0, static_cast<size_t>(size));
  if (name) std::strncpy(destination, name, static_cast<size_t>(size - 1));
}

}  // namespace

// --------------------------------------------------------- PARAMETER_DESC

PARAMETER_DESC::PARAMETER_DESC() { CopyBoundedName(m_name, NAME_SIZE, "unknown"); }

PARAMETER_DESC::PARAMETER_DESC(int32_t typeId, uint32_t elementCount, int32_t direction)
    : m_typeId(typeId), m_elementCount(elementCount), m_direction(direction) {
  CopyBoundedName(m_name, NAME_SIZE, "unknown");
}

PARAMETER_DESC::PARAMETER_DESC(int32_t typeId, uint32_t elementCount, int32_t direction, const char* name,
                               const char* description) {
  Set(typeId, elementCount, direction, name, description);
}

void PARAMETER_DESC::Set(int32_t typeId, uint32_t elementCount, int32_t direction, const char* name,
                         const char* help) {
  // The report doesn't stop the call: the id is stored below as given, so a caller can't tell from
  // Set that it was refused by the check.
  if (!IsOldTypeId(typeId))
    ReportFailure("PARAMETER_DESC::Set: type 0x%x of parameter %s is not a kernel value type",
                  static_cast<unsigned>(typeId), name ? name : "unknown");
  m_typeId = typeId;
  m_elementCount = elementCount;
  m_direction = direction;
  CopyBoundedName(m_name, NAME_SIZE, name ? name : "unknown");
  m_help = help ? help : "-";
  m_set = true;
}

const char* PARAMETER_DESC::GetTypeName() const { return TYPE_MANAGER::Instance()->GetTypeName(m_typeId); }

void PARAMETER_DESC::GetTypeName(char* buffer) const {
  if (buffer) TYPE_MANAGER::Instance()->GetCommandName(m_typeId, buffer);
}

// ----------------------------------------------------------- COMMAND_DESC

COMMAND_DESC::COMMAND_DESC() { CopyBoundedName(m_name, NAME_SIZE, nullptr); }

COMMAND_DESC::COMMAND_DESC(int32_t commandId) : m_id(commandId), m_flags(0) {
  CopyBoundedName(m_name, NAME_SIZE, nullptr);
}

COMMAND_DESC::COMMAND_DESC(int32_t commandId, int32_t parameterCount, PARAMETER_DESC* parameters)
    : m_id(commandId), m_flags(0) {
  CopyBoundedName(m_name, NAME_SIZE, nullptr);
  // Ownership passes in either case: an array that comes with a count of zero or less is freed at
  // once, and the command keeps no declarations.
  if (parameters != nullptr && parameterCount > 0) {
    m_parameters = parameters;
    m_parameterCount = parameterCount;
  } else {
    delete[] parameters;
  }
}

void COMMAND_DESC::Init(int32_t commandId, int32_t parameterCount) {
  // Earlier declarations go first, so Init may be called again on the same command. Name, help
  // text and flags are left as they were; a default command therefore keeps its flags of 8.
  delete[] m_parameters;
  m_parameters = nullptr;
  m_id = commandId;
  m_parameterCount = parameterCount > 0 ? parameterCount : 0;
  if (m_parameterCount > 0) m_parameters = new PARAMETER_DESC[static_cast<size_t>(m_parameterCount)];
  m_enabled = 1;
}

void COMMAND_DESC::SetParameter(int32_t index, int32_t typeId, uint32_t elementCount, int32_t direction,
                                const char* name, const char* help) {
  if (index < 0 || index >= m_parameterCount) {
    ReportFailure("COMMAND_DESC::SetParameter: command %d has no parameter %d (%d parameters)", m_id, index,
                  m_parameterCount);
    return;
  }
  m_parameters[index].Set(typeId, elementCount, direction, name, help);
}

void COMMAND_DESC::SetName(const char* name) { CopyBoundedName(m_name, NAME_SIZE, name); }

void COMMAND_DESC::Clear() {
  // Id, name, flags and the enabled mark survive. Resetting pointer and count together keeps
  // GetParameter answering null and makes a second Clear harmless.
  delete[] m_parameters;
  m_parameters = nullptr;
  m_parameterCount = 0;
  m_help.FreeBuffer();
}

const char* COMMAND_DESC::CopyName(char* buffer) const {
  // The whole array is copied, padding included, so the buffer needs 32 bytes even for a short
  // name.
  if (buffer) std::memcpy(buffer, m_name, NAME_SIZE);
  return m_name + std::strlen(m_name) + 1;
}

const PARAMETER_DESC* COMMAND_DESC::GetParameter(int32_t i) const {
  return i >= 0 && i < m_parameterCount ? &m_parameters[i] : nullptr;
}

// Only an input after an output fails: in, out, in gives false. A direction other than 0 or 1
// counts as neither and is passed over.
bool COMMAND_DESC::IsParameterOrderValid() const {
  bool outputSeen = false;
  for (int32_t i = 0; i < m_parameterCount; ++i) {
    if (m_parameters[i].IsOutput())
      outputSeen = true;
    else if (outputSeen && m_parameters[i].IsInput())
      return false;
  }
  return true;
}

int32_t COMMAND_DESC::GetInputCount() const {
  int32_t n = 0;
  for (int32_t i = 0; i < m_parameterCount; ++i)
    if (m_parameters[i].IsInput()) ++n;
  return n;
}

int32_t COMMAND_DESC::GetOutputCount() const {
  int32_t n = 0;
  for (int32_t i = 0; i < m_parameterCount; ++i)
    if (m_parameters[i].IsOutput()) ++n;
  return n;
}

const PARAMETER_DESC* COMMAND_DESC::GetOutputParameter(int32_t i) const {
  const int32_t outputs = GetOutputCount();
  if (i < 0 || i >= outputs) return nullptr;
  // Counts back from the end, which finds outputs only if they all come last. With five
  // declarations, two of them outputs, i = 0 gives position 5 - 2 + 0 = 3.
  return GetParameter(m_parameterCount - outputs + i);
}

void COMMAND_DESC::BuildParameterList(PARAMETER_ARRAY& out) const {
  out.Clear();
  out.Resize(m_parameterCount);
  bool owned = true;
  for (int32_t i = 0; i < m_parameterCount; ++i) {
    const PARAMETER_DESC& declaration = m_parameters[i];
    // Once false, this stays false for the remaining entries. For int in, char[256] in, int in the
    // entries are owned, borrowed, borrowed, although the third is a single input again.
    if (!declaration.IsInput() || declaration.GetElementCount() >= 2) owned = false;
    if (!out.InitEntry(i, &declaration, owned ? PARAMETER::OWNED : PARAMETER::BORROWED)) {
      out.Clear();
      return;
    }
  }
}

PARAMETER_ARRAY* COMMAND_DESC::BuildParameterList() const {
  // The caller gets a list even when an entry could not be made; it is then empty, just as for a
  // command without parameters.
  auto* list = new PARAMETER_ARRAY();
  BuildParameterList(*list);
  return list;
}

}  // namespace VYN
