// Streamed dialogue and dialogue lines: the voice played on OpenAL Soft's
// loopback device with TestKit sound data, the lip and body slaves, pausing,
// stopping, the language a dialogue waits for, "HEADER" and "DLG_CHK", the
// subtitles and preloads of a line, the characters' link and the stored
// images.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "3DEngine/Sources/Behavior/Behaviors/EntityBehaviors/BlendShapeBehaviors.h"
#include "3DEngine/Sources/Behavior/Datas/StreamableBlendShapeAnim/StreamableBlendShapeAnim.h"
#include "3DEngine/Sources/Behavior/Datas/StreamedAnimation/StreamAnimation.h"
#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Interface2D3D/DisplayFont.h"
#include "3DEngine/Sources/Interface2D3D/IhmText.h"
#include "3DEngine/Sources/SceneGraph/Entities/BlendShape/BlendShape.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "3DEngine/Sources/Behavior/AnimNode/AnimNode.h"
#include "3DEngine/Sources/Behavior/AnimNode/AnimNodeStruct.h"
#include "GameLayer/Sources/Character/Character.h"
#include "GameLayer/Sources/Character/CharacterMotionLink.h"
#include "GameLayer/Sources/Dialog/DialogCharacterLink.h"
#include "GameLayer/Sources/Dialog/FlowDialog.h"
#include "GameLayer/Sources/Dialog/ScriptDialog.h"
#include "GameLayer/Sources/GameConfig/GameConfig.h"
#include "GameLayer/Sources/Motion/AnimMix.h"
#include "GameLayer/Sources/ScriptObject/ScriptObject.h"
#include "GameLayer/Sources/Text/ScriptText.h"
#include "KernelCom/Sources/ComBasis/ExecStack.h"
#include "KernelCom/Sources/ComBasis/ScriptWords.h"
#include "KernelCom/Sources/Streaming/PartitionWriter.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Streaming/StreamHandle.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelServ/Sources/Localization/LanguageCodes.h"
#include "KernelServ/Sources/Localization/LocalizationContainer.h"
#include "KernelServ/Sources/Sound/SoundData.h"
#include "KernelServ/Sources/Sound/SoundService.h"
#include "Platform/Sources/Audio.h"
#include "TestKit/Sources/ClassDescriptorsOnce.h"
#include "TestKit/Sources/FakeTime.h"
#include "TestKit/Sources/ObjectData.h"
#include "TestKit/Sources/ScriptMemoryBlock.h"
#include "TestKit/Sources/StoredStreamable.h"

namespace VYN::TEST {
namespace {

using KSERV::SOUND_DATA;
using SINT::FLOW_DIALOG;
using SINT::SCRIPT_DIALOG;
using SINT::SCRIPT_TEXT;

// Samples per second of the stored voices. It sets both the number of bytes written and the rate
// in the sound's header.
constexpr int32_t kRate = 22050;
// SetUp stores each voice's offset table under the voice's id plus one, so 52 and 54 are taken too
// and the two voice ids can't be neighbours.
constexpr int32_t kLongVoiceId = 51;   // 1.0 s, two partitions
constexpr int32_t kShortVoiceId = 53;  // 0.4 s, one partition

// Each byte becomes one 16-bit character, so the text has to be plain ASCII. Empty text leaves the
// string as constructed.
VYN_STRING_UNICODE Wide(const std::string& text) {
  std::vector<char16_t> characters(text.begin(), text.end());
  VYN_STRING_UNICODE out;
  if (!characters.empty()) out.Assign(characters.data(), static_cast<int32_t>(characters.size()));
  return out;
}

// Writes each character's low byte first and then a zero byte, so "Ja" becomes 4A 00 61 00. This
// holds for ASCII only.
std::vector<uint8_t> Utf16(const std::string& text) {
  std::vector<uint8_t> out;
  for (char c : text) {
    out.push_back(static_cast<uint8_t>(c));
    out.push_back(0);
  }
  return out;
}

// Writes a 32-bit length and then the bytes, without a terminator: "GER" is the number 3 followed
// by three bytes. Returning the stream lets callers go on chaining.
BYTES& String(BYTES& bytes, const std::string& text) {
  bytes.Int(static_cast<int32_t>(text.size()));
  for (char c : text) bytes.Byte(static_cast<uint8_t>(c));
  return bytes;
}

// A chunk string alone, or after a float.
std::vector<uint8_t> StringBytes(const std::string& text) {
  BYTES bytes;
  return String(bytes, text).Get();
}
std::vector<uint8_t> FloatThenString(float value, const std::string& text) {
  BYTES bytes;
  bytes.Float(value);
  return String(bytes, text).Get();
}

// The chunks of a SCRIPT_TEXT holding the text.
std::vector<uint8_t> SubtitleObject(const std::string& text) {
  BYTES data;
  // The length in front of the text counts bytes and not characters, so "Ja" is announced as 4.
  data.Int(0).Int(0).Int(static_cast<int32_t>(text.size() * 2)).Raw(Utf16(text)).Int(0);
  data.Float(50.0f).Float(50.0f).Int(-1).Float(100.0f);
  return OBJECT_DATA().Chunk("SCR_TEXT", 1, data.Get()).Get();
}

// A localisation container's chunks ("LOCALIZ" version 2) with one
// embedded subtitle per language (languages without a text get none).
std::vector<uint8_t> ContainerWithSubtitles(const std::vector<std::string>& perLanguage) {
  BYTES data;
  // Languages are written in index order, and perLanguage must have an entry for each of them,
  // since it is indexed without a check.
  data.Int(LANGUAGE_COUNT);
  for (int32_t i = 0; i < LANGUAGE_COUNT; ++i) {
    String(data, GetLanguageCode(i).GetBuffer());
    data.Int(0);  // no texts
    const std::string& text = perLanguage[static_cast<size_t>(i)];
    // An empty text writes an object count of zero, which is how the tests make a container that
    // lacks one language's subtitle.
    if (text.empty()) {
      data.Int(0);
      continue;
    }
    data.Int(1);
    String(data, "SubtitleKey");
    const std::vector<uint8_t> object = SubtitleObject(text);
    // The class id and the object's size in bytes come before the object itself. The size must
    // match the bytes that follow, or the next language would be read from the wrong place.
    data.Byte(1).Byte(0).Int(SCRIPT_TEXT::CLASS_ID).Int(static_cast<int32_t>(object.size())).Raw(object);
  }
  return OBJECT_DATA().Chunk("LOCALIZ", 2, data.Get()).Get();
}

// Fixture for dialogues and lines with a sound service on the loopback device, a fixed time and
// two stored voices. Objects made through New or Keep are held until TearDown, so tests can use
// raw pointers to them.
class DialogTest : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    InitAllClassDescriptorsOnce();
    FAKE_TIME::Install(0.0f)->UpdateAt(0.0f);
    PLATFORM::AUDIO_DEVICE::SetLoopbackMode(true, 44100);
    // Loopback mode is switched on first and any existing service is destroyed, so that the
    // Instance call below builds a new one on the loopback device.
    SOUND_SERVICE::Destroy();
    // The device may fail to open on some machines. Tests that play sound look at this flag and
    // skip, the others run regardless.
    m_hasSound = SOUND_SERVICE::Instance()->GetSoundManager() != nullptr;
    // The text language is shared by the whole program. It is saved here and put back in TearDown,
    // so a test may switch it freely.
    m_language = GetTextLanguage();
    SetTextLanguage(VYN_STRING("ENG"));
    StoreSound(kLongVoiceId, kLongVoiceId + 1, 1.0f, 2);
    StoreSound(kShortVoiceId, kShortVoiceId + 1, 0.4f, 1);
    SCRIPT_TEXT::ClearShownTexts();
    // Notes whether a configuration existed without making one, so that TearDown deletes only one
    // that a test brought into being.
    m_hadGameConfig = SINT::GAME_CONFIG::GetInstancePointer() != nullptr;
  }
  void TearDown() override {
    SCRIPT_TEXT::ClearShownTexts();
    // The lines' tests make the configuration for its fonts: it goes with
    // them, so that the next test finds the program's start state.
    if (!m_hadGameConfig) SINT::GAME_CONFIG::DeleteInstance();
    // The test's objects are released while the sound service still exists, because dialogues may
    // still hold voices. The service goes before loopback mode is switched off.
    m_objects.clear();
    SOUND_SERVICE::Destroy();
    PLATFORM::AUDIO_DEVICE::SetLoopbackMode(false);
    SetTextLanguage(m_language);
    UnloadEverything();
    // The stored voices belong to this test's databank. Their handles are dropped from the class
    // descriptors before that databank is torn down.
    DropClassHandles(SOUND_DATA::GetClassDescriptor());
    DropClassHandles(KSERV::SOUND_OFFSET::GetClassDescriptor());
    DISPLAY_MANAGER::Destroy();
    DATABANK_TEST::TearDown();
  }

