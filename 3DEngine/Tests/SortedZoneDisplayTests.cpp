// The display of a frame's sorted-portal-zone records on the recording
// device: mirrors masked and reflected before the camera's zone, a mirror's
// mirror masked with reference 1, deferred surfaces, the fog-distance cut of
// a twin's zone, and the transparent and glow passes.
#include <memory>
#include <string>
#include <vector>

#include "3DEngine/Sources/Display/DisplayParameters.h"
#include "3DEngine/Sources/Display/SortedPortalZone.h"
#include "3DEngine/Sources/Display/Viewport.h"
#include "3DEngine/Tests/SceneTestSupport.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "TestKit/Sources/RenderTestContext.h"

namespace VYN::TEST {
namespace {

using M3D::HDR_OBJECT;
using M3D::SORTED_PORTAL_ZONE;
using M3D::TRANSPARENT_OBJECT;
using M3D::VIEWPORT;

// All logged nodes of a test write into the one m_log, so the order of its lines is the order of
// display across nodes. Tests clear it between steps when they count lines.
class SortedZoneDisplayTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    VIEWPORT::GetClassDescriptor()->Init();
    m_screen = std::make_unique<RENDER_TEST_CONTEXT>();
    // A skip here leaves m_viewport null, and the test body does not run. TearDown is still
    // called, so it has to work without an open context.
    if (!m_screen->IsOpen()) GTEST_SKIP() << "the recording context did not open";
    m_viewport = dynamic_cast<VIEWPORT*>(New(VIEWPORT::GetClassDescriptor()).GetCommunicator(0));
  }
  void TearDown() override {
    // Instance release stays off while the held references and the viewport handles are dropped,
    // and is switched on again before the base class takes the scene down.
    SetComInstanceReleaseDisabled(true);
    m_held.clear();
    DropClassHandles(VIEWPORT::GetClassDescriptor());
    SetComInstanceReleaseDisabled(false);
    // The context goes before the scene's memory does.
    m_screen.reset();
    SceneTest::TearDown();
  }
  NODE* Logged(int32_t classId, const char* name, bool visible = true) {
    NODE* node = NewNode(classId);
    FAKE_ENTITY* fake = FakeOf(node);
    fake->log = &m_log;
    fake->name = name;
    fake->visible = visible;
    return node;
  }
  // A zone node holding one logged mesh, which logs each display of the
  // zone as "<name>:IsVisible".
  NODE* ZoneWithMesh(const char* name) {
    NODE* zone = NewZoneNode(-100.0f, 100.0f);
    ZoneOf(zone)->AddMeshNode(Logged(2009, name));
    return zone;
  }
  void MakeMirror(SORTED_PORTAL_ZONE& record, SORTED_PORTAL_ZONE& parent, NODE* zone, NODE* portal, int32_t level,
                  int32_t priority, float distance) {
    record.SetKind(SORTED_PORTAL_ZONE::KIND_MIRROR);
    record.SetZoneNode(zone);
    record.SetParent(&parent);
    record.SetMirrorLevel(level);
    record.SetPriority(priority);
    record.SetDistance(distance);
    record.AddEntryPortal(Ref(portal));
    // The insertion comes last because the record is placed by the values it holds at that moment.
    // The parent is given the record's address, so the record has to stay alive until the display
    // is done.
    parent.InsertMirrorSorted(&record);
  }
  std::vector<std::string> Filtered(const std::string& prefix) const {
    std::vector<std::string> lines;
    for (const std::string& line : m_log)
      if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    return lines;
  }
  size_t DeviceClears() {
    size_t n = 0;
    for (const std::string& line : m_screen->DeviceLog()) n += line.rfind("Clear", 0) == 0 ? 1 : 0;
    // The log is emptied after counting, so the next call counts just the clears made since this
    // one.
    m_screen->DeviceLog().clear();
    return n;
  }

  std::unique_ptr<RENDER_TEST_CONTEXT> m_screen;
  VIEWPORT* m_viewport = nullptr;
  std::vector<std::string> m_log;
};

