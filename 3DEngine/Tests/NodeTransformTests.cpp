// Node transforms: the lazy global matrix and its invalidation, the inverse
// step with an animation container, bone attachment, the setters' edge cases
// and the orbits.
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

#include "3DEngine/Tests/SceneTestSupport.h"
#include "KernelCore/Sources/Math/Quaternion.h"

namespace VYN::TEST {
namespace {

using TransformTest = SceneTest;

TEST_F(TransformTest, GlobalMatricesAreRecomputedLazilyAfterAFatherMoves) {
  NODE* root = NewNode();
  NODE* child = NewNode();
  NODE* grandChild = NewNode();
  ASSERT_TRUE(root->AttachChild(Ref(child), false));
  ASSERT_TRUE(child->AttachChild(Ref(grandChild), false));
  child->SetLocalMatrix(Translation(0, 1, 0));
  grandChild->SetLocalMatrix(Translation(0, 0, 2));
  ExpectMatrixNear(grandChild->GetGlobalMatrix(), Translation(0, 1, 2));

  root->SetGlobalMatrix(Translation(10, 0, 0));
  EXPECT_FALSE(child->HasFlag(NODE::FLAG_GLOBAL_VALID));
  EXPECT_FALSE(grandChild->HasFlag(NODE::FLAG_GLOBAL_VALID));
  ExpectMatrixNear(child->GetLocalMatrix(), Translation(0, 1, 0), 1e-4f, "local matrices are kept");
  ExpectMatrixNear(grandChild->GetGlobalMatrix(), Translation(10, 1, 2));
  EXPECT_TRUE(child->HasFlag(NODE::FLAG_GLOBAL_VALID)) << "reading the grandchild refreshed its father";
}

TEST_F(TransformTest, StoredGlobalMatrixIsUsedUntilInvalidated) {
  NODE* node = NewNode();
  node->SetLocalMatrix(Translation(1, 1, 1));
  node->ForceRefresh();
  EXPECT_TRUE(node->HasFlag(NODE::FLAG_REFRESHED));
  node->UpdateGlobalMatrix();
  EXPECT_FALSE(node->HasFlag(NODE::FLAG_REFRESHED));
  EXPECT_TRUE(node->HasFlag(NODE::FLAG_GLOBAL_VALID));
}

TEST_F(TransformTest, ContainerRoundTripGivesBackTheSameGlobalMatrix) {
  NODE* father = NewNode();
  NODE* node = NewNode();
  ASSERT_TRUE(father->AttachChild(Ref(node), false));
  MATRIX turned = MATRIX::IDENTITY;
  turned.SetRotationY(0.7f);
  turned.SetTranslation(VECTOR(3, 0, -2));
  father->SetGlobalMatrix(turned);

  auto* container = new FAKE_CONTAINER;
  container->rootMotion = Translation(0.5f, 0, 0);
  container->rootMotion.SetRotationX(0.3f);
  node->SetContainer(container);
  EXPECT_EQ(container->owner, node);
  EXPECT_TRUE(father->HasFlag(NODE::FLAG_CONTAINER_BELOW));

  MATRIX g = MATRIX::IDENTITY;
  g.SetRotationZ(1.1f);
  g.SetTranslation(VECTOR(-4, 5, 6));
  node->SetGlobalMatrix(g);
  // L = C^-1 x G x A^-1, so that C x L x A is G again.
  MATRIX ci, ai, ga, expected;
  ci.SetInverseAffine(container->rootMotion);
  ai.SetInverseAffine(turned);
  ga.SetMul(g, ai);
  expected.SetMul(ci, ga);
  ExpectMatrixNear(node->GetLocalMatrix(), expected);
  ExpectMatrixNear(node->UpdateGlobalMatrix(), g);
}

// Children of different fathers moved in turn, and a father moved between
// its children's moves: each local matrix is the global one times the
// inverse of its father's matrix of the moment, bit for bit (an inverse
// kept from an earlier move is never taken for another father's).
TEST_F(TransformTest, MovesUnderFathersInTurnInvertEachFathersMatrixOfTheMoment) {
  MATRIX turned = MATRIX::IDENTITY;
  turned.SetRotationY(0.7f);
  turned.SetTranslation(VECTOR(3, 0, -2));
  MATRIX shifted = Translation(5, 0, 0);
  MATRIX negativeZero = MATRIX::IDENTITY;
  negativeZero.m[3][0] = -0.0f;  // the identity but for one bit
  MATRIX turnedFurther = turned;
  turnedFurther.m[2][1] = 0.25f;
  NODE* a = NewNode();
  NODE* b = NewNode();
  NODE* childOfA = NewNode();
  NODE* childOfB = NewNode();
  ASSERT_TRUE(a->AttachChild(Ref(childOfA), false));
  ASSERT_TRUE(b->AttachChild(Ref(childOfB), false));
  struct CASE {
    NODE* father;     // set to `matrix` first, unless null
    MATRIX matrix;
    NODE* child;
    VECTOR position;
  };
  const CASE cases[] = {
      {a, MATRIX::IDENTITY, childOfA, VECTOR(1, 2, 3)}, {b, turned, childOfB, VECTOR(1, 2, 3)},
      {nullptr, MATRIX::IDENTITY, childOfA, VECTOR(4, 5, 6)}, {a, negativeZero, childOfA, VECTOR(-1, 0, 2)},
      {b, shifted, childOfB, VECTOR(7, 0, 1)},          {a, turned, childOfA, VECTOR(0, 0, 9)},
      {nullptr, MATRIX::IDENTITY, childOfB, VECTOR(2, 2, 2)}, {a, turnedFurther, childOfA, VECTOR(3, 3, 3)},
  };
  int index = 0;
  for (const CASE& c : cases) {
    if (c.father != nullptr) c.father->SetGlobalMatrix(c.matrix);
    c.child->SetGlobalPosition(c.position, false);
    MATRIX inverse, expected;
    inverse.SetInverseAffine(c.child->GetFatherNode()->GetGlobalMatrix());
    expected.SetMul(c.child->GetGlobalMatrix(), inverse);
    EXPECT_EQ(std::memcmp(&expected, &c.child->GetLocalMatrix(), sizeof(MATRIX)), 0) << "case " << index;
    ++index;
  }
}

// Under a father at the identity (or the identity but for a negative zero
// in its translation), under a quarter turn and under no father, the local
// matrix is still the global one times the father's inverse bit for bit,
// where the global one holds negative zeros, infinities or a NaN that the
// product changes.
TEST_F(TransformTest, MovesUnderAnIdentityFatherKeepTheProductsZerosAndInfinities) {
  MATRIX negativeZero = MATRIX::IDENTITY;
  negativeZero.m[3][1] = -0.0f;
  MATRIX turned = MATRIX::IDENTITY;
  turned.SetRotationY(0.4f);
  MATRIX zeroSigns = turned;
  zeroSigns.m[0][1] = -0.0f;
  zeroSigns.m[2][3] = -0.0f;
  MATRIX lastColumn = MATRIX::IDENTITY;
  lastColumn.m[3][3] = -0.0f;
  MATRIX infinite = Translation(std::numeric_limits<float>::infinity(), 2, 3);
  MATRIX notANumber = turned;
  notANumber.m[1][2] = std::numeric_limits<float>::quiet_NaN();
  const MATRIX globals[] = {Translation(1, 2, 3), turned, zeroSigns, lastColumn, infinite, notANumber};
  // A quarter turn with exact zeros and ones: its inverse has zeros where
  // the identity has ones.
  const MATRIX quarter{0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1};
  const MATRIX fathers[] = {MATRIX::IDENTITY, negativeZero, quarter};
  NODE* father = NewNode();
  NODE* child = NewNode();
  NODE* root = NewNode();
  ASSERT_TRUE(father->AttachChild(Ref(child), false));
  for (size_t f = 0; f <= std::size(fathers); ++f)
    for (size_t g = 0; g < std::size(globals); ++g) {
      const bool fathered = f < std::size(fathers);
      NODE* node = fathered ? child : root;
      if (fathered) father->SetGlobalMatrix(fathers[f]);
      node->SetGlobalMatrix(globals[g]);
      MATRIX inverse = MATRIX::IDENTITY, expected;
      if (fathered) inverse.SetInverseAffine(fathers[f]);
      expected.SetMul(globals[g], inverse);
      EXPECT_EQ(std::memcmp(&expected, &node->GetLocalMatrix(), sizeof(MATRIX)), 0)
          << "father " << f << ", global " << g;
    }
}

TEST_F(TransformTest, ChildOfABoneFollowsThatBone) {
  BONE_NODE* skeleton = NewBoneNode();
  NODE* child = NewNode();
  ASSERT_TRUE(skeleton->AttachChild(Ref(child), false));
  child->SetBoneIndex(3);
  skeleton->bones[3] = Translation(0, 7, 0);
  child->SetLocalMatrix(Translation(1, 0, 0));
  ExpectMatrixNear(child->GetGlobalMatrix(), Translation(1, 7, 0));

  // Attaching at a bone keeps the world placement.
  NODE* hat = NewNode();
  hat->SetGlobalMatrix(Translation(2, 9, 0));
  skeleton->AttachChildAtBone(Ref(hat), 3);
  hat->SetBoneIndex(3);
  ExpectMatrixNear(hat->GetLocalMatrix(), Translation(2, 2, 0));
  ExpectMatrixNear(hat->UpdateGlobalMatrix(), Translation(2, 9, 0));
}

TEST_F(TransformTest, ARecomputeAfterAMoveAboveTakesEveryKindOfFather) {
  // Each read recomputes the node after its grandfather moved: the father up
  // to date or not yet read, with root motion, hanging from a bone. The
  // recompute sets the valid bit and clears the refreshed mark.
  enum KIND { PLAIN, FATHER_UNREAD, ROOT_MOTION, BONE };
  for (KIND kind : {PLAIN, FATHER_UNREAD, ROOT_MOTION, BONE}) {
    SCOPED_TRACE(static_cast<int>(kind));
    NODE* root = NewNode();
    BONE_NODE* father = NewBoneNode();
    NODE* node = NewNode();
    ASSERT_TRUE(root->AttachChild(Ref(father), false));
    ASSERT_TRUE(father->AttachChild(Ref(node), false));
    father->SetLocalMatrix(Translation(0, 1, 0));
    father->bones[2] = Translation(0, 0, 5);
    node->SetLocalMatrix(Translation(3, 0, 0));
    MATRIX c = MATRIX::IDENTITY;
    if (kind == ROOT_MOTION) {
      auto* container = new FAKE_CONTAINER;
      container->rootMotion = Translation(0, 0, 7);
      node->SetContainer(container);
      c = container->rootMotion;
    }
    if (kind == BONE) node->SetBoneIndex(2);
    node->GetGlobalMatrix();
    node->ForceRefresh();

    root->SetGlobalMatrix(Translation(10, 0, 0));
    if (kind != FATHER_UNREAD) father->GetGlobalMatrix();
    MATRIX a = kind == BONE ? father->bones[2] : Translation(10, 1, 0);
    MATRIX la, expected;
    la.SetMul(node->GetLocalMatrix(), a);
    expected.SetMul(c, la);
    ExpectMatrixNear(node->GetGlobalMatrix(), expected);
    EXPECT_TRUE(node->HasFlag(NODE::FLAG_GLOBAL_VALID));
    EXPECT_FALSE(node->HasFlag(NODE::FLAG_REFRESHED));
    EXPECT_TRUE(father->HasFlag(NODE::FLAG_GLOBAL_VALID));
  }
}

TEST_F(TransformTest, AReadAfterItsFatherKeepsOrRecomputesAsTheClearingsAboveSay) {
  // Root, father, node and an uncle, all read once; the node is marked
  // refreshed (a recompute clears the mark). After each step the father is
  // read (or only looked at), then the node: it recomputes exactly when a
  // clearing reached it, else gives back its stored matrix.
  enum STEP { UNCLE_MOVED, ROOT_MOVED, FATHER_BIT_CLEARED, FATHER_SUBTREE_CLEARED, REATTACHED_AFTER_MOVE };
  struct CASE {
    STEP step;
    bool fatherOnlyLookedAt;
    bool recomputes;
    float x;  // the node's global translation read: (x, 2, 3)
  };
  // The node moved from nothing keeps the matrix it had, whatever moved
  // above its new link before the link was made.
  const CASE cases[] = {
      {UNCLE_MOVED, false, false, 1},           {ROOT_MOVED, false, true, 10},
      {ROOT_MOVED, true, true, 10},             {FATHER_BIT_CLEARED, false, false, 1},
      {FATHER_SUBTREE_CLEARED, false, true, 1}, {FATHER_SUBTREE_CLEARED, true, true, 1},
      {REATTACHED_AFTER_MOVE, false, false, 1},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(testing::Message() << "step " << c.step << (c.fatherOnlyLookedAt ? ", father looked at" : ""));
    NODE* root = NewNode();
    NODE* uncle = NewNode();
    NODE* father = NewNode();
    NODE* node = NewNode();
    ASSERT_TRUE(root->AttachChild(Ref(uncle), false));
    ASSERT_TRUE(root->AttachChild(Ref(father), false));
    ASSERT_TRUE(father->AttachChild(Ref(node), false));
    root->SetLocalMatrix(Translation(1, 0, 0));
    father->SetLocalMatrix(Translation(0, 2, 0));
    node->SetLocalMatrix(Translation(0, 0, 3));
    uncle->GetGlobalMatrix();
    ExpectMatrixNear(node->GetGlobalMatrix(), Translation(1, 2, 3));
    node->ForceRefresh();

    switch (c.step) {
      case UNCLE_MOVED:
        uncle->SetLocalMatrix(Translation(5, 5, 5));
        break;
      case ROOT_MOVED:
        root->SetGlobalMatrix(Translation(10, 0, 0));
        break;
      case FATHER_BIT_CLEARED:
        father->SetFlag(NODE::FLAG_GLOBAL_VALID, false);
        break;
      case FATHER_SUBTREE_CLEARED:
        father->SetFlagsRecursive(NODE::FLAG_GLOBAL_VALID, 0);
        break;
      case REATTACHED_AFTER_MOVE:
        // A clearing made while the node hung from nothing does not reach it.
        node->DetachFromFather();
        root->SetGlobalMatrix(Translation(10, 0, 0));
        ASSERT_TRUE(father->AttachChild(Ref(node), false));
        break;
    }
    if (c.fatherOnlyLookedAt)
      EXPECT_FALSE(father->HasFlag(NODE::FLAG_GLOBAL_VALID));
    else
      father->GetGlobalMatrix();

    ExpectMatrixNear(node->GetGlobalMatrix(), Translation(c.x, 2, 3));
    EXPECT_EQ(node->HasFlag(NODE::FLAG_REFRESHED), !c.recomputes);
    EXPECT_TRUE(node->HasFlag(NODE::FLAG_GLOBAL_VALID));
    EXPECT_TRUE(father->HasFlag(NODE::FLAG_GLOBAL_VALID));
  }
}

TEST_F(TransformTest, SmallMovesAreIgnoredAndLargerOnesInvalidate) {
  NODE* node = NewNode();
  NODE* child = NewNode();
  ASSERT_TRUE(node->AttachChild(Ref(child), false));
  node->SetGlobalPosition(VECTOR(1, 2, 3), false);
  child->GetGlobalMatrix();
  ASSERT_TRUE(child->HasFlag(NODE::FLAG_GLOBAL_VALID));

  node->SetGlobalPosition(VECTOR(1.0f + 5e-7f, 2, 3), false);
  EXPECT_TRUE(child->HasFlag(NODE::FLAG_GLOBAL_VALID)) << "a move under 1e-6 changes nothing";
  node->SetGlobalPosition(VECTOR(1.001f, 2, 3), false);
  EXPECT_FALSE(child->HasFlag(NODE::FLAG_GLOBAL_VALID));
  EXPECT_TRUE(node->HasFlag(NODE::FLAG_BOUNDS_DIRTY));
}

TEST_F(TransformTest, MovesAlongTheNodesOwnAxes) {
  struct CASE {
    const char* name;
    void (NODE::*move)(float);
    VECTOR expected;
  } cases[] = {
      {"+X", &NODE::MoveAlongX, VECTOR(0, 0, -2)},    {"-X", &NODE::MoveAlongXNeg, VECTOR(0, 0, 2)},
      {"+Y", &NODE::MoveAlongY, VECTOR(0, 2, 0)},     {"-Y", &NODE::MoveAlongYNeg, VECTOR(0, -2, 0)},
      {"+Z", &NODE::MoveAlongZ, VECTOR(2, 0, 0)},     {"-Z", &NODE::MoveAlongZNeg, VECTOR(-2, 0, 0)},
  };
  for (const CASE& c : cases) {
    NODE* node = NewNode();
    // Turned a quarter about Y: its X axis points along world -Z, its Z axis along +X.
    MATRIX m = MATRIX::IDENTITY;
    m.SetRotationY(1.5707964f);
    node->SetGlobalMatrix(m);
    VECTOR x;
    m.TransformVector(VECTOR(1, 0, 0), x);
    VECTOR z;
    m.TransformVector(VECTOR(0, 0, 1), z);
    (node->*c.move)(2.0f);
    const VECTOR p = node->GetGlobalPosition();
    VECTOR want = c.expected;
    if (c.name[1] == 'X') want = x * (c.name[0] == '+' ? 2.0f : -2.0f);
    if (c.name[1] == 'Z') want = z * (c.name[0] == '+' ? 2.0f : -2.0f);
    EXPECT_NEAR(p.x, want.x, 1e-4f) << c.name;
    EXPECT_NEAR(p.y, want.y, 1e-4f) << c.name;
    EXPECT_NEAR(p.z, want.z, 1e-4f) << c.name;
  }
}

TEST_F(TransformTest, MovesFromOrTowardsThePointItselfDoNothing) {
  NODE* node = NewNode();
  NODE* child = NewNode();
  ASSERT_TRUE(node->AttachChild(Ref(child), false));
  node->SetGlobalMatrix(Translation(4, 4, 4));
  child->GetGlobalMatrix();
  node->MoveFromPoint(VECTOR(4, 4, 4), 3.0f);
  node->MoveTowardsPoint(VECTOR(4, 4, 4), 3.0f);
  const VECTOR p = node->GetGlobalPosition();
  EXPECT_EQ(p.x, 4.0f);
  EXPECT_EQ(p.y, 4.0f);
  EXPECT_TRUE(std::isfinite(child->GetGlobalMatrix().m[3][0]));

  node->MoveTowardsPoint(VECTOR(4, 4, 10), 100.0f);
  EXPECT_NEAR(node->GetGlobalPosition().z, 10.0f, 1e-5f) << "never past the point";
  node->MoveFromPoint(VECTOR(4, 4, 0), 2.0f);
  EXPECT_NEAR(node->GetGlobalPosition().z, 12.0f, 1e-5f);
}

TEST_F(TransformTest, DegenerateOrbitTurnsAboutTheWorldYAxis) {
  NODE* node = NewNode();
  // Straight above the pivot: its up vector is parallel to the direction
  // from the pivot, so the vertical orbit's axis degenerates.
  node->SetGlobalMatrix(Translation(0, 5, 0));
  node->OrbitVertical(VECTOR(0, 0, 0), 90.0f);
  VECTOR p = node->GetGlobalPosition();
  EXPECT_NEAR(p.y, 5.0f, 1e-4f) << "a turn about Y leaves a point on the Y axis there";
  EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.z));

