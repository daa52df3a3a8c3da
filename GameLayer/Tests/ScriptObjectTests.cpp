// Script objects: the portal tests (one table), the links set up between two
// zones with a partner made at run time, connection and disconnection,
// unlinking, the calls mirrored to the partner behind its guard, the node
// chosen from the catalogue, the collision mesh and the collision entity
// listed with the manager, the hand-over to another instance, the saved
// state and its refusals, the "OBJ"
// chunks, methods 118 to 125, the areas' link, and the stored image through
// a databank. Real nodes, twin portals and zones.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "3DEngine/Sources/Collision/CollisionManager.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/Mesh.h"
#include "3DEngine/Sources/SceneGraph/Entities/Portal/TwinPortal.h"
#include "3DEngine/Sources/SceneGraph/Entities/Zone/Zone.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Area/AreaLinks.h"
#include "GameLayer/Sources/Motion/Anim.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityWorldLink.h"
#include "GameLayer/Sources/ScriptObject/ScriptObject.h"
#include "GameLayer/Sources/World/World.h"
#include "KernelCom/Sources/Catalog/Catalog.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/Os.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "TestKit/Sources/ClassDescriptorsOnce.h"
#include "TestKit/Sources/MeshChunkWriter.h"

namespace VYN::TEST {
namespace {

using M3D::NODE;
using M3D::TWIN_PORTAL;
using SINT::SCRIPT_OBJECT;

// Every warning logged while it lives.
class OBJECT_WARNINGS final : public KRN::I_OUTPUT {
 public:
  // The state of the log output found here is kept and put back by the destructor, so an instance
  // can be opened inside a single loop pass without changing logging for what follows. It must
  // stay alive during the calls whose warnings are to be checked, as nothing logged before it
  // registers is collected.
  OBJECT_WARNINGS() : m_wasActive(OS::IsLogOutputActive()) {
    OS::SetLogOutputActive(true);
    RegisterOutput(this);
  }
  ~OBJECT_WARNINGS() {
    UnregisterOutput(this);
    OS::SetLogOutputActive(m_wasActive);
  }
  // Messages below level 1 are dropped, so a check with Has cannot be satisfied by a mere
  // informational line.
  void Output(const char* text, int32_t level) override {
    if (level >= 1) texts.emplace_back(text);
  }
  // A plain, case-sensitive substring search over everything collected since construction. A match
  // may therefore stem from any earlier call in the same scope, which is why tests that check
  // several refusals look for different wordings.
  bool Has(const std::string& part) const {
    for (const std::string& text : texts)
      if (text.find(part) != std::string::npos) return true;
    return false;
  }
  std::vector<std::string> texts;

 private:
  bool m_wasActive;
};

// The rotation stays the identity, so a node placed this way keeps its Z axis on +Z. The
// translation lands in row 3 of the matrix: Placed(-1, -2, -3) reads back as m[3][0] == -1.
MATRIX Placed(float x, float y, float z) {
  MATRIX m = MATRIX::IDENTITY;
  m.SetTranslation(VECTOR(x, y, z));
  return m;
}

// At (x, y, z), its Z axis turned to (s, 0, -sqrt(1 - s s)): facing back
// with a sideways lean s.
MATRIX FacingBack(float x, float y, float z, float s = 0.0f) {
  // Choosing c this way keeps rows 0 and 2 at unit length and at right angles: (-c, 0, -s) times
  // (s, 0, -c) gives -cs + sc = 0. For s = 0.09, c is about 0.996. The lean must stay within -1 to
  // 1, or the root is not a number.
  const float c = std::sqrt(1.0f - s * s);
  MATRIX m = Placed(x, y, z);
  m.m[0][0] = -c;
  m.m[0][1] = 0.0f;
  m.m[0][2] = -s;
  m.m[2][0] = s;
  m.m[2][1] = 0.0f;
  m.m[2][2] = -c;
  return m;
}

// Shared ground for the tests: it builds real nodes, zones and portals and keeps a reference to
// each one it makes, so the raw pointers used in the tests stay valid until TearDown unless a test
// drops the references itself. Objects under test are kept apart from everything else because they
// have to be unlinked first.
class ScriptObjectTest : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    InitAllClassDescriptorsOnce();
    SINT::InstallScriptEntityHooks();
  }
  void TearDown() override {
    // Unlinking reaches into the partner, the nodes and the portals, so it runs while all of them
    // are still held. Only then are the objects let go, then the nodes and entities, then the
    // hooks, and the databank base comes down last, the reverse of SetUp.
    for (const COM_INSTANCE& object : m_objects)
      if (SCRIPT_OBJECT* o = SCRIPT_OBJECT::From(object)) o->UnlinkPortals();
    m_objects.clear();
    m_held.clear();
    SINT::UninstallScriptEntityHooks();
    DATABANK_TEST::TearDown();
  }

