#pragma once
// Descriptor of a class with one instance (the kernel, the 3D engine, the
// script manager and the like). The descriptor owns the instance: it creates
// it on first demand with the class's construct method, destroys it on
// request with the destruct method, and keeps the global variable that
// publishes it up to date. Singleton classes are static classes: their
// methods need no object and calls on them go to the one instance.

#include <cstdint>

#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"

namespace VYN::KCOM {

class SINGLETON_DESCRIPTOR : public CLASS_DESCRIPTOR {
 public:
  SINGLETON_DESCRIPTOR(const VYN_STRING& name, int32_t classId, const char* classGuid, int32_t instanceSize,
                       INIT_FUNCTION initFunction, const VYN_STRING& description, CLASS_DESCRIPTOR* parent);
  // Leaves an instance that still exists alone.
  ~SINGLETON_DESCRIPTOR() override = default;

  bool IsStaticClass() const override { return true; }
  bool IsSingletonClass() const override { return true; }
  SINGLETON_DESCRIPTOR* AsSingleton() override { return this; }

  // The instance, created first when there is none. The instance is stored
  // before its construct callback runs, so a request made from inside that
  // callback receives the instance under construction. A class not yet set
  // up (Init) is set up first; one that has no construct method even then
  // makes no instance: null, warned naming the class.
  void* GetInstance();
  // The instance or null, never creating it.
  void* GetInstancePointer() const { return m_instance; }
  bool HasInstance() const { return m_instance != nullptr; }
  // Destroys the instance: 1 when there was one, 0 otherwise.
  int32_t DeleteInstance();

  int32_t GetGlobalVariableKey() const { return m_globalVariableKey; }
  void SetGlobalVariableKey(int32_t key) { m_globalVariableKey = key; }

 private:
  void PublishInstance();

  void* m_instance = nullptr;
  int32_t m_globalVariableKey = 0;
};

}  // namespace VYN::KCOM

namespace VYN {

// First descriptor of the list with the class id, when it is a singleton
// class; null otherwise.
KCOM::SINGLETON_DESCRIPTOR* FindSingletonDescriptor(int32_t classId);
// First descriptor of the list whose name equals the text, when it is a
// singleton class; null otherwise.
KCOM::SINGLETON_DESCRIPTOR* FindSingletonDescriptorByName(const VYN_STRING& text);

// Calls on the current instance of a singleton class found by name; none of
// them creates the instance. When the class is not found, has no instance or
// (by name) has no method of that name, nothing is called and 0 is answered.
int32_t CallSingletonMethod(const VYN_STRING& className, int32_t methodNumber, void* result, void* arguments);
int32_t CallSingletonMethodWithStack(const VYN_STRING& className, int32_t methodNumber, void* result,
                                     EXEC_STACK& stack);
int32_t CallSingletonMethodByName(const VYN_STRING& className, const VYN_STRING& methodName, void* result,
                                  void* arguments);

}  // namespace VYN
