/*
 * Answers ancestry questions and creates objects from static class records, each linked to its
 * base and ending at OBJECT.
 */
#include "Platform/Sources/App/RuntimeClass.h"

namespace VYN::PLATFORM {

constinit const RUNTIME_CLASS OBJECT::s_runtimeClass = {"OBJECT", sizeof(OBJECT), nullptr, nullptr};

OBJECT* RUNTIME_CLASS::CreateObject() const {
  return createObject != nullptr ? createObject() : nullptr;
}

// Follows the base links and compares record addresses, not names: WINDOW's record, then OBJECT's,
// then null.
bool RUNTIME_CLASS::IsDerivedFrom(const RUNTIME_CLASS* other) const {
  if (other == nullptr) return false;
  for (const RUNTIME_CLASS* current = this; current != nullptr; current = current->baseClass) {
    if (current == other) return true;
  }
  return false;
}

const RUNTIME_CLASS* OBJECT::GetRuntimeClass() const { return &s_runtimeClass; }

bool OBJECT::IsKindOf(const RUNTIME_CLASS* runtimeClass) const {
  return GetRuntimeClass()->IsDerivedFrom(runtimeClass);
}

}  // namespace VYN::PLATFORM
