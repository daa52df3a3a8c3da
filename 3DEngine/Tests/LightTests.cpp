// Lights: defaults of the three kinds, the common chunk body by version and
// the kinds' tails, cut chunks, ranges by attenuation kind, spot angles,
// reach tests with the registration of skin meshes, script methods by
// number, properties, switching with baked lighting, releasing references.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/Light/DatasPseudoDynamicLit/DatasPseudoDynamicLit.h"
#include "3DEngine/Sources/SceneGraph/Entities/Light/Lights.h"
#include "3DEngine/Tests/AnimationTestSupport.h"
#include "3DEngine/Tests/ColouredGeometry.h"
#include "KernelCom/Sources/ComBasis/AttributeDescriptor.h"
#include "KernelCore/Sources/Display/GeometryAbc.h"
#include "KernelCore/Sources/Display/VerticesPseudoDynamicLitFormats.h"
#include "KernelCore/Sources/Math/Sphere.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"

namespace VYN::TEST {
namespace {

using M3D::DIRECTIONAL_LIGHT;
using M3D::LIGHT_ABC;
using M3D::POINT_LIGHT;
using M3D::SHADOW_OBJECT;
using M3D::SPOT_LIGHT;

// The full outer angle a spot light holds before its chunk is read; SpotAnglesAreClampedFullAngles
// expects the inner angle read to be cut to it.
constexpr float HALF_PI = 1.5707961f;

// Fixture for the light tests: it registers the three light classes on top of the scene's own
// set-up, hands out lights as raw pointers, and takes the classes down again in the reverse order
// of the layers.
class LightTest : public SceneTest {
 protected:
  // The scene comes first; each light class is then initialised and entered in the class ID table,
  // so that it can be found by number.
  void SetUp() override {
    SceneTest::SetUp();
    for (KCOM::COMMUNICATOR_DESCRIPTOR* d : Descriptors()) {
      d->Init();
      KCOM::SetClassIdTableEntry(d);
    }
  }
  void TearDown() override {
    // Release stays disabled while the held references and the handles of each class are dropped,
    // and is enabled again before the scene's own teardown. A class keeps its table entry until
    // its handles are gone.
    SetComInstanceReleaseDisabled(true);
    m_held.clear();
    for (KCOM::COMMUNICATOR_DESCRIPTOR* d : Descriptors()) {
      DropClassHandles(d);
      KCOM::ClearClassIdTableEntry(d);
    }
    SetComInstanceReleaseDisabled(false);
    SceneTest::TearDown();
  }
  // The one list of light kinds: set-up, teardown, creation by class ID and the property test all
  // walk it, so a kind added here is taken in by each of them.
  static std::vector<KCOM::COMMUNICATOR_DESCRIPTOR*> Descriptors() {
    return {SPOT_LIGHT::GetClassDescriptor(), POINT_LIGHT::GetClassDescriptor(),
            DIRECTIONAL_LIGHT::GetClassDescriptor()};
  }
  template <typename T>
  T* NewLight() {
    // The reference New returns is gone after this statement, and the tests go on with the raw
    // pointer. A class that makes another type gives null.
    return dynamic_cast<T*>(New(T::GetClassDescriptor()).GetCommunicator(0));
  }
  LIGHT_ABC* NewLightOfClass(int32_t classId) {
    for (KCOM::COMMUNICATOR_DESCRIPTOR* d : Descriptors())
      if (d->GetClassId() == classId) return dynamic_cast<LIGHT_ABC*>(New(d).GetCommunicator(0));
    // A class ID outside the list gives null, which the caller asserts against.
    return nullptr;
  }
};

// The common body of a version, with one caster holding indices 4 and 5.
std::vector<uint8_t> CommonBody(int32_t version, uint8_t switchedOn = 0, uint8_t counted = 0) {
  // Fields in order: flags, shadow colour, dynamic shadow intensity (from version 4), intensity,
  // colour, the switch byte (from 5), and a byte telling whether baked lighting data follows, here
  // 0. A version 3 body ends there.
  BYTES b;
  b.Int(0x5).Int(int32_t(0x80402010u));
  if (version >= 4) b.Float(0.25f);
  b.Float(2.0f).Int(int32_t(0x80FF8000u));
  if (version >= 5) b.Byte(switchedOn);
  b.Byte(0);
  if (version < 4) return b;
  // The caster list: one entry, whose object is the null reference (-1, -1), then a count of 2 and
  // the indices 4 and 5.
  b.Int(1).Int(-1).Int(-1).Int(2).Int(4).Int(5);
  b.Int(0).Int(0);
  // After a null reference come the dynamic shadow byte, 1, and the shadow map parameter, 7, which
  // CommonBodyByVersion expects back.
  b.Int(-1).Int(-1).Byte(1).Int(7);
  // The frustum writes its own bytes, so this body follows its stream format without repeating it.
  // The stream has to be in write mode before the call.
  FRUSTRUM frustum(1.0f, 1.0f, 50.0f, 1.0f);
  KCORE::MEM_STREAM out(256);
  out.SetWriteMode(true);
  frustum.Write(out);
  b.Raw(std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + out.GetSize()));
  // The projection's aspect, 0.5, and the shadow mode, 1. The new-light test expects mode 2, so a
  // reader that skipped this field would show.
  b.Float(0.5f).Int(1);
  if (version >= 6) b.Byte(counted);
  return b;
}

// The first vector is taken by value, so the caller's bytes stay as they were and calls can be
// nested to chain several parts.
std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Checks the three kinds against one table; the directional light differs by its shorter range of
// 10000.
TEST_F(LightTest, NewLightsOfEachKind) {
  struct CASE {
    int32_t classId;
    int32_t kind;
    int32_t type;
    float range;
  };
  for (const CASE& c : {CASE{2048, M3D::KIND_SPOT_LIGHT, 2, 1000000.0f}, CASE{2049, M3D::KIND_POINT_LIGHT, 0, 1000000.0f},
                        CASE{2050, M3D::KIND_DIRECTIONAL_LIGHT, 1, 10000.0f}}) {
    SCOPED_TRACE(c.classId);
    LIGHT_ABC* light = NewLightOfClass(c.classId);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->GetEntityType(), c.kind);
    EXPECT_EQ(light->GetRecord().GetType(), c.type);
    EXPECT_FLOAT_EQ(light->GetRecord().GetRange(), c.range);
    float k = 0, l = 0, q = 0;
    light->GetRecord().GetAttenuation(k, l, q);
    EXPECT_EQ(k, 1.0f);
    // With the constant at 1 and nothing in the linear and quadratic parts, the light does not
    // weaken with distance.
    EXPECT_EQ(l + q, 0.0f);
    EXPECT_TRUE(light->IsSwitchedOn());
    EXPECT_TRUE(light->IsVisible(nullptr));
    EXPECT_EQ(light->GetShadowMode(), 2);
    EXPECT_EQ(light->GetColour().value, 0xFFFFFFFFu);
    EXPECT_FALSE(light->CastsDynamicShadow());
  }
  // The spot's cone and the point's sphere hold their own copy of the range and must have it from
  // creation, not just after a setter.
  EXPECT_FLOAT_EQ(NewLight<SPOT_LIGHT>()->GetCone().range, 1000000.0f);
  EXPECT_FLOAT_EQ(NewLight<POINT_LIGHT>()->GetSphere().GetRadius(), 1000000.0f);
}

