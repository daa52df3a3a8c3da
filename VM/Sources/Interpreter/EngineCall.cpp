#include "VM/Sources/Interpreter/EngineCall.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "KernelCom/Sources/ComBasis/CallHold.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"
#include "KernelCom/Sources/ComBasis/ScriptWords.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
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

// The class whose method n runs on the object the reference word names:
// the object's own engine class, which may be another than the call names
// (a reference of a base class holding a derived object, a script class's
// object, a wrong cast, damaged byte code). The method runs only when that
// class is the named one or derives from it, or runs the named class's own
// method n (an inherited method shared by unrelated classes): only then
// does the argument block the script pushed have the shape it reads. A
// method the held class lacks or cannot call from a script, or a held
// class of another kind, is a script error naming both classes (null).
// The same class, the usual case, costs one comparison.
KCOM::CLASS_DESCRIPTOR* ClassOfHeldObject(INTERPRETER& t, KCOM::CLASS_DESCRIPTOR& named, int32_t n, uint32_t word) {
  COM_HANDLE* handle = reinterpret_cast<COM_HANDLE*>(Address(word));
  if (handle->GetClassId() == named.GetClassId()) return &named;
  KCOM::COMMUNICATOR* object = handle->IsLoaded() ? handle->GetInstance() : nullptr;
  KCOM::CLASS_DESCRIPTOR* held = object ? object->GetDescriptor(true) : handle->GetClassDescriptor();
  if (held == nullptr) return &named;
  const char* refusal = nullptr;
  if (!IsScriptCallable(*held, n))
    refusal = "which has no such method";
  else if (!held->IsKindOf(named.GetClassId()) && held->GetMethodCallback(n) != named.GetMethodCallback(n))
    refusal = "which is not of that class: it is not called";
  if (refusal == nullptr) return held;
  t.ScriptError(VYN_STRING().Format("engine method %d of class %d (%s) called on an object of class %d (%s), %s", n,
                                    named.GetClassId(), named.GetName().GetBuffer(), held->GetClassId(),
                                    held->GetName().GetBuffer(), refusal));
  return nullptr;
}

// Calls method n on the object whose word the slot holds, through an
// aligned stand-in of the word (the slot is packed script memory): the
// method may re-point self. Answers the word the method left in self.
int32_t CallOnReference(const uint8_t* slot, int32_t n, void* result, void* arguments, uint32_t& self) {
  alignas(COM_INSTANCE) uint8_t storage[sizeof(COM_INSTANCE)];
  std::memcpy(storage, slot, 4);
  const int32_t answer = std::launder(reinterpret_cast<COM_INSTANCE*>(storage))->CallMethod(n, arguments, result);
  self = Word(storage);
  return answer;
}

// A count of handle's object (or null) that a method made for the script
// (a reference result, a re-pointed self) goes into the slot, one of the
// scripts': what the slot came to hold meanwhile (a script event the
// method ran may have bound it) gives its count back, as under an
// assignment. A slot no longer in script memory gives the new count back
// instead: false then.
bool MoveCountIntoSlot(uint8_t* slot, COM_HANDLE* handle) {
  if (!SCRIPT_MEMORY::Contains(slot, 4)) {
    if (handle) handle->Release();
    return false;
  }
  COM_HANDLE* bound = SCRIPT_WORDS::LiveHandle(Word(slot));
  SetWord(slot, handle ? WordOf(handle) : 0);
  SCRIPT_WORDS::AdoptScriptCount(handle);
  if (bound) SCRIPT_WORDS::GiveBackScriptCount(bound);
  return true;
}

