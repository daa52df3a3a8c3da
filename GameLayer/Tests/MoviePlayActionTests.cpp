// The movie play actions as data: their chunks by version (embedded objects
// made in the action's database, sizes bounded by the chunk, animations of
// another class passed over, cut chunks refused whole), their stored images
// through a databank (references of another class dropped), their script
// methods, and what each does without the object it plays.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "3DEngine/Sources/Behavior/BehaviorManager.h"
#include "3DEngine/Sources/Behavior/Skinning/Skin.h"
#include "GameLayer/Sources/Address/Address.h"
#include "GameLayer/Sources/Character/Character.h"
#include "GameLayer/Sources/Dialog/ScriptDialog.h"
#include "GameLayer/Sources/Motion/Anim.h"
#include "GameLayer/Sources/Movie/MoviePlayActions.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityWorldLink.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "GameLayer/Sources/ScriptObject/ScriptObject.h"
#include "GameLayer/Sources/Shot/Shot.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainer.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComId.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"
#include "TestKit/Sources/ObjectData.h"

namespace VYN::TEST {
namespace MOVIE_PLAY_ACTION_TESTS {

using SINT::ACTION_ABC;
using SINT::CHANGE_SKIN_ACTION;
using SINT::PLAY_ANIM_ACTION;
using SINT::PLAY_BLEND_SHAPE_ACTION;
using SINT::PLAY_DIALOG_ACTION;
using SINT::PLAY_SHOT_ACTION;

// "ANIM_CHK" version 1 of an animation without data, starting at frame start.
std::vector<uint8_t> AnimChunks(float start) {
  // The start is the second float, after the fixed 1.0f; the other values do not vary between
  // tests. Fields are read by position, so one added or left out here would shift those behind it.
  return OBJECT_DATA()
      .Chunk("ANIM_CHK", 1,
             BYTES().Int(-1).Int(-1).Byte(1).Byte(0).Byte(0).Byte(0).Byte(0).Int(1).Float(1.0f).Float(start).Float(
                 -1.0f).Float(1.0f).Float(1.0f).Float(1.0f))
      .Get();
}

// The position comes first, followed by four fixed floats. The three coordinates differ in the
// test, so a swapped order would show up in the y it reads back.
std::vector<uint8_t> AddressChunks(float x, float y, float z) {
  return OBJECT_DATA()
      .Chunk("ADDR_CHK", 1, BYTES().Float(x).Float(y).Float(z).Float(1.0f).Float(0.0f).Float(0.0f).Float(0.0f))
      .Get();
}

// An embedded object: the byte count, then the chunks.
std::vector<uint8_t> Embedded(const std::vector<uint8_t>& chunks) {
  // An empty list of chunks still yields the four bytes of the count, with the value 0. The
  // dialogue test uses that for a line without chunks.
  return BYTES().Int(static_cast<int32_t>(chunks.size())).Raw(chunks).Get();
}

// The tests feed actions with hand-built bytes and then compare fields and messages. Objects made
// by New and Load stay in m_held until TearDown, so the raw pointers handed to the tests remain
// usable for the whole test.
class MoviePlayActionTest : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    // The script types and class descriptors are registered once for the process, while the entity
    // hooks below are installed for each test and taken out again in TearDown.
    static const bool ready = [] {
      SINT::MODULE_SCRIPT_TYPES::Get();
      InitAllClassDescriptors();
      return true;
    }();
    (void)ready;
    SINT::InstallScriptEntityHooks();
  }
  void TearDown() override {
    // The held references are dropped before the unloading, and the behavior manager is deleted
    // after it, so that it still exists while objects go away. The hooks are removed before the
    // base fixture is taken down.
    m_held.clear();
    UnloadEverything();
    M3D::BEHAVIOR_MANAGER::DeleteInstance();
    SINT::UninstallScriptEntityHooks();
    DATABANK_TEST::TearDown();
  }

  COM_INSTANCE New(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
    COM_INSTANCE reference(descriptor->CreateInstance());
    EXPECT_FALSE(reference.IsNull());
    m_held.push_back(reference);
    return reference;
  }
  template <typename ACTION>
  ACTION* NewAction() {
    return ACTION::From(New(ACTION::GetClassDescriptor()));
  }
  // A new action of the class that reads the stored chunks; whether the
  // read went through is in complete.
  template <typename ACTION>
  ACTION* Load(const std::vector<uint8_t>& data, bool* complete = nullptr) {
    COM_INSTANCE reference = New(ACTION::GetClassDescriptor());
    // The read goes through the object's handle, as for stored data. A refused chunk still leaves
    // an action with its defaults, which is what the tests look at, so the result is handed out
    // only on request.
    const bool read = reference.GetHandle()->ReadChunksReportMissing(data.data(), static_cast<int32_t>(data.size()));
    if (complete != nullptr) *complete = read;
    return ACTION::From(reference);
  }
  int32_t WarningsNaming(const std::string& text) const {
    int32_t n = 0;
    // A text counts once however often it contains the words. The list holds warnings as well as
    // failures, which is why tests can find a text here while Failures() is still 0.
    for (const std::string& line : m_failures.Texts()) n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
  }

