// The uniform, radial, vortex and life fields: their forces, containment of
// particles, script methods 16 to 25 and the attribute "magnitude" through
// the class descriptors, their chunks read through their handles, and their
// stored images through a databank.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/ForceFields/ForceFields.h"
#include "3DEngine/Tests/AnimationTestSupport.h"
#include "3DEngine/Tests/RealEntityTestSupport.h"
#include "KernelCom/Sources/ComBasis/AttributeDescriptor.h"
#include "KernelCore/Sources/Display/ParticleShapeSpriteData.h"
#include "KernelCore/Sources/Display/ParticleSpriteArray.h"
#include "KernelCore/Sources/Math/Obb.h"
#include "KernelCore/Sources/Math/Sphere.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "TestKit/Sources/ScriptMemoryBlock.h"

namespace VYN::TEST {
namespace {

using M3D::FORCE_FIELD_ABC;
using M3D::LIFE_FIELD;
using M3D::RADIAL_FIELD;
using M3D::UNIFORM_FIELD;
using M3D::VORTEX_FIELD;

using ForceFieldTest = REAL_ENTITY_TEST<&UNIFORM_FIELD::GetClassDescriptor, &RADIAL_FIELD::GetClassDescriptor,
                                   &VORTEX_FIELD::GetClassDescriptor, &LIFE_FIELD::GetClassDescriptor>;

// Calls script method n of the object behind the reference with an argument
// block of 4-byte words.
void CallMethod(COM_INSTANCE& object, int32_t n, const std::vector<uint32_t>& words, void* result = nullptr) {
  // The descriptor is taken from the object itself, so the same number reaches the method of
  // whatever field class the reference holds.
  KCOM::CLASS_DESCRIPTOR* descriptor = object.GetCommunicator(0)->GetDescriptor();
  METHOD_CALLBACK callback = descriptor->GetMethodCallback(n);
  // Leaves this helper before a null callback is called; the calling test goes on.
  ASSERT_NE(callback, nullptr) << "method " << n;
  std::vector<uint32_t> block = words;
  // The extra zero word gives methods without arguments a real block to point at: data() of an
  // empty vector may be null.
  block.push_back(0);
  callback(&object, result, block.data());
}

// Returns the bits of the float unchanged, as a script would pass them. An integer argument is
// converted to float first, so Word(1) is the pattern of 1.0f and not the integer 1. The pass test
// uses it to compare results bit by bit.
uint32_t Word(float f) {
  uint32_t w;
  std::memcpy(&w, &f, 4);
  return w;
}

// Checks the direction and size of the force of each class at points where it can be worked out by
// hand, then the forms that take a particle.
TEST_F(ForceFieldTest, ForcesOfTheFourFields) {
  auto* radial = NewReal<RADIAL_FIELD>();
  auto* vortex = NewReal<VORTEX_FIELD>();
  auto* uniform = NewReal<UNIFORM_FIELD>();
  auto* life = NewReal<LIFE_FIELD>();
  ASSERT_TRUE(radial && vortex && uniform && life);
  EXPECT_EQ(uniform->GetEntityType(), M3D::KIND_UNIFORM_FIELD);
  EXPECT_EQ(radial->GetEntityType(), M3D::KIND_RADIAL_FIELD);
  EXPECT_EQ(vortex->GetEntityType(), M3D::KIND_VORTEX_FIELD);
  EXPECT_EQ(life->GetEntityType(), M3D::KIND_LIFE_FIELD);

  // The radial field measures from its placed centre, so it has to be placed before any force is
  // asked for.
  radial->Place(Translation(1, 2, 3));
  const struct {
    float magnitude;
    VECTOR expected;
  } radialCases[] = {{10.0f, VECTOR(10, 0, 0)}, {-10.0f, VECTOR(-10, 0, 0)}};
  for (const auto& c : radialCases) {
    radial->SetMagnitude(c.magnitude);
    VECTOR f;
    // The offset is (3, 0, 0) but the force is 10, not 30: the direction is brought to unit
    // length, and the distance does not weaken it. A positive magnitude pushes away from the
    // centre, a negative one pulls towards it.
    radial->ForceAtPoint(VECTOR(4, 2, 3), f);  // 3 units from the placed centre
    EXPECT_NEAR(f.x, c.expected.x, 1e-4f) << c.magnitude;
    EXPECT_NEAR(f.y, 0.0f, 1e-6f);
    EXPECT_NEAR(f.z, 0.0f, 1e-6f);
  }
  // At the centre the offset is too short to scale: no force.
  VECTOR f;
  radial->ForceAtPoint(VECTOR(1, 2, 3), f);
  EXPECT_EQ(f.GetLength(), 0.0f);

  vortex->SetDirection(VECTOR(0, 1, 0));
  vortex->SetMagnitude(2.0f);
  vortex->Place(Translation(5, 0, 5));
  // The offset from the centre is (1, 0, 0). The axis (0, 1, 0) crossed with it gives (0, 0, -1),
  // and magnitude 2 makes that -2 along z.
  vortex->ForceAtPoint(VECTOR(6, 0, 5), f);
  EXPECT_NEAR(f.x, 0.0f, 1e-6f);
  EXPECT_NEAR(f.y, 0.0f, 1e-6f);
  EXPECT_NEAR(f.z, -2.0f, 1e-5f) << "(0, 0, -1) x magnitude";

  // The uniform field ignores the position and the placing rotation.
  uniform->SetDirection(VECTOR(0, -1, 0));
  uniform->SetMagnitude(9.8f);
  MATRIX turned = MATRIX::IDENTITY;
  turned.SetRotationXYZ(1.0f, 0.5f, 0.0f);
  uniform->Place(turned);
  uniform->ForceAtPoint(VECTOR(100, 100, 100), f);
  // Had the rotation been applied, the direction would have tilted and y would no longer be the
  // full -9.8.
  EXPECT_FLOAT_EQ(f.y, -9.8f);
  EXPECT_EQ(f.x, 0.0f);

  life->SetMagnitude(5.0f);
  // A life field exerts no force, even with a magnitude of 5.
  life->ForceAtPoint(VECTOR(1, 1, 1), f);
  EXPECT_EQ(f.GetLength(), 0.0f);

  // Particle forms give the same values; an index outside the live
  // particles writes nothing.
  KCORE::PARTICLE_SHAPE_SPRITE_DATA shape;
  // There is room for two particles but only one is added, so index 1 lies within the array and is
  // still not a live particle.
  KCORE::PARTICLE_SPRITE_ARRAY particles(2, &shape);
  particles.AddParticle();
  particles.SetPosition(0, VECTOR(6, 0, 5));
  VECTOR g(7, 7, 7);
  vortex->ForceOnParticle(particles, 0, g);
  EXPECT_NEAR(g.z, -2.0f, 1e-5f);
  // Filled with 7 again, so that an untouched vector can be told from one set to zero.
  g = VECTOR(7, 7, 7);
  vortex->ForceOnParticle(particles, 1, g);
  EXPECT_EQ(g.x, 7.0f);
}

// The particles lie along x around a sphere of radius 2 centred at (10, 0, 0): on its surface,
// just beyond it and at its centre.
TEST_F(ForceFieldTest, ContainmentOfPointsAndParticles) {
  auto* field = NewReal<RADIAL_FIELD>();
  KCORE::PARTICLE_SHAPE_SPRITE_DATA shape;
  KCORE::PARTICLE_SPRITE_ARRAY particles(4, &shape);
  for (int i = 0; i < 3; ++i) particles.AddParticle();
  particles.SetPosition(0, VECTOR(12, 0, 0));  // on the sphere's surface
  particles.SetPosition(1, VECTOR(12.01f, 0, 0));
  particles.SetPosition(2, VECTOR(10, 0, 0));

  field->Place(Translation(10, 0, 0));
  // Particle 2 sits exactly at the place of the field, so it is the missing shape that makes the
  // answer false.
  EXPECT_FALSE(field->ContainsParticle(particles, 2)) << "a field without a shape contains nothing";

  field->SetSphereShape(KCORE::SPHERE(VECTOR(0, 0, 0), 2.0f));
  // Placed again because the shape was set after the first placing; a shape that has not been
  // placed yet behaves as an empty sphere.
  field->Place(Translation(10, 0, 0));
  EXPECT_TRUE(field->ContainsParticle(particles, 0)) << "the surface counts as inside";
  EXPECT_FALSE(field->ContainsParticle(particles, 1));
  EXPECT_TRUE(field->ContainsParticle(particles, 2));
  // Index 3 is within the room for 4 but only 3 particles were added. Both this and a negative
  // index must answer false.
  EXPECT_FALSE(field->ContainsParticle(particles, 3)) << "not a live particle";
  EXPECT_FALSE(field->ContainsParticle(particles, -1));

  // The entity update clears the placed marker.
  EXPECT_TRUE(field->IsPlaced());
  // After an update the field has to be placed again before IsPlaced is true.
  field->Update();
  EXPECT_FALSE(field->IsPlaced());
}

// The pass the emitters run over their particles answers as each field's
// own calls do, bit for bit, for every class and shape, placed once and
// placed again elsewhere (a re-placed shape takes its new place).
TEST_F(ForceFieldTest, APassOverParticlesAnswersAsTheFieldsOwnCalls) {
  KCORE::PARTICLE_SHAPE_SPRITE_DATA shape;
  KCORE::PARTICLE_SPRITE_ARRAY particles(5, &shape);
  const VECTOR positions[] = {VECTOR(1, 2, 3), VECTOR(2.5f, 2, 3), VECTOR(4, 2, 3), VECTOR(-7, 5, 1),
                              VECTOR(21, 2.5f, 3)};
  for (const VECTOR& p : positions) particles.SetPosition(particles.AddParticle(), p);
  KCORE::OBB box;
  // Half extents 2, 1 and 1 along the axes. At (1, 2, 3) the box and the sphere of radius 2 both
  // hold particles 0 and 1; at (20, 2, 3) both hold particle 4 alone.
  box.Set(VECTOR(0, 0, 0), VECTOR(1, 0, 0), VECTOR(0, 1, 0), VECTOR(0, 0, 1), 2.0f, 1.0f, 1.0f);
  enum { NO_SHAPE, SPHERE_SHAPE, BOX_SHAPE };
  std::vector<FORCE_FIELD_ABC*> fields = {NewReal<UNIFORM_FIELD>(), NewReal<RADIAL_FIELD>(),
                                          NewReal<VORTEX_FIELD>(), NewReal<LIFE_FIELD>()};
  for (FORCE_FIELD_ABC* field : fields) {
    ASSERT_NE(field, nullptr);
    field->SetDirection(VECTOR(0, 1, 0));
    // A negative magnitude can turn a zero component into -0, which the comparison of bits below
    // tells from +0.
    field->SetMagnitude(-3.0f);
    // NO_SHAPE has to come first: nothing here takes a shape away again, so each field starts bare
    // and then keeps the last shape it was given.
    for (int shapeKind : {NO_SHAPE, SPHERE_SHAPE, BOX_SHAPE}) {
      if (shapeKind == SPHERE_SHAPE) field->SetSphereShape(KCORE::SPHERE(VECTOR(0, 0, 0), 2.0f));
      if (shapeKind == BOX_SHAPE) field->SetBoxShape(box);
      // Unplaced (an empty sphere), placed, then placed again elsewhere.
      for (int placing = 0; placing < 3; ++placing) {
        if (placing == 1) field->Place(Translation(1, 2, 3));
        if (placing == 2) field->Place(Translation(20, 2, 3));
        // Built anew after every placing, so that it works from the current place and shape of the
        // field.
        const M3D::FORCE_FIELD_PASS pass(*field);
        EXPECT_EQ(pass.GetFieldKind(), field->GetFieldKind());
        int inside = 0;
        for (int32_t i = 0; i < particles.GetCount(); ++i) {
          const std::string where = "class " + std::to_string(field->GetDescriptor()->GetClassId()) + " shape " +
                                    std::to_string(shapeKind) + " placing " + std::to_string(placing) +
                                    " particle " + std::to_string(i);
          // Equality would also hold if both sides were wrong in the same way for lack of variety;
          // the two counts after the loop make sure that both answers occur.
          EXPECT_EQ(pass.Contains(particles, i), field->ContainsParticle(particles, i)) << where;
          inside += field->ContainsParticle(particles, i) ? 1 : 0;
          // Both start at 9, so if one form writes a component and the other leaves it alone, the
          // difference shows.
          VECTOR mine(9, 9, 9), own(9, 9, 9);
          pass.Force(particles, i, mine);
          field->ForceOnParticle(particles, i, own);
          // Compared as bits because == on floats treats 0 and -0 as equal and a NaN as different
          // from itself.
          EXPECT_EQ(Word(mine.x), Word(own.x)) << where;
          EXPECT_EQ(Word(mine.y), Word(own.y)) << where;
          EXPECT_EQ(Word(mine.z), Word(own.z)) << where;
        }
        // Guards the test data: without a particle inside and one outside, the containment check
        // would compare a constant answer.
        if (shapeKind != NO_SHAPE && placing > 0) EXPECT_GT(inside, 0) << "the cases reach inside";
        if (shapeKind != NO_SHAPE && placing > 0) EXPECT_LT(inside, 5) << "and outside";
      }
    }
  }
}

// Calls the script methods by number: 16 and 17 set and get the magnitude, 18 and 19 the
// direction, 22 and 23 give a sphere or a box, 24 and 25 set and get the enabled state.
TEST_F(ForceFieldTest, ScriptMethodsAndTheMagnitudeAttribute) {
  COM_INSTANCE reference;
  auto* field = NewReal<VORTEX_FIELD>(&reference);
  ASSERT_NE(field, nullptr);
  CallMethod(reference, 16, {Word(3.5f)});
  float magnitude = 0;
  CallMethod(reference, 17, {}, &magnitude);
  EXPECT_EQ(magnitude, 3.5f);

  CallMethod(reference, 18, {Word(1), Word(2), Word(3)});
  float direction[3] = {};
  CallMethod(reference, 19, {}, direction);
  EXPECT_EQ(direction[1], 2.0f);
  CallMethod(reference, 20, {Word(4), Word(5), Word(6)});
  // Passed by reference: 4-byte addresses, so static storage (low memory).
  static float written[3];
  const TEST::SCRIPT_MEMORY_BLOCK script(written);
  // The three values given to method 20 come back through the three addresses, not through the
  // result pointer, which stays null.
  CallMethod(reference, 21, {P32<float>(&written[0]).Raw(), P32<float>(&written[1]).Raw(), P32<float>(&written[2]).Raw()});
  EXPECT_EQ(written[0], 4.0f);
  EXPECT_EQ(written[1], 5.0f);
  EXPECT_EQ(written[2], 6.0f);

  // Method 23 with (2, 4, 6): half extents (1, 2, 3) around the origin.
  CallMethod(reference, 23, {Word(2), Word(4), Word(6)});
  ASSERT_EQ(field->GetShapeKind(), FORCE_FIELD_ABC::SHAPE_BOX);
  // GetShape returns the shape through a common type, so the cast is needed to reach the extents
  // and also shows that the shape really is a box.
  const auto* box = dynamic_cast<const KCORE::OBB*>(field->GetShape());
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->GetExtent(0), 1.0f);
  EXPECT_EQ(box->GetExtent(1), 2.0f);
  EXPECT_EQ(box->GetExtent(2), 3.0f);
  field->Place(Translation(0, 10, 0));
  // Placed at y = 10, the box covers x from -1 to 1, y from 8 to 12 and z from -3 to 3. The first
  // point is 0.1 inside each face, the second 0.1 above the top.
  EXPECT_TRUE(field->ContainsPoint(VECTOR(0.9f, 11.9f, 2.9f)));
  EXPECT_FALSE(field->ContainsPoint(VECTOR(0.9f, 12.1f, 0)));

