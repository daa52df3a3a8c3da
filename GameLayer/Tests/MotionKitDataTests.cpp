// Motion-kit data: "MOT_KIT" versions 1 and 2 (names, records with their
// run-time animation handles, blender infos and windows in file order), the
// refusals of a chunk that breaks its bounds or blends outside its
// animations, FindAnimation, the window operations, and the stored image
// (records, blender infos and windows through their own layouts) through a
// databank.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "3DEngine/Sources/Behavior/Datas/AnimPc.h"
#include "GameLayer/Sources/Motion/Anim.h"
#include "GameLayer/Sources/Motion/MotionKitData.h"
#include "GameLayer/Sources/Motion/MotionLinks.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "TestKit/Sources/ClassDescriptorsOnce.h"

namespace VYN::TEST {
namespace {

using SINT::MOTION_KIT_DATA;

// A "MOT_KIT" chunk body.
struct KIT_WINDOW_SPEC {
  // All four are phases: from and to bound the window in the source animation, targetFrom and
  // targetTo in the target. The tests fill these specs by position, so the member order is part of
  // how the data reads.
  float from, to, targetFrom, targetTo;
  int32_t blend;
  uint8_t flag;
};
struct KIT_BLENDER_SPEC {
  // Index of a record in the same chunk. With three records 0 to 2 are accepted; -1 and 3 get the
  // whole chunk refused.
  int32_t target;
  std::vector<KIT_WINDOW_SPEC> windows;
};
struct KIT_RECORD_SPEC {
  int32_t attitude;
  // The two make a heading sector, and range may be negative: start -20 with range -30 covers -50
  // to -20. Zero for both covers heading 0 alone.
  float start, range;
  int32_t clipId;
  // Play flags A, B and C, then the hold flag, then flag D, which is the order of the bytes in the
  // chunk.
  uint8_t play[5];
  int32_t repeat;
  float speed;
  std::vector<KIT_BLENDER_SPEC> blenders;
};

// Serializes a chunk in the order ReadChunk takes it: both counts, the names, then each record
// with its blenders and their windows nested inside. Pass speedScale for a version 2 chunk; left
// null, the bytes end after the last record as in version 1.
std::vector<uint8_t> KitChunk(const std::vector<std::string>& names, const std::vector<KIT_RECORD_SPEC>& records,
                              const float* speedScale = nullptr) {
  KCORE::MEM_STREAM out(256);
  out.SetWriteMode(true);
  // The record count comes before the name count although the names are written first. The refusal
  // cases overwrite bytes 0 to 3 and 4 to 7 on that basis.
  out.PutInt(int32_t(records.size()));
  out.PutInt(int32_t(names.size()));
  for (const std::string& name : names) {
    out.PutInt(int32_t(name.size()));
    out.PutBytes(name.data(), int32_t(name.size()));
  }
  for (const KIT_RECORD_SPEC& r : records) {
    out.PutInt(r.attitude);
    out.PutFloat(r.start);
    out.PutFloat(r.range);
    // These six bytes are the same for each record and belong to the 43 that the negative window
    // count case steps over. The 7 is there to show that a flag byte other than 1 reads as false.
    out.PutUChar(1);
    out.PutUChar(7);
    out.PutInt(0x55555555);
    out.PutInt(M3D::ANIM_PC::CLASS_ID);
    out.PutInt(r.clipId);
    for (uint8_t flag : r.play) out.PutUChar(flag);
    out.PutInt(r.repeat);
    out.PutFloat(r.speed);
    // With this count a record is 43 bytes long before its first blender: 12 for attitude and
    // sector, 6 constant bytes, 8 for the animation reference, 5 flags, 12 for repeat, speed and
    // this count.
    out.PutInt(int32_t(r.blenders.size()));
    for (const KIT_BLENDER_SPEC& b : r.blenders) {
      out.PutInt(b.target);
      out.PutInt(int32_t(b.windows.size()));
      for (const KIT_WINDOW_SPEC& w : b.windows) {
        out.PutFloat(w.from);
        out.PutFloat(w.to);
        out.PutFloat(w.targetFrom);
        out.PutFloat(w.targetTo);
        out.PutInt(w.blend);
        out.PutUChar(w.flag);
      }
    }
  }
  if (speedScale != nullptr) out.PutFloat(*speedScale);
  const auto* data = static_cast<const uint8_t*>(out.GetBuffer());
  // Returns a copy, since the stream and its buffer are local to this function.
  return std::vector<uint8_t>(data, data + out.GetSize());
}

class MotionKitDataTest : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    InitAllClassDescriptorsOnce();
  }
  // Releases the test's own references first, then drops handles from holder to held: kit data
  // refers to run-time animations, and those refer to databank animations. The base fixture goes
  // last because the handles belong to its environment.
  void TearDown() override {
    m_held.clear();
    DropClassHandles(MOTION_KIT_DATA::GetClassDescriptor());
    DropClassHandles(SINT::ANIM::GetClassDescriptor());
    DropClassHandles(M3D::ANIM_PC::GetClassDescriptor());
    DATABANK_TEST::TearDown();
  }
  // The returned pointer stays usable as long as the reference in m_held does. Later additions may
  // move the vector's elements, but not the object they refer to.
  MOTION_KIT_DATA* NewData() {
    m_held.emplace_back();
    EXPECT_TRUE(m_held.back().CreateNew(MOTION_KIT_DATA::CLASS_ID, VYN_STRING("")));
    return MOTION_KIT_DATA::From(m_held.back());
  }
  // A databank animation of the id, n frames.
  COM_INSTANCE Clip(int32_t id, uint32_t frames) {
    // The class and id are the pair KitChunk writes for a record's clip, so the tests create their
    // clips before they call Read.
    COM_INSTANCE clip(m_database->CreateObjectHandle(M3D::ANIM_PC::CLASS_ID, id, VYN_STRING(""),
                                                     M3D::ANIM_PC::GetClassDescriptor()));
    m_held.push_back(clip);
    return clip;
  }
  // Takes the bytes by value, so the stream works on a private copy that outlives it. An empty
  // vector becomes an explicit null buffer of size 0.
  static void Read(MOTION_KIT_DATA& data, int32_t version, std::vector<uint8_t> bytes) {
    KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), int32_t(bytes.size()));
    data.ReadChunk(stream, version);
  }
  // Valid as a set: the targets 1, 2 and 0 all lie within three records. Records 0 and 2 share
  // clip 71, which lets FindAnimation show that the first match wins. A chunk with fewer of these
  // records has to leave out blenders that point past its end.
  static std::vector<KIT_RECORD_SPEC> ThreeRecords() {
    return {
        {1, 0.0f, 0.0f, 71, {1, 0, 0, 1, 0}, 1, 1.0f, {{1, {{0.0f, 0.5f, 0.0f, 0.1f, 6, 1}}}}},
        {2, -20.0f, -30.0f, 72, {0, 1, 1, 0, 1}, 2, 2.0f,
         {{2, {{0.2f, 0.4f, 0.0f, 0.5f, 8, 0}, {0.6f, 0.9f, 0.5f, 1.0f, 9, 1}}}, {0, {}}}},
        {3, 10.0f, 20.0f, 71, {1, 1, 1, 1, 1}, 1, 0.5f, {}},
    };
  }

  std::vector<COM_INSTANCE> m_held;
};