  // The copy in m_held keeps the instance alive even when the caller uses the result only as a
  // temporary. A failed creation is reported but does not stop the test, so the caller may then
  // get an empty reference.
  COM_INSTANCE Held(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
    COM_INSTANCE reference;
    EXPECT_TRUE(reference.CreateNewFromDescriptor(descriptor, VYN_STRING("")));
    m_held.push_back(reference);
    return reference;
  }
  // Goes into m_objects rather than m_held, so that TearDown can find the objects to unlink and a
  // test can drop the fixture's hold on them without losing their nodes and portals.
  COM_INSTANCE NewObjectReference() {
    COM_INSTANCE reference;
    EXPECT_TRUE(reference.CreateNewFromDescriptor(SCRIPT_OBJECT::GetClassDescriptor(), VYN_STRING("")));
    m_objects.push_back(reference);
    return reference;
  }
  // The raw pointer stays usable because m_objects still holds the reference.
  SCRIPT_OBJECT* NewObject() { return SCRIPT_OBJECT::From(NewObjectReference()); }
  // The global matrix is computed at once since portal matching and the tests read global places.
  // Without a father it equals the local matrix given.
  COM_INSTANCE NewNode(const MATRIX& place = MATRIX::IDENTITY) {
    COM_INSTANCE node = Held(NODE::GetClassDescriptor());
    NODE::From(node)->SetLocalMatrix(place);
    NODE::From(node)->UpdateGlobalMatrix();
    return node;
  }
  // What makes a node count as a zone here is the ZONE entity it carries; nodes attached below it
  // are then in that zone.
  COM_INSTANCE NewZoneNode() {
    COM_INSTANCE node = NewNode();
    NODE::From(node)->SetEntityReference(Held(M3D::ZONE::GetClassDescriptor()));
    return node;
  }
  // A node carrying a twin portal whose opening is 2 w by 2 h in its XY
  // plane (rectangle area 4 w h), hung under the zone node when given.
  COM_INSTANCE PortalNode(const MATRIX& place, float w = 5.0f, float h = 5.0f,
                          const COM_INSTANCE& zone = COM_INSTANCE()) {
    COM_INSTANCE node = NewNode(place);
    COM_INSTANCE entity = Held(TWIN_PORTAL::GetClassDescriptor());
    auto* portal = dynamic_cast<TWIN_PORTAL*>(entity.GetCommunicatorConst());
    portal->SetFlags(M3D::PORTAL_ABC::FLAG_AABB | M3D::PORTAL_ABC::FLAG_LOCAL_VOLUME);
    // Four corners in order around the rectangle. With the default 5 by 5 half sizes the opening
    // is 10 by 10, so its area is 100. The bounding box set next has the same extent, with 0.1 of
    // depth on either side of the flat outline.
    portal->SetOutline({VECTOR(-w, -h, 0.0f), VECTOR(w, -h, 0.0f), VECTOR(w, h, 0.0f), VECTOR(-w, h, 0.0f)});
    portal->SetBoundingVolume(new KCORE::AABB(-w, -h, -0.1f, w, h, 0.1f));
    NODE::From(node)->SetEntityReference(entity);
    // With the default empty reference there is no zone and the node stays without a father.
    // Otherwise its global matrix has to be computed again, as it now depends on the zone node
    // above it.
    if (NODE* z = NODE::From(zone)) {
      EXPECT_TRUE(z->AttachChild(node, false));
      NODE::From(node)->UpdateGlobalMatrix();
    }
    return node;
  }
  // The node must exist and must carry a twin portal: callers such as TwinOf use the result
  // without a null check.
  static TWIN_PORTAL* Portal(const COM_INSTANCE& node) {
    return dynamic_cast<TWIN_PORTAL*>(NODE::From(node)->GetEntity());
  }
  static COM_INSTANCE TwinOf(const COM_INSTANCE& node) { return Portal(node)->GetTwinNodeReference(); }
  // Goes through the class descriptor by method number, the way a script reaches the object,
  // instead of calling the C++ method. The arguments are a raw block, so the caller must lay out
  // the bytes that the method reads; the const_cast is there only because CallMethod takes a
  // non-const pointer.
  static void Call(SCRIPT_OBJECT& object, int32_t n, const void* arguments, void* result = nullptr) {
    COM_INSTANCE self(&object);
    object.GetDescriptor()->CallMethod(n, &self, result, const_cast<void*>(arguments));
  }

  // An object standing in two matching portals between zones a and b.
  struct OPENING {
    COM_INSTANCE zoneA, zoneB, portalA, portalB, object, node;
  };
  // The two portals fit each other: equal areas of 100, one unit apart, facing opposite ways.
  // Portal A is added first and so becomes the object's own side, in zone A. The node is bound
  // with true, which leaves it without the flag for following zones, and nothing is linked until
  // the test calls SetupPortalLinks.
  OPENING MakeOpening() {
    OPENING o;
    o.zoneA = NewZoneNode();
    o.zoneB = NewZoneNode();
    o.portalA = PortalNode(Placed(100, 0, 0), 5, 5, o.zoneA);
    o.portalB = PortalNode(FacingBack(100, 0, 1), 5, 5, o.zoneB);
    o.object = NewObjectReference();
    o.node = NewNode(Placed(100, 0, 0));
    SCRIPT_OBJECT* object = SCRIPT_OBJECT::From(o.object);
    object->BindNode(o.node, true);
    object->AddPortalObject(o.portalA);
    object->AddPortalObject(o.portalB);
    EXPECT_EQ(object->GetPortalLinkCount(), 2);
    return o;
  }

  // Objects under test; TearDown unlinks each of them before letting go.
  std::vector<COM_INSTANCE> m_objects;
  // Nodes, entities, catalogues and worlds, which must outlive the unlinking of the objects.
  std::vector<COM_INSTANCE> m_held;
};

// Pins the limits by cases just inside and just outside. With a half width of 5 the area is 20
// times the half height: 7.5 gives 150, which is 50 off the first opening's 100 and refused, while
// 7.495 gives 149.9 and passes; 2.5 and 2.505 do the same from below. So a difference of exactly
// 50 is already too much, as is a distance of exactly 20. The sideways lean is limited somewhere
// between 0.09 and 0.11, in both directions.
TEST_F(ScriptObjectTest, ASecondPortalIsTakenOnlyWhenItMatchesTheFirst) {
  // The first opening is 10 x 10 (area 100) at the origin facing +Z.
  const struct {
    const char* name;
    float halfHeight;  // with a half width of 5: area 20 h
    MATRIX place;
    bool taken;
  } cases[] = {
      {"the same opening facing back", 5.0f, FacingBack(0, 0, 1), true},
      {"areas 50 apart", 7.5f, FacingBack(0, 0, 1), false},
      {"areas 49.9 apart", 7.495f, FacingBack(0, 0, 1), true},
      {"a smaller opening 49.9 under", 2.505f, FacingBack(0, 0, 1), true},
      {"a smaller opening 50 under", 2.5f, FacingBack(0, 0, 1), false},
      {"20 apart", 5.0f, FacingBack(20, 0, 0), false},
      {"19.9 apart", 5.0f, FacingBack(19.9f, 0, 0), true},
      {"facing the same way", 5.0f, Placed(0, 0, 1), false},
      {"leaning 0.09 sideways", 5.0f, FacingBack(0, 0, 1, 0.09f), true},
      {"leaning 0.11 sideways", 5.0f, FacingBack(0, 0, 1, 0.11f), false},
      {"leaning 0.09 the other way", 5.0f, FacingBack(0, 0, 1, -0.09f), true},
      {"leaning 0.11 the other way", 5.0f, FacingBack(0, 0, 1, -0.11f), false},
  };
  // Each case gets a fresh object, because a second portal taken in one case would make the next
  // one a third portal, which is refused for another reason.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SCRIPT_OBJECT* object = NewObject();
    EXPECT_EQ(object->GetPortalLinkCount(), 0);
    const COM_INSTANCE first = PortalNode(MATRIX::IDENTITY);
    object->AddPortalObject(first);
    EXPECT_EQ(object->GetPortalLinkCount(), 1);
    const COM_INSTANCE second = PortalNode(c.place, 5.0f, c.halfHeight);
    // Opened only after the first portal was added, so a "does not match" can come only from the
    // second.
    OBJECT_WARNINGS warnings;
    object->AddPortalObject(second);
    EXPECT_EQ(object->GetPortalLinkCount(), c.taken ? 2 : 1);
    EXPECT_EQ(object->GetSecondPortal() == second, c.taken);
    EXPECT_EQ(warnings.Has("does not match"), !c.taken);
  }
}