  // The sphere takes the place of the box; a field has one shape at a time.
  CallMethod(reference, 22, {Word(1.5f)});
  EXPECT_EQ(field->GetShapeKind(), FORCE_FIELD_ABC::SHAPE_SPHERE);
  EXPECT_EQ(field->GetShape()->GetRadius(), 1.5f);

  // Disabled: the methods still act.
  uint8_t enabled = 7;
  // The flag is passed as an integer word, not through Word. The 7 set above is neither state, so
  // reading 0 shows that method 25 wrote its answer.
  CallMethod(reference, 24, {0});
  CallMethod(reference, 25, {}, &enabled);
  EXPECT_EQ(enabled, 0);
  CallMethod(reference, 16, {Word(-1.0f)});
  EXPECT_EQ(field->GetMagnitude(), -1.0f);

  // "magnitude": read through method 17, written through method 16.
  KCOM::CLASS_DESCRIPTOR* descriptor = field->GetDescriptor();
  const int32_t attribute = descriptor->FindAttributeIndex(VYN_STRING("magnitude"));
  // The index must be valid before it is used for the two calls below.
  ASSERT_GE(attribute, 0);
  float value = 8.0f;
  // Writing passes the value as the last argument with no result; reading, below, passes the
  // result pointer third and no argument.
  descriptor->CallAttributeAccessor(attribute, &reference, nullptr, &value);
  EXPECT_EQ(field->GetMagnitude(), 8.0f);
  float read = 0;
  descriptor->CallAttributeGetter(attribute, &reference, &read, nullptr);
  EXPECT_EQ(read, 8.0f);
}

// The same body is read under four tags, so all four classes must share one chunk layout and
// differ in the tag alone.
TEST_F(ForceFieldTest, EachClassReadsItsChunkThroughItsHandle) {
  const struct {
    KCOM::COMMUNICATOR_DESCRIPTOR* descriptor;
    const char* tag;
  } cases[] = {{UNIFORM_FIELD::GetClassDescriptor(), "UNIF_F"},
               {RADIAL_FIELD::GetClassDescriptor(), "RADIAL_F"},
               {VORTEX_FIELD::GetClassDescriptor(), "VORTEX_F"},
               {LIFE_FIELD::GetClassDescriptor(), "LIFE_F"}};
  for (const auto& c : cases) {
    COM_INSTANCE reference = New(c.descriptor);
    BYTES body;
    // Magnitude 4, direction (0, 0, 1), a shape word of 2 with four floats of which the last is
    // the radius 5, then the field kind 3.
    body.Float(4.0f).Float(0).Float(0).Float(1).Int(2).Float(1).Float(2).Float(3).Float(5).Int(3);
    const std::vector<uint8_t> data = OBJECT_DATA().Chunk(c.tag, 1, body);
    // The data goes in through the handle; the object is fetched from the reference afterwards and
    // must carry the values.
    EXPECT_TRUE(reference.GetHandle()->ReadChunksReportMissing(data.data(), static_cast<int32_t>(data.size()))) << c.tag;
    auto* field = dynamic_cast<FORCE_FIELD_ABC*>(reference.GetCommunicator(0));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->GetMagnitude(), 4.0f) << c.tag;
    EXPECT_EQ(field->GetDirection().z, 1.0f) << c.tag;
    EXPECT_EQ(field->GetFieldKind(), 3) << c.tag;
    ASSERT_NE(field->GetShape(), nullptr) << c.tag;
    EXPECT_EQ(field->GetShape()->GetRadius(), 5.0f) << c.tag;
  }
}

