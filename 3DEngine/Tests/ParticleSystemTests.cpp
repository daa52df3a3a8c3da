// The zones' particle system on the recording device with the real display
// manager: the record pool and its free list, frame sprites and segments
// batched by key and kind, the draw of the frame batches (nothing touched
// without any, its states set and restored, batches to the spare list), the
// clearing and releasing, the glows' queue, and the zone that owns it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Display/DisplayParameters.h"
#include "3DEngine/Sources/SceneGraph/Entities/Particles/ParticleSystem.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCore/Sources/Display/GeometryDx.h"
#include "KernelCore/Sources/Display/Particle.h"
#include "KernelCore/Sources/Display/ParticleSpriteArray.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/ShaderKinds.h"
#include "KernelCore/Sources/Display/SpriteTableDx.h"
#include "KernelCore/Sources/Display/VertexBuffer.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelServ/Sources/GenericDisplay/RenderContextDx9Pc.h"
#include "Platform/Sources/Render/GraphicsDevice.h"
#include "TestKit/Sources/RenderTestContext.h"

namespace VYN::TEST {
namespace {

using KCORE::PARTICLE_SPRITE;
using KCORE::SPRITE_TABLE_ABC;
using M3D::PARTICLE_SYSTEM;

// The program's factory of the zones' particles, for the scope's lifetime.
struct ZONE_PARTICLES_FACTORY_SCOPE {
  // The factory is held outside this object, so it has to be in place before a zone is built. The
  // destructor sets null and does not bring back an earlier factory, so two of these scopes must
  // not be nested.
  ZONE_PARTICLES_FACTORY_SCOPE() { M3D::ZONE_PARTICLES::SetFactory(&PARTICLE_SYSTEM::Make); }
  ~ZONE_PARTICLES_FACTORY_SCOPE() { M3D::ZONE_PARTICLES::SetFactory(nullptr); }
};

// The corners run row by row, not around the edge. They stand at namespace scope because a queued
// record keeps the address passed to it, so the array has to outlive the batches.
const POINT2D kFrame[4] = {POINT2D(0, 0), POINT2D(1, 0), POINT2D(0, 1), POINT2D(1, 1)};

// The two keys are declared before the particle system, so they are destroyed after it: batches
// point to their key and do not own it. Tests compare those pointers to tell which batch belongs
// to which key.
class ParticleSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The display manager first: made after the context it would make its
    // own objects of classes this program never set up.
    m_display = DISPLAY_MANAGER::GetInstance();
    m_screen = std::make_unique<RENDER_TEST_CONTEXT>();
    ASSERT_TRUE(m_screen->IsOpen());
    m_context = RENDER_MANAGER::CurrentContext();
    ASSERT_NE(m_context, nullptr);
    m_context->SetShader(nullptr);
  }
  // This also runs when SetUp stopped at a failed assertion, hence the null check on the context.
  // The order matters: the batches let go of their buffers while the device is still open, the
  // shader is unset before the keys die with the fixture, and the display manager, made first,
  // goes last.
  void TearDown() override {
    m_system.Clear();
    if (m_context != nullptr) m_context->SetShader(nullptr);
    m_screen.reset();
    DISPLAY_MANAGER::Destroy();
  }

  // Position, size and colour are locals of this helper, so the system must take their values
  // during the call. Only kFrame may be kept by address.
  void Sprite(float x, KCORE::SHADER_ABC* key, float width = 1.0f, float height = 1.0f, float angle = 0.0f) {
    const VECTOR position(x, 0.0f, 10.0f);
    const float size[2] = {width, height};
    const COLOR colour(0xFF102030u);
    m_system.AddFrameSprite(&position, size, kFrame, angle, &colour, key, true);
  }
  // The segment runs from (x, 0, 10) to (x + 2, 1, 10). Its record holds the start as the position
  // and the difference to the end, here (2, 1, 0), as the velocity.
  void Segment(float x, KCORE::SHADER_ABC* key) {
    const VECTOR segment[2] = {VECTOR(x, 0.0f, 10.0f), VECTOR(x + 2.0f, 1.0f, 10.0f)};
    const COLOR colour(0xFF405060u);
    m_system.AddFrameSegment(segment, kFrame, &colour, key, false);
  }
  static int32_t Count(const SPRITE_TABLE_ABC* batch) { return batch->GetSpriteCount(); }
  // The first vertex the batch wrote at its last draw.
  static KCORE::SPRITE_VERTEX FirstVertex(SPRITE_TABLE_ABC* batch) {
    // A function that returns a value cannot use the fatal assertions, so a failed check is
    // recorded and the zeroed vertex is returned. The vertices can still be read after the draw
    // has emptied the batch, because its geometry stays with it.
    KCORE::SPRITE_VERTEX vertex{};
    auto* table = dynamic_cast<KCORE::SPRITE_TABLE_DX*>(batch);
    EXPECT_NE(table, nullptr);
    if (table == nullptr || table->GetGeometry() == nullptr) return vertex;
    EXPECT_TRUE(table->GetGeometry()->GetVertexBuffer()->vertexBuffer->ReadBack(0, sizeof(vertex), &vertex));
    return vertex;
  }
  // Counts what was logged since the log was last cleared, so a test clears it just before the
  // calls it measures.
  size_t Lines(const char* prefix) const { return m_screen->Recording()->LogLines(prefix).size(); }

