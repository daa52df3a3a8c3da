// The node side of the zones: the registration table with its removal
// mirror, the zone search with its ties, re-attachment by position and
// through a crossed twin portal, and the subtree queries.
#include <algorithm>

#include "3DEngine/Tests/SceneTestSupport.h"

namespace VYN::TEST {
namespace {

using ZoneRegistrationTest = SceneTest;
using K = ZONE::CONTAINER_KIND;

// One row gives the entity class and the flags put on its fake, then the exact set of containers
// the node must join. A container left out of the list must not hold the node.
struct REGISTRATION {
  const char* name;
  int32_t classId;
  uint32_t meshFlags;
  uint32_t lightFlags;
  bool dynamicSkeleton;
  std::vector<K> containers;
};

TEST_F(ZoneRegistrationTest, EachEntityClassJoinsItsContainersAndLeavesThemAgain) {
  // The light rows show two independent flags: 1 adds SECOND_LIGHTS and 2 takes the light out of
  // LIGHTS. So flags 0 give LIGHTS, 1 gives both, 2 gives neither and 3 gives only SECOND_LIGHTS.
  // For the mesh classes 2009 and 2067, 0x80 adds DYNAMICS.
  const REGISTRATION table[] = {
      {"mesh", 2009, 0, 0, false, {K::MESHES}},
      {"dynamic mesh", 2009, 0x80, 0, false, {K::MESHES, K::DYNAMICS}},
      {"blend shape", 2039, 0, 0, false, {K::MESHES}},
      {"class 2067", 2067, 0x80, 0, false, {K::MESHES, K::DYNAMICS}},
      {"life field", 2011, 0, 0, false, {K::FORCE_FIELDS}},
      {"uniform field", 2022, 0, 0, false, {K::FORCE_FIELDS}},
      {"vortex field", 2023, 0, 0, false, {K::FORCE_FIELDS}},
      {"radial field", 2024, 0, 0, false, {K::FORCE_FIELDS}},
      {"perturbation field", 2110, 0, 0, false, {K::FORCE_FIELDS}},
      {"skeleton", 2013, 0, 0, false, {K::SKELETONS}},
      {"dynamic skeleton", 2013, 0, 0, true, {K::SKELETONS, K::DYNAMICS}},
      {"mirror portal", 2014, 0, 0, false, {K::PORTALS, K::PORTAL_LIST}},
      {"twin portal", 2015, 0, 0, false, {K::PORTALS, K::PORTAL_LIST}},
      {"trigger", 2017, 0, 0, false, {K::TRIGGERS}},
      {"emitter", 2019, 0, 0, false, {K::EMITTERS}},
      {"spot light", 2048, 0, 0, false, {K::LIGHTS}},
      {"point light, flag 1", 2049, 0, 1, false, {K::LIGHTS, K::SECOND_LIGHTS}},
      {"directional light, flag 2", 2050, 0, 2, false, {}},
      {"light, flags 1 and 2", 2049, 0, 3, false, {K::SECOND_LIGHTS}},
      {"glow", 2072, 0, 0, false, {K::GLOWS}},
      {"primitive set", 2090, 0, 0, false, {K::PRIMITIVE_SETS}},
      {"collision mesh", 2107, 0, 0, false, {K::COLLISION_MESHES}},
      {"way point", 2108, 0, 0, false, {K::WAY_POINTS}},
      {"mesh group", 2109, 0, 0, false, {K::MESH_GROUPS}},
      {"group (no container)", 2016, 0, 0, false, {}},
  };
  for (const REGISTRATION& row : table) {
    // A new zone for each row, so a registration left behind by one class cannot affect the next
    // row.
    NODE* zoneNode = NewZoneNode(-10, 10);
    ZONE* zone = ZoneOf(zoneNode);
    NODE* holder = NewNode();  // no entity: registers nothing, is walked into
    NODE* node = NewNode(row.classId);
    // The flags decide the containers, so they are set before the attach that registers the node.
    FakeOf(node)->meshFlags = row.meshFlags;
    FakeOf(node)->lightFlags = row.lightFlags;
    FakeOf(node)->dynamic = row.dynamicSkeleton;
    // The node joins the holder while the holder is still outside the zone. Its registration
    // therefore depends on the next attach walking down the holder's subtree.
    ASSERT_TRUE(holder->AttachChild(Ref(node), false));
    ASSERT_TRUE(zoneNode->AttachChild(Ref(holder), false));
    // Runs over all container kinds, not just the expected ones, so a registration too many fails
    // as well as a missing one.
    for (int32_t kind = 0; kind < ZONE::CONTAINER_COUNT; ++kind) {
      const bool expected = std::find(row.containers.begin(), row.containers.end(), kind) != row.containers.end();
      EXPECT_EQ(zone->Contains(static_cast<K>(kind), node), expected) << row.name << ", container " << kind;
    }
    // Leaving the zone is the mirror: nothing of the node is left anywhere.
    zoneNode->RemoveChild(Ref(holder));
    // Only the holder was removed, so the node two levels below the zone must be found by the same
    // walk down on the way out.
    for (int32_t kind = 0; kind < ZONE::CONTAINER_COUNT; ++kind)
      EXPECT_FALSE(zone->Contains(static_cast<K>(kind), node)) << row.name << " left in container " << kind;
  }
}

// Covers the lists kept outside the zone's own containers: the scene graph's zone nodes, the node
// manager's emitters and the display manager's blend shapes. Each must fill on attach and be empty
// again after the removal.
TEST_F(ZoneRegistrationTest, SideRegistrationsOfEmittersBlendShapesAndZones) {
  NODE* scene = NewNode(SCENE_GRAPH::CLASS_ID);
  NODE* zoneNode = NewZoneNode(-10, 10);
  ASSERT_TRUE(scene->AttachChild(Ref(zoneNode), false));
  auto* sceneGraph = dynamic_cast<SCENE_GRAPH*>(scene->GetEntity());
  ASSERT_EQ(sceneGraph->GetZoneNodes().size(), 1u);

  NODE* emitter = NewNode(2019);
  ASSERT_TRUE(zoneNode->AttachChild(Ref(emitter), false));
  // Attaching a child that is already there still returns true, but must not enter the emitter a
  // second time; a double entry would also outlive the single removal below.
  ASSERT_TRUE(zoneNode->AttachChild(Ref(emitter), false));
  ASSERT_EQ(M3D::NODE_MANAGER::GetInstance()->GetCount(), 1) << "listed once";

  NODE* shape = NewNode(2039);
  ASSERT_TRUE(zoneNode->AttachChild(Ref(shape), false));
  EXPECT_EQ(DISPLAY_MANAGER::GetInstance()->GetBlendShapes().size(), 1u);

  zoneNode->RemoveChild(Ref(emitter));
  zoneNode->RemoveChild(Ref(shape));
  EXPECT_EQ(M3D::NODE_MANAGER::GetInstance()->GetCount(), 0);
  EXPECT_TRUE(DISPLAY_MANAGER::GetInstance()->GetBlendShapes().empty());
  scene->RemoveChild(Ref(zoneNode));
  EXPECT_TRUE(sceneGraph->GetZoneNodes().empty());
}

using ZoneSearchTest = SceneTest;

TEST_F(ZoneSearchTest, OverlappingZonesResolveByTheVerticalRayVisit) {
  NODE* scene = NewNode(SCENE_GRAPH::CLASS_ID);
  NODE* first = NewZoneNode(-10, 10);
  NODE* second = NewZoneNode(-5, 15);
  ASSERT_TRUE(scene->AttachChild(Ref(first), false));
  ASSERT_TRUE(scene->AttachChild(Ref(second), false));
  // One floor in each zone answers the vertical ray. The cases change only the flags of these two
  // fakes, so the layout stays the same throughout.
  NODE* floorA = NewNode(2009);
  NODE* floorB = NewNode(2009);
  ASSERT_TRUE(first->AttachChild(Ref(floorA), false));
  ASSERT_TRUE(second->AttachChild(Ref(floorB), false));
  // The two searchers differ in their holder: walker hangs from a zone, sceneChild directly from
  // the scene. That changes the answer when no candidate wins.
  NODE* walker = NewNode();
  ASSERT_TRUE(first->AttachChild(Ref(walker), false));
  NODE* sceneChild = NewNode();
  ASSERT_TRUE(scene->AttachChild(Ref(sceneChild), false));
  const VECTOR inBoth(0, 0, 0);

  // With both zones as candidates, a floor that sets both flags wins, and the later one wins if
  // both do. With only below flags the last zone is taken. With only above flags there is no
  // winner: walker gets the scene, sceneChild gets null.
  struct CASE {
    const char* name;
    bool aAbove, aBelow, bAbove, bBelow;
    NODE* fromZone;
    NODE* fromScene;
  } cases[] = {
      {"the first sets both", true, true, false, true, first, first},
      {"the second sets both", true, true, true, true, second, second},
      {"only below flags: the last", false, true, false, true, second, second},
      {"none: the holder or null", true, false, true, false, scene, nullptr},
  };
  for (const CASE& c : cases) {
    FakeOf(floorA)->setsAbove = c.aAbove;
    FakeOf(floorA)->setsBelow = c.aBelow;
    FakeOf(floorB)->setsAbove = c.bAbove;
    FakeOf(floorB)->setsBelow = c.bBelow;
    EXPECT_EQ(walker->FindZoneAtPosition(inBoth), c.fromZone) << c.name;
    EXPECT_EQ(sceneChild->FindZoneAtPosition(inBoth), c.fromScene) << c.name;
  }
  // The floors still carry the flags of the last case, which picked no zone between two
  // candidates. A single candidate is returned all the same, so the ray matters only for ties.
  EXPECT_EQ(walker->FindZoneAtPosition(VECTOR(12, 12, 12)), second) << "one candidate";
  EXPECT_EQ(walker->FindZoneAtPosition(VECTOR(100, 0, 0)), scene) << "outside every zone: the holder";
  // Outside every zone the scene's own child gets the scene, not the null it got from the
  // undecided tie above.
  EXPECT_EQ(sceneChild->FindZoneAtPosition(VECTOR(100, 0, 0)), scene);
}

// All fourteen zones have the same box and only the last one has a floor that sets the flags. A
// candidate list that stopped at eleven would never reach zones[13].
TEST_F(ZoneSearchTest, MoreThanElevenOverlappingZonesAreAllCandidates) {
  NODE* scene = NewNode(SCENE_GRAPH::CLASS_ID);
  std::vector<NODE*> zones;
  for (int i = 0; i < 14; ++i) {
    zones.push_back(NewZoneNode(-10, 10));
    ASSERT_TRUE(scene->AttachChild(Ref(zones.back()), false));
  }
  NODE* floor = NewNode(2009);
  FakeOf(floor)->setsAbove = FakeOf(floor)->setsBelow = true;
  ASSERT_TRUE(zones[13]->AttachChild(Ref(floor), false));
  NODE* walker = NewNode();
  ASSERT_TRUE(zones[0]->AttachChild(Ref(walker), false));
  EXPECT_EQ(walker->FindZoneAtPosition(VECTOR(0, 0, 0)), zones[13]);
}

// The search looks only at the children its holder keeps as those to look
// at: over random layouts (zones side by side and nested, children of other
// kinds between them; children taken away, added, and moved to the end of
// the list; entities changed to and from zones; node and entity handles
// not loaded for a while) it answers what a look at every child answers.
TEST_F(ZoneSearchTest, TheSearchAnswersWhatALookAtEveryChildAnswers) {
  // A fixed seed makes the sequence of layouts repeat from run to run, so a reported step number
  // can be reached again.
  uint32_t seed = 4242u;
  // Gives a number from 0 to n - 1, so n must not be 0. The shift drops the low bits, which repeat
  // with short periods in a generator that wraps at a power of two.
  auto draw = [&seed](uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  auto box = [&] {
    // Low corners run from -20 to 9 and sizes from 2 to 26, so a box can reach 35. The braces fix
    // the order of the three draws.
    const float lo[3] = {-20.0f + float(draw(30)), -20.0f + float(draw(30)), -20.0f + float(draw(30))};
    const float size = 2.0f + float(draw(25));
    return KCORE::AABB(lo[0], lo[1], lo[2], lo[0] + size, lo[1] + size, lo[2] + size);
  };
  // Every node made, for the reads the searches ask for.
  std::vector<NODE*> made;
  // A zone with a floor that answers the vertical ray as drawn.
  std::vector<NODE*> floors;
  // The unit box given here is replaced at once by a drawn one. Both nodes go into made, so their
  // read requests are compared too, and the floor goes into floors, so a step can redraw its
  // flags.
  auto newZone = [&] {
    NODE* zone = NewZoneNode(0, 1);
    made.push_back(zone);
    ZoneOf(zone)->SetBox(box());
    NODE* floor = NewNode(2009);
    floors.push_back(floor);
    made.push_back(floor);
    EXPECT_TRUE(zone->AttachChild(Ref(floor), false));
    return zone;
  };
  auto newFiller = [&] {
    made.push_back(draw(2) == 0 ? NewNode() : NewNode(2009));
    return made.back();
  };
  // Entities the steps give to nodes, made beforehand: a change of entity
  // alone, with no object made, must be noticed.
  std::vector<COM_INSTANCE> zoneEntities, meshEntities;
  // Forty of each, matching the draw(40) that picks one in the entity step; the two numbers must
  // change together.
  for (int i = 0; i < 40; ++i) {
    zoneEntities.push_back(New(ZONE::GetClassDescriptor()));
    static_cast<ZONE*>(zoneEntities.back().GetCommunicatorConst())->SetBox(box());
    meshEntities.push_back(NewEntity(2009));
  }

  NODE* scene = NewNode(SCENE_GRAPH::CLASS_ID);
  std::vector<NODE*> pool;  // every node that may hang from the scene
  for (int i = 0; i < 6; ++i) pool.push_back(newZone());
  for (int i = 0; i < 12; ++i) pool.push_back(newFiller());
  // Mixes the 6 zones among the 12 fillers before they are attached, so zones do not sit together
  // at the front of the child list.
  for (size_t i = 0; i < pool.size(); ++i) std::swap(pool[i], pool[draw(static_cast<uint32_t>(pool.size()))]);
  for (NODE* node : pool) ASSERT_TRUE(scene->AttachChild(Ref(node), false));
  NODE* outer = newZone();
  ASSERT_TRUE(scene->AttachChild(Ref(outer), false));
  // Added after the shuffle, so outer starts as the scene's last child. The inner zones and the
  // walkers never enter the pool, so no step detaches them from their fathers.
  pool.push_back(outer);
  NODE* inner[2] = {newZone(), newZone()};
  for (NODE* zone : inner) ASSERT_TRUE(outer->AttachChild(Ref(zone), false));
  ASSERT_TRUE(outer->AttachChild(Ref(newFiller()), false));
  // Searches start from a child of the scene, of a zone under it and of a
  // zone nested in that one.
  NODE* walkers[3] = {newFiller(), newFiller(), newFiller()};
  ASSERT_TRUE(scene->AttachChild(Ref(walkers[0]), false));
  ASSERT_TRUE(outer->AttachChild(Ref(walkers[1]), false));
  ASSERT_TRUE(inner[0]->AttachChild(Ref(walkers[2]), false));

  // A look at a node or an entity whose handle is not loaded asks for its
  // read: both searches ask for the same reads.
  auto readsAsked = [&] {
    // Returns one entry per handle in a fixed order and clears the flags as it goes. A null handle
    // adds false, which keeps the positions of two results comparable.
    std::vector<bool> asked;
    for (NODE* node : made)
      for (COM_HANDLE* handle : {Ref(node).GetHandle(), node->GetEntityReference().GetHandle()}) {
        asked.push_back(handle != nullptr && handle->IsReadQueued());
        if (handle != nullptr) handle->SetFlag(COM_HANDLE::FLAG_READ_QUEUED, false);
      }
    return asked;
  };
  int found = 0;
  auto check = [&](int step) {
    for (int q = 0; q < 12; ++q) {
      // Points run from -22 to 47 on each axis, past both ends of the range the boxes can cover,
      // so searches that find no zone occur too.
      const VECTOR p(-22.0f + float(draw(70)), -22.0f + float(draw(70)), -22.0f + float(draw(70)));
      for (NODE* walker : walkers) {
        // The result is dropped: this call only clears requests left by the step or the previous
        // search, so that each search is charged with its own.
        readsAsked();
        // The switch belongs to the class, not to one node, so it is turned off again before the
        // search under test.
        NODE::SetZoneSearchOverEveryChild(true);
        NODE* everyChild = walker->FindZoneAtPosition(p);
        const std::vector<bool> everyChildReads = readsAsked();
        NODE::SetZoneSearchOverEveryChild(false);
        EXPECT_EQ(walker->FindZoneAtPosition(p), everyChild) << "step " << step;
        EXPECT_EQ(readsAsked(), everyChildReads) << "step " << step;
        // Counts only answers that name a zone other than outer; null and the fallback to the
        // scene show little about the search.
        if (everyChild != nullptr && everyChild != scene && everyChild != outer) ++found;
      }
    }
  };
  check(-1);
  // Stops after the first step that fails, since later steps would repeat the same mismatch many
  // times over.
  for (int step = 0; step < 500 && !HasFailure(); ++step) {
    NODE* node = pool[draw(static_cast<uint32_t>(pool.size()))];
    switch (draw(8)) {
      case 0:  // to the end of the list
        // Pool nodes hang either from the scene or from nothing. One in place is detached first so
        // that it comes back at the end; one taken away earlier returns here.
        if (node->GetFatherNode() == scene) node->DetachFromFather();
        scene->AttachChild(Ref(node), false);
        break;
      case 1:
        // outer holds two of the three walkers, so it is not left detached; their searches would
        // lose the scene above them.
        if (node != outer) node->DetachFromFather();
        break;
      case 2:
        pool.push_back(draw(3) == 0 ? newZone() : newFiller());
        scene->AttachChild(Ref(pool.back()), false);
        break;
      case 3: {
        // The entity changes kind (the zone registrations follow it).
        if (node == outer) break;
        // Containers depend on the entity, so the node leaves them while the old entity is still
        // in place and registers again only after the change.
        node->UnregisterFromZone();
        const uint32_t kind = draw(3);
        const uint32_t which = draw(40);
        node->SetEntityReference(kind == 0 ? zoneEntities[which] : kind == 1 ? meshEntities[which] : COM_INSTANCE());
        node->RegisterInZone();
        break;
      }
      case 4: {
        // The entity's handle, or the node's, is not loaded for a while.
        COM_HANDLE* handle = draw(2) == 0 ? Ref(node).GetHandle() : node->GetEntityReference().GetHandle();
        // Toggles the flag, so drawing the same handle again loads it back. A node without an
        // entity has no entity handle to toggle.
        if (handle != nullptr) handle->SetFlag(COM_HANDLE::FLAG_LOADED, !handle->IsLoaded());
        break;
      }
      case 5:
        for (NODE* floor : floors) {
          FakeOf(floor)->setsAbove = draw(2) == 0;
          FakeOf(floor)->setsBelow = draw(2) == 0;
        }
        break;
      case 6:
        ZoneOf(outer)->SetBox(box());
        break;
      default:
        if (ZONE* zone = ZoneOf(node)) zone->SetBox(box());
        break;
    }
    check(step);
  }
  // The layouts put points in zones often enough to show something.
  EXPECT_GT(found, 500);
}

TEST_F(ZoneSearchTest, ZoneFollowersMoveToTheZoneTheyEnter) {
  NODE* scene = NewNode(SCENE_GRAPH::CLASS_ID);
  NODE* west = NewZoneNode(-10, 0);
  NODE* east = NewZoneNode(0.5f, 10);
  ASSERT_TRUE(scene->AttachChild(Ref(west), false));
  ASSERT_TRUE(scene->AttachChild(Ref(east), false));
  NODE* mover = NewNode(2009);
  mover->SetFlag(NODE::FLAG_FOLLOWS_ZONES, true);
  ASSERT_TRUE(west->AttachChild(Ref(mover), false));
  mover->SetGlobalPosition(VECTOR(-5, -5, -5), false);
  EXPECT_EQ(mover->GetFatherNode(), west);
  EXPECT_TRUE(ZoneOf(west)->Contains(K::MESHES, mover));

  // Leaves west (-10 to 0) for east (0.5 to 10). The father and the container registration must
  // change together.
  mover->SetGlobalPosition(VECTOR(5, 5, 5), false);
  EXPECT_EQ(mover->GetFatherNode(), east);
  EXPECT_FALSE(ZoneOf(west)->Contains(K::MESHES, mover));
  EXPECT_TRUE(ZoneOf(east)->Contains(K::MESHES, mover));

  NODE* stayer = NewNode(2009);
  ASSERT_TRUE(west->AttachChild(Ref(stayer), false));
  stayer->SetGlobalPosition(VECTOR(5, 5, 5), false);
  EXPECT_EQ(stayer->GetFatherNode(), west) << "without flag 0x100 a node stays";
}

TEST_F(ZoneSearchTest, CrossingATwinPortalMovesTheNodeToTheTwinsZone) {
  NODE* scene = NewNode(SCENE_GRAPH::CLASS_ID);
  NODE* hall = NewZoneNode(-10, 10);
  NODE* cellar = NewZoneNode(100, 110);
  ASSERT_TRUE(scene->AttachChild(Ref(hall), false));
  ASSERT_TRUE(scene->AttachChild(Ref(cellar), false));
  NODE* door = NewNode(2015);
  NODE* twin = NewNode(2015);
  ASSERT_TRUE(hall->AttachChild(Ref(door), false));
  ASSERT_TRUE(cellar->AttachChild(Ref(twin), false));
  // The door stands at x = 2, between the walker's two positions at x = 1 and x = 3.
  door->SetGlobalMatrix(Translation(2, 0, 0));
  FakeOf(door)->twin = twin;

  NODE* walker = NewNode(2013);
  walker->SetFlag(NODE::FLAG_FOLLOWS_ZONES, true);
  ASSERT_TRUE(hall->AttachChild(Ref(walker), false));
  walker->SetGlobalPosition(VECTOR(1, 0, 0), true);
  EXPECT_EQ(walker->GetFatherNode(), hall) << "the door is not crossed yet";

  // x = 3 still lies inside the hall's box, so position alone would keep the walker there. Only
  // the step from 1 to 3 across the door takes it to the cellar.
  walker->SetGlobalPosition(VECTOR(3, 0, 0), true);
  EXPECT_EQ(walker->GetFatherNode(), cellar);
  EXPECT_EQ(FakeOf(walker)->poseBlend, 500.0f);
  EXPECT_TRUE(ZoneOf(cellar)->Contains(K::SKELETONS, walker));
  EXPECT_FALSE(ZoneOf(hall)->Contains(K::SKELETONS, walker));
}

TEST_F(ZoneSearchTest, RayCastSkipsSubtreesUnderFlag20) {
  NODE* root = NewNode(2016);
  NODE* hidden = NewNode(2009);
  NODE* below = NewNode(2009);
  NODE* visible = NewNode(2009);
  ASSERT_TRUE(root->AttachChild(Ref(hidden), false));
  ASSERT_TRUE(hidden->AttachChild(Ref(below), false));
  ASSERT_TRUE(root->AttachChild(Ref(visible), false));
  // Every fake reports a hit when asked, so a count of 0 means the walk never reached that entity.
  for (NODE* n : {hidden, below, visible}) FakeOf(n)->hitOnRay = true;
  hidden->SetFlag(NODE::FLAG_NO_HIT, true);

  RAY_CAST_PARAMETERS query;
  root->RayCast(query);
  EXPECT_EQ(FakeOf(hidden)->rayCasts, 0);
  EXPECT_EQ(FakeOf(below)->rayCasts, 0);
  EXPECT_EQ(FakeOf(visible)->rayCasts, 1);
  EXPECT_EQ(query.hitObject.GetHandle(), visible->GetHandle());

  // The node to skip is not asked, but its children are.
  hidden->SetFlag(NODE::FLAG_NO_HIT, false);
  RAY_CAST_PARAMETERS skipping;
  // Unlike the flag, which cuts off the whole subtree, this reference leaves out one node. The
  // counters carry on from the first cast: hidden stays at 0 and below goes from 0 to 1.
  skipping.reference2 = Ref(hidden);
  root->RayCast(skipping);
  EXPECT_EQ(FakeOf(hidden)->rayCasts, 0);
  EXPECT_EQ(FakeOf(below)->rayCasts, 1);
}

TEST_F(ZoneSearchTest, BoundsGatherTheEntitiesOfTheSubtree) {
  NODE* root = NewNode();
  NODE* mesh = NewNode(2009);
  NODE* group = NewNode(2109);
  ASSERT_TRUE(root->AttachChild(Ref(mesh), false));
  ASSERT_TRUE(mesh->AttachChild(Ref(group), false));
  FakeOf(mesh)->meshFlags = 0x1;
  FakeOf(mesh)->box = KCORE::AABB(0, 0, 0, 1, 1, 1);
  FakeOf(group)->box = KCORE::AABB(-3, 0, 0, 0, 2, 1);
  KCORE::AABB box;
  root->AccumulateEntityBounds(box);
  // Both checked values come from the group's box, two levels below the root, so the walk has to
  // go through the mesh to its child.
  EXPECT_EQ(box.GetMinimum().x, -3.0f);
  EXPECT_EQ(box.GetMaximum().y, 2.0f);
}

}  // namespace
}  // namespace VYN::TEST
