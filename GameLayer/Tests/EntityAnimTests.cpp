// Entity animations: the "JP_ENT_AN" chunk in its five versions (the new
// script animations it makes, embedded entities and addresses of the right
// family only, cut or damaged chunks changing nothing), validity (ranges,
// end modes, entity kinds), the end modes, the children collected for
// loading, and the stored image through a databank.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "3DEngine/Sources/Behavior/AnimNode/AnimNode.h"
#include "3DEngine/Sources/Behavior/AnimNode/AnimNodeStruct.h"
#include "3DEngine/Sources/Behavior/BehaviorManager.h"
#include "3DEngine/Sources/Behavior/Datas/AnimPc.h"
#include "GameLayer/Sources/Address/Address.h"
#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/Motion/Anim.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityWorldLink.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "GameLayer/Sources/ScriptObject/ScriptObject.h"
#include "GameLayer/Sources/Sequence/EntityAnim.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainer.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "TestKit/Sources/ObjectData.h"

namespace VYN::TEST {
namespace {

using M3D::ANIM_PC;
using SINT::ENTITY_ANIM;
using SINT::SCRIPT_OBJECT;

// These ids stay apart from 35 and 36, which the stored image test adds to the same database.
constexpr int32_t kPairClipId = 21;
constexpr int32_t kPairEndClipId = 22;
constexpr int32_t kPairObjectId = 50;

class EntityAnimTest : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    // A static initialiser runs once per process, so the descriptors are set up by the first test
    // and reused by the later ones. The hooks below are outside it because each TearDown removes
    // them.
    static const bool ready = [] {
      SINT::MODULE_SCRIPT_TYPES::Get();
      InitAllClassDescriptors();
      return true;
    }();
    (void)ready;
    SINT::InstallScriptEntityHooks();
    // The three stored objects are only handles with a class and an id. The tests recognise them
    // by handle; the end mode test, which has to play a clip, makes its own with a frame count.
    m_clip = COM_INSTANCE(
        m_database->CreateObjectHandle(ANIM_PC::CLASS_ID, kPairClipId, VYN_STRING(""), ANIM_PC::GetClassDescriptor()));
    m_endClip = COM_INSTANCE(m_database->CreateObjectHandle(ANIM_PC::CLASS_ID, kPairEndClipId, VYN_STRING(""),
                                                            ANIM_PC::GetClassDescriptor()));
    m_storedObject = COM_INSTANCE(m_database->CreateObjectHandle(SCRIPT_OBJECT::CLASS_ID, kPairObjectId, VYN_STRING(""),
                                                                 SCRIPT_OBJECT::GetClassDescriptor()));
  }
  // The order is deliberate: first the references the test holds, then the behavior manager, then
  // the hooks, and only then the handles of each class, which those references pointed at. The
  // base class takes the database down last.
  void TearDown() override {
    m_held.clear();
    m_clip.Clear();
    m_endClip.Clear();
    m_storedObject.Clear();
    M3D::BEHAVIOR_MANAGER::DeleteInstance();
    SINT::UninstallScriptEntityHooks();
    DropClassHandles(ENTITY_ANIM::GetClassDescriptor());
    DropClassHandles(SINT::ANIM::GetClassDescriptor());
    DropClassHandles(SCRIPT_OBJECT::GetClassDescriptor());
    DropClassHandles(SINT::ADDRESS::GetClassDescriptor());
    DropClassHandles(ANIM_PC::GetClassDescriptor());
    DATABANK_TEST::TearDown();
  }