TEST_F(SortedZoneDisplayTest, MirrorsAreMaskedAndReflectedBeforeTheCameraZone) {
  NODE* zone = ZoneWithMesh("mesh");
  SORTED_PORTAL_ZONE root;
  root.SetZoneNode(zone);

  // Without portals only the camera's zone is displayed, without clears.
  m_screen->DeviceLog().clear();
  root.DisplayForViewport(m_viewport);
  EXPECT_EQ(Filtered("mesh:IsVisible").size(), 1u);
  EXPECT_EQ(DeviceClears(), 0u);
  m_log.clear();

  NODE* near = Logged(2014, "near");
  NODE* far = Logged(2014, "far");
  NODE* inner = Logged(2014, "inner");
  SORTED_PORTAL_ZONE nearMirror, farMirror, innerMirror;
  // The near mirror is inserted before the far one, so an expected order that starts with the far
  // one cannot be mere insertion order.
  MakeMirror(nearMirror, root, zone, near, 0, 1, 5.0f);
  MakeMirror(farMirror, root, zone, far, 0, 1, 10.0f);
  // This mirror hangs under nearMirror and not under root, at level 1. Its level is the reference
  // number expected in its stencil and depth passes.
  MakeMirror(innerMirror, nearMirror, zone, inner, 1, 0, 1.0f);
  root.DisplayForViewport(m_viewport);

  std::vector<std::string> passes;
  for (const std::string& line : m_log)
    if (line.find(":Stencil") != std::string::npos || line.find(":FarDepth") != std::string::npos ||
        line.find(":Surfaces") != std::string::npos)
      passes.push_back(line);
  // The far mirror is finished before the near one starts. The near one masks its area, then the
  // inner mirror runs its own two passes, and only then does the near depth pass follow. The three
  // surfaces are held back until all masks and depths are done, the inner one first.
  EXPECT_EQ(passes, (std::vector<std::string>{"far:Stencil:0", "far:FarDepth:0", "near:Stencil:0", "inner:Stencil:1",
                                              "inner:FarDepth:1", "near:FarDepth:0", "inner:Surfaces",
                                              "near:Surfaces", "far:Surfaces"}))
      << "farthest first; a mirror's mirror masked with reference 1; surfaces drawn over their reflections";
  EXPECT_EQ(Filtered("mesh:IsVisible").size(), 4u) << "three reflections and the camera's zone";
  EXPECT_EQ(FakeOf(far)->usedRecords, 0) << "the portal's records are given back";
  EXPECT_EQ(root.GetSortedMirrors(), nullptr);
  // Both counts return to zero, so whatever the nested mirrors pushed has been popped again.
  EXPECT_EQ(DISPLAY_MANAGER::GetInstance()->GetCullingListCount(), 0);
  EXPECT_EQ(DISPLAY_MANAGER::GetInstance()->GetRenderRecordCount(), 0);
}

TEST_F(SortedZoneDisplayTest, ATwinZoneBeyondTheParentsFogIsNotDisplayed) {
  NODE* parentZone = ZoneWithMesh("parent");
  ZoneOf(parentZone)->SetFogEnabled(true);
  ZoneOf(parentZone)->SetFogFar(50.0f);
  NODE* twinZone = ZoneWithMesh("twin");
  SORTED_PORTAL_ZONE root;
  root.SetZoneNode(parentZone);
  struct CASE {
    const char* name;
    float portalDistance;
    bool parentFog;
    bool sameFog;
    bool displayed;
  } cases[] = {
      {"portal inside the fog", 30.0f, true, false, true},
      {"portal beyond the fog", 100.0f, true, false, false},
      {"parent fog off", 100.0f, false, false, true},
      {"same fog settings", 100.0f, true, true, true},
  };
  for (const CASE& c : cases) {
    ZoneOf(parentZone)->SetFogEnabled(c.parentFog);
    // With sameFog the twin gets the parent's switch and the parent's far distance of 50.
    // Otherwise its fog is off and its far distance is 10000, so the settings differ.
    ZoneOf(twinZone)->SetFogEnabled(c.sameFog && c.parentFog);
    ZoneOf(twinZone)->SetFogFar(c.sameFog ? 50.0f : 10000.0f);
    NODE* portal = Logged(2015, "portal");
    // The portal stands this far down the negative z axis. At 30 it lies within the parent's fog
    // distance of 50 and the twin is displayed; at 100 it lies beyond it, and the twin is dropped
    // if the parent's fog is on and the settings differ.
    portal->SetGlobalMatrix(Translation(0.0f, 0.0f, -c.portalDistance));
    SORTED_PORTAL_ZONE twin;
    twin.SetKind(SORTED_PORTAL_ZONE::KIND_TWIN);
    twin.SetParent(&root);
    twin.SetZoneNode(twinZone);
    twin.AddEntryPortal(Ref(portal));
    m_log.clear();
    twin.Render(m_viewport);
    EXPECT_EQ(Filtered("twin:IsVisible").size(), c.displayed ? 1u : 0u) << c.name;
  }
}