using StoredForceFieldTest = STORED_ENTITY_TEST<ForceFieldTest>;

// Stores a uniform field with a box and loads it again. The original is destroyed at the end of
// the inner block, so what is checked comes from the image.
TEST_F(StoredForceFieldTest, FieldImagesRoundTripThroughADatabank) {
  DATABANK_WRITER writer;
  {
    UNIFORM_FIELD uniform(UNIFORM_FIELD::GetClassDescriptor(), nullptr);
    uniform.SetMagnitude(2.5f);
    uniform.SetDirection(VECTOR(0, 0, -1));
    uniform.SetFieldKind(0);
    KCORE::OBB box;
    box.Set(VECTOR(0, 0, 0), VECTOR(1, 0, 0), VECTOR(0, 1, 0), VECTOR(0, 0, 1), 1, 2, 3);
    uniform.SetBoxShape(box);
    // Stored as disabled on purpose, because the load is expected to enable the field whatever was
    // set before.
    uniform.SetEnabled(false);
    ASSERT_GE(writer.AddObject(UNIFORM_FIELD::CLASS_ID, 41, &uniform), 0);
  }
  auto* uniform = StoreAndLoad<UNIFORM_FIELD>(writer, 41);
  ASSERT_NE(uniform, nullptr);
  EXPECT_EQ(uniform->GetMagnitude(), 2.5f);
  EXPECT_EQ(uniform->GetDirection().z, -1.0f);
  EXPECT_EQ(uniform->GetFieldKind(), 0);
  EXPECT_TRUE(uniform->IsEnabled()) << "enabled again after a load";
  // The field was not placed before it was stored, so it is placed now. The box of half extents 1,
  // 2 and 3 then reaches from y = 3 to 7, and the point at 6.5 lies inside.
  uniform->Place(Translation(0, 5, 0));
  EXPECT_TRUE(uniform->ContainsPoint(VECTOR(0.5f, 6.5f, 2.5f)));

  for (int32_t id : {RADIAL_FIELD::CLASS_ID, VORTEX_FIELD::CLASS_ID, LIFE_FIELD::CLASS_ID}) {
    const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, id);
    ASSERT_NE(layout, nullptr) << id;
    // The three other classes must register an image of exactly the base's size, so a stored
    // member added to one of them would need its own size here.
    EXPECT_EQ(layout->GetImageSize(), FORCE_FIELD_ABC::IMAGE_SIZE);
  }
}

