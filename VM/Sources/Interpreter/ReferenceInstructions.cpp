// The instructions of engine-object references (COM_INSTANCE, groups 53 to
// 55): assignment and copies with their reference counts, identity tests,
// validity, the object's ids and the immediate id comparisons, the object's
// text, its use, unloading, save and load, re-pointing by object id and the
// move of a script class onto another object. Uses, stops of use and
// unloadings of databank objects are recorded while loadings are recorded.
// A reference word is followed only when it is null, a fill pattern (read
// as null) or a record of the handle pool; anything else is a script error.

#include <new>

#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/CallHold.h"
#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCom/Sources/ComBasis/ScriptWords.h"
#include "KernelCom/Sources/DataBank/DataBank.h"
#include "KernelCom/Sources/Database/DatabaseService.h"
#include "KernelCom/Sources/Database/LoadingsRecorder.h"
#include "KernelCom/Sources/File/FilesManager.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "VM/Sources/Interpreter/InstructionFamilies.h"

namespace VYN::VM {

namespace ReferenceOps {
using namespace OPERAND;

// The reference word at address: false (script error) when it is outside
// script memory or names no handle; a fill pattern reads as null.
bool Handle(INTERPRETER& t, const uint8_t* address, uint32_t& word) {
  if (!SCRIPT_MEMORY::Contains(address, 4)) {
    t.ScriptError("typed operand outside script memory");
    return false;
  }
  word = Word(address);
  if (word == INTERPRETER::WORD_RESERVED || word == INTERPRETER::WORD_RELEASED) word = 0;
  if (word != 0 && !COM_HANDLE::IsHandleAddress(Address(word))) {
    t.ScriptError("reference to no engine object");
    return false;
  }
  return true;
}
COM_HANDLE* HandleOf(uint32_t word) { return reinterpret_cast<COM_HANDLE*>(Address(word)); }

// target (its old word, already checked: a live handle's or 0) = a
// reference to newWord's object (a live handle's or 0). The slot takes a
// count of the new object, one of the scripts' (the word enters script
// memory: its record is never reused while the machine runs), and gives
// back the count it held of the old one. An old word whose count no script
// holds (a copy of another reference's word, made without its count) is
// only overwritten, warned: false then.
bool Bind(uint8_t* target, uint32_t oldWord, uint32_t newWord) {
  SCRIPT_WORDS::TakeScriptCount(newWord != 0 ? HandleOf(newWord) : nullptr);
  SetWord(target, newWord);
  return SCRIPT_WORDS::GiveBackScriptCount(oldWord != 0 ? HandleOf(oldWord) : nullptr);
}
// Whether a script may let go of the reference word (checked) holds: 0, or
// an object of which the scripts hold a count. Otherwise a script error:
// the word is a copy of another reference's word, made without its count,
// and letting it go would give back a count the engine holds.
bool MayLetGo(INTERPRETER& t, uint32_t word) {
  if (word == 0 || HandleOf(word)->GetScriptHoldCount() > 0) return true;
  t.ScriptError("release of a reference whose count no script holds (a copy of another reference's word)");
  return false;
}

// 53.13: A:left, _, A:right
void Assign(INTERPRETER& t) {
  uint8_t* s[3];
  uint32_t left, right;
  if (Operands(t, s, {0, 0, 0}) && Handle(t, s[0], left) && Handle(t, s[2], right) && MayLetGo(t, left))
    Bind(s[0], left, right);
}
// 53.58: A:target, _, A:source; 54.2: A:source, A:target. The target is
// constructed: its old word is not a reference.
void CopyConstruct(INTERPRETER& t) {
  uint8_t* s[3];
  uint32_t source;
  if (Operands(t, s, {4, 0, 0}) && Handle(t, s[2], source)) Bind(s[0], 0, source);
}
void ReferenceCopy(INTERPRETER& t) {
  uint8_t* s[2];
  uint32_t source;
  if (Operands(t, s, {0, 4}) && Handle(t, s[0], source)) Bind(s[1], 0, source);
}
template <bool EQUAL>
void Same(INTERPRETER& t) {
  uint8_t* s[3];
  uint32_t left, right;
  if (Operands(t, s, {0, 1, 0}) && Handle(t, s[0], left) && Handle(t, s[2], right)) s[1][0] = (left == right) == EQUAL;
}
// A loading event of a databank object, while loadings are recorded.
void Record(uint32_t word, int32_t type) {
  COM_HANDLE* handle = HandleOf(word);
  if (handle->IsDatabankObject() && LOADINGS_RECORDER::IsRecording())
    LOADINGS_RECORDER::Instance()->AddEvent(type, &handle->GetComId());
}
// A databank while databanks are disabled counts as loaded.
bool IsDisabledDatabank(uint32_t word) {
  return HandleOf(word)->GetClassId() == KCOM::CLASS_ID_DATA_BANK && !DATABASE_SERVICE::IsDatabankEnabled();
}
// The reference slot (holding oldWord, checked) re-pointed to the object
// an operation finds or makes into a new reference: the slot is bound to
// it as an assignment binds, and the operation's own reference goes.
template <typename OPERATION>
void Change(uint8_t* slot, uint32_t oldWord, OPERATION operation) {
  COM_INSTANCE found;
  operation(found);
  COM_HANDLE* handle = found.GetHandle();
  Bind(slot, oldWord, COM_HANDLE::IsHandleAddress(handle) ? WordOf(handle) : 0);
}

// 54.4: A:ref, _
void Release(INTERPRETER& t) {
  uint8_t* s[2];
  uint32_t word;
  if (!Operands(t, s, {0, 0}) || !Handle(t, s[0], word) || !word || !MayLetGo(t, word)) return;
  Record(word, LOADINGS_RECORDER::STOP_USE);
  Bind(s[0], word, 0);
}
// 54.5: A:ref, A:flag
void IsValid(INTERPRETER& t) {
  uint8_t* s[2];
  uint32_t word;
  if (!Operands(t, s, {0, 1}) || !Handle(t, s[0], word)) return;
  s[1][0] = word != 0;
  if (word) Record(word, LOADINGS_RECORDER::SCRIPT_USE);
}
void IsLoaded(INTERPRETER& t) {
  uint8_t* s[2];
  uint32_t word;
  if (Operands(t, s, {0, 1}) && Handle(t, s[0], word))
    s[1][0] = word != 0 && (IsDisabledDatabank(word) || HandleOf(word)->IsLoaded());
}
// 54.0: A:ref, A:result. The text of the class's to-text method; empty for
// a null reference or a class without one.
void ToString(INTERPRETER& t) {
  uint8_t* s[2];
  uint32_t word;
  if (!Operands(t, s, {0, static_cast<int32_t>(sizeof(VYN_STRING))}) || !Handle(t, s[0], word)) return;
  VYN_STRING text;
  KCOM::CLASS_DESCRIPTOR* descriptor = word ? FindClassDescriptor(HandleOf(word)->GetClassId()) : nullptr;
  if (METHOD_CALLBACK toText = descriptor ? descriptor->GetMethodCallback(KCOM::METHOD_TO_STRING) : nullptr) {
    BORROWED_INSTANCE reference(HandleOf(word));
    // The method constructs its text in the storage it is given.
    alignas(VYN_STRING) unsigned char storage[sizeof(VYN_STRING)];
    toText(&reference, storage, nullptr);
    VYN_STRING* produced = std::launder(reinterpret_cast<VYN_STRING*>(storage));
    text = *produced;
    produced->~VYN_STRING();
  }
  WriteLocalString(t, s[1], text);
}
// 54.1: A:ref, _, V:other. The script class of ref's object moves onto
// other's object, and ref designates that object.
void TransferScriptClass(INTERPRETER& t) {
  uint8_t* s[3];
  uint32_t word;
  if (!Operands(t, s, {0, 0, 0}) || !Handle(t, s[0], word)) return;
  const uint32_t other = WordOf(s[2]);
  if (other != 0 && !COM_HANDLE::IsHandleAddress(s[2])) {
    t.ScriptError("reference to no engine object");
    return;
  }
  // Either object's read may run script events that let go of either
  // reference: both objects live until the instruction is over, and the
  // reference is read again before it is bound.
  const COM_INSTANCE holds[] = {KCOM::HoldAcrossEvents(word ? HandleOf(word) : nullptr),
                                KCOM::HoldAcrossEvents(other ? HandleOf(other) : nullptr)};
  KCOM::COMMUNICATOR* from = word ? HandleOf(word)->GetCommunicator(0) : nullptr;
  if (!from || !other) return;
  KCOM::CLASS_DESCRIPTOR* scriptClass = from->GetDescriptor();
  if (!scriptClass || !scriptClass->IsScriptClass()) {
    LogWarning("Script %s moves the script class of object %d_%d, which has none: nothing is moved",
               t.GetName().GetBuffer(), HandleOf(word)->GetClassId(), HandleOf(word)->GetComId().GetObjectId());
    return;
  }
  KCOM::COMMUNICATOR* to = HandleOf(other)->GetCommunicator(0);
  if (!to) return;
  // Only an object of the engine class the script class extends takes it:
  // the object is then called, destroyed and given back to its pool through
  // that class, and found in that class's table when the script class goes.
  KCOM::CLASS_DESCRIPTOR* engine = scriptClass->GetNativeDescriptor();
  if (KCOM::CLASS_DESCRIPTOR* own = to->GetDescriptor(true); engine == nullptr || own != engine) {
    VYN_STRING why;
    why.Format("script class over engine class %d moved onto an object of class %d",
               engine != nullptr ? engine->GetClassId() : 0, own != nullptr ? own->GetClassId() : 0);
    t.ScriptError(why);
    return;
  }
  to->SetDescriptor(scriptClass);
  to->SetScriptLink(reinterpret_cast<COM_INSTANCE*>(s[0]));
  from->SetDescriptor(scriptClass->GetNativeDescriptor());
  from->SetScriptLink(nullptr);
  if (Handle(t, s[0], word)) Bind(s[0], word, other);
}
// 54.3 and 54.22: A:ref, _, V:priority. The object is asked for (its read
// queued when needed); a databank object of the databank class while
// databanks are disabled is replaced by a new dynamic databank. A priority
// that names no read list (the byte code's own operand) is warned and the
// nearest list taken.
void Use(INTERPRETER& t) {
  uint8_t* s[3];
  uint32_t word;
  if (!Operands(t, s, {0, 0, 0}) || !Handle(t, s[0], word) || !word) return;
  int32_t priority = static_cast<int32_t>(WordOf(s[2]));
  if (priority < 0 || priority >= FILES_MANAGER::PRIORITY_COUNT) {
    const int32_t nearest = priority < 0 ? 0 : FILES_MANAGER::PRIORITY_COUNT - 1;
    LogWarning("Script %s uses object %d_%d with read priority %d, which names no read list; %d is taken",
               t.GetName().GetBuffer(), HandleOf(word)->GetClassId(), HandleOf(word)->GetObjectId(), priority,
               nearest);
    priority = nearest;
  }
  Record(word, LOADINGS_RECORDER::SCRIPT_USE);
  COM_HANDLE* handle = HandleOf(word);
  // A read runs the object's stored script events, which may let go of
  // this reference: the object lives until the instruction is over.
  const COM_INSTANCE hold = KCOM::HoldAcrossEvents(handle);
  if (IsDisabledDatabank(word) && handle->IsDatabankObject()) {
    LogWarning("Script %s uses a databank while databanks are disabled: a new empty one takes its place",
               t.GetName().GetBuffer());
    Change(s[0], word, [](COM_INSTANCE& reference) {
      reference.CreateNewFromDescriptor(KCOM::DATA_BANK::GetClassDescriptor(), VYN_STRING());
    });
    return;
  }
  handle->GetCommunicator(priority);
}
// 54.6 (loaded only) and 54.7, 54.8 (also with a read queued): A:ref, _
// Only a databank object is unloaded: it can be read again, whereas a
// dynamic object would lose its state.
template <bool PENDING>
void Unload(INTERPRETER& t) {
  uint8_t* s[2];
  uint32_t word;
  if (!Operands(t, s, {0, 0}) || !Handle(t, s[0], word) || !word) return;
  Record(word, LOADINGS_RECORDER::UNLOADING);
  COM_HANDLE* handle = HandleOf(word);
  if (handle->IsDatabankObject() && (handle->IsLoaded() || (PENDING && handle->IsReadQueued()))) handle->Unload();
}
// 54.9 and 54.10: A:ref, _, V:name, V:key. The object's own save state.
template <bool SAVE>
void SaveObject(INTERPRETER& t) {
  uint8_t* ref;
  VYN_STRING name;
  int32_t key;
  uint32_t word;
  if (!TakeSaveOperands(t, ref, name, key, 0) || !Handle(t, ref, word) || !word) return;
  // The object's read and its save or load may run script events that let
  // go of this reference: it lives until the instruction is over.
  const COM_INSTANCE hold = KCOM::HoldAcrossEvents(HandleOf(word));
  KCOM::COMMUNICATOR* object = HandleOf(word)->GetCommunicator(0);
  if (!object) return;
  if (SAVE)
    object->SaveState(name, key);
  else
    object->LoadState(name, key);
}
// 54.14: A:ref, _, V:object id. Re-points the reference within its class.
void SetObjectId(INTERPRETER& t) {
  uint8_t* s[3];
  uint32_t word;
  if (!Operands(t, s, {0, 0, 0}) || !Handle(t, s[0], word)) return;
  if (!word) {
    t.ScriptError("null reference");
    return;
  }
  if (!MayLetGo(t, word)) return;
  Record(word, LOADINGS_RECORDER::STOP_USE);
  const int32_t classId = HandleOf(word)->GetClassId();
  const int32_t objectId = static_cast<int32_t>(WordOf(s[2]));
  Change(s[0], word, [classId, objectId](COM_INSTANCE& reference) { reference.SetFromID(classId, objectId); });
  if (const uint32_t now = Word(s[0])) Record(now, LOADINGS_RECORDER::SCRIPT_USE);
}
// 54.13 and 54.21: A:ref, A:result; null is a script error giving -1.
template <bool CLASS>
void Id(INTERPRETER& t) {
  uint8_t* s[2];
  uint32_t word;
  if (!Operands(t, s, {0, 4}) || !Handle(t, s[0], word)) return;
  int32_t id = -1;
  if (!word)
    t.ScriptError("null reference");
  else
    id = CLASS ? HandleOf(word)->GetClassId() : HandleOf(word)->GetObjectId();
  SetWord(s[1], static_cast<uint32_t>(id));
}
// 54.16 to 54.18: A:ref, A:flag, operands class id and object id.
template <bool KEEP, bool NEGATE>
void EqualId(INTERPRETER& t) {
  uint8_t* s[2];
  uint32_t word;
  if (!Operands(t, s, {0, 1}) || !Handle(t, s[0], word)) return;
  const bool equal = word && HandleOf(word)->GetComId() == COM_ID(S32(t, 4), S32(t, 8));
  s[1][0] = equal != NEGATE;
  if (KEEP) t.PushAddress(s[1]);
}
// 54.19: A:ref, A:result; null is a script error giving "unknown".
void Name(INTERPRETER& t) {
  uint8_t* s[2];
  uint32_t word;
  if (!Operands(t, s, {0, static_cast<int32_t>(sizeof(VYN_STRING))}) || !Handle(t, s[0], word)) return;
  if (!word) t.ScriptError("null reference");
  WriteLocalString(t, s[1], word ? VYN_STRING() : VYN_STRING("unknown"));
}
// 54.20: A:ref, _, _, _, _
void CheckNotNull(INTERPRETER& t) {
  uint8_t* s[5];
  uint32_t word;
  if (Operands(t, s, {0, 0, 0, 0, 0}) && Handle(t, s[0], word) && !word) t.ScriptError("null reference");
}

constexpr INSTRUCTION_ENTRY NONE = {nullptr, 4, nullptr, 0};
constexpr INSTRUCTION_ENTRY E(HANDLER handler, int16_t length = 4) { return {handler, length, nullptr, 0}; }

INSTRUCTION_ENTRY MAIN[62];
const INSTRUCTION_ENTRY OWN[23] = {
    E(ToString), E(TransferScriptClass), E(ReferenceCopy), E(Use), E(Release), E(IsValid), E(Unload<false>),
    E(Unload<true>), E(Unload<true>), E(SaveObject<true>), E(SaveObject<false>), NONE, NONE, E(Id<false>),
    E(SetObjectId), E(IsLoaded), E(EqualId<false, false>, 12), E(EqualId<true, false>, 12),
    E(EqualId<true, true>, 12), E(Name), E(CheckNotNull), E(Id<true>), E(Use),
};
INSTRUCTION_ENTRY THIRD[20];
}  // namespace ReferenceOps

bool ReadReferenceWord(INTERPRETER& t, const uint8_t* address, uint32_t& word) {
  return ReferenceOps::Handle(t, address, word);
}
bool BindReference(uint8_t* target, uint32_t oldWord, uint32_t newWord) {
  return ReferenceOps::Bind(target, oldWord, newWord);
}
bool ScriptsHoldACount(INTERPRETER& t, uint32_t word) { return ReferenceOps::MayLetGo(t, word); }

const INSTRUCTION_ENTRY* ReferenceInstructions(int32_t group, int32_t& count) {
  using namespace ReferenceOps;
  static const bool built = [] {
    for (INSTRUCTION_ENTRY& entry : MAIN) entry = NONE;
    MAIN[13] = E(Assign);
    MAIN[20] = E(Same<false>);
    MAIN[21] = E(Same<true>);
    MAIN[58] = E(CopyConstruct);
    for (int32_t i = 0; i < 16; ++i) THIRD[i] = OWN[i];
    for (int32_t i = 16; i < 20; ++i) THIRD[i] = OWN[i + 3];
    return true;
  }();
  (void)built;
  switch (group) {
    case 53: count = 62; return MAIN;
    case 54: count = 23; return OWN;
    case 55: count = 20; return THIRD;
    default: count = 0; return nullptr;
  }
}

}  // namespace VYN::VM
