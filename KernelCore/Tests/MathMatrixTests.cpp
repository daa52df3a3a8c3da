/*
 * Checks the 4 by 4 matrix type: its layout, products, inverses, array transforms, and its
 * conversions to and from quaternions and angles. Vectors are rows multiplied from the left, so in
 * a product the left matrix acts first and the translation is in row 3; the expected values
 * throughout rest on this. Conversions are mostly tested by going there and back or by comparing
 * two separate routes to the same rotation. The array tests switch a process-wide setting between
 * wide and baseline instruction forms and demand identical bits from both, so they must put the
 * setting back when done.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "KernelCore/Sources/Math/Angle3D.h"
#include "KernelCore/Sources/Math/CpuFeatures.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/Quaternion.h"
#include "KernelCore/Tests/MathTestSupport.h"

using namespace VYN;
using mathtest::FloatBytes;
using mathtest::MatrixNear;
using mathtest::Random;
using mathtest::RecordingStream;
using mathtest::RotationMatrix;
using mathtest::SameRotation;
using mathtest::VectorNear;

namespace {

constexpr int kRounds = 200;

// Every element is different, 1 to 16 in memory order, so a value that ends up in the wrong place
// is visible.
MATRIX Sequential() {
  MATRIX m;
  for (int k = 0; k < 16; ++k) m.Data()[k] = float(k + 1);
  return m;
}

MATRIX RotationXYZ(float ax, float ay, float az) {
  // Starting from the identity makes the translation and column 3 known, whatever part of the
  // matrix the rotation setter fills.
  MATRIX m = MATRIX::IDENTITY;
  m.SetRotationXYZ(ax, ay, az);
  return m;
}

}  // namespace

// ---- layout and stream form

TEST(MathMatrix, StreamFormRunsFromTheLastElementToTheFirst) {
  const MATRIX m = Sequential();
  RecordingStream out;
  out << m;
  // The element at [3][3], 16, is written first and [0][0] last. A reader that filled the elements
  // in memory order would get the matrix back to front.
  EXPECT_EQ(out.bytes, FloatBytes({16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_GT(out.comments, 0);  // separators go to the comment channel only

  MATRIX back = MATRIX::ZERO;
  out >> back;
  EXPECT_EQ(std::memcmp(&back, &m, sizeof(MATRIX)), 0);
  EXPECT_FALSE(out.overrun);
}

TEST(MathMatrix, ElementOrderIsRowMajorWithTheTranslationInRowThree) {
  const MATRIX m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
  // Index 1 of the flat data is row 0, column 1; row 1 begins at the fifth value.
  EXPECT_EQ(m.Data()[1], 2.0f);
  EXPECT_EQ(m.m[1][0], 5.0f);
  VECTOR t;
  EXPECT_TRUE(VectorNear(m.GetTranslation(t), VECTOR(13, 14, 15), 0.0f));
  MATRIX tr;
  m.GetTranspose(tr);
  EXPECT_EQ(tr.m[0][3], 13.0f);
  MATRIX t3;
  // Only the upper 3 by 3 block is transposed, so [0][1] takes the 5 from [1][0], while a full
  // transpose would also have moved 13 into [0][3].
  t3.SetTranspose3x3(m);
  EXPECT_EQ(t3.m[0][1], 5.0f);
  EXPECT_EQ(t3.m[0][3], 4.0f);   // column 3 copied as it is
  EXPECT_EQ(t3.m[3][0], 13.0f);  // translation copied as it is
}

// ---- products

TEST(MathMatrix, ProductsMayWriteIntoAnOperand) {
  Random rnd;
  for (int i = 0; i < 20; ++i) {
    const MATRIX a = rnd.Affine(), b = rnd.Affine();
    MATRIX expected;
    expected.SetMul(a, b);
    MATRIX x = a;
    // The result object is also the left operand here and the right one below. Each element of the
    // product needs a whole row and column, so nothing may be stored over an input that is still
    // to be read; the tolerance of 0 shows that aliasing does not even change rounding.
    x.SetMul(x, b);
    EXPECT_TRUE(MatrixNear(x, expected, 0.0f));
    MATRIX y = b;
    y.SetMul(a, y);
    EXPECT_TRUE(MatrixNear(y, expected, 0.0f));
    MATRIX z = a;
    z.Mul(b);
    EXPECT_TRUE(MatrixNear(z, expected, 0.0f));
    MATRIX s = a, sq;
    sq.SetMul(a, a);
    s.Square();
    EXPECT_TRUE(MatrixNear(s, sq, 0.0f));
  }
}

// Every element of a full product, whatever its operands hold in column 3,
// is the sum a[i][0] b[0][j] + a[i][1] b[1][j] + a[i][2] b[2][j] +
// a[i][3] b[3][j] taken left to right, to the bit, also when the product
// is stored over an operand.
TEST(MathMatrix, FullProductIsTheElementSumInOrder) {
  Random rnd;
  for (int round = 0; round < 50; ++round) {
    MATRIX a, b;
    for (int k = 0; k < 16; ++k) {
      // Column 3 gets random values as well, so a product that took it for 0, 0, 0, 1 would fail.
      a.Data()[k] = rnd.Uniform(-100.0f, 100.0f);
      b.Data()[k] = rnd.Uniform(-1.0f, 1.0f);
    }
    MATRIX expected;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        // Float addition is not associative: adding the four products in pairs could differ in the
        // last bit. The separate statements fix the order that SetMul has to reproduce.
        float sum = a.m[i][0] * b.m[0][j];
        sum += a.m[i][1] * b.m[1][j];
        sum += a.m[i][2] * b.m[2][j];
        sum += a.m[i][3] * b.m[3][j];
        expected.m[i][j] = sum;
      }
    MATRIX product, intoA = a, intoB = b;
    product.SetMul(a, b);
    intoA.SetMul(intoA, b);
    intoB.SetMul(a, intoB);
    EXPECT_EQ(std::memcmp(&product, &expected, sizeof(MATRIX)), 0) << "round " << round;
    EXPECT_EQ(std::memcmp(&intoA, &expected, sizeof(MATRIX)), 0) << "round " << round;
    EXPECT_EQ(std::memcmp(&intoB, &expected, sizeof(MATRIX)), 0) << "round " << round;
  }
}

TEST(MathMatrix, AffineAndThreeByThreeFormsLeaveTheOtherElements) {
  Random rnd;
  const MATRIX a = rnd.Affine(), b = rnd.Affine();
  MATRIX full;
  full.SetMul(a, b);

  MATRIX r;
  // The filler -7 shows which elements a partial product writes: the affine form stores columns 0
  // to 2 of all four rows and leaves column 3 to the caller.
  for (int k = 0; k < 16; ++k) r.Data()[k] = -7.0f;
  r.SetMulAffine(a, b);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(r.m[i][j], full.m[i][j], 1e-4f);
    EXPECT_EQ(r.m[i][3], -7.0f);
  }

  MATRIX t;
  for (int k = 0; k < 16; ++k) t.Data()[k] = -7.0f;
  // This form also leaves row 3 alone, so a translation already in the target survives.
  t.SetMul3x3(a, b);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      if (i < 3 && j < 3)
        EXPECT_NEAR(t.m[i][j], full.m[i][j], 1e-4f);
      else
        EXPECT_EQ(t.m[i][j], -7.0f);
    }

  MATRIX sum = Sequential();
  sum.AddAffine(Sequential());
  // Element [3][2] is 15 and doubles to 30, while [3][3] keeps its 16 because the affine forms
  // skip column 3. Scale, further down, covers all sixteen: [2][3] goes from 12 to 24.
  EXPECT_EQ(sum.m[3][2], 30.0f);
  EXPECT_EQ(sum.m[3][3], 16.0f);
  sum.ScaleAffine(0.5f);
  EXPECT_EQ(sum.m[3][2], 15.0f);
  EXPECT_EQ(sum.m[2][3], 12.0f);
  sum.Scale(2.0f);
  EXPECT_EQ(sum.m[2][3], 24.0f);
}

TEST(MathMatrix, MatrixOfAProductIsTheReversedProductOfMatrices) {
  Random rnd;
  for (int i = 0; i < kRounds; ++i) {
    const QUATERNION a = rnd.UnitQuaternion(), b = rnd.UnitQuaternion();
    QUATERNION ab;
    ab.SetMul(a, b);
    MATRIX expected;
    // The quaternion product ab turns by b first and then by a. With row vectors the first
    // rotation stands on the left, so the matrices appear in the opposite order.
    expected.SetMul(RotationMatrix(b), RotationMatrix(a));
    EXPECT_TRUE(MatrixNear(RotationMatrix(ab), expected, 2e-6f)) << i;
  }
}

TEST(MathMatrix, QuaternionRotationEqualsTheProductWithItsMatrix) {
  Random rnd;
  for (int i = 0; i < kRounds; ++i) {
    const QUATERNION q = rnd.UnitQuaternion();
    const VECTOR v = rnd.Vector(10.0f);
    VECTOR byQuaternion, byMatrix;
    // Mind the argument order: the quaternion form takes the output first, the matrix form takes
    // it last.
    q.TransformVector(byQuaternion, v);
    RotationMatrix(q).TransformVector(v, byMatrix);
    EXPECT_TRUE(VectorNear(byQuaternion, byMatrix, 2e-5f)) << i;
  }
}

TEST(MathMatrix, SingleAxisRotationsTurnInTheEngineSense) {
  struct Case {
    void (MATRIX::*rotate)(float);
    VECTOR from, toward;
  };
  // A positive angle turns Y toward Z about X, Z toward X about Y, and X toward Y about Z. A
  // quarter turn carries each axis fully onto the next, so a wrong sign would give the opposite
  // axis.
  const Case cases[] = {
      {&MATRIX::SetRotationX, VECTOR::UNIT_Y, VECTOR::UNIT_Z},
      {&MATRIX::SetRotationY, VECTOR::UNIT_Z, VECTOR::UNIT_X},
      {&MATRIX::SetRotationZ, VECTOR::UNIT_X, VECTOR::UNIT_Y},
  };
  for (const Case& c : cases) {
    MATRIX m = MATRIX::IDENTITY;
    (m.*c.rotate)(MATH_HALF_PI);
    VECTOR out;
    m.TransformVector(c.from, out);
    EXPECT_TRUE(VectorNear(out, c.toward, 1e-6f));
  }
}

TEST(MathMatrix, AngleRotationAppliesXThenYThenZ) {
  Random rnd;
  for (int i = 0; i < kRounds; ++i) {
    const ANGLE3D a(rnd.Uniform(-4, 4), rnd.Uniform(-4, 4), rnd.Uniform(-4, 4));
    MATRIX rx = MATRIX::IDENTITY, ry = MATRIX::IDENTITY, rz = MATRIX::IDENTITY;
    rx.SetRotationX(a.x);
    ry.SetRotationY(a.y);
    rz.SetRotationZ(a.z);
    MATRIX expected;
    // The leftmost factor acts first, so this product is X, then Y, then Z. The setters below must
    // all agree with it, and the routes through quaternions are allowed slightly more rounding.
    expected.SetMul(rx, ry);
    expected.Mul(rz);

    MATRIX fromAngles = MATRIX::IDENTITY;
    fromAngles.SetRotationFromAngles(a);
    EXPECT_TRUE(MatrixNear(fromAngles, expected, 2e-6f));

    MATRIX viaQuaternions = MATRIX::IDENTITY;
    viaQuaternions.SetRotationFromAxisAngles(a.x, a.y, a.z);
    EXPECT_TRUE(MatrixNear(viaQuaternions, expected, 4e-6f));

    QUATERNION q;
    q.SetAngles(a);
    EXPECT_TRUE(MatrixNear(RotationMatrix(q), expected, 4e-6f));
  }
}

// ---- inverses

TEST(MathMatrix, InverseTimesMatrixIsTheIdentity) {
  Random rnd;
  for (int i = 0; i < kRounds; ++i) {
    const MATRIX affine = rnd.Affine();
    MATRIX inverse, product;
    inverse.SetInverseAffine(affine);
    // The affine inverse is multiplied from the left and the rigid one from the right; a true
    // inverse gives the identity either way.
    product.SetMul(inverse, affine);
    EXPECT_TRUE(MatrixNear(product, MATRIX::IDENTITY, 2e-5f)) << i;
    EXPECT_TRUE(inverse.IsAffine());

    const MATRIX rigid = rnd.Rigid();
    MATRIX rigidInverse;
    rigidInverse.SetInverseRigid(rigid);
    product.SetMul(rigid, rigidInverse);
    EXPECT_TRUE(MatrixNear(product, MATRIX::IDENTITY, 2e-5f)) << i;

    MATRIX self = affine;
    self.SetInverseAffine(self);  // the source may be the result
    EXPECT_TRUE(MatrixNear(self, inverse, 0.0f));
  }
}

TEST(MathMatrix, InverseOfASingularMatrixIsNotFinite) {
  MATRIX singular = MATRIX::IDENTITY;
  // A row of zeros makes the determinant 0. The inverse neither falls back to the identity nor
  // stays finite, so a caller who may hold a flattened matrix has to test the result or the matrix
  // itself.
  singular.m[2][0] = 0.0f, singular.m[2][1] = 0.0f, singular.m[2][2] = 0.0f;
  MATRIX inverse;
  inverse.SetInverseAffine(singular);
  EXPECT_FALSE(std::isfinite(inverse.m[0][0]));
}

TEST(MathMatrix, PerspectiveAndItsInverseTranspose) {
  MATRIX p;
  // The filler 5 proves that SetPerspective writes every element, including the zeros.
  for (int k = 0; k < 16; ++k) p.Data()[k] = 5.0f;
  p.SetPerspective(MATH_HALF_PI, 1.0f, 101.0f, 0.75f);
  MATRIX expected = MATRIX::ZERO;
  expected.m[0][0] = 1.0f;
  expected.m[1][1] = 0.75f;
  // This is far / (far - near) = 101 / 100, and the translation term is that times -near. Depth 1
  // gives 1.01 - 1.01 = 0 and depth 101 gives 101, which is 1 after division by w, so depth runs
  // from 0 to 1.
  expected.m[2][2] = 1.01f;
  expected.m[3][2] = -1.01f;
  expected.m[2][3] = 1.0f;
  EXPECT_TRUE(MatrixNear(p, expected, 1e-6f));

  MATRIX it;
  it.SetInverseTransposePerspective(p);
  MATRIX transposed, product;
  it.GetTranspose(transposed);
  // For an inverse transpose, the matrix times the transpose of the result must be the identity.
  product.SetMul(p, transposed);
  EXPECT_TRUE(MatrixNear(product, MATRIX::IDENTITY, 1e-5f));
}

// ---- transforms

TEST(MathMatrix, ArrayTransformsWriteOnlyThreeFloatsPerSlot) {
  Random rnd;
  const MATRIX m = rnd.Affine();
  // Each VECTOR slot is four floats wide and the fourth is the caller's. The marker 1234 would be
  // lost if a transform stored a full register, and seven slots do not divide evenly into pairs or
  // fours.
  alignas(16) float in[7 * 4], out[7 * 4];
  for (int i = 0; i < 7 * 4; ++i) {
    in[i] = rnd.Uniform(-5, 5);
    out[i] = 1234.0f;
  }
  const VECTOR* vin = reinterpret_cast<const VECTOR*>(in);
  VECTOR* vout = reinterpret_cast<VECTOR*>(out);
  m.TransformPoints(vin, vout, 7);
  for (int i = 0; i < 7; ++i) {
    VECTOR expected;
    m.TransformPoint(vin[i], expected);
    EXPECT_TRUE(VectorNear(vout[i], expected, 0.0f));
    EXPECT_EQ(out[i * 4 + 3], 1234.0f);
  }
  m.TransformVectors(vin, vout, 7);
  for (int i = 0; i < 7; ++i) {
    VECTOR expected;
    m.TransformVector(vin[i], expected);
    EXPECT_TRUE(VectorNear(vout[i], expected, 0.0f));
    EXPECT_EQ(out[i * 4 + 3], 1234.0f);
  }

  VECTOR indexedOut[7];
  for (VECTOR& v : indexedOut) v.Set(-1, -1, -1);
  // An index selects the same slot in input and output: slots 5 and 1 are transformed where they
  // stand, and the others, such as slot 0, keep their old content.
  const int32_t indices[2] = {5, 1};
  m.TransformPointsIndexed(vin, indexedOut, indices, 2);
  VECTOR expected;
  EXPECT_TRUE(VectorNear(indexedOut[5], m.TransformPoint(vin[5], expected), 0.0f));
  EXPECT_TRUE(VectorNear(indexedOut[0], VECTOR(-1, -1, -1), 0.0f));

  const float in4[4] = {1, 2, 3, 1};
  float out4[4];
  // With a fourth component of 1 the translation is added in full, so the result matches
  // TransformPoint and the component stays 1 for an affine matrix.
  m.Transform4(in4, out4);
  m.TransformPoint(VECTOR(1, 2, 3), expected);
  EXPECT_NEAR(out4[0], expected.x, 1e-5f);
  EXPECT_NEAR(out4[3], 1.0f, 1e-6f);
}

// The array form of points (or of directions) in place and over arrays that
// overlap shifted by a slot, with the processor's wide forms and with the
// baseline ones, over counts that end inside a group: every slot as the
// one-slot transform of the input it had when its turn came (the same
// bits), padding untouched and without effect (the grouped forms load whole
// slots: a NaN there changes nothing).
static void CheckArrayTransformInPlaceAndOverlapping(bool points) {
  Random rnd;
  const MATRIX m = rnd.Affine();
  constexpr int MAX = 37;
  for (bool wide : {false, true}) {
    SetWideMathForms(wide);
    // Asking for the wide forms has no effect on a processor without them, so the setting is read
    // back before the pass is counted as wide.
    if (wide && !WideMathForms()) {
      std::printf("[   NOTE   ] this processor has no 256-bit masked stores: baseline forms only\n");
      continue;
    }
    for (int count : {0, 1, 2, 3, 4, 5, 8, 11, MAX}) {
      for (int shift : {0, 1, -1}) {
        // One spare slot at each end keeps the shifted output inside the buffer and shows writes
        // before or after the range.
        alignas(32) float slots[(MAX + 2) * 4];
        for (int i = 0; i < (MAX + 2) * 4; ++i)
          slots[i] = (i % 4 == 3) ? ((i / 4) % 2 ? NAN : 777.0f) : rnd.Uniform(-5, 5);
        // Starting at slot 1 puts the data 16 bytes past a 32-byte boundary, so wide loads cannot
        // count on full alignment.
        VECTOR* base = reinterpret_cast<VECTOR*>(slots) + 1;
        VECTOR* out = base + shift;
        // The expected values, point after point as a plain loop gives them.
        alignas(32) float model[(MAX + 2) * 4];
        std::memcpy(model, slots, sizeof slots);
        VECTOR* modelIn = reinterpret_cast<VECTOR*>(model) + 1;
        VECTOR* modelOut = modelIn + shift;
        // The plain loop defines the answer for overlap. With shift 1, each result is stored into
        // the slot that is read next, so every point is transformed once more than the one before;
        // a form that loads several slots ahead would miss this.
        for (int i = 0; i < count; ++i) {
          VECTOR p;
          if (points)
            m.TransformPoint(modelIn[i], p);
          else
            m.TransformVector(modelIn[i], p);
          modelOut[i].Set(p.x, p.y, p.z);
        }
        if (points)
          m.TransformPoints(base, out, count);
        else
          m.TransformVectors(base, out, count);
        // The whole buffer is compared by bits, which covers guard slots, padding and slots past
        // the count, and also works for NaN, which is unequal to itself as a float.
        EXPECT_EQ(std::memcmp(slots, model, sizeof slots), 0)
            << "wide " << wide << " count " << count << " shift " << shift;
      }
    }
  }
  // The setting outlives the test, so the wide forms are asked for again; otherwise later tests
  // would run on the baseline ones.
  SetWideMathForms(true);
}

TEST(MathMatrix, ArrayPointTransformInPlaceAndOverlapping) { CheckArrayTransformInPlaceAndOverlapping(true); }

TEST(MathMatrix, ArrayDirectionTransformInPlaceAndOverlapping) { CheckArrayTransformInPlaceAndOverlapping(false); }

// The packed forms (12 bytes an element) give every slot the bits the
// 16-byte forms give for the same coordinates, with the wide forms and the
// baseline ones, over counts that end inside a pair, and leave the padding
// of the output slots as it was.
TEST(MathMatrix, PackedArrayTransformsGiveTheSlotFormsBits) {
  Random rnd;
  const MATRIX m = rnd.Affine();
  constexpr int MAX = 37;
  // The array ends exactly with the last element, so at the full count there is no spare float
  // behind it for a four-float load.
  float packed[MAX * 3];
  alignas(16) float slots[MAX * 4];
  for (int i = 0; i < MAX; ++i)
    for (int k = 0; k < 3; ++k) packed[3 * i + k] = slots[4 * i + k] = rnd.Uniform(-5, 5);
  const VECTOR* vin = reinterpret_cast<const VECTOR*>(slots);
  for (bool wide : {false, true}) {
    SetWideMathForms(wide);
    if (wide && !WideMathForms()) continue;
    for (bool points : {true, false}) {
      for (int count : {0, 1, 2, 3, 5, 36, MAX}) {
        alignas(16) float expected[MAX * 4], out[MAX * 4];
        // Slots past the count hold the same filler in both buffers, so writing too many elements
        // shows up as a difference too.
        for (int i = 0; i < MAX * 4; ++i) expected[i] = out[i] = (i % 4 == 3) ? 777.0f : -1.0f;
        VECTOR* vexpected = reinterpret_cast<VECTOR*>(expected);
        VECTOR* vout = reinterpret_cast<VECTOR*>(out);
        if (points) {
          m.TransformPoints(vin, vexpected, count);
          m.TransformPackedPoints(packed, vout, count);
        } else {
          m.TransformVectors(vin, vexpected, count);
          m.TransformPackedVectors(packed, vout, count);
        }
        EXPECT_EQ(std::memcmp(out, expected, sizeof out), 0)
            << "wide " << wide << " points " << points << " count " << count;
      }
    }
  }
  SetWideMathForms(true);
}

TEST(MathMatrix, TransformInPlaceReadsItsInputFirst) {
  // The matrix swaps x and y and then moves by (10, 20, 30). If the new x, 12, were stored before
  // y is computed, y would come out as 12 + 20 = 32 instead of 1 + 20 = 21.
  const MATRIX m(0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1);
  VECTOR p(1, 2, 3);
  m.TransformPointInPlace(p);
  EXPECT_TRUE(VectorNear(p, VECTOR(12, 21, 33), 0.0f));
  VECTOR v(1, 2, 3);
  m.TransformVectorInPlace(v);
  EXPECT_TRUE(VectorNear(v, VECTOR(2, 1, 3), 0.0f));
}

// ---- conversions

TEST(MathMatrix, GetQuaternionTakesEachBranch) {
  struct Case {
    const char* name;
    QUATERNION rotation;
  };
  const float h = std::sqrt(0.5f);
  // The trace is 1 + 2 cos(angle). A half turn gives -1, so the largest diagonal element has to
  // choose the branch. The X+Y case has its first two diagonal elements equal at 0, and the last
  // case is a turn of 135 degrees with a trace of about -0.41 and a w that is not 0.
  const Case cases[] = {
      {"identity (trace > 0)", QUATERNION()},
      {"half turn about X (i = 0)", QUATERNION(0, 1, 0, 0)},
      {"half turn about Y (i = 1)", QUATERNION(0, 0, 1, 0)},
      {"half turn about Z (i = 2)", QUATERNION(0, 0, 0, 1)},
      {"half turn about X+Y", QUATERNION(0, h, h, 0)},
      {"three quarter turn about Z", QUATERNION(std::cos(1.178097f), 0, 0, std::sin(1.178097f))},
  };
  for (const Case& c : cases) {
    // The filler 9 shows that all four components are written, whichever branch is taken.
    QUATERNION q(9, 9, 9, 9);
    EXPECT_EQ(&RotationMatrix(c.rotation).GetQuaternion(q), &q);
    EXPECT_TRUE(SameRotation(q, c.rotation, 1e-6f)) << c.name;
  }
  QUATERNION halfY;
  // A quaternion and its negative describe the same rotation, so the sign needs a check of its
  // own.
  RotationMatrix(QUATERNION(0, 0, 1, 0)).GetQuaternion(halfY);
  EXPECT_NEAR(halfY.y, 1.0f, 1e-6f);  // the i = 1 branch gives +y
}

TEST(MathMatrix, GetQuaternionRecoversRandomRotations) {
  Random rnd;
  for (int i = 0; i < kRounds; ++i) {
    // Mostly large angles, so that every branch is taken.
    const VECTOR axis = rnd.UnitVector();
    // The trace is negative for angles between about 2.09 and 4.19 radians, a good part of this
    // range; there the branches for a large x, y or z are used.
    const QUATERNION q(axis, rnd.Uniform(1.5f, 6.2f));
    QUATERNION back;
    RotationMatrix(q).GetQuaternion(back);
    EXPECT_TRUE(SameRotation(back, q, 2e-6f)) << i;
    QUATERNION viaSet;
    viaSet.SetFromMatrix(RotationMatrix(q));
    EXPECT_TRUE(SameRotation(viaSet, q, 2e-6f)) << i;
  }
}

TEST(MathMatrix, GetAnglesInvertsTheAngleRotation) {
  Random rnd;
  for (int i = 0; i < kRounds; ++i) {
    // Y stays short of a quarter turn, where X and Z could no longer be separated, and X and Z
    // stay short of a half turn, where an angle could come back with the opposite sign.
    const ANGLE3D a(rnd.Uniform(-3.1f, 3.1f), rnd.Uniform(-1.5f, 1.5f), rnd.Uniform(-3.1f, 3.1f));
    ANGLE3D back;
    RotationXYZ(a.x, a.y, a.z).GetAngles(back);
    // The tolerance is wide because the arcsine is very steep near 1, so rounding in the matrix is
    // magnified when Y is close to a quarter turn.
    EXPECT_NEAR(back.x, a.x, 2e-3f) << i;
    EXPECT_NEAR(back.y, a.y, 2e-3f) << i;
    EXPECT_NEAR(back.z, a.z, 2e-3f) << i;
  }
}

TEST(MathMatrix, GetAnglesQuadrantsAndGimbalLock) {
  struct Case {
    float ax, ay, az;
    bool gimbal;
  };
  const Case cases[] = {
      {0.3f, 0.7f, -1.1f, false}, {2.5f, 0.4f, 2.8f, false},   {-2.5f, -0.4f, -2.8f, false},
      {2.0f, 1.2f, -2.2f, false}, {-1.9f, -1.0f, 2.6f, false}, {0.6f, MATH_HALF_PI, 0.2f, true},
      {-0.4f, -MATH_HALF_PI, 1.3f, true},                      {2.9f, MATH_HALF_PI, -2.9f, true},
      {2.5f, MATH_HALF_PI, 0.0f, true},                        {-2.0f, -MATH_HALF_PI, -0.5f, true},
  };
  for (const Case& c : cases) {
    const MATRIX m = RotationXYZ(c.ax, c.ay, c.az);
    ANGLE3D back;
    m.GetAngles(back);
    if (c.gimbal) {
      // With Y at a quarter turn, X and Z turn about the same line and only their combination is
      // left. GetAngles then sets X to 0 and puts everything in Z: for 0.6 and 0.2 at +90 degrees
      // Z becomes 0.2 - 0.6 = -0.4, and for -0.4 and 1.3 at -90 degrees it becomes 0.9.
      EXPECT_EQ(back.x, 0.0f);
    } else {
      EXPECT_NEAR(back.x, c.ax, 1e-4f);
      EXPECT_NEAR(back.z, c.az, 1e-4f);
    }
    EXPECT_NEAR(back.y, c.ay, 2e-3f);
    // Whatever the case, the angles rebuild the same rotation.
    EXPECT_TRUE(MatrixNear(RotationXYZ(back.x, back.y, back.z), m, 1e-3f)) << c.ax << " " << c.ay << " " << c.az;
  }
}

TEST(MathMatrix, GetAnglesClampsRatiosThatRoundingPushedPastOne) {
  // A rotation scaled a little: the sines it holds exceed 1.
  MATRIX m = RotationXYZ(0.0f, -MATH_HALF_PI, 0.0f);
  // The stored sine is now 1.0001 in size, for which an arcsine gives NaN unless the argument is
  // limited first.
  m.ScaleAffine(1.0001f);
  ANGLE3D a;
  m.GetAngles(a);
  EXPECT_TRUE(std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z));
  EXPECT_FLOAT_EQ(a.y, -MATH_HALF_PI);

  MATRIX n = RotationXYZ(MATH_HALF_PI, 1.0f, 0.0f);
  // Here the ratio for X is the one that passes 1. The scaled sine of Y is about 0.850, which
  // leaves a cosine of 0.527, while the element to be divided by it has grown to 0.546.
  n.ScaleAffine(1.01f);
  n.GetAngles(a);
  EXPECT_TRUE(std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z));
  EXPECT_FLOAT_EQ(a.x, MATH_HALF_PI);
}

TEST(MathMatrix, LookAtSpecialCases) {
  struct Case {
    const char* name;
    VECTOR eye, target;
    bool zForward;
    MATRIX expected3x3;
  };
  // Row 2 is the axis that LookAt aims, so this matrix faces -Z. With zForward false, row 2 points
  // away from the target, which is why each case appears with the opposite expected matrix.
  const MATRIX halfTurnY(-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1);
  // No heading, a quarter turn about X: row 2 up, or down.
  const MATRIX zUp(1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1);
  const MATRIX zDown(1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1);
  const Case cases[] = {
      {"straight ahead", {0, 0, 0}, {0, 0, 10}, true, MATRIX::IDENTITY},
      {"straight ahead, -Z forward", {0, 0, 0}, {0, 0, 10}, false, halfTurnY},
      {"straight above", {1, 2, 3}, {1, 9, 3}, true, zUp},
      {"straight above, -Z forward", {1, 2, 3}, {1, 9, 3}, false, zDown},
      {"straight below", {1, 2, 3}, {1, -9, 3}, true, zDown},
      {"straight below, -Z forward", {1, 2, 3}, {1, -9, 3}, false, zUp},
      {"below, off by less than the normalising threshold", {0, 0, 0}, {1e-8f, -5, -1e-8f}, true, zDown},
      {"at the position", {1, 2, 3}, {1, 2, 3}, true, MATRIX::IDENTITY},
      {"behind", {0, 0, 0}, {0, 0, -4}, true, halfTurnY},
  };
  for (const Case& c : cases) {
    MATRIX m = mathtest::Random().Affine();  // every element is replaced but the translation
    // LookAt takes the eye from the matrix's translation, so the position must be set first. The
    // random content left elsewhere must not influence the result.
    m.SetTranslation(c.eye);
    m.LookAt(c.target, c.zForward);
    MATRIX expected = c.expected3x3;
    expected.SetTranslation(c.eye);
    EXPECT_TRUE(MatrixNear(m, expected, 1e-6f)) << c.name;
  }
}

TEST(MathMatrix, LookAtPointsRowTwoAtTheTargetWithoutRoll) {
  Random rnd;
  for (int i = 0; i < kRounds; ++i) {
    const VECTOR eye = rnd.Vector(5.0f);
    const VECTOR target = rnd.Vector(5.0f);
    VECTOR d = target - eye;
    // Targets too close or nearly straight above or below are skipped: the heading comes from the
    // horizontal part of the direction, and a tiny one would magnify rounding past the tolerances.
    if (d.GetLength() < 0.1f || VECTOR(d.x, 0, d.z).GetLength() < 0.05f) continue;
    d.SetUnitLength();
    for (bool zForward : {true, false}) {
      MATRIX m = MATRIX::IDENTITY;
      m.SetTranslation(eye);
      m.LookAt(target, zForward);
      // Row 2 carries the direction to the target, or its opposite when -Z is the forward axis.
      EXPECT_TRUE(VectorNear(m.GetRow3(2), zForward ? d : -d, 2e-5f)) << i;
      EXPECT_NEAR(m.m[0][1], 0.0f, 2e-6f) << i;  // the X axis stays horizontal
      EXPECT_TRUE(m.HasUnitAxes());
      EXPECT_NEAR(m.GetRow3(0).Dot(m.GetRow3(1)), 0.0f, 2e-6f);
      VECTOR t;
      EXPECT_TRUE(VectorNear(m.GetTranslation(t), eye, 0.0f));
      EXPECT_TRUE(m.IsAffine());
    }
  }
}

TEST(MathMatrix, HeadingPitchAndRestRebuildTheRotation) {
  Random rnd;
  for (int i = 0; i < kRounds; ++i) {
    const QUATERNION q = rnd.UnitQuaternion();
    MATRIX m = RotationMatrix(q);
    m.SetTranslation(rnd.Vector(3.0f));
    QUATERNION pitch, heading, rest;
    // The outputs come in the order pitch, heading, rest, which is not the order in which they are
    // multiplied below. The translation must play no part.
    m.DecomposeHeadingPitchRoll(pitch, heading, rest);
    EXPECT_NEAR(heading.x, 0.0f, 1e-6f);  // heading turns about Y
    EXPECT_NEAR(heading.z, 0.0f, 1e-6f);
    EXPECT_NEAR(pitch.y, 0.0f, 1e-6f);  // pitch turns about X
    EXPECT_NEAR(pitch.z, 0.0f, 1e-6f);
    QUATERNION rebuilt;
    // The right factor acts first: pitch about X, then heading about Y, then whatever is left. Any
    // other order would rebuild a different rotation.
    rebuilt.SetMul(rest, heading);
    rebuilt.Mul(pitch);
    EXPECT_TRUE(SameRotation(rebuilt, q, 2e-5f)) << i;

    QUATERNION p2, h2, r2;
    // The quaternion form has to split the same rotation in the same way without going through a
    // matrix the caller supplies.
    q.DecomposeHeadingPitchRoll(p2, h2, r2);
    EXPECT_TRUE(SameRotation(r2, rest, 2e-5f));
  }
  // A turned-toward matrix has no roll left.
  MATRIX look = MATRIX::IDENTITY;
  // LookAt builds a matrix from heading and pitch alone, so nothing may remain in the third part.
  look.LookAt(VECTOR(3, 2, -1), true);
  QUATERNION pitch, heading, rest;
  look.DecomposeHeadingPitchRoll(pitch, heading, rest);
  EXPECT_TRUE(SameRotation(rest, QUATERNION(), 1e-5f));
}

TEST(MathMatrix, RollQuaternion) {
  MATRIX m = MATRIX::IDENTITY;
  m.SetRotationZ(0.3f);
  QUATERNION roll(7, 7, 7, 7);
  ASSERT_TRUE(m.GetRollQuaternion(roll));
  EXPECT_TRUE(SameRotation(roll, QUATERNION(VECTOR::UNIT_Z, 0.3f), 1e-6f));

  QUATERNION untouched(7, 7, 7, 7);
  // False means that there is no roll to remove. The output is then not written, so a caller must
  // not use it without looking at the return value.
  EXPECT_FALSE(MATRIX::IDENTITY.GetRollQuaternion(untouched));  // Y axis already upright
  EXPECT_EQ(untouched.w, 7.0f);
}

TEST(MathMatrix, RotationBetweenDirectionsUsesPitchAndYawDifferences) {
  MATRIX m;
  // The matrix is not set to the identity beforehand, so the call has to supply translation and
  // column 3 as well, which the affine check confirms. From Z to X the pitch is equal and the yaw
  // differs by a quarter turn.
  m.SetRotationBetweenDirections(VECTOR::UNIT_Z, VECTOR::UNIT_X, 0.0f);
  VECTOR out;
  m.TransformVector(VECTOR::UNIT_Z, out);
  EXPECT_TRUE(VectorNear(out, VECTOR::UNIT_X, 1e-6f));
  EXPECT_TRUE(m.IsAffine());

  // Equal directions have no difference in pitch or yaw, so only the third argument remains, as a
  // turn about Z.
  m.SetRotationBetweenDirections(VECTOR(0.3f, 0.2f, 0.9f), VECTOR(0.3f, 0.2f, 0.9f), 0.4f);
  MATRIX rz = MATRIX::IDENTITY;
  rz.SetRotationZ(0.4f);
  EXPECT_TRUE(MatrixNear(m, rz, 1e-6f));

  // Straight up and down have no yaw; values past 1 are clamped.
  m.SetRotationBetweenDirections(VECTOR(0, 1.0000001f, 0), VECTOR(0, -1, 0), 0.0f);
  EXPECT_TRUE(MatrixNear(m, RotationXYZ(-MATH_PI, 0, 0), 1e-6f));
}

// ---- tests

TEST(MathMatrix, EqualityAndShapeTests) {
  MATRIX a = MATRIX::ZERO, b = MATRIX::ZERO;
  // Elements may differ by 0.00001 and still count as equal; twice that is too much.
  b.m[2][1] = 0.00001f;
  EXPECT_TRUE(a.IsEqual(b));
  b.m[2][1] = 0.00002f;
  EXPECT_FALSE(a.IsEqual(b));

  MATRIX id = MATRIX::IDENTITY;
  EXPECT_TRUE(id.IsIdentity());
  id.m[3][0] = 0.0001f;
  EXPECT_FALSE(id.IsIdentity());
  // Only column 3 decides whether a matrix is affine, so the shifted translation that ended the
  // identity does not matter here, while 0.001 in [1][3] does.
  EXPECT_TRUE(id.IsAffine());
  id.m[1][3] = 0.001f;
  EXPECT_FALSE(id.IsAffine());

  MATRIX scaled = MATRIX::IDENTITY;
  scaled.m[0][0] = 1.02f;  // squared length 1.0404: within 0.05
  EXPECT_TRUE(scaled.HasUnitAxes());
  scaled.m[0][0] = 1.03f;  // 1.0609
  EXPECT_FALSE(scaled.HasUnitAxes());
  MATRIX sheared = MATRIX::IDENTITY;
  // Row 1 now has a squared length of 1 + 0.09 = 1.09, outside the 0.05 allowed around 1, although
  // the diagonal is still all ones.
  sheared.m[1][0] = 0.3f;  // row 1 and column 0 grow
  EXPECT_FALSE(sheared.HasUnitAxes());
}
