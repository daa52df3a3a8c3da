// A run-time node tree is held together by its own links (each child's
// father link, each father's children list). Whatever held it last from
// outside, once that goes no node of it is left: a viewport's camera or
// projector let go with the viewport or replaced, a reference result the
// machine writes over the slot that held the tree (over the node's own slot
// too, the self of the call), the counts a restart gives back. What the
// tree's own registration holds (the node manager's list of the emitters
// registered in a zone of it) goes with it, and so do trees whose entities
// keep each other's nodes once nothing else holds them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "3DEngine/Sources/Display/Viewport.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "TestKit/Sources/ClassDescriptorsOnce.h"
#include "VM/Sources/Class/ClassVm.h"
#include "VM/Tests/MachineTestSupport.h"
#include "VM/Tests/VmTestSupport.h"

namespace VYN::TEST::NODE_TREE_HOLD_TESTS {
namespace {

using M3D::NODE;
using M3D::VIEWPORT;

// Class 0's static words: a viewport, the tree's root and its child, a
// word never set (a null reference), and the mark that the entry builds.
constexpr int32_t W_VIEWPORT = 0;
constexpr int32_t W_ROOT = 1;
constexpr int32_t W_CHILD = 2;
constexpr int32_t W_NONE = 3;
constexpr int32_t W_ARMED = 4;
// The entities a row gives the root and the child.
constexpr int32_t W_ENTITY = 5;
constexpr int32_t W_CHILD_ENTITY = 6;

constexpr int32_t NODE_ATTACH_CHILD = 18;
constexpr int32_t NODE_GET_ENTITY = 37;
constexpr int32_t NODE_DETACH = 23;
constexpr int32_t NODE_SET_ENTITY = 38;
constexpr int32_t VIEWPORT_SET_CAMERA = 25;
constexpr int32_t VIEWPORT_GET_CAMERA = 26;
constexpr int32_t VIEWPORT_SET_PROJECTOR = 27;

std::string Word(int32_t w) { return VM_MACHINE_TEST::StaticWordAddress(w); }
// The reference in word w, as an argument.
std::string Argument(int32_t w) { return Word(w) + "    59.10\n"; }
// Method n of the object in word self, its result into word result (none
// when negative).
std::string Call(int32_t self, int32_t classId, int32_t method, const std::string& arguments, int32_t bytes,
                 int32_t result = -1) {
  return Word(self) + (result >= 0 ? Word(result) : std::string("    59.11\n")) + arguments + "    60.0 i32 " +
         std::to_string(classId) + " i32 " + std::to_string(method) + " i32 " + std::to_string(bytes) + "\n";
}
// The script lets go of the reference in word w.
std::string LetGo(int32_t w) { return Word(w) + "    59.11\n    54.4\n"; }

// The nodes alive, of every node class, and the viewports.
int32_t LiveNodes() {
  int32_t count = 0;
  for (KCOM::CLASS_DESCRIPTOR* descriptor : GetClassDescriptorList())
    if (KCOM::COMMUNICATOR_DESCRIPTOR* nodes = descriptor->AsCommunicator();
        nodes != nullptr && descriptor->IsKindOf(NODE::CLASS_ID))
      count += nodes->GetHandleCount();
  return count;
}
int32_t LiveViewports() { return VIEWPORT::GetClassDescriptor()->GetHandleCount(); }

// The child leaves the root, each node is given an entity of the class,
// and each entity, through its method that keeps a node, the other node;
// then the script lets go of every word.
std::string EntitiesKeepingEachOthersNode(int32_t classId, int32_t keepNode) {
  return Call(W_CHILD, NODE::CLASS_ID, NODE_DETACH, "", 0) + VM_MACHINE_TEST::CreateInStaticWord(W_ENTITY, classId) +
         VM_MACHINE_TEST::CreateInStaticWord(W_CHILD_ENTITY, classId) +
         Call(W_ROOT, NODE::CLASS_ID, NODE_SET_ENTITY, Argument(W_ENTITY), 4) +
         Call(W_CHILD, NODE::CLASS_ID, NODE_SET_ENTITY, Argument(W_CHILD_ENTITY), 4) +
         Call(W_ENTITY, classId, keepNode, Argument(W_CHILD), 4) +
         Call(W_CHILD_ENTITY, classId, keepNode, Argument(W_ROOT), 4) + LetGo(W_ENTITY) + LetGo(W_CHILD_ENTITY) +
         LetGo(W_ROOT) + LetGo(W_CHILD);
}

struct LAST_HOLD_CASE {
  const char* name;
  // After the entry made the viewport and the two-node tree: the code that
  // leaves one last hold of the tree from outside and lets it go (or, with
  // a restart, leaves the counts to the restart).
  std::string code;
  bool restart = false;
};

void PrintTo(const LAST_HOLD_CASE& row, std::ostream* out) { *out << row.name; }

class NodeTreeLastHold : public VM_MACHINE_TEST, public ::testing::WithParamInterface<LAST_HOLD_CASE> {
 protected:
  static void SetUpTestSuite() { InitAllClassDescriptorsOnce(); }
};

TEST_P(NodeTreeLastHold, LeavesNoNodeBehind) {
  const LAST_HOLD_CASE& row = GetParam();
  const std::string build = CreateInStaticWord(W_VIEWPORT, VIEWPORT::CLASS_ID) +
                            CreateInStaticWord(W_ROOT, NODE::CLASS_ID) + CreateInStaticWord(W_CHILD, NODE::CLASS_ID) +
                            Call(W_ROOT, NODE::CLASS_ID, NODE_ATTACH_CHILD, Argument(W_CHILD), 4) + row.code;
  // With a restart the entry builds only when the test armed it: the
  // statics the restart makes anew leave the second boot's entry idle.
  const std::string entry =
      row.restart ? Word(W_ARMED) + "    4.1 rel idle\n" + build + "    59.11\n    59.12\n    57.5\n  idle:\n" : build;
  const int32_t nodes = LiveNodes();
  const int32_t viewports = LiveViewports();
  VM_LOG_CAPTURE log;
  Boot("boot 0\nclass 0 Game\n  statics 64\n  method 0 entry\n" + entry + "    4.7\n");
  if (row.restart) {
    const int32_t armed = 1;
    std::memcpy(VM::CLASS_VM::GetClass(0)->GetStatics()->m_staticData + 4 * W_ARMED, &armed, 4);
  }
  VM::SCHEDULER::SetRunFlag(true);
  Passes(row.restart ? 2 : 1);
  ASSERT_FALSE(VM::SCHEDULER::IsBreaked());
  EXPECT_EQ(log.Failures(), 0);
  if (row.restart) EXPECT_EQ(Static(0, W_ARMED), 0) << "no restart";

  ReleaseStaticReferences(W_VIEWPORT, W_NONE);
  EXPECT_EQ(LiveViewports(), viewports) << "the viewport is left";
  EXPECT_EQ(LiveNodes(), nodes) << "nodes are left";
}

INSTANTIATE_TEST_SUITE_P(
    Holds, NodeTreeLastHold,
    ::testing::Values(
        // The script lets go of its nodes; the viewport goes last.
        LAST_HOLD_CASE{"CameraLetGoWithTheViewport",
                       Call(W_VIEWPORT, VIEWPORT::CLASS_ID, VIEWPORT_SET_CAMERA, Argument(W_ROOT), 4) + LetGo(W_ROOT) +
                           LetGo(W_CHILD)},
        LAST_HOLD_CASE{"ProjectorLetGoWithTheViewport",
                       Call(W_VIEWPORT, VIEWPORT::CLASS_ID, VIEWPORT_SET_PROJECTOR, Argument(W_ROOT), 4) +
                           LetGo(W_ROOT) + LetGo(W_CHILD)},
        // The viewport stays; its camera or projector becomes none.
        LAST_HOLD_CASE{"CameraReplaced",
                       Call(W_VIEWPORT, VIEWPORT::CLASS_ID, VIEWPORT_SET_CAMERA, Argument(W_ROOT), 4) + LetGo(W_ROOT) +
                           LetGo(W_CHILD) +
                           Call(W_VIEWPORT, VIEWPORT::CLASS_ID, VIEWPORT_SET_CAMERA, Argument(W_NONE), 4)},
        LAST_HOLD_CASE{"ProjectorReplaced",
                       Call(W_VIEWPORT, VIEWPORT::CLASS_ID, VIEWPORT_SET_PROJECTOR, Argument(W_ROOT), 4) +
                           LetGo(W_ROOT) + LetGo(W_CHILD) +
                           Call(W_VIEWPORT, VIEWPORT::CLASS_ID, VIEWPORT_SET_PROJECTOR, Argument(W_NONE), 4)},
        // root = viewport.GetCamera(), with no camera, over the tree's last
        // slot.
        LAST_HOLD_CASE{"AResultOverTheTreesLastSlot",
                       LetGo(W_CHILD) + Call(W_VIEWPORT, VIEWPORT::CLASS_ID, VIEWPORT_GET_CAMERA, "", 0, W_ROOT)},
        // root = root.GetEntity(): the result over the self of the call.
        LAST_HOLD_CASE{"AResultOverTheNodesOwnSlot",
                       LetGo(W_CHILD) + Call(W_ROOT, NODE::CLASS_ID, NODE_GET_ENTITY, "", 0, W_ROOT)},
        // The script's words still hold the tree when the machine restarts.
        LAST_HOLD_CASE{"ARestart", "", true},
        // The root carries a zone and the child an emitter, attached again
        // once both have their entities so that the child registers in the
        // zone (and in the node manager's list, which holds it); the script
        // then lets go of every word.
        LAST_HOLD_CASE{"AnEmitterRegisteredInTheTreesZone",
                       VM_MACHINE_TEST::CreateInStaticWord(W_ENTITY, 2010) +
                           VM_MACHINE_TEST::CreateInStaticWord(W_CHILD_ENTITY, 2019) +
                           Call(W_ROOT, NODE::CLASS_ID, NODE_SET_ENTITY, Argument(W_ENTITY), 4) +
                           Call(W_CHILD, NODE::CLASS_ID, NODE_SET_ENTITY, Argument(W_CHILD_ENTITY), 4) +
                           Call(W_ROOT, NODE::CLASS_ID, NODE_ATTACH_CHILD, Argument(W_CHILD), 4) +
                           LetGo(W_ENTITY) + LetGo(W_CHILD_ENTITY) + LetGo(W_ROOT) + LetGo(W_CHILD)},
        // Two trees of one node each, whose entities keep each other's node.
        LAST_HOLD_CASE{"EmittersKeepingEachOthersNode", EntitiesKeepingEachOthersNode(2019, 54)},
        LAST_HOLD_CASE{"CamerasKeepingEachOthersNode", EntitiesKeepingEachOthersNode(2007, 16)},
        LAST_HOLD_CASE{"TwinPortalsKeepingEachOthersNode", EntitiesKeepingEachOthersNode(2015, 16)}),
    [](const ::testing::TestParamInfo<LAST_HOLD_CASE>& info) { return std::string(info.param.name); });

// A tree whose entities keep its own root (a camera) and a node of another
// tree that the script still holds (an emitter's zone node) goes when the
// script lets go of it; the other node stays while the script holds it.
TEST_F(NodeTreeLastHold, ATreeKeepingANodeTheScriptHoldsGoesWithItsLastHold) {
  constexpr int32_t W_EMITTER = 7;
  const int32_t nodes = LiveNodes();
  VM_LOG_CAPTURE log;
  // The tree: the root with the camera, and a child of its own (word
  // W_CHILD_ENTITY) with the emitter; the node W_CHILD stands alone.
  Boot("boot 0\nclass 0 Game\n  statics 64\n  method 0 entry\n" + CreateInStaticWord(W_ROOT, NODE::CLASS_ID) +
       CreateInStaticWord(W_CHILD_ENTITY, NODE::CLASS_ID) + CreateInStaticWord(W_CHILD, NODE::CLASS_ID) +
       CreateInStaticWord(W_ENTITY, 2007) + CreateInStaticWord(W_EMITTER, 2019) +
       Call(W_ROOT, NODE::CLASS_ID, NODE_ATTACH_CHILD, Argument(W_CHILD_ENTITY), 4) +
       Call(W_ROOT, NODE::CLASS_ID, NODE_SET_ENTITY, Argument(W_ENTITY), 4) +
       Call(W_CHILD_ENTITY, NODE::CLASS_ID, NODE_SET_ENTITY, Argument(W_EMITTER), 4) +
       Call(W_ENTITY, 2007, 16, Argument(W_ROOT), 4) + Call(W_EMITTER, 2019, 54, Argument(W_CHILD), 4) +
       LetGo(W_ENTITY) + LetGo(W_EMITTER) + LetGo(W_CHILD_ENTITY) + LetGo(W_ROOT) + "    4.7\n");
  VM::SCHEDULER::SetRunFlag(true);
  Passes(1);
  ASSERT_FALSE(VM::SCHEDULER::IsBreaked());
  EXPECT_EQ(log.Failures(), 0);
  EXPECT_EQ(LiveNodes(), nodes + 1) << "the camera's tree is left, or the node the script holds went";
  ReleaseStaticReferences(W_VIEWPORT, W_EMITTER);
  EXPECT_EQ(LiveNodes(), nodes);
}

}  // namespace
}  // namespace VYN::TEST::NODE_TREE_HOLD_TESTS