TEST_F(ScriptObjectTest, AThirdPortalAndANodeWithoutATwinPortalAreRefused) {
  SCRIPT_OBJECT* object = NewObject();
  OBJECT_WARNINGS warnings;
  object->AddPortalObject(NewNode());
  EXPECT_EQ(object->GetPortalLinkCount(), 0) << "a plain node is no portal";
  EXPECT_TRUE(warnings.Has("carries no loaded twin portal"));
  object->AddPortalObject(COM_INSTANCE());
  EXPECT_EQ(object->GetPortalLinkCount(), 0);
  const COM_INSTANCE first = PortalNode(MATRIX::IDENTITY);
  const COM_INSTANCE second = PortalNode(FacingBack(0, 0, 1));
  object->AddPortalObject(first);
  object->AddPortalObject(second);
  // This portal would match the first by area, distance and facing, so its refusal comes from the
  // count alone. The checks below make sure it displaced neither of the two already taken.
  object->AddPortalObject(PortalNode(FacingBack(0, 0, 2)));
  EXPECT_TRUE(warnings.Has("a third portal"));
  EXPECT_EQ(object->GetFirstPortal(), first);
  EXPECT_EQ(object->GetSecondPortal(), second);
}

TEST_F(ScriptObjectTest, SettingUpLinksMakesAPartnerOnTheOtherSideAndStartsDisconnected) {
  OPENING o = MakeOpening();
  SCRIPT_OBJECT* object = SCRIPT_OBJECT::From(o.object);
  // Portal A is given a twin beforehand. The null twin expected after the set-up therefore shows
  // that SetupPortalLinks clears an existing connection, not merely that it makes none.
  Portal(o.portalA)->SetTwinNode(o.portalB);
  object->SetupPortalLinks();
  ASSERT_FALSE(object->GetPartner().IsNull());
  EXPECT_TRUE(object->IsPartnerCreated());
  SCRIPT_OBJECT* partner = SCRIPT_OBJECT::From(object->GetPartner());
  ASSERT_NE(partner, nullptr);
  EXPECT_EQ(partner->GetPartner(), o.object);
  EXPECT_EQ(partner->GetFirstPortal(), o.portalB) << "the partner holds the portals the other way round";
  EXPECT_EQ(partner->GetSecondPortal(), o.portalA);
  // Each node under its portal's zone, the partner's a copy made at run time.
  NODE* own = NODE::From(o.node);
  NODE* other = partner->GetNode();
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, own);
  // The copied node must be marked as made at run time, and it hangs in zone B because the
  // partner's first portal is portal B.
  EXPECT_TRUE(partner->GetNodeHandle().GetHandle()->IsDynamicObject());
  EXPECT_EQ(own->GetFatherNode(), NODE::From(o.zoneA));
  EXPECT_EQ(other->GetFatherNode(), NODE::From(o.zoneB));
  EXPECT_EQ(object->GetParentNode(), o.zoneA);
  EXPECT_EQ(partner->GetParentNode(), o.zoneB);
  EXPECT_FALSE(own->HasFlag(SCRIPT_OBJECT::NODE_FOLLOWS_ZONES)) << "bound without re-zoning";
  // The links are crossed: each node lists the other one, so both sides have to be updated
  // whenever a link is made or undone.
  EXPECT_EQ(own->GetLinkedNodes(), std::vector<COM_INSTANCE>{partner->GetNodeHandle()});
  EXPECT_EQ(other->GetLinkedNodes(), std::vector<COM_INSTANCE>{o.node});
  EXPECT_TRUE(TwinOf(o.portalA).IsNull()) << "the portals start disconnected";
  EXPECT_TRUE(object->ArePortalsDisconnected());

  // Connected once: a second call changes nothing.
  object->ConnectPortals();
  EXPECT_EQ(TwinOf(o.portalA), o.portalB);
  EXPECT_EQ(TwinOf(o.portalB), o.portalA);
  EXPECT_FALSE(object->ArePortalsDisconnected());
  EXPECT_FALSE(partner->ArePortalsDisconnected());
  // The twin is removed behind the object's back. That ConnectPortals does not restore it shows
  // that the object goes by its own connected state and does not look at the portals.
  Portal(o.portalA)->ClearTwinNode();
  object->ConnectPortals();
  EXPECT_TRUE(TwinOf(o.portalA).IsNull()) << "already connected: nothing done";
  // Puts the twin back by hand so that DisconnectPortals has a connection on portal A to undo.
  Portal(o.portalA)->SetTwinNode(o.portalB);
  object->DisconnectPortals();
  EXPECT_TRUE(TwinOf(o.portalA).IsNull());
  EXPECT_TRUE(TwinOf(o.portalB).IsNull());
  EXPECT_TRUE(object->ArePortalsDisconnected());
  EXPECT_TRUE(partner->ArePortalsDisconnected());

  // An object that is not available connects nothing.
  object->SetUnavailable();
  // Both twins are null at this point after the disconnection, so any twin found afterwards would
  // have been set by this call.
  object->ConnectPortals();
  EXPECT_TRUE(TwinOf(o.portalA).IsNull());

  // Unlinking takes the partner's node away and empties the links.
  const COM_INSTANCE partnerNode = partner->GetNodeHandle();
  // The partner's node reference was taken before this call because the object forgets its partner
  // here. From this point the test uses that reference and no longer touches the raw partner
  // pointer.
  object->UnlinkPortals();
  EXPECT_EQ(NODE::From(partnerNode)->GetFatherNode(), nullptr);
  EXPECT_TRUE(own->GetLinkedNodes().empty());
  EXPECT_EQ(object->GetPortalLinkCount(), 0);
  EXPECT_TRUE(object->GetPartner().IsNull());
  EXPECT_TRUE(object->GetParentNode().IsNull());
  EXPECT_FALSE(object->IsPartnerCreated());
}

