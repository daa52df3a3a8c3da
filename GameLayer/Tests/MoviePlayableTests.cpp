// The movie-playable base: its identity (from the owner handle, from
// "MPA_CHK" in both versions, refused when cut short), the copies and the
// answers of a playable without a node.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "GameLayer/Sources/Movie/MoviePlayableAbc.h"
#include "GameLayer/Sources/Sound/ScriptSound.h"
#include "KernelCom/Sources/Chunk/Chunk.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Stream/MemStream.h"

namespace VYN::TEST {
namespace {

using SINT::MOVIE_PLAYABLE_ABC;

// The smallest concrete playable: the base body is its copy.
class PLAIN_PLAYABLE : public MOVIE_PLAYABLE_ABC {
 public:
  using MOVIE_PLAYABLE_ABC::MOVIE_PLAYABLE_ABC;
  // The qualified call runs the base's own body; an unqualified one would dispatch back to this
  // override and recurse without end.
  void CopyFrom(MOVIE_PLAYABLE_ABC* source) override { MOVIE_PLAYABLE_ABC::CopyFrom(source); }
};

class MoviePlayableTest : public DATABANK_TEST {
 protected:
  // The tests create their handles (61 to 63) under the sound class, so those are dropped first,
  // while the base fixture they were made through is still set up.
  void TearDown() override {
    DropHandles(SINT::SCRIPT_SOUND::GetClassDescriptor());
    DATABANK_TEST::TearDown();
  }
  // Packs the words back to back in the host's byte order, 4 bytes each: Words({4006, 12}) gives 8
  // bytes, with 4006 in the first four.
  static std::vector<uint8_t> Words(std::initializer_list<int32_t> words) {
    std::vector<uint8_t> bytes(words.size() * 4);
    size_t i = 0;
    for (int32_t word : words) std::memcpy(&bytes[4 * i++], &word, 4);
    return bytes;
  }
  // Feeds raw bytes straight to one of the static chunk readers, bypassing the lookup by chunk
  // name. Any version other than 1 goes to the version 2 reader, and an empty vector becomes a
  // null buffer of size 0.
  static void Read(MOVIE_PLAYABLE_ABC& playable, int32_t version, std::vector<uint8_t> bytes) {
    KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
    // The readers take an untyped pointer, so the conversion to the communicator base has to
    // happen here: once the type is lost, no base offset can be applied.
    void* instance = static_cast<KCOM::COMMUNICATOR*>(&playable);
    if (version == 1) {
      MOVIE_PLAYABLE_ABC::ReadChunkV1(&stream, instance);
    } else {
      MOVIE_PLAYABLE_ABC::ReadChunkV2(&stream, instance);
    }
  }
};

TEST_F(MoviePlayableTest, TheChunkSetsTheIdentityAndACutChunkChangesNothing) {
  // Version 1 holds only an object id, so 7 becomes (-1, 7); version 2 holds class and object id.
  // The cut rows stop at 3 of 4 bytes, 4 of 8 and 0 of 8, and expect the preset (3, 4) back.
  const struct {
    int32_t version;
    std::vector<uint8_t> bytes;
    COM_ID expected;
    int warnings;
  } cases[] = {
      {1, Words({7}), COM_ID(-1, 7), 0},
      {2, Words({4006, 12}), COM_ID(4006, 12), 0},
      {1, {1, 2, 3}, COM_ID(3, 4), 1},
      {2, Words({4006}), COM_ID(3, 4), 1},
      {2, {}, COM_ID(3, 4), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "version " << c.version << ", " << c.bytes.size() << " bytes");
    // The warning count is compared per row, so what an earlier row reported must go first.
    m_failures.Clear();
    PLAIN_PLAYABLE playable(MOVIE_PLAYABLE_ABC::GetClassDescriptor(), nullptr);
    // No complete row yields (3, 4), so finding it after a read proves that the reader left the
    // identity alone, half-read values included.
    playable.SetMovieIdentity(COM_ID(3, 4));
    Read(playable, c.version, c.bytes);
    EXPECT_EQ(playable.GetMovieIdentity(), c.expected);
    EXPECT_EQ(m_failures.Warnings(), c.warnings);
    if (c.warnings > 0) {
      EXPECT_TRUE(m_failures.Contains("\"MPA_CHK\" version " + std::to_string(c.version)));
    }
  }
  // Both versions are registered with the class.
  KCOM::CLASS_DESCRIPTOR* descriptor = MOVIE_PLAYABLE_ABC::GetClassDescriptor();
  descriptor->Init();
  EXPECT_NE(descriptor->FindChunkReader(KCOM::CHUNK("MPA_CHK", 1)), nullptr);
  EXPECT_NE(descriptor->FindChunkReader(KCOM::CHUNK("MPA_CHK", 2)), nullptr);
  // Data that names the abstract class itself gets no object, and a
  // warning rather than a failure report.
  EXPECT_TRUE(descriptor->IsAbstract());
  m_failures.Clear();
  COM_INSTANCE none;
  // Either outcome passes: creation refused, or an instance without a communicator. The && asks
  // for the communicator only after creation succeeded.
  EXPECT_FALSE(none.CreateNew(MOVIE_PLAYABLE_ABC::CLASS_ID, VYN_STRING("")) && none.GetCommunicator(0) != nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(MoviePlayableTest, AnOwnedObjectTakesItsHandlesIdentityUntilAChunkReplacesIt) {
  COM_HANDLE* handle = m_database->CreateObjectHandle(SINT::SCRIPT_SOUND::CLASS_ID, 61, VYN_STRING(""),
                                                      SINT::SCRIPT_SOUND::GetClassDescriptor());
  ASSERT_NE(handle, nullptr);
  // The descriptor is the playable's, but the handle belongs to the sound class; the identity
  // expected next is therefore the handle's class and id 61.
  PLAIN_PLAYABLE playable(MOVIE_PLAYABLE_ABC::GetClassDescriptor(), handle);
  EXPECT_EQ(playable.GetMovieIdentity(), COM_ID(SINT::SCRIPT_SOUND::CLASS_ID, 61));
  Read(playable, 1, Words({9}));
  EXPECT_EQ(playable.GetMovieIdentity(), COM_ID(-1, 9));
  // Drops the (-1, 9) set by the chunk, so the identity comes from the handle again.
  playable.ResetMovieIdentity();
  EXPECT_EQ(playable.GetMovieIdentity(), COM_ID(SINT::SCRIPT_SOUND::CLASS_ID, 61));
  EXPECT_TRUE(playable.IsFromDatabank()) << "the database's handle";
  // Detaches the local playable from the handle before it is destroyed; TearDown drops the handle
  // itself.
  playable.SetHandle(nullptr);
  EXPECT_EQ(PLAIN_PLAYABLE().GetMovieIdentity(), COM_ID());
}

TEST_F(MoviePlayableTest, CopiesCarryTheIdentityAndTheByteButKeepTheirOwnHandle) {
  auto handle = [this](int32_t id) {
    return m_database->CreateObjectHandle(SINT::SCRIPT_SOUND::CLASS_ID, id, VYN_STRING(""),
                                          SINT::SCRIPT_SOUND::GetClassDescriptor());
  };
  COM_HANDLE* sourceHandle = handle(62);
  COM_HANDLE* targetHandle = handle(63);
  PLAIN_PLAYABLE source(MOVIE_PLAYABLE_ABC::GetClassDescriptor(), sourceHandle);
  // Differs from both handles' identities (ids 62 and 63), so a copy showing (4006, 12) can only
  // have taken it from the source's explicit setting.
  source.SetMovieIdentity(COM_ID(4006, 12));
  source.SetInSceneBeforeMovie(true);

  PLAIN_PLAYABLE assigned(MOVIE_PLAYABLE_ABC::GetClassDescriptor(), targetHandle);
  assigned = source;
  EXPECT_EQ(assigned.GetMovieIdentity(), COM_ID(4006, 12));
  EXPECT_TRUE(assigned.IsInSceneBeforeMovie());
  EXPECT_EQ(assigned.GetHandle(), targetHandle) << "a copy never answers for its source";
  assigned.CopyFrom(&source);
  EXPECT_EQ(assigned.GetHandle(), targetHandle);
  // Unlike the assignment, a copy-constructed playable had no handle of its own to keep, so it
  // ends up with none.
  PLAIN_PLAYABLE copied(source);
  EXPECT_EQ(copied.GetMovieIdentity(), COM_ID(4006, 12));
  EXPECT_TRUE(copied.IsInSceneBeforeMovie());
  EXPECT_EQ(copied.GetChildCount(), 0);
  EXPECT_EQ(copied.GetHandle(), nullptr);
  EXPECT_EQ(copied.GetDescriptor(), MOVIE_PLAYABLE_ABC::GetClassDescriptor());
  source.SetHandle(nullptr);
  assigned.SetHandle(nullptr);

  // Going through a reference makes this a self-assignment that compilers don't flag as they may a
  // literal source = source. Identity and flag must survive it, and CopyFrom on itself too.
  PLAIN_PLAYABLE& self = source;
  source = self;
  source.CopyFrom(&source);
  EXPECT_EQ(source.GetMovieIdentity(), COM_ID(4006, 12));
  EXPECT_TRUE(source.IsInSceneBeforeMovie());

  PLAIN_PLAYABLE target;
  source.CopyMovieStateTo(&target);
  EXPECT_EQ(target.GetMovieIdentity(), COM_ID(4006, 12));
  EXPECT_TRUE(target.IsInSceneBeforeMovie());
  // A null target must simply be tolerated; reaching the end of the test is the check.
  source.CopyMovieStateTo(nullptr);
}

TEST_F(MoviePlayableTest, APlayableWithoutANodeAnswersAsASoundOrAShot) {
  PLAIN_PLAYABLE playable;
  EXPECT_FALSE(playable.HasNode());
  EXPECT_EQ(playable.GetNode(), nullptr);
  EXPECT_FALSE(playable.HasParentNode());
  EXPECT_FALSE(playable.IsNodeFromDatabank());
  EXPECT_TRUE(playable.AreMovieResourcesLoaded());
  // The base answers no to every kind question; the sound below shows a derived class changing
  // only its own answer while still having no parent node.
  EXPECT_FALSE(playable.IsSound() || playable.IsShot() || playable.IsScriptEntity() || playable.IsScriptObject() ||
               playable.IsCharacter());
  SINT::SCRIPT_SOUND sound(SINT::SCRIPT_SOUND::GetClassDescriptor(), nullptr);
  EXPECT_TRUE(sound.IsSound());
  EXPECT_FALSE(sound.HasParentNode());
}

}  // namespace
}  // namespace VYN::TEST