  bool m_hadGameConfig = false;

  // A mono 16-bit PCM sound of the length, in that many partitions.
  void StoreSound(int32_t objectId, int32_t tableId, float seconds, int32_t partitions) {
    KCOM::PARTITION_WRITER writer;
    const float part = seconds / static_cast<float>(partitions);
    // Samples are cut to a whole number before doubling, so the byte count stays even. For 1.0 s
    // in two partitions: 0.5 x 22050 = 11025 samples, 22050 bytes each. The 0.4 s voice has 8820
    // samples in 17640 bytes.
    const int32_t bytes = static_cast<int32_t>(part * kRate) * 2;
    for (int32_t p = 0; p < partitions; ++p) {
      std::vector<uint8_t> pcm(static_cast<size_t>(bytes));
      for (int32_t i = 0; i + 1 < bytes; i += 2) {
        // Here i is a byte offset that moves two at a time, one sample per step. The sine begins
        // anew in each partition, which doesn't matter since no test looks at the samples.
        const int16_t v = static_cast<int16_t>(8000.0 * std::sin(i * 0.05));
        std::memcpy(&pcm[static_cast<size_t>(i)], &v, 2);
      }
      // Each partition covers its own stretch of time without gaps: for the long voice 0 to 0.5 s
      // and 0.5 to 1.0 s.
      writer.AddPartitionStream(part * static_cast<float>(p), part * static_cast<float>(p + 1))
          ->PutBytes(pcm.data(), bytes);
    }
    // The header gives the total over all partitions, then the rate and the sample width in bits.
    // These have to agree with the samples written above.
    STORED_STREAMABLE object{SOUND_DATA::CLASS_ID, objectId, KSERV::SOUND_OFFSET::CLASS_ID, tableId, seconds, part,
                             "HEADER", BYTES().Int(0).Int(bytes * partitions).Byte(0).Int(kRate).Int(16).Get()};
    ASSERT_TRUE(StoreWrittenStreamable(*m_database, writer, object));
  }

  // Stores a copy of the reference and returns one, so that a call can be used inside a larger
  // expression.
  COM_INSTANCE Keep(const COM_INSTANCE& object) {
    m_objects.push_back(object);
    return object;
  }
  COM_INSTANCE New(int32_t classId) {
    COM_INSTANCE object;
    EXPECT_TRUE(object.CreateNew(classId, VYN_STRING("")));
    return Keep(object);
  }
  // A dialogue whose slaves are the voice and the given classes (new
  // objects).
  FLOW_DIALOG* NewDialogue(int32_t voiceId, const std::vector<int32_t>& slaveClasses, COM_INSTANCE* reference) {
    *reference = New(FLOW_DIALOG::CLASS_ID);
    FLOW_DIALOG* dialogue = FLOW_DIALOG::From(*reference);
    if (dialogue == nullptr) return nullptr;
    // A voice is always added first, so it is slave 0 and the listed classes follow from 1. With
    // voice id 0 there is no voice and the listed classes start at 0.
    if (voiceId != 0) dialogue->AddSlave(COM_INSTANCE(SOUND_DATA::CLASS_ID, voiceId));
    for (int32_t classId : slaveClasses) dialogue->AddSlave(New(classId));
    return dialogue;
  }
  // A script object whose node carries a blend shape.
  COM_INSTANCE NewSpeaker() {
    COM_INSTANCE speaker = New(SINT::SCRIPT_OBJECT::CLASS_ID);
    COM_INSTANCE node = Keep(COM_INSTANCE(M3D::NODE::GetClassDescriptor()->CreateInstance()));
    // The blend shape is what the lip animation moves. The node gets it before the script object
    // gets the node, so the speaker is complete when it is returned.
    M3D::NODE::From(node)->SetEntityReference(
        Keep(COM_INSTANCE(M3D::BLEND_SHAPE::GetClassDescriptor()->CreateInstance())));
    dynamic_cast<SINT::SCRIPT_ENTITY_ABC*>(speaker.GetCommunicatorNoArgs())->SetNodeReference(node);
    return speaker;
  }

  // Keeps objects alive for the length of the test. Dialogue and line pointers in the tests are
  // only valid because of it.
  std::vector<COM_INSTANCE> m_objects;
  bool m_hasSound = false;
  VYN_STRING m_language;
};

// ---------------------------------------------------------------- streamed dialogue

TEST_F(DialogTest, TheLastSlaveOfEachKindIsTheLipOrTheBodyAnimation) {
  COM_INSTANCE reference;
  // The slaves become 0 voice, 1 blend shape, 2 body, 3 blend shape, 4 second sound. The search
  // must pick 3 over 1 for the lips and must not be misled by the sound that comes last.
  FLOW_DIALOG* dialogue = NewDialogue(kLongVoiceId,
                                      {M3D::STREAMABLE_BLEND_SHAPE_ANIM::CLASS_ID, M3D::STREAM_ANIMATION::CLASS_ID,
                                       M3D::STREAMABLE_BLEND_SHAPE_ANIM::CLASS_ID, SOUND_DATA::CLASS_ID},
                                      &reference);
  ASSERT_NE(dialogue, nullptr);
  EXPECT_EQ(dialogue->GetLanguage(), VYN_STRING("ENG")) << "the current text language";
  EXPECT_EQ(dialogue->FindLipAnimation(), *dialogue->GetSlaveHandle(3)) << "the later blend-shape slave";
  EXPECT_EQ(dialogue->FindBodyAnimation(), *dialogue->GetSlaveHandle(2));
  COM_INSTANCE none;
  FLOW_DIALOG* empty = NewDialogue(0, {}, &none);
  // Play answers 0 when it started nothing. The tests below expect 1 when the voice was started.
  EXPECT_EQ(empty->Play(false, false, true, 127), 0) << "no slaves: nothing plays";
  EXPECT_FALSE(empty->IsPlaying());
}