// The partner an object makes names it back without holding it: once the
// object's last outside hold goes, both go, the opening disconnected and
// the nodes no longer drawn from each other, whichever way the object's
// links were left.
TEST_F(ScriptObjectTest, AnObjectAndThePartnerItMadeGoWithTheObjectsLastOutsideHold) {
  OPENING o = MakeOpening();
  SCRIPT_OBJECT* object = SCRIPT_OBJECT::From(o.object);
  object->SetupPortalLinks();
  object->ConnectPortals();
  ASSERT_TRUE(object->IsPartnerCreated());
  ASSERT_EQ(TwinOf(o.portalA), o.portalB);
  // Counted while the object and its partner both exist, so the expected drop is exactly two.
  const int32_t objects = SCRIPT_OBJECT::GetClassDescriptor()->GetHandleCount();
  // The object is held twice from outside, by the fixture and by the opening, and both holds have
  // to go. No UnlinkPortals is called first: the clean-up checked below comes from the destruction
  // itself. The raw object pointer is dead after this, while nodes and portals live on in m_held.
  m_objects.clear();
  o.object.Clear();
  EXPECT_EQ(SCRIPT_OBJECT::GetClassDescriptor()->GetHandleCount(), objects - 2) << "the pair holds itself";
  EXPECT_TRUE(TwinOf(o.portalA).IsNull());
  EXPECT_TRUE(TwinOf(o.portalB).IsNull());
  EXPECT_TRUE(NODE::From(o.node)->GetLinkedNodes().empty());
}

// The other way to get a partner: both objects exist beforehand, each with its own node and a
// single portal. Set-up then has nothing to create, and unlinking must leave the partner standing
// where it is, unlike a partner made at run time, whose node is taken out of its zone.
TEST_F(ScriptObjectTest, PartnersFoundByTheAreaKeepTheirOwnNodesAndForgetEachOtherOnUnlinking) {
  const COM_INSTANCE zoneA = NewZoneNode(), zoneB = NewZoneNode();
  const COM_INSTANCE portalA = PortalNode(Placed(0, 0, 0), 5, 5, zoneA);
  const COM_INSTANCE portalB = PortalNode(FacingBack(0, 0, 1), 5, 5, zoneB);
  const COM_INSTANCE a = NewObjectReference(), b = NewObjectReference();
  const COM_INSTANCE nodeA = NewNode(), nodeB = NewNode();
  SCRIPT_OBJECT::From(a)->BindNode(nodeA, true);
  SCRIPT_OBJECT::From(b)->BindNode(nodeB, true);
  // Through the areas' link, as the area's linking pass does.
  SINT::AREA_ENTITY_LINK& link = SINT::AREA_ENTITY_LINK::Get();
  link.AddPortalObject(a, portalA);
  link.AddPortalObject(b, portalB);
  EXPECT_EQ(link.GetPortalLinkCount(a), 1);
  EXPECT_EQ(link.GetPortalObject(a, 0), portalA);
  EXPECT_TRUE(link.GetPortalObject(a, 1).IsNull());
  // Both directions are named before the set-up. With a partner already known, SetupPortalLinks
  // does not make one, which the check of IsPartnerCreated confirms.
  link.SetPartner(a, b);
  link.SetPartner(b, a);
  EXPECT_EQ(link.GetPartner(a), b);
  link.SetupPortalLinks(a);
  SCRIPT_OBJECT* objectA = SCRIPT_OBJECT::From(a);
  SCRIPT_OBJECT* objectB = SCRIPT_OBJECT::From(b);
  EXPECT_FALSE(objectA->IsPartnerCreated());
  // Each object was given only its own portal, so the second one came from the partner. The set-up
  // was called on a alone and still completed both objects.
  EXPECT_EQ(objectA->GetSecondPortal(), portalB);
  EXPECT_EQ(objectB->GetSecondPortal(), portalA);
  EXPECT_EQ(objectB->GetNodeHandle(), nodeB) << "the partner keeps its node";
  EXPECT_EQ(NODE::From(nodeA)->GetFatherNode(), NODE::From(zoneA));
  EXPECT_EQ(NODE::From(nodeB)->GetFatherNode(), NODE::From(zoneB));
  link.ConnectPortals(a);
  EXPECT_EQ(TwinOf(portalA), portalB);
  // Called on one side only, yet b loses its partner and the borrowed second portal too. What
  // belonged to b from the start, its first portal and its place under zone B, remains.
  link.UnlinkPortals(a);
  EXPECT_TRUE(TwinOf(portalA).IsNull());
  EXPECT_TRUE(objectB->GetPartner().IsNull());
  EXPECT_TRUE(objectB->GetSecondPortal().IsNull());
  EXPECT_EQ(objectB->GetFirstPortal(), portalB);
  EXPECT_EQ(NODE::From(nodeB)->GetFatherNode(), NODE::From(zoneB)) << "a partner of its own keeps its place";
  // Another class answers the link's defaults.
  EXPECT_EQ(link.GetPortalLinkCount(nodeA), 0);
  EXPECT_TRUE(link.GetPartner(nodeA).IsNull());
}

// Each call on one object is repeated on its partner, and the partner would repeat it back without
// end if a guard did not stop it. The test runs calls from both sides and checks after them that
// no guard stays set.
TEST_F(ScriptObjectTest, MirroredCallsReachThePartnerOnceAndNeverComeBack) {
  const COM_INSTANCE a = NewObjectReference(), b = NewObjectReference();
  SCRIPT_OBJECT* objectA = SCRIPT_OBJECT::From(a);
  SCRIPT_OBJECT* objectB = SCRIPT_OBJECT::From(b);
  objectA->BindNode(NewNode(), true);
  objectB->BindNode(NewNode(Placed(5, 0, 0)), true);
  objectA->SetPartner(b);
  objectB->SetPartner(a);
  // A quarter turn about Y.
  const QUATERNION turn(std::sqrt(0.5f), 0.0f, std::sqrt(0.5f), 0.0f);
  // The half angle is 45 degrees, hence the root of 0.5 for both the scalar part, which comes
  // first, and the Y part. After the turn m[0][2] is 1 or -1; the absolute value keeps the check
  // free of the sign convention.
  objectA->SetGlobalRotation(turn);
  EXPECT_NEAR(objectB->GetNode()->GetGlobalMatrix().m[0][2], objectA->GetNode()->GetGlobalMatrix().m[0][2], 1e-5f);
  EXPECT_NEAR(std::fabs(objectB->GetNode()->GetGlobalMatrix().m[0][2]), 1.0f, 1e-5f);
  EXPECT_FALSE(objectA->IsMirrorGuardSet());
  EXPECT_FALSE(objectB->IsMirrorGuardSet());
  // The partner's own call mirrors back to the first object, once.
  objectB->SetGlobalRotation(QUATERNION());
  // The default quaternion is the identity, so m[0][0] goes from 0 after the quarter turn back to
  // 1. Only a call mirrored from the second object can have done this to the first.
  EXPECT_NEAR(objectA->GetNode()->GetGlobalMatrix().m[0][0], 1.0f, 1e-5f);

  // An animation: the partner plays its own copy with the same settings.
  COM_INSTANCE animation;
  ASSERT_TRUE(animation.CreateNewFromDescriptor(SINT::ANIM::GetClassDescriptor(), VYN_STRING("")));
  // A speed set before the animation is handed over, so that the partner's copy can be checked for
  // it.
  dynamic_cast<SINT::ANIM*>(animation.GetCommunicator(0))->SetSpeed(0.5f);
  objectA->SetAnimation(animation);
  EXPECT_EQ(objectA->GetScriptAnimation(), animation);
  const COM_INSTANCE copy = objectB->GetScriptAnimation();
  ASSERT_FALSE(copy.IsNull());
  EXPECT_FALSE(copy == animation);
  EXPECT_TRUE(copy.GetHandle()->IsDynamicObject());
  EXPECT_EQ(dynamic_cast<SINT::ANIM*>(copy.GetCommunicator(0))->GetSpeed(), 0.5f);
  // Set from the partner's side, the first object gets a copy of the copy.
  objectB->SetAnimation(animation);
  // The first object held the original until now. Its being replaced by something else shows that
  // the mirrored side receives a copy even when it already has the very animation passed in.
  EXPECT_FALSE(objectA->GetScriptAnimation() == animation);
  EXPECT_FALSE(objectA->IsMirrorGuardSet());
  EXPECT_FALSE(objectB->IsMirrorGuardSet());
  objectA->SetPartner(COM_INSTANCE());
  objectB->SetPartner(COM_INSTANCE());
}

