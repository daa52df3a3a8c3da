#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainer.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/DataBank/IdxId.h"
#include "KernelCom/Sources/Database/BigFileHandler.h"
#include "KernelCom/Sources/Database/Database.h"
#include "KernelCom/Sources/Database/DatabaseHandler.h"
#include "KernelCom/Sources/Database/DatabaseManager.h"
#include "KernelCom/Sources/Database/DatabaseService.h"
#include "KernelCom/Sources/File/FilesManager.h"
#include "KernelCom/Sources/NonRegression/Test1.h"
#include "KernelCom/Sources/OldCom/OldDatabase.h"
#include "KernelCom/Sources/Services/ComService.h"
#include "KernelCom/Tests/ComTestSupport.h"
#include "TestKit/Sources/ScriptEventRecorder.h"
#include "KernelCom/Tests/TableTestSupport.h"
#include "TestKit/Sources/BigFileWriter.h"
#include "TestKit/Sources/Test1Data.h"

namespace VYN {
namespace {

using KCOM::DATABASE_MANAGER;
using KCOM::TEST_1;
using TEST::TEST1_CLASS_ID;
using TEST::TEST1_DATA;

constexpr int32_t BOX_CLASS = 5102;

// What the boxes saw: the number of threads killed when each box went, and
// how many of its children were loaded when it was told it is loaded.
struct BOX_LOG {
  std::vector<int32_t> destroyed;
  std::vector<int32_t> killedBefore;
  int32_t childrenLoadedAtNotice = -1;
};
BOX_LOG g_boxes;
TEST::SCRIPT_EVENT_RECORDER* g_vm = nullptr;

// A container that leaves its children to the database when it goes.
class BOX : public KCOM::COMMUNICATOR_CONTAINER {
 public:
  using COMMUNICATOR_CONTAINER::COMMUNICATOR_CONTAINER;
  ~BOX() override {
    g_boxes.destroyed.push_back(GetHandle() != nullptr ? GetHandle()->GetObjectId() : 0);
    g_boxes.killedBefore.push_back(g_vm != nullptr ? static_cast<int32_t>(g_vm->killed.size()) : -1);
  }
  void OnContainerLoaded() override {
    g_boxes.childrenLoadedAtNotice = 0;
    for (int32_t i = 0; i < GetChildCount(); ++i)
      if (GetChild(i).GetHandle()->IsLoaded()) ++g_boxes.childrenLoadedAtNotice;
  }
};

int32_t ConstructBox(void* self, void*, void* arguments) {
  new (self) BOX(KCOM::FindCommunicatorDescriptor(BOX_CLASS), static_cast<COM_HANDLE*>(arguments));
  return 0;
}
int32_t DestructBox(void* self, void*, void*) {
  static_cast<BOX*>(static_cast<KCOM::COMMUNICATOR*>(self))->~BOX();
  return 0;
}
void InitBoxClass(KCOM::CLASS_DESCRIPTOR* descriptor) { descriptor->SetConstructDestruct(&ConstructBox, &DestructBox); }

void DropHandles(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
  while (descriptor->GetHandleCount() > 0) {
    KCOM::COM_ITERATOR iterator;
    descriptor->GetHandleIterator(iterator);
    COM_HANDLE* handle = iterator.GetCurrentHandle();
    if (handle == nullptr) break;
    handle->DestroyInstance();
    descriptor->RemoveHandle(handle);
    COM_HANDLE::Destroy(handle);
  }
}

std::vector<uint8_t> Test1(int32_t value, const char* text, const char* event) {
  return TEST1_DATA().Values(value, value + 1, value + 2).Text(text).Event(event).Get();
}

class DatabaseManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DATABASE_SERVICE::Reset();
    FILES_MANAGER::Release();
    g_boxes = BOX_LOG();
    g_vm = &m_vm;
    TEST_1::GetDescriptor()->Init();
    m_boxes = std::make_unique<KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR>(
        VYN_STRING("BOX"), BOX_CLASS, nullptr, static_cast<int32_t>(sizeof(BOX)), &InitBoxClass, VYN_STRING(),
        KCOM::GetCommunicatorContainerDescriptor());
    m_boxes->Init();
  }

