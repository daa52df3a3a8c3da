/*
 * Creates, publishes and destroys the one instance a singleton class descriptor owns, and finds
 * such descriptors by class id or name. GetInstance sets the class up if needed, then allocates,
 * constructs and publishes; DeleteInstance destructs, frees and publishes null. The calls by class
 * name work only on an instance that exists already, so GetInstance must have run before them.
 */
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"

#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/GlobalVariable.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::KCOM {

SINGLETON_DESCRIPTOR::SINGLETON_DESCRIPTOR(const VYN_STRING& name, int32_t classId, const char* classGuid,
                                           int32_t instanceSize, INIT_FUNCTION initFunction,
                                           const VYN_STRING& description, CLASS_DESCRIPTOR* parent)
    : CLASS_DESCRIPTOR(name, classId, classGuid, instanceSize, initFunction, description, parent, POOL_FROM_HEAP,
                       1) {}

void SINGLETON_DESCRIPTOR::PublishInstance() {
  // Key 0 means that the class has no global variable. Otherwise the current m_instance is
  // written, so callers must change that field before they call this; a key that finds no variable
  // is passed over.
  if (m_globalVariableKey == 0) return;
  if (GLOBAL_VARIABLE* variable = FindGlobalVariable(m_globalVariableKey)) variable->SetValue(m_instance);
}

void* SINGLETON_DESCRIPTOR::GetInstance() {
  if (m_instance != nullptr) return m_instance;
  // A class asked for before the start-up set it up gets its construct
  // method from its init function now; one that still has none makes no
  // instance (its memory would be no object of the class).
  if (GetMethodCallback(METHOD_CONSTRUCT) == nullptr) Init();
  if (GetMethodCallback(METHOD_CONSTRUCT) == nullptr) {
    LogWarning("SINGLETON_DESCRIPTOR::GetInstance : class %d (%s) has no construct method; no instance is made",
               GetClassId(), GetName().GetBuffer());
    return nullptr;
  }
  m_instance = AllocateInstance();
  CallMethod(METHOD_CONSTRUCT, m_instance, nullptr, nullptr);
  // Published only after the construct method has returned, so this step does not put a half-built
  // object into the global variable.
  PublishInstance();
  return m_instance;
}

int32_t SINGLETON_DESCRIPTOR::DeleteInstance() {
  if (m_instance == nullptr) return 0;
  // m_instance stays set while the destruct method runs: a GetInstance call made from inside it
  // receives the same object instead of creating a second one.
  void* instance = m_instance;
  {
    // The block limits this guard to the destruct call; it has ended by the time the memory is
    // freed.
    const COM_HANDLE::DESTROYING destroying;
    CallMethod(METHOD_DESTRUCT, instance, nullptr, nullptr);
  }
  FreeInstance(instance);
  m_instance = nullptr;
  PublishInstance();
  return 1;
}

}  // namespace VYN::KCOM

namespace VYN {

KCOM::SINGLETON_DESCRIPTOR* FindSingletonDescriptor(int32_t classId) {
  for (KCOM::CLASS_DESCRIPTOR* descriptor : GetClassDescriptorList()) {
    if (descriptor->GetClassId() != classId) continue;
    return descriptor->AsSingleton();
  }
  return nullptr;
}

KCOM::SINGLETON_DESCRIPTOR* FindSingletonDescriptorByName(const VYN_STRING& text) {
  for (KCOM::CLASS_DESCRIPTOR* descriptor : GetClassDescriptorList()) {
    if (descriptor->GetName() != text) continue;
    return descriptor->AsSingleton();
  }
  return nullptr;
}

int32_t CallSingletonMethod(const VYN_STRING& className, int32_t methodNumber, void* result, void* arguments) {
  KCOM::SINGLETON_DESCRIPTOR* descriptor = FindSingletonDescriptorByName(className);
  // Tested here because the call below passes GetInstancePointer, which would otherwise hand the
  // method a null object.
  if (descriptor == nullptr || !descriptor->HasInstance()) return 0;
  return descriptor->CallMethod(methodNumber, descriptor->GetInstancePointer(), result, arguments);
}

int32_t CallSingletonMethodWithStack(const VYN_STRING& className, int32_t methodNumber, void* result,
                                     EXEC_STACK& stack) {
  KCOM::SINGLETON_DESCRIPTOR* descriptor = FindSingletonDescriptorByName(className);
  if (descriptor == nullptr || !descriptor->HasInstance()) return 0;
  // Differs from CallSingletonMethod only in where the arguments come from: the execution stack
  // rather than an argument block.
  return descriptor->CallWithStack(methodNumber, descriptor->GetInstancePointer(), result, stack);
}

int32_t CallSingletonMethodByName(const VYN_STRING& className, const VYN_STRING& methodName, void* result,
                                  void* arguments) {
  KCOM::SINGLETON_DESCRIPTOR* descriptor = FindSingletonDescriptorByName(className);
  if (descriptor == nullptr || !descriptor->HasInstance()) return 0;
  // The index found by name serves directly as the method number; a negative one means that the
  // class has no such method.
  const int32_t methodNumber = descriptor->FindMethodIndex(methodName);
  if (methodNumber < 0) return 0;
  return descriptor->CallMethod(methodNumber, descriptor->GetInstancePointer(), result, arguments);
}

}  // namespace VYN
