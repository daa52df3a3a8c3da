#include "VM/Sources/Interpreter/EngineCall.h"

#include <algorithm>
#include <new>

#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "VM/Sources/Interpreter/InstructionFamilies.h"

namespace VYN::VM {

ENGINE_CALL::ENGINE_CALL(const INTERPRETER& thread, int32_t classId, int32_t method)
    : m_thread(thread), m_classId(classId), m_method(method), m_outer(s_current) {
  s_current = this;
}

ENGINE_CALL::~ENGINE_CALL() { s_current = m_outer; }

VYN_STRING ENGINE_CALL::Describe() {
  if (s_current == nullptr) return VYN_STRING("An engine method called by the engine");
  return VYN_STRING().Format("Script %s, engine class %d, method %d", s_current->m_thread.GetName().GetBuffer(),
                             s_current->m_classId, s_current->m_method);
}

bool IsScriptCallable(const KCOM::CLASS_DESCRIPTOR& descriptor, int32_t n) {
  switch (n) {
    case KCOM::METHOD_CONSTRUCT:
    case KCOM::METHOD_DESTRUCT:
    case KCOM::METHOD_UPDATE:
    case KCOM::METHOD_UPDATE2:
    case KCOM::METHOD_RESTORE_VTABLE: return false;
    default: return n >= 0 && n < descriptor.GetMethodCount() && descriptor.GetMethodCallback(n) != nullptr;
  }
}

namespace {

using namespace OPERAND;

// The reference at address must name an object: no address, null, a fill
// pattern or a word that is no handle is a script error.
bool ObjectReference(INTERPRETER& t, uint8_t* address, uint32_t& word) {
  if (!address) {
    t.ScriptError("engine call without a reference");
    return false;
  }
  if (!ReadReferenceWord(t, address, word)) return false;
  if (word == 0) t.ScriptError("engine call on a reference to no object");
  return word != 0;
}

// The object a reference holds may be of another class than the call names
// (a reference of a base class, a wrong cast, damaged byte code): a method
// the object's own class lacks or cannot call from a script is a script
// error naming both classes. The same class, the usual case, costs one
// comparison.
bool CallableOnHeldObject(INTERPRETER& t, const KCOM::CLASS_DESCRIPTOR& named, int32_t n, uint32_t word) {
  const COM_HANDLE* handle = reinterpret_cast<const COM_HANDLE*>(Address(word));
  if (handle->GetClassId() == named.GetClassId()) return true;
  const KCOM::CLASS_DESCRIPTOR* held = handle->GetClassDescriptor();
  if (held == nullptr || IsScriptCallable(*held, n)) return true;
  t.ScriptError(VYN_STRING().Format(
      "engine method %d of class %d (%s) called on an object of class %d (%s), which has no such method", n,
      named.GetClassId(), named.GetName().GetBuffer(), held->GetClassId(), held->GetName().GetBuffer()));
  return false;
}

// Calls method n on the object referred to by the slot. The method gets
// the slot itself as self (it may reassign the reference); a slot that is
// not aligned for a reference is worked on through an aligned copy.
int32_t CallOnReference(uint8_t* slot, int32_t n, void* result, void* arguments) {
  if (reinterpret_cast<uintptr_t>(slot) % alignof(COM_INSTANCE) == 0)
    return std::launder(reinterpret_cast<COM_INSTANCE*>(slot))->CallMethod(n, arguments, result);
  alignas(COM_INSTANCE) unsigned char storage[sizeof(COM_INSTANCE)];
  std::memcpy(storage, slot, 4);
  const int32_t answer = std::launder(reinterpret_cast<COM_INSTANCE*>(storage))->CallMethod(n, arguments, result);
  std::memcpy(slot, storage, 4);
  return answer;
}

}  // namespace

void CallEngineMethod(INTERPRETER& t, KCOM::CLASS_DESCRIPTOR* descriptor, int32_t n, uint8_t* reference,
                      uint8_t* result, uint8_t* arguments) {
  if (!IsScriptCallable(*descriptor, n)) {
    const bool exists = n >= 0 && n < descriptor->GetMethodCount();
    t.ScriptError(VYN_STRING().Format(
        !exists                              ? "engine method %d of class %d (%s) does not exist"
        : descriptor->GetMethodCallback(n) ? "engine method %d of class %d (%s) takes the object itself, not a "
                                               "script's reference or value: it is not called"
                                             : "engine method %d of class %d (%s) has no callback",
        n, descriptor->GetClassId(), descriptor->GetName().GetBuffer()));
    return;
  }
  const METHOD_DESCRIPTOR* declared = descriptor->GetMethodDescriptor(n);
  const RETURN_TYPE_RECORD* returns = declared ? declared->GetReturnType() : nullptr;
  KCOM::CLASS_DESCRIPTOR* returnType = returns ? returns->GetType() : nullptr;
  const bool returnsString = returnType && returnType->HasClassId(KCOM::CLASS_ID_STRING_TYPE);
  const bool returnsReference = returnType && returnType->IsCommunicatorClass();
  // The whole result must fit: a value result writes its full size.
  const int32_t resultSize = declared ? declared->GetResultSize() : METHOD_DESCRIPTOR::DEFAULT_RESULT_SIZE;
  if (result && !SCRIPT_MEMORY::Contains(result, std::max(resultSize, 1))) {
    t.ScriptError("result address outside script memory");
    return;
  }
  if (returnsString && result) {
    // The method constructs the text over the slot: a text the thread still
    // holds there goes first, and a slot left unwritten reads as never made.
    VYN_STRING* text = reinterpret_cast<VYN_STRING*>(result);
    if (t.RemoveLocalStringIfHeld(text))
      INTERPRETER::DestroyString(text);
    SetWord(result, INTERPRETER::WORD_RESERVED);
  }

  {
    const ENGINE_CALL call(t, descriptor->GetClassId(), n);
    if (descriptor->IsSingletonClass()) {
      auto* singleton = static_cast<KCOM::SINGLETON_DESCRIPTOR*>(descriptor);
      descriptor->CallMethod(n, singleton->GetInstancePointer(), result, arguments);
    } else if (descriptor->IsCommunicatorClass()) {
      uint32_t word;
      if (!ObjectReference(t, reference, word) || !CallableOnHeldObject(t, *descriptor, n, word)) return;
      CallOnReference(reference, n, result, arguments);
    } else {
      const int32_t size = descriptor->GetInstanceSize() > 0 ? descriptor->GetInstanceSize() : 1;
      const bool needsObject = !descriptor->IsStaticClass() && !declared->IsStatic();
      if (needsObject && !SCRIPT_MEMORY::Contains(reference, size)) {
        t.ScriptError("engine call on a value outside script memory");
        return;
      }
      descriptor->CallMethod(n, reference, result, arguments);
    }
  }

  if (result && returnsReference && INTERPRETER::IsDynamicTracking()) {
    const uint32_t word = Word(result);
    if (word != 0 && COM_HANDLE::IsHandleAddress(Address(word))) t.AddLocalRef(result);
  }
  if (result && returnsString) t.AddLocalString(reinterpret_cast<VYN_STRING*>(result));
}

}  // namespace VYN::VM
