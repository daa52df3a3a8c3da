// A zone's events reaching a script class that derives from the zone: the
// event method runs as a script thread with a copy of the zone event
// record, and the references the record holds stay counted while that
// thread lives, after the engine's call has returned and its record is
// gone.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "GameLayer/Sources/World/World.h"
#include "GameLayer/Sources/Zone/ScriptZone.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/Database/Database.h"
#include "TestKit/Sources/ClassDescriptorsOnce.h"
#include "TestKit/Sources/ScriptEntityFakes.h"
#include "VM/Sources/Class/ClassVm.h"
#include "VM/Sources/Interpreter/InstructionFamilies.h"
#include "VM/Sources/Interpreter/Interpreter.h"
#include "VM/Sources/Module/VmObject.h"
#include "VM/Sources/Scheduler/Scheduler.h"
#include "VM/Tests/MachineTestSupport.h"

namespace VYN::TEST {
namespace {

using SINT::SCRIPT_ZONE;

// The address of static word w of class c.
std::string ZoneStatic(int32_t c, int32_t w) {
  return "    59.47 i16 " + std::to_string(c) + "\n    59.9 i32 " + std::to_string(4 * w) + "\n";
}

// Class 0 makes the engine object of a class-1 instance into its static
// word 0. Class 1 extends the zone with event 121 (OnEntityEnter): it keeps
// the record's first word (the entity) in its word 0, sleeps, then marks its
// word 1.
std::string ZoneScriptProgram() {
  const std::string sleep = "    59.11\n    59.12\n    59.38 i32 100\n    57.0\n";
  return "boot 0\nclass 0 Boot\n  statics 8\n  method 0 entry\n" + ZoneStatic(0, 0) + "    60.3 i32 1 i32 0\n    4.7\n" +
         "class 1 ZoneScript\n  statics 16\n  engine 4037\n  event 121 121\n  method 121 args 12\n    59.33\n"
         "    59.10\n" +
         ZoneStatic(1, 0) + "    59.46\n" + sleep + "    59.38 i32 1\n" + ZoneStatic(1, 1) + "    59.46\n    4.7\n";
}

class ScriptZoneEventTest : public VM_MACHINE_TEST {
 protected:
  void SetUp() override {
    VM_MACHINE_TEST::SetUp();
    InitAllClassDescriptorsOnce();
  }
  void TearDown() override {
    VM::SCHEDULER::KillAllThreads();
    m_zone.Clear();
    if (VM::CLASS_VM::GetClass(0) != nullptr)
      VM::BindReference(VM::CLASS_VM::GetClass(0)->GetStatics()->m_staticData, static_cast<uint32_t>(Static(0, 0)),
                        0);
    VM::VM_OBJECT::DeleteInstance();
    VM_MACHINE_TEST::TearDown();
    DATABASE::DeleteDynamicDatabase();
  }

  COM_INSTANCE m_zone;
};

TEST_F(ScriptZoneEventTest, TheRecordsReferencesLiveAsLongAsTheEventThread) {
  Boot(ZoneScriptProgram());
  ASSERT_NE(VM::VM_OBJECT::CreateInstance(), nullptr);
  VM::SCHEDULER::SetRunFlag(true);
  Passes(1);
  ASSERT_FALSE(VM::SCHEDULER::IsBreaked());
  m_zone.SetHandle(P32<COM_HANDLE>::FromRaw(static_cast<uint32_t>(Static(0, 0))).Get());
  SCRIPT_ZONE* zone = SCRIPT_ZONE::From(m_zone);
  ASSERT_NE(zone, nullptr);

  // An entity that only the event's record holds once the call returns.
  COM_INSTANCE entity = PLAIN_SCRIPT_ENTITY::Create();
  const COM_ID id = entity.GetHandle()->GetComId();
  const uint32_t word = entity.GetWord();
  const int32_t threads = VM::SCHEDULER::GetThreadCount();
  {
    SINT::ZONE_EVENT event;
    event.entity = entity;
    event.zone = m_zone;
    event.code = SINT::SZE_ENTERED_ORIENTED;
    entity.Clear();
    zone->OnEntityEnter(event);
  }
  // The thread ran up to its sleep inside the call and read the entity.
  EXPECT_EQ(static_cast<uint32_t>(Static(1, 0)), word);
  EXPECT_EQ(Static(1, 1), 0);
  EXPECT_EQ(VM::SCHEDULER::GetThreadCount(), threads + 1);
  COM_HANDLE* held = PLAIN_SCRIPT_ENTITY::GetClassDescriptor()->FindHandle(id.GetObjectId());
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->GetReferenceCount(), 1u);
  EXPECT_NE(held->GetInstance(), nullptr);

  // The thread ends: its hold goes, and the entity with it.
  m_time->Advance(200.0f);
  Passes(2);
  EXPECT_EQ(Static(1, 1), 1);
  EXPECT_FALSE(VM::SCHEDULER::IsBreaked());
  EXPECT_EQ(PLAIN_SCRIPT_ENTITY::GetClassDescriptor()->FindHandle(id.GetObjectId()), nullptr);
}

TEST_F(ScriptZoneEventTest, AThreadEndedEarlyLetsTheReferencesGo) {
  Boot(ZoneScriptProgram());
  ASSERT_NE(VM::VM_OBJECT::CreateInstance(), nullptr);
  VM::SCHEDULER::SetRunFlag(true);
  Passes(1);
  m_zone.SetHandle(P32<COM_HANDLE>::FromRaw(static_cast<uint32_t>(Static(0, 0))).Get());
  SCRIPT_ZONE* zone = SCRIPT_ZONE::From(m_zone);
  ASSERT_NE(zone, nullptr);
  COM_INSTANCE entity = PLAIN_SCRIPT_ENTITY::Create();
  const int32_t objectId = entity.GetHandle()->GetObjectId();
  {
    SINT::ZONE_EVENT event;
    event.entity = entity;
    event.zone = m_zone;
    event.code = SINT::SZE_NOW_ORIENTED;
    entity.Clear();
    zone->OnEntityEnter(event);
  }
  ASSERT_NE(PLAIN_SCRIPT_ENTITY::GetClassDescriptor()->FindHandle(objectId), nullptr);
  // Leaving the scene ends the zone's threads.
  zone->OnSceneLeave();
  Passes(1);
  EXPECT_EQ(Static(1, 1), 0);
  EXPECT_EQ(PLAIN_SCRIPT_ENTITY::GetClassDescriptor()->FindHandle(objectId), nullptr);
}

}  // namespace
}  // namespace VYN::TEST