TEST_F(SortedZoneDisplayTest, TwinsAndFlaggedMirrorsGiveTheirPortalsRecordsBack) {
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstance();
  NODE* zone = ZoneWithMesh("mesh");
  SORTED_PORTAL_ZONE root;
  root.SetZoneNode(zone);
  NODE* doorA = Logged(2015, "doorA");
  NODE* doorB = Logged(2015, "doorB");
  SORTED_PORTAL_ZONE twin;
  twin.SetKind(SORTED_PORTAL_ZONE::KIND_TWIN);
  twin.SetParent(&root);
  twin.SetZoneNode(zone);
  twin.AddEntryPortal(Ref(doorA));
  twin.AddEntryPortal(Ref(doorB));
  twin.RenderTwin(m_viewport);
  // The counter reads -1 for a portal that was not displayed, as the glass below shows, so 0 means
  // that records were taken and returned.
  EXPECT_EQ(FakeOf(doorA)->usedRecords, 0);
  EXPECT_EQ(FakeOf(doorB)->usedRecords, 0) << "every entry portal's records go back";
  EXPECT_EQ(twin.GetEntryPortalCount(), 0);
  EXPECT_EQ(Filtered("mesh:IsVisible").size(), 1u);
  EXPECT_EQ(display->GetCullingListCount(), 0) << "its culling list is popped";

  NODE* glass = Logged(2014, "glass");
  SORTED_PORTAL_ZONE flagged;
  flagged.SetKind(SORTED_PORTAL_ZONE::KIND_MIRROR);
  flagged.SetParent(&root);
  flagged.AddEntryPortal(Ref(glass));
  // With no zone node the call does nothing and keeps the entry portal, which is why the second
  // call below works without adding the glass again.
  flagged.RenderFlaggedMirror(m_viewport);
  EXPECT_EQ(FakeOf(glass)->usedRecords, -1) << "a record without a zone node displays nothing";
  flagged.SetZoneNode(zone);
  // The flag is raised beforehand so that finding it down afterwards shows that the rendering
  // lowered it.
  display->SetHasFlaggedMirrors(true);
  flagged.RenderFlaggedMirror(m_viewport);
  EXPECT_EQ(FakeOf(glass)->usedRecords, 0);
  EXPECT_TRUE(display->IsInFlaggedMirror()) << "the zone was drawn as seen in a dynamic-reflection mirror";
  EXPECT_FALSE(display->HasFlaggedMirrors());
  // The log was not cleared in between: one display comes from the twin and one from the flagged
  // mirror.
  EXPECT_EQ(Filtered("mesh:IsVisible").size(), 2u);
  EXPECT_EQ(display->GetCullingListCount(), 0);
  EXPECT_EQ(display->GetPortalFrustumCount(), 0);
}

