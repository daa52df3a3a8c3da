/*
 * Writes small banks to a scratch directory and checks how BIG_FILE loads its catalogue, finds
 * objects and reports damage. A writer lays the objects out in part files; Reload takes the
 * catalogue from the index (.idx) or the image (.idm); Find sets a cursor, and the entry behind it
 * gives the part, offset and size that a read task fetches. The database service and the files
 * manager are shared by the whole process, so the fixture resets them for each test. Whether the
 * authoring database counts as connected decides between index and image, so it has to be set
 * before Reload.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ComTestSupport.h"
#include "KernelCom/Sources/DataBank/TableFile.h"
#include "KernelCom/Sources/Database/BigFile.h"
#include "KernelCom/Sources/Database/DatabaseService.h"
#include "KernelCom/Sources/File/FilesManager.h"
#include "KernelCom/Sources/File/ReadTask.h"
#include "KernelCom/Sources/OldCom/OldDatabase.h"
#include "KernelCore/Sources/File/FileAbc.h"
#include "KernelCore/Sources/File/FilesManagerAbc.h"
#include "TableTestSupport.h"
#include "TestKit/Sources/BigFileWriter.h"

namespace VYN {
namespace {

using TEST::BYTE_VECTOR;
using WRITER = TEST::TABLE_FILE_WRITER;

// Gives each object its own recognisable content: Bytes(1, 3) is 31, 44, 57. The step of 13
// repeats only after 256 bytes, so a range read from a slightly wrong offset does not compare
// equal.
BYTE_VECTOR Bytes(int32_t seed, size_t n) {
  BYTE_VECTOR bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(seed * 31 + i * 13);
  return bytes;
}

// Reads one catalogue entry's byte range from its part, through the
// scheduler, and keeps the bytes.
class RANGE_READ : public KCOM::READ_TASK {
 public:
  // The vector is not owned and has to live until the task has run.
  RANGE_READ(KCORE::FILE_ABC* file, BYTE_VECTOR* out) : m_out(out) { SetCachedFile(file); }
  void OnRead() override {
    // Without data the vector stays empty, which the later comparison reports, since every object
    // of the fixture has at least one byte.
    if (HasData()) m_out->assign(GetBuffer(), GetBuffer() + GetSize());
  }

 private:
  BYTE_VECTOR* m_out;
};

class BigFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    DATABASE_SERVICE::Reset();
    FILES_MANAGER::Release();
  }
  void TearDown() override {
    // Read tasks refer to the part files, so the manager is released before the files are closed.
    FILES_MANAGER::Release();
    for (KCORE::FILE_ABC* file : parts) FILES_MANAGER_ABC::Close(file);
  }
  std::string Base(const std::string& name = "bank") const { return scratch / name; }

  // A fixture bank: class 7 with three objects over two parts, class 12
  // with one object.
  TEST::BIG_FILE_WRITER Fixture() {
    TEST::BIG_FILE_WRITER writer(Base());
    writer.SetLanguages(0x5);  // FRA, GER
    writer.AddObject(7, 1, Bytes(1, 100));
    // The last argument is the part; the calls without it use the first part, number 0.
    writer.AddObject(7, 2, Bytes(2, 3000), 1);
    writer.AddObject(12, 40, Bytes(3, 1));
    // Added after class 12 on purpose of order: the catalogue must still list it in one group with
    // the other objects of class 7.
    writer.AddObject(7, 3, Bytes(4, 5000));
    return writer;
  }

  // Every object's range, read through read tasks from the part files.
  void ExpectRangesReadBack(BIG_FILE& bank, const TEST::BIG_FILE_WRITER& writer) {
    // The parts are opened in order, so a position in the vector is the part number that an entry
    // names.
    for (int32_t n = 0; n < bank.GetPartCount(); ++n) {
      int32_t error = 0;
      parts.push_back(FILES_MANAGER_ABC::Open(bank.BuildPartName(n).GetBuffer(), KCORE::FILE_MODE_READ, &error));
      ASSERT_NE(parts.back(), nullptr) << n;
    }
    std::vector<std::unique_ptr<BYTE_VECTOR>> results;
    std::vector<BYTE_VECTOR> expected;
    for (const TEST::IDX_GROUP_DATA& group : writer.GetGroups()) {
      for (const TEST::IDX_ENTRY_DATA& data : group.entries) {
        INDEX_CURSOR cursor;
        ASSERT_TRUE(bank.Find(&cursor, group.classId, data.objectId));
        const IDX_ID* entry = bank.GetEntry(&cursor);
        ASSERT_NE(entry, nullptr);
        ASSERT_LT(entry->GetPart(), static_cast<int32_t>(parts.size()));
        // Each result is allocated on its own because the task keeps its address, which must not
        // move when the outer vector grows.
        results.push_back(std::make_unique<BYTE_VECTOR>());
        RANGE_READ* task = new RANGE_READ(parts[static_cast<size_t>(entry->GetPart())], results.back().get());
        task->Init(entry->GetOffset(), entry->GetSize(), false);
        FILES_MANAGER::AddReadTask(1, task, false);
        // The expected bytes come from the writer's memory and not from the disk, so the
        // comparison also covers what was written.
        const BYTE_VECTOR& part = writer.GetPart(data.part);
        expected.emplace_back(part.begin() + data.offset, part.begin() + data.offset + data.size);
      }
    }
    // The tasks may still be queued here; the results are complete only after the flush.
    FILES_MANAGER::FlushReadTasks();
    ASSERT_EQ(results.size(), expected.size());
    for (size_t i = 0; i < results.size(); ++i) EXPECT_EQ(*results[i], expected[i]) << i;
  }

  TEST::TABLE_SCRATCH scratch;
  TEST::FAILURE_CAPTURE capture;
  std::vector<KCORE::FILE_ABC*> parts;
};

TEST_F(BigFiles, FixtureOpensFromTheIndexAndItsRangesReadBack) {
  const TEST::BIG_FILE_WRITER writer = Fixture();
  ASSERT_TRUE(writer.Write());
  BIG_FILE bank(VYN_STRING(Base().c_str()));
  // The count is there before Reload, since it comes from the part files on disk and not from the
  // catalogue.
  EXPECT_EQ(bank.GetPartCount(), 2);
  ASSERT_TRUE(bank.Reload());
  EXPECT_FALSE(bank.IsIdmMode());
  EXPECT_EQ(bank.GetLanguages(), 0x5);
  EXPECT_TRUE(bank.HasEntry(7, 3));
  EXPECT_EQ(bank.GetClassEntryCount(7), 3);
  INDEX_CURSOR cursor;
  EXPECT_FALSE(bank.Find(&cursor, 7, 99));
  EXPECT_FALSE(cursor.IsValid());  // untouched
  EXPECT_FALSE(bank.GetIdxFile().IsOpen());  // closed again after loading
  ExpectRangesReadBack(bank, writer);
  EXPECT_EQ(capture.Failures(), 0);
}

TEST_F(BigFiles, FixtureOpensFromTheImageWithoutTheAuthoringDatabase) {
  const TEST::BIG_FILE_WRITER writer = Fixture();
  ASSERT_TRUE(writer.Write(true));
  // Index and image both exist now, and being disconnected makes Reload take the image.
  DATABASE_SERVICE::SetDatabaseConnect(false);
  BIG_FILE bank(VYN_STRING(Base().c_str()));
  ASSERT_TRUE(bank.Reload());
  EXPECT_TRUE(bank.IsIdmMode());
  EXPECT_FALSE(bank.HasEntry(7, 1));  // answered by the index only
  ExpectRangesReadBack(bank, writer);

  // The image stays: entries keep their addresses across reloads.
  INDEX_CURSOR cursor;
  ASSERT_TRUE(bank.Find(&cursor, 12, 40));
  const IDX_ID* before = bank.GetEntry(&cursor);
  ASSERT_TRUE(bank.Reload());
  // The cursor set before the second Reload still leads to the same entry.
  EXPECT_EQ(bank.GetEntry(&cursor), before);
}

TEST_F(BigFiles, ImageIsIgnoredWhileTheAuthoringDatabaseIsConnected) {
  ASSERT_TRUE(Fixture().Write(true));
  // The same two files as in the test before, but being connected makes Reload take the index, so
  // HasEntry answers again.
  DATABASE_SERVICE::SetDatabaseConnect(true);
  BIG_FILE bank(VYN_STRING(Base().c_str()));
  ASSERT_TRUE(bank.Reload());
  EXPECT_FALSE(bank.IsIdmMode());
  EXPECT_TRUE(bank.HasEntry(7, 1));
}

TEST_F(BigFiles, MissingBigFileIsAWarnedFailureAndCreatesNothing) {
  // A missing install is logged and the open fails; the program goes on.
  BIG_FILE bank(VYN_STRING(Base("absent").c_str()));
  EXPECT_FALSE(bank.Reload());
  EXPECT_EQ(capture.Failures(), 0);
  EXPECT_EQ(capture.Warnings(), 1);
  EXPECT_TRUE(capture.Contains("BIG_FILE : no big file " + Base("absent") + " (neither " + Base("absent") +
                               ".idx nor " + Base("absent") + ".idm exists)"));
  // The failed open must not leave an index behind, or the next open would find one.
  EXPECT_FALSE(TEST::TABLE_SCRATCH::Exists(Base("absent") + ".idx"));
  INDEX_CURSOR cursor;
  EXPECT_FALSE(bank.Find(&cursor, 7, 1));
  // Named with the settings' backslashes, it is said as the file system
  // spells it.
  BIG_FILE named(VYN_STRING((scratch.Path() + "\\Data\\absent").c_str()));
  EXPECT_FALSE(named.Reload());
  const std::string spelled = Base("Data/absent");
  EXPECT_TRUE(capture.Contains("BIG_FILE : no big file " + spelled + " (neither " + spelled + ".idx nor " + spelled +
                               ".idm exists)"))
      << testing::PrintToString(capture.Texts());
}

// Missing or damaged data at the start follows one rule, whatever the file:
// one warning that names the file and what is wrong with it, no failure
// report, and the big file (or its part) is not used.
TEST_F(BigFiles, DamagedDataIsWarnedOnceNamingTheFile) {
  // One damaged install. The function writes its files under the given base, and the single
  // warning must hold both the file name and the problem. Where the catalogue loads, Reload
  // succeeds and the damage comes out only when the part files are opened.
  struct CASE {
    const char* name;
    std::function<void(const std::string& base)> make;
    const char* file;     // the suffix of the file the warning names
    const char* problem;  // what the warning says of it
    bool catalogueLoads;
    bool entriesLeftOut = false;  // objects 2 and 3 are left out of the catalogue
  };
  // One entry of class 7, its fields in the order object, offset, size, part: object 1 is 10 bytes
  // at 0 in part 0.
  const BYTE_VECTOR good = WRITER::Index({{7, {{1, 0, 10, 0}}}});
  const CASE cases[] = {
      {"no catalogue", [](const std::string&) {}, ".idm", "exists)", false},
      {"catalogue with a bad header",
       [](const std::string& base) { WRITER::WriteFile(base + ".idx", BYTE_VECTOR(200, 0x41)); }, ".idx",
       "is not a table file", false},
      {"catalogue with a damaged body",
       [&](const std::string& base) {
         BYTE_VECTOR index = good;
         // Overwrites the entry count, so that the file announces 1000 entries and holds one.
         WRITER::SetInt(index, 108, 1000);
         WRITER::WriteFile(base + ".idx", index);
       },
       ".idx", "announces 1000 entries", false},
      {"damaged index image",
       [](const std::string& base) {
         BYTE_VECTOR image = WRITER::Image({{7, {{1, 0, 10, 0}}}});
         // Overwrites the class count: 100 announced, one present.
         WRITER::SetInt(image, 24, 100);
         WRITER::WriteFile(base + ".idm", image);
       },
       ".idm", "is not a valid index image: class count 100", false},
      {"missing part file", [&](const std::string& base) { WRITER::WriteFile(base + ".idx", good); }, ".dat",
       "cannot be opened", true},
      {"part file cut short",
       [](const std::string& base) {
         // With 2050 bytes in the part, object 1 (0 to 10) fits, object 2 (2048 to 2058) runs over
         // the end and object 3 starts past it.
         WRITER::WriteFile(base + ".idx", WRITER::Index({{7, {{1, 0, 10, 0}, {2, 2048, 10, 0}, {3, 4096, 8, 0}}}}));
         WRITER::WriteFile(base + ".dat", BYTE_VECTOR(2050, 0x2D));
       },
       ".dat", "do not lie in the 2050 bytes of", true, true},
      // Damaged words of one entry: whatever they ask for, nothing is read or
      // allocated for the object (it is left out of the catalogue).
      {"size word 0x7FFFFFFF",
       [](const std::string& base) {
         // The end, 16 + 2147483647, does not fit 32 bits. A wrapped sum would be negative and
         // seem to lie within the 64 bytes.
         WRITER::WriteFile(base + ".idx", WRITER::Index({{7, {{1, 0, 10, 0}, {2, 16, 0x7FFFFFFF, 0}}}}));
         WRITER::WriteFile(base + ".dat", BYTE_VECTOR(64, 0x2D));
       },
       ".dat", "(the first: class 7, object 2, 2147483647 bytes at 16); they are left out", true, true},
      {"size word -1",
       [](const std::string& base) {
         // The computed end would be 16 - 1 = 15, inside the file, so comparing the end alone does
         // not catch a negative size.
         WRITER::WriteFile(base + ".idx", WRITER::Index({{7, {{1, 0, 10, 0}, {2, 16, -1, 0}}}}));
         WRITER::WriteFile(base + ".dat", BYTE_VECTOR(64, 0x2D));
       },
       ".dat", "(the first: class 7, object 2, -1 bytes at 16); they are left out", true, true},
      {"offset word past the file",
       [](const std::string& base) {
         // Here the end is -16 + 8 = -8, again below 64, so the offset's sign has to count too.
         WRITER::WriteFile(base + ".idx", WRITER::Index({{7, {{1, 0, 10, 0}, {2, -16, 8, 0}}}}));
         WRITER::WriteFile(base + ".dat", BYTE_VECTOR(64, 0x2D));
       },
       ".dat", "(the first: class 7, object 2, 8 bytes at -16); they are left out", true, true},
  };
  // The damaged image is looked at only while the authoring database is disconnected.
  DATABASE_SERVICE::SetDatabaseConnect(false);
  for (const CASE& c : cases) {
    // The distance from the start of the array is the case number, which gives each case its own
    // file names. The loop variable must stay a reference for this.
    const std::string base = Base(std::string("case") + std::to_string(&c - cases));
    c.make(base);
    // Drops the texts of the case before, as exactly one warning is expected from Reload and
    // OpenPartFiles together.
    capture.Clear();
    BIG_FILE bank(VYN_STRING(base.c_str()));
    KCOM::OLD_DATABASE partFiles;
    EXPECT_EQ(bank.Reload(), c.catalogueLoads) << c.name;
    // Opening the parts answers false even if just some entries had to be dropped; the catalogue
    // stays usable for the others.
    if (c.catalogueLoads) EXPECT_FALSE(partFiles.OpenPartFiles(&bank)) << c.name;
    EXPECT_EQ(capture.Failures(), 0) << c.name;
    ASSERT_EQ(capture.Warnings(), 1) << c.name;
    const std::string& text = capture.Texts().back();
    EXPECT_NE(text.find(base + c.file), std::string::npos) << c.name << ": " << text;
    EXPECT_NE(text.find(c.problem), std::string::npos) << c.name << ": " << text;
    // A null cursor only asks whether the entry exists. Object 1 must not be found when the
    // catalogue did not load.
    EXPECT_FALSE(bank.Find(nullptr, 7, 1) && !c.catalogueLoads) << c.name;
    // The entries that lie past their part are left out, the catalogue named;
    // the others stay.
    if (c.entriesLeftOut) {
      EXPECT_NE(text.find("object(s) of " + base + ".idx do not lie in the "), std::string::npos) << text;
      EXPECT_TRUE(bank.Find(nullptr, 7, 1)) << c.name;
      EXPECT_FALSE(bank.Find(nullptr, 7, 2)) << c.name;
      EXPECT_FALSE(bank.Find(nullptr, 7, 3)) << c.name;
    }
  }
}

TEST_F(BigFiles, PartsAreCountedWhileTheyFollowEachOther) {
  // There is no .d02, so counting stops after .d01 and the .d03 is not seen.
  for (const char* suffix : {".dat", ".d01", ".d03"}) WRITER::WriteFile(Base() + suffix, WRITER::Header());
  BIG_FILE bank(VYN_STRING(Base().c_str()));
  EXPECT_EQ(bank.GetPartCount(), 2);
  EXPECT_EQ(bank.GetLastPartPath(), VYN_STRING((Base() + ".d01").c_str()));
  // The part number is padded to two digits and grows when it needs more, as 100 shows.
  EXPECT_EQ(BIG_FILE::GetPartFileName(VYN_STRING("X"), 2), VYN_STRING("X.d02"));
  EXPECT_EQ(BIG_FILE::GetPartFileName(VYN_STRING("X"), 100), VYN_STRING("X.d100"));
  EXPECT_EQ(bank.GetOrdPath(), VYN_STRING((Base() + ".ord").c_str()));
  std::vector<VYN_STRING> list;
  BIG_FILE::ListPartFiles(VYN_STRING(Base().c_str()), list);
  EXPECT_EQ(list.size(), 2u);
}

TEST_F(BigFiles, LanguageSet) {
  DATABASE_SERVICE::AddDefaultLanguage();
  BIG_FILE bank(VYN_STRING("unused"));
  EXPECT_EQ(bank.GetLanguages(), 0x2);  // ENG, from the database service
  // Drops the ENG bit that the constructor took from the service.
  bank.SetLanguages(0);
  bank.SetLanguage(0);
  bank.SetLanguage(2);
  EXPECT_EQ(bank.GetLanguageCount(), 2);
  VYN_STRING code("none");
  // Positions count only the languages that are set. With bits 0 and 2 on, position 1 is bit 2,
  // GER, and position 2 is already outside.
  bank.GetLanguageAt(1, code);
  EXPECT_EQ(code, VYN_STRING("GER"));
  bank.GetLanguageAt(2, code);
  EXPECT_EQ(code, VYN_STRING("GER"));  // unchanged outside
  bank.SetLanguage(6);
  EXPECT_TRUE(bank.IsLanguageSet(VYN_STRING("UK")));
  EXPECT_TRUE(bank.IsLanguageSet(VYN_STRING("_UK")));
  EXPECT_FALSE(bank.IsLanguageSet(VYN_STRING("ENG")));
  EXPECT_EQ(capture.Failures(), 0);
  // An unknown code comes from data: a warning, never a failure report.
  EXPECT_FALSE(bank.IsLanguageSet(VYN_STRING("KLI")));
  EXPECT_EQ(capture.Failures(), 0);
  EXPECT_EQ(capture.Warnings(), 1);
  bool reported = false;
  for (const std::string& text : capture.Texts())
    reported |= text.find("BIG_FILE::IsLanguageSet() : Unknow KLI language.") != std::string::npos;
  EXPECT_TRUE(reported);
}

TEST_F(BigFiles, DebugTableAtTheDirectoryPrefix) {
  BIG_FILE bank(VYN_STRING("bank"));
  bank.SetDirectory(VYN_STRING((scratch.Path() + "/data").c_str()));
  // The directory goes before the name with no separator added, so "data" and "bank" become
  // "databank". A directory has to bring its own final slash.
  EXPECT_EQ(bank.GetDbgPath(), VYN_STRING((scratch.Path() + "/databank.dbg").c_str()));
  // The directory is handed out by reference, and the path is built afresh from it on the next
  // call.
  bank.GetDirectory() = VYN_STRING((scratch.Path() + "/").c_str());
  EXPECT_EQ(bank.GetDbgPath(), VYN_STRING((scratch.Path() + "/bank.dbg").c_str()));

  EXPECT_FALSE(bank.OpenDbgFile());  // missing, not exporting
  EXPECT_FALSE(TEST::TABLE_SCRATCH::Exists(Base() + ".dbg"));
  // With this switch on, opening a missing table creates it, holding just a header as the
  // comparison below shows.
  TABLE_FILE::SetCreateMissing(true);
  EXPECT_TRUE(bank.OpenDbgFile());
  bank.CloseAll();
  EXPECT_EQ(WRITER::ReadFile(Base() + ".dbg"), WRITER::Header());

  // The switch helps only where no file exists; one with a different header is still refused.
  WRITER::WriteFile(Base() + ".dbg", WRITER::Header(7));
  EXPECT_FALSE(bank.OpenDbgFile());
}

TEST_F(BigFiles, IndexEntriesAreReadOnlyWithTheIndex) {
  ASSERT_TRUE(Fixture().Write(true));
  DATABASE_SERVICE::SetDatabaseConnect(false);
  BIG_FILE bank(VYN_STRING(Base().c_str()));
  ASSERT_TRUE(bank.Reload());
  // The catalogue came from the image, so this reads no classes, although an index lies beside it.
  bank.ReadIdxEntries();
  EXPECT_EQ(bank.GetIdxFile().GetClassCount(), 0);
}

TEST_F(BigFiles, AuthoringOpenReadsObjectsAndRemovesEntries) {
  const TEST::BIG_FILE_WRITER writer = Fixture();
  ASSERT_TRUE(writer.Write(false, true));
  BIG_FILE bank(VYN_STRING(Base().c_str()));
  ASSERT_TRUE(bank.Open(false));
  INDEX_CURSOR cursor;
  ASSERT_TRUE(bank.Find(&cursor, 7, 2));
  BYTE_VECTOR data(3000);
  // Reads the object through the open parts, without read tasks; the answer is the number of bytes
  // read.
  EXPECT_EQ(bank.ReadObjectData(&cursor, data.data(), 3000), 3000);
  EXPECT_EQ(data, Bytes(2, 3000));
  bank.RemoveEntry(&cursor);
  EXPECT_FALSE(bank.Find(&cursor, 7, 2));
  // The parts are closed before the test overwrites one of them.
  bank.CloseAll();

  // A part that cannot be opened makes the open fail once, cleanly.
  WRITER::WriteFile(Base() + ".d01", WRITER::Header(3));
  BIG_FILE broken(VYN_STRING(Base().c_str()));
  EXPECT_FALSE(broken.Open(false));
}

TEST_F(BigFiles, RetrieveLogAppendsInTheCurrentDirectory) {
  char previous[FILES_MANAGER::DIRECTORY_BUFFER_SIZE];
  FILES_MANAGER::GetCurrentDirectory(previous);
  // The log is opened without a path, so the test moves into the scratch directory to keep the
  // file there.
  ASSERT_TRUE(FILES_MANAGER::SetCurrentDirectory(scratch.Path().c_str()));
  ASSERT_TRUE(BIG_FILE::OpenRetrieveLog());
  BIG_FILE::WriteRetrieveLog("first");
  BIG_FILE::CloseRetrieveLog();
  // Opening again must append: the text of the first session is expected in front of the second.
  ASSERT_TRUE(BIG_FILE::OpenRetrieveLog());
  BIG_FILE::WriteRetrieveLog("second");
  BIG_FILE::CloseRetrieveLog();
  // The current directory belongs to the whole process and is put back for the tests that follow.
  FILES_MANAGER::SetCurrentDirectory(previous);
  const BYTE_VECTOR log = WRITER::ReadFile(Base("BFRetrieve.log"));
  EXPECT_EQ(std::string(log.begin(), log.end()), "first\r\nsecond\r\n");
}

}  // namespace
}  // namespace VYN
