// The display singleton: the displayed script viewport list handed to the
// display manager, one running viewport-list animation, its script methods
// by number and its global variable.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Display/Display.h"
#include "GameLayer/Sources/Display/ViewportListAnim.h"
#include "GameLayer/Sources/Viewport/ScriptViewportList.h"
#include "KernelCom/Sources/ComBasis/AttributeDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/GlobalVariable.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelCom/Tests/ComTestSupport.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/Texture/TextureNew.h"
#include "TestKit/Sources/ClassDescriptorsOnce.h"
#include "TestKit/Sources/ScriptEntityFakes.h"
#include "TestKit/Sources/TestClass.h"
#include "TestKit/Sources/ViewportListAnimFake.h"

namespace VYN::TEST {
namespace {

using SINT::DISPLAY;
using ANIM = RECORDING_VIEWPORT_LIST_ANIM;

// A stand-in object for the lists an animation goes between (the animation
// is a recording one), and an object that is no template nor texture.
class DISPLAY_TEST_LIST : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 9415;
  using COMMUNICATOR::COMMUNICATOR;

  // Id and Init go to the TEST_CLASS helper, and Create makes its objects from the descriptor that
  // comes back.
  static KCOM::COMMUNICATOR_DESCRIPTOR* Descriptor() {
    return TEST_CLASS<DISPLAY_TEST_LIST>::Descriptor(CLASS_ID, &Init);
  }
  static COM_INSTANCE Create() {
    COM_INSTANCE reference;
    reference.CreateNewFromDescriptor(Descriptor(), VYN_STRING(""));
    return reference;
  }

 private:
  static int32_t Nothing(void*, void*, void*) { return 0; }
  // The loop bound is inclusive, so five numbers (16, 17, 18, 19 and 20) share one function that
  // returns 0 and leaves its result pointer unwritten.
  static void Init(KCOM::CLASS_DESCRIPTOR* descriptor) {
    for (int32_t n = 16; n <= 20; ++n) KSERV::AddScriptMethod(descriptor, n, &Nothing);
  }
};

class DisplayTest : public ::testing::Test {
 protected:
  // The recorder is reset before its factory is installed, so each test starts with no events and
  // with numbering from 1. The factory has to be in place before a test plays anything.
  void SetUp() override {
    InitAllClassDescriptorsOnce();
    ANIM::Reset();
    SINT::VIEWPORT_LIST_ANIM::SetFactory(&ANIM::Create);
    m_display = DISPLAY::Instance();
  }
  // The singleton goes first, so an animation still running is deleted before the recorder is
  // reset. The last Reset also drops the events that this deletion adds.
  void TearDown() override {
    DISPLAY::DeleteInstance();
    SINT::VIEWPORT_LIST_ANIM::SetFactory(nullptr);
    // The manager is not deleted with the display, so a list left in it would reach the next test.
    // A null pointer means there is nothing to clear.
    if (DISPLAY_MANAGER* manager = DISPLAY_MANAGER::GetInstancePointer())
      manager->SetViewportList(COM_INSTANCE());
    ANIM::Reset();
  }

  // Goes through the script dispatch, by singleton name and method number, instead of calling the
  // C++ method. Both pointers are untyped: the caller must pass storage laid out as that method
  // number expects, or null where the method has no result or no arguments.
  static int32_t Call(int32_t method, void* result = nullptr, void* arguments = nullptr) {
    return CallSingletonMethod(VYN_STRING("DISPLAY"), method, result, arguments);
  }
  // (from, to, main, secondary, duration) as the machine packs them.
  static bool CallPlay(const COM_INSTANCE& from, const COM_INSTANCE& to, int32_t a, int32_t b, int32_t ms) {
    // Five words of 4 bytes fill the 20 bytes exactly. The copy below takes its size from the
    // block, so the two sizes must change together.
    uint8_t block[20];
    const uint32_t words[5] = {from.GetWord(), to.GetWord(), static_cast<uint32_t>(a), static_cast<uint32_t>(b),
                               static_cast<uint32_t>(ms)};
    std::memcpy(block, words, sizeof(block));
    // The answer is a single byte. It starts at 0, so a call that writes nothing counts as a
    // failed start, and only the value 1 counts as success.
    uint8_t result = 0;
    Call(DISPLAY::METHOD_PLAY_VIEWPORT_LIST_ANIM, &result, block);
    return result == 1;
  }

