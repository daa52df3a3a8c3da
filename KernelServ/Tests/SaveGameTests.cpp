/*
 * Checks the byte layout, round trip and failure handling of saved games. A section collects keyed
 * bools, ints, floats and raw data. A game collects named sections and writes them to a memory
 * stream, which is then read into a second object and compared with the first. Some tests change
 * bytes between the two steps to imitate old or damaged saves. The entry pool, the live entry
 * count and the fatal-error callbacks are state shared by the whole process, so the tests that use
 * them reset them, or measure them before and after.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/CallStack.h"
#include "KernelCore/Sources/Tools/Os.h"
#include "KernelServ/Sources/SaveGame/SaveGame.h"
#include "KernelServ/Sources/SaveGame/SaveSection.h"
#include "KernelServ/Tests/ServTestSupport.h"

namespace VYN {
namespace {

using KSERV::SAVE_GAME;

// Copies the bytes out, so the result stays valid once the stream is gone, as Written needs for
// its local stream.
std::vector<uint8_t> StreamBytes(KCORE::MEM_STREAM& stream) {
  return std::vector<uint8_t>(stream.GetBuffer(), stream.GetBuffer() + stream.GetSize());
}

std::vector<uint8_t> Written(const SAVE_SECTION& section) {
  KCORE::MEM_STREAM stream(0);
  section.Write(stream);
  return StreamBytes(stream);
}

class SaveGames : public ::testing::Test {
 protected:
  void SetUp() override { TEST::InitClassesOnce(); }

  static COM_INSTANCE NewGame() { return COM_INSTANCE(SAVE_GAME::GetDescriptor()->CreateInstance(nullptr)); }
  // The pointer is raw and holds no reference, so the tests keep the COM_INSTANCE in a variable
  // for as long as they use the game.
  static SAVE_GAME* Game(const COM_INSTANCE& reference) {
    return static_cast<SAVE_GAME*>(reference.GetCommunicator(0));
  }

  TEST::LOG_CAPTURE m_log;
};

// Pins the packing of bools: keys come in groups of eight, followed by one byte with their values,
// the first key in bit 0. Values 0, 2, 3 and 7 of the first eight are true, so the byte is 1 + 4 +
// 8 + 128 = 0x8D. The ninth bool starts a group of its own, where key 108 is followed directly by
// a byte with only bit 0 set.
TEST_F(SaveGames, NineBoolsAreEightKeysAByteTheNinthKeyAndAByte) {
  SAVE_SECTION section(VYN_STRING("s"));
  const bool values[9] = {true, false, true, true, false, false, false, true, true};
  for (int32_t i = 0; i < 9; ++i) section.AddBool(100 + i, values[i]);
  const std::vector<uint8_t> bytes = Written(section);
  // name (4 + 1), int group (8), float group (8), bool header (8)...
  size_t at = 5 + 8 + 8 + 8;
  // Keys take four bytes each, low byte first; they are below 256 here, so comparing the low byte
  // is enough.
  for (int32_t i = 0; i < 8; ++i, at += 4) EXPECT_EQ(bytes[at], 100 + i);
  EXPECT_EQ(bytes[at++], 0x8D);
  EXPECT_EQ(bytes[at], 108);
  at += 4;
  EXPECT_EQ(bytes[at++], 0x01);
  EXPECT_EQ(bytes.size(), at + 8);  // the empty raw group

  KCORE::MEM_STREAM stream(const_cast<uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()));
  SAVE_SECTION read;
  ASSERT_TRUE(read.Read(stream));
  for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(read.GetBool(100 + i), values[i]) << i;
}

// Key 2 is added twice: both entries are stored and written, but a lookup answers the first, 7.
// Writing sorts the entries into int, float, bool and raw groups, so the order of adding is lost
// while the order inside a group stays.
TEST_F(SaveGames, EntriesReadBackGroupedByTypeAndFirstKeyWins) {
  SAVE_SECTION section(VYN_STRING("mixed"));
  KCORE::MEM_STREAM raw(0);
  raw.PutString("abc");
  section.AddBool(1, true);
  section.AddInt(2, 7);
  section.AddData(3, raw);
  section.AddFloat(4, 1.5f);
  section.AddInt(2, 9);
  EXPECT_EQ(section.GetInt(2), 7);
  int32_t bits;
  const float f = 1.5f;
  std::memcpy(&bits, &f, 4);
  // For 1.5f the pattern is 0x3FC00000, so the int read is 1069547520 and not 1.
  EXPECT_EQ(section.GetInt(4), bits);  // a float read as an int: its bit pattern

  const std::vector<uint8_t> bytes = Written(section);
  KCORE::MEM_STREAM stream(const_cast<uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()));
  SAVE_SECTION read;
  ASSERT_TRUE(read.Read(stream));
  EXPECT_STREQ(read.GetName().GetBuffer(), "mixed");
  const int32_t types[] = {SAVE_ENTRY_INT, SAVE_ENTRY_INT, SAVE_ENTRY_FLOAT, SAVE_ENTRY_BOOL, SAVE_ENTRY_RAW};
  ASSERT_EQ(read.GetEntryCount(), 5);
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(read.GetEntryType(i), types[i]) << i;
  EXPECT_EQ(read.GetInt(2), 7);
  EXPECT_FLOAT_EQ(read.GetFloat(4), 1.5f);
  EXPECT_TRUE(read.GetBool(1));
  KCORE::MEM_STREAM& data = read.GetData(3);
  char text[8] = {};
  data.GetString(text, sizeof(text));
  EXPECT_STREQ(text, "abc");
  // An absent key is no error: it answers an empty stream or 0, so a caller cannot tell a missing
  // int from a stored 0.
  EXPECT_EQ(read.GetData(99).GetSize(), 0);
  EXPECT_EQ(read.GetInt(99), 0);
}

TEST_F(SaveGames, RawDataAddedIsReadableOnlyAfterPrepareForRead) {
  COM_INSTANCE reference = NewGame();
  SAVE_GAME* game = Game(reference);
  KCORE::MEM_STREAM raw(0);
  raw.PutInt(42);
  game->AddSection(VYN_STRING("s"))->AddData(1, raw);
  int32_t value = 0;
  EXPECT_EQ(game->GetSection(VYN_STRING("s"))->GetData(1).ReadAvailable(&value, 4), 0);
  game->PrepareForRead();
  EXPECT_EQ(game->GetSection(VYN_STRING("s"))->GetData(1).ReadAvailable(&value, 4), 4);
  EXPECT_EQ(value, 42);
}

TEST_F(SaveGames, GamesRoundTripAndAppendAfterExistingSections) {
  COM_INSTANCE reference = NewGame();
  SAVE_GAME* game = Game(reference);
  game->SetName(VYN_STRING("slot"));
  game->AddSection(VYN_STRING("a"))->AddInt(1, 11);
  game->AddSection(VYN_STRING("b"))->AddFloat(2, 2.5f);
  game->SetVersion(3);
  KCORE::MEM_STREAM stream(0);
  game->Write(stream);
  // Writing stamps the current version, replacing the 3 set above.
  EXPECT_EQ(game->GetVersion(), 5);

  COM_INSTANCE otherReference = NewGame();
  SAVE_GAME* other = Game(otherReference);
  other->AddSection(VYN_STRING("a"))->AddInt(1, 99);
  // The stream was just written, so it must be switched to reading and rewound before Read can
  // start at the version.
  stream.SetModeRead();
  stream.Rewind();
  ASSERT_TRUE(other->Read(stream));
  EXPECT_STREQ(other->GetName().GetBuffer(), "slot");
  ASSERT_EQ(other->GetSectionCount(), 3);
  EXPECT_EQ(other->GetSection(VYN_STRING("a"))->GetInt(1), 99);  // the old section first
  EXPECT_FLOAT_EQ(other->GetSection(VYN_STRING("b"))->GetFloat(2), 2.5f);
  EXPECT_EQ(other->GetVersion(), 5);
}

// The callback is a plain function without access to the fixture, so it counts in a global that
// the test resets before registering it.
int s_fatalCalls = 0;
void CountFatalCall(int32_t, void*) { ++s_fatalCalls; }

TEST_F(SaveGames, AnOldVersionWarnsAndStillReadsEverything) {
  COM_INSTANCE reference = NewGame();
  SAVE_GAME* game = Game(reference);
  game->SetName(VYN_STRING("old"));
  game->AddSection(VYN_STRING("s"))->AddInt(1, 1);
  KCORE::MEM_STREAM stream(0);
  game->Write(stream);
  const int32_t four = 4;
  // The version is the first word of the stream; only it changes, so the rest is still in the
  // current layout.
  std::memcpy(stream.GetBuffer(), &four, 4);
  stream.SetModeRead();
  stream.Rewind();

  COM_INSTANCE readReference = NewGame();
  const bool wasNoBox = OS::IsNoMessageBox();
  // Without boxes the box's text is a warning; an old save is no fault of
  // the program, so the fatal-error callbacks (which end a script thread)
  // stay out of it.
  OS::SetNoMessageBox(true);
  s_fatalCalls = 0;
  OS::AddFatalErrorCallback(&CountFatalCall);
  // The result is kept and asserted only after the callbacks and the box setting are restored,
  // because a failing ASSERT returns at once and would leave them set for later tests.
  const bool read = Game(readReference)->Read(stream);
  OS::ClearFatalErrorCallbacks();
  OS::SetNoMessageBox(wasNoBox);
  ASSERT_TRUE(read);
  EXPECT_EQ(s_fatalCalls, 0);
  EXPECT_TRUE(m_log.Contains("[WARNING] : The SaveGame old is old (version = 4, current = 5)"));
  EXPECT_EQ(Game(readReference)->GetVersion(), 4);
  EXPECT_EQ(Game(readReference)->GetSection(VYN_STRING("s"))->GetInt(1), 1);
}

TEST_F(SaveGames, BrokenGamesAreRefusedAndLeaveTheObjectAlone) {
  COM_INSTANCE reference = NewGame();
  SAVE_GAME* game = Game(reference);
  game->SetName(VYN_STRING("g"));
  SAVE_SECTION* section = game->AddSection(VYN_STRING("s"));
  KCORE::MEM_STREAM raw(0);
  raw.PutString("payload");
  // One entry of every type, with ten bools for a full group and a partial one, lets the
  // truncations below cut inside each kind of group.
  section->AddInt(1, 2);
  section->AddFloat(1, 2.0f);
  for (int i = 0; i < 10; ++i) section->AddBool(i, i % 2 == 0);
  section->AddData(5, raw);
  KCORE::MEM_STREAM stream(0);
  game->Write(stream);
  const std::vector<uint8_t> good = StreamBytes(stream);

  // Every truncation, and counts and lengths far beyond the data.
  std::vector<std::vector<uint8_t>> cases;
  // Cuts start at one byte because a stream of no bytes is valid, as checked at the end.
  for (size_t cut = 1; cut < good.size(); ++cut) cases.emplace_back(good.begin(), good.begin() + static_cast<long>(cut));
  // The section count (bytes 9-12), the section's name length (13-16), its
  // int count (22-25) and float count (38-41).
  for (size_t at : {9u, 13u, 22u, 38u}) {
    std::vector<uint8_t> bad = good;
    // Sets the high byte of a little-endian word that holds 1, making it 0x40000001, over a
    // billion.
    bad[at + 3] = 0x40;
    cases.push_back(bad);
  }
  // Taken while the source game still holds its entries, so any difference after the loop comes
  // from the refused reads.
  const int32_t liveBefore = SAVE_SECTION::GetLiveEntryCount();
  for (const std::vector<uint8_t>& bytes : cases) {
    COM_INSTANCE readReference = NewGame();
    SAVE_GAME* read = Game(readReference);
    read->SetName(VYN_STRING("unchanged"));
    KCORE::MEM_STREAM view(const_cast<uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()));
    EXPECT_FALSE(read->Read(view)) << bytes.size();
    EXPECT_STREQ(read->GetName().GetBuffer(), "unchanged");
    EXPECT_EQ(read->GetSectionCount(), 0);
  }
  EXPECT_EQ(SAVE_SECTION::GetLiveEntryCount(), liveBefore);  // nothing leaked

  // An empty stream is the empty game.
  KCORE::MEM_STREAM empty(0);
  COM_INSTANCE emptyReference = NewGame();
  EXPECT_TRUE(Game(emptyReference)->Read(empty));
  EXPECT_EQ(Game(emptyReference)->GetSectionCount(), 0);
}

TEST_F(SaveGames, ThePoolOutlivesItsDestructionWhileEntriesRemain) {
  // Drops a pool left by earlier tests, so the one found below was made by AddInt.
  SAVE_SECTION::DestroyEntryPool();
  auto* held = new SAVE_SECTION(VYN_STRING("held"));
  held->AddInt(1, 1);
  ASSERT_TRUE(SAVE_SECTION::HasEntryPool());
  // With an entry alive the destruction is only put off: the pool goes when deleting the section
  // releases its last entry.
  SAVE_SECTION::DestroyEntryPool();
  EXPECT_TRUE(SAVE_SECTION::HasEntryPool());  // an entry still lives
  EXPECT_EQ(held->GetInt(1), 1);
  delete held;
  EXPECT_FALSE(SAVE_SECTION::HasEntryPool());
}

// Calls methods the way scripts do, by number through the descriptor: arguments are passed as the
// address of a struct, and a result is written through the pointer before it.
TEST_F(SaveGames, ScriptMethods) {
  SAVE_GAME::GetDescriptor();
  EXPECT_EQ(SAVE_GAME::GetDescriptor()->GetMethodCount(), 19);
  COM_INSTANCE reference = NewGame();
  struct ARGS {
    VYN_STRING name;
  } args{VYN_STRING("named")};
  SAVE_GAME::GetDescriptor()->CallMethod(SAVE_GAME::METHOD_SET_NAME, &reference, nullptr, &args);
  int32_t version = 0;
  SAVE_GAME::GetDescriptor()->CallMethod(SAVE_GAME::METHOD_GET_VERSION, &reference, &version, nullptr);
  EXPECT_EQ(version, 5);
  EXPECT_STREQ(Game(reference)->GetName().GetBuffer(), "named");
}

}  // namespace
}  // namespace VYN