TEST_F(DialogTest, AShortVoiceStartsTheLipsWithoutBlendIn) {
  if (!m_hasSound) GTEST_SKIP() << "OpenAL Soft's loopback device did not open";
  struct CASE {
    int32_t voice;
    bool blendIn;
  };
  // Of the two stored voices, 0.4 s is short enough to start the lips at once, while 1.0 s blends
  // them in.
  for (const CASE c : {CASE{kShortVoiceId, false}, CASE{kLongVoiceId, true}}) {
    COM_INSTANCE reference;
    FLOW_DIALOG* dialogue = NewDialogue(
        c.voice, {M3D::STREAMABLE_BLEND_SHAPE_ANIM::CLASS_ID, M3D::STREAMABLE_BLEND_SHAPE_ANIM::CLASS_ID}, &reference);
    // The lips need a target. With a speaker whose node carries a blend shape, Play sets up a lip
    // behaviour, and without a speaker there is none.
    dialogue->SetSpeaker(NewSpeaker());
    EXPECT_EQ(dialogue->Play(false, false, true, 100), 1);
    ASSERT_NE(dialogue->LoadedVoice(), nullptr);
    EXPECT_TRUE(dialogue->LoadedVoice()->IsGroup1());
    EXPECT_TRUE(dialogue->IsPlaying());
    M3D::BLEND_SHAPE_ANIMATION* lips = dialogue->GetLipBehaviour();
    ASSERT_NE(lips, nullptr) << c.voice;
    EXPECT_EQ(dialogue->GetLipBlendIn(), c.blendIn) << c.voice;
    ASSERT_NE(lips->GetStreamHandle(), nullptr);
    EXPECT_TRUE(lips->GetStreamHandle()->IsSlaved());
    // The argument true stops the voice as well, so afterwards neither the lips nor the dialogue
    // are active.
    dialogue->Stop(true);
    EXPECT_EQ(dialogue->GetLipBehaviour(), nullptr) << "the lips are handed back";
    EXPECT_FALSE(dialogue->IsPlaying());
  }
}

TEST_F(DialogTest, PausingHoldsTheVoiceAndTheAnimationsSlavedToIt) {
  if (!m_hasSound) GTEST_SKIP() << "OpenAL Soft's loopback device did not open";
  COM_INSTANCE reference;
  FLOW_DIALOG* dialogue = NewDialogue(kLongVoiceId, {M3D::STREAMABLE_BLEND_SHAPE_ANIM::CLASS_ID}, &reference);
  dialogue->SetSpeaker(NewSpeaker());
  ASSERT_EQ(dialogue->Play(false, false, true, 100), 1);
  KCORE::STREAM_HANDLE* voice = dialogue->GetVoiceStream();
  ASSERT_NE(voice, nullptr) << "a voice of two partitions streams";
  KCORE::STREAM_HANDLE* lips = dialogue->GetLipBehaviour()->GetStreamHandle();
  ASSERT_TRUE(voice->HasChild(lips)) << "the lips take their time from the voice";
  // Moving the voice's cursor by hand stands in for playing time. The lips must follow to the same
  // 0.25 because they are its child.
  voice->SetTime(0.25f);
  EXPECT_FLOAT_EQ(lips->GetTime(), 0.25f);
  // Called by method number, the way a script reaches it, so the table entry is tested together
  // with the method.
  reference.CallMethod(FLOW_DIALOG::METHOD_PAUSE, nullptr, nullptr);
  EXPECT_TRUE(dialogue->IsPaused());
  EXPECT_TRUE(voice->IsPaused()) << "the voice's cursor stands, and its children with it";
  EXPECT_FLOAT_EQ(lips->GetTime(), 0.25f);
  reference.CallMethod(FLOW_DIALOG::METHOD_RESUME, nullptr, nullptr);
  EXPECT_FALSE(dialogue->IsPaused());
  EXPECT_TRUE(dialogue->IsPlaying());
  // Stopping without the voice hands the lips back: the voice's cursor no
  // longer reaches them.
  dialogue->Stop(false);
  EXPECT_EQ(voice->GetChildCount(), 0);
  // Moves the cursor once more after the lips were let go. If they were still linked, this would
  // reach a stream the dialogue no longer uses.
  voice->SetTime(0.5f);
  EXPECT_TRUE(dialogue->IsPlaying()) << "the voice goes on";
  dialogue->Stop(true);
  EXPECT_FALSE(dialogue->IsPlaying());
}

TEST_F(DialogTest, TheBodyPlaysAsAMixOnTheSpeakerSlavedToTheVoice) {
  if (!m_hasSound) GTEST_SKIP() << "OpenAL Soft's loopback device did not open";
  COM_INSTANCE reference;
  FLOW_DIALOG* dialogue = NewDialogue(kLongVoiceId, {M3D::STREAM_ANIMATION::CLASS_ID}, &reference);
  COM_INSTANCE speaker = NewSpeaker();
  dialogue->SetSpeaker(speaker);
  ASSERT_EQ(dialogue->Play(true, false, true, 100), 1);
  // The body is not played directly: Play wraps the stored animation in a mix, and that mix is
  // what GetBodyAnimation returns.
  SINT::ANIM_MIX* mix = SINT::ANIM_MIX::From(dialogue->GetBodyAnimation());
  ASSERT_NE(mix, nullptr);
  EXPECT_EQ(mix->GetAnimation(), dialogue->FindBodyAnimation());
  EXPECT_TRUE(mix->GetFlagA());
  EXPECT_FALSE(mix->GetFlagB());
  EXPECT_FALSE(mix->GetFlagD());
  EXPECT_FALSE(mix->GetHoldFlag());
  EXPECT_FALSE(mix->GetPlayer().IsNull()) << "the speaker plays the mix";
  // The cursor may be missing, and then these checks are passed over. When there is one, it must
  // take its time from the voice as the lips do.
  if (KCORE::STREAM_HANDLE* cursor = mix->GetStreamCursor()) {
    EXPECT_TRUE(cursor->IsSlaved());
    EXPECT_TRUE(dialogue->GetVoiceStream()->HasChild(cursor));
  }
  dialogue->Stop(true);
  // Both the mix and the voice stream have to be let go, so that the next Play starts from
  // nothing.
  EXPECT_TRUE(dialogue->GetBodyAnimation().IsNull()) << "the body animation goes with the stop";
  EXPECT_EQ(dialogue->GetVoiceStream(), nullptr);
}

