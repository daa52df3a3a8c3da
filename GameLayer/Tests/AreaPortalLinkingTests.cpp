// Areas joining their twin portals with those of the other active areas of
// their world: script objects standing in portals (20-unit margin), partners
// closer than 10, the facing test, free portals joined and recorded, the
// records made again only towards active areas of the same world, the
// undoing on deactivation, and the record list edited by script methods 33
// and 34. Real twin portals on real nodes; scenes and script objects are the
// test kit's fakes.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/KzTransform/KzTransform.h"
#include "3DEngine/Sources/SceneGraph/Entities/Portal/TwinPortal.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Area/Area.h"
#include "GameLayer/Sources/Area/AreaLinks.h"
#include "GameLayer/Sources/Area/AreaWorldLink.h"
#include "GameLayer/Sources/World/World.h"
#include "GameLayer/Sources/World/WorldLinks.h"
#include "KernelCom/Sources/Catalog/Catalog.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ExecStack.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/Os.h"
#include "TestKit/Sources/AreaFakes.h"
#include "TestKit/Sources/ClassDescriptorsOnce.h"

namespace VYN::TEST {
namespace {

using M3D::NODE;
using M3D::TWIN_PORTAL;
using SINT::AREA;
using SINT::PORTAL_LINK;
using SINT::WORLD;

// Every warning logged while it lives.
class PORTAL_LINK_WARNINGS final : public KRN::I_OUTPUT {
 public:
  // Warnings are heard from here on only, so a test builds this right before the call it watches.
  // The log output may be off, so it is switched on and the former state kept for the destructor.
  PORTAL_LINK_WARNINGS() : m_wasActive(OS::IsLogOutputActive()) {
    OS::SetLogOutputActive(true);
    RegisterOutput(this);
  }
  // Unregisters first, so that the log holds no pointer to an object that is going away, then puts
  // the log switch back as it was.
  ~PORTAL_LINK_WARNINGS() {
    UnregisterOutput(this);
    OS::SetLogOutputActive(m_wasActive);
  }
  void Output(const char* text, int32_t level) override {
    // Messages below level 1 are dropped, so an empty list means that no warning came, even if
    // plain messages were logged.
    if (level >= 1) texts.emplace_back(text);
  }
  // A substring search: the tests look for the label of an object and do not depend on the wording
  // around it.
  bool Has(const std::string& part) const {
    for (const std::string& text : texts)
      if (text.find(part) != std::string::npos) return true;
    return false;
  }
  std::vector<std::string> texts;

 private:
  bool m_wasActive;
};

// The place of a portal node: its local matrix (the nodes hang under the
// world's root, so it is their global matrix too).
MATRIX At(float x, float y, float z) {
  MATRIX m = MATRIX::IDENTITY;
  m.SetTranslation(VECTOR(x, y, z));
  return m;
}
// Turned half a turn about Y: its opening faces the other way.
MATRIX TurnedAt(float x, float y, float z) {
  MATRIX m = At(x, y, z);
  // Negating the X and Z axes together is a rotation, not a mirroring: Y stays and the determinant
  // stays +1. The local Z axis becomes (0, 0, -1).
  m.m[0][0] = -1.0f;
  m.m[2][2] = -1.0f;
  return m;
}

// Builds worlds, areas, portals and script objects for the tests. Linking takes place when an area
// is activated, so a test sets up portals and objects first, then calls Enter and reads the twins,
// the records and the fakes' states. The member vectors hold references that keep the instances
// alive through the test.
class AreaPortalLinkingTest : public ::testing::Test {
 protected:
  // The class descriptors come first because the helpers create instances from them. The area link
  // is installed after the fakes, so it is the one in force when a world drives its areas.
  void SetUp() override {
    InitAllClassDescriptorsOnce();
    m_fakes = std::make_unique<INSTALLED_AREA_FAKES>();
    // The world drives the real areas, as in the program.
    SINT::WORLD_AREA_LINK::Install(&SINT::AREA_WORLD_LINK::Instance());
  }
  void TearDown() override {
    for (const COM_INSTANCE& world : m_worlds) {
      // Areas leave their worlds while the objects and fakes they may call still exist; only then
      // are the references dropped, the fakes last. Index 0 is removed again and again, so the
      // loop relies on each call shortening the list.
      WORLD* w = WORLD::From(world);
      while (w != nullptr && !w->GetAreas().empty()) w->RemoveAreaAt(0, 0);
    }
    m_areas.clear();
    m_objects.clear();
    m_worlds.clear();
    m_fakes.reset();
  }

  WORLD* NewWorld() {
    COM_INSTANCE world;
    EXPECT_TRUE(world.CreateNewFromDescriptor(WORLD::GetClassDescriptor(), VYN_STRING("")));
    // The local instance ends with this method. The copy in m_worlds keeps the world alive, so the
    // returned pointer holds until TearDown.
    m_worlds.push_back(world);
    return WORLD::From(world);
  }

