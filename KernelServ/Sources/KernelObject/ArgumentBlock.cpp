#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"

#include "KernelCom/Sources/ComBasis/AttributeDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"
#include "VM/Sources/Interpreter/EngineCall.h"
#include "VM/Sources/Interpreter/Interpreter.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"

namespace VYN::KSERV {

void AddScriptMethod(KCOM::CLASS_DESCRIPTOR* descriptor, int32_t number, METHOD_CALLBACK callback,
                     KCOM::CLASS_DESCRIPTOR* resultClass) {
  auto* method = new METHOD_DESCRIPTOR();
  if (resultClass != nullptr) method->SetReturnType(nullptr, nullptr, resultClass);
  descriptor->AddMethod(number, method, callback);
}

void DeclareResultSizes(KCOM::CLASS_DESCRIPTOR* descriptor, const SCRIPT_METHOD_SIGNATURE* shapes, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    METHOD_DESCRIPTOR* method = descriptor->GetMethodDescriptor(shapes[i].number);
    const int32_t size = SignatureLetterSize(shapes[i].result);
    if (method != nullptr && method->GetResultSize() < size) method->SetResultSize(size);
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

bool ARGUMENT_READER::IsSoundText() const {
  if (m_data == nullptr) return false;
  uint32_t words[2];
  std::memcpy(words, m_data + m_offset, sizeof(words));
  const int32_t length = static_cast<int32_t>(words[1]);
  if (length < 0) return false;
  // A text read in place (a literal of the byte code, a script's buffer)
  // needs only its length in script memory; any other buffer must be a
  // sound string of the machine, which holds its capacity.
  return length == 0 || VM::SCRIPT_MEMORY::Contains(P32<const uint8_t>::FromRaw(words[0]).Get(), length) ||
         VM::SCRIPT_MEMORY::IsSoundString(m_data + m_offset);
}

VYN_STRING ARGUMENT_READER::Text() {
  if (m_data == nullptr) {
    m_offset += static_cast<int32_t>(sizeof(VYN_STRING));
    return VYN_STRING();
  }
  if (!IsSoundText()) {
    uint32_t buffer;
    std::memcpy(&buffer, m_data + m_offset, sizeof(buffer));
    LogWarning("%s : the text passed at 0x%08X is not a text of the scripts; it is taken as empty",
               VM::ENGINE_CALL::Describe().GetBuffer(), buffer);
    m_offset += static_cast<int32_t>(sizeof(VYN_STRING));
    return VYN_STRING();
  }
  uint32_t words[2];
  std::memcpy(words, m_data + m_offset, sizeof(words));
  m_offset += static_cast<int32_t>(sizeof(VYN_STRING));
  if (words[1] == 0) return VYN_STRING();
  return VYN_STRING(P32<const char>::FromRaw(words[0]).Get(), static_cast<int32_t>(words[1]));
}

VYN_STRING ARGUMENT_READER::TextOfWord(uint32_t word) {
  if (word == 0) return VYN_STRING();
  const void* address = P32<const uint8_t>::FromRaw(word).Get();
  if (!VM::SCRIPT_MEMORY::ContainsString(address)) {
    LogWarning("%s : the text passed by address at 0x%08X is not a text of the scripts; it is taken as empty",
               VM::ENGINE_CALL::Describe().GetBuffer(), word);
    return VYN_STRING();
  }
  // Script memory is packed: the words are copied out, and the view is
  // never destroyed (it does not own the buffer).
  alignas(VYN_STRING) unsigned char storage[sizeof(VYN_STRING)];
  std::memcpy(storage, address, sizeof(VYN_STRING));
  const VYN_STRING& view = *std::launder(reinterpret_cast<const VYN_STRING*>(storage));
  return VYN_STRING(view.GetBuffer(), view.GetSize());
}

COM_HANDLE* ARGUMENT_READER::HandleOfWord(uint32_t word) {
  if (word == 0) return nullptr;
  COM_HANDLE* handle = P32<COM_HANDLE>::FromRaw(word).Get();
  if (COM_HANDLE::IsHandleAddress(handle)) return handle;
  LogWarning("%s : the word 0x%08X passed as a reference names no object; it is taken as none",
             VM::ENGINE_CALL::Describe().GetBuffer(), word);
  return nullptr;
}

COM_HANDLE* ARGUMENT_READER::Handle() { return HandleOfWord(Next<uint32_t>()); }

COM_INSTANCE ARGUMENT_READER::ObjectOfWord(uint32_t word) { return COM_INSTANCE(HandleOfWord(word)); }

COM_INSTANCE ARGUMENT_READER::Object() { return ObjectOfWord(Next<uint32_t>()); }

void* ARGUMENT_READER::Reference(int32_t size) {
  const uint32_t word = Next<uint32_t>();
  if (word == 0) return nullptr;
  void* address = P32<uint8_t>::FromRaw(word).Get();
  if (VM::SCRIPT_MEMORY::Contains(address, size)) return address;
  LogWarning("%s : the value passed by reference at 0x%08X (%d bytes) is not in script memory; it is taken as none",
             VM::ENGINE_CALL::Describe().GetBuffer(), word, size);
  return nullptr;
}

void StoreReferenceResult(void* result, const COM_INSTANCE& reference) {
  if (result != nullptr) new (result) COM_INSTANCE(reference);
}

void StoreReferenceOut(void* slot, const COM_INSTANCE& reference) {
  if (slot == nullptr) return;
  uint32_t former;
  std::memcpy(&former, slot, sizeof(former));
  alignas(COM_INSTANCE) unsigned char storage[sizeof(COM_INSTANCE)];
  new (storage) COM_INSTANCE(reference);
  std::memcpy(slot, storage, sizeof(uint32_t));
  if (former == 0 || !COM_HANDLE::IsHandleAddress(P32<COM_HANDLE>::FromRaw(former).Get())) return;
  std::memcpy(storage, &former, sizeof(former));
  std::launder(reinterpret_cast<COM_INSTANCE*>(storage))->~COM_INSTANCE();
}

}  // namespace VYN::KSERV

VYN_COMPILATION_INFO("KernelServ");
