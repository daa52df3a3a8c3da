/*
 * Moves values between packed script argument blocks and engine code, and builds the method and
 * attribute descriptors that scripts call through. ARGUMENT_READER walks a block with a cursor, so
 * reads must follow the order of the arguments; the OfWord variants decode a word already in hand
 * and leave the cursor alone. SCRIPT_WORDS resolves words to strings, handles and addresses. The
 * two Store functions go the other way and write references for the caller.
 */
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"

#include <algorithm>
#include <cstdio>

#include "KernelCom/Sources/ComBasis/AttributeDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"
#include "KernelCom/Sources/ComBasis/ScriptWords.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"

namespace VYN::KSERV {

void AddScriptMethod(KCOM::CLASS_DESCRIPTOR* descriptor, int32_t number, METHOD_CALLBACK callback,
                     KCOM::CLASS_DESCRIPTOR* resultClass) {
  auto* method = new METHOD_DESCRIPTOR();
  if (resultClass != nullptr) method->SetReturnType(nullptr, nullptr, resultClass);
  descriptor->AddMethod(number, method, callback);
}

// Raises result sizes to what the signatures need and never lowers them: for a letter of size 4, a
// recorded 0 becomes 4 and a recorded 8 stays. Numbers without a method are skipped.
void DeclareResultSizes(KCOM::CLASS_DESCRIPTOR* descriptor, const SCRIPT_METHOD_SIGNATURE* shapes, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const METHOD_DESCRIPTOR* method = descriptor->GetMethodDescriptor(shapes[i].number);
    const int32_t size = SignatureLetterSize(shapes[i].result);
    if (method != nullptr && method->GetResultSize() < size)
      descriptor->GetOwnMethodDescriptor(shapes[i].number)->SetResultSize(size);
  }
}

void AddScriptEventMethod(KCOM::CLASS_DESCRIPTOR* descriptor, int32_t number, METHOD_CALLBACK callback,
                          std::initializer_list<int32_t> referenceOffsets) {
  auto* method = new METHOD_DESCRIPTOR();
  method->SetFlag800(true);
  for (int32_t offset : referenceOffsets) method->AddReferenceArgument(offset);
  descriptor->AddMethod(number, method, callback);
}

void AddScriptProperty(KCOM::CLASS_DESCRIPTOR* descriptor, const char* name, KCOM::CLASS_DESCRIPTOR* type,
                       METHOD_CALLBACK getter, METHOD_CALLBACK setter) {
  auto* attribute = new ATTRIBUTE_DESCRIPTOR(VYN_STRING(name), VYN_STRING(), type);
  attribute->SetAccessors(getter, setter);
  descriptor->AddAttribute(attribute);
}

// Only looks at the current position; the cursor stays, so Text can still read the same argument.
bool ARGUMENT_READER::IsReadableText() const {
  return m_data != nullptr && SCRIPT_WORDS::IsReadableText(m_data + m_offset);
}

// Accepts 0 to most inclusive. With most 10, a 10 is returned, while 11 or -1 is logged and gives
// the fallback, which is not checked itself. The word is consumed in either case.
int32_t ARGUMENT_READER::Count(int32_t most, int32_t fallback) {
  const int32_t n = Int();
  if (n >= 0 && n <= most) return n;
  LogWarning("%s : the count %d is outside 0 to %d; %d is taken", SCRIPT_WORDS::DescribeCall().GetBuffer(), n, most,
             fallback);
  return fallback;
}

VYN_STRING ARGUMENT_READER::Text() {
  VYN_STRING text = m_data != nullptr ? SCRIPT_WORDS::Text(m_data + m_offset) : VYN_STRING();
  // The cursor passes the string's slot even without a block, so later reads keep their offsets.
  m_offset += static_cast<int32_t>(sizeof(VYN_STRING));
  return text;
}

VYN_STRING ARGUMENT_READER::TextOfWord(uint32_t word) {
  const void* address = SCRIPT_WORDS::Address(word, static_cast<int32_t>(sizeof(VYN_STRING)));
  return address != nullptr ? SCRIPT_WORDS::Text(address) : VYN_STRING();
}

COM_HANDLE* ARGUMENT_READER::HandleOfWord(uint32_t word) { return SCRIPT_WORDS::Handle(word); }

COM_HANDLE* ARGUMENT_READER::Handle() { return HandleOfWord(Next<uint32_t>()); }

COM_INSTANCE ARGUMENT_READER::ObjectOfWord(uint32_t word) { return COM_INSTANCE(HandleOfWord(word)); }

COM_INSTANCE ARGUMENT_READER::Object() { return ObjectOfWord(Next<uint32_t>()); }