// Reads the same light from versions 3 to 6. A field that a version lacks must keep the value of a
// new light. A directional light is used because it adds no tail to the common body.
TEST_F(LightTest, CommonBodyByVersion) {
  for (int32_t version = 3; version <= 6; ++version) {
    SCOPED_TRACE(version);
    DIRECTIONAL_LIGHT* light = NewLight<DIRECTIONAL_LIGHT>();
    ASSERT_TRUE(ReadFromBytes(CommonBody(version), [&](KCORE::IO_STREAM& s) { return light->ReadChunk(s, version); }));
    EXPECT_EQ(light->GetFlags(), 0x5u);
    EXPECT_EQ(light->GetShadowColour().value, 0x80402010u);
    EXPECT_FLOAT_EQ(light->GetIntensity(), 2.0f);
    // The colour's alpha byte is replaced by 1.
    EXPECT_EQ(light->GetColourFloat().a, 1.0f);
    // The colour word is 0x80FF8000, so green is 0x80, that is 128 of 255.
    EXPECT_NEAR(light->GetColourFloat().g, 128.0f / 255.0f, 1e-6f);
    // The byte is 0 in versions 5 and 6, which switches the light off; 3 and 4 have no such byte
    // and leave it on.
    EXPECT_EQ(light->IsSwitchedOn(), version < 5);
    EXPECT_FLOAT_EQ(light->GetDynamicShadowIntensity(), version >= 4 ? 0.25f : 0.0f);
    EXPECT_EQ(light->GetShadowCasters().size(), version >= 4 ? 1u : 0u);
    if (version >= 4) {
      EXPECT_TRUE(light->GetShadowCasters()[0].object.IsNull());
      EXPECT_EQ(light->GetShadowCasters()[0].indices, (std::vector<int32_t>{4, 5}));
    }
    EXPECT_EQ(light->HasDynamicShadow(), version >= 4);
    EXPECT_EQ(light->GetShadowMapParameter(), version >= 4 ? 7 : 0);
    EXPECT_EQ(light->GetShadowMode(), version >= 4 ? 1 : 2);
    // Same pattern one version later: the counted byte exists from 6 and is 0 here, and older
    // lights stay counted.
    EXPECT_EQ(light->GetRecord().IsCounted(), version < 6);
    float fov, n, f, aspect;
    light->GetShadowProjection(fov, n, f, aspect);
    EXPECT_FLOAT_EQ(aspect, version >= 4 ? 0.5f : 0.0f);
  }
  // Unknown versions read nothing.
  DIRECTIONAL_LIGHT* light = NewLight<DIRECTIONAL_LIGHT>();
  // The bytes are a valid version 6 body, so it is the number 7 alone that is refused. The
  // intensity remains 1 instead of becoming the chunk's 2.
  EXPECT_FALSE(ReadFromBytes(CommonBody(6), [&](KCORE::IO_STREAM& s) { return light->ReadChunk(s, 7); }));
  EXPECT_FLOAT_EQ(light->GetIntensity(), 1.0f);
}

// Reads a light, writes it, and reads the result into another. The spot tail is the attenuation
// kind, then the inner and outer half angles.
TEST_F(LightTest, WrittenChunksReadBack) {
  SPOT_LIGHT* source = NewLight<SPOT_LIGHT>();
  ASSERT_TRUE(ReadFromBytes(Concat(CommonBody(6, 1, 1), BYTES().Int(3).Float(0.3f).Float(0.6f)),
                            [&](KCORE::IO_STREAM& s) { return source->ReadChunk(s, 6); }));
  KCORE::MEM_STREAM out(1024);
  out.SetWriteMode(true);
  source->WriteChunk(out, 6);
  std::vector<uint8_t> bytes(out.GetBuffer(), out.GetBuffer() + out.GetSize());
  SPOT_LIGHT* copy = NewLight<SPOT_LIGHT>();
  ASSERT_TRUE(ReadFromBytes(bytes, [&](KCORE::IO_STREAM& s) { return copy->ReadChunk(s, 6); }));
  EXPECT_EQ(copy->GetAttenuation(), 3u);
  // The chunk holds half angles and the getters answer full ones: 0.3 becomes 0.6, and 0.6 becomes
  // 1.2. Writing the full angles by mistake would double them in the copy.
  EXPECT_FLOAT_EQ(copy->GetInnerAngle(), 0.6f);
  EXPECT_FLOAT_EQ(copy->GetOuterAngle(), 1.2f);
  EXPECT_TRUE(copy->GetRecord().IsCounted());
  EXPECT_EQ(copy->GetShadowCasters().size(), 1u);
  // The chunk carries no range; the copy works it out again from colour, intensity and attenuation
  // kind.
  EXPECT_FLOAT_EQ(copy->GetRecord().GetRange(), source->GetRecord().GetRange());
}

// Cuts a full spot chunk at each possible length, from no bytes to one byte short, so the end of
// the stream falls inside each field in turn. ReadChunk must report failure for each of them.
TEST_F(LightTest, CutChunksKeepWhatWasWholeAndNeverOverrun) {
  const std::vector<uint8_t> whole = Concat(CommonBody(6, 1, 1), BYTES().Int(2).Float(0.3f).Float(0.6f));
  for (size_t size = 0; size < whole.size(); ++size) {
    SPOT_LIGHT* light = NewLight<SPOT_LIGHT>();
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + long(size));
    EXPECT_FALSE(ReadFromBytes(cut, [&](KCORE::IO_STREAM& s) { return light->ReadChunk(s, 6); })) << size;
  }
  // A caster list announcing more entries than the bytes hold.
  BYTES b;
  // The fields before the list are complete and well formed. Then the list announces 1000000
  // casters and 4 bytes follow, so the count has to be checked against what is left before entries
  // are made.
  b.Int(0).Int(0).Float(0.0f).Float(1.0f).Int(-1).Byte(1).Byte(0).Int(1000000).Int(-1);
  POINT_LIGHT* light = NewLight<POINT_LIGHT>();
  EXPECT_FALSE(ReadFromBytes(b, [&](KCORE::IO_STREAM& s) { return light->ReadChunk(s, 6); }));
  EXPECT_TRUE(light->GetShadowCasters().empty());
}

