// Triggers: the event codes of the object states, the single-precision
// angle test and its extreme tolerances, the angle setters, volumes and
// their display colours and checked indices, the point and box tests, the
// chunk (versions 1 and 2, refused when short), copying, script method 16
// and the databank image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/Trigger/Trigger.h"
#include "3DEngine/Tests/AnimationTestSupport.h"
#include "3DEngine/Tests/RealEntityTestSupport.h"
#include "KernelCore/Sources/Math/Obb.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"

namespace VYN::TEST {
namespace {

using M3D::TRIGGER;

// The float nearest to pi; doubled it is 6.2831855, the full turn that the angle cases below count
// with.
constexpr float PI_F = 3.1415927f;

// The cube of half size h around c.
HEXAHEDRON Cube(const VECTOR& c, float h) {
  KCORE::OBB box;
  // The three axes are the unit vectors and the last three arguments are half sizes, so Cube(c,
  // 10) spans 20 along each axis.
  box.Set(c, VECTOR(1, 0, 0), VECTOR(0, 1, 0), VECTOR(0, 0, 1), h, h, h);
  HEXAHEDRON shape;
  shape.SetFromOBB(box);
  return shape;
}

// A box of side 2 with the point at its centre: BoxAt(105, 0, 0) spans x from 104 to 106.
KCORE::AABB BoxAt(float x, float y, float z) { return KCORE::AABB(x - 1, y - 1, z - 1, x + 1, y + 1, z + 1); }

// A chunk body: angle, tolerance, (version 2) the active byte, the cubes.
std::vector<uint8_t> TriggerChunk(int32_t version, float angle, float tolerance, uint8_t active,
                                  const std::vector<HEXAHEDRON>& volumes) {
  KCORE::MEM_STREAM out(0);
  out.PutFloat(angle);
  out.PutFloat(tolerance);
  // Without this byte the volume count sits at offset 8 in version 1, and at offset 9 in version
  // 2.
  if (version >= 2) out.PutUChar(active);
  out.PutInt(static_cast<int32_t>(volumes.size()));
  for (const HEXAHEDRON& h : volumes) h.Write(out);
  // The bytes are copied out because the stream, and its buffer with it, ends with this function.
  return std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + out.GetSize());
}

// The fixture for a real TRIGGER class. Tests that need only the entity call NewReal; those that
// place it in the world use NewTriggerNode, since the point, box and state tests take the node as
// an argument.
class TriggerTest : public REAL_ENTITY_TEST<&TRIGGER::GetClassDescriptor> {
 protected:
  // A trigger node at the origin with a cube of half size 10.
  NODE* NewTriggerNode(TRIGGER** trigger) {
    // NewRealNode fills in *trigger, so the volume can be added only after it.
    NODE* node = NewRealNode<TRIGGER>(trigger);
    (*trigger)->AddVolumeDefault(Cube(VECTOR(0, 0, 0), 10.0f));
    return node;
  }
};

// Each step feeds one box and heading to UpdateObjectState and compares the returned code and the
// state kept under the key. Codes 1 and 2 are for staying inside, 3 and 4 for entering, 5 and 6
// for turning, 7 and 8 for leaving; in each pair the odd code belongs to facing, the even one to
// not facing.
TEST_F(TriggerTest, EventCodesFollowTheObjectsSteps) {
  // Facing means a heading opposite the trigger's direction (0 here).
  constexpr float FACING = PI_F;
  constexpr float AWAY = 0.0f;
  struct STEP {
    bool inside;
    float heading;
    int32_t code;
    int32_t state;  // afterwards: 0 no entry, 1 facing, 2 not facing
  };
  struct CASE {
    const char* name;
    std::vector<STEP> steps;
  };
  // The steps of a case build on each other, as a code depends on the state the step before left:
  // the same box and heading give 3 on entering and 1 on the next step.
  const CASE cases[] = {
      {"never inside", {{false, FACING, 0, 0}, {false, AWAY, 0, 0}}},
      {"entered facing, turned away, left",
       {{true, FACING, 3, 1}, {true, FACING, 1, 1}, {true, AWAY, 6, 2}, {false, AWAY, 8, 0}}},
      {"entered not facing, turned towards, left",
       {{true, AWAY, 4, 2}, {true, AWAY, 2, 2}, {true, FACING, 5, 1}, {false, FACING, 7, 0}}},
      {"left and came back", {{true, AWAY, 4, 2}, {false, AWAY, 8, 0}, {true, FACING, 3, 1}}},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    TRIGGER* trigger = nullptr;
    // A fresh trigger for each case, so that no state of the case before remains under the key.
    NODE* node = NewTriggerNode(&trigger);
    // The angle is left at 0. Heading pi is then exactly opposite and within 0.5, while heading 0
    // is pi away from the opposite direction.
    trigger->SetAngleTolerance(0.5f);
    for (const STEP& step : c.steps) {
      // The cube spans -10 to 10: the first box covers x from 1 to 3, the second x from 49 to 51.
      const KCORE::AABB box = step.inside ? BoxAt(2, 0, 0) : BoxAt(50, 0, 0);
      // The first argument is the key under which the trigger remembers this object between calls.
      EXPECT_EQ(trigger->UpdateObjectState(0x1234, *node, box, step.heading), step.code);
      EXPECT_EQ(trigger->GetObjectState(0x1234), step.state);
    }
    // Another key is unaffected.
    EXPECT_EQ(trigger->GetObjectState(0x9999), 0);
  }
}

TEST_F(TriggerTest, TheBoxTestMovesTheBoxByTheNodesPositionOnly) {
  TRIGGER* trigger = nullptr;
  NODE* node = NewTriggerNode(&trigger);
  node->SetLocalPosition(VECTOR(100, 0, 0));
  // The turn must have no effect on the box test; only the move to x = 100 may count, which puts
  // the cube at x from 90 to 110.
  node->RotateY(0.7f);
  EXPECT_TRUE(trigger->IntersectsBox(*node, BoxAt(105, 0, 0)));
  // This box would lie inside the cube if the node's position were ignored.
  EXPECT_FALSE(trigger->IntersectsBox(*node, BoxAt(5, 0, 0)));
  // The box is outside only when wholly in front of a plane: touching boxes
  // and boxes across a face meet the volume.
  EXPECT_TRUE(trigger->IntersectsBox(*node, KCORE::AABB(109, 0, 0, 130, 1, 1)));
  // The face stands at x = 110, so 111 is outside. Were the cube turned by 0.7 with the node, it
  // would reach about x = 113 along this axis and the box would meet it.
  EXPECT_FALSE(trigger->IntersectsBox(*node, KCORE::AABB(111, 0, 0, 130, 1, 1)));
  // The point test turns the volume with the node.
  node->SetLocalMatrix(MATRIX::IDENTITY);
  // The position is set after the matrix, because the matrix replaces the node's whole local
  // transform. The cube now spans z from 90 to 110.
  node->SetLocalPosition(VECTOR(0, 0, 100));
  EXPECT_TRUE(trigger->ContainsPoint(VECTOR(0, 0, 95), *node));
  // In the volume's own space z = 5 would be inside; in the world it is 85 short of the cube.
  EXPECT_FALSE(trigger->ContainsPoint(VECTOR(0, 0, 5), *node));
  trigger->ClearVolumes();
  EXPECT_FALSE(trigger->ContainsPoint(VECTOR(0, 0, 100), *node));
  // With no volume left nothing can be entered, although the box sits on the node and the heading
  // is opposite.
  EXPECT_EQ(trigger->UpdateObjectState(1, *node, BoxAt(0, 0, 100), PI_F), 0);
}

TEST_F(TriggerTest, AngleTestAndItsToleranceExtremes) {
  struct CASE {
    float a, b, tolerance;
    bool facing;
  };
  // The tolerance 6.2731855 is 0.01 below a full turn. With tolerance 0 even an exactly opposite
  // heading fails, because the comparison is strict; for the same reason two equal headings, pi
  // from the opposite direction, fail at a tolerance of pi. For 6.0 and 2.8584073 the difference
  // is 3.1415927, hence exactly opposite.
  const CASE cases[] = {
      // Every heading faces at 6.2731855 and above, none at 0.
      {0.0f, 0.0f, 6.2731855f, true},
      {1.0f, 4.1415927f, 6.2731855f, true},
      {2.5f, -3.0f, 7.0f, true},
      {0.0f, PI_F, 0.0f, false},
      {1.0f, 1.0f + PI_F, 0.0f, false},
      // Otherwise strictly within the tolerance of the opposite direction,
      // wrapped to (-pi, pi].
      {0.0f, PI_F + 0.2f, 0.25f, true},
      {0.0f, PI_F - 0.2f, 0.25f, true},
      {0.0f, PI_F + 0.3f, 0.25f, false},
      {0.0f, -PI_F + 0.1f, 0.25f, true},
      {6.0f, 2.8584073f, 0.1f, true},
      {0.0f, 0.0f, 3.1415927f, false},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " " << c.b << " " << c.tolerance);
    EXPECT_EQ(TRIGGER::AngleWithinTolerance(c.a, c.b, c.tolerance), c.facing);
  }
  // A chunk stores the tolerance as read: 6.2731855 makes any heading face.
  TRIGGER* trigger = nullptr;
  NODE* node = NewTriggerNode(&trigger);
  // The tolerance has to come from a chunk here, since SetAngleTolerance would cut it down to pi.
  ASSERT_TRUE(ReadFromBytes(TriggerChunk(2, 0.0f, 6.2731855f, 1, {Cube(VECTOR(0, 0, 0), 10)}),
                            [&](KCORE::IO_STREAM& s) { return trigger->ReadBody(s, 2); }));
  EXPECT_EQ(trigger->GetAngleTolerance(), 6.2731855f);
  // Heading 0 equals the trigger's own angle, the worst case for facing. With the tolerance
  // clamped to pi the object would enter as not facing.
  EXPECT_EQ(trigger->UpdateObjectState(7, *node, BoxAt(0, 0, 0), 0.0f), TRIGGER::EVENT_ENTERED_FACING);
}

