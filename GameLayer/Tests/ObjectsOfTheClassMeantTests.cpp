// Objects the engine calls by method number only when they are of the class
// whose method it means. Where a script hands one over (the display's
// viewport list, a user action's event processor), a script's call through
// the machine with an object of another class sets none, and the frames
// after it run as without one; where a reference comes from elsewhere (a
// stored image's processor, a movie top's target, a script top's owner,
// the viewer's shell, a list the display is given by the engine), an object
// of another class is passed over at the call with a warning: none of its
// methods runs with a block the method was never meant to read.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "GameLayer/Sources/AnimAction/AnimActionTop.h"
#include "GameLayer/Sources/Automat/AutomatState.h"
#include "GameLayer/Sources/Display/Display.h"
#include "GameLayer/Sources/Movie/MovieTop.h"
#include "GameLayer/Sources/Plane/ScriptPlane.h"
#include "GameLayer/Sources/Shot/Shot.h"
#include "GameLayer/Sources/Spline/Spline.h"
#include "GameLayer/Sources/World/WorldViewerLink.h"
#include "GameLayer/Tests/AnimActionTestSupport.h"
#include "TestKit/Sources/MachineCall.h"
#include "TestKit/Sources/ScriptMemoryBlock.h"
#include "TestKit/Sources/TestClass.h"
#include "VM/Tests/VmTestSupport.h"

namespace VYN::TEST {
namespace OBJECTS_OF_THE_CLASS_MEANT_TESTS {

using namespace ANIM_ACTION_SUPPORT;
using SINT::DISPLAY;
using SINT::MULTI_ANIM_ACTION;

// A class of none of the classes meant whose methods up to 41 count their
// calls.
class COUNTING_OBJECT : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 6857;
  using COMMUNICATOR::COMMUNICATOR;

  static KCOM::COMMUNICATOR_DESCRIPTOR* Descriptor() {
    return TEST_CLASS<COUNTING_OBJECT>::Descriptor(CLASS_ID, &Init, nullptr, "COUNTING_OBJECT");
  }
  static int32_t& Calls() {
    static int32_t calls = 0;
    return calls;
  }

 private:
  static int32_t Count(void*, void*, void*) {
    ++Calls();
    return 0;
  }
  static void Init(KCOM::CLASS_DESCRIPTOR* descriptor) {
    for (int32_t n = descriptor->GetMethodCount(); n <= 41; ++n) KSERV::AddScriptMethod(descriptor, n, &Count);
  }
};

// A reference slot of the scripts, below 4 GB.
alignas(4) uint32_t g_slot = 0;

class ObjectsOfTheClassMeant : public ANIM_ACTION_TEST {
 protected:
  void SetUp() override {
    ANIM_ACTION_TEST::SetUp();
    COUNTING_OBJECT::Calls() = 0;
    DISPLAY_MANAGER::GetInstance();
    DISPLAY::Instance();
  }
  void TearDown() override {
    DISPLAY::DeleteInstance();
    if (DISPLAY_MANAGER* manager = DISPLAY_MANAGER::GetInstancePointer()) manager->SetViewportList(COM_INSTANCE());
    ANIM_ACTION_TEST::TearDown();
  }


 public:
  // A multi anim action offering one gesture, sending to no processor.
  MULTI_ANIM_ACTION* Multi() {
    SINT::ANIM_ACTION* offered = Action(Track({{2, 100.0f}}, 500.0f, true));
    EXPECT_EQ(offered->AddEntityAnim(EntityAnim()), 0);
    MULTI_ANIM_ACTION* multi = MULTI_ANIM_ACTION::From(New(RecordingMultiActionClass()));
    EXPECT_EQ(multi->AddAnimAction(COM_INSTANCE(offered->GetHandle())), 0);
    return multi;
  }
  // The frames of a started action with the stick moving, until it ends.
  void MoveTheStick(MULTI_ANIM_ACTION& multi) {
    StartFrames(multi);
    std::string phase;
    for (int32_t frame = 0; frame < 100 && phase != "ended"; ++frame) {
      Stick(frame < 3 ? 30.0f * static_cast<float>(frame + 1) : 100.0f, 0.0f);
      phase = Frame(multi, 33.0f);
    }
  }
  COM_INSTANCE Made(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) { return New(descriptor); }
  void Keep(const COM_INSTANCE& object) { m_held.push_back(object); }
};

// A script hands an object of another class where one of a class is meant:
// the call through the machine takes none (the same as none handed), and
// the frames after it call nothing of that object.
TEST_F(ObjectsOfTheClassMeant, AScriptsObjectOfAnotherClassIsNotTaken) {
  enum HOLDER { THE_DISPLAY, A_MULTI_ACTION };
  struct CASE {
    const char* what;
    HOLDER holder;
    COM_INSTANCE other;
  };
  const CASE cases[] = {
      {"the display's viewport list: a spline (its method 20 writes a vector)", THE_DISPLAY,
       New(SINT::SPLINE::GetClassDescriptor())},
      {"the display's viewport list: a script plane (its method 20 writes a vector)", THE_DISPLAY,
       New(SINT::SCRIPT_PLANE::GetClassDescriptor())},
      {"the display's viewport list: a shot (its method 20 answers a number)", THE_DISPLAY,
       New(SINT::SHOT::GetClassDescriptor())},
      {"an action's event processor: a spline (its method 16 reads a vector)", A_MULTI_ACTION,
       New(SINT::SPLINE::GetClassDescriptor())},
      {"an action's event processor: a script plane (its method 16 reads three vectors)", A_MULTI_ACTION,
       New(SINT::SCRIPT_PLANE::GetClassDescriptor())},
      {"an action's event processor: an object counting its calls", A_MULTI_ACTION,
       New(COUNTING_OBJECT::Descriptor())},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.other.IsNull());
    g_slot = 0;
    const SCRIPT_MEMORY_BLOCK slotBlock(g_slot);
    std::vector<uint8_t> arguments;
    PutWord(arguments, c.other.GetWord());
    if (c.holder == THE_DISPLAY) {
      EXPECT_TRUE(CallThroughMachine(DISPLAY::CLASS_ID, DISPLAY::METHOD_SET_VIEWPORT_LIST, 0, 0, arguments));
      EXPECT_TRUE(DISPLAY::Instance()->GetViewportList().IsNull());
      EXPECT_TRUE(DISPLAY_MANAGER::GetInstance()->GetViewportList().IsNull());
    } else {
      MULTI_ANIM_ACTION* multi = Multi();
      g_slot = COM_INSTANCE(multi->GetHandle()).GetWord();
      EXPECT_TRUE(CallThroughMachine(MULTI_ANIM_ACTION::CLASS_ID, SINT::USER_ACTION_ABC::METHOD_SET_EVENT_PROCESSOR,
                                     P32<uint32_t>(&g_slot).Raw(), 0, arguments));
      EXPECT_FALSE(multi->HasEventProcessor());
      MoveTheStick(*multi);
      EXPECT_EQ(m_phase, ENDED);
    }
  }
  EXPECT_EQ(COUNTING_OBJECT::Calls(), 0);
}

