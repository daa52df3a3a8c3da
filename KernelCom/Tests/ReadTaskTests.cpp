/*
 * Drives the read queues of FILES_MANAGER and checks the order in which tasks are started, read,
 * finished and deleted. A TEST_TASK appends its name and stage to the fixture's log; a test queues
 * tasks, steps them with Update or FlushReadTasks and compares the log. FAKE_FILE lets a test hold
 * a transfer open, complete it or make it fail, while other tests read real scratch files. Tasks
 * are deleted at the end of their run, so results are copied out in the onRead callback. Manager
 * and clock are static, and the fixture resets them around each test.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "ComTestSupport.h"
#include "KernelCom/Sources/File/FilesManager.h"
#include "KernelCom/Sources/File/ReadTask.h"
#include "KernelCore/Sources/File/FilePcW2k.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "TableTestSupport.h"
#include "TestKit/Sources/FakeFile.h"
#include "TestKit/Sources/FakeTime.h"

namespace VYN {
namespace {

using KCOM::READ_TASK;
using LOG = std::vector<std::string>;

// The i / 251 term breaks the 256-byte period that i * 7 alone would have, so data from a wrong
// sector shows: bytes 0, 256 and 512 are 0, 1 and 2 instead of all 0.
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return bytes;
}

// A read task that writes what happens to it into a log.
class TEST_TASK : public READ_TASK {
 public:
  TEST_TASK(std::string name, LOG* log, KCORE::FILE_ABC* file = nullptr) : m_name(std::move(name)), m_log(log) {
    SetCachedFile(file);
  }
  bool Start() override {
    m_log->push_back(m_name + ":start");
    if (onStart) onStart(this);
    return startResult;
  }
  void OnRead() override {
    // Three outcomes share this callback: data arrived, the read failed, or neither, as for a
    // cancelled task. HasData is asked first, so ":failed" means that there is no data either.
    m_log->push_back(m_name + (HasData() ? ":read" : IsFailed() ? ":failed" : ":nodata"));
    if (onRead) onRead(this);
  }
  void OnFinished() override { m_log->push_back(m_name + ":finished"); }
  void OnPostLoad() override { m_log->push_back(m_name + ":postload"); }
  void Delete() override {
    // Logged before the base call, so no member is touched after READ_TASK has disposed of the
    // task.
    m_log->push_back(m_name + ":deleted");
    READ_TASK::Delete();
  }
  bool IsInterruptible() override { return interruptible; }

  // With false, Start refuses the task, but only after onStart has run.
  bool startResult = true;
  bool interruptible = false;
  std::function<void(TEST_TASK*)> onStart;
  std::function<void(TEST_TASK*)> onRead;

 private:
  std::string m_name;
  LOG* m_log;
};

// Only the entries with a given suffix, in order.
LOG Only(const LOG& log, const std::string& suffix) {
  LOG out;
  // An entry has to be longer than the suffix, which is then cut off: "a:read" with ":read" gives
  // "a".
  for (const std::string& line : log)
    if (line.size() > suffix.size() && line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0)
      out.push_back(line.substr(0, line.size() - suffix.size()));
  return out;
}

class ReadTasks : public ::testing::Test {
 protected:
  void SetUp() override {
    // The manager keeps its queues and loading name in static state, so anything left by an
    // earlier test would change the order seen here.
    FILES_MANAGER::Release();
    LOADING_SCREEN_SERVICE::SetHooks(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    time = FAKE_TIME::Install(100.0f);
  }
  void TearDown() override {
    FILES_MANAGER::Release();
    LOADING_SCREEN_SERVICE::SetHooks(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    KCORE::TIME::Release();
  }

  // A task with neither a file nor a range has nothing to transfer, yet it reaches OnRead with
  // HasData true and logs ":read". The queue deletes the task, so the returned pointer may be used
  // only until its run ends.
  TEST_TASK* Task(const std::string& name, KCORE::FILE_ABC* file = nullptr) {
    return new TEST_TASK(name, &log, file);
  }
  // A task reading [offset, offset + size) of file into its own buffer.
  TEST_TASK* RangeTask(const std::string& name, KCORE::FILE_ABC* file, int32_t offset, int32_t size) {
    TEST_TASK* task = Task(name, file);
    // The false goes with the task's own buffer; tests that pass true hand in a buffer through
    // SetBuffer before queueing.
    task->Init(offset, size, false);
    return task;
  }
  void Pump(int n = 50) {
    for (int i = 0; i < n; ++i) FILES_MANAGER::Update();
  }

  LOG log;
  FAKE_TIME* time = nullptr;
};

TEST_F(ReadTasks, NothingQueuedMeansNothingToDo) {
  EXPECT_TRUE(FILES_MANAGER::AreReadTasksDone());
  FILES_MANAGER::Update();
  EXPECT_EQ(FILES_MANAGER::GetTopHead(0), nullptr);
  // -1 means that no list is waiting on a transfer. A list number here makes the next Update begin
  // with that list.
  EXPECT_EQ(FILES_MANAGER::GetResumeIndex(), -1);
  EXPECT_TRUE(FILES_MANAGER::AreReadTasksDone());
  FILES_MANAGER::FlushReadTasks();
}

TEST_F(ReadTasks, TaskRunsThroughItsStatesAndIsDeleted) {
  TEST::FAKE_FILE file(Pattern(4096));
  TEST_TASK* task = RangeTask("a", &file, 1000, 600);
  std::vector<uint8_t> seen;
  // The bytes are copied during OnRead because the same Update goes on to delete the task.
  task->onRead = [&](TEST_TASK* t) { seen.assign(t->GetBuffer(), t->GetBuffer() + t->GetSize()); };
  FILES_MANAGER::AddReadTask(1, task, false);
  EXPECT_FALSE(FILES_MANAGER::AreReadTasksDone());
  FILES_MANAGER::Update();
  EXPECT_EQ(log, (LOG{"a:start", "a:read", "a:finished", "a:postload", "a:deleted"}));
  const std::vector<uint8_t> content = Pattern(4096);
  EXPECT_EQ(seen, std::vector<uint8_t>(content.begin() + 1000, content.begin() + 1600));
  // The own buffer is read as whole sectors.
  EXPECT_EQ(file.GetLastReadOffset(), 512);
  // Bytes 1000 to 1600 touch the sectors from 512 up to 2048, so 2048 - 512 = 1536 bytes are asked
  // for, while the task itself shows only its 600.
  EXPECT_EQ(file.GetLastReadSize(), 1536);
  EXPECT_TRUE(FILES_MANAGER::AreReadTasksDone());
}

TEST_F(ReadTasks, LastSectorIsReadOnlyAsFarAsTheFileGoes) {
  TEST::FAKE_FILE file(Pattern(1000));
  TEST_TASK* task = RangeTask("tail", &file, 700, 300);
  bool ok = false;
  task->onRead = [&](TEST_TASK* t) {
    ok = t->HasData() && std::memcmp(t->GetBuffer(), Pattern(1000).data() + 700, 300) == 0;
  };
  FILES_MANAGER::AddReadTask(0, task, false);
  FILES_MANAGER::FlushReadTasks();
  EXPECT_TRUE(ok);
  EXPECT_EQ(file.GetLastReadOffset(), 512);
  // The last sector would end at 1024, but the file ends at 1000: 1000 - 512 = 488.
  EXPECT_EQ(file.GetLastReadSize(), 488);
}

TEST_F(ReadTasks, StartAnsweringFalseDropsTheTaskUnread) {
  TEST::FAKE_FILE file(Pattern(100));
  TEST_TASK* task = RangeTask("x", &file, 0, 10);
  task->startResult = false;
  FILES_MANAGER::AddReadTask(2, task, false);
  FILES_MANAGER::Update();
  // A refused task skips OnRead, OnFinished and OnPostLoad and goes straight to Delete.
  EXPECT_EQ(log, (LOG{"x:start", "x:deleted"}));
  EXPECT_EQ(file.GetReadCount(), 0);
}

TEST_F(ReadTasks, PendingTransferStopsTheUpdateAndTheNextResumesThatList) {
  TEST::FAKE_FILE file(Pattern(4096));
  file.SetAsynchronous(true);
  FILES_MANAGER::AddReadTask(2, RangeTask("slow", &file, 0, 100), false);
  FILES_MANAGER::Update();
  EXPECT_EQ(FILES_MANAGER::GetResumeIndex(), 2);
  FILES_MANAGER::AddReadTask(0, Task("urgent"), false);
  FILES_MANAGER::Update();
  // The list that was waiting is looked at first, even though list 0 has work.
  EXPECT_TRUE(Only(log, ":read").empty());
  file.Complete();
  // One Update now finishes list 2 and then goes on to list 0, so "urgent" is read second although
  // list 0 normally goes first.
  FILES_MANAGER::Update();
  EXPECT_EQ(Only(log, ":read"), (LOG{"slow", "urgent"}));
}

TEST_F(ReadTasks, JumpersKeepTheirOrderAheadOfOrdinaryTasks) {
  FILES_MANAGER::AddReadTask(1, Task("a"), false);
  FILES_MANAGER::AddReadTask(1, Task("b"), false);
  for (const char* name : {"j1", "j2"}) {
    TEST_TASK* jumper = Task(name);
    // Set before queueing, because AddReadTask chooses the task's place at once.
    jumper->SetMayJump(true);
    FILES_MANAGER::AddReadTask(1, jumper, false);
  }
  TEST_TASK* urgent = Task("j3");
  urgent->SetMayJump(true);
  // The urgent argument does not let j3 pass the jumpers already waiting: it is placed behind j2
  // and ahead of a.
  FILES_MANAGER::AddReadTask(1, urgent, true);
  FILES_MANAGER::FlushReadTasks();
  EXPECT_EQ(Only(log, ":read"), (LOG{"j1", "j2", "j3", "a", "b"}));
}

TEST_F(ReadTasks, TasksAddedUnderTheLockRunLastInFirstOutBeforeTheList) {
  TEST_TASK* first = Task("first");
  first->onRead = [&](TEST_TASK*) {
    EXPECT_EQ(FILES_MANAGER::GetCurrentPriority(), 1);
    FILES_MANAGER::SetPriorityLock(true);
    // Any priority given under the lock joins the list being stepped.
    FILES_MANAGER::AddReadTask(2, Task("n1"), false);
    FILES_MANAGER::AddReadTask(0, Task("n2"), false);
    FILES_MANAGER::AddReadTask(1, Task("n3"), false);
    // Each task added under the lock gets a head of its own on top of the list's first one: 1 + 3
    // = 4. The newest head is served first, which gives n3, n2, n1, and after the flush only the
    // first head is left.
    EXPECT_EQ(FILES_MANAGER::GetHeadCount(1), 4);
    FILES_MANAGER::SetPriorityLock(false);
  };
  FILES_MANAGER::AddReadTask(1, first, false);
  FILES_MANAGER::AddReadTask(1, Task("second"), false);
  FILES_MANAGER::FlushReadTasks();
  EXPECT_EQ(Only(log, ":read"), (LOG{"first", "n3", "n2", "n1", "second"}));
  EXPECT_EQ(FILES_MANAGER::GetHeadCount(1), 1);
  EXPECT_TRUE(FILES_MANAGER::GetTopHead(0)->IsEmpty());
}

TEST_F(ReadTasks, NestedWaitUnderTheLockServesOnlyTheNestedLoad) {
  TEST_TASK* outer = Task("outer");
  outer->onRead = [&](TEST_TASK*) {
    // Without the lock, inner would join the list behind "later", and the wait below would have to
    // run that task first.
    FILES_MANAGER::SetPriorityLock(true);
    TEST_TASK* inner = Task("inner");
    bool loaded = false;
    inner->onRead = [&](TEST_TASK*) { loaded = true; };
    FILES_MANAGER::AddReadTask(1, inner, false);
    while (!loaded) FILES_MANAGER::Update();  // a blocking wait
    // Unlocked before returning, so tasks queued afterwards go to the list of their own priority
    // again.
    FILES_MANAGER::SetPriorityLock(false);
  };
  FILES_MANAGER::AddReadTask(1, outer, false);
  FILES_MANAGER::AddReadTask(1, Task("later"), false);
  FILES_MANAGER::AddReadTask(0, Task("other-list"), false);
  FILES_MANAGER::AddReadTask(0, Task("x"), false);
  FILES_MANAGER::FlushReadTasks();
  const LOG reads = Only(log, ":read");
  ASSERT_EQ(reads.size(), 5u);
  // List 0 went first; while "outer" waited, only its nested load ran.
  EXPECT_EQ(reads, (LOG{"other-list", "x", "outer", "inner", "later"}));
}

TEST_F(ReadTasks, ChildrenAreReadDepthFirstBeforeTheParentFinishes) {
  TEST_TASK* parent = Task("p");
  parent->onRead = [&](TEST_TASK* self) {
    TEST_TASK* c1 = Task("c1");
    // A child appended during OnRead holds its parent open: g1 goes through its five stages before
    // c1 finishes, and c2 starts only once c1 is deleted. The parent's OnFinished can therefore
    // count on its children having ended.
    c1->onRead = [&](TEST_TASK* child) { child->Append(Task("g1")); };
    self->Append(c1);
    self->Append(Task("c2"));
  };
  FILES_MANAGER::AddReadTask(1, parent, false);
  FILES_MANAGER::FlushReadTasks();
  EXPECT_EQ(log, (LOG{"p:start", "p:read", "c1:start", "c1:read", "g1:start", "g1:read", "g1:finished",
                      "g1:postload", "g1:deleted", "c1:finished", "c1:postload", "c1:deleted", "c2:start",
                      "c2:read", "c2:finished", "c2:postload", "c2:deleted", "p:finished", "p:postload",
                      "p:deleted"}));
}

TEST_F(ReadTasks, UrgentJumperPausesAnInterruptibleReadThatResumesWhereItStopped) {
  TEST::FAILURE_CAPTURE capture;
  const std::vector<uint8_t> content = Pattern(100000);
  TEST::FAKE_FILE file(content);
  file.SetAsynchronous(true);
  std::vector<uint8_t> target(50000);
  TEST_TASK* bank = Task("bank", &file);
  bank->interruptible = true;
  // The range 1000 to 51000 goes into target, which belongs to the test and has to outlive the
  // read.
  bank->Init(1000, 50000, true);
  bank->SetBuffer(target.data());
  bool bankRead = false;
  bank->onRead = [&](TEST_TASK* t) { bankRead = t->HasData(); };
  FILES_MANAGER::AddReadTask(1, bank, false);
  FILES_MANAGER::Update();
  ASSERT_TRUE(file.HasPendingRead());
  file.SetTransferred(5000);  // not on a sector: resumes from 4096

  TEST::FAKE_FILE other(Pattern(64));
  TEST_TASK* jumper = RangeTask("jumper", &other, 0, 64);
  jumper->SetMayJump(true);
  FILES_MANAGER::AddReadTask(1, jumper, true);
  // The urgent add pauses the running read by itself: the transfer is already cancelled here,
  // before another Update.
  EXPECT_EQ(file.GetCancelCount(), 1);
  // The position reached in the file, 5000, is rounded down to a multiple of 2048, giving 4096.
  // The end of the range stays at 51000, so 51000 - 4096 = 46904 bytes remain.
  EXPECT_EQ(bank->GetPausedPosition(), 4096);
  bool logged = false;
  for (const std::string& text : capture.Texts())
    logged |= text == "_nStartPosition=1000 _nPausedPosition=4096 _nStartSize=50000 _nSize=46904";
  EXPECT_TRUE(logged);

  FILES_MANAGER::Update();  // the jumper runs; the bank read is issued again
  EXPECT_EQ(Only(log, ":read"), (LOG{"jumper"}));
  EXPECT_EQ(file.GetLastReadOffset(), 4096);
  EXPECT_EQ(file.GetLastReadSize(), 46904);
  file.Complete();
  FILES_MANAGER::FlushReadTasks();
  EXPECT_TRUE(bankRead);
  // The second transfer began at file position 4096, so the first 3096 bytes of target come from
  // the first transfer and the rest from the second. The compare shows that they join without a
  // gap.
  EXPECT_EQ(std::memcmp(target.data(), content.data() + 1000, target.size()), 0);
}

TEST_F(ReadTasks, PauseNeverResumesBeforeTheRange) {
  TEST::FAILURE_CAPTURE capture;
  TEST::FAKE_FILE file(Pattern(20000));
  file.SetAsynchronous(true);
  std::vector<uint8_t> target(10000);
  TEST_TASK* bank = Task("bank", &file);
  bank->interruptible = true;
  bank->Init(3000, 10000, true);
  bank->SetBuffer(target.data());
  FILES_MANAGER::AddReadTask(1, bank, false);
  FILES_MANAGER::Update();
  file.SetTransferred(3500);  // 2048 would lie before the range
  bank->Pause();
  // Rounding 3500 down gives 2048, and resuming there would write ahead of the start of target.
  // The position is held at 3000 instead, and the full 10000 bytes are read again.
  EXPECT_EQ(bank->GetPausedPosition(), 3000);
  EXPECT_EQ(bank->GetSize(), 10000);
  FILES_MANAGER::Update();
  file.Complete();
  FILES_MANAGER::FlushReadTasks();
  EXPECT_EQ(std::memcmp(target.data(), Pattern(20000).data() + 3000, target.size()), 0);
}

TEST_F(ReadTasks, NonUrgentJumperBehindAnInterruptibleReadWaitsForTheBackgroundSwitch) {
  TEST::FAKE_FILE file(Pattern(10000));
  file.SetAsynchronous(true);
  std::vector<uint8_t> target(8000);
  TEST_TASK* bank = Task("bank", &file);
  bank->interruptible = true;
  bank->Init(0, 8000, true);
  bank->SetBuffer(target.data());
  FILES_MANAGER::AddReadTask(1, bank, false);
  FILES_MANAGER::Update();
  TEST_TASK* jumper = Task("late");
  jumper->SetMayJump(true);
  // Behind an interruptible task and without urgency, the jumper goes to the background queue of
  // list 1 and leaves the running read alone.
  FILES_MANAGER::AddReadTask(1, jumper, false);
  EXPECT_FALSE(FILES_MANAGER::GetBackgroundQueue(1)->IsEmpty());  // B: not current
  // 2999 is still inside the budget; the 2 added below bring the total to 3001, past it.
  time->Advance(2999.0f);
  FILES_MANAGER::Update();
  EXPECT_TRUE(Only(log, ":read").empty());
  time->Advance(2.0f);
  FILES_MANAGER::Update();  // budget spent: switch, the bank read is paused
  EXPECT_TRUE(FILES_MANAGER::IsBackgroundPassRunning());
  EXPECT_EQ(file.GetCancelCount(), 1);
  FILES_MANAGER::Update();  // one background step per update
  EXPECT_EQ(Only(log, ":read"), (LOG{"late"}));
  // From here a read finishes by being polled, so the flush can complete the reissued bank read
  // without a call to Complete.
  file.SetPollsPerRead(0);
  FILES_MANAGER::FlushReadTasks();
  EXPECT_EQ(Only(log, ":read"), (LOG{"late", "bank"}));
  EXPECT_EQ(std::memcmp(target.data(), Pattern(10000).data(), target.size()), 0);
}

// Answers that the loading screen is shown: the reply goes out through result as a single byte,
// and the other two pointers are not used.
int32_t ShownHook(void*, void* result, void*) {
  *static_cast<uint8_t*>(result) = 1;
  return 0;
}

TEST_F(ReadTasks, LoadingScreenSwitchesToTheBackgroundOnTheNextFrame) {
  TEST_TASK* bank = Task("bank");
  bank->interruptible = true;
  FILES_MANAGER::AddReadTask(2, bank, false);
  FILES_MANAGER::Update();  // the bank runs through (no file)
  TEST_TASK* holder = Task("holder");
  holder->interruptible = true;
  FILES_MANAGER::AddReadTask(2, holder, false);
  TEST_TASK* jumper = Task("bg");
  jumper->SetMayJump(true);
  FILES_MANAGER::AddReadTask(2, jumper, false);  // behind an interruptible task
  // Installed only after both tasks are queued, so the first Update below is the one that meets
  // the shown screen.
  LOADING_SCREEN_SERVICE::SetHooks(nullptr, nullptr, nullptr, nullptr, nullptr, ShownHook);
  EXPECT_TRUE(LOADING_SCREEN_SERVICE::IsShown());
  FILES_MANAGER::Update();  // the budget drops to 1 ms
  EXPECT_FLOAT_EQ(FILES_MANAGER::GetBudget(), 1.0f);
  EXPECT_EQ(Only(log, ":read"), (LOG{"bank", "holder"}));
  // 16 is past the budget of 1, so the first Update switches to the background pass and the second
  // takes its one step, which reads bg.
  time->Advance(16.0f);  // the next frame
  FILES_MANAGER::Update();
  FILES_MANAGER::Update();
  EXPECT_EQ(Only(log, ":read"), (LOG{"bank", "holder", "bg"}));
}

TEST_F(ReadTasks, FlushDrainsTheBackgroundQueuesToo) {
  TEST_TASK* holder = Task("holder");
  holder->interruptible = true;
  FILES_MANAGER::AddReadTask(1, holder, false);
  for (const char* name : {"b1", "b2"}) {
    TEST_TASK* jumper = Task(name);
    jumper->SetMayJump(true);
    FILES_MANAGER::AddReadTask(1, jumper, false);
  }
  // The flush has to go on past the ordinary lists: both jumpers sit in the background queue, and
  // they leave it in the order in which they came.
  FILES_MANAGER::FlushReadTasks();
  EXPECT_TRUE(FILES_MANAGER::AreAllQueuesEmpty());
  EXPECT_EQ(Only(log, ":deleted"), (LOG{"holder", "b1", "b2"}));
}

TEST_F(ReadTasks, FailedReadsCompleteAsFailedAndAreReported) {
  TEST::FAILURE_CAPTURE capture;
  TEST::FAKE_FILE refused(Pattern(1000));
  // This read is turned down when it is issued, whereas broken accepts its read and fails later,
  // while being polled.
  refused.FailNextIssue();
  TEST::FAKE_FILE broken(Pattern(1000));
  broken.SetAsynchronous(true);
  broken.SetPollsPerRead(2);
  broken.FailNextTransfer();
  TEST::FAKE_FILE small(Pattern(100));
  FILES_MANAGER::AddReadTask(0, RangeTask("refused", &refused, 0, 100), false);
  FILES_MANAGER::AddReadTask(0, RangeTask("broken", &broken, 0, 100), false);
  // 50 + 100 = 150 runs past the end of the file at 100.
  FILES_MANAGER::AddReadTask(0, RangeTask("beyond", &small, 50, 100), false);
  FILES_MANAGER::AddReadTask(0, RangeTask("nofile", nullptr, 0, 100), false);
  TEST_TASK* negative = Task("negative", &small);
  negative->Init(-5, 10, false);
  FILES_MANAGER::AddReadTask(0, negative, false);
  // A size from damaged data: no buffer of that size is ever asked for.
  TEST_TASK* huge = RangeTask("huge", &small, 16, 0x7FFFFFFF);
  bool allocated = true;
  huge->onRead = [&](TEST_TASK* t) { allocated = t->GetBuffer() != nullptr; };
  FILES_MANAGER::AddReadTask(0, huge, false);
  // A blocking wait: it must end.
  int updates = 0;
  // The limit of 1000 turns an endless wait into a failed expectation instead of a hung test.
  while (!FILES_MANAGER::AreReadTasksDone() && updates < 1000) {
    FILES_MANAGER::Update();
    ++updates;
  }
  EXPECT_LT(updates, 1000);
  EXPECT_EQ(Only(log, ":failed"), (LOG{"refused", "broken", "beyond", "nofile", "negative", "huge"}));
  EXPECT_EQ(Only(log, ":finished").size(), 6u);
  EXPECT_FALSE(allocated);
  // Damaged or missing files are warnings: the reads end failed, the game goes on.
  EXPECT_EQ(capture.Failures(), 0);
  EXPECT_EQ(capture.Warnings(), 6);
}

// On the program's own file back end the sector-widened transfer lands
// straight in each task's buffer: every range gets exactly its bytes, at a
// sector, across sectors, up to the end of the file; a file cut short under
// the open descriptor makes the read fail, warned, and its waiters return.
TEST_F(ReadTasks, DescriptorFileReadsDeliverExactlyTheirRanges) {
  TEST::TABLE_SCRATCH folder;
  TEST::FAILURE_CAPTURE capture;
  const std::string path = folder / "ranges.bin";
  const std::vector<uint8_t> content = Pattern(9000);
  {
    // The stream is closed before the file is opened for reading, so no bytes are left behind in
    // its buffer.
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::fwrite(content.data(), 1, content.size(), out), content.size());
    std::fclose(out);
  }
  KCORE::FILE_PC_W2K file;
  ASSERT_TRUE(file.Open(path.c_str(), KCORE::FILE_MODE_READ, false));
  // The ranges press on the sector limits: one whole sector, two bytes across 511 and 512, an
  // aligned run, the last byte, almost the whole file and an empty range. As 9000 = 17 * 512 +
  // 296, the last sector is a short one.
  struct RANGE {
    int32_t offset, size;
  } ranges[] = {{0, 1}, {0, 512}, {511, 2}, {1000, 600}, {1024, 4096}, {8700, 300}, {8999, 1}, {3, 8997}, {4000, 0}};
  std::vector<std::vector<uint8_t>> seen(std::size(ranges));
  for (size_t i = 0; i < std::size(ranges); ++i) {
    TEST_TASK* task = RangeTask(std::to_string(i), &file, ranges[i].offset, ranges[i].size);
    task->onRead = [&seen, i](TEST_TASK* t) {
      if (t->HasData()) seen[i].assign(t->GetBuffer(), t->GetBuffer() + t->GetSize());
    };
    FILES_MANAGER::AddReadTask(1, task, false);
  }
  FILES_MANAGER::FlushReadTasks();
  for (size_t i = 0; i < std::size(ranges); ++i)
    EXPECT_EQ(seen[i], std::vector<uint8_t>(content.begin() + ranges[i].offset,
                                            content.begin() + ranges[i].offset + ranges[i].size))
        << ranges[i].offset << "+" << ranges[i].size;
  // The empty range would compare equal even if its read had failed, so it is the number of
  // ":read" entries that shows it succeeded.
  EXPECT_EQ(Only(log, ":read").size(), std::size(ranges));
  EXPECT_EQ(capture.Warnings(), 0);

  // The range 3900 to 4500 lay inside the file when it was opened; after the cut only 100 of its
  // 600 bytes exist.
  ASSERT_EQ(::truncate(path.c_str(), 4000), 0);
  log.clear();
  FILES_MANAGER::AddReadTask(1, RangeTask("cut", &file, 3900, 600), false);
  FILES_MANAGER::FlushReadTasks();
  EXPECT_EQ(log, (LOG{"cut:start", "cut:failed", "cut:finished", "cut:postload", "cut:deleted"}));
  EXPECT_GE(capture.Warnings(), 1);
  EXPECT_EQ(capture.Failures(), 0);
  file.Close();
}

// The program's file back end over a scratch file, counting the in-place
// transfers made on it.
class COUNTING_FILE : public KCORE::FILE_PC_W2K {
 public:
  // EXPECT is used because a fatal ASSERT returns from its function and cannot stand in a
  // constructor. Open is reached only when the whole content was written.
  COUNTING_FILE(const std::string& path, const std::vector<uint8_t>& content) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    const bool written = out && std::fwrite(content.data(), 1, content.size(), out) == content.size();
    if (out) std::fclose(out);
    EXPECT_TRUE(written && Open(path.c_str(), KCORE::FILE_MODE_READ, false)) << path;
  }
  int32_t ReadInPlaces(const READ_PLACE* places, int32_t count, int32_t offset, int32_t size) override {
    // Counted before the base call, so a transfer that fails counts too.
    ++transfers;
    return FILE_PC_W2K::ReadInPlaces(places, count, offset, size);
  }
  int32_t transfers = 0;
};

// Queued tasks that read close after one another from the same file arrive in
// the first one's transfer; a task far after, one before, or one on another
// file starts a transfer of its own. Every task still gets exactly its range
// and goes through its states in the same order.
TEST_F(ReadTasks, NeighbouringRangesShareOneTransfer) {
  TEST::TABLE_SCRATCH folder;
  TEST::FAILURE_CAPTURE capture;
  const std::vector<uint8_t> content = Pattern(64 * 1024);
  COUNTING_FILE file(folder / "near.bin", content);
  COUNTING_FILE other(folder / "other.bin", Pattern(1000));
  struct RANGE {
    const char* name;
    COUNTING_FILE* file;
    int32_t offset, size;
  };
  std::vector<RANGE> ranges;
  // Objects of 150 bytes, one every 2048: one transfer.
  for (int32_t i = 0; i < 10; ++i) ranges.push_back({"node", &file, i * 2048 + 16, 150});
  // The gap before this range is MAX_DROPPED_BYTES + 1, one byte too wide to share. The next range
  // begins 99 bytes after this one ends, so those two go together.
  ranges.push_back({"far", &file, 9 * 2048 + 166 + KCORE::FILE_ABC::MAX_DROPPED_BYTES + 1, 100});
  ranges.push_back({"far-next", &file, 9 * 2048 + 166 + KCORE::FILE_ABC::MAX_DROPPED_BYTES + 200, 50});
  // Lies behind the ranges just read, and a transfer only takes in ranges further on.
  ranges.push_back({"before", &file, 100, 50});
  ranges.push_back({"elsewhere", &other, 150, 10});
  // Only 150 bytes separate this range from the end of "before", but the task on the other file
  // stands between them in the queue and ends the sharing.
  ranges.push_back({"back", &file, 300, 10});
  std::vector<std::vector<uint8_t>> seen(ranges.size());
  for (size_t i = 0; i < ranges.size(); ++i) {
    TEST_TASK* task = RangeTask(ranges[i].name, ranges[i].file, ranges[i].offset, ranges[i].size);
    task->onRead = [&seen, i](TEST_TASK* t) {
      if (t->HasData()) seen[i].assign(t->GetBuffer(), t->GetBuffer() + t->GetSize());
    };
    FILES_MANAGER::AddReadTask(1, task, false);
  }
  FILES_MANAGER::FlushReadTasks();
  const std::vector<uint8_t> otherContent = Pattern(1000);
  for (size_t i = 0; i < ranges.size(); ++i) {
    const std::vector<uint8_t>& from = ranges[i].file == &file ? content : otherContent;
    EXPECT_EQ(seen[i], std::vector<uint8_t>(from.begin() + ranges[i].offset,
                                            from.begin() + ranges[i].offset + ranges[i].size))
        << ranges[i].name << " at " << ranges[i].offset;
  }
  // The ten nodes, the far pair, "before" and "back".
  EXPECT_EQ(file.transfers, 4);
  EXPECT_EQ(other.transfers, 1);
  // Sharing shows in the transfer counts alone: a task whose bytes came early is not started
  // early, and each one runs through its five stages before the next begins.
  LOG expected;
  for (const RANGE& range : ranges)
    for (const char* state : {":start", ":read", ":finished", ":postload", ":deleted"})
      expected.push_back(range.name + std::string(state));
  EXPECT_EQ(log, expected);
  EXPECT_EQ(capture.Warnings(), 0);
}

// What befalls a task after an earlier transfer brought its range and before
// its turn is honoured: cancelled, it delivers nothing; set to another range
// by its start, it reads that range; refused by its start, it is dropped
// unread; and when the shared transfer fails (the file was cut under the open
// descriptor), each task reads for itself and only the range that is gone
// fails.
TEST_F(ReadTasks, TasksWhoseRangeCameEarlyStillFollowTheirOwnTurn) {
  TEST::TABLE_SCRATCH folder;
  TEST::FAILURE_CAPTURE capture;
  const std::vector<uint8_t> content = Pattern(9000);
  COUNTING_FILE file(folder / "early.bin", content);
  std::map<std::string, std::vector<uint8_t>> seen;
  const auto add = [&](const std::string& name, int32_t offset) {
    TEST_TASK* task = RangeTask(name, &file, offset, 100);
    task->onRead = [&seen, name](TEST_TASK* t) {
      if (t->HasData()) seen[name].assign(t->GetBuffer(), t->GetBuffer() + t->GetSize());
    };
    FILES_MANAGER::AddReadTask(1, task, false);
    return task;
  };
  const auto bytes = [&content](int32_t offset) {
    return std::vector<uint8_t>(content.begin() + offset, content.begin() + offset + 100);
  };
  TEST_TASK* first = add("first", 0);
  TEST_TASK* cancelled = add("cancelled", 200);
  // Setting a callback after queueing is early enough, as nothing runs before the flush.
  add("moved", 400)->onStart = [](TEST_TASK* t) { t->Init(5000, 100, false); };
  add("refused", 600)->startResult = false;
  add("plain", 800);
  // Replaces the callback given by add. It runs when the shared transfer has already brought the
  // bytes for cancelled, but before that task has its turn.
  first->onRead = [&seen, cancelled](TEST_TASK* t) {
    seen["first"].assign(t->GetBuffer(), t->GetBuffer() + t->GetSize());
    cancelled->SetCancelled(true);
  };
  FILES_MANAGER::FlushReadTasks();
  EXPECT_EQ(Only(log, ":read"), (LOG{"first", "moved", "plain"}));
  EXPECT_EQ(Only(log, ":nodata"), (LOG{"cancelled"}));
  EXPECT_EQ(Only(log, ":deleted"), (LOG{"first", "cancelled", "moved", "refused", "plain"}));
  EXPECT_EQ(seen["first"], bytes(0));
  EXPECT_EQ(seen["moved"], bytes(5000));
  EXPECT_EQ(seen["plain"], bytes(800));
  // One shared transfer and one for the new range of moved. The bytes for plain are kept from the
  // first, although moved reads elsewhere in between.
  EXPECT_EQ(file.transfers, 2);
  EXPECT_EQ(capture.Warnings(), 0);

  log.clear();
  seen.clear();
  add("kept", 1000);
  add("cut", 3950);
  // "cut" asks for 3950 to 4050, and half of that is gone once the file ends at 4000. "kept" ends
  // at 1100 and can still be read alone.
  ASSERT_EQ(::truncate((folder / "early.bin").c_str(), 4000), 0);
  FILES_MANAGER::FlushReadTasks();
  EXPECT_EQ(Only(log, ":read"), (LOG{"kept"}));
  EXPECT_EQ(Only(log, ":failed"), (LOG{"cut"}));
  EXPECT_EQ(seen["kept"], bytes(1000));
  EXPECT_GE(capture.Warnings(), 1);
  EXPECT_EQ(capture.Failures(), 0);
}

// A loading name given as a maker is written when it is first read, once,
// from the words it was given; a name set afterwards, either way, replaces
// it, and the release clears it.
TEST_F(ReadTasks, LoadingNamesMadeOnDemandReadAsTheirText) {
  // Static, so the lambda can count without a capture, and set to 0 by hand because a static keeps
  // its value if the test is repeated in one process.
  static int32_t made = 0;
  made = 0;
  const FILES_MANAGER::LOADING_NAME_MAKER maker = [](int32_t a, int32_t b, int32_t c) {
    ++made;
    VYN_STRING text;
    text.Format("%d-%d-%d", a, b, c);
    return text;
  };
  FILES_MANAGER::SetLoadingName(maker, 1, 2, 3);
  // Replaces the first maker before anything reads the name, so "1-2-3" is never written.
  FILES_MANAGER::SetLoadingName(maker, 4, 5, 6);
  EXPECT_EQ(made, 0);
  EXPECT_STREQ(FILES_MANAGER::GetLoadingName().GetBuffer(), "4-5-6");
  EXPECT_STREQ(FILES_MANAGER::GetLoadingName().GetBuffer(), "4-5-6");
  // The second read got the stored text, without another call of the maker.
  EXPECT_EQ(made, 1);
  FILES_MANAGER::SetLoadingName(maker, 7, 8, 9);
  FILES_MANAGER::SetLoadingName(VYN_STRING("plain"));
  EXPECT_STREQ(FILES_MANAGER::GetLoadingName().GetBuffer(), "plain");
  FILES_MANAGER::SetLoadingName(maker, 7, 8, 9);
  // Drops the waiting maker without calling it, as the plain name did above, so the count stays at
  // 1.
  FILES_MANAGER::Release();
  EXPECT_STREQ(FILES_MANAGER::GetLoadingName().GetBuffer(), "");
  EXPECT_EQ(made, 1);
}

TEST_F(ReadTasks, CancelledTaskDeliversNothingButStillFinishes) {
  TEST::FAKE_FILE file(Pattern(1000));
  file.SetAsynchronous(true);
  TEST_TASK* task = RangeTask("c", &file, 0, 100);
  FILES_MANAGER::AddReadTask(1, task, false);
  FILES_MANAGER::Update();
  // The transfer is still pending here, so the next Update has to stop it on the file as well as
  // withhold the data.
  task->SetCancelled(true);
  FILES_MANAGER::Update();
  EXPECT_EQ(file.GetCancelCount(), 1);
  EXPECT_EQ(log, (LOG{"c:start", "c:nodata", "c:finished", "c:postload", "c:deleted"}));

  TEST_TASK* early = RangeTask("early", &file, 0, 100);
  // Cancelled before its start, the task issues no read, so the count taken below does not change.
  early->SetCancelled(true);
  FILES_MANAGER::AddReadTask(1, early, false);
  const int32_t reads = file.GetReadCount();
  FILES_MANAGER::FlushReadTasks();
  EXPECT_EQ(file.GetReadCount(), reads);
}

TEST_F(ReadTasks, OneTransferPerFile) {
  const std::vector<uint8_t> content = Pattern(8192);
  TEST::FAKE_FILE file(content);
  file.SetAsynchronous(true);
  std::vector<uint8_t> a, b;
  TEST_TASK* first = RangeTask("first", &file, 0, 1024);
  first->onRead = [&](TEST_TASK* t) { a.assign(t->GetBuffer(), t->GetBuffer() + 1024); };
  TEST_TASK* second = RangeTask("second", &file, 4096, 1024);
  second->onRead = [&](TEST_TASK* t) { b.assign(t->GetBuffer(), t->GetBuffer() + 1024); };
  FILES_MANAGER::AddReadTask(2, first, false);
  FILES_MANAGER::Update();
  // List 0 normally goes first, but this task reads from the file that already has a transfer
  // pending and has to wait for it.
  FILES_MANAGER::AddReadTask(0, second, false);
  FILES_MANAGER::Update();
  FILES_MANAGER::Update();
  EXPECT_EQ(file.GetReadCount(), 1);  // the second waits for the file
  file.Complete();
  FILES_MANAGER::Update();
  file.Complete();
  FILES_MANAGER::FlushReadTasks();
  EXPECT_EQ(a, std::vector<uint8_t>(content.begin(), content.begin() + 1024));
  EXPECT_EQ(b, std::vector<uint8_t>(content.begin() + 4096, content.begin() + 5120));
}

TEST_F(ReadTasks, CancelReadTaskMakesATaskTheFirstOfListOne) {
  FILES_MANAGER::AddReadTask(1, Task("a"), false);
  TEST_TASK* wanted = Task("wanted");
  FILES_MANAGER::AddReadTask(2, wanted, false);
  EXPECT_FALSE(FILES_MANAGER::IsCurrentTask(wanted));
  // The call does not drop the task: it takes wanted out of list 2 and puts it at the front of
  // list 1, ahead of a, where it runs as usual.
  FILES_MANAGER::CancelReadTask(wanted);
  EXPECT_TRUE(FILES_MANAGER::IsCurrentTask(wanted));
  EXPECT_TRUE(FILES_MANAGER::GetTopHead(2)->IsEmpty());
  FILES_MANAGER::FlushReadTasks();
  EXPECT_EQ(Only(log, ":read"), (LOG{"wanted", "a"}));
}

TEST_F(ReadTasks, QueueOperationsKeepBothEnds) {
  // A READ_TASK also serves as the head of a queue. The entries live on the stack and are taken
  // out again before the test ends.
  READ_TASK queue;
  READ_TASK a, b, c;
  queue.Append(&a);
  queue.Append(&b);
  queue.PushFront(&c);
  EXPECT_EQ(queue.GetFirst(), &c);
  EXPECT_EQ(queue.GetLast(), &b);
  // Removing the last entry has to move the queue's end back to a and clear a's link; with a stale
  // end, a later Append would attach to a task that is no longer queued.
  EXPECT_TRUE(queue.Remove(&b));
  EXPECT_EQ(queue.GetLast(), &a);
  EXPECT_EQ(a.GetNext(), nullptr);
  EXPECT_FALSE(queue.Remove(&b));
  EXPECT_EQ(queue.RemoveFirst(), &c);
  EXPECT_EQ(queue.RemoveFirst(), &a);
  EXPECT_EQ(queue.GetFirst(), nullptr);
  EXPECT_EQ(queue.GetLast(), nullptr);
  EXPECT_EQ(a.GetPrevious(), nullptr);
}

// A priority comes from a script or data as well as from the engine: one
// outside the lists is warned, never reported, and the nearest list takes
// the task.
TEST_F(ReadTasks, OutOfRangePriorityIsWarnedAndClamped) {
  struct CASE {
    int32_t priority;
    int32_t list;
  };
  // The lists run from 0 to 2, so 7 and 255 go to list 2 and -4 goes to list 0.
  for (const CASE& c : {CASE{7, 2}, CASE{255, 2}, CASE{-4, 0}}) {
    SCOPED_TRACE(c.priority);
    // A new capture for each case keeps the counts apart, and the flush at the end empties the
    // list, so 255 cannot pass on a task left behind by 7.
    TEST::FAILURE_CAPTURE capture;
    FILES_MANAGER::AddReadTask(c.priority, Task("p"), false);
    EXPECT_EQ(capture.Failures(), 0);
    EXPECT_EQ(capture.Warnings(), 1);
    EXPECT_TRUE(capture.Contains("priority " + std::to_string(c.priority) + " out of range"));
    EXPECT_FALSE(FILES_MANAGER::GetTopHead(c.list)->IsEmpty());
    FILES_MANAGER::FlushReadTasks();
  }
}

}  // namespace
}  // namespace VYN