TEST_F(MotionKitDataTest, AChunkFillsNamesRecordsHandlesBlendersAndWindowsInFileOrder) {
  MOTION_KIT_DATA* data = NewData();
  ASSERT_NE(data, nullptr);
  EXPECT_FALSE(MOTION_KIT_DATA::GetClassDescriptor()->GetFirstFlag());
  const COM_INSTANCE walk = Clip(71, 30);
  Clip(72, 45);
  Read(*data, 1, KitChunk({"STAND", "START_WALK", "WALK"}, ThreeRecords()));
  ASSERT_EQ(data->GetAnimationCount(), 3);
  // Three names from the chunk plus the "NONE" entry at index 0, so the chunk's names start at
  // index 1.
  ASSERT_EQ(data->GetAttitudeNames().size(), 4u);
  EXPECT_TRUE(data->GetAttitudeNames()[0] == VYN_STRING("NONE"));
  EXPECT_TRUE(data->GetAttitudeNames()[3] == VYN_STRING("WALK"));
  EXPECT_EQ(data->GetSpeedScale(), 1.0f) << "version 1 leaves it";
  EXPECT_EQ(data->GetAttitudeCode(1), 2);
  const SINT::MOTION_KIT_ANIM* second = data->GetRecord(1);
  EXPECT_EQ(second->flagA, 1);
  EXPECT_EQ(second->flagB, 0) << "only a byte of 1 is true";
  // The sector runs downwards from -20 by 30 degrees, and both ends count: -50 and -20 are inside,
  // -10 is not.
  EXPECT_TRUE(second->CoversHeading(-50.0f) && second->CoversHeading(-20.0f) && !second->CoversHeading(-10.0f));
  EXPECT_TRUE(data->GetRecord(0)->CoversHeading(0.0f));
  EXPECT_FALSE(data->GetRecord(0)->CoversHeading(0.1f));
  // Each record has its own run-time handle with the play settings, the
  // fourth flag byte as the hold flag and the fifth as play flag D.
  const SINT::ANIM* anim = second->GetAnim();
  ASSERT_NE(anim, nullptr);
  EXPECT_NE(anim, data->GetRecord(2)->GetAnim());
  // Record 1 was written with the flags 0, 1, 1, 0, 1, hence A off, B and C on, hold off and D on.
  EXPECT_FALSE(anim->GetFlagA());
  EXPECT_TRUE(anim->GetFlagB() && anim->GetFlagC() && anim->GetFlagD());
  EXPECT_FALSE(anim->GetHoldFlag());
  EXPECT_TRUE(data->GetRecord(0)->GetAnim()->GetHoldFlag());
  EXPECT_FALSE(data->GetRecord(0)->GetAnim()->GetFlagD());
  EXPECT_EQ(anim->GetRepeatCount(), 2);
  EXPECT_EQ(second->speedCopy, 2.0f);
  EXPECT_EQ(anim->GetAnimation().GetHandle()->GetObjectId(), 72);
  // Blenders carry their record's index as source, windows keep order.
  ASSERT_EQ(data->GetBlenderInfoCount(1), 2);
  const SINT::MOTION_BLENDER_INFO* info = data->GetBlenderInfo(1, 0);
  EXPECT_EQ(info->GetSourceIndex(), 1);
  EXPECT_EQ(info->GetTargetIndex(), 2);
  ASSERT_EQ(info->GetWindowCount(), 2);
  // The second window runs from 0.6 to 0.9 in the source and 0.5 to 1.0 in the target, so the
  // lengths are the differences 0.3 and 0.5.
  EXPECT_FLOAT_EQ(info->GetSourceLength(1), 0.3f);
  EXPECT_FLOAT_EQ(info->GetTargetLength(1), 0.5f);
  EXPECT_EQ(info->GetBlendLength(1), 9);
  EXPECT_EQ(info->GetWindowFlag(1), 1);
  EXPECT_EQ(data->GetBlenderInfo(1, 1)->GetTargetIndex(), 0);
  EXPECT_EQ(data->GetBlenderInfo(1, 2), nullptr);
  // The first record that plays exactly that animation.
  EXPECT_EQ(data->FindAnimation(walk), 0);
  EXPECT_EQ(data->FindAnimation(COM_INSTANCE()), -1);
  EXPECT_EQ(data->FindAnimation(Clip(73, 10)), -1);

  // A second read starts again from "NONE"; version 2 sets the scale.
  const float scale = 1.25f;
  // The third record can stand alone because it has no blenders, so no target falls outside a
  // chunk of one animation.
  Read(*data, 2, KitChunk({"STAND"}, {ThreeRecords()[2]}, &scale));
  EXPECT_EQ(data->GetAnimationCount(), 1);
  EXPECT_EQ(data->GetAttitudeNames().size(), 2u);
  EXPECT_EQ(data->GetSpeedScale(), 1.25f);
  EXPECT_EQ(m_failures.Failures(), 0);
  // NewData made the first reference in m_held, so front() is the kit data and not one of the
  // clips.
  EXPECT_TRUE(SINT::MOTION_ENTITY_LINK::Instance().IsMotionKitData(m_held.front()));
}