  std::unique_ptr<RENDER_TEST_CONTEXT> m_screen;
  RENDER_CONTEXT* m_context = nullptr;
  DISPLAY_MANAGER* m_display = nullptr;
  KCORE::COLOR_PER_VERTEX_SHADER m_keyA;
  KCORE::COLOR_PER_VERTEX_SHADER m_keyB;
  PARTICLE_SYSTEM m_system;
};

TEST_F(ParticleSystemTest, AnEmptyDrawChangesNoState) {
  m_context->SetCullMode(2);
  m_context->SetZWriteEnable(true);
  m_context->SetLightingEnable(true);
  // Cleared after the three states are set, so that an entry found below can only come from the
  // draw itself.
  m_screen->DeviceLog().clear();
  m_system.DrawFrameBatches();
  // The message is evaluated only when the check fails, which means the log has an entry, so
  // front() is never called on an empty log.
  EXPECT_TRUE(m_screen->DeviceLog().empty()) << m_screen->DeviceLog().front();
  EXPECT_EQ(m_context->GetCullMode(), 2);
  EXPECT_TRUE(m_context->IsZWriteEnabled());
  EXPECT_TRUE(m_context->GetStateCache().IsLighting());
  EXPECT_EQ(m_system.GetSpareBatchCount(), 0u);
}

TEST_F(ParticleSystemTest, OneKeyAsPointAndSegmentGivesTwoBatchesTheLastQueuedDrawnFirst) {
  Sprite(1.0f, &m_keyA);
  Segment(5.0f, &m_keyA);
  // This joins the first batch although a segment was queued in between: the search goes by key
  // and kind, not by the last batch used. Width reaches to each side of the centre, so the first
  // corner read back below is at 3 - 1 = 2; the sprite queued first would give 1 - 1 = 0.
  Sprite(3.0f, &m_keyA);
  ASSERT_EQ(m_system.GetFrameBatchCount(), 2u);
  SPRITE_TABLE_ABC* points = m_system.GetFrameBatches()[0];
  SPRITE_TABLE_ABC* segments = m_system.GetFrameBatches()[1];
  EXPECT_EQ(points->GetKind(), PARTICLE_SYSTEM::KIND_POINT);
  EXPECT_EQ(segments->GetKind(), PARTICLE_SYSTEM::KIND_SEGMENT);
  EXPECT_EQ(points->GetShader(), &m_keyA);
  EXPECT_EQ(segments->GetShader(), &m_keyA);
  EXPECT_EQ(Count(points), 2);
  EXPECT_EQ(Count(segments), 1);
  EXPECT_FLOAT_EQ(points->GetHead()->position.x, 3.0f) << "the last queued heads its batch";
  EXPECT_EQ(m_system.GetRecordCount(), 3u);

  m_context->SetCullMode(2);
  m_screen->DeviceLog().clear();
  m_system.DrawFrameBatches();
  EXPECT_EQ(Lines("DrawIndexedPrimitive"), 2u) << "one draw per batch";
  // The billboard of the last queued sprite is the first quad: its first
  // corner lies left of x = 3.
  EXPECT_NEAR(FirstVertex(points).x, 2.0f, 1e-5f);
  EXPECT_EQ(FirstVertex(points).colour, 0xFF102030u);
  EXPECT_EQ(m_system.GetFrameBatchCount(), 0u);
  ASSERT_EQ(m_system.GetSpareBatchCount(), 2u);
  EXPECT_EQ(m_system.GetSpareBatches()[0], points);
  EXPECT_EQ(m_system.GetSpareBatches()[1], segments);
  EXPECT_EQ(Count(points), 0);
  EXPECT_EQ(points->GetHead(), nullptr);
  // Every record is free again, none was made anew.
  int32_t free = 0;
  for (const KCORE::PARTICLE* p = m_system.GetFreeList(); p != nullptr; p = p->GetNext()) ++free;
  EXPECT_EQ(free, 3);
  EXPECT_EQ(m_system.GetRecordCount(), 3u);
}