TEST_F(ScriptObjectTest, TheNodeComesFromTheCatalogueAndPortalObjectsDoNotRezone) {
  // A catalogue whose only node hangs under a zone node, then one with a
  // node of its own.
  const COM_INSTANCE zone = NewZoneNode();
  const COM_INSTANCE underZone = NewNode();
  ASSERT_TRUE(NODE::From(zone)->AttachChild(underZone, false));
  const COM_INSTANCE underPlain = NewNode();
  // The father is kept only by the fixture: the reference returned by NewNode is a temporary, and
  // without m_held the father could vanish at the end of the statement.
  ASSERT_TRUE(NODE::From(NewNode())->AttachChild(underPlain, false));
  COM_INSTANCE catalog = Held(KCOM::GetCatalogDescriptor());
  auto* container = dynamic_cast<KCOM::COMMUNICATOR_CONTAINER*>(catalog.GetCommunicatorConst());
  container->AddChild(underZone.GetHandle(), false);
  container->AddChild(underPlain.GetHandle(), false);
  EXPECT_EQ(SCRIPT_OBJECT::ChooseCatalogNode(catalog), underZone) << "a father that is no zone does not count";
  const COM_INSTANCE root = NewNode();
  // Added last and still chosen, so having no father outweighs the order in the catalogue. The
  // order of choice seen here is a fatherless node first, then a node directly under a zone.
  container->AddChild(root.GetHandle(), false);
  EXPECT_EQ(SCRIPT_OBJECT::ChooseCatalogNode(catalog), root) << "a fatherless node comes first";
  EXPECT_TRUE(SCRIPT_OBJECT::ChooseCatalogNode(COM_INSTANCE()).IsNull());

  SCRIPT_OBJECT* object = NewObject();
  object->SetLinkedObject(catalog);
  EXPECT_TRUE(object->AreResourcesLoaded());
  object->ActivateNode();
  EXPECT_EQ(object->GetNodeHandle(), root);
  EXPECT_TRUE(NODE::From(root)->HasFlag(SCRIPT_OBJECT::NODE_FOLLOWS_ZONES));
  SCRIPT_OBJECT* portalObject = NewObject();
  // Set before ActivateNode, since the flag decides how the node is bound. The root still carries
  // NODE_FOLLOWS_ZONES from the first object, so the check below shows that the binding actively
  // clears it.
  portalObject->SetPortalObject(true);
  portalObject->SetLinkedObject(catalog);
  portalObject->ActivateNode();
  EXPECT_EQ(portalObject->GetNodeHandle(), root);
  EXPECT_FALSE(NODE::From(root)->HasFlag(SCRIPT_OBJECT::NODE_FOLLOWS_ZONES)) << "a portal object does not re-zone";
  EXPECT_EQ(SINT::AREA_ENTITY_LINK::Get().LivesUnderAreaZones(COM_INSTANCE(portalObject)), true);
  // Without a catalogue nor a node nothing is bound.
  SCRIPT_OBJECT* empty = NewObject();
  EXPECT_FALSE(empty->AreResourcesLoaded());
  empty->ActivateNode();
  EXPECT_TRUE(empty->GetNodeHandle().IsNull());
}

