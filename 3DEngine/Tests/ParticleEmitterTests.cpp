// Particle emitters in real zones with a fake time source and the engine's
// seeded rand: the spawn remainder, the emission time limited by the life
// span, dropped emissions, forces every 0.15 s, sub-steps only under
// space-varying fields, life fields that end lives one update late (own and
// the zone's), disabled fields, the emission shapes and cone velocities, the
// script methods (16 re-pointing the arrays, the getters answering their
// setters), the capacity's bounds, the chunk and its refusals, and the
// stored image through a databank.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/ForceFields/ForceFields.h"
#include "3DEngine/Sources/SceneGraph/Entities/Particles/ParticleEmitter.h"
#include "3DEngine/Sources/SceneGraph/Entities/Particles/ParticleShape.h"
#include "3DEngine/Tests/AnimationTestSupport.h"
#include "3DEngine/Tests/RealEntityTestSupport.h"
#include "KernelCore/Sources/Display/ParticleShapeSpriteData.h"
#include "3DEngine/Sources/Display/DisplayParameters.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshHooks.h"
#include "KernelCore/Sources/Display/ParticleSpriteArray.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/RenderStateCache.h"
#include "KernelCore/Sources/Display/ShaderKinds.h"
#include "KernelCore/Sources/Time/Time.h"
#include "TestKit/Sources/RenderTestContext.h"
#include "KernelCore/Sources/Math/Obb.h"
#include "KernelCore/Sources/Math/Sphere.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Random.h"
#include "TestKit/Sources/FakeTime.h"

namespace VYN::TEST {
namespace {

using KCORE::PARTICLE_SPRITE_ARRAY;
using M3D::FORCE_FIELD_ABC;
using M3D::LIFE_FIELD;
using M3D::PARTICLE_EMITTER;
using M3D::PARTICLE_SHAPE;
using M3D::PARTICLE_SHAPE_SPRITE;
using M3D::RADIAL_FIELD;
using M3D::UNIFORM_FIELD;

using EmitterBase =
    REAL_ENTITY_TEST<&PARTICLE_EMITTER::GetClassDescriptor, &PARTICLE_SHAPE::GetClassDescriptor,
                     &PARTICLE_SHAPE_SPRITE::GetClassDescriptor, &UNIFORM_FIELD::GetClassDescriptor,
                     &RADIAL_FIELD::GetClassDescriptor, &M3D::VORTEX_FIELD::GetClassDescriptor,
                     &LIFE_FIELD::GetClassDescriptor>;

uint32_t EmitterWord(float f) {
  uint32_t w;
  std::memcpy(&w, &f, 4);
  return w;
}

class EmitterTest : public EmitterBase {
 protected:
  void SetUp() override {
    EmitterBase::SetUp();
    m_time = FAKE_TIME::Install(1000.0f);
    VYN::srand(1);
  }
  void TearDown() override {
    KCORE::TIME::Release();
    EmitterBase::TearDown();
  }

  // A sprite shape of that life span (seconds) and mass.
  COM_INSTANCE NewShape(float lifeSpan, float mass = 1.0f) {
    COM_INSTANCE reference;
    auto* shape = NewReal<PARTICLE_SHAPE_SPRITE>(&reference);
    shape->GetSpriteData()->SetLifeSpan(lifeSpan);
    shape->GetSpriteData()->SetMass(mass);
    return reference;
  }
  // An emitter on a new node at the origin, its arrays made for the shape
  // and the rate.
  PARTICLE_EMITTER* NewEmitter(NODE** node, float lifeSpan, float rate, COM_INSTANCE* reference = nullptr) {
    PARTICLE_EMITTER* emitter = nullptr;
    *node = NewRealNode<PARTICLE_EMITTER>(&emitter);
    emitter->SetShape(NewShape(lifeSpan));
    emitter->SetSpawnRate(rate);
    emitter->CreateParticleArrays();
    if (reference != nullptr) *reference = COM_INSTANCE(emitter->GetHandle());
    return emitter;
  }
  // A node carrying a new field of class T, with a sphere of that radius
  // and that field kind.
  template <typename T>
  NODE* FieldNode(T** field, int32_t fieldKind, float radius = 1000.0f) {
    NODE* node = NewRealNode<T>(field);
    (*field)->SetFieldKind(fieldKind);
    (*field)->SetSphereShape(KCORE::SPHERE(VECTOR(0, 0, 0), radius));
    return node;
  }
  static void Call(PARTICLE_EMITTER* emitter, int32_t n, const std::vector<uint32_t>& words,
                   void* result = nullptr) {
    COM_INSTANCE self(emitter->GetHandle());
    METHOD_CALLBACK callback = emitter->GetDescriptor()->GetMethodCallback(n);
    ASSERT_NE(callback, nullptr) << n;
    std::vector<uint32_t> block = words;
    block.push_back(0);
    callback(&self, result, block.data());
  }