  void TearDown() override {
    m_manager.reset();
    FILES_MANAGER::Release();
    SetComInstanceReleaseDisabled(false);
    while (DATABASE::GetReleaseFlagDepth() > 0) DATABASE::PopReleaseFlag();
    DropHandles(m_boxes.get());
    DropHandles(TEST_1::GetDescriptor());
    DATABASE::DeleteDynamicDatabase();
    DATABASE::SetDatabankName(VYN_STRING());
    m_boxes.reset();
    g_vm = nullptr;
  }

  std::string Path(const std::string& name) const { return m_scratch / name; }

  // The current databank "bank": test objects 1 to 5, box 100 holding 3,
  // box 101 and 5, box 101 holding 4.
  void WriteMainBank() {
    TEST::BIG_FILE_WRITER writer(Path("bank"));
    writer.AddObject(TEST1_CLASS_ID, 1, Test1(1, "one", "E1"));
    writer.AddObject(TEST1_CLASS_ID, 2, Test1(4, "two", "E2"));
    writer.AddObject(TEST1_CLASS_ID, 3, Test1(7, "three", "E3"));
    writer.AddObject(TEST1_CLASS_ID, 4, Test1(10, "four", "E4"));
    writer.AddObject(TEST1_CLASS_ID, 5, Test1(13, "five", "E5"));
    writer.AddObject(BOX_CLASS, 100, TEST::ContainerData({{TEST1_CLASS_ID, 3}, {BOX_CLASS, 101}, {TEST1_CLASS_ID, 5}}));
    writer.AddObject(BOX_CLASS, 101, TEST::ContainerData({{TEST1_CLASS_ID, 4}}));
    ASSERT_TRUE(writer.Write());
  }

  // A databank beside the current one holding one test object.
  void WriteBank(const std::string& name, int32_t objectId, int32_t value) {
    TEST::BIG_FILE_WRITER writer(Path(name));
    writer.AddObject(TEST1_CLASS_ID, objectId, Test1(value, name.c_str(), "EX"));
    ASSERT_TRUE(writer.Write());
  }

  void StartManager() {
    DATABASE::SetDatabankName(VYN_STRING(Path("bank").c_str()));
    m_manager = std::make_unique<DATABASE_MANAGER>();
  }

  static TEST_1* Object(const COM_INSTANCE& reference) {
    return static_cast<TEST_1*>(reference.GetHandle()->GetInstance());
  }

  TEST::TABLE_SCRATCH m_scratch;
  TEST::FAILURE_CAPTURE m_failures;
  TEST::SCRIPT_EVENT_RECORDER m_vm;
  std::unique_ptr<KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR> m_boxes;
  std::unique_ptr<DATABASE_MANAGER> m_manager;
};

