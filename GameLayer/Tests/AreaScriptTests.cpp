// An area stored in a databank runs its script on the real script machine:
// joining a world starts the assembled script class named by the text of the
// area's GUID on the area, and leaving the world kills that thread.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "GameLayer/Sources/Area/Area.h"
#include "GameLayer/Sources/World/World.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBank.h"
#include "KernelCom/Sources/DataBank/DataBankIdx.h"
#include "KernelCom/Sources/DataBank/DataBankRaw.h"
#include "KernelCom/Sources/Database/Database.h"
#include "KernelCom/Sources/Database/DatabaseService.h"
#include "KernelCom/Sources/File/FilesManager.h"
#include "TestKit/Sources/AreaFakes.h"
#include "TestKit/Sources/ByteCodeAssembler.h"
#include "TestKit/Sources/DatabankWriter.h"
#include "TestKit/Sources/FakeDatabase.h"
#include "VM/Sources/Module/VmObject.h"
#include "VM/Sources/Scheduler/Scheduler.h"
#include "VM/Tests/MachineTestSupport.h"

namespace VYN::TEST {
namespace {

using SINT::AREA;

// Class 1 is the area's script: it writes the mark 5 into Main's static
// word 0, then sleeps.
constexpr const char* AREA_SCRIPT_PROGRAM = R"(
boot 0
class 0 Main
  statics 8
  method 0 entry
    59.11
    59.12
    59.38 i32 100000
    57.0
    4.7
class 1 AreaScript
  method 0 entry
    59.38 i32 5
    59.47 i16 0
    59.46
    59.11
    59.12
    59.38 i32 100000
    57.0
    4.7
)";

constexpr int32_t kAreaId = 71;

class AreaFromScripts : public VM_MACHINE_TEST {
 protected:
  void SetUp() override {
    VM_MACHINE_TEST::SetUp();
    static const bool initialised = [] {
      InitAllClassDescriptors();
      return true;
    }();
    (void)initialised;
    KCOM::DATA_BANK::GetClassDescriptor()->Init();
    KCOM::DATA_BANK_RAW::GetClassDescriptor()->Init();
    KCOM::DATA_BANK_IDX::GetClassDescriptor()->Init();
    m_wasConnected = DATABASE_SERVICE::IsDatabaseConnect();
    DATABASE_SERVICE::SetDatabaseConnect(false);
    m_fakes = std::make_unique<INSTALLED_AREA_FAKES>();
    m_database = std::make_unique<FAKE_DATABASE>();
  }
  void TearDown() override {
    m_area.Clear();
    if (!m_bank.IsNull()) m_bank.GetHandle()->Unload();
    m_bank.Clear();
    FILES_MANAGER::FlushReadTasks();
    m_world.Clear();
    m_fakes.reset();
    m_database.reset();
    KCOM::DATA_BANK::ClearCurrent();
    DATABASE::DeleteDynamicDatabase();
    DATABASE_SERVICE::SetDatabaseConnect(m_wasConnected);
    VM::VM_OBJECT::DeleteInstance();
    VM_MACHINE_TEST::TearDown();
  }

  // A databank holding one area whose script GUID names the class; the area
  // is bound once the databank has loaded.
  AREA* LoadArea(const std::string& guidText) {
    GUID guid;
    EXPECT_TRUE(guid.FromString(guidText.c_str()));
    DATABANK_WRITER writer;
    {
      AREA area(AREA::GetClassDescriptor(), nullptr);
      area.SetScriptGuid(guid);
      EXPECT_GE(writer.AddObject(AREA::CLASS_ID, kAreaId, &area), 0);
    }
    m_database->AddObject(AREA::CLASS_ID, kAreaId, std::vector<uint8_t>(16, 0));
    writer.StoreIn(*m_database, 1);
    m_bank = COM_INSTANCE(COM_ID(DATABANK_WRITER::DATA_BANK_CLASS, 1));
    EXPECT_NE(m_bank.GetCommunicatorNoArgs(), nullptr);
    COM_HANDLE* handle = AREA::GetClassDescriptor()->FindHandle(kAreaId);
    if (handle == nullptr) return nullptr;
    m_area = COM_INSTANCE(handle);
    return AREA::From(m_area);
  }
  SINT::WORLD* NewWorld() {
    EXPECT_TRUE(m_world.CreateNewFromDescriptor(SINT::WORLD::GetClassDescriptor(), VYN_STRING("")));
    return SINT::WORLD::From(m_world);
  }

  std::unique_ptr<INSTALLED_AREA_FAKES> m_fakes;
  std::unique_ptr<FAKE_DATABASE> m_database;
  COM_INSTANCE m_bank;
  COM_INSTANCE m_area;
  COM_INSTANCE m_world;
  bool m_wasConnected = false;
};

TEST_F(AreaFromScripts, JoiningAWorldStartsTheAreasScriptAndLeavingKillsIt) {
  Boot(AREA_SCRIPT_PROGRAM);
  ASSERT_NE(VM::VM_OBJECT::CreateInstance(), nullptr);
  VM::SCHEDULER::SetRunFlag(true);
  AREA* area = LoadArea(BYTE_CODE_ASSEMBLER::DefaultGuid(1));
  ASSERT_NE(area, nullptr);
  ASSERT_TRUE(m_area.GetHandle()->IsDatabankObject());
  EXPECT_EQ(area->GetScriptThreadId(), -1);

  SINT::WORLD* world = NewWorld();
  area->SetWorld(world, false);
  const int32_t thread = area->GetScriptThreadId();
  ASSERT_GE(thread, 0);
  // The thread ran up to its sleep.
  EXPECT_EQ(Static(0, 0), 5);
  EXPECT_TRUE(VM::SCHEDULER::IsThreadSleeping(thread));

  // Joining again starts nothing more.
  area->SetWorld(world, false);
  EXPECT_EQ(area->GetScriptThreadId(), thread);

  area->RemoveFromWorld(0);
  EXPECT_EQ(area->GetScriptThreadId(), -1);
  EXPECT_EQ(area->GetWorld(), nullptr);
  ASSERT_NE(VM::SCHEDULER::FindThread(thread), nullptr);
  EXPECT_EQ(VM::SCHEDULER::FindThread(thread)->GetState(), VM::INTERPRETER::DEAD);
}

}  // namespace
}  // namespace VYN::TEST