// A method that re-pointed self (the stand-in of the script's slot) took a
// count of the new object and gave back one of the object self named,
// which was the slot's count only while the slot still names that object
// (or no longer lies in script memory): a script event the method ran may
// have let go of the slot, or bound it anew, giving the slot's count back
// itself. A count given back that was not the scripts' (another holder's:
// the slot's word was a copy made without its count, or its count went
// already) is made again; the door's hold kept the object until now.
void TakeReboundSelf(uint8_t* slot, COM_HANDLE* object, bool counted, uint32_t self) {
  const bool inScript = SCRIPT_MEMORY::Contains(slot, 4);
  const bool slotsCount = !inScript || Word(slot) == WordOf(object);
  if (counted && !(slotsCount && object->TakeScriptHold())) object->AddReference();
  // The slot's own count went with the method's release.
  if (inScript && slotsCount) SetWord(slot, 0);
  MoveCountIntoSlot(slot, SCRIPT_WORDS::LiveHandle(self));
}

// The result storage a method is given: the script's slot when it is
// aligned for every type a method constructs or stores in a result (texts,
// references and numbers: 4 bytes; wider values are written byte-wise),
// else an aligned copy of its bytes, copied back when the call is over.
class RESULT_STAND_IN {
 public:
  static constexpr uintptr_t ALIGNMENT = 4;
  static_assert(alignof(VYN_STRING) <= ALIGNMENT && alignof(COM_INSTANCE) <= ALIGNMENT);
  RESULT_STAND_IN(uint8_t* slot, int32_t size) : m_slot(slot), m_size(size) {
    if (slot == nullptr || reinterpret_cast<uintptr_t>(slot) % ALIGNMENT == 0) return;
    if (size > static_cast<int32_t>(sizeof(m_bytes))) return;
    std::memcpy(m_bytes, slot, static_cast<size_t>(size));
    m_standsIn = true;
  }
  ~RESULT_STAND_IN() {
    if (m_standsIn) std::memcpy(m_slot, m_bytes, static_cast<size_t>(m_size));
  }
  RESULT_STAND_IN(const RESULT_STAND_IN&) = delete;
  RESULT_STAND_IN& operator=(const RESULT_STAND_IN&) = delete;
  void* Get() { return m_standsIn ? static_cast<void*>(m_bytes) : m_slot; }

 private:
  uint8_t* m_slot;
  int32_t m_size;
  bool m_standsIn = false;
  alignas(16) uint8_t m_bytes[RESULT_STAND_IN_BYTES];
};

// Whether the bytes [a, a + aSize) and [b, b + bSize) share one.
bool Overlap(const uint8_t* a, int32_t aSize, const uint8_t* b, int32_t bSize) {
  return a < b + bSize && b < a + aSize;
}