  // A run-time node carrying a run-time twin portal: an opening of
  // halfWidth x halfHeight in its node's XY plane (rectangle area 4 w h)
  // and a box of those half sizes, 0.1 deep, in its node's space.
  static COM_INSTANCE PortalNode(const MATRIX& place, float halfWidth = 5.0f, float halfHeight = 5.0f) {
    COM_INSTANCE node, entity;
    node.CreateNewFromDescriptor(NODE::GetClassDescriptor(), VYN_STRING(""));
    entity.CreateNewFromDescriptor(TWIN_PORTAL::GetClassDescriptor(), VYN_STRING(""));
    auto* portal = dynamic_cast<TWIN_PORTAL*>(entity.GetCommunicatorConst());
    const float w = halfWidth, h = halfHeight;
    portal->SetFlags(M3D::PORTAL_ABC::FLAG_AABB | M3D::PORTAL_ABC::FLAG_LOCAL_VOLUME);
    // Corners run counterclockwise seen from +Z, around a centre at the node's origin. With the
    // default 5 x 5 the sides are 10 long, which gives an area of 100.
    portal->SetOutline({VECTOR(-w, -h, 0.0f), VECTOR(w, -h, 0.0f), VECTOR(w, h, 0.0f), VECTOR(-w, h, 0.0f)});
    portal->SetBoundingVolume(new KCORE::AABB(-w, -h, -0.1f, w, h, 0.1f));
    NODE* n = NODE::From(node);
    n->SetEntityReference(entity);
    n->SetLocalMatrix(place);
    // The node has no parent here, so this makes the global matrix equal to the place given. It
    // must follow SetLocalMatrix, or the geometry tests would read an outdated global matrix.
    n->UpdateGlobalMatrix();
    return node;
  }
  // Null for a node whose entity is no twin portal. TwinOf does not check for that, so it takes
  // only nodes made by PortalNode.
  static TWIN_PORTAL* Portal(const COM_INSTANCE& node) {
    return dynamic_cast<TWIN_PORTAL*>(NODE::From(node)->GetEntity());
  }
  static COM_INSTANCE TwinOf(const COM_INSTANCE& node) { return Portal(node)->GetTwinNodeReference(); }

  // A run-time area whose catalogue lists the nodes.
  COM_INSTANCE NewArea(const std::vector<COM_INSTANCE>& nodes) {
    COM_INSTANCE catalog;
    EXPECT_TRUE(catalog.CreateNewFromDescriptor(KCOM::GetCatalogDescriptor(), VYN_STRING("")));
    auto* container = dynamic_cast<KCOM::COMMUNICATOR_CONTAINER*>(catalog.GetCommunicatorConst());
    for (const COM_INSTANCE& node : nodes) container->AddChild(node.GetHandle(), false);
    COM_INSTANCE area;
    EXPECT_TRUE(area.CreateNewFromDescriptor(AREA::GetClassDescriptor(), VYN_STRING("")));
    AREA::From(area)->SetCatalog(catalog);
    m_catalogs.push_back(catalog);
    m_areas.push_back(area);
    return area;
  }

  // A script object of the area whose node carries a transform entity at p.
  COM_INSTANCE Object(const COM_INSTANCE& area, const VECTOR& p, int32_t entityClass = M3D::KZ_TRANSFORM::CLASS_ID) {
    COM_INSTANCE object = TEST_SCRIPT_ENTITY::Create();
    TEST_SCRIPT_ENTITY* e = TEST_SCRIPT_ENTITY::Of(object);
    e->node.CreateNewFromDescriptor(NODE::GetClassDescriptor(), VYN_STRING(""));
    COM_INSTANCE entity;
    entity.CreateNew(entityClass, VYN_STRING(""));
    NODE* n = NODE::From(e->node);
    n->SetEntityReference(entity);
    n->SetLocalPosition(p);
    n->UpdateGlobalMatrix();
    AREA::From(area)->AddEntityReference(object);
    m_objects.push_back(object);
    return object;
  }
  // Returned by reference: tests read portals and partner after a pass, and set available,
  // exclusionMask or a portal before one.
  RECORDING_AREA_ENTITY_LINK::OBJECT& State(const COM_INSTANCE& object) { return m_fakes->areaEntities.Of(object); }

