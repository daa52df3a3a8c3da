// A 2D element's mouse event (34, raised by HandleMouse with the 8 bytes of
// the point) answered by the element's script class.
//
// The element lives until its raise is done: an event that lets the
// element's last count go, with the machine running each event to its end
// inside the raise, leaves HandleMouse reading a live element, and the
// element goes at the machine's next pass. A body declaring more argument
// bytes than the raise hands reads zeros past the 8 bytes on HandleMouse's
// stack, never the stack itself.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "3DEngine/Sources/Interface2D3D/IhmPolygons.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/Database/Database.h"
#include "KernelCore/Tests/FileTestSupport.h"
#include "VM/Sources/Class/ClassVm.h"
#include "VM/Sources/Interpreter/InstructionFamilies.h"
#include "VM/Tests/MachineTestSupport.h"

namespace VYN::TEST {
namespace {

using M3D::IHM_ELEMENT_ABC;
using M3D::IHM_ELEMENT_QUAD;

class ElementLetGoInItsEvent : public VM_MACHINE_TEST {
 protected:
  void SetUp() override {
    VM_MACHINE_TEST::SetUp();
    IHM_ELEMENT_QUAD::GetClassDescriptor()->Init();
  }
  void TearDown() override {
    VM::SCHEDULER::SetEventsSingleRun(false);
    VM::SCHEDULER::SetRunFlag(false);
    VM_MACHINE_TEST::TearDown();
    DATABASE::DeleteDynamicDatabase();
  }
  static std::string WordOfClass(int32_t c, int32_t word) {
    return "    59.47 i16 " + std::to_string(c) + "\n    59.9 i32 " + std::to_string(4 * word) + "\n";
  }
  // Boots class 0, which makes an element of script class 1 (whose event 34
  // is eventCode, declaring eventArguments bytes) into its word 0, the
  // element's only count: the element, or null.
  IHM_ELEMENT_ABC* ElementOfScriptClass(int32_t eventArguments, const std::string& eventCode) {
    const std::string quad = std::to_string(IHM_ELEMENT_QUAD::CLASS_ID);
    Boot("boot 0\nclass 0 Maker\n  statics 16\n  method 0 entry\n" + WordOfClass(0, 0) +
         "    60.3 i32 1 i32 0\n    4.7\nclass 1 Element\n  statics 16\n  engine " + quad +
         "\n  event 34 34\n  method 34 args " + std::to_string(eventArguments) + "\n" + eventCode + "    4.7\n");
    VM::SCHEDULER::SetRunFlag(true);
    Passes(1);
    if (VM::SCHEDULER::IsBreaked()) return nullptr;
    uint32_t word = 0;
    std::memcpy(&word, VM::CLASS_VM::GetClass(0)->GetStatics()->m_staticData, 4);
    auto* handle = reinterpret_cast<COM_HANDLE*>(VM::OPERAND::Address(word));
    if (!COM_HANDLE::IsHandleAddress(handle)) return nullptr;
    return dynamic_cast<IHM_ELEMENT_ABC*>(handle->GetCommunicator(0));
  }
};

// Class 0 makes an element of script class 1 into its word 0, the element's
// only count; class 1's event 34 (the mouse over the element) deletes that
// reference. The engine raises the event as the interface does, through
// HandleMouse, which goes on with the element after the raise.
TEST_F(ElementLetGoInItsEvent, TheElementLivesUntilItsRaiseIsDone) {
  IHM_ELEMENT_ABC* element = ElementOfScriptClass(
      8, WordOfClass(0, 0) + "    59.11\n    60.2 i32 " + std::to_string(IHM_ELEMENT_QUAD::CLASS_ID) + " i32 0\n");
  ASSERT_NE(element, nullptr);
  const int32_t elements = IHM_ELEMENT_QUAD::GetClassDescriptor()->GetHandleCount();
  LOG_CAPTURE log;
  VM::SCHEDULER::SetEventsSingleRun(true);
  element->HandleMouse(nullptr, nullptr, nullptr, nullptr, 0, 0);
  EXPECT_FALSE(VM::SCHEDULER::IsBreaked());
  EXPECT_EQ(log.Failures(), 0);
  EXPECT_EQ(IHM_ELEMENT_QUAD::GetClassDescriptor()->GetHandleCount(), elements) << "the raise holds it";
  Passes(1);
  EXPECT_EQ(IHM_ELEMENT_QUAD::GetClassDescriptor()->GetHandleCount(), elements - 1) << "the script let it go";
}

// Class 1's event 34 declares 64 bytes of arguments; the raise hands 8. The
// body reads zeros past them, and nothing is read past the engine's block.
TEST_F(ElementLetGoInItsEvent, ABodyDeclaringMoreThanTheRaiseHandsReadsNoMore) {
  IHM_ELEMENT_ABC* element = ElementOfScriptClass(64, "");
  ASSERT_NE(element, nullptr);
  LOG_CAPTURE log;
  element->HandleMouse(nullptr, nullptr, nullptr, nullptr, 0, 0);
  EXPECT_FALSE(VM::SCHEDULER::IsBreaked());
  EXPECT_EQ(log.Failures(), 0);
}

// The engine destroys an object through its class's destruction method
// (system method 1), handed the instance itself rather than a reference: a
// script class with an event of that number (or of any system method's)
// does not answer it, and the element is destroyed as its engine class
// destroys it when the script lets it go.
TEST_F(ElementLetGoInItsEvent, ASystemMethodNumberReachesTheEngineClassNotTheScriptsEvent) {
  const std::string quad = std::to_string(IHM_ELEMENT_QUAD::CLASS_ID);
  Boot("boot 0\nclass 0 Maker\n  statics 16\n  method 0 entry\n" + WordOfClass(0, 0) + "    60.3 i32 1 i32 0\n" +
       WordOfClass(0, 0) + "    59.11\n    54.4\n    59.38 i32 1\n" + WordOfClass(0, 1) + "    59.46\n    4.7\n" +
       "class 1 Element\n  statics 16\n  engine " + quad + "\n  event 1 1\n  method 1\n    59.38 i32 1\n" +
       WordOfClass(0, 2) + "    59.46\n    4.7\n");
  const int32_t elements = IHM_ELEMENT_QUAD::GetClassDescriptor()->GetHandleCount();
  LOG_CAPTURE log;
  VM::SCHEDULER::SetRunFlag(true);
  Passes(1);
  EXPECT_FALSE(VM::SCHEDULER::IsBreaked());
  EXPECT_EQ(log.Failures(), 0);
  int32_t words[3] = {};
  std::memcpy(words, VM::CLASS_VM::GetClass(0)->GetStatics()->m_staticData, sizeof(words));
  EXPECT_EQ(words[1], 1) << "the script went on";
  EXPECT_EQ(words[2], 0) << "the event did not run";
  EXPECT_EQ(IHM_ELEMENT_QUAD::GetClassDescriptor()->GetHandleCount(), elements) << "the element is gone";
}

}  // namespace
}  // namespace VYN::TEST
