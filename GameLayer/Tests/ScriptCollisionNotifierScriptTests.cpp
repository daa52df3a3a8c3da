// The collision notifier through a real script class: a class derived from
// the notifier gives events 16 to 18 bodies that store their numbers in its
// static words; the collision manager's notifications reach them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Collision/ScriptCollisionNotifier.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "TestKit/Sources/ClassDescriptorsOnce.h"
#include "VM/Sources/Class/ClassVm.h"
#include "VM/Sources/Interpreter/InstructionFamilies.h"
#include "VM/Sources/Interpreter/Interpreter.h"
#include "VM/Sources/Module/VmObject.h"
#include "VM/Sources/Scheduler/Scheduler.h"
#include "VM/Tests/MachineTestSupport.h"
#include "VM/Tests/VmTestSupport.h"

namespace VYN::TEST {
namespace {

using M3D::NODE;
using SINT::SCRIPT_COLLISION_NOTIFIER;

class NotifierScript : public VM_MACHINE_TEST {
 protected:
  void SetUp() override {
    VM_MACHINE_TEST::SetUp();
    InitAllClassDescriptorsOnce();
  }
  void TearDown() override {
    VM::SCHEDULER::KillAllThreads();
    VM::VM_OBJECT::DeleteInstance();
    VM_MACHINE_TEST::TearDown();
  }
};

// Class 0 makes one object of class 1 (boot static word 0); class 1 derives
// from the notifier and stores 16, 17 and 18 in its static words 0, 1 and 2
// when those events come.
TEST_F(NotifierScript, ContactsReachTheScriptClassesBodies) {
  Boot(R"(
boot 0
class 0 Boot
  statics 16
  method 0 entry
    59.47 i16 0
    60.3 i32 1 i32 0
    4.7
class 1 NotifierHooks
  statics 16
  engine 4157
  event 16 16
  event 17 17
  event 18 18
  method 16
    59.38 i32 16
    59.47 i16 1
    59.46
    4.7
  method 17
    59.38 i32 17
    59.47 i16 1
    59.9 i32 4
    59.46
    4.7
  method 18
    59.38 i32 18
    59.47 i16 1
    59.9 i32 8
    59.46
    4.7
)");
  VM::SCHEDULER::SetRunFlag(true);
  Passes(1);
  ASSERT_FALSE(VM::SCHEDULER::IsBreaked());
  const uint32_t hooksWord = static_cast<uint32_t>(Static(0, 0));
  ASSERT_NE(hooksWord, 0u);
  COM_INSTANCE hooks;
  hooks.SetHandle(reinterpret_cast<COM_HANDLE*>(VM::OPERAND::Address(hooksWord)));
  SCRIPT_COLLISION_NOTIFIER* notifier = SCRIPT_COLLISION_NOTIFIER::From(hooks);
  ASSERT_NE(notifier, nullptr);

  COM_INSTANCE node;
  ASSERT_TRUE(node.CreateNewFromDescriptor(NODE::GetClassDescriptor(), VYN_STRING("")));
  COM_INSTANCE other;
  ASSERT_TRUE(other.CreateNewFromDescriptor(NODE::GetClassDescriptor(), VYN_STRING("")));
  EXPECT_EQ(Static(1, 1), 0);
  notifier->OnFloorContact(node, 0, 1.0f);
  Passes(1);
  EXPECT_EQ(Static(1, 1), 17);
  notifier->OnWallContact(node, 2);
  Passes(1);
  EXPECT_EQ(Static(1, 2), 18);
  EXPECT_TRUE(NODE::From(node)->HasFlag(SCRIPT_COLLISION_NOTIFIER::NODE_GEOMETRY_CONTACT));
  notifier->OnEntityContact(node, other);
  Passes(1);
  EXPECT_EQ(Static(1, 0), 16);
  EXPECT_FALSE(VM::SCHEDULER::IsBreaked());
  VM::SCHEDULER::KillAllThreads();
  hooks.Clear();
  VM::BindReference(VM::CLASS_VM::GetClass(0)->GetStatics()->m_staticData, hooksWord, 0);
}

}  // namespace
}  // namespace VYN::TEST
