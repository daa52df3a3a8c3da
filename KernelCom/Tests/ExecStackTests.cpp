/*
 * Tests the argument stack that packs call arguments into one byte block, and the descriptor calls
 * that hand this block to a method. A push appends the value's bytes and records its type and
 * indirection, while Append adds raw bytes without a record. The block starts in a pooled buffer
 * or on the heap depending on its size, and moves to the heap when it outgrows the pool. The later
 * tests pass a filled stack through CallWithStack and check that the method reads its arguments at
 * the packed offsets.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "ComTestSupport.h"
#include "KernelCom/Sources/BaseType/BaseTypes.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/ExecStack.h"
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"
#include "KernelCore/Sources/Memory/MemPoolHeader.h"

namespace VYN {
namespace {

using KCOM::CLASS_DESCRIPTOR;
using TEST::FAILURE_CAPTURE;

// Copies the used bytes for comparison. A stack without a buffer has a null data pointer and
// yields an empty vector.
std::vector<uint8_t> Bytes(const EXEC_STACK& stack) {
  const uint8_t* data = stack.GetData(0);
  return data != nullptr ? std::vector<uint8_t>(data, data + stack.GetSize()) : std::vector<uint8_t>();
}

TEST(ExecStack, FirstPushTakesAPoolBuffer) {
  // A capacity of 0 allocates nothing, so the data pointer stays null until the first push.
  EXEC_STACK stack(0);
  EXPECT_EQ(stack.GetCapacity(), 0);
  EXPECT_EQ(stack.GetData(0), nullptr);
  stack.PushInt(5);
  EXPECT_EQ(stack.GetCapacity(), EXEC_STACK::POOLED_CAPACITY);
  EXPECT_EQ(stack.GetSize(), 4);
  ASSERT_EQ(stack.GetArgumentCount(), 1);
  EXPECT_EQ(stack.GetArgumentType(0), GetIntType());
  EXPECT_EQ(stack.GetArgumentIndirection(0), 0);
  EXPECT_EQ(stack.GetArgumentFlags(0), 0);
}

TEST(ExecStack, ValuesArePackedWithoutPadding) {
  EXEC_STACK stack;
  stack.PushBool(true).PushShort(7).PushInt(-1);
  // One byte for the bool, two for the short and four for the int, low byte first: 7 bytes, with
  // the int starting at the odd offset 3.
  EXPECT_EQ(Bytes(stack), (std::vector<uint8_t>{0x01, 0x07, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
  ASSERT_EQ(stack.GetArgumentCount(), 3);
  EXPECT_EQ(stack.GetArgumentType(0), GetBoolType());
  EXPECT_EQ(stack.GetArgumentType(1), GetShortType());
  EXPECT_EQ(stack.GetArgumentType(2), GetIntType());

  stack.Clear();
  // PushDouble narrows its value to a float, so 0.1 takes 4 bytes and is recorded as a float. The
  // total is 1 + 4 + 4 = 9 bytes.
  stack.PushChar('x').PushFloat(1.0f).PushDouble(0.1);
  const float single = 0.1f;
  std::vector<uint8_t> expected{'x', 0x00, 0x00, 0x80, 0x3F};
  expected.resize(9);
  std::memcpy(expected.data() + 5, &single, 4);
  EXPECT_EQ(Bytes(stack), expected);
  EXPECT_EQ(stack.GetArgumentType(0), GetCharType());
  EXPECT_EQ(stack.GetArgumentType(2), GetFloatType());
}

TEST(ExecStack, StringIsASecondViewOfTheCallerString) {
  VYN_STRING text("hello");
  EXEC_STACK stack;
  // The int fills bytes 0 to 3 and the 12-byte image of the string object follows, 16 in all. The
  // image shares the caller's text buffer, so the caller's string must outlive the use of the
  // block.
  stack.PushInt(1).PushString(text);
  ASSERT_EQ(stack.GetSize(), 16);
  EXPECT_EQ(std::memcmp(stack.GetData(4), &text, 12), 0);
  EXPECT_EQ(stack.GetArgumentType(1), GetStringType());
  stack.Clear();  // the stack never destroys the string
  EXPECT_STREQ(text.GetBuffer(), "hello");
}

// The addresses of these two variables must lie below 4 GB, because a higher pointer is written as
// null.
int32_t s_staticInt = 0;
VYN_STRING s_staticString;

TEST(ExecStack, PointersTakeFourBytes) {
  EXEC_STACK stack;
  stack.PushIntPointer(&s_staticInt).PushStringPointer(&s_staticString).PushPointer(&s_staticInt);
  ASSERT_EQ(stack.GetSize(), 12);
  uint32_t words[3];
  std::memcpy(words, stack.GetData(0), 12);
  EXPECT_EQ(words[0], static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&s_staticInt)));
  EXPECT_EQ(words[1], static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&s_staticString)));
  EXPECT_EQ(stack.GetArgumentType(0), GetIntType());
  EXPECT_EQ(stack.GetArgumentType(1), GetStringType());
  // An untyped pointer has no type record, but its indirection is still 1 like that of the typed
  // ones.
  EXPECT_EQ(stack.GetArgumentType(2), nullptr);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(stack.GetArgumentIndirection(i), 1);
}

TEST(ExecStack, PointerAboveFourGigabytesIsReportedAndWrittenNull) {
  FAILURE_CAPTURE capture;
  // Made up only for its value above 4 GB; nothing may read through it.
  auto* high = reinterpret_cast<int32_t*>(uintptr_t{0x7FFF00001000});
  EXEC_STACK stack;
  stack.PushIntPointer(high);
  ASSERT_EQ(stack.GetSize(), 4);
  // Starts at 1 so that the zero seen below must have come from the stack.
  uint32_t word = 1;
  std::memcpy(&word, stack.GetData(0), 4);
  EXPECT_EQ(word, 0u);
  EXPECT_GE(capture.Failures(), 1);
}

TEST(ExecStack, ReferenceWordIsCopiedWithItsType) {
  COM_INSTANCE reference;
  std::unique_ptr<CLASS_DESCRIPTOR> type(TEST::NewClass(20100, 8, nullptr));
  EXEC_STACK stack;
  stack.PushComInstanceOfType(reference, type.get());
  // An empty reference is a zero word. The recorded type is the descriptor passed in, which the
  // reference itself could not supply.
  EXPECT_EQ(Bytes(stack), (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(stack.GetArgumentType(0), type.get());
}

TEST(ExecStack, GrowthMovesToTheHeapAndGivesThePoolBufferBack) {
  MEM_POOL_HEADER* pool = EXEC_STACK::GetExecStackPool();
  std::vector<uint8_t> block(600);
  // The counting pattern lets the comparisons below notice bytes that moved to a wrong offset.
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i);
  EXEC_STACK stack(600);
  stack.Append(block.data(), 600);
  // Taken while the stack holds its pooled buffer, so the later count must be exactly one higher
  // once that buffer is returned.
  const int32_t freeWithBuffer = pool->GetFreeCount();
  EXPECT_EQ(stack.GetCapacity(), 1024);
  stack.Append(block.data(), 600);
  // 600 + 600 = 1200 exceeds 1024, and the new capacity is twice the need: 2400. Both halves must
  // survive the move.
  EXPECT_EQ(stack.GetCapacity(), 2400);
  EXPECT_EQ(stack.GetSize(), 1200);
  EXPECT_EQ(stack.GetArgumentCount(), 0);
  EXPECT_EQ(pool->GetFreeCount(), freeWithBuffer + 1);
  EXPECT_EQ(std::memcmp(stack.GetData(0), block.data(), 600), 0);
  EXPECT_EQ(std::memcmp(stack.GetData(600), block.data(), 600), 0);
}

TEST(ExecStack, GrowthDoublesTheNeededSize) {
  std::vector<uint8_t> block(600, 0x11);
  EXEC_STACK stack;
  stack.Append(block.data(), 600);  // no buffer yet: 2 x 600 from the heap
  EXPECT_EQ(stack.GetCapacity(), 1200);
  // 1100 bytes still fit in 1200. The next append needs 1300, so the capacity becomes 2600.
  stack.Append(block.data(), 500);
  EXPECT_EQ(stack.GetCapacity(), 1200);
  stack.Append(block.data(), 200);
  EXPECT_EQ(stack.GetCapacity(), 2600);
  EXPECT_EQ(stack.GetSize(), 1300);
}

TEST(ExecStack, ReserveChoosesPoolOrHeap) {
  EXEC_STACK pooled;
  // 1024 is the largest size served from the pool; 1025 already goes to the heap and is allocated
  // exactly, without doubling.
  pooled.Reserve(1024);
  EXPECT_EQ(pooled.GetCapacity(), 1024);
  EXPECT_TRUE(EXEC_STACK::GetExecStackPool()->Contains(pooled.GetData(0)));
  EXEC_STACK heap(1025);
  EXPECT_EQ(heap.GetCapacity(), 1025);
  EXPECT_FALSE(EXEC_STACK::GetExecStackPool()->Contains(heap.GetData(0)));
  heap.Reserve(10);  // never shrinks
  EXPECT_EQ(heap.GetCapacity(), 1025);
}

TEST(ExecStack, ClearKeepsTheBuffer) {
  EXEC_STACK stack;
  stack.PushInt(1).PushInt(2);
  uint8_t* buffer = stack.GetData(0);
  stack.Clear();
  EXPECT_EQ(stack.GetSize(), 0);
  EXPECT_EQ(stack.GetArgumentCount(), 0);
  EXPECT_EQ(stack.GetCapacity(), 1024);
  stack.PushInt(3);
  // The same address shows that Clear resets the size and the records but reuses the memory.
  EXPECT_EQ(stack.GetData(0), buffer);
}

TEST(ExecStack, NegativeAppendIsRefused) {
  FAILURE_CAPTURE capture;
  EXEC_STACK stack;
  uint8_t byte = 0;
  // A negative size is reported once and must not move the size below zero.
  stack.Append(&byte, -4);
  EXPECT_EQ(stack.GetSize(), 0);
  EXPECT_EQ(capture.Failures(), 1);
}

// ---- calls with a stack ----

int32_t SumArguments(void* self, void* result, void* arguments) {
  // The offsets follow the packing: bool at 0, short at 1, int at 3. The last two are unaligned,
  // hence memcpy instead of a cast.
  const auto* bytes = static_cast<const uint8_t*>(arguments);
  int16_t s;
  int32_t i;
  std::memcpy(&s, bytes + 1, 2);
  std::memcpy(&i, bytes + 3, 4);
  const int32_t sum = bytes[0] + s + i + *static_cast<int32_t*>(self);
  std::memcpy(result, &sum, 4);
  // Differs from the sum, so the test can tell the return code from the value written through the
  // result pointer.
  return 77;
}

void InitSum(CLASS_DESCRIPTOR* d) { d->AddMethod(7, new METHOD_DESCRIPTOR(), SumArguments); }

TEST(ExecStack, CallWithStackHandsTheBlockToTheMethod) {
  std::unique_ptr<CLASS_DESCRIPTOR> d(TEST::NewClass(20101, 4, InitSum));
  d->Init();
  EXEC_STACK stack;
  stack.PushBool(true).PushShort(100).PushInt(1000);
  int32_t self = 5;
  int32_t result = 0;
  // The sum is 1 + 100 + 1000 from the block plus 5 from self, which makes 1106.
  EXPECT_EQ(d->CallWithStack(7, &self, &result, stack), 77);
  EXPECT_EQ(result, 1106);
}

// A descriptor kind that runs its own CallMethod, as script-defined classes do.
class SCRIPT_LIKE_DESCRIPTOR : public CLASS_DESCRIPTOR {
 public:
  // The native descriptor is borrowed and not deleted here, so it has to outlive this object.
  explicit SCRIPT_LIKE_DESCRIPTOR(CLASS_DESCRIPTOR* native)
      : CLASS_DESCRIPTOR(VYN_STRING(), 20103, nullptr, 0, nullptr, VYN_STRING(), nullptr), m_native(native) {}
  bool IsScriptClass() const override { return true; }
  CLASS_DESCRIPTOR* GetNativeDescriptor() override { return m_native; }
  // Runs no method; it notes the number and the block it was given and returns a code the test can
  // recognise.
  int32_t CallMethod(int32_t n, void*, void*, void* arguments) override {
    calledMethod = n;
    calledArguments = arguments;
    return -3;
  }
  int32_t calledMethod = -1;
  void* calledArguments = nullptr;

 private:
  CLASS_DESCRIPTOR* m_native;
};

TEST(ExecStack, CallWithStackGoesThroughTheDescriptorKindsCallMethod) {
  std::unique_ptr<CLASS_DESCRIPTOR> native(TEST::NewClass(20102, 4, nullptr));
  SCRIPT_LIKE_DESCRIPTOR script(native.get());
  // Calling through the base type shows that CallWithStack reaches the overridden CallMethod.
  CLASS_DESCRIPTOR& base = script;
  EXEC_STACK stack;
  stack.PushInt(9);
  EXPECT_EQ(base.CallWithStack(12, nullptr, nullptr, stack), -3);
  EXPECT_EQ(script.calledMethod, 12);
  // The pointer is the stack's own buffer: the arguments are passed on without a copy.
  EXPECT_EQ(script.calledArguments, stack.GetData(0));
  EXPECT_TRUE(base.IsScriptClass());
  EXPECT_EQ(base.GetNativeDescriptor(), native.get());
}

TEST(ExecStack, CheckArgumentsAgreesOnlyWithAnEmptyStack) {
  FAILURE_CAPTURE capture;
  std::unique_ptr<CLASS_DESCRIPTOR> d(TEST::NewClass(20104, 4, nullptr));
  d->Init();
  EXEC_STACK stack;
  // Here -1 means agreement. A disagreement returns 0 and reports a failure, and so does a method
  // number outside the table.
  EXPECT_EQ(d->CheckArguments(2, stack), -1);
  EXPECT_EQ(capture.Failures(), 0);
  stack.PushInt(1);
  EXPECT_EQ(d->CheckArguments(2, stack), 0);
  EXPECT_EQ(capture.Failures(), 1);
  // A method number outside the table.
  EXPECT_EQ(d->CheckArguments(50, stack), 0);
  EXPECT_EQ(capture.Failures(), 2);
}

}  // namespace
}  // namespace VYN