  std::vector<COM_INSTANCE> m_held;
};

// ---------------------------------------------------------------- chunks

TEST_F(MoviePlayActionTest, TheBlendShapeChunkReadsItsVersionsAndLeavesTheKeyAtZero) {
  // The rows refer to object 31, so it must be known to the database before any chunk is read; a
  // handle is enough, no data is loaded for it.
  m_database->CreateObjectHandle(PLAY_BLEND_SHAPE_ACTION::BLEND_SHAPE_CLASS_ID, 31, VYN_STRING(""),
                                 KCOM::FindCommunicatorDescriptor(PLAY_BLEND_SHAPE_ACTION::BLEND_SHAPE_CLASS_ID));
  struct CASE {
    const char* name;
    int32_t version;
    std::vector<uint8_t> data;
    bool animation;
    bool blendIn;
    int32_t blendInLength;
    float start, end, speed;
    int32_t playCount;
    const char* warning;
  };
  // The defaults are blend-in on, length 10, frames 0 to 0, speed 1 and play count 1. Version 1
  // sets the reference, the blend-in and its length; version 2 goes on with frames, speed and
  // count. A refused class costs only the reference: length 4 is still taken. A short chunk
  // changes nothing: the cut version 1 row holds 9 of 13 bytes, the cut version 2 row 17 of 29.
  const CASE cases[] = {
      {"v1 keeps the frame defaults", 1, BYTES().Int(2031).Int(31).Byte(0).Int(4), true, false, 4, 0.0f, 0.0f, 1.0f,
       1, nullptr},
      {"v2 sets them", 2, BYTES().Int(2031).Int(31).Byte(1).Int(6).Float(2.0f).Float(9.0f).Float(0.5f).Int(3), true,
       true, 6, 2.0f, 9.0f, 0.5f, 3, nullptr},
      {"ids of 0 make no reference", 1, BYTES().Int(2031).Int(0).Byte(1).Int(4), false, true, 4, 0.0f, 0.0f, 1.0f, 1,
       nullptr},
      {"another class is refused", 1, BYTES().Int(SINT::ANIM::CLASS_ID).Int(31).Byte(1).Int(4), false, true, 4, 0.0f,
       0.0f, 1.0f, 1, "no blend-shape animation"},
      {"v1 cut short changes nothing", 1, BYTES().Int(2031).Int(31).Byte(0), false, true, 10, 0.0f, 0.0f, 1.0f, 1,
       "cut short"},
      {"v2 cut short changes nothing", 2, BYTES().Int(2031).Int(31).Byte(0).Int(4).Float(2.0f), false, true, 10, 0.0f,
       0.0f, 1.0f, 1, "cut short"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    // Messages are cleared for each row, so the count of 1 expected below belongs to this row's
    // chunk alone.
    m_failures.Clear();
    auto* action = Load<PLAY_BLEND_SHAPE_ACTION>(OBJECT_DATA().Chunk("PBS_ACTN", c.version, c.data));
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(!action->GetAnimation().IsNull(), c.animation);
    EXPECT_EQ(action->GetBlendIn(), c.blendIn);
    EXPECT_EQ(action->GetBlendInLength(), c.blendInLength);
    EXPECT_EQ(action->GetStartFrame(), c.start);
    EXPECT_EQ(action->GetEndFrame(), c.end);
    EXPECT_EQ(action->GetSpeed(), c.speed);
    EXPECT_EQ(action->GetPlayCount(), c.playCount);
    EXPECT_EQ(action->GetKey(), 0);
    EXPECT_EQ(action->GetKind(), ACTION_ABC::KIND_ANIMATION);
    if (c.warning != nullptr) EXPECT_EQ(WarningsNaming(c.warning), 1);
    // Bad data is reported as a warning: even the refused and the cut rows must leave the failure
    // count at 0.
    EXPECT_EQ(m_failures.Failures(), 0);
  }
}

TEST_F(MoviePlayActionTest, TheShotChunkTakesATargetOnlyFromTwoNonZeroIds) {
  // Object 44 has to exist as a script object for the rows that expect a target. The rows with a 0
  // in place of either id show that both are needed.
  m_database->CreateObjectHandle(SINT::SCRIPT_OBJECT::CLASS_ID, 44, VYN_STRING(""),
                                 SINT::SCRIPT_OBJECT::GetClassDescriptor());
  struct CASE {
    const char* name;
    int32_t version;
    std::vector<uint8_t> data;
    bool settingByte;
    float setting1, setting2;
    bool target;
    bool targetByte;
  };
  // Version 2 adds the two ids and version 3 one more byte. An id of 0 drops just the target, so
  // the floats 3 and 4 are still taken. The last row has 17 of its 18 bytes: nothing of it is
  // used, and the setting byte stays true although the chunk holds 0, with the floats at their
  // defaults 0 and 1.
  const CASE cases[] = {
      {"v1", 1, BYTES().Byte(0).Float(3.0f).Float(4.0f), false, 3.0f, 4.0f, false, true},
      {"v2 with a target", 2, BYTES().Byte(1).Float(3.0f).Float(4.0f).Int(4005).Int(44), true, 3.0f, 4.0f, true, true},
      {"v2 with class 0", 2, BYTES().Byte(1).Float(3.0f).Float(4.0f).Int(0).Int(44), true, 3.0f, 4.0f, false, true},
      {"v2 with object 0", 2, BYTES().Byte(1).Float(3.0f).Float(4.0f).Int(4005).Int(0), true, 3.0f, 4.0f, false, true},
      {"v3 target byte", 3, BYTES().Byte(1).Float(3.0f).Float(4.0f).Int(4005).Int(44).Byte(0), true, 3.0f, 4.0f, true,
       false},
      {"v3 cut short", 3, BYTES().Byte(0).Float(3.0f).Float(4.0f).Int(4005).Int(44), true, 0.0f, 1.0f, false, true},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    auto* action = Load<PLAY_SHOT_ACTION>(OBJECT_DATA().Chunk("MSHA_CHK", c.version, c.data));
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->GetSettingByte(), c.settingByte);
    EXPECT_EQ(action->GetSetting1(), c.setting1);
    EXPECT_EQ(action->GetSetting2(), c.setting2);
    EXPECT_EQ(!action->GetTarget().IsNull(), c.target);
    EXPECT_EQ(action->GetTargetByte(), c.targetByte);
    EXPECT_EQ(action->GetKind(), ACTION_ABC::KIND_SHOT);
  }
}