  // The horizontal orbit about world Y moves (1, 0, 0) around the pivot.
  NODE* other = NewNode();
  other->SetGlobalMatrix(Translation(1, 0, 0));
  other->OrbitHorizontal(VECTOR(0, 0, 0), 90.0f, false);
  p = other->GetGlobalPosition();
  EXPECT_NEAR(std::sqrt(p.x * p.x + p.z * p.z), 1.0f, 1e-4f);
  EXPECT_NEAR(p.x, 0.0f, 1e-4f);
  other->OrbitHorizontalNeg(VECTOR(0, 0, 0), 90.0f, false);
  EXPECT_NEAR(other->GetGlobalPosition().x, 1.0f, 1e-4f) << "the negative orbit undoes it";
}

TEST_F(TransformTest, BoundsDirtyMarksGoUpAndClearWhenChildrenAreSettled) {
  NODE* root = NewNode();
  NODE* child = NewNode();
  ASSERT_TRUE(root->AttachChild(Ref(child), false));
  root->SetFlags(root->GetFlags() & ~NODE::FLAG_BOUNDS_DIRTY);
  child->SetFlags(child->GetFlags() & ~NODE::FLAG_BOUNDS_DIRTY);
  child->SetLocalMatrix(Translation(1, 0, 0));
  EXPECT_TRUE(child->HasFlag(NODE::FLAG_BOUNDS_DIRTY));
  EXPECT_TRUE(root->HasFlag(NODE::FLAG_BOUNDS_DIRTY));

  child->GetGlobalMatrix();
  child->SetFlags(child->GetFlags() & ~NODE::FLAG_BOUNDS_DIRTY);
  root->ClearBoundsDirtyUpward();
  EXPECT_FALSE(root->HasFlag(NODE::FLAG_BOUNDS_DIRTY));
}