  DISPLAY* m_display = nullptr;
};

TEST_F(DisplayTest, NewAnimationStopsTheRunningOneAtItsEnd) {
  const COM_INSTANCE a = DISPLAY_TEST_LIST::Create(), b = DISPLAY_TEST_LIST::Create();
  EXPECT_TRUE(CallPlay(a, b, 1, 2, 750));
  EXPECT_EQ(ANIM::Settings().from, a);
  EXPECT_EQ(ANIM::Settings().to, b);
  EXPECT_EQ(ANIM::Settings().mainTransition, 1);
  EXPECT_EQ(ANIM::Settings().secondaryTransition, 2);
  // The duration is packed as an integer and reaches the animation as a float; 750 converts
  // without rounding.
  EXPECT_EQ(ANIM::Settings().durationMs, 750.0f);
  EXPECT_TRUE(CallPlay(b, a, 0, 0, 100));
  // The order matters: animation 1 is stopped and deleted before animation 2 is even created, so
  // two never exist side by side.
  EXPECT_EQ(ANIM::Events(),
            (std::vector<std::string>{"create 1", "play 1", "stop 1", "delete 1", "create 2", "play 2"}));
  ASSERT_NE(m_display->GetRunningAnim(), nullptr);
  // Deleted with the singleton.
  DISPLAY::DeleteInstance();
  // The event log is static and outlives the singleton, so it can still be read here. The
  // fixture's m_display pointer must not be used after the deletion, and TearDown calls
  // DeleteInstance a second time.
  EXPECT_EQ(ANIM::Events().back(), "delete 2");
}

TEST_F(DisplayTest, FailedStartLeavesNoAnimation) {
  const COM_INSTANCE a = DISPLAY_TEST_LIST::Create();
  EXPECT_TRUE(m_display->PlayViewportListAnim(a, a, 0, 0, 1000));
  // Set after the first start, so it affects only the second one.
  ANIM::Settings().playSucceeds = false;
  EXPECT_FALSE(m_display->PlayViewportListAnim(a, a, 0, 0, 1000));
  EXPECT_EQ(m_display->GetRunningAnim(), nullptr);
  // The old animation is already gone when the new one fails, and it is not brought back. The
  // failed one logs its play and is deleted without a stop, since it never ran.
  EXPECT_EQ(ANIM::Events(), (std::vector<std::string>{"create 1", "play 1", "stop 1", "delete 1", "create 2",
                                                      "play 2", "delete 2"}));
  // Without the screen layout's factory nothing starts.
  SINT::VIEWPORT_LIST_ANIM::SetFactory(nullptr);
  EXPECT_FALSE(CallPlay(a, a, 0, 0, 1000));
  EXPECT_EQ(m_display->GetRunningAnim(), nullptr);
}

TEST_F(DisplayTest, UpdateDeletesTheAnimationAtItsEndAndStopJumpsThere) {
  const COM_INSTANCE a = DISPLAY_TEST_LIST::Create();
  // The recorder reaches its end on the second update: the first leaves it running, the second
  // deletes it, and the third finds nothing to update. The log therefore holds two updates and no
  // stop.
  ANIM::Settings().stepsToEnd = 2;
  ASSERT_TRUE(m_display->PlayViewportListAnim(a, a, 0, 0, 1000));
  m_display->Update();
  EXPECT_NE(m_display->GetRunningAnim(), nullptr);
  m_display->Update();
  EXPECT_EQ(m_display->GetRunningAnim(), nullptr);
  m_display->Update();
  EXPECT_EQ(ANIM::Events(), (std::vector<std::string>{"create 1", "play 1", "update 1", "update 1", "delete 1"}));

  // Only the log is emptied; the numbering goes on, so the next animation is number 2.
  ANIM::Events().clear();
  ASSERT_TRUE(m_display->PlayViewportListAnim(a, a, 0, 0, 1000));
  Call(DISPLAY::METHOD_STOP_VIEWPORT_LIST_ANIM);
  // The second stop finds no running animation and adds no event.
  Call(DISPLAY::METHOD_STOP_VIEWPORT_LIST_ANIM);
  EXPECT_EQ(ANIM::Events(), (std::vector<std::string>{"create 2", "play 2", "stop 2", "delete 2"}));
}

// Method 7 hands the script viewport list's engine list (its method 20) to
// the display manager; an unset list clears it. Method 8 and the attribute
// read it back.
TEST_F(DisplayTest, ViewportListGoesToTheDisplayManager) {
  DISPLAY_MANAGER* manager = DISPLAY_MANAGER::GetInstance();
  const COM_INSTANCE list = SINT::SCRIPT_VIEWPORT_LIST::Create();
  ASSERT_NE(SINT::SCRIPT_VIEWPORT_LIST::From(list), nullptr);
  const COM_INSTANCE engine = SINT::SCRIPT_VIEWPORT_LIST::From(list)->GetEngineViewportListReference();
  ASSERT_FALSE(engine.IsNull());
  uint32_t word = list.GetWord();
  Call(DISPLAY::METHOD_SET_VIEWPORT_LIST, nullptr, &word);
  EXPECT_EQ(m_display->GetViewportList(), list);
  EXPECT_EQ(manager->GetViewportList(), engine);
  // The method writes a reference through the result pointer, so the target must be a constructed
  // COM_INSTANCE and not a bare word.
  COM_INSTANCE read;
  Call(DISPLAY::METHOD_GET_VIEWPORT_LIST, &read);
  EXPECT_EQ(read, list);
  word = 0;
  Call(DISPLAY::METHOD_SET_VIEWPORT_LIST, nullptr, &word);
  EXPECT_TRUE(m_display->GetViewportList().IsNull());
  EXPECT_TRUE(manager->GetViewportList().IsNull());
  bool found = false;
  // Searches by name, so the test does not depend on the attribute's position.
  for (int32_t i = 0; i < DISPLAY::GetDescriptor()->GetAttributeCount(); ++i)
    found = found || DISPLAY::GetDescriptor()->GetAttribute(i)->GetName() == VYN_STRING("_ViewportList");
  EXPECT_TRUE(found);
}

// The template is a node or a script entity, the viewport texture a
// texture: any other object is warned and each keeps what it held.
TEST_F(DisplayTest, SettingsByNumber) {
  FAILURE_CAPTURE log;
  float offset = 12.5f;
  Call(DISPLAY::METHOD_SET_CHARACTER_OFFSET, nullptr, &offset);
  float read = 0.0f;
  Call(DISPLAY::METHOD_GET_CHARACTER_OFFSET, &read);
  EXPECT_EQ(read, 12.5f);
  const COM_INSTANCE node(M3D::NODE::GetClassDescriptor()->CreateInstance());
  const COM_INSTANCE entity = PLAIN_SCRIPT_ENTITY::Create();
  const COM_INSTANCE texture(KSERV::TEXTURE_NEW::GetDescriptor()->CreateInstance());
  const COM_INSTANCE other = DISPLAY_TEST_LIST::Create();
  // A reference travels as one word, and the setter receives the address of that word, which has
  // to live only for the call.
  const auto set = [](int32_t method, const COM_INSTANCE& object) {
    uint32_t word = object.GetWord();
    Call(method, nullptr, &word);
  };
  set(DISPLAY::METHOD_SET_CHARACTER_TEMPLATE, node);
  EXPECT_EQ(m_display->GetCharacterTemplate(), node);
  set(DISPLAY::METHOD_SET_CHARACTER_TEMPLATE, entity);
  set(DISPLAY::METHOD_SET_CHARACTER_TEMPLATE, other);
  // The entity replaced the node, and the refused object after it left the entity in place.
  EXPECT_EQ(m_display->GetCharacterTemplate(), entity);
  set(DISPLAY::METHOD_SET_VIEWPORT_TEXTURE, texture);
  set(DISPLAY::METHOD_SET_VIEWPORT_TEXTURE, other);
  EXPECT_EQ(m_display->GetViewportTexture(), texture);
  // One warning from the template setter and one from the texture setter; the three accepted
  // objects add none.
  EXPECT_EQ(log.Warnings(), 2);
  EXPECT_EQ(log.Failures(), 0);
  GLOBAL_VARIABLE* global = FindGlobalVariableByName(VYN_STRING("DISPLAY"));
  ASSERT_NE(global, nullptr);
  EXPECT_EQ(global->GetValue(), static_cast<void*>(m_display));
}

}  // namespace
}  // namespace VYN::TEST
