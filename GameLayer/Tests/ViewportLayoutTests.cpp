// Viewport layouts: "VLAY_CHK" versions 1 and 2 through the class's chunk
// readers (records, background byte, the main-index check, counts that pass
// the chunk's end), assignment and clearing, the ini text form read back
// from its file, and the stored image through a databank.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "GameLayer/Sources/Viewport/ViewportLayout.h"
#include "KernelCom/Sources/Chunk/Chunk.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/IniFile/IniFile.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Tests/FileTestSupport.h"
#include "TestKit/Sources/ClassDescriptorsOnce.h"
#include "TestKit/Sources/DatabankWriter.h"

namespace VYN::TEST {
namespace {

using SINT::VIEWPORT_INFO;
using SINT::VIEWPORT_LAYOUT;

// Tests viewport layouts as a list of rectangles with a background flag and a main index, through
// chunks, assignment, ini text and a databank image. This function runs in the SetUp of both
// fixtures, before a test asks for the class descriptor. LAYOUT_CHUNK builds payload bytes, which
// ViewportLayoutTest::Read passes to the reader registered for a version; its log then tells quiet
// results from those with a warning. ViewportLayoutImage adds the databank and has to unload its
// objects and handles before the base fixture closes.
void InitViewportLayoutTests() {
  InitAllClassDescriptorsOnce();
}

// A "VLAY_CHK" payload.
struct LAYOUT_CHUNK {
  // Taken from the end of a chain such as LAYOUT_CHUNK().Int(1).bytes. The chain returns
  // references to a temporary, so the bytes have to be copied within the same expression.
  std::vector<uint8_t> bytes;
  LAYOUT_CHUNK& Int(int32_t v) {
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    bytes.insert(bytes.end(), p, p + 4);
    return *this;
  }
  // Sixteen bytes in the order left, top, width, height. A version 1 record is just this; version
  // 2 has one background byte after it.
  LAYOUT_CHUNK& Rect(float l, float t, float w, float h) {
    for (float f : {l, t, w, h}) {
      const auto* p = reinterpret_cast<const uint8_t*>(&f);
      bytes.insert(bytes.end(), p, p + 4);
    }
    return *this;
  }
  LAYOUT_CHUNK& Byte(uint8_t b) {
    bytes.push_back(b);
    return *this;
  }
};

class ViewportLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override { InitViewportLayoutTests(); }
  // Reads the payload through the class's registered reader of the version.
  void Read(VIEWPORT_LAYOUT& layout, int32_t version, std::vector<uint8_t> bytes) {
    // Looked up by name and version, so the registration is tested along with the reader.
    CHUNK_CALLBACK reader =
        VIEWPORT_LAYOUT::GetClassDescriptor()->FindChunkReader(KCOM::CHUNK("VLAY_CHK", version));
    // A failed assertion leaves only this helper. The calling test goes on and then fails on its
    // own checks.
    ASSERT_NE(reader, nullptr);
    KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
    // Cast to the base before the pointer turns into void, since the reader cannot recover the
    // derived type from it.
    reader(&stream, static_cast<KCOM::COMMUNICATOR*>(&layout));
  }

