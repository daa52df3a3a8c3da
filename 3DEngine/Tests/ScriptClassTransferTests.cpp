// The script class of an object moved onto another engine object (54.1):
// the object taking it must be of the engine class the script class
// extends; onto an object of any other class (a derived one too) the move
// is a script error and nothing changes. The object would otherwise be
// called, destroyed and given back through the other class's methods and
// instance pool, and would not find its own class again when the script
// class leaves it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "3DEngine/Sources/Interface2D3D/IhmMenus.h"
#include "3DEngine/Sources/Interface2D3D/IhmPolygons.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "3DEngine/Sources/SceneGraph/Node/SklNode.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/Database/Database.h"
#include "TestKit/Sources/ClassDescriptorsOnce.h"
#include "VM/Sources/Class/ClassVm.h"
#include "VM/Sources/Interpreter/InstructionFamilies.h"
#include "VM/Tests/MachineTestSupport.h"
#include "VM/Tests/VmTestSupport.h"

namespace VYN::TEST {
namespace {

using M3D::IHM_ELEMENT_QUAD;
using M3D::IHM_ELEMENT_TRIANGLE;
using M3D::IHM_INTERFACE;

struct MOVE_CASE {
  const char* name;
  int32_t over, target;  // the script class's engine class, the object's
  bool moves;
};
const MOVE_CASE kMoveCases[] = {
    {"OntoAnObjectOfItsOwnClass", IHM_ELEMENT_QUAD::CLASS_ID, IHM_ELEMENT_QUAD::CLASS_ID, true},
    {"OntoAnObjectOfADerivedClass", M3D::NODE::CLASS_ID, M3D::SKL_NODE::CLASS_ID, false},
    {"OntoAnObjectOfItsBaseClass", M3D::SKL_NODE::CLASS_ID, M3D::NODE::CLASS_ID, false},
    {"OntoAnObjectOfASiblingClass", IHM_ELEMENT_QUAD::CLASS_ID, IHM_ELEMENT_TRIANGLE::CLASS_ID, false},
    {"OntoAnObjectOfAnUnrelatedClass", IHM_ELEMENT_QUAD::CLASS_ID, IHM_INTERFACE::CLASS_ID, false},
};

class ScriptClassMoved : public VM_MACHINE_TEST, public ::testing::WithParamInterface<MOVE_CASE> {
 protected:
  void SetUp() override {
    VM_MACHINE_TEST::SetUp();
    InitAllClassDescriptorsOnce();
  }
  void TearDown() override {
    VM::SCHEDULER::KillAllThreads();
    // What a stopped script still holds.
    if (VM::CLASS_VM* mover = VM::CLASS_VM::GetClass(0); mover != nullptr && mover->GetStatics() != nullptr)
      for (int32_t w = 0; w < 2; ++w) {
        const auto word = static_cast<uint32_t>(Static(0, w));
        if (COM_HANDLE::IsHandleAddress(reinterpret_cast<COM_HANDLE*>(VM::OPERAND::Address(word))))
          VM::BindReference(mover->GetStatics()->m_staticData + 4 * w, word, 0);
      }
    VM_MACHINE_TEST::TearDown();
    DATABASE::DeleteDynamicDatabase();
  }
  static std::string At(int32_t word) { return "    59.47 i16 0\n    59.9 i32 " + std::to_string(4 * word) + "\n"; }
};

// Class 0 makes an object of script class 1 (over the case's engine class,
// answering an event)
// into word 0 and an engine object of the target class into word 1, moves
// the script class onto word 1's object, marks word 2, and lets both go.
TEST_P(ScriptClassMoved, OnlyOntoAnObjectOfTheClassItExtends) {
  const MOVE_CASE& c = GetParam();
  VM_LOG_CAPTURE log;
  Boot("boot 0\nclass 0 Mover\n  statics 16\n  method 0 entry\n" + At(0) + "    60.3 i32 1 i32 0\n" + At(1) +
       "    59.11\n    60.1 i32 " + std::to_string(c.target) + " i32 0\n" + At(0) + "    59.11\n" + At(1) +
       "    59.10\n    54.1\n    59.38 i32 1\n" + At(2) + "    59.46\n" + At(0) + "    59.11\n    54.4\n" + At(1) +
       "    59.11\n    54.4\n    4.7\nclass 1 Over\n  statics 4\n  engine " + std::to_string(c.over) +
       "\n  event 20 20\n  method 20\n    4.7\n");
  VM::SCHEDULER::SetRunFlag(true);
  Passes(2);
  EXPECT_EQ(Static(0, 2), c.moves ? 1 : 0) << "the script goes on only after a move";
  EXPECT_EQ(log.Contains("script class"), !c.moves) << "the refusal names what failed";
}

INSTANTIATE_TEST_SUITE_P(Cases, ScriptClassMoved, ::testing::ValuesIn(kMoveCases),
                         [](const ::testing::TestParamInfo<MOVE_CASE>& info) { return info.param.name; });

}  // namespace
}  // namespace VYN::TEST
