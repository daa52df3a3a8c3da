// Event processors: the engine class swallows every event; a processor of
// an assembled script class receives each SendEvent as its own thread with
// the event number and the sender, in the order of sending; the sender
// stays counted only while it is needed; the stored image.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "GameLayer/Sources/Event/EventProcessor.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "TestKit/Sources/ClassDescriptorsOnce.h"
#include "TestKit/Sources/DatabankWriter.h"
#include "VM/Sources/Class/ClassVm.h"
#include "VM/Sources/Interpreter/InstructionFamilies.h"
#include "VM/Sources/Interpreter/Interpreter.h"
#include "VM/Sources/Module/VmObject.h"
#include "VM/Sources/Scheduler/Scheduler.h"
#include "VM/Tests/MachineTestSupport.h"
#include "VM/Tests/VmTestSupport.h"

namespace VYN::TEST {
namespace {

using SINT::EVENT_PROCESSOR;

void InitEventProcessorTests() {
  InitAllClassDescriptorsOnce();
}

COM_INSTANCE NewEngineProcessor() {
  COM_INSTANCE processor;
  EXPECT_TRUE(processor.CreateNewFromDescriptor(EVENT_PROCESSOR::GetClassDescriptor(), VYN_STRING("")));
  return processor;
}

TEST(EventProcessor, TheEngineClassSwallowsEveryEvent) {
  InitEventProcessorTests();
  VM_LOG_CAPTURE log;
  const COM_INSTANCE processor = NewEngineProcessor();
  const COM_INSTANCE sender = NewEngineProcessor();
  const uint32_t held = sender.GetHandle()->GetReferenceCount();
  for (int32_t event = 0; event < 7; ++event)
    EVENT_PROCESSOR::SendEvent(processor, event, sender.GetHandle()->GetInstance());
  EVENT_PROCESSOR::SendEvent(processor, 1, nullptr);
  // An empty processor reference sends nothing.
  EVENT_PROCESSOR::SendEvent(COM_INSTANCE(), 1, sender.GetHandle()->GetInstance());
  EXPECT_EQ(sender.GetHandle()->GetReferenceCount(), held);
  EXPECT_EQ(log.Failures(), 0);
  EXPECT_EQ(log.Warnings(), 0);
  EXPECT_EQ(EVENT_PROCESSOR::GetClassDescriptor()->GetParent(), KCOM::COMMUNICATOR::GetClassDescriptor());
}

// Class 0 boots and makes an instance of class 1 into its static word 0.
// Class 1 derives from the event processor; its method 16 moves word 0 to
// word 1, keeps the event number in word 0 and the sender's word in word
// 2, then sleeps.
const char* const EVENT_SCRIPT_PROGRAM = R"(
boot 0
class 0 Boot
  statics 16
  method 0 entry
    59.47 i16 0
    60.3 i32 1 i32 0
    4.7
class 1 Processor
  statics 16
  engine 4125
  event 16 16
  method 16 args 8
    59.47 i16 1
    59.10
    59.47 i16 1
    59.9 i32 4
    59.46
    59.33
    59.10
    59.47 i16 1
    59.46
    59.33
    59.9 i32 4
    59.10
    59.47 i16 1
    59.9 i32 8
    59.46
    59.11
    59.12
    59.38 i32 100
    57.0
    4.7
)";

class EventProcessorScript : public VM_MACHINE_TEST {
 protected:
  void SetUp() override {
    VM_MACHINE_TEST::SetUp();
    InitEventProcessorTests();
  }
  void TearDown() override {
    VM::SCHEDULER::KillAllThreads();
    m_processor.Clear();
    uint8_t* slot = VM::CLASS_VM::GetClass(0) != nullptr ? VM::CLASS_VM::GetClass(0)->GetStatics()->m_staticData
                                                          : nullptr;
    if (slot != nullptr && Static(0, 0) != 0) VM::BindReference(slot, static_cast<uint32_t>(Static(0, 0)), 0);
    VM_MACHINE_TEST::TearDown();
  }