TEST_F(DatabaseManagerTest, ObjectsOfTheBigFileLoadOnDemandAndUnloadContainersFirst) {
  WriteMainBank();
  StartManager();
  DATABASE* main = DATABASE::GetMainDatabase();
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->GetName(), Path("bank").c_str());
  EXPECT_TRUE(main->IsFileDatabase());
  ASSERT_NE(main->GetPartFile(0), nullptr);

  // Waiting: dereferenced with priority 0, loaded at once.
  std::optional<COM_INSTANCE> one(std::in_place, TEST1_CLASS_ID, 1);
  ASSERT_NE(one->GetCommunicator(0), nullptr);
  EXPECT_TRUE(one->GetHandle()->IsLoaded());
  EXPECT_EQ(one->GetHandle()->GetDatabase(), main);
  EXPECT_EQ(Object(*one)->GetValueAt(2), 3);
  EXPECT_STREQ(Object(*one)->GetText(), "one");
  ASSERT_EQ(m_vm.events.size(), 1u);
  EXPECT_EQ(m_vm.events[0].eventClass, "E1");
  EXPECT_EQ(Object(*one)->GetThreadId(), m_vm.events[0].threadId);

  // Deferred: the instance comes at once, its data with the frames.
  std::optional<COM_INSTANCE> two(std::in_place, TEST1_CLASS_ID, 2);
  ASSERT_NE(two->GetCommunicator(1), nullptr);
  EXPECT_FALSE(two->GetHandle()->IsLoaded());
  EXPECT_TRUE(two->GetHandle()->IsReadQueued());
  for (int32_t frame = 0; frame < 100 && !two->GetHandle()->IsLoaded(); ++frame) FILES_MANAGER::Update();
  ASSERT_TRUE(two->GetHandle()->IsLoaded());
  EXPECT_FALSE(two->GetHandle()->IsReadQueued());
  EXPECT_EQ(Object(*two)->GetValueAt(0), 4);
  EXPECT_STREQ(Object(*two)->GetText(), "two");

  // A container loads its children under its own read, depth first, before
  // it is told it is loaded.
  std::optional<COM_INSTANCE> box(std::in_place, BOX_CLASS, 100);
  ASSERT_NE(box->GetCommunicator(0), nullptr);
  EXPECT_EQ(g_boxes.childrenLoadedAtNotice, 3);
  EXPECT_EQ(m_vm.SourceIds(), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  for (int32_t id : {3, 4, 5}) {
    COM_HANDLE* child = COM_SERVICE::FindHandle(TEST1_CLASS_ID, id);
    ASSERT_NE(child, nullptr) << id;
    EXPECT_TRUE(child->IsLoaded()) << id;
  }
  EXPECT_TRUE(COM_SERVICE::FindHandle(BOX_CLASS, 101)->IsLoaded());
  EXPECT_EQ(m_failures.Failures(), 0);

  // Unloading the file objects: the boxes first, last to first, then the
  // test objects from the last handle to the first; every handle freed.
  COM_SERVICE::UnloadFileObjects();
  EXPECT_EQ(g_boxes.destroyed, (std::vector<int32_t>{101, 100}));
  EXPECT_EQ(g_boxes.killedBefore, (std::vector<int32_t>{0, 0}));
  std::vector<int32_t> threads;
  for (int32_t object = 5; object >= 1; --object) threads.push_back(m_vm.events[object - 1].threadId);
  EXPECT_EQ(m_vm.killed, threads);
  EXPECT_EQ(TEST_1::GetDescriptor()->GetHandleCount(), 0);
  EXPECT_EQ(m_boxes->GetHandleCount(), 0);
  EXPECT_EQ(m_failures.Failures(), 0);

  // The test's own references now point at nothing: as at exit, they are
  // dropped with releases disabled.
  SetComInstanceReleaseDisabled(true);
  one.reset();
  two.reset();
  box.reset();
  SetComInstanceReleaseDisabled(false);
}

