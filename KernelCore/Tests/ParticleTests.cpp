/*
 * Checks the two ways of keeping particles: arrays with one slot per particle, and single linked
 * particle objects. Both take life span and mass from a shape when a particle is initialised. The
 * arrays keep their live particles packed in the slots below the count, and adding, removing and
 * integrating all rely on that.
 */
#include <gtest/gtest.h>

#include "KernelCore/Sources/Display/Particle.h"
#include "KernelCore/Sources/Display/ParticleShapeSpriteData.h"
#include "KernelCore/Sources/Display/ParticleSpriteArray.h"

using namespace VYN;
using namespace VYN::KCORE;

// An oriented sprite shape of life span 3 and mass 2.
class ParticleArrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shape.SetLifeSpan(3);
    shape.SetMass(2);
    // Must be set before an array is built from the shape, since HasAxes is checked right after
    // construction.
    shape.SetOriented(true);
  }
  // Particle i holds values made from i in every array.
  static void Fill(PARTICLE_SPRITE_ARRAY& a, int32_t i) {
    // Each value has its own distance from i, so a removal that forgets an array or mixes up two
    // of them is noticed.
    const float f = float(i);
    a.SetPosition(i, VECTOR(f, f + 0.1f, f + 0.2f));
    a.SetVelocity(i, VECTOR(f + 1, f + 1.1f, f + 1.2f));
    a.SetAcceleration(i, VECTOR(f + 2, f + 2.1f, f + 2.2f));
    a.SetAngle(i, f + 3);
    a.SetRemainingLife(i, f + 4);
    a.SetSpare(i, f + 5);
    a.SetAxes(i, VECTOR(f + 6, 0, 0), VECTOR(0, 0, f + 7));
  }
  static void ExpectHolds(const PARTICLE_SPRITE_ARRAY& a, int32_t slot, int32_t i) {
    const float f = float(i);
    EXPECT_EQ(a.GetPosition(slot).z, f + 0.2f);
    EXPECT_EQ(a.GetVelocity(slot).y, f + 1.1f);
    EXPECT_EQ(a.GetAcceleration(slot).x, f + 2);
    EXPECT_EQ(a.GetAngle(slot), f + 3);
    EXPECT_EQ(a.GetRemainingLife(slot), f + 4);
    EXPECT_EQ(a.GetSpare(slot), f + 5);
    VECTOR right, up;
    // The assertion leaves only this helper on failure; the calling test goes on.
    ASSERT_TRUE(a.GetAxes(slot, right, up));
    EXPECT_EQ(right.x, f + 6);
    EXPECT_EQ(up.z, f + 7);
  }
  PARTICLE_SHAPE_SPRITE_DATA shape;
};

TEST_F(ParticleArrayTest, RemovalMovesTheLastParticleWithEveryValue) {
  PARTICLE_SPRITE_ARRAY a(8, &shape);
  ASSERT_TRUE(a.HasAxes());
  for (int32_t i = 0; i < 5; ++i) {
    ASSERT_EQ(a.AddParticle(), i);
    Fill(a, i);
  }
  // The last particle, 4, fills the gap at slot 2, so the order is not kept and an index held
  // elsewhere may now mean another particle.
  ASSERT_TRUE(a.RemoveParticle(2));
  EXPECT_EQ(a.GetCount(), 4);
  ExpectHolds(a, 2, 4);
  ExpectHolds(a, 3, 3);
  // The last one: only the count drops.
  ASSERT_TRUE(a.RemoveParticle(3));
  EXPECT_EQ(a.GetCount(), 3);
  ExpectHolds(a, 2, 4);
  // Indices not below the count are refused.
  for (int32_t bad : {3, 7, 8, -1}) EXPECT_FALSE(a.RemoveParticle(bad)) << bad;
  EXPECT_EQ(a.GetCount(), 3);
}

TEST_F(ParticleArrayTest, InitialisationFullArrayAndAbsentAxes) {
  PARTICLE_SPRITE_ARRAY a(2, &shape);
  EXPECT_EQ(a.AddParticle(), 0);
  EXPECT_EQ(a.GetRemainingLife(0), 3.0f);
  EXPECT_EQ(a.GetMass(), 2.0f);
  EXPECT_EQ(a.GetInverseMass(), 0.5f);
  EXPECT_EQ(a.AddParticle(), 1);
  // A full array refuses with -1, so the result must be checked before it is used as an index.
  EXPECT_EQ(a.AddParticle(), -1);

  shape.SetMass(0);
  // The mass has no index: it is one value for the whole array, and initialising any particle
  // reads it from the shape again. A mass of 0 gives an inverse of 0 instead of a division by
  // zero.
  a.InitParticle(1);
  EXPECT_EQ(a.GetInverseMass(), 0.0f);

  PARTICLE_SHAPE_SPRITE_DATA flat;
  PARTICLE_SPRITE_ARRAY plain(4, &flat);
  EXPECT_FALSE(plain.HasAxes());
  plain.AddParticle();
  VECTOR right(9, 9, 9), up(9, 9, 9);
  // Without axes the call fails and leaves both vectors as they were.
  EXPECT_FALSE(plain.GetAxes(0, right, up));
  EXPECT_FALSE(plain.SetAxes(0, right, up));
  EXPECT_EQ(right.x, 9.0f);
  EXPECT_TRUE(plain.RemoveParticle(0));  // no axis arrays to copy

  // A negative capacity counts as 0, and no shape is needed to build such an array.
  PARTICLE_SPRITE_ARRAY none(-5, nullptr);
  EXPECT_EQ(none.GetCapacity(), 0);
  EXPECT_EQ(none.AddParticle(), -1);
}

