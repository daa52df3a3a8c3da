// The program boots, runs and stops an assembled script program through the
// script machine's link.

#include <cstring>

#include "KernelServ/Sources/ScriptMachine/ScriptMachineLink.h"
#include "Runtime/Tests/AppTestSupport.h"
#include "TestKit/Sources/ByteCodeAssembler.h"
#include "VM/Sources/Class/ClassVm.h"
#include "VM/Sources/Module/VmObject.h"
#include "VM/Sources/Scheduler/Scheduler.h"

namespace VYN::TEST {
namespace {

// Reads a 32-bit word from the static data of class 0. It gives -1 while the class or its storage
// does not exist, so a stored -1 looks the same. The byte copy needs no alignment of the data.
int32_t StaticWord(int32_t word) {
  VM::CLASS_VM* record = VM::CLASS_VM::GetClass(0);
  if (!record || !record->GetStatics() || !record->GetStatics()->m_staticData) return -1;
  int32_t value = 0;
  std::memcpy(&value, record->GetStatics()->m_staticData + 4 * word, 4);
  return value;
}

void BootsAnAssembledProgram() {
  CHILD_CHECKS checks;
  APP_RUN run;
  KSERV::SCRIPT_MACHINE_LINK::Install(&KSERV::SCRIPT_MACHINE::Instance());
  BYTE_CODE_ASSEMBLER assembler;
  checks.Expect(assembler.Parse(MarkingBootProgram("Game")) && assembler.WriteFiles(run.Dir().Path() + "/Obj"),
                "assembled");
  std::vector<int32_t> seen;
  int32_t threads = -1;
  bool module = false;
  // The values are sampled inside the frames because shutdown empties the scheduler and the class
  // list before Run returns. Each call adds to seen, while threads and module keep what the last
  // frame saw.
  run.CloseAtFrame(2, [&](int32_t frame) {
    seen.push_back(StaticWord(1));
    threads = VM::SCHEDULER::GetThreadCount();
    module = VM::VM_OBJECT::GetInstancePointer() != nullptr;
  });
  run.Run();
  // Three calls are expected for a close at frame 2.
  checks.Equal(seen.size(), size_t(3), "frames seen");
  // The emptiness check keeps a run without frames from reading past the vector; the count above
  // has already reported it.
  if (!seen.empty()) checks.Equal(seen[0], 12, "the boot thread ran after the static constructor, in frame 1");
  checks.Equal(threads, 1, "the boot thread sleeps");
  checks.Expect(module, "the machine's module exists");
  // Shutdown killed the threads and freed the stores.
  checks.Equal(VM::SCHEDULER::GetThreadCount(), 0, "threads after shutdown");
  checks.Equal(VM::CLASS_VM::GetClassCount(), 0, "classes after shutdown");
  checks.Finish();
}

TEST(ScriptMachine, TheProgramBootsAnAssembledProgramThroughTheLink) { EXPECT_APP(BootsAnAssembledProgram()); }

}  // namespace
}  // namespace VYN::TEST