  FAKE_TIME* m_time = nullptr;
};

TEST_F(EmitterTest, TheSpawnRemainderCarriesFractionsFromFrameToFrame) {
  NODE* node = nullptr;
  PARTICLE_EMITTER* emitter = NewEmitter(&node, 10.0f, 10.0f);
  ASSERT_NE(emitter->GetParticles(), nullptr);
  EXPECT_EQ(emitter->GetCapacity(), 101);
  emitter->Update(0.05f, node);
  EXPECT_EQ(emitter->GetParticles()->GetCount(), 0);
  EXPECT_FLOAT_EQ(emitter->GetSpawnRemainder(), 0.5f);
  emitter->Update(0.05f, node);
  EXPECT_EQ(emitter->GetParticles()->GetCount(), 1);
  EXPECT_NEAR(emitter->GetSpawnRemainder(), 0.0f, 1e-6f);

  // A rate of 0, or a frame of 0, does nothing at all, not even ageing.
  const float life = emitter->GetParticles()->GetRemainingLife(0);
  emitter->Update(0.0f, node);
  emitter->SetSpawnRate(0.0f);
  emitter->Update(0.5f, node);
  EXPECT_EQ(emitter->GetParticles()->GetRemainingLife(0), life);
  EXPECT_EQ(emitter->GetParticles()->GetCount(), 1);
}

TEST_F(EmitterTest, EmissionTimeIsLimitedByTheLifeSpanAndAFullArrayDropsEmissions) {
  NODE* node = nullptr;
  // Life 0.1 s at 100 per second: g = 0.1 in a 0.5 s frame, so ten
  // particles, aged 0 to 0.09 s within the frame.
  PARTICLE_EMITTER* emitter = NewEmitter(&node, 0.1f, 100.0f);
  EXPECT_EQ(emitter->GetCapacity(), 11);
  emitter->Update(0.5f, node);
  ASSERT_EQ(emitter->GetParticles()->GetCount(), 10);
  EXPECT_NEAR(emitter->GetParticles()->GetRemainingLife(9), 0.1f - 0.09f, 1e-5f);

  NODE* other = nullptr;
  PARTICLE_EMITTER* full = NewEmitter(&other, 1.0f, 10.0f);  // 11 places
  full->SetSpawnRate(100.0f);                                  // not resized
  full->Update(0.2f, other);
  EXPECT_EQ(full->GetParticles()->GetCount(), 11);
  EXPECT_NEAR(full->GetSpawnRemainder(), 0.0f, 1e-5f);
  full->Update(0.2f, other);
  EXPECT_EQ(full->GetParticles()->GetCount(), 11) << "the frame's emissions are lost";
  EXPECT_NEAR(full->GetSpawnRemainder(), 0.0f, 1e-5f) << "and the remainder does not keep them";
}

TEST_F(EmitterTest, ForcesAreEvaluatedEveryPointFifteenSeconds) {
  NODE* node = nullptr;
  PARTICLE_EMITTER* emitter = NewEmitter(&node, 10.0f, 1.0f);
  emitter->SetActive(false);
  UNIFORM_FIELD* field = nullptr;
  NODE* fieldNode = FieldNode(&field, 0);
  field->SetDirection(VECTOR(0, -1, 0));
  field->SetMagnitude(10.0f);
  emitter->AddFieldNode(Ref(fieldNode));
  emitter->EmitOne(&MATRIX::IDENTITY);
  PARTICLE_SPRITE_ARRAY& particles = *emitter->GetParticles();
  ASSERT_EQ(particles.GetCount(), 1);

  // Frames of 1/16 s: the timer runs 0.15, 0.0875, 0.025, -0.0375, then
  // the force is evaluated again.
  emitter->Update(0.0625f, node);  // evaluated: -10
  EXPECT_NEAR(particles.GetVelocity(0).y, -0.625f, 1e-5f);
  field->SetMagnitude(20.0f);
  const float expected[] = {-1.25f, -1.875f, -2.5f, -3.75f};
  for (float v : expected) {
    emitter->Update(0.0625f, node);
    EXPECT_NEAR(particles.GetVelocity(0).y, v, 1e-4f);
  }

  // A disabled field is skipped: no force.
  emitter->Update(0.2f, node);
  field->SetEnabled(false);
  const float before = particles.GetVelocity(0).y;
  for (int i = 0; i < 4; ++i) emitter->Update(0.05f, node);
  EXPECT_NEAR(particles.GetVelocity(0).y, before, 1e-4f);
  EXPECT_TRUE(field->ContainsParticle(particles, 0)) << "but it still answers containment";
}

TEST_F(EmitterTest, OnlySpaceVaryingFieldsTakeSubSteps) {
  // The same constant force as a field of kind 0 (one step per frame) and
  // as one of kind 1 (1/30 s sub-steps): the positions differ as the
  // integration says.
  float positions[2] = {};
  for (int32_t kind : {0, 1}) {
    NODE* node = nullptr;
    PARTICLE_EMITTER* emitter = NewEmitter(&node, 10.0f, 1.0f);
    emitter->SetActive(false);
    UNIFORM_FIELD* field = nullptr;
    emitter->AddFieldNode(Ref(FieldNode(&field, kind)));
    field->SetDirection(VECTOR(0, -1, 0));
    field->SetMagnitude(9.0f);
    emitter->EmitOne(&MATRIX::IDENTITY);
    emitter->Update(0.1f, node);
    positions[kind] = emitter->GetParticles()->GetPosition(0).y;
  }
  EXPECT_NEAR(positions[0], -9.0f * 0.01f, 1e-5f);
  const float h = 1.0f / 30.0f;
  EXPECT_NEAR(positions[1], -9.0f * 6.0f * h * h, 1e-4f);
}

TEST_F(EmitterTest, ASpaceVaryingFieldStepsEveryParticleOnceWhileOthersDie) {
  // A frame of one sub-step with a radial field: the first particle dies,
  // the last moves into its slot and, like the others, has its forces
  // evaluated and is moved once; the angles turn by the spin speed.
  NODE* node = nullptr;
  PARTICLE_EMITTER* emitter = NewEmitter(&node, 10.0f, 1.0f);
  emitter->SetActive(false);
  emitter->SetSpinSpeed(2.0f);
  RADIAL_FIELD* field = nullptr;
  emitter->AddFieldNode(Ref(FieldNode(&field, 1)));
  field->SetMagnitude(3.0f);
  const VECTOR starts[] = {VECTOR(1, 0, 0), VECTOR(0, 2, 0), VECTOR(0, 0, 4)};
  for (const VECTOR& start : starts) {
    const MATRIX place = Translation(start.x, start.y, start.z);
    emitter->EmitOne(&place);
  }
  PARTICLE_SPRITE_ARRAY& particles = *emitter->GetParticles();
  ASSERT_EQ(particles.GetCount(), 3);
  particles.SetRemainingLife(0, 0.01f);
  const float dt = 1.0f / 30.0f;
  emitter->Update(dt, node);
  ASSERT_EQ(particles.GetCount(), 2);
  // Slot 0 holds the particle from (0, 0, 4), slot 1 the one from (0, 2, 0),
  // each pushed away from the centre at 3 units per second squared.
  const float v = 0.0f + 3.0f * dt;
  EXPECT_FLOAT_EQ(particles.GetPosition(0).z, 4.0f + v * dt);
  EXPECT_FLOAT_EQ(particles.GetVelocity(0).z, v);
  EXPECT_FLOAT_EQ(particles.GetPosition(1).y, 2.0f + v * dt);
  EXPECT_FLOAT_EQ(particles.GetVelocity(1).y, v);
  EXPECT_EQ(particles.GetPosition(0).x, 0.0f);
  EXPECT_EQ(particles.GetPosition(1).x, 0.0f);
  for (int32_t j = 0; j < 2; ++j) {
    EXPECT_FLOAT_EQ(particles.GetAngle(j), 2.0f * dt) << j;
    EXPECT_FLOAT_EQ(particles.GetSpare(j), 0.15f) << "forces evaluated: " << j;
  }
}

TEST_F(EmitterTest, LifeFieldsEndLivesOneUpdateLate) {
  for (bool fromZone : {false, true}) {
    NODE* zoneNode = NewZoneNode(-100, 100);
    NODE* node = nullptr;
    PARTICLE_EMITTER* emitter = NewEmitter(&node, 10.0f, 1.0f);
    ASSERT_TRUE(zoneNode->AttachChild(Ref(node), false));
    emitter->SetActive(false);
    LIFE_FIELD* field = nullptr;
    NODE* fieldNode = FieldNode(&field, 3, 5.0f);
    if (fromZone) {
      ASSERT_TRUE(zoneNode->AttachChild(Ref(fieldNode), false));
      ZoneOf(zoneNode)->AddForceFieldNode(fieldNode);
      emitter->SetZoneLifeFields(true);
    } else {
      emitter->AddFieldNode(Ref(fieldNode));
    }
    const MATRIX away = Translation(50, 0, 0);  // outside the field
    emitter->EmitOne(&MATRIX::IDENTITY);
    emitter->EmitOne(&away);
    PARTICLE_SPRITE_ARRAY& particles = *emitter->GetParticles();
    emitter->Update(0.05f, node);
    ASSERT_EQ(particles.GetCount(), 2) << fromZone;
    EXPECT_EQ(particles.GetRemainingLife(0), 0.0f) << fromZone;
    EXPECT_GT(particles.GetRemainingLife(1), 9.0f);
    EXPECT_EQ(PARTICLE_EMITTER::GetFieldTableCount(), 1);
    emitter->Update(0.05f, node);
    ASSERT_EQ(particles.GetCount(), 1) << "removed at the following update";
    EXPECT_NEAR(particles.GetPosition(0).x, 50.0f, 1e-5f);
  }
}

TEST_F(EmitterTest, EmissionShapesAndConeVelocities) {
  NODE* node = nullptr;
  PARTICLE_EMITTER* emitter = NewEmitter(&node, 10.0f, 1.0f);
  // Method 40 with (2, 4, 6): half extents x 2, y 1, z 3.
  Call(emitter, 40, {EmitterWord(2), EmitterWord(4), EmitterWord(6)});
  ASSERT_EQ(emitter->GetEmissionKind(), PARTICLE_EMITTER::EMIT_BOX);
  const auto* box = dynamic_cast<const KCORE::OBB*>(emitter->GetEmissionVolume());
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->GetExtent(0), 2.0f);
  EXPECT_EQ(box->GetExtent(1), 1.0f);
  EXPECT_EQ(box->GetExtent(2), 3.0f);
  for (int i = 0; i < 50; ++i) {
    const VECTOR p = emitter->GetEmissionPoint();
    EXPECT_LE(std::fabs(p.x), 2.0f);
    EXPECT_LE(std::fabs(p.y), 1.0f);
    EXPECT_LE(std::fabs(p.z), 3.0f);
  }
  // The getters answer what their setters set.
  Call(emitter, 49, {EmitterWord(7)});
  float extent = 0;
  Call(emitter, 50, {}, &extent);
  EXPECT_EQ(extent, 7.0f);
  Call(emitter, 52, {}, &extent);
  EXPECT_EQ(extent, 3.0f);
  Call(emitter, 43, {EmitterWord(4)});
  Call(emitter, 47, {EmitterWord(5)});
  Call(emitter, 48, {}, &extent);
  EXPECT_EQ(extent, 5.0f);