  // Counts warnings and failures for the whole test, so the table test clears it before each row.
  FAILURE_CAPTURE m_log;
};

// A chunk is taken whole or not at all: if the counted records and the main index do not fit, no
// record stays and one warning is logged. An index outside the list is milder, as the records stay
// and only the index is refused.
TEST_F(ViewportLayoutTest, ChunksReadTheirRecordsAndTakeTheMainIndexThroughTheCheck) {
  // In the row with a count of 2, version 2 needs 34 bytes of records and 4 for the index, but
  // only 21 follow. The huge count times 16 bytes does not fit 32 bits, so the size check must not
  // wrap. An index of 1 with one record is refused and 0 stays, while -1 is accepted quietly. Only
  // a background byte of exactly 1 counts as true; 2 does not.
  const struct {
    const char* name;
    int32_t version;
    std::vector<uint8_t> bytes;
    std::vector<VIEWPORT_INFO> records;
    int32_t mainIndex;
    int warnings;
  } cases[] = {
      {"two rectangles, main 1", 1, LAYOUT_CHUNK().Int(2).Rect(0, 0, 1, 1).Rect(0.5f, 0.25f, 0.5f, 0.5f).Int(1).bytes,
       {{0, 0, 1, 1, false}, {0.5f, 0.25f, 0.5f, 0.5f, false}}, 1, 0},
      {"main index equal to the count", 1, LAYOUT_CHUNK().Int(1).Rect(0, 0, 1, 1).Int(1).bytes,
       {{0, 0, 1, 1, false}}, 0, 1},
      {"main index -1", 1, LAYOUT_CHUNK().Int(1).Rect(0, 0, 1, 1).Int(-1).bytes, {{0, 0, 1, 1, false}}, -1, 0},
      {"background bytes 1, 2 and 0", 2,
       LAYOUT_CHUNK().Int(3).Rect(0, 0, 1, 1).Byte(1).Rect(0, 0, 1, 1).Byte(2).Rect(0, 0, 1, 1).Byte(0).Int(2).bytes,
       {{0, 0, 1, 1, true}, {0, 0, 1, 1, false}, {0, 0, 1, 1, false}}, 2, 0},
      {"a negative count reads no record", 1, LAYOUT_CHUNK().Int(-3).Int(-1).bytes, {}, -1, 0},
      {"a count past the chunk's end", 2, LAYOUT_CHUNK().Int(2).Rect(0, 0, 1, 1).Byte(0).Int(0).bytes, {}, 0, 1},
      {"a huge count", 1, LAYOUT_CHUNK().Int(0x7FFFFFFF).Int(0).bytes, {}, 0, 1},
      {"no main index", 1, LAYOUT_CHUNK().Int(1).Rect(0, 0, 1, 1).bytes, {}, 0, 1},
      {"nothing at all", 2, {}, {}, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_log.Clear();
    // A new layout for each row, because a chunk adds to the records already there.
    VIEWPORT_LAYOUT layout(VIEWPORT_LAYOUT::GetClassDescriptor(), nullptr);
    Read(layout, c.version, c.bytes);
    // Stops the row on a wrong count, which keeps the index into the expected records within
    // range.
    ASSERT_EQ(layout.GetViewportCount(), static_cast<int32_t>(c.records.size()));
    for (int32_t i = 0; i < layout.GetViewportCount(); ++i) EXPECT_EQ(*layout.GetViewport(i), c.records[i]) << i;
    EXPECT_EQ(layout.GetMainViewportIndex(), c.mainIndex);
    EXPECT_EQ(m_log.Warnings(), c.warnings);
    EXPECT_EQ(m_log.Failures(), 0);
  }
}

// The second chunk holds one record but names index 1. That is valid only because the check counts
// the list after appending, with the first chunk's record in it.
TEST_F(ViewportLayoutTest, ASecondChunkAppendsItsRecordsAndMayNameOneOfTheFirst) {
  VIEWPORT_LAYOUT layout(VIEWPORT_LAYOUT::GetClassDescriptor(), nullptr);
  Read(layout, 1, LAYOUT_CHUNK().Int(1).Rect(0, 0, 1, 1).Int(0).bytes);
  Read(layout, 2, LAYOUT_CHUNK().Int(1).Rect(0, 0.125f, 1, 0.75f).Byte(1).Int(1).bytes);
  ASSERT_EQ(layout.GetViewportCount(), 2);
  EXPECT_TRUE(layout.GetViewport(1)->background);
  EXPECT_EQ(layout.GetMainViewportIndex(), 1);
  // Indexes outside the list: no record, nothing removed.
  EXPECT_EQ(layout.GetViewport(2), nullptr);
  EXPECT_EQ(layout.GetViewport(-1), nullptr);
  layout.RemoveViewport(5);
  EXPECT_EQ(layout.GetViewportCount(), 2);
  // Removing the first record moves the second to index 0; its top of 0.125 identifies it.
  layout.RemoveViewport(0);
  ASSERT_EQ(layout.GetViewportCount(), 1);
  EXPECT_EQ(layout.GetViewport(0)->top, 0.125f);
}

// The target starts with more records and with main index 2, which would be out of range in the
// source's list of two. Both the list and the index must therefore be replaced.
TEST_F(ViewportLayoutTest, AssignmentReplacesTheRecordsAndCopiesMainIndexAndName) {
  VIEWPORT_LAYOUT source(VIEWPORT_LAYOUT::GetClassDescriptor(), nullptr);
  source.AddViewport({0, 0, 1, 1, false});
  source.AddViewport({0.1f, 0.2f, 0.3f, 0.4f, true});
  ASSERT_TRUE(source.SetMainViewportIndex(1));
  VIEWPORT_LAYOUT target(VIEWPORT_LAYOUT::GetClassDescriptor(), nullptr);
  target.AddViewport({0.5f, 0.5f, 0.5f, 0.5f, false});
  target.AddViewport({0.5f, 0.5f, 0.5f, 0.5f, false});
  target.AddViewport({0.5f, 0.5f, 0.5f, 0.5f, false});
  ASSERT_TRUE(target.SetMainViewportIndex(2));
  target = source;
  ASSERT_EQ(target.GetViewportCount(), 2);
  EXPECT_EQ(*target.GetViewport(1), (VIEWPORT_INFO{0.1f, 0.2f, 0.3f, 0.4f, true}));
  EXPECT_EQ(target.GetMainViewportIndex(), 1);
  EXPECT_EQ(target.GetName(), source.GetName());
  // The copy constructor takes the same path; assigning to itself keeps all.
  VIEWPORT_LAYOUT copy(source);
  EXPECT_EQ(copy.GetViewportCount(), 2);
  EXPECT_EQ(copy.GetMainViewportIndex(), 1);
  // The copy takes the content but not an identity: it has no handle.
  EXPECT_EQ(copy.GetHandle(), nullptr);
  // A second name for the same object. Clearing the target before copying would empty it here, so
  // self-assignment must leave the list alone.
  VIEWPORT_LAYOUT& self = copy;
  copy = self;
  EXPECT_EQ(copy.GetViewportCount(), 2);
  EXPECT_EQ(copy.GetMainViewportIndex(), 1);
  // A refused index keeps the one before; clearing sets it back to 0.
  EXPECT_FALSE(copy.SetMainViewportIndex(2));
  EXPECT_EQ(copy.GetMainViewportIndex(), 1);
  // One warning in the whole test: the refused index is the only step that logs, and the copies
  // before it were quiet.
  EXPECT_EQ(m_log.Warnings(), 1);
  copy.Clear();
  EXPECT_EQ(copy.GetViewportCount(), 0);
  EXPECT_EQ(copy.GetMainViewportIndex(), 0);
}

// Writes a layout of two records to an ini file, then checks it twice: as raw text for the exact
// form, and parsed for sections and keys.
TEST_F(ViewportLayoutTest, TheTextFormHasEverySectionAndKey) {
  SCRATCH_FOLDER folder;
  const std::string path = folder.Path() + "/layout.ini";
  VIEWPORT_LAYOUT layout(VIEWPORT_LAYOUT::GetClassDescriptor(), nullptr);
  layout.AddViewport({0, 0, 1, 1, false});
  layout.AddViewport({0, 0.125f, 1, 0.75f, true});
  ASSERT_TRUE(layout.SetMainViewportIndex(1));
  {
    KCORE::INI_FILE file(path.c_str());
    // A section from earlier use of the file object. WriteText must drop it, or the section count
    // below would be five.
    file.SetValue("STALE", "Key", "1");
    EXPECT_TRUE(layout.WriteText(file));
    ASSERT_TRUE(file.Save());
  }
  // The file as the ini file writes it.
  const std::string text = ReadBytes(path);
  // With a start position of 0, rfind can match only at the very beginning, so this compares the
  // head of the file, blank lines and line ends included.
  EXPECT_EQ(text.rfind("\r\n[IDENTIFICATION]\r\nClassGUID=\r\n\r\n[VIEWPORTS_INFOS]\r\nViewportsNumber=2\r\n"
                       "MainViewportIndex=1\r\n\r\n[VIEWPORT0]\r\nLeft=0\r\n",
                       0),
            0u)
      << text;
  KCORE::INI_FILE file;
  ASSERT_TRUE(file.Open(path.c_str()));
  // Sections in order, the stale one gone.
  const std::vector<std::string> sections = {"IDENTIFICATION", "VIEWPORTS_INFOS", "VIEWPORT0", "VIEWPORT1"};
  ASSERT_EQ(file.GetSectionCount(), static_cast<int32_t>(sections.size()));
  for (int32_t i = 0; i < file.GetSectionCount(); ++i) EXPECT_EQ(file.GetSectionName(i).GetBuffer(), sections[i]);
  // Whole numbers are written without decimals, so 1.0f reads "1", and the flag is written as 0 or
  // 1. The fractions 0.125 and 0.75 are exact in binary, which keeps their text short.
  const struct {
    const char* section;
    const char* key;
    const char* value;
  } keys[] = {
      {"IDENTIFICATION", "ClassGUID", ""},     {"VIEWPORTS_INFOS", "ViewportsNumber", "2"},
      {"VIEWPORTS_INFOS", "MainViewportIndex", "1"}, {"VIEWPORT0", "Left", "0"},
      {"VIEWPORT0", "Top", "0"},               {"VIEWPORT0", "Width", "1"},
      {"VIEWPORT0", "Height", "1"},            {"VIEWPORT0", "BackgroundViewport", "0"},
      {"VIEWPORT1", "Top", "0.125"},           {"VIEWPORT1", "Height", "0.75"},
      {"VIEWPORT1", "BackgroundViewport", "1"},
  };
  for (const auto& k : keys) {
    SCOPED_TRACE(std::string(k.section) + "." + k.key);
    // Tested apart from the value, so a missing key is not confused with a present one; the
    // fallback "?" matches none of the expected values.
    ASSERT_TRUE(file.HasKey(k.section, k.key));
    EXPECT_EQ(std::string(file.GetString(k.section, k.key, "?").GetBuffer()), k.value);
  }
}

// ---------------------------------------------------------------- stored image

class ViewportLayoutImage : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    InitViewportLayoutTests();
  }
  // The order matters: objects are unloaded first, then the handles of this class are dropped, and
  // the databank fixture closes last.
  void TearDown() override {
    UnloadEverything();
    DropHandles(VIEWPORT_LAYOUT::GetClassDescriptor());
    DATABANK_TEST::TearDown();
  }
};