// First the search alone, on a small tree, then the listing with the collision manager, with the
// attach and detach notices called by hand instead of by a world.
TEST_F(ScriptObjectTest, TheLastColliderMeshBelowTheNodeBindsTheCollisionEntityWhileInAWorld) {
  // A collider mesh with a box, or a mesh of the flags given.
  auto mesh = [&](uint32_t flags, const COM_INSTANCE& father) {
    COM_INSTANCE entity = Held(M3D::MESH::GetClassDescriptor());
    MESH_INFO_CHUNK info;
    info.collisionKind = 0;
    std::vector<uint8_t> bytes = MeshInfoChunk(5, info);
    KCORE::MEM_STREAM stream(bytes.data(), static_cast<int32_t>(bytes.size()));
    auto* m = dynamic_cast<M3D::MESH*>(entity.GetCommunicator(0));
    EXPECT_TRUE(m != nullptr && m->ReadInfo(stream, 5));
    // Bit 0x2 decides whether a mesh is a collider: 0x2 and 0x3 are counted below, 0x1 is not.
    m->SetFlags(flags);
    COM_INSTANCE node = NewNode();
    NODE::From(node)->SetEntityReference(entity);
    EXPECT_TRUE(NODE::From(father)->AttachChild(node, false));
    return node;
  };
  const COM_INSTANCE root = NewNode();
  const COM_INSTANCE a = mesh(0x2, root);
  mesh(0x2, a);
  mesh(0x1, root);  // no collider
  int32_t count = 0;
  // The tree is root, then a with a collider child, then a sibling that is no collider. Two nodes
  // qualify, so the count is 2, but a covers its own child and is the result. Once another
  // collider is added after it under the root, that later sibling wins and the count is 3. The
  // count is passed by reference and set to 0 again before each search.
  EXPECT_EQ(SCRIPT_OBJECT::FindCollisionMeshNode(NODE::From(root), count), NODE::From(a))
      << "a node that qualifies itself is taken before what hangs below it";
  EXPECT_EQ(count, 2);
  const COM_INSTANCE last = mesh(0x3, root);
  count = 0;
  EXPECT_EQ(SCRIPT_OBJECT::FindCollisionMeshNode(NODE::From(root), count), NODE::From(last));
  EXPECT_EQ(count, 3);

  M3D::COLLISION_MANAGER* manager = M3D::COLLISION_MANAGER::Instance();
  SCRIPT_OBJECT* object = NewObject();
  object->SetLinkedObject(Held(KCOM::GetCatalogDescriptor()));
  object->BindNode(root, true);
  object->OnNodeAttached();
  M3D::COLLISION_ENTITY* listed = manager->FindEntityOfNode(NODE::From(root));
  EXPECT_EQ(listed, &object->GetCollisionEntity());
  EXPECT_EQ(object->GetCollisionEntity().GetReferenceNode(), last) << "the mesh node is the owner reference";
  object->OnNodeAttached();
  EXPECT_EQ(manager->GetEntityCount(), 1) << "listed once";
  // Must run before the manager is destroyed and while the object lives, because the manager lists
  // the address of the collision entity inside the object.
  object->OnNodeDetached();
  EXPECT_EQ(manager->FindEntityOfNode(NODE::From(root)), nullptr);
  // A node without a collider mesh lists nothing.
  SCRIPT_OBJECT* plain = NewObject();
  plain->SetLinkedObject(Held(KCOM::GetCatalogDescriptor()));
  plain->BindNode(NewNode(), true);
  plain->OnNodeAttached();
  EXPECT_EQ(manager->GetEntityCount(), 0);
  object->SetLinkedObject(COM_INSTANCE());
  plain->SetLinkedObject(COM_INSTANCE());
  M3D::COLLISION_MANAGER::DestroyInstance();
}

TEST_F(ScriptObjectTest, AWorldTakesTheObjectsNodeFromItsCatalogueAndListsItsCollisionWhileItHoldsIt) {
  // The catalogue's prop: a root node with a collider mesh below.
  const COM_INSTANCE root = NewNode(Placed(3, 0, 4));
  COM_INSTANCE meshEntity = Held(M3D::MESH::GetClassDescriptor());
  MESH_INFO_CHUNK info;
  info.collisionKind = 0;
  std::vector<uint8_t> bytes = MeshInfoChunk(5, info);
  KCORE::MEM_STREAM stream(bytes.data(), static_cast<int32_t>(bytes.size()));
  auto* mesh = dynamic_cast<M3D::MESH*>(meshEntity.GetCommunicator(0));
  ASSERT_TRUE(mesh != nullptr && mesh->ReadInfo(stream, 5));
  mesh->SetFlags(0x2);
  const COM_INSTANCE meshNode = NewNode();
  NODE::From(meshNode)->SetEntityReference(meshEntity);
  ASSERT_TRUE(NODE::From(root)->AttachChild(meshNode, false));
  COM_INSTANCE catalog = Held(KCOM::GetCatalogDescriptor());
  auto* container = dynamic_cast<KCOM::COMMUNICATOR_CONTAINER*>(catalog.GetCommunicatorConst());
  // The mesh node goes in first on purpose of the check: it has a father that is no zone, so the
  // root after it must be picked.
  container->AddChild(meshNode.GetHandle(), false);
  container->AddChild(root.GetHandle(), false);

  COM_INSTANCE worldReference = Held(SINT::WORLD::GetClassDescriptor());
  SINT::WORLD* world = SINT::WORLD::From(worldReference);
  ASSERT_NE(world, nullptr);
  M3D::COLLISION_MANAGER* manager = M3D::COLLISION_MANAGER::Instance();
  const COM_INSTANCE reference = NewObjectReference();
  SCRIPT_OBJECT* object = SCRIPT_OBJECT::From(reference);
  object->SetLinkedObject(catalog);
  // Entering the world is the only trigger used here: it makes the object choose its node from the
  // catalogue, bind it, and list its collision entity with the mesh node as reference.
  world->AddEntity(reference);
  EXPECT_EQ(object->GetNodeHandle(), root) << "the catalogue's fatherless node";
  EXPECT_EQ(manager->FindEntityOfNode(NODE::From(root)), &object->GetCollisionEntity());
  EXPECT_EQ(object->GetCollisionEntity().GetReferenceNode(), meshNode);
  // Leaving reverses all of it. The root can still be looked up afterwards because the fixture
  // holds it, although the object has dropped both node and catalogue.
  world->RemoveEntity(reference);
  EXPECT_EQ(manager->FindEntityOfNode(NODE::From(root)), nullptr);
  EXPECT_TRUE(object->GetLinkedObject().IsNull()) << "the catalogue is let go with the node";
  EXPECT_FALSE(object->HasNodeReference());
  M3D::COLLISION_MANAGER::DestroyInstance();
}

TEST_F(ScriptObjectTest, UnloadingHandsEverythingToTheNextInstanceOfTheObject) {
  OPENING o = MakeOpening();
  SCRIPT_OBJECT* object = SCRIPT_OBJECT::From(o.object);
  const COM_INSTANCE catalog = Held(KCOM::GetCatalogDescriptor());
  object->SetLinkedObject(catalog);
  object->SetLinkedObjectId(77);
  object->SetPortalObject(true);
  object->SetupPortalLinks();
  object->ConnectPortals();
  // This extra reference keeps the partner alive through the hand-over and lets the test check
  // that the copy got the same partner instead of making a new one.
  const COM_INSTANCE partner = object->GetPartner();
  M3D::COLLISION_MANAGER* manager = M3D::COLLISION_MANAGER::Instance();
  object->GetCollisionEntity().SetNode(o.node);
  // The entity is given its node and listed directly, since the opening's node has no collider
  // mesh to be found. AddEntity answers 0 when it has taken the entity.
  ASSERT_EQ(manager->AddEntity(&object->GetCollisionEntity(), nullptr, true), 0);
  {
    // A second instance of the same object, as a databank copy makes one.
    SCRIPT_OBJECT copy(SCRIPT_OBJECT::GetClassDescriptor(), o.object.GetHandle());
    // Both instances now hang on one handle, and ReleaseReferences on the first passes its state
    // to the other. If the copy were not appended beforehand, there would be no instance to
    // receive it.
    o.object.GetHandle()->AppendCopy(&copy);
    object->ReleaseReferences();
    EXPECT_EQ(copy.GetNodeHandle(), o.node);
    EXPECT_EQ(copy.GetLinkedObject(), catalog);
    EXPECT_EQ(copy.GetLinkedObjectId(), 77);
    EXPECT_TRUE(copy.IsPortalObject());
    EXPECT_EQ(copy.GetFirstPortal(), o.portalA);
    EXPECT_EQ(copy.GetSecondPortal(), o.portalB);
    EXPECT_EQ(copy.GetPartner(), partner);
    EXPECT_TRUE(copy.IsPartnerCreated());
    EXPECT_FALSE(copy.ArePortalsDisconnected());
    // The manager keeps a pointer to the entity, and that entity is a part of the object. The
    // entry must therefore move to the copy, or the list would still point into the instance being
    // unloaded.
    EXPECT_EQ(manager->FindEntityOfNode(NODE::From(o.node)), &copy.GetCollisionEntity())
        << "the manager lists the copy's collision entity in place of the first";
    EXPECT_TRUE(object->GetPartner().IsNull());
    EXPECT_TRUE(object->GetLinkedObject().IsNull());
    EXPECT_EQ(object->GetPortalLinkCount(), 0);
    // The copy lets go of its partner made at run time when it goes.
    copy.UnlinkPortals();
    // The copy is a local variable, so it must leave the handle before the scope ends; otherwise
    // the handle would keep pointing at a destroyed instance.
    o.object.GetHandle()->RemoveCopy(&copy);
  }
  EXPECT_EQ(manager->GetEntityCount(), 0) << "the copy's entity left the list with it";
  M3D::COLLISION_MANAGER::DestroyInstance();
}

