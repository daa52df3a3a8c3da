#include <gtest/gtest.h>

#include <cstddef>
#include <memory>

#include "ComTestSupport.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ExecStack.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Tools/VynTypes.h"

// The engine's debug form of operator new (engine heap).
void* operator new(size_t size, const char* file, int line);

namespace VYN {
namespace {

// Everything the object model allocates comes from the engine heap, in the
// low 4 GB, so that it fits the 4-byte slots of argument blocks and images.
TEST(ObjectModelMemory, AllocationsComeFromTheEngineHeap) {
  void* debugForm = ::operator new(16, __FILE__, __LINE__);
  EXPECT_TRUE(EngineHeapContains(debugForm));
  ::operator delete(debugForm);

  std::unique_ptr<KCOM::CLASS_DESCRIPTOR> d(TEST::NewClass(20400, 40, nullptr));
  void* instance = d->AllocateInstance();
  EXPECT_TRUE(EngineHeapContains(instance));
  EXPECT_TRUE(P32<void>::Fits(instance));
  d->FreeInstance(instance);

  EXEC_STACK stack;
  stack.PushInt(1);
  EXPECT_TRUE(EngineHeapContains(stack.GetData(0)));
  VYN_STRING text("a text long enough for a pooled buffer");
  EXPECT_TRUE(P32<char>::Fits(text.GetBuffer()));
}

}  // namespace
}  // namespace VYN