// Stores a filled layout and an empty one, loads both from the databank and compares them record
// by record.
TEST_F(ViewportLayoutImage, TheStoredImageRoundTripsThroughADatabank) {
  const KCORE::IMAGE_LAYOUT* image = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, VIEWPORT_LAYOUT::CLASS_ID);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->GetImageSize(), 48u);
  constexpr int32_t kLayoutId = 31;
  constexpr int32_t kEmptyId = 32;
  DATABANK_WRITER writer;
  {
    VIEWPORT_LAYOUT layout(VIEWPORT_LAYOUT::GetClassDescriptor(), nullptr);
    layout.AddViewport({0, 0, 1, 1, true});
    layout.AddViewport({0.1f, 0.2f, 0.3f, 0.4f, false});
    layout.AddViewport({0, 0.125f, 1, 0.75f, false});
    ASSERT_TRUE(layout.SetMainViewportIndex(2));
    const int32_t object = writer.AddObject(VIEWPORT_LAYOUT::CLASS_ID, kLayoutId, &layout);
    ASSERT_GE(object, 0);
    int32_t word = 0;
    std::memcpy(&word, &writer.Image(object)[VIEWPORT_LAYOUT::MAIN_INDEX_OFFSET], 4);
    EXPECT_EQ(word, 2);
    VIEWPORT_LAYOUT empty(VIEWPORT_LAYOUT::GetClassDescriptor(), nullptr);
    // An index of -1 is accepted even without records. It differs from the default 0, so finding
    // it after loading shows that it was stored.
    ASSERT_TRUE(empty.SetMainViewportIndex(-1));
    ASSERT_GE(writer.AddObject(VIEWPORT_LAYOUT::CLASS_ID, kEmptyId, &empty), 0);
  }
  // Both ids exist in the database with zero bytes only, so the records found later come from the
  // databank.
  m_database->AddObject(VIEWPORT_LAYOUT::CLASS_ID, kLayoutId, std::vector<uint8_t>(16, 0));
  m_database->AddObject(VIEWPORT_LAYOUT::CLASS_ID, kEmptyId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);
  COM_HANDLE* handle = FindHandle(kLayoutId, VIEWPORT_LAYOUT::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  auto* layout = dynamic_cast<VIEWPORT_LAYOUT*>(handle->GetInstance());
  ASSERT_NE(layout, nullptr);
  ASSERT_EQ(layout->GetViewportCount(), 3);
  EXPECT_EQ(*layout->GetViewport(0), (VIEWPORT_INFO{0, 0, 1, 1, true}));
  // Compared exactly, although 0.1f and its neighbours are rounded values: the stored image keeps
  // the same bits.
  EXPECT_EQ(*layout->GetViewport(1), (VIEWPORT_INFO{0.1f, 0.2f, 0.3f, 0.4f, false}));
  EXPECT_EQ(*layout->GetViewport(2), (VIEWPORT_INFO{0, 0.125f, 1, 0.75f, false}));
  EXPECT_EQ(layout->GetMainViewportIndex(), 2);
  handle = FindHandle(kEmptyId, VIEWPORT_LAYOUT::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  layout = dynamic_cast<VIEWPORT_LAYOUT*>(handle->GetInstance());
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetViewportCount(), 0);
  EXPECT_EQ(layout->GetMainViewportIndex(), -1);
}

}  // namespace
}  // namespace VYN::TEST
