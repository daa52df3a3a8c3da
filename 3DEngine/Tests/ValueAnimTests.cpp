// Key curves, and the texture, numeric and colour animations: evaluation by
// mode, the play step forwards and backwards with and without loop, script
// methods, attributes checked before a value is handed over, chunks (whole,
// cut short), the behaviour manager's lists, and stored images.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "3DEngine/Sources/Behavior/BehaviorManager.h"
#include "3DEngine/Sources/Behavior/Datas/NumericAnimData.h"
#include "3DEngine/Sources/Behavior/Datas/TextureAnimData.h"
#include "3DEngine/Sources/Behavior/Datas/TimedKeys.h"
#include "3DEngine/Sources/SceneGraph/Entities/ForceFields/ForceFieldAbc.h"
#include "3DEngine/Sources/SceneGraph/Material/DynamicLitMaterial.h"
#include "3DEngine/Sources/SceneGraph/Material/MaterialAbc.h"
#include "3DEngine/Tests/SceneTestSupport.h"
#include "KernelCom/Sources/BaseType/BaseTypes.h"
#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelCom/Sources/ComplexType/ComplexTypes.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Random.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "TestKit/Sources/DatabankWriter.h"
#include "TestKit/Sources/FakeTime.h"

namespace VYN::TEST {
namespace {

using KCORE::MEM_STREAM;
using M3D::COLOR_ANIM_DATA;
using M3D::COLOR_KEY;
using M3D::COLOR_KEYS;
using M3D::NUMERIC_ANIM_DATA;
using M3D::TEXTURE_ANIM_DATA;
using M3D::TIMED_KEY;
using M3D::TIMED_KEYS;
using M3D::VALUE_ANIM_DATA;

// Builds a curve from pairs of time and value. The pairs have to be in ascending time, because the
// append drops a key earlier than the last one.
TIMED_KEYS Curve(std::initializer_list<std::pair<float, float>> keys) {
  TIMED_KEYS curve;
  // TIMED_KEY stores the value first and the time last, the reverse of the pairs.
  for (const auto& [time, value] : keys) M3D::TimedKeysAppend(curve, TIMED_KEY{value, {0.0f, 0.0f}, time});
  return curve;
}

// The channels are given as alpha, red, green, blue and are plain integers, so a test may pass
// values outside 0 to 255.
COLOR_KEY ColourKey(float time, int32_t a, int32_t r, int32_t g, int32_t b) {
  COLOR_KEY key;
  key.value = {a, r, g, b};
  key.time = time;
  return key;
}

// ---------------------------------------------------------------- curves

TEST(TimedKeys, EvaluationByMode) {
  struct CASE {
    const char* what;
    TIMED_KEYS curve;
    int32_t mode;
    float t;
    float expected;
  };
  // Modes 0, 1, 2 and 3 are step, linear, smooth and random. Linear at 250 of 1000 gives a quarter
  // of 10, that is 2.5. Times before the first key give the first value, an unknown mode or an
  // empty curve gives 0, and three keys sharing the time 500 must not lead to a division by a zero
  // interval: the first of them, 2, is the answer.
  const CASE cases[] = {
      {"linear inside", Curve({{0, 0}, {1000, 10}}), 1, 250.0f, 2.5f},
      {"linear at the last key", Curve({{0, 0}, {1000, 10}}), 1, 1000.0f, 10.0f},
      {"linear before the first key", Curve({{100, 3}, {1000, 10}}), 1, -5.0f, 3.0f},
      {"step keeps the earlier key", Curve({{0, 1}, {1000, 10}}), 0, 999.0f, 1.0f},
      {"step at the later key", Curve({{0, 1}, {1000, 10}}), 0, 1000.0f, 10.0f},
      {"smooth passes through the middle key", Curve({{0, 0}, {500, 10}, {1000, 0}}), 2, 500.0f, 10.0f},
      {"smooth with two keys is linear", Curve({{0, 0}, {1000, 10}}), 2, 500.0f, 5.0f},
      {"smooth in the last interval", Curve({{0, 0}, {500, 10}, {1000, 0}}), 2, 1000.0f, 0.0f},
      {"another mode gives 0", Curve({{0, 4}, {1000, 10}}), 7, 500.0f, 0.0f},
      {"no keys give 0", TIMED_KEYS(), 1, 500.0f, 0.0f},
      {"no keys give 0 in step", TIMED_KEYS(), 0, 500.0f, 0.0f},
      {"no keys give 0 in smooth", TIMED_KEYS(), 2, 500.0f, 0.0f},
      {"no keys give 0 in random", TIMED_KEYS(), 3, 500.0f, 0.0f},
      {"keys at one time give no NaN", Curve({{0, 1}, {500, 2}, {500, 8}, {500, 9}, {1000, 3}}), 1, 500.0f, 2.0f},
  };
  // Each case is copied because a search leaves its start index in the curve it is given.
  for (CASE c : cases) {
    const float value = M3D::TimedKeysEvaluateMode(c.curve, c.t, c.mode);
    EXPECT_FLOAT_EQ(value, c.expected) << c.what;
  }
  // The smooth curve between keys stays between the extremes of its
  // quadratic and is symmetric here.
  TIMED_KEYS smooth = Curve({{0, 0}, {500, 10}, {1000, 0}});
  // The keys mirror each other around 500, so times equally far from it must give the same value.
  EXPECT_NEAR(M3D::TimedKeysEvaluateSmooth(smooth, 250.0f), M3D::TimedKeysEvaluateSmooth(smooth, 750.0f), 1e-4f);
}

TEST(TimedKeys, RandomDrawsBetweenTwoKeysWithTheEnginesSequence) {
  TIMED_KEYS curve = Curve({{0, 10}, {1000, 20}});
  // The seed is set twice: the first run shows which number the generator gives, the second lets
  // the evaluation draw that same number. A different generator, or an extra draw beforehand,
  // would give another value.
  VYN::srand(1);
  const int32_t first = VYN::rand();
  VYN::srand(1);
  const float value = M3D::TimedKeysEvaluateRandom(curve, 123.0f);
  // The number, from 0 to 32767, is scaled to the gap between the two keys: 0 gives 10 and 32767
  // gives 20. The time passed in plays no part.
  EXPECT_NEAR(value, 10.0f + 10.0f * static_cast<float>(first) / 32767.0f, 1e-3f);
  for (int i = 0; i < 50; ++i) {
    const float v = M3D::TimedKeysEvaluateMode(curve, 0.0f, M3D::INTERPOLATION_RANDOM);
    EXPECT_GE(v, 10.0f);
    EXPECT_LE(v, 20.0f);
  }
  // Not two keys: step.
  TIMED_KEYS three = Curve({{0, 1}, {10, 2}, {20, 3}});
  EXPECT_FLOAT_EQ(M3D::TimedKeysEvaluateMode(three, 15.0f, M3D::INTERPOLATION_RANDOM), 1.0f);
}

TEST(TimedKeys, AppendingAnEarlierKeyChangesNothingAndTheSearchRestarts) {
  TIMED_KEYS curve = Curve({{0, 0}, {100, 1}, {200, 2}});
  // The last key is at 200, so a key at 150 would break the ascending order that the interval
  // search relies on; it is dropped, and the end time stays.
  M3D::TimedKeysAppend(curve, TIMED_KEY{5.0f, {0, 0}, 150.0f});
  EXPECT_EQ(curve.keys.size(), 3u);
  EXPECT_EQ(curve.endTime, 200.0f);
  M3D::TimedKeysAppend(curve, TIMED_KEY{7.0f, {0, 0}, 200.0f});
  EXPECT_EQ(curve.keys.size(), 4u) << "equal times are kept";
  int32_t i = 0, j = 0;
  // The time 150 lies between the keys at 100 and 200, so the interval begins at index 1, and that
  // index is kept as the start of the next search.
  M3D::TimedKeysFindInterval(curve, 150.0f, i, j);
  EXPECT_EQ(i, 1);
  EXPECT_EQ(curve.searchStart, 1);
  // The kept start is the key at 100, which is already later than 50; a search going only forwards
  // from there would miss the first interval.
  M3D::TimedKeysFindInterval(curve, 50.0f, i, j);
  EXPECT_EQ(i, 0) << "a search start after the time goes back to the first key";
  // The curve has four keys, so this start lies far outside the list and must be dropped before it
  // is used as an index.
  curve.searchStart = 1000;  // as a damaged image might hold
  M3D::TimedKeysFindInterval(curve, 150.0f, i, j);
  EXPECT_EQ(i, 1);
}

TEST(ColorKeys, IntegerArithmeticAndPacking) {
  COLOR_KEYS curve;
  M3D::ColorKeysAppend(curve, ColourKey(0.0f, 255, 0, 0, 0));
  M3D::ColorKeysAppend(curve, ColourKey(1000.0f, 255, 200, 0, 0));
  const COLOR halfway = M3D::ColorKeysEvaluateMode(curve, 500.0f, M3D::INTERPOLATION_LINEAR);
  // The fraction 0.5 becomes the integer 127, and 200 x 127 = 25400 shifted right by 8 is 99, not
  // 100. Alpha is the same in both keys, so it loses nothing.
  EXPECT_EQ(halfway.GetR(), 99);  // (200 x 127) >> 8
  EXPECT_EQ(halfway.GetA(), 255);
  // Negative products are floored; channels are clamped when packed.
  const COLOR_INT scaled = M3D::ColorIntScale({-3, 300, 0, 1}, 0.5f);
  // -3 x 127 = -381, and the shift by 8 rounds down to -2 where a division would give -1.
  EXPECT_EQ(scaled.a, -2);
  // 300 x 127 = 38100, shifted by 8 gives 148. Scaling does not clamp; a channel may stay above
  // 255 until it is packed.
  EXPECT_EQ(scaled.r, 148);
  COLOR_KEYS wide;
  M3D::ColorKeysAppend(wide, ColourKey(0.0f, 400, -20, 10, 10));
  // Alpha 400 is cut to 255 and red -20 to 0, while 10 stays 0x0A in green and blue.
  EXPECT_EQ(M3D::ColorKeysEvaluateMode(wide, 0.0f, 0).value, 0xFF000A0Au);
  // No keys, or another mode: opaque black.
  COLOR_KEYS none;
  EXPECT_EQ(M3D::ColorKeysEvaluateMode(none, 10.0f, 1).value, 0xFF000000u);
  EXPECT_EQ(M3D::ColorKeysEvaluateMode(curve, 10.0f, 9).value, 0xFF000000u);
  // Smooth through three colour keys meets the middle one.
  COLOR_KEYS three;
  M3D::ColorKeysAppend(three, ColourKey(0.0f, 255, 0, 0, 0));
  M3D::ColorKeysAppend(three, ColourKey(500.0f, 255, 200, 100, 50));
  M3D::ColorKeysAppend(three, ColourKey(1000.0f, 255, 0, 0, 0));
  const COLOR middle = M3D::ColorKeysEvaluateMode(three, 500.0f, M3D::INTERPOLATION_SMOOTH);
  // The integer scaling loses a little at each product, so the middle key is met only to within a
  // few units.
  EXPECT_NEAR(middle.GetR(), 200, 4);
  EXPECT_NEAR(middle.GetG(), 100, 4);
}

// ---------------------------------------------------------------- animations

constexpr int32_t SINK_CLASS = 2907;

// An object with a float property "level" and a colour property "tint",
// recording what it receives.
class SINK : public KCOM::COMMUNICATOR {
 public:
  SINK(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : COMMUNICATOR(descriptor, handle) {}
  // Values are kept in the order of arrival, so a test can compare both how many deliveries were
  // made and what they held.
  std::vector<float> levels;
  std::vector<uint32_t> tints;
};

// The property setters receive a reference to the object and not the object itself, so the sink
// has to be fetched through it. A null reference, or one to an object of another class, gives
// null, and the setter then records nothing.
SINK* SinkOf(void* self) {
  auto* reference = static_cast<COM_INSTANCE*>(self);
  return reference != nullptr ? dynamic_cast<SINK*>(reference->GetCommunicator(0)) : nullptr;
}

// The fixture registers the sink class beside the real animation and material classes, so that
// handles and databanks can make objects of them by class id. Tests aim an animation at a sink and
// read back what arrived.
class ValueAnimTest : public DATABANK_FIXTURE<SceneTest> {
 protected:
  // Shared by the tests: the first SetUp makes it and later ones use it again. The constructor
  // callback below reads it whenever a sink is made.
  static inline std::unique_ptr<KCOM::COMMUNICATOR_DESCRIPTOR> s_sinks;
  static void InitSink(KCOM::CLASS_DESCRIPTOR* descriptor) {
    // The first callback builds the sink in memory that is already there, the second only runs the
    // destructor; neither allocates nor frees. The room comes from the sizeof(SINK) that SetUp
    // gives the descriptor.
    descriptor->SetConstructDestruct(
        [](void* self, void*, void* arguments) {
          new (self) SINK(s_sinks.get(), static_cast<COM_HANDLE*>(arguments));
          return 0;
        },
        [](void* self, void*, void*) {
          // The pointer is taken as the COMMUNICATOR base first and then cast down, because a void
          // pointer carries no type from which the compiler could adjust it.
          static_cast<SINK*>(static_cast<KCOM::COMMUNICATOR*>(self))->~SINK();
          return 0;
        });
    // The order of registration matters: "level" becomes attribute index 0 and "tint" index 1, the
    // numbers the tests expect after AddTarget. The getters do nothing, as these objects only
    // receive.
    KSERV::AddScriptProperty(
        descriptor, "level", GetFloatType(), [](void*, void*, void*) { return 0; },
        [](void* self, void*, void* value) {
          float level = 0.0f;
          // The value comes as an untyped pointer; copying its 4 bytes avoids reading it through a
          // pointer of a type it may not have.
          std::memcpy(&level, value, 4);
          if (SINK* sink = SinkOf(self)) sink->levels.push_back(level);
          return 0;
        });
    KSERV::AddScriptProperty(
        descriptor, "tint", GetColorType(), [](void*, void*, void*) { return 0; },
        [](void* self, void*, void* value) {
          uint32_t tint = 0;
          std::memcpy(&tint, value, 4);
          if (SINK* sink = SinkOf(self)) sink->tints.push_back(tint);
          return 0;
        });
  }
  // SetUp and TearDown both walk this list, so a class added here is registered and cleared alike.
  // It reads s_sinks, which therefore has to exist before the first call.
  std::vector<KCOM::COMMUNICATOR_DESCRIPTOR*> Classes() const {
    return {s_sinks.get(),
            NUMERIC_ANIM_DATA::GetClassDescriptor(),
            COLOR_ANIM_DATA::GetClassDescriptor(),
            TEXTURE_ANIM_DATA::GetClassDescriptor(),
            static_cast<KCOM::COMMUNICATOR_DESCRIPTOR*>(M3D::MATERIAL_ABC::GetDescriptor()),
            M3D::DYNAMIC_LIT_MATERIAL::GetClassDescriptor()};
  }
  void SetUp() override {
    DATABANK_FIXTURE<SceneTest>::SetUp();
    if (s_sinks == nullptr)
      s_sinks = std::make_unique<KCOM::COMMUNICATOR_DESCRIPTOR>(VYN_STRING(""), SINK_CLASS, nullptr,
                                                                static_cast<int32_t>(sizeof(SINK)), &InitSink,
                                                                VYN_STRING(""));
    // Runs for every test, also when the sink descriptor already exists, because TearDown takes
    // the table entries out again.
    for (KCOM::COMMUNICATOR_DESCRIPTOR* descriptor : Classes()) {
      descriptor->Init();
      KCOM::SetClassIdTableEntry(descriptor);
    }
    M3D::BEHAVIOR_MANAGER::GetDescriptor()->Init();
  }
  void TearDown() override {
    // Releasing stays off while the held references are cleared and the handles of each class are
    // dropped; it is turned on again before the manager and the base fixture are taken down.
    SetComInstanceReleaseDisabled(true);
    m_held.clear();
    for (KCOM::COMMUNICATOR_DESCRIPTOR* descriptor : Classes()) {
      DropClassHandles(descriptor);
      KCOM::ClearClassIdTableEntry(descriptor);
    }
    SetComInstanceReleaseDisabled(false);
    // The next test then starts with a manager that has no animation registered.
    M3D::BEHAVIOR_MANAGER::DeleteInstance();
    DATABANK_FIXTURE<SceneTest>::TearDown();
  }
  template <typename T>
  T* NewOf(COM_INSTANCE* out = nullptr) {
    COM_INSTANCE reference = New(T::GetClassDescriptor());
    // A caller that wants to use the new object as a target asks for the reference, since targets
    // are given as references and not as pointers.
    if (out != nullptr) *out = reference;
    return dynamic_cast<T*>(reference.GetCommunicator(0));
  }
  SINK* NewSink(COM_INSTANCE& reference) {
    reference = New(s_sinks.get());
    return dynamic_cast<SINK*>(reference.GetCommunicator(0));
  }
};

TEST_F(ValueAnimTest, LinearFramesForwardsAndBackwardsWithAndWithoutLoop) {
  struct CASE {
    bool reversed;
    bool loop;
    std::vector<float> delivered;
    float timeAfter;
    bool playingAfter;
  };
  // Four frames of 250 cover the 1000 exactly. Forwards the values climb from 2.5 to 10, backwards
  // they fall from 7.5 to 0. The frame that reaches the end still delivers the end value, and only
  // then does the time go back to its start: 0 forwards, 1000 backwards. Without loop the
  // animation also stops there.
  const CASE cases[] = {
      {false, true, {2.5f, 5.0f, 7.5f, 10.0f}, 0.0f, true},
      {false, false, {2.5f, 5.0f, 7.5f, 10.0f}, 0.0f, false},
      {true, true, {7.5f, 5.0f, 2.5f, 0.0f}, 1000.0f, true},
      {true, false, {7.5f, 5.0f, 2.5f, 0.0f}, 1000.0f, false},
  };
  for (const CASE& c : cases) {
    COM_INSTANCE sinkRef;
    SINK* sink = NewSink(sinkRef);
    NUMERIC_ANIM_DATA* animation = NewOf<NUMERIC_ANIM_DATA>();
    animation->GetCurve() = Curve({{0, 0}, {1000, 10}});
    animation->SetMode(M3D::INTERPOLATION_LINEAR);
    animation->AddTarget(sinkRef, VYN_STRING("level"));
    // The name was resolved when the target was added, before any frame.
    ASSERT_EQ(animation->GetAttributeIndices()[0], 0);
    animation->SetLoop(c.loop);
    if (c.reversed) animation->PlayBackwards();
    else animation->Play();
    for (int frame = 0; frame < 4; ++frame) animation->Update(250.0f);
    EXPECT_EQ(sink->levels, c.delivered) << "reversed " << c.reversed << " loop " << c.loop;
    EXPECT_EQ(animation->GetTime(), c.timeAfter);
    EXPECT_EQ(animation->IsPlaying(), c.playingAfter);
    // A fifth frame tells the two apart: a looping animation delivers again, a stopped one must
    // stay silent.
    animation->Update(250.0f);
    EXPECT_EQ(sink->levels.size(), c.playingAfter ? 5u : 4u);
  }
}

TEST_F(ValueAnimTest, ScriptMethodsByNumberForEachKind) {
  COM_INSTANCE sinkRef;
  SINK* sink = NewSink(sinkRef);
  NUMERIC_ANIM_DATA* numeric = NewOf<NUMERIC_ANIM_DATA>();
  numeric->GetCurve() = Curve({{0, 1}, {1000, 11}});
  numeric->SetMode(1);
  numeric->AddTarget(sinkRef, VYN_STRING("level"));
  numeric->CallMethod(17, nullptr, nullptr);  // stop
  EXPECT_FALSE(numeric->IsPlaying());
  // Applying the end or the start hands over one value at once and does not set the animation
  // playing.
  numeric->CallMethod(20, nullptr, nullptr);  // apply the end
  EXPECT_EQ(sink->levels, std::vector<float>{11.0f});
  EXPECT_FALSE(numeric->IsPlaying());
  numeric->CallMethod(19, nullptr, nullptr);  // apply the start
  EXPECT_EQ(sink->levels.back(), 1.0f);
  const uint8_t off = 0;
  // Arguments are passed as a pointer to their raw bytes; a bool is a single byte.
  numeric->CallMethod(24, &off, nullptr);  // numeric: set loop is 24
  EXPECT_FALSE(numeric->IsLooping());
  numeric->CallMethod(18, nullptr, nullptr);  // backwards from the end
  EXPECT_TRUE(numeric->IsReversed());
  // Playing backwards begins at the time of the last key, so the next update of 100 leads to 900.
  EXPECT_EQ(numeric->GetTime(), 1000.0f);
  numeric->Update(100.0f);
  numeric->CallMethod(21, nullptr, nullptr);  // pause keeps the time
  EXPECT_EQ(numeric->GetTime(), 900.0f);
  // Set to 1 so that the 0 expected after the call has to come from the method.
  uint8_t playing = 1;
  numeric->CallMethod(23, nullptr, &playing);
  EXPECT_EQ(playing, 0);
  numeric->CallMethod(22, nullptr, nullptr);  // resume
  EXPECT_TRUE(numeric->IsPlaying());

  TEXTURE_ANIM_DATA* texture = NewOf<TEXTURE_ANIM_DATA>();
  const uint8_t on = 1;
  // The numbers are not shared between the kinds: 21 pauses a numeric or colour animation but sets
  // the loop of a texture animation, whose pause is 22 and whose playing query is 24.
  texture->CallMethod(21, &on, nullptr);  // texture: set loop is 21
  EXPECT_TRUE(texture->IsLooping());
  texture->CallMethod(22, nullptr, nullptr);  // pause
  texture->CallMethod(24, nullptr, &playing);
  EXPECT_EQ(playing, 0);

  COLOR_ANIM_DATA* colour = NewOf<COLOR_ANIM_DATA>();
  // An unknown number must change nothing. Had 24 set the loop as it does for the numeric kind,
  // the flag would now be off.
  colour->CallMethod(24, &off, nullptr);  // the colour animation has no 24
  EXPECT_TRUE(colour->IsLooping());
  colour->CallMethod(21, nullptr, nullptr);
  colour->CallMethod(23, nullptr, &playing);
  EXPECT_EQ(playing, 0);
}

TEST_F(ValueAnimTest, ValuesReachOnlyAttributesOfTheirNameAndType) {
  COM_INSTANCE sinkRef;
  SINK* sink = NewSink(sinkRef);
  NUMERIC_ANIM_DATA* numeric = NewOf<NUMERIC_ANIM_DATA>();
  numeric->GetCurve() = Curve({{0, 4}});
  numeric->AddTarget(sinkRef, VYN_STRING("tint"));     // a colour: not for a float
  numeric->AddTarget(sinkRef, VYN_STRING("missing"));  // index -1
  numeric->AddTarget(COM_INSTANCE(), VYN_STRING("level"));
  numeric->AddTarget(sinkRef, VYN_STRING("level"));
  // Targets that cannot be resolved keep their place with -1, so the indices stay in step with the
  // targets. "tint" does resolve, to 1, as the name exists; its type is what keeps the float from
  // it.
  EXPECT_EQ(numeric->GetAttributeIndices(), (std::vector<int32_t>{1, -1, -1, 0}));
  numeric->Play();
  numeric->Update(10.0f);
  // Four targets, one delivery: only the last has both the right name and the right type.
  EXPECT_EQ(sink->levels, std::vector<float>{4.0f});
  EXPECT_TRUE(sink->tints.empty());

  // A colour animation reaches only targets already in memory.
  COLOR_ANIM_DATA* colour = NewOf<COLOR_ANIM_DATA>();
  M3D::ColorKeysAppend(colour->GetCurve(), ColourKey(0.0f, 255, 1, 2, 3));
  colour->AddTarget(sinkRef, VYN_STRING("tint"));
  colour->Play();
  colour->Update(10.0f);
  // The key's channels 255, 1, 2, 3 arrive packed in one 32-bit value, alpha in the highest byte.
  EXPECT_EQ(sink->tints, std::vector<uint32_t>{0xFF010203u});
}

TEST_F(ValueAnimTest, ATargetOfAnAbstractClassIsNeverMade) {
  // Damaged data may name an abstract class: its construction makes no
  // object, so the reference yields none and the animation skips it.
  KCOM::COMMUNICATOR_DESCRIPTOR* abstract = M3D::FORCE_FIELD_ABC::GetClassDescriptor();
  abstract->Init();
  // The class must be known by its id, so that asking the reference for its object really gets as
  // far as the construction.
  KCOM::SetClassIdTableEntry(abstract);
  COM_INSTANCE target(Handle(M3D::FORCE_FIELD_ABC::CLASS_ID, 9));
  EXPECT_EQ(target.GetCommunicator(0), nullptr);
  NUMERIC_ANIM_DATA* animation = NewOf<NUMERIC_ANIM_DATA>();
  animation->GetCurve() = Curve({{0, 1}});
  animation->AddTarget(target, VYN_STRING("level"));
  animation->Play();
  animation->Update(10.0f);
  // The target is kept but resolves to no attribute, which is how the update passes over it.
  EXPECT_EQ(animation->GetAttributeIndices()[0], -1);
  // This class is not among those the fixture clears, so the test takes it out itself: first its
  // own reference, then the handles, then the table entry.
  target.Clear();
  DropClassHandles(abstract);
  KCOM::ClearClassIdTableEntry(abstract);
}

TEST_F(ValueAnimTest, TextureMatricesReachMaterialTargets) {
  COM_INSTANCE materialRef;
  M3D::DYNAMIC_LIT_MATERIAL* material = NewOf<M3D::DYNAMIC_LIT_MATERIAL>(&materialRef);
  COM_INSTANCE sinkRef;
  NewSink(sinkRef);
  TEXTURE_ANIM_DATA* animation = NewOf<TEXTURE_ANIM_DATA>();
  // The rotation is given in degrees. Two equal keys hold it at 90 and put the end of the
  // animation at 1000, so the update of 100 below does not reach it.
  animation->GetChannel(TEXTURE_ANIM_DATA::ROTATION) = Curve({{0, 90}, {1000, 90}});
  animation->GetChannel(TEXTURE_ANIM_DATA::SCALE_U) = Curve({{0, 2}});
  animation->GetChannel(TEXTURE_ANIM_DATA::SCALE_V) = Curve({{0, 1}});
  animation->GetChannel(TEXTURE_ANIM_DATA::OFFSET_U) = Curve({{0, 0.25f}});
  animation->GetChannel(TEXTURE_ANIM_DATA::OFFSET_V) = Curve({{0, 0.5f}});
  animation->AddTarget(sinkRef);  // not a material: null
  animation->AddTarget(materialRef);
  // The refused target leaves a null entry, and the material stays at index 1; the update has to
  // pass over the null to reach it.
  EXPECT_TRUE(animation->GetTargets()[0].IsNull());
  animation->Play();
  animation->Update(100.0f);
  const MATRIX& w = material->GetLitShader().GetTextureMatrix();
  // (u, v, 1) x W: a quarter turn takes (1, 0) to (0, 1), u is scaled by 2,
  // then shifted by (0.25, -0.5); (0, 1) goes to (-1, 0), then (-2, 0).
  auto apply = [&w](float u, float v) {
    // The matrix takes row vectors: the first two rows turn and scale, the third row holds the
    // shift.
    return std::pair{u * w.m[0][0] + v * w.m[1][0] + w.m[2][0], u * w.m[0][1] + v * w.m[1][1] + w.m[2][1]};
  };
  EXPECT_NEAR(apply(1.0f, 0.0f).first, 0.25f, 1e-5f);
  EXPECT_NEAR(apply(1.0f, 0.0f).second, 0.5f, 1e-5f);
  EXPECT_NEAR(apply(0.0f, 1.0f).first, -1.75f, 1e-5f);
  EXPECT_NEAR(apply(0.0f, 1.0f).second, -0.5f, 1e-5f);
  // Handing over a matrix also has to switch on its use in the shader, or the new matrix would
  // have no effect.
  EXPECT_NE(material->GetShader()->GetFlags() & KCORE::SHADER_ABC::FLAG_TEXTURE_MATRIX, 0u);

  // A pivot turns about itself: the pivot stays where it is (v flipped).
  animation->SetPivot(0.5f, 0.5f);
  // Scale and offsets are set back to neutral so that only the quarter turn and the pivot remain
  // in the matrix.
  animation->GetChannel(TEXTURE_ANIM_DATA::SCALE_U) = Curve({{0, 1}});
  animation->GetChannel(TEXTURE_ANIM_DATA::OFFSET_U) = Curve({{0, 0}});
  animation->GetChannel(TEXTURE_ANIM_DATA::OFFSET_V) = Curve({{0, 0}});
  MATRIX pivoted;
  animation->ComputeMatrix(0.0f, pivoted);
  // The pivot was set as (0.5, 0.5), but v has its sign turned in the matrix's space, so the fixed
  // point to look for is (0.5, -0.5).
  const float pu = 0.5f, pv = -0.5f;
  EXPECT_NEAR(pu * pivoted.m[0][0] + pv * pivoted.m[1][0] + pivoted.m[2][0], pu, 1e-5f);
  EXPECT_NEAR(pu * pivoted.m[0][1] + pv * pivoted.m[1][1] + pivoted.m[2][1], pv, 1e-5f);
  // The five channels are 0 to 4; an index past them gives 0 and is not used to reach into the
  // list.
  EXPECT_EQ(animation->EvaluateChannel(0.0f, 5), 0.0f);

  // The end is the rotation channel's: a single key at 0 restarts each frame.
  animation->GetChannel(TEXTURE_ANIM_DATA::ROTATION) = Curve({{0, 0}});
  animation->SetLoop(true);
  // With the end at 0 a step of 16 passes it at once, and the loop puts the time back to 0. Other
  // channels with later keys would not prolong the animation.
  animation->Update(16.0f);
  EXPECT_EQ(animation->GetTime(), 0.0f);
}

// Chunk bodies.
std::vector<uint8_t> NumericBody(int32_t version, int32_t keyCount, int32_t targetCount, int32_t sinkId) {
  BYTES b;
  b.Int(keyCount);
  // Each key is its value and then its time: key 2 is value 2 at time 200, so a body of three keys
  // ends at 200.
  for (int32_t i = 0; i < keyCount; ++i) b.Float(float(i)).Float(100.0f * float(i));
  b.Int(targetCount);
  // A target is the class id, the object id, the length of the attribute name and its 5
  // characters, followed by one more integer.
  for (int32_t i = 0; i < targetCount; ++i) b.Int(SINK_CLASS).Int(sinkId).Int(5).Raw({'l', 'e', 'v', 'e', 'l'}).Int(0);
  // The mode, 1 for linear, and the loop byte.
  b.Int(1).Byte(1);
  // Version 1 adds the playing byte, here 0; a version 0 chunk has none, and its animation starts
  // out playing.
  if (version >= 1) b.Byte(0);
  return b.Get();
}

TEST_F(ValueAnimTest, ChunksReadWholeOrNotAtAllAndRegisterWithTheManager) {
  Handle(SINK_CLASS, 7);
  for (int32_t version : {0, 1}) {
    NUMERIC_ANIM_DATA* animation = NewOf<NUMERIC_ANIM_DATA>();
    const std::vector<uint8_t> body = NumericBody(version, 3, 2, 7);
    // The stream's constructor wants a pointer that is not const; the body is only read here.
    MEM_STREAM stream(const_cast<uint8_t*>(body.data()), static_cast<int32_t>(body.size()));
    animation->ReadChunk(stream, version);
    EXPECT_EQ(animation->GetCurve().keys.size(), 3u);
    EXPECT_EQ(animation->GetTargetCount(), 2);
    EXPECT_EQ(animation->GetAttributeNames()[1].text, VYN_STRING("level"));
    EXPECT_EQ(animation->GetMode(), 1);
    EXPECT_TRUE(animation->IsLooping());
    EXPECT_EQ(animation->IsPlaying(), version == 0) << "version 1 reads playing";
    EXPECT_TRUE(animation->IsRegistered());
    // The read must end exactly at the end of the body, or whatever follows the chunk in a larger
    // stream would be read from the wrong place.
    EXPECT_EQ(stream.GetPos(), static_cast<int32_t>(body.size()));

    // Every cut length is refused whole.
    for (size_t cut = 0; cut < body.size(); ++cut) {
      NUMERIC_ANIM_DATA* other = NewOf<NUMERIC_ANIM_DATA>();
      // For version 1 the longest cut equals a whole version 0 body byte for byte. It still has to
      // be refused, since the version passed in promises one byte more.
      MEM_STREAM shorter(const_cast<uint8_t*>(body.data()), static_cast<int32_t>(cut));
      other->ReadChunk(shorter, version);
      EXPECT_TRUE(other->GetCurve().keys.empty()) << cut;
      EXPECT_EQ(other->GetTargetCount(), 0) << cut;
      // A refused animation must not join the manager, which would otherwise update an object that
      // holds no data.
      EXPECT_FALSE(other->IsRegistered()) << cut;
    }
  }
  // Counts beyond the bytes, or negative, are refused before anything is
  // made.
  for (auto [keys, targets] : {std::pair{1 << 28, 1}, std::pair{2, -1}, std::pair{2, 1 << 27}}) {
    NUMERIC_ANIM_DATA* animation = NewOf<NUMERIC_ANIM_DATA>();
    BYTES b;
    // The body holds two keys of 8 bytes. 2^28 keys would need 2^31 bytes, as would 2^27 targets
    // of at least 16 bytes each; both are one more than a signed 32-bit size can hold, so a plain
    // product would wrap and could pass a check.
    b.Int(keys).Float(0).Float(0).Float(1).Float(1).Int(targets).Int(1).Byte(1);
    MEM_STREAM stream(const_cast<uint8_t*>(b.Get().data()), static_cast<int32_t>(b.Get().size()));
    animation->ReadChunk(stream, 0);
    EXPECT_TRUE(animation->GetCurve().keys.empty());
    EXPECT_FALSE(animation->IsRegistered());
  }

  // A colour chunk without keys stays out of the manager.
  COLOR_ANIM_DATA* colour = NewOf<COLOR_ANIM_DATA>();
  // Both counts are 0 and the body is complete, so it is the lack of keys that keeps the animation
  // out of the manager.
  const std::vector<uint8_t> empty = BYTES().Int(0).Int(0).Int(0).Byte(1).Get();
  MEM_STREAM stream(const_cast<uint8_t*>(empty.data()), static_cast<int32_t>(empty.size()));
  colour->ReadChunk(stream, 0);
  EXPECT_FALSE(colour->IsRegistered());

  // The texture chunk, version 2, with a target that is not a material.
  TEXTURE_ANIM_DATA* texture = NewOf<TEXTURE_ANIM_DATA>();
  BYTES t;
  // Each of the five channels has a single key, its value the channel's number and its time 500.
  for (int channel = 0; channel < 5; ++channel) t.Int(1).Float(float(channel)).Float(500.0f);
  // One target with its class and object id but no attribute name, then two floats, the mode 2,
  // the loop byte and the playing byte.
  t.Int(1).Int(SINK_CLASS).Int(7).Float(0.5f).Float(0.25f).Int(2).Byte(1).Byte(1);
  MEM_STREAM tstream(const_cast<uint8_t*>(t.Get().data()), static_cast<int32_t>(t.Get().size()));
  texture->ReadChunk(tstream, 2);
  EXPECT_EQ(texture->GetEndTime(), 500.0f);
  EXPECT_EQ(texture->GetMode(), 2);
  EXPECT_TRUE(texture->IsLooping());
  ASSERT_EQ(texture->GetTargetCount(), 1);
  // The count stays 1 although the sink is no material: the entry is kept as null, as AddTarget
  // does.
  EXPECT_TRUE(texture->GetTargets()[0].IsNull());
  EXPECT_TRUE(texture->IsRegistered());
}

TEST_F(ValueAnimTest, TheManagerUpdatesRegisteredAnimationsInMillisecondsAndForgetsDeletedOnes) {
  COM_INSTANCE sinkRef;
  SINK* sink = NewSink(sinkRef);
  COM_INSTANCE animationRef;
  NUMERIC_ANIM_DATA* animation = NewOf<NUMERIC_ANIM_DATA>(&animationRef);
  animation->GetCurve() = Curve({{0, 0}, {1000, 10}});
  animation->SetMode(1);
  animation->AddTarget(sinkRef, VYN_STRING("level"));
  animation->Register();
  // A second entry in the manager would make a single update deliver twice; the size of 1 checked
  // below rules that out.
  animation->Register();  // once only
  // The manager advances by the main clock's frame in milliseconds.
  FAKE_TIME* time = FAKE_TIME::Install(0.0f);
  // Its destructor releases the clock even when a failed ASSERT leaves the test early, so the fake
  // time does not pass on to the next test.
  struct TIME_END {
    ~TIME_END() { KCORE::TIME::Release(); }
  } timeEnd;
  time->UpdateAt(100.0f);  // a new clock's first frame measures nothing
  // The frame is 150 - 100 = 50 milliseconds.
  time->UpdateAt(150.0f);
  M3D::BEHAVIOR_MANAGER::Instance()->Update(0.05f);
  ASSERT_EQ(sink->levels.size(), 1u);
  // 50 of 1000 milliseconds on a line from 0 to 10 gives 0.5. Had the animation been advanced by
  // the 0.05 passed to Update, the value would be 0.0005.
  EXPECT_NEAR(sink->levels[0], 0.5f, 1e-4f);
  // Letting go of its references also takes the animation out of the manager, so the next update
  // delivers nothing.
  animation->ReleaseReferences();
  EXPECT_FALSE(animation->IsRegistered());
  M3D::BEHAVIOR_MANAGER::Instance()->Update(0.05f);
  EXPECT_EQ(sink->levels.size(), 1u);
  animation->Register();
  // The animation is registered again and then destroyed, so destruction itself has to remove it
  // from the manager before the update that follows.
  animationRef.GetHandle()->DestroyInstance();
  M3D::BEHAVIOR_MANAGER::Instance()->Update(0.05f);  // nothing left to reach
}

TEST_F(ValueAnimTest, StoredImagesRoundTripThroughADatabank) {
  Handle(SINK_CLASS, 7);
  DATABANK_WRITER writer;
  {
    // The objects live on the stack without a handle and serve only to have their images written.
    NUMERIC_ANIM_DATA numeric(NUMERIC_ANIM_DATA::GetClassDescriptor(), nullptr);
    const std::vector<uint8_t> body = NumericBody(1, 3, 1, 7);
    MEM_STREAM stream(const_cast<uint8_t*>(body.data()), static_cast<int32_t>(body.size()));
    numeric.ReadChunk(stream, 1);
    // Moved away from 0, so that the time found after loading can be told from a fresh
    // animation's.
    numeric.SetTime(150.0f);
    ASSERT_GE(writer.AddObject(NUMERIC_ANIM_DATA::CLASS_ID, 81, &numeric), 0);
    COLOR_ANIM_DATA colour(COLOR_ANIM_DATA::GetClassDescriptor(), nullptr);
    M3D::ColorKeysAppend(colour.GetCurve(), ColourKey(0.0f, 255, 1, 2, 3));
    M3D::ColorKeysAppend(colour.GetCurve(), ColourKey(40.0f, 255, 4, 5, 6));
    ASSERT_GE(writer.AddObject(COLOR_ANIM_DATA::CLASS_ID, 82, &colour), 0);
    TEXTURE_ANIM_DATA texture(TEXTURE_ANIM_DATA::GetClassDescriptor(), nullptr);
    texture.GetChannel(TEXTURE_ANIM_DATA::OFFSET_V) = Curve({{0, 1}, {10, 2}});
    texture.SetPivot(0.5f, 0.75f);
    ASSERT_GE(writer.AddObject(TEXTURE_ANIM_DATA::CLASS_ID, 83, &texture), 0);
    // The chunk read registered the numeric animation; it has to leave the manager, and give up
    // its target, before the scope ends its life.
    numeric.ReleaseReferences();
    colour.ReleaseReferences();
    texture.ReleaseReferences();
  }
  // With the old manager gone, the registration seen further down can come only from the loaded
  // animation.
  M3D::BEHAVIOR_MANAGER::DeleteInstance();
  // References to the three ids are held from before the bank is loaded until the end of the test,
  // so their handles stay in use while the objects are looked up.
  COM_INSTANCE held[3] = {COM_INSTANCE(Handle(NUMERIC_ANIM_DATA::CLASS_ID, 81)),
                          COM_INSTANCE(Handle(COLOR_ANIM_DATA::CLASS_ID, 82)),
                          COM_INSTANCE(Handle(TEXTURE_ANIM_DATA::CLASS_ID, 83))};
  writer.StoreIn(*m_database, 3);
  COM_INSTANCE bank(COM_ID(DATABANK_WRITER::DATA_BANK_CLASS, 3));
  // Asking the bank's reference for its object is what brings the bank, and the images in it, into
  // memory.
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  auto* numeric = Live<NUMERIC_ANIM_DATA>(NUMERIC_ANIM_DATA::CLASS_ID, 81);
  ASSERT_NE(numeric, nullptr);
  EXPECT_EQ(numeric->GetCurve().keys.size(), 3u);
  EXPECT_EQ(numeric->GetCurve().endTime, 200.0f);
  ASSERT_EQ(numeric->GetTargetCount(), 1);
  EXPECT_EQ(numeric->GetTargets()[0].GetHandle()->GetObjectId(), 7);
  EXPECT_EQ(numeric->GetAttributeNames()[0].text, VYN_STRING("level"));
  // The attribute index is right for the loaded target as well: "level" is the sink's first
  // property.
  EXPECT_EQ(numeric->GetAttributeIndices()[0], 0);
  EXPECT_EQ(numeric->GetTime(), 150.0f);
  // Nothing in the test registers the loaded animation, so loading has to do it.
  EXPECT_TRUE(numeric->IsRegistered()) << "the main instance joins the manager";
  auto* colour = Live<COLOR_ANIM_DATA>(COLOR_ANIM_DATA::CLASS_ID, 82);
  ASSERT_NE(colour, nullptr);
  ASSERT_EQ(colour->GetCurve().keys.size(), 2u);
  EXPECT_EQ(colour->GetCurve().keys[1].value.b, 6);
  auto* texture = Live<TEXTURE_ANIM_DATA>(TEXTURE_ANIM_DATA::CLASS_ID, 83);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->GetChannel(TEXTURE_ANIM_DATA::OFFSET_V).keys.size(), 2u);
  // The time 5 lies halfway between the keys at 0 and 10; step keeps the earlier value 1, where
  // linear would give 1.5.
  EXPECT_FLOAT_EQ(texture->EvaluateChannel(5.0f, TEXTURE_ANIM_DATA::OFFSET_V), 1.0f) << "mode 0: step";
  for (const auto& [id, size] : {std::pair{NUMERIC_ANIM_DATA::CLASS_ID, NUMERIC_ANIM_DATA::IMAGE_SIZE},
                                 std::pair{COLOR_ANIM_DATA::CLASS_ID, COLOR_ANIM_DATA::IMAGE_SIZE},
                                 std::pair{TEXTURE_ANIM_DATA::CLASS_ID, TEXTURE_ANIM_DATA::IMAGE_SIZE}}) {
    const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, id);
    ASSERT_NE(layout, nullptr);
    // The layout registered for the class has to describe as many bytes as the class states for
    // its image; a field added to one and not to the other shows up here.
    EXPECT_EQ(layout->GetImageSize(), size);
  }
  // The references are given up before TearDown drops the handles of these classes.
  for (COM_INSTANCE& reference : held) reference.Clear();
}

}  // namespace
}  // namespace VYN::TEST
