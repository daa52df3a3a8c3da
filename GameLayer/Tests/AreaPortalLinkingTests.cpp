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
#include "GameLayer/Sources/World/World.h"
#include "GameLayer/Sources/World/WorldLinks.h"
#include "KernelCom/Sources/Catalog/Catalog.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/Os.h"
#include "TestKit/Sources/AreaFakes.h"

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
  PORTAL_LINK_WARNINGS() : m_wasActive(OS::IsLogOutputActive()) {
    OS::SetLogOutputActive(true);
    RegisterOutput(this);
  }
  ~PORTAL_LINK_WARNINGS() {
    UnregisterOutput(this);
    OS::SetLogOutputActive(m_wasActive);
  }
  void Output(const char* text, int32_t level) override {
    if (level >= 1) texts.emplace_back(text);
  }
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
  m.m[0][0] = -1.0f;
  m.m[2][2] = -1.0f;
  return m;
}

class AreaPortalLinkingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static const bool initialised = [] {
      InitAllClassDescriptors();
      return true;
    }();
    (void)initialised;
    m_fakes = std::make_unique<INSTALLED_AREA_FAKES>();
    // The world drives the real areas.
    SINT::WORLD_AREA_LINK::Install(nullptr);
  }
  void TearDown() override {
    for (const COM_INSTANCE& world : m_worlds) {
      WORLD* w = WORLD::From(world);
      while (w != nullptr && !w->GetAreas().empty()) {
        const COM_INSTANCE area = w->GetAreas().front();
        w->RemoveAreaAt(0, 0);
        if (A(area) != nullptr) A(area)->RemoveFromWorld(0);
      }
    }
    m_areas.clear();
    m_objects.clear();
    m_worlds.clear();
    m_fakes.reset();
  }

  WORLD* NewWorld() {
    COM_INSTANCE world;
    EXPECT_TRUE(world.CreateNewFromDescriptor(WORLD::GetClassDescriptor(), VYN_STRING("")));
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
    portal->SetOutline({VECTOR(-w, -h, 0.0f), VECTOR(w, -h, 0.0f), VECTOR(w, h, 0.0f), VECTOR(-w, h, 0.0f)});
    portal->SetBoundingVolume(new KCORE::AABB(-w, -h, -0.1f, w, h, 0.1f));
    NODE* n = NODE::From(node);
    n->SetEntityReference(entity);
    n->SetLocalMatrix(place);
    n->UpdateGlobalMatrix();
    return node;
  }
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
  RECORDING_AREA_ENTITY_LINK::OBJECT& State(const COM_INSTANCE& object) { return m_fakes->areaEntities.Of(object); }

  static AREA* A(const COM_INSTANCE& area) { return AREA::From(area); }
  // Listed by the world and joined to it, prepared and activated with
  // portal linking (what the world's area link does in the program).
  static void Enter(WORLD* world, const COM_INSTANCE& area) {
    world->AddArea(area, true, true);
    A(area)->AddToWorldAndActivate(world, false, true);
  }
  // Listed by the world and attached to it, not activated.
  static void Attach(WORLD* world, const COM_INSTANCE& area) {
    world->AttachArea(area, false);
    A(area)->SetWorld(world, false);
  }
  // Out of its world's list and out of the world.
  static void Leave(WORLD* world, const COM_INSTANCE& area) {
    world->RemoveArea(area);
    A(area)->RemoveFromWorld(0);
  }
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
  static std::vector<PORTAL_LINK> Links(const COM_INSTANCE& area) { return A(area)->GetPortalLinks(); }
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
    const float c = 0.99874922f;
    MATRIX first = At(0, 0, 0);
    MATRIX second = k.place;
    if (k.firstX != 0.0f || k.secondX != 0.0f) {
      first.m[2][0] = k.firstX;
      first.m[2][2] = c;
      second.m[2][0] = k.secondX;
      second.m[2][2] = -c;
    }
    const COM_INSTANCE p = PortalNode(first);
    const COM_INSTANCE q = PortalNode(second, k.halfWidth, k.halfHeight);
    EXPECT_EQ(AREA::PortalsFace(p, q), k.faces);
    EXPECT_EQ(AREA::PortalsFace(q, p), k.faces) << "either way round";
  }
  // A node without a twin portal faces nothing.
  COM_INSTANCE bare;
  bare.CreateNewFromDescriptor(NODE::GetClassDescriptor(), VYN_STRING(""));
  EXPECT_FALSE(AREA::PortalsFace(PortalNode(At(0, 0, 0)), bare));
  EXPECT_FALSE(AREA::PortalsFace(COM_INSTANCE(), PortalNode(TurnedAt(0, 0, 0))));
}

}  // namespace
}  // namespace VYN::TEST