// The script error of a method whose allocation failed: the class named
// by the call and, when another, the class whose method ran.
void RefuseMemory(INTERPRETER& t, const KCOM::CLASS_DESCRIPTOR& named, const KCOM::CLASS_DESCRIPTOR& runs, int32_t n) {
  VYN_STRING message;
  message.Format("engine method %d of class %d (%s) asked for more memory than there is; its work is not done", n,
                 named.GetClassId(), named.GetName().GetBuffer());
  if (&runs != &named)
    message +=
        VYN_STRING().Format(" (run by the object's class %d, %s)", runs.GetClassId(), runs.GetName().GetBuffer());
  t.ScriptError(message);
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
  // The class whose method n runs: its declaration decides what the result
  // storage must hold and what the thread keeps of the result.
  KCOM::CLASS_DESCRIPTOR* runs = descriptor;
  const bool onObject = !descriptor->IsSingletonClass() && descriptor->IsCommunicatorClass();
  const bool onValue = !descriptor->IsSingletonClass() && !descriptor->IsCommunicatorClass();
  // The object the call runs on, taken from the reference slot before any
  // slot is written (a result slot may lie over the reference slot) and
  // held until the call returns: whatever the method does with the
  // script's slots (an out slot or a reference argument naming the slot
  // that holds the object's only count, a reassignment of self, a result
  // over the slot), the object lives. An object no reference counts (one
  // its database keeps) is left uncounted. With the result over the
  // reference slot the call's self is the hold itself (what a method
  // stores in self then goes with it).
  COM_HANDLE* object = nullptr;
  // The bytes of a value: its engine class's (a script class over a value
  // class has no size of its own).
  const int32_t valueSize = onValue ? descriptor->GetNativeDescriptor()->GetInstanceSize() : 0;
  // A text value, of the text class or of a script class over it.
  const bool onText = valueSize > 0 && descriptor->GetNativeDescriptor()->HasClassId(KCOM::CLASS_ID_STRING_TYPE);
  if (onObject) {
    uint32_t word;
    if (!ObjectReference(t, reference, word)) return;
    runs = ClassOfHeldObject(t, *descriptor, n, word);
    if (!runs) return;
    object = reinterpret_cast<COM_HANDLE*>(Address(word));
  } else if (valueSize > 0) {
    // Every method of a value class with storage runs on the script's
    // value, whatever its method descriptor says: the value must lie in
    // script memory, and a text value's words be sound, its buffer (when
    // it has one) one the machine made for a script's text.
    if (!SCRIPT_MEMORY::Contains(reference, valueSize)) {
      t.ScriptError("engine call on a value outside script memory");
      return;
    }
    if (onText && !SoundString<true>(reference, nullptr)) {
      t.ScriptError("engine call on a text value whose words are damaged or not a text of the scripts");
      return;
    }
  }
  const METHOD_DESCRIPTOR* declared = runs->GetMethodDescriptor(n);
  const RETURN_TYPE_RECORD* returns = declared ? declared->GetReturnType() : nullptr;
  KCOM::CLASS_DESCRIPTOR* returnType = returns ? returns->GetType() : nullptr;
  const bool returnsString = returnType && returnType->HasClassId(KCOM::CLASS_ID_STRING_TYPE);
  const bool returnsReference = returnType && returnType->IsCommunicatorClass();
  // The whole result must fit: a value result writes its full size.
  const int32_t resultSize = declared ? declared->GetResultSize() : METHOD_DESCRIPTOR::DEFAULT_RESULT_SIZE;
  if (result && !SCRIPT_MEMORY::Contains(result, std::max(resultSize, 1))) {
    if (runs == descriptor)
      t.ScriptError("result address outside script memory");
    else
      t.ScriptError(VYN_STRING().Format(
          "result address of engine method %d of class %d (%s), run by the object's class %d (%s), does not hold "
          "its %d bytes in script memory",
          n, descriptor->GetClassId(), descriptor->GetName().GetBuffer(), runs->GetClassId(),
          runs->GetName().GetBuffer(), std::max(resultSize, 1)));
    return;
  }
  // A value is read and changed in place, so a result slot over it would
  // have the method read what it writes (or what the machine marks first).
  if (valueSize > 0 && result && (returnsString || onText) &&
      Overlap(result, std::max(resultSize, 1), reference, valueSize)) {
    t.ScriptError(VYN_STRING().Format(
        "the result slot of engine method %d of class %d (%s) lies over the value it is called on: it is not called",
        n, descriptor->GetClassId(), descriptor->GetName().GetBuffer()));
    return;
  }
  const bool resultOverReference =
      onObject && result && Overlap(result, std::max(resultSize, 1), reference, sizeof(COM_INSTANCE));
  COM_INSTANCE hold = KCOM::HoldAcrossEvents(object);
  if (resultOverReference && hold.IsNull()) {
    t.ScriptError(VYN_STRING().Format(
        "the result slot of engine method %d of class %d (%s) lies over the reference to an object no reference "
        "counts: it is not called",
        n, descriptor->GetClassId(), descriptor->GetName().GetBuffer()));
    return;
  }
  // The slot is the result's: the count its reference held moves to the
  // door's hold, which lets it go when the call returns (a result written
  // over a counted word would keep the object for good).
  if (resultOverReference) BindReference(reference, hold.GetWord(), 0);
  // A reference result is assigned over the reference its slot holds: the
  // slot's count goes, as under an assignment (overwritten, it would keep
  // the object for good), and the object lives until the call returns (an
  // argument may name it). A word whose count no script holds (stale bytes,
  // a byte copy) is only overwritten.
  COM_INSTANCE former;
  if (returnsReference && result && !resultOverReference) {
    const uint32_t word = Word(result);
    COM_HANDLE* held = SCRIPT_WORDS::LiveHandle(word);
    if (held && held->GetScriptHoldCount() > 0) {
      former = KCOM::HoldAcrossEvents(held);
      BindReference(result, word, 0);
    }
  }
  // A reference result is constructed in a stand-in of the machine's own,
  // then bound into the slot, its count the script's: a slot the method
  // leaves unwritten reads as null, never as the word it held before (whose
  // count is not the result's), and what a script event the method runs
  // binds in the slot meanwhile is a reference of its own, which the result
  // is assigned over.
  alignas(16) uint8_t referenceResult[RESULT_STAND_IN_BYTES] = {};
  if (returnsReference && result) SetWord(result, INTERPRETER::WORD_RESERVED);
  if (returnsString && result) {
    // The method constructs the text over the slot: a text the thread still
    // holds there goes first, and a slot left unwritten reads as never made.
    VYN_STRING* text = reinterpret_cast<VYN_STRING*>(result);
    if (t.RemoveLocalStringIfHeld(text))
      INTERPRETER::DestroyString(text);
    SetWord(result, INTERPRETER::WORD_RESERVED);
  }

  try {
    // Script memory is packed: a result slot that is not aligned for what a
    // method constructs or stores there (a text, a reference, a number) is
    // worked on through an aligned stand-in holding its bytes, and the
    // declared result is copied back.
    RESULT_STAND_IN standIn(returnsReference ? nullptr : result, std::max(resultSize, 1));
    void* resultStorage = returnsReference && result ? static_cast<void*>(referenceResult) : standIn.Get();
    const ENGINE_CALL call(t, descriptor->GetClassId(), n);
    const ENGINE_HEAP_REFUSALS_WARNED refusalsWarned;
    if (KCOM::SINGLETON_DESCRIPTOR* singleton = descriptor->AsSingleton()) {
      descriptor->CallMethod(n, singleton->GetInstancePointer(), resultStorage, arguments);
    } else if (resultOverReference) {
      // The slot is the result's now: the call goes through the door's own
      // reference to the object.
      hold.CallMethod(n, arguments, resultStorage);
    } else if (onObject) {
      uint32_t self = WordOf(object);
      CallOnReference(reference, n, resultStorage, arguments, self);
      if (self != WordOf(object)) TakeReboundSelf(reference, object, !hold.IsNull(), self);
    } else {
      descriptor->CallMethod(n, reference, resultStorage, arguments);
    }
  } catch (const std::bad_alloc&) {
    // Memory the method asked for on the script's behalf (a size or count
    // the script gave) that the heap refuses ends the script, not the game.
    RefuseMemory(t, *descriptor, *runs, n);
  } catch (const std::length_error&) {
    RefuseMemory(t, *descriptor, *runs, n);
  }

  // A reference result hands the script its object's word and the count
  // the method gave it, one of the scripts'; a reference bound in the slot
  // while the call ran gives its count back, as under an assignment.
  if (result && returnsReference) {
    COM_HANDLE* handle = SCRIPT_WORDS::LiveHandle(Word(referenceResult));
    if (MoveCountIntoSlot(result, handle) && handle && INTERPRETER::IsDynamicTracking()) t.AddLocalRef(result);
  }
  // A text the method made for the script (its result, or the text value
  // it changed in place) is a text of the scripts.
  if (result && returnsString) {
    t.AddLocalString(reinterpret_cast<VYN_STRING*>(result));
    if (SCRIPT_MEMORY::Contains(result, sizeof(VYN_STRING))) ClaimScriptText(result);
  }
  if (onText && SCRIPT_MEMORY::Contains(reference, sizeof(VYN_STRING))) ClaimScriptText(reference);
}

}  // namespace VYN::VM