  // A copy of the reference stays in m_held, so the object lives until TearDown even when the
  // caller keeps only a raw pointer. The check is an EXPECT because the ASSERT macros need a
  // function that returns void.
  COM_INSTANCE New(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
    COM_INSTANCE reference;
    EXPECT_TRUE(reference.CreateNewFromDescriptor(descriptor, VYN_STRING("")));
    m_held.push_back(reference);
    return reference;
  }
  // The pointer is not owned by the caller; m_held keeps the object alive.
  ENTITY_ANIM* NewPair() { return ENTITY_ANIM::From(New(ENTITY_ANIM::GetClassDescriptor())); }
  // A script object with a node.
  COM_INSTANCE NewPlacedObject() {
    // The node is what separates this object from a plain new one: without it the validity test
    // expects the pair to be refused.
    COM_INSTANCE object = New(SCRIPT_OBJECT::GetClassDescriptor());
    SCRIPT_OBJECT::From(object)->CreateNode();
    return object;
  }

  // A reference in the chunk: class and object id, and two unused words
  // in the wide form.
  static void Reference(BYTES& bytes, int32_t classId, int32_t objectId, bool wide) {
    // Takes 8 bytes in the narrow form and 16 in the wide one. A reader that picks the wrong form
    // would take its next fields from the wrong place.
    bytes.Int(classId).Int(objectId);
    if (wide) bytes.Int(-7).Int(-7);
  }
  // The play settings: flags A to D and hold, repeat count, speed, start
  // and end frame, factors.
  static void Settings(BYTES& bytes, float speed) {
    // Five flag bytes, one integer and six floats make 33 bytes. Flag B is 1 and A is 0, so a
    // reader that shifted the flags by one would fail the check on B.
    bytes.Byte(0).Byte(1).Byte(0).Byte(1).Byte(0).Int(3).Float(speed).Float(0.0f).Float(-1.0f);
    bytes.Float(1.0f).Float(1.0f).Float(1.0f);
  }
  // The stream takes a writable buffer, so the constant data is copied first. Its length is
  // exactly that of the data, which makes a cut chunk run into the end of the stream.
  static void Read(ENTITY_ANIM& pair, int32_t version, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> bytes = data;
    KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
    pair.ReadChunk(stream, version);
  }

  std::vector<COM_INSTANCE> m_held;
  COM_INSTANCE m_clip;
  COM_INSTANCE m_endClip;
  COM_INSTANCE m_storedObject;
};

// ---------------------------------------------------------------- chunk