TEST_F(TriggerTest, SettersWrapTheAngleAndClampTheTolerance) {
  TRIGGER* trigger = NewReal<TRIGGER>();
  struct CASE {
    float in, angle;
  };
  // SetAngle brings the angle into one turn from 0: -1 becomes about 5.283, 7 becomes about 0.717,
  // and a whole negative turn becomes 0 rather than 6.2831855.
  for (const CASE& c : {CASE{-1.0f, 6.2831855f - 1.0f}, CASE{7.0f, 7.0f - 6.2831855f}, CASE{1.5f, 1.5f},
                        CASE{0.0f, 0.0f}, CASE{-6.2831855f, 0.0f}}) {
    trigger->SetAngle(c.in);
    EXPECT_FLOAT_EQ(trigger->GetAngle(), c.angle) << c.in;
    EXPECT_GE(trigger->GetAngle(), 0.0f);
  }
  // In this loop the second member of CASE holds the expected tolerance. The setter clamps to the
  // range 0 to pi, so values compare exactly, without the rounding that wrapping brings.
  for (const CASE& c : {CASE{4.0f, PI_F}, CASE{-0.5f, 0.0f}, CASE{1.0f, 1.0f}}) {
    trigger->SetAngleTolerance(c.in);
    EXPECT_EQ(trigger->GetAngleTolerance(), c.angle) << c.in;
  }
}

