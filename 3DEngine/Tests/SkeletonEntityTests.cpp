// Transform, joint and group entities: their chunks version by version,
// refusal of damaged chunks, their answers to the node's queries, and their
// stored images through the databank writer.
#include <cstring>

#include "3DEngine/Tests/AnimationTestSupport.h"
#include "KernelCom/Sources/ComBasis/ComId.h"
#include "KernelCom/Sources/DataBank/DataBank.h"
#include "KernelCom/Sources/DataBank/DataBankIdx.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCom/Sources/DataBank/DataBankRaw.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/Sphere.h"
#include "KernelCore/Sources/Math/VerticalRay.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"

namespace VYN::TEST {
namespace {

using M3D::GROUP;
using M3D::JOINT;
using M3D::KZ_TRANSFORM;

// Builds the stored form of joint, group and transform entities byte by byte and reads it back
// through ReadBody. Accepted chunks are compared field by field through the getters; refused ones
// must leave the entity as it was. The volume helpers append to the builder they are given and
// return it, so a body is written in exactly the order the reader consumes it. The image tests
// make entities from the same kind of bodies, write them through a DATABANK_WRITER, store the bank
// in the database and check the live objects that come out of it.
BYTES& FloatBytes(BYTES& bytes, std::initializer_list<float> values) {
  for (float v : values) bytes.Float(v);
  return bytes;
}
// Stream forms of the volumes: an oriented box (centre, three axes, three
// extents), a cylinder (base, x axis, y axis, axis, radius, height), an
// axis-aligned box (min x, max x ... as the reader takes them) and a sphere.
BYTES& Box(BYTES& b) { return FloatBytes(b, {1, 2, 3, 1, 0, 0, 0, 1, 0, 0, 0, 1, 4, 5, 6}); }
// Base at the origin, x axis (1, 0, 0), y axis (0, 0, 1), axis (0, 1, 0), radius 2, height 10: an
// upright cylinder in 14 floats.
BYTES& Cylinder(BYTES& b) { return FloatBytes(b, {0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 2, 10}); }
// Centre (1, 1, 1) and radius 3, the radius checked by the tests below.
BYTES& Sphere(BYTES& b) { return FloatBytes(b, {1, 1, 1, 3}); }

class EntityChunkTest : public AnimationTest {
 protected:
  JOINT* NewJoint() { return dynamic_cast<JOINT*>(New(JOINT::GetClassDescriptor()).GetCommunicatorConst()); }
  GROUP* NewGroup() { return dynamic_cast<GROUP*>(New(GROUP::GetClassDescriptor()).GetCommunicatorConst()); }
};

// Each version adds to the end of the one before: 1 has the bone index, 2 the special kind, 3 the
// volume kind with its volume, 4 a counted list of extra volumes, 5 the reference byte and height.
// Fields a version lacks keep their defaults, such as 24 for the special kind.
TEST_F(EntityChunkTest, JointVersionsOneToFive) {
  struct CASE {
    int32_t version;
    std::vector<uint8_t> body;
    int32_t bone, special, volumeKind;
    size_t extra;
    bool reference;
    float height;
  };
  BYTES v3box, v4, v5, v3none;
  Box(v3box.Int(7).Int(3).Int(0));
  // A volume kind the reader does not know is no error: 9 is kept as the kind, no volume floats
  // are read, and the joint has no volume.
  v3none.Int(7).Int(3).Int(9);
  Cylinder(v4.Int(2).Int(24).Int(1));
  // Four entries: an axis-aligned box, an oriented box (nothing read), a
  // cylinder and a sphere.
  v4.Int(4).Int(2);
  // Kinds in this list are numbered apart from the main volume's: 2 is the axis-aligned box, 4 the
  // cylinder, 5 the sphere. The entry of kind 3 adds nothing, so four entries leave three extra
  // volumes.
  FloatBytes(v4, {0, 1, 0, 1, 0, 1});
  v4.Int(3).Int(4);
  Cylinder(v4);
  v4.Int(5);
  Sphere(v4);
  // Bone 1, special kind 5, no volume, no extra volumes, then the reference byte and a height of
  // 12.5.
  v5.Int(1).Int(5).Int(-1).Int(0).Byte(1).Float(12.5f);
  const CASE cases[] = {
      {1, BYTES().Int(4), 4, 24, -1, 0, false, 0.0f},
      {2, BYTES().Int(4).Int(11), 4, 11, -1, 0, false, 0.0f},
      {3, v3box, 7, 3, 0, 0, false, 0.0f},
      {3, v3none, 7, 3, 9, 0, false, 0.0f},
      {4, v4, 2, 24, 1, 3, false, 0.0f},
      {4, BYTES().Int(2).Int(24).Int(-1).Int(0), 2, 24, -1, 0, false, 0.0f},
      {5, v5, 1, 5, -1, 0, true, 12.5f},
  };
  for (const CASE& c : cases) {
    JOINT* joint = NewJoint();
    ASSERT_TRUE(ReadFromBytes(c.body, [&](KCORE::IO_STREAM& s) { return joint->ReadBody(s, c.version); }))
        << c.version;
    EXPECT_EQ(joint->GetBoneIndex(), c.bone) << c.version;
    EXPECT_EQ(joint->GetSpecialKind(), c.special) << c.version;
    EXPECT_EQ(joint->GetVolumeKind(), c.volumeKind) << c.version;
    EXPECT_EQ(joint->GetExtraVolumes().size(), c.extra) << c.version;
    EXPECT_EQ(joint->IsReference(), c.reference) << c.version;
    EXPECT_FLOAT_EQ(joint->GetReferenceHeight(), c.height) << c.version;
    KCORE::BOUNDING_VOLUME* volume = joint->GetBoundingVolume();
    if (c.volumeKind == 0) {
      ASSERT_NE(volume, nullptr);
      EXPECT_EQ(volume->GetKind(), KCORE::BOUNDING_VOLUME::KIND_OBB);
      // 3 is the third float written by Box, the z of its centre.
      EXPECT_FLOAT_EQ(volume->GetCenter().z, 3.0f);
    } else if (c.volumeKind == 1) {
      ASSERT_NE(volume, nullptr);
      EXPECT_EQ(volume->GetKind(), KCORE::BOUNDING_VOLUME::KIND_CYLINDER);
    } else {
      EXPECT_EQ(volume, nullptr) << c.version;
    }
    EXPECT_FALSE(joint->IsVisible(nullptr));
  }
}

TEST_F(EntityChunkTest, DamagedJointChunksAreRefusedWholeAndBounded) {
  BYTES cut, hugeCount, negativeCount, cutVolume;
  Box(cut.Int(7).Int(3).Int(0));
  cut.Raw(std::vector<uint8_t>(0));
  std::vector<uint8_t> shortBox = cut.Get();
  // Drops the last float, so the box ends one extent short.
  shortBox.resize(shortBox.size() - 4);
  // The count promises 2147483647 entries with four bytes left behind it, so the reader cannot
  // take it at its word.
  hugeCount.Int(7).Int(3).Int(-1).Int(0x7FFFFFFF).Int(5);
  negativeCount.Int(7).Int(3).Int(-1).Int(-2);
  // Two entries are promised, but the first, a sphere, stops after two of its four floats.
  cutVolume.Int(7).Int(3).Int(-1).Int(2).Int(5).Float(1).Float(2);
  const struct {
    int32_t version;
    // The short version 2 body lacks the special kind, the version 5 one lacks the height, and
    // version 6 is refused for its number, although its body would do for version 1.
    std::vector<uint8_t> body;
  } cases[] = {{3, shortBox}, {4, hugeCount}, {4, negativeCount}, {4, cutVolume}, {2, BYTES().Int(1)},
               {5, BYTES().Int(1).Int(5).Int(-1).Int(0).Byte(1)}, {6, BYTES().Int(1)}};
  for (const auto& c : cases) {
    JOINT* joint = NewJoint();
    // The bodies carry bone 7 or 1, so 42 survives only if nothing is stored before the whole
    // chunk has been read.
    joint->SetBoneIndex(42);
    EXPECT_FALSE(ReadFromBytes(c.body, [&](KCORE::IO_STREAM& s) { return joint->ReadBody(s, c.version); }))
        << c.version;
    EXPECT_EQ(joint->GetBoneIndex(), 42) << "nothing changed, version " << c.version;
    EXPECT_TRUE(joint->GetExtraVolumes().empty());
  }
}

TEST_F(EntityChunkTest, GroupChunkVolumesReferenceFlagAndRefusals) {
  // The object has to be in the database for the group's stored reference (class 2017, object 90)
  // to find it.
  m_database->AddObject(2017, 90, std::vector<uint8_t>());
  BYTES withReference;
  // Group value 3, then volume kind 2 with its six bounds. The separate sphere follows, then flag
  // 0, which announces the class and object numbers of the reference.
  FloatBytes(withReference.Int(3).Int(2), {-1, 1, -2, 2, -3, 3});
  Sphere(withReference).Int(0).Int(2017).Int(90);
  GROUP* group = NewGroup();
  ASSERT_TRUE(ReadFromBytes(withReference, [&](KCORE::IO_STREAM& s) { return group->ReadBody(s); }));
  EXPECT_EQ(group->GetGroupValue(), 3);
  ASSERT_NE(group->GetVolume(), nullptr);
  EXPECT_EQ(group->GetVolume()->GetKind(), KCORE::BOUNDING_VOLUME::KIND_AABB);
  ASSERT_NE(group->GetSphere(), nullptr);
  EXPECT_FLOAT_EQ(group->GetSphere()->GetRadius(), 3.0f);
  EXPECT_EQ(group->GetObjectReference().GetHandle()->GetObjectId(), 90);

  BYTES flagged;
  Sphere(flagged.Int(1).Int(5));
  // With flag 1 the body ends here: no class or object number follows.
  Sphere(flagged).Int(1);
  GROUP* other = NewGroup();
  ASSERT_TRUE(ReadFromBytes(flagged, [&](KCORE::IO_STREAM& s) { return other->ReadBody(s); }));
  EXPECT_EQ(other->GetReferenceFlag(), 1);
  EXPECT_TRUE(other->GetObjectReference().IsNull()) << "a non-zero flag reads no reference";

  // A group takes neither 0 nor 1 as a volume kind, though a joint's main volume uses both, and an
  // unknown kind refuses the whole chunk instead of giving no volume.
  for (int32_t kind : {0, 1, 6, -3}) {
    BYTES bad;
    Sphere(bad.Int(1).Int(kind));
    Sphere(bad).Int(1);
    GROUP* refused = NewGroup();
    EXPECT_FALSE(ReadFromBytes(bad, [&](KCORE::IO_STREAM& s) { return refused->ReadBody(s); })) << kind;
    EXPECT_EQ(refused->GetVolume(), nullptr) << kind;
    EXPECT_EQ(refused->GetGroupValue(), 0) << kind;
  }
  std::vector<uint8_t> cut = withReference.Get();
  // The cut falls inside the object number at the very end, after both volumes, so this checks
  // that volumes already read are not left in the group.
  cut.resize(cut.size() - 2);
  GROUP* cutGroup = NewGroup();
  EXPECT_FALSE(ReadFromBytes(cut, [&](KCORE::IO_STREAM& s) { return cutGroup->ReadBody(s); }));
  EXPECT_EQ(cutGroup->GetVolume(), nullptr);
}

TEST_F(EntityChunkTest, GroupsAndTransformsStopQueriesAndGroupsAreNeverHit) {
  NODE* scene = NewNode(SCENE_GRAPH::CLASS_ID);
  NODE* zoneNode = NewZoneNode(-10, 10);
  ASSERT_TRUE(scene->AttachChild(Ref(zoneNode), false));
  for (KCOM::COMMUNICATOR_DESCRIPTOR* descriptor : {GROUP::GetClassDescriptor(), KZ_TRANSFORM::GetClassDescriptor()}) {
    NODE* holder = NewNode();
    holder->SetEntityReference(New(descriptor));
    auto* entity = holder->GetEntity();
    ASSERT_NE(entity, nullptr);
    VERTICAL_RAY ray;
    uint8_t above = 0, below = 0;
    // False tells the query not to go on below the entity's node.
    EXPECT_FALSE(entity->ContinueHierarchyQuery(ray, above, below));
    RAY_CAST_PARAMETERS query;
    bool descend = true;
    EXPECT_FALSE(entity->RayCast(query, &descend));
  }
  NODE* transform = NewNode();
  transform->SetEntityReference(New(KZ_TRANSFORM::GetClassDescriptor()));
  EXPECT_EQ(transform->GetEntityType(), M3D::KIND_TRANSFORM);
  // A transform answers visible even without an argument, the opposite of a joint.
  EXPECT_TRUE(transform->GetEntity()->IsVisible(nullptr));
}

// ---- stored images ----

using EntityImageTest = DATABANK_FIXTURE<AnimationTest>;

TEST_F(EntityImageTest, JointsGroupsTransformsAndSkeletonNodesRoundTripThroughADatabank) {
  DATABANK_WRITER writer;
  m_database->AddObject(2017, 80, std::vector<uint8_t>());
  // Holds the handle that the group's reference is compared with after loading.
  COM_INSTANCE trigger(2017, 80);
  {
    // The sources live only in this block and are gone when StoreIn runs, so the writer must have
    // taken all it needs by the end of AddObject.
    JOINT joint(JOINT::GetClassDescriptor(), nullptr);
    BYTES body;
    // A version 5 body with bone 6, special kind 2 and an oriented box. Three extra volumes
    // follow, in the order box, sphere, cylinder, then the reference byte and a height of 7.5.
    Box(body.Int(6).Int(2).Int(0));
    body.Int(3).Int(2);
    FloatBytes(body, {-1, 1, -1, 1, -1, 1});
    body.Int(5);
    Sphere(body);
    body.Int(4);
    Cylinder(body);
    body.Byte(1).Float(7.5f);
    ASSERT_TRUE(ReadFromBytes(body, [&](KCORE::IO_STREAM& s) { return joint.ReadBody(s, 5); }));
    ASSERT_GE(writer.AddObject(JOINT::CLASS_ID, 81, &joint), 0);

    GROUP group(GROUP::GetClassDescriptor(), nullptr);
    BYTES groupBody;
    Sphere(groupBody.Int(9).Int(5));
    Sphere(groupBody).Int(0).Int(2017).Int(80);
    ASSERT_TRUE(ReadFromBytes(groupBody, [&](KCORE::IO_STREAM& s) { return group.ReadBody(s); }));
    ASSERT_GE(writer.AddObject(GROUP::CLASS_ID, 82, &group), 0);

    KZ_TRANSFORM transform(KZ_TRANSFORM::GetClassDescriptor(), nullptr);
    ASSERT_GE(writer.AddObject(KZ_TRANSFORM::CLASS_ID, 83, &transform), 0);

    M3D::SKL_NODE skeleton(M3D::SKL_NODE::GetClassDescriptor(), nullptr);
    skeleton.SetLocalMatrix(Translation(1, 2, 3));
    skeleton.SetEmitterHeight(2.5f);
    skeleton.SetEmitterEnabled(1);
    ASSERT_GE(writer.AddObject(M3D::SKL_NODE::CLASS_ID, 84, &skeleton), 0);
  }
  // These references keep a count on the four objects through all the checks below; they are
  // cleared at the end, before the fixture is torn down.
  COM_INSTANCE held[] = {COM_INSTANCE(Handle(JOINT::CLASS_ID, 81)), COM_INSTANCE(Handle(GROUP::CLASS_ID, 82)),
                         COM_INSTANCE(Handle(KZ_TRANSFORM::CLASS_ID, 83)),
                         COM_INSTANCE(Handle(M3D::SKL_NODE::CLASS_ID, 84))};
  writer.StoreIn(*m_database, 2);
  COM_INSTANCE bank(COM_ID(DATABANK_WRITER::DATA_BANK_CLASS, 2));
  // The bank is brought up through its communicator before its objects are looked up with Live.
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);