  // Circle: on the ring in the xz plane; disc: inside it; segment: on it,
  // drawn from the engine's rand.
  for (int i = 0; i < 20; ++i) {
    const VECTOR p = emitter->GetEmissionPoint();
    EXPECT_NEAR(std::sqrt(p.x * p.x + p.z * p.z), 5.0f, 1e-4f);
    EXPECT_EQ(p.y, 0.0f);
  }
  Call(emitter, 42, {EmitterWord(3)});
  for (int i = 0; i < 20; ++i) EXPECT_LE(emitter->GetEmissionPoint().GetLength(), 3.0f + 1e-5f);
  emitter->SetEmissionSegment(VECTOR(1, 1, 1), VECTOR(1, 1, 11));
  VYN::srand(5);
  const float u = static_cast<float>(VYN::rand()) / 32767.0f;
  VYN::srand(5);
  EXPECT_NEAR(emitter->GetEmissionPoint().z, 1.0f + 10.0f * u, 1e-4f);
  emitter->SetEmissionSegment(VECTOR(1, 1, 1), VECTOR(1, 1, 1));
  EXPECT_EQ(emitter->GetEmissionPoint().z, 1.0f) << "a point-like segment gives its end";

  // Method 24 with (10, 20, 5): from (5, 15, 0) to (15, 25, 0) degrees.
  Call(emitter, 24, {EmitterWord(10), EmitterWord(20), EmitterWord(5)});
  const float d = 0.01745329f;
  EXPECT_FLOAT_EQ(emitter->GetMinimumAngles().x, 5 * d);
  EXPECT_FLOAT_EQ(emitter->GetMinimumAngles().y, 15 * d);
  EXPECT_EQ(emitter->GetMinimumAngles().z, 0.0f);
  EXPECT_FLOAT_EQ(emitter->GetMaximumAngles().x, 15 * d);
  EXPECT_FLOAT_EQ(emitter->GetMaximumAngles().y, 25 * d);

