// The argument block of an event the engine raises, as a script class's
// body of it reads it: the body gets what the raise hands and zeros after
// it, whatever its byte code declares. Every body here declares 64 bytes,
// more than any of these raises hands; it copies the block's last word and
// its word at offset 60 into its class's static words 0 and 1. Nothing is
// read past the engine's block (under the sanitizers: no report).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "3DEngine/Sources/Interface2D3D/IhmPolygons.h"
#include "GameLayer/Sources/Automat/Automat.h"
#include "GameLayer/Sources/Collision/ScriptCollisionNotifier.h"
#include "GameLayer/Sources/Event/EventProcessor.h"
#include "GameLayer/Sources/Gameplay/KeyboardMouseGameplay.h"
#include "GameLayer/Sources/Input/Mouse.h"
#include "GameLayer/Sources/Movie/Movie.h"
#include "GameLayer/Sources/Movie/MovieTop.h"
#include "GameLayer/Sources/World/World.h"
#include "GameLayer/Sources/Zone/ScriptZone.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Tests/FileTestSupport.h"
#include "KernelServ/Sources/Input/Input.h"
#include "KernelServ/Sources/Input/InputObservers.h"
#include "KernelServ/Sources/SpeechRecognition/SpeechEngine.h"
#include "TestKit/Sources/ClassDescriptorsOnce.h"
#include "VM/Sources/Class/ClassVm.h"
#include "VM/Sources/Interpreter/InstructionFamilies.h"
#include "VM/Tests/MachineTestSupport.h"