TEST_F(SortedZoneDisplayTest, TransparentsUnsortedFirstThenBackToFrontInArrivalOrder) {
  SORTED_PORTAL_ZONE record;
  NODE* u1 = Logged(2009, "u1");
  NODE* u2 = Logged(2009, "u2");
  NODE* a = Logged(2009, "a");
  NODE* b = Logged(2009, "b");
  NODE* c = Logged(2009, "c");
  // a and c share the distance 5 and b lies at 9, so b must come first and the tie must keep a
  // before c. The unsorted entries are added in between to show that they are still drawn ahead of
  // all sorted ones.
  record.AddSortedTransparent(TRANSPARENT_OBJECT(5.0f, a, 1));
  record.AddTransparent(TRANSPARENT_OBJECT(0.0f, u1, 1, 4));
  record.AddSortedTransparent(TRANSPARENT_OBJECT(9.0f, b, 2));
  record.AddSortedTransparent(TRANSPARENT_OBJECT(5.0f, c, 3));
  record.AddTransparent(TRANSPARENT_OBJECT(0.0f, u2, 2));
  RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
  // Z writes are switched on first so that the check after the drawing can tell whether they were
  // restored.
  context->SetZWriteEnable(true);
  record.DrawTransparent();
  EXPECT_EQ(m_log, (std::vector<std::string>{"u1:Pass1:1:4", "u2:Pass1:2:0", "b:Pass1:2:0", "a:Pass1:1:0",
                                             "c:Pass1:3:0"}));
  EXPECT_TRUE(context->IsZWriteEnabled()) << "z writes come back";
  EXPECT_TRUE(record.GetSortedTransparent().empty());
  EXPECT_TRUE(record.GetUnsortedTransparent().empty());
}

TEST_F(SortedZoneDisplayTest, GlowPassDrawsFlaggedEntriesOnlyYetMarksTheGlowDrawn) {
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstance();
  SORTED_PORTAL_ZONE record;
  display->SetGlowDrawn(false);
  record.DrawHdr(false);
  EXPECT_FALSE(display->IsGlowDrawn()) << "nothing to draw";

  record.AddHdr(HDR_OBJECT(Logged(2009, "plain"), 1, false));
  record.AddHdr(HDR_OBJECT(Logged(2009, "flagged"), 2, 7, true));
  // With false the plain entry is not drawn, yet it leaves the list together with the flagged one,
  // so it is not kept for a later pass.
  record.DrawHdr(false);
  EXPECT_EQ(m_log, (std::vector<std::string>{"flagged:Pass2:2:7"}));
  EXPECT_TRUE(display->IsGlowDrawn());
  EXPECT_TRUE(record.GetHdrObjects().empty());

  m_log.clear();
  record.AddHdr(HDR_OBJECT(Logged(2009, "plain"), 1, false));
  // With true an entry without the flag is drawn as well.
  record.DrawHdr(true);
  EXPECT_EQ(m_log, (std::vector<std::string>{"plain:Pass2:1:0"}));
}

TEST_F(SortedZoneDisplayTest, MaterialsSubmitIntoTheRecordsLists) {
  SORTED_PORTAL_ZONE record;
  // The record is filled through its base class, so the three calls have to land in the record's
  // own lists. The indices 3, 4 and 5 differ so that an entry in the wrong list can be recognised.
  M3D::MATERIAL_DISPLAY_LISTS& lists = record;
  NODE* node = Logged(2009, "n");
  lists.AddGlowObject(HDR_OBJECT(node, 3, true));
  lists.AddSortedTransparent(TRANSPARENT_OBJECT(2.0f, node, 4));
  lists.AddUnsortedTransparent(TRANSPARENT_OBJECT(0.0f, node, 5));
  ASSERT_EQ(record.GetHdrObjects().size(), 1u);
  EXPECT_EQ(record.GetHdrObjects()[0].index, 3);
  ASSERT_EQ(record.GetSortedTransparent().size(), 1u);
  ASSERT_EQ(record.GetUnsortedTransparent().size(), 1u);
  EXPECT_EQ(record.GetUnsortedTransparent()[0].index, 5);
}

}  // namespace
}  // namespace VYN::TEST
