#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"

#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"

namespace VYN::KSERV {

void AddScriptMethod(KCOM::CLASS_DESCRIPTOR* descriptor, int32_t number, METHOD_CALLBACK callback,
                     KCOM::CLASS_DESCRIPTOR* resultClass) {
  auto* method = new METHOD_DESCRIPTOR();
  if (resultClass != nullptr) method->SetReturnType(nullptr, nullptr, resultClass);
  descriptor->AddMethod(number, method, callback);
}

}  // namespace VYN::KSERV

VYN_COMPILATION_INFO("KernelServ");