// A character speaks with its whole body: the mix plays in its node's
// container as its mix animation, its mixing on while the line plays and
// off once it stops.
TEST_F(DialogTest, ACharacterPlaysTheBodyAsAWholeBodyMixWhileTheLinePlays) {
  if (!m_hasSound) GTEST_SKIP() << "OpenAL Soft's loopback device did not open";
  COM_INSTANCE reference;
  FLOW_DIALOG* dialogue = NewDialogue(kLongVoiceId, {M3D::STREAM_ANIMATION::CLASS_ID}, &reference);
  const COM_INSTANCE speaker = New(SINT::CHARACTER::CLASS_ID);
  SINT::CHARACTER* character = SINT::CHARACTER::From(speaker);
  ASSERT_NE(character, nullptr);
  ASSERT_NE(character->GetNode(), nullptr);
  dialogue->SetSpeaker(speaker);
  // Both values of Play's third argument must give the same whole-body mix. The second round also
  // shows that a stopped dialogue can play again on the same character.
  for (const bool c : {true, false}) {
    SCOPED_TRACE(c);
    ASSERT_EQ(dialogue->Play(true, false, c, 100), 1);
    SINT::ANIM_MIX* mix = SINT::ANIM_MIX::From(dialogue->GetBodyAnimation());
    ASSERT_NE(mix, nullptr);
    // A copy of the reference, so the character's mix node can be compared with it and its run
    // state looked up through it.
    const COM_INSTANCE player = mix->GetPlayer();
    ASSERT_FALSE(player.IsNull());
    EXPECT_TRUE(character->IsMixingEnabled());
    EXPECT_EQ(character->GetMixAnimationNode(), player);
    M3D::ANIM_NODE_STRUCT* run = M3D::ANIM_NODE::GetAnimNodeStruct(&player);
    ASSERT_NE(run, nullptr);
    EXPECT_TRUE(run->GetStatus().Has(M3D::ANIM_STATUS::INTERRUPT)) << "the whole body's mix";
    dialogue->Stop(true);
    // Stop has to undo what Play did to the character: if mixing stayed on or the node stayed set,
    // the character would keep them after the line ended.
    EXPECT_FALSE(character->IsMixingEnabled());
    EXPECT_TRUE(character->GetMixAnimationNode().IsNull());
    EXPECT_TRUE(dialogue->GetBodyAnimation().IsNull());
  }
}

TEST_F(DialogTest, StopWithTheVoiceStopsAVoiceWithoutSpeaker) {
  if (!m_hasSound) GTEST_SKIP() << "OpenAL Soft's loopback device did not open";
  COM_INSTANCE reference;
  FLOW_DIALOG* dialogue = NewDialogue(kLongVoiceId, {M3D::STREAMABLE_BLEND_SHAPE_ANIM::CLASS_ID}, &reference);
  EXEC_STACK nobody;
  // An empty speaker handed over as a script argument. The voice must still play, only the lips
  // have nobody to move.
  nobody.PushComInstance(COM_INSTANCE());
  reference.CallMethod(FLOW_DIALOG::METHOD_PLAY_ON, nobody.GetData(), nullptr);
  ASSERT_TRUE(dialogue->IsPlaying()) << "the voice plays alone";
  EXPECT_EQ(dialogue->GetLipBehaviour(), nullptr);
  // Without animations, a stop that spares the voice has nothing left to do, so the dialogue still
  // counts as playing.
  dialogue->Stop(false);
  EXPECT_TRUE(dialogue->IsPlaying()) << "without the voice nothing stops";
  reference.CallMethod(FLOW_DIALOG::METHOD_STOP_SCRIPT, nullptr, nullptr);
  EXPECT_FALSE(dialogue->IsPlaying());
  // Asks the sound itself about this one playback by its id, so the test doesn't rely on the
  // dialogue's own flag alone.
  EXPECT_FALSE(dialogue->LoadedVoice()->IsPlaying(dialogue->GetPlayId()));
}

TEST_F(DialogTest, TheHeaderGivesTheLanguage) {
  struct CASE {
    const char* name;
    std::vector<uint8_t> chunk;
    const char* language;
  };
  // A new dialogue starts with the text language, "ENG". A refused chunk must leave that in place,
  // while an empty code is accepted and replaces it. The last two break off early: four bytes
  // announced and two present, then only two bytes of the length itself.
  const CASE cases[] = {
      {"a code", StringBytes("GER"), "GER"},
      {"an empty code", BYTES().Int(0).Get(), ""},
      {"over 255 bytes", BYTES().Int(256).Raw(std::vector<uint8_t>(256, 'a')).Get(), "ENG"},
      {"cut short", BYTES().Int(4).Raw({'F', 'R'}).Get(), "ENG"},
      {"no length", BYTES().Raw({1, 0}).Get(), "ENG"},
  };
  for (const CASE& c : cases) {
    COM_INSTANCE reference;
    FLOW_DIALOG* dialogue = NewDialogue(0, {}, &reference);
    // The stream takes a pointer to changeable bytes, hence the cast. The chunk is only read from
    // here.
    KCORE::MEM_STREAM stream(const_cast<uint8_t*>(c.chunk.data()), static_cast<int32_t>(c.chunk.size()));
    FLOW_DIALOG::ReadHeaderChunk(&stream, static_cast<KCOM::COMMUNICATOR*>(dialogue));
    EXPECT_EQ(dialogue->GetLanguage(), VYN_STRING(c.language)) << c.name;
  }
}

