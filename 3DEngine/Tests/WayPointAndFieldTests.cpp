// Way points and their links, the force-field base's stream form and
// placement, and the perturbation field's forces drawn from the engine's
// generator; their stored images.
#include <cfloat>
#include <cmath>

#include "3DEngine/Tests/AnimationTestSupport.h"
#include "3DEngine/Sources/SceneGraph/Entities/BlendShape/BlendShape.h"
#include "3DEngine/Sources/SceneGraph/Entities/Camera/Camera.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/Mesh.h"
#include "KernelCom/Sources/ComBasis/ComId.h"
#include "KernelCore/Sources/Math/Sphere.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Random.h"

namespace VYN::TEST {
namespace {

using M3D::PERTURBATION_FIELD;
using M3D::WAY_POINT;
using M3D::WAY_POINT_LINK;

class WayPointTest : public AnimationTest {
 protected:
  // The global matrix is set directly, so the position is usable at once without attaching the
  // node to a graph or updating it.
  NODE* WayPointNode(float x, float y, float z) {
    NODE* node = NewNode();
    node->SetEntityReference(New(WAY_POINT::GetClassDescriptor()));
    node->SetGlobalMatrix(Translation(x, y, z));
    return node;
  }
};

// The expected values are squared, so no root is taken. For the link from (0,0,0) to (10,0,0), the
// point (5,3,0) projects to the middle and gives 3*3 = 9. Points beyond an end are measured to
// that end: (-2,0,0) gives 4, and (13,4,0) gives 3*3 + 4*4 = 25.
TEST_F(WayPointTest, LinkDistancesAreSquaredDistancesToTheSegment) {
  NODE* a = WayPointNode(0, 0, 0);
  NODE* b = WayPointNode(10, 0, 0);
  WAY_POINT_LINK link;
  link.from = Ref(a);
  link.to = Ref(b);
  const struct {
    VECTOR p;
    float expected;
  } cases[] = {{VECTOR(5, 3, 0), 9.0f},  {VECTOR(-2, 0, 0), 4.0f}, {VECTOR(13, 4, 0), 25.0f},
               {VECTOR(10, 0, 2), 4.0f}, {VECTOR(0, 0, 0), 0.0f}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(link.DistanceToPoint(c.p), c.expected) << c.p.x;
  EXPECT_EQ(link.GetFromWayPoint(), a->GetEntity());
  EXPECT_EQ(link.GetToWayPoint(), b->GetEntity());

  // Both ends lie at the origin, so the segment has no length to divide by when projecting. The
  // distance is then taken from the start: 3*3 + 4*4 = 25.
  WAY_POINT_LINK same;
  same.from = Ref(a);
  same.to = Ref(WayPointNode(0, 0, 0));
  EXPECT_FLOAT_EQ(same.DistanceToPoint(VECTOR(3, 4, 0)), 25.0f) << "t is 0 for a point link";

  // Only one end is set. FLT_MAX keeps such a link from winning a search for the smallest
  // distance, so callers need no separate test for it.
  WAY_POINT_LINK missing;
  missing.from = Ref(a);
  EXPECT_EQ(missing.DistanceToPoint(VECTOR(1, 1, 1)), FLT_MAX) << "a missing end is never the nearest";
  // The start node exists but its entity is not a way point, so the lookup has to answer null
  // instead of handing out an entity of the wrong type.
  WAY_POINT_LINK toMesh;
  toMesh.from = Ref(NewNode(2009));
  toMesh.to = Ref(b);
  EXPECT_EQ(toMesh.GetFromWayPoint(), nullptr);
  toMesh.ReleaseReferences();
  EXPECT_TRUE(toMesh.from.IsNull());
  EXPECT_TRUE(toMesh.to.IsNull());
}

TEST_F(WayPointTest, WayPointsAreNeverVisibleAndDropTheirLinks) {
  NODE* node = WayPointNode(0, 0, 0);
  auto* point = dynamic_cast<WAY_POINT*>(node->GetEntity());
  ASSERT_NE(point, nullptr);
  EXPECT_EQ(point->GetEntityType(), M3D::KIND_WAY_POINT);
  EXPECT_FALSE(point->IsVisible(nullptr));
  WAY_POINT_LINK link;
  // The link is a local variable and the list holds its bare address. Releasing may therefore only
  // empty the list; deleting the entries would free stack memory.
  point->GetLinks().push_back(&link);
  point->ReleaseReferences();
  EXPECT_TRUE(point->GetLinks().empty());
  // A second release finds an empty list and has to be harmless.
  point->ReleaseReferences();
  point->GetLinks().push_back(&link);
  // Links present before this call are dropped by it, so links must be added after references have
  // been instanced.
  point->InstanciateReferences(0);
  EXPECT_TRUE(point->GetLinks().empty()) << "links are not carried over a load";
}

class FieldTest : public AnimationTest {
 protected:
  // The cast gives null if the created object is of another type. The pointer is borrowed, and the
  // tests never delete it.
  PERTURBATION_FIELD* NewField() {
    return dynamic_cast<PERTURBATION_FIELD*>(New(PERTURBATION_FIELD::GetClassDescriptor()).GetCommunicatorConst());
  }
};

TEST_F(FieldTest, PerturbationForcesAreHorizontalOfHalfTheMagnitude) {
  PERTURBATION_FIELD* field = NewField();
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->GetEntityType(), M3D::KIND_PERTURBATION_FIELD);
  EXPECT_FLOAT_EQ(field->GetMagnitude(), 1.0f);
  // A fixed seed makes the twenty draws the same on every run, so the check that neighbouring
  // forces differ cannot fail by chance.
  VYN::srand(7);
  // The first force is compared with zero, which it cannot equal because its length is one half.
  VECTOR previous(0, 0, 0);
  for (int i = 0; i < 20; ++i) {
    VECTOR force;
    field->ForceAtPoint(VECTOR(0, 0, 0), force);
    EXPECT_NEAR(force.GetLength(), 0.5f, 1e-5f);
    EXPECT_EQ(force.y, 0.0f);
    EXPECT_FALSE(force.x == previous.x && force.z == previous.z) << "drawn anew at every query";
    previous = force;
  }
  // The first draw gives z, the second x.
  VYN::srand(3);
  // Each draw is mapped from 0..32767 to -1..1: 0 gives -1 and 32767 gives 1. The two draws stay
  // in separate statements because their order decides which axis gets which number.
  const float z = static_cast<float>(VYN::rand()) / 32767.0f * 2.0f - 1.0f;
  const float x = static_cast<float>(VYN::rand()) / 32767.0f * 2.0f - 1.0f;
  // Seeding again with the same value makes the field draw the very numbers computed above.
  VYN::srand(3);
  VECTOR force;
  field->ForceAtPoint(VECTOR(5, 5, 5), force);
  // Only the ratio is compared. Scaling to half the magnitude multiplies both components by the
  // same factor, which cancels out, so the test needs no copy of that step.
  EXPECT_NEAR(force.z / force.x, z / x, 1e-4f);

  // Magnitude 0 still has to give a finite vector of length 0, and magnitude 4 gives length 2.
  field->SetMagnitude(0.0f);
  field->ForceAtPoint(VECTOR(0, 0, 0), force);
  EXPECT_NEAR(force.GetLength(), 0.0f, 1e-6f);
  field->SetMagnitude(4.0f);
  field->ForceAtPoint(VECTOR(0, 0, 0), force);
  EXPECT_NEAR(force.GetLength(), 2.0f, 1e-5f);
}

TEST_F(FieldTest, StreamFormPlacementAndRefusals) {
  PERTURBATION_FIELD* field = NewField();
  BYTES body;
  // In order, the body holds the magnitude 2, the direction (0,1,0), the shape kind 2, the
  // sphere's centre (0,0,0) and radius 3, and last the field kind 4.
  body.Float(2.0f).Float(0).Float(1).Float(0).Int(2).Float(0).Float(0).Float(0).Float(3).Int(4);
  ASSERT_TRUE(ReadFromBytes(body, [&](KCORE::IO_STREAM& s) { return field->ReadBody(s); }));
  EXPECT_FLOAT_EQ(field->GetMagnitude(), 2.0f);
  EXPECT_FLOAT_EQ(field->GetDirection().y, 1.0f);
  EXPECT_EQ(field->GetShapeKind(), 2);
  EXPECT_EQ(field->GetFieldKind(), 4);
  // The origin is the centre of the sphere just read, yet it does not count as inside: containment
  // is tested against the placed sphere, which exists only after Place.
  EXPECT_FALSE(field->ContainsPoint(VECTOR(0, 0, 0))) << "not placed yet";
  // Placing moves the centre to (10,0,0) with radius 3. The point at x = 12 is 2 away and inside;
  // the one at x = 14 is 4 away and outside.
  field->Place(Translation(10, 0, 0));
  EXPECT_TRUE(field->IsPlaced());
  EXPECT_TRUE(field->ContainsPoint(VECTOR(12, 0, 0)));
  EXPECT_FALSE(field->ContainsPoint(VECTOR(14, 0, 0)));

  PERTURBATION_FIELD* cut = NewField();
  std::vector<uint8_t> shortBody = body.Get();
  // Six bytes less removes the field kind and part of the radius, so the read fails after the
  // magnitude has already gone by. The field must still show its default magnitude of 1 and no
  // shape, which means that a failed read leaves no half-read values behind.
  shortBody.resize(shortBody.size() - 6);
  EXPECT_FALSE(ReadFromBytes(shortBody, [&](KCORE::IO_STREAM& s) { return cut->ReadBody(s); }));
  EXPECT_FLOAT_EQ(cut->GetMagnitude(), 1.0f);
  EXPECT_EQ(cut->GetShape(), nullptr);
  BYTES noShape;
  // Shape kind 7 has no sphere data after it, so the field kind -1 follows directly. The object
  // that refused the cut body is used again and must accept this one.
  noShape.Float(1).Float(1).Float(0).Float(0).Int(7).Int(-1);
  ASSERT_TRUE(ReadFromBytes(noShape, [&](KCORE::IO_STREAM& s) { return cut->ReadBody(s); }));
  EXPECT_EQ(cut->GetShapeKind(), 7) << "another kind is kept as read, with no shape";
  // Placing a field without a shape is allowed, and such a field contains no point.
  cut->Place(MATRIX::IDENTITY);
  EXPECT_FALSE(cut->ContainsPoint(VECTOR(0, 0, 0)));
}

// The kinds that take a per-frame update answer so, and a node holding one
// marks the nodes above it (flag 0x20000).
TEST_F(WayPointTest, MeshesBlendShapesSkeletonsAndFieldsNeedUpdates) {
  M3D::MESH mesh(M3D::MESH::GetClassDescriptor(), nullptr);
  M3D::BLEND_SHAPE blendShape(M3D::BLEND_SHAPE::GetClassDescriptor(), nullptr);
  M3D::SKELETON skeleton(M3D::SKELETON::GetClassDescriptor(), nullptr);
  PERTURBATION_FIELD field(PERTURBATION_FIELD::GetClassDescriptor(), nullptr);
  M3D::CAMERA camera(M3D::CAMERA::GetClassDescriptor(), nullptr);
  WAY_POINT point(WAY_POINT::GetClassDescriptor(), nullptr);
  const struct {
    const char* kind;
    ENTITY_ABC* entity;
    bool needsUpdate;
  } cases[] = {{"mesh", &mesh, true},     {"blend shape", &blendShape, true}, {"skeleton", &skeleton, true},
               {"field", &field, true},   {"camera", &camera, false},         {"way point", &point, false}};
  for (const auto& c : cases) EXPECT_EQ(c.entity->NeedsUpdate(), c.needsUpdate) << c.kind;

  // One kind that needs updates and one that does not are tried, so the flag on the root must
  // follow the entity's answer and not the mere presence of a child.
  for (KCOM::COMMUNICATOR_DESCRIPTOR* kind : {M3D::SKELETON::GetClassDescriptor(), WAY_POINT::GetClassDescriptor()}) {
    NODE* root = NewNode();
    NODE* child = NewNode();
    // The entity is set before the node is attached, so attaching alone has to carry the mark up
    // to the root.
    child->SetEntityReference(New(kind));
    ASSERT_TRUE(root->AttachChild(Ref(child), false));
    EXPECT_EQ(root->HasFlag(NODE::FLAG_UPDATE_BELOW), kind == M3D::SKELETON::GetClassDescriptor());
  }
}

using FieldImageTest = DATABANK_FIXTURE<AnimationTest>;

TEST_F(FieldImageTest, WayPointsAndPerturbationFieldsRoundTripThroughADatabank) {
  DATABANK_WRITER writer;
  {
    WAY_POINT point(WAY_POINT::GetClassDescriptor(), nullptr);
    point.SetRadius(3.5f);
    WAY_POINT_LINK link;
    // The link is in the list while the image is written, so the empty list found after loading
    // shows that links are not restored.
    point.GetLinks().push_back(&link);
    ASSERT_GE(writer.AddObject(WAY_POINT::CLASS_ID, 91, &point), 0);
    // The link is declared after the point and so is destroyed before it. Clearing the list keeps
    // the point from holding a dangling address by then.
    point.GetLinks().clear();

    PERTURBATION_FIELD field(PERTURBATION_FIELD::GetClassDescriptor(), nullptr);
    field.SetMagnitude(6.0f);
    field.SetFieldKind(2);
    field.SetSphereShape(KCORE::SPHERE(VECTOR(1, 2, 3), 4));
    field.Place(Translation(10, 0, 0));
    // The field is written disabled on purpose; otherwise the later check for an enabled field
    // would prove nothing.
    field.SetEnabled(false);
    ASSERT_GE(writer.AddObject(PERTURBATION_FIELD::CLASS_ID, 92, &field), 0);
  }
  // The originals are gone at the end of the block above, so the checks below can only see loaded
  // objects. These references name both objects before the bank is loaded and are cleared only
  // after the last check on them.
  COM_INSTANCE held[] = {COM_INSTANCE(Handle(WAY_POINT::CLASS_ID, 91)),
                         COM_INSTANCE(Handle(PERTURBATION_FIELD::CLASS_ID, 92))};
  writer.StoreIn(*m_database, 3);
  COM_INSTANCE bank(COM_ID(DATABANK_WRITER::DATA_BANK_CLASS, 3));
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);