// The range is the distance at which intensity times the brightest channel has fallen to 0.05; how
// it is solved depends on the attenuation kind.
TEST_F(LightTest, AttenuationKindsAndRanges) {
  POINT_LIGHT* light = NewLight<POINT_LIGHT>();
  light->SetColour(COLOR(255, 127, 51, 25));  // brightest channel 0.498
  // 127 of 255 is 0.498, and 0.498 / 0.05 gives about 9.96. Kind 1 uses that as it is, kind 2 its
  // square root, about 3.16, and kind 3 its cube root, about 2.15.
  const double base = double(127 * 0.003921569f) / 0.05;
  struct CASE {
    uint32_t kind;
    float range;
    float constant, linear, quadratic;
  };
  // Kinds 0 and 7 do not weaken and get the largest range. Kind 3 has no coefficient of its own
  // among the three and is given to the record as a quadratic 2.
  for (const CASE& c : {CASE{0, 1000000.0f, 1, 0, 0}, CASE{1, float(base), 0, 1, 0},
                        CASE{2, float(std::sqrt(base)), 0, 0, 1}, CASE{3, float(std::cbrt(base)), 0, 0, 2},
                        CASE{7, 1000000.0f, 1, 0, 0}}) {
    SCOPED_TRACE(c.kind);
    light->SetAttenuation(c.kind);
    EXPECT_EQ(light->GetAttenuation(), c.kind);  // 7 is kept as given
    EXPECT_NEAR(light->GetRecord().GetRange(), c.range, c.range * 1e-5f);
    // The sphere used for reach tests must follow the record's range at each change.
    EXPECT_NEAR(light->GetSphere().GetRadius(), c.range, c.range * 1e-5f);
    float k, l, q;
    light->GetRecord().GetAttenuation(k, l, q);
    EXPECT_EQ(k, c.constant);
    EXPECT_EQ(l, c.linear);
    EXPECT_EQ(q, c.quadratic);
  }
  // The intensity recomputes the range; a black light of kind 1 has none.
  light->SetAttenuation(1);
  // Doubling the intensity doubles a kind 1 range, from about 9.96 to 19.92.
  light->SetIntensity(2.0f);
  EXPECT_NEAR(light->GetRecord().GetRange(), float(2 * base), 1e-3f);
  light->SetColour(COLOR(255, 0, 0, 0));
  EXPECT_EQ(light->GetRecord().GetRange(), 0.0f);
  // A chunk's unknown kind is stored as 0.
  POINT_LIGHT* read = NewLight<POINT_LIGHT>();
  // A version 3 body with the kind appended is a whole point light chunk. Unlike SetAttenuation,
  // which keeps 7, reading replaces it.
  ASSERT_TRUE(ReadFromBytes(Concat(CommonBody(3), BYTES().Int(7)),
                            [&](KCORE::IO_STREAM& s) { return read->ReadChunk(s, 3); }));
  EXPECT_EQ(read->GetAttenuation(), 0u);
}

// Setters and chunks take half angles while GetInnerAngle and GetOuterAngle answer full ones, so
// 0.5 comes back as 1.
TEST_F(LightTest, SpotAnglesAreClampedFullAngles) {
  SPOT_LIGHT* light = NewLight<SPOT_LIGHT>();
  light->SetInnerAngle(0.5f);
  EXPECT_FLOAT_EQ(light->GetInnerAngle(), 1.0f);
  SPOT_LIGHT* read = NewLight<SPOT_LIGHT>();
  // The inner angle is read first and limited by the outer angle the light still has: 2 x 1.0 is
  // cut to about 1.57. The outer angle is then read as 2 x 1.2 = 2.4, and the inner one is not
  // raised again.
  ASSERT_TRUE(ReadFromBytes(Concat(CommonBody(5), BYTES().Int(2).Float(1.0f).Float(1.2f)),
                            [&](KCORE::IO_STREAM& s) { return read->ReadChunk(s, 5); }));
  EXPECT_FLOAT_EQ(read->GetInnerAngle(), HALF_PI);  // lowered to the former outer angle
  EXPECT_FLOAT_EQ(read->GetOuterAngle(), 2.4f);
  EXPECT_FLOAT_EQ(read->GetHalfAngle(), 1.2f);
  // The cone stores the cosine of the half angle, so it has to be renewed whenever the outer angle
  // changes.
  EXPECT_FLOAT_EQ(read->GetCone().cosHalfAngle, std::cos(1.2f));
  // A half angle of 3 would make a full angle of 6, which is cut to the maximum. From here on
  // GetHalfAngle is no longer half of GetOuterAngle.
  read->SetOuterAngle(3.0f);
  EXPECT_FLOAT_EQ(read->GetOuterAngle(), KCORE::LIGHT_SOURCE::MAX_ANGLE);
  EXPECT_FLOAT_EQ(read->GetHalfAngle(), 3.0f);  // the cone keeps the angle given
}


// The light stands at x = 10 with white light of intensity 0.25 and kind 1, so its range is 0.25 /
// 0.05 = 5.
TEST_F(LightTest, PointAndSpotReach) {
  POINT_LIGHT* point = NewLight<POINT_LIGHT>();
  point->SetAttenuation(1);
  point->SetIntensity(0.25f);  // range 5
  const MATRIX world = Translation(10.0f, 0.0f, 0.0f);
  // The centre is exactly 5 away: the limit itself counts as reached.
  const KCORE::SPHERE onSphere(VECTOR(15.0f, 0.0f, 0.0f), 1.0f);
  // The centre is 20 away, beyond the range, although a radius of 100 covers the light. Reaches
  // looks at the centre, while IntersectsVolume takes the radius into account, so the two answers
  // differ.
  const KCORE::SPHERE overlapping(VECTOR(30.0f, 0.0f, 0.0f), 100.0f);
  EXPECT_TRUE(point->Reaches(nullptr, onSphere, world));
  EXPECT_FALSE(point->Reaches(nullptr, overlapping, world));
  EXPECT_TRUE(point->IntersectsVolume(overlapping, world));

  SPOT_LIGHT* spot = NewLight<SPOT_LIGHT>();
  // A half angle of 0.3 around an axis along negative z. The first sphere lies on the axis and the
  // second behind the light. The third is 20 to the side at a depth of 20, an angle of about 0.79,
  // outside the cone.
  spot->SetOuterAngle(0.3f);
  EXPECT_TRUE(spot->Reaches(nullptr, KCORE::SPHERE(VECTOR(10.0f, 0.0f, -20.0f), 1.0f), world));
  EXPECT_FALSE(spot->Reaches(nullptr, KCORE::SPHERE(VECTOR(10.0f, 0.0f, 20.0f), 1.0f), world));
  EXPECT_FALSE(spot->Reaches(nullptr, KCORE::SPHERE(VECTOR(-10.0f, 0.0f, -20.0f), 1.0f), world));
}

