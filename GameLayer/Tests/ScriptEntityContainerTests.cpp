// Script entity containers: "SUB_ENTY" making run-time sub-entities (and
// refusing what does not fit), entity references without duplicates, the
// child list, the zone search by GUID text and by four words (methods 16 and
// 19), ReplaceZone and CopyTo.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "GameLayer/Sources/Area/Area.h"
#include "GameLayer/Sources/Area/ScriptEntityContainer.h"
#include "KernelCom/Sources/ComBasis/ExecStack.h"
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"
#include "KernelCom/Tests/ComTestSupport.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "TestKit/Sources/AreaFakes.h"
#include "TestKit/Sources/ClassDescriptorsOnce.h"
#include "TestKit/Sources/ObjectData.h"

namespace VYN::TEST {
namespace {

using SINT::AREA;
using SINT::SCRIPT_ENTITY_CONTAINER;
using E = TEST_SCRIPT_ENTITY;

// Drives one container through the paths that fill and query it. SetUp makes it from its class
// descriptor, Read feeds it chunk bytes, AddZone appends entities whose GUIDs live in the
// installed fakes, and CallSearch goes through the descriptor's method table as a script would.
// The tests then check list contents and the number of warnings in the log, so a log or list that
// already holds something is cleared before an exact count is taken.
class ScriptEntityContainerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitAllClassDescriptorsOnce();
    E::Descriptor();
    TEST_SCENE::Descriptor();
    m_fakes = std::make_unique<INSTALLED_AREA_FAKES>();
    m_container.CreateNewFromDescriptor(SCRIPT_ENTITY_CONTAINER::GetClassDescriptor(), VYN_STRING(""));
  }
  // The references go before the fakes, so whatever their release triggers still finds the fakes
  // installed.
  void TearDown() override {
    m_container.Clear();
    m_objects.clear();
    m_fakes.reset();
  }

  SCRIPT_ENTITY_CONTAINER* Container() { return SCRIPT_ENTITY_CONTAINER::From(m_container); }

  // The stream is written first, then switched to read mode and rewound, so the chunk reader
  // starts at the first byte. Nothing is cleared here: repeated calls append to the same
  // container.
  void Read(const std::vector<uint8_t>& bytes) {
    KCORE::MEM_STREAM stream;
    stream.PutBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.SetModeRead();
    stream.Rewind();
    SCRIPT_ENTITY_CONTAINER::ReadSubEntitiesChunk(&stream, static_cast<KCOM::COMMUNICATOR*>(Container()));
  }

  // A zone sub-entity with the GUID of the four words.
  COM_INSTANCE AddZone(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) {
    m_objects.push_back(E::Create());
    E::Of(m_objects.back())->zone = true;
    // The GUID is kept in the area fake, keyed by the entity, and not in the entity itself.
    m_fakes->areaEntities.Of(m_objects.back()).guid.Set(w0, w1, w2, w3);
    Container()->AddSubEntity(m_objects.back());
    // Returned by value: a later push_back may reallocate m_objects, which would leave a reference
    // dangling.
    return m_objects.back();
  }

  // Calls a script method of the container with an argument block.
  COM_INSTANCE CallSearch(int32_t method, EXEC_STACK& arguments) {
    // The method callback receives untyped storage for its result. The bytes are then viewed as a
    // COM_INSTANCE, copied out, and the original is destroyed by hand, because a byte array runs
    // no destructor and whatever the instance holds would otherwise not be let go.
    alignas(COM_INSTANCE) unsigned char storage[sizeof(COM_INSTANCE)] = {};
    SCRIPT_ENTITY_CONTAINER::GetClassDescriptor()->CallMethod(method, &m_container, storage, arguments.GetData());
    COM_INSTANCE* result = std::launder(reinterpret_cast<COM_INSTANCE*>(storage));
    COM_INSTANCE found = *result;
    result->~COM_INSTANCE();
    return found;
  }

  // "SUB_ENTY" data of areas whose "AREA_CHK" version 2 carries GUID word w0.
  static std::vector<uint8_t> AreaData(uint32_t w0) {
    // Of the seven integers in the chunk, the third is w0; the others stay 0.
    return OBJECT_DATA()
        .Chunk("AREA_CHK", 2,
               BYTES().Int(0).Int(0).Int(static_cast<int32_t>(w0)).Int(0).Int(0).Int(0).Int(0).Get())
        .Get();
  }