TEST_F(ScriptObjectTest, TheSavedStateIsTheNodesGlobalMatrixAndBadStatesChangeNothing) {
  SCRIPT_OBJECT* object = NewObject();
  KCORE::MEM_STREAM empty(16);
  empty.SetWriteMode(true);
  object->WriteState(empty);
  ASSERT_EQ(empty.GetSize(), 1) << "no node: the single byte 0";
  EXPECT_EQ(empty.GetBuffer()[0], 0);

  MATRIX place = Placed(10, 20, 30);
  // A value off the identity in the rotation part, so that the reading is checked for more than
  // the translation.
  place.m[0][0] = 2.0f;
  object->BindNode(NewNode(place), true);
  KCORE::MEM_STREAM saved(128);
  saved.SetWriteMode(true);
  object->WriteState(saved);
  // One flag byte of value 1 and 16 floats of 4 bytes: 1 + 64 = 65.
  ASSERT_EQ(saved.GetSize(), 65);
  const std::vector<uint8_t> state(saved.GetBuffer(), saved.GetBuffer() + saved.GetSize());

  auto read = [](SCRIPT_OBJECT& target, std::vector<uint8_t> bytes) {
    KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
    target.ReadState(stream);
  };
  SCRIPT_OBJECT* other = NewObject();
  const MATRIX before = Placed(-1, -2, -3);
  other->BindNode(NewNode(before), true);
  std::vector<uint8_t> nan = state;
  const float notANumber = std::numeric_limits<float>::quiet_NaN();
  // Byte 13 is the start of the fourth float, after the flag byte and three floats. The
  // translation stays valid, so the refusal must come from checking the other elements as well.
  std::memcpy(&nan[1 + 4 * 3], &notANumber, 4);
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* warning;
  } refused[] = {
      {"empty", {}, "cut short"},
      {"the flag alone", {1}, "cut short"},
      {"a matrix cut short", std::vector<uint8_t>(state.begin(), state.end() - 1), "cut short"},
      {"a matrix that is not finite", nan, "not finite"},
      {"no node saved", {0}, nullptr},
      {"an unknown flag", {7}, nullptr},
  };
  // All cases run against the same target, whose x stays at -1 while the saved matrix has 10, so a
  // state applied even in part to the translation would show. A null warning means only that no
  // message is checked for: the flags 0 and 7 carry no matrix to apply.
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    OBJECT_WARNINGS warnings;
    read(*other, c.bytes);
    EXPECT_EQ(other->GetNode()->GetGlobalMatrix().m[3][0], -1.0f);
    if (c.warning != nullptr) EXPECT_TRUE(warnings.Has(c.warning));
  }
  // The same bytes uncut are taken by the same object, so the refusals above were due to the
  // damage and left the object able to read. The node has no father, hence local and global
  // translation agree.
  read(*other, state);
  EXPECT_EQ(other->GetNode()->GetGlobalMatrix().m[3][2], 30.0f);
  EXPECT_EQ(other->GetNode()->GetGlobalMatrix().m[0][0], 2.0f);
  EXPECT_EQ(other->GetNode()->GetLocalMatrix().m[3][1], 20.0f) << "the local matrix follows";
}