// Separates an absent object from a rejected one. Word 0 gives a null reference with refused
// false; a word without a handle, or an object of another class, gives a null reference with
// refused true. An empty class list rejects every object.
COM_INSTANCE ARGUMENT_READER::ObjectOfClassesOfWord(uint32_t word, std::initializer_list<int32_t> classIds,
                                                    bool* refused) {
  if (refused != nullptr) *refused = word != 0;
  if (word == 0) return COM_INSTANCE();
  COM_HANDLE* handle = HandleOfWord(word);
  if (handle == nullptr) return COM_INSTANCE();
  const KCOM::CLASS_DESCRIPTOR* held = handle->GetClassDescriptor();
  const auto isOf = [&](int32_t classId) {
    // With a descriptor, derived classes pass too; without one, only the exact class id does.
    return held != nullptr ? held->IsKindOf(classId) : handle->GetClassId() == classId;
  };
  if (std::none_of(classIds.begin(), classIds.end(), isOf)) {
    // "4058" or "2002 or 4058".
    char names[96] = "";
    size_t used = 0;
    for (int32_t classId : classIds) {
      // snprintf returns the length it wanted to write, so used can pass 96 when text is cut off;
      // without this test the unsigned subtraction below would wrap. For 2002 and 4058, used goes
      // from 0 to 4 to 12.
      if (used >= sizeof(names)) break;
      const int written = std::snprintf(names + used, sizeof(names) - used, used == 0 ? "%d" : " or %d", classId);
      if (written < 0) break;
      used += static_cast<size_t>(written);
    }
    LogWarning("%s : the object passed (class %d) is not of class %s; it is taken as none",
               SCRIPT_WORDS::DescribeCall().GetBuffer(), handle->GetClassId(), names);
    return COM_INSTANCE();
  }
  if (refused != nullptr) *refused = false;
  return COM_INSTANCE(handle);
}

COM_INSTANCE ARGUMENT_READER::ObjectOfClassOfWord(uint32_t word, int32_t classId, bool* refused) {
  return ObjectOfClassesOfWord(word, {classId}, refused);
}

COM_INSTANCE ARGUMENT_READER::ObjectOfClass(int32_t classId, bool* refused) {
  return ObjectOfClassOfWord(Next<uint32_t>(), classId, refused);
}

COM_INSTANCE ARGUMENT_READER::ObjectOfClasses(std::initializer_list<int32_t> classIds, bool* refused) {
  return ObjectOfClassesOfWord(Next<uint32_t>(), classIds, refused);
}

void* ARGUMENT_READER::Reference(int32_t size) { return SCRIPT_WORDS::Address(Next<uint32_t>(), size); }

// A reference an engine method stores for its caller (a script, through its
// argument block): its word enters script memory, and its record is never
// reused while the script machine runs.
namespace {
void MarkScriptWord(const COM_INSTANCE& reference) {
  if (COM_HANDLE* handle = reference.GetHandle(); COM_HANDLE::IsHandleAddress(handle)) handle->MarkScriptWord();
}
}  // namespace

// Treats the result slot as raw memory: unlike StoreReferenceOut, it neither reads nor gives up a
// former reference.
void StoreReferenceResult(void* result, const COM_INSTANCE& reference) {
  if (result == nullptr) return;
  MarkScriptWord(reference);
  ConstructInSlot<COM_INSTANCE>(result, reference);
}

// Replaces the reference in a slot that may already hold one, so the former word is saved before
// anything is written.
void StoreReferenceOut(void* slot, const COM_INSTANCE& reference) {
  if (slot == nullptr) return;
  uint32_t former;
  std::memcpy(&former, slot, sizeof(former));
  COM_HANDLE* formerHandle = SCRIPT_WORDS::LiveHandle(former);
  // A script's slot takes and gives back counts of the scripts'.
  if (SCRIPT_WORDS::InScriptMemory(slot, sizeof(former))) {
    COM_HANDLE* handle = SCRIPT_WORDS::LiveHandle(reference.GetWord());
    // A reference without a live handle is stored as 0.
    const uint32_t word = handle ? reference.GetWord() : 0;
    // The new count is taken before the old one is given back. If both are the same object with a
    // count of 1, it goes to 2 and back to 1 instead of touching 0.
    SCRIPT_WORDS::TakeScriptCount(handle);
    std::memcpy(slot, &word, sizeof(word));
    if (formerHandle) SCRIPT_WORDS::GiveBackScriptCount(formerHandle);
    return;
  }
  MarkScriptWord(reference);
  ConstructInSlot<COM_INSTANCE>(slot, reference);
  // Former contents that name no live handle hold no count to give up.
  if (!formerHandle) return;
  // Rebuilds the former reference from its saved word just to run its destructor, which gives up
  // the count the slot held. This follows the store, so the new reference is already counted if
  // both name one object.
  alignas(COM_INSTANCE) unsigned char storage[sizeof(COM_INSTANCE)];
  std::memcpy(storage, &former, sizeof(former));
  std::launder(reinterpret_cast<COM_INSTANCE*>(storage))->~COM_INSTANCE();
}

}  // namespace VYN::KSERV

VYN_COMPILATION_INFO("KernelServ");
