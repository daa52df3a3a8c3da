// Glows: visibility by record kind (camera plane, twin culling volumes,
// never in mirrors), the directional colour and size (off values at exactly
// the max angle, without the occlusion ray), the occlusion ray through the
// record's zone, the pull towards the eye, rotation with distance, the
// near-plane fade, screen-aligned and oriented quads and flare elements
// queued into the zones' particle systems; script methods 16 to 49 with
// checked element counts and indices, properties, the "GLOW____" chunk
// (versions 0 and 1, refused whole when short) and the databank image.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Material/PrelitMaterial.h"
#include "3DEngine/Sources/Display/DisplayParameters.h"
#include "3DEngine/Sources/Display/SortedPortalZone.h"
#include "3DEngine/Sources/SceneGraph/Entities/Camera/Camera.h"
#include "3DEngine/Sources/SceneGraph/Entities/Glow/Glow.h"
#include "3DEngine/Sources/SceneGraph/Entities/PrimitiveSet/PrimitiveSet.h"
#include "3DEngine/Tests/AnimationTestSupport.h"
#include "3DEngine/Tests/RealEntityTestSupport.h"
#include "KernelCore/Sources/Math/Hexahedron.h"
#include "KernelCore/Sources/Math/Obb.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "TestKit/Sources/ZoneParticlesFake.h"