TEST_F(ScriptObjectTest, ChunksMethodsAndDefaults) {
  SCRIPT_OBJECT* object = NewObject();
  EXPECT_EQ(object->GetLinkedObjectId(), -1);
  EXPECT_TRUE(object->ArePortalsDisconnected());
  EXPECT_EQ(object->GetScriptEntityKind(), SINT::SEK_SCRIPT_OBJECT);
  EXPECT_TRUE(object->IsScriptObject());
  EXPECT_EQ(object->GetCollisionEntity().GetTestMask(), 5);
  EXPECT_EQ(object->GetCollisionEntity().GetPushRank(), 2);
  EXPECT_EQ(object->GetCollisionEntity().GetGravityFlag(), 0);

  auto chunk = [&](int32_t version, std::vector<uint8_t> bytes) {
    KCORE::MEM_STREAM stream(bytes.data(), static_cast<int32_t>(bytes.size()));
    // The chunk readers take an untyped pointer. It is converted to the COMMUNICATOR base first,
    // because a base part may lie at another address than the object and a void pointer cannot be
    // adjusted later.
    void* instance = static_cast<KCOM::COMMUNICATOR*>(object);
    if (version == 1) SCRIPT_OBJECT::ReadObjectChunk1(&stream, instance);
    if (version == 2) SCRIPT_OBJECT::ReadObjectChunk2(&stream, instance);
  };
  chunk(1, {7, 0, 0, 0});
  EXPECT_EQ(object->GetLinkedObjectId(), 7);
  // Version 2 is the four-byte id, lowest byte first, followed by one byte for the portal flag.
  // Version 1 has the id alone.
  chunk(2, {9, 0, 0, 0, 2});
  EXPECT_EQ(object->GetLinkedObjectId(), 9);
  EXPECT_FALSE(object->IsPortalObject()) << "only a byte 1 is true";
  chunk(2, {9, 0, 0, 0, 1});
  EXPECT_TRUE(object->IsPortalObject());
  {
    OBJECT_WARNINGS warnings;
    // Enough bytes for the id 3 but none for the flag. The id stays 9, so nothing may be stored
    // until the whole chunk has been read.
    chunk(2, {3, 0, 0, 0});
    EXPECT_EQ(object->GetLinkedObjectId(), 9) << "a chunk cut short changes nothing";
    EXPECT_TRUE(warnings.Has("cut short"));
  }

  // Methods by number.
  uint8_t on = 1;
  Call(*object, SCRIPT_OBJECT::METHOD_SET_USER_FLAG, &on);
  uint8_t answer = 0;
  Call(*object, SCRIPT_OBJECT::METHOD_GET_USER_FLAG, nullptr, &answer);
  EXPECT_EQ(answer, 1);
  uint8_t off = 0;
  Call(*object, SCRIPT_OBJECT::METHOD_SET_COLLISION_ACTIVE, &off);
  EXPECT_FALSE(object->GetCollisionEntity().IsActive());
  const COM_INSTANCE node = NewNode();
  // A reference argument travels as the 32-bit form of the handle, not as a COM_INSTANCE. The
  // local reference must stay alive while the word is in use.
  uint32_t word = P32<COM_HANDLE>(node.GetHandle()).Raw();
  Call(*object, SCRIPT_OBJECT::METHOD_SET_NODE, &word);
  EXPECT_EQ(object->GetNodeHandle(), node);
  EXPECT_TRUE(NODE::From(node)->HasFlag(SCRIPT_OBJECT::NODE_FOLLOWS_ZONES));
  // The same node is bound again, so the flag set by the call before has to be cleared, not just
  // left alone.
  Call(*object, SCRIPT_OBJECT::METHOD_SET_NODE_WITHOUT_REZONING, &word);
  EXPECT_FALSE(NODE::From(node)->HasFlag(SCRIPT_OBJECT::NODE_FOLLOWS_ZONES));
  {
    OBJECT_WARNINGS warnings;
    Call(*object, SCRIPT_OBJECT::METHOD_SET_LINKED_OBJECT, &word);
    EXPECT_TRUE(object->GetLinkedObject().IsNull()) << "a node is no catalogue";
    EXPECT_TRUE(warnings.Has("is not of class 3;"));
  }
  const COM_INSTANCE catalog = Held(KCOM::GetCatalogDescriptor());
  word = P32<COM_HANDLE>(catalog.GetHandle()).Raw();
  Call(*object, SCRIPT_OBJECT::METHOD_SET_LINKED_OBJECT, &word);
  EXPECT_EQ(object->GetLinkedObject(), catalog);
  EXPECT_EQ(object->GetLinkedObjectId(), 9) << "the id is not changed";
  // Without portals, connecting and disconnecting do nothing.
  Call(*object, SCRIPT_OBJECT::METHOD_CONNECT_PORTALS, nullptr);
  // Still disconnected, the default: with no portals the connect call must not switch the state.
  EXPECT_TRUE(object->ArePortalsDisconnected());
  Call(*object, SCRIPT_OBJECT::METHOD_DISCONNECT_PORTALS, nullptr);
  object->SetLinkedObject(COM_INSTANCE());
}

TEST_F(ScriptObjectTest, TheStoredImageRoundTripsThroughADatabank) {
  const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, SCRIPT_OBJECT::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetImageSize(), SCRIPT_OBJECT::IMAGE_SIZE);
  constexpr int32_t kObjectId = 41;
  constexpr int32_t kCatalogId = 42;
  DATABANK_WRITER writer;
  {
    SCRIPT_OBJECT object(SCRIPT_OBJECT::GetClassDescriptor(), nullptr);
    object.SetLinkedObject(COM_INSTANCE(m_database->CreateObjectHandle(
        KCOM::CLASS_ID_CATALOG, kCatalogId, VYN_STRING(""), KCOM::GetCatalogDescriptor())));
    object.SetLinkedObjectId(kCatalogId);
    object.SetPortalObject(true);
    object.SetUserFlag(true);
    // Differs from COLLISION_MODE on purpose of the last checks: the 7 goes into the image, but
    // after loading the object shows COLLISION_MODE again, so a push rank changed at run time does
    // not survive storing.
    object.GetCollisionEntity().SetPushRank(7);
    const int32_t index = writer.AddObject(SCRIPT_OBJECT::CLASS_ID, kObjectId, &object);
    ASSERT_GE(index, 0);
    const std::vector<uint8_t>& image = writer.Image(index);
    ASSERT_GE(image.size(), SCRIPT_OBJECT::IMAGE_SIZE);
    int32_t id = 0;
    // The offsets are checked on the raw bytes, since a round trip alone would also succeed if
    // writer and reader shared the same wrong place.
    std::memcpy(&id, &image[SCRIPT_OBJECT::LINKED_OBJECT_ID_OFFSET], 4);
    EXPECT_EQ(id, kCatalogId);
    EXPECT_EQ(image[SCRIPT_OBJECT::PORTAL_OBJECT_OFFSET], 1);
    EXPECT_EQ(image[SCRIPT_OBJECT::PORTALS_DISCONNECTED_OFFSET], 1);
    EXPECT_EQ(image[SCRIPT_OBJECT::MIRROR_GUARD_OFFSET], 0);
    object.SetLinkedObject(COM_INSTANCE());
  }
  m_database->AddObject(SCRIPT_OBJECT::CLASS_ID, kObjectId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);
  COM_HANDLE* handle = FindHandle(kObjectId, SCRIPT_OBJECT::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  auto* object = dynamic_cast<SCRIPT_OBJECT*>(handle->GetInstance());
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->GetLinkedObjectId(), kCatalogId);
  EXPECT_TRUE(object->IsPortalObject());
  EXPECT_TRUE(object->GetUserFlag());
  EXPECT_TRUE(object->ArePortalsDisconnected());
  EXPECT_EQ(object->GetCollisionEntity().GetPushRank(), SCRIPT_OBJECT::COLLISION_MODE)
      << "the collision settings are set again once the references are made";
  ASSERT_FALSE(object->GetLinkedObject().IsNull());
  // The link was stored as a reference to an object of the database and comes back as a handle
  // with the same id, separate from the linked object id that is checked above as a plain number.
  EXPECT_EQ(object->GetLinkedObject().GetHandle()->GetObjectId(), kCatalogId);
  EXPECT_TRUE(object->GetPartner().IsNull());
}

}  // namespace
}  // namespace VYN::TEST