TEST_F(ParticleSystemTest, TheDrawSetsItsStatesAndRestoresTheCullModeDepthWritesAndView) {
  M3D::NODE camera(M3D::NODE::GetClassDescriptor(), nullptr);
  // A view matrix is the inverse of the camera's placement, so a camera at z = 5 shows up as -5 in
  // m[3][2], the translation row.
  camera.SetLocalPosition(VECTOR(0.0f, 0.0f, 5.0f));
  m_display->SetCurrentCameraNode(&camera);
  m_context->SetCullMode(1);
  // Lighting, alpha test and vertex blending are switched on first, so finding them off afterwards
  // proves that the draw changed them.
  m_context->SetLightingEnable(true);
  m_context->GetStateCache().SetAlphaTestEnable(true);
  m_context->SetVertexBlend(2, true);
  // A null key is valid and gets a batch like another key.
  Sprite(0.0f, nullptr);
  m_system.DrawFrameBatches();
  EXPECT_EQ(m_context->GetCullMode(), 1);
  EXPECT_TRUE(m_context->IsZWriteEnabled());
  EXPECT_FALSE(m_context->GetStateCache().IsLighting()) << "left off";
  EXPECT_FALSE(m_context->GetStateCache().IsAlphaTestEnabled()) << "left off";
  EXPECT_FALSE(m_context->IsVertexBlendEnabled());
  const COLOR_FLOAT& ambient = m_context->GetCurrentAmbient();
  EXPECT_EQ(ambient.r + ambient.g + ambient.b, 0.0f);
  EXPECT_EQ(ambient.a, 1.0f);
  const MATRIX* view = m_context->GetTransform(4);
  ASSERT_NE(view, nullptr);
  EXPECT_FLOAT_EQ(view->m[3][2], -5.0f) << "the camera's view again";
}

TEST_F(ParticleSystemTest, AFrameWithFewerKeysReusesSpareBatchesAndMakesNone) {
  KCORE::COLOR_PER_VERTEX_SHADER keys[5];
  for (int32_t i = 0; i < 5; ++i) Sprite(float(i), &keys[i]);
  ASSERT_EQ(m_system.GetFrameBatchCount(), 5u);
  // A copy of the list, because the draw moves the batches out of it. The pointers stay good,
  // since the batches themselves live on as spares.
  const std::vector<SPRITE_TABLE_ABC*> first = m_system.GetFrameBatches();
  m_system.DrawFrameBatches();
  ASSERT_EQ(m_system.GetSpareBatchCount(), 5u);

  m_screen->DeviceLog().clear();
  Sprite(0.0f, &m_keyA);
  Sprite(1.0f, &m_keyB);
  // The third sprite shares the first one's batch, so three sprites take two of the five spares
  // and leave three. They also take three of the five free records, so none is made.
  Sprite(2.0f, &m_keyA);
  ASSERT_EQ(m_system.GetFrameBatchCount(), 2u);
  EXPECT_EQ(m_system.GetFrameBatches()[0], first[0]) << "spares are taken from the front";
  EXPECT_EQ(m_system.GetFrameBatches()[1], first[1]);
  EXPECT_EQ(m_system.GetFrameBatches()[0]->GetShader(), &m_keyA);
  EXPECT_EQ(m_system.GetSpareBatchCount(), 3u);
  EXPECT_EQ(m_system.GetRecordCount(), 5u) << "three records came from the free list";
  m_system.DrawFrameBatches();
  EXPECT_EQ(Lines("CreateVertexBuffer"), 0u) << "the spares keep their buffers";
  // The order is now the old third, fourth and fifth batches, then the two just drawn, which puts
  // the old first one at index 3.
  ASSERT_EQ(m_system.GetSpareBatchCount(), 5u);
  EXPECT_EQ(m_system.GetSpareBatches()[3], first[0]) << "returned at the back";
}