TEST_F(MoviePlayActionTest, TheDialogueChunkEmbedsItsLineAfterTheOptionsAndTheLevel) {
  // A line of 500 ms.
  const std::vector<uint8_t> line = Embedded(OBJECT_DATA().Chunk("DLG_CHK", 4, BYTES().Float(500.0f).Int(0)));
  // A count of 0 is valid and still makes a line, one whose duration is 0. It must not be confused
  // with the refused sizes below, which leave the action without a line.
  const std::vector<uint8_t> emptyLine = Embedded({});
  struct CASE {
    const char* name;
    int32_t version;
    std::vector<uint8_t> data;
    bool line;
    uint8_t options[3];
    int32_t level;
    float duration;
  };
  // Version 1 begins with the line itself, version 2 puts three option bytes before it, and
  // version 3 also the level. The defaults are 0, 0, 1 and 127. A line size of 5000 reaches past
  // the chunk and -8 is no size; both rows first carry options 1, 1, 1 and level 64, yet end with
  // the defaults, so a chunk is taken whole or not at all.
  const CASE cases[] = {
      {"v1", 1, line, true, {0, 0, 1}, 127, 500.0f},
      {"v1, a line of no chunks", 1, emptyLine, true, {0, 0, 1}, 127, 0.0f},
      {"v2", 2, BYTES().Byte(1).Byte(1).Byte(0).Raw(line), true, {1, 1, 0}, 127, 500.0f},
      {"v3", 3, BYTES().Byte(0).Byte(1).Byte(0).Int(64).Raw(line), true, {0, 1, 0}, 64, 500.0f},
      {"v3 line past the chunk", 3, BYTES().Byte(1).Byte(1).Byte(1).Int(64).Int(5000).Raw(line), false, {0, 0, 1},
       127, 0.0f},
      {"v3 negative size", 3, BYTES().Byte(1).Byte(1).Byte(1).Int(64).Int(-8).Raw(line), false, {0, 0, 1}, 127,
       0.0f},
      {"v2 cut before the size", 2, BYTES().Byte(1).Byte(1), false, {0, 0, 1}, 127, 0.0f},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    m_failures.Clear();
    auto* action = Load<PLAY_DIALOG_ACTION>(OBJECT_DATA().Chunk("MPDA_CHK", c.version, c.data));
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->GetDialog() != nullptr, c.line);
    EXPECT_EQ(action->GetDuration(nullptr), c.duration);
    // Options are numbered from 1, so options[0] in the row is compared with GetOption(1).
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(action->GetOption(i + 1), c.options[i]) << "option " << i + 1;
    EXPECT_EQ(action->GetVoiceLevel(), c.level);
    if (c.line) {
      // The line is the action's own run-time object, in the action's
      // database.
      const COM_HANDLE* handle = action->GetDialogReference().GetHandle();
      EXPECT_TRUE(handle->IsDynamicObject());
      // The embedded line has no entry of its own in the data, so it has to be created in the
      // database its action belongs to.
      EXPECT_EQ(handle->GetDatabase(), action->GetHandle()->GetDatabase());
    } else {
      EXPECT_EQ(WarningsNaming("is refused"), 1);
    }
    EXPECT_EQ(m_failures.Failures(), 0);
  }
  // Two actions read from the same data never share their line.
  auto* first = Load<PLAY_DIALOG_ACTION>(OBJECT_DATA().Chunk("MPDA_CHK", 1, line));
  // Both actions read the very same bytes, and each creates its line anew. A shared line would let
  // one action's Start or Stop change what the other one plays.
  auto* second = Load<PLAY_DIALOG_ACTION>(OBJECT_DATA().Chunk("MPDA_CHK", 1, line));
  EXPECT_NE(first->GetDialog(), second->GetDialog());
}