  auto* point = Live<WAY_POINT>(WAY_POINT::CLASS_ID, 91);
  ASSERT_NE(point, nullptr);
  EXPECT_FLOAT_EQ(point->GetRadius(), 3.5f);
  EXPECT_TRUE(point->GetLinks().empty());

  auto* field = Live<PERTURBATION_FIELD>(PERTURBATION_FIELD::CLASS_ID, 92);
  ASSERT_NE(field, nullptr);
  EXPECT_FLOAT_EQ(field->GetMagnitude(), 6.0f);
  EXPECT_EQ(field->GetFieldKind(), 2);
  EXPECT_TRUE(field->IsEnabled()) << "enabled again after a load";
  ASSERT_NE(field->GetShape(), nullptr);
  EXPECT_FLOAT_EQ(field->GetShape()->GetRadius(), 4.0f);
  // The sphere's centre (1,2,3) was moved by 10 along x before writing, so the tested point
  // (11,2,3) is the placed centre.
  EXPECT_TRUE(field->ContainsPoint(VECTOR(11, 2, 3))) << "the placed sphere came back";
  for (COM_INSTANCE& reference : held) reference.Clear();

  // The image sizes, 40 and 112 bytes, are pinned here. Adding, removing or resizing a stored
  // member changes them and fails this check.
  for (const auto& [id, size] : {std::pair{WAY_POINT::CLASS_ID, 40u}, std::pair{PERTURBATION_FIELD::CLASS_ID, 112u}}) {
    const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, id);
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->GetImageSize(), size);
  }
}

}  // namespace
}  // namespace VYN::TEST