TEST_F(StoredForceFieldTest, ARadialAndALifeFieldWithSpheresComeBackPlaced) {
  DATABANK_WRITER writer;
  {
    LIFE_FIELD life(LIFE_FIELD::GetClassDescriptor(), nullptr);
    life.SetFieldKind(3);
    life.SetSphereShape(KCORE::SPHERE(VECTOR(1, 0, 0), 2));
    // Placed before it is stored: the centre (1, 0, 0) moves to (1, 0, 10), and with radius 2 the
    // sphere reaches from x = -1 to 3.
    life.Place(Translation(0, 0, 10));
    ASSERT_GE(writer.AddObject(LIFE_FIELD::CLASS_ID, 42, &life), 0);
  }
  auto* life = StoreAndLoad<LIFE_FIELD>(writer, 42);
  ASSERT_NE(life, nullptr);
  EXPECT_EQ(life->GetFieldKind(), 3);
  // The loaded field is not placed again, so the answer depends on the stored place. 2.9 is just
  // inside the edge at x = 3 and 3.1 just outside.
  EXPECT_TRUE(life->ContainsPoint(VECTOR(2.9f, 0, 10))) << "the placed sphere came back";
  EXPECT_FALSE(life->ContainsPoint(VECTOR(3.1f, 0, 10)));
}

}  // namespace
}  // namespace VYN::TEST