TEST_F(TransformTest, ComponentRemovalKeepsTheOtherRotations) {
  NODE* node = NewNode();
  MATRIX m = MATRIX::IDENTITY;
  m.SetRotationY(0.8f);
  m.SetTranslation(VECTOR(1, 2, 3));
  node->SetGlobalMatrix(m);
  node->RemoveGlobalHeading();
  ExpectMatrixNear(node->GetStoredGlobalMatrix(), Translation(1, 2, 3));
  ExpectMatrixNear(node->GetLocalMatrix(), Translation(1, 2, 3));
}

}  // namespace
// The memo answers what the node answers at every step: worked out again
// whenever either value of the z row it rests on changes (bit for bit),
// kept through changes of the rest of the matrix.
TEST_F(TransformTest, TheHeadingMemoAnswersTheGlobalHeadingAsTheMatrixChanges) {
  auto rows = [](float zx, float zy, float zz) {
    MATRIX m = MATRIX::IDENTITY;
    m.m[2][0] = zx, m.m[2][1] = zy, m.m[2][2] = zz;
    return m;
  };
  MATRIX turned = MATRIX::IDENTITY;
  turned.SetRotationY(0.7f);
  MATRIX turnedAndMoved = turned;
  turnedAndMoved.SetTranslation(VECTOR(5, 1, -3));
  MATRIX turnedBack = MATRIX::IDENTITY;
  turnedBack.SetRotationY(-2.0f);
  const struct {
    const char* name;
    MATRIX global;
  } steps[] = {
      {"identity", MATRIX::IDENTITY},
      {"turned", turned},
      {"moved only", turnedAndMoved},
      {"turned the other way", turnedBack},
      {"only the z row's z changes", rows(0.6f, 0.0f, 0.8f)},
      {"", rows(0.6f, 0.0f, -0.8f)},
      {"only the z row's x changes", rows(-0.6f, 0.0f, -0.8f)},
      {"only the z row's y changes", rows(-0.6f, 0.5f, -0.8f)},
      {"a zero of the other sign", rows(0.0f, 0.0f, 1.0f)},
      {"", rows(-0.0f, 0.0f, 1.0f)},
      {"back to the first", MATRIX::IDENTITY},
  };
  NODE* node = NewNode();
  M3D::NODE_HEADING_MEMO memo;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    node->SetGlobalMatrix(step.global);
    const float direct = node->GetGlobalHeadingAngle();
    const float kept = node->GetGlobalHeadingAngle(memo);
    EXPECT_EQ(std::memcmp(&direct, &kept, sizeof(float)), 0) << direct << " against " << kept;
    EXPECT_EQ(std::memcmp(&direct, &memo.heading, sizeof(float)), 0);
  }
}

}  // namespace VYN::TEST
