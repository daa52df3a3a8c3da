/*
 * Exercises localized texts and objects at three levels: a table for one language, the overrides
 * that answer before the tables, and a container that picks a table by language code or fills its
 * tables from a binary chunk. Overrides are shared by the whole process, so the fixture installs
 * an empty set before a test and resets it afterwards; a test that wants the file looked for again
 * must reset first. Refusals and misses show up as logged warnings, so the log is cleared right
 * before the step whose warnings are counted.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/NonRegression/Test1.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelCore/Sources/Tools/VynStringUnicode.h"
#include "KernelServ/Sources/Localization/LocalizationContainer.h"
#include "KernelServ/Sources/Localization/LocalizationOverrides.h"
#include "KernelServ/Sources/Localization/LocalizationTable.h"
#include "KernelServ/Tests/ServTestSupport.h"
#include "TestKit/Sources/Test1Data.h"

namespace VYN {
namespace {

using KSERV::LOCALIZATION_CONTAINER;

VYN_STRING_UNICODE Wide(const std::u16string& text) { return VYN_STRING_UNICODE(text.c_str()); }
std::u16string TextOf(const VYN_STRING_UNICODE& text) { return std::u16string(text.GetBuffer(), text.GetSize()); }

// Little-endian UTF-16 bytes of a text.
std::string Utf16(const std::u16string& text) {
  std::string bytes;
  for (char16_t c : text) {
    // The low byte goes first, so U+0120 becomes 20 01. Its first byte equals a space, which shows
    // whether a reader splits on whole characters or on single bytes.
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

// The length is passed in bytes. UTF-16 text made of ASCII letters has a zero in every second
// byte, so a terminator could not mark its end.
void ParseOverrides(const std::string& bytes) {
  ParseLocalizationOverrides(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::u16string Override(const char* code, const char* key) {
  VYN_STRING_UNICODE out;
  if (!FindLocalizationOverride(VYN_STRING(code), VYN_STRING(key), out)) return u"<none>";
  return TextOf(out);
}

class Localization : public ::testing::Test {
 protected:
  void SetUp() override {
    TEST::InitClassesOnce();
    // An empty override set, so that the tables answer.
    ParseOverrides("");
  }
  // Without the reset, a set parsed by one test would stay in the process and could answer lookups
  // in tests that do not use this fixture.
  void TearDown() override { ResetLocalizationOverrides(); }

  COM_INSTANCE NewContainer() {
    return COM_INSTANCE(LOCALIZATION_CONTAINER::GetDescriptor()->CreateInstance(nullptr));
  }
  // The pointer is borrowed and must not be used after the reference is gone. The cast is
  // unchecked, so the instance has to come from NewContainer or the same descriptor.
  static LOCALIZATION_CONTAINER* Container(const COM_INSTANCE& reference) {
    return static_cast<LOCALIZATION_CONTAINER*>(reference.GetCommunicator(0));
  }

  TEST::LOG_CAPTURE m_log;
};

// ---- tables ----

TEST_F(Localization, TableKeysAreTrimmedAndDuplicatesRefused) {
  LOCALIZATION_TABLE table(VYN_STRING("ENG"));
  table.AddText(VYN_STRING(" hello\t"), Wide(u"first"));
  EXPECT_TRUE(table.HasText(VYN_STRING("hello")));
  // Adding trims the key but looking up does not, so the very spelling that was added is not
  // found.
  EXPECT_FALSE(table.HasText(VYN_STRING(" hello\t")));
  m_log.Clear();
  table.AddText(VYN_STRING("hello"), Wide(u"second"));
  EXPECT_EQ(m_log.BareWarnings(), 1);
  VYN_STRING_UNICODE out;
  table.GetText(VYN_STRING("hello"), out);
  EXPECT_EQ(TextOf(out), u"first");

  m_log.Clear();
  // The old value shows that a miss clears the target instead of leaving it as it was.
  out = Wide(u"stale");
  table.GetText(VYN_STRING("missing"), out);
  EXPECT_TRUE(out.IsEmpty());
  // Setting a text does not create a missing key. It logs the second of the two warnings, after
  // the failed get, and the count stays at 1.
  table.SetText(VYN_STRING("missing"), Wide(u"x"));
  EXPECT_EQ(m_log.BareWarnings(), 2);
  EXPECT_EQ(table.GetTextCount(), 1);
  table.RemoveText(VYN_STRING("hello"));
  EXPECT_EQ(table.GetTextCount(), 0);
}

TEST_F(Localization, ObjectEntriesHoldReferencesOrIdentities) {
  COM_INSTANCE object(KCOM::TEST_1::GetDescriptor()->CreateInstance(nullptr));
  ASSERT_FALSE(object.IsNull());
  const COM_ID id = object.GetHandle()->GetComId();

  LOCALIZATION_TABLE table(VYN_STRING("FRA"));
  table.AddObjectById(VYN_STRING(" byId"), id.GetClassId(), id.GetObjectId());
  // Class 0 with object 0 is the empty identity: the key exists, but getting its object gives
  // null.
  table.AddObjectById(VYN_STRING("none"), 0, 0);
  EXPECT_TRUE(table.HasObject(VYN_STRING(" byId")));  // untrimmed until instanciated

  COM_INSTANCE out;
  // The identity is resolved at the time of the call. This gives the same handle because the local
  // variable still keeps the object alive.
  table.GetObject(VYN_STRING(" byId"), out);
  EXPECT_EQ(out.GetHandle(), object.GetHandle());
  EXPECT_TRUE(table.GetObjectEntryAt(0).object.IsNull());  // the entry holds no reference
  table.GetObject(VYN_STRING("none"), out);
  EXPECT_TRUE(out.IsNull());

  table.InstanciateReferences();
  EXPECT_TRUE(table.HasObject(VYN_STRING("byId")));

  table.SetObject(VYN_STRING("none"), object);
  COM_ID got;
  table.GetObjectId(VYN_STRING("none"), got);
  EXPECT_EQ(got, id);
  // Setting a null instance keeps the entry and puts its identity back to the empty COM_ID.
  table.SetObject(VYN_STRING("none"), COM_INSTANCE());
  table.GetObjectId(VYN_STRING("none"), got);
  EXPECT_EQ(got, COM_ID());

  // After the references are released the identity still gives the object.
  table.AddObject(VYN_STRING("held "), object);
  // From here the entry has only the identity to find the object by. The key was added as "held "
  // and is found without its space, with no further call to InstanciateReferences.
  table.ReleaseReferences();
  table.GetObject(VYN_STRING("held"), out);
  EXPECT_EQ(out.GetHandle(), object.GetHandle());
}

// ---- the override file ----

TEST_F(Localization, OverrideFileCases) {
  const std::u16string file = std::u16string(u"\uFEFF\uFEFF") + u"ENG title Hello\r\n" + u"FRA k\u0120y Dr\u0120le\n" +
                              u"ENG title Second\n" + u"GER onlykey\n" + u"ENG last Tail";
  ParseOverrides(Utf16(file));
  // Five lines give four entries: the GER line swallows the one after it, and the second ENG title
  // is counted although lookups return the first.
  EXPECT_EQ(GetLocalizationOverrideCount(), 4);
  EXPECT_EQ(Override("ENG", "title"), u"Hello\r");           // CR stays, the first line wins
  // U+0120 splits nothing; in a key it narrows to its low byte.
  EXPECT_EQ(Override("FRA", "k y"), u"Dr\u0120le");
  // A line without spaces: its line feed and the next line's code make the
  // key, the rest of that line the text (a last line without LF).
  EXPECT_EQ(Override("GER", "onlykey\nENG"), u"last Tail");
  EXPECT_EQ(Override("ENG", "missing"), u"<none>");

  // A line with only a code and a key: the line feed ends the key's field
  // only at a space, so it runs into the next line; at the end of the data
  // the text is empty.
  ParseOverrides(Utf16(u"\uFEFFENG k1 one\nENG k2 "));
  EXPECT_EQ(Override("ENG", "k2"), u"");
  EXPECT_EQ(Override("ENG", "k1"), u"one");

  // Three letters and the terminator fill these four bytes exactly.
  char narrow[4];
  EXPECT_TRUE(FindLocalizationOverrideNarrow("ENG", "k1", narrow, sizeof(narrow)));
  EXPECT_STREQ(narrow, "one");
  // Room for two letters and the terminator. The call still returns true, so its result does not
  // tell a caller that the text was cut.
  char small[3];
  EXPECT_TRUE(FindLocalizationOverrideNarrow("ENG", "k1", small, sizeof(small)));
  EXPECT_STREQ(small, "on");  // cut to the caller's buffer
}

TEST_F(Localization, OverrideFileIsReadFromTheCurrentFolderOnce) {
  // SetUp has already installed an empty set, and the file is not looked for until that set is
  // dropped.
  ResetLocalizationOverrides();
  TEST::TEMP_DIR folder;
  char previous[4096];
  ASSERT_NE(::getcwd(previous, sizeof(previous)), nullptr);
  ASSERT_EQ(::chdir(folder.Path().c_str()), 0);
  EXPECT_EQ(Override("ENG", "a"), u"<none>");  // no file: looked for again later
  folder.Write("override.txt", Utf16(u"\uFEFFENG a Alpha\n"));
  EXPECT_EQ(Override("ENG", "a"), u"Alpha");
  folder.Write("override.txt", Utf16(u"\uFEFFENG a Beta\n"));
  EXPECT_EQ(Override("ENG", "a"), u"Alpha");  // read once per process
  // The current folder belongs to the whole process, so it is put back for later tests, and before
  // the temporary folder object is destroyed.
  ASSERT_EQ(::chdir(previous), 0);
}

// An override file that cannot be what it claims is refused once, named (with
// its size when it is too long), and replaces nothing; the lookups go on.
TEST_F(Localization, OverrideFilesThatCannotBeReadAreRefusedOnceAndNamed) {
  // Each case turns the ordinary file at the path into something that must be refused, and gives
  // the text the warning has to contain.
  struct CASE {
    const char* what;
    void (*make)(const std::string& path);
    const char* warned;
  };
  const CASE cases[] = {
      {"600 MB",
       [](const std::string& path) {
         // 600 << 20 is 629145600, the size named in the warning, against a limit of 16777216
         // bytes, or 16 << 20.
         ASSERT_EQ(::truncate(path.c_str(), 600LL << 20), 0);  // sparse: costs no disk
       },
       "override.txt is 629145600 bytes long, more than the 16777216 bytes"},
      {"a link to an endless device",
       [](const std::string& path) {
         // symlink fails when the path already exists, so the ordinary file has to go first; the
         // same holds for mkfifo below.
         ASSERT_EQ(::unlink(path.c_str()), 0);
         ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0);
       },
       "override.txt is a character device, not a regular file"},
      {"a named pipe",
       [](const std::string& path) {
         ASSERT_EQ(::unlink(path.c_str()), 0);
         // Opening a pipe for reading normally waits for a writer, and there is none, so a lookup
         // that simply opened it would hang.
         ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
       },
       "override.txt is a named pipe, not a regular file"},
  };
  char previous[4096];
  ASSERT_NE(::getcwd(previous, sizeof(previous)), nullptr);
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    // A refusal is remembered, so it has to be forgotten before the next case can look for its own
    // file.
    ResetLocalizationOverrides();
    TEST::TEMP_DIR folder;
    ASSERT_EQ(::chdir(folder.Path().c_str()), 0);
    folder.Write("override.txt", Utf16(u"\uFEFFENG a Alpha\n"));
    c.make(folder.Path() + "/override.txt");
    m_log.Clear();
    EXPECT_EQ(Override("ENG", "a"), u"<none>");
    EXPECT_EQ(Override("ENG", "a"), u"<none>");
    EXPECT_TRUE(m_log.Contains(c.warned));
    // Two lookups give one warning, so the second one did not try the file again.
    EXPECT_EQ(m_log.Warnings(), 1);
    EXPECT_EQ(GetLocalizationOverrideCount(), 0);
    ASSERT_EQ(::chdir(previous), 0);
  }
}

// ---- containers ----

TEST_F(Localization, UKFallsBackToENGOnlyWithoutAUKTable) {
  COM_INSTANCE reference = NewContainer();
  LOCALIZATION_CONTAINER* container = Container(reference);
  ASSERT_NE(container, nullptr);
  container->AddLanguage(VYN_STRING("ENG"))->AddText(VYN_STRING("k"), Wide(u"english"));
  // Adding the same code twice is accepted and does not change the answer: the text added first
  // wins, as "english" below shows.
  container->AddLanguage(VYN_STRING("ENG"))->AddText(VYN_STRING("k"), Wide(u"second table"));
  // An unknown code gives null, so the result can be used directly, as in the lines above, only
  // for known codes.
  EXPECT_EQ(container->AddLanguage(VYN_STRING("XX")), nullptr);

  VYN_STRING_UNICODE out;
  container->GetText(VYN_STRING("UK"), VYN_STRING("k"), out);
  EXPECT_EQ(TextOf(out), u"english");
  // On this path a target that already holds text is left alone, even though ENG has the key. That
  // differs from GetText of a table, and it is why the target is cleared before the next lookups.
  out = Wide(u"kept");
  container->GetText(VYN_STRING("UK"), VYN_STRING("k"), out);
  EXPECT_EQ(TextOf(out), u"kept");
  out.Clear();
  // The override is stored under ENG and still answers for UK, so the fallback covers overrides
  // too. The data has no byte order mark here, and the parser accepts that.
  ParseOverrides(Utf16(u"ENG k overridden\n"));
  container->GetText(VYN_STRING("UK"), VYN_STRING("k"), out);
  EXPECT_EQ(TextOf(out), u"overridden");

  ParseOverrides("");
  // Even an empty UK table ends the fallback: the key is then missing, with one warning, although
  // ENG still has it.
  container->AddLanguage(VYN_STRING("UK"));
  out.Clear();
  m_log.Clear();
  container->GetText(VYN_STRING("UK"), VYN_STRING("k"), out);
  EXPECT_TRUE(out.IsEmpty());
  EXPECT_EQ(m_log.BareWarnings(), 1);

  container->RemoveAllTables();
  container->AddAllLanguages();
  container->AddAllLanguages();
  // AddAllLanguages does not skip codes that are already there, so two calls give 2 x 7 tables.
  EXPECT_EQ(container->GetTableCount(), 14);
}

TEST_F(Localization, ContainerDescriptorAndScriptMethods) {
  KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* descriptor = LOCALIZATION_CONTAINER::GetDescriptor();
  EXPECT_EQ(descriptor->GetClassId(), 1016);
  EXPECT_EQ(descriptor->GetFirstFlag(), 0);
  EXPECT_EQ(descriptor->GetSecondFlag(), 1);
  EXPECT_EQ(descriptor->GetMethodCount(), 26);

  COM_INSTANCE reference = NewContainer();
  descriptor->CallMethod(LOCALIZATION_CONTAINER::METHOD_ADD_ALL_LANGUAGES, &reference, nullptr, nullptr);
  EXPECT_EQ(Container(reference)->GetTableCount(), 7);

  // Arguments travel as a block of consecutive strings. Setting a text reads them as code, key and
  // text, and getting one can take the same block, so the order of the fields matters.
  struct ARGS {
    VYN_STRING a, b, c;
  };
  ARGS set{VYN_STRING("GER"), VYN_STRING("k"), VYN_STRING("Hallo")};
  ARGS key{VYN_STRING("k"), VYN_STRING(), VYN_STRING()};
  // The key is added first because SetText of a table refuses a key it does not hold.
  descriptor->CallMethod(LOCALIZATION_CONTAINER::METHOD_ADD_TEXT_TO_ALL, &reference, nullptr, &key);
  descriptor->CallMethod(LOCALIZATION_CONTAINER::METHOD_SET_TEXT, &reference, nullptr, &set);
  // The call builds its result in this raw memory, so the memory must be aligned for a string and
  // hold no live one. The destructor is then called by hand before the storage is used again.
  alignas(VYN_STRING) unsigned char storage[sizeof(VYN_STRING)];
  descriptor->CallMethod(LOCALIZATION_CONTAINER::METHOD_GET_TEXT, &reference, storage, &set);
  auto* result = reinterpret_cast<VYN_STRING*>(storage);
  EXPECT_STREQ(result->GetBuffer(), "Hallo");
  result->~VYN_STRING();

  m_log.Clear();
  // An empty language code gives an empty text and logs nothing, unlike a missing key in a known
  // table.
  ARGS noCode{VYN_STRING(), VYN_STRING("k"), VYN_STRING()};
  descriptor->CallMethod(LOCALIZATION_CONTAINER::METHOD_GET_TEXT, &reference, storage, &noCode);
  result = reinterpret_cast<VYN_STRING*>(storage);
  EXPECT_STREQ(result->GetBuffer(), "");
  result->~VYN_STRING();
  EXPECT_TRUE(m_log.Texts().empty());
}

// ---- "LOCALIZ" chunks ----

class LOCALIZ_BYTES {
 public:
  // Writes the low byte first: 77 becomes 4D 00 00 00, and -1 becomes four FF bytes.
  LOCALIZ_BYTES& Int(int32_t v) {
    for (int i = 0; i < 4; ++i) m_bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  LOCALIZ_BYTES& Byte(uint8_t b) {
    m_bytes.push_back(b);
    return *this;
  }
  // The length is not limited here, so a key that the reader must refuse can be built as well.
  LOCALIZ_BYTES& Key(const std::string& key) {
    Int(static_cast<int32_t>(key.size()));
    m_bytes.insert(m_bytes.end(), key.begin(), key.end());
    return *this;
  }
  // The stored size counts bytes, not characters: the five characters of the title below are
  // written as size 10.
  LOCALIZ_BYTES& Text(const std::u16string& text) {
    const std::string bytes = Utf16(text);
    Int(static_cast<int32_t>(bytes.size()));
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
  }
  LOCALIZ_BYTES& Raw(const std::vector<uint8_t>& bytes) {
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
  }
  // The stored chunk: tag, version, size, data.
  std::vector<uint8_t> Chunk(int32_t version) const {
    // The header goes into a second builder because the size is known only once the body is
    // finished. It takes 16 bytes: 8 for the tag, 4 for the version and 4 for the size.
    LOCALIZ_BYTES chunk;
    chunk.m_bytes = {'L', 'O', 'C', 'A', 'L', 'I', 'Z', '_'};
    chunk.Int(version).Int(static_cast<int32_t>(m_bytes.size())).Raw(m_bytes);
    return chunk.m_bytes;
  }
  // Returns a reference into the builder, so a caller with a temporary builder must copy the bytes
  // within the same expression.
  const std::vector<uint8_t>& Bytes() const { return m_bytes; }

 private:
  std::vector<uint8_t> m_bytes;
};

// One language with one text and two objects flagged (1, 1): embedded in
// version 1, by identity in version 2.
LOCALIZ_BYTES FlaggedObjects(int32_t version) {
  LOCALIZ_BYTES body;
  const std::vector<uint8_t> object = TEST::TEST1_DATA().Values(4, 5, 6).Text("embedded").Get();
  body.Int(2);
  // XYZ is not a known language, but the reader still has to step through its text and its object
  // to find where ENG begins.
  body.Key("XYZ").Int(1).Key("lost").Text(u"skipped").Int(1).Key("o").Byte(0);
  body.Key("ENG").Int(1).Key(" title ").Text(u"T\u0120tle").Int(3);
  // A first flag of 0 means that no object follows. The entry still counts as one of the three.
  body.Key("absent").Byte(0);
  body.Key("flags11").Byte(1).Byte(1);
  if (version == 1) {
    body.Int(TEST::TEST1_CLASS_ID).Int(static_cast<int32_t>(object.size())).Raw(object);
  } else {
    body.Int(TEST::TEST1_CLASS_ID).Int(77);
  }
  // The second flag has opposite meanings in the two versions: (1, 0) embeds the object in version
  // 2, and names it by identity, here 78, in version 1.
  body.Key("flags10").Byte(1).Byte(0);
  if (version == 2) {
    body.Int(TEST::TEST1_CLASS_ID).Int(static_cast<int32_t>(object.size())).Raw(object);
  } else {
    body.Int(TEST::TEST1_CLASS_ID).Int(78);
  }
  return body;
}

TEST_F(Localization, LocalizChunksOfBothVersionsAndTheirObjectFlags) {
  for (int32_t version : {1, 2}) {
    SCOPED_TRACE(version);
    COM_INSTANCE reference = NewContainer();
    const std::vector<uint8_t> chunk = FlaggedObjects(version).Chunk(version);
    EXPECT_TRUE(reference.GetHandle()->ReadChunksReportMissing(chunk.data(), static_cast<int32_t>(chunk.size())));
    LOCALIZATION_CONTAINER* container = Container(reference);
    container->InstanciateReferences(0);
    ASSERT_EQ(container->GetTableCount(), 1);  // the unknown language is skipped
    LOCALIZATION_TABLE* table = container->FindTable(VYN_STRING("ENG"));
    ASSERT_NE(table, nullptr);
    VYN_STRING_UNICODE text;
    table->GetText(VYN_STRING("title"), text);
    EXPECT_EQ(TextOf(text), u"T\u0120tle");
    ASSERT_EQ(table->GetObjectCount(), 3);
    EXPECT_EQ(table->GetObjectEntryAt(0).id, COM_ID());
    EXPECT_TRUE(table->GetObjectEntryAt(0).object.IsNull());

    // Entries keep the order of the chunk, with "absent" at 0, so the embedded object is at 1 in
    // version 1 and at 2 in version 2.
    const LOCALIZED_OBJECT& embedded = table->GetObjectEntryAt(version == 1 ? 1 : 2);
    const LOCALIZED_OBJECT& byId = table->GetObjectEntryAt(version == 1 ? 2 : 1);
    ASSERT_FALSE(embedded.object.IsNull());
    auto* object = static_cast<KCOM::TEST_1*>(embedded.object.GetCommunicator(0));
    // The object was written with the values 4, 5 and 6, so a 6 at index 2 shows that its embedded
    // data was really read.
    EXPECT_EQ(object->GetValueAt(2), 6);
    // The reference stays null even after InstanciateReferences, while the entry keeps the
    // identity from the chunk.
    EXPECT_TRUE(byId.object.IsNull());
    EXPECT_EQ(byId.id, COM_ID(TEST::TEST1_CLASS_ID, version == 1 ? 78 : 77));
  }
}

TEST_F(Localization, BrokenLocalizChunksAreRefusedWithinTheirBytes) {
  const std::vector<uint8_t> good = FlaggedObjects(2).Bytes();
  struct CASE {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // Each case spoils one count or length. The 256-byte key is really there with its counts behind
  // it, so its length alone must cause the refusal, while the text claims 4000 bytes with none
  // left.
  std::vector<CASE> cases = {
      {"huge language count", LOCALIZ_BYTES().Int(0x7FFFFFFF).Bytes()},
      {"negative text count", LOCALIZ_BYTES().Int(1).Key("ENG").Int(-1).Bytes()},
      {"key longer than 255", LOCALIZ_BYTES().Int(1).Key(std::string(256, 'k')).Int(0).Int(0).Bytes()},
      {"text past the end", LOCALIZ_BYTES().Int(1).Key("ENG").Int(1).Key("k").Int(4000).Bytes()},
      {"embedded size past the end",
       LOCALIZ_BYTES().Int(1).Key("ENG").Int(0).Int(1).Key("o").Byte(1).Byte(0).Int(9).Int(1 << 30).Bytes()},
  };
  // Cuts fall at 0, 7, 14 and so on, but stay below the full size, so the complete body is not
  // among the broken ones.
  for (size_t cut = 0; cut < good.size(); cut += 7)
    cases.push_back({"truncated", std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(cut))});
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    // A new container for each case keeps tables from a partly read body out of the next one.
    COM_INSTANCE reference = NewContainer();
    KCORE::MEM_STREAM stream(const_cast<uint8_t*>(c.bytes.data()), static_cast<int32_t>(c.bytes.size()));
    m_log.Clear();
    // The cut at 0 leaves an empty vector, whose data pointer may be null, so it is not given to
    // the reader.
    if (!c.bytes.empty()) {
      // The body is read directly, without the chunk header, so the version has to be passed in.
      // It is 2, as in the good body.
      EXPECT_FALSE(Container(reference)->ReadLocalizationChunk(stream, 2));
      EXPECT_GE(m_log.Warnings(), 1);
    }
  }
}

}  // namespace
}  // namespace VYN