TEST_F(ParticleSystemTest, ARecycledSegmentKeepsWidthHeightAndAngle) {
  Sprite(1.0f, &m_keyA, 3.0f, 4.0f, 0.5f);
  PARTICLE_SPRITE* record = m_system.GetFrameBatches()[0]->GetHead();
  m_system.DrawFrameBatches();
  // With a single record in the pool, the next allocation must hand back this very one, so the
  // checks below can follow it through both uses.
  ASSERT_EQ(m_system.GetFreeList(), record);
  // Queuing a segment writes position, velocity, colour, flag and corners only. Width, height and
  // angle keep what the sprite left there (3, 4 and 0.5), so code reading a segment's record must
  // not take them for the segment's own.
  Segment(7.0f, &m_keyA);
  ASSERT_EQ(m_system.GetFrameBatches()[0]->GetHead(), record);
  EXPECT_FLOAT_EQ(record->GetWidth(), 3.0f);
  EXPECT_FLOAT_EQ(record->GetHeight(), 4.0f);
  EXPECT_FLOAT_EQ(record->angle, 0.5f);
  EXPECT_FLOAT_EQ(record->position.x, 7.0f);
  EXPECT_FLOAT_EQ(record->velocity.x, 2.0f);
  EXPECT_FLOAT_EQ(record->velocity.y, 1.0f);
  EXPECT_EQ(record->colour.value, 0xFF405060u);
  EXPECT_EQ(record->flag, 0);
  // The address is compared, not the values: the corners are not copied here, and the caller's
  // array must last until the batch is drawn.
  EXPECT_EQ(record->GetCorners(), kFrame);
  // A sprite after it zeroes the velocity again.
  m_system.DrawFrameBatches();
  Sprite(0.0f, &m_keyA);
  EXPECT_FLOAT_EQ(record->velocity.x, 0.0f);
}

TEST_F(ParticleSystemTest, AllocationTakesTheFreeHeadAsItIs) {
  // This record goes into no batch, so the draw below does not return it to the free list, yet it
  // counts in the total: one here and two sprites make three.
  PARTICLE_SPRITE* made = m_system.AllocateParticle();
  EXPECT_EQ(made->GetWidth(), 0.0f);
  EXPECT_EQ(made->flag, 1) << "the record's defaults";
  Sprite(0.0f, nullptr);
  Sprite(1.0f, nullptr);
  m_system.DrawFrameBatches();
  PARTICLE_SPRITE* head = m_system.GetFreeList();
  ASSERT_NE(head, nullptr);
  PARTICLE_SPRITE* second = static_cast<PARTICLE_SPRITE*>(head->GetNext());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(m_system.AllocateParticle(), head);
  EXPECT_EQ(m_system.GetFreeList(), second);
  // Taking the head must also cut the back link of the record that follows, or the new head would
  // still point to one now in use.
  EXPECT_EQ(second->GetPrevious(), nullptr);
  EXPECT_EQ(m_system.GetRecordCount(), 3u);
}

TEST_F(ParticleSystemTest, ClearReleaseAllAndCreateBatchListsEmptyWhatTheySay) {
  Sprite(0.0f, &m_keyA);
  m_system.DrawFrameBatches();
  Sprite(0.0f, &m_keyA);
  Segment(0.0f, &m_keyB);
  // The second sprite reused the drawn record and batch, and the segment needed new ones. Both
  // records are therefore in frame batches at this point, and clearing has to drop records in use,
  // not just free ones.
  m_system.Clear();
  EXPECT_EQ(m_system.GetRecordCount(), 0u);
  EXPECT_EQ(m_system.GetFrameBatchCount(), 0u);
  EXPECT_EQ(m_system.GetSpareBatchCount(), 0u);
  EXPECT_EQ(m_system.GetFreeList(), nullptr);
  m_screen->DeviceLog().clear();
  m_system.DrawFrameBatches();
  EXPECT_TRUE(m_screen->DeviceLog().empty());

  // After a release the system works again (its lists are made anew).
  Sprite(0.0f, &m_keyA);
  m_system.ReleaseAll();
  EXPECT_EQ(m_system.GetRecordCount(), 0u);
  // Needed after ReleaseAll before more is queued. After Clear it is not: the sprite above was
  // queued straight away.
  m_system.CreateBatchLists();
  Sprite(0.0f, &m_keyA);
  EXPECT_EQ(m_system.GetFrameBatchCount(), 1u);

  // Batches dropped by CreateBatchLists give their records back.
  m_system.CreateBatchLists();
  EXPECT_EQ(m_system.GetFrameBatchCount(), 0u);
  EXPECT_NE(m_system.GetFreeList(), nullptr);
  Sprite(0.0f, &m_keyB);
  // One record, not two: the sprite took the one that the dropped batch gave back.
  EXPECT_EQ(m_system.GetRecordCount(), 1u);
}

