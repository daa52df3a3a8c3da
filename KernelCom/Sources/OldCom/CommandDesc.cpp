#include "KernelCom/Sources/OldCom/CommandDesc.h"

#include <cstring>

#include "KernelCom/Sources/OldCom/KrnTypeIds.h"
#include "KernelCom/Sources/OldCom/ParameterArray.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN {

namespace {

void CopyBoundedName(char* destination, int32_t size, const char* name) {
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

void PARAMETER_DESC::Set(int32_t typeId, uint32_t elementCount, int32_t direction, const char* name,
                         const char* help) {
  m_typeId = typeId;
  m_elementCount = elementCount;
  m_direction = direction;
  CopyBoundedName(m_name, NAME_SIZE, name ? name : "unknown");
  m_help = help ? help : "-";
}

// ----------------------------------------------------------- COMMAND_DESC

COMMAND_DESC::COMMAND_DESC() { CopyBoundedName(m_name, NAME_SIZE, nullptr); }

void COMMAND_DESC::Init(int32_t commandId, int32_t parameterCount) {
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
  if ((typeId & KRN::KRN_TYPE_BIT) == 0)
    ReportFailure("COMMAND_DESC::SetParameter: parameter %d of command %d has type 0x%x, not a kernel value type",
                  index, m_id, static_cast<unsigned>(typeId));
  m_parameters[index].Set(typeId, elementCount, direction, name, help);
}

void COMMAND_DESC::SetName(const char* name) { CopyBoundedName(m_name, NAME_SIZE, name); }

void COMMAND_DESC::Clear() {
  delete[] m_parameters;
  m_parameters = nullptr;
  m_parameterCount = 0;
  m_help.FreeBuffer();
}

void COMMAND_DESC::CopyName(char* buffer) const {
  if (buffer) std::memcpy(buffer, m_name, NAME_SIZE);
}

const PARAMETER_DESC* COMMAND_DESC::GetParameter(int32_t i) const {
  return i >= 0 && i < m_parameterCount ? &m_parameters[i] : nullptr;
}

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
  return GetParameter(m_parameterCount - outputs + i);
}

void COMMAND_DESC::BuildParameterList(PARAMETER_ARRAY& out) const {
  out.Clear();
  out.Resize(m_parameterCount);
  bool owned = true;
  for (int32_t i = 0; i < m_parameterCount; ++i) {
    const PARAMETER_DESC& declaration = m_parameters[i];
    if (!declaration.IsInput() || declaration.GetElementCount() >= 2) owned = false;
    out.InitEntry(i, &declaration, owned ? PARAMETER::OWNED : PARAMETER::BORROWED);
  }
}

}  // namespace VYN