TEST_F(TriggerTest, VolumesColoursAndCheckedIndices) {
  TRIGGER* trigger = nullptr;
  NODE* node = NewTriggerNode(&trigger);
  // Volume 0 has the default colour, which changes on display with the trigger's state; volume 1
  // has a colour of its own.
  trigger->AddVolume(Cube(VECTOR(50, 0, 0), 5), COLOR(0xFF00FF00u));
  ASSERT_EQ(trigger->GetVolumeCount(), 2);
  // Active and empty: the default colour shows yellow; occupied: blue;
  // inactive: the colour itself. A colour of its own always shows.
  EXPECT_EQ(trigger->GetVolumeDisplayColor(0).value, 0xFFFFFF00u);
  EXPECT_EQ(trigger->GetVolumeDisplayColor(1).value, 0xFF00FF00u);
  // One object inside is enough to count as occupied; heading 0 makes it a not facing one, which
  // does not matter for the colour.
  trigger->UpdateObjectState(3, *node, BoxAt(0, 0, 0), 0.0f);
  EXPECT_EQ(trigger->GetVolumeDisplayColor(0).value, 0xFF0000FFu);
  trigger->SetActive(false);
  // Switching the trigger off also forgets the objects it was tracking.
  EXPECT_EQ(trigger->GetObjectStateCount(), 0);
  EXPECT_EQ(trigger->GetVolumeDisplayColor(0).value, 0xFFFF0000u);

  // Indices out of range change nothing.
  for (int32_t bad : {-1, 2, 1000}) {
    // With two volumes, 2 is the first index past the end. Getters answer with null or the default
    // colour, setters with false.
    SCOPED_TRACE(bad);
    EXPECT_EQ(trigger->GetVolumeShape(bad), nullptr);
    EXPECT_FALSE(trigger->SetVolumeShape(bad, Cube(VECTOR(0, 0, 0), 1)));
    EXPECT_FALSE(trigger->SetVolumeValue(bad, COLOR(1u)));
    EXPECT_EQ(trigger->GetVolumeDisplayColor(bad).value, 0xFFFF0000u);
    trigger->RemoveVolume(bad);
    EXPECT_EQ(trigger->GetVolumeCount(), 2);
  }
  EXPECT_TRUE(trigger->SetVolumeValue(1, COLOR(0xFF123456u)));
  EXPECT_EQ(trigger->GetVolumeDisplayColor(1).value, 0xFF123456u);
  // The odd start value shows whether the call writes its result.
  VECTOR centre(9, 9, 9);
  ASSERT_TRUE(trigger->GetVolumesCenter(centre));
  // The mean of the two centres 0 and 50. The middle of the whole extent, from -10 to 55, would be
  // 22.5.
  EXPECT_NEAR(centre.x, 25.0f, 1e-4f);
  EXPECT_NEAR(centre.y, 0.0f, 1e-4f);
  trigger->RemoveVolume(0);
  ASSERT_EQ(trigger->GetVolumeCount(), 1);
  // The remaining volume moves down to index 0 and brings its colour with it.
  EXPECT_EQ(trigger->GetVolumeDisplayColor(0).value, 0xFF123456u);
  KCORE::OBB box;
  box.Set(VECTOR(0, 0, 0), VECTOR(1, 0, 0), VECTOR(0, 1, 0), VECTOR(0, 0, 1), 1, 2, 3);
  // This replaces the whole list. The half sizes 1, 2 and 3 differ, so the two point checks also
  // tell the axes apart: y = 1.5 is within 2, y = 2.5 is not.
  trigger->SetSingleVolume(box);
  ASSERT_EQ(trigger->GetVolumeCount(), 1);
  EXPECT_TRUE(trigger->GetVolumeShape(0)->IsPointInside(VECTOR(0.5f, 1.5f, 2.5f)));
  EXPECT_FALSE(trigger->GetVolumeShape(0)->IsPointInside(VECTOR(0.5f, 2.5f, 0)));
  trigger->ClearVolumes();
  centre = VECTOR(9, 9, 9);
  EXPECT_FALSE(trigger->GetVolumesCenter(centre));
  // When there is no volume the caller's vector stays untouched.
  EXPECT_EQ(centre.x, 9.0f);
}

