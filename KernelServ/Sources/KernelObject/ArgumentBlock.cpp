#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"

#include "KernelCom/Sources/ComBasis/AttributeDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"
#include "VM/Sources/Interpreter/Interpreter.h"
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
  return m_data != nullptr && VM::SCRIPT_MEMORY::IsSoundString(m_data + m_offset);
}

VYN_STRING ARGUMENT_READER::SoundText() {
  if (IsSoundText()) return Text();
  m_offset += static_cast<int32_t>(sizeof(VYN_STRING));
  return VYN_STRING();
}

void StoreReferenceResult(void* result, const COM_INSTANCE& reference) {
  if (result != nullptr) new (result) COM_INSTANCE(reference);
}

}  // namespace VYN::KSERV

VYN_COMPILATION_INFO("KernelServ");