  // Declared first, so it is built before the other members and destroyed after them.
  FAILURE_CAPTURE m_log;
  std::unique_ptr<INSTALLED_AREA_FAKES> m_fakes;
  COM_INSTANCE m_container;
  std::vector<COM_INSTANCE> m_objects;
};

uint32_t FirstGuidWord(const COM_INSTANCE& area) {
  uint32_t w[4] = {};
  AREA::From(area)->GetScriptGuid().GetWords(&w[0], &w[1], &w[2], &w[3]);
  return w[0];
}

TEST_F(ScriptEntityContainerTest, SubEntitiesAreMadeFromTheirDataEachTime) {
  const std::vector<uint8_t> data = AreaData(0x1234);
  const auto size = static_cast<int32_t>(data.size());
  // The layout is a count, then class id, byte size and data for each entry. Both entries carry
  // identical bytes, so the differing handles below show that each entry makes its own object.
  Read(BYTES().Int(2).Int(AREA::CLASS_ID).Int(size).Raw(data).Int(AREA::CLASS_ID).Int(size).Raw(data));
  ASSERT_EQ(Container()->GetSubEntityCount(), 2);
  const COM_INSTANCE& first = Container()->GetSubEntityAt(0);
  const COM_INSTANCE& second = Container()->GetSubEntityAt(1);
  EXPECT_NE(first.GetHandle(), second.GetHandle());
  EXPECT_TRUE(first.GetHandle()->IsDynamicObject());
  EXPECT_TRUE(first.GetHandle()->IsLoaded());
  EXPECT_EQ(FirstGuidWord(first), 0x1234u);
  EXPECT_EQ(FirstGuidWord(second), 0x1234u);

  // A count of 0 changes nothing; the list only grows.
  Read(BYTES().Int(0));
  EXPECT_EQ(Container()->GetSubEntityCount(), 2);
  EXPECT_EQ(m_log.Warnings(), 0);
}

TEST_F(ScriptEntityContainerTest, SubEntityDataThatDoesNotFitIsPassedOverOrStopsTheReading) {
  const std::vector<uint8_t> data = AreaData(7);
  const auto size = static_cast<int32_t>(data.size());
  struct CASE {
    const char* name;
    std::vector<uint8_t> bytes;
    int32_t made;
    int32_t warnings;
  };
  // Each row gives the entities expected to survive and the warnings expected. In "count past the
  // data", 3 are announced and one is present: one is made and a single warning is logged, not one
  // for each absent entry.
  const CASE cases[] = {
      // No communicator class: its bytes are passed over, the next one is read.
      {"unknown class", BYTES().Int(2).Int(8123).Int(size).Raw(data).Int(AREA::CLASS_ID).Int(size).Raw(data), 1, 1},
      // A size past the chunk's end refuses the rest; what came before stays.
      {"size too large", BYTES().Int(2).Int(AREA::CLASS_ID).Int(size).Raw(data).Int(AREA::CLASS_ID).Int(size + 1).Raw(data), 1, 1},
      {"negative size", BYTES().Int(1).Int(AREA::CLASS_ID).Int(-4).Raw(data), 0, 1},
      {"count past the data", BYTES().Int(3).Int(AREA::CLASS_ID).Int(size).Raw(data), 1, 1},
      {"no count", BYTES().Byte(1), 0, 1},
      {"negative count", BYTES().Int(-1), 0, 1},
  };
  for (const CASE& c : cases) {
    // Reading appends, so without this the entities of the previous row would be counted again.
    Container()->ClearSubEntities();
    m_log.Clear();
    Read(c.bytes);
    EXPECT_EQ(Container()->GetSubEntityCount(), c.made) << c.name;
    EXPECT_EQ(m_log.Warnings(), c.warnings) << c.name;
    // The word 7 also shows that the reader was correctly placed: after the unknown class it must
    // have skipped exactly size bytes to read the next entry intact.
    for (const COM_INSTANCE& entity : Container()->GetSubEntities()) EXPECT_EQ(FirstGuidWord(entity), 7u) << c.name;
  }
}