// Reaches has a side effect: for a skeleton it may enter the node in the light's list of shadow
// receivers. This test checks when that happens, what is entered, and that repeated calls do not
// enter it twice.
TEST_F(LightTest, SkinsRegisterThroughTheirNodeOnceAndOnlyWithCasters) {
  COM_INSTANCE mesh = NewEntity(2009);
  NODE* skeleton = NewNode(2013);
  FakeOf(skeleton)->skinMeshes.push_back({mesh, 3});
  const KCORE::SPHERE volume(VECTOR(0.0f, 0.0f, 0.0f), 1.0f);

  DIRECTIONAL_LIGHT* light = NewLight<DIRECTIONAL_LIGHT>();
  // With no intensity the directional light answers false, which shows that its registration does
  // not depend on the answer.
  light->SetIntensity(0.0f);
  EXPECT_FALSE(light->Reaches(skeleton, volume, MATRIX::IDENTITY));
  EXPECT_TRUE(light->GetShadowReceivers().empty());  // no caster yet
  // An empty caster is enough, since it is a non-empty list that turns registration on.
  light->GetShadowCasters().emplace_back();
  EXPECT_FALSE(light->Reaches(skeleton, volume, MATRIX::IDENTITY));
  EXPECT_FALSE(light->Reaches(skeleton, volume, MATRIX::IDENTITY));
  // Listed once, through the skeleton's node (the shadow passes give their
  // records to nodes: a skin's mesh has none), with its one skin item.
  ASSERT_EQ(light->GetShadowReceivers().size(), 1u);
  EXPECT_EQ(light->GetShadowReceivers()[0].object.GetHandle(), skeleton->GetHandle());
  EXPECT_EQ(NODE::From(light->GetShadowReceivers()[0].object), skeleton);
  // The index is the position in the skeleton's list of skins, 0 for its single one, and not the 3
  // given with the mesh.
  EXPECT_EQ(light->GetShadowReceivers()[0].indices, (std::vector<int32_t>{0}));
  light->SetIntensity(1.0f);
  EXPECT_TRUE(light->Reaches(skeleton, volume, MATRIX::IDENTITY));

  // A point light registers only when it reaches; not for another entity kind.
  POINT_LIGHT* point = NewLight<POINT_LIGHT>();
  point->GetShadowCasters().emplace_back();
  point->SetAttenuation(1);
  // White at intensity 1 and kind 1 reaches 1 / 0.05 = 20, so a sphere at 100 is out. For a point
  // light, missing the target also means no registration.
  EXPECT_FALSE(point->Reaches(skeleton, KCORE::SPHERE(VECTOR(100.0f, 0.0f, 0.0f), 1.0f), MATRIX::IDENTITY));
  EXPECT_TRUE(point->GetShadowReceivers().empty());
  // This node is reached but its entity is of class 2009, not a skeleton, so nothing is entered.
  EXPECT_TRUE(point->Reaches(NewNode(2009), volume, MATRIX::IDENTITY));
  EXPECT_TRUE(point->GetShadowReceivers().empty());
  EXPECT_TRUE(point->Reaches(skeleton, volume, MATRIX::IDENTITY));
  EXPECT_EQ(point->GetShadowReceivers().size(), 1u);
}

// An argument block of 4-byte words (or a single byte for a bool).
struct CALL {
  int32_t number;
  std::vector<uint8_t> arguments;
};

// Calls one spot light through its script numbers and checks each setter with its matching getter
// or with the light's own methods.
TEST_F(LightTest, ScriptMethodsByNumber) {
  SPOT_LIGHT* spot = NewLight<SPOT_LIGHT>();
  auto call = [&](int32_t number, const std::vector<uint8_t>& arguments = {}) {
    std::vector<uint8_t> copy = arguments;
    // Padded to 16 bytes, so each method finds a full block whatever it takes; the longest
    // arguments here are three floats, 12 bytes.
    copy.resize(16);
    // The result is filled with a marker first, so a getter that wrote nothing would return the
    // marker and fail the comparison.
    uint32_t result[4] = {0xDEADBEEF, 0, 0, 0};
    spot->CallMethod(number, copy.data(), result);
    return result[0];
  };
  auto asFloat = [](uint32_t word) {
    float f;
    // A float result arrives as raw bits in the word; copying the bytes keeps them, where a cast
    // would convert the number.
    std::memcpy(&f, &word, 4);
    return f;
  };
  // Methods 16, 17 and 18 each drive one flag bit, and 17 works in reverse: 0 sets its bit and 1
  // clears it. The first three calls therefore give 7, and the next two leave just the 4 of method
  // 18.
  call(16, BYTES().Byte(1));
  call(17, BYTES().Byte(0));
  call(18, BYTES().Byte(1));
  EXPECT_EQ(spot->GetFlags(), 7u);
  call(17, BYTES().Byte(1));
  call(16, BYTES().Byte(0));
  EXPECT_EQ(spot->GetFlags(), 4u);
  call(19, BYTES().Int(int32_t(0x40FF0000u)));
  EXPECT_EQ(call(27), 0x40FF0000u);
  call(20, BYTES().Float(0.5f));
  EXPECT_FLOAT_EQ(asFloat(call(28)), 0.5f);
  call(21, BYTES().Int(int32_t(0xFF00FF00u)));
  EXPECT_EQ(call(25), 0xFF00FF00u);
  // Kind 1 is chosen before the intensity so that the range checked below depends on the
  // brightness; kind 0 would leave it at its maximum.
  call(31, BYTES().Int(1));
  call(22, BYTES().Float(0.5f));
  EXPECT_FLOAT_EQ(asFloat(call(26)), 0.5f);
  EXPECT_NEAR(spot->GetRecord().GetRange(), 10.0f, 1e-4f);  // 0.5 x 1 / 0.05
  EXPECT_EQ(call(32), 1u);
  call(24, BYTES().Float(1.0f).Float(0.0f).Float(0.0f));
  EXPECT_EQ(spot->GetLocalDirection().x, 1.0f);
  call(29, BYTES().Float(0.75f));
  EXPECT_FLOAT_EQ(asFloat(call(30)), 0.75f);
  // Half angles go in and full angles come out: 0.4 is read back as 0.8 and 0.3 as 0.6. The inner
  // one stays below the outer one, so no limit applies.
  call(35, BYTES().Float(0.4f));
  call(33, BYTES().Float(0.3f));
  EXPECT_FLOAT_EQ(asFloat(call(34)), 0.6f);
  EXPECT_FLOAT_EQ(asFloat(call(36)), 0.8f);
  call(23, BYTES().Byte(0));
  EXPECT_FALSE(spot->IsSwitchedOn());
  // Numbers a kind does not take do nothing.
  DIRECTIONAL_LIGHT* directional = NewLight<DIRECTIONAL_LIGHT>();
  uint32_t result = 0xDEADBEEF;
  // Method 32 reads the attenuation kind, which a directional light does not have. The marker must
  // survive, and the null argument block is not needed.
  directional->CallMethod(32, nullptr, &result);
  EXPECT_EQ(result, 0xDEADBEEFu);
  EXPECT_FALSE(directional->HasMethod(31));
  EXPECT_TRUE(spot->HasMethod(36));
}

