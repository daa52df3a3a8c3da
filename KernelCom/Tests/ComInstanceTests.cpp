/*
 * Exercises the counted reference to an object's handle through its whole life: copying, release,
 * resolving and embedding in a stream. A reference holds one word, which is either null, a handle
 * or a packed id still waiting for InstanciateFromPackedID, and several tests check that these are
 * not confused. Handle counts, the fixture's log of reads and destructions, and its captured
 * warnings and failures serve as evidence. Bad data is expected to raise warnings, while misuse by
 * the program counts as a failure. Tests that suppress releases must restore the counts by hand
 * before they end.
 */
#include <gtest/gtest.h>

#include "KernelCom/Sources/ComBasis/ComId.h"
#include "KernelCom/Sources/ComBasis/ExecStack.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCom/Tests/HandleTestSupport.h"

namespace VYN {
namespace {

using TEST::HANDLE_TEST;
using TEST::TEST_OBJECT_CLASS;
using TEST::g_testLog;

class ComInstanceTest : public HANDLE_TEST {
 protected:
  // A loaded run-time object of the test class, referenced once.
  COM_INSTANCE NewObject() {
    // The caller ends up with a count of 1 even if returning copies the reference, since the local
    // one gives its count back on destruction.
    COM_INSTANCE reference;
    EXPECT_TRUE(reference.CreateNew(TEST_OBJECT_CLASS, VYN_STRING()));
    return reference;
  }
};

TEST_F(ComInstanceTest, CopiesCountAndTheLastReleaseUnloadsAtOnce) {
  COM_INSTANCE first = NewObject();
  COM_HANDLE* handle = first.GetHandle();
  // The id is saved now because the handle must not be touched after the last release; the lookup
  // below then goes by id.
  const int32_t objectId = handle->GetObjectId();
  ASSERT_TRUE(handle->IsLoaded());
  EXPECT_EQ(handle->GetReferenceCount(), 1u);
  {
    // Three holders at the inner check: first, copy and assigned. Leaving the block takes the
    // count back to 1.
    COM_INSTANCE copy(first);
    COM_INSTANCE assigned;
    assigned = copy;
    EXPECT_EQ(handle->GetReferenceCount(), 3u);
  }
  EXPECT_EQ(handle->GetReferenceCount(), 1u);
  EXPECT_EQ(g_testLog.destroyed, 0);

  first.Clear();
  EXPECT_EQ(g_testLog.destroyed, 1);
  EXPECT_EQ(m_objects->FindHandle(objectId), nullptr);
  EXPECT_EQ(m_objects->GetLiveInstanceCount(), 0);
}

// With a count of 1, releasing the old target before taking the new one would destroy the object
// in the middle of the assignment. Both operator= and SetHandle have to withstand this.
TEST_F(ComInstanceTest, SelfAssignmentKeepsTheCount) {
  COM_INSTANCE reference = NewObject();
  COM_HANDLE* handle = reference.GetHandle();
  COM_INSTANCE& alias = reference;
  reference = alias;
  reference.SetHandle(handle);
  EXPECT_EQ(handle->GetReferenceCount(), 1u);
  EXPECT_EQ(g_testLog.destroyed, 0);
  EXPECT_TRUE(handle->IsLoaded());
}

TEST_F(ComInstanceTest, CountGoesPastSixteenBitsWithoutWrapping) {
  COM_INSTANCE reference = NewObject();
  COM_HANDLE* handle = reference.GetHandle();
  {
    // 70000 copies and the original make 70001. Shrinking to 65536 destroys 4464 of them, leaving
    // 65537 with the original.
    std::vector<COM_INSTANCE> holders(70000, reference);
    EXPECT_EQ(handle->GetReferenceCount(), 70001u);
    holders.resize(65536);
    // A 16-bit count would have wrapped to 0 and freed the object by now.
    EXPECT_EQ(handle->GetReferenceCount(), 65537u);
    EXPECT_EQ(g_testLog.destroyed, 0);
  }
  EXPECT_EQ(handle->GetReferenceCount(), 1u);
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(ComInstanceTest, DisabledReleasesLeaveEveryCount) {
  COM_INSTANCE reference = NewObject();
  COM_HANDLE* handle = reference.GetHandle();
  // The switch outlasts this statement and affects other references too, so it has to be turned
  // off again before the test ends.
  SetComInstanceReleaseDisabled(true);
  { COM_INSTANCE copy(reference); }
  // The copy added its count but did not give it back: 1 + 1 = 2. Clearing other below leaves a
  // further one, making 3.
  EXPECT_EQ(handle->GetReferenceCount(), 2u);
  // Clearing obeys the switch as destruction does: the handle may have been
  // freed by the unload that switched releases off.
  COM_INSTANCE other(reference);
  other.Clear();
  EXPECT_EQ(handle->GetReferenceCount(), 3u);
  SetComInstanceReleaseDisabled(false);
  // Gives back by hand the two counts left over, so that reference holds the last one and its
  // destruction frees the object.
  handle->Release();
  handle->Release();
}

TEST_F(ComInstanceTest, ReleaseGuardsBlockReferencesIntoTheirDatabase) {
  COM_INSTANCE dynamic = NewObject();
  Store(1, ValueData(1));
  COM_INSTANCE banked(TEST_OBJECT_CLASS, 1);
  ASSERT_FALSE(banked.IsNull());
  COM_HANDLE* dynamicHandle = dynamic.GetHandle();
  COM_HANDLE* bankedHandle = banked.GetHandle();

  struct CASE {
    bool flag;
    DATABASE* database;
    bool releasesDynamic;
    bool releasesBanked;
  };
  // The dynamic object lies outside m_database and the banked one inside it. With the flag false,
  // a guard on m_database holds back only the banked releases, and a guard on null holds back
  // both; with the flag true, both go through.
  const CASE cases[] = {
      {false, m_database.get(), true, false},
      {false, nullptr, false, false},
      {true, m_database.get(), true, true},
  };
  for (const CASE& c : cases) {
    PushReleaseGuard(c.flag, c.database);
    { COM_INSTANCE copy(dynamic); }
    { COM_INSTANCE copy(banked); }
    // Clearing a reference (as an object's destruction does) obeys the
    // guard as the reference's own destruction does.
    {
      COM_INSTANCE cleared(banked);
      cleared.Clear();
    }
    PopReleaseGuard();
    EXPECT_EQ(dynamicHandle->GetReferenceCount(), c.releasesDynamic ? 1u : 2u);
    // Two extra references to the banked handle were made, copy and cleared, so blocked releases
    // leave 1 + 2 = 3. The dynamic handle had one extra, hence 2.
    EXPECT_EQ(bankedHandle->GetReferenceCount(), c.releasesBanked ? 1u : 3u);
    if (!c.releasesDynamic) dynamicHandle->Release();
    // Brings the count back to 1 once the guard is popped, so that the next row starts from the
    // same state.
    for (uint32_t n = bankedHandle->GetReferenceCount(); n > 1; --n) bankedHandle->Release();
  }
  // Each push was already matched by a pop in the loop, so this one has nothing to remove.
  PopReleaseGuard();
  EXPECT_EQ(m_failures.Failures(), 1);  // popping an empty stack
}

TEST_F(ComInstanceTest, PackedIdsResolveIntoTheirDatabase) {
  COM_INSTANCE none;
  // A zero word is the null reference, so resolving it makes no handle.
  none.SetPackedId(0);
  none.InstanciateFromPackedID();
  EXPECT_TRUE(none.IsNull());

  COM_INSTANCE banked;
  // The sign of the object id picks the database: 7 resolves into the stored one, -12 further down
  // into the dynamic one. This test stores no object 7, and resolving still gives a handle, since
  // it loads nothing.
  banked.SetPackedId(PACKED_COM_ID::Pack(TEST_OBJECT_CLASS, 7).GetValue());
  banked.InstanciateFromPackedID();
  ASSERT_FALSE(banked.IsNull());
  EXPECT_EQ(banked.GetHandle()->GetComId(), COM_ID(TEST_OBJECT_CLASS, 7));
  EXPECT_EQ(banked.GetHandle()->GetDatabase(), m_database.get());
  EXPECT_TRUE(banked.IsDatabankObject());
  EXPECT_EQ(banked.GetHandle()->GetInstance(), nullptr);  // nothing is loaded
  EXPECT_EQ(banked.GetHandle()->GetReferenceCount(), 1u);

  COM_INSTANCE dynamic;
  dynamic.SetPackedId(PACKED_COM_ID::Pack(TEST_OBJECT_CLASS, -12).GetValue());
  dynamic.InstanciateFromPackedID();
  ASSERT_FALSE(dynamic.IsNull());
  EXPECT_EQ(dynamic.GetHandle()->GetObjectId(), -12);
  EXPECT_EQ(dynamic.GetHandle()->GetDatabase(), DATABASE::GetDynamicDatabase());
  EXPECT_TRUE(dynamic.GetHandle()->IsDynamicObject());

  // The same id again finds the same handle.
  COM_INSTANCE again;
  again.SetPackedId(PACKED_COM_ID::Pack(TEST_OBJECT_CLASS, 7).GetValue());
  // Sharing the handle adds a second count to it instead of making another handle for the same
  // object.
  again.InstanciateFromPackedID();
  EXPECT_EQ(again.GetHandle(), banked.GetHandle());
  EXPECT_EQ(banked.GetHandle()->GetReferenceCount(), 2u);
}

TEST_F(ComInstanceTest, StoredImageSlotHoldsThePackedIdUntilResolved) {
  struct IMAGE_OWNER {
    int32_t value = 0;
    COM_INSTANCE target;
  };
  // The image is 8 bytes long: the plain value at offset 0 and the packed id at offset 4. These
  // are image offsets, independent of where the members lie in IMAGE_OWNER.
  KCORE::IMAGE_LAYOUT layout(TEST_OBJECT_CLASS, 8, "IMAGE_OWNER");
  ASSERT_TRUE(layout.AddField(KCORE::IMAGE_FIELDS<IMAGE_OWNER>::Value<&IMAGE_OWNER::value>(0)));
  ASSERT_TRUE(layout.AddField(KCORE::IMAGE_FIELDS<IMAGE_OWNER>::PackedId<&IMAGE_OWNER::target>(4)));
  Store(8, ValueData(80));
  // For class 5001 and object 8 the packed word is 5001 * 524288 + 8 = 2621964296, which is above
  // the signed 32-bit range, hence the cast.
  const std::vector<uint8_t> image = TEST::BYTES().Int(3).Int(
      static_cast<int32_t>(PACKED_COM_ID::Pack(TEST_OBJECT_CLASS, 8).GetValue()));

  IMAGE_OWNER owner;
  ASSERT_TRUE(layout.Decode(&owner, image.data(), static_cast<uint32_t>(image.size()), nullptr));
  // Decoding copies the word as it is. It is no handle yet, so the reference must be resolved
  // before it is used or destroyed.
  EXPECT_EQ(owner.target.GetWord(), PACKED_COM_ID::Pack(TEST_OBJECT_CLASS, 8).GetValue());
  owner.target.InstanciateFromPackedID();
  ASSERT_FALSE(owner.target.IsNull());
  // Dereferencing is what loads object 8 and its value of 80; resolving alone only found the
  // handle.
  EXPECT_EQ(Object(COM_INSTANCE(owner.target.GetCommunicatorNoArgs()))->value, 80);
}

TEST_F(ComInstanceTest, PackedIdOfAClassWithoutCommunicatorIsRefused) {
  COM_INSTANCE reference;
  // Refusal also has to null the word. Left in place, it would raise a failure at destruction, as
  // the next test shows.
  reference.SetPackedId(PACKED_COM_ID::Pack(4444, 3).GetValue());
  reference.InstanciateFromPackedID();
  EXPECT_TRUE(reference.IsNull());
  EXPECT_EQ(m_failures.Failures(), 0);
  EXPECT_EQ(m_failures.Warnings(), 1);
}

TEST_F(ComInstanceTest, AnUnresolvedPackedWordIsNeverReleasedAsAHandle) {
  {
    COM_INSTANCE reference;
    // The reference goes out of scope still holding a packed id. Its destructor has to recognise
    // that this is no handle and report it once instead of releasing through it.
    reference.SetPackedId(PACKED_COM_ID::Pack(TEST_OBJECT_CLASS, 9).GetValue());
  }
  EXPECT_EQ(m_failures.Failures(), 1);
}

TEST_F(ComInstanceTest, SetFromIdOfAnUnknownObjectReportsAndStaysNull) {
  // Starting from a live object shows that a failed SetFromID still drops the old target instead
  // of keeping it.
  COM_INSTANCE reference = NewObject();
  EXPECT_FALSE(reference.SetFromID(TEST_OBJECT_CLASS, 404));
  EXPECT_TRUE(reference.IsNull());
  EXPECT_EQ(g_testLog.destroyed, 1);  // the old target was released
  EXPECT_EQ(m_failures.Failures(), 0);
  EXPECT_GE(m_failures.Warnings(), 1);
}

TEST_F(ComInstanceTest, SetFromIdCreatesTheHandleWhereTheObjectLies) {
  // Store returns the index record, which the handle is expected to point at before anything is
  // loaded.
  IDX_ID* record = Store(3, ValueData(33));
  COM_INSTANCE reference(COM_ID(TEST_OBJECT_CLASS, 3));
  ASSERT_FALSE(reference.IsNull());
  EXPECT_EQ(reference.GetHandle()->GetIndexRecord(), record);
  EXPECT_EQ(reference.GetHandle()->GetInstance(), nullptr);
  // The first dereference reads the object's chunks.
  ASSERT_NE(reference.GetCommunicatorNoArgs(), nullptr);
  EXPECT_TRUE(reference.GetHandle()->IsLoaded());
  EXPECT_EQ(Object(reference)->value, 33);
}

TEST_F(ComInstanceTest, EmbeddedFormRoundTripMakesAFreshDynamicObject) {
  COM_INSTANCE original = NewObject();
  Object(original)->value = 41;
  KCORE::MEM_STREAM stream;
  original.WriteEmbedded(stream);
  // A null reference is written as an entry of its own, so the stream now holds two entries that
  // must be read in the same order.
  COM_INSTANCE().WriteEmbedded(stream);

  stream.SeekTo(0);
  COM_INSTANCE copy;
  ASSERT_TRUE(copy.ReadEmbedded(stream));
  ASSERT_FALSE(copy.IsNull());
  EXPECT_NE(copy.GetHandle(), original.GetHandle());
  EXPECT_TRUE(copy.GetHandle()->IsDynamicObject());
  EXPECT_EQ(Object(copy)->value, 41);
  // These are the three raw bytes of the DBRAW chunk, which the object writes beside its VALUE
  // chunk.
  EXPECT_EQ(g_testLog.rawBytes, 3);
  // Holds an object beforehand, so reading the null entry has to clear it. The position check then
  // proves that both entries were consumed exactly.
  COM_INSTANCE null = NewObject();
  ASSERT_TRUE(null.ReadEmbedded(stream));
  EXPECT_TRUE(null.IsNull());
  EXPECT_EQ(stream.GetPos(), stream.GetSize());
}

TEST_F(ComInstanceTest, EmbeddedReadsRefuseUnknownClassesAndUnknownChunks) {
  struct CASE {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  // The third row announces three chunks but ends after the first one's header, and the last row
  // has one byte where a four-byte class id is needed. The second names a known class, so an
  // object may already exist when the read fails.
  const CASE cases[] = {
      {"class without communicator", TEST::EMBEDDED_DATA(4444).Chunk("VALUE", 1, TEST::BYTES().Int(1)).Get()},
      {"chunk without reader", TEST::EMBEDDED_DATA(TEST_OBJECT_CLASS).Chunk("NOPE", 1, TEST::BYTES().Int(1)).Get()},
      {"missing chunks", TEST::BYTES().Int(TEST_OBJECT_CLASS).Int(3).Tag("VALUE").Int(1).Int(5).Get()},
      {"negative count", TEST::BYTES().Int(TEST_OBJECT_CLASS).Int(-2).Get()},
      {"no class id", TEST::BYTES().Byte(1).Get()},
  };
  for (const CASE& c : cases) {
    std::vector<uint8_t> bytes = c.bytes;
    KCORE::MEM_STREAM stream(bytes.data(), static_cast<int32_t>(bytes.size()));
    COM_INSTANCE reference;
    EXPECT_FALSE(reference.ReadEmbedded(stream)) << c.what;
    EXPECT_TRUE(reference.IsNull()) << c.what;
  }
  // Every half-read object was dropped again.
  EXPECT_EQ(m_objects->GetLiveInstanceCount(), 0);
}

TEST_F(ComInstanceTest, EmbeddedReadsOfAFamilyRefuseOtherClassesBeforeMakingThem) {
  COM_INSTANCE original = NewObject();
  Object(original)->value = 12;
  KCORE::MEM_STREAM stream;
  original.WriteEmbedded(stream);
  // Length of one entry, and so the offset at which the second, identical one begins.
  const int32_t oneObject = stream.GetSize();
  original.WriteEmbedded(stream);

  stream.SeekTo(0);
  // Of its own class: read.
  COM_INSTANCE same;
  ASSERT_TRUE(same.ReadEmbedded(stream, TEST_OBJECT_CLASS));
  EXPECT_EQ(Object(same)->value, 12);
  ASSERT_EQ(stream.GetPos(), oneObject);
  // Of a class outside the family: refused before anything is made; the
  // chunks after the class id stay unread.
  const int32_t live = m_objects->GetLiveInstanceCount();
  const int32_t reads = g_testLog.reads;
  const int32_t warnings = m_failures.Warnings();
  // The live count was taken before this object was made. The refused read releases it and makes
  // no other, so the count returns to the earlier value.
  COM_INSTANCE other = NewObject();
  EXPECT_FALSE(other.ReadEmbedded(stream, TEST::TEST_CONTAINER_CLASS));
  EXPECT_TRUE(other.IsNull());
  EXPECT_EQ(m_objects->GetLiveInstanceCount(), live);
  EXPECT_EQ(g_testLog.reads, reads);
  // Only the four-byte class id was consumed. The stream now stands inside the entry, so a caller
  // cannot simply go on to read the next one.
  EXPECT_EQ(stream.GetPos(), oneObject + 4);
  EXPECT_GT(m_failures.Warnings(), warnings);
  EXPECT_EQ(m_failures.Failures(), 0);
  // A null entry is a null entry whatever the family.
  KCORE::MEM_STREAM nulls;
  COM_INSTANCE().WriteEmbedded(nulls);
  nulls.SeekTo(0);
  EXPECT_TRUE(other.ReadEmbedded(nulls, TEST::TEST_CONTAINER_CLASS));
  EXPECT_TRUE(other.IsNull());
}

TEST_F(ComInstanceTest, CallMethodPassesTheReferenceAsSelf) {
  COM_INSTANCE reference = NewObject();
  int32_t classId = 0;
  reference.CallMethod(KCOM::COMMUNICATOR::METHOD_GET_CLASS_ID, nullptr, &classId);
  EXPECT_EQ(classId, TEST_OBJECT_CLASS);
  int32_t count = 0;
  // The answer of 1 shows that passing the reference as self does not add a count during the call.
  reference.CallMethod(KCOM::COMMUNICATOR::METHOD_GET_REFERENCE_COUNT, nullptr, &count);
  EXPECT_EQ(count, 1);

  EXEC_STACK stack;
  stack.PushComInstance(reference);
  EXPECT_EQ(stack.GetArgumentType(0), m_objects.get());
  uint32_t word = 0;
  // The stack holds the reference's bare word, while its type is kept apart as the class
  // descriptor checked above.
  std::memcpy(&word, stack.GetData(), 4);
  EXPECT_EQ(word, reference.GetWord());

  VYN_STRING text;
  EXPECT_STREQ(reference.ToString(text).GetBuffer(),
               (std::string("TEST_OBJECT::(5001::") + std::to_string(reference.GetHandle()->GetObjectId()) + ")")
                   .c_str());
  // On a null reference the call returns 0, with no object there to receive it.
  EXPECT_EQ(COM_INSTANCE().CallMethod(9, nullptr, nullptr), 0);
}

}  // namespace
}  // namespace VYN