  COM_INSTANCE m_processor;
};

TEST_F(EventProcessorScript, TwoEventsInOneFrameReachTheScriptAsTwoThreadsInOrder) {
  Boot(EVENT_SCRIPT_PROGRAM);
  VM::SCHEDULER::SetRunFlag(true);
  Passes(1);
  ASSERT_FALSE(VM::SCHEDULER::IsBreaked());
  ASSERT_NE(Static(0, 0), 0);
  m_processor.SetHandle(reinterpret_cast<COM_HANDLE*>(VM::OPERAND::Address(static_cast<uint32_t>(Static(0, 0)))));
  ASSERT_TRUE(COM_HANDLE::IsHandleAddress(m_processor.GetHandle()));
  ASSERT_EQ(m_processor.GetHandle()->GetClassId(), EVENT_PROCESSOR::CLASS_ID);

  const COM_INSTANCE sender = NewEngineProcessor();
  const uint32_t held = sender.GetHandle()->GetReferenceCount();
  const int32_t threads = VM::SCHEDULER::GetThreadCount();
  EVENT_PROCESSOR::SendEvent(m_processor, 3, sender.GetHandle()->GetInstance());
  EVENT_PROCESSOR::SendEvent(m_processor, 5, sender.GetHandle()->GetInstance());
  EXPECT_FALSE(VM::SCHEDULER::IsBreaked());
  EXPECT_EQ(VM::SCHEDULER::GetThreadCount(), threads + 2);
  EXPECT_EQ(Static(1, 1), 3);
  EXPECT_EQ(Static(1, 0), 5);
  EXPECT_EQ(static_cast<uint32_t>(Static(1, 2)), sender.GetWord());
  // While both threads sleep, each holds the sender its event named.
  EXPECT_EQ(sender.GetHandle()->GetReferenceCount(), held + 2);

  // Once the threads end nothing of the events holds the sender.
  m_time->Advance(200.0f);
  Passes(2);
  EXPECT_EQ(VM::SCHEDULER::GetThreadCount(), threads);
  EXPECT_EQ(sender.GetHandle()->GetReferenceCount(), held);
}

// A script body of method 16 that declares more arguments than the record
// the engine sends (8 bytes) gets the record and zeros after it: nothing is
// read past the record.
TEST_F(EventProcessorScript, ABodyDeclaringMoreArgumentsGetsTheRecordAndZeros) {
  std::string program = EVENT_SCRIPT_PROGRAM;
  const std::string declared = "method 16 args 8";
  ASSERT_NE(program.find(declared), std::string::npos);
  program.replace(program.find(declared), declared.size(), "method 16 args 64");
  Boot(program);
  VM::SCHEDULER::SetRunFlag(true);
  Passes(1);
  ASSERT_NE(Static(0, 0), 0);
  m_processor.SetHandle(reinterpret_cast<COM_HANDLE*>(VM::OPERAND::Address(static_cast<uint32_t>(Static(0, 0)))));
  ASSERT_TRUE(COM_HANDLE::IsHandleAddress(m_processor.GetHandle()));
  const COM_INSTANCE sender = NewEngineProcessor();
  EVENT_PROCESSOR::SendEvent(m_processor, 4, sender.GetHandle()->GetInstance());
  EXPECT_FALSE(VM::SCHEDULER::IsBreaked());
  EXPECT_EQ(Static(1, 0), 4);
  EXPECT_EQ(static_cast<uint32_t>(Static(1, 2)), sender.GetWord());
}

// ---------------------------------------------------------------- stored image

class EventProcessorImage : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    InitEventProcessorTests();
  }
  void TearDown() override {
    UnloadEverything();
    DropHandles(EVENT_PROCESSOR::GetClassDescriptor());
    DATABANK_TEST::TearDown();
  }
};

TEST_F(EventProcessorImage, TheStoredImageRoundTripsThroughADatabank) {
  const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, EVENT_PROCESSOR::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetImageSize(), 20u);
  constexpr int32_t kProcessorId = 61;
  DATABANK_WRITER writer;
  {
    EVENT_PROCESSOR processor(EVENT_PROCESSOR::GetClassDescriptor(), nullptr);
    ASSERT_GE(writer.AddObject(EVENT_PROCESSOR::CLASS_ID, kProcessorId, &processor), 0);
  }
  m_database->AddObject(EVENT_PROCESSOR::CLASS_ID, kProcessorId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);
  COM_HANDLE* handle = FindHandle(kProcessorId, EVENT_PROCESSOR::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  EXPECT_NE(dynamic_cast<EVENT_PROCESSOR*>(handle->GetInstance()), nullptr);
}

}  // namespace
}  // namespace VYN::TEST
