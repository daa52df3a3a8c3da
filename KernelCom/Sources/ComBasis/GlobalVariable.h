#pragma once
// Global variables: a numeric key and a name under which the one instance of
// a singleton class can be reached. Each singleton class registers its
// variable from its init function; the singleton descriptor keeps the value
// up to date as it creates and destroys the instance, and the script machine
// pushes the object of a variable by key. Records are never removed.

#include <cstdint>

#include "KernelCom/Sources/ComBasis/ComTypes.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {

class GLOBAL_VARIABLE {
 public:
  GLOBAL_VARIABLE(int32_t key, const VYN_STRING& name, KCOM::CLASS_DESCRIPTOR* type, void* value)
      : m_key(key), m_name(name), m_type(type), m_value(value) {}
  GLOBAL_VARIABLE(const GLOBAL_VARIABLE&) = delete;
  GLOBAL_VARIABLE& operator=(const GLOBAL_VARIABLE&) = delete;

  int32_t GetKey() const { return m_key; }
  const VYN_STRING& GetName() const { return m_name; }
  KCOM::CLASS_DESCRIPTOR* GetType() const { return m_type; }
  void* GetValue() const { return m_value; }
  void SetValue(void* value) { m_value = value; }

  // The value when set; otherwise, for a type of nonzero value size that is a
  // singleton class, the instance its descriptor holds (never creating it);
  // otherwise null.
  void* GetObjectPointer() const;

 private:
  int32_t m_key;
  VYN_STRING m_name;
  KCOM::CLASS_DESCRIPTOR* m_type;
  void* m_value;
};

// Appends a variable and answers its index. A type that is a static class
// (a singleton) takes the key as its global-variable key.
int32_t RegisterGlobalVariable(int32_t key, const VYN_STRING& name, KCOM::CLASS_DESCRIPTOR* type, void* value);
// The first variable registered with the key, or null.
GLOBAL_VARIABLE* FindGlobalVariable(int32_t key);
// The first variable whose name equals the text exactly, or null.
GLOBAL_VARIABLE* FindGlobalVariableByName(const VYN_STRING& name);
// The variable at an index, null outside the list.
GLOBAL_VARIABLE* GetGlobalVariable(int32_t index);
int32_t GetGlobalVariableCount();

}  // namespace VYN