TEST_F(ScriptEntityContainerTest, EntityReferencesAreListedOnceAndBecomeTheChildren) {
  const COM_INSTANCE a = E::Create();
  const COM_INSTANCE b = E::Create();
  Container()->AddEntityReference(a);
  Container()->AddEntityReference(b);
  // A repeated reference and a null one are both dropped without disturbing the order, leaving a,
  // b.
  Container()->AddEntityReference(a);
  Container()->AddEntityReference(COM_INSTANCE());
  ASSERT_EQ(Container()->GetEntityCount(), 2);
  EXPECT_EQ(Container()->GetEntityAt(0), a);
  EXPECT_EQ(Container()->GetEntityAt(1), b);

  // With b already a child, collecting the references a, b appends only a. The order becomes b, a,
  // and the collected child at index 1 is marked as owned.
  Container()->AddChild(b.GetHandle(), false);
  Container()->CollectChildren();
  ASSERT_EQ(Container()->GetChildCount(), 2);
  EXPECT_EQ(Container()->GetChild(0), b);
  EXPECT_EQ(Container()->GetChild(1), a);
  EXPECT_TRUE(Container()->IsChildOwned(1));

  // The container's read does not load its children: the list is dropped.
  Container()->QueueChildrenReadTasks(nullptr);
  EXPECT_EQ(Container()->GetChildCount(), 0);
}

TEST_F(ScriptEntityContainerTest, ZonesAreFoundByGuidTextOrByFourWords) {
  m_objects.push_back(E::Create());
  Container()->AddSubEntity(m_objects.back());  // not a zone
  const COM_INSTANCE zone = AddZone(0x01234567, 0x89ABCDEF, 0x01020304, 0xA0B0C0D0);
  // Same GUID as the zone before it: the searches must answer the first one in list order.
  const COM_INSTANCE later = AddZone(0x01234567, 0x89ABCDEF, 0x01020304, 0xA0B0C0D0);

  EXPECT_EQ(Container()->FindZoneByGuidText(VYN_STRING("01234567-89AB-CDEF-0102-0304A0B0C0D0")), zone);
  EXPECT_EQ(m_log.Warnings(), 0);

  // The block holds a view of the caller's text.
  const VYN_STRING searched("01234567-89AB-CDEF-0102-0304A0B0C0D0");
  EXEC_STACK text;
  // The text is a named local because it has to outlive the call; a temporary would be gone before
  // the search reads the view.
  text.PushString(searched);
  EXPECT_EQ(CallSearch(SCRIPT_ENTITY_CONTAINER::METHOD_FIND_ZONE_BY_GUID_TEXT, text), zone);

  // Method 19: the first group is w0, then the halves of w1, then the bytes of
  // w2 and w3, most significant first.
  EXEC_STACK words;
  words.PushInt(0x01234567);
  words.PushInt(static_cast<int32_t>(0x89ABCDEF));
  words.PushInt(0x01020304);
  words.PushInt(static_cast<int32_t>(0xA0B0C0D0));
  EXPECT_EQ(CallSearch(SCRIPT_ENTITY_CONTAINER::METHOD_FIND_ZONE_BY_GUID, words), zone);
  EXPECT_NE(later, zone);

  // The text is compared as it stands.
  m_log.Clear();
  // Only the case of the letters differs, yet nothing matches. A miss is a warning with an empty
  // answer, not a failure.
  EXPECT_TRUE(Container()->FindZoneByGuidText(VYN_STRING("01234567-89ab-cdef-0102-0304a0b0c0d0")).IsNull());
  EXPECT_EQ(m_log.Warnings(), 1);
  EXPECT_EQ(m_log.Failures(), 0);
}

TEST_F(ScriptEntityContainerTest, ASearchAmongNoZonesWarnsAndAnswersEmpty) {
  m_objects.push_back(E::Create());
  Container()->AddSubEntity(m_objects.back());
  // The GUID matches the one searched, but the entity is never flagged as a zone, so the flag
  // alone keeps it out of the result.
  m_fakes->areaEntities.Of(m_objects.back()).guid.Set(1, 2, 3, 4);
  EXEC_STACK words;
  for (int32_t w : {1, 2, 3, 4}) words.PushInt(w);
  EXPECT_TRUE(CallSearch(SCRIPT_ENTITY_CONTAINER::METHOD_FIND_ZONE_BY_GUID, words).IsNull());
  EXPECT_EQ(m_log.Warnings(), 1);
  // The warning quotes the words as text: 1 gives 00000001, 2 splits into 0000-0002, 3 into
  // 0000-0003, and 4 follows without a dash.
  EXPECT_TRUE(m_log.Contains("00000001-0000-0002-0000-000300000004"));
  EXPECT_EQ(m_log.Failures(), 0);
}