TEST_F(DatabaseManagerTest, UnloadingLeavesObjectsOfOtherDatabasesToTheirHolders) {
  WriteMainBank();
  StartManager();
  for (const bool releaseFlag : {true, false}) {
    SCOPED_TRACE(releaseFlag);
    COM_INSTANCE dynamic(TEST_1::GetDescriptor()->CreateInstance());
    std::optional<COM_INSTANCE> box(std::in_place, BOX_CLASS, 101);
    auto* container = static_cast<BOX*>(box->GetCommunicator(0));
    ASSERT_NE(container, nullptr);
    container->AddChild(dynamic.GetHandle(), true);
    ASSERT_EQ(dynamic.GetHandle()->GetReferenceCount(), 2u);

    DATABASE::PushReleaseFlag(releaseFlag);
    COM_SERVICE::UnloadFileObjects();
    DATABASE::PopReleaseFlag();
    // The dynamic child stays loaded; the box's reference to it is released
    // only when releases are not all blocked.
    ASSERT_TRUE(dynamic.GetHandle()->IsLoaded());
    EXPECT_EQ(dynamic.GetHandle()->GetReferenceCount(), releaseFlag ? 1u : 2u);
    EXPECT_EQ(m_boxes->GetHandleCount(), 0);
    EXPECT_EQ(COM_SERVICE::FindHandle(TEST1_CLASS_ID, 4), nullptr);

    SetComInstanceReleaseDisabled(true);
    box.reset();
    SetComInstanceReleaseDisabled(false);
    while (dynamic.GetHandle()->GetReferenceCount() > 1) dynamic.GetHandle()->Release();
  }
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(DatabaseManagerTest, DatabankIndexFilesAreAddedOnceAndSearchedNewestFirst) {
  WriteMainBank();
  WriteBank("bank1", 1, 50);
  StartManager();
  DATABASE* main = DATABASE::GetMainDatabase();

  const std::string index = Path("bank1.idx");
  EXPECT_TRUE(m_manager->AddDatabase(index.c_str()));
  EXPECT_FALSE(m_manager->AddDatabase(index.c_str()));
  EXPECT_EQ(DATABASE::GetFileDatabaseCount(), 2);
  EXPECT_EQ(m_manager->GetDatabankHandler()->GetDatabaseCount(), 2);
  EXPECT_EQ(m_manager->GetBigFileHandler()->GetBigFileCount(), 2);
  DATABASE* added = DATABASE::FindFileDatabase(VYN_STRING(Path("bank1").c_str()));
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->GetIndexList(), m_manager->GetDatabankHandler()->GetDatabase(1));

  // Object 1 lies in both: the databank added last answers, and its data
  // comes from its own part file.
  COM_INSTANCE one(TEST1_CLASS_ID, 1);
  EXPECT_EQ(one.GetHandle()->GetDatabase(), added);
  ASSERT_NE(one.GetCommunicator(0), nullptr);
  EXPECT_EQ(Object(one)->GetValueAt(0), 50);
  EXPECT_STREQ(Object(one)->GetText(), "bank1");
  COM_INSTANCE two(TEST1_CLASS_ID, 2);
  EXPECT_EQ(two.GetHandle()->GetDatabase(), main);
  EXPECT_EQ(m_failures.Failures(), 0);

  // A missing file, or a name too short for a databank's, is warned, never
  // reported (a script or the command file names it); an index file
  // without its ".idx" twin keeps its lists but makes no database.
  for (const std::string& path : {Path("nothing.idx"), std::string(".")}) {
    SCOPED_TRACE(path);
    m_failures.Clear();
    EXPECT_FALSE(m_manager->AddDatabase(path.c_str()));
    EXPECT_EQ(m_failures.Failures(), 0);
    EXPECT_EQ(m_failures.Warnings(), 1);
    EXPECT_TRUE(m_failures.Contains(path)) << "the warning names the file";
  }
  EXPECT_EQ(m_manager->GetDatabankHandler()->GetDatabaseCount(), 2);
  ASSERT_TRUE(TEST::TABLE_FILE_WRITER::WriteFile(Path("loose.idm"), TEST::TABLE_FILE_WRITER::Header()));
  EXPECT_FALSE(m_manager->AddDatabase(Path("loose.idm").c_str()));
  EXPECT_EQ(DATABASE::GetFileDatabaseCount(), 2);
  EXPECT_EQ(m_manager->GetDatabankHandler()->GetDatabaseCount(), 3);

  // Closing the other databanks: only the current one's database, index
  // list and big file stay; handles into the others lose their links.
  one.GetCommunicator(0);
  COM_SERVICE::CloseDatabankDatabases();
  EXPECT_EQ(DATABASE::GetFileDatabaseCount(), 1);
  EXPECT_EQ(DATABASE::GetFileDatabaseAt(0), main);
  EXPECT_EQ(m_manager->GetDatabankHandler()->GetDatabaseCount(), 1);
  EXPECT_EQ(m_manager->GetBigFileHandler()->GetBigFileCount(), 1);
  EXPECT_EQ(one.GetHandle()->GetDatabase(), nullptr);
  EXPECT_EQ(one.GetHandle()->GetIndexRecord(), nullptr);
  EXPECT_TRUE(one.GetHandle()->IsLoaded());
}