// Sets the light through its numbered properties, then through the class descriptor, and finally
// checks the record built for rendering. Properties pass a pointer to the value in both
// directions.
TEST_F(LightTest, PropertiesAndTheRenderRecord) {
  POINT_LIGHT* light = NewLight<POINT_LIGHT>();
  light->SetAttenuation(1);
  const uint32_t colour = 0xFF336699u;
  light->SetProperty(LIGHT_ABC::COLOUR, &colour);
  const float intensity = 2.0f;
  light->SetProperty(LIGHT_ABC::INTENSITY, &intensity);
  // The brightest channel of 0xFF336699 is blue, 0x99, which is 0.6. The range is then 2 x 0.6 /
  // 0.05 = 24.
  EXPECT_NEAR(light->GetRecord().GetRange(), 2.0f * 0.6f / 0.05f, 1e-3f);
  const float shadow = 0.25f;
  light->SetProperty(LIGHT_ABC::SHADOW_INTENSITY, &shadow);
  uint32_t word = 0;
  light->GetProperty(LIGHT_ABC::COLOUR, &word);
  EXPECT_EQ(word, colour);
  light->GetProperty(LIGHT_ABC::SHADOW_COLOUR, &word);
  // 0.25 x 255 is 63.75, stored as 63: the fraction is dropped, not rounded.
  EXPECT_EQ(word >> 24, 63u);  // the shadow intensity is the shadow colour's alpha
  EXPECT_STREQ(LIGHT_ABC::PROPERTY_NAMES[LIGHT_ABC::DYNAMIC_SHADOW_INTENSITY], "DynamicShadowIntensity");
  // Every kind registers the five properties in this order; through the
  // class, the intensity setter refreshes the range as the method does.
  for (KCOM::COMMUNICATOR_DESCRIPTOR* descriptor : Descriptors()) {
    ASSERT_EQ(descriptor->GetAttributeCount(), LIGHT_ABC::PROPERTY_COUNT);
    for (int32_t i = 0; i < LIGHT_ABC::PROPERTY_COUNT; ++i)
      EXPECT_STREQ(descriptor->GetAttribute(i)->GetName().GetBuffer(), LIGHT_ABC::PROPERTY_NAMES[i]);
  }
  // This reference is kept in a variable because the descriptor's accessors find the object
  // through it.
  COM_INSTANCE reference = New(POINT_LIGHT::GetClassDescriptor());
  auto* classed = dynamic_cast<POINT_LIGHT*>(reference.GetCommunicator(0));
  classed->SetAttenuation(1);
  float doubled = 4.0f;
  // Calling the object's setter directly would not prove that the class entry is wired to it. The
  // setter takes its value from the last argument, and the getter below writes to the third.
  POINT_LIGHT::GetClassDescriptor()->CallAttributeAccessor(LIGHT_ABC::INTENSITY, &reference, nullptr, &doubled);
  EXPECT_NEAR(classed->GetRecord().GetRange(), 4.0f / 0.05f, 1e-3f);  // white: the full intensity
  float read = 0.0f;
  POINT_LIGHT::GetClassDescriptor()->CallAttributeGetter(LIGHT_ABC::INTENSITY, &reference, &read, nullptr);
  EXPECT_EQ(read, 4.0f);

  MATRIX world = Translation(1.0f, 2.0f, 3.0f);
  // The record gets its position from the world matrix. A translation moves the light to (1, 2, 3)
  // and leaves its direction along negative z.
  light->UpdateRecord(world);
  const KCORE::LIGHT_SOURCE& record = light->GetRecord();
  EXPECT_EQ(record.GetPosition().y, 2.0f);
  EXPECT_EQ(record.GetDirection().z, -1.0f);
  // Red is 0x33, or 0.2. Times the intensity of 2 and a further half it gives 0.2; the alpha stays
  // at 1 and is not scaled.
  EXPECT_NEAR(record.GetDiffuse().r, 0.2f * 2.0f * 0.5f, 1e-6f);
  EXPECT_EQ(record.GetDiffuse().a, 1.0f);
  // The packed colour carries the shadow intensity in its alpha, 63, and not the 255 of the
  // light's colour.
  EXPECT_EQ(record.GetPackedColor().GetA(), 63);
  EXPECT_FALSE(record.IsOff());
}