  auto* joint = Live<JOINT>(JOINT::CLASS_ID, 81);
  ASSERT_NE(joint, nullptr);
  EXPECT_EQ(joint->GetBoneIndex(), 6);
  EXPECT_EQ(joint->GetSpecialKind(), 2);
  ASSERT_NE(joint->GetBoundingVolume(), nullptr);
  EXPECT_FLOAT_EQ(joint->GetBoundingVolume()->GetCenter().y, 2.0f);
  ASSERT_EQ(joint->GetExtraVolumes().size(), 3u);
  // The extra volumes must come back in the order they were written, each with its own kind.
  EXPECT_EQ(joint->GetExtraVolumes()[0]->GetKind(), KCORE::BOUNDING_VOLUME::KIND_AABB);
  EXPECT_EQ(joint->GetExtraVolumes()[1]->GetKind(), KCORE::BOUNDING_VOLUME::KIND_SPHERE);
  EXPECT_FLOAT_EQ(joint->GetExtraVolumes()[1]->GetRadius(), 3.0f);
  EXPECT_EQ(joint->GetExtraVolumes()[2]->GetKind(), KCORE::BOUNDING_VOLUME::KIND_CYLINDER);
  EXPECT_TRUE(joint->IsReference());
  EXPECT_FLOAT_EQ(joint->GetReferenceHeight(), 7.5f);

