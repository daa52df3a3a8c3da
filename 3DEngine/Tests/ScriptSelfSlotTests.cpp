// A 2D element's method called from byte code with its own reference slot
// as the out slot: the method stores over the slot that holds the
// element's only count, and the element lives until the call returns.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "3DEngine/Sources/Interface2D3D/IhmMenus.h"
#include "3DEngine/Sources/Interface2D3D/IhmPolygons.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/Database/Database.h"
#include "KernelCom/Sources/ComBasis/ScriptWords.h"
#include "KernelCore/Tests/FileTestSupport.h"
#include "VM/Sources/Class/ClassVm.h"
#include "VM/Sources/Interpreter/InstructionFamilies.h"
#include "VM/Tests/MachineTestSupport.h"

namespace VYN::TEST {
namespace {

using M3D::IHM_ELEMENT_QUAD;
using M3D::IHM_PAGE;

class ScriptSelfSlot : public VM_MACHINE_TEST {
 protected:
  void SetUp() override {
    VM_MACHINE_TEST::SetUp();
    IHM_ELEMENT_QUAD::GetClassDescriptor()->Init();
    IHM_PAGE::GetClassDescriptor()->Init();
  }
  void TearDown() override {
    VM_MACHINE_TEST::TearDown();
    DATABASE::DeleteDynamicDatabase();
  }
  static std::string At(int32_t word) { return "    59.47 i16 0\n    59.9 i32 " + std::to_string(4 * word) + "\n"; }
  static uint8_t* Statics() { return VM::CLASS_VM::GetClass(0)->GetStatics()->m_staticData; }
  static uint32_t StaticWord(int32_t word) {
    uint32_t value = 0;
    std::memcpy(&value, Statics() + 4 * word, 4);
    return value;
  }
};

// Method 16 gives the element the page in word 1 as its target; method 18
// answers that page through the out slot of word 0, the reference slot the
// call runs on, which holds the element's only count, and the linked flag
// through word 2. The page goes over the element, whose count goes with
// it, and the method still reads the element afterwards.
TEST_F(ScriptSelfSlot, AnElementAnswersItsPageOverItsOwnOnlyReference) {
  COM_INSTANCE page(IHM_PAGE::GetClassDescriptor()->CreateInstance());
  ASSERT_FALSE(page.IsNull());
  COM_HANDLE* element = IHM_ELEMENT_QUAD::GetClassDescriptor()->CreateInstance();
  ASSERT_NE(element, nullptr);
  const int32_t elements = IHM_ELEMENT_QUAD::GetClassDescriptor()->GetHandleCount();
  const std::string quad = std::to_string(IHM_ELEMENT_QUAD::CLASS_ID);
  Boot("boot 0\nclass 0 Pages\n  statics 16\n  method 0 entry\n" + At(0) + "    59.11\n" + At(1) +
       "    59.10\n    60.0 i32 " + quad + " i32 16 i32 4\n" + At(0) + "    59.11\n" + At(0) + At(2) +
       "    60.0 i32 " + quad + " i32 18 i32 8\n    4.7\n");
  // The slot's count, the element's only one, one of the scripts'.
  SCRIPT_WORDS::TakeScriptCount(element);
  const uint32_t elementWord = VM::OPERAND::WordOf(element);
  const uint32_t pageWord = VM::OPERAND::WordOf(page.GetHandle());
  const uint32_t fill = 0xA5A5A5A5u;
  std::memcpy(Statics(), &elementWord, 4);
  std::memcpy(Statics() + 4, &pageWord, 4);
  std::memcpy(Statics() + 8, &fill, 4);
  const uint32_t pageCount = page.GetHandle()->GetReferenceCount();
  LOG_CAPTURE log;
  VM::SCHEDULER::SetRunFlag(true);
  Passes(1);
  EXPECT_FALSE(VM::SCHEDULER::IsBreaked());
  EXPECT_EQ(log.Failures(), 0);
  EXPECT_EQ(StaticWord(0), pageWord);
  EXPECT_NE(Statics()[8], 0xA5) << "the linked flag is written";
  EXPECT_EQ(page.GetHandle()->GetReferenceCount(), pageCount + 1) << "the slot's count";
  EXPECT_EQ(IHM_ELEMENT_QUAD::GetClassDescriptor()->GetHandleCount(), elements - 1) << "the element went after it";
  // The slot's count of the page goes.
  EXPECT_TRUE(SCRIPT_WORDS::GiveBackScriptCount(page.GetHandle()));
  std::memset(Statics(), 0, 4);
  VM::SCHEDULER::SetRunFlag(false);
}

}  // namespace
}  // namespace VYN::TEST