TEST_F(TriggerTest, ChunkVersionsAndRefusals) {
  TRIGGER* trigger = NewReal<TRIGGER>();
  // Switched off beforehand, so that a version 1 chunk, which has no active byte, can be seen to
  // leave the flag alone.
  trigger->SetActive(false);
  const std::vector<HEXAHEDRON> cubes = {Cube(VECTOR(0, 0, 0), 1), Cube(VECTOR(10, 0, 0), 1)};
  // Version 1 keeps the active flag; the angle is stored as read.
  ASSERT_TRUE(ReadFromBytes(TriggerChunk(1, 9.0f, 5.0f, 0, cubes),
                            [&](KCORE::IO_STREAM& s) { return trigger->ReadBody(s, 1); }));
  EXPECT_FALSE(trigger->IsActive());
  // Reading does not wrap the angle as SetAngle does: 9 is more than a full turn and stays 9.
  EXPECT_EQ(trigger->GetAngle(), 9.0f);
  EXPECT_EQ(trigger->GetVolumeCount(), 2);
  EXPECT_EQ(trigger->GetVolumeDisplayColor(1).value, 0xFFFF0000u);
  // The sphere holds every corner.
  EXPECT_NEAR(trigger->GetBoundingSphere().GetCenter().x, 5.0f, 1e-4f);
  // The corners reach from x = -1 to 11 and to 1 in y and z. From the centre x = 5 the farthest
  // lies at (6, 1, 1), and its distance is the root of 38, about 6.164.
  EXPECT_NEAR(trigger->GetBoundingSphere().GetRadius(), std::sqrt(36.0f + 2.0f), 1e-3f);
  ASSERT_TRUE(ReadFromBytes(TriggerChunk(2, 1.0f, 0.5f, 1, {cubes[0]}),
                            [&](KCORE::IO_STREAM& s) { return trigger->ReadBody(s, 2); }));
  EXPECT_TRUE(trigger->IsActive());
  EXPECT_EQ(trigger->GetVolumeCount(), 1);
  // Only a byte of 1 reads as true.
  ASSERT_TRUE(ReadFromBytes(TriggerChunk(2, 1.0f, 0.5f, 2, {}),
                            [&](KCORE::IO_STREAM& s) { return trigger->ReadBody(s, 2); }));
  // The flag was true before this read, so the byte 2 really sets it to false and does not merely
  // leave it.
  EXPECT_FALSE(trigger->IsActive());
  EXPECT_EQ(trigger->GetVolumeCount(), 0);

  // Refused whole, nothing changed: cut short anywhere, counts the bytes
  // cannot hold, negative counts.
  ASSERT_TRUE(ReadFromBytes(TriggerChunk(2, 1.0f, 0.5f, 1, cubes),
                            [&](KCORE::IO_STREAM& s) { return trigger->ReadBody(s, 2); }));
  // Angle, tolerance and active byte all differ from what the trigger now holds, so a read that
  // took over part of a refused chunk would show in the checks after the loops.
  const std::vector<uint8_t> whole = TriggerChunk(2, 2.0f, 0.25f, 0, cubes);
  // The sizes end the data before anything, before the active byte, inside the count (bytes 9 to
  // 12), one byte early and 96 bytes early.
  for (size_t size : {size_t(0), size_t(8), size_t(12), whole.size() - 1, whole.size() - 96}) {
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_FALSE(ReadFromBytes(cut, [&](KCORE::IO_STREAM& s) { return trigger->ReadBody(s, 2); })) << size;
  }
  for (int32_t count : {-1, 3, 0x7FFFFFFF}) {
    std::vector<uint8_t> bad = whole;
    // Offset 9 is the count in version 2: two floats of 4 bytes and the active byte come before
    // it. The body holds two cubes, so 3 is the smallest count that is too large.
    std::memcpy(bad.data() + 9, &count, 4);
    EXPECT_FALSE(ReadFromBytes(bad, [&](KCORE::IO_STREAM& s) { return trigger->ReadBody(s, 2); })) << count;
  }
  EXPECT_EQ(trigger->GetVolumeCount(), 2);
  EXPECT_EQ(trigger->GetAngle(), 1.0f);
  EXPECT_TRUE(trigger->IsActive());

  // What is written reads back the same.
  KCORE::MEM_STREAM out(0);
  trigger->WriteBody(out);
  std::vector<uint8_t> written(out.GetBuffer(), out.GetBuffer() + out.GetSize());
  TRIGGER* copy = NewReal<TRIGGER>();
  // The written body is read as version 2, so WriteBody has to include the active byte.
  ASSERT_TRUE(ReadFromBytes(written, [&](KCORE::IO_STREAM& s) { return copy->ReadBody(s, 2); }));
  EXPECT_EQ(copy->GetVolumeCount(), 2);
  EXPECT_EQ(copy->GetAngleTolerance(), 0.5f);
  EXPECT_TRUE(copy->GetVolumeShape(1)->IsPointInside(VECTOR(10, 0, 0)));
}