// A reference that came from elsewhere than a script's argument, to an
// object of another class, is passed over where the engine calls it, with
// a warning naming the call.
TEST_F(ObjectsOfTheClassMeant, AReferenceToAnotherClassIsPassedOverAtTheCall) {
  const COM_INSTANCE other = New(COUNTING_OBJECT::Descriptor());
  struct CASE {
    const char* what;
    const char* warned;
    void (*call)(ObjectsOfTheClassMeant& test, const COM_INSTANCE& other);
  };
  const CASE cases[] = {
      {"an action's event processor a stored image named", "EVENT_PROCESSOR",
       [](ObjectsOfTheClassMeant& test, const COM_INSTANCE& object) {
         MULTI_ANIM_ACTION* multi = test.Multi();
         multi->SetEventProcessor(object);
         test.MoveTheStick(*multi);
       }},
      {"a movie top's target", "MOVIE_TOP",
       [](ObjectsOfTheClassMeant&, const COM_INSTANCE& object) {
         SINT::MOVIE_TOP top(VYN_STRING("top"), 10.0f, object.GetHandle()->GetComId());
         top.Fire();
       }},
      {"a script top's owner", "ANIM_ACTION_SCRIPT_TOP",
       [](ObjectsOfTheClassMeant& test, const COM_INSTANCE& object) {
         const COM_INSTANCE top = SINT::ANIM_ACTION_SCRIPT_TOP::Create(VYN_STRING("top"), 50.0f, object);
         test.Keep(top);
         SINT::ANIM_ACTION_SCRIPT_TOP::From(top)->Fire(SINT::ANIM_ACTION_SCRIPT_TOP::DIRECTION_FORWARD);
       }},
      {"the viewer's shell", "WORLD_VIEWER_LINK",
       [](ObjectsOfTheClassMeant&, const COM_INSTANCE& object) {
         EXPECT_TRUE(SINT::WORLD_VIEWER_LINK::AskShell(object, SINT::WORLD_VIEWER_LINK::SHELL_GET_WORLD_METHOD)
                         .IsNull());
       }},
      {"the viewer's shell: an automaton state (its method 16 writes a text)", "WORLD_VIEWER_LINK",
       [](ObjectsOfTheClassMeant& test, const COM_INSTANCE&) {
         const COM_INSTANCE state = test.Made(SINT::AUTOMAT_STATE::GetClassDescriptor());
         EXPECT_TRUE(SINT::WORLD_VIEWER_LINK::AskShell(state, SINT::WORLD_VIEWER_LINK::SHELL_GET_WORLD_METHOD)
                         .IsNull());
       }},
      {"a list the engine gives the display", "DISPLAY",
       [](ObjectsOfTheClassMeant&, const COM_INSTANCE& object) {
         DISPLAY::Instance()->SetViewportList(object);
         EXPECT_TRUE(DISPLAY_MANAGER::GetInstance()->GetViewportList().IsNull());
       }},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    VM_LOG_CAPTURE log;
    c.call(*this, other);
    EXPECT_EQ(COUNTING_OBJECT::Calls(), 0);
    EXPECT_TRUE(log.Contains(c.warned)) << "no warning names the call";
    EXPECT_EQ(log.Failures(), 0);
  }
}

}  // namespace OBJECTS_OF_THE_CLASS_MEANT_TESTS
}  // namespace VYN::TEST