TEST_F(ParticleArrayTest, IntegrationWithAndWithoutAccelerationAndRotation) {
  PARTICLE_SPRITE_ARRAY a(10, &shape);
  for (int32_t i = 0; i < 7; ++i) {
    a.AddParticle();
    a.SetPosition(i, VECTOR(0, 0, 0));
    a.SetVelocity(i, VECTOR(1, 0, 0));
    a.SetAcceleration(i, VECTOR(0, -2, 0));
  }
  a.SetPosition(7, VECTOR(5, 5, 5));  // beyond the count: untouched
  // Velocity is updated before position: y speed is -2 x 0.5 = -1, then y is -1 x 0.5 = -0.5. The
  // other order would leave y at 0 after this step.
  a.Integrate(0.5f, true);
  for (int32_t i = 0; i < 7; ++i) {
    EXPECT_EQ(a.GetVelocity(i).y, -1.0f) << i;
    EXPECT_EQ(a.GetPosition(i).x, 0.5f) << i;
    EXPECT_EQ(a.GetPosition(i).y, -0.5f) << i;
  }
  EXPECT_EQ(a.GetPosition(7).x, 5.0f);
  // Without acceleration the speed stays at -1, so y goes from -0.5 to -1.5 in one second.
  a.Integrate(1.0f, false);
  EXPECT_EQ(a.GetVelocity(0).y, -1.0f);
  EXPECT_EQ(a.GetPosition(0).x, 1.5f);
  EXPECT_EQ(a.GetPosition(0).y, -1.5f);

  a.Rotate(2);  // speed 0: nothing
  EXPECT_EQ(a.GetAngle(0), 0.0f);
  a.SetRotationSpeed(0.25f);
  // The angle grows by speed times time, 0.25 x 2 = 0.5.
  a.Rotate(2);
  EXPECT_EQ(a.GetAngle(6), 0.5f);
}

TEST(Particle, DefaultsMassAndInitialisationFromAShape) {
  PARTICLE_SPRITE p;
  EXPECT_EQ(p.GetMass(), 1.0f);
  EXPECT_EQ(p.GetInverseMass(), 1.0f);
  EXPECT_EQ(p.lifeRate, 1.0f);
  EXPECT_TRUE(p.singleStep);
  EXPECT_FALSE(p.keep);
  EXPECT_EQ(p.flag, 1);
  EXPECT_EQ(p.right.x, 1.0f);
  EXPECT_EQ(p.up.z, 1.0f);
  EXPECT_EQ(p.GetPrevious(), nullptr);
  p.SetMass(0);
  EXPECT_EQ(p.GetInverseMass(), 0.0f);
  p.SetMass(4);
  EXPECT_EQ(p.GetInverseMass(), 0.25f);

  PARTICLE_SHAPE_SPRITE_DATA shape;
  shape.SetLifeSpan(6);
  shape.SetMass(0.5f);
  PARTICLE other;
  p.SetLinks(&other, &other);
  p.acceleration = VECTOR(1, 2, 3);
  p.spare = 7;
  p.singleStep = false;
  // The motion values are cleared even without a shape; only life and mass need one.
  p.InitFromShape();  // no shape yet: life and mass stay
  EXPECT_EQ(p.remainingLife, 0.0f);
  EXPECT_EQ(p.GetMass(), 4.0f);
  EXPECT_EQ(p.acceleration.y, 0.0f);
  p.SetShape(&shape);
  p.InitFromShape();
  EXPECT_EQ(p.remainingLife, 6.0f);
  EXPECT_EQ(p.GetInverseMass(), 2.0f);
  EXPECT_EQ(p.spare, 0.0f);
  EXPECT_TRUE(p.singleStep);
  // Initialising clears the next link but keeps the previous one, so a particle's next link has to
  // be set after this call.
  EXPECT_EQ(p.GetNext(), nullptr);
  EXPECT_EQ(p.GetPrevious(), &other);
  p.remainingLife = 1;
  // Takes the life span from the shape again, without a full initialisation.
  p.ResetLife();
  EXPECT_EQ(p.remainingLife, 6.0f);
}
