// Group 60: engine methods called by class id and method number, engine
// objects created into and deleted from references, and the engine object
// of a script-class instance.
//
// The call block a script pushes is [reference address][result address]
// [arguments]; the arguments already have the layout of an argument block,
// so the engine method receives their address on the script stack (released
// but not overwritten while the call lasts), never a copy. A class id
// without descriptor, a method number outside its class and an argument
// block outside script memory are script errors; the call itself, with its
// own refusals, is CallEngineMethod's (EngineCall.h).

#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "VM/Sources/Class/ClassVm.h"
#include "VM/Sources/Class/MethodVm.h"
#include "VM/Sources/Class/VmDescriptor.h"
#include "VM/Sources/Interpreter/EngineCall.h"
#include "VM/Sources/Interpreter/InstructionFamilies.h"

#include <cstring>
#include <vector>

namespace VYN::VM {

namespace EngineCallOps {
using namespace OPERAND;

KCOM::CLASS_DESCRIPTOR* Descriptor(INTERPRETER& t, int32_t classId) {
  KCOM::CLASS_DESCRIPTOR* descriptor = FindClassDescriptor(classId);
  if (!descriptor) t.ScriptError("engine class that does not exist");
  return descriptor;
}

enum : int32_t { KIND_LOCAL = 1, KIND_ATTRIBUTE = 2 };

void Track(INTERPRETER& t, uint8_t* slot, int32_t kind) {
  if (!INTERPRETER::IsDynamicTracking()) return;
  if (kind == KIND_LOCAL) t.AddLocalRef(slot);
  if (kind == KIND_ATTRIBUTE) t.AddAttribRef(slot);
}
void Forget(INTERPRETER& t, uint8_t* slot, int32_t kind) {
  if (!INTERPRETER::IsDynamicTracking()) return;
  if (kind == KIND_LOCAL) t.RemoveLocalRef(slot);
  if (kind == KIND_ATTRIBUTE) t.RemoveAttribRef(slot);
}

// A new reference to handle's object constructed in slot. A slot that
// still names an object (byte code that makes a second object into the same
// word) lets go of it first, as an assignment does: overwritten, its count
// would stay with no word left to give it back, and the object would live
// until the program ends. A fill pattern, null or a word that names no
// object is only overwritten.
void ConstructReference(INTERPRETER& t, uint8_t* slot, COM_HANDLE* handle) {
  uint32_t former = Word(slot);
  if (former == INTERPRETER::WORD_RESERVED || former == INTERPRETER::WORD_RELEASED ||
      !COM_HANDLE::IsHandleAddress(Address(former)))
    former = 0;
  if (former != 0 && former != WordOf(handle)) {
    const COM_HANDLE* held = reinterpret_cast<const COM_HANDLE*>(Address(former));
    LogWarning("In %s: a new engine object made into a reference that still names object %d_%d: that reference "
               "is released first (thread %s)",
               t.GetErrorPlace().GetBuffer(), held->GetClassId(), held->GetObjectId(), t.GetName().GetBuffer());
  }
  BindReference(slot, former, WordOf(handle));
}

// The argument stand-in as script memory for the scope (none when empty).
class ARGUMENT_WINDOW {
 public:
  explicit ARGUMENT_WINDOW(const std::vector<uint8_t>& standIn) : m_open(!standIn.empty()) {
    if (m_open) SCRIPT_MEMORY::OpenWindow(standIn.data(), static_cast<int32_t>(standIn.size()));
  }
  ~ARGUMENT_WINDOW() {
    if (m_open) SCRIPT_MEMORY::CloseWindow();
  }
  ARGUMENT_WINDOW(const ARGUMENT_WINDOW&) = delete;
  ARGUMENT_WINDOW& operator=(const ARGUMENT_WINDOW&) = delete;