TEST_F(TriggerTest, AssignCopiesDisplayedColoursNotStates) {
  TRIGGER* source = nullptr;
  NODE* node = NewTriggerNode(&source);
  source->AddVolume(Cube(VECTOR(30, 0, 0), 1), COLOR(0xFF00FF00u));
  source->SetAngle(1.0f);
  source->SetAngleTolerance(0.3f);
  // An object inside makes the source show its default volume blue at the time of the copy.
  source->UpdateObjectState(5, *node, BoxAt(0, 0, 0), 0.0f);
  TRIGGER* target = NewReal<TRIGGER>();
  target->AddVolumeDefault(Cube(VECTOR(0, 0, 0), 1));
  // The source is active and the target is not, so the later check shows that Assign leaves the
  // target's own flag alone.
  target->SetActive(false);
  target->Assign(*source);
  EXPECT_EQ(target->GetAngle(), 1.0f);
  EXPECT_EQ(target->GetAngleTolerance(), 0.3f);
  // The target's earlier volume is replaced, not added to: 2 volumes, not 3.
  ASSERT_EQ(target->GetVolumeCount(), 2);
  // The occupied source showed its default volume blue: the copy holds blue.
  EXPECT_EQ(target->GetVolumeDisplayColor(0).value, 0xFF0000FFu);
  EXPECT_EQ(target->GetVolumeDisplayColor(1).value, 0xFF00FF00u);
  EXPECT_FALSE(target->IsActive());
  EXPECT_EQ(target->GetObjectStateCount(), 0);
}

