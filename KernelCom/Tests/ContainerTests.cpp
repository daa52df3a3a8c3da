/*
 * Tests how a container gets its children from stored data and lets go of them again. A children
 * chunk first yields a pending list, and a later load chunk binds it, turning the entries into
 * child handles with an ownership flag; loading the children is a further step. Tests either store
 * objects in the test database and load them by reference, or feed chunk bytes straight to a
 * run-time container. Chunk versions matter, as they decide whether ownership bytes are honoured
 * and languages filtered.
 */
#include <gtest/gtest.h>

#include "KernelCom/Sources/Database/BigFile.h"
#include "KernelCom/Sources/Database/ObjectContainer.h"
#include "KernelCom/Tests/HandleTestSupport.h"

namespace VYN {
namespace {

using TEST::BYTES;
using TEST::CHILD_ID;
using TEST::g_testLog;
using TEST::HANDLE_TEST;
using TEST::OBJECT_DATA;
using TEST::TEST_CONTAINER;
using TEST::TEST_CONTAINER_CLASS;
using TEST::TEST_OBJECT_CLASS;

class ContainerTest : public HANDLE_TEST {
 protected:
  // A run-time container of the test class, referenced.
  COM_INSTANCE NewContainer() {
    // The returned reference keeps the container alive; the raw pointer from Container() is good
    // only as long as the instance exists.
    COM_INSTANCE reference;
    EXPECT_TRUE(reference.CreateNew(TEST_CONTAINER_CLASS, VYN_STRING()));
    return reference;
  }
  static TEST_CONTAINER* Container(const COM_INSTANCE& reference) {
    return static_cast<TEST_CONTAINER*>(reference.GetHandle()->GetInstance());
  }
  // Asks the handles, not the objects, so collecting the ids does not load any child.
  static std::vector<COM_ID> ChildIds(const KCOM::COMMUNICATOR_CONTAINER* container) {
    std::vector<COM_ID> ids;
    for (int32_t i = 0; i < container->GetChildCount(); ++i) ids.push_back(container->GetChild(i).GetHandle()->GetComId());
    return ids;
  }
  // Bypasses the database, so one container can be read several times with different data.
  bool Read(const COM_INSTANCE& container, const std::vector<uint8_t>& data) {
    return container.GetHandle()->ReadChunksReportMissing(data.data(), static_cast<int32_t>(data.size()));
  }
};

TEST_F(ContainerTest, ChildrenAreLoadedBeneathTheirContainer) {
  Store(10, ValueData(100));
  Store(11, ValueData(110));
  // The load chunk must follow the children chunk, since it binds the list that the children chunk
  // left pending.
  Store(1, OBJECT_DATA().Children(1, {{TEST_OBJECT_CLASS, 10}, {TEST_OBJECT_CLASS, 11}}).LoadContainer(),
        TEST_CONTAINER_CLASS);
  COM_INSTANCE reference(TEST_CONTAINER_CLASS, 1);
  ASSERT_NE(reference.GetCommunicatorNoArgs(), nullptr);
  TEST_CONTAINER* container = Container(reference);
  ASSERT_EQ(container->GetChildCount(), 2);
  for (int32_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(container->GetChild(i).GetHandle()->IsLoaded());
    EXPECT_TRUE(container->IsChildOwned(i));
    // The values 100 and 110 also prove the order of the children.
    EXPECT_EQ(Object(container->GetChild(i))->value, 100 + 10 * i);
  }
  // Both children were complete when the container was told it is loaded.
  EXPECT_EQ(container->notices, 1);
  EXPECT_EQ(container->childrenLoadedAtNotice, 2);
  EXPECT_EQ(g_testLog.loadedOrder, (std::vector<int32_t>{10, 11}));
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(ContainerTest, ContainerOnlyReadLooksAtTheFirstTwoChunks) {
  // With full reading off, a container picks up its child list but does not bind it.
  FILES_MANAGER::SetFullRead(false);
  struct CASE {
    const char* what;
    std::vector<uint8_t> data;
    // Expected entries in the pending list, where 0 also covers a list that was never created.
    int32_t pending;
  };
  const CASE cases[] = {
      {"children then bind", OBJECT_DATA().Children(1, {{TEST_OBJECT_CLASS, 10}, {TEST_OBJECT_CLASS, 11}}).LoadContainer(),
       2},
      {"children in third place",
       OBJECT_DATA().Chunk("OCOMCONT", 1, BYTES().Int(0)).Chunk("NOREADER", 1).Children(1, {{TEST_OBJECT_CLASS, 10}}),
       0},
  };
  int32_t objectId = 1;
  for (const CASE& c : cases) {
    Store(objectId, c.data, TEST_CONTAINER_CLASS);
    COM_INSTANCE reference(TEST_CONTAINER_CLASS, objectId++);
    reference.GetCommunicatorNoArgs();
    TEST_CONTAINER* container = Container(reference);
    // No child is bound even in the first case, whose data has a load chunk: its two entries stay
    // pending.
    EXPECT_EQ(container->GetChildCount(), 0) << c.what;
    OBJECT_CONTAINER* pending = container->GetPendingChildren();
    EXPECT_EQ(pending != nullptr ? pending->GetCount() : 0, c.pending) << c.what;
    EXPECT_TRUE(reference.GetHandle()->IsLoaded()) << c.what;
  }
  // Neither child was read, although both containers count as loaded.
  EXPECT_EQ(g_testLog.reads, 0);
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(ContainerTest, EntriesBecomeChildrenOncePerObjectWithTheirOwnership) {
  Store(10, ValueData(1));
  COM_INSTANCE reference = NewContainer();
  // Four entries give two children. The second mention of 10 is dropped and does not undo the
  // ownership given by the first, and 4444 is no communicator class.
  ASSERT_TRUE(Read(reference, OBJECT_DATA()
                                  .Children(2, {{TEST_OBJECT_CLASS, 10, 1},
                                                {TEST_OBJECT_CLASS, 20, 2},
                                                {TEST_OBJECT_CLASS, 10, 0},
                                                {4444, 5, 1}})
                                  .LoadContainer(2)));
  TEST_CONTAINER* container = Container(reference);
  EXPECT_EQ(ChildIds(container), (std::vector<COM_ID>{{TEST_OBJECT_CLASS, 10}, {TEST_OBJECT_CLASS, 20}}));
  EXPECT_TRUE(container->IsChildOwned(0));
  EXPECT_FALSE(container->IsChildOwned(1));  // the byte 2 is not 1
  // Binding uses up the pending list.
  EXPECT_EQ(container->GetPendingChildren(), nullptr);
  // The stored child knows where its data lies; the unknown one does not.
  EXPECT_NE(container->GetChild(0).GetHandle()->GetIndexRecord(), nullptr);
  // Object 20 was never stored, so there is no record; its handle still knows which database to
  // ask.
  EXPECT_EQ(container->GetChild(1).GetHandle()->GetIndexRecord(), nullptr);
  EXPECT_EQ(container->GetChild(1).GetHandle()->GetDatabase(), m_database.get());
  // Nothing was loaded; the entry of a class without communicator was left
  // out with a warning (damaged data, no failure report).
  EXPECT_EQ(container->GetChild(0).GetHandle()->GetInstance(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);
  EXPECT_TRUE(m_failures.Contains("child 4444_5 of ") && m_failures.Contains(" is not of a communicator class; it is left out"));

  // Bound by the version 1 chunk, every child is owned.
  ASSERT_TRUE(Read(reference, OBJECT_DATA().Children(2, {{TEST_OBJECT_CLASS, 20, 0}}).LoadContainer(1)));
  ASSERT_EQ(container->GetChildCount(), 1);
  EXPECT_TRUE(container->IsChildOwned(0));
}

TEST_F(ContainerTest, EmptyOrOversizedChildListsBindNothing) {
  COM_INSTANCE reference = NewContainer();
  TEST_CONTAINER* container = Container(reference);
  ASSERT_TRUE(Read(reference, OBJECT_DATA().Children(1, {{TEST_OBJECT_CLASS, 10}}).LoadContainer()));
  ASSERT_EQ(container->GetChildCount(), 1);

  // An empty list still counts as a list: binding it removes the child from the previous read.
  ASSERT_TRUE(Read(reference, OBJECT_DATA().Children(1, {}).LoadContainer()));
  EXPECT_EQ(container->GetChildCount(), 0);
  EXPECT_EQ(container->GetPendingChildren(), nullptr);

  // A count that the chunk cannot hold is refused as a whole.
  ASSERT_TRUE(Read(reference, OBJECT_DATA().Chunk("COM_CONT", 1, BYTES().Int(1000).Int(TEST_OBJECT_CLASS).Int(10))));
  EXPECT_EQ(container->GetPendingChildren(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);
  EXPECT_TRUE(m_failures.Contains("announces 1000 entries, 8 bytes hold fewer; it is not read"));
}

TEST_F(ContainerTest, ChildListOperationsReleaseWhatTheyRemove) {
  COM_INSTANCE reference = NewContainer();
  TEST_CONTAINER* container = Container(reference);
  COM_INSTANCE a, b, c;
  a.CreateNew(TEST_OBJECT_CLASS, VYN_STRING());
  b.CreateNew(TEST_OBJECT_CLASS, VYN_STRING());
  c.CreateNew(TEST_OBJECT_CLASS, VYN_STRING());
  // The first child is added twice but listed once. Its reference count is 2: the local reference
  // and the container's, with none left over from the second attempt.
  for (COM_INSTANCE* child : {&a, &b, &c, &a}) container->AddChild(child->GetHandle(), true);
  EXPECT_EQ(container->GetChildCount(), 3);
  EXPECT_EQ(a.GetHandle()->GetReferenceCount(), 2u);
  EXPECT_EQ(container->FindChildIndex(c.GetHandle()), 2);

  container->RemoveChild(b.GetHandle());
  EXPECT_EQ(b.GetHandle()->GetReferenceCount(), 1u);
  // Removal gives back the container's reference, and the child can no longer be found.
  EXPECT_EQ(container->FindChildIndex(b.GetHandle()), -1);

  // Drops the references but keeps the entries, so the count stays 2 while the children read as
  // null. Only ClearChildren empties the list.
  container->ReleaseReferences();
  EXPECT_EQ(container->GetChildCount(), 2);
  EXPECT_TRUE(container->GetChild(0).IsNull());
  EXPECT_EQ(a.GetHandle()->GetReferenceCount(), 1u);
  container->ClearChildren();
  EXPECT_EQ(container->GetChildCount(), 0);
}

TEST_F(ContainerTest, UnloadChildrenUnloadsOnlyOwnedDatabankChildren) {
  Store(10, ValueData(1));
  Store(11, ValueData(2));
  COM_INSTANCE reference = NewContainer();
  ASSERT_TRUE(Read(reference, OBJECT_DATA().Children(2, {{TEST_OBJECT_CLASS, 10, 1}, {TEST_OBJECT_CLASS, 11, 0}}).LoadContainer(2)));
  TEST_CONTAINER* container = Container(reference);
  COM_INSTANCE dynamic;
  dynamic.CreateNew(TEST_OBJECT_CLASS, VYN_STRING());
  // Owned, but made at run time and not stored, which sets it apart from the first child.
  container->AddChild(dynamic.GetHandle(), true);
  // Loads every child first, so that a child found unloaded afterwards was unloaded by the call
  // below.
  for (int32_t i = 0; i < container->GetChildCount(); ++i) container->GetChild(i).GetCommunicatorConst();

  // Both conditions must hold: child 0 is owned and stored and goes; child 1 is not owned and
  // child 2 has no stored data, so they stay.
  container->UnloadChildren();
  EXPECT_FALSE(container->GetChild(0).GetHandle()->IsLoaded());
  EXPECT_TRUE(container->GetChild(1).GetHandle()->IsLoaded());
  EXPECT_TRUE(container->GetChild(2).GetHandle()->IsLoaded());
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(ContainerTest, LanguageFilterDropsChildrenOfLanguagesTheBigFileLacks) {
  constexpr int32_t VOICE_CLASS = 4091;
  // A bare communicator class.
  KCOM::COMMUNICATOR_DESCRIPTOR voices(
      VYN_STRING("VOICE"), VOICE_CLASS, nullptr, static_cast<int32_t>(sizeof(KCOM::COMMUNICATOR)),
      [](KCOM::CLASS_DESCRIPTOR* descriptor) {
        descriptor->SetConstructDestruct(
            [](void* self, void*, void* arguments) -> int32_t {
              new (self) KCOM::COMMUNICATOR(KCOM::FindCommunicatorDescriptor(VOICE_CLASS),
                                            static_cast<COM_HANDLE*>(arguments));
              return 0;
            },
            [](void* self, void*, void*) -> int32_t {
              static_cast<KCOM::COMMUNICATOR*>(self)->~COMMUNICATOR();
              return 0;
            });
      },
      VYN_STRING());
  voices.Init();
  BIG_FILE bigFile(VYN_STRING("LanguageBank"));
  // A mask with one bit per language: French and English are present, German is missing.
  bigFile.SetLanguages((1 << BIG_FILE::GetLanguageBit("FRA")) | (1 << BIG_FILE::GetLanguageBit("ENG")));
  m_database->SetHandler(&bigFile);
  m_containers->SetSecondFlag(1);
  // The ending of the name gives the language. Object 3 has none to judge by, and object 4 ends in
  // GER but belongs to another class.
  Store(1, {}, VOICE_CLASS, "VOICE_ENG");
  Store(2, {}, VOICE_CLASS, "VOICE_GER");
  Store(3, {}, VOICE_CLASS, "unknown");
  Store(4, {}, TEST_OBJECT_CLASS, "OTHER_GER");
  Store(9, OBJECT_DATA()
               .Children(2, {{VOICE_CLASS, 1}, {VOICE_CLASS, 2}, {VOICE_CLASS, 3}, {TEST_OBJECT_CLASS, 4}})
               .LoadContainer(2),
        TEST_CONTAINER_CLASS);

  COM_INSTANCE reference(TEST_CONTAINER_CLASS, 9);
  reference.GetCommunicatorNoArgs();
  // The version 1 list is not filtered.
  std::vector<COM_ID> expected{{VOICE_CLASS, 1}, {VOICE_CLASS, 3}, {TEST_OBJECT_CLASS, 4}};
  // Only the German voice is dropped; the rest keep their order.
  EXPECT_EQ(ChildIds(Container(reference)), expected);
  EXPECT_EQ(m_failures.Failures(), 0);
  // The same German voice, listed by version 1 chunks, is kept.
  ASSERT_TRUE(Read(reference, OBJECT_DATA().Children(1, {{VOICE_CLASS, 2}}).LoadContainer()));
  EXPECT_EQ(Container(reference)->GetChildCount(), 1);

  // Lets go of the container first, then detaches the local big file from the database, and drops
  // the voice handles while their descriptor still exists.
  reference.Clear();
  m_database->SetHandler(nullptr);
  m_containers->SetSecondFlag(0);
  DropHandles(&voices);
}

}  // namespace
}  // namespace VYN