namespace VYN::TEST {
namespace SCRIPT_EVENT_BLOCK_TESTS {

// One family of raises: the engine class a script class derives from, the
// event, where the last word of the raise's block lies and what it holds,
// and the raise on the object.
struct RAISE_ROW {
  const char* what;
  int32_t engineClass;
  int32_t event;
  int32_t lastWord;
  int32_t lastWordValue;
  void (*raise)(const COM_INSTANCE& object);
};

template <typename T>
T* As(const COM_INSTANCE& object) {
  return dynamic_cast<T*>(object.GetCommunicator(0));
}

const RAISE_ROW kRaises[] = {
    {"a 2D element's mouse event (x, y)", M3D::IHM_ELEMENT_QUAD::CLASS_ID, 34, 4, 9,
     [](const COM_INSTANCE& object) {
       As<M3D::IHM_ELEMENT_ABC>(object)->HandleMouse(nullptr, nullptr, nullptr, nullptr, 5, 9);
     }},
    {"the collision notifier's wall contact (node, counter)", SINT::SCRIPT_COLLISION_NOTIFIER::CLASS_ID,
     SINT::SCRIPT_COLLISION_NOTIFIER::METHOD_ON_GEOMETRY_CONTACT, 4, 7,
     [](const COM_INSTANCE& object) {
       COM_INSTANCE node;
       As<SINT::SCRIPT_COLLISION_NOTIFIER>(object)->OnWallContact(node, 7);
     }},
    {"a zone's entity entering (entity, zone, code)", SINT::SCRIPT_ZONE::CLASS_ID,
     SINT::SCRIPT_ZONE::METHOD_ON_ENTITY_ENTER, 8, 3,
     [](const COM_INSTANCE& object) {
       SINT::ZONE_EVENT event;
       event.code = 3;
       As<SINT::SCRIPT_ZONE>(object)->OnEntityEnter(event);
     }},
    {"an automaton's state entered (a text: its length second)", SINT::AUTOMAT::CLASS_ID,
     SINT::AUTOMAT::METHOD_ON_STATE_ENTERED, 4, 5,
     [](const COM_INSTANCE& object) { As<SINT::AUTOMAT>(object)->RaiseOnStateEntered(VYN_STRING("state")); }},
    {"a speech element's second event (two ints)", KSERV::SPEECH_ELEMENT::CLASS_ID,
     KSERV::SPEECH_ELEMENT::METHOD_EVENT2, 4, 11,
     [](const COM_INSTANCE& object) { As<KSERV::SPEECH_ELEMENT>(object)->OnEngineEvent2(10, 11); }},
    {"an event processor's event (number, sender)", SINT::EVENT_PROCESSOR::CLASS_ID,
     SINT::EVENT_PROCESSOR::METHOD_ON_EVENT, 0, 6,
     [](const COM_INSTANCE& object) { SINT::EVENT_PROCESSOR::SendEvent(object, 6, nullptr); }},
    {"a movie top's call of its movie (a text: its length second)", SINT::MOVIE::CLASS_ID,
     SINT::MOVIE_TOP::TARGET_METHOD, 4, 3,
     [](const COM_INSTANCE& object) {
       SINT::MOVIE_TOP(VYN_STRING("top"), 10.0f, object.GetHandle()->GetComId()).Fire();
     }},
    {"a script input device's event (the mouse moving: one int)", SINT::MOUSE::CLASS_ID, SINT::MOUSE::METHOD_ON_MOVE_Y,
     0, 12, [](const COM_INSTANCE& object) { As<SINT::MOUSE>(object)->OnMoveY(12); }},
    {"a device observer's input (type, index, value)", KSERV::DEVICE_OBSERVER::CLASS_ID,
     KSERV::DEVICE_OBSERVER::METHOD_ON_INPUT, 8, 13,
     [](const COM_INSTANCE& object) {
       // Observing whether or not the window has the focus.
       As<KSERV::DEVICE_OBSERVER>(object)->SetMode(0);
       KSERV::DEVICE_PARAM(object).OnInput(1, 2, 13);
     }},
    {"a gameplay's input (one int)", SINT::KEYBOARD_MOUSE_GAMEPLAY::CLASS_ID,
     SINT::GAMEPLAY_ABC::METHOD_SET_YAW_INPUT, 0, 14,
     [](const COM_INSTANCE& object) {
       As<SINT::GAMEPLAY_ABC>(object)->DispatchInputEvent(SINT::GAMEPLAY_ABC::EVENT_AXIS_RZ, 0, 14);
     }},
};
constexpr int32_t kRows = static_cast<int32_t>(sizeof(kRaises) / sizeof(kRaises[0]));

// Class 0 makes an object of each class k (1 to the rows) into its static
// word k - 1 and marks the static word 1 of each with -1. Class k derives
// from row k - 1's engine class; its body of the row's event declares 64
// bytes and copies the block's last word and its word 60.
std::string Program() {
  std::string program = "boot 0\nclass 0 Maker\n  statics " + std::to_string(4 * kRows) + "\n  method 0 entry\n";
  for (int32_t k = 1; k <= kRows; ++k)
    program += "    59.47 i16 0\n    59.9 i32 " + std::to_string(4 * (k - 1)) + "\n    60.3 i32 " +
               std::to_string(k) + " i32 0\n    59.38 i32 -1\n    59.47 i16 " + std::to_string(k) +
               "\n    59.9 i32 4\n    59.46\n";
  program += "    4.7\n";
  for (int32_t k = 1; k <= kRows; ++k) {
    const RAISE_ROW& row = kRaises[k - 1];
    const std::string self = std::to_string(k);
    program += "class " + self + " Raised" + self + "\n  statics 8\n  engine " + std::to_string(row.engineClass) +
               "\n  event " + std::to_string(row.event) + " " + std::to_string(row.event) + "\n  method " +
               std::to_string(row.event) + " args 64\n    59.32 i16 " + std::to_string(row.lastWord) +
               "\n    59.10\n    59.47 i16 " + self + "\n    59.46\n    59.32 i16 60\n    59.10\n    59.47 i16 " +
               self + "\n    59.9 i32 4\n    59.46\n    4.7\n";
  }
  return program;
}

class ScriptEventBlock : public VM_MACHINE_TEST {
 protected:
  void SetUp() override {
    VM_MACHINE_TEST::SetUp();
    InitAllClassDescriptorsOnce();
    M3D::IHM_ELEMENT_QUAD::GetClassDescriptor()->Init();
  }
  void TearDown() override {
    VM::SCHEDULER::KillAllThreads();
    for (int32_t k = 0; k < kRows && VM::CLASS_VM::GetClass(0) != nullptr; ++k) {
      uint8_t* slot = VM::CLASS_VM::GetClass(0)->GetStatics()->m_staticData + 4 * k;
      if (Static(0, k) != 0) VM::BindReference(slot, static_cast<uint32_t>(Static(0, k)), 0);
    }
    VM_MACHINE_TEST::TearDown();
  }
};

TEST_F(ScriptEventBlock, ABodyDeclaringMoreThanTheRaiseHandsGetsTheBlockAndZeros) {
  Boot(Program());
  VM::SCHEDULER::SetRunFlag(true);
  Passes(1);
  ASSERT_FALSE(VM::SCHEDULER::IsBreaked());
  for (int32_t k = 1; k <= kRows; ++k) {
    const RAISE_ROW& row = kRaises[k - 1];
    SCOPED_TRACE(row.what);
    auto* handle = reinterpret_cast<COM_HANDLE*>(VM::OPERAND::Address(static_cast<uint32_t>(Static(0, k - 1))));
    ASSERT_TRUE(COM_HANDLE::IsHandleAddress(handle));
    const COM_INSTANCE object(handle);
    ASSERT_TRUE(object.GetCommunicator(0)->GetDescriptor()->IsScriptClass());
    LOG_CAPTURE log;
    row.raise(object);
    EXPECT_FALSE(VM::SCHEDULER::IsBreaked());
    EXPECT_EQ(log.Failures(), 0);
    EXPECT_EQ(Static(k, 0), row.lastWordValue) << "the block's last word";
    EXPECT_EQ(Static(k, 1), 0) << "past the block";
  }
}

// Engine code that hands a block of its own states its size (CallWithBlock):
// a raise through CallMethod with a block outside script memory, as a new
// raise written without its size would be, is reported as the engine's
// fault, and the body reads none of the block.
TEST_F(ScriptEventBlock, ARaiseWithABlockOfNoStatedSizeIsReportedAndHandsNothing) {
  Boot(Program());
  VM::SCHEDULER::SetRunFlag(true);
  Passes(1);
  ASSERT_FALSE(VM::SCHEDULER::IsBreaked());
  auto* handle = reinterpret_cast<COM_HANDLE*>(VM::OPERAND::Address(static_cast<uint32_t>(Static(0, 0))));
  ASSERT_TRUE(COM_HANDLE::IsHandleAddress(handle));
  const COM_INSTANCE object(handle);
  int32_t block[16];
  for (int32_t& word : block) word = 21;
  LOG_CAPTURE log;
  COM_INSTANCE(object).CallMethod(kRaises[0].event, block, nullptr);
  EXPECT_EQ(log.Failures(), 1);
  EXPECT_EQ(Static(1, 0), 0);
  EXPECT_EQ(Static(1, 1), 0);
  // With its size, the same block is read up to it.
  COM_INSTANCE(object).CallWithBlock(kRaises[0].event, block, 8, nullptr);
  EXPECT_EQ(log.Failures(), 1);
  EXPECT_EQ(Static(1, 0), 21);
  EXPECT_EQ(Static(1, 1), 0);
}

}  // namespace SCRIPT_EVENT_BLOCK_TESTS
}  // namespace VYN::TEST
