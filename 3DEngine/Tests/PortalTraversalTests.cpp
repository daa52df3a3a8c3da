// The view traversal through portals: records gathered, merged, ordered and
// counted against their pools; the portals' clip test; the twin and mirror
// views; the portal chunk body; rays through twin portals.
#include <cmath>
#include <string>

#include "3DEngine/Sources/Display/SortedPortalZone.h"
#include "3DEngine/Sources/SceneGraph/Entities/Camera/Camera.h"
#include "3DEngine/Sources/SceneGraph/Entities/Portal/MirrorPortal.h"
#include "3DEngine/Sources/SceneGraph/Entities/Portal/TwinPortal.h"
#include "3DEngine/Tests/SceneTestSupport.h"
#include "KernelCore/Sources/Math/BvFactory.h"
#include "KernelCore/Sources/Math/Frustrum.h"
#include "KernelCore/Sources/Math/Hexahedron.h"
#include "KernelCore/Sources/Math/Obr.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "3DEngine/Sources/SceneGraph/Material/MaterialAbc.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCore/Sources/Display/GeometryAbc.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/RenderStateCache.h"
#include "TestKit/Sources/DatabankWriter.h"
#include "TestKit/Sources/RenderTestContext.h"
#include "TestKit/Sources/PortalChunkWriter.h"
#include "TestKit/Sources/ViewTraversal.h"

namespace VYN::TEST {
namespace {

using M3D::CAMERA;
using M3D::MIRROR_PORTAL;
using M3D::PORTAL_ABC;
using M3D::SORTED_PORTAL_ZONE;
using M3D::TWIN_PORTAL;

// The half turn about Y placed at a point: a portal facing -Z.
MATRIX HalfTurnAt(float x, float y, float z) {
  // Two axes change sign, so this stays a rotation and is not a reflection: a point (x, y, z)
  // first goes to (-x, y, -z) and is then moved. TheTwinAndMirrorViews negates a single axis for
  // its reflected viewer, which is what tells the two kinds of matrix apart.
  MATRIX m = MATRIX::IDENTITY;
  m.m[0][0] = -1.0f;
  m.m[2][2] = -1.0f;
  m.SetTranslation(VECTOR(x, y, z));
  return m;
}

// Builds small scenes of zones joined by portals and runs the traversal over them from a chosen
// eye. SetUp registers the classes before it makes the camera and the scene; the helpers then
// attach zones and portals, and Traverse leaves the resulting record tree in m_root. The display
// manager is one shared instance, so whatever a test sets in it has to be undone by TearDown or by
// the test itself.
class PortalTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    // The classes have to be initialised and findable by class id before the first object of them
    // is made a few lines below. TearDown walks the same list to take the entries out again.
    for (KCOM::COMMUNICATOR_DESCRIPTOR* d : Descriptors()) {
      d->Init();
      KCOM::SetClassIdTableEntry(d);
    }
    m_manager = DISPLAY_MANAGER::GetInstance();
    // Portal views start switched on, as the traversal tests expect. Tests that want a portal
    // treated as an ordinary entity set the flags to 0 themselves.
    m_manager->SetCurrentViewportFlags(DISPLAY_MANAGER::VIEWPORT_PORTAL_VIEWS);
    m_camera = dynamic_cast<CAMERA*>(New(CAMERA::GetClassDescriptor()).GetCommunicatorConst());
    m_manager->SetCurrentCamera(m_camera);
    m_scene = NewNode(SCENE_GRAPH::CLASS_ID);
  }
  void TearDown() override {
    // The manager outlives the test, so its pointers to the culling volumes, the record and the
    // camera are dropped first, while the objects behind them still exist.
    m_manager->ClearCullingVolumes();
    m_manager->SetCurrentRecord(nullptr);
    m_manager->SetCurrentCamera(nullptr);
    // Releasing stays disabled while the held references and the class handles go, and is switched
    // back on before the base class tears down. The root record goes before the held objects
    // because its lists lead to records that belong to the portals' pools.
    SetComInstanceReleaseDisabled(true);
    m_root.reset();
    m_held.clear();
    for (KCOM::COMMUNICATOR_DESCRIPTOR* d : Descriptors()) {
      DropClassHandles(d);
      KCOM::ClearClassIdTableEntry(d);
    }
    SetComInstanceReleaseDisabled(false);
    SceneTest::TearDown();
  }
  // SetUp and TearDown share this list so that a class registered by the one is also unregistered
  // by the other. A further portal class used by these tests belongs here.
  static std::vector<KCOM::COMMUNICATOR_DESCRIPTOR*> Descriptors() {
    return {TWIN_PORTAL::GetClassDescriptor(), MIRROR_PORTAL::GetClassDescriptor(), CAMERA::GetClassDescriptor()};
  }

  NODE* NewZone() {
    // Zones are made with the same extent, so two of them overlap completely. What tells the hall
    // from the cellar is the node a portal hangs under, not where it stands, and this lets a
    // door's two sides share one point.
    NODE* zone = NewZoneNode(-1000.0f, 1000.0f);
    EXPECT_TRUE(m_scene->AttachChild(Ref(zone), false));
    return zone;
  }
  // A square opening of half size 1 with a box in its node's space.
  template <typename T>
  T* NewPortal(NODE* zone, const MATRIX& place, int32_t capacity, NODE** nodeOut, uint32_t flags = 0) {
    // The portal is reached through its entity reference, then given its flags, outline, volume
    // and pool before its node joins the zone. The opening lies in the node's z = 0 plane and
    // faces +Z when the matrix has no turn. The capacity is the number of records the portal can
    // hand out, so 0 makes a portal that is never crossed.
    NODE* node = NewNode();
    COM_INSTANCE entity = New(T::GetClassDescriptor());
    T* portal = dynamic_cast<T*>(entity.GetCommunicatorConst());
    portal->SetFlags(PORTAL_ABC::FLAG_AABB | PORTAL_ABC::FLAG_LOCAL_VOLUME | flags);
    portal->SetOutline({VECTOR(-1, -1, 0), VECTOR(1, -1, 0), VECTOR(1, 1, 0), VECTOR(-1, 1, 0)});
    // The box is 0.2 thick along z, so that the flat opening still has a volume to clip. The test
    // keeps no pointer to it and does not delete it.
    portal->SetBoundingVolume(new KCORE::AABB(-1.0f, -1.0f, -0.1f, 1.0f, 1.0f, 0.1f));
    portal->SetRecordCapacity(capacity);
    node->SetEntityReference(entity);
    node->SetLocalMatrix(place);
    EXPECT_TRUE(zone->AttachChild(Ref(node), false));
    // Callers that do not need the node pass null.
    if (nodeOut != nullptr) *nodeOut = node;
    return portal;
  }
  // A twin portal in `from` at `place` whose twin is a twin portal placed
  // at the same point facing the other way in `to`.
  TWIN_PORTAL* NewDoor(NODE* from, NODE* to, float x, float y, float z, int32_t capacity = 2, NODE** exitOut = nullptr) {
    // Only the entry gets a twin node, so the door leads one way: the exit has no twin and gives
    // no view back. As the exit is the entry turned by half a turn at the same point, the two half
    // turns of the crossing cancel and the viewer stays where it was. An eye at z = 10 looks on
    // from z = 10 in the next zone, which keeps the positions in these tests easy to follow.
    NODE* entry = nullptr;
    NODE* exit = nullptr;
    TWIN_PORTAL* door = NewPortal<TWIN_PORTAL>(from, Translation(x, y, z), capacity, &entry);
    NewPortal<TWIN_PORTAL>(to, HalfTurnAt(x, y, z), capacity, &exit);
    EXPECT_TRUE(door->SetTwinNode(Ref(exit)));
    if (exitOut != nullptr) *exitOut = exit;
    return door;
  }

  // The camera record filled as the viewport display fills it, and the
  // traversal run from the eye.
  SORTED_PORTAL_ZONE& Traverse(NODE* zone, const MATRIX& eye) {
    // The helper is handed the m_root pointer itself, so the root record it leaves there lives on
    // after the call. A test that traverses twice reads the first result before it starts the
    // second traversal.
    return TraverseFromEye(m_root, zone, eye, *m_camera, *m_manager);
  }
  // Counts the siblings of one list and does not go down into their children. A null head gives 0,
  // so an empty list needs no test of its own.
  static int32_t Count(const SORTED_PORTAL_ZONE* head) {
    int32_t n = 0;
    for (; head != nullptr; head = head->GetNext()) ++n;
    return n;
  }

  // The shared instance, not owned by the fixture.
  DISPLAY_MANAGER* m_manager = nullptr;
  // A plain pointer into an object made through New. The manager holds the same pointer until
  // TearDown sets it to null.
  CAMERA* m_camera = nullptr;
  NODE* m_scene = nullptr;
  // Owns the root record only; the records linked below it come from the pools of the portals.
  std::unique_ptr<SORTED_PORTAL_ZONE> m_root;
};

// Ten units in front of the z = 0 plane and looking along -Z, so a portal at z = 0 or below
// without a turn shows the eye its front, and one at z = 30 lies behind it.
const MATRIX kEye = Translation(0.0f, 0.0f, 10.0f);