// Geometries by (mesh, index) and material slots, for the baked lighting.
class LIT_TARGETS : public M3D::PSEUDO_DYNAMIC_LIT_TARGETS {
 public:
  // A null mesh or an index outside the list gives null, the answer for a geometry that does not
  // exist. Which mesh was asked for makes no difference here.
  KCORE::GEOMETRY_ABC* GetMeshGeometry(const COM_INSTANCE& mesh, int32_t index) override {
    return !mesh.IsNull() && index >= 0 && index < int32_t(geometries.size()) ? geometries[size_t(index)] : nullptr;
  }
  bool SetLightSlotColour(const COM_INSTANCE&, int32_t slot, COLOR colour) override {
    // An unknown slot is refused with false and no colour is stored.
    if (slot < 0 || slot >= int32_t(slots.size())) return false;
    slots[size_t(slot)] = colour.value;
    return true;
  }
  // Pointers to geometries that the tests own.
  std::vector<KCORE::GEOMETRY_ABC*> geometries;
  // Slots start at 0, so a slot still holding 0 shows that it was not written.
  std::vector<uint32_t> slots = std::vector<uint32_t>(4, 0);
};

// Fixture for baked lighting: it installs targets that lead to two coloured geometries of 8
// vertices, index 0 with format version 9 and index 1 with version 8, and counts the writes they
// receive.
class BakedLightTest : public LightTest {
 protected:
  void SetUp() override {
    LightTest::SetUp();
    M3D::PSEUDO_DYNAMIC_LIT_TARGETS::Install(&m_targets);
    m_targets.geometries = {static_cast<KCORE::GEOMETRY_ABC*>(&m_lit), &m_old};
    // The mesh the baked records name (class 2009, object 40).
    m_held.emplace_back(m_database->CreateObjectHandle(2009, 40, EmptyVynString(), KCOM::FindCommunicatorDescriptor(2009)));
  }
  void TearDown() override {
    // The installed pointer leads to a member of this fixture, so it is withdrawn before the
    // fixture goes away.
    M3D::PSEUDO_DYNAMIC_LIT_TARGETS::Install(nullptr);
    LightTest::TearDown();
  }
  // Baked data of one material slot and one vertex record (steps 3, 0, 2,
  // factor 255) on geometry index geometry.
  std::vector<uint8_t> Baked(int32_t geometry, int32_t slot = 1) {
    // One slot entry: a null material (-1, -1) and the slot. One vertex record: mesh class and
    // object, geometry, format 1, entry count 3, then the entries. Steps add up from vertex 0, so
    // 3, 0, 2 name vertices 3, 3 and 5.
    return BYTES().Int(1).Int(-1).Int(-1).Int(slot).Int(1).Int(2009).Int(40).Int(geometry).Int(1).Int(3)
        .Raw({3, 0, 255, 0, 0, 255, 2, 0, 255});
  }
  COLOURED_GEOMETRY m_lit{8, 9};
  COLOURED_GEOMETRY m_old{8, 8};
  LIT_TARGETS m_targets;
};

// Follows one baked record through setting a colour, setting it again, taking the contribution
// out, putting it back, and releasing.
TEST_F(BakedLightTest, StepsReachVerticesAndSwitchingRestoresColours) {
  M3D::DATAS_PSEUDO_DYNAMIC_LIT data;
  ASSERT_TRUE(ReadFromBytes(Baked(0), [&](KCORE::IO_STREAM& s) { return data.Read(s); }));
  ASSERT_EQ(data.GetVertices().size(), 1u);
  // The material reference is null here: its record is skipped, the slot untouched.
  data.SetColor(COLOR(255, 100, 50, 0));
  // A slot is written through its material, so the null reference stops it even though slot 1
  // exists.
  EXPECT_EQ(m_targets.slots[1], 0u);
  // Vertices 3, 3 and 5 move; the others keep their colour.
  EXPECT_EQ(m_lit.colours[3].GetR(), 40 + 99 + 99);
  // The geometry starts with red 40. Red 100 at factor 255 adds 99, once for vertex 5 and twice
  // for vertex 3, which two entries name.
  EXPECT_EQ(m_lit.colours[5].GetR(), 40 + 99);
  EXPECT_EQ(m_lit.colours[4].GetR(), 40);
  // The colour is added to the colour channels; the vertex alpha keeps its value.
  EXPECT_EQ(m_lit.colours[5].GetA(), 0x80);
  // The same colour again changes nothing.
  const int32_t writes = m_lit.writes;
  data.SetColor(COLOR(255, 100, 50, 0));
  EXPECT_EQ(m_lit.writes, writes);
  // Out and back in through the contributions.
  data.RemoveContribution(0, false);
  // Taking out and adding work in whole bytes, so one unit of rounding is allowed.
  EXPECT_NEAR(m_lit.colours[5].GetR(), 40, 1);
  data.AddContribution(0, false);
  EXPECT_NEAR(m_lit.colours[5].GetR(), 40 + 99, 1);
  data.RemoveContribution(5, false);  // no such record
  data.AddContribution(0, true);
  // Contributions change vertices, not the colour the data remembers.
  EXPECT_EQ(data.GetColor().value, COLOR(255, 100, 50, 0).value);
  data.ReleaseReferences();
  // After the release the data has no geometry to reach. Black would otherwise bring vertex 5 back
  // to about 40.
  data.SetColor(COLOR(255, 0, 0, 0));
  EXPECT_NEAR(m_lit.colours[5].GetR(), 40 + 99, 1);
}

// The light hands its colour to its baked data: reading the chunk lights the vertices, switching
// off sends black and switching on restores them.
TEST_F(BakedLightTest, LightsDriveTheirBakedColour) {
  POINT_LIGHT* light = NewLight<POINT_LIGHT>();
  // A version 3 chunk: flags, shadow colour, intensity 1, colour, a byte of 1 announcing baked
  // data, the data itself, and last the point light's attenuation kind.
  ASSERT_TRUE(ReadFromBytes(Concat(Concat(BYTES().Int(0).Int(0).Float(1.0f).Int(int32_t(0xFF804020u)).Byte(1), Baked(0)),
                                   BYTES().Int(1)),
                            [&](KCORE::IO_STREAM& s) { return light->ReadChunk(s, 3); }));
  ASSERT_NE(light->GetPseudoDynamicLit(), nullptr);
  EXPECT_EQ(light->GetPseudoDynamicLit()->GetColor().value, 0xFF804020u);
  // A copy of the lit vertices, compared after a full off and on cycle.
  const std::vector<COLOR> lit = m_lit.colours;
  light->SwitchOn(false);
  // Black with the alpha kept at 255: the light stays in the baked data but adds nothing.
  EXPECT_EQ(light->GetPseudoDynamicLit()->GetColor().value, 0xFF000000u);
  EXPECT_EQ(light->GetFlags() & LIGHT_ABC::FLAG_SHADOW_BUILDING, 0u);
  light->SwitchOn(true);
  for (size_t v = 0; v < lit.size(); ++v) {
    // Two roundings may add up, one on the way out and one on the way back, hence the tolerance of
    // 2.
    EXPECT_NEAR(m_lit.colours[v].GetR(), lit[v].GetR(), 2) << v;
    EXPECT_NEAR(m_lit.colours[v].GetG(), lit[v].GetG(), 2) << v;
    EXPECT_NEAR(m_lit.colours[v].GetB(), lit[v].GetB(), 2) << v;
  }
  // Switching off with the dynamic-shadow flag clears flag 0x4.
  light->SetDynamicShadow(true);
  // Set after SetDynamicShadow, so the flags hold exactly this bit when the light is switched off
  // and a result of 0 shows that it was cleared.
  light->SetFlags(LIGHT_ABC::FLAG_SHADOW_BUILDING);
  light->SwitchOn(false);
  EXPECT_EQ(light->GetFlags(), 0u);
}

