// The long game with a viewport's camera tree in its mix: each round makes
// a viewport and two nodes, hangs the second under the first, makes the
// first the viewport's camera, lets go of the nodes and then of the
// viewport, whose camera was the tree's last hold from outside. Over
// thousands of rounds the engine heap, the pools, the handle records and
// the live objects stay where they were, and no node or viewport is left.

#include <gtest/gtest.h>

#include <string>

#include "3DEngine/Sources/Display/Viewport.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "TestKit/Sources/ClassDescriptorsOnce.h"
#include "VM/Tests/LongGameSupport.h"

namespace VYN::VM {
namespace {

// Class 0's words of the mix: the viewport, the camera node, its child.
constexpr int32_t CAMERA_VIEWPORT_WORD = 10;
constexpr int32_t CAMERA_ROOT_WORD = 11;
constexpr int32_t CAMERA_CHILD_WORD = 12;

// Method m of the object in word self with the reference in word given as
// its argument.
std::string GiveWord(int32_t self, int32_t classId, int32_t method, int32_t given) {
  return GameWord(self) + "    59.11\n" + GameWord(given) + "    59.10\n    60.0 i32 " + std::to_string(classId) +
         " i32 " + std::to_string(method) + " i32 4\n";
}
std::string LetGoWord(int32_t w) { return GameWord(w) + "    59.11\n    54.4\n"; }

TEST_F(LongGame, AViewportsCameraTreeLetGoByTheViewportStaysBoundedToo) {
  InitAllClassDescriptorsOnce();
  constexpr int32_t NODE_ATTACH_CHILD = 18;
  constexpr int32_t VIEWPORT_SET_CAMERA = 25;
  KCOM::COMMUNICATOR_DESCRIPTOR* nodes = M3D::NODE::GetClassDescriptor();
  KCOM::COMMUNICATOR_DESCRIPTOR* viewports = M3D::VIEWPORT::GetClassDescriptor();
  const int32_t nodesBefore = nodes->GetHandleCount();
  const int32_t viewportsBefore = viewports->GetHandleCount();
  LONG_GAME_MIX mix;
  mix.round = MakeInWord(CAMERA_VIEWPORT_WORD, M3D::VIEWPORT::CLASS_ID, 0) +
              MakeInWord(CAMERA_ROOT_WORD, M3D::NODE::CLASS_ID, 0) +
              MakeInWord(CAMERA_CHILD_WORD, M3D::NODE::CLASS_ID, 0) +
              GiveWord(CAMERA_ROOT_WORD, M3D::NODE::CLASS_ID, NODE_ATTACH_CHILD, CAMERA_CHILD_WORD) +
              GiveWord(CAMERA_VIEWPORT_WORD, M3D::VIEWPORT::CLASS_ID, VIEWPORT_SET_CAMERA, CAMERA_ROOT_WORD) +
              LetGoWord(CAMERA_ROOT_WORD) + LetGoWord(CAMERA_CHILD_WORD) + LetGoWord(CAMERA_VIEWPORT_WORD);
  mix.references = {CAMERA_VIEWPORT_WORD, CAMERA_ROOT_WORD, CAMERA_CHILD_WORD};
  Play(true, mix);
  EXPECT_EQ(nodes->GetHandleCount(), nodesBefore) << "camera trees are left";
  EXPECT_EQ(viewports->GetHandleCount(), viewportsBefore) << "viewports are left";
}

}  // namespace
}  // namespace VYN::VM
