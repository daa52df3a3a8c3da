/*
 * Keeps a process-wide list of variables in registration order, found again by key, name or index.
 * Lookups scan from the front, so an earlier entry hides a later one with the same key or name. A
 * variable without a value of its own falls back on its type's singleton.
 */
#include "KernelCom/Sources/ComBasis/GlobalVariable.h"

#include <vector>

#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"

namespace VYN {

namespace {

std::vector<GLOBAL_VARIABLE*>& GetVariables() {
  static auto* variables = new std::vector<GLOBAL_VARIABLE*>();
  return *variables;
}

}  // namespace

void* GLOBAL_VARIABLE::GetObjectPointer() const {
  if (m_value != nullptr) return m_value;
  // The singleton test also guards the call below, which goes through that pointer.
  if (m_type == nullptr || m_type->GetValueSize() == 0 || m_type->AsSingleton() == nullptr) return nullptr;
  return m_type->AsSingleton()->GetInstancePointer();
}

int32_t RegisterGlobalVariable(int32_t key, const VYN_STRING& name, KCOM::CLASS_DESCRIPTOR* type, void* value) {
  auto& variables = GetVariables();
  variables.push_back(new GLOBAL_VARIABLE(key, name, type, value));
  if (type != nullptr && type->IsStaticClass() && type->AsSingleton() != nullptr)
    type->AsSingleton()->SetGlobalVariableKey(key);
  // The new entry is last, so its index is the size minus one: 0 for the first registration.
  return static_cast<int32_t>(variables.size()) - 1;
}

GLOBAL_VARIABLE* FindGlobalVariable(int32_t key) {
  for (GLOBAL_VARIABLE* variable : GetVariables())
    if (variable->GetKey() == key) return variable;
  return nullptr;
}

GLOBAL_VARIABLE* FindGlobalVariableByName(const VYN_STRING& name) {
  for (GLOBAL_VARIABLE* variable : GetVariables())
    if (variable->GetName() == name) return variable;
  return nullptr;
}

GLOBAL_VARIABLE* GetGlobalVariable(int32_t index) {
  const auto& variables = GetVariables();
  if (index < 0 || index >= static_cast<int32_t>(variables.size())) return nullptr;
  return variables[index];
}

int32_t GetGlobalVariableCount() { return static_cast<int32_t>(GetVariables().size()); }

}  // namespace VYN