  static AREA* A(const COM_INSTANCE& area) { return AREA::From(area); }
  // Joined to the world, prepared and activated with portal linking.
  static void Enter(WORLD* world, const COM_INSTANCE& area) { world->AddArea(area, false, true); }
  // Attached to the world, not activated.
  static void Attach(WORLD* world, const COM_INSTANCE& area) { world->AttachArea(area, false); }
  static void Leave(WORLD* world, const COM_INSTANCE& area) { world->RemoveArea(area); }
  // Runs the area's linking pass once more: the deactivation undoes its joins and the activation,
  // with linking on, makes them again from the records it kept and from free portals.
  static void Reactivate(const COM_INSTANCE& area) {
    A(area)->Deactivate(0, false);
    A(area)->Activate(0, true);
  }
  // How warnings name an object without a name.
  static std::string Label(const COM_INSTANCE& object) {
    return "(" + std::to_string(object.GetHandle()->GetClassId()) + "_" +
           std::to_string(object.GetHandle()->GetObjectId()) + ")";
  }
  static COM_ID IdOf(const COM_INSTANCE& object) { return object.GetHandle()->GetComId(); }
  // A copy taken at the time of the call, so a later pass does not change a list already fetched.
  static std::vector<PORTAL_LINK> Links(const COM_INSTANCE& area) { return A(area)->GetPortalLinks(); }
  // Script method 33 or 34 by number with its three references.
  static void CallLinkMethod(COM_INSTANCE area, int32_t method, const COM_INSTANCE& own, const COM_INSTANCE& other,
                             const COM_INSTANCE& otherArea) {
    EXEC_STACK arguments;
    arguments.PushComInstance(own);
    arguments.PushComInstance(other);
    arguments.PushComInstance(otherArea);
    int32_t result = 0;
    AREA::GetClassDescriptor()->CallMethod(method, &area, &result, arguments.GetData());
  }
  // Builds the record a test expects. The other area is stored by its id, not as an instance, so
  // the record does not hold a reference to that area.
  static PORTAL_LINK Link(const COM_INSTANCE& own, const COM_INSTANCE& other, const COM_INSTANCE& area) {
    PORTAL_LINK link;
    link.ownPortal = own;
    link.otherPortal = other;
    link.otherArea = IdOf(area);
    return link;
  }