// The simplest traversal: no portal is found, so each of the three child lists of the root stays
// null.
TEST_F(PortalTest, ACameraWhoseZoneHasNoPortalsGetsNoChildren) {
  NODE* hall = NewZone();
  SORTED_PORTAL_ZONE& root = Traverse(hall, kEye);
  EXPECT_EQ(root.GetTwins(), nullptr);
  EXPECT_EQ(root.GetSortedMirrors(), nullptr);
  EXPECT_EQ(root.GetFlaggedMirrors(), nullptr);
  // The culling lists and portal frustums are stacks in the shared manager. Anything left on them
  // would clip the next traversal, so both counts have to be back at zero.
  EXPECT_EQ(m_manager->GetCullingListCount(), 0) << "every push was popped";
  EXPECT_EQ(m_manager->GetPortalFrustumCount(), 0);
}

TEST_F(PortalTest, TwoTwinPortalsIntoOneZoneMakeOneRecordWithBothVolumes) {
  NODE* hall = NewZone();
  NODE* cellar = NewZone();
  // Two doors side by side at x = -2 and x = 2, both in view from the eye and both leading to the
  // cellar.
  TWIN_PORTAL* left = NewDoor(hall, cellar, -2.0f, 0.0f, 0.0f);
  TWIN_PORTAL* right = NewDoor(hall, cellar, 2.0f, 0.0f, 0.0f);
  SORTED_PORTAL_ZONE& root = Traverse(hall, kEye);
  ASSERT_EQ(Count(root.GetTwins()), 1);
  const SORTED_PORTAL_ZONE* record = root.GetTwins();
  EXPECT_EQ(record->GetZoneNode(), cellar);
  EXPECT_EQ(record->GetKind(), SORTED_PORTAL_ZONE::KIND_TWIN);
  EXPECT_EQ(record->GetEntryPortalCount(), 2);
  EXPECT_EQ(record->GetExitPortalCount(), 2);
  // The first record keeps its own clip volume and the merged one adds a single extra, so there is
  // one extra fewer than there are entry portals.
  ASSERT_EQ(record->GetExtraVolumeCount(), 1);
  // The pointers are compared: the record refers to the volume inside the right door's record and
  // has no copy. That is why the right door's record must stay taken, since giving it back would
  // let its volume be filled again while the merged record still uses it.
  EXPECT_EQ(record->GetExtraVolume(0), right->GetRecord(0)->GetClipVolume()) << "the later record's volume";
  EXPECT_EQ(record->GetParent(), &root);
  EXPECT_EQ(left->GetUsedRecordCount(), 1);
  EXPECT_EQ(right->GetUsedRecordCount(), 1) << "the merged record stays taken until the display gives it back";
}

TEST_F(PortalTest, AMergeBeyondFiveEntryPortalsLeavesTheRecordOnItsOwn) {
  NODE* hall = NewZone();
  NODE* cellar = NewZone();
  // Six doors at x = -2.5, -1.5 and so on up to 2.5. They stand at z = -10 and the eye at z = 20,
  // which is 30 units away, so that the whole row fits into the view.
  for (int32_t i = 0; i < 6; ++i) NewDoor(hall, cellar, -2.5f + float(i), 0.0f, -10.0f);
  SORTED_PORTAL_ZONE& root = Traverse(hall, Translation(0.0f, 0.0f, 20.0f));
  ASSERT_EQ(Count(root.GetTwins()), 2);
  // The first record is full with five entry portals: its own volume and four extras. The sixth
  // door finds no room and stays as a second record for the same zone, so one zone may appear
  // twice in a list of twins.
  EXPECT_EQ(root.GetTwins()->GetEntryPortalCount(), 5);
  EXPECT_EQ(root.GetTwins()->GetExtraVolumeCount(), 4);
  EXPECT_EQ(root.GetTwins()->GetNext()->GetEntryPortalCount(), 1) << "displayed on its own";
  EXPECT_EQ(root.GetTwins()->GetNext()->GetZoneNode(), cellar);
}

TEST_F(PortalTest, AChainLoopingBackIntoAZoneOnThePathWidensThatZonesRecord) {
  NODE* a = NewZone();
  NODE* b = NewZone();
  NODE* c = NewZone();
  // The three doors stand in a line along the view axis and leave the viewer in place, so the eye
  // at z = 10 looks through them one after the other: a to b at z = 0, b to c at z = -10, and c
  // back to b at z = -20.
  NewDoor(a, b, 0.0f, 0.0f, 0.0f);
  NewDoor(b, c, 0.0f, 0.0f, -10.0f);
  NewDoor(c, b, 0.0f, 0.0f, -20.0f);
  SORTED_PORTAL_ZONE& root = Traverse(a, kEye);
  ASSERT_EQ(Count(root.GetTwins()), 1);
  const SORTED_PORTAL_ZONE* inB = root.GetTwins();
  // The loop ends because b is already on the path from the root. The last door's record is merged
  // into b's existing one, two levels up, and c gets no child; a new child for b would start the
  // same chain over again.
  ASSERT_EQ(Count(inB->GetTwins()), 1);
  const SORTED_PORTAL_ZONE* inC = inB->GetTwins();
  EXPECT_EQ(inC->GetZoneNode(), c);
  EXPECT_EQ(inC->GetTwins(), nullptr) << "no new branch back into b";
  EXPECT_EQ(inB->GetEntryPortalCount(), 2) << "b's record took the loop's portal";
  EXPECT_EQ(inB->GetExtraVolumeCount(), 1);
}

TEST_F(PortalTest, ATwinBackIntoTheCamerasZoneIsSkippedExceptAfterAMirror) {
  NODE* hall = NewZone();
  // Seen from the eye, leading back into the hall.
  NewDoor(hall, hall, 3.0f, 0.0f, 0.0f);
  // The door is in view but leads to the zone the camera stands in, so no record is kept for it.
  SORTED_PORTAL_ZONE& plain = Traverse(hall, kEye);
  EXPECT_EQ(plain.GetTwins(), nullptr);

  // A mirror behind it: its reflection sees a door facing the reflected eye.
  NODE* mirrorNode = nullptr;
  // The mirror at z = -5 throws the eye from z = 10 to z = -20, looking along +Z: 2 * -5 - 10 =
  // -20.
  NewPortal<MIRROR_PORTAL>(hall, Translation(0.0f, 0.0f, -5.0f), 2, &mirrorNode);
  NODE* backNode = nullptr;
  // This door at z = -3 faces -Z. It turns its back to the camera at z = 10 and its front to the
  // reflected eye at z = -20, so it is the mirror's traversal that can cross it.
  TWIN_PORTAL* back = NewPortal<TWIN_PORTAL>(hall, HalfTurnAt(0.0f, 0.0f, -3.0f), 2, &backNode);
  NODE* backExit = nullptr;
  NewPortal<TWIN_PORTAL>(hall, Translation(0.0f, 0.0f, -3.0f), 2, &backExit);
  // The twin is set by hand because NewDoor places its entry facing +Z, the wrong way round for
  // the reflected eye.
  back->SetTwinNode(Ref(backExit));
  SORTED_PORTAL_ZONE& root = Traverse(hall, kEye);
  EXPECT_EQ(root.GetTwins(), nullptr) << "the camera's own gathering still skips it";
  // The mirror's record has the hall as its zone, since a mirror shows the zone it stands in.
  // Below it, the rule that skips twins into the camera's zone no longer holds, and the door gets
  // a record.
  ASSERT_EQ(Count(root.GetSortedMirrors()), 1);
  const SORTED_PORTAL_ZONE* mirror = root.GetSortedMirrors();
  EXPECT_EQ(mirror->GetZoneNode(), hall);
  ASSERT_NE(mirror->GetTwins(), nullptr) << "the mirror's traversal re-enters the camera's zone";
  EXPECT_EQ(mirror->GetTwins()->GetZoneNode(), hall);
}

TEST_F(PortalTest, MirrorsSortByPriorityThenFarthestFirstThenArrival) {
  NODE* hall = NewZone();
  // From the eye at z = 10 the distances are about 15.3 for the first mirror, 18.2 for the second
  // and the fourth, and 12 for the third. The third is the nearest of the four, so only its
  // priority can bring it to the front.
  struct MIRROR {
    float x, z;
    int32_t priority;
  } mirrors[] = {{-3.0f, -5.0f, 0}, {3.0f, -8.0f, 0}, {0.0f, -2.0f, 4}, {-3.0f, -8.0f, 0}};
  std::vector<NODE*> nodes;
  for (const MIRROR& m : mirrors) {
    NODE* node = nullptr;
    // Each mirror stands alone in the list although they all show the same zone: unlike twins into
    // one zone, mirrors are not merged, because each has a reflection of its own.
    NewPortal<MIRROR_PORTAL>(hall, Translation(m.x, 0.0f, m.z), 1, &node)->SetPriority(m.priority);
    nodes.push_back(node);
  }
  SORTED_PORTAL_ZONE& root = Traverse(hall, Translation(0.0f, 0.0f, 10.0f));
  // The records are turned back into the nodes of their entry portals so that the order can be
  // compared with the order of creation.
  std::vector<NODE*> order;
  for (const SORTED_PORTAL_ZONE* r = root.GetSortedMirrors(); r != nullptr; r = r->GetNext())
    order.push_back(r->GetEntryPortalNode(0));
  // Priority 4 first; then the two at equal distance in discovery order;
  // then the nearest.
  const float d13 = std::sqrt(9.0f + 18.0f * 18.0f);
  ASSERT_EQ(order.size(), 4u);
  EXPECT_EQ(order[0], nodes[2]);
  EXPECT_EQ(order[1], nodes[1]);
  EXPECT_EQ(order[2], nodes[3]);
  EXPECT_EQ(order[3], nodes[0]);
  // The second record is the second mirror, the first of the two at equal distance, so its
  // distance must match the one computed above.
  EXPECT_NEAR(root.GetSortedMirrors()->GetNext()->GetDistance(), d13, 1e-3f);
  for (const SORTED_PORTAL_ZONE* r = root.GetSortedMirrors(); r != nullptr; r = r->GetNext()) {
    EXPECT_EQ(r->GetKind(), SORTED_PORTAL_ZONE::KIND_MIRROR);
    // A mirror seen directly from the camera has level 0. The level grows with each mirror on the
    // path and is also what the mask passes are given to tell nested mirrors apart.
    EXPECT_EQ(r->GetMirrorLevel(), 0);
    EXPECT_EQ(r->GetCullMode(), 2) << "a reflection swaps the cull mode";
    // The traversal into a mirror needs a frustum of the reflected eye, which the record owns.
    EXPECT_NE(r->GetOwnedMirrorFrustum(), nullptr);
  }
}