TEST_F(MoviePlayActionTest, TheAnimationChunkMakesItsAnimationAndAddressAndPassesOverOtherClasses) {
  // The start frame 12 is not what a new animation has, so reading it back proves that the
  // embedded chunks were really applied to the created object.
  const std::vector<uint8_t> anim = Embedded(AnimChunks(12.0f));
  const std::vector<uint8_t> address = Embedded(AddressChunks(1.0f, 2.0f, 3.0f));
  struct CASE {
    const char* name;
    int32_t version;
    std::vector<uint8_t> data;
    bool animation;
    bool address;
    const char* warning;
  };
  // An animation is a class id followed by a counted block; version 2 adds a byte telling whether
  // an address block follows. For a wrong class the count lets the reader step over the block, so
  // the dialogue row still gets its address.
  const CASE cases[] = {
      {"v1", 1, BYTES().Int(SINT::ANIM::CLASS_ID).Raw(anim), true, false, nullptr},
      {"v2 without address", 2, BYTES().Int(SINT::ANIM::CLASS_ID).Raw(anim).Byte(0), true, false, nullptr},
      {"v2 with address", 2, BYTES().Int(SINT::ANIM::CLASS_ID).Raw(anim).Byte(1).Raw(address), true, true, nullptr},
      {"a dialogue line is no animation", 2,
       BYTES().Int(SINT::SCRIPT_DIALOG::CLASS_ID).Raw(anim).Byte(1).Raw(address), false, true,
       "no animation class"},
      {"the abstract animation class", 1, BYTES().Int(SINT::ANIM_ABC::CLASS_ID).Raw(anim), false, false,
       "no animation class"},
      {"no class", 1, BYTES().Int(987654).Raw(anim), false, false, "no animation class"},
      {"the address past the chunk", 2,
       BYTES().Int(SINT::ANIM::CLASS_ID).Raw(anim).Byte(1).Int(static_cast<int32_t>(address.size() + 1)).Raw(address),
       false, false, "is refused"},
      {"v1 cut short", 1, BYTES().Int(SINT::ANIM::CLASS_ID), false, false, "cut short"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    m_failures.Clear();
    auto* action = Load<PLAY_ANIM_ACTION>(OBJECT_DATA().Chunk("MPAA_CHK", c.version, c.data));
    ASSERT_NE(action, nullptr);
    // These have to be ASSERTs, since the lines inside the blocks go through the pointers. They
    // also stop a row that unexpectedly has an animation or an address.
    ASSERT_EQ(action->GetAnim() != nullptr, c.animation);
    if (c.animation) {
      EXPECT_EQ(action->GetAnim()->GetStartFrame(), 12.0f);
      EXPECT_EQ(action->GetAnimReference().GetHandle()->GetDatabase(), action->GetHandle()->GetDatabase());
    }
    // In the row with the address past the chunk, the count claims one byte more than is left. The
    // animation before it is sound, but it is given up as well, so both are expected to be
    // missing.
    ASSERT_EQ(!action->GetAddressReference().IsNull(), c.address);
    if (c.address) {
      const SINT::ADDRESS* placed = SINT::ADDRESS::From(action->GetAddressReference());
      ASSERT_NE(placed, nullptr);
      EXPECT_EQ(placed->GetPosition().y, 2.0f);
    }
    if (c.warning != nullptr) EXPECT_EQ(WarningsNaming(c.warning), 1);
    EXPECT_EQ(m_failures.Failures(), 0);
  }
}

TEST_F(MoviePlayActionTest, TheSkinChunkTakesOnlyASkin) {
  // The two handles share object id 12 and differ in class only. The refused row therefore names
  // an object that does exist, and its class is the reason it is turned down.
  m_database->CreateObjectHandle(M3D::SKIN::CLASS_ID, 12, VYN_STRING(""), M3D::SKIN::GetDescriptor());
  m_database->CreateObjectHandle(SINT::ANIM::CLASS_ID, 12, VYN_STRING(""), SINT::ANIM::GetClassDescriptor());
  struct CASE {
    const char* name;
    std::vector<uint8_t> data;
    bool skin;
    bool warned;
  };
  // A negative object id is a regular way to say "no skin" and stays silent, while an existing
  // object of another class, or a chunk with 4 of its 8 bytes, leaves the action without a skin
  // and gives one message.
  const CASE cases[] = {
      {"a skin", BYTES().Int(M3D::SKIN::CLASS_ID).Int(12), true, false},
      {"a negative id is none", BYTES().Int(M3D::SKIN::CLASS_ID).Int(-1), false, false},
      {"an animation is refused", BYTES().Int(SINT::ANIM::CLASS_ID).Int(12), false, true},
      {"cut short", BYTES().Int(M3D::SKIN::CLASS_ID), false, true},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    m_failures.Clear();
    auto* action = Load<CHANGE_SKIN_ACTION>(OBJECT_DATA().Chunk("MCSA_CHK", 1, c.data));
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(!action->GetSkin().IsNull(), c.skin);
    if (c.skin) EXPECT_EQ(action->GetSkin().GetHandle()->GetObjectId(), 12);
    // The whole list is counted here, not a certain text, so the accepted rows must be completely
    // silent.
    EXPECT_EQ(m_failures.Texts().size(), c.warned ? 1u : 0u);
    EXPECT_EQ(action->GetKind(), ACTION_ABC::KIND_SKIN_CHANGE);
  }
}

// ---------------------------------------------------------------- stored images

TEST_F(MoviePlayActionTest, StoredImagesRoundTripAndDropReferencesOfAnotherClass) {
  // The image sizes are pinned per class because the round trip below writes words at fixed
  // offsets into those images. A change to a class's stored layout shows up here first.
  const struct {
    int32_t classId;
    uint32_t size;
  } layouts[] = {{PLAY_ANIM_ACTION::CLASS_ID, 32},
                 {CHANGE_SKIN_ACTION::CLASS_ID, 36},
                 {PLAY_DIALOG_ACTION::CLASS_ID, 36},
                 {PLAY_SHOT_ACTION::CLASS_ID, 44},
                 {PLAY_BLEND_SHAPE_ACTION::CLASS_ID, 56}};
  for (const auto& l : layouts) {
    const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, l.classId);
    ASSERT_NE(layout, nullptr) << l.classId;
    EXPECT_EQ(layout->GetImageSize(), l.size) << l.classId;
  }
  constexpr int32_t kAnimId = 61, kLineId = 62, kAnimActionId = 63, kWrongAnimActionId = 64, kDialogActionId = 65,
                    kShotActionId = 66, kBlendActionId = 67, kSkinActionId = 68;
  DATABANK_WRITER writer;
  {
    // The source objects live in this block only. Once it closes, the writer's images are what
    // remains of them, so values found later were stored and read back.
    SINT::ANIM anim(SINT::ANIM::GetClassDescriptor(), nullptr);
    anim.SetStartFrame(7.0f);
    ASSERT_GE(writer.AddObject(SINT::ANIM::CLASS_ID, kAnimId, &anim), 0);
    SINT::SCRIPT_DIALOG line(SINT::SCRIPT_DIALOG::GetClassDescriptor(), nullptr);
    line.SetSubtitleDuration(640.0f);
    ASSERT_GE(writer.AddObject(SINT::SCRIPT_DIALOG::CLASS_ID, kLineId, &line), 0);
    // A stored reference is one word packing class id and object id. The objects in this block are
    // built without a handle, so the words are written into the images by hand after AddObject.
    const uint32_t animWord = PACKED_COM_ID::Pack(SINT::ANIM::CLASS_ID, kAnimId).GetValue();
    const uint32_t lineWord = PACKED_COM_ID::Pack(SINT::SCRIPT_DIALOG::CLASS_ID, kLineId).GetValue();

    PLAY_ANIM_ACTION animAction(PLAY_ANIM_ACTION::GetClassDescriptor(), nullptr);
    animAction.SetKind(3);
    const int32_t a = writer.AddObject(PLAY_ANIM_ACTION::CLASS_ID, kAnimActionId, &animAction);
    ASSERT_GE(a, 0);
    ASSERT_EQ(writer.Image(a).size(), PLAY_ANIM_ACTION::IMAGE_SIZE);
    writer.SetWord(a, PLAY_ANIM_ACTION::ANIMATION_OFFSET, animWord);
    // The same action is stored a second time under another id, and its animation word names the
    // dialogue line. This is the reference that loading has to drop.
    const int32_t wrong = writer.AddObject(PLAY_ANIM_ACTION::CLASS_ID, kWrongAnimActionId, &animAction);
    writer.SetWord(wrong, PLAY_ANIM_ACTION::ANIMATION_OFFSET, lineWord);

    PLAY_DIALOG_ACTION dialogAction(PLAY_DIALOG_ACTION::GetClassDescriptor(), nullptr);
    dialogAction.SetOptions(true, false, false);
    dialogAction.SetVoiceLevel(90);
    const int32_t d = writer.AddObject(PLAY_DIALOG_ACTION::CLASS_ID, kDialogActionId, &dialogAction);
    writer.SetWord(d, PLAY_DIALOG_ACTION::LINE_OFFSET, lineWord);

    PLAY_SHOT_ACTION shotAction(PLAY_SHOT_ACTION::GetClassDescriptor(), nullptr);
    shotAction.SetTargetByte(false);
    const int32_t s = writer.AddObject(PLAY_SHOT_ACTION::CLASS_ID, kShotActionId, &shotAction);
    // The shot's target word names an animation on purpose. It is kept on loading, as the handle
    // comparison below shows: the target is not held to one class, unlike the animation and the
    // skin.
    writer.SetWord(s, PLAY_SHOT_ACTION::TARGET_OFFSET, animWord);

    PLAY_BLEND_SHAPE_ACTION blendAction(PLAY_BLEND_SHAPE_ACTION::GetClassDescriptor(), nullptr);
    // All of these values differ from the defaults seen in the chunk test (0, 0, on, 10, 1 and 1),
    // so a field that was not stored would be noticed.
    blendAction.SetFrames(3.0f, 17.0f);
    blendAction.SetBlendIn(false, 4);
    blendAction.SetPlayCount(2);
    blendAction.SetSpeed(0.25f);
    ASSERT_GE(writer.AddObject(PLAY_BLEND_SHAPE_ACTION::CLASS_ID, kBlendActionId, &blendAction), 0);

    CHANGE_SKIN_ACTION skinAction(CHANGE_SKIN_ACTION::GetClassDescriptor(), nullptr);
    const int32_t k = writer.AddObject(CHANGE_SKIN_ACTION::CLASS_ID, kSkinActionId, &skinAction);
    // A skin word naming an animation.
    writer.SetWord(k, CHANGE_SKIN_ACTION::SKIN_OFFSET, animWord);
    // The action was never started, so its applied byte is set straight in the image. It has to
    // come back although the skin reference beside it is dropped.
    writer.Image(k)[CHANGE_SKIN_ACTION::APPLIED_OFFSET] = 1;
  }
  // The database knows the same ids with 16 zero bytes as their data. The values checked below,
  // such as the start frame 7 or the duration 640, must therefore come from the bank.
  m_database->AddObject(SINT::ANIM::CLASS_ID, kAnimId, std::vector<uint8_t>(16, 0));
  m_database->AddObject(SINT::SCRIPT_DIALOG::CLASS_ID, kLineId, std::vector<uint8_t>(16, 0));
  for (const auto& [classId, objectId] :
       {std::pair{PLAY_ANIM_ACTION::CLASS_ID, kAnimActionId}, std::pair{PLAY_ANIM_ACTION::CLASS_ID, kWrongAnimActionId},
        std::pair{PLAY_DIALOG_ACTION::CLASS_ID, kDialogActionId}, std::pair{PLAY_SHOT_ACTION::CLASS_ID, kShotActionId},
        std::pair{PLAY_BLEND_SHAPE_ACTION::CLASS_ID, kBlendActionId},
        std::pair{CHANGE_SKIN_ACTION::CLASS_ID, kSkinActionId}})
    m_database->AddObject(classId, objectId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);

  // An unknown id gives a null pointer, which the dynamic_cast at the call passes on as null, as
  // it does for an object of another class. The ASSERT after each call catches both.
  auto loaded = [&](int32_t classId, int32_t objectId) {
    COM_HANDLE* handle = FindHandle(objectId, classId);
    return handle != nullptr ? handle->GetInstance() : nullptr;
  };
  auto* animAction = dynamic_cast<PLAY_ANIM_ACTION*>(loaded(PLAY_ANIM_ACTION::CLASS_ID, kAnimActionId));
  ASSERT_NE(animAction, nullptr);
  EXPECT_EQ(animAction->GetKind(), 3);
  ASSERT_NE(animAction->GetAnim(), nullptr);
  EXPECT_EQ(animAction->GetAnim()->GetStartFrame(), 7.0f);

  auto* wrongAction = dynamic_cast<PLAY_ANIM_ACTION*>(loaded(PLAY_ANIM_ACTION::CLASS_ID, kWrongAnimActionId));
  ASSERT_NE(wrongAction, nullptr);
  // The action itself survives its bad reference: it loads without an animation and, asked without
  // an entity, is finished.
  EXPECT_TRUE(wrongAction->GetAnimReference().IsNull());
  EXPECT_TRUE(wrongAction->IsFinished(nullptr));

  auto* dialogAction = dynamic_cast<PLAY_DIALOG_ACTION*>(loaded(PLAY_DIALOG_ACTION::CLASS_ID, kDialogActionId));
  ASSERT_NE(dialogAction, nullptr);
  ASSERT_NE(dialogAction->GetDialog(), nullptr);
  EXPECT_EQ(dialogAction->GetDuration(nullptr), 640.0f);
  EXPECT_EQ(dialogAction->GetOption(1), 1);
  EXPECT_EQ(dialogAction->GetOption(3), 0);
  EXPECT_EQ(dialogAction->GetVoiceLevel(), 90);

  auto* shotAction = dynamic_cast<PLAY_SHOT_ACTION*>(loaded(PLAY_SHOT_ACTION::CLASS_ID, kShotActionId));
  ASSERT_NE(shotAction, nullptr);
  EXPECT_EQ(shotAction->GetTarget().GetHandle(), FindHandle(kAnimId, SINT::ANIM::CLASS_ID));
  EXPECT_FALSE(shotAction->GetTargetByte());
  EXPECT_EQ(shotAction->GetSetting2(), 1.0f);

  auto* blendAction =
      dynamic_cast<PLAY_BLEND_SHAPE_ACTION*>(loaded(PLAY_BLEND_SHAPE_ACTION::CLASS_ID, kBlendActionId));
  ASSERT_NE(blendAction, nullptr);
  EXPECT_EQ(blendAction->GetStartFrame(), 3.0f);
  EXPECT_EQ(blendAction->GetEndFrame(), 17.0f);
  EXPECT_FALSE(blendAction->GetBlendIn());
  EXPECT_EQ(blendAction->GetBlendInLength(), 4);
  EXPECT_EQ(blendAction->GetPlayCount(), 2);
  EXPECT_EQ(blendAction->GetSpeed(), 0.25f);

  auto* skinAction = dynamic_cast<CHANGE_SKIN_ACTION*>(loaded(CHANGE_SKIN_ACTION::CLASS_ID, kSkinActionId));
  ASSERT_NE(skinAction, nullptr);
  EXPECT_TRUE(skinAction->GetSkin().IsNull());
  EXPECT_TRUE(skinAction->IsApplied());
  // The two warnings belong to the action that names a line as its animation and the one that
  // names an animation as its skin. The shot's target adds none.
  EXPECT_EQ(WarningsNaming("is not of class"), 2);
  EXPECT_EQ(m_failures.Failures(), 0);
}