  auto* group = Live<GROUP>(GROUP::CLASS_ID, 82);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->GetGroupValue(), 9);
  ASSERT_NE(group->GetVolume(), nullptr);
  EXPECT_EQ(group->GetVolume()->GetKind(), KCORE::BOUNDING_VOLUME::KIND_SPHERE);
  ASSERT_NE(group->GetSphere(), nullptr);
  EXPECT_FLOAT_EQ(group->GetSphere()->GetRadius(), 3.0f);
  // Comparing handles shows that the stored reference leads to the very object in the database and
  // not to another one with the same numbers.
  EXPECT_EQ(group->GetObjectReference().GetHandle(), trigger.GetHandle());

  EXPECT_NE(Live<KZ_TRANSFORM>(KZ_TRANSFORM::CLASS_ID, 83), nullptr);
  auto* skeleton = Live<M3D::SKL_NODE>(M3D::SKL_NODE::CLASS_ID, 84);
  ASSERT_NE(skeleton, nullptr);
  ExpectMatrixNear(skeleton->GetLocalMatrix(), Translation(1, 2, 3));
  EXPECT_FLOAT_EQ(skeleton->GetEmitterHeight(), 2.5f);
  EXPECT_EQ(skeleton->GetEmitterEnabled(), 1);
  EXPECT_EQ(skeleton->GetBoneCount(0), 0) << "bones are built at run time";
  for (COM_INSTANCE& reference : held) reference.Clear();
}

// The sizes are written out as numbers and not taken from the types, so a change to a stored
// layout fails here instead of going unnoticed.
TEST_F(EntityImageTest, LayoutsAreRegisteredWithTheirSizes) {
  const struct {
    int32_t classId;
    uint32_t size;
  } cases[] = {{JOINT::CLASS_ID, 288}, {GROUP::CLASS_ID, 56}, {KZ_TRANSFORM::CLASS_ID, 24},
               {M3D::SKL_NODE::CLASS_ID, 480}};
  for (const auto& c : cases) {
    const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, c.classId);
    ASSERT_NE(layout, nullptr) << c.classId;
    EXPECT_EQ(layout->GetImageSize(), c.size) << c.classId;
  }
}

}  // namespace
}  // namespace VYN::TEST