TEST_F(ScriptEntityContainerTest, ReplaceZoneSwapsTheZoneOfTheSameGuid) {
  const COM_INSTANCE old = AddZone(5, 6, 7, 8);
  m_objects.push_back(E::Create());
  const COM_INSTANCE replacement = m_objects.back();
  E::Of(replacement)->zone = true;
  m_fakes->areaEntities.Of(replacement).guid.Set(5, 6, 7, 8);

  Container()->ReplaceZone(COM_INSTANCE());
  EXPECT_EQ(Container()->GetSubEntityAt(0), old);
  Container()->ReplaceZone(replacement);
  // The replacement takes the old zone's index and the count stays 1, so it is neither appended
  // nor moved.
  EXPECT_EQ(Container()->GetSubEntityAt(0), replacement);
  EXPECT_EQ(Container()->GetSubEntityCount(), 1);

  // A zone of no listed GUID changes nothing (the search warns).
  m_objects.push_back(E::Create());
  E::Of(m_objects.back())->zone = true;
  m_fakes->areaEntities.Of(m_objects.back()).guid.Set(9, 9, 9, 9);
  m_log.Clear();
  Container()->ReplaceZone(m_objects.back());
  EXPECT_EQ(Container()->GetSubEntityAt(0), replacement);
  EXPECT_EQ(m_log.Warnings(), 1);
}

TEST_F(ScriptEntityContainerTest, CopyToAssignsBothListsAndReleaseEmptiesTheEntries) {
  const COM_INSTANCE zone = AddZone(1, 1, 1, 1);
  const COM_INSTANCE entity = E::Create();
  Container()->AddEntityReference(entity);
  COM_INSTANCE other;
  other.CreateNewFromDescriptor(SCRIPT_ENTITY_CONTAINER::GetClassDescriptor(), VYN_STRING(""));
  SCRIPT_ENTITY_CONTAINER* copy = SCRIPT_ENTITY_CONTAINER::From(other);
  // The copy starts with an entity of its own; a count of 1 after CopyTo shows that the list is
  // overwritten, not extended.
  copy->AddEntityReference(E::Create());
  Container()->CopyTo(*copy);
  ASSERT_EQ(copy->GetSubEntityCount(), 1);
  // The copy shares the same objects: the references are copied, not the entities behind them.
  EXPECT_EQ(copy->GetSubEntityAt(0), zone);
  ASSERT_EQ(copy->GetEntityCount(), 1);
  EXPECT_EQ(copy->GetEntityAt(0), entity);

  copy->ReleaseReferences();
  // Releasing nulls the entries but keeps their slots, so a count above 0 does not mean the
  // entries are usable.
  EXPECT_EQ(copy->GetSubEntityCount(), 1);
  EXPECT_TRUE(copy->GetSubEntityAt(0).IsNull());
  EXPECT_TRUE(copy->GetEntityAt(0).IsNull());
}

TEST_F(ScriptEntityContainerTest, TheDebugPrintMethodsCarryTheirFlagAndDoNothing) {
  KCOM::CLASS_DESCRIPTOR* descriptor = SCRIPT_ENTITY_CONTAINER::GetClassDescriptor();
  for (int32_t n : {SCRIPT_ENTITY_CONTAINER::METHOD_DEBUG_PRINT, SCRIPT_ENTITY_CONTAINER::METHOD_DEBUG_PRINT_NAME}) {
    ASSERT_NE(descriptor->GetMethodDescriptor(n), nullptr);
    EXPECT_TRUE(descriptor->GetMethodDescriptor(n)->HasFlag800()) << n;
  }
  // The contrast case: a search method must not carry the flag.
  EXPECT_FALSE(descriptor->GetMethodDescriptor(SCRIPT_ENTITY_CONTAINER::METHOD_FIND_ZONE_BY_GUID)->HasFlag800());
  // The area inherits them at the same numbers.
  EXPECT_EQ(AREA::GetClassDescriptor()->GetMethodCallback(SCRIPT_ENTITY_CONTAINER::METHOD_FIND_ZONE_BY_GUID),
            descriptor->GetMethodCallback(SCRIPT_ENTITY_CONTAINER::METHOD_FIND_ZONE_BY_GUID));
}

}  // namespace
}  // namespace VYN::TEST