// ---------------------------------------------------------------- script methods

TEST_F(MoviePlayActionTest, ScriptMethodsSetAndGetThePlayedObjectOfItsClassOnly) {
  // The three objects are used in turn: each is the right argument for one class and the wrong one
  // for another, so a refusal cannot come from a faulty object.
  const COM_INSTANCE anim = New(SINT::ANIM::GetClassDescriptor());
  const COM_INSTANCE line = New(SINT::SCRIPT_DIALOG::GetClassDescriptor());
  const COM_INSTANCE skin = New(M3D::SKIN::GetDescriptor());
  struct CASE {
    const char* name;
    KCOM::COMMUNICATOR_DESCRIPTOR* descriptor;
    COM_INSTANCE good;
    COM_INSTANCE wrong;
  };
  const CASE cases[] = {
      {"animation", PLAY_ANIM_ACTION::GetClassDescriptor(), anim, line},
      {"dialogue", PLAY_DIALOG_ACTION::GetClassDescriptor(), line, skin},
      {"skin", CHANGE_SKIN_ACTION::GetClassDescriptor(), skin, anim},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    COM_INSTANCE action = New(c.descriptor);
    // Calls a method the way the descriptor expects it: with an argument, it passes the reference
    // as one word and no result buffer; without one, it passes the buffer and no argument. Method
    // 16 sets the played object and method 17 returns it.
    auto call = [&](int32_t n, const COM_INSTANCE* argument) {
      uint32_t word = argument != nullptr ? argument->GetWord() : 0;
      alignas(COM_INSTANCE) unsigned char result[sizeof(COM_INSTANCE)] = {};
      c.descriptor->CallMethod(n, &action, argument != nullptr ? nullptr : result, argument != nullptr ? &word : nullptr);
      if (argument != nullptr) return COM_INSTANCE();
      // The result arrives in raw bytes, so nothing destroys it by itself. It is copied first and
      // then its destructor is called by hand; without that call the reference in the buffer would
      // not be released.
      COM_INSTANCE* got = reinterpret_cast<COM_INSTANCE*>(result);
      COM_INSTANCE copy = *got;
      got->~COM_INSTANCE();
      return copy;
    };
    EXPECT_TRUE(call(17, nullptr).IsNull());
    call(16, &c.good);
    EXPECT_EQ(call(17, nullptr), c.good);
    m_failures.Clear();
    call(16, &c.wrong);
    // This asks only that the wrong object is not taken over. Whether the good one set before is
    // kept or cleared is left open.
    EXPECT_FALSE(call(17, nullptr) == c.wrong);
    EXPECT_EQ(m_failures.Texts().size(), 1u) << "the wrong class is warned";
    EXPECT_EQ(m_failures.Failures(), 0);
  }
  int32_t count = 0;
  // The signature table must agree with the calls above: two entries, the first for setter 16, the
  // second for the getter, which has a result.
  const KSERV::SCRIPT_METHOD_SIGNATURE* shapes = PLAY_ANIM_ACTION::GetMethodSignatures(count);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(shapes[0].number, 16);
  EXPECT_EQ(shapes[1].result, 'r');
}