  // Speed 0: at rest whatever the angles; otherwise the speed's length.
  EXPECT_EQ(emitter->GetEmissionVelocity().GetLength(), 0.0f);
  emitter->SetSpeed(4.0f);
  emitter->SetAngles(VECTOR(0, 0, 0), VECTOR(0, 0, 0));
  const VECTOR straight = emitter->GetEmissionVelocity();
  EXPECT_NEAR(straight.z, 4.0f, 1e-5f);
  emitter->SetAngles(VECTOR(0.2f, 0.2f, 0), VECTOR(0.4f, 0.4f, 0));
  for (int i = 0; i < 20; ++i) {
    const VECTOR v = emitter->GetEmissionVelocity();
    EXPECT_NEAR(v.GetLength(), 4.0f, 1e-4f);
    EXPECT_LT(v.z, 4.0f * std::cos(0.2f) + 1e-4f) << "turned away from +z";
  }
}

// Methods 38 and 39 take their corners as vectors passed by value: each
// fills a 16-byte slot of the block (x, y, z, a fourth word never read).
TEST_F(EmitterTest, SegmentAndTriangleMethodsReadEachCornerFromItsSixteenByteSlot) {
  const uint32_t unused = EmitterWord(99.0f);
  const auto slot = [unused](float x, float y, float z) {
    return std::vector<uint32_t>{EmitterWord(x), EmitterWord(y), EmitterWord(z), unused};
  };
  const struct {
    const char* name;
    int32_t method;
    std::vector<std::vector<uint32_t>> slots;
    int32_t kind;
    std::vector<VECTOR> corners;
  } rows[] = {
      {"segment", 38, {slot(1, 2, 3), slot(4, 5, 6)}, PARTICLE_EMITTER::EMIT_SEGMENT, {VECTOR(1, 2, 3), VECTOR(4, 5, 6)}},
      {"triangle",
       39,
       {slot(1, 2, 3), slot(4, 5, 6), slot(7, 8, 9)},
       PARTICLE_EMITTER::EMIT_TRIANGLE,
       {VECTOR(1, 2, 3), VECTOR(4, 5, 6), VECTOR(7, 8, 9)}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    NODE* node = nullptr;
    PARTICLE_EMITTER* emitter = NewEmitter(&node, 1.0f, 1.0f);
    std::vector<uint32_t> block;
    for (const auto& words : row.slots) block.insert(block.end(), words.begin(), words.end());
    Call(emitter, row.method, block);
    ASSERT_EQ(emitter->GetEmissionKind(), row.kind);
    const PARTICLE_EMITTER::EMISSION_RECORD& record = emitter->GetEmissionRecord();
    const VECTOR* got[] = {&record.a, &record.b, &record.c};
    for (size_t i = 0; i < row.corners.size(); ++i) {
      EXPECT_EQ(got[i]->x, row.corners[i].x) << "corner " << i;
      EXPECT_EQ(got[i]->y, row.corners[i].y) << "corner " << i;
      EXPECT_EQ(got[i]->z, row.corners[i].z) << "corner " << i;
    }
  }
}

TEST_F(EmitterTest, ANewShapeRepointsTheArraysAndCapacitiesAreBounded) {
  NODE* node = nullptr;
  PARTICLE_EMITTER* emitter = NewEmitter(&node, 2.0f, 5.0f);
  EXPECT_EQ(emitter->GetCapacity(), 11);
  COM_INSTANCE other = NewShape(7.0f);
  Call(emitter, 16, {P32<COM_HANDLE>(other.GetHandle()).Raw()});
  EXPECT_EQ(emitter->GetShapeReference().GetHandle(), other.GetHandle());
  EXPECT_EQ(emitter->GetParticles()->GetShape(), emitter->GetSpriteData()) << "the new shape's data";
  EXPECT_EQ(emitter->GetCapacity(), 11) << "not resized";
  emitter->EmitOne(&MATRIX::IDENTITY);
  EXPECT_EQ(emitter->GetParticles()->GetRemainingLife(0), 7.0f);
  // The old shape can go: nothing points at its data any more.
  COM_INSTANCE held;
  Call(emitter, 17, {}, &held);
  EXPECT_EQ(held.GetHandle(), other.GetHandle());

  const struct {
    float lifeSpan, rate;
    int32_t capacity;
  } cases[] = {{10000.0f, 100.0f, 16384}, {0.0f, 10.0f, 1}, {-5.0f, 10.0f, 1}, {1.0f, 16383.0f, 16384},
               {std::nanf(""), 1.0f, 16384}};
  for (const auto& c : cases) {
    PARTICLE_EMITTER* e = NewEmitter(&node, c.lifeSpan, c.rate);
    EXPECT_EQ(e->GetCapacity(), c.capacity) << c.lifeSpan << " x " << c.rate;
    EXPECT_EQ(e->GetParticles()->GetCapacity(), c.capacity);
  }
}

TEST_F(EmitterTest, ChunkVersionsRefusalsAndTheStreamForm) {
  COM_INSTANCE reference;
  NODE* node = nullptr;
  PARTICLE_EMITTER* emitter = NewEmitter(&node, 1.0f, 3.0f, &reference);
  BYTES body;
  body.Float(0.25f).Float(20.0f).Int(7);                               // remainder, rate, disc
  body.Float(0).Float(0).Float(0).Float(2.5f).Float(0).Float(1).Float(0);  // disc
  body.Float(0.1f).Float(0.2f).Float(0).Float(0.3f).Float(0.4f).Float(0);  // angles
  body.Float(6).Float(0.5f).Float(0).Float(0).Float(1).Float(0.25f).Float(1).Float(2).Float(3);
  body.Int(-1).Int(-1).Byte(0).Byte(9);                                // no shape, inactive
  body.Float(0).Float(0).Float(0).Float(1).Float(0).Float(0).Float(0).Float(1).Float(0).Float(0).Float(0).Float(1);
  body.Float(1).Float(2).Float(3);                                     // the box
  body.Float(100.0f).Int(0);                                           // view distance, no fields
  const std::vector<uint8_t> chunk = OBJECT_DATA().Chunk("PARTICLE", 1, body);
  ASSERT_TRUE(reference.GetHandle()->ReadChunksReportMissing(chunk.data(), static_cast<int32_t>(chunk.size())));
  EXPECT_EQ(emitter->GetSpawnRate(), 20.0f);
  EXPECT_EQ(emitter->GetEmissionKind(), PARTICLE_EMITTER::EMIT_DISC);
  EXPECT_EQ(emitter->GetEmissionRecord().radius, 2.5f);
  EXPECT_EQ(emitter->GetSpeed(), 6.0f);
  EXPECT_FALSE(emitter->IsActive());
  EXPECT_EQ(emitter->GetViewDistance(), 100.0f);
  EXPECT_EQ(emitter->GetBox().GetExtent(2), 3.0f);
  EXPECT_EQ(emitter->GetCapacity(), 1) << "no shape: one place";

  std::vector<uint8_t> written(4096);
  KCORE::MEM_STREAM out(written.data(), static_cast<int32_t>(written.size()));
  emitter->WriteBody(out);
  written.resize(static_cast<size_t>(out.GetPos()));
  std::vector<uint8_t> expected = body.Get();
  expected[expected.size() - 4 - 4 - 60 - 1] = 0;  // the ignored byte is written as 0
  EXPECT_EQ(written, expected);

  // Version 0 keeps the view distance at -1.
  std::vector<uint8_t> v0 = body.Get();
  v0.erase(v0.end() - 8, v0.end() - 4);
  ASSERT_TRUE(ReadFromBytes(v0, [&](KCORE::IO_STREAM& s) { return emitter->ReadBody(s, 0); }));
  EXPECT_EQ(emitter->GetViewDistance(), -1.0f);

  // An emission kind outside 0 to 7, a cut chunk or more field references
  // than bytes: refused, nothing changed.
  std::vector<uint8_t> badKind = body.Get();
  const int32_t eight = 8;
  std::memcpy(badKind.data() + 8, &eight, 4);
  EXPECT_FALSE(ReadFromBytes(badKind, [&](KCORE::IO_STREAM& s) { return emitter->ReadBody(s, 1); }));
  std::vector<uint8_t> cut(body.Get().begin(), body.Get().end() - 5);
  EXPECT_FALSE(ReadFromBytes(cut, [&](KCORE::IO_STREAM& s) { return emitter->ReadBody(s, 1); }));
  std::vector<uint8_t> many = body.Get();
  const int32_t lots = 1000000;
  std::memcpy(many.data() + many.size() - 4, &lots, 4);
  EXPECT_FALSE(ReadFromBytes(many, [&](KCORE::IO_STREAM& s) { return emitter->ReadBody(s, 1); }));
  EXPECT_EQ(emitter->GetEmissionKind(), PARTICLE_EMITTER::EMIT_DISC);
  EXPECT_EQ(emitter->GetViewDistance(), -1.0f);
}

TEST_F(EmitterTest, MethodFortySixCopiesTheParametersWithTheShape) {
  NODE* node = nullptr;
  PARTICLE_EMITTER* source = NewEmitter(&node, 4.0f, 7.0f);
  source->SetSpeed(3.0f);
  source->SetSpinSpeed(0.5f);
  source->SetAngles(VECTOR(0.1f, 0.2f, 0.3f), VECTOR(0.4f, 0.5f, 0.6f));
  source->SetActive(false);
  source->SetViewDistance(30.0f);
  PARTICLE_EMITTER* copy = NewEmitter(&node, 1.0f, 1.0f);
  Call(copy, 46, {P32<COM_HANDLE>(source->GetHandle()).Raw()});
  EXPECT_EQ(copy->GetSpawnRate(), 7.0f);
  EXPECT_EQ(copy->GetSpeed(), 3.0f);
  EXPECT_EQ(copy->GetSpinSpeed(), 0.5f);
  EXPECT_EQ(copy->GetMaximumAngles().y, 0.5f);
  EXPECT_FALSE(copy->IsActive());
  EXPECT_EQ(copy->GetViewDistance(), -1.0f) << "not a copied parameter";
  EXPECT_EQ(copy->GetShapeReference().GetHandle(), source->GetShapeReference().GetHandle());
  EXPECT_EQ(copy->GetParticles()->GetShape(), source->GetSpriteData()) << "the arrays follow the shape";
  // A reference to anything but an emitter changes nothing.
  Call(copy, 46, {P32<COM_HANDLE>(source->GetShapeReference().GetHandle()).Raw()});
  EXPECT_EQ(copy->GetSpawnRate(), 7.0f);
}

using StoredEmitterTest = STORED_ENTITY_TEST<EmitterTest>;

TEST_F(StoredEmitterTest, EmitterImagesRoundTripWithTheirShape) {
  DATABANK_WRITER writer;
  {
    PARTICLE_SHAPE_SPRITE shape(PARTICLE_SHAPE_SPRITE::GetClassDescriptor(), nullptr);
    shape.GetSpriteData()->SetLifeSpan(3.0f);
    ASSERT_GE(writer.AddObject(PARTICLE_SHAPE_SPRITE::CLASS_ID, 61, &shape), 0);
  }
  COM_INSTANCE shapeHandle(Handle(PARTICLE_SHAPE_SPRITE::CLASS_ID, 61));
  for (int32_t kind : {PARTICLE_EMITTER::EMIT_TRIANGLE, PARTICLE_EMITTER::EMIT_SPHERE}) {
    PARTICLE_EMITTER emitter(PARTICLE_EMITTER::GetClassDescriptor(), nullptr);
    emitter.SetShape(shapeHandle);
    emitter.SetSpawnRate(4.0f);
    emitter.SetSpeed(2.0f);
    emitter.SetAngles(VECTOR(0.1f, 0.2f, 0.3f), VECTOR(0.4f, 0.5f, 0.6f));
    emitter.SetViewDistance(50.0f);
    if (kind == PARTICLE_EMITTER::EMIT_TRIANGLE)
      emitter.SetEmissionTriangle(VECTOR(1, 2, 3), VECTOR(4, 5, 6), VECTOR(7, 8, 9));
    else
      emitter.SetEmissionSphere(KCORE::SPHERE(VECTOR(1, 1, 1), 6.0f));
    ASSERT_GE(writer.AddObject(PARTICLE_EMITTER::CLASS_ID, 62 + kind, &emitter), 0);
    emitter.SetShape(COM_INSTANCE());
  }
  shapeHandle.Clear();
  auto* emitter = StoreAndLoad<PARTICLE_EMITTER>(writer, 62 + PARTICLE_EMITTER::EMIT_TRIANGLE);
  ASSERT_NE(emitter, nullptr);
  EXPECT_EQ(emitter->GetSpawnRate(), 4.0f);
  EXPECT_EQ(emitter->GetSpeed(), 2.0f);
  EXPECT_EQ(emitter->GetMaximumAngles().z, 0.6f);
  EXPECT_EQ(emitter->GetViewDistance(), 50.0f);
  ASSERT_EQ(emitter->GetEmissionKind(), PARTICLE_EMITTER::EMIT_TRIANGLE);
  EXPECT_EQ(emitter->GetEmissionRecord().c.y, 8.0f);
  ASSERT_NE(emitter->GetSpriteData(), nullptr) << "the shape bound";
  ASSERT_NE(emitter->GetParticles(), nullptr);
  EXPECT_EQ(emitter->GetCapacity(), 13) << "3 s x 4 per second + 1";
  EXPECT_EQ(emitter->GetParticles()->GetShape(), emitter->GetSpriteData());

  auto* sphere = Live<PARTICLE_EMITTER>(PARTICLE_EMITTER::CLASS_ID, 62 + PARTICLE_EMITTER::EMIT_SPHERE);
  ASSERT_NE(sphere, nullptr);
  ASSERT_EQ(sphere->GetEmissionKind(), PARTICLE_EMITTER::EMIT_SPHERE);
  ASSERT_NE(sphere->GetEmissionVolume(), nullptr);
  EXPECT_EQ(sphere->GetEmissionVolume()->GetRadius(), 6.0f);
}


// ---------------------------------------------------------------- display

// Emitters drawn by their zone on the recording device: the view looks
// down -z from the origin.
class EmitterDisplayTest : public EmitterBase {
 protected:
  void SetUp() override {
    EmitterBase::SetUp();
    // After the display manager: it makes no screen resources then.
    m_screen = std::make_unique<RENDER_TEST_CONTEXT>();
    ASSERT_TRUE(m_screen->IsOpen());
    VYN::srand(1);
    m_view.GetFrustum().Set(1.0f, 1.0f, 1000.0f, 1.0f);
    // A scene graph with two zones side by side; the emitter's node in
    // the first, its zone node.
    m_root = NewNode(SCENE_GRAPH::CLASS_ID);
    m_zoneA = NewZoneNode(-100, 100);
    m_zoneB = NewZoneNode(200, 400);
    ZoneOf(m_zoneA)->SetBox(KCORE::AABB(-100, -200, -100, 100, 100, 100));
    ZoneOf(m_zoneB)->SetBox(KCORE::AABB(200, -200, -100, 400, 100, 100));
    ASSERT_TRUE(m_root->AttachChild(Ref(m_zoneA), false));
    ASSERT_TRUE(m_root->AttachChild(Ref(m_zoneB), false));
    m_node = NewRealNode<PARTICLE_EMITTER>(&m_emitter);
    ASSERT_TRUE(m_zoneA->AttachChild(Ref(m_node), false));
    m_node->SetGlobalMatrix(Translation(0, 0, -50));
    COM_INSTANCE shape;
    auto* sprite = NewReal<PARTICLE_SHAPE_SPRITE>(&shape);
    sprite->GetSpriteData()->SetLifeSpan(10.0f);
    sprite->GetSpriteData()->SetKey(&m_shader);
    m_emitter->SetShape(shape);
    m_emitter->SetSpawnRate(50.0f);
    m_emitter->CreateParticleArrays();
    m_emitter->CreateBatch();
    ASSERT_NE(m_emitter->GetBatch(), nullptr);
    KCORE::OBB box;
    box.Set(VECTOR(0, 0, 0), VECTOR(1, 0, 0), VECTOR(0, 1, 0), VECTOR(0, 0, 1), 1, 1, 1);
    m_emitter->SetBox(box);
    m_emitter->SetZoneNode(Ref(m_zoneA));
    // A frame of 0.1 s on the main clock (5 particles at 50 per second).
    CLOCK& clock = KCORE::TIME::Instance()->GetMainClock();
    for (float t : {10000.0f, 10100.0f, 10200.0f}) clock.Update(t, 30.0f);
    ASSERT_FLOAT_EQ(clock.GetDeltaSeconds(), 0.1f);
  }
  void TearDown() override {
    M3D::InstallMeshDisplayHooks(m_savedHooks);
    EmitterBase::TearDown();
    m_screen.reset();
  }
  // One frame: the node manager's mark, then the zone's particle draw.
  void Frame() {
    m_node->MarkParticleEmitterUpdate();
    m_view.SetPointer(::VYN::DISPLAY_PARAMETERS::WORD_CURRENT_NODE, m_node);
    m_emitter->DisplayParticles(&m_view, 1);
  }
  size_t Draws() const { return m_screen->Recording()->LogLines("DrawIndexedPrimitive").size(); }

  std::unique_ptr<RENDER_TEST_CONTEXT> m_screen;
  KCORE::COLOR_PER_VERTEX_SHADER m_shader;
  ::VYN::DISPLAY_PARAMETERS m_view;
  M3D::MESH_DISPLAY_HOOKS m_savedHooks = M3D::GetMeshDisplayHooks();
  NODE* m_root = nullptr;
  NODE* m_zoneA = nullptr;
  NODE* m_zoneB = nullptr;
  NODE* m_node = nullptr;
  PARTICLE_EMITTER* m_emitter = nullptr;
};

TEST_F(EmitterDisplayTest, AnEmitterAwayFromItsZoneNodeIsNeitherUpdatedNorDrawn) {
  Frame();
  EXPECT_EQ(m_emitter->GetParticles()->GetCount(), 5) << "updated with the frame's 0.1 s";
  EXPECT_FALSE(m_emitter->IsUpdateDue());
  const size_t drawn = Draws();
  EXPECT_GE(drawn, 1u);
  Frame();
  EXPECT_EQ(m_emitter->GetParticles()->GetCount(), 10) << "at most once per mark";

  // The point 150 units below the node now lies in the other zone.
  m_node->SetGlobalMatrix(Translation(300, 0, -50));
  Frame();
  EXPECT_EQ(m_emitter->GetParticles()->GetCount(), 10);
  EXPECT_TRUE(m_emitter->IsUpdateDue()) << "still due: not visible";
  EXPECT_EQ(Draws(), drawn + 1) << "only the earlier frames drew";
  // Back in its zone, but out of the view: still nothing.
  m_node->SetGlobalMatrix(Translation(0, 0, 50));
  Frame();
  EXPECT_EQ(m_emitter->GetParticles()->GetCount(), 10);
}

TEST_F(EmitterDisplayTest, CullingModeOneWithoutAnOpenPortalEntryShowsNothing) {
  M3D::MESH_DISPLAY_HOOKS hooks = m_savedHooks;
  hooks.getView = [](M3D::MESH_VIEW& view) {
    view.cullingMode = 1;
    view.portalFrustum = nullptr;
    return true;
  };
  M3D::InstallMeshDisplayHooks(hooks);
  Frame();
  EXPECT_EQ(m_emitter->GetParticles()->GetCount(), 0);
  EXPECT_EQ(Draws(), 0u);
  // Mode 0 without volumes tests the view frustum.
  hooks.getView = [](M3D::MESH_VIEW& view) {
    view.cullingMode = 0;
    view.portalFrustum = nullptr;
    return true;
  };
  M3D::InstallMeshDisplayHooks(hooks);
  Frame();
  EXPECT_EQ(m_emitter->GetParticles()->GetCount(), 5);
}

TEST_F(EmitterDisplayTest, AViewDistanceLimitsTheFrustumAndFadesWithFog) {
  RENDER_STATE_CACHE& states = RENDER_MANAGER::CurrentContext()->GetStateCache();
  states.SetFogEnable(false);
  states.SetFogEnd(5000.0f);
  m_emitter->SetViewDistance(40.0f);
  Frame();
  EXPECT_EQ(m_emitter->GetParticles()->GetCount(), 0) << "50 units away, beyond 40";
  m_emitter->SetViewDistance(100.0f);
  const size_t before = m_screen->Recording()->LogLines("SetRenderState").size();
  Frame();
  EXPECT_EQ(m_emitter->GetParticles()->GetCount(), 5);
  EXPECT_GT(m_screen->Recording()->LogLines("SetRenderState").size(), before);
  // The fog is back as it was.
  EXPECT_FALSE(states.IsFogEnabled());
  EXPECT_EQ(states.GetFogEnd(), 5000.0f);
}

// The fade on real pixels (OpenGL on EGL surfaceless, llvmpipe): white
// sprites 80, 95 and 110 units in front of the eye, view distance 100, no
// camera (positions drawn as they are, identity view): the first is
// unfogged, the second half way to black, the third black.
using EmitterFogTest = EmitterBase;

TEST_F(EmitterFogTest, ParticlesFadeToBlackOverTheLastTenthOfTheViewDistance) {
  std::string reason;
  if (!RENDER_TEST_CONTEXT::IsOpenGlAvailable(&reason)) GTEST_SKIP() << reason;
  RENDER_TEST_CONTEXT::OPTIONS options;
  options.device = RENDER_TEST_CONTEXT::DEVICE::OPENGL;
  options.windowWidth = 200;
  options.windowHeight = 200;
  RENDER_TEST_CONTEXT screen(options);
  ASSERT_TRUE(screen.IsOpen());
  RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
  ASSERT_NE(context, nullptr);
  context->SetViewport(0, 0, 200, 200, 0.0f, 1.0f);
  context->SetProjection(1.5707964f, 1.0f, 500.0f, 1.0f);
  context->SetViewMatrix(&MATRIX::IDENTITY);
  context->GetStateCache().SetZEnable(false);
  context->GetStateCache().SetFogEnable(false);
  context->GetStateCache().SetFogEnd(10000.0f);

  KCORE::COLOR_PER_VERTEX_SHADER shader;
  COM_INSTANCE shape;
  auto* sprite = NewReal<PARTICLE_SHAPE_SPRITE>(&shape);
  KCORE::PARTICLE_SHAPE_SPRITE_DATA& data = *sprite->GetSpriteData();
  data.SetLifeSpan(10.0f);
  data.SetKey(&shader);
  data.SetKeyValue(0, 0, COLOR(0xFFFFFFFFu));
  data.GetSizeTrack().SetKeyValue(0, VECTOR(6, 6, 6));
  PARTICLE_EMITTER* emitter = nullptr;
  NODE* node = NewRealNode<PARTICLE_EMITTER>(&emitter);
  emitter->SetShape(shape);
  emitter->SetSpawnRate(1.0f);
  emitter->CreateParticleArrays();
  emitter->CreateBatch();
  ASSERT_NE(emitter->GetBatch(), nullptr);
  KCORE::OBB box;
  box.Set(VECTOR(0, 0, -60), VECTOR(1, 0, 0), VECTOR(0, 1, 0), VECTOR(0, 0, 1), 50, 50, 50);
  emitter->SetBox(box);
  emitter->SetViewDistance(100.0f);
  for (const VECTOR& at : {VECTOR(-40, 0, -80), VECTOR(0, 0, -95), VECTOR(44, 0, -110)}) {
    const MATRIX placement = Translation(at.x, at.y, at.z);
    emitter->EmitOne(&placement);
  }
  ASSERT_EQ(emitter->GetParticles()->GetCount(), 3);
  emitter->SetUpdateByte(0);  // drawn as they are
  ::VYN::DISPLAY_PARAMETERS view;
  view.GetFrustum().Set(1.5707964f, 1.0f, 500.0f, 1.0f);
  view.SetPointer(::VYN::DISPLAY_PARAMETERS::WORD_CURRENT_NODE, node);
  emitter->Display(&view);

  const std::vector<uint32_t> pixels = screen.ReadBackBuffer();
  ASSERT_EQ(pixels.size(), 200u * 200u);
  // The green channel of a pixel (B, G, R, A from the low byte).
  const auto green = [&](int x, int y) { return int((pixels[size_t(y) * 200 + size_t(x)] >> 8) & 0xFF); };
  // x at depth d: 100 + 100 x / d.
  EXPECT_GE(green(50, 100), 245) << "80 units: before the fade";
  EXPECT_NEAR(green(100, 100), 128, 16) << "95 units: half way";
  EXPECT_LE(green(140, 100), 8) << "110 units: black";
  EXPECT_EQ(green(100, 20), 0) << "nothing drawn there";
  EXPECT_FALSE(context->GetStateCache().IsFogEnabled()) << "the fog as it was";
}

}  // namespace
}  // namespace VYN::TEST