// Records that do not fit their geometry must leave it untouched, and damaged data must make Read
// fail.
TEST_F(BakedLightTest, RecordsOutsideTheirTargetsAreSkipped) {
  // Geometry 1 has format version 8: never updated.
  M3D::DATAS_PSEUDO_DYNAMIC_LIT old;
  ASSERT_TRUE(ReadFromBytes(Baked(1), [&](KCORE::IO_STREAM& s) { return old.Read(s); }));
  old.SetColor(COLOR(255, 200, 200, 200));
  EXPECT_EQ(m_old.writes, 0);
  // A geometry the mesh does not hold, and vertices past a small geometry.
  M3D::DATAS_PSEUDO_DYNAMIC_LIT missing;
  ASSERT_TRUE(ReadFromBytes(Baked(9), [&](KCORE::IO_STREAM& s) { return missing.Read(s); }));
  missing.SetColor(COLOR(255, 200, 200, 200));
  // Five vertices, 0 to 4. The record names 3, 3 and 5; although two of them would fit, no write
  // at all may be counted, so the record is refused as a whole.
  COLOURED_GEOMETRY small(5, 9);
  m_targets.geometries[0] = &small;
  M3D::DATAS_PSEUDO_DYNAMIC_LIT past;
  ASSERT_TRUE(ReadFromBytes(Baked(0), [&](KCORE::IO_STREAM& s) { return past.Read(s); }));
  past.SetColor(COLOR(255, 200, 200, 200));
  // A second, different colour also has an earlier one to replace, and that path must not write
  // either.
  past.SetColor(COLOR(255, 100, 200, 200));
  EXPECT_EQ(small.writes, 0);
  // Counts beyond the bytes, and an unknown format, stop the reading.
  for (const std::vector<uint8_t>& bad :
       {std::vector<uint8_t>(BYTES().Int(100000).Int(0)), std::vector<uint8_t>(BYTES().Int(0).Int(50000)),
        std::vector<uint8_t>(BYTES().Int(0).Int(1).Int(-1).Int(-1).Int(0).Int(9).Int(0))}) {
    // The three inputs in turn: 100000 slots announced, 50000 vertex records announced, and one
    // record with format 9. Each starts with fresh data, so one failure cannot affect the next.
    M3D::DATAS_PSEUDO_DYNAMIC_LIT data;
    EXPECT_FALSE(ReadFromBytes(bad, [&](KCORE::IO_STREAM& s) { return data.Read(s); }));
  }
}

TEST_F(BakedLightTest, DumpNamesTheMeshTheGeometryAndTheEntries) {
  M3D::DATAS_PSEUDO_DYNAMIC_LIT data;
  ASSERT_TRUE(ReadFromBytes(Baked(1), [&](KCORE::IO_STREAM& s) { return data.Read(s); }));
  KCORE::MEM_STREAM out(256);
  out.SetWriteMode(true);
  data.GetVertices()[0].Dump(out);
  // The dump mixes text labels with binary words that contain zero bytes, so the string is built
  // from the stream's size and not as a C string.
  const std::string text(reinterpret_cast<const char*>(out.GetBuffer()), size_t(out.GetSize()));
  EXPECT_NE(text.find("VERTICES_PSEUDO_DYNAMIC_LIT Mesh: "), std::string::npos);
  EXPECT_NE(text.find("Geometry: "), std::string::npos);
  // Class 2009, object 40, geometry 1, format 1, then 3 entries.
  for (uint32_t word : {2009u, 40u, 1u, 3u}) {
    // Numbers are dumped as their four bytes in memory, so the search is for those bytes and not
    // for digits.
    const std::string bytes(reinterpret_cast<const char*>(&word), 4);
    EXPECT_NE(text.find(bytes), std::string::npos) << word;
  }
  M3D::VERTICES_PSEUDO_DYNAMIC_LIT empty;
  KCORE::MEM_STREAM none(64);
  none.SetWriteMode(true);
  empty.Dump(none);
  // A new record names no mesh: its class and object are both -1, which gives eight bytes of 0xFF
  // in a row.
  const std::string minusOne(4, '\xFF');
  EXPECT_NE(std::string(reinterpret_cast<const char*>(none.GetBuffer()), size_t(none.GetSize())).find(minusOne + minusOne),
            std::string::npos);
}