TEST_F(EntityAnimTest, EachChunkVersionReadsItsFields) {
  // For fields that a version does not store, the row holds the default expected after reading:
  // version 1 has no frames and expects -1 for both, and versions below 5 expect disconnect to be
  // true.
  struct CASE {
    int32_t version;
    bool embeddedEntity;
    float start, end;
    int32_t endMode;
    bool disconnect;
    bool address;
  };
  const CASE cases[] = {
      {1, false, -1.0f, -1.0f, 0, true, false}, {2, false, 10.0f, 20.0f, 0, true, true},
      {3, true, 4.0f, -1.0f, 0, true, false},   {4, false, 0.0f, 8.0f, 1, true, true},
      {4, false, 0.0f, 8.0f, 2, true, false},   {5, true, 1.0f, 2.0f, 1, false, true},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(testing::Message() << "version " << c.version << " end mode " << c.endMode);
    // Versions 1 and 2 write wide references, the later ones narrow. This covers the clip and the
    // stored entity; the end clip appears only from version 4 on and is therefore always narrow.
    const bool wide = c.version <= 2;
    BYTES bytes;
    Reference(bytes, ANIM_PC::CLASS_ID, kPairClipId, wide);
    Settings(bytes, 2.5f);
    bytes.Byte(c.embeddedEntity ? 1 : 0);
    if (c.embeddedEntity) {
      bytes.Raw(EMBEDDED_DATA(SCRIPT_OBJECT::CLASS_ID).Get());
    } else {
      Reference(bytes, SCRIPT_OBJECT::CLASS_ID, kPairObjectId, wide);
    }
    if (c.version >= 2) {
      bytes.Float(c.start).Float(c.end);
      if (c.address) {
        bytes.Raw(EMBEDDED_DATA(SINT::ADDRESS::CLASS_ID).Get());
      } else {
        // A zero word in place of the embedded data means that no address follows.
        bytes.Int(0);
      }
    }
    if (c.version >= 4) {
      bytes.Int(c.endMode);
      // The end clip is present only for end mode 1. In the version 4 row with mode 2 the chunk
      // ends right after the mode.
      if (c.endMode == 1) Reference(bytes, ANIM_PC::CLASS_ID, kPairEndClipId, false);
    }
    if (c.version >= 5) bytes.Byte(c.disconnect ? 1 : 0);
    bytes.Int(0x5a5a5a5a);  // what follows the chunk is not read

    ENTITY_ANIM* pair = NewPair();
    ASSERT_NE(pair, nullptr);
    std::vector<uint8_t> data = bytes.Get();
    KCORE::MEM_STREAM stream(data.data(), static_cast<int32_t>(data.size()));
    pair->ReadChunk(stream, c.version);
    // The reader must stop exactly before the 4-byte marker. For version 1 that is 16 bytes of
    // clip reference, 33 of settings, 1 for the embedded flag and 16 of entity reference: position
    // 66 in 70 bytes.
    EXPECT_EQ(stream.GetPos(), static_cast<int32_t>(data.size()) - 4);

    // A new script animation of the clip, with the chunk's settings.
    const SINT::ANIM* anim = pair->GetAnimation();
    ASSERT_NE(anim, nullptr);
    // The chunk names only a clip. The script animation around it is created while reading, so its
    // handle is a run-time one, while the clip inside keeps its stored handle.
    EXPECT_TRUE(pair->GetAnimationReference().GetHandle()->IsDynamicObject());
    EXPECT_EQ(anim->GetAnimation().GetHandle(), m_clip.GetHandle());
    EXPECT_EQ(anim->GetSpeed(), 2.5f);
    EXPECT_EQ(anim->GetRepeatCount(), 3);
    EXPECT_TRUE(anim->GetFlagB());
    if (c.embeddedEntity) {
      ASSERT_FALSE(pair->GetEntityReference().IsNull());
      EXPECT_TRUE(pair->GetEntityReference().GetHandle()->IsDynamicObject());
      EXPECT_EQ(pair->GetEntityReference().GetHandle()->GetClassId(), SCRIPT_OBJECT::CLASS_ID);
    } else {
      // A reference by class and id resolves to the handle that already exists, and no second
      // object is made.
      EXPECT_EQ(pair->GetEntityReference().GetHandle(), m_storedObject.GetHandle());
    }
    EXPECT_EQ(pair->GetStartFrame(), c.start);
    EXPECT_EQ(pair->GetEndFrame(), c.end);
    EXPECT_EQ(!pair->GetAddress().IsNull(), c.address);
    if (c.address) EXPECT_EQ(pair->GetAddress().GetHandle()->GetClassId(), SINT::ADDRESS::CLASS_ID);
    EXPECT_EQ(pair->GetEndMode(), c.endMode);
    if (c.endMode == 1) {
      const SINT::ANIM* end = pair->GetEndAnimation();
      ASSERT_NE(end, nullptr);
      EXPECT_EQ(end->GetAnimation().GetHandle(), m_endClip.GetHandle());
      // The chunk carries no settings for the end animation, so these flags come from the pair
      // itself: A off, B, C and D on.
      EXPECT_FALSE(end->GetFlagA());
      EXPECT_TRUE(end->GetFlagB() && end->GetFlagC() && end->GetFlagD());
    } else {
      EXPECT_TRUE(pair->GetEndAnimationReference().IsNull());
    }
    EXPECT_EQ(pair->GetDisconnectPortals(), c.disconnect);
  }
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(EntityAnimTest, ACutOrForeignChunkStopsAndLeavesThePairAsItWas) {
  // A complete version-3 chunk up to the entity, then what each case adds.
  auto head = [](bool embedded) {
    // Narrow references, since the loop below reads every case as version 3. The head is 42 bytes:
    // 8 for the clip, 33 for the settings and 1 for the flag.
    BYTES bytes;
    Reference(bytes, ANIM_PC::CLASS_ID, kPairClipId, false);
    Settings(bytes, 1.0f);
    bytes.Byte(embedded ? 1 : 0);
    return bytes;
  };
  struct CASE {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<CASE> cases;
  {
    BYTES b;
    Reference(b, ANIM_PC::CLASS_ID, kPairClipId, false);
    // Two of the 33 settings bytes are there, so the stream ends inside the flags.
    b.Byte(1).Byte(0);  // settings cut
    cases.push_back({"settings cut", b.Get()});
  }
  {
    BYTES b = head(true);
    // An entity animation where a script entity belongs.
    b.Raw(EMBEDDED_DATA(ENTITY_ANIM::CLASS_ID).Get()).Float(1.0f).Float(2.0f).Int(0);
    cases.push_back({"embedded entity of another family", b.Get()});
  }
  {
    BYTES b = head(true);
    // The frames and the empty address after it are well formed, so the unknown class is the only
    // thing wrong with this chunk.
    b.Raw(EMBEDDED_DATA(987654).Get()).Float(1.0f).Float(2.0f).Int(0);
    cases.push_back({"embedded entity of no class", b.Get()});
  }
  {
    BYTES b = head(false);
    Reference(b, SCRIPT_OBJECT::CLASS_ID, kPairObjectId, false);
    // A script object where an address belongs.
    b.Float(1.0f).Float(2.0f).Raw(EMBEDDED_DATA(SCRIPT_OBJECT::CLASS_ID).Get());
    cases.push_back({"embedded address of another family", b.Get()});
  }
  {
    BYTES b = head(false);
    Reference(b, SCRIPT_OBJECT::CLASS_ID, kPairObjectId, false);
    b.Float(1.0f);  // end frame cut
    cases.push_back({"frames cut", b.Get()});
  }
  // The pair starts with values the chunks do not contain: a range of 3 to 4 against 1 and 2, and
  // end mode 2, which version 3 does not store. A partial write or a reset to defaults would show.
  for (const CASE& c : cases) {
    ENTITY_ANIM* pair = NewPair();
    const COM_INSTANCE entity = NewPlacedObject();
    pair->SetEntity(entity);
    pair->SetEndMode(2);
    pair->SetRange(3.0f, 4.0f);
    // The warning count adds up over all cases, so each case compares with its own starting value.
    const int32_t warnings = m_failures.Warnings();
    // Counted after the pair's own entity was made, so only objects created by the read itself can
    // change it.
    const int32_t objects = SCRIPT_OBJECT::GetClassDescriptor()->GetHandleCount();
    Read(*pair, 3, c.bytes);
    EXPECT_GT(m_failures.Warnings(), warnings) << c.what;
    // The clip reference at the head is complete in every case, yet no animation is kept: the
    // fields are taken over together or not at all.
    EXPECT_TRUE(pair->GetAnimationReference().IsNull()) << c.what;
    EXPECT_EQ(pair->GetEntityReference(), entity) << c.what;
    EXPECT_EQ(pair->GetEndMode(), 2) << c.what;
    EXPECT_EQ(pair->GetStartFrame(), 3.0f) << c.what;
    // Nothing made for the chunk stays alive.
    EXPECT_EQ(SCRIPT_OBJECT::GetClassDescriptor()->GetHandleCount(), objects) << c.what;
  }
  EXPECT_EQ(m_failures.Failures(), 0);
}

// ---------------------------------------------------------------- validity

TEST_F(EntityAnimTest, ValidityNeedsAPlacedCharacterOrObjectAScriptAnimationAndARange) {
  const COM_INSTANCE anim = New(SINT::ANIM::GetClassDescriptor());
  const COM_INSTANCE placed = NewPlacedObject();
  const COM_INSTANCE unplaced = New(SCRIPT_OBJECT::GetClassDescriptor());
  // A camera and a pair serve as objects of the wrong kind, one in the entity's place and one in
  // the animation's.
  const COM_INSTANCE camera = New(SINT::SCRIPT_CAMERA::GetClassDescriptor());
  const COM_INSTANCE other = New(ENTITY_ANIM::GetClassDescriptor());
  struct CASE {
    const char* what;
    COM_INSTANCE animation;
    COM_INSTANCE entity;
    float start, end;
    int32_t endMode;
    bool valid;
  };
  // Here -1 means that a frame is not set. Start and end are compared only when both are set, and
  // start must then be below end: 0 to 5 passes, while 10 to 10 and 20 to 10 fail. A single set
  // frame is accepted on either side.
  const CASE cases[] = {
      {"no range", anim, placed, -1.0f, -1.0f, 0, true},
      {"start 10 to end 10", anim, placed, 10.0f, 10.0f, 0, false},
      {"start 10 without end", anim, placed, 10.0f, -1.0f, 0, true},
      {"inverted", anim, placed, 20.0f, 10.0f, 1, false},
      {"end without start", anim, placed, -1.0f, 5.0f, 2, true},
      {"from 0", anim, placed, 0.0f, 5.0f, 2, true},
      {"end mode 3", anim, placed, -1.0f, -1.0f, 3, false},
      {"end mode -1", anim, placed, -1.0f, -1.0f, -1, false},
      {"a script camera", anim, camera, -1.0f, -1.0f, 0, false},
      {"no node", anim, unplaced, -1.0f, -1.0f, 0, false},
      {"no entity", anim, COM_INSTANCE(), -1.0f, -1.0f, 0, false},
      {"no animation", COM_INSTANCE(), placed, -1.0f, -1.0f, 0, false},
      {"not a script animation", other, placed, -1.0f, -1.0f, 0, false},
  };
  // One pair serves all cases, which works because each case sets all four inputs and leaves
  // nothing over from the one before. The setters take invalid values too; only IsValid judges
  // them.
  ENTITY_ANIM* pair = NewPair();
  for (const CASE& c : cases) {
    pair->SetAnimation(c.animation);
    pair->SetEntity(c.entity);
    pair->SetRange(c.start, c.end);
    pair->SetEndMode(c.endMode);
    EXPECT_EQ(pair->IsValid(), c.valid) << c.what;
  }
  pair->ReleaseReferences();
  EXPECT_EQ(m_failures.Failures(), 0);
}

// ---------------------------------------------------------------- end modes

TEST_F(EntityAnimTest, EndModesReleaseTheMotionRequestAndPlayTheEndAnimation) {
  const COM_INSTANCE object = NewPlacedObject();
  SCRIPT_OBJECT* entity = SCRIPT_OBJECT::From(object);
  ENTITY_ANIM* pair = NewPair();
  pair->SetEntity(object);
  // A loaded clip of 30 frames.
  const COM_INSTANCE clip = New(ANIM_PC::GetClassDescriptor());
  dynamic_cast<ANIM_PC*>(clip.GetCommunicator(0))->SetNbFrames(30);
  // The argument is a bare clip. The pair wraps it in a script animation of its own, which is why
  // the checks below find the clip one level down.
  ASSERT_TRUE(pair->SetEndAnimation(clip));
  const SINT::ANIM* end = pair->GetEndAnimation();
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end->GetAnimation(), clip);
  EXPECT_FALSE(end->GetFlagA());
  EXPECT_TRUE(end->GetFlagB() && end->GetFlagC() && end->GetFlagD());

  struct CASE {
    int32_t mode;
    bool flagAfter;
    bool plays;
  };
  // Mode 0 leaves the flag alone, mode 2 clears it, and mode 1 clears it and plays the end
  // animation. The unknown mode 7 behaves like 0.
  for (const CASE c : {CASE{0, true, false}, CASE{2, false, false}, CASE{1, false, true}, CASE{7, true, false}}) {
    // Flag and script animation are put back before each mode, because the previous one may have
    // changed them. Without this, mode 7 would start with the flag that mode 1 had cleared.
    entity->SetFlag(SINT::SEF_SCRIPT_TIMED_ANIM, true);
    entity->SetScriptAnimation(COM_INSTANCE());
    pair->SetEndMode(c.mode);
    pair->ApplyEndMode();
    EXPECT_EQ(entity->HasFlag(SINT::SEF_SCRIPT_TIMED_ANIM), c.flagAfter) << c.mode;
    EXPECT_EQ(entity->GetScriptAnimation() == pair->GetEndAnimationReference(), c.plays) << c.mode;
  }
  // Mode 7 ran last but started nothing; the player seen here comes from the mode 1 case.
  EXPECT_FALSE(pair->GetEndAnimation()->GetPlayer().IsNull()) << "started";
  // The entity's current animation has not finished until its player ends.
  const COM_INSTANCE played = New(SINT::ANIM::GetClassDescriptor());
  entity->PlayAnimation(played, 0);
  ASSERT_FALSE(entity->GetCurrentAnimNode().IsNull());
  EXPECT_FALSE(pair->IsCurrentAnimFinished());
  const COM_INSTANCE current = entity->GetCurrentAnimNode();
  // Marks the player as ended by hand, so the test needs no clock and no behavior update.
  M3D::ANIM_NODE::GetAnimNodeStruct(&current)->SetEnded(true);
  EXPECT_TRUE(pair->IsCurrentAnimFinished());
  // Without an entity no animation has finished.
  pair->SetEntity(COM_INSTANCE());
  EXPECT_FALSE(pair->IsCurrentAnimFinished());
  // Must cope with the missing entity; the mode is still 7 from the last case.
  pair->ApplyEndMode();
  pair->ReleaseReferences();
}

// ---------------------------------------------------------------- children, copies

TEST_F(EntityAnimTest, ChildrenAreTheAnimationDataAndAStoredEntity) {
  const COM_INSTANCE owner = New(KCOM::GetCommunicatorContainerDescriptor());
  auto* container = dynamic_cast<KCOM::COMMUNICATOR_CONTAINER*>(owner.GetCommunicator(0));
  ASSERT_NE(container, nullptr);
  ENTITY_ANIM* pair = NewPair();
  COM_INSTANCE anim = New(SINT::ANIM::GetClassDescriptor());
  // The script animation is only a wrapper; the clip inside it is what must turn up among the
  // children.
  dynamic_cast<SINT::ANIM*>(anim.GetCommunicator(0))->SetAnimation(m_clip);
  pair->SetAnimation(anim);
  pair->SetEndAnimation(m_endClip);
  // A run-time entity is not a child.
  pair->SetEntity(NewPlacedObject());
  pair->CollectChildren(*container);
  // Two clips and nothing else: neither the script animations around them nor the run-time entity
  // are collected.
  ASSERT_EQ(container->GetChildCount(), 2);
  EXPECT_EQ(container->GetChild(0).GetHandle(), m_clip.GetHandle());
  EXPECT_EQ(container->GetChild(1).GetHandle(), m_endClip.GetHandle());
  EXPECT_TRUE(container->IsChildOwned(0));
  // A stored one is, once.
  pair->SetEntity(m_storedObject);
  // Collects into the same container without clearing it. The two clips are already there and are
  // not added again, so the count goes from 2 to 3 and not to 5.
  pair->CollectChildren(*container);
  ASSERT_EQ(container->GetChildCount(), 3);
  EXPECT_EQ(container->GetChild(2).GetHandle(), m_storedObject.GetHandle());

  ENTITY_ANIM* copy = NewPair();
  pair->SetRange(2.0f, 9.0f);
  pair->SetEndMode(1);
  pair->SetDisconnectPortals(false);
  copy->CopyFrom(*pair);
  EXPECT_EQ(copy->GetAnimationReference(), anim);
  EXPECT_EQ(copy->GetEntityReference(), m_storedObject);
  // The copy shares the end animation of the original; no new one is made for it.
  EXPECT_EQ(copy->GetEndAnimationReference(), pair->GetEndAnimationReference());
  EXPECT_EQ(copy->GetEndMode(), 1);
  EXPECT_EQ(copy->GetStartFrame(), 2.0f);
  EXPECT_EQ(copy->GetEndFrame(), 9.0f);
  // CopyFrom does not carry this setting over: the original was set to false, and the copy keeps
  // the true it was created with.
  EXPECT_TRUE(copy->GetDisconnectPortals());
  container->ClearChildren();
  copy->ReleaseReferences();
  pair->ReleaseReferences();
}

// ---------------------------------------------------------------- stored image

TEST_F(EntityAnimTest, TheStoredImageRoundTripsThroughADatabank) {
  const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, ENTITY_ANIM::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetImageSize(), ENTITY_ANIM::IMAGE_SIZE);
  constexpr int32_t kPairId = 35;
  constexpr int32_t kAnimId = 36;
  // The animation needs a database entry and a handle of its own, so that the reference in the
  // stored pair has something to resolve to.
  m_database->AddObject(SINT::ANIM::CLASS_ID, kAnimId, std::vector<uint8_t>(16, 0));
  const COM_INSTANCE anim(
      m_database->CreateObjectHandle(SINT::ANIM::CLASS_ID, kAnimId, VYN_STRING(""), SINT::ANIM::GetClassDescriptor()));
  DATABANK_WRITER writer;
  {
    // This pair lives on the stack without a handle and exists only to be written. It lets go of
    // its references before the block ends, and the later checks work on the instance loaded from
    // the databank.
    ENTITY_ANIM pair(ENTITY_ANIM::GetClassDescriptor(), nullptr);
    pair.SetAnimation(anim);
    pair.SetEntity(m_storedObject);
    pair.SetEndMode(2);
    pair.SetRange(5.0f, 15.0f);
    pair.SetDisconnectPortals(false);
    const int32_t object = writer.AddObject(ENTITY_ANIM::CLASS_ID, kPairId, &pair);
    ASSERT_GE(object, 0);
    const std::vector<uint8_t>& image = writer.Image(object);
    // Guards the reads at fixed offsets below, which would otherwise run past a short image.
    ASSERT_GE(image.size(), ENTITY_ANIM::IMAGE_SIZE);
    float value = 0.0f;
    // Copied bytewise, since a byte vector promises no alignment for a float.
    std::memcpy(&value, &image[ENTITY_ANIM::END_FRAME_OFFSET], 4);
    EXPECT_EQ(value, 15.0f);
    int32_t mode = 0;
    std::memcpy(&mode, &image[ENTITY_ANIM::END_MODE_OFFSET], 4);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(image[ENTITY_ANIM::DISCONNECT_PORTALS_OFFSET], 0);
    pair.ReleaseReferences();
  }
  m_database->AddObject(ENTITY_ANIM::CLASS_ID, kPairId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);
  COM_HANDLE* handle = FindHandle(kPairId, ENTITY_ANIM::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  auto* pair = dynamic_cast<ENTITY_ANIM*>(handle->GetInstance());
  ASSERT_NE(pair, nullptr);
  // Compared by handle: the reloaded reference must lead to the same handle the pair was written
  // with.
  EXPECT_EQ(pair->GetAnimationReference().GetHandle(), anim.GetHandle());
  EXPECT_EQ(pair->GetEntityReference().GetHandle(), m_storedObject.GetHandle());
  // References that were never set must come back empty.
  EXPECT_TRUE(pair->GetEndAnimationReference().IsNull());
  EXPECT_TRUE(pair->GetAddress().IsNull());
  // Mode 2, the frames 5 and 15 and the false below all differ from what a new pair holds, so they
  // can only have come from the image.
  EXPECT_EQ(pair->GetEndMode(), 2);
  EXPECT_EQ(pair->GetStartFrame(), 5.0f);
  EXPECT_EQ(pair->GetEndFrame(), 15.0f);
  EXPECT_FALSE(pair->GetDisconnectPortals());
}

}  // namespace
}  // namespace VYN::TEST
