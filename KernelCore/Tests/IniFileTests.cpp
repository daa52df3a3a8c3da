/*
 * Runs INI_FILE and the declared-key holder on top of it against real files in a scratch folder,
 * and compares values, file bytes and captured log messages. A typical test writes a text, opens
 * it, looks up or changes entries, saves, and reads the file back. Bad text in a file is expected
 * to give a warning and a wrong call a failure, so many tests count both; loops over cases clear
 * the log first. A modified INI_FILE also saves when it is destroyed, so a test that must not
 * write at the end clears the modified flag. The last tests use processes and file modes to check
 * how a save replaces the file.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "KernelCore/Sources/IniFile/IniFile.h"
#include "KernelCore/Sources/IniFile/IniFileKey.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Tests/FileTestSupport.h"

using VYN::VYN_STRING;
using VYN::KCORE::INI_FILE;
using VYN::KCORE::INIFILE_KEY_ABC;
using VYN::KCORE::INIFILE_KEY_HOLDER;
using VYN::KCORE::MEM_STREAM;
namespace TEST = VYN::TEST;

namespace {

// gtest builds a new fixture object for each test, so no file or log message carries over from one
// test to the next.
class IniTest : public ::testing::Test {
 protected:
  // Loads text through the file layer.
  void Load(INI_FILE& ini, const std::string& text) {
    // A failed ASSERT here leaves only Load, not the test that called it; the test then goes on
    // with whatever ini holds.
    ASSERT_TRUE(TEST::WriteBytes(path, text));
    ASSERT_TRUE(ini.Open(path.c_str()));
  }
  std::string Get(INI_FILE& ini, const char* section, const char* key) {
    return ini.GetString(section, key, "<none>").GetBuffer();
  }

  TEST::SCRATCH_FOLDER folder;
  TEST::LOG_CAPTURE log;
  // Must stay below folder: members are initialised in the order they are declared, and this one
  // is built from it.
  std::string path = folder / "game.ini";
};

}  // namespace

TEST_F(IniTest, ParsesSectionsAndEntries) {
  INI_FILE ini;
  // Mixes both line endings, spaces around names and values, a blank line and a header without its
  // ']' in one text.
  Load(ini, "[ Video ]\r\n  Width = 640 \r\nFullscreen=1\r\n\r\n[Sound\nKey=a=b\n;note=x\n");
  ASSERT_EQ(ini.GetSectionCount(), 2);
  EXPECT_STREQ(ini.GetSectionName(0).GetBuffer(), "Video");
  // A header without its ']' keeps its last character, with a warning.
  EXPECT_STREQ(ini.GetSectionName(1).GetBuffer(), "Sound");
  // Section and key names are matched without regard to case.
  EXPECT_EQ(ini.GetInt("video", "WIDTH", 0), 640);
  EXPECT_EQ(ini.GetInt("VIDEO", "fullscreen", 0), 1);
  // Only the first '=' splits a line, so the rest of "a=b" stays in the value.
  EXPECT_EQ(Get(ini, "Sound", "key"), "a=b");
  EXPECT_EQ(Get(ini, "Sound", ";note"), "x");  // no comment syntax
  EXPECT_STREQ(ini.GetEntryKey(0, 0).GetBuffer(), "Width");  // names keep their case
  EXPECT_EQ(log.Warnings(), 1);
  EXPECT_EQ(log.Count("[WARNING] : " + path + ", line 5 has no ']' at the end of its section header; the section is "
                      "read as \"Sound\": \"[Sound\""),
            1);
  EXPECT_EQ(log.Failures(), 0);
}

TEST_F(IniTest, ABadLineIsSkippedWithAWarningNamingFileLineAndText) {
  // The warning may be just the start of the message, as in the rows with unprintable bytes. The
  // row with two warnings has a refused header, "[ ]", and an entry below it; that entry must not
  // fall into section A above.
  struct CASE {
    const char* text;
    const char* warning;  // after "<path>, line "
    int warnings = 1;
  } cases[] = {
      {"orphan=1\n[A]\nk=v\n", "1 comes before any section; the line is skipped: \"orphan=1\""},
      {"[A]\n=x\nk=v\n", "2 has an empty key; the line is skipped: \"=x\""},
      {"[A]\r\n  = 1 \r\nk=v\r\n", "2 has an empty key; the line is skipped: \"= 1\""},
      {"[A]\n\nnoequals\nk=v\n", "3 has no '='; the line is skipped: \"noequals\""},
      {"[]\n[A]\nk=v\n", "1 has an empty section name; the line is skipped: \"[]\""},
      {"[\n[A]\nk=v\n", "1 has an empty section name; the line is skipped: \"[\""},
      {"[A]\nk=v\n[ ]\nlost=1\n", "4 belongs to a refused section header; the line is skipped: \"lost=1\"", 2},
      {"\x01\xfe\x7f\n[A]\nk=v\n", "1 has no '='"},
      {"\x01=\xfe\n[A]\nk=v\n", "1 comes before any section"},
      {"[A]\nk=v\n\xff\x80\x02\n", "3 has no '='; the line is skipped: \"\xff\x80\x02\""},
  };
  for (const CASE& c : cases) {
    log.Clear();
    INI_FILE ini;
    Load(ini, c.text);
    EXPECT_TRUE(ini.IsValid()) << c.text;
    EXPECT_EQ(log.Count("[WARNING] : " + path + ", line " + c.warning), 1) << c.text;
    EXPECT_EQ(log.Warnings(), c.warnings) << c.text;
    EXPECT_EQ(log.Failures(), 0) << c.text;
    EXPECT_EQ(Get(ini, "A", "k"), "v") << c.text;
    // Exactly one entry and one section remain, so a skipped line leaves nothing behind, not even
    // an empty entry.
    EXPECT_EQ(ini.GetEntryCount(ini.FindSection("A")), 1) << c.text;
    EXPECT_EQ(ini.GetSectionCount(), 1) << c.text;
  }
}

TEST_F(IniTest, EntriesAddedByCodeAreCheckedToo) {
  INI_FILE ini;
  EXPECT_EQ(ini.AddEntry(0, "k=v"), -1);  // no section: the caller's fault
  EXPECT_EQ(ini.AddSection(""), -1);
  EXPECT_EQ(log.Failures(), 2);
  EXPECT_EQ(log.Count("INI_FILE::AddSection : a section needs a name"), 1);
  ASSERT_EQ(ini.AddSection("S"), 0);
  // Text without '=' is bad data and gives a warning, unlike the two calls above, which count as
  // failures.
  EXPECT_EQ(ini.AddEntry(0, "plain"), -1);
  EXPECT_EQ(log.Count("[WARNING] : INI_FILE::AddEntry : \"plain\" has no '='"), 1);
}

TEST_F(IniTest, DuplicateSectionsAreKeptAndTheCursorPicksAmongThem) {
  INI_FILE ini;
  // The sections get the indexes 0 (A), 1 (C), 2 (D) and 3 (the second A), and loading leaves the
  // cursor on 3.
  Load(ini, "[A]\nx=1\n[C]\nc=1\n[D]\nd=1\n[A]\nx=2\n");
  ASSERT_EQ(ini.GetSectionCount(), 4);
  EXPECT_EQ(Get(ini, "a", "x"), "2");  // the current section after loading
  EXPECT_EQ(Get(ini, "C", "c"), "1");  // found from the start: the cursor moves to 1
  EXPECT_EQ(ini.GetCurrentSection(), 1);
  EXPECT_EQ(Get(ini, "A", "x"), "1");  // the previous section wins now
  // Moves the cursor to 2. The section before it is C and the one after it is the second A, so the
  // next lookup gives "2" although the first A stands earlier in the file.
  EXPECT_EQ(Get(ini, "D", "d"), "1");
  EXPECT_EQ(Get(ini, "A", "x"), "2");  // and the next one here
}

TEST_F(IniTest, TypedLookupsAndDefaults) {
  INI_FILE ini;
  Load(ini, "[S]\nnum=12abc\nword=abc\nflag=true\none=1\nreal=2.5\n");
  // Leading digits are enough for a number, so "12abc" gives 12.
  EXPECT_EQ(ini.GetInt("S", "num", 7), 12);
  // The default is for missing keys only: a key that is there but holds no number gives 0, not 7.
  EXPECT_EQ(ini.GetInt("S", "word", 7), 0);
  EXPECT_EQ(ini.GetInt("S", "missing", 7), 7);
  EXPECT_EQ(ini.GetInt("Missing", "num", -3), -3);
  // The word "true" has no digits and reads as 0, so the answer is false even with a default of
  // true.
  EXPECT_FALSE(ini.GetBool("S", "flag", true));  // only numbers count
  EXPECT_TRUE(ini.GetBool("S", "one", false));
  EXPECT_TRUE(ini.GetBool("S", "missing", true));
  EXPECT_FLOAT_EQ(ini.GetFloat("S", "real", 0.0f), 2.5f);
  // A missing key's default goes through its "%g" text: six digits.
  EXPECT_EQ(ini.GetFloat("S", "missing", 0.1234567f), 0.123457f);
  // A missing section takes the same way as a missing key; 2.5 comes back exactly because its text
  // needs only two digits.
  EXPECT_EQ(ini.GetFloat("Nowhere", "missing", 2.5f), 2.5f);
  EXPECT_TRUE(ini.HasSection("s"));
  EXPECT_FALSE(ini.HasSection("T"));
  EXPECT_TRUE(ini.HasKey("S", "NUM"));
  EXPECT_FALSE(ini.HasKey("S", "nothing"));
  VYN_STRING out;
  // The result is the length of the text put in out: 3 for "abc", and 4 for the default "dflt"
  // below.
  EXPECT_EQ(ini.GetValue("S", "word", "dflt", out), 3);
  EXPECT_EQ(ini.GetValue("S", "none", "dflt", out), 4);
  EXPECT_STREQ(out.GetBuffer(), "dflt");
}

TEST_F(IniTest, HasKeyFindsAKeyWhateverItsValue) {
  INI_FILE ini;
  Load(ini, "[S]\nk=4882C322-BCB5-4f2e-BDAF-2FD45FB1322B\n");
  EXPECT_TRUE(ini.HasKey("S", "k"));
}

TEST_F(IniTest, IndexAccessOutOfRangeIsHarmless) {
  INI_FILE ini;
  Load(ini, "[S]\nk=v\n");
  EXPECT_EQ(ini.GetEntryCount(5), 0);
  EXPECT_STREQ(ini.GetSectionName(-1).GetBuffer(), "");
  EXPECT_STREQ(ini.GetEntryKey(0, 3).GetBuffer(), "");
  EXPECT_STREQ(ini.GetEntryValue(2, 0).GetBuffer(), "");
  // There is no entry 9: the call must neither fail nor disturb entry 0, which the next line then
  // changes.
  ini.SetEntryValue(0, 9, "x");
  ini.SetEntryValue(0, 0, "w");
  EXPECT_EQ(Get(ini, "S", "k"), "w");
}

TEST_F(IniTest, SetValueTrimsNewEntriesOnlyLikeAFileLine) {
  INI_FILE ini;
  Load(ini, "[S]\nk=old\n");
  // The value of a key that exists is replaced directly. A new key is handled as if "key=value"
  // were read from a file, which trims it and splits it at the first '='; so "a=b" with "c" below
  // becomes key "a" with value "b=c".
  EXPECT_EQ(ini.SetValue("S", "k", "  v  "), 1);
  EXPECT_EQ(Get(ini, "S", "k"), "  v  ");  // an existing key keeps the value as given
  EXPECT_EQ(ini.SetValue("New", "n", "  v  "), 1);
  EXPECT_EQ(Get(ini, "New", "n"), "v");
  ini.SetValue("New", "a=b", "c");  // a key holding '=' is cut there
  EXPECT_EQ(Get(ini, "New", "a"), "b=c");
  EXPECT_TRUE(ini.IsModified());
  ini.SetBool("S", "b", true);
  ini.SetInt("S", "i", -12);
  ini.SetFloat("S", "f", 0.5f);
  EXPECT_EQ(Get(ini, "S", "b"), "1");
  EXPECT_EQ(Get(ini, "S", "i"), "-12");
  EXPECT_EQ(Get(ini, "S", "f"), "0.5");
}

TEST_F(IniTest, SavesTheDocumentedLayout) {
  {
    INI_FILE ini;
    Load(ini, "");
    ini.SetValue("A", "k", "1");
    ini.SetValue("B", "x", "y");
    // Section 1 is B, as sections are numbered in the order they were added.
    ini.SetEntryValue(1, 0, "y");
  }  // written on destruction
  // Every section, the first one too, is preceded by an empty line, and lines end in CR LF
  // whatever the loaded file used.
  EXPECT_EQ(TEST::ReadBytes(path), "\r\n[A]\r\nk=1\r\n\r\n[B]\r\nx=y\r\n");

  MEM_STREAM memory;
  INI_FILE ini;
  ini.AddSection("A");
  ini.AddEntry(0, "k=1");
  ini.AddSection("B");
  // Writing to a stream needs no path. Section B has no entries and comes out as its header alone.
  ini.WriteTo(memory);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(memory.GetBuffer()), memory.GetSize()),
            "\r\n[A]\r\nk=1\r\n\r\n[B]\r\n");
}

TEST_F(IniTest, LoadAndSaveAreByteExact) {
  // Already in the layout that a save writes, so load and save must give the same bytes. It holds
  // a repeated section, an empty section and an empty value, none of which may be merged or
  // dropped.
  const std::string text = "\r\n[Video]\r\nWidth=640\r\nName=a b=c\r\n\r\n[A]\r\n\r\n[A]\r\nk=\r\n";
  {
    INI_FILE ini;
    Load(ini, text);
    // Nothing was changed, and Save writes only when the modified flag is set.
    ini.SetModified(true);
    EXPECT_TRUE(ini.Save());
    EXPECT_FALSE(ini.IsModified());
  }
  EXPECT_EQ(TEST::ReadBytes(path), text);
}

TEST_F(IniTest, NothingIsWrittenUnlessModified) {
  // A save would write this text differently, with CR LF and no spaces around '='. Unchanged bytes
  // therefore show that neither Save nor the destructor wrote.
  const std::string text = "[S]\nk = v\n";
  {
    INI_FILE ini;
    Load(ini, text);
    ini.GetString("S", "k", "");
    EXPECT_FALSE(ini.Save());
  }
  EXPECT_EQ(TEST::ReadBytes(path), text);
}

TEST_F(IniTest, OpenCreatesAMissingFileInItsFolder) {
  // No step here makes the Settings folder, so opening has to make it along with the file.
  const std::string created = folder / "Settings/user.ini";
  {
    INI_FILE ini(created.c_str());
    EXPECT_TRUE(ini.IsValid());
    EXPECT_EQ(ini.GetSectionCount(), 0);
  }
  EXPECT_TRUE(TEST::Exists(created));
  INI_FILE bare;
  // A bare file name has no folder part to work with, and Open refuses it.
  EXPECT_FALSE(bare.Open("no-folder-given.ini"));
  EXPECT_FALSE(bare.IsValid());
}

TEST_F(IniTest, ASaveThatCannotWriteKeepsTheChanges) {
  ASSERT_TRUE(TEST::MakeFolder(folder / "sub"));
  const std::string inside = folder / "sub/x.ini";
  INI_FILE ini;
  // Open creates the empty file, which is why the unlink below can succeed.
  ASSERT_TRUE(ini.Open(inside.c_str()));
  ini.SetValue("S", "k", "v");
  // The folder turns into a file: the save cannot open its target.
  ASSERT_EQ(::unlink(inside.c_str()), 0);
  ASSERT_EQ(::rmdir((folder / "sub").c_str()), 0);
  ASSERT_TRUE(TEST::WriteBytes(folder / "sub", "not a folder"));
  EXPECT_FALSE(ini.Save());
  // A disk that refuses the write is not the caller's fault, so it is logged as a warning.
  EXPECT_EQ(log.Failures(), 0);
  EXPECT_EQ(log.Count("[WARNING] : INI_FILE::Save : can't write \"" + inside + "\""), 1);
  EXPECT_TRUE(ini.IsModified());
  EXPECT_EQ(Get(ini, "S", "k"), "v");
  // Without this the destructor would try the same save once more.
  ini.SetModified(false);

  INI_FILE pathless;
  pathless.ResetValid();
  pathless.SetValue("S", "k", "v");
  EXPECT_FALSE(pathless.Save());  // nowhere to write
  EXPECT_FALSE(pathless.CreateFile());
  // Reset drops the pending change along with the rest, so the destructor has nothing left to
  // write.
  pathless.Reset();
  EXPECT_FALSE(pathless.IsValid());
  EXPECT_FALSE(pathless.IsModified());
}

TEST_F(IniTest, ALineLongerThanTheBufferIsRefusedWhole) {
  struct CASE {
    size_t length;  // of the value
    // The limit is on the whole line: "k=" and 65533 characters make 65535 and are kept, one more
    // is refused. The last length spans more than three buffers of 65536, so the skipping has to
    // go on over several reads.
    bool kept;
  } cases[] = {{65535 - 2, true}, {65535 - 1, false}, {70000, false}, {3 * 65536 + 5, false}};
  for (const CASE& c : cases) {
    log.Clear();
    const std::string text = "[S]\nk=" + std::string(c.length, 'x') + "\nafter=1\n";
    INI_FILE ini;
    Load(ini, text);
    EXPECT_EQ(ini.GetString("S", "k", "<none>").GetSize(), c.kept ? static_cast<int32_t>(c.length) : 6) << c.length;
    EXPECT_EQ(Get(ini, "S", "after"), "1") << c.length;  // the rest of the long line is not read as lines
    EXPECT_EQ(ini.GetEntryCount(0), c.kept ? 2 : 1) << c.length;
    EXPECT_EQ(log.Warnings(), c.kept ? 0 : 1) << c.length;
    EXPECT_EQ(log.Count(path + ", line 2 is longer than 65535 characters; the line is skipped: \"k=xxx"),
              c.kept ? 0 : 1)
        << c.length;
  }
}

TEST_F(IniTest, LoadsFromAnyStream) {
  const char text[] = "[S]\r\nk=v\r\n";
  // The size leaves out the terminating zero, which would otherwise be read as part of the text.
  // The cast is needed for the stream's parameter; loading only reads from it.
  MEM_STREAM memory(const_cast<char*>(text), static_cast<int32_t>(sizeof text - 1));
  INI_FILE ini;
  EXPECT_TRUE(ini.LoadFromStream(memory));
  EXPECT_TRUE(ini.IsValid());
  EXPECT_EQ(Get(ini, "S", "k"), "v");
}

TEST_F(IniTest, BackupCopiesTheFile) {
  INI_FILE ini;
  Load(ini, "[S]\nk=v\n");
  ASSERT_TRUE(TEST::WriteBytes(path + ".bak", "old"));
  // An older backup is already there and read-only; MakeBackup has to replace it all the same.
  ASSERT_EQ(::chmod((path + ".bak").c_str(), 0444), 0);
  EXPECT_TRUE(ini.MakeBackup());
  EXPECT_EQ(TEST::ReadBytes(path + ".bak"), "[S]\nk=v\n");
  // The answer is about the ini file itself and not about the backup, which had been made
  // read-only.
  EXPECT_FALSE(ini.IsReadOnly());
  INI_FILE empty;
  // With no file opened there is nothing to copy.
  EXPECT_FALSE(empty.MakeBackup());
  EXPECT_FALSE(empty.IsReadOnly());
}

// ---------------------------------------------------------------- declared keys

namespace {

// The order of the Add calls gives the keys their indexes, 0 for Fullscreen to 3 for Cheat, and
// the order in which a save appends missing ones. The two bool defaults differ, so a test can tell
// a kept default from a plain false.
class SETTINGS : public INIFILE_KEY_HOLDER {
 public:
  SETTINGS() {
    AddBoolKey("INI", "Fullscreen", false);
    AddIntKey("INI", "Shadows", 2);
    AddStringKey("INI", "Bigfile", VYN_STRING("BigFile_PC"));
    AddBoolKey("Extra", "Cheat", true);
  }
};

}  // namespace

TEST_F(IniTest, DeclaredKeysLoadAndKeepDefaultsOfMissingOnes) {
  // The names are in other cases than the declared ones: the file is searched without regard to
  // case, while the holder's own lookups further down are exact.
  ASSERT_TRUE(TEST::WriteBytes(path, "[ini]\nfullscreen=1\nSHADOWS=0\nBigfile=Other\n"));
  SETTINGS settings;
  // False says that at least one declared key was not found; the keys that were found are taken
  // over even so.
  EXPECT_FALSE(settings.Load(path.c_str()));  // Extra/Cheat is missing
  bool b = false;
  int32_t i = -1;
  VYN_STRING s;
  EXPECT_TRUE(settings.GetBool("INI", "Fullscreen", b));
  EXPECT_TRUE(b);
  EXPECT_TRUE(settings.GetInt("INI", "Shadows", i));
  EXPECT_EQ(i, 0);
  EXPECT_TRUE(settings.GetString("INI", "Bigfile", s));
  EXPECT_STREQ(s.GetBuffer(), "Other");
  EXPECT_TRUE(settings.GetBool("Extra", "Cheat", b));
  EXPECT_TRUE(b);  // default kept

  // Lookups in the holder are by exact section, name and type.
  EXPECT_FALSE(settings.GetBool("ini", "Fullscreen", b));
  EXPECT_FALSE(settings.GetInt("INI", "Fullscreen", i));
  EXPECT_TRUE(settings.IsStringKey("INI", "Bigfile"));
  EXPECT_FALSE(settings.IsIntKey("INI", "Bigfile"));
  // Neither converts nor stores: Bigfile, the key with index 2, still has the text that was
  // loaded.
  settings.SetInt("INI", "Bigfile", 3);  // wrong type: nothing
  EXPECT_STREQ(settings.GetKeyValueText(2).GetBuffer(), "Other");
  EXPECT_STREQ(settings.GetKeyName(1).GetBuffer(), "Shadows");
  EXPECT_STREQ(settings.GetKeyName(9).GetBuffer(), "");
}

// A bool key reads a number (0 false, any other true). A value that is not a
// plain number (a word, "0x1", "1x"), which would read as its leading digits
// without a word, is warned with the file and the line, and the key keeps its
// value; a number other than 0 and 1 is read and warned; so does a header
// without its ']' name its section.
TEST_F(IniTest, ABoolWrittenAsAWordIsWarnedAndKeepsItsValue) {
  // Signs and leading zeros still make a plain number, so "+1", "-0" and "001" pass without a
  // warning. The twenty-digit value does not fit a signed 64-bit integer and must still read as
  // true, not wrap or fail. Rows that leave out a key expect its default.
  struct CASE {
    const char* text;
    bool fullscreen;      // read (default false)
    bool cheat;           // read (default true)
    const char* warning;  // after "<path>, line ", "" when none
  } cases[] = {
      {"[INI]\nFullscreen=1\n[Extra]\nCheat=0\n", true, false, ""},
      {"[INI]\nFullscreen=+1\n[Extra]\nCheat=-0\n", true, false, ""},
      {"[INI]\nFullscreen=00\n[Extra]\nCheat=001\n", false, true, ""},
      // Numbers other than 0 and 1 read as the number gives, warned.
      {"[INI]\nFullscreen=-2\n[Extra]\nCheat=+0\n", true, false,
       "2: Fullscreen=-2 is neither 1 (true) nor 0 (false); Fullscreen is read as true"},
      {"[INI]\nFullscreen=42\n", true, true, "2: Fullscreen=42 is neither 1 (true) nor 0 (false)"},
      {"[INI]\nFullscreen=-7\n", true, true, "2: Fullscreen=-7 is neither 1"},
      {"[INI]\nFullscreen=12345678901234567890\n", true, true, "2: Fullscreen=12345678901234567890 is neither 1"},
      // Not plain numbers: their leading digits would decide without a word.
      {"[INI]\nFullscreen=0x1\n", false, true, "2: Fullscreen=0x1 is not a number (1 is true, 0 false); Fullscreen stays 0"},
      {"[INI]\nFullscreen=0x7FFFFFFF\n", false, true, "2: Fullscreen=0x7FFFFFFF is not a number"},
      {"[Extra]\nCheat=0x0\n", false, true, "2: Cheat=0x0 is not a number (1 is true, 0 false); Cheat stays 1"},
      {"[Extra]\nCheat=1x\n", false, true, "2: Cheat=1x is not a number"},
      {"[Extra]\nCheat=0 \t# off\n", false, true, "2: Cheat=0 \t# off is not a number"},
      {"[Extra]\nCheat=-\n", false, true, "2: Cheat=- is not a number"},
      {"[Extra]\nCheat=\n", false, true, "2: Cheat= is not a number"},
      {"[INI]\nFullscreen=true\n", false, true, "2: Fullscreen=true is not a number (1 is true, 0 false); Fullscreen stays 0"},
      {"[INI]\nFullscreen=yes\n", false, true, "2: Fullscreen=yes is not a number"},
      {"[INI]\n\nFullscreen = on\n", false, true, "3: Fullscreen=on is not a number"},
      {"[Extra]\nCheat=false\n", false, true, "2: Cheat=false is not a number (1 is true, 0 false); Cheat stays 1"},
      {"[Extra]\nCheat=no\n", false, true, "2: Cheat=no is not a number"},
      {"[Extra]\nCheat=off\n", false, true, "2: Cheat=off is not a number"},
      {"[INI\nFullscreen=1\n", true, true, "1 has no ']' at the end of its section header; the section is read as \"INI\""},
  };
  for (const CASE& c : cases) {
    log.Clear();
    ASSERT_TRUE(TEST::WriteBytes(path, c.text));
    SETTINGS settings;
    // The result is not checked, since many rows leave out one of the two keys and Load then
    // answers false.
    settings.Load(path.c_str());
    bool fullscreen = false, cheat = false;
    EXPECT_TRUE(settings.GetBool("INI", "Fullscreen", fullscreen));
    EXPECT_TRUE(settings.GetBool("Extra", "Cheat", cheat));
    EXPECT_EQ(fullscreen, c.fullscreen) << c.text;
    EXPECT_EQ(cheat, c.cheat) << c.text;
    // No row gives more than one warning, so a bad value must not be reported twice, once by the
    // file and once by the key.
    EXPECT_EQ(log.Warnings(), *c.warning != '\0' ? 1 : 0) << c.text;
    if (*c.warning != '\0') {
      EXPECT_EQ(log.Count("[WARNING] : " + path + ", line " + c.warning), 1) << c.text;
    }
    EXPECT_EQ(log.Failures(), 0) << c.text;
  }
}

// A settings file that is there but cannot be read leaves the defaults, and
// says so in a warning naming it (a file the file layer refuses is named by
// it first); nothing waits on a named pipe.
TEST_F(IniTest, ASettingsFileThatCannotBeReadIsWarnedAndKeepsTheDefaults) {
  // Each make function turns the readable file at path into one that cannot be loaded. It answers
  // false where that cannot be done, and the row is then skipped.
  struct CASE {
    const char* what;
    bool (*make)(const std::string& path);  // false: not possible here
    const char* before;                     // the first warning, before the path
    const char* firstWarning;               // after the path
  };
  // The first row stretches the file to 4294967296 bytes, one more than an unsigned 32-bit size
  // can hold; truncate does this without writing data. The pipe and the device link would block or
  // never end if they were simply opened and read.
  const CASE cases[] = {
      {"4 GB", [](const std::string& path) { return ::truncate(path.c_str(), 4LL << 30) == 0; },
       "", " cannot be read; none of its settings are used"},
      {"not readable",
       [](const std::string& path) {
         // Nothing stops the superuser reading it.
         return ::geteuid() != 0 && ::chmod(path.c_str(), 0) == 0;
       },
       "", " cannot be read; none of its settings are used"},
      {"a named pipe",
       [](const std::string& path) { return ::unlink(path.c_str()) == 0 && ::mkfifo(path.c_str(), 0644) == 0; },
       "File ", " is a named pipe, not a regular file"},
      {"a link to an endless device",
       [](const std::string& path) { return ::unlink(path.c_str()) == 0 && ::symlink("/dev/zero", path.c_str()) == 0; },
       "File ", " is a character device, not a regular file"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink(path.c_str());
    // The settings are valid and differ from the defaults, so a load that read them after all
    // would be noticed.
    ASSERT_TRUE(TEST::WriteBytes(path, "[INI]\nFullscreen=1\nBigfile=Other\n"));
    if (!c.make(path)) continue;
    log.Clear();
    SETTINGS settings;
    EXPECT_FALSE(settings.Load(path.c_str()));
    // Starts as the opposite of the default, so the false checked below must come from the holder.
    bool fullscreen = true;
    EXPECT_TRUE(settings.GetBool("INI", "Fullscreen", fullscreen));
    EXPECT_FALSE(fullscreen);
    // One warning or more: a pipe or a device is first named by the file layer, and then the
    // settings loader adds its own, which is the same in every row.
    EXPECT_GE(log.Warnings(), 1);
    EXPECT_EQ(log.Count("[WARNING] : " + std::string(c.before) + path + c.firstWarning), 1);
    EXPECT_EQ(log.Count("[WARNING] : " + path + " cannot be read; none of its settings are used"), 1);
    EXPECT_EQ(log.Failures(), 0);
    ::chmod(path.c_str(), 0644);
  }
}

TEST_F(IniTest, DeclaredKeysSaveInPlaceAndKeepTheRest) {
  ASSERT_TRUE(TEST::WriteBytes(path, "[Other]\nkeep=me\n[INI]\nShadows=1\n"));
  SETTINGS settings;
  settings.SetInt("INI", "Shadows", 3);
  settings.SetBool("INI", "Fullscreen", true);
  EXPECT_TRUE(settings.Save(path.c_str()));
  // Shadows is changed where it stands, the missing INI keys follow it in the order declared, and
  // the missing section goes to the end. The section that no key was declared for keeps its place
  // and content.
  EXPECT_EQ(TEST::ReadBytes(path),
            "\r\n[Other]\r\nkeep=me\r\n\r\n[INI]\r\nShadows=3\r\nFullscreen=1\r\nBigfile=BigFile_PC\r\n"
            "\r\n[Extra]\r\nCheat=1\r\n");

  SETTINGS copy(settings);
  copy.SetInt("INI", "Shadows", -1);  // negative: not written
  EXPECT_FALSE(copy.Save(path.c_str()));
  int32_t i = 0;
  EXPECT_TRUE(settings.GetInt("INI", "Shadows", i));
  EXPECT_EQ(i, 3);  // the copy is independent
  // Finds 3 in the file, so the copy's refused -1 did not overwrite it. Load now answers true
  // because the first save wrote all four declared keys.
  SETTINGS reloaded;
  EXPECT_TRUE(reloaded.Load(path.c_str()));
  EXPECT_TRUE(reloaded.GetInt("INI", "Shadows", i));
  EXPECT_EQ(i, 3);
}

TEST_F(IniTest, LoadingAMissingSettingsFileCreatesIt) {
  const std::string created = folder / "new.ini";
  SETTINGS settings;
  // The file is created but holds none of the declared keys, hence false with the defaults in
  // place.
  EXPECT_FALSE(settings.Load(created.c_str()));
  EXPECT_TRUE(TEST::Exists(created));
  int32_t i = 0;
  EXPECT_TRUE(settings.GetInt("INI", "Shadows", i));
  EXPECT_EQ(i, 2);
}

// A process killed while it saves leaves the old file or the new one, never a
// part of either.
TEST_F(IniTest, ASaveKilledAtAnyMomentLeavesTheOldOrTheNewFile) {
  // Writes 20 sections of 100 keys, 2000 entries in all, so that a save takes long enough for a
  // kill to land inside it.
  auto fill = [](INI_FILE& ini, const char* value) {
    for (int s = 0; s < 20; ++s) {
      const std::string section = "Section" + std::to_string(s);
      for (int k = 0; k < 100; ++k)
        ini.SetValue(section.c_str(), ("Key" + std::to_string(k)).c_str(), value);
    }
  };
  std::string contents[2];
  // The lengths differ, so the two files differ in size as well as content, and a mix of both
  // cannot pass for either.
  const char* values[2] = {"first value", "the second, longer value"};
  for (int i = 0; i < 2; ++i) {
    INI_FILE ini;
    Load(ini, "");
    fill(ini, values[i]);
    ASSERT_TRUE(ini.Save());
    contents[i] = TEST::ReadBytes(path);
  }
  // Makes sure the file is large enough for the test to mean something; the longer value gives
  // about 64000 bytes.
  ASSERT_GT(contents[1].size(), 40000u);
  int olds = 0;
  int news = 0;
  // The wait before the kill changes with the round and stays between 200 and 3199 microseconds:
  // round 1 waits 200 + 7919 % 3000 = 2119. The kills thus fall at different points of opening,
  // filling and saving.
  for (int round = 0; round < 60; ++round) {
    const std::string before = TEST::ReadBytes(path);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child never leaves this loop. It must not return into gtest or run the fixture's
    // destructor, which belong to the parent.
    if (child == 0) {
      INI_FILE ini;
      ini.Open(path.c_str());
      for (int i = 0;; ++i) {
        fill(ini, values[i % 2]);
        ini.Save();
      }
    }
    ::usleep(static_cast<useconds_t>(200 + (round * 7919) % 3000));
    ::kill(child, SIGKILL);
    int status = 0;
    // Waits until the child is really gone, so nothing can still change the file while it is read.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const std::string after = TEST::ReadBytes(path);
    ASSERT_TRUE(after == contents[0] || after == contents[1])
        << "round " << round << ": a file of " << after.size() << " bytes";
    (after == before ? olds : news)++;
  }
  // Temporaries of the killed saves are the only other files.
  EXPECT_GT(olds + news, 0);
}

// The replaced file keeps its permission bits; a read-only file is left as
// it is, with a warning, and the changes stay in memory.
TEST_F(IniTest, ASaveKeepsTheFilesModeAndLeavesAReadOnlyFileAlone) {
  // The modes 0640 and 0600 show that the bits are carried over from the old file, and 0444 is the
  // one that must stop the save.
  struct CASE {
    mode_t mode;
    bool saved;
  } cases[] = {{0640, true}, {0600, true}, {0444, false}};
  for (const CASE& c : cases) {
    log.Clear();
    ASSERT_TRUE(TEST::WriteBytes(path, "[S]\nk=old\n"));
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    INI_FILE ini;
    ASSERT_TRUE(ini.Open(path.c_str()));
    ini.SetValue("S", "k", "new");
    EXPECT_EQ(ini.Save(), c.saved) << std::oct << c.mode;
    EXPECT_EQ(ini.IsModified(), !c.saved);
    struct stat info;
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also holds, leaving only the permissions to
    // compare.
    EXPECT_EQ(info.st_mode & 07777, c.mode);
    // A refused save leaves even the line endings as they were; a successful one rewrites the file
    // in the saved layout.
    EXPECT_EQ(TEST::ReadBytes(path), c.saved ? "\r\n[S]\r\nk=new\r\n" : "[S]\nk=old\n");
    EXPECT_EQ(log.Count("INI_FILE::Save : \"" + path + "\" is read-only"), c.saved ? 0 : 1);
    // After a refused save the change is still pending. The file is made writable again below, so
    // the destructor would otherwise write it.
    ini.SetModified(false);
    ::chmod(path.c_str(), 0644);
  }
}
