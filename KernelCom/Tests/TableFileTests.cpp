/*
 * Tests the files of a data bank: the index, the image compiled from it, the debug table and the
 * data parts. A writer builds each table byte by byte, the test damages or extends it, and the
 * class under test opens it from a scratch directory or from memory. For the index and the debug
 * table, Open checks the header only; the counts are checked when the entries are read. Changes go
 * straight into the open file, so tests close it before they reopen it or compare its bytes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ComTestSupport.h"
#include "KernelCom/Sources/DataBank/DatFile.h"
#include "KernelCom/Sources/DataBank/DbgFile.h"
#include "KernelCom/Sources/DataBank/IdmFile.h"
#include "KernelCom/Sources/DataBank/IdxFile.h"
#include "KernelCom/Sources/DataBank/TableFile.h"
#include "KernelCom/Sources/Database/DatabaseService.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "TableTestSupport.h"
#include "TestKit/Sources/TableFileWriter.h"

namespace VYN {
namespace {

using TEST::BYTE_VECTOR;
using TEST::IDX_GROUP_DATA;
using WRITER = TEST::TABLE_FILE_WRITER;

class TableFiles : public ::testing::Test {
 protected:
  // A path without extension. The index, image and debug classes add their own, while DAT_FILE
  // takes the full file name.
  std::string Base(const std::string& name = "bank") const { return scratch / name; }
  // Writes bytes as base + extension and opens the index.
  bool OpenIndex(const BYTE_VECTOR& bytes, IDX_FILE& index, int32_t& languages) {
    // The 8 given to Open below is the version the file must have; a header with another one is
    // refused.
    WRITER::WriteFile(Base() + ".idx", bytes);
    return index.Open(VYN_STRING(Base().c_str()), 8, languages);
  }

  TEST::TABLE_SCRATCH scratch;
  TEST::FAILURE_CAPTURE capture;
};

TEST_F(TableFiles, HeaderMustMatchMarkerTagAndVersion) {
  struct CASE {
    const char* name;
    size_t offset;
    char byte;
    bool opens;
  };
  // Each case overwrites one byte. The intact case writes the value already there, so it shows
  // that the loop itself does no damage. The bad version is 7 where 8 is asked for.
  for (const CASE& c : {CASE{"intact", 0, 'Z', true}, CASE{"marker", 3, 'x', false}, CASE{"tag", 15, 'x', false},
                        CASE{"version", 20, 7, false}}) {
    BYTE_VECTOR bytes = WRITER::Index({});
    bytes[c.offset] = static_cast<uint8_t>(c.byte);
    IDX_FILE index;
    int32_t languages = 0;
    EXPECT_EQ(OpenIndex(bytes, index, languages), c.opens) << c.name;
    EXPECT_EQ(index.IsOpen(), c.opens) << c.name;
  }
  BYTE_VECTOR shortFile = WRITER::Header();
  // Ten bytes end before the tag is complete, so a short header must fail like a wrong one.
  shortFile.resize(10);
  IDX_FILE index;
  int32_t languages = 0;
  EXPECT_FALSE(OpenIndex(shortFile, index, languages));
}

TEST_F(TableFiles, MissingTablesAreNotCreatedUnlessExporting) {
  IDX_FILE index;
  DBG_FILE debug;
  DAT_FILE part;
  // For a table that gets created, this is the value written into it, as the comparison with the
  // writer's file below shows.
  int32_t languages = 5;
  EXPECT_FALSE(index.Open(VYN_STRING(Base().c_str()), 8, languages));
  EXPECT_FALSE(debug.Open(VYN_STRING(Base().c_str()), 8));
  EXPECT_FALSE(part.Open((Base() + ".dat").c_str(), 8));
  EXPECT_FALSE(TEST::TABLE_SCRATCH::Exists(Base() + ".idx"));
  EXPECT_FALSE(TEST::TABLE_SCRATCH::Exists(Base() + ".dbg"));
  EXPECT_FALSE(TEST::TABLE_SCRATCH::Exists(Base() + ".dat"));

  // A switch for all table files. The three opens above must come first, since they expect a
  // missing file to stay missing.
  TABLE_FILE::SetCreateMissing(true);
  ASSERT_TRUE(index.Open(VYN_STRING(Base().c_str()), 8, languages));
  index.Close();
  const BYTE_VECTOR created = WRITER::ReadFile(Base() + ".idx");
  // The writer leaves out the group count here, so a new index ends at byte 100, just where that
  // count would go.
  EXPECT_EQ(created, WRITER::Index({}, 5, 8, false));
  EXPECT_EQ(created.size(), 100u);
}

TEST_F(TableFiles, IndexOfExactly100BytesLoadsNothingAndTakesAnAppend) {
  IDX_FILE index;
  int32_t languages = 0;
  // The file stops right before the group count. That counts as an empty index, so ReadEntries
  // gives 0 and not the -1 of a damaged one.
  ASSERT_TRUE(OpenIndex(WRITER::Index({}, 0x45, 8, false), index, languages));
  EXPECT_EQ(languages, 0x45);
  EXPECT_EQ(index.ReadEntries(), 0);
  ASSERT_TRUE(index.Append(7, 12, 4096, 300, 1));
  index.Close();
  const BYTE_VECTOR bytes = WRITER::ReadFile(Base() + ".idx");
  // The append adds a group count of 4 bytes, a group head of 8 (class id and entry count) and one
  // entry of 16.
  ASSERT_EQ(bytes.size(), 100u + 4 + 8 + 16);
  EXPECT_EQ(WRITER::GetInt(bytes, 100), 1);
  EXPECT_EQ(WRITER::GetInt(bytes, 104), 7);
  // The entry starts at 100 + 4 + 8 = 112 with its object id and ends with the part number at 124.
  EXPECT_EQ(WRITER::GetInt(bytes, 112), 12);
  EXPECT_EQ(WRITER::GetInt(bytes, 124), 1);
}

TEST_F(TableFiles, GroupsOfOneClassMergeInFileOrder) {
  const std::vector<IDX_GROUP_DATA> groups = {{7, {{1, 100, 10, 0}, {2, 200, 20, 0}}},
                                              {9, {{1, 300, 30, 1}}},
                                              {7, {{3, 400, 40, 0}}}};
  IDX_FILE index;
  int32_t languages = 0;
  ASSERT_TRUE(OpenIndex(WRITER::Index(groups), index, languages));
  // ReadEntries returns the number of classes, not of groups or entries: three groups, but only
  // classes 7 and 9. Class 7 keeps the place of its first group, and the later group's entry goes
  // behind the first two.
  EXPECT_EQ(index.ReadEntries(), 2);
  ASSERT_EQ(index.GetEntryCount(0), 3);
  EXPECT_EQ(index.GetClass(0)->GetClassId(), 7);
  EXPECT_EQ(index.GetClass(0)->Get(2)->GetObjectId(), 3);
  EXPECT_EQ(index.GetClass(0)->GetOffset(2), 400);
  const INDEX_CURSOR cursor = index.Find(9, 1);
  EXPECT_EQ(cursor.GetList(), 1);
  EXPECT_EQ(cursor.GetPosition(), 0);
  EXPECT_EQ(index.GetSize(cursor), 30);
  EXPECT_EQ(index.GetEntry(cursor)->GetPart(), 1);
  EXPECT_FALSE(index.Contains(9, 2));
  // An unknown class gives list -1. For a known class without the object, the position is -1
  // instead.
  EXPECT_EQ(index.Find(8, 1).GetList(), -1);
}

TEST_F(TableFiles, PartNumberIsASignedByte) {
  IDX_FILE index;
  int32_t languages = 0;
  ASSERT_TRUE(OpenIndex(WRITER::Index({{7, {{1, 0, 1, 200}, {2, 0, 1, 3}}}}), index, languages));
  ASSERT_EQ(index.ReadEntries(), 1);
  // 200 does not fit a signed byte and reads as 200 - 256 = -56.
  EXPECT_EQ(index.GetClass(0)->GetPart(0), -56);
  EXPECT_EQ(index.GetClass(0)->GetPart(1), 3);
}

TEST_F(TableFiles, RemovedEntryStaysButIsFoundOnlyAsZero) {
  IDX_FILE index;
  int32_t languages = 0;
  // An entry with id 0 counts as removed but keeps its place, so object 5 is still at position 2.
  // Positions stay valid for cursors that way.
  ASSERT_TRUE(OpenIndex(WRITER::Index({{7, {{1, 10, 1, 0}, {0, 20, 2, 0}, {5, 30, 3, 0}}}}), index, languages));
  ASSERT_EQ(index.ReadEntries(), 1);
  EXPECT_EQ(index.GetEntryCount(0), 3);
  EXPECT_EQ(index.Find(7, 5).GetPosition(), 2);
  EXPECT_EQ(index.Find(7, 0).GetPosition(), 1);

  // In memory the offset is cleared along with the id. In the file only the id changes, so the
  // reopened index still shows offset 30.
  index.Remove(INDEX_CURSOR(0, 2));  // in the file too (opened for update)
  EXPECT_EQ(index.Find(7, 5).GetPosition(), -1);
  EXPECT_EQ(index.GetClass(0)->GetOffset(2), 0);
  index.Close();
  IDX_FILE again;
  ASSERT_TRUE(again.Open(VYN_STRING(Base().c_str()), 8, languages));
  ASSERT_EQ(again.ReadEntries(), 1);
  EXPECT_EQ(again.GetClass(0)->Get(2)->GetObjectId(), 0);
  EXPECT_EQ(again.GetClass(0)->GetOffset(2), 30);  // only the id is cleared in the file
}

// A class of many entries answers every lookup as a walk along its list
// would, however its entries were added, duplicated or removed in place, in
// any order of lookups and changes.
TEST_F(TableFiles, LargeClassLookupsMatchAWalkThroughRemovalsAndAdds) {
  IDX_TYPE type(7);
  // The plain walk sets the rule: the first entry with the id wins, and -1 means none.
  auto walk = [&type](int32_t id) {
    for (int32_t i = 0; i < type.GetCount(); ++i)
      if (type.Get(i)->GetObjectId() == id) return i;
    return -1;
  };
  // The range takes in -1, the 0 of removed entries and ids above 70, the largest one added, so
  // misses are compared as well as hits.
  auto check = [&](const char* step) {
    for (int32_t id = -1; id <= 80; ++id) ASSERT_EQ(type.Find(id), walk(id)) << step << ", id " << id;
  };
  // Ids 1..60, with 5, 6 and 7 three times each and a removed entry (0).
  for (int32_t id = 1; id <= 60; ++id) type.Add(id, id * 16, 16, 0);
  // These go to positions 60 to 66, behind ids 1 to 60 at positions 0 to 59. Id 5 is then at 4, 60
  // and 64.
  for (int32_t id : {5, 6, 7, 0, 5, 6, 7}) type.Add(id, 0, 1, 0);
  check("loaded");
  type.Clear(4);                  // the first 5: the next one answers
  // The type is not told of this change, so a lookup must not trust a remembered position without
  // looking at the entry. With 4 and 60 cleared, id 5 has to be found at 64.
  type.Get(60)->Clear();          // the second 5, cleared through the entry itself
  type.Clear(5);                  // the first 6
  check("removed");
  type.Add(70, 0, 1, 0);          // new after the first lookups
  type.Add(4, 0, 1, 0);           // a duplicate behind a live entry
  type.Clear(3);                  // ... which then goes
  // Clears the duplicate at position 68, again behind the type's back. Id 4 is now gone from both
  // 3 and 68, so the one added next, at 69, must be found.
  type.Get(type.GetCount() - 1)->Clear();
  type.Add(4, 0, 1, 0);
  check("added and removed again");
}

TEST_F(TableFiles, IndexCountsAreCheckedAgainstTheFile) {
  struct CASE {
    const char* name;
    size_t offset;
    int32_t value;
    size_t cut;
  };
  const std::vector<IDX_GROUP_DATA> groups = {{7, {{1, 10, 1, 0}, {2, 20, 2, 0}}}, {9, {{3, 30, 3, 0}}}};
  const size_t full = WRITER::Index(groups).size();
  // The whole file has 168 bytes, and the first group's entries start at 112. An entry count of 4
  // would need 112 + 4 * 16 = 176 bytes. The huge count would overflow 32 bits when multiplied by
  // 16, so it must not slip through as a small size.
  for (const CASE& c : {CASE{"group count too big", 100, 3, 0}, CASE{"negative group count", 100, -1, 0},
                        CASE{"entry count too big", 108, 4, 0}, CASE{"negative entry count", 108, -2, 0},
                        CASE{"huge entry count", 108, 0x7FFFFFFF, 0}, CASE{"cut inside an entry", 0, 0, full - 5},
                        CASE{"cut inside the count", 0, 0, 102},
                        CASE{"cut inside the reserved characters", 0, 0, 60}}) {
    BYTE_VECTOR bytes = WRITER::Index(groups);
    // An offset of 0 means no value is changed, and a cut of 0 that the file keeps its length.
    if (c.offset) WRITER::SetInt(bytes, c.offset, c.value);
    if (c.cut) bytes.resize(c.cut);
    IDX_FILE index;
    int32_t languages = 0;
    // Opening succeeds even for the file cut to 60 bytes, as the header is intact.
    ASSERT_TRUE(OpenIndex(bytes, index, languages)) << c.name;
    EXPECT_EQ(index.ReadEntries(), -1) << c.name;
    // Nothing is kept from groups read before the damage was found.
    EXPECT_EQ(index.GetClassCount(), 0) << c.name;
  }
}

TEST_F(TableFiles, ImageEntriesAreUsedInPlace) {
  // Second class with 3 entries: the third class's entries begin 48 bytes
  // after the second's.
  const std::vector<IDX_GROUP_DATA> classes = {
      {7, {{1, 2048, 10, 0}}}, {8, {{4, 4096, 11, 1}, {5, 6144, 12, 200}, {6, 8192, 13, 2}}}, {9, {{7, 0, 14, 0}}}};
  const BYTE_VECTOR image = WRITER::Image(classes, 0x12);
  // The class count is at byte 24 and the class table starts at 28, with 12 bytes per class: id,
  // entry count and offset. Offsets count from byte 20, so the first class's entries at 8 + 36 =
  // 44 lie at byte 64, right behind the table.
  EXPECT_EQ(WRITER::GetInt(image, 24), 3);
  EXPECT_EQ(WRITER::GetInt(image, 28 + 8), 8 + 12 * 3);
  EXPECT_EQ(WRITER::GetInt(image, 28 + 12 + 8), 8 + 12 * 3 + 16);
  EXPECT_EQ(WRITER::GetInt(image, 28 + 24 + 8), 8 + 12 * 3 + 16 + 48);
  WRITER::WriteFile(Base() + ".idm", image);

  IDM_FILE idm;
  int32_t languages = 0;
  ASSERT_TRUE(idm.Load(VYN_STRING(Base().c_str()), languages));
  EXPECT_EQ(languages, 0x12);
  ASSERT_EQ(idm.GetClassCount(), 3);
  const IDX_ID* second = idm.GetEntry(INDEX_CURSOR(1, 0));
  const IDX_ID* third = idm.GetEntry(INDEX_CURSOR(2, 0));
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(third) - reinterpret_cast<const uint8_t*>(second), 48);
  // The entry's address lies inside the loaded image, so it is valid only as long as the image is.
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(second), idm.GetImage() + 20 + 8 + 12 * 3 + 16);
  int32_t classIndex = -1, entryIndex = -1;
  EXPECT_TRUE(idm.Find(8, 5, classIndex, entryIndex));
  EXPECT_EQ(classIndex, 1);
  EXPECT_EQ(entryIndex, 1);
  EXPECT_EQ(idm.GetOffset(INDEX_CURSOR(1, 1)), 6144);
  EXPECT_EQ(idm.GetEntry(INDEX_CURSOR(1, 1))->GetPart(), -56);
  // The class is found but not the object: the class index is still set, and only the entry index
  // is -1.
  EXPECT_FALSE(idm.Find(8, 99, classIndex, entryIndex));
  EXPECT_EQ(classIndex, 1);
  EXPECT_EQ(entryIndex, -1);
  EXPECT_FALSE(idm.Find(3, 1, classIndex, entryIndex));
  EXPECT_EQ(classIndex, -1);
  // Position 3 is one past the class's entries. The third class's entry lies right there, so the
  // answer must come from the count and not from the memory.
  EXPECT_EQ(idm.GetEntry(INDEX_CURSOR(1, 3)), nullptr);
}

TEST_F(TableFiles, ImageThatDoesNotHoldWhatItAnnouncesIsRefused) {
  const BYTE_VECTOR good = WRITER::Image({{7, {{1, 0, 1, 0}, {2, 0, 1, 0}}}, {8, {{3, 0, 1, 0}}}});
  struct CASE {
    const char* name;
    size_t offset;
    int32_t value;
    size_t cut;
  };
  // Offset 34 leaves room for both entries within the 100 bytes, so it is refused only because it
  // is no multiple of 4. Offset -40 would point before the image. A file of 27 bytes is one short
  // of a complete class count.
  for (const CASE& c : {CASE{"class count too big", 24, 100, 0}, CASE{"negative class count", 24, -1, 0},
                        CASE{"entries past the end", 28 + 4, 50, 0}, CASE{"negative entry count", 28 + 4, -1, 0},
                        CASE{"offset past the end", 28 + 8, 4000, 0}, CASE{"negative offset", 28 + 8, -40, 0},
                        CASE{"offset off the grid", 28 + 8, 34, 0}, CASE{"cut short", 0, 0, good.size() - 1},
                        CASE{"no class count", 0, 0, 27}}) {
    BYTE_VECTOR bytes = good;
    if (c.offset) WRITER::SetInt(bytes, c.offset, c.value);
    if (c.cut) bytes.resize(c.cut);
    IDM_FILE idm;
    // An odd starting value shows that a refused image leaves the caller's variable untouched.
    int32_t languages = -7;
    EXPECT_FALSE(idm.LoadFromMemory(bytes.data(), static_cast<int32_t>(bytes.size()), languages)) << c.name;
    EXPECT_FALSE(idm.IsLoaded()) << c.name;
    EXPECT_EQ(languages, -7) << c.name;
  }
  IDM_FILE idm;
  int32_t languages = 0;
  EXPECT_FALSE(idm.Load(VYN_STRING(Base().c_str()), languages));  // no such file
}

TEST_F(TableFiles, IndexCompilesToTheImage) {
  IDX_FILE index;
  index.Add(7, 1, 2048, 10, 0);
  index.Add(9, 2, 4096, 20, 1);
  index.Add(7, 3, 6144, 30, -2);
  KCORE::MEM_STREAM stream;
  // WriteImage starts with the class count, so the caller writes the 24 bytes before it: 20 of
  // header and the languages. LoadFromMemory accepts zeros there, so it does not check the header.
  stream.PutZeros(20);
  stream.PutInt(3);
  index.WriteImage(stream);
  IDM_FILE idm;
  int32_t languages = 0;
  ASSERT_TRUE(idm.LoadFromMemory(stream.GetBuffer(), stream.GetSize(), languages));
  EXPECT_EQ(languages, 3);
  // Class 7 was added twice with class 9 in between, yet it is one class with both entries in the
  // image.
  EXPECT_EQ(idm.GetEntryCount(0), 2);
  EXPECT_EQ(idm.GetSize(idm.Find(7, 3)), 30);
  EXPECT_EQ(idm.GetEntry(idm.Find(7, 3))->GetPart(), -2);
  EXPECT_EQ(idm.GetOffset(idm.Find(9, 2)), 4096);
}

TEST_F(TableFiles, DebugTableNamesChecksumsAndRemoval) {
  const std::string longName(128, 'n');
  WRITER::WriteFile(Base() + ".dbg", WRITER::Debug({{7, {{1, "first"}, {2, longName}}}, {9, {{3, "third"}}}}));
  DBG_FILE debug;
  ASSERT_TRUE(debug.Open(VYN_STRING(Base().c_str()), 8));
  ASSERT_TRUE(debug.Load());
  EXPECT_EQ(debug.GetClassCount(), 2);
  EXPECT_TRUE(debug.HasName(7, "first"));
  EXPECT_FALSE(debug.HasName(9, "first"));
  EXPECT_EQ(std::string(debug.GetName(INDEX_CURSOR(0, 1))), longName);  // 128 characters, terminated
  EXPECT_EQ(debug.GetWord3(INDEX_CURSOR(0, 0)), -1);

  // Written into the open file, as is the removal on the next line; the second DBG_FILE sees both.
  // The removed entry keeps its place with id 0.
  debug.SetChecksum(debug.Find(9, 3), 0xCAFEBABE);
  debug.Remove(debug.Find(7, 1));
  EXPECT_FALSE(debug.HasName(7, "first"));
  debug.Close();
  DBG_FILE again;
  ASSERT_TRUE(again.Open(VYN_STRING(Base().c_str()), 8));
  ASSERT_TRUE(again.Load());
  EXPECT_EQ(again.GetChecksum(again.Find(9, 3)), 0xCAFEBABEu);
  EXPECT_EQ(again.GetObjectId(INDEX_CURSOR(0, 0)), 0);
}

TEST_F(TableFiles, DebugCountsAreCheckedAgainstTheFile) {
  BYTE_VECTOR bytes = WRITER::Debug({{7, {{1, "a"}, {2, "b"}}}});
  // Here the group count is at 24 and the class id at 28, so this sets the entry count to 3 where
  // only two entries follow.
  WRITER::SetInt(bytes, 28 + 4, 3);
  WRITER::WriteFile(Base() + ".dbg", bytes);
  DBG_FILE debug;
  ASSERT_TRUE(debug.Open(VYN_STRING(Base().c_str()), 8));
  EXPECT_FALSE(debug.Load());
  EXPECT_EQ(debug.GetClassCount(), 0);
  // Just the 24 bytes of the header. As with the index, a table that ends before its group count
  // loads as empty and takes an append.
  WRITER::WriteFile(Base("empty") + ".dbg", WRITER::Debug({}, 8, false));
  DBG_FILE empty;
  ASSERT_TRUE(empty.Open(VYN_STRING(Base("empty").c_str()), 8));
  EXPECT_TRUE(empty.Load());
  EXPECT_TRUE(empty.Append(4, 8, "appended", 1, 2, 3, 4));
  empty.Close();
  const BYTE_VECTOR written = WRITER::ReadFile(Base("empty") + ".dbg");
  ASSERT_EQ(written.size(), 24u + 4 + 8 + 152);
  EXPECT_EQ(WRITER::GetInt(written, 24), 1);
  // The name follows the entry's object id: 24 + 4 + 8 + 4 = 40.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(written.data()) + 40), "appended");
}

TEST_F(TableFiles, DataPartAlignsItsEndAndReadsRanges) {
  BYTE_VECTOR bytes = WRITER::Header();
  bytes.resize(2048, '-');
  WRITER::WriteFile(Base() + ".dat", bytes);
  DAT_FILE part;
  ASSERT_TRUE(part.Open((Base() + ".dat").c_str(), 8));
  // Returns the end of the file counted in blocks of 2048 bytes, which is where the next data
  // would go.
  EXPECT_EQ(part.AlignEnd(), 1);
  EXPECT_EQ(part.GetSize(), 2048);  // already aligned: nothing written
  KCORE::MEM_STREAM data;
  data.PutBytes("hello", 5);
  ASSERT_TRUE(part.AppendStream(data));
  EXPECT_EQ(part.GetSize(), 2053);
  // The 5 bytes leave the end at 2053, so 2043 bytes of filler bring it to 4096, two blocks.
  EXPECT_EQ(part.AlignEnd(), 2);
  EXPECT_EQ(part.GetSize(), 4096);
  char read[8] = {};
  EXPECT_EQ(part.ReadAt(2048, 8, read), 8);
  // The sixth character is the first byte of the filler that AlignEnd wrote.
  EXPECT_EQ(std::string(read, 6), "hello-");
  // The range starts past the end, so no bytes are read.
  EXPECT_EQ(part.ReadAt(5000, 8, read), 0);
}

}  // namespace
}  // namespace VYN