  std::unique_ptr<INSTALLED_AREA_FAKES> m_fakes;
  std::vector<COM_INSTANCE> m_worlds, m_catalogs, m_areas, m_objects;
};

// ------------------------------------------------------------- facing test

TEST_F(AreaPortalLinkingTest, PortalsFaceByRectangleAreaNormalsAndDistance) {
  struct CASE {
    const char* name;
    // The second portal's opening (the first is 5 x 5: area 100) and place
    // (the first is at the origin, facing +Z).
    float halfWidth, halfHeight;
    MATRIX place;
    // X components of the two local Z axes (the Z components cancel).
    float firstX, secondX;
    bool faces;
  };
  // The limits are exclusive and work on differences. Areas: 4 x 5 x 7.495 = 149.9 differs from
  // 100 by 49.9 and passes, 4 x 5 x 7.5 = 150 differs by 50 and fails; below 100, 50.1 passes and
  // 50 fails. A ratio would not fit both ends in both directions. Normals must nearly cancel, each
  // way below 0.1, and the distance must stay under 20.
  const CASE cases[] = {
      {"equal openings, opposite, same place", 5.0f, 5.0f, TurnedAt(0, 0, 0), 0.0f, 0.0f, true},
      {"areas 100 and 149.9", 5.0f, 7.495f, TurnedAt(0, 0, 0), 0.0f, 0.0f, true},
      {"areas 100 and 150", 5.0f, 7.5f, TurnedAt(0, 0, 0), 0.0f, 0.0f, false},
      {"areas 100 and 50.1", 5.0f, 2.505f, TurnedAt(0, 0, 0), 0.0f, 0.0f, true},
      {"areas 100 and 50", 5.0f, 2.5f, TurnedAt(0, 0, 0), 0.0f, 0.0f, false},
      {"same direction", 5.0f, 5.0f, At(0, 0, 0), 0.0f, 0.0f, false},
      {"normal sum 0.1", 5.0f, 5.0f, TurnedAt(0, 0, 0), 0.05f, 0.05f, false},
      {"normal sum 0.0999", 5.0f, 5.0f, TurnedAt(0, 0, 0), 0.05f, 0.0499f, true},
      {"normal sum -0.1", 5.0f, 5.0f, TurnedAt(0, 0, 0), -0.05f, -0.05f, false},
      {"normal sum -0.0999", 5.0f, 5.0f, TurnedAt(0, 0, 0), -0.0499f, -0.05f, true},
      {"19.9 apart", 5.0f, 5.0f, TurnedAt(19.9f, 0, 0), 0.0f, 0.0f, true},
      {"20 apart", 5.0f, 5.0f, TurnedAt(0, 20.0f, 0), 0.0f, 0.0f, false},
  };
  for (const CASE& k : cases) {
    SCOPED_TRACE(k.name);
    // The square root of 1 - 0.05 x 0.05, which keeps a Z axis with X component 0.05 at unit
    // length.
    const float c = 0.99874922f;
    MATRIX first = At(0, 0, 0);
    MATRIX second = k.place;
    // Tilts both Z axes a little. Their Z components are c and -c and cancel, so the sum of the
    // normals is just firstX + secondX: 0.05 + 0.0499 = 0.0999, right under the limit. Untilted
    // cases keep the exact axes.
    if (k.firstX != 0.0f || k.secondX != 0.0f) {
      first.m[2][0] = k.firstX;
      first.m[2][2] = c;
      second.m[2][0] = k.secondX;
      second.m[2][2] = -c;
    }
    const COM_INSTANCE p = PortalNode(first);
    const COM_INSTANCE q = PortalNode(second, k.halfWidth, k.halfHeight);
    // The test is a static one on two nodes: it needs no world, no area and no activation.
    EXPECT_EQ(AREA::PortalsFace(p, q), k.faces);
    EXPECT_EQ(AREA::PortalsFace(q, p), k.faces) << "either way round";
  }
  // A node without a twin portal faces nothing.
  COM_INSTANCE bare;
  bare.CreateNewFromDescriptor(NODE::GetClassDescriptor(), VYN_STRING(""));
  EXPECT_FALSE(AREA::PortalsFace(PortalNode(At(0, 0, 0)), bare));
  // A null node is answered with false as well, on the first side here and without a portal on the
  // second side above.
  EXPECT_FALSE(AREA::PortalsFace(COM_INSTANCE(), PortalNode(TurnedAt(0, 0, 0))));
}

// ---------------------------------------------------- objects in portals

TEST_F(AreaPortalLinkingTest, AnObjectStandsInAPortalUpTo20UnitsOutsideItsBox) {
  WORLD* world = NewWorld();
  // The portal's box: half sizes 5, 5 and 0.1 about the origin.
  const COM_INSTANCE portal = PortalNode(At(0, 0, 0));
  const COM_INSTANCE area = NewArea({portal});
  struct CASE {
    const char* name;
    VECTOR position;
    bool inside;
  } cases[] = {
      {"19.9 beyond +x", VECTOR(5.0f + 19.9f, 0, 0), true},
      {"20.0 beyond +x", VECTOR(5.0f + 20.0f, 0, 0), false},
      {"19.9 beyond -y", VECTOR(0, -(5.0f + 19.9f), 0), true},
      {"20.0 beyond -y", VECTOR(0, -(5.0f + 20.0f), 0), false},
      {"19.9 in front", VECTOR(0, 0, 0.1f + 19.9f), true},
      {"20.0 in front", VECTOR(0, 0, 0.1f + 20.0f), false},
      {"at the centre", VECTOR(0, 0, 0), true},
  };
  std::vector<COM_INSTANCE> objects;
  // Several objects share the one portal: standing in it does not keep others out.
  for (const CASE& k : cases) objects.push_back(Object(area, k.position));
  Enter(world, area);
  // Without this stop, a failed activation would look like seven wrong positions.
  ASSERT_TRUE(A(area)->IsActive());
  for (size_t i = 0; i < objects.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(State(objects[i]).portals[0] == portal, cases[i].inside);
  }
  EXPECT_TRUE(A(area)->GetUnlinkedPortalNodes().empty()) << "a portal with an object in it is not free";
}

TEST_F(AreaPortalLinkingTest, OnlyAvailableObjectsWithATransformNodeStandInPortals) {
  WORLD* world = NewWorld();
  const COM_INSTANCE portal = PortalNode(At(0, 0, 0));
  const COM_INSTANCE area = NewArea({portal});
  // These objects share the position (1, 0, 0), well inside the box, so the place never decides;
  // each differs from this plain one in a single property.
  const COM_INSTANCE plain = Object(area, VECTOR(1, 0, 0));
  const COM_INSTANCE unavailable = Object(area, VECTOR(1, 0, 0));
  State(unavailable).available = false;
  const COM_INSTANCE excludedHere = Object(area, VECTOR(1, 0, 0));
  // Only bit 0 differs in effect here: a mask of 0x1 shuts the object out, while 0x6, which leaves
  // that bit clear, does not.
  State(excludedHere).exclusionMask = 0x1;
  const COM_INSTANCE excludedElsewhere = Object(area, VECTOR(1, 0, 0));
  State(excludedElsewhere).exclusionMask = 0x6;
  const COM_INSTANCE otherKind = Object(area, VECTOR(1, 0, 0), TWIN_PORTAL::CLASS_ID);
  // Made without the Object helper, which would give it a node, so it has to be added to the area
  // and kept alive by hand.
  const COM_INSTANCE noNode = TEST_SCRIPT_ENTITY::Create();
  A(area)->AddEntityReference(noNode);
  m_objects.push_back(noNode);
  PORTAL_LINK_WARNINGS warnings;
  Enter(world, area);

  EXPECT_EQ(State(plain).portals[0], portal);
  EXPECT_EQ(State(excludedElsewhere).portals[0], portal);
  EXPECT_TRUE(State(unavailable).portals[0].IsNull());
  EXPECT_TRUE(State(excludedHere).portals[0].IsNull());
  EXPECT_FALSE(State(excludedHere).available) << "excluded on this platform: made unavailable";
  EXPECT_TRUE(State(otherKind).portals[0].IsNull()) << "a node of another kind is passed over";
  EXPECT_TRUE(warnings.Has(Label(noNode))) << "an object without a node is named";
  const auto& events = WorldEvents();
  // Looks for the presence of an event anywhere in the log, not for its position.
  auto has = [&](const std::string& text) { return std::find(events.begin(), events.end(), text) != events.end(); };
  EXPECT_TRUE(has(WorldEventOf("AttachToParent", plain, "0 1"))) << "the object loads its data first";
  EXPECT_FALSE(has(WorldEventOf("AttachToParent", unavailable, "0 1")));
  EXPECT_TRUE(has(WorldEventOf("SetupPortalLinks", plain)));
  EXPECT_FALSE(has(WorldEventOf("SetupPortalLinks", unavailable)));
}

// ------------------------------------------------------------ partners

TEST_F(AreaPortalLinkingTest, PartnersStandInFacingPortalsOfTwoActiveAreasLessThan10Apart) {
  struct CASE {
    const char* name;
    float distance;
    bool facing, partners;
  } cases[] = {
      {"9.9 apart, facing", 9.9f, true, true},
      {"10 apart, facing", 10.0f, true, false},
      {"9.9 apart, same direction", 9.9f, false, false},
  };
  for (const CASE& k : cases) {
    SCOPED_TRACE(k.name);
    // A fresh world for each case. Areas of earlier cases stay active until TearDown with portals
    // at the same places, but in other worlds, where they cannot become partners.
    WORLD* world = NewWorld();
    const COM_INSTANCE p = PortalNode(At(0, 0, 0));
    const COM_INSTANCE q = PortalNode(k.facing ? TurnedAt(0, 0, 0) : At(0, 0, 0));
    const COM_INSTANCE first = NewArea({p});
    const COM_INSTANCE second = NewArea({q});
    const COM_INSTANCE a = Object(first, VECTOR(0, 0, 0));
    const COM_INSTANCE b = Object(second, VECTOR(k.distance, 0, 0));
    Enter(world, first);
    EXPECT_TRUE(State(a).partner.IsNull()) << "no other area is active yet";
    // This one activation fills in both sides: a's area was activated earlier, yet a gets its
    // partner now.
    Enter(world, second);
    // Both objects must stand in their portals first, so that a missing partner can only come from
    // the distance or the facing. Even at x = 10 the second object is inside, as the limit is 25.
    ASSERT_EQ(State(a).portals[0], p);
    ASSERT_EQ(State(b).portals[0], q);
    EXPECT_EQ(State(a).partner == b, k.partners);
    EXPECT_EQ(State(b).partner == a, k.partners);
  }
  // An object that kept its portal in an area that is not active is no
  // partner, nor is one in another world.
  for (const bool sameWorld : {true, false}) {
    SCOPED_TRACE(sameWorld ? "inactive in the same world" : "active in another world");
    WORLD* world = NewWorld();
    const COM_INSTANCE p = PortalNode(At(0, 0, 0));
    const COM_INSTANCE q = PortalNode(TurnedAt(0, 0, 0));
    const COM_INSTANCE first = NewArea({p});
    const COM_INSTANCE second = NewArea({q});
    const COM_INSTANCE a = Object(first, VECTOR(0, 0, 0));
    const COM_INSTANCE b = Object(second, VECTOR(1, 0, 0));
    if (sameWorld) {
      Attach(world, second);
      // No pass has run for an area that is only attached, so the portal is set by hand. Object,
      // portal and distance then all fit, and only the inactive area rules b out.
      State(b).portals[0] = q;
    } else {
      // Here the other world's own pass gives b its portal, which leaves the world as the only
      // reason against a partnership.
      Enter(NewWorld(), second);
      ASSERT_EQ(State(b).portals[0], q);
    }
    Enter(world, first);
    EXPECT_TRUE(State(a).partner.IsNull());
    EXPECT_TRUE(State(b).partner.IsNull());
  }
}

// ------------------------------------------------------------ free portals

TEST_F(AreaPortalLinkingTest, FacingFreePortalsOfTwoActiveAreasAreJoinedAndRecordedOnBothSides) {
  WORLD* world = NewWorld();
  const COM_INSTANCE p = PortalNode(At(0, 0, 0));
  // 3 apart and turned towards p, so the two face each other; the third portal is turned too but
  // 100 away, beyond the limit of 20.
  const COM_INSTANCE q = PortalNode(TurnedAt(3, 0, 0));
  const COM_INSTANCE elsewhere = PortalNode(TurnedAt(0, 0, 100));
  const COM_INSTANCE first = NewArea({p});
  const COM_INSTANCE second = NewArea({q, elsewhere});
  Enter(world, first);
  // Alone in its world, p finds no counterpart and waits in the free list, where the next area's
  // pass can find it.
  EXPECT_EQ(A(first)->GetUnlinkedPortalNodes(), std::vector<COM_INSTANCE>{p});
  EXPECT_TRUE(TwinOf(p).IsNull());
  Enter(world, second);
  EXPECT_EQ(TwinOf(p), q);
  EXPECT_EQ(TwinOf(q), p);
  EXPECT_TRUE(TwinOf(elsewhere).IsNull()) << "a portal facing nothing stays free";
  // Each record is seen from its own area, with that area's portal first. The first area gets its
  // record although it was the second one that was activated.
  EXPECT_EQ(Links(first), std::vector<PORTAL_LINK>{Link(p, q, second)});
  EXPECT_EQ(Links(second), std::vector<PORTAL_LINK>{Link(q, p, first)});
}

TEST_F(AreaPortalLinkingTest, TwoFacingFreePortalsOfOneAreaAreJoinedAndBothRecordsKept) {
  WORLD* world = NewWorld();
  const COM_INSTANCE p = PortalNode(At(0, 0, 0));
  const COM_INSTANCE q = PortalNode(TurnedAt(0, 0, 5));
  const COM_INSTANCE area = NewArea({p, q});
  Enter(world, area);
  EXPECT_EQ(TwinOf(p), q);
  EXPECT_EQ(TwinOf(q), p);
  // Both records name the area itself as the other area, since the two ends lie in the same one.
  // The comparison also fixes their order, p's record before q's.
  EXPECT_EQ(Links(area), (std::vector<PORTAL_LINK>{Link(p, q, area), Link(q, p, area)}));
  // Made again from the records, not recorded twice.
  Reactivate(area);
  EXPECT_EQ(TwinOf(p), q);
  EXPECT_EQ(TwinOf(q), p);
  EXPECT_EQ(Links(area).size(), 2u);
}

TEST_F(AreaPortalLinkingTest, AnAreaIsIgnoredUntilItIsActiveInTheSameWorld) {
  WORLD* world = NewWorld();
  WORLD* otherWorld = NewWorld();
  const COM_INSTANCE p = PortalNode(At(0, 0, 0));
  // Same place as p and turned, so the geometry fits throughout the test; only the world and the
  // activation state change.
  const COM_INSTANCE q = PortalNode(TurnedAt(0, 0, 0));
  const COM_INSTANCE first = NewArea({p});
  const COM_INSTANCE second = NewArea({q});
  Enter(world, first);
  Enter(otherWorld, second);
  EXPECT_TRUE(TwinOf(p).IsNull()) << "active in another world";
  EXPECT_TRUE(TwinOf(q).IsNull());

  // Moves the second area over to the first one's world without activating it, so the next pass
  // differs in the world alone.
  Leave(otherWorld, second);
  Attach(world, second);
  Reactivate(first);
  EXPECT_TRUE(TwinOf(p).IsNull()) << "in the same world but not active";

  // Activates the area directly: it is already attached to the world, and its own pass now finds p
  // free and facing q.
  A(second)->Activate(0, true);
  EXPECT_EQ(TwinOf(p), q);
  EXPECT_EQ(TwinOf(q), p);
  ASSERT_EQ(Links(first), std::vector<PORTAL_LINK>{Link(p, q, second)});

  // The records are kept through deactivation; the link towards an
  // inactive area is not made again until it is active.
  A(second)->Deactivate(0, false);
  EXPECT_TRUE(TwinOf(p).IsNull()) << "the twins of its portals and of their twins are emptied";
  EXPECT_TRUE(TwinOf(q).IsNull());
  // p is free again and has a record towards q, but neither leads to a join while the second area
  // is inactive.
  Reactivate(first);
  EXPECT_TRUE(TwinOf(p).IsNull());
  A(second)->Activate(0, true);
  EXPECT_EQ(TwinOf(p), q);
  EXPECT_EQ(TwinOf(q), p);
  EXPECT_EQ(Links(first), std::vector<PORTAL_LINK>{Link(p, q, second)}) << "made again, not recorded again";
  EXPECT_EQ(Links(second), std::vector<PORTAL_LINK>{Link(q, p, first)});
}

TEST_F(AreaPortalLinkingTest, AScriptedLinkIsMadeWhenBothAreasAreActive) {
  WORLD* world = NewWorld();
  // Far apart: they do not face each other, only the record joins them.
  const COM_INSTANCE p = PortalNode(At(0, 0, 0));
  const COM_INSTANCE q = PortalNode(At(500, 0, 0));
  const COM_INSTANCE first = NewArea({p});
  const COM_INSTANCE second = NewArea({q});
  // Preparing fills the list of the area's portals. Without it the record would be refused, since
  // p would not yet count as one of its own.
  A(first)->Prepare();
  A(first)->AddPortalLink(p, q, second);
  Enter(world, first);
  EXPECT_TRUE(TwinOf(p).IsNull());
  Enter(world, second);
  EXPECT_TRUE(TwinOf(p).IsNull()) << "the record is this area's: made when this area links";
  // The first area now runs its pass with the second one active and follows its record. It sets
  // the twins on both ends, although the second area has no record of its own.
  Reactivate(first);
  EXPECT_EQ(TwinOf(p), q);
  EXPECT_EQ(TwinOf(q), p);
}

TEST_F(AreaPortalLinkingTest, FreePortalsFacingAnObjectsPortalAreReported) {
  // The object's portal p faces the free portal q of another area, whichever
  // area is activated first; the report names the object and the area or
  // portal on the other side, and the pass goes on.
  for (const bool objectFirst : {true, false}) {
    SCOPED_TRACE(objectFirst ? "the object's area first" : "the free portal's area first");
    WORLD* world = NewWorld();
    const COM_INSTANCE p = PortalNode(At(0, 0, 0));
    const COM_INSTANCE q = PortalNode(TurnedAt(0, 0, 0));
    const COM_INSTANCE first = NewArea({p});
    const COM_INSTANCE second = NewArea({q});
    const COM_INSTANCE object = Object(first, VECTOR(0, 0, 0));
    Enter(world, objectFirst ? first : second);
    // Built after the first area has entered, so that only the pass that meets the occupied portal
    // is heard.
    PORTAL_LINK_WARNINGS warnings;
    Enter(world, objectFirst ? second : first);
    EXPECT_TRUE(warnings.Has(Label(object)));
    // The pass belongs to the area entered last. If that is the free portal's area, the report
    // names this area; if it is the object's area, the report names the free portal q.
    EXPECT_TRUE(warnings.Has(Label(objectFirst ? second : q)));
    // q stays in the free list, as nothing was joined, and can still be matched by a later pass.
    EXPECT_EQ(A(second)->GetUnlinkedPortalNodes(), std::vector<COM_INSTANCE>{q});
    EXPECT_TRUE(TwinOf(p).IsNull());
    EXPECT_TRUE(TwinOf(q).IsNull());
  }
}

// ------------------------------------------------------------ unlinking

TEST_F(AreaPortalLinkingTest, DeactivationUndoesTheJoinsAndKeepsTheRecords) {
  WORLD* world = NewWorld();
  const COM_INSTANCE p = PortalNode(At(0, 0, 0));
  const COM_INSTANCE q = PortalNode(TurnedAt(0, 0, 0));
  const COM_INSTANCE door = PortalNode(At(200, 0, 0));
  const COM_INSTANCE first = NewArea({p, door});
  const COM_INSTANCE second = NewArea({q});
  // The object occupies door only: p is 200 away, so p stays free and can be joined with q.
  const COM_INSTANCE inDoor = Object(first, VECTOR(200, 0, 0));
  const COM_INSTANCE nowhere = Object(first, VECTOR(-300, 0, 0));
  Enter(world, first);
  Enter(world, second);
  ASSERT_EQ(TwinOf(p), q);
  // Drops the events of the two activations, so that the searches below see just what the
  // deactivation does.
  WorldEvents().clear();
  A(first)->Deactivate(0, false);
  EXPECT_TRUE(TwinOf(p).IsNull());
  // q belongs to an area that stays active, but its twin was p, so the leaving area empties that
  // side too.
  EXPECT_TRUE(TwinOf(q).IsNull()) << "q came back to p";
  EXPECT_TRUE(A(first)->GetUnlinkedPortalNodes().empty());
  EXPECT_EQ(Links(first), std::vector<PORTAL_LINK>{Link(p, q, second)});
  const auto& events = WorldEvents();
  auto has = [&](const std::string& text) { return std::find(events.begin(), events.end(), text) != events.end(); };
  EXPECT_TRUE(has(WorldEventOf("UnlinkPortals", inDoor)));
  EXPECT_FALSE(has(WorldEventOf("UnlinkPortals", nowhere))) << "an object in no portal is left alone";
}

TEST_F(AreaPortalLinkingTest, ClearingTheTwinsLeavesAThirdPortalsJoin) {
  WORLD* world = NewWorld();
  const COM_INSTANCE p = PortalNode(At(0, 0, 0));
  const COM_INSTANCE area = NewArea({p});
  // The activation puts p in the area's portal list, which the clearing works through. The other
  // two portals are made afterwards and belong to no area.
  Enter(world, area);
  // p's twin is joined to a third portal.
  const COM_INSTANCE q = PortalNode(TurnedAt(0, 0, 0));
  const COM_INSTANCE r = PortalNode(TurnedAt(0, 0, 50));
  Portal(p)->SetTwinNode(q);
  // The chain is one way: p points to q, but q points to r and not back to p.
  Portal(q)->SetTwinNode(r);
  // A twin's own reference is emptied only if it leads back to the portal being cleared. Otherwise
  // the clearing would break a join that belongs to another portal.
  A(area)->ClearPortalTwins();
  EXPECT_TRUE(TwinOf(p).IsNull());
  EXPECT_EQ(TwinOf(q), r);
}

// ------------------------------------------------------- methods 33 and 34

TEST_F(AreaPortalLinkingTest, ScriptedLinksNeedAPortalOfTheAreaAndAreRemovedOneAtATime) {
  // No world and no activation here: the record list can be edited on its own, once the portals
  // are known.
  const COM_INSTANCE p = PortalNode(At(0, 0, 0));
  const COM_INSTANCE q = PortalNode(TurnedAt(0, 0, 0));
  const COM_INSTANCE area = NewArea({p});
  const COM_INSTANCE other = NewArea({q});
  {
    PORTAL_LINK_WARNINGS warnings;
    CallLinkMethod(area, AREA::METHOD_ADD_PORTAL_LINK, p, q, other);
    EXPECT_TRUE(warnings.Has(Label(area))) << "an empty portal list: refused, named";
    EXPECT_TRUE(Links(area).empty());
  }
  A(area)->Prepare();
  {
    PORTAL_LINK_WARNINGS warnings;
    // The two portals are swapped: q lies in the other area's catalogue, so it cannot be the own
    // end of a record here.
    CallLinkMethod(area, AREA::METHOD_ADD_PORTAL_LINK, q, p, other);
    EXPECT_TRUE(warnings.Has(Label(area))) << "not one of its portals";
    EXPECT_TRUE(Links(area).empty());
  }
  CallLinkMethod(area, AREA::METHOD_ADD_PORTAL_LINK, p, q, other);
  // Differs from its neighbours in the other area only. It marks the middle, so the list shows
  // which of the two equal records is removed: taking the first leaves area, other; taking the
  // last would leave other, area.
  CallLinkMethod(area, AREA::METHOD_ADD_PORTAL_LINK, p, q, area);
  CallLinkMethod(area, AREA::METHOD_ADD_PORTAL_LINK, p, q, other);
  EXPECT_EQ(Links(area).size(), 3u);
  CallLinkMethod(area, AREA::METHOD_REMOVE_PORTAL_LINK, p, q, other);
  EXPECT_EQ(Links(area), (std::vector<PORTAL_LINK>{Link(p, q, area), Link(p, q, other)})) << "the first equal";
  {
    PORTAL_LINK_WARNINGS warnings;
    // A record has a direction: the same pair with its ends swapped does not match, and the list
    // stays at two.
    CallLinkMethod(area, AREA::METHOD_REMOVE_PORTAL_LINK, q, p, other);
    EXPECT_FALSE(warnings.texts.empty()) << "no such record";
    EXPECT_EQ(Links(area).size(), 2u);
  }
}

// The link keeps its other portal: a node only. An object of another class
// (the area itself among them) is refused with a warning, and the area
// never keeps itself for good.
TEST_F(AreaPortalLinkingTest, AScriptedLinksOtherPortalIsANode) {
  // Counts the areas alive before this test's own one, so the check at the end does not depend on
  // how many others exist.
  const int32_t areasBefore = AREA::GetClassDescriptor()->GetHandleCount();
  const COM_INSTANCE p = PortalNode(At(0, 0, 0));
  COM_INSTANCE area = NewArea({p});
  A(area)->Prepare();
  {
    PORTAL_LINK_WARNINGS warnings;
    // The area is passed as its own other portal. If the record took it, the area would hold a
    // reference to itself and never be freed.
    CallLinkMethod(area, AREA::METHOD_ADD_PORTAL_LINK, p, area, COM_INSTANCE());
    EXPECT_FALSE(warnings.texts.empty()) << "an area is no portal node";
    EXPECT_TRUE(Links(area).empty());
  }
  // Gives up the fixture's reference and then the local one. With no other holder left the area
  // goes away and the count falls back; a reference kept in its own record would leave it one
  // higher.
  m_areas.clear();
  area.Clear();
  EXPECT_EQ(AREA::GetClassDescriptor()->GetHandleCount(), areasBefore) << "the area kept itself";
}

}  // namespace
}  // namespace VYN::TEST