TEST_F(MotionKitDataTest, ChunksThatBreakTheirBoundsOrBlendOutsideAreRefusedWhole) {
  MOTION_KIT_DATA* data = NewData();
  Clip(71, 30);
  Clip(72, 45);
  const std::vector<uint8_t> good = KitChunk({"STAND", "WALK"}, ThreeRecords());
  // Fills the object first, so that the cases below can tell a chunk refused as a whole from one
  // applied in part.
  Read(*data, 1, good);
  ASSERT_EQ(data->GetAnimationCount(), 3);

  std::vector<KIT_RECORD_SPEC> outside = ThreeRecords();
  // Three animations give indexes 0 to 2, so 3 is the first one outside. The blender has no
  // windows; the target alone must be enough for a refusal.
  outside[2].blenders.push_back({3, {}});
  std::vector<KIT_RECORD_SPEC> negative = ThreeRecords();
  negative[0].blenders[0].target = -1;
  std::vector<uint8_t> hugeCount = good;
  const int32_t big = 0x7FFFFFFF;
  // Bytes 0 to 3 hold the record count. The largest int32_t asks for far more records than the
  // chunk has bytes for, and has to be refused before it is used as a size.
  std::memcpy(hugeCount.data(), &big, 4);
  std::vector<uint8_t> hugeNames = good;
  std::memcpy(hugeNames.data() + 4, &big, 4);
  // One byte over the longest accepted name; the end of this test reads one of 255.
  const std::vector<uint8_t> longName = KitChunk({std::string(256, 'A')}, ThreeRecords());
  std::vector<uint8_t> negativeWindows = good;
  // The first blender's window count: after the counts (8), the names
  // (9 and 8), the first record's 43 bytes and the blender's target (4).
  const int32_t minus = -1;
  // The offset adds up to 72. Names take a 4-byte length plus their text, so "STAND" is 9 bytes
  // and "WALK" 8.
  std::memcpy(negativeWindows.data() + 8 + 9 + 8 + 43 + 4, &minus, 4);
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"a target past the animations", KitChunk({"STAND"}, outside)},
      {"a negative target", KitChunk({"STAND"}, negative)},
      {"an animation count past the bytes", hugeCount},
      {"a name count past the bytes", hugeNames},
      {"a name of 256 bytes", longName},
      {"a negative window count", negativeWindows},
      {"a chunk cut short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
      {"no bytes", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared for each case, so the single warning expected below belongs to this chunk.
    m_failures.Clear();
    Read(*data, 1, c.bytes);
    EXPECT_EQ(data->GetAnimationCount(), 3);
    // "NONE", "STAND" and "WALK" from the good chunk. The cases with one name would leave 2 here
    // if their names were stored before the blenders were checked.
    EXPECT_EQ(data->GetAttitudeNames().size(), 3u);
    EXPECT_EQ(m_failures.Warnings(), 1);
    EXPECT_EQ(m_failures.Failures(), 0);
  }
  // Version 2 without its scale is cut short too.
  m_failures.Clear();
  // The same bytes are complete as version 1. As version 2 they lack the four bytes of the scale,
  // so the read is refused and the scale keeps its value of 1.
  Read(*data, 2, good);
  EXPECT_EQ(data->GetSpeedScale(), 1.0f);
  EXPECT_EQ(m_failures.Warnings(), 1);
  // A name of 255 bytes is inside the format.
  Read(*data, 1, KitChunk({std::string(255, 'B')}, {}));
  EXPECT_EQ(data->GetAnimationCount(), 0);
  EXPECT_EQ(std::string(data->GetAttitudeNames()[1].GetBuffer()).size(), 255u);
}

