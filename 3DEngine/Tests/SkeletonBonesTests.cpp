// Bone hierarchies: allocation and clearing, the forward pass (roots, fathers
// from the array, fathers out of order), single-bone updates, poses, contact
// points; the debug shape of a bone between two nodes.
#include <cmath>
#include <string>

#include "3DEngine/Sources/SceneGraph/Entities/Skeleton/Bone.h"
#include "3DEngine/Tests/AnimationTestSupport.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "TestKit/Sources/RenderTestContext.h"

namespace VYN::TEST {
namespace {

using M3D::BONE_POSE;
using M3D::LOD_HIER;
using M3D::SKL_CHILD;

// Checks bone matrices, poses, contact points and bone shapes against values worked out in the
// tests. The hierarchy tests fill a LOD_HIER directly: boneCount is set first, AllocateBones makes
// the array from it, and Update then turns each bone's pose, rest and father into its global
// matrix. The shape tests build a BONE from two nodes, read its line segments, and count the lines
// that reach the recording context's device log. Matrices keep their translation in row 3, and
// products are written from the bone outwards: pose, rest, then father.
MATRIX RotationZ(float angle, float x, float y, float z) {
  MATRIX m = MATRIX::IDENTITY;
  m.SetRotationZ(angle);
  m.SetTranslation(VECTOR(x, y, z));
  return m;
}

// The order of the factors matters: pose times rest times father is the order the expected values
// below are built in, and swapping a and b changes them.
MATRIX Product(const MATRIX& a, const MATRIX& b) {
  MATRIX m;
  m.SetMul(a, b);
  return m;
}

TEST(LodHierTest, AllocationByCount) {
  struct CASE {
    int32_t count;
    bool answer;
    int32_t bones;
  };
  // boneCount is both request and result. Zero is accepted but gives no array, so the answer is
  // true with bones null; -1 and one more than MAX_BONES are refused, and the count falls back to
  // 0.
  const CASE cases[] = {{0, true, 0}, {3, true, 3}, {-1, false, 0}, {LOD_HIER::MAX_BONES + 1, false, 0}};
  for (const CASE& c : cases) {
    LOD_HIER hier;
    // A previous allocation is always given back first.
    hier.boneCount = 2;
    ASSERT_TRUE(hier.AllocateBones());
    hier.boneCount = c.count;
    EXPECT_EQ(hier.AllocateBones(), c.answer) << c.count;
    EXPECT_EQ(hier.boneCount, c.bones) << c.count;
    EXPECT_EQ(hier.bones != nullptr, c.bones > 0) << c.count;
    // Fresh bones have father -1, so a bone whose father is not set counts as a root.
    for (int32_t i = 0; i < hier.boneCount; ++i) {
      const SKL_CHILD& b = hier.bones[i];
      EXPECT_EQ(b.index, -1);
      EXPECT_EQ(b.parent, -1);
      EXPECT_EQ(b.specialSlot, SKL_CHILD::NO_SPECIAL_SLOT);
      EXPECT_EQ(b.colliders, nullptr);
      EXPECT_TRUE(b.global.IsIdentity() && b.rest.IsIdentity() && b.pose.IsIdentity());
    }
    // Updating with no bones (or after a refused count) touches nothing.
    hier.Update(MATRIX::IDENTITY);
  }
}

// FreeBones drops only the array, while Clear also resets the bone and contact counts.
TEST(LodHierTest, ClearAndFreeGiveBackTheBones) {
  LOD_HIER hier;
  hier.boneCount = 4;
  ASSERT_TRUE(hier.AllocateBones());
  hier.contactCount = 2;
  hier.FreeBones();
  EXPECT_EQ(hier.bones, nullptr);
  EXPECT_EQ(hier.boneCount, 4) << "freeing keeps the count; the update then reads no bones";
  // Here boneCount is 4 and bones is null, so Update has to look at the pointer and not at the
  // count alone.
  hier.Update(MATRIX::IDENTITY);
  // The count kept by FreeBones is what lets this call make the four bones again without setting
  // it.
  ASSERT_TRUE(hier.AllocateBones());
  hier.Clear();
  EXPECT_EQ(hier.bones, nullptr);
  EXPECT_EQ(hier.boneCount, 0);
  EXPECT_EQ(hier.contactCount, 0);
}

TEST(LodHierTest, ForwardPassFromTheRootMatrix) {
  const MATRIX root = RotationZ(0.5f, 100, 0, 0);
  const MATRIX rests[4] = {RotationZ(0.3f, 0, 10, 0), RotationZ(-0.2f, 0, 5, 0), RotationZ(0.0f, 2, -5, 0),
                           RotationZ(0.1f, 1, 1, 1)};
  const MATRIX poses[4] = {RotationZ(0.25f, 0, 0, 0), MATRIX::IDENTITY, RotationZ(0.7f, 0, 1, 0), MATRIX::IDENTITY};
  // Bone 3 names a father that does not come before it: taken as a root.
  const int32_t parents[4] = {-1, 0, 0, 3};
  LOD_HIER hier;
  hier.boneCount = 4;
  ASSERT_TRUE(hier.AllocateBones());
  for (int32_t i = 0; i < 4; ++i) {
    hier.bones[i].index = i;
    hier.bones[i].parent = parents[i];
    hier.bones[i].rest = rests[i];
    hier.bones[i].pose = poses[i];
  }
  hier.Update(root);
  MATRIX expected[4];
  // A root takes the matrix handed to Update as its father; bones 1 and 2 take the finished global
  // of bone 0, which is why a father has to stand before its children in the array.
  expected[0] = Product(Product(poses[0], rests[0]), root);
  expected[1] = Product(Product(poses[1], rests[1]), expected[0]);
  expected[2] = Product(Product(poses[2], rests[2]), expected[0]);
  expected[3] = Product(Product(poses[3], rests[3]), root);
  for (int32_t i = 0; i < 4; ++i) ExpectMatrixNear(hier.bones[i].global, expected[i], 1e-4f, "bone");

  // The single-bone updates agree with the pass: in the array (without the
  // root matrix for a root) and with a given father.
  struct SINGLE {
    int32_t bone;
    bool withParent;
    MATRIX parent;
    MATRIX expected;
  };
  // The order of the rows matters. Bone 1 reads bone 0's global as the full pass left it, and the
  // next row overwrites that global with one lacking the root matrix. Bone 2 is given the root
  // matrix as father, so its result differs from the pass, where its father was bone 0.
  const SINGLE singles[] = {
      {1, false, MATRIX::IDENTITY, expected[1]},
      {0, false, MATRIX::IDENTITY, Product(poses[0], rests[0])},
      {3, false, MATRIX::IDENTITY, Product(poses[3], rests[3])},
      {2, true, root, Product(Product(poses[2], rests[2]), root)},
  };
  for (const SINGLE& s : singles) {
    SKL_CHILD& bone = hier.bones[s.bone];
    if (s.withParent)
      bone.UpdateWithParent(s.parent);
    else
      bone.UpdateInArray(hier.bones, s.bone);
    ExpectMatrixNear(bone.global, s.expected, 1e-4f, "single bone");
  }
}

// ApplyPose writes the rotation and the translation of the bones that the pose has entries for.
// The 0.5 put in the fourth column is a marker that shows whether anything else was written.
TEST(LodHierTest, PoseEntriesSetRotationAndTranslationOnly) {
  LOD_HIER hier;
  hier.boneCount = 3;
  ASSERT_TRUE(hier.AllocateBones());
  for (int32_t i = 0; i < 3; ++i) {
    hier.bones[i].rest = Translation(0, 1.0f + static_cast<float>(i), 0);
    hier.bones[i].parent = i - 1;
    hier.bones[i].pose.m[0][3] = 0.5f;  // the fourth column is not the pose's
  }
  // Two entries for three bones: no change for bone 0, a quarter turn about z with a shift of 3
  // along x for bone 1, and nothing for bone 2.
  const BONE_POSE pose[2] = {{QUATERNION(), VECTOR(0, 0, 0)},
                             {QUATERNION(VECTOR(0, 0, 1), 1.5707964f), VECTOR(3, 0, 0)}};
  hier.ApplyPose(pose, 2);
  EXPECT_FLOAT_EQ(hier.bones[0].pose.m[0][3], 0.5f);
  // The marker has to go before the identity check, which it would make fail.
  hier.bones[0].pose.m[0][3] = 0.0f;
  EXPECT_TRUE(hier.bones[0].pose.IsIdentity()) << "identity and no translation: the rest transform";
  MATRIX rotation = MATRIX::IDENTITY;
  rotation.SetRotation(pose[1].rotation);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(hier.bones[1].pose.m[r][c], rotation.m[r][c], 1e-6f);
  EXPECT_FLOAT_EQ(hier.bones[1].pose.m[3][0], 3.0f);
  EXPECT_FLOAT_EQ(hier.bones[2].pose.m[0][3], 0.5f) << "a bone past the pose keeps its pose";
  // The other markers are cleared too, since a value in the fourth column would spread through the
  // products in Update.
  hier.bones[1].pose.m[0][3] = hier.bones[2].pose.m[0][3] = 0.0f;
  hier.Update(MATRIX::IDENTITY);
  // With an identity pose and an identity root matrix, only the rest transform is left.
  ExpectMatrixNear(hier.bones[0].global, hier.bones[0].rest);
  hier.ApplyPose(nullptr, 3);  // nothing
}

TEST(LodHierTest, ContactPoints) {
  struct CASE {
    int32_t contacts;
    int32_t bone;
    float height;
    float expectedY;
  };
  // The bone stands at y = 50; an unknown bone leaves its point as it was
  // (-7); without contacts no point moves.
  const CASE cases[] = {{1, 0, 10.0f, 40.0f}, {1, 0, 0.0f, 50.0f}, {1, 5, 10.0f, -7.0f}, {0, 0, 10.0f, -7.0f},
                        {1, -1, 0.0f, -7.0f}};
  for (const CASE& c : cases) {
    LOD_HIER hier;
    hier.boneCount = 1;
    ASSERT_TRUE(hier.AllocateBones());
    // The father stays at the -1 set by the allocation, so the bone is a root and its global y is
    // the 50 given here.
    hier.bones[0].rest = Translation(3, 50, 4);
    hier.contactCount = c.contacts;
    hier.contactBones[0] = c.bone;
    hier.contactHeights[0] = c.height;
    hier.contactPositions[0] = POINT3D(0, -7, 0);
    hier.Update(MATRIX::IDENTITY);
    EXPECT_FLOAT_EQ(hier.contactPositions[0].y, c.expectedY) << c.contacts << " " << c.bone;
  }
}

// ---- bone shapes ----

class BoneShapeTest : public AnimationTest {};

TEST_F(BoneShapeTest, BaseFollowsTheBoneHeightAndTurnsOntoItsDirection) {
  struct CASE {
    VECTOR bone;
    float baseSize;
  };
  // The expected sizes follow a third of the bone's height without its sign, held between 0.2 and
  // 1, then negated: 1.5 gives -0.5, -6 would give 2 and is held to -1, 0.3 would give 0.1 and is
  // raised to -0.2. Only y counts, so the bones along x and z get the smallest size.
  const CASE cases[] = {{VECTOR(0, 1.5f, 0), -0.5f},    {VECTOR(0, -6, 0), -1.0f}, {VECTOR(0, 0.3f, 0), -0.2f},
                        {VECTOR(2, 0, 0), -0.2f},       {VECTOR(0, 0, -4), -0.2f}, {VECTOR(1, 2, 3), -2.0f / 3.0f}};
  for (const CASE& c : cases) {
    NODE* father = NewNode();
    NODE* child = NewNode();
    father->SetLocalMatrix(Translation(5, 0, 0));
    child->SetLocalMatrix(Translation(c.bone.x, c.bone.y, c.bone.z));
    M3D::BONE shape(father, child);
    EXPECT_FLOAT_EQ(shape.GetFatherMatrix().m[3][0], 5.0f);
    EXPECT_EQ(shape.GetColour().r, 240.0f / 255.0f);
    // Each segment takes two points, start then end, hence the factor of two and the odd indices
    // read below.
    VECTOR segments[2 * M3D::BONE::SEGMENT_COUNT];
    ASSERT_TRUE(shape.BuildSegments(segments));
    EXPECT_NEAR(shape.GetBaseSize(), c.baseSize, 1e-6f);
    // Joint to tip first.
    EXPECT_FLOAT_EQ(segments[1].x, c.bone.x);
    EXPECT_FLOAT_EQ(segments[1].y, c.bone.y);
    EXPECT_FLOAT_EQ(segments[1].z, c.bone.z);
    // The first base corner, (0, 0, 1) scaled by the negative size, is the
    // reference direction scaled: turned, it lies along the bone.
    VECTOR direction = c.bone;
    direction.SetUnitLength();
    const float size = std::fabs(c.baseSize);
    const VECTOR& corner = segments[3];
    EXPECT_NEAR(corner.x, direction.x * size, 1e-4f);
    EXPECT_NEAR(corner.y, direction.y * size, 1e-4f);
    EXPECT_NEAR(corner.z, direction.z * size, 1e-4f);
    // Points 3, 5 and 7 end the second, third and fourth segments at the three base corners;
    // turning the base must not change their distance from the joint.
    for (int32_t i = 0; i < 3; ++i) EXPECT_NEAR(segments[3 + 2 * i].GetLength(), size, 1e-4f);
  }
}

TEST_F(BoneShapeTest, ABoneWithoutLengthDrawsNothing) {
  NODE* father = NewNode();
  NODE* child = NewNode();
  // About 0.005 long, which counts as no length. The 9 stored below shows that a refusal leaves
  // the caller's array as it was.
  child->SetLocalMatrix(Translation(0.001f, 0.005f, 0));
  M3D::BONE shape(father, child);
  VECTOR segments[2 * M3D::BONE::SEGMENT_COUNT];
  segments[0] = VECTOR(9, 9, 9);
  EXPECT_FALSE(shape.BuildSegments(segments));
  EXPECT_FLOAT_EQ(segments[0].x, 9.0f);
  // The child's local matrix is read again at each drawing.
  child->SetLocalMatrix(Translation(0, 3, 0));
  EXPECT_TRUE(shape.BuildSegments(segments));
}

TEST_F(BoneShapeTest, DrawnAsTenDebugLinesInTheFathersSpace) {
  RENDER_TEST_CONTEXT screen;
  if (!screen.IsOpen()) GTEST_SKIP() << "the recording context did not open";
  RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
  ASSERT_NE(context, nullptr);
  struct CASE {
    VECTOR bone;
    size_t lines;
  };
  // The bone without length must send neither lines nor a transform, so placed is expected to
  // follow the line count.
  for (const CASE& c : {CASE{VECTOR(0, 2, 1), 10u}, CASE{VECTOR(0, 0, 0), 0u}}) {
    NODE* father = NewNode();
    NODE* child = NewNode();
    child->SetLocalMatrix(Translation(c.bone.x, c.bone.y, c.bone.z));
    M3D::BONE shape(father, child);
    // The father moves after the shape was built: the drawing follows it.
    father->SetLocalMatrix(Translation(0, 0, 123));
    // Setting up the scene may have logged device calls; clearing here leaves only those of Draw.
    screen.DeviceLog().clear();
    shape.Draw(*context);
    size_t lines = 0;
    bool placed = false;
    for (const std::string& line : screen.DeviceLog()) {
      if (line.rfind("DrawPrimitive", 0) == 0) ++lines;
      // 123 is the father's new z, picked as a number easy to find in the text of the logged
      // transform.
      if (line.rfind("SetTransform", 0) == 0 && line.find("123") != std::string::npos) placed = true;
    }
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(placed, c.lines > 0);
  }
  // A skeleton built on a plain node draws one shape per link.
  NODE* root = NewNode();
  NODE* hips = NewJointNode(0, Translation(0, 10, 0));
  NODE* spine = NewJointNode(1, Translation(0, 5, 0));
  NODE* head = NewJointNode(2, Translation(0, 3, 0));
  ASSERT_TRUE(root->AttachChild(Ref(hips), false));
  ASSERT_TRUE(hips->AttachChild(Ref(spine), false));
  ASSERT_TRUE(spine->AttachChild(Ref(head), false));
  NODE* target = NewNode();
  // The skeleton is built from the joints under root and becomes the entity of target, where it is
  // looked up next.
  root->ReplaceEntityWithSkeletonInstance(Ref(target));
  auto* skeleton = dynamic_cast<M3D::SKELETON*>(target->GetEntity());
  ASSERT_NE(skeleton, nullptr);
  // Three joints in a chain give two links, hips to spine and spine to head. The plain root node
  // adds none, so drawing gives 2 x 10 = 20 lines.
  ASSERT_EQ(skeleton->GetBones().size(), 2u);
  screen.DeviceLog().clear();
  skeleton->DrawBoneShapes(*context);
  size_t lines = 0;
  for (const std::string& line : screen.DeviceLog())
    if (line.rfind("DrawPrimitive", 0) == 0) ++lines;
  EXPECT_EQ(lines, 20u);
}

}  // namespace
}  // namespace VYN::TEST