namespace VYN::TEST {
namespace {

using M3D::GLOW;
using M3D::PRIMITIVE_SET;
using M3D::QUEUED_QUAD;
using M3D::QUEUED_SPRITE;
using M3D::SORTED_PORTAL_ZONE;

// Degrees to radians (pi / 180). The setters take degrees while GetMaxAngle, GetElementRotation
// and the queued rotations are in radians, so expected values are scaled by this.
constexpr float DEG = 0.01745329f;

// Serialises the body as WriteBody lays it out, which is version 1. The version 0 image is made
// from the same bytes by cutting out bytes 112 to 115, so both versions describe the same glow.
std::vector<uint8_t> Written(const GLOW& glow, int32_t version) {
  KCORE::MEM_STREAM out(0);
  glow.WriteBody(out);
  // Copied out, because the stream and its buffer are gone once the function returns.
  std::vector<uint8_t> bytes(out.GetBuffer(), out.GetBuffer() + out.GetSize());
  // Version 0 has no fade length (after the 112 bytes of the head).
  if (version == 0) bytes.erase(bytes.begin() + 112, bytes.begin() + 116);
  return bytes;
}

class GlowTest : public REAL_ENTITY_TEST<&GLOW::GetClassDescriptor, &PRIMITIVE_SET::GetClassDescriptor,
                                         &M3D::CAMERA::GetClassDescriptor> {
 protected:
  // Builds a scene in which one Display call queues exactly one sprite: a zone with the glow
  // attached, a sprite source, a camera record at the identity and a view naming the glow's node
  // and zone. Each test then changes only what it checks.
  void SetUp() override {
    REAL_ENTITY_TEST::SetUp();
    m_zoneNode = NewZoneNode(-1000, 1000);
    m_glowNode = NewRealNode<GLOW>(&m_glow);
    ASSERT_TRUE(m_zoneNode->AttachChild(Ref(m_glowNode), false));
    m_source = NewEntity(2016);
    m_glow->SetSpriteSource(m_source);
    // Comes after SetSpriteSource and before the flags are set, so the flags chosen below are the
    // ones the tests start from.
    m_glow->InstanciateReferences(0);
    // Neither directional nor turning with distance unless a test says so.
    m_glow->SetFlags(GLOW::FLAG_READY | GLOW::FLAG_SCREEN_ALIGNED);
    m_record.SetZoneNode(m_zoneNode);
    m_record.SetCameraMatrix(MATRIX::IDENTITY);
    // The display manager is a singleton and gets the address of a fixture member, so TearDown has
    // to take it back.
    DISPLAY_MANAGER::GetInstance()->SetCurrentRecord(&m_record);
    // The eye at the origin looking along -z, near plane at 1.
    m_view.GetFrustum().Set(1.0f, 1.0f, 1000.0f, 1.0f);
    m_view.SetPointer(::VYN::DISPLAY_PARAMETERS::WORD_CURRENT_NODE, m_glowNode);
    m_view.SetPointer(::VYN::DISPLAY_PARAMETERS::WORD_ZONE, ZoneOf(m_zoneNode));
    m_glowNode->SetLocalPosition(VECTOR(0, 0, -50));
  }
  // Puts the singleton's state back to neutral, since the record, camera, mirror flag and culling
  // volumes would otherwise carry over into the next test. The sprite source is emptied before the
  // base class takes the entities down.
  void TearDown() override {
    DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstance();
    display->SetCurrentRecord(nullptr);
    display->SetCurrentCameraNode(nullptr);
    display->SetCurrentCamera(nullptr);
    display->SetInFlaggedMirror(false);
    display->ClearCullingVolumes();
    m_source.Clear();
    REAL_ENTITY_TEST::TearDown();
  }
  // The recorder standing in for a zone's particle system, by default that of the glow's own zone.
  // The result is dereferenced unchecked, so the zone must have a recorder.
  RECORDING_ZONE_PARTICLES& Particles(NODE* zoneNode = nullptr) {
    return *RECORDING_ZONE_PARTICLES::Of(ZoneOf(zoneNode != nullptr ? zoneNode : m_zoneNode));
  }
  // Displays the glow once; the sprites queued into the zone.
  const std::vector<QUEUED_SPRITE>& Show() {
    // Only the glow's own zone is cleared. A test that draws into another zone has to clear that
    // one itself. The returned reference points into the recorder, so the next call changes what
    // an earlier result shows.
    Particles().ClearAll();
    m_glow->Display(&m_view);
    return Particles().sprites;
  }

  // Declared first, so it is constructed before the fixture's other members and destroyed after
  // them.
  INSTALLED_ZONE_PARTICLES m_installed;
  NODE* m_zoneNode = nullptr;
  NODE* m_glowNode = nullptr;
  GLOW* m_glow = nullptr;
  COM_INSTANCE m_source;
  // A default record; tests switch its kind and camera matrix in place, and the display manager
  // sees the change through the pointer it was given.
  SORTED_PORTAL_ZONE m_record;
  ::VYN::DISPLAY_PARAMETERS m_view;
};

// The first check proves that the plain set-up draws one sprite, so the empty results below come
// from the one condition removed. Flag and source are put back before the next condition is taken
// away.
TEST_F(GlowTest, NothingWithoutSourceOrReadyFlag) {
  ASSERT_EQ(Show().size(), 1u);
  m_glow->SetFlag(GLOW::FLAG_READY, false);
  EXPECT_TRUE(Show().empty());
  m_glow->SetFlag(GLOW::FLAG_READY, true);
  m_glow->SetSpriteSource(COM_INSTANCE());
  EXPECT_TRUE(Show().empty());
  m_glow->SetSpriteSource(m_source);
  DISPLAY_MANAGER::GetInstance()->SetCurrentRecord(nullptr);
  EXPECT_TRUE(Show().empty());
}

// Goes through the zone's own pass instead of calling Display directly. Attaching the node in
// SetUp must have entered it in the zone's GLOWS list, or the pass would have nothing to draw.
TEST_F(GlowTest, TheZonesDisplayPassQueuesItsGlows) {
  ZONE* zone = ZoneOf(m_zoneNode);
  ASSERT_TRUE(zone->Contains(ZONE::GLOWS, m_glowNode));
  Particles().ClearAll();
  zone->DisplayNodes(&m_view);
  ASSERT_EQ(Particles().sprites.size(), 1u);
  EXPECT_EQ(Particles().sprites[0].centre.z, -50.0f);
}

TEST_F(GlowTest, ScreenAlignedSpriteFadesNearTheNearPlane) {
  m_glow->SetColor(COLOR(0xFFFFFFFFu));
  m_glow->SetSize(3.0f, 4.0f);
  // The fade: d = |distance to the near plane| - distance (10), over
  // L = 2 |size| = 10; every channel times trunc(255 f) / 256.
  struct CASE {
    float z;
    uint32_t colour;
  };
  // At z = -16 the near plane is 15 away, so d = 15 - 10 = 5 and f = 5 / 10 = 0.5; trunc(127.5) =
  // 127 and 255 * 127 / 256 gives 0x7E. At -50, f = 3.9 is held at 1, giving 0xFE. At -11 f is
  // exactly 0, and at -5 it is negative and held at 0.
  for (const CASE& c : {CASE{-50.0f, 0xFEFEFEFEu}, CASE{-16.0f, 0x7E7E7E7Eu}, CASE{-11.0f, 0u}, CASE{-5.0f, 0u}}) {
    SCOPED_TRACE(c.z);
    // The offsets in x and y must not alter the fade: the distance is measured to the plane, not
    // to the eye.
    m_glowNode->SetLocalPosition(VECTOR(2, 3, c.z));
    const auto& sprites = Show();
    // A fully faded glow is still queued, with colour 0; fading and visibility are separate
    // decisions.
    ASSERT_EQ(sprites.size(), 1u);
    EXPECT_EQ(sprites[0].colour.value, c.colour);
    EXPECT_EQ(sprites[0].centre.x, 2.0f);
    EXPECT_EQ(sprites[0].centre.z, c.z);
    EXPECT_EQ(sprites[0].sizeX, 3.0f);
    EXPECT_EQ(sprites[0].sizeY, 4.0f);
    EXPECT_EQ(sprites[0].source, &m_glow->GetSpriteSource());
    EXPECT_EQ(sprites[0].uv[3].x, 1.0f);
    EXPECT_EQ(sprites[0].flags, 0u);
  }
  // Behind the eye: not visible.
  m_glowNode->SetLocalPosition(VECTOR(0, 0, 20));
  EXPECT_TRUE(Show().empty());
  // Seen through a camera moved along z, in view space.
  m_glowNode->SetLocalPosition(VECTOR(0, 0, -50));
  // The record's matrix is the camera's placement, so view space uses its inverse: -50 - 10 = -60.
  m_record.SetCameraMatrix(Translation(0, 0, 10));
  ASSERT_EQ(Show().size(), 1u);
  EXPECT_NEAR(Show()[0].centre.z, -60.0f, 1e-4f);
}

TEST_F(GlowTest, PulledTowardsTheEyeAndTurnedWithDistance) {
  m_glow->SetFlag(GLOW::FLAG_PULL, true);
  m_glow->SetDistance(10.0f);
  m_glow->SetRotation(2.0f);
  // Taken by value, as the second Show below clears and refills the recorder.
  auto sprites = Show();
  ASSERT_EQ(sprites.size(), 1u);
  // The glow lies 50 in front of the eye and is pulled 10 towards it, to -40.
  EXPECT_NEAR(sprites[0].centre.z, -40.0f, 1e-4f);
  EXPECT_EQ(sprites[0].flags, GLOW::FLAG_PULL);
  EXPECT_FLOAT_EQ(sprites[0].rotation, 2.0f * DEG);
  // The rotation grows with the distance to the (pulled) glow.
  m_glow->SetFlag(GLOW::FLAG_ROTATE_WITH_DISTANCE, true);
  sprites = Show();
  ASSERT_EQ(sprites.size(), 1u);
  // The added turn is distance times rotation with the degree factor applied twice: 40 * 2 * DEG *
  // DEG is about 0.0244, on top of 0.0349 for the plain 2 degrees. The distance is the 40 after
  // the pull, not the original 50.
  EXPECT_NEAR(sprites[0].rotation, 2.0f * DEG + 40.0f * 2.0f * DEG * DEG, 1e-6f);
}

// Checks the rule for each record kind in turn. IsShown reports the outcome of the latest Display,
// so it is read right after a Show.
TEST_F(GlowTest, NeverInMirrorsAndTwinViewsUseTheCullingVolumes) {
  m_record.SetKind(SORTED_PORTAL_ZONE::KIND_MIRROR);
  EXPECT_TRUE(Show().empty());
  EXPECT_FALSE(m_glow->IsShown());
  m_record.SetKind(SORTED_PORTAL_ZONE::KIND_CAMERA);
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstance();
  // The display manager's mirror flag hides the glow even though the record is an ordinary camera
  // one.
  display->SetInFlaggedMirror(true);
  EXPECT_TRUE(Show().empty());
  display->SetInFlaggedMirror(false);
  EXPECT_EQ(Show().size(), 1u);
  EXPECT_TRUE(m_glow->IsShown());

  // A twin view: the glow must lie in a volume of every active list.
  m_record.SetKind(SORTED_PORTAL_ZONE::KIND_TWIN);
  // Builds an axis-aligned box around a centre. The glow sits at the centre of "around", while
  // "elsewhere" is 100 units off along x and cannot contain it.
  const auto cube = [](float x, float y, float z) {
    KCORE::OBB box;
    box.Set(VECTOR(x, y, z), VECTOR(1, 0, 0), VECTOR(0, 1, 0), VECTOR(0, 0, 1), 5, 5, 5);
    HEXAHEDRON h;
    h.SetFromOBB(box);
    return h;
  };
  const HEXAHEDRON around = cube(0, 0, -50), elsewhere = cube(100, 0, 0);
  // With no list active there is nothing to fail, so a twin view shows the glow.
  EXPECT_EQ(Show().size(), 1u);
  display->PushCullingVolumes(1);
  display->AddCullingVolume(&elsewhere);
  EXPECT_TRUE(Show().empty());
  // Within one list a single containing volume is enough; the one that misses does no harm.
  display->AddCullingVolume(&around);
  EXPECT_EQ(Show().size(), 1u);
  // A second list holding only the far box hides the glow again although the first list still
  // contains it. Popping it leaves the first list alone to decide.
  display->PushCullingVolumes(0);
  display->AddCullingVolume(&elsewhere);
  EXPECT_TRUE(Show().empty());
  display->PopCullingVolumes(0);
  EXPECT_EQ(Show().size(), 1u);
}

// A wall in the same zone is moved along the line from the eye to the glow, to find which stretch
// of that line can hide it.
TEST_F(GlowTest, OcclusionRayThroughTheRecordsZone) {
  NODE* camera = NewNode();
  DISPLAY_MANAGER::GetInstance()->SetCurrentCameraNode(camera);
  PRIMITIVE_SET* wall = nullptr;
  NODE* wallNode = NewRealNode<PRIMITIVE_SET>(&wall);
  ASSERT_TRUE(m_zoneNode->AttachChild(Ref(wallNode), false));
  m_glow->SetDistance(10.0f);
  m_glow->SetFlag(GLOW::FLAG_OCCLUSION, true);
  struct CASE {
    const char* name;
    float wallZ;
    bool shown;
  };
  // With the distance at 10, the last 10 units before the glow do not count. The glow is at -50,
  // so only walls nearer than -40 hide it: the box from -24 to -26 does, while the one from -44 to
  // -46 does not.
  for (const CASE& c : {CASE{"between", -25.0f, false}, CASE{"within the distance of the glow", -45.0f, true},
                        CASE{"behind", -80.0f, true}}) {
    SCOPED_TRACE(c.name);
    // Removes the previous case's box, which would otherwise go on blocking the line.
    wall->Clear();
    wall->AddBox(VECTOR(-5, -5, c.wallZ - 1), VECTOR(5, 5, c.wallZ + 1), COLOR(0xFFFFFFFFu), true);
    EXPECT_EQ(Show().size(), c.shown ? 1u : 0u);
  }
  // Without the flag the wall does not hide it.
  wall->Clear();
  wall->AddBox(VECTOR(-5, -5, -26), VECTOR(5, 5, -24), COLOR(0xFFFFFFFFu), true);
  m_glow->SetFlag(GLOW::FLAG_OCCLUSION, false);
  EXPECT_EQ(Show().size(), 1u);
}

TEST_F(GlowTest, DirectionalColourAndSize) {
  // The axis +z points from the glow at z = -50 straight at the eye, so turning the node about y
  // by n degrees gives a viewing angle of n.
  m_glow->SetFlag(GLOW::FLAG_DIRECTIONAL, true);
  m_glow->SetAxis(VECTOR(0, 0, 1));
  m_glow->SetMaxAngle(60.0f);
  m_glow->SetInnerAngle(20.0f);
  m_glow->SetColor(COLOR(0xFF000000u));
  // Each channel keeps its low eight bits: 0x1FF becomes 0xFF, which the alpha check below relies
  // on.
  m_glow->SetOffColorARGB(0x1FF, 200, 100, 0);
  m_glow->SetSize(10.0f, 20.0f);
  m_glow->SetOffSize(2.0f, 4.0f);
  m_glow->SetDistance(0.0f);
  // Colour and size as the display computes them, before the fade (which
  // is 255/256 here).
  struct CASE {
    float degrees;
    uint32_t colour;
    float sizeX;
  };
  // Up to the inner angle the main values hold, beyond the max angle the off values. At 40 degrees
  // the blend is (40 - 20) / (60 - 20) = 0.5, so red is 100 (0x64), green 50 (0x32) and the width
  // (10 + 2) / 2 = 6.
  for (const CASE& c : {CASE{0.0f, 0xFF000000u, 10.0f}, CASE{10.0f, 0xFF000000u, 10.0f},
                        CASE{40.0f, 0xFF643200u, 6.0f}, CASE{70.0f, 0xFFC86400u, 2.0f}}) {
    SCOPED_TRACE(c.degrees);
    // Reset in every round so that turns do not add up. This also wipes the position, which is why
    // it is set again after the rotation.
    m_glowNode->SetLocalMatrix(MATRIX::IDENTITY);
    m_glowNode->RotateY(c.degrees * DEG);
    m_glowNode->SetLocalPosition(VECTOR(0, 0, -50));
    COLOR colour;
    float x = 0.0f, y = 0.0f;
    // The angle found here feeds ComputeAppearance. Calling the two steps directly leaves out the
    // fade, which would lower the channels slightly.
    const GLOW::VIEW_STATE state = m_glow->ComputeVisibility(*m_glowNode, m_view);
    EXPECT_NEAR(state.angle, c.degrees * DEG, 1e-3f);
    m_glow->ComputeAppearance(state.angle, colour, x, y);
    EXPECT_NEAR(x, c.sizeX, 1e-3f);
    EXPECT_EQ(colour.GetA(), 0xFF);
    EXPECT_NEAR(colour.GetR(), (c.colour >> 16) & 0xFF, 1);
    EXPECT_NEAR(colour.GetG(), (c.colour >> 8) & 0xFF, 1);
  }
  // Exactly at the max angle: the off values, and no occlusion ray (a wall
  // in front does not hide it).
  NODE* camera = NewNode();
  DISPLAY_MANAGER::GetInstance()->SetCurrentCameraNode(camera);
  PRIMITIVE_SET* wall = nullptr;
  NODE* wallNode = NewRealNode<PRIMITIVE_SET>(&wall);
  ASSERT_TRUE(m_zoneNode->AttachChild(Ref(wallNode), false));
  wall->AddBox(VECTOR(-5, -5, -26), VECTOR(5, 5, -24), COLOR(0xFFFFFFFFu), true);
  m_glow->SetFlag(GLOW::FLAG_OCCLUSION, true);
  m_glowNode->SetLocalMatrix(MATRIX::IDENTITY);
  m_glowNode->SetLocalPosition(VECTOR(0, 0, -50));
  // The glow faces the eye, so its angle is 0; a max angle of 0 puts it exactly on the limit.
  m_glow->SetMaxAngle(0.0f);
  m_glow->SetInnerAngle(0.0f);
  const auto& sprites = Show();
  ASSERT_EQ(sprites.size(), 1u);
  EXPECT_EQ(sprites[0].sizeX, 2.0f);
  EXPECT_EQ(sprites[0].sizeY, 4.0f);
  // The off red of 200 after the full fade factor: 200 * 255 / 256 = 199.2, cut to 199.
  EXPECT_EQ(sprites[0].colour.GetR(), 199);
  // With the inner angle at the max angle the blend is never used.
  m_glow->SetMaxAngle(30.0f);
  // Equal angles make the blend's span zero, so a blend would divide by zero. Just below, at and
  // just above the limit the colour must be purely the main or the off one; either passes, as
  // rounding may put 30 degrees on either side.
  m_glow->SetInnerAngle(30.0f);
  COLOR colour;
  float x = 0.0f, y = 0.0f;
  for (float degrees : {29.99f, 30.0f, 30.01f}) {
    m_glow->ComputeAppearance(degrees * DEG, colour, x, y);
    EXPECT_TRUE(colour.value == 0xFF000000u || colour.value == 0xFFC86400u) << degrees;
  }
  // Channels are blended separately and cut down: halfway between 0 and 255 is 127 (0x7F), and
  // between 0x10 and 0x30 it is 0x20.
  EXPECT_EQ(GLOW::LerpColor(0.5f, COLOR(0x00FF0010u), COLOR(0xFF000030u)).value, 0x7F7F0020u);
}

TEST_F(GlowTest, OrientedQuadsTurnWithTheCamera) {
  // Only the mode bits are swapped, so the ready flag survives; without it nothing would be drawn.
  m_glow->SetFlags((m_glow->GetFlags() & ~GLOW::MODE_FLAGS) | GLOW::FLAG_HEADING_QUAD);
  m_glow->SetSize(3.0f, 5.0f);
  MATRIX viewer = MATRIX::IDENTITY;
  viewer.SetRotationY(0.5f);
  m_record.SetCameraMatrix(viewer);
  // The returned sprites are ignored, because in the quad modes the result lands in the recorder's
  // quad list.
  Show();
  ASSERT_EQ(Particles().quads.size(), 1u);
  EXPECT_TRUE(Particles().sprites.empty());
  // The quad's own z axis is the camera's, turned upright; placed at the
  // glow and brought into view space.
  MATRIX world = Particles().quads[0].placement;
  // The placement is in view space; multiplying by the camera's matrix takes it back to the world,
  // where the expected turn and position are easy to state.
  world.Mul(viewer);
  ExpectMatrixNear(world, [&] {
    MATRIX m = MATRIX::IDENTITY;
    m.SetRotationY(0.5f);
    m.SetTranslation(VECTOR(0, 0, -50));
    return m;
  }());
  EXPECT_EQ(Particles().quads[0].sizeY, 5.0f);
  EXPECT_EQ(Particles().quads[0].source, &m_glow->GetSpriteSource());

  // Pitch mode: the turn about x; none when the camera looks straight up.
  m_glow->SetFlags((m_glow->GetFlags() & ~GLOW::MODE_FLAGS) | GLOW::FLAG_PITCH_QUAD);
  struct CASE {
    float pitch;
    float expected;
  };
  // The quad takes over the camera's pitch with its sign. At a quarter turn (1.5707964) it drops
  // to 0, so this case must not follow the pattern of the other two.
  for (const CASE& c : {CASE{0.4f, 0.4f}, CASE{-0.3f, -0.3f}, CASE{1.5707964f, 0.0f}}) {
    SCOPED_TRACE(c.pitch);
    viewer = MATRIX::IDENTITY;
    viewer.SetRotationX(c.pitch);
    m_record.SetCameraMatrix(viewer);
    Show();
    ASSERT_EQ(Particles().quads.size(), 1u);
    world = Particles().quads[0].placement;
    world.Mul(viewer);
    MATRIX expected = MATRIX::IDENTITY;
    expected.SetRotationX(c.expected);
    expected.SetTranslation(VECTOR(0, 0, -50));
    ExpectMatrixNear(world, expected, 1e-3f);
  }
}

// Element offsets run along the line from the glow's place G in the view plane through the centre
// to -G. Two zones are used so that the recorder shows which one gets the sprite and which one the
// elements.
TEST_F(GlowTest, FlareElementsAlongTheLineThroughTheCentre) {
  NODE* otherZone = NewZoneNode(-1000, 1000);
  // The sprite goes to the zone being drawn, the elements to the glow's.
  m_view.SetPointer(::VYN::DISPLAY_PARAMETERS::WORD_ZONE, ZoneOf(otherZone));
  m_glowNode->SetLocalPosition(VECTOR(10, 5, -50));
  m_glow->SetFlag(GLOW::FLAG_ELEMENTS, true);
  m_glow->SetDistance(0.0f);
  // The count comes first: element setters ignore an index outside it.
  ASSERT_TRUE(m_glow->SetElementCount(3));
  m_glow->SetElement(0, 0.0f, 0.0f, 4.0f, 90.0f);
  m_glow->SetElement(1, 1.0f, 0.0f, 2.0f, 0.0f);
  // Offset 0.5 is the middle of the line: 10 * (1 - 2 * 0.5) = 0.
  m_glow->SetElement(2, 0.5f, 0.0f, 1.0f, 0.0f);
  m_glow->SetElementColorARGB(1, 255, 1, 2, 3);
  const COM_INSTANCE own = NewEntity(2016);
  // Only element 0 gets a source of its own; the other two fall back to the glow's sprite source.
  m_glow->AddElementSource(0, own);
  GLOW::UV_QUAD uv{{POINT2D(0.5f, 0.5f), POINT2D(1, 0.5f), POINT2D(0.5f, 1), POINT2D(1, 1)}};
  m_glow->SetElementUVQuad(0, uv);
  // Show clears only the glow's own zone, so the zone being drawn is cleared by hand.
  Particles(otherZone).ClearAll();
  const auto& elements = Show();
  ASSERT_EQ(Particles(otherZone).sprites.size(), 1u);
  ASSERT_EQ(elements.size(), 3u);
  // From G = V to -G in the view plane.
  EXPECT_EQ(elements[0].centre.x, 10.0f);
  EXPECT_NEAR(elements[1].centre.x, -10.0f, 1e-4f);
  EXPECT_NEAR(elements[1].centre.y, -5.0f, 1e-4f);
  EXPECT_EQ(elements[1].centre.z, -50.0f);
  EXPECT_NEAR(elements[2].centre.x, 0.0f, 1e-4f);
  EXPECT_EQ(elements[0].sizeX, 4.0f);
  EXPECT_FLOAT_EQ(elements[0].rotation, 90.0f * DEG);
  // Element colours start zeroed.
  EXPECT_EQ(elements[0].colour.value, 0u);
  // The exact colour comes through: elements do not get the sprite's near-plane fade, which would
  // have turned 0xFF into 0xFE.
  EXPECT_EQ(elements[1].colour.value, 0xFF010203u);
  // An element with a source of its own shows it with its own UV quad.
  EXPECT_EQ(elements[0].source, &m_glow->GetElementSources()[0]);
  EXPECT_EQ(elements[0].uv[0].x, 0.5f);
  EXPECT_EQ(elements[1].source, &m_glow->GetSpriteSource());
  EXPECT_EQ(elements[1].uv[0].x, 0.0f);

  // Projected: G on the near plane of the current camera, sizes / 500.
  M3D::CAMERA* camera = NewReal<M3D::CAMERA>();
  // Scaling G = (10, 5, -50) onto a near plane at 2 multiplies it by 2 / 50, giving (0.4, 0.2,
  // -2).
  camera->SetNearClippingDistance(2.0f);
  DISPLAY_MANAGER::GetInstance()->SetCurrentCamera(camera);
  m_glow->SetFlag(GLOW::FLAG_PROJECTED_ELEMENTS, true);
  // This refills the same recorder, so the earlier "elements" reference no longer holds the
  // unprojected values.
  const auto& projected = Show();
  ASSERT_EQ(projected.size(), 3u);
  EXPECT_NEAR(projected[0].centre.x, 0.4f, 1e-5f);
  EXPECT_NEAR(projected[0].centre.y, 0.2f, 1e-5f);
  EXPECT_EQ(projected[0].centre.z, -2.0f);
  EXPECT_NEAR(projected[1].centre.x, -0.4f, 1e-5f);
  EXPECT_FLOAT_EQ(projected[0].sizeX, 4.0f / 500.0f);
  // Without the flag no element.
  m_glow->SetFlag(GLOW::FLAG_ELEMENTS, false);
  // Empty because the glow's own sprite goes to the other zone; here only elements were recorded.
  EXPECT_TRUE(Show().empty());
}

// Elements have their own inner angle but share the glow's max angle, and they fade to zero
// instead of to the off colour.
TEST_F(GlowTest, DirectionalElementColours) {
  m_glow->SetFlag(GLOW::FLAG_DIRECTIONAL, true);
  m_glow->SetMaxAngle(60.0f);
  m_glow->SetElementInnerAngle(20.0f);
  ASSERT_TRUE(m_glow->SetElementCount(1));
  m_glow->SetElementColorARGB(0, 255, 200, 0, 0);
  struct CASE {
    float degrees;
    uint8_t red;
  };
  // At 40 degrees half of the 20 to 60 span is used up, so red 200 falls to 100; at 61, past the
  // max angle, nothing is left.
  for (const CASE& c : {CASE{10.0f, 200}, CASE{40.0f, 100}, CASE{61.0f, 0}}) {
    EXPECT_NEAR(m_glow->ComputeElementColor(0, c.degrees * DEG).GetR(), c.red, 1) << c.degrees;
  }
  m_glow->SetFlag(GLOW::FLAG_DIRECTIONAL, false);
  // Without the directional flag the angle has no effect, even beyond the max angle.
  EXPECT_EQ(m_glow->ComputeElementColor(0, 61.0f * DEG).GetR(), 200);
}

TEST_F(GlowTest, ScriptMethodsCheckCountsAndIndices) {
  COM_INSTANCE self(m_glowNode->GetEntityReference());
  KCOM::CLASS_DESCRIPTOR* d = GLOW::GetClassDescriptor();
  // Script arguments travel as a block of packed 32-bit words. An empty list passes a null block,
  // as for the getters, which write through the result pointer.
  const auto call = [&](int32_t n, std::vector<uint32_t> words, void* result = nullptr) {
    d->CallMethod(n, &self, result, words.empty() ? nullptr : words.data());
  };
  // Copies the bit pattern, not the value, because the method reads the word back as a float.
  const auto f = [](float v) {
    uint32_t w;
    std::memcpy(&w, &v, 4);
    return w;
  };
  // The axis is stored normalised: (0, 3, 4) has length 5, so y becomes 3 / 5 = 0.6.
  call(16, {f(0), f(3), f(4), 0});
  EXPECT_FLOAT_EQ(m_glow->GetAxis().y, 0.6f);
  call(17, {f(90)});
  EXPECT_FLOAT_EQ(m_glow->GetMaxAngle(), 90.0f * DEG);
  // As with the direct setter, only the low eight bits of each channel count: 0x180 gives 0x80 and
  // 0x202 gives 0x02.
  call(20, {0x180, 1, 0x202, 3});
  EXPECT_EQ(m_glow->GetOffColor().value, 0x80010203u);
  call(31, {2});
  ASSERT_EQ(m_glow->GetElementCount(), 2);
  // Counts: negative and huge ones are refused.
  call(31, {static_cast<uint32_t>(-1)});
  call(31, {0x7FFFFFFF});
  EXPECT_EQ(m_glow->GetElementCount(), 2);
  // An element's source is a material.
  M3D::PRELIT_MATERIAL::GetClassDescriptor()->Init();
  const COM_INSTANCE material = New(M3D::PRELIT_MATERIAL::GetClassDescriptor());
  // Indices: -1 and the count itself are ignored.
  for (uint32_t i : {static_cast<uint32_t>(-1), 2u}) {
    call(32, {i, f(1), f(2), f(3), f(4)});
    call(34, {i, 1, 2, 3, 4});
    call(36, {i, P32<COM_HANDLE>(material.GetHandle()).Raw()});
  }
  EXPECT_TRUE(m_glow->GetElementSources().empty());
  call(32, {1, f(0.5f), f(2), f(3), f(180)});
  EXPECT_EQ(m_glow->GetElementOffset(1), 0.5f);
  EXPECT_FLOAT_EQ(m_glow->GetElementRotation(1), 180.0f * DEG);
  call(35, {1, 1, 2, 3, 4});
  EXPECT_EQ(m_glow->GetElementColor(1).value, 0x01020304u);
  call(36, {1, P32<COM_HANDLE>(material.GetHandle()).Raw()});
  // One entry although the element index is 1: the list grows with the sources added and is not
  // indexed by element number.
  EXPECT_EQ(m_glow->GetElementSources().size(), 1u);
  // The flag argument is a single byte directly after the 32-bit index, so the block is five bytes
  // (index 1, little-endian, then the flag) and cannot go through the word-based helper.
  uint8_t flagBlock[5] = {1, 0, 0, 0, 1};
  d->CallMethod(33, &self, nullptr, flagBlock);
  EXPECT_EQ(m_glow->GetElementFlag(1), 1);
  call(38, {250});
  EXPECT_EQ(m_glow->GetFadeLength(), 250);
  // Getters, the ready flag and the sizes.
  call(19, {0x11223344u});
  uint32_t colour = 0;
  call(42, {}, &colour);
  EXPECT_EQ(colour, 0x11223344u);
  call(26, {f(7)});
  float distance = 0;
  call(43, {}, &distance);
  EXPECT_EQ(distance, 7.0f);
  uint8_t off = 0;
  d->CallMethod(44, &self, nullptr, &off);
  // Starts at 1 so that reading 0 proves the getter wrote its result, and that method 44 cleared
  // the flag.
  uint8_t ready = 1;
  call(45, {}, &ready);
  EXPECT_EQ(ready, 0);
  call(46, {f(5)});
  call(47, {f(6)});
  EXPECT_EQ(m_glow->GetSizeX(), 5.0f);
  EXPECT_EQ(m_glow->GetSizeY(), 6.0f);
  // The properties "scaleMaxX" and "scaleMaxY" read the size they write.
  EXPECT_STREQ(GLOW::PROPERTY_NAMES[GLOW::SCALE_MAX_X], "scaleMaxX");
  m_glow->SetProperty(GLOW::SCALE_MAX_X, 9.0f);
  EXPECT_EQ(m_glow->GetProperty(GLOW::SCALE_MAX_X), 9.0f);
  // Writing the x property must leave y at the 6 set through method 47.
  EXPECT_EQ(m_glow->GetProperty(GLOW::SCALE_MAX_Y), 6.0f);
  EXPECT_EQ(m_glow->GetProperty(GLOW::DISTANCE), 7.0f);
}

// One source glow is written and read back in both versions, then damaged images are fed to a glow
// that already holds good data, to show that a refused read leaves it as it was.
TEST_F(GlowTest, ChunkVersionsModesAndRefusals) {
  GLOW* source = NewReal<GLOW>();
  source->SetFlags(GLOW::FLAG_ELEMENTS);
  source->SetSize(3.0f, 4.0f);
  source->SetDistance(2.0f);
  ASSERT_TRUE(source->SetElementCount(2));
  source->SetElement(1, 0.25f, 0.5f, 8.0f, 45.0f);
  source->SetElementColorARGB(1, 1, 2, 3, 4);
  source->SetFadeLength(33);
  for (int32_t version : {0, 1}) {
    SCOPED_TRACE(version);
    const std::vector<uint8_t> bytes = Written(*source, version);
    // A new glow for each version, so a value missing from the chunk cannot be covered by the
    // round before.
    GLOW* glow = NewReal<GLOW>();
    ASSERT_TRUE(ReadFromBytes(bytes, [&](KCORE::IO_STREAM& s) { return glow->ReadBody(s, version); }));
    // No quad mode in the chunk: 0x100; the ready flag set.
    EXPECT_EQ(glow->GetFlags(), GLOW::FLAG_ELEMENTS | GLOW::FLAG_SCREEN_ALIGNED | GLOW::FLAG_READY);
    EXPECT_EQ(glow->GetSizeY(), 4.0f);
    EXPECT_EQ(glow->GetDistance(), 2.0f);
    ASSERT_EQ(glow->GetElementCount(), 2);
    EXPECT_EQ(glow->GetElementSize(1), 8.0f);
    EXPECT_FLOAT_EQ(glow->GetElementRotation(1), 45.0f * DEG);
    EXPECT_EQ(glow->GetElementColor(1).value, 0x01020304u);
    // No source was ever added, yet reading yields one entry per element.
    EXPECT_EQ(glow->GetElementSources().size(), 2u);
    // Version 0 carries no fade length, so the value is 100 and not the 33 of the source.
    EXPECT_EQ(glow->GetFadeLength(), version == 1 ? 33 : 100);
    EXPECT_TRUE(glow->GetSpriteSource().IsNull());
  }
  // A mode in the chunk is kept.
  source->SetFlags(GLOW::FLAG_PITCH_QUAD);
  GLOW* glow = NewReal<GLOW>();
  ASSERT_TRUE(ReadFromBytes(Written(*source, 1), [&](KCORE::IO_STREAM& s) { return glow->ReadBody(s, 1); }));
  EXPECT_EQ(glow->GetFlags(), GLOW::FLAG_PITCH_QUAD | GLOW::FLAG_READY);
  // Refused whole: cut short anywhere, counts the bytes cannot hold.
  const std::vector<uint8_t> whole = Written(*source, 1);
  // The cuts fall before the head, inside it (100), inside the fade length at bytes 112 to 115,
  // one byte before the end and 65 bytes before the end.
  for (size_t size : {size_t(0), size_t(100), size_t(115), whole.size() - 1, whole.size() - 65}) {
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_FALSE(ReadFromBytes(cut, [&](KCORE::IO_STREAM& s) { return glow->ReadBody(s, 1); })) << size;
  }
  // The image holds two elements. The counts tried are negative, one more than the bytes can
  // supply, and one so large that multiplying it by an element size would overflow 32 bits.
  for (int32_t count : {-1, 3, 0x7FFFFFFF}) {
    std::vector<uint8_t> bad = whole;
    // The element count sits at byte 104 of the head.
    std::memcpy(bad.data() + 104, &count, 4);
    EXPECT_FALSE(ReadFromBytes(bad, [&](KCORE::IO_STREAM& s) { return glow->ReadBody(s, 1); })) << count;
  }
  // The count and flags of the last successful read are still there after all the refusals.
  EXPECT_EQ(glow->GetElementCount(), 2);
  EXPECT_EQ(glow->GetFlags(), GLOW::FLAG_PITCH_QUAD | GLOW::FLAG_READY);
  // A stored object reference becomes the sprite source.
  const COM_INSTANCE stored(
      m_database->CreateObjectHandle(2016, 41, EmptyVynString(), KCOM::FindCommunicatorDescriptor(2016)));
  glow->SetSpriteSource(stored);
  const std::vector<uint8_t> withSource = Written(*glow, 1);
  GLOW* copy = NewReal<GLOW>();
  ASSERT_TRUE(ReadFromBytes(withSource, [&](KCORE::IO_STREAM& s) { return copy->ReadBody(s, 1); }));
  EXPECT_EQ(copy->GetSpriteSource().GetHandle(), stored.GetHandle());
  // Both glows let go of the stored object before the fixture is torn down.
  glow->SetSpriteSource(COM_INSTANCE());
  copy->SetSpriteSource(COM_INSTANCE());
}

using GlowImageTest = STORED_ENTITY_TEST<GlowTest>;

TEST_F(GlowImageTest, GlowsRoundTripThroughADatabank) {
  COM_INSTANCE texture(Handle(2016, 41));
  DATABANK_WRITER writer;
  {
    // Lives only in this inner block, so it is destroyed before the image is loaded and the checks
    // cannot be met by the original object.
    GLOW glow(GLOW::GetClassDescriptor(), nullptr);
    glow.SetFlags(GLOW::FLAG_DIRECTIONAL | GLOW::FLAG_ELEMENTS);
    glow.SetAxis(VECTOR(1, 0, 0));
    glow.SetSize(3.0f, 4.0f);
    glow.SetSpriteSource(texture);
    ASSERT_TRUE(glow.SetElementCount(2));
    glow.SetElement(1, 0.75f, 0.0f, 6.0f, 10.0f);
    glow.SetElementFlag(1, 1);
    glow.SetElementColorARGB(0, 9, 8, 7, 6);
    glow.AddElementSource(0, texture);
    // Eight different numbers, so a swapped corner or coordinate would show; the check on corner 3
    // expects y = 8.
    glow.SetElementUVQuad(1, GLOW::UV_QUAD{{POINT2D(1, 2), POINT2D(3, 4), POINT2D(5, 6), POINT2D(7, 8)}});
    // A negative result means the writer did not take the object, and there would be nothing to
    // load.
    ASSERT_GE(writer.AddObject(GLOW::CLASS_ID, 71, &glow), 0);
  }
  auto* glow = StoreAndLoad<GLOW>(writer, 71);
  ASSERT_NE(glow, nullptr);
  EXPECT_EQ(glow->GetAxis().x, 1.0f);
  EXPECT_EQ(glow->GetSizeY(), 4.0f);
  // Bound, with a quad mode and ready.
  EXPECT_EQ(glow->GetFlags(),
            GLOW::FLAG_DIRECTIONAL | GLOW::FLAG_ELEMENTS | GLOW::FLAG_SCREEN_ALIGNED | GLOW::FLAG_READY);
  EXPECT_EQ(glow->GetSpriteSource().GetHandle(), texture.GetHandle());
  ASSERT_EQ(glow->GetElementCount(), 2);
  EXPECT_EQ(glow->GetElementOffset(1), 0.75f);
  EXPECT_EQ(glow->GetElementFlag(1), 1);
  EXPECT_EQ(glow->GetElementColor(0).value, 0x09080706u);
  EXPECT_EQ(glow->GetElementUVQuad(1).corners[3].y, 8.0f);
  // The image keeps the single source that was added, unlike the chunk, which comes back with one
  // entry per element.
  ASSERT_EQ(glow->GetElementSources().size(), 1u);
  EXPECT_EQ(glow->GetElementSources()[0].GetHandle(), texture.GetHandle());
  // The loaded glow is bound to the texture, so its references are given up before the test ends.
  glow->ReleaseReferences();
}

}  // namespace
}  // namespace VYN::TEST