TEST_F(MotionKitDataTest, WindowOperationsAndRecordEditing) {
  SINT::MOTION_BLENDER_INFO info;
  EXPECT_EQ(info.GetSourceIndex(), -1);
  EXPECT_EQ(info.GetTargetIndex(), -1);
  for (int32_t i = 0; i < 3; ++i) {
    auto window = std::make_unique<SINT::MOTION_BLEND_WINDOW>();
    // The blend length marks each window with its original index, so the checks after the removal
    // can tell which ones moved.
    window->blendLength = i;
    info.AddWindow(std::move(window));
  }
  info.SetSourceStart(1, 0.25f);
  info.SetSourceEnd(1, 0.75f);
  info.SetTargetStart(1, 0.1f);
  info.SetTargetEnd(1, 0.2f);
  info.SetWindowFlag(2, 1);
  EXPECT_FLOAT_EQ(info.GetSourceLength(1), 0.5f);
  EXPECT_FLOAT_EQ(info.GetTargetLength(1), 0.1f);
  // Later windows move down by one: old window 1 is now at 0 with blend length 1, and the flag set
  // on window 2 is found at index 1.
  info.RemoveWindow(0);
  ASSERT_EQ(info.GetWindowCount(), 2);
  EXPECT_EQ(info.GetBlendLength(0), 1);
  EXPECT_EQ(info.GetWindowFlag(1), 1);
  // Indexes outside the windows read 0 and store nothing.
  info.SetBlendLength(5, 9);
  EXPECT_EQ(info.GetBlendLength(5), 0);
  EXPECT_EQ(info.GetSourceStart(-1), 0.0f);

  MOTION_KIT_DATA* data = NewData();
  Clip(71, 30);
  Clip(72, 45);
  Read(*data, 1, KitChunk({"STAND"}, ThreeRecords()));
  EXPECT_EQ(data->GetFrameCount(0), 0) << "the animation is not loaded: its frame count is asked of nothing";
  // Removal closes the gap, so the record with attitude 2 becomes index 0.
  data->RemoveRecord(0);
  EXPECT_EQ(data->GetAttitudeCode(0), 2);
  // The overload that takes the record itself. Attitudes 2 and 3 are left at this point, index 1
  // is the latter, and the record with two blenders remains.
  data->RemoveRecord(data->GetRecord(1));
  EXPECT_EQ(data->GetAnimationCount(), 1);
  data->AddBlenderInfo(0, std::make_unique<SINT::MOTION_BLENDER_INFO>());
  // The two blenders from the chunk plus the one just added.
  EXPECT_EQ(data->GetBlenderInfoCount(0), 3);
  data->ClearBlenderInfos();
  EXPECT_EQ(data->GetBlenderInfoCount(0), 0);
  EXPECT_EQ(data->GetAttitudeCode(7), 0);
  EXPECT_EQ(data->GetAnimation(7), nullptr);
  // Clears the animation reference but keeps the record: GetAnimation(0) still returns an address,
  // and the reference found there is null.
  data->ReleaseReferences();
  EXPECT_TRUE(data->GetAnimation(0)->IsNull());
}