TEST_F(PortalTest, AMirrorSeenInAMirrorHasLevelOne) {
  NODE* hall = NewZone();
  // The reflected eye stands at z = -20 looking along +Z, and so meets the front of the second
  // mirror at z = -2. The camera itself sees only that mirror's back, which is why the root has
  // one mirror and not two.
  NewPortal<MIRROR_PORTAL>(hall, Translation(0.0f, 0.0f, -5.0f), 2, nullptr);
  // Facing the reflected eye, between the eye and the first mirror.
  NewPortal<MIRROR_PORTAL>(hall, HalfTurnAt(0.0f, 0.0f, -2.0f), 1, nullptr);
  SORTED_PORTAL_ZONE& root = Traverse(hall, kEye);
  ASSERT_EQ(Count(root.GetSortedMirrors()), 1);
  const SORTED_PORTAL_ZONE* first = root.GetSortedMirrors();
  ASSERT_EQ(Count(first->GetSortedMirrors()), 1);
  EXPECT_EQ(first->GetSortedMirrors()->GetMirrorLevel(), 1);
  // One reflection turns the winding of the triangles round and a second turns it back, so level 1
  // has the cull mode of the unreflected view again.
  EXPECT_EQ(first->GetSortedMirrors()->GetCullMode(), 1) << "swapped twice";
}

TEST_F(PortalTest, FlaggedMirrorsStayWithTheCameraRecordAndAreDroppedElsewhere) {
  NODE* hall = NewZone();
  NODE* cellar = NewZone();
  // One flagged mirror stands in the camera's own zone and one behind a door, so the test can tell
  // keeping from dropping by the place alone.
  MIRROR_PORTAL* near = NewPortal<MIRROR_PORTAL>(hall, Translation(3.0f, 0.0f, -5.0f), 2, nullptr,
                                                 PORTAL_ABC::FLAG_DYNAMIC_REFLECTION);
  NewDoor(hall, cellar, -2.0f, 0.0f, 0.0f);
  // It stands where the door lets the eye see it. From x = 0 the opening between x = -3 and x =
  // -1, 10 units away, covers x = -6 to x = -2 at 20 units, and the mirror reaches from -3 to -1.
  // It is therefore in view and is dropped because of its flag, not because it was clipped.
  MIRROR_PORTAL* far = NewPortal<MIRROR_PORTAL>(cellar, Translation(-2.0f, 0.0f, -10.0f), 2, nullptr,
                                                PORTAL_ABC::FLAG_DYNAMIC_REFLECTION);
  SORTED_PORTAL_ZONE& root = Traverse(hall, kEye);
  ASSERT_EQ(Count(root.GetFlaggedMirrors()), 1);
  EXPECT_EQ(root.GetFlaggedMirrors()->GetEntryPortalEntity(0), near);
  EXPECT_EQ(root.GetSortedMirrors(), nullptr) << "a flagged mirror is not traversed";
  EXPECT_EQ(root.GetFlaggedMirrors()->GetTwins(), nullptr);
  ASSERT_EQ(Count(root.GetTwins()), 1);
  EXPECT_EQ(root.GetTwins()->GetFlaggedMirrors(), nullptr);
  EXPECT_EQ(root.GetTwins()->GetSortedMirrors(), nullptr);
  // A dropped record has to go back to the pool at once. Otherwise the mirror would lose one of
  // its crossings although nothing shows it.
  EXPECT_EQ(far->GetUsedRecordCount(), 0) << "dropped and given back";
}