TEST_F(ParticleSystemTest, TheGlowsQueueBecomesFrameSpritesAndSegments) {
  M3D::QUEUED_SPRITE sprite{VECTOR(1, 2, 3), 4.0f, 5.0f, {POINT2D(0.25f, 0.5f), POINT2D(1, 0), POINT2D(0, 1), POINT2D(1, 1)},
                            0.75f, COLOR(0xFF00FF00u), nullptr, 0x2};
  m_system.QueueSprite(sprite);
  sprite.uv[0] = POINT2D(9, 9);  // the caller's copy goes away
  M3D::QUEUED_QUAD quad{MATRIX::IDENTITY, 2.0f, 3.0f, {}, COLOR(0xFFFF0000u), nullptr, 0};
  // The quad's placement gives the segment its start, (10, 20, 30). With no rotation, its width 2
  // and height 3 become the vector (2, 3, 0).
  quad.placement.SetTranslation(VECTOR(10, 20, 30));
  m_system.QueueOrientedQuad(quad);
  ASSERT_EQ(m_system.GetFrameBatchCount(), 2u);
  const PARTICLE_SPRITE* point = m_system.GetFrameBatches()[0]->GetHead();
  EXPECT_EQ(m_system.GetFrameBatches()[0]->GetShader(), nullptr) << "no material, no key";
  EXPECT_FLOAT_EQ(point->position.z, 3.0f);
  EXPECT_FLOAT_EQ(point->GetWidth(), 4.0f);
  EXPECT_FLOAT_EQ(point->GetHeight(), 5.0f);
  EXPECT_FLOAT_EQ(point->angle, 0.75f);
  EXPECT_EQ(point->flag, 1);
  ASSERT_NE(point->GetCorners(), nullptr);
  EXPECT_FLOAT_EQ(point->GetCorners()[0].x, 0.25f) << "the corners were copied";
  const PARTICLE_SPRITE* segment = m_system.GetFrameBatches()[1]->GetHead();
  EXPECT_EQ(m_system.GetFrameBatches()[1]->GetKind(), PARTICLE_SYSTEM::KIND_SEGMENT);
  EXPECT_FLOAT_EQ(segment->position.y, 20.0f);
  EXPECT_FLOAT_EQ(segment->velocity.x, 2.0f);
  EXPECT_FLOAT_EQ(segment->velocity.y, 3.0f);
  EXPECT_FLOAT_EQ(segment->velocity.z, 0.0f);
  m_system.DrawFrameBatches();
  EXPECT_EQ(m_system.GetRecordCount(), 2u);
}

TEST_F(ParticleSystemTest, AZoneDrawsItsSystemsFrameBatchesAfterItsEmittersAndReleasesIt) {
  // Declared before the zone, so the factory is installed when the zone asks for its particles and
  // is removed only after the zone is destroyed.
  ZONE_PARTICLES_FACTORY_SCOPE scope;
  M3D::ZONE zone(M3D::ZONE::GetClassDescriptor(), nullptr);
  auto* system = dynamic_cast<PARTICLE_SYSTEM*>(zone.GetParticles());
  ASSERT_NE(system, nullptr) << "every zone has one";
  M3D::QUEUED_SPRITE sprite{VECTOR(0, 0, 5), 1.0f, 1.0f, {}, 0.0f, COLOR(0xFFFFFFFFu), nullptr, 0};
  system->QueueSprite(sprite);
  ::VYN::DISPLAY_PARAMETERS view;
  m_screen->DeviceLog().clear();
  zone.DisplayParticles(&view);
  // No emitter was added to the zone, so the single draw is the queued sprite's batch.
  EXPECT_EQ(Lines("DrawIndexedPrimitive"), 1u);
  EXPECT_EQ(system->GetSpareBatchCount(), 1u);
  // Its script clear, then its release and its references made again.
  zone.ClearParticles();
  EXPECT_EQ(system->GetRecordCount(), 0u);
  system->QueueSprite(sprite);
  // Handing over releases the system's records and batches but not the system: the same pointer is
  // used again once RestoreAfterLoad has made its lists anew.
  zone.HandOver();
  EXPECT_EQ(system->GetRecordCount(), 0u);
  EXPECT_EQ(system->GetFrameBatchCount(), 0u);
  zone.RestoreAfterLoad();
  system->QueueSprite(sprite);
  EXPECT_EQ(system->GetFrameBatchCount(), 1u);
  system->Clear();
}

}  // namespace
}  // namespace VYN::TEST