// Runs with and without a dynamic shadow because the receivers are treated differently: without
// one the list is emptied, with one the entries stay.
TEST_F(LightTest, ReleasingReferences) {
  for (bool dynamic : {false, true}) {
    SCOPED_TRACE(dynamic);
    DIRECTIONAL_LIGHT* light = NewLight<DIRECTIONAL_LIGHT>();
    light->SetDynamicShadow(dynamic);
    SHADOW_OBJECT entry;
    entry.object = NewEntity(2009);
    entry.indices = {1, 2};
    light->GetShadowCasters().push_back(entry);
    light->AddShadowReceiver(entry);
    // The same receiver a second time is not entered again.
    light->AddShadowReceiver(entry);
    EXPECT_EQ(light->GetShadowReceivers().size(), 1u);
    light->ReleaseReferences();
    EXPECT_TRUE(light->GetShadowCasters()[0].object.IsNull());
    // The caster's entry keeps its place and its indices; just the object reference is dropped.
    EXPECT_EQ(light->GetShadowCasters()[0].indices, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(light->GetShadowReceivers().size(), dynamic ? 1u : 0u);
    if (dynamic) EXPECT_TRUE(light->GetShadowReceivers()[0].object.IsNull());
  }
}

using LightImageTest = DATABANK_FIXTURE<LightTest>;

// Writes one light of each kind with values that differ from the defaults, loads them, and checks
// both the stored values and those derived from them, such as range, cone and sphere.
TEST_F(LightImageTest, LightsRoundTripThroughADatabank) {
  COM_INSTANCE mesh(Handle(2009, 41));
  DATABANK_WRITER writer;
  {
    SPOT_LIGHT spot(SPOT_LIGHT::GetClassDescriptor(), nullptr);
    spot.SetFlags(0x5);
    spot.SetColour(COLOR(255, 255, 128, 0));
    spot.SetAttenuation(2);
    spot.SetOuterAngle(0.4f);
    spot.SetInnerAngle(0.1f);
    spot.SetLocalDirection(VECTOR(0.0f, -1.0f, 0.0f));
    SHADOW_OBJECT caster;
    caster.object = mesh;
    caster.indices = {3, 1, 4};
    spot.GetShadowCasters().push_back(caster);
    // A second caster without object or indices, to check that an empty entry comes back as one
    // and is not left out.
    spot.GetShadowCasters().emplace_back();
    spot.SetShadowMode(1);
    // The writer takes the light while it is still in scope; it is destroyed before the bank is
    // stored.
    ASSERT_GE(writer.AddObject(SPOT_LIGHT::CLASS_ID, 71, &spot), 0);
    POINT_LIGHT point(POINT_LIGHT::GetClassDescriptor(), nullptr);
    point.SetAttenuation(1);
    point.SetIntensity(0.25f);
    point.SwitchOn(false);
    ASSERT_GE(writer.AddObject(POINT_LIGHT::CLASS_ID, 72, &point), 0);
    DIRECTIONAL_LIGHT directional(DIRECTIONAL_LIGHT::GetClassDescriptor(), nullptr);
    // Set together with the receiver, so that the loaded light can be checked for both.
    directional.SetDynamicShadow(true);
    directional.AddShadowReceiver(caster);
    ASSERT_GE(writer.AddObject(DIRECTIONAL_LIGHT::CLASS_ID, 73, &directional), 0);
  }
  // References by handle, taken before the bank is loaded and held to the end, while the test
  // works with raw pointers to the three objects.
  std::vector<COM_INSTANCE> held = {COM_INSTANCE(Handle(SPOT_LIGHT::CLASS_ID, 71)),
                                    COM_INSTANCE(Handle(POINT_LIGHT::CLASS_ID, 72)),
                                    COM_INSTANCE(Handle(DIRECTIONAL_LIGHT::CLASS_ID, 73))};
  writer.StoreIn(*m_database, 3);
  COM_INSTANCE bank(COM_ID(DATABANK_WRITER::DATA_BANK_CLASS, 3));
  // The bank must be there before the lights are looked up in it; if it is missing, the test stops
  // here.
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);

  auto* spot = Live<SPOT_LIGHT>(SPOT_LIGHT::CLASS_ID, 71);
  ASSERT_NE(spot, nullptr);
  EXPECT_EQ(spot->GetFlags(), 0x5u);
  EXPECT_EQ(spot->GetColour().value, 0xFFFF8000u);
  EXPECT_EQ(spot->GetAttenuation(), 2u);
  // White-level red, intensity 1 and kind 2 give the square root of 1 / 0.05, about 4.47.
  EXPECT_NEAR(spot->GetRecord().GetRange(), std::sqrt(20.0f), 1e-4f);
  EXPECT_FLOAT_EQ(spot->GetOuterAngle(), 0.8f);
  EXPECT_FLOAT_EQ(spot->GetInnerAngle(), 0.2f);
  EXPECT_FLOAT_EQ(spot->GetHalfAngle(), 0.4f);
  // The cone has to be usable straight after loading, without a setter being called first.
  EXPECT_FLOAT_EQ(spot->GetCone().cosHalfAngle, std::cos(0.4f));
  EXPECT_EQ(spot->GetLocalDirection().y, -1.0f);
  EXPECT_EQ(spot->GetShadowMode(), 1);
  EXPECT_EQ(spot->GetEntityType(), M3D::KIND_SPOT_LIGHT);
  ASSERT_EQ(spot->GetShadowCasters().size(), 2u);
  EXPECT_EQ(spot->GetShadowCasters()[0].object.GetHandle(), mesh.GetHandle());
  EXPECT_EQ(spot->GetShadowCasters()[0].indices, (std::vector<int32_t>{3, 1, 4}));
  EXPECT_TRUE(spot->GetShadowCasters()[1].object.IsNull());
  EXPECT_TRUE(spot->GetShadowCasters()[1].indices.empty());

  auto* point = Live<POINT_LIGHT>(POINT_LIGHT::CLASS_ID, 72);
  ASSERT_NE(point, nullptr);
  EXPECT_FALSE(point->IsSwitchedOn());
  // 0.25 / 0.05 = 5. Being switched off does not shrink the sphere, and the reach test below still
  // answers true.
  EXPECT_NEAR(point->GetSphere().GetRadius(), 5.0f, 1e-4f);
  EXPECT_TRUE(point->Reaches(nullptr, KCORE::SPHERE(VECTOR(5.0f, 0.0f, 0.0f), 1.0f), MATRIX::IDENTITY));

  auto* directional = Live<DIRECTIONAL_LIGHT>(DIRECTIONAL_LIGHT::CLASS_ID, 73);
  ASSERT_NE(directional, nullptr);
  EXPECT_TRUE(directional->HasDynamicShadow());
  ASSERT_EQ(directional->GetShadowReceivers().size(), 1u);
  EXPECT_EQ(directional->GetShadowReceivers()[0].object.GetHandle(), mesh.GetHandle());
  EXPECT_EQ(directional->GetRecord().GetType(), KCORE::LIGHT_SOURCE::DIRECTIONAL);

  // The image layout registered for each class must have the size the class declares, as the
  // databank stores objects by these layouts.
  for (const auto& [id, size] : {std::pair{SPOT_LIGHT::CLASS_ID, SPOT_LIGHT::IMAGE_SIZE},
                                 std::pair{POINT_LIGHT::CLASS_ID, POINT_LIGHT::IMAGE_SIZE},
                                 std::pair{DIRECTIONAL_LIGHT::CLASS_ID, DIRECTIONAL_LIGHT::IMAGE_SIZE}}) {
    const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, id);
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->GetImageSize(), size);
  }
  // The lights first let go of the objects they refer to; then the references that hold the lights
  // are dropped.
  spot->ReleaseReferences();
  point->ReleaseReferences();
  directional->ReleaseReferences();
  held.clear();
}

}  // namespace
}  // namespace VYN::TEST