// ---------------------------------------------------------------- without the played object

TEST_F(MoviePlayActionTest, AnActionWithoutItsObjectDoesNothingIsReadyAndFinished) {
  COM_INSTANCE objectReference = New(SINT::SCRIPT_OBJECT::GetClassDescriptor());
  SINT::SCRIPT_OBJECT* object = SINT::SCRIPT_OBJECT::From(objectReference);
  object->CreateNode();
  COM_INSTANCE characterReference = New(SINT::CHARACTER::GetClassDescriptor());
  SINT::CHARACTER* character = SINT::CHARACTER::From(characterReference);
  // One container serves all rows, so the child count of 0 holds only if none of the actions so
  // far has added a dependency.
  KCOM::COMMUNICATOR_CONTAINER children(KCOM::GetCommunicatorContainerDescriptor(), nullptr);
  const VYN_STRING language("ENG");
  struct CASE {
    const char* name;
    KCOM::COMMUNICATOR_DESCRIPTOR* descriptor;
    SINT::MOVIE_PLAYABLE_ABC* entity;
    float duration;
  };
  // The actions are fresh and have nothing to play. One row also has no entity, and the shot row
  // passes a character instead of a shot. The duration is 0 except for the blend shape, which
  // reports -1 when it has no animation.
  const CASE cases[] = {
      {"animation on an object", PLAY_ANIM_ACTION::GetClassDescriptor(), object, 0.0f},
      {"animation on nothing", PLAY_ANIM_ACTION::GetClassDescriptor(), nullptr, 0.0f},
      {"dialogue", PLAY_DIALOG_ACTION::GetClassDescriptor(), character, 0.0f},
      {"skin", CHANGE_SKIN_ACTION::GetClassDescriptor(), character, 0.0f},
      {"shot on a character", PLAY_SHOT_ACTION::GetClassDescriptor(), character, 0.0f},
      {"blend shape", PLAY_BLEND_SHAPE_ACTION::GetClassDescriptor(), object, -1.0f},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    m_failures.Clear();
    auto* action = dynamic_cast<ACTION_ABC*>(New(c.descriptor).GetCommunicatorNoArgs());
    ASSERT_NE(action, nullptr);
    // Prepare and IsReady must both say yes with nothing to load, or whoever waits for the action
    // to become ready would wait forever.
    EXPECT_TRUE(action->Prepare(1, language, language, COM_INSTANCE(), 0));
    EXPECT_TRUE(action->IsReady(language, language, COM_INSTANCE()));
    action->Start(c.entity, COM_INSTANCE(), COM_INSTANCE(), 0.0f, COM_INSTANCE());
    EXPECT_TRUE(action->IsFinished(c.entity));
    EXPECT_EQ(action->GetDuration(c.entity), c.duration);
    // The remaining calls run in one chain after a Start that had nothing to do, so each must cope
    // with there being no player, line or saved skin. Finished is asked again at the end, after
    // the unload.
    action->Pause(c.entity);
    action->Resume(c.entity);
    action->Revert(c.entity);
    action->Stop(c.entity);
    action->ReleasePrepared(language, language, COM_INSTANCE());
    action->OnMovieUnload();
    action->AddDependencies(&children);
    EXPECT_EQ(children.GetChildCount(), 0);
    EXPECT_TRUE(action->IsFinished(c.entity));
    // Both entities are looked at after every row, not just the one passed in: the character must
    // have no line and no skin, and the object no animation node.
    EXPECT_TRUE(character->GetDialog().IsNull());
    EXPECT_TRUE(character->GetSkinHandle().IsNull());
    EXPECT_TRUE(object->GetCurrentAnimNode().IsNull());
    // Having nothing to play is a normal state here, so not even a warning is allowed, where the
    // chunk tests accept one for bad data.
    EXPECT_EQ(m_failures.Texts().size(), 0u);
  }
}

}  // namespace MOVIE_PLAY_ACTION_TESTS
}  // namespace VYN::TEST