// Every change of the volumes' shapes or count gives the trigger a stamp
// no trigger had before; what leaves the shapes as they are keeps it.
TEST_F(TriggerTest, EveryChangeOfTheVolumesGivesANewStamp) {
  TRIGGER* other = nullptr;
  NewTriggerNode(&other);
  TRIGGER* trigger = nullptr;
  NewTriggerNode(&trigger);
  // Collects the stamps of both triggers, so a new stamp must differ from the other trigger's too
  // and not only from the previous one.
  std::vector<uint64_t> seen = {other->GetVolumeStamp()};
  KCORE::OBB box;
  box.Set(VECTOR(0, 0, 0), VECTOR(1, 0, 0), VECTOR(0, 1, 0), VECTOR(0, 0, 1), 3, 3, 3);
  const std::vector<uint8_t> chunk = TriggerChunk(2, 0.5f, 0.25f, 1, {Cube(VECTOR(1, 2, 3), 4.0f)});
  // The steps run in this order on one trigger and rely on it: index 1 can be removed because a
  // volume was added first, and the colour is set on the one volume that the chunk left.
  // Transforming by the identity counts as a change although no corner moves.
  const struct {
    const char* name;
    bool changes;
    std::function<void()> step;
  } steps[] = {
      {"a volume added", true, [&] { trigger->AddVolumeDefault(Cube(VECTOR(30, 0, 0), 5.0f)); }},
      {"a shape set", true, [&] { trigger->SetVolumeShape(0, Cube(VECTOR(0, 0, 1), 10.0f)); }},
      {"a volume removed", true, [&] { trigger->RemoveVolume(1); }},
      {"the volumes transformed", true, [&] { trigger->TransformVolumes(MATRIX::IDENTITY); }},
      {"a single volume set", true, [&] { trigger->SetSingleVolume(box); }},
      {"the volumes cleared", true, [&] { trigger->ClearVolumes(); }},
      {"assigned", true, [&] { trigger->Assign(*other); }},
      {"read from a chunk", true,
       [&] { ASSERT_TRUE(ReadFromBytes(chunk, [&](KCORE::IO_STREAM& s) { return trigger->ReadBody(s, 2); })); }},
      {"a colour set", false, [&] { trigger->SetVolumeValue(0, COLOR(0xFF00FF00u)); }},
      {"every colour set", false, [&] { trigger->SetAllVolumeValues(COLOR(0xFF0000FFu)); }},
      {"angles set", false,
       [&] {
         trigger->SetAngle(1.0f);
         trigger->SetAngleTolerance(0.5f);
       }},
      {"a shape set at a bad index", false, [&] { trigger->SetVolumeShape(5, Cube(VECTOR(0, 0, 0), 1.0f)); }},
      {"a bad index removed", false, [&] { trigger->RemoveVolume(-1); }},
  };
  EXPECT_NE(trigger->GetVolumeStamp(), other->GetVolumeStamp()) << "two triggers";
  seen.push_back(trigger->GetVolumeStamp());
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    const uint64_t before = trigger->GetVolumeStamp();
    step.step();
    const uint64_t after = trigger->GetVolumeStamp();
    if (!step.changes) {
      // An unchanged stamp is already in the list, so such a step must skip the search below.
      EXPECT_EQ(after, before);
      continue;
    }
    // Assigning from the other trigger must not take over its stamp either, as that one was put in
    // the list at the start.
    EXPECT_EQ(std::find(seen.begin(), seen.end(), after), seen.end()) << "a stamp seen before";
    seen.push_back(after);
  }
}