TEST_F(PortalTest, APortalIsCrossedAtMostAsOftenAsItHasRecords) {
  // The path alternates between the two mirrors, starting with the front one, and ends when either
  // pool is empty. With capacity 1 the front mirror is crossed once and has no record for the
  // second time. With capacity 3 it is crossed twice, and then the other mirror's single record is
  // already in use. With capacity 0 it is not crossed at all.
  struct CASE {
    int32_t capacity;
    int32_t seen;
  } cases[] = {{0, 0}, {1, 1}, {3, 2}};
  for (const CASE& c : cases) {
    NODE* hall = NewZone();
    // Two mirrors facing each other: each sees the other again and again.
    MIRROR_PORTAL* front =
        NewPortal<MIRROR_PORTAL>(hall, Translation(0.0f, 0.0f, -5.0f), c.capacity, nullptr);
    NewPortal<MIRROR_PORTAL>(hall, HalfTurnAt(0.0f, 0.0f, 5.0f), 1, nullptr);
    // The eye stands between the mirrors and looks along -Z, so the front mirror is the first one
    // met; the other stands behind the eye and is seen only by reflection.
    Traverse(hall, Translation(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(front->GetUsedRecordCount(), c.seen) << "capacity " << c.capacity;
    EXPECT_LE(front->GetUsedRecordCount(), c.capacity);
  }
}

TEST_F(PortalTest, ASubtreesPortalsAreCollectedBelowOtherNodes) {
  NODE* hall = NewZone();
  NODE* holder = NewNode();
  ASSERT_TRUE(hall->AttachChild(Ref(holder), false));
  NODE* mirrorNode = nullptr;
  // The mirror hangs below a plain node and not directly below the zone, so finding it takes a
  // descent through that node.
  MIRROR_PORTAL* mirror = NewPortal<MIRROR_PORTAL>(holder, Translation(0.0f, 0.0f, -5.0f), 2, &mirrorNode);
  SORTED_PORTAL_ZONE root;
  root.SetZoneNode(hall);
  // The collection is called directly here, without Traverse, so the root record gets its zone and
  // its frustum by hand and is made current before the first call.
  FRUSTRUM view(1.0f, 1.0f, 100.0f, 1.0f);
  view.Transform(kEye, 0);
  root.GetDisplayParameters().GetFrustum().Assign(view);
  m_manager->SetCurrentRecord(&root);
  std::vector<SORTED_PORTAL_ZONE*> records;
  NODE* examined = nullptr;
  // The last argument limits how far down the nodes are searched. With 0 the mirror below the
  // holder is not reached; with 1 it is. The first call must leave the vector empty, because the
  // second appends to the same one.
  hall->CollectVisiblePortals(kEye, &examined, records, root.GetDisplayParameters(), &root, 0, false, 0);
  EXPECT_TRUE(records.empty()) << "depth 0";
  hall->CollectVisiblePortals(kEye, &examined, records, root.GetDisplayParameters(), &root, 0, false, 1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(examined, mirrorNode);
  EXPECT_EQ(records[0]->GetZoneNode(), hall) << "a mirror shows the zone that holds it";
  // The collected record is taken from the mirror's own pool, so the vector holds a pointer to it
  // and does not own it.
  EXPECT_EQ(mirror->GetUsedRecordCount(), 1);
}

// Calls ComputeView directly, with the viewer as the first matrix and the portal node's place as
// the second, and checks the viewer it writes into the record.
TEST_F(PortalTest, TheTwinAndMirrorViews) {
  SORTED_PORTAL_ZONE record;
  NODE* hall = NewZone();
  NODE* exit = nullptr;
  // The exit is moved to x = 10 but not turned, so the half turn of the crossing stays visible in
  // the result.
  NewPortal<TWIN_PORTAL>(hall, Translation(10.0f, 0.0f, 0.0f), 1, &exit);
  TWIN_PORTAL* twin = NewPortal<TWIN_PORTAL>(hall, MATRIX::IDENTITY, 1, nullptr);
  EXPECT_FALSE(twin->ComputeView(Translation(0, 0, 5), MATRIX::IDENTITY, &record)) << "no twin node";
  twin->SetTwinNode(Ref(exit));
  ASSERT_TRUE(twin->ComputeView(Translation(0, 0, 5), MATRIX::IDENTITY, &record));
  // The viewer stands 5 units in front of the entry. Crossing turns that offset from (0, 0, 5) to
  // (0, 0, -5), and the exit's place adds 10 along x: the viewer ends up at (10, 0, -5), turned
  // half round, behind the exit and looking out through it.
  ExpectMatrixNear(record.GetViewerMatrix(), HalfTurnAt(10.0f, 0.0f, -5.0f), 1e-5f, "through the twin");
  MATRIX product = MATRIX::IDENTITY;
  // The record carries the viewer's place and its inverse as two matrices. Their product shows
  // that they were written together and agree.
  product.SetMulAffine(record.GetViewerMatrix(), record.GetViewMatrix());
  ExpectMatrixNear(product, MATRIX::IDENTITY, 1e-5f, "the view is the inverse");

  MIRROR_PORTAL* mirror = NewPortal<MIRROR_PORTAL>(hall, MATRIX::IDENTITY, 1, nullptr);
  ASSERT_TRUE(mirror->ComputeView(Translation(1, 2, 3), MATRIX::IDENTITY, &record));
  // The mirror lies in the plane z = 0, so only z changes sign: the viewer at (1, 2, 3) goes to
  // (1, 2, -3) and its z axis is reversed.
  MATRIX reflected = Translation(1.0f, 2.0f, -3.0f);
  reflected.m[2][2] = -1.0f;
  ExpectMatrixNear(record.GetViewerMatrix(), reflected, 1e-5f, "in the mirror: looking along +Z");
}

// Calls the portal's Clip and IsVisible directly, without a traversal. Each test therefore has to
// supply what the traversal would: a current record in the manager, and a current node in the
// parameters.
class PortalClipTest : public PortalTest {
 protected:
  // The parameters a viewport at eye hands the portal on node: the eye's
  // frustum, the node current.
  static void AimFrom(const MATRIX& eye, NODE* node, VYN::DISPLAY_PARAMETERS& parameters) {
    FRUSTRUM view(1.0f, 1.0f, 100.0f, 1.0f);
    view.Transform(eye, 0);
    parameters.GetFrustum().Assign(view);
    parameters.SetPointer(VYN::DISPLAY_PARAMETERS::WORD_CURRENT_NODE, node);
  }
  // The portal's node at z, a mirror record current whose clip volume's
  // first plane is z = 0 (inside below), a wide portal frustum on top.
  bool ClipUnderMirror(float z) {
    NODE* hall = NewZone();
    NODE* node = nullptr;
    PORTAL_ABC* portal = NewPortal<MIRROR_PORTAL>(hall, Translation(0.0f, 0.0f, z), 1, &node);
    // This box replaces the thin one so that the rule about the centre is tested alone. At z = 1.5
    // the box reaches down to z = -0.5 and still overlaps the clip volume, so a test of the box
    // against the planes would let it through.
    portal->SetBoundingVolume(new KCORE::AABB(-2.0f, -2.0f, -2.0f, 2.0f, 2.0f, 2.0f));
    // A point is inside where a plane's value is not positive: the first plane keeps z at or below
    // 0 and the second keeps z at or above -100. The other four lie 100 units out along x and y,
    // far enough to have no say.
    m_volume.Set(PLANE(0, 0, 1, 0), PLANE(0, 0, -1, -100), PLANE(1, 0, 0, -100), PLANE(-1, 0, 0, -100),
                 PLANE(0, 1, 0, -100), PLANE(0, -1, 0, -100));
    // The kind makes the rule apply, as it concerns portals seen in a mirror. The record stays
    // current after the function returns, which is why it is a member: it still exists when
    // TearDown clears the manager's pointer.
    m_mirror.SetKind(SORTED_PORTAL_ZONE::KIND_MIRROR);
    m_manager->SetCurrentRecord(&m_mirror);
    // The number pushed, the number of volumes added and the number popped below have to agree, or
    // the shared stack is left out of balance.
    m_manager->PushCullingVolumes(1);
    m_manager->AddCullingVolume(&m_volume);
    FRUSTRUM wide(2.5f, 0.5f, 1000.0f, 1.0f);
    wide.Transform(Translation(0.0f, 0.0f, 50.0f), 0);
    // The frustum is passed by its address and is a local of this function, so it has to be popped
    // before the return.
    m_manager->PushPortalFrustum(&wide);
    VYN::DISPLAY_PARAMETERS parameters;
    parameters.SetPointer(VYN::DISPLAY_PARAMETERS::WORD_CURRENT_NODE, node);
    const bool passed = portal->Clip(parameters, true);
    m_manager->PopPortalFrustum();
    m_manager->PopCullingVolumes(1);
    return passed;
  }
  HEXAHEDRON m_volume;
  SORTED_PORTAL_ZONE m_mirror;
};

TEST_F(PortalClipTest, UnderAMirrorTheCentreMayLieAtMostOneUnitInFront) {
  // The centre is 1.5 units in front of the mirror's plane, beyond the limit of 1. At exactly 1.0
  // the portal still passes, so the limit itself is allowed.
  EXPECT_FALSE(ClipUnderMirror(1.5f));
  EXPECT_TRUE(ClipUnderMirror(1.0f));
  EXPECT_TRUE(ClipUnderMirror(-1.0f));
}

TEST_F(PortalClipTest, ADisabledPortalFailsEvenWithoutTestingAndKeepsItsInsideFlag) {
  NODE* hall = NewZone();
  NODE* node = nullptr;
  TWIN_PORTAL* portal = NewPortal<TWIN_PORTAL>(hall, MATRIX::IDENTITY, 1, &node);
  VYN::DISPLAY_PARAMETERS parameters;
  parameters.SetPointer(VYN::DISPLAY_PARAMETERS::WORD_CURRENT_NODE, node);
  // The flag is set by hand so that the test can see which of the two calls to Clip clears it.
  portal->SetFlags(portal->GetFlags() | PORTAL_ABC::FLAG_WHOLLY_INSIDE);
  const uint32_t args[1] = {1};
  // Method 18 takes its argument as a word: 1 disables the portal and 0 enables it again.
  portal->CallMethod(18, args);
  EXPECT_EQ(portal->GetFlags() & 0x12u, 0x12u) << "method 18 sets 0x10 and 0x2";
  // With false as the second argument Clip skips the volume test, but being disabled is checked
  // before that. It returns early, so the inside flag is left as it was.
  EXPECT_FALSE(portal->Clip(parameters, false));
  EXPECT_NE(portal->GetFlags() & PORTAL_ABC::FLAG_WHOLLY_INSIDE, 0u);
  const uint32_t off[1] = {0};
  portal->CallMethod(18, off);
  // Enabled and without testing, the portal passes. The inside flag has to go, since no test has
  // shown that the volume lies wholly inside.
  EXPECT_TRUE(portal->Clip(parameters, false));
  EXPECT_EQ(portal->GetFlags() & PORTAL_ABC::FLAG_WHOLLY_INSIDE, 0u) << "cleared without testing";
}

// A portal whose volume is in its node's space, far from the world's
// origin (which lies behind the eye): disabled, then enabled again, it is
// tested where its node is, as before. One whose volume was not in its
// node's space gets flag 0x2 while disabled only.
TEST_F(PortalClipTest, AnEnabledAgainPortalIsTestedWhereItWasBeforeTheDisabling) {
  NODE* hall = NewZone();
  NODE* node = nullptr;
  // The portal is 50 units in front of the eye at z = -250, while the origin lies 250 units behind
  // it. If the box were taken in world space it would sit at the origin and be rejected, so
  // passing shows that the node's place was used.
  TWIN_PORTAL* portal = NewPortal<TWIN_PORTAL>(hall, Translation(0.0f, 0.0f, -300.0f), 1, &node);
  SORTED_PORTAL_ZONE camera;
  m_manager->SetCurrentRecord(&camera);
  VYN::DISPLAY_PARAMETERS parameters;
  AimFrom(Translation(0.0f, 0.0f, -250.0f), node, parameters);
  // The flags before any disabling, against which each round is compared.
  const uint32_t flags = portal->GetFlags();
  ASSERT_NE(flags & PORTAL_ABC::FLAG_LOCAL_VOLUME, 0u);
  ASSERT_TRUE(portal->Clip(parameters, true));
  const uint32_t on[1] = {1}, off[1] = {0};
  // Disabling twice in a row must not take the already changed flags for the original ones, and a
  // second round shows that nothing is left over from the first.
  for (int32_t round = 0; round < 2; ++round) {
    portal->CallMethod(18, on);
    portal->CallMethod(18, on);
    EXPECT_FALSE(portal->Clip(parameters, true));
    portal->CallMethod(18, off);
    EXPECT_EQ(portal->GetFlags() & 0x12u, flags & 0x12u) << round;
    EXPECT_TRUE(portal->Clip(parameters, true)) << "tested at its node, not at the origin; round " << round;
  }

  // The same calls on a portal without the local volume flag. Here both bits have to disappear on
  // enabling, so the flags end up exactly as they were set.
  portal->SetFlags(PORTAL_ABC::FLAG_AABB);
  portal->CallMethod(18, on);
  EXPECT_EQ(portal->GetFlags() & 0x12u, 0x12u);
  portal->CallMethod(18, off);
  EXPECT_EQ(portal->GetFlags(), PORTAL_ABC::FLAG_AABB);
}

TEST_F(PortalClipTest, AMovedPortalIsCulledAtItsNewPlace) {
  NODE* hall = NewZone();
  NODE* node = nullptr;
  TWIN_PORTAL* portal = NewPortal<TWIN_PORTAL>(hall, MATRIX::IDENTITY, 1, &node);
  SORTED_PORTAL_ZONE camera;
  m_manager->SetCurrentRecord(&camera);
  VYN::DISPLAY_PARAMETERS parameters;
  AimFrom(kEye, node, parameters);
  // Seen from z = 10, the portal is first 10 units ahead, then 20 units behind, then 40 units
  // ahead. The portal is not told about the moves, so Clip has to take the node's current matrix
  // each time and may not rely on a volume placed earlier.
  EXPECT_TRUE(portal->Clip(parameters, true));
  node->SetLocalMatrix(Translation(0.0f, 0.0f, 30.0f));
  EXPECT_FALSE(portal->Clip(parameters, true)) << "behind the eye now";
  node->SetLocalMatrix(Translation(0.0f, 0.0f, -30.0f));
  EXPECT_TRUE(portal->Clip(parameters, true));
}

TEST_F(PortalClipTest, WithPortalViewsOnOnlyDynamicReflectionsAreSeenAsZoneContent) {
  NODE* hall = NewZone();
  NODE* node = nullptr;
  MIRROR_PORTAL* mirror = NewPortal<MIRROR_PORTAL>(hall, MATRIX::IDENTITY, 1, &node);
  SORTED_PORTAL_ZONE camera;
  m_manager->SetCurrentRecord(&camera);
  VYN::DISPLAY_PARAMETERS parameters;
  AimFrom(kEye, node, parameters);
  // The viewport flags decide who draws the mirror. With portal views on, an ordinary mirror is
  // left to the surface passes, and being visible here as well would have it drawn twice; one with
  // a dynamic reflection counts as content of its zone. The clip test applies in either case, as
  // the last step shows.
  m_manager->SetCurrentViewportFlags(0);
  EXPECT_TRUE(mirror->IsVisible(&parameters)) << "portal views off: an ordinary entity";
  m_manager->SetCurrentViewportFlags(DISPLAY_MANAGER::VIEWPORT_PORTAL_VIEWS);
  EXPECT_FALSE(mirror->IsVisible(&parameters)) << "the surface passes draw it";
  mirror->SetFlags(mirror->GetFlags() | PORTAL_ABC::FLAG_DYNAMIC_REFLECTION);
  EXPECT_TRUE(mirror->IsVisible(&parameters));
  node->SetLocalMatrix(Translation(0.0f, 0.0f, 30.0f));
  EXPECT_FALSE(mirror->IsVisible(&parameters)) << "still clipped";
}

// ---- the chunk body ----

class PortalChunkTest : public PortalTest {
 protected:
  // The stream wants memory it may write to, so it works on a copy. It is given the exact size, so
  // data cut short by a test ends where the vector ends.
  template <typename T>
  bool Read(T& portal, const std::vector<uint8_t>& bytes, int32_t version) {
    std::vector<uint8_t> copy = bytes;
    KCORE::MEM_STREAM in(copy.data(), static_cast<int32_t>(copy.size()));
    return portal.ReadChunkBody(in, version);
  }
  // A handle of an object stored in the test's database.
  COM_HANDLE* StoredHandle(int32_t classId, int32_t objectId) {
    // Gives only a handle and loads no object, which is enough for comparing the references a
    // portal has read.
    return m_database->CreateObjectHandle(classId, objectId, EmptyVynString(),
                                          KCOM::FindCommunicatorDescriptor(classId));
  }
  // A new portal without outline, volume or node, so that whatever it has afterwards came from the
  // chunk body.
  template <typename T>
  T* Fresh() {
    return dynamic_cast<T*>(New(T::GetClassDescriptor()).GetCommunicatorConst());
  }
};

TEST_F(PortalChunkTest, EveryVersionReadsItsFields) {
  // The tree reader is installed globally and not by the fixture, so the test removes it again at
  // the end.
  InstallPortalTree(true);
  COM_HANDLE* twinNode = StoredHandle(NODE::CLASS_ID, 77);
  COM_HANDLE* material = StoredHandle(2003, 5);
  // Priority comes in with version 8, the triangle tree with 11 and the source indices with 12;
  // the other fields checked here are in each version from 7 on. A field read in the wrong version
  // would shift what follows it, and the twin node at the end would come out wrong.
  for (int32_t version = 7; version <= 12; ++version) {
    PORTAL_CHUNK_DATA data = MakeSquarePortal(1.0f);
    data.priority = 7;
    data.recordCapacity = 3;
    data.farDepth = 250.0f;
    data.materialIds = {5};
    // No source object is named, though an index is stored. From version 12 on the index is still
    // read and kept.
    data.sourceClassId = -1;
    data.sourceIndices = {0};
    data.twinClassId = NODE::CLASS_ID;
    data.twinObjectId = 77;
    TWIN_PORTAL* twin = Fresh<TWIN_PORTAL>();
    ASSERT_TRUE(Read(*twin, PortalBodyBytes(data, version, true), version)) << version;
    EXPECT_EQ(twin->GetSurfaceCount(), 1);
    EXPECT_EQ(twin->GetPriority(), version >= 8 ? 7 : 0) << version;
    EXPECT_EQ(twin->GetRecordCapacity(), 3);
    EXPECT_FLOAT_EQ(twin->GetFarDepth(), 250.0f);
    EXPECT_EQ(twin->GetSurfaceMaterial(0).GetHandle(), material) << "version " << version;
    EXPECT_EQ(twin->GetOutlinePoints().size(), 4u);
    ASSERT_NE(twin->GetOutline(), nullptr);
    // The square has a half size of 1, so its area is 2 * 2 = 4.
    EXPECT_NEAR(twin->GetOutline()->GetArea(), 4.0f, 1e-3f);
    EXPECT_FLOAT_EQ(twin->GetPortalPlane().c, -1.0f);
    ASSERT_NE(twin->GetVolume(), nullptr) << "flag 0x1: a box";
    EXPECT_EQ(twin->GetTriangleTree() != nullptr, version >= 11) << version;
    EXPECT_EQ(twin->GetSourceIndices().size(), version >= 12 ? 1u : 0u) << version;
    EXPECT_EQ(twin->GetTwinNodeReference().GetHandle(), twinNode) << "it follows the body, version " << version;

    MIRROR_PORTAL* mirror = Fresh<MIRROR_PORTAL>();
    // Without flag 0x1 the body holds an oriented box, which the portal reports as its bounding
    // volume but not through GetVolume.
    data.flags = 0;
    ASSERT_TRUE(Read(*mirror, PortalBodyBytes(data, version, false), version)) << version;
    EXPECT_EQ(mirror->GetVolume(), nullptr) << "an OBB";
    ASSERT_NE(mirror->GetBoundingVolume(), nullptr);
    EXPECT_NE(mirror->GetDepthCopy(0), nullptr) << "one depth copy per surface";
  }
  InstallPortalTree(false);
}

TEST_F(PortalChunkTest, WithoutATreeReaderTheTreeIsPassedOver) {
  InstallPortalTree(false);
  COM_HANDLE* twinNode = StoredHandle(NODE::CLASS_ID, 78);
  PORTAL_CHUNK_DATA data = MakeSquarePortal(1.0f);
  data.twinClassId = NODE::CLASS_ID;
  data.twinObjectId = 78;
  TWIN_PORTAL* twin = Fresh<TWIN_PORTAL>();
  // Version 12 has the source indices and the twin node after the tree. With no reader the tree
  // must be skipped by its exact length, or the twin's handle would be read from the wrong place.
  ASSERT_TRUE(Read(*twin, PortalBodyBytes(data, 12, true), 12));
  EXPECT_EQ(twin->GetTriangleTree(), nullptr);
  EXPECT_EQ(twin->GetTwinNodeReference().GetHandle(), twinNode);
}

TEST_F(PortalChunkTest, BadCountsAndShortDataAreRefusedWhole) {
  // A case spoils the data in one of two ways: change edits the fields before they are written,
  // and cut takes bytes off the end afterwards. The version is chosen so that the cut falls into
  // the field the name mentions; in version 12, for example, the source indices come last in a
  // mirror's body, and 2 missing bytes are enough.
  struct CASE {
    const char* name;
    int32_t version;
    void (*change)(PORTAL_CHUNK_DATA&);
    size_t cut;
  } cases[] = {
      {"negative surface count", 10, [](PORTAL_CHUNK_DATA& d) { d.overrideCounts = true, d.surfaceCountOverride = -3, d.outlineCountOverride = 4; }, 0},
      {"surfaces beyond the chunk", 10, [](PORTAL_CHUNK_DATA& d) { d.overrideCounts = true, d.surfaceCountOverride = 40, d.outlineCountOverride = 4; }, 0},
      {"negative outline count", 9, [](PORTAL_CHUNK_DATA& d) { d.overrideCounts = true, d.surfaceCountOverride = 1, d.outlineCountOverride = -1; }, 0},
      {"outline beyond the chunk", 9, [](PORTAL_CHUNK_DATA& d) { d.overrideCounts = true, d.surfaceCountOverride = 1, d.outlineCountOverride = 1000; }, 0},
      {"negative record capacity", 8, [](PORTAL_CHUNK_DATA& d) { d.recordCapacity = -1; }, 0},
      {"record capacity beyond the limit", 8, [](PORTAL_CHUNK_DATA& d) { d.recordCapacity = 1 << 20; }, 0},
      {"truncated box", 7, [](PORTAL_CHUNK_DATA&) {}, 10},
      {"truncated tree", 11, [](PORTAL_CHUNK_DATA&) {}, 30},
      {"truncated source indices", 12, [](PORTAL_CHUNK_DATA&) {}, 2},
  };
  for (const CASE& c : cases) {
    PORTAL_CHUNK_DATA data = MakeSquarePortal(1.0f);
    c.change(data);
    std::vector<uint8_t> bytes = PortalBodyBytes(data, c.version, false);
    bytes.resize(bytes.size() - c.cut);
    MIRROR_PORTAL* mirror = Fresh<MIRROR_PORTAL>();
    // After a refusal nothing of the half-read body may remain. Surfaces, pool and volume are
    // checked because each is filled at a different stage of the reading.
    EXPECT_FALSE(Read(*mirror, bytes, c.version)) << c.name;
    EXPECT_EQ(mirror->GetSurfaceCount(), 0) << c.name;
    EXPECT_EQ(mirror->GetRecordCapacity(), 0) << c.name << ": never crossed";
    EXPECT_EQ(mirror->GetBoundingVolume(), nullptr) << c.name;
  }
  MIRROR_PORTAL* mirror = Fresh<MIRROR_PORTAL>();
  // The body is well formed here; it is the version below 7 that is refused.
  EXPECT_FALSE(Read(*mirror, PortalBodyBytes(MakeSquarePortal(1.0f), 6, false), 6)) << "version 6";
}

// A source whose geometries the surfaces are linked to.
class FAKE_SURFACE_SOURCE : public ENTITY_ABC, public M3D::PORTAL_SURFACE_SOURCE {
 public:
  using ENTITY_ABC::ENTITY_ABC;
  // With two geometries the valid indices are 0 and 1.
  int32_t GetSourceGeometryCount() const override { return 2; }
  // Only notes the pair, so a test can see which surface was linked to which geometry and how
  // often.
  void LinkSurface(KCORE::GEOMETRY_ABC& surface, int32_t index) override { links.emplace_back(&surface, index); }
  std::vector<std::pair<KCORE::GEOMETRY_ABC*, int32_t>> links;
};

// A twin portal whose source the test sets.
class SOURCED_TWIN : public TWIN_PORTAL {
 public:
  using TWIN_PORTAL::TWIN_PORTAL;
  // Writes the members directly and does not link anything; RebindSurfaces has to be called
  // afterwards. The index at position i belongs to surface i.
  void SetSource(const COM_INSTANCE& source, std::vector<int32_t> indices) {
    m_sourceObject = source;
    m_sourceIndices = std::move(indices);
  }
};

KCOM::COMMUNICATOR_DESCRIPTOR* SurfaceSourceDescriptor() {
  // The descriptor is built on the first call and kept. The construct function calls
  // SurfaceSourceDescriptor again, so it may run only once this static is complete; that is why
  // the test calls Init from outside.
  static KCOM::COMMUNICATOR_DESCRIPTOR s_descriptor(
      VYN_STRING(""), 2952, nullptr, static_cast<int32_t>(sizeof(FAKE_SURFACE_SOURCE)),
      [](KCOM::CLASS_DESCRIPTOR* descriptor) {
        descriptor->SetConstructDestruct(
            [](void* self, void*, void* arguments) {
              // Placement new: the memory comes from the caller, who knows its size from the
              // descriptor.
              new (self) FAKE_SURFACE_SOURCE(SurfaceSourceDescriptor(), static_cast<COM_HANDLE*>(arguments), 18);
              return 0;
            },
            [](void* self, void*, void*) {
              // The class has two bases, so the raw pointer is first taken as a COMMUNICATOR and
              // then cast down, which lets the compiler apply the right offset. The destructor is
              // called by hand because the memory is not freed here.
              static_cast<FAKE_SURFACE_SOURCE*>(static_cast<KCOM::COMMUNICATOR*>(self))->~FAKE_SURFACE_SOURCE();
              return 0;
            });
      },
      VYN_STRING(""), ENTITY_ABC::GetClassDescriptor());
  return &s_descriptor;
}

TEST_F(PortalChunkTest, SourceIndicesOutsideTheSourcesGeometriesAreNotLinked) {
  PORTAL_CHUNK_DATA data = MakeSquarePortal(1.0f);
  // Three copies of one quad, so that there is a surface for each of the three indices set below.
  data.surfaces = {data.surfaces[0], data.surfaces[0], data.surfaces[0]};
  SOURCED_TWIN twin(TWIN_PORTAL::GetClassDescriptor(), nullptr);
  ASSERT_TRUE(Read(twin, PortalBodyBytes(data, 10, true), 10));
  SurfaceSourceDescriptor()->Init();
  COM_INSTANCE reference = New(SurfaceSourceDescriptor());
  auto* source = dynamic_cast<FAKE_SURFACE_SOURCE*>(reference.GetCommunicatorConst());
  ASSERT_NE(source, nullptr);
  // Surface 0 gets index 1, the last valid one. Surface 1 gets 2, one past the end, and surface 2
  // gets -1, so both sides of the range are covered.
  twin.SetSource(reference, {1, 2, -1});
  twin.RebindSurfaces();
  ASSERT_EQ(source->links.size(), 1u) << "indices 2 and -1 lie outside two geometries";
  EXPECT_EQ(source->links[0].first, twin.GetSurface(0));
  EXPECT_EQ(source->links[0].second, 1);
  // The twin lets go of the source first. This class is not in Descriptors(), so TearDown would
  // not drop its handles, and the test does so itself with releasing disabled.
  twin.SetSource(COM_INSTANCE(), {});
  SetComInstanceReleaseDisabled(true);
  m_held.clear();
  reference.Clear();
  DropClassHandles(SurfaceSourceDescriptor());
  SetComInstanceReleaseDisabled(false);
}

// ---- stored images ----

using PortalImageTest = DATABANK_FIXTURE<PortalChunkTest>;

TEST_F(PortalImageTest, BothKindsRoundTripThroughADatabank) {
  // The handles are held for the whole test, so the references read back from the databank can be
  // compared with them.
  COM_INSTANCE twinNode(Handle(NODE::CLASS_ID, 77));
  COM_INSTANCE material(Handle(2003, 5));
  DATABANK_WRITER writer;
  PORTAL_CHUNK_DATA data = MakeSquarePortal(1.5f);
  data.priority = 6;
  data.recordCapacity = 3;
  data.farDepth = 321.0f;
  data.materialIds = {5};
  data.sourceIndices = {0};
  data.twinClassId = NODE::CLASS_ID;
  data.twinObjectId = 77;
  {
    // The two portals live only in this block. They are gone before the databank is loaded, so
    // what is checked below must come from the stored images.
    TWIN_PORTAL twin(TWIN_PORTAL::GetClassDescriptor(), nullptr);
    ASSERT_TRUE(Read(twin, PortalBodyBytes(data, 12, true), 12));
    ASSERT_GE(writer.AddObject(TWIN_PORTAL::CLASS_ID, 81, &twin), 0);
    data.flags = PORTAL_ABC::FLAG_DYNAMIC_REFLECTION;
    MIRROR_PORTAL mirror(MIRROR_PORTAL::GetClassDescriptor(), nullptr);
    // The mirror is read as version 10, which has no source indices. This is why its list is
    // expected to be empty further down, while the twin, read as version 12, has one entry.
    ASSERT_TRUE(Read(mirror, PortalBodyBytes(data, 10, false), 10));
    ASSERT_GE(writer.AddObject(MIRROR_PORTAL::CLASS_ID, 82, &mirror), 0);
  }
  COM_INSTANCE heldTwin(Handle(TWIN_PORTAL::CLASS_ID, 81));
  COM_INSTANCE heldMirror(Handle(MIRROR_PORTAL::CLASS_ID, 82));
  writer.StoreIn(*m_database, 3);
  // Asking for the bank's communicator is what brings the stored objects in. The references to 81
  // and 82 are taken before that, so the loaded portals have holders.
  COM_INSTANCE bank(COM_ID(DATABANK_WRITER::DATA_BANK_CLASS, 3));
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);

  auto* twin = Live<TWIN_PORTAL>(TWIN_PORTAL::CLASS_ID, 81);
  ASSERT_NE(twin, nullptr);
  EXPECT_EQ(twin->GetEntityType(), M3D::KIND_TWIN_PORTAL);
  ASSERT_EQ(twin->GetSurfaceCount(), 1);
  EXPECT_EQ(twin->GetSurface(0)->GetVertexCount(), 4);
  EXPECT_EQ(twin->GetSurfaceMaterial(0).GetHandle(), material.GetHandle());
  EXPECT_EQ(twin->GetTwinNodeReference().GetHandle(), twinNode.GetHandle());
  EXPECT_EQ(twin->GetPriority(), 6);
  EXPECT_EQ(twin->GetRecordCapacity(), 3);
  // Index 2 is the last of the three records, so the pool has its full size again.
  ASSERT_NE(twin->GetRecord(2), nullptr) << "the pool is made again";
  EXPECT_FLOAT_EQ(twin->GetFarDepth(), 321.0f);
  EXPECT_EQ(twin->GetFlags(), 0x1u);
  ASSERT_NE(twin->GetVolume(), nullptr);
  EXPECT_FLOAT_EQ(twin->GetVolume()->GetMaximum().x, 1.5f);
  EXPECT_EQ(twin->GetOutlinePoints().size(), 4u);
  ASSERT_NE(twin->GetOutline(), nullptr);
  // Half size 1.5 gives a square of 3 by 3, hence an area of 9.
  EXPECT_NEAR(twin->GetOutline()->GetArea(), 9.0f, 1e-3f);
  EXPECT_FLOAT_EQ(twin->GetPortalPlane().c, -1.0f);
  EXPECT_EQ(twin->GetSourceIndices(), std::vector<int32_t>{0});

  auto* mirror = Live<MIRROR_PORTAL>(MIRROR_PORTAL::CLASS_ID, 82);
  ASSERT_NE(mirror, nullptr);
  EXPECT_EQ(mirror->GetFlags(), PORTAL_ABC::FLAG_DYNAMIC_REFLECTION);
  ASSERT_NE(mirror->GetBoundingVolume(), nullptr);
  EXPECT_EQ(mirror->GetVolume(), nullptr) << "an oriented box";
  EXPECT_NE(mirror->GetDepthCopy(0), nullptr) << "made again from the surfaces";
  EXPECT_TRUE(mirror->GetSourceIndices().empty());
  // Released by hand while the bank still exists, since as the later local the bank would
  // otherwise be destroyed before these two.
  heldTwin.Clear();
  heldMirror.Clear();
}

// ---- drawing ----

// Records the portal draws and the render states each geometry was drawn
// with.
class RECORDING_PORTAL_DRAWS : public M3D::PORTAL_DRAWS {
 public:
  // A snapshot of the states at the moment of the draw. It has to be taken then, because the
  // portal puts states back afterwards and a later look would show the restored values.
  struct CALL {
    std::string what;
    const KCORE::GEOMETRY_ABC* geometry;
    uint32_t flags;
    int32_t stencil;
    float distance;
    bool alphaTest;
    int32_t alphaFunc;
    uint8_t alphaRef;
    int32_t cull;
    bool lighting;
  };
  void DrawNow(KCORE::GEOMETRY_ABC& geometry, const MATRIX&, KCORE::SHADER_ABC*, uint32_t flags) override {
    Add("now", geometry, flags, 0, 0.0f);
  }
  void DrawStencilMask(KCORE::GEOMETRY_ABC& geometry, const MATRIX&, KCORE::SHADER_ABC*, int32_t stencil) override {
    Add("stencil", geometry, 0, stencil, 0.0f);
  }
  // Notes the copy and not the surface, so a test can check that the depth copy is the geometry
  // that gets drawn.
  void DrawFarDepth(KCORE::GEOMETRY_ABC& surface, KCORE::GEOMETRY_ABC& copy, const MATRIX&, float distance,
                    int32_t stencil) override {
    Add("far", copy, 0, stencil, distance);
  }
  void DrawGeometryNow(KCORE::GEOMETRY_ABC& geometry) override { Add("geometry", geometry, 0, 0, 0.0f); }
  std::vector<CALL> calls;

 private:
  // The one place where the states are read, so each kind of draw is recorded in the same way.
  void Add(const char* what, const KCORE::GEOMETRY_ABC& geometry, uint32_t flags, int32_t stencil, float distance) {
    RENDER_CONTEXT* context = DISPLAY_MANAGER::GetContext();
    RENDER_STATE_CACHE& states = context->GetStateCache();
    calls.push_back({what, &geometry, flags, stencil, distance, states.IsAlphaTestEnabled(), context->GetAlphaFunc(),
                     context->GetAlphaRef(), context->GetCullMode(), states.IsLighting()});
  }
};

// A material whose flags and alpha-texture answer the test sets.
class FAKE_PORTAL_MATERIAL : public M3D::MATERIAL_ABC {
 public:
  using MATERIAL_ABC::MATERIAL_ABC;
  // There is no shader to offer, which is enough because the draws are recorded and not carried
  // out.
  const KCORE::SHADER_ABC* GetShaderConst() const override { return nullptr; }
  KCORE::SHADER_ABC* GetShader() override { return nullptr; }
  void UpdateShader(bool) override {}
  bool IsAlphaTested() override { return alphaTested; }
  void SetTextureMatrix(const MATRIX&) override {}
  void EnableTextureMatrix(bool) override {}
  bool alphaTested = false;
};

// Replaces the portal draws by a recorder and gives the portals materials whose flags the test
// chooses. The recorder is a member of the fixture, so it has to be uninstalled before the fixture
// goes.
class PortalDrawTest : public PortalChunkTest {
 protected:
  static constexpr int32_t FAKE_MATERIAL_CLASS = 2951;
  static int32_t ConstructMaterial(void* self, void*, void* arguments) {
    new (self) FAKE_PORTAL_MATERIAL(MaterialDescriptor(), static_cast<COM_HANDLE*>(arguments));
    return 0;
  }
  static int32_t DestructMaterial(void* self, void*, void*) {
    static_cast<FAKE_PORTAL_MATERIAL*>(static_cast<KCOM::COMMUNICATOR*>(self))->~FAKE_PORTAL_MATERIAL();
    return 0;
  }
  static void InitMaterial(KCOM::CLASS_DESCRIPTOR* descriptor) {
    descriptor->SetConstructDestruct(&ConstructMaterial, &DestructMaterial);
  }
  static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* MaterialDescriptor() {
    static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR s_descriptor(
        VYN_STRING(""), FAKE_MATERIAL_CLASS, nullptr, static_cast<int32_t>(sizeof(FAKE_PORTAL_MATERIAL)), &InitMaterial,
        VYN_STRING(""), M3D::MATERIAL_ABC::GetDescriptor());
    return &s_descriptor;
  }
  void SetUp() override {
    PortalChunkTest::SetUp();
    MaterialDescriptor()->Init();
    // Installed last, once the base fixture and the material class are ready.
    M3D::PORTAL_DRAWS::Install(&m_draws);
  }
  void TearDown() override {
    // The recorder is taken out first. The materials then go before the base class tears down,
    // because their class is not in the list which that TearDown works through.
    M3D::PORTAL_DRAWS::Install(nullptr);
    SetComInstanceReleaseDisabled(true);
    m_held.clear();
    DropClassHandles(MaterialDescriptor());
    SetComInstanceReleaseDisabled(false);
    PortalChunkTest::TearDown();
  }
  // A mirror of three quads: opaque, blended and sorted, blended but
  // alpha-tested.
  MIRROR_PORTAL* ThreeSurfaceMirror(NODE** nodeOut) {
    PORTAL_CHUNK_DATA data = MakeSquarePortal(1.0f);
    data.surfaces = {data.surfaces[0], data.surfaces[0], data.surfaces[0]};
    // The surfaces name no stored material; the fakes are put in their place below.
    data.materialIds = {-1, -1, -1};
    MIRROR_PORTAL* mirror = Fresh<MIRROR_PORTAL>();
    EXPECT_TRUE(Read(*mirror, PortalBodyBytes(data, 10, false), 10));
    // Flag 0 leaves the first material opaque. The third is blended as well, but its alpha test
    // makes it drawable at once, with no need for sorting.
    const uint16_t flags[3] = {0, M3D::MATERIAL_ABC::FLAG_BLENDED | M3D::MATERIAL_ABC::FLAG_DEPTH_SORTED,
                               M3D::MATERIAL_ABC::FLAG_BLENDED};
    for (int32_t i = 0; i < 3; ++i) {
      COM_INSTANCE material = New(MaterialDescriptor());
      auto* fake = dynamic_cast<FAKE_PORTAL_MATERIAL*>(material.GetCommunicatorConst());
      fake->SetMaterialFlag(flags[i], true);
      fake->alphaTested = i == 2;
      mirror->SetSurfaceMaterial(i, material);
    }
    NODE* hall = NewZone();
    NODE* node = NewNode();
    node->SetEntityReference(COM_INSTANCE(mirror->GetHandle()));
    // The node stands away from the origin, so that a volume in world space and one in the node's
    // space give different depths.
    node->SetLocalMatrix(Translation(0.0f, 0.0f, -4.0f));
    EXPECT_TRUE(hall->AttachChild(Ref(node), false));
    *nodeOut = node;
    return mirror;
  }
  RECORDING_PORTAL_DRAWS m_draws;
};

TEST_F(PortalDrawTest, AMirrorDrawnWithItsZoneDrawsOpaqueSurfacesAndDefersBlendedOnes) {
  RENDER_TEST_CONTEXT screen;
  if (!screen.IsOpen()) GTEST_SKIP() << "the recording context did not open";
  NODE* node = nullptr;
  MIRROR_PORTAL* mirror = ThreeSurfaceMirror(&node);
  NODE* cameraNode = NewNode();
  // The camera is 3 units from the origin, so a volume centred there has the squared depth 9.
  cameraNode->SetLocalMatrix(Translation(0.0f, 3.0f, 0.0f));
  m_manager->SetCurrentCameraNode(cameraNode);
  SORTED_PORTAL_ZONE record;
  m_manager->SetCurrentRecord(&record);
  VYN::DISPLAY_PARAMETERS parameters;
  parameters.SetPointer(VYN::DISPLAY_PARAMETERS::WORD_CURRENT_NODE, node);

  m_manager->SetCurrentViewportFlags(DISPLAY_MANAGER::VIEWPORT_PORTAL_VIEWS);
  mirror->Display(&parameters);
  EXPECT_TRUE(m_draws.calls.empty()) << "the surface passes draw it while portal views are on";

  m_manager->SetCurrentViewportFlags(0);
  // A value other than the one used for drawing, so that a missing restore would show.
  DISPLAY_MANAGER::GetContext()->SetCullMode(2);
  mirror->Display(&parameters);
  ASSERT_EQ(m_draws.calls.size(), 2u);
  EXPECT_EQ(m_draws.calls[0].geometry, mirror->GetSurface(0));
  EXPECT_FALSE(m_draws.calls[0].alphaTest);
  EXPECT_FALSE(m_draws.calls[0].lighting);
  EXPECT_EQ(m_draws.calls[0].cull, 0);
  EXPECT_EQ(m_draws.calls[1].geometry, mirror->GetSurface(2)) << "alpha-tested: drawn at once";
  EXPECT_TRUE(m_draws.calls[1].alphaTest);
  EXPECT_EQ(m_draws.calls[1].alphaFunc, 2);
  EXPECT_EQ(m_draws.calls[1].alphaRef, 255);
  EXPECT_EQ(DISPLAY_MANAGER::GetContext()->GetCullMode(), 2) << "restored";
  // Only surface 1 is deferred. The entry carries the surface's index, by which the right one can
  // be drawn later.
  ASSERT_EQ(record.GetSortedTransparent().size(), 1u);
  EXPECT_EQ(record.GetSortedTransparent().front().index, 1);
  EXPECT_FLOAT_EQ(record.GetSortedTransparent().front().depth, 9.0f)
      << "to the volume's centre, squared (a volume in world space)";
  EXPECT_TRUE(record.GetUnsortedTransparent().empty());

  // A dynamic-reflection mirror in a zone with flagged mirrors draws with
  // its zone even while portal views are on.
  m_draws.calls.clear();
  m_manager->SetCurrentViewportFlags(DISPLAY_MANAGER::VIEWPORT_PORTAL_VIEWS);
  // A setting of the shared manager, so it is taken back at the end of the test, as is the camera
  // node, which TearDown does not clear.
  m_manager->SetHasFlaggedMirrors(true);
  mirror->SetFlags(mirror->GetFlags() | PORTAL_ABC::FLAG_DYNAMIC_REFLECTION | PORTAL_ABC::FLAG_LOCAL_VOLUME);
  mirror->Display(&parameters);
  EXPECT_EQ(m_draws.calls.size(), 2u);
  // The record was not emptied, so the new entry follows the first. With the volume now in the
  // node's space the centre lies at z = -4, and the squared depth is 3 * 3 + 4 * 4 = 25.
  ASSERT_EQ(record.GetSortedTransparent().size(), 2u);
  EXPECT_FLOAT_EQ(record.GetSortedTransparent().back().depth, 9.0f + 16.0f) << "moved with its node";
  m_manager->SetHasFlaggedMirrors(false);
  m_manager->SetCurrentCameraNode(nullptr);
}

TEST_F(PortalDrawTest, TheMaskPassesUseTheMirrorLevelAndTheFarDepth) {
  RENDER_TEST_CONTEXT screen;
  if (!screen.IsOpen()) GTEST_SKIP() << "the recording context did not open";
  NODE* node = nullptr;
  MIRROR_PORTAL* mirror = ThreeSurfaceMirror(&node);
  RENDER_CONTEXT* context = DISPLAY_MANAGER::GetContext();
  // The last argument is the mirror level and comes out as the stencil value of each of the three
  // surfaces, whatever their materials are.
  mirror->DrawStencilMask(node->GetGlobalMatrix(), kEye, 1);
  ASSERT_EQ(m_draws.calls.size(), 3u);
  for (const auto& call : m_draws.calls) {
    EXPECT_EQ(call.what, "stencil");
    EXPECT_EQ(call.stencil, 1) << "a mirror seen in a mirror";
  }
  EXPECT_TRUE(context->IsZWriteEnabled()) << "z writes back on";
  EXPECT_TRUE(context->GetStateCache().IsColorWriteOn());
  // The eye is moved to z = 10, so its inverse moves the scene by -10.
  ExpectMatrixNear(*context->GetTransform(4), Translation(0.0f, 0.0f, -10.0f), 1e-5f, "the view is the viewer inverted");

  m_draws.calls.clear();
  mirror->DrawFarDepth(node->GetGlobalMatrix(), kEye, 2);
  ASSERT_EQ(m_draws.calls.size(), 3u);
  EXPECT_EQ(m_draws.calls[0].what, "far");
  EXPECT_EQ(m_draws.calls[0].geometry, mirror->GetDepthCopy(0));
  EXPECT_FLOAT_EQ(m_draws.calls[0].distance, 500.0f);
  EXPECT_EQ(m_draws.calls[0].stencil, 2);

  m_draws.calls.clear();
  // Wireframe is switched on beforehand to see that the portal's own draws leave the setting as
  // they found it.
  context->GetStateCache().SetWireframe(true);
  mirror->DrawSurfaces(node->GetGlobalMatrix(), kEye);
  ASSERT_EQ(m_draws.calls.size(), 3u);
  EXPECT_EQ(m_draws.calls[0].flags, 0x24u);
  EXPECT_TRUE(context->GetStateCache().IsWireframe()) << "wireframe put back";
}

// ---- rays through twin portals ----

TEST_F(PortalChunkTest, EveryQueryThroughATwinIsAnsweredFromTheTwinsZone) {
  // The door is read from a chunk body, because the ray needs triangles to hit and NewPortal sets
  // an outline and a box only.
  InstallPortalTree(true);
  NODE* hall = NewZone();
  NODE* cellar = NewZone();
  NODE* exit = nullptr;
  NODE* entry = NewNode();
  TWIN_PORTAL* door = Fresh<TWIN_PORTAL>();
  ASSERT_TRUE(Read(*door, PortalBodyBytes(MakeSquarePortal(1.0f), 12, true), 12));
  entry->SetEntityReference(COM_INSTANCE(door->GetHandle()));
  ASSERT_TRUE(hall->AttachChild(Ref(entry), false));
  // The exit is turned at the same point as the entry, so the ray runs straight on along -Z in the
  // cellar.
  NewPortal<TWIN_PORTAL>(cellar, HalfTurnAt(0.0f, 0.0f, 0.0f), 1, &exit);
  door->SetTwinNode(Ref(exit));
  NODE* target = NewNode(2009);
  FakeOf(target)->hitOnRay = true;
  ASSERT_TRUE(cellar->AttachChild(Ref(target), false));

  // Asked twice because the door's ray guard and the portal-node reference are set during a query.
  // If one were left over, the second query would not get through.
  for (int32_t query = 0; query < 2; ++query) {
    RAY_CAST_PARAMETERS ray;
    ray.ray.origin = VECTOR(0.0f, 0.0f, 5.0f);
    ray.ray.direction = VECTOR(0.0f, 0.0f, -1.0f);
    hall->RayCast(ray);
    EXPECT_EQ(ray.hitObject.GetHandle(), target->GetHandle()) << "query " << query;
    EXPECT_FALSE(door->IsRayGuardSet());
    EXPECT_TRUE(ray.reference2.IsNull()) << "the portal-node reference is given back";
    EXPECT_EQ(ray.bestDistance, RAY_CAST_PARAMETERS::NO_HIT) << "the opening's own triangles leave no hit";
    // The corners of the opening lie at x = -1 and x = 1, so a triangle left over from it would
    // show here as a value other than 0.
    EXPECT_EQ(ray.hitTriangle.v0.x, 0.0f);
  }
  RAY_CAST_PARAMETERS behind;
  behind.ray.origin = VECTOR(0.0f, 0.0f, -5.0f);
  behind.ray.direction = VECTOR(0.0f, 0.0f, 1.0f);
  // The earlier queries have already raised the counter, so the value before this ray is what
  // counts.
  const int32_t before = FakeOf(target)->rayCasts;
  hall->RayCast(behind);
  EXPECT_EQ(FakeOf(target)->rayCasts, before) << "from behind: not continued";
  InstallPortalTree(false);
}

// A node that follows zones takes the twin's zone when its step goes
// through the opening, and only then: an opening further along the line
// of its step, or beside it, leaves it where it is. The step is tested
// against the portal's triangle tree and, without one, its surfaces.
TEST_F(PortalChunkTest, AStepChangesZoneOnlyThroughTheOpeningItReaches) {
  // Each step is a start and an end point with the expected outcome. The step from z = 10 to z = 9
  // points at the opening but ends 9 units short of it; the one at x = 3 does cross the plane z =
  // 0, but beyond the opening's edge at x = 1.
  struct STEP {
    const char* name;
    VECTOR from, to;
    bool crossed;
  };
  // The opening: half size 1 in the door node's z = 0 plane, crossed
  // towards -z.
  const STEP steps[] = {
      {"a short step towards the opening far ahead", VECTOR(0, 0, 10), VECTOR(0, 0, 9), false},
      {"a long step stopping short of it", VECTOR(0, 0, 10), VECTOR(0, 0, 0.5f), false},
      {"a step from the opening's plane", VECTOR(0, 0, 0.5f), VECTOR(0, 0, -0.5f), true},
      {"a long step through it", VECTOR(0, 0, 10), VECTOR(0, 0, -10), true},
      {"a step through its plane beside it", VECTOR(3, 0, 1), VECTOR(3, 0, -1), false},
      {"a step back, away from it", VECTOR(0, 0, 0.5f), VECTOR(0, 0, 5), false},
  };
  // The whole table runs twice, since the portal finds the crossing by different data with a tree
  // and without one, and both ways must agree.
  for (bool tree : {true, false}) {
    InstallPortalTree(tree);
    NODE* hall = NewZone();
    NODE* cellar = NewZone();
    NODE* exit = nullptr;
    NODE* entry = NewNode();
    TWIN_PORTAL* door = Fresh<TWIN_PORTAL>();
    ASSERT_TRUE(Read(*door, PortalBodyBytes(MakeSquarePortal(1.0f), 12, true), 12));
    ASSERT_EQ(door->GetTriangleTree() != nullptr, tree);
    entry->SetEntityReference(COM_INSTANCE(door->GetHandle()));
    ASSERT_TRUE(hall->AttachChild(Ref(entry), false));
    NewPortal<TWIN_PORTAL>(cellar, HalfTurnAt(0.0f, 0.0f, 0.0f), 1, &exit);
    door->SetTwinNode(Ref(exit));
    for (const STEP& step : steps) {
      SCOPED_TRACE(std::string(step.name) + (tree ? ", triangle tree" : ", surfaces"));
      // A new walker for each step: one that has crossed stays in the cellar and could not start
      // from the hall again.
      NODE* walker = NewNode(2013);
      walker->SetFlag(NODE::FLAG_FOLLOWS_ZONES, true);
      walker->SetLocalMatrix(Translation(step.from.x, step.from.y, step.from.z));
      ASSERT_TRUE(hall->AttachChild(Ref(walker), false));
      // The move itself is the step tested, from the position set before attaching to the new one.
      // The zone change shows in the walker's father node.
      walker->SetGlobalPosition(step.to, true);
      EXPECT_EQ(walker->GetFatherNode(), step.crossed ? cellar : hall);
    }
  }
  InstallPortalTree(false);
}

}  // namespace
}  // namespace VYN::TEST
