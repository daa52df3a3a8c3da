/*
 * Checks the table of handles that a class keeps and what is built on it: lookups, removal, walks
 * in both directions, objects made at run time, the script methods of references, and calls on the
 * loaded objects. Handles enter the table through the fixture's database, through references that
 * create objects, or straight from the class; two helpers then turn the table's order into lists
 * of ids to compare. Objects go with their last reference, so some tests bind a bare handle to a
 * local reference only to have it released at the end.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"
#include "KernelCom/Sources/Services/ComService.h"
#include "KernelCom/Tests/HandleTestSupport.h"

namespace VYN {
namespace {

using TEST::g_testLog;
using TEST::HANDLE_TEST;
using TEST::TEST_OBJECT_CLASS;

class CommunicatorTest : public HANDLE_TEST {
 protected:
  // Makes an unnamed handle in the fixture's database without loading the object. The handle is in
  // the table at once, and a test that removes it must also destroy it.
  COM_HANDLE* Add(int32_t objectId) {
    return m_database->CreateObjectHandle(TEST_OBJECT_CLASS, objectId, VYN_STRING());
  }
  std::vector<int32_t> Forward() const {
    std::vector<int32_t> ids;
    KCOM::COM_ITERATOR iterator;
    m_objects->GetHandleIterator(iterator);
    // On an empty table there is no current handle to read, so the null test has to come before
    // the first pass. After that either IsEnd or a false answer from Next ends the walk.
    for (bool more = iterator.GetCurrentHandle() != nullptr; more && !iterator.IsEnd(); more = iterator.Next())
      ids.push_back(iterator.GetCurrentHandle()->GetObjectId());
    return ids;
  }
  std::vector<int32_t> Backward() const {
    std::vector<int32_t> ids;
    KCOM::COM_ITERATOR iterator;
    m_objects->GetLastHandleIterator(iterator);
    while (!iterator.IsAtEnd()) {
      ids.push_back(iterator.GetCurrentHandle()->GetObjectId());
      if (!iterator.Previous()) break;
    }
    // The loop can stop on a handle it has not recorded yet, when IsAtEnd is already true there;
    // that one is added here. On an empty table the current handle is null and the list stays
    // empty.
    if (iterator.GetCurrentHandle() != nullptr) ids.push_back(iterator.GetCurrentHandle()->GetObjectId());
    return ids;
  }
};

TEST_F(CommunicatorTest, HandlesShareBucketsByTheLowFourBitsOfTheirId) {
  // 19 is 16 + 3 and 35 is 32 + 3, so both share bucket 3 with id 3, while 9 and 2 have buckets of
  // their own. Id 51 (48 + 3) leads to bucket 3 as well, but no handle there has that id.
  Add(3);
  COM_HANDLE* nineteen = Add(19);
  Add(35);
  Add(9);
  Add(2);
  EXPECT_EQ(m_objects->GetHandleCount(), 5);
  EXPECT_EQ(m_objects->FindHandle(19), nineteen);
  EXPECT_EQ(m_objects->FindHandle(51), nullptr);
  // Bucket 2, then bucket 3 from its head (last added first), then bucket 9.
  EXPECT_EQ(Forward(), (std::vector<int32_t>{2, 35, 19, 3, 9}));
  EXPECT_EQ(Backward(), (std::vector<int32_t>{9, 3, 19, 35, 2}));

  EXPECT_TRUE(m_objects->RemoveHandle(nineteen));
  EXPECT_FALSE(m_objects->RemoveHandle(nineteen));
  // Removal only takes the handle out of the table. The handle itself stays valid until it is
  // destroyed, which is why it could be offered for removal a second time above.
  COM_HANDLE::Destroy(nineteen);
  EXPECT_EQ(Forward(), (std::vector<int32_t>{2, 35, 3, 9}));
  // All four handles left have the empty name; the one met first in the walk, object 2, is the
  // answer.
  EXPECT_EQ(m_objects->FindHandleByName(VYN_STRING())->GetObjectId(), 2);
  EXPECT_EQ(m_objects->FindHandleByName(VYN_STRING("name")), nullptr);
  // The service's lookups by class id and by class name answer the same.
  struct CASE {
    const char* className;
    const char* name;
    int32_t objectId;  // 0: none
  };
  // The empty object name finds a handle only within a known class; an unknown or empty class name
  // gives none.
  const CASE cases[] = {{"TEST_OBJECT", "", 2}, {"TEST_OBJECT", "name", 0}, {"NO_SUCH_CLASS", "", 0}, {"", "", 0}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.className);
    COM_HANDLE* found = COM_SERVICE::FindHandleByTypeName(VYN_STRING(c.className), VYN_STRING(c.name));
    EXPECT_EQ(found != nullptr ? found->GetObjectId() : 0, c.objectId);
  }
  EXPECT_EQ(COM_SERVICE::FindHandleByName(TEST_OBJECT_CLASS, VYN_STRING())->GetObjectId(), 2);

  int32_t dynamic = 0, databank = 0, loaded = 0, loadedDatabank = 0;
  m_objects->CountHandles(dynamic, databank, loaded, loadedDatabank);
  // 19 is gone, which leaves four. They belong to the file database and nothing has loaded them,
  // so they appear in this count alone.
  EXPECT_EQ(databank, 4);
  EXPECT_EQ(dynamic + loaded + loadedDatabank, 0);
}

// Thousands of handles whose ids alias every power-of-two mask, some ids
// twice: lookups answer the newest of an id, removals keep the rest found,
// and the walk keeps its order by bucket and newest first.
TEST_F(CommunicatorTest, LargeTablesFindTheNewestHandleOfAnIdAfterRemovals) {
  std::vector<COM_HANDLE*> handles;
  // Each id is a multiple of 16, so the low four bits are 0 and all 3000 handles land in one
  // bucket. Their low twelve bits are equal too: 16, 4112, 8208 and so on.
  for (int32_t i = 0; i < 3000; ++i) handles.push_back(Add(i * 4096 + 16));
  COM_HANDLE* older = handles[7];
  COM_HANDLE* newer = Add(older->GetObjectId());
  EXPECT_EQ(m_objects->FindHandle(older->GetObjectId()), newer);
  EXPECT_EQ(m_objects->GetHandleCount(), 3001);

  // Removing the newer one uncovers the older one; a stranger is refused.
  EXPECT_TRUE(m_objects->RemoveHandle(newer));
  EXPECT_EQ(m_objects->FindHandle(older->GetObjectId()), older);
  // The id is still in the table through the older handle, but removal goes by the handle and not
  // by its id.
  EXPECT_FALSE(m_objects->RemoveHandle(newer));
  COM_HANDLE::Destroy(newer);

  // The handles at even positions go, so the 1500 at odd positions remain, the one at 7 among
  // them.
  for (size_t i = 0; i < handles.size(); i += 2) {
    EXPECT_TRUE(m_objects->RemoveHandle(handles[i]));
    COM_HANDLE::Destroy(handles[i]);
  }
  for (size_t i = 0; i < handles.size(); ++i) {
    const int32_t id = static_cast<int32_t>(i) * 4096 + 16;
    EXPECT_EQ(m_objects->FindHandle(id), i % 2 == 1 ? handles[i] : nullptr) << id;
  }
  // One bucket: newest first.
  const std::vector<int32_t> walk = Forward();
  ASSERT_EQ(walk.size(), 1500u);
  // The survivor added last is i = 2999 and the one added first is i = 1, since i = 0 was removed.
  EXPECT_EQ(walk.front(), 2999 * 4096 + 16);
  EXPECT_EQ(walk.back(), 1 * 4096 + 16);
}

TEST_F(CommunicatorTest, EmptyTableWalksNothing) {
  KCOM::COM_ITERATOR iterator;
  m_objects->GetHandleIterator(iterator);
  EXPECT_EQ(iterator.GetCurrentHandle(), nullptr);
  EXPECT_FALSE(iterator.First());
  EXPECT_FALSE(iterator.Last());
  // A walk that finds no object to call still counts as a success.
  EXPECT_TRUE(m_objects->CallOnLoadedObjects(KCOM::METHOD_UPDATE, false));
}

TEST_F(CommunicatorTest, DynamicObjectsTakeSuccessiveRunTimeIds) {
  COM_HANDLE* first = m_objects->CreateInstance();
  COM_HANDLE* second = m_objects->CreateInstance();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_LT(first->GetObjectId(), 0);
  // Run-time ids are negative and count downwards, which keeps them apart from the positive ids
  // stored in these tests.
  EXPECT_EQ(second->GetObjectId(), first->GetObjectId() - 1);
  EXPECT_TRUE(first->IsLoaded());
  EXPECT_FALSE(first->IsReadQueued());
  EXPECT_TRUE(first->IsDynamicObject());
  EXPECT_EQ(first->GetReferenceCount(), 0u);
  EXPECT_EQ(first->GetDatabase()->GetName(), "DynamicDatabase");
  // Both handles have a reference count of 0 until here; these references let them go when the
  // test ends.
  COM_INSTANCE a(first), b(second);
}

TEST_F(CommunicatorTest, AnObjectMadeAtRunTimeInAFileDatabaseIsMadeThereWithoutARead) {
  COM_HANDLE* made = m_objects->CreateInstance(m_database.get());
  ASSERT_NE(made, nullptr);
  COM_INSTANCE reference(made);
  EXPECT_EQ(made->GetDatabase(), m_database.get());
  EXPECT_LT(made->GetObjectId(), 0);
  EXPECT_TRUE(made->IsDynamicObject());
  // Belonging to a file database does not make it a databank object. It counts as loaded from the
  // start, so no read can have failed.
  EXPECT_FALSE(made->IsDatabankObject());
  EXPECT_TRUE(made->IsLoaded());
  EXPECT_FALSE(made->IsReadFailed());
  EXPECT_NE(made->GetInstance(), nullptr);
}

TEST_F(CommunicatorTest, ClassLookupsAnswerOnlyCommunicatorClasses) {
  EXPECT_EQ(KCOM::FindCommunicatorDescriptor(TEST_OBJECT_CLASS), m_objects.get());
  EXPECT_EQ(KCOM::FindCommunicatorDescriptorByName(VYN_STRING("TEST_OBJECT")), m_objects.get());
  EXPECT_EQ(KCOM::GetClassIdByName(VYN_STRING("TEST_CONTAINER")), TEST::TEST_CONTAINER_CLASS);
  // The descriptor is registered, yet the communicator lookups pass it over, by name and by id.
  std::unique_ptr<KCOM::CLASS_DESCRIPTOR> plain(TEST::NewClass(5099, 4, nullptr, nullptr, "PLAIN_VALUE"));
  EXPECT_EQ(KCOM::GetClassIdByName(VYN_STRING("PLAIN_VALUE")), 0);
  EXPECT_EQ(KCOM::FindCommunicatorDescriptor(5099), nullptr);
  // Ids outside the class-id table are found through the global list: the
  // first descriptor of an id, then the next one when it goes.
  std::unique_ptr<KCOM::CLASS_DESCRIPTOR> first(TEST::NewClass(77001, 4, nullptr, nullptr, "OUTSIDE_FIRST"));
  std::unique_ptr<KCOM::CLASS_DESCRIPTOR> second(TEST::NewClass(77001, 4, nullptr, nullptr, "OUTSIDE_SECOND"));
  EXPECT_EQ(FindClassDescriptor(77001), first.get());
  first.reset();
  EXPECT_EQ(FindClassDescriptor(77001), second.get());
  second.reset();
  EXPECT_EQ(FindClassDescriptor(77001), nullptr);
  // Class 5099 does have a name, but this lookup too answers for communicator classes only.
  EXPECT_EQ(KCOM::GetClassNameOfId(5099), "");
  EXPECT_EQ(KCOM::GetClassNameOfId(KCOM::CLASS_ID_COMMUNICATOR), "COMMUNICATOR");
  EXPECT_EQ(m_objects->GetParent(), KCOM::COMMUNICATOR::GetClassDescriptor());
  EXPECT_TRUE(m_objects->IsCommunicatorClass());
  EXPECT_TRUE(m_containers->IsContainerClass());
  VYN_STRING name;
  EXPECT_EQ(KCOM::MakeDynamicObjectName(name, -812), "DYNAMIC_OBJECT_-812");
}

// A script's protection is warned at the destruction, never reported: the
// script may let go of what it protected.
TEST_F(CommunicatorTest, ProtectionIsSetByScriptAndWarnedAtDestruction) {
  COM_INSTANCE reference;
  reference.CreateNew(TEST_OBJECT_CLASS, VYN_STRING());
  // Argument and result are single bytes passed by address. The result starts at 0 below, so a 1
  // can only have been written by the method.
  uint8_t protect = 1;
  reference.CallMethod(KCOM::COMMUNICATOR::METHOD_SET_PROTECTED, &protect, nullptr);
  uint8_t isProtected = 0;
  reference.CallMethod(KCOM::COMMUNICATOR::METHOD_IS_PROTECTED, nullptr, &isProtected);
  EXPECT_EQ(isProtected, 1);
  EXPECT_TRUE(reference.GetHandle()->GetInstance()->IsProtected());
  // This is the only reference, so clearing it destroys the object and brings the warning.
  reference.Clear();
  EXPECT_EQ(m_failures.Failures(), 0);
  EXPECT_EQ(m_failures.Warnings(), 1);
  EXPECT_TRUE(m_failures.Contains("is protected; it is destroyed all the same"));
}

TEST_F(CommunicatorTest, ScriptMethodsRepointAndDescribeTheReference) {
  COM_INSTANCE reference;
  reference.CreateNew(TEST_OBJECT_CLASS, VYN_STRING());
  COM_INSTANCE other;
  other.CreateNew(TEST_OBJECT_CLASS, VYN_STRING());

  VYN_STRING text;
  reference.CallMethod(KCOM::METHOD_TO_STRING, nullptr, &text);
  EXPECT_EQ(text, "COMMUNICATOR[TEST_OBJECT / ]");

  // The argument is a 4-byte pointer to a script's reference: an address
  // outside script memory is passed over, a word there that names no object
  // is taken as none, a reference to an object is taken.
  auto* held = new COM_INSTANCE(other);
  // The cast keeps the low 32 bits of the address, as much as a script's pointer word can hold.
  uint32_t pointerWord = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(held));
  const COM_HANDLE* first = reference.GetHandle();
  {
    const TEST::SCRIPT_MEMORY_FAKE outside;
    // The fake has no block listed, so it finds every address outside script memory and the
    // assignment changes nothing.
    reference.CallMethod(KCOM::COMMUNICATOR::METHOD_ASSIGN, &pointerWord, nullptr);
    EXPECT_EQ(reference.GetHandle(), first);
  }
  auto* noObject = new uint32_t(16);
  {
    TEST::SCRIPT_MEMORY_FAKE memory;
    memory.Add(noObject, sizeof(*noObject));
    uint32_t noObjectWord = P32<uint32_t>(noObject).Raw();
    reference.CallMethod(KCOM::COMMUNICATOR::METHOD_ASSIGN, &noObjectWord, nullptr);
    EXPECT_TRUE(reference.IsNull());
    // Taking none dropped the only reference to the first object, which destroyed it.
    EXPECT_EQ(g_testLog.destroyed, 1);
  }
  delete noObject;
  reference.CreateNew(TEST_OBJECT_CLASS, VYN_STRING());
  {
    TEST::SCRIPT_MEMORY_FAKE memory;
    // A script's reference is one 4-byte word, so listing that much of the object is enough for
    // the check.
    memory.Add(held, sizeof(uint32_t));
    reference.CallMethod(KCOM::COMMUNICATOR::METHOD_ASSIGN, &pointerWord, nullptr);
  }
  // Deleted before the checks on purpose: the reference has taken the object itself and does not
  // depend on the reference it was assigned from.
  delete held;
  EXPECT_EQ(reference.GetHandle(), other.GetHandle());
  // The second destruction is that of the object created just before the assignment, which lost
  // its only reference when the other one was taken.
  EXPECT_EQ(g_testLog.destroyed, 2);

  int32_t objectId = other.GetHandle()->GetObjectId();
  const int32_t found = reference.CallMethod(KCOM::COMMUNICATOR::METHOD_FIND_BY_ID, &objectId, nullptr);
  // The method answers with the address of the instance in its 32-bit return value, so both sides
  // are compared as unsigned words of that size.
  EXPECT_EQ(static_cast<uint32_t>(found),
            static_cast<uint32_t>(reinterpret_cast<uintptr_t>(other.GetHandle()->GetInstance())));
  EXPECT_EQ(m_objects->GetMethodDescriptor(KCOM::COMMUNICATOR::METHOD_FIND_BY_ID)->GetRights() & 0x5u, 0x4u);
}

TEST_F(CommunicatorTest, LoadedObjectsAreCalledFromTheLastHandleToTheFirst) {
  // The callback captures nothing and reaches the list as a static. It is cleared first because a
  // static keeps its content if the test runs again in the same process.
  static std::vector<int32_t> s_calls;
  s_calls.clear();
  m_objects->SetUpdateCallback([](void* self, void*, void*) -> int32_t {
    s_calls.push_back(static_cast<COM_INSTANCE*>(self)->GetHandle()->GetObjectId());
    return 0;
  });
  Store(5, ValueData(5));
  COM_INSTANCE stored(TEST_OBJECT_CLASS, 5);  // known, not loaded
  COM_INSTANCE a, b;
  a.CreateNew(TEST_OBJECT_CLASS, VYN_STRING());
  b.CreateNew(TEST_OBJECT_CLASS, VYN_STRING());
  // An object that nothing references survives the walk.
  COM_HANDLE* unreferenced = m_objects->CreateInstance();

  EXPECT_TRUE(m_objects->CallOnLoadedObjects(KCOM::METHOD_UPDATE, false));
  std::vector<int32_t> expected = Backward();
  // Object 5 has a handle, so Backward lists it, but it is not loaded and must not be called. That
  // leaves a, b and the unreferenced object.
  expected.erase(std::remove(expected.begin(), expected.end(), 5), expected.end());
  EXPECT_EQ(s_calls, expected);
  EXPECT_EQ(s_calls.size(), 3u);
  EXPECT_TRUE(unreferenced->IsLoaded());

  s_calls.clear();
  EXPECT_TRUE(m_objects->CallOnLoadedObjects(KCOM::METHOD_UPDATE, true));
  EXPECT_EQ(s_calls, expected);
  // Gives the object its first reference, so that it is let go at the end of the test.
  COM_INSTANCE release(unreferenced);
}

// A call may let other objects of the class go (a script event answering
// the late pause), the next one of the walk included, or make new ones: the
// walk calls the objects present when it starts that are still there.
TEST_F(CommunicatorTest, ACallThatLetsTheNextObjectGoOrMakesOneWalksOn) {
  static std::vector<int32_t> s_calls;
  static std::vector<COM_INSTANCE>* s_held = nullptr;
  static KCOM::COMMUNICATOR_DESCRIPTOR* s_class = nullptr;
  static int32_t s_next = 0;
  std::vector<COM_INSTANCE> held(4);
  for (COM_INSTANCE& object : held) object.CreateNew(TEST_OBJECT_CLASS, VYN_STRING());
  const std::vector<int32_t> before = Backward();
  ASSERT_EQ(before.size(), 4u);
  s_calls.clear();
  s_held = &held;
  s_class = m_objects.get();
  // The walk runs from the last handle to the first, so before[0] is called first and before[1]
  // would be next. The first call uses this id to let that object go ahead of its turn.
  s_next = before[1];
  m_objects->SetUpdateCallback([](void* self, void*, void*) -> int32_t {
    s_calls.push_back(static_cast<COM_INSTANCE*>(self)->GetHandle()->GetObjectId());
    if (s_calls.size() == 1) {
      // The next object of the walk goes, and a new one comes.
      for (COM_INSTANCE& object : *s_held)
        if (!object.IsNull() && object.GetHandle()->GetObjectId() == s_next) object.Clear();
      // Has to stay behind the loop: adding to the vector may move its elements, which would break
      // a loop still running over them.
      s_held->emplace_back(s_class->CreateInstance());
    }
    return 0;
  });
  EXPECT_TRUE(m_objects->CallOnLoadedObjects(KCOM::METHOD_UPDATE, true));
  // before[1] was gone when its turn came, and the new object was not there when the walk started,
  // so neither is called.
  EXPECT_EQ(s_calls, (std::vector<int32_t>{before[0], before[2], before[3]}));
  // With the list empty, the first call of this walk acts again: no object has the id s_next any
  // more, so none goes, but another one is made. That one is not called in this walk either, hence
  // 3 + 1 = 4 calls and not 5.
  s_calls.clear();
  EXPECT_TRUE(m_objects->CallOnLoadedObjects(KCOM::METHOD_UPDATE, true));
  EXPECT_EQ(s_calls.size(), 4u) << "the three left and the one made";
  // Lets the objects go while the class still stands; the static pointer is then reset because the
  // vector it points to is local.
  held.clear();
  s_held = nullptr;
}

}  // namespace
}  // namespace VYN