TEST_F(TriggerTest, ScriptMethodSixteenColoursEveryVolume) {
  COM_INSTANCE self;
  TRIGGER* trigger = NewReal<TRIGGER>(&self);
  trigger->AddVolumeDefault(Cube(VECTOR(0, 0, 0), 1));
  trigger->AddVolumeDefault(Cube(VECTOR(5, 0, 0), 1));
  const uint32_t colour = 0x80102030u;
  // The method takes the object through its reference and the colour through a pointer to its 32
  // bits; the cast is there because the parameter is not const.
  TRIGGER::GetClassDescriptor()->CallMethod(16, &self, nullptr, const_cast<uint32_t*>(&colour));
  // The colour arrives whole, with its alpha of 0x80, and as a colour of its own it shows
  // unchanged.
  EXPECT_EQ(trigger->GetVolumeDisplayColor(0).value, colour);
  EXPECT_EQ(trigger->GetVolumeDisplayColor(1).value, colour);
  EXPECT_EQ(trigger->GetEntityType(), M3D::KIND_TRIGGER);
  EXPECT_FALSE(trigger->IsVisible(nullptr));
}

using TriggerImageTest = STORED_ENTITY_TEST<TriggerTest>;

TEST_F(TriggerImageTest, TriggersRoundTripThroughADatabank) {
  DATABANK_WRITER writer;
  {
    TRIGGER trigger(TRIGGER::GetClassDescriptor(), nullptr);
    ASSERT_TRUE(ReadFromBytes(TriggerChunk(2, 0.5f, 0.25f, 1, {Cube(VECTOR(0, 0, 0), 2), Cube(VECTOR(9, 0, 0), 1)}),
                              [&](KCORE::IO_STREAM& s) { return trigger.ReadBody(s, 2); }));
    // Colour and active flag are set after the read: the chunk holds no colours, and its active
    // byte would switch the trigger on again.
    trigger.SetVolumeValue(1, COLOR(0xFF00FF00u));
    trigger.SetActive(false);
    ASSERT_GE(writer.AddObject(TRIGGER::CLASS_ID, 71, &trigger), 0);
  }
  // The original trigger is gone by now, so the object returned here has its values from the
  // stored image.
  auto* trigger = StoreAndLoad<TRIGGER>(writer, 71);
  ASSERT_NE(trigger, nullptr);
  EXPECT_EQ(trigger->GetAngle(), 0.5f);
  EXPECT_EQ(trigger->GetAngleTolerance(), 0.25f);
  EXPECT_FALSE(trigger->IsActive());
  ASSERT_EQ(trigger->GetVolumeCount(), 2);
  // Volume 0 kept the default colour, shown as it is by an inactive trigger; volume 1 kept its
  // own.
  EXPECT_EQ(trigger->GetVolumeDisplayColor(0).value, 0xFFFF0000u);
  EXPECT_EQ(trigger->GetVolumeDisplayColor(1).value, 0xFF00FF00u);
  EXPECT_TRUE(trigger->GetVolumeShape(1)->IsPointInside(VECTOR(9.5f, 0, 0)));
  // The centre is the mean of the cubes' centres 0 and 9. The middle of the extent from -2 to 10
  // would be 4.
  EXPECT_NEAR(trigger->GetBoundingSphere().GetCenter().x, 4.5f, 1e-4f);
}

}  // namespace
}  // namespace VYN::TEST