TEST_F(MotionKitDataTest, TheStoredImageRoundTripsRecordsBlendersAndWindows) {
  const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, MOTION_KIT_DATA::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  // The registered layout and the class's own size constant must agree, because the image is
  // written and read back through that layout.
  EXPECT_EQ(layout->GetImageSize(), MOTION_KIT_DATA::IMAGE_SIZE);
  constexpr int32_t kDataId = 81;
  constexpr int32_t kHandleId = 82;
  DATABANK_WRITER writer;
  {
    // The object lives in this inner block and is gone before Store runs, so what is checked later
    // has come through the writer.
    MOTION_KIT_DATA stored(MOTION_KIT_DATA::GetClassDescriptor(), nullptr);
    auto record = std::make_unique<SINT::MOTION_KIT_ANIM>();
    record->attitudeCode = 3;
    record->headingRange = -45.0f;
    record->speedCopy = 1.5f;
    record->animation = COM_INSTANCE(m_database->CreateObjectHandle(SINT::ANIM::CLASS_ID, kHandleId, VYN_STRING(""),
                                                                    SINT::ANIM::GetClassDescriptor()));
    auto info = std::make_unique<SINT::MOTION_BLENDER_INFO>();
    info->SetSourceIndex(0);
    info->SetTargetIndex(0);
    for (int32_t i = 0; i < 2; ++i) {
      auto window = std::make_unique<SINT::MOTION_BLEND_WINDOW>();
      // The windows get different values, ends 0.5 and 1.5, blend lengths 10 and 11, flags 0 and
      // 1, so that a swap or a wrong stride would show.
      window->sourcePhaseTo = 0.5f + float(i);
      window->blendLength = 10 + i;
      window->startFlag = uint8_t(i);
      info->AddWindow(std::move(window));
    }
    record->blendInfos.push_back(std::move(info));
    // An untouched info with no windows follows the full one; it has to come back in second place
    // with its indexes still -1.
    record->blendInfos.push_back(std::make_unique<SINT::MOTION_BLENDER_INFO>());
    stored.AddRecord(std::move(record));
    stored.AddRecord(std::make_unique<SINT::MOTION_KIT_ANIM>());
    stored.SetSpeedScale(0.8f);
    ASSERT_GE(writer.AddObject(MOTION_KIT_DATA::CLASS_ID, kDataId, &stored), 0);
    // Gives up the animation reference while the object still exists; the image was added to the
    // writer just before.
    stored.ReleaseReferences();
  }
  // Registers the same class and id with 16 zero bytes. The values expected below are those of the
  // stored image.
  m_database->AddObject(MOTION_KIT_DATA::CLASS_ID, kDataId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  COM_HANDLE* handle = FindHandle(kDataId, MOTION_KIT_DATA::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  auto* data = dynamic_cast<MOTION_KIT_DATA*>(handle->GetInstance());
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->GetSpeedScale(), 0.8f);
  ASSERT_EQ(data->GetAnimationCount(), 2);
  // This object never read a chunk, so no names follow the first entry.
  EXPECT_EQ(data->GetAttitudeNames().size(), 1u);
  const SINT::MOTION_KIT_ANIM* record = data->GetRecord(0);
  EXPECT_EQ(record->attitudeCode, 3);
  EXPECT_EQ(record->headingRange, -45.0f);
  EXPECT_EQ(record->speedCopy, 1.5f);
  ASSERT_FALSE(record->animation.IsNull());
  EXPECT_EQ(record->animation.GetHandle()->GetObjectId(), kHandleId);
  ASSERT_EQ(data->GetBlenderInfoCount(0), 2);
  const SINT::MOTION_BLENDER_INFO* info = data->GetBlenderInfo(0, 0);
  EXPECT_EQ(info->GetSourceIndex(), 0);
  ASSERT_EQ(info->GetWindowCount(), 2);
  // The second window's end, 0.5 + 1. The value is exact in a float, so plain equality is enough.
  EXPECT_EQ(info->GetSourceEnd(1), 1.5f);
  EXPECT_EQ(info->GetBlendLength(1), 11);
  EXPECT_EQ(info->GetWindowFlag(1), 1);
  EXPECT_EQ(data->GetBlenderInfo(0, 1)->GetTargetIndex(), -1);
  EXPECT_EQ(m_failures.Failures(), 0);
}

}  // namespace
}  // namespace VYN::TEST