 private:
  bool m_open;
};

// 60.0: class id, method number, argument bytes.
void Call(INTERPRETER& t) {
  const int32_t classId = S32(t, 4);
  const int32_t method = S32(t, 8);
  const int32_t n = S32(t, 12);
  KCOM::CLASS_DESCRIPTOR* descriptor = Descriptor(t, classId);
  if (!descriptor) return;
  if (method < 0 || method >= descriptor->GetMethodCount()) {
    t.ScriptError("engine method that does not exist");
    return;
  }
  if (n < 0 || t.m_sp - t.m_stackBase < 8 + static_cast<int64_t>(n)) {
    t.ScriptError("call block beyond the stack");
    return;
  }
  uint8_t* arguments = n > 0 ? t.m_sp - n : nullptr;
  if (arguments && !SCRIPT_MEMORY::Contains(arguments, n)) {
    t.ScriptError("argument block outside script memory");
    return;
  }
  uint8_t* result = Address(Word(t.m_sp - n - 4));
  uint8_t* reference = Address(Word(t.m_sp - n - 8));
  // A method reads its arguments by its own shape, which may pass the bytes
  // the script pushed: on the stack it reads the stack's stale bytes, but
  // near the stack's top such a read would pass the block's end. There the
  // arguments go to a stand-in with room of zeros after them.
  // The stand-in holds the script's words: script memory while the call
  // lasts, as the stack would be (the engine takes a text or an address
  // there by the rules of a script's words).
  std::vector<uint8_t> standIn;
  if (arguments && t.m_stackBase + t.m_stackSize - (arguments + n) < ARGUMENT_READ_ROOM) {
    standIn.assign(static_cast<size_t>(n) + ARGUMENT_READ_ROOM, 0);
    std::memcpy(standIn.data(), arguments, static_cast<size_t>(n));
    arguments = standIn.data();
  }
  if (!t.Release(n + 8)) return;
  const ARGUMENT_WINDOW window(standIn);
  CallEngineMethod(t, descriptor, method, reference, result, arguments);
}

// A class that 60.1 and 60.2 may make or delete in a script's slot: a
// singleton class (or a script class over one) has one instance, the
// engine's, whose construction and destruction take engine memory; naming
// one is a script error.
KCOM::CLASS_DESCRIPTOR* MadeInPlace(INTERPRETER& t, int32_t classId, const char* what) {
  KCOM::CLASS_DESCRIPTOR* descriptor = Descriptor(t, classId);
  if (descriptor && descriptor->IsSingletonClass()) {
    t.ScriptError(VYN_STRING().Format("%s of class %d (%s), a singleton class: its one instance is the engine's", what,
                                      classId, descriptor->GetName().GetBuffer()));
    return nullptr;
  }
  return descriptor;
}

// Construction or destruction (method n, when the class has one) of a value
// of a class that is no communicator class, in place.
void CallOnValue(INTERPRETER& t, KCOM::CLASS_DESCRIPTOR* descriptor, uint8_t* slot, int32_t n) {
  if (!SCRIPT_MEMORY::Contains(slot, descriptor->GetInstanceSize() > 0 ? descriptor->GetInstanceSize() : 1)) {
    t.ScriptError("engine value outside script memory");
    return;
  }
  if (descriptor->GetMethodCallback(n)) descriptor->CallMethod(n, slot, nullptr, nullptr);
}

// 60.1: class id, kind. The destination is fresh space (its former
// content is overwritten), or a reference that lets go of its object first.
void Create(INTERPRETER& t) {
  uint8_t block[8];
  if (!t.Pop(block, 8)) return;
  uint8_t* slot = Address(Word(block));
  KCOM::CLASS_DESCRIPTOR* descriptor = MadeInPlace(t, S32(t, 4), "create");
  if (!descriptor) return;
  if (KCOM::COMMUNICATOR_DESCRIPTOR* communicator = KCOM::AsCommunicatorDescriptor(descriptor)) {
    if (!SCRIPT_MEMORY::Contains(slot, 4)) {
      t.ScriptError("reference outside script memory");
      return;
    }
    COM_HANDLE* handle = communicator->CreateInstance();
    ConstructReference(t, slot, handle);
    Track(t, slot, S32(t, 8));
    return;
  }
  CallOnValue(t, descriptor, slot, KCOM::METHOD_CONSTRUCT);
}

// 60.2: class id, kind.
void Delete(INTERPRETER& t) {
  uint8_t block[8];
  if (!t.Pop(block, 8)) return;
  uint8_t* slot = Address(Word(block));
  KCOM::CLASS_DESCRIPTOR* descriptor = MadeInPlace(t, S32(t, 4), "delete");
  if (!descriptor) return;
  if (descriptor->GetNativeDescriptor()->HasClassId(KCOM::CLASS_ID_STRING_TYPE)) {
    // A text goes as the machine destroys its texts: a damaged one, or one
    // never made, frees nothing.
    if (!SCRIPT_MEMORY::Contains(slot, sizeof(VYN_STRING))) {
      t.ScriptError("engine value outside script memory");
      return;
    }
    INTERPRETER::DestroyString(reinterpret_cast<VYN_STRING*>(slot));
    return;
  }
  if (!descriptor->IsCommunicatorClass()) {
    CallOnValue(t, descriptor, slot, KCOM::METHOD_DESTRUCT);
    return;
  }
  if (!SCRIPT_MEMORY::Contains(slot, 4)) {
    t.ScriptError("reference outside script memory");
    return;
  }
  const uint32_t raw = Word(slot);
  if (raw == INTERPRETER::WORD_RESERVED || raw == INTERPRETER::WORD_RELEASED) {
    t.ScriptError(raw == INTERPRETER::WORD_RESERVED ? "delete of a reference never made"
                                                     : "delete of a reference already deleted");
    return;
  }
  uint32_t word;
  if (!ReadReferenceWord(t, slot, word) || !ScriptsHoldACount(t, word)) return;
  if (word) BindReference(slot, word, 0);
  SetWord(slot, INTERPRETER::WORD_RELEASED);
  Forget(t, slot, S32(t, 8));
}

// 60.3: class index, kind. The engine object of a script-class instance:
// the thread's event source the first time a thread started for an engine
// object asks (when it names an object), else a new object of the engine
// class. The object then answers to the script class and links back to the
// destination.
void ScriptInstance(INTERPRETER& t) {
  uint8_t* slot;
  if (!t.PopAddress(slot)) return;
  if (!SCRIPT_MEMORY::Contains(slot, 4)) {
    t.ScriptError("reference outside script memory");
    return;
  }
  const int32_t classIndex = S32(t, 4);
  CLASS_VM* record = CLASS_VM::GetClass(classIndex);
  if (!record || (!record->IsLoaded() && !CLASS_VM::Load(classIndex))) {
    t.ScriptError("script class that does not exist");
    return;
  }
  VM_DESCRIPTOR* descriptor = record->GetInfo()->GetDescriptor();
  KCOM::COMMUNICATOR_DESCRIPTOR* engine =
      descriptor ? KCOM::AsCommunicatorDescriptor(descriptor->GetEngineDescriptor()) : nullptr;
  if (!engine) {
    t.ScriptError("script class without an engine class");
    return;
  }
  COM_HANDLE* handle = nullptr;
  COM_INSTANCE source;
  if (t.m_objectFromSource && t.m_eventSource.GetClassId() != 0 && t.m_eventSource.GetObjectId() != 0 &&
      source.SetFromID(t.m_eventSource.GetClassId(), t.m_eventSource.GetObjectId())) {
    t.m_objectFromSource = false;
    // The engine class's methods and events run on the object: one of
    // another class (whoever started the thread named it) is not taken.
    if (KCOM::IsOfClass(source.GetCommunicator(0), engine->GetClassId()))
      handle = source.GetHandle();
    else
      LogWarning("Script %s: the object its thread was started for is of class %d, not of class %d (%s) under script "
                 "class %s: a new object is made instead",
                 t.GetName().GetBuffer(), t.m_eventSource.GetClassId(), engine->GetClassId(),
                 engine->GetName().GetBuffer(), CLASS_VM::GetName(record).GetBuffer());
  }
  if (!handle) handle = engine->CreateInstance();
  ConstructReference(t, slot, handle);
  if (S32(t, 8) == KIND_ATTRIBUTE && INTERPRETER::IsDynamicTracking()) t.AddAttribRef(slot);
  KCOM::COMMUNICATOR* object = handle ? handle->GetCommunicator(0) : nullptr;
  if (!object) return;
  object->SetDescriptor(descriptor);
  object->SetScriptLink(reinterpret_cast<COM_INSTANCE*>(slot));
}

const INSTRUCTION_ENTRY TABLE[] = {
    /* 0 */ {Call, 16, nullptr, 0},
    /* 1 */ {Create, 12, nullptr, 0},
    /* 2 */ {Delete, 12, nullptr, 0},
    /* 3 */ {ScriptInstance, 12, nullptr, 0},
};
}  // namespace EngineCallOps

const INSTRUCTION_ENTRY* EngineCallInstructions(int32_t& count) {
  count = static_cast<int32_t>(sizeof(EngineCallOps::TABLE) / sizeof(EngineCallOps::TABLE[0]));
  return EngineCallOps::TABLE;
}

}  // namespace VYN::VM