TEST_F(DialogTest, ADialogueOfAnotherLanguageWaitsForItsLanguage) {
  // Stored with a voice slave, loaded while the text language is another:
  // nothing is resolved and the handle stays loaded; once the language is
  // its own, the next preload resolves it.
  const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, FLOW_DIALOG::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetImageSize(), FLOW_DIALOG::IMAGE_SIZE);
  const KCORE::IMAGE_LAYOUT* offsets =
      KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, SINT::FLOW_DIALOG_OFFSET::CLASS_ID);
  ASSERT_NE(offsets, nullptr);
  constexpr int32_t kDialogueId = 91;
  DATABANK_WRITER writer;
  {
    // Lives on the stack without a handle, just long enough to be written. The block ends before
    // loading, so the dialogue found later comes from the databank.
    FLOW_DIALOG dialogue(FLOW_DIALOG::GetClassDescriptor(), nullptr);
    dialogue.SetLanguage(VYN_STRING("GER"));
    dialogue.AddSlave(COM_INSTANCE(m_database->CreateObjectHandle(SOUND_DATA::CLASS_ID, kLongVoiceId,
                                                                   EmptyVynString(), SOUND_DATA::GetClassDescriptor())));
    const int32_t object = writer.AddObject(FLOW_DIALOG::CLASS_ID, kDialogueId, &dialogue);
    ASSERT_GE(object, 0);
    const std::vector<uint8_t>& image = writer.Image(object);
    int32_t word = 0;
    // The language string's second word in the image is its length, 3 for "GER".
    std::memcpy(&word, &image[FLOW_DIALOG::LANGUAGE_OFFSET + 4], 4);
    EXPECT_EQ(word, 3);
    // The temporary dialogue lets go of its slave handles before it is destroyed.
    dialogue.ClearStreamData();
  }
  m_database->AddObject(FLOW_DIALOG::CLASS_ID, kDialogueId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  COM_HANDLE* handle = FindHandle(kDialogueId, FLOW_DIALOG::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  auto* dialogue = dynamic_cast<FLOW_DIALOG*>(handle->GetInstance());
  ASSERT_NE(dialogue, nullptr);
  EXPECT_EQ(dialogue->GetLanguage(), VYN_STRING("GER"));
  // The text language is still "ENG" here and the stored one is "GER", so the slave stays
  // unresolved although the object itself has been loaded.
  EXPECT_FALSE(dialogue->AreReferencesResolved());
  EXPECT_TRUE(handle->IsLoaded()) << "the handle keeps its loaded flag";
  EXPECT_EQ(dialogue->Play(false, false, true, 100), 0) << "nothing plays in another language";
  EXPECT_EQ(dialogue->LoadedVoice(), nullptr);
  // Changing the language alone resolves nothing. The Preload that follows notices the match and
  // links the slave.
  SetTextLanguage(VYN_STRING("GER"));
  dialogue->Preload(0, false);
  EXPECT_TRUE(dialogue->AreReferencesResolved());
  ASSERT_EQ(dialogue->GetSlaveCount(), 1);
  ASSERT_NE(dialogue->GetSlaveHandle(0)->GetHandle(), nullptr);
  // The resolved slave must lead to the stored long voice, which shows that the id survived the
  // trip through the image.
  EXPECT_EQ(dialogue->GetSlaveHandle(0)->GetHandle()->GetObjectId(), kLongVoiceId);
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(DialogTest, TheOffsetTableRoundTripsThroughADatabank) {
  constexpr int32_t kTableId = 95;
  DATABANK_WRITER writer;
  {
    SINT::FLOW_DIALOG_OFFSET table(SINT::FLOW_DIALOG_OFFSET::GetClassDescriptor(), nullptr);
    // There is one offset more than there are sizes: three offsets bound two partitions. Sizes are
    // kept separately and not worked out from the offsets, since partition 1 spans 2048 bytes but
    // holds 900.
    ASSERT_TRUE(table.SetTable({0, 2048, 4096}, {2000, 900}));
    ASSERT_GE(writer.AddObject(SINT::FLOW_DIALOG_OFFSET::CLASS_ID, kTableId, &table), 0);
  }
  m_database->AddObject(SINT::FLOW_DIALOG_OFFSET::CLASS_ID, kTableId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  COM_HANDLE* handle = FindHandle(kTableId, SINT::FLOW_DIALOG_OFFSET::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  auto* table = dynamic_cast<SINT::FLOW_DIALOG_OFFSET*>(handle->GetInstance());
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->GetPartitionCount(), 2);
  EXPECT_EQ(table->GetOffset(1), 2048);
  EXPECT_EQ(table->GetPartitionSize(1), 900);
}

// ---------------------------------------------------------------- dialogue lines

TEST_F(DialogTest, DialogueLineChunkVersions) {
  // Version 2 works out the duration from the longest text over all languages at 50 ms a
  // character, with a floor of 500 ms. "Guten Abend" has 11 characters, which gives 550 and stays
  // above the floor.
  std::vector<std::string> six(LANGUAGE_COUNT, "Salut");
  six[1] = "Hello!";  // the longest has 6 characters: 300 ms, raised to 500
  std::vector<std::string> eleven(LANGUAGE_COUNT, "Hi");
  eleven[2] = "Guten Abend";  // 550 ms
  std::vector<std::string> missing(LANGUAGE_COUNT, "Hi");
  // One language without a subtitle is enough to stop version 2 from measuring. The chunk is still
  // accepted and its container kept, but the duration stays 0 and the line stays in direct mode.
  missing[4] = "";
  // Wraps a container the way a line chunk embeds one: class id, size in bytes, then the object.
  const auto embedded = [](const std::vector<std::string>& texts) {
    const std::vector<uint8_t> container = ContainerWithSubtitles(texts);
    return BYTES()
        .Int(KSERV::LOCALIZATION_CONTAINER::CLASS_ID)
        .Int(static_cast<int32_t>(container.size()))
        .Raw(container)
        .Get();
  };
  struct CASE {
    const char* name;
    int32_t version;
    std::vector<uint8_t> chunk;
    float duration;
    bool direct;
    bool ownTexts;
  };
  // Only version 2 measures texts. Version 3 reuses the container with the missing subtitle to
  // show that its stored duration counts regardless, and version 4 brings a duration and a key but
  // no container.
  const CASE cases[] = {
      {"version 2: at least 500 ms", 2, embedded(six), 500.0f, false, true},
      {"version 2: 50 ms a character", 2, embedded(eleven), 550.0f, false, true},
      {"version 2 with a subtitle missing: unchanged", 2, embedded(missing), 0.0f, true, true},
      {"version 3: the duration as read", 3, BYTES().Raw(embedded(missing)).Float(1250.0f).Get(), 1250.0f, false,
       true},
      {"version 4: direct", 4, FloatThenString(800.0f, "line_12"), 800.0f, true, false},
      {"version 1: an empty table", 1, BYTES().Int(0).Get(), 0.0f, false, true},
  };
  for (const CASE& c : cases) {
    COM_INSTANCE reference = New(SCRIPT_DIALOG::CLASS_ID);
    SCRIPT_DIALOG* line = SCRIPT_DIALOG::From(reference);
    ASSERT_NE(line, nullptr);
    // Checked before reading, so that a false afterwards is known to come from the chunk.
    EXPECT_TRUE(line->IsDirectMode()) << "a new line is in direct mode";
    KCORE::MEM_STREAM stream(const_cast<uint8_t*>(c.chunk.data()), static_cast<int32_t>(c.chunk.size()));
    EXPECT_TRUE(line->ReadChunk(stream, c.version)) << c.name;
    EXPECT_FLOAT_EQ(line->GetSubtitleDuration(), c.duration) << c.name;
    EXPECT_EQ(line->IsDirectMode(), c.direct) << c.name;
    EXPECT_EQ(!line->GetTexts().IsNull(), c.ownTexts) << c.name;
  }
}

TEST_F(DialogTest, VersionOneBuildsTheTableAndRefusesOtherClasses) {
  constexpr int32_t kStoredDialogueId = 61;
  // Enters the dialogue in the databank, so that the reference in the "GER" entry names a stored
  // object.
  m_database->AddObject(FLOW_DIALOG::CLASS_ID, kStoredDialogueId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE reference = New(SCRIPT_DIALOG::CLASS_ID);
  SCRIPT_DIALOG* line = SCRIPT_DIALOG::From(reference);
  const std::vector<uint8_t> subtitle = SubtitleObject("Ja");
  BYTES data;
  // Three entries follow: a proper one for "GER", one with an empty code, and one for "ENG" with
  // its classes swapped.
  data.Int(3);
  String(data, "GER").Int(FLOW_DIALOG::CLASS_ID).Int(kStoredDialogueId);
  data.Int(SCRIPT_TEXT::CLASS_ID).Int(static_cast<int32_t>(subtitle.size())).Raw(subtitle);
  // Nothing else is written for this entry. If the reader expected its dialogue and subtitle too,
  // it would eat into the "ENG" entry and misread the rest.
  String(data, "");  // an empty code ends its entry
  // A reference and an object of the wrong classes are passed over.
  String(data, "ENG").Int(SCRIPT_TEXT::CLASS_ID).Int(5);
  data.Int(FLOW_DIALOG::CLASS_ID).Int(static_cast<int32_t>(subtitle.size())).Raw(subtitle);
  KCORE::MEM_STREAM stream(const_cast<uint8_t*>(data.Get().data()), static_cast<int32_t>(data.Get().size()));
  ASSERT_TRUE(line->ReadChunk(stream, 1));
  EXPECT_FALSE(line->IsDirectMode());
  auto* texts = dynamic_cast<KSERV::LOCALIZATION_CONTAINER*>(line->GetTexts().GetCommunicatorNoArgs());
  ASSERT_NE(texts, nullptr);
  COM_ID id;
  texts->GetObjectId(VYN_STRING("GER"), SCRIPT_DIALOG::GetDialogueKey(), id);
  EXPECT_EQ(id, COM_ID(FLOW_DIALOG::CLASS_ID, kStoredDialogueId));
  VYN_STRING_UNICODE text;
  // The empty reference means that no other text container is handed over, so the subtitle must
  // come from the table just built.
  line->GetSubtitleText(VYN_STRING("GER"), COM_INSTANCE(), text);
  EXPECT_EQ(text.ToString(), VYN_STRING("Ja"));
  COM_INSTANCE object;
  // Both "ENG" places have to stay empty: a subtitle class was given where a dialogue belongs, and
  // a dialogue class where a subtitle belongs.
  texts->GetObject(VYN_STRING("ENG"), SCRIPT_DIALOG::GetDialogueKey(), object);
  EXPECT_TRUE(object.IsNull());
  texts->GetObject(VYN_STRING("ENG"), SCRIPT_DIALOG::GetSubtitleKey(), object);
  EXPECT_TRUE(object.IsNull());
  // The wrong class is reported as a failure message, yet ReadChunk still returns true because the
  // rest of the table is usable.
  EXPECT_TRUE(m_failures.Contains("no streamed dialogue"));
}

TEST_F(DialogTest, ABadLineChunkChangesNothing) {
  struct CASE {
    const char* name;
    int32_t version;
    std::vector<uint8_t> chunk;
  };
  // Several cases fail only after a valid part: the bad keys come after a readable duration of
  // 1.0. The line may therefore store nothing until the whole chunk has been read.
  const CASE cases[] = {
      {"a key over 255 bytes", 4, BYTES().Float(1.0f).Int(256).Raw(std::vector<uint8_t>(256, 'k')).Get()},
      {"a key cut short", 4, BYTES().Float(1.0f).Int(8).Raw({'a'}).Get()},
      {"an entry count beyond the bytes", 1, BYTES().Int(1000).Get()},
      {"a language over 255 bytes", 1, BYTES().Int(1).Int(300).Raw(std::vector<uint8_t>(300, 'x')).Get()},
      {"a container larger than the chunk", 3, BYTES().Int(KSERV::LOCALIZATION_CONTAINER::CLASS_ID).Int(99).Get()},
      {"no duration after the container", 3, BYTES().Int(0).Get()},
  };
  for (const CASE& c : cases) {
    COM_INSTANCE reference = New(SCRIPT_DIALOG::CLASS_ID);
    SCRIPT_DIALOG* line = SCRIPT_DIALOG::From(reference);
    // Gives the line values that no case contains, so that even a partial write would show up in
    // the checks below.
    line->SetSubtitleDuration(42.0f);
    line->SetDirectKey(VYN_STRING("kept"));
    KCORE::MEM_STREAM stream(const_cast<uint8_t*>(c.chunk.data()), static_cast<int32_t>(c.chunk.size()));
    EXPECT_FALSE(line->ReadChunk(stream, c.version)) << c.name;
    EXPECT_EQ(line->GetSubtitleDuration(), 42.0f) << c.name;
    EXPECT_EQ(line->GetDirectKey(), VYN_STRING("kept")) << c.name;
    EXPECT_TRUE(line->IsDirectMode()) << c.name;
    EXPECT_TRUE(line->GetTexts().IsNull()) << c.name;
  }
}

TEST_F(DialogTest, ALinePlaysItsDialogueAndShowsItsSubtitle) {
  if (!m_hasSound) GTEST_SKIP() << "OpenAL Soft's loopback device did not open";
  // A font is set up first, since the subtitle is made with the configuration's font.
  COM_INSTANCE font = New(M3D::DISPLAY_FONT::CLASS_ID);
  SINT::GAME_CONFIG::Instance()->SetFontA(font);
  COM_INSTANCE dialogueReference;
  FLOW_DIALOG* dialogue = NewDialogue(kLongVoiceId, {}, &dialogueReference);
  std::vector<std::string> texts(LANGUAGE_COUNT, "Short.");
  // Index 1 is "ENG", the language the line is played in below. Its text is the longest, so it
  // also decides the duration.
  texts[1] = "The line in English.";
  const std::vector<uint8_t> container = ContainerWithSubtitles(texts);
  const std::vector<uint8_t> chunk =
      BYTES().Int(KSERV::LOCALIZATION_CONTAINER::CLASS_ID).Int(static_cast<int32_t>(container.size())).Raw(container);
  COM_INSTANCE reference = New(SCRIPT_DIALOG::CLASS_ID);
  SCRIPT_DIALOG* line = SCRIPT_DIALOG::From(reference);
  KCORE::MEM_STREAM stream(const_cast<uint8_t*>(chunk.data()), static_cast<int32_t>(chunk.size()));
  ASSERT_TRUE(line->ReadChunk(stream, 2));
  // "The line in English." has 20 characters, and 20 x 50 ms = 1000 ms, above the 500 ms floor.
  EXPECT_FLOAT_EQ(line->GetSubtitleDuration(), 1000.0f);
  // The stored container holds subtitles only: the dialogue's entry is
  // added before it is set.
  dynamic_cast<KSERV::LOCALIZATION_CONTAINER*>(line->GetTexts().GetCommunicatorNoArgs())
      ->AddObjectToAllLanguages(SCRIPT_DIALOG::GetDialogueKey());
  // Sets the dialogue for one language only. Its key must already exist in the container, which is
  // why it was added to all languages just before.
  line->SetDialogue(VYN_STRING("ENG"), dialogueReference);
  COM_INSTANCE speaker = NewSpeaker();

  // The first argument is the speaker. It is empty here, and the line must then start neither the
  // voice nor the subtitle.
  line->Play(COM_INSTANCE(), COM_INSTANCE(), VYN_STRING("ENG"), VYN_STRING("ENG"), COM_INSTANCE(), false, false, true,
             100);
  EXPECT_FALSE(line->IsPlaying()) << "no speaker, nothing";

  // Through the characters' link, with the argument words a dialogue action
  // hands over.
  // The strings live in the engine's heap, below 4 GB, as the words need,
  // handed over as script memory as the dialogue action hands them.
  const auto english = std::make_unique<VYN_STRING>("ENG");
  const SCRIPT_MEMORY_BLOCK handed(english.get(), sizeof(VYN_STRING));
  ClaimScriptText(english.get());
  // The argument words are 32 bits wide, so the string's address is handed over in its 32-bit
  // form.
  const auto word = static_cast<int32_t>(P32<const VYN_STRING>(english.get()).Raw());
  // These are Play's arguments after the speaker, in the same order: an empty reference, the two
  // languages, no other texts, then false, false, true and 100.
  const int32_t words[8] = {0, word, word, 0, 0, 0, 1, 100};
  SINT::DIALOG_CHARACTER_LINK::Instance().PlayDialog(reference, speaker, words);
  EXPECT_EQ(line->GetPlayingDialogue(), dialogueReference);
  EXPECT_EQ(dialogue->GetSpeaker(), speaker);
  EXPECT_TRUE(line->IsDialoguePlaying());
  ASSERT_TRUE(line->IsSubtitleShown());
  SCRIPT_TEXT* subtitle = SCRIPT_TEXT::From(line->GetSubtitle());
  EXPECT_EQ(subtitle->GetText().ToString(), VYN_STRING("The line in English."));
  // These settings come from the line and not from the stored subtitle object, which holds only
  // text, position, size and the like.
  EXPECT_TRUE(subtitle->IsExclusive());
  EXPECT_TRUE(subtitle->IsSubtitleMode());
  EXPECT_EQ(subtitle->GetAlignment(), SCRIPT_TEXT::ALIGN_CENTRE);
  EXPECT_EQ(subtitle->GetElement(1)->GetBottom(), 95.0f);
  EXPECT_EQ(subtitle->GetDuration(), 1000.0f);
  // Playing also records the language as preloaded, by index and once only, although it is both
  // the dialogue's and the subtitle's language.
  ASSERT_EQ(line->GetPreloadedLanguages().size(), 1u);
  EXPECT_EQ(line->GetPreloadedLanguages()[0], GetLanguageIndex("ENG"));

  // Pausing holds the subtitle and the voice.
  line->Pause();
  EXPECT_TRUE(subtitle->IsPaused());
  EXPECT_TRUE(dialogue->IsPaused());
  // Lets twice the subtitle's duration pass while it is paused. If its time went on, it would be
  // gone by now.
  SCRIPT_TEXT::UpdateScriptTexts(2000.0f);
  EXPECT_TRUE(line->IsSubtitleShown());
  line->Resume();
  EXPECT_FALSE(dialogue->IsPaused());

  bool playing = false;
  SCRIPT_DIALOG::GetClassDescriptor()->CallMethod(SCRIPT_DIALOG::METHOD_IS_PLAYING, &reference, &playing, nullptr);
  EXPECT_TRUE(playing);
  // Stopping keeps the speaker. It is taken off the dialogue by the separate call below.
  SINT::DIALOG_CHARACTER_LINK::Instance().StopDialog(reference);
  EXPECT_FALSE(line->IsPlaying());
  EXPECT_FALSE(dialogue->IsPlaying());
  SINT::DIALOG_CHARACTER_LINK::Instance().ClearFlowDialogSpeaker(reference);
  EXPECT_TRUE(dialogue->GetSpeaker().IsNull());
  // Takes the test's font out of the configuration, which may outlive this test when it existed
  // beforehand.
  SINT::GAME_CONFIG::Instance()->SetFontA(COM_INSTANCE());
}

// A line's stop calls its playing dialogue's stop by number, where a script
// class over the dialogue answers: an answer that lets the line go (here a
// stand-in for the dialogue's method, letting go of the line's only hold)
// leaves the stop to end with the line it holds, which goes after.
TEST_F(DialogTest, AStopWhoseDialogueLetsTheLineGoEndsFirst) {
  // Static because the replacement callback is a plain function and can't capture the local
  // reference.
  static COM_INSTANCE* s_onlyHold = nullptr;
  KCOM::CLASS_DESCRIPTOR* dialogues = FLOW_DIALOG::GetClassDescriptor();
  // Puts the original method back when the test ends, also when an ASSERT leaves it early. The
  // descriptor is shared by the whole program, so a leftover override would change later tests.
  struct RESTORED_STOP {
    KCOM::CLASS_DESCRIPTOR* descriptor;
    METHOD_CALLBACK stop;
    ~RESTORED_STOP() { descriptor->OverrideMethod(FLOW_DIALOG::METHOD_STOP_SCRIPT, stop); }
  } restored{dialogues, dialogues->GetMethodCallback(FLOW_DIALOG::METHOD_STOP_SCRIPT)};
  dialogues->OverrideMethod(FLOW_DIALOG::METHOD_STOP_SCRIPT, [](void*, void*, void*) -> int32_t {
    // Drops the only reference from inside the line's own Stop. Unless Stop holds the line itself,
    // it would go on running in a destroyed object.
    if (s_onlyHold != nullptr) s_onlyHold->Clear();
    return 0;
  });
  COM_INSTANCE dialogueReference;
  ASSERT_NE(NewDialogue(0, {}, &dialogueReference), nullptr);
  const std::vector<uint8_t> container = ContainerWithSubtitles(std::vector<std::string>(LANGUAGE_COUNT, "Short."));
  const std::vector<uint8_t> chunk =
      BYTES().Int(KSERV::LOCALIZATION_CONTAINER::CLASS_ID).Int(static_cast<int32_t>(container.size())).Raw(container);
  COM_INSTANCE line;
  // Created directly and not through New, because New would keep a second reference in m_objects
  // and the line could never go.
  ASSERT_TRUE(line.CreateNew(SCRIPT_DIALOG::CLASS_ID, VYN_STRING("")));
  // The id is taken now, since the reference will be empty by the time the test looks for the
  // handle.
  const COM_ID id = line.GetHandle()->GetComId();
  SCRIPT_DIALOG* dialog = SCRIPT_DIALOG::From(line);
  KCORE::MEM_STREAM stream(const_cast<uint8_t*>(chunk.data()), static_cast<int32_t>(chunk.size()));
  ASSERT_TRUE(dialog->ReadChunk(stream, 2));
  dynamic_cast<KSERV::LOCALIZATION_CONTAINER*>(dialog->GetTexts().GetCommunicatorNoArgs())
      ->AddObjectToAllLanguages(SCRIPT_DIALOG::GetDialogueKey());
  dialog->SetDialogue(VYN_STRING("ENG"), dialogueReference);
  dialog->Play(NewSpeaker(), COM_INSTANCE(), VYN_STRING("ENG"), VYN_STRING(""), COM_INSTANCE(), false, false, true,
               100);
  // Makes sure the dialogue is really the one playing, as otherwise Stop would not reach the
  // replaced method and the test would prove nothing.
  ASSERT_EQ(dialog->GetPlayingDialogue(), dialogueReference);

  s_onlyHold = &line;
  dialog->Stop();
  s_onlyHold = nullptr;
  EXPECT_TRUE(line.IsNull());
  // The line has to be gone for good. The pointer named dialog dangles from here on and must not
  // be used.
  EXPECT_EQ(SCRIPT_DIALOG::GetClassDescriptor()->FindHandle(id.GetObjectId()), nullptr) << "gone after the stop";
}

TEST_F(DialogTest, DirectModeTakesTheKeysTextsAndMeasuresEveryLanguage) {
  COM_INSTANCE font = New(M3D::DISPLAY_FONT::CLASS_ID);
  SINT::GAME_CONFIG::Instance()->SetFontA(font);
  COM_INSTANCE texts = Keep(COM_INSTANCE(KSERV::LOCALIZATION_CONTAINER::GetDescriptor()->CreateInstance(nullptr)));
  auto* container = dynamic_cast<KSERV::LOCALIZATION_CONTAINER*>(texts.GetCommunicatorNoArgs());
  // The order matters: first the languages, then the key in each of them, and only then the texts
  // for that key.
  container->AddAllLanguages();
  container->AddTextToAllLanguages(VYN_STRING("k"));
  container->SetText(VYN_STRING("ITA"), VYN_STRING("k"), Wide("Una frase"));
  container->SetText(VYN_STRING("FRA"), VYN_STRING("k"), Wide("Oui"));
  COM_INSTANCE reference = New(SCRIPT_DIALOG::CLASS_ID);
  SCRIPT_DIALOG* line = SCRIPT_DIALOG::From(reference);
  COM_INSTANCE speaker = NewSpeaker();
  const VYN_STRING dialogueLanguage("ENG"), subtitleLanguage("FRA"), key("k");
  // The arguments are pushed in the order in which the method reads them: speaker, second
  // reference, two languages, key, texts, three switches and the volume-like last number.
  EXEC_STACK arguments;
  arguments.PushComInstance(speaker)
      .PushComInstance(COM_INSTANCE())
      .PushString(dialogueLanguage)
      .PushString(subtitleLanguage)
      .PushString(key)
      .PushComInstance(texts)
      .PushBool(false)
      .PushBool(false)
      .PushBool(true)
      .PushInt(100);
  SCRIPT_DIALOG::GetClassDescriptor()->CallMethod(SCRIPT_DIALOG::METHOD_PLAY_WITH, &reference, nullptr,
                                                  arguments.GetData());
  // "Una frase" has 9 characters, and 9 x 50 ms = 450 ms. The subtitle shown is the shorter "Oui",
  // but the duration covers the longest language, and the 500 ms floor of version 2 doesn't apply.
  EXPECT_FLOAT_EQ(line->GetSubtitleDuration(), 450.0f) << "the longest text, no lower limit";
  EXPECT_EQ(line->GetDirectKey(), key);
  EXPECT_TRUE(line->GetPlayingDialogue().IsNull()) << "the key names no streamed dialogue";
  ASSERT_TRUE(line->IsSubtitleShown());
  EXPECT_EQ(SCRIPT_TEXT::From(line->GetSubtitle())->GetText().ToString(), VYN_STRING("Oui"));
  SCRIPT_DIALOG::GetClassDescriptor()->CallMethod(SCRIPT_DIALOG::METHOD_STOP_SCRIPT, &reference, nullptr, nullptr);
  EXPECT_FALSE(line->IsPlaying());
  // The subtitle object is still there after the stop, only its pages are gone.
  EXPECT_TRUE(SCRIPT_TEXT::From(line->GetSubtitle())->GetPages().empty());

  // An empty subtitle language: no subtitle.
  line->Play(speaker, COM_INSTANCE(), dialogueLanguage, VYN_STRING(""), texts, false, false, true, 100);
  EXPECT_FALSE(line->IsSubtitleShown());
  SINT::GAME_CONFIG::Instance()->SetFontA(COM_INSTANCE());
}

TEST_F(DialogTest, PreloadBookkeeping) {
  COM_INSTANCE dialogueReference;
  NewDialogue(kLongVoiceId, {}, &dialogueReference);
  COM_INSTANCE reference = New(SCRIPT_DIALOG::CLASS_ID);
  SCRIPT_DIALOG* line = SCRIPT_DIALOG::From(reference);
  // A version 1 chunk with no entries takes the line out of direct mode and gives it an empty
  // table of its own, into which SetDialogue can then put the voice.
  const std::vector<uint8_t> empty = BYTES().Int(0).Get();
  KCORE::MEM_STREAM stream(const_cast<uint8_t*>(empty.data()), static_cast<int32_t>(empty.size()));
  ASSERT_TRUE(line->ReadChunk(stream, 1));
  line->SetDialogue(VYN_STRING("SPA"), dialogueReference);
  const VYN_STRING spanish("SPA"), italian("ITA");
  EXPECT_FALSE(line->IsPreloaded(spanish, COM_INSTANCE()));
  // The same language twice, to show that preloading keeps one entry per language. A second one
  // would be left behind by the single Unpreload further down.
  line->Preload(0, spanish, COM_INSTANCE(), false);
  line->Preload(0, spanish, COM_INSTANCE(), false);
  ASSERT_EQ(line->GetPreloadedLanguages().size(), 1u) << "the second preload does nothing";
  // "ITA" has no dialogue in the table. It is recorded all the same and counts as preloaded at
  // once.
  line->Preload(0, italian, COM_INSTANCE(), false);
  EXPECT_TRUE(line->IsPreloaded(italian, COM_INSTANCE())) << "no dialogue: nothing to wait for";
  // An empty language is ignored, so the list still holds just the two from before.
  line->Preload(0, VYN_STRING(""), COM_INSTANCE(), false);
  EXPECT_EQ(line->GetPreloadedLanguages().size(), 2u);
  // Removes "SPA" only. The entry left must be the index of "ITA", so the right one was taken out.
  line->Unpreload(spanish, COM_INSTANCE());
  ASSERT_EQ(line->GetPreloadedLanguages().size(), 1u);
  EXPECT_EQ(line->GetPreloadedLanguages()[0], GetLanguageIndex("ITA"));
  // Brings the line back to how a new one starts: direct mode and no duration.
  line->Reset();
  EXPECT_TRUE(line->IsDirectMode());
  EXPECT_EQ(line->GetSubtitleDuration(), 0.0f);
}

TEST_F(DialogTest, TheLinesStoredImageRoundTripsThroughADatabank) {
  const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, SCRIPT_DIALOG::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetImageSize(), SCRIPT_DIALOG::IMAGE_SIZE);
  constexpr int32_t kLineId = 93;
  constexpr int32_t kTextsId = 94;
  // The container is entered before the line is written, so the line's image can refer to it by
  // class and id.
  m_database->AddObject(KSERV::LOCALIZATION_CONTAINER::CLASS_ID, kTextsId, std::vector<uint8_t>(16, 0));
  DATABANK_WRITER writer;
  {
    SCRIPT_DIALOG line(SCRIPT_DIALOG::GetClassDescriptor(), nullptr);
    line.SetSubtitleDuration(640.0f);
    line.SetDirectKey(VYN_STRING("direct_key"));
    line.SetTexts(COM_INSTANCE(m_database->CreateObjectHandle(KSERV::LOCALIZATION_CONTAINER::CLASS_ID, kTextsId,
                                                              EmptyVynString(),
                                                              KSERV::LOCALIZATION_CONTAINER::GetDescriptor())));
    const int32_t object = writer.AddObject(SCRIPT_DIALOG::CLASS_ID, kLineId, &line);
    ASSERT_GE(object, 0);
    const std::vector<uint8_t>& image = writer.Image(object);
    // The line was never taken out of direct mode, so the stored byte must be 1.
    EXPECT_EQ(image[SCRIPT_DIALOG::DIRECT_MODE_OFFSET], 1);
    // Lets go of the container before the temporary line is destroyed at the end of the block.
    line.SetTexts(COM_INSTANCE());
  }
  m_database->AddObject(SCRIPT_DIALOG::CLASS_ID, kLineId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  COM_HANDLE* handle = FindHandle(kLineId, SCRIPT_DIALOG::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  auto* line = dynamic_cast<SCRIPT_DIALOG*>(handle->GetInstance());
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->GetSubtitleDuration(), 640.0f);
  EXPECT_EQ(line->GetDirectKey(), VYN_STRING("direct_key"));
  EXPECT_TRUE(line->IsDirectMode());
  ASSERT_NE(line->GetTexts().GetHandle(), nullptr);
  // The reference must come back naming the same stored container, which shows that the image kept
  // its id.
  EXPECT_EQ(line->GetTexts().GetHandle()->GetObjectId(), kTextsId);
  EXPECT_EQ(m_failures.Failures(), 0);
}

}  // namespace
}  // namespace VYN::TEST