TEST_F(DatabaseManagerTest, MissingObjectsAreReportedOnceAfterOneReload) {
  WriteMainBank();
  StartManager();
  EXPECT_EQ(COM_SERVICE::GetHandle(TEST1_CLASS_ID, 404), nullptr);
  EXPECT_EQ(m_failures.Warnings(), 1);
  DATABASE_SERVICE::SetDatabaseConnect(true);
  EXPECT_EQ(COM_SERVICE::GetHandle(TEST1_CLASS_ID, 404), nullptr);
  EXPECT_EQ(m_failures.Warnings(), 2);
  DATABASE_SERVICE::SetDatabaseConnect(false);

  // The checked lookup needs the location words to match as well.
  EXPECT_EQ(COM_SERVICE::GetHandleChecked(TEST1_CLASS_ID, 2, 1, 0), nullptr);
  EXPECT_EQ(m_failures.Warnings(), 3);
  COM_HANDLE* checked = COM_SERVICE::GetHandleChecked(TEST1_CLASS_ID, 2, 0, 0);
  ASSERT_NE(checked, nullptr);
  EXPECT_NE(checked->GetIndexRecord(), nullptr);
  EXPECT_EQ(checked->GetInstance(), nullptr);
  COM_INSTANCE bound(checked);

  // By name: catalogues carry no names; the lookup ends.
  EXPECT_EQ(COM_SERVICE::GetHandleByName(TEST1_CLASS_ID, VYN_STRING("Lamp")), nullptr);
  EXPECT_EQ(COM_SERVICE::GetIdByName(TEST1_CLASS_ID, VYN_STRING("Lamp")), 0);
  EXPECT_EQ(m_failures.Warnings(), 4);
  // Ids come from data and scripts: a missing object never ends the game.
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(DatabaseManagerTest, DatabasesAreDeletedByCategory) {
  WriteMainBank();
  WriteBank("bank1", 9, 1);
  StartManager();
  ASSERT_TRUE(m_manager->AddDatabase(Path("bank1.idx").c_str()));
  DATABASE* dynamic = DATABASE::GetDynamicDatabase();
  DATABASE* interface = DATABASE::CreateDatabase(VYN_STRING("Interface"));
  EXPECT_EQ(DATABASE::GetRuntimeDatabaseCount(), 2);
  EXPECT_EQ(DATABASE::GetRuntimeDatabaseAt(0), dynamic);
  EXPECT_EQ(DATABASE::GetRuntimeDatabaseAt(1), interface);

  // Categories that name nothing do nothing.
  COM_SERVICE::DeleteDatabases(0);
  COM_SERVICE::DeleteDatabases(6);
  COM_SERVICE::UnloadObjects(2);
  EXPECT_EQ(DATABASE::GetFileDatabaseCount(), 2);

  COM_SERVICE::DeleteDynamicDatabases();
  EXPECT_EQ(DATABASE::GetRuntimeDatabaseCount(), 0);
  // The dynamic database is made again on request.
  EXPECT_NE(DATABASE::GetDynamicDatabase(), nullptr);
  EXPECT_EQ(DATABASE::GetRuntimeDatabaseCount(), 1);

  COM_SERVICE::DeleteDatabases(COM_SERVICE::CATEGORY_OTHER_DATABANKS);
  ASSERT_EQ(DATABASE::GetFileDatabaseCount(), 1);
  EXPECT_EQ(DATABASE::GetFileDatabaseAt(0), DATABASE::GetMainDatabase());

  // The manager takes every database with it.
  m_manager.reset();
  EXPECT_EQ(DATABASE::GetFileDatabaseCount(), 0);
  EXPECT_EQ(DATABASE::GetRuntimeDatabaseCount(), 0);
  EXPECT_EQ(DATABASE::GetMainDatabase(), nullptr);
  EXPECT_EQ(DATABASE_MANAGER::GetInstance(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(DatabaseManagerTest, ReleaseFlagsStackAndAnEmptyPopIsReported) {
  EXPECT_TRUE(DATABASE::GetReleaseFlag());
  DATABASE::PushReleaseFlag(false);
  DATABASE::PushReleaseFlag(true);
  EXPECT_TRUE(DATABASE::GetReleaseFlag());
  DATABASE::PopReleaseFlag();
  EXPECT_FALSE(DATABASE::GetReleaseFlag());
  DATABASE::PopReleaseFlag();
  DATABASE::PopReleaseFlag();
  EXPECT_EQ(DATABASE::GetReleaseFlagDepth(), 0);
  EXPECT_EQ(m_failures.Failures(), 1);
}

TEST_F(DatabaseManagerTest, WithoutABigFileTheMainDatabaseFindsNothing) {
  // A databank name whose catalogue is missing: logged (a start without
  // data goes on), no part file.
  DATABASE::SetDatabankName(VYN_STRING(Path("absent").c_str()));
  m_manager = std::make_unique<DATABASE_MANAGER>();
  EXPECT_EQ(m_failures.Failures(), 0);
  ASSERT_NE(DATABASE::GetMainDatabase(), nullptr);
  EXPECT_EQ(DATABASE::GetMainDatabase()->GetPartFile(0), nullptr);
  EXPECT_EQ(COM_SERVICE::FindHandle(TEST1_CLASS_ID, 1), nullptr);
}

}  // namespace
}  // namespace VYN
