// The movie as data: private copies of run-time entities and the key map,
// the chunks (a "MOV_ENT" 3 key found by a "MOV_EVT" 1 event; items refused
// for their family, their key or their size), durations, copies, the
// hand-over to another instance and the stored image through a databank.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "GameLayer/Tests/MoviePlaybackSupport.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "TestKit/Sources/DatabankWriter.h"
#include "TestKit/Sources/ObjectData.h"
#include "TestKit/Sources/ScriptEntityFakes.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"

namespace VYN::TEST {
namespace MOVIE_DATA_TESTS {

using SINT::MOVIE;

// An end callback with no effect. The copy test and the image test need only a non-null address to
// hand to SetEndCallback, so the body never matters.
void NoEnd(uintptr_t) {}

class MovieDataTest : public MOVIE_TEST {
 protected:
  // int class id, int size, the object's chunks.
  static std::vector<uint8_t> Embedded(int32_t classId, const std::vector<uint8_t>& chunks = {}) {
    // The size word is taken from the chunk bytes themselves, so an object without chunks gets
    // size 0. Tests that want a wrong size have to write the three parts by hand, as the "a size
    // beyond the chunk" case does.
    return BYTES().Int(classId).Int(static_cast<int32_t>(chunks.size())).Raw(chunks);
  }
  // The int 3 in the action's own chunk comes back as GetKind(), which shows that the embedded
  // chunks reached the new action and not just its class id.
  static std::vector<uint8_t> EmbeddedAction() {
    return Embedded(RECORDING_MOVIE_ACTION::CLASS_ID, OBJECT_DATA().Chunk("ACT_CHK", 1, BYTES().Int(3)));
  }
  // A new movie reads the chunks; the movie.
  MOVIE* ReadMovie(const std::vector<uint8_t>& chunks) {
    // This reference ends with the function while the callers go on using the returned pointer, so
    // the movie has to be held elsewhere by then.
    COM_INSTANCE reference;
    MOVIE* movie = NewMovie(reference);
    reference.GetHandle()->ReadChunksReportMissing(chunks.data(), static_cast<int32_t>(chunks.size()));
    return movie;
  }
};

// The top is raised through the descriptor (a script class answers it);
// methods 33 and 35 are script events whose native bodies do nothing.
TEST_F(MovieDataTest, TheTopIsARaisedEventAndMethods33And35AreScriptEvents) {
  KCOM::CLASS_DESCRIPTOR* descriptor = MOVIE::GetClassDescriptor();
  struct ROW {
    int32_t number;
    bool raised;
    bool scriptEvent;
  };
  // Method 34 is the control row: it lies between the two script events and must have neither
  // mark, so a table shifted by one number fails here.
  for (const ROW& row : {ROW{MOVIE::METHOD_ON_TOP, true, false}, ROW{MOVIE::METHOD_EVENT_33, false, true},
                         ROW{34, false, false}, ROW{MOVIE::METHOD_EVENT_35, false, true}}) {
    const METHOD_DESCRIPTOR* method = descriptor->GetMethodDescriptor(row.number);
    ASSERT_NE(method, nullptr) << row.number;
    EXPECT_EQ(method->HasFlag800(), row.raised) << row.number;
    EXPECT_EQ(method->HasRight(0x8), row.scriptEvent) << row.number;
  }
}

// The first event on a run-time entity makes the movie's private copy and records the entity's key
// for it. The second event, given the same entity and key, must find that copy through the key map
// instead of making another one.
TEST_F(MovieDataTest, TwoEventsOnOneRunTimeEntityDriveOnePrivateCopy) {
  MOVIE* movie = NewMovie();
  COM_INSTANCE entity;
  TEST_PLAYABLE::Make(entity, COM_ID(-1, 4));
  m_held.push_back(entity);
  // The given entity gets its track before any event is added, so it takes index 0 and the copy
  // made by the first event takes index 1. The index checks below depend on this order.
  movie->AddEntityTrack(entity);
  COM_INSTANCE first;
  COM_INSTANCE second;
  first = RECORDING_MOVIE_ACTION::Create(100.0f);
  second = RECORDING_MOVIE_ACTION::Create(300.0f);
  movie->AddEvent(entity, COM_ID(-1, 4), 0.0f, first);
  movie->AddEvent(entity, COM_ID(-1, 4), 50.0f, second);
  ASSERT_EQ(movie->GetEventCount(), 2);
  const COM_INSTANCE& copy = movie->GetEvent(0)->GetEntity();
  EXPECT_NE(copy.GetHandle(), entity.GetHandle());
  EXPECT_EQ(movie->GetEvent(1)->GetEntity().GetHandle(), copy.GetHandle()) << "one copy for both";
  EXPECT_EQ(movie->GetKeyMappingCount(), 1);
  EXPECT_EQ(movie->GetEntityTrackCount(), 2) << "the given entity keeps its own track";
  EXPECT_EQ(movie->GetTrackEntity(0).GetHandle(), entity.GetHandle());
  EXPECT_EQ(movie->GetTrackEntity(1).GetHandle(), copy.GetHandle());
  // The lookup has two steps: the key map turns (-1, 4) into the copy's id, and that id then finds
  // the track. Searching the tracks by the copy's id is what leads to index 1 rather than to the
  // given entity at index 0.
  const int32_t copyTrack = movie->FindEntityTrack(movie->FindKeyMapping(COM_ID(-1, 4)));
  EXPECT_EQ(copyTrack, 1) << "the key map leads to the copy's track";
  // The events end at 0 + 100 = 100 and 50 + 300 = 350. The duration is the latest end, not the
  // sum of the lengths.
  EXPECT_FLOAT_EQ(movie->GetDuration(), 350.0f);
}

TEST_F(MovieDataTest, ThePrivateCopyOfAScriptEntityWithARunTimeNodeGetsANodeOfItsOwn) {
  COM_INSTANCE entity = PLAIN_SCRIPT_ENTITY::Create();
  m_held.push_back(entity);
  PLAIN_SCRIPT_ENTITY* source = PLAIN_SCRIPT_ENTITY::From(entity);
  ASSERT_NE(source, nullptr);
  // The identity set here is the same key that AddEvent gets below; its class part of -1 is the
  // form these tests use for run-time entities.
  source->SetMovieIdentity(COM_ID(-1, 3));
  source->CreateNode();
  ASSERT_NE(source->GetNode(), nullptr);
  // Row 3 of the matrix holds the translation, so the source stands at x = 4 and z = -2. The
  // values differ from each other and from the identity, so a node left at its default place is
  // noticed.
  MATRIX placed;
  placed.SetIdentity();
  placed.m[3][0] = 4.0f;
  placed.m[3][2] = -2.0f;
  // The node has to be placed before AddEvent, because the copy is made inside that call and takes
  // over the placement of that moment.
  source->GetNode()->SetGlobalMatrix(placed);
  MOVIE* movie = NewMovie();
  movie->AddEvent(entity, COM_ID(-1, 3), 0.0f, RECORDING_MOVIE_ACTION::Create(100.0f));
  ASSERT_EQ(movie->GetEventCount(), 1);
  auto* copy = PLAIN_SCRIPT_ENTITY::From(movie->GetEvent(0)->GetEntity());
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy, source);
  ASSERT_NE(copy->GetNode(), nullptr) << "the copy plays on a node of its own";
  // A node shared with the source would pass the two matrix checks below as well, so the pointers
  // are compared first.
  EXPECT_NE(copy->GetNode(), source->GetNode());
  EXPECT_FLOAT_EQ(copy->GetNode()->GetGlobalMatrix().m[3][0], 4.0f);
  EXPECT_FLOAT_EQ(copy->GetNode()->GetGlobalMatrix().m[3][2], -2.0f);
}

TEST_F(MovieDataTest, AKeyOfAVersionThreeReferenceIsFoundByAVersionOneEvent) {
  COM_INSTANCE entity;
  TEST_PLAYABLE::Make(entity, COM_ID(-1, 99));
  m_held.push_back(entity);
  // The databank mark decides the case: an event uses such an entity directly, while the unmarked
  // run-time entities of the tests above are copied.
  entity.GetHandle()->SetDatabankObject(true);
  const int32_t objectId = entity.GetHandle()->GetObjectId();
  // The reference item holds a byte, the class id, the object id and the key 7. The version 1
  // event holds its start, the bare key 7 and the action, so the reader has to widen 7 to (-1, 7)
  // to match the track. The entity itself was made with 99, so a match can only come from the key
  // in the chunk.
  MOVIE* movie = ReadMovie(OBJECT_DATA()
                               .Chunk("MOV_ENT", 3, BYTES().Int(1).Byte(0).Int(TEST_PLAYABLE::CLASS_ID).Int(objectId).Int(7))
                               .Chunk("MOV_EVT", 1, BYTES().Int(1).Float(250.0f).Int(7).Raw(EmbeddedAction())));
  ASSERT_EQ(movie->GetEntityTrackCount(), 1);
  EXPECT_EQ(movie->GetEntityTrack(0)->key, COM_ID(-1, 7));
  ASSERT_EQ(movie->GetEventCount(), 1);
  EXPECT_EQ(movie->GetEvent(0)->GetEntity().GetHandle(), entity.GetHandle()) << "a databank entity: no copy";
  EXPECT_FLOAT_EQ(movie->GetEvent(0)->GetStart(), 250.0f);
  EXPECT_EQ(movie->GetEvent(0)->GetActionObject()->GetKind(), 3) << "the action read its own chunks";
  EXPECT_TRUE(movie->IsKeepingDuration()) << "the reader gives bit 3 back";
  entity.GetHandle()->SetDynamicObject(true);
}

TEST_F(MovieDataTest, ItemsOutsideTheirFamilyWithoutTrackOrBeyondTheChunkArePassedOverWithAWarning) {
  // The 5 in the playable's chunk becomes the key of its track. That is why an event with key 5
  // finds it in the cases below, while one with key 6 finds nothing.
  const std::vector<uint8_t> playable = Embedded(TEST_PLAYABLE::CLASS_ID, OBJECT_DATA().Chunk("MPA_CHK", 1, BYTES().Int(5)));
  const std::vector<uint8_t> longName(300, 'n');
  // Each case gives the counts that must remain and a part of the expected warning. A refused item
  // costs only itself where its size is usable: the action given as an entity is skipped by its
  // size, and the playable after it still gets its track. Where the length itself is wrong,
  // reading stops. One chunk claims 1000 tops with 5 bytes left after the count, and another
  // claims a 64-byte object with 4 bytes left. Items accepted earlier stay, as the top "a" does
  // before the 300-byte name.
  const struct {
    const char* name;
    std::vector<uint8_t> data;
    int32_t tracks, events, tops, effects;
    const char* warning;
  } cases[] = {
      {"an action as entity, then a playable",
       OBJECT_DATA().Chunk("MOV_ENT", 1, BYTES().Int(2).Raw(EmbeddedAction()).Raw(playable)), 1, 0, 0, 0,
       "no class of family 4024"},
      {"a playable as action",
       OBJECT_DATA()
           .Chunk("MOV_ENT", 1, BYTES().Int(1).Raw(playable))
           .Chunk("MOV_EVT", 1, BYTES().Int(1).Float(0.0f).Int(5).Raw(playable)),
       1, 0, 0, 0, "no class of family 4025"},
      // The embedded playable is a run-time object: the event that finds it
      // drives a private copy, with a track of its own.
      {"an event whose key names no track",
       OBJECT_DATA()
           .Chunk("MOV_ENT", 1, BYTES().Int(1).Raw(playable))
           .Chunk("MOV_EVT", 2, BYTES().Int(2).Float(0.0f).Int(-1).Int(6).Raw(EmbeddedAction())
                                    .Float(10.0f).Int(-1).Int(5).Raw(EmbeddedAction())),
       2, 1, 0, 0, "which no entity track has"},
      {"an effect that is an action",
       OBJECT_DATA().Chunk("MOV_FX", 1, BYTES().Int(1).Float(0.0f).Raw(EmbeddedAction())), 0, 0, 0, 0,
       "no class of family 4150"},
      {"a count beyond the chunk", OBJECT_DATA().Chunk("MOV_TOP", 1, BYTES().Int(1000).Int(1).Byte('a')), 0, 0, 0, 0,
       "does not fit the chunk"},
      {"a name of 300 bytes after a good top",
       OBJECT_DATA().Chunk("MOV_TOP", 1,
                           BYTES().Int(2).Int(1).Byte('a').Float(5.0f).Int(300).Raw(longName).Float(1.0f)),
       0, 0, 1, 0, "has a name of 300 bytes"},
      {"a size beyond the chunk",
       OBJECT_DATA().Chunk("MOV_ENT", 1, BYTES().Int(1).Int(TEST_PLAYABLE::CLASS_ID).Int(64).Int(0)), 0, 0, 0, 0,
       "claims 64 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The messages are cleared for each case, since a warning left by an earlier one could
    // otherwise satisfy the Contains check.
    m_failures.Clear();
    // A new movie for each case makes the counts start from zero, so they describe this case's
    // chunks alone.
    MOVIE* movie = ReadMovie(c.data);
    EXPECT_EQ(movie->GetEntityTrackCount(), c.tracks);
    EXPECT_EQ(movie->GetEventCount(), c.events);
    EXPECT_EQ(movie->GetTopCount(), c.tops);
    EXPECT_EQ(movie->GetFxCount(), c.effects);
    EXPECT_TRUE(m_failures.Contains(c.warning));
    // Refused items are reported as warnings only; the failure count has to stay 0 even for the
    // malformed chunks.
    EXPECT_EQ(m_failures.Failures(), 0);
  }
}

TEST_F(MovieDataTest, TopsEffectsGuidAndSettingsComeFromTheirChunks) {
  GUID guid;
  guid.Set(0x12345678, 0x9ABCDEF0, 0x01020304, 0x05060708);
  BYTES guidData;
  // The chunk holds the guid field by field: data1 as an int, data2 and data3 low byte first, then
  // the bytes of data4 in their order. For a data2 of 0x1234 this writes 34 and then 12.
  guidData.Int(static_cast<int32_t>(guid.data1))
      .Byte(guid.data2 & 0xFF)
      .Byte(guid.data2 >> 8)
      .Byte(guid.data3 & 0xFF)
      .Byte(guid.data3 >> 8);
  for (uint8_t byte : guid.data4) guidData.Byte(byte);
  MOVIE* movie = ReadMovie(OBJECT_DATA()
                               .Chunk("MOV_TOP", 1, BYTES().Int(1).Int(3).Raw({'e', 'n', 'd'}).Float(900.0f))
                               .Chunk("MOV_FX", 1, BYTES().Int(1).Float(100.0f).Raw(Embedded(RECORDING_MOVIE_FX::CLASS_ID, RECORDING_MOVIE_FX::Data(200.0f))))
                               .Chunk("MOV_GUID", 1, guidData)
                               .Chunk("MOV_MISC", 2, BYTES().Float(1500.0f).Byte(0)));
  ASSERT_EQ(movie->GetTopCount(), 1);
  EXPECT_STREQ(movie->GetTop(0)->GetName().GetBuffer(), "end");
  // The top's chunk carries a name and a time but no target, so the reader fills in the movie's
  // own id.
  EXPECT_EQ(movie->GetTop(0)->GetTarget(), movie->GetHandle()->GetComId());
  ASSERT_EQ(movie->GetFxCount(), 1);
  EXPECT_FLOAT_EQ(movie->GetFx(0)->GetStart(), 100.0f);
  EXPECT_TRUE(movie->GetScriptGuid() == guid);
  EXPECT_FLOAT_EQ(movie->GetPreloadWindow(), 1500.0f);
  EXPECT_FALSE(movie->IsPreloadOnLoad());
  // The chunks already hold a top at 900 and an effect that ends at 100 + 200 = 300, yet the
  // duration stays 0 until it is computed. The next check then gets the later of the two, 900.
  EXPECT_FLOAT_EQ(movie->GetDuration(), 0.0f) << "the readers leave the duration to the next computation";
  EXPECT_FLOAT_EQ(movie->ComputeDuration(), 900.0f);
  // Version 1 leaves the preload bit as it was.
  MOVIE* other = ReadMovie(OBJECT_DATA().Chunk("MOV_MISC", 1, BYTES().Float(10.0f)));
  EXPECT_TRUE(other->IsPreloadOnLoad());
  EXPECT_FLOAT_EQ(other->GetPreloadWindow(), 10.0f);
}

TEST_F(MovieDataTest, DurationsFollowBitThreeAndRemovals) {
  MOVIE* movie = NewMovie();
  EXPECT_FLOAT_EQ(movie->ComputeDuration(), 0.0f);
  EXPECT_EQ(movie->GetFlags(), MOVIE::DEFAULT_FLAGS);
  // The literal pins the bits behind the constant: 0x1A is 0x10 + 0x08 + 0x02, and 0x08 is bit 3,
  // the one that SetKeepDuration switches. Stored images contain this word, so a change of the
  // defaults has to show up here.
  EXPECT_EQ(movie->GetFlags(), 0x1Au);
  // With bit 3 off, adding a record leaves the duration alone: it stays 0 although the event ends
  // at 100 + 400 = 500.
  movie->SetKeepDuration(false);
  AddRecordedEvent(*movie, "a", 100.0f, 400.0f);
  EXPECT_FLOAT_EQ(movie->GetDuration(), 0.0f);
  movie->SetKeepDuration(true);
  // The start of 200 lies past the stale duration of 0, which forces a computation over the
  // records. The effect ends at 300 but the earlier event at 500, so a result of 300 would mean
  // that only the new record was counted.
  AddRecordedFx(*movie, "fx", 200.0f, 100.0f);
  EXPECT_FLOAT_EQ(movie->GetDuration(), 500.0f) << "a start past the duration recomputes it all";
  movie->AddTop(VYN_STRING("t"), 800.0f);
  EXPECT_FLOAT_EQ(movie->GetDuration(), 800.0f);
  // Removals shrink the duration to the latest end that is left: without the top it falls from 800
  // to the event's 500, and without the event to the effect's 200 + 100 = 300.
  EXPECT_TRUE(movie->RemoveTop(movie->GetTop(0)));
  EXPECT_FLOAT_EQ(movie->GetDuration(), 500.0f);
  EXPECT_NE(movie->RemoveEvent(movie->GetEvent(0)), nullptr);
  EXPECT_FLOAT_EQ(movie->GetDuration(), 300.0f);
  EXPECT_FALSE(movie->RemoveFx(nullptr));
}

// The source gets values of both kinds: settings that a copy must keep, and play positions that it
// must start without. The checks below separate the two groups.
TEST_F(MovieDataTest, ACopyTakesTheRecordsAndSettingsButNotThePlayingState) {
  MOVIE* source = NewMovie();
  AddRecordedEvent(*source, "a", 0.0f, 400.0f);
  AddRecordedFx(*source, "fx", 50.0f, 100.0f);
  source->AddTop(VYN_STRING("top"), 300.0f);
  source->SetStartPosition(200.0f);
  source->SetStopTime(350.0f);
  source->SetPreloadWindow(77.0f);
  source->SetEndCallback(&NoEnd, 5);
  source->SetShowTimecode(true);
  MOVIE copy(*source);
  EXPECT_EQ(copy.GetEntityTrackCount(), source->GetEntityTrackCount());
  ASSERT_EQ(copy.GetEventCount(), 1);
  // The event record is a new one, but its action is the same object as the source's. Whatever
  // changes that action is therefore seen through both movies.
  EXPECT_NE(copy.GetEvent(0), source->GetEvent(0));
  EXPECT_EQ(copy.GetEvent(0)->GetAction().GetHandle(), source->GetEvent(0)->GetAction().GetHandle());
  EXPECT_EQ(copy.GetFxCount(), 1);
  EXPECT_EQ(copy.GetTopCount(), 1);
  EXPECT_EQ(copy.GetKeyMappingCount(), 0) << "the key map is not copied";
  EXPECT_FLOAT_EQ(copy.GetDuration(), 400.0f);
  // The start position and the stop time belong to the playing state, so the copy shows 0 and -1
  // instead of the source's 200 and 350.
  EXPECT_FLOAT_EQ(copy.GetStartPosition(), 0.0f);
  EXPECT_FLOAT_EQ(copy.GetStopTime(), -1.0f);
  EXPECT_FLOAT_EQ(copy.GetPreloadWindow(), 77.0f);
  EXPECT_EQ(copy.GetEndArgument(), 5u);
  EXPECT_TRUE(copy.IsTimecodeShown());
  // Assigning through a reference keeps the compiler from warning about a plain self-assignment.
  // An assignment that dropped its old records before copying would lose the event here.
  MOVIE& self = copy;
  copy = self;
  EXPECT_EQ(copy.GetEventCount(), 1) << "self-assignment does nothing";
}

TEST_F(MovieDataTest, TheHandOverMovesThePlayingStateIndexByIndex) {
  MOVIE* from = NewMovie();
  MOVIE* to = NewMovie();
  // Both movies get the same records in the same order, because the hand-over pairs them by index
  // and not by name or entity.
  for (MOVIE* movie : {from, to}) {
    AddRecordedEvent(*movie, "a", 0.0f, 400.0f);
    AddRecordedEvent(*movie, "b", 300.0f, 400.0f, 2);
    movie->AddTop(VYN_STRING("t"), 100.0f);
  }
  // Two frames bring the time to 200. The event at 0 has then started and the top at 100 has
  // fired, while the event at 300 is still waiting, so both states of an event are handed over.
  PlayNow(*from);
  Frame();
  Frame();
  from->TransferStateTo(*to);
  EXPECT_FLOAT_EQ(to->GetCurrentTime(), 200.0f);
  EXPECT_TRUE(to->IsRunning());
  EXPECT_TRUE(to->GetEvent(0)->IsStarted());
  EXPECT_FALSE(to->GetEvent(1)->IsStarted());
  EXPECT_TRUE(to->GetTop(0)->IsFired());
  // The hand-over has set the second movie running without a start of its own. Stopping the first,
  // clearing the run list, restoring the default flags and taking the recorded calls leaves
  // nothing in play when the test ends.
  from->Stop();
  SINT::ClearRunningMovies();
  to->SetFlags(MOVIE::DEFAULT_FLAGS);
  TakeCalls();
}

TEST_F(MovieDataTest, TheStoredImageRoundTripsThroughADatabank) {
  const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, MOVIE::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetImageSize(), MOVIE::IMAGE_SIZE);
  constexpr int32_t kMovieId = 31;
  GUID guid;
  guid.Set(1, 2, 3, 4);
  // One writer: the vectors' words are relocations it keeps beside the
  // image.
  DATABANK_WRITER writer;
  {
    // The stored movie lives only in this block. It is gone before the databank is loaded, so the
    // values checked later cannot come from it.
    MOVIE stored;
    // The track has no entity, so after loading it can be recognised only by its key.
    stored.AddEntityTrackWithKey(COM_INSTANCE(), COM_ID(-1, 7));
    stored.AddKeyMapping(COM_ID(-1, 7), COM_ID(4006, 12));
    // This top is the movie's only timed record, so it also sets the duration of 1250 that is
    // expected after loading.
    stored.AddTop(VYN_STRING("marker"), 1250.0f);
    stored.SetStartPosition(40.0f);
    stored.SetStopTime(900.0f);
    stored.SetScriptGuid(guid);
    stored.SetPreloadWindow(2500.0f);
    stored.SetDialogAutomatMovie(true);
    stored.SetEndCallback(&NoEnd, 0x12345678u);
    const int32_t index = writer.AddObject(MOVIE::CLASS_ID, kMovieId, &stored);
    ASSERT_GE(index, 0);
    const std::vector<uint8_t>& image = writer.Image(index);
    ASSERT_GE(image.size(), MOVIE::IMAGE_SIZE);
    uint32_t flags = 0;
    std::memcpy(&flags, &image[MOVIE::FLAGS_OFFSET], 4);
    EXPECT_EQ(flags, MOVIE::DEFAULT_FLAGS | MOVIE::FLAG_DIALOG_AUTOMAT);
    // The variable starts at 1 so that the 0 expected below has to come from the image bytes.
    uint32_t callback = 1;
    std::memcpy(&callback, &image[MOVIE::END_CALLBACK_OFFSET], 4);
    EXPECT_EQ(callback, 0u) << "no code address in an image";
  }
  // The database entry has the same class and id but only zero bytes, so values such as the start
  // position of 40 can come only from the databank's image.
  m_database->AddObject(MOVIE::CLASS_ID, kMovieId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  COM_HANDLE* handle = FindHandle(kMovieId, MOVIE::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  auto* loaded = dynamic_cast<MOVIE*>(handle->GetInstance());
  ASSERT_NE(loaded, nullptr);
  EXPECT_FLOAT_EQ(loaded->GetStartPosition(), 40.0f);
  EXPECT_FLOAT_EQ(loaded->GetStopTime(), 900.0f);
  EXPECT_FLOAT_EQ(loaded->GetPreloadWindow(), 2500.0f);
  EXPECT_FLOAT_EQ(loaded->GetDuration(), 1250.0f);
  EXPECT_TRUE(loaded->GetScriptGuid() == guid);
  EXPECT_TRUE(loaded->IsDialogAutomatMovie());
  // The callback and its argument are both dropped, although 0x12345678 was set as the argument. A
  // loaded movie needs its end callback set again.
  EXPECT_EQ(loaded->GetEndCallback(), nullptr);
  EXPECT_EQ(loaded->GetEndArgument(), 0u);
  ASSERT_EQ(loaded->GetEntityTrackCount(), 1);
  EXPECT_EQ(loaded->GetEntityTrack(0)->key, COM_ID(-1, 7));
  ASSERT_EQ(loaded->GetKeyMappingCount(), 1);
  EXPECT_EQ(loaded->GetKeyMappingTo(0), COM_ID(4006, 12));
  ASSERT_EQ(loaded->GetTopCount(), 1);
  EXPECT_STREQ(loaded->GetTop(0)->GetName().GetBuffer(), "marker");
  EXPECT_FLOAT_EQ(loaded->GetTop(0)->GetTime(), 1250.0f);
  // Loading a movie must not enter it in the list of running movies.
  EXPECT_FALSE(SINT::IsRunningMovie(loaded));
}

}  // namespace MOVIE_DATA_TESTS
}  // namespace VYN::TEST
