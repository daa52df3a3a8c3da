// Mesh-group elements on the recording device with the real display
// manager and its view hooks: culling in the three modes with the clip and
// fog bits, the light selection, the draw at once, the geometry references
// with their flags, fog values, lights and light records, the material's
// primitive list, the draw passes and the states they restore, the light
// volume test, the release, and the console geometry replaced after a load.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Display/DisplayParameters.h"
#include "3DEngine/Sources/Display/DisplayViewHooks.h"
#include "3DEngine/Sources/Display/SortedPortalZone.h"
#include "3DEngine/Sources/SceneGraph/Entities/Light/Lights.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshHooks.h"
#include "3DEngine/Sources/SceneGraph/Entities/MeshGroup/MeshGroupGeometry.h"
#include "3DEngine/Sources/SceneGraph/Material/MaterialAbc.h"
#include "3DEngine/Tests/SceneTestSupport.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCore/Sources/Display/DisplayReferenceFactory.h"
#include "KernelCore/Sources/Display/GeometryDx.h"
#include "KernelCore/Sources/Display/GeometryPs2.h"
#include "KernelCore/Sources/Display/GeometryRef.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/ShaderKinds.h"
#include "KernelCore/Sources/Display/ShadowMapRef.h"
#include "KernelCore/Sources/Math/Frustrum.h"
#include "KernelCore/Sources/Math/Sphere.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "TestKit/Sources/GeometryStreamWriter.h"
#include "TestKit/Sources/RenderTestContext.h"

namespace VYN::TEST {
namespace {

using M3D::MESH_GROUP_GEOMETRY;
using VIEW = ::VYN::DISPLAY_PARAMETERS;

// A material whose shader, flags and alpha-test answer the test sets.
class ELEMENT_MATERIAL : public M3D::MATERIAL_ABC {
 public:
  using MATERIAL_ABC::MATERIAL_ABC;
  // Both getters answer the same field, so the shader a test assigns is what const and non-const
  // callers see. Left at null, the material has no shader.
  const KCORE::SHADER_ABC* GetShaderConst() const override { return shader; }
  KCORE::SHADER_ABC* GetShader() override { return shader; }
  // Empty on purpose: an update leaves the shader and the flags as the test set them. The two
  // texture matrix calls below are empty likewise.
  void UpdateShader(bool) override {}
  bool IsAlphaTested() override { return alphaTested; }
  void SetTextureMatrix(const MATRIX&) override {}
  void EnableTextureMatrix(bool) override {}
  // Borrowed, never deleted here: the tests point it at a shader on their own stack.
  KCORE::SHADER_ABC* shader = nullptr;
  bool alphaTested = false;
};

// What the draws saw: the cull mode, lighting and fog at each geometry draw.
struct ELEMENT_DRAW {
  KCORE::GEOMETRY_ABC* geometry;
  int32_t flags;
  // Read from the context at the time of the draw; 0 means no culling.
  int32_t cull;
  bool lighting;
  bool fog;
  bool alphaTest;
};
// The hook lambdas capture nothing, so they reach the running test's arrays through these two
// pointers. They are valid from SetUp to the end of TearDown and null otherwise.
std::vector<ELEMENT_DRAW>* s_elementDraws = nullptr;
KCORE::GEOMETRY_REF_ARRAY* s_elementReferences = nullptr;

// Puts one element, ten units in front of the eye, under a zone node, with the mesh hooks
// redirected into m_draws and m_references. A test picks a culling mode, gives the element a
// material, lights or records as needed, displays or draws it, and then reads what the hooks and
// the display record collected.
class MeshGroupElementTest : public SceneTest {
 protected:
  static constexpr int32_t ELEMENT_MATERIAL_CLASS = 2953;
  // Builds the material in place, in storage the descriptor provides. That is why the descriptor
  // is given sizeof(ELEMENT_MATERIAL) and not the size of its base class.
  static int32_t ConstructMaterial(void* self, void*, void* arguments) {
    new (self) ELEMENT_MATERIAL(MaterialDescriptor(), static_cast<COM_HANDLE*>(arguments));
    return 0;
  }
  static int32_t DestructMaterial(void* self, void*, void*) {
    // The untyped pointer is first taken as a COMMUNICATOR and only then cast down, so the
    // compiler can adjust the address if that base does not sit at the start of the object. The
    // destructor is called by hand because the object was made with placement new; the storage is
    // not freed here.
    static_cast<ELEMENT_MATERIAL*>(static_cast<KCOM::COMMUNICATOR*>(self))->~ELEMENT_MATERIAL();
    return 0;
  }
  static void InitMaterial(KCOM::CLASS_DESCRIPTOR* descriptor) {
    descriptor->SetConstructDestruct(&ConstructMaterial, &DestructMaterial);
  }
  static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* MaterialDescriptor() {
    // A function-local static: made at the first call and shared by the tests after it, so the
    // class id is described once per process.
    static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR s_descriptor(
        VYN_STRING(""), ELEMENT_MATERIAL_CLASS, nullptr, static_cast<int32_t>(sizeof(ELEMENT_MATERIAL)),
        &InitMaterial, VYN_STRING(""), M3D::MATERIAL_ABC::GetDescriptor());
    return &s_descriptor;
  }

  // The order matters: the descriptors come before the first New, the screen before its context is
  // read, and the view hooks before the mesh hooks are copied. The asserts may leave early, which
  // is why TearDown tests its pointers for null.
  void SetUp() override {
    SceneTest::SetUp();
    MaterialDescriptor()->Init();
    M3D::DIRECTIONAL_LIGHT::GetClassDescriptor()->Init();
    KCOM::SetClassIdTableEntry(M3D::DIRECTIONAL_LIGHT::GetClassDescriptor());
    m_screen = std::make_unique<RENDER_TEST_CONTEXT>();
    ASSERT_TRUE(m_screen->IsOpen());
    m_context = RENDER_MANAGER::CurrentContext();
    // Starts without a current shader, so a test that finds its own shader current afterwards
    // knows the draw pass set it.
    m_context->SetShader(nullptr);
    s_elementDraws = &m_draws;
    s_elementReferences = &m_references;
    M3D::InstallDisplayViewHooks();
    // Starts from the hooks already in place and replaces two of them; the others keep working as
    // installed.
    M3D::MESH_DISPLAY_HOOKS hooks = M3D::GetMeshDisplayHooks();
    // Takes the states at the moment of the draw. The passes restore cull mode and fog before they
    // return, so reading the context afterwards would show the restored values.
    hooks.drawGeometry = [](KCORE::GEOMETRY_ABC* geometry, int32_t flags) {
      RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
      s_elementDraws->push_back({geometry, flags, context->GetCullMode(), context->GetStateCache().IsLighting(),
                                 context->GetStateCache().IsFogEnabled(),
                                 context->GetStateCache().IsAlphaTestEnabled()});
    };
    // Hands out records of the test's own array, so that LastReference can look at what an element
    // submitted.
    hooks.addReference = [] { return s_elementReferences->Add(); };
    M3D::InstallMeshDisplayHooks(hooks);
    m_display = DISPLAY_MANAGER::GetInstance();
    m_zoneNode = NewNode(ZONE::CLASS_ID);
    m_node = NewNode();
    ASSERT_TRUE(m_zoneNode->AttachChild(Ref(m_node), false));
    // The node the element is displayed for: a submitted reference is expected to point at this
    // node's global matrix. The zone set next is where the lights and ambients are looked up.
    m_view.SetPointer(VIEW::WORD_CURRENT_NODE, m_node);
    m_view.SetPointer(VIEW::WORD_ZONE, ZoneOf(m_zoneNode));
    // The view looks down negative z with its near plane at z = -1, so the element's box from z =
    // -11 to -9 is in view and one from 9 to 11 is behind the eye.
    m_view.GetFrustum() = FRUSTRUM(1.0f, 1.0f, 100.0f, 1.0f);
    m_element = std::make_unique<MESH_GROUP_GEOMETRY>();
    m_element->SetBox(KCORE::AABB(-1, -1, -11, 1, 1, -9));
    // The sphere encloses the box: a corner lies sqrt(3), about 1.73, from the centre (0, 0, -10),
    // within the radius of 2.
    m_element->SetSphere(KCORE::SPHERE(VECTOR(0, 0, -10), 2.0f));
    m_element->SetGeometry(Quad());
  }
  // Takes things down in dependency order: the elements, which hold materials and geometry, then
  // the display manager's state, the hooks, the objects by class, and the screen after them.
  void TearDown() override {
    m_element.reset();
    m_other.reset();
    // Null when SetUp stopped at the assert on the screen, before the manager was fetched.
    if (m_display != nullptr) {
      // The manager was handed the address of m_record, a member of this fixture; left in place,
      // it would point at a destroyed object once the test is over.
      m_display->SetCurrentRecord(nullptr);
      while (m_display->GetPortalFrustumCount() > 0) m_display->PopPortalFrustum();
      // The culling test adds volumes by the address of its local frustums, which are gone by now.
      m_display->ClearCullingVolumes();
      m_display->SetVisibilitySuspended(false);
      m_display->ClearFogStartPlane();
    }
    // Puts an empty hook set in place before the pointers the lambdas use are set to null below.
    M3D::InstallMeshDisplayHooks(M3D::MESH_DISPLAY_HOOKS{});
    if (m_context != nullptr) m_context->SetShader(nullptr);
    // The release is switched off only around dropping the held references and the class handles.
    // It has to be on again before the base class takes down the rest of the scene.
    SetComInstanceReleaseDisabled(true);
    m_held.clear();
    DropClassHandles(MaterialDescriptor());
    DropClassHandles(M3D::DIRECTIONAL_LIGHT::GetClassDescriptor());
    KCOM::ClearClassIdTableEntry(M3D::DIRECTIONAL_LIGHT::GetClassDescriptor());
    SetComInstanceReleaseDisabled(false);
    m_screen.reset();
    s_elementDraws = nullptr;
    s_elementReferences = nullptr;
    SceneTest::TearDown();
  }

  // Writes a quad as stream bytes and reads it back, so the geometry is built by the real reader.
  // The version given to the writer and to SetVersion must be the same, here 9. The check is an
  // EXPECT because ASSERT cannot be used in a function that returns a value.
  static KCORE::GEOMETRY_DX* Quad() {
    std::vector<uint8_t> bytes = GeometryStreamBytes(MakeQuadGeometry(4, 0, 0, 1, 1, 0xFF00FF00u), 9);
    KCORE::MEM_STREAM stream(bytes.data(), static_cast<int32_t>(bytes.size()));
    auto* geometry = new KCORE::GEOMETRY_DX();
    geometry->SetVersion(9);
    EXPECT_TRUE(geometry->Read(stream));
    return geometry;
  }
  // Answers the material for the test to adjust, and fills the reference that SetMaterial takes.
  // The flags must be set before SetMaterial, since the element's light bits follow from them; 0
  // sets none.
  ELEMENT_MATERIAL* NewMaterial(uint16_t flags, COM_INSTANCE& reference) {
    reference = New(MaterialDescriptor());
    auto* material = dynamic_cast<ELEMENT_MATERIAL*>(reference.GetCommunicatorConst());
    material->SetMaterialFlag(flags, true);
    return material;
  }
  // Makes a light with a node of its own and puts it in the zone's first or second list. The check
  // at the end confirms that it arrived in the list asked for. The result is the light itself, so
  // that tests can compare the address of its record.
  M3D::DIRECTIONAL_LIGHT* NewLight(bool secondList) {
    COM_INSTANCE light = New(M3D::DIRECTIONAL_LIGHT::GetClassDescriptor());
    NODE* node = NewNode();
    node->SetEntityReference(light);
    // A light attached under the zone registers in its first list itself;
    // one of the second list is only listed.
    if (secondList)
      ZoneOf(m_zoneNode)->AddSecondLightNode(node);
    else
      EXPECT_TRUE(m_zoneNode->AttachChild(Ref(node), false));
    EXPECT_TRUE(ZoneOf(m_zoneNode)->Contains(secondList ? ZONE::SECOND_LIGHTS : ZONE::LIGHTS, node));
    return dynamic_cast<M3D::DIRECTIONAL_LIGHT*>(light.GetCommunicator(0));
  }
  // The view of a portal record of the culling mode.
  void Mode(int32_t mode) {
    // Kind 2 culls by the view's frustum alone, which is why the display tests use it: lists and
    // portals play no part. The record also collects the materials that displayed elements
    // register.
    m_record.SetKind(mode);
    m_display->SetCurrentRecord(&m_record);
  }
  // The newest submitted reference, or null when none was submitted. After a second Display it
  // answers the second reference, not the first.
  KCORE::GEOMETRY_REF* LastReference() const {
    return m_references.GetUsed() > 0 ? m_references.GetRecord(m_references.GetUsed() - 1) : nullptr;
  }

  std::unique_ptr<RENDER_TEST_CONTEXT> m_screen;
  RENDER_CONTEXT* m_context = nullptr;
  DISPLAY_MANAGER* m_display = nullptr;
  M3D::SORTED_PORTAL_ZONE m_record;
  NODE* m_zoneNode = nullptr;
  NODE* m_node = nullptr;
  VIEW m_view;
  std::unique_ptr<MESH_GROUP_GEOMETRY> m_element;
  std::unique_ptr<MESH_GROUP_GEOMETRY> m_other;
  std::vector<ELEMENT_DRAW> m_draws;
  KCORE::GEOMETRY_REF_ARRAY m_references;
};

// ---- culling ----

struct CULLING_CASE {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores.
  const char* name;
  // 0 is the portal mode, 1 the single list mode and 2 the frustum mode.
  int32_t mode;
  // Culling lists: 0 none; 1 one list whose volume holds the box; 2 one
  // list whose volume misses it.
  int32_t lists;
  // 0 no portal; 1 a portal whose volume holds the box; 2 one that misses.
  int32_t portal;
  // Decides only in mode 1: the cases that suspend visibility in modes 0 and 2 still expect the
  // element to be visible.
  bool suspended;
  bool visible;
};

class MeshGroupCullingTest : public MeshGroupElementTest, public ::testing::WithParamInterface<CULLING_CASE> {};

// Sets up the mode, lists, portal and suspension of the case and asks once for the visibility.
// TearDown empties the manager again, so the cases do not affect each other.
TEST_P(MeshGroupCullingTest, TheModeDecides) {
  const CULLING_CASE& c = GetParam();
  // A volume that holds the box (the view's) and one far to the side.
  FRUSTRUM holds(1.0f, 1.0f, 100.0f, 1.0f);
  FRUSTRUM misses(1.0f, 1.0f, 100.0f, 1.0f);
  // Moved 500 units along x, far beyond the box, which spans -1 to 1 there.
  misses.Transform(Translation(500.0f, 0.0f, 0.0f), 0);
  Mode(c.mode);
  if (c.lists != 0) {
    m_display->PushCullingVolumes(1);
    // The volume goes into the list pushed on the line before, so the push has to come first.
    // Lists take the frustum's hexahedron, while a portal below takes the whole frustum.
    m_display->AddCullingVolume(c.lists == 1 ? &holds.hexahedron : &misses.hexahedron);
  }
  if (c.portal != 0) m_display->PushPortalFrustum(c.portal == 1 ? &holds : &misses);
  m_display->SetVisibilitySuspended(c.suspended);
  EXPECT_EQ(m_element->IsVisible(&m_view), c.visible);
}

// The two portal modes differ when there is no portal: with neither list nor portal, mode 0 falls
// back to the view and the element is visible, while mode 1 hides it even though its list holds
// the box. In both, a miss by either the list or the portal is enough to hide it.
INSTANTIATE_TEST_SUITE_P(
    Modes, MeshGroupCullingTest,
    ::testing::Values(CULLING_CASE{"FrustumModeInView", 2, 0, 0, false, true},
                      CULLING_CASE{"FrustumModeIgnoresListsAndPortals", 2, 2, 2, true, true},
                      CULLING_CASE{"PortalModeWithoutPortalUsesTheView", 0, 0, 0, false, true},
                      CULLING_CASE{"PortalModeListHolds", 0, 1, 1, false, true},
                      CULLING_CASE{"PortalModeListMisses", 0, 2, 1, false, false},
                      CULLING_CASE{"PortalModePortalMisses", 0, 1, 2, false, false},
                      CULLING_CASE{"PortalModeIgnoresTheSuspension", 0, 1, 1, true, true},
                      CULLING_CASE{"SingleListWithPortal", 1, 1, 1, false, true},
                      CULLING_CASE{"SingleListMisses", 1, 2, 1, false, false},
                      CULLING_CASE{"SingleListPortalMisses", 1, 1, 2, false, false},
                      CULLING_CASE{"SingleListSuspended", 1, 1, 1, true, false},
                      CULLING_CASE{"SingleListWithoutAPortalIsInvisible", 1, 1, 0, false, false}),
    [](const ::testing::TestParamInfo<CULLING_CASE>& info) { return std::string(info.param.name); });

TEST_F(MeshGroupElementTest, OutsideTheViewItIsNotVisible) {
  m_element->SetBox(KCORE::AABB(-1, -1, 9, 1, 1, 11));
  EXPECT_FALSE(m_element->IsVisible(&m_view));
  // A null view answers not visible instead of being read.
  EXPECT_FALSE(m_element->IsVisible(nullptr));
}

TEST_F(MeshGroupElementTest, TheClipBitFollowsTheNearPlaneAndTheFogBitThePlaneOrTheContext) {
  // Across the near plane (z = -1): clipped.
  m_element->SetBox(KCORE::AABB(-0.1f, -0.1f, -3, 0.1f, 0.1f, 0));
  // IsVisible is what computes the clip and fog bits, and the getters only report its last result.
  // Hence a new call after each change of box or fog state.
  ASSERT_TRUE(m_element->IsVisible(&m_view));
  EXPECT_TRUE(m_element->IsClipped());
  m_element->SetBox(KCORE::AABB(-1, -1, -11, 1, 1, -9));
  ASSERT_TRUE(m_element->IsVisible(&m_view));
  EXPECT_FALSE(m_element->IsClipped());

  // Without a fog plane the context's fog decides.
  m_context->GetStateCache().SetFogEnable(true);
  ASSERT_TRUE(m_element->IsVisible(&m_view));
  EXPECT_TRUE(m_element->IsFogged());
  m_context->GetStateCache().SetFogEnable(false);
  ASSERT_TRUE(m_element->IsVisible(&m_view));
  EXPECT_FALSE(m_element->IsFogged());

  // With one: fogged unless wholly in front of it (the plane z = -5).
  const float normal[3] = {0.0f, 0.0f, 1.0f};
  const float eye[3] = {0.0f, 0.0f, 0.0f};
  // With the start at 5 the plane lies at z = -5: the box from -11 to -9 is beyond it, the one
  // from -3 to -2 in front of it.
  m_context->GetStateCache().SetFogStart(5.0f);
  m_display->SetFogStartPlane(normal, eye, 1.0f);
  ASSERT_TRUE(m_display->IsFogStartPlaneActive());
  // The context's fog was switched off above, so a fogged answer from here on comes from the
  // plane.
  ASSERT_TRUE(m_element->IsVisible(&m_view));
  const bool farFogged = m_element->IsFogged();
  m_element->SetBox(KCORE::AABB(-0.5f, -0.5f, -3, 0.5f, 0.5f, -2));
  ASSERT_TRUE(m_element->IsVisible(&m_view));
  // Checks only that the two sides get different answers, not which of them is the fogged one.
  EXPECT_NE(m_element->IsFogged(), farFogged) << "one side of the plane is fogged, the other is not";
  m_context->GetStateCache().SetFogEnable(false);
}

// ---- the three display paths ----

TEST_F(MeshGroupElementTest, WithoutMaterialItIsDrawnAtOnceAndNeverListed) {
  Mode(2);
  m_element->SetFlags(MESH_GROUP_GEOMETRY::FLAG_DOUBLE_SIDED);
  // Cull mode 1 and lighting on differ from what the draw should use, so the checks show both that
  // the draw changed them and that the cull mode came back.
  m_context->SetCullMode(1);
  m_context->SetLightingEnable(true);
  m_element->Display(0, &m_view);
  ASSERT_EQ(m_draws.size(), 1u);
  EXPECT_EQ(m_draws[0].geometry, m_element->GetGeometry());
  EXPECT_EQ(m_draws[0].cull, 0) << "double-sided: no culling";
  EXPECT_FALSE(m_draws[0].lighting);
  EXPECT_FALSE(m_draws[0].alphaTest);
  EXPECT_EQ(m_context->GetCullMode(), 1) << "restored";
  EXPECT_TRUE(m_record.GetMaterials().empty());
  EXPECT_EQ(m_references.GetUsed(), 0);

  m_element->SetFlags(0);
  m_element->Display(0, &m_view);
  ASSERT_EQ(m_draws.size(), 2u);
  // With the flag cleared the same element is culled again, with the default mode.
  EXPECT_EQ(m_draws[1].cull, MESH_GROUP_GEOMETRY::DEFAULT_CULL);
}

TEST_F(MeshGroupElementTest, WithoutChainAItGoesToItsMaterialsPrimitiveList) {
  Mode(2);
  COM_INSTANCE reference;
  ELEMENT_MATERIAL* material = NewMaterial(0, reference);
  m_element->SetMaterial(reference);
  m_other = std::make_unique<MESH_GROUP_GEOMETRY>();
  m_other->SetGeometry(Quad());
  // Both elements share one material: the first Display finds its primitive list empty and
  // registers it with the record, the second finds an entry and only adds its own.
  m_other->SetMaterial(reference);
  KCORE::SHADOW_MAP_REF caster;
  m_element->AddLightRecord(1, &caster);  // chain B alone submits nothing
  m_element->Display(3, &m_view);
  m_other->Display(4, &m_view);
  ASSERT_EQ(m_record.GetMaterials().size(), 1u) << "registered once, when its list was empty";
  EXPECT_EQ(m_record.GetMaterials()[0], material);
  EXPECT_EQ(material->GetPrimitiveCount(), 2);
  EXPECT_TRUE(m_draws.empty());
  EXPECT_EQ(m_references.GetUsed(), 0);
  // The chain B record got nothing filed, since no reference was submitted.
  EXPECT_TRUE(caster.IsFree());
}

TEST_F(MeshGroupElementTest, WithChainAItSubmitsAReferenceWithItsFlagsFogLightsAndRecords) {
  Mode(2);
  KCORE::COLOR_PER_VERTEX_SHADER shader;
  COM_INSTANCE reference;
  ELEMENT_MATERIAL* material = NewMaterial(M3D::MATERIAL_ABC::FLAG_DYNAMIC_LIT, reference);
  material->shader = &shader;
  material->alphaTested = true;
  m_element->SetMaterial(reference);
  // SetMaterial turned the material's dynamic-lit flag into the element's first-list bit.
  EXPECT_TRUE(m_element->IsLitByFirstList());
  // Adds to the flags in place, because a plain assignment would lose the light bit just checked.
  // Bits 0x1 and 0x20 are expected again in the submitted reference.
  m_element->SetFlags(m_element->GetFlags() | 0x1 | 0x20);
  M3D::DIRECTIONAL_LIGHT* light = NewLight(false);
  // Fog is on only while IsVisible runs, and off again before Display. The fog in the reference
  // must therefore come from the bit kept in the element, not from the context's state at
  // submission.
  m_context->GetStateCache().SetFogEnable(true);
  m_context->GetStateCache().SetFogStart(3.0f);
  m_context->GetStateCache().SetFogEnd(30.0f);
  ASSERT_TRUE(m_element->IsVisible(&m_view));
  m_context->GetStateCache().SetFogEnable(false);
  KCORE::SHADOW_MAP_REF receiver, caster;
  // A record in chain A is what makes Display submit a reference instead of going to the
  // material's primitive list.
  m_element->AddLightRecord(0, &receiver);
  m_element->AddLightRecord(1, &caster);
  m_element->GetGeometry()->SetDirty(true);
  m_element->Display(6, &m_view);

  KCORE::GEOMETRY_REF* submitted = LastReference();
  ASSERT_NE(submitted, nullptr);
  EXPECT_EQ(submitted->_pGeometry, m_element->GetGeometry());
  EXPECT_EQ(submitted->_pShader, &shader);
  // Compares addresses: the reference points at the node's matrix and holds no copy, so the node
  // has to outlive it.
  EXPECT_EQ(submitted->_pWorldMatrix, &m_node->GetGlobalMatrix());
  // The index is the first argument of Display.
  EXPECT_EQ(submitted->_nGeometryIndex, 6);
  const uint32_t flags = submitted->_nFlags;
  // Bit 0x8000 goes with the alpha test: it is set here, and gone below once alphaTested is false.
  for (uint32_t bit : {0x1u, 0x2u, 0x10u, 0x20u, 0x400u, 0x1000u, 0x8000u}) EXPECT_NE(flags & bit, 0u) << bit;
  for (uint32_t bit : {0x4u, 0x200u}) EXPECT_EQ(flags & bit, 0u) << bit;
  EXPECT_FLOAT_EQ(submitted->_rFogStart, 3.0f);
  EXPECT_FLOAT_EQ(submitted->_rFogEnd, 30.0f);
  EXPECT_EQ(submitted->_nAlphaFunc, 5);
  EXPECT_EQ(submitted->_nAlphaRef, 255);
  ASSERT_EQ(submitted->_nLightCount, 1);
  EXPECT_EQ(submitted->_pLights[0], &light->GetRecord());
  EXPECT_FALSE(m_element->GetGeometry()->IsDirty()) << "the per-frame marker is cleared";
  // Filed with both records: chain A's receives it, chain B's casts it.
  ASSERT_NE(receiver.GetList(KCORE::SHADOW_MAP_REF::LIST_C), nullptr);
  EXPECT_EQ(receiver.GetList(KCORE::SHADOW_MAP_REF::LIST_C)->ref, submitted);
  ASSERT_NE(caster.GetList(KCORE::SHADOW_MAP_REF::LIST_A), nullptr);
  EXPECT_EQ(caster.GetList(KCORE::SHADOW_MAP_REF::LIST_A)->ref, submitted);
  EXPECT_FALSE(receiver.IsFree());
  EXPECT_FALSE(caster.IsFree());
  EXPECT_TRUE(m_record.GetMaterials().empty());

  // A transparent shader goes to the transparent lists.
  shader.SetFlags(KCORE::SHADER_ABC::FLAG_TRANSPARENT);
  material->alphaTested = false;
  // The same element submits a second reference, this time filed in LIST_F of the receiver instead
  // of LIST_C, and in LIST_D of the caster instead of LIST_A.
  m_element->Display(6, &m_view);
  EXPECT_NE(receiver.GetList(KCORE::SHADOW_MAP_REF::LIST_F), nullptr);
  EXPECT_NE(caster.GetList(KCORE::SHADOW_MAP_REF::LIST_D), nullptr);
  EXPECT_EQ(LastReference()->_nFlags & 0x8000u, 0u);
  receiver.Reset();
  caster.Reset();
}

TEST_F(MeshGroupElementTest, AReferenceTakesNoMoreLightsThanItsSlots) {
  Mode(2);
  COM_INSTANCE reference;
  // The static-lit flag selects the zone's second list, the one the lights below are added to.
  NewMaterial(M3D::MATERIAL_ABC::FLAG_STATIC_LIT, reference);
  m_element->SetMaterial(reference);
  std::vector<M3D::DIRECTIONAL_LIGHT*> lights;
  // Eleven lights are three more than the eight slots. The selection keeps all eleven, and the
  // reference takes the first eight in the order they were added.
  for (int32_t i = 0; i < 11; ++i) lights.push_back(NewLight(true));
  KCORE::SHADOW_MAP_REF receiver;
  m_element->AddLightRecord(0, &receiver);
  m_element->Display(0, &m_view);
  EXPECT_EQ(MESH_GROUP_GEOMETRY::GetSelectedLights().size(), 11u);
  ASSERT_NE(LastReference(), nullptr);
  ASSERT_EQ(LastReference()->_nLightCount, MESH_GROUP_GEOMETRY::REFERENCE_LIGHT_SLOTS);
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(LastReference()->_pLights[i], &lights[size_t(i)]->GetRecord()) << i;
  receiver.Reset();
}

TEST_F(MeshGroupElementTest, BothLightBitsUseTheFirstListAndItsAmbient) {
  M3D::DIRECTIONAL_LIGHT* first = NewLight(false);
  M3D::DIRECTIONAL_LIGHT* second = NewLight(true);
  M3D::DIRECTIONAL_LIGHT* off = NewLight(false);
  // Still listed in the zone but switched off, so the selection must leave it out: one light is
  // expected from the first list, not two.
  off->SwitchOn(false);
  // Red is the second argument of COLOR_FLOAT: the check below finds 0.25 as r here, and 0.125,
  // the third argument of the static ambient, as g.
  ZoneOf(m_zoneNode)->SetDynamicAmbient(COLOR_FLOAT(1.0f, 0.25f, 0.5f, 0.75f));
  ZoneOf(m_zoneNode)->SetStaticAmbient(COLOR_FLOAT(1.0f, 0.0f, 0.125f, 0.0f));
  COM_INSTANCE reference;
  NewMaterial(M3D::MATERIAL_ABC::FLAG_STATIC_LIT | M3D::MATERIAL_ABC::FLAG_DYNAMIC_LIT, reference);
  m_element->SetMaterial(reference);
  ASSERT_TRUE(m_element->IsLitByFirstList());
  ASSERT_TRUE(m_element->IsLitBySecondList());
  m_element->DrawPass(*m_node);
  ASSERT_EQ(MESH_GROUP_GEOMETRY::GetSelectedLights().size(), 1u);
  EXPECT_EQ(MESH_GROUP_GEOMETRY::GetSelectedLights()[0], first);
  EXPECT_FLOAT_EQ(m_context->GetCurrentAmbient().r, 0.25f);
  ASSERT_EQ(m_draws.size(), 1u);
  EXPECT_TRUE(m_draws[0].lighting) << "a light was enabled";

  // With the first-list bit off, the second-list bit takes effect: the other light is selected,
  // with the static ambient.
  m_element->SetLitByFirstList(false);
  m_element->DrawPass(*m_node);
  ASSERT_EQ(MESH_GROUP_GEOMETRY::GetSelectedLights().size(), 1u);
  EXPECT_EQ(MESH_GROUP_GEOMETRY::GetSelectedLights()[0], second);
  EXPECT_FLOAT_EQ(m_context->GetCurrentAmbient().g, 0.125f) << "the second list's ambient";

  m_element->SetLitBySecondList(false);
  m_element->DrawPass(*m_node);
  // The selection is shared by all elements and made anew by each pass, so an unlit element leaves
  // it empty rather than holding the light of the pass before.
  EXPECT_TRUE(MESH_GROUP_GEOMETRY::GetSelectedLights().empty());
}

TEST_F(MeshGroupElementTest, DrawPassesSetTheirStatesAndRestoreThem) {
  KCORE::COLOR_PER_VERTEX_SHADER shader;
  COM_INSTANCE reference;
  ELEMENT_MATERIAL* material = NewMaterial(M3D::MATERIAL_ABC::FLAG_STATIC_LIT, reference);
  material->shader = &shader;
  m_element->SetMaterial(reference);
  NewLight(true);
  // Either the element's flag or the shader's is enough to switch culling off. Each case is drawn
  // sorted and unsorted, six draws in all.
  struct CASE {
    const char* name;
    uint32_t elementFlags;
    uint32_t shaderFlags;
    int32_t cull;
  } cases[] = {{"single-sided", 0, 0, MESH_GROUP_GEOMETRY::DEFAULT_CULL},
               {"double-sided element", MESH_GROUP_GEOMETRY::FLAG_DOUBLE_SIDED, 0, 0},
               {"two-sided shader", 0, KCORE::SHADER_ABC::FLAG_TWO_SIDED, 0}};
  for (const CASE& c : cases) {
    // SetFlags replaces the whole word, including the light bit SetMaterial had set, so that bit
    // is given again along with the fog bit.
    m_element->SetFlags(c.elementFlags | MESH_GROUP_GEOMETRY::FLAG_SECOND_LIGHTS | MESH_GROUP_GEOMETRY::FLAG_FOGGED);
    shader.SetFlags(c.shaderFlags);
    for (bool unsorted : {false, true}) {
      m_draws.clear();
      // Set again before each draw: a cull mode to be restored, an alpha test the sorted pass must
      // switch off, and fog off although the element is marked as fogged.
      m_context->SetCullMode(1);
      m_context->GetStateCache().SetAlphaTestEnable(true);
      m_context->GetStateCache().SetFogEnable(false);
      if (unsorted)
        m_element->DrawUnsorted(*m_node);
      else
        m_element->DrawPass(*m_node);
      ASSERT_EQ(m_draws.size(), 1u) << c.name;
      EXPECT_EQ(m_draws[0].cull, c.cull) << c.name << unsorted;
      EXPECT_EQ(m_draws[0].flags, 1) << "the material's flag bit 0";
      EXPECT_EQ(m_draws[0].fog, unsorted) << "the unsorted draw fogs by the element";
      if (!unsorted) EXPECT_FALSE(m_draws[0].alphaTest) << c.name;
      EXPECT_EQ(m_context->GetCullMode(), 1) << c.name << unsorted;
      EXPECT_FALSE(m_context->GetStateCache().IsFogEnabled()) << "the fog state back";
    }
  }
  // Unlike cull mode and fog, the shader is not put back: it stays current after the pass.
  EXPECT_EQ(m_context->GetShader(), &shader) << "the pass made the material's shader current";
}

// ---- light passes, release, loading ----

TEST_F(MeshGroupElementTest, TheLightVolumeTestKeepsItsClipInBit2) {
  // Only the frustum of the light's view is filled in; the test needs no node or zone.
  VIEW light;
  light.GetFrustum() = FRUSTRUM(1.0f, 1.0f, 100.0f, 1.0f);
  EXPECT_TRUE(m_element->TestLightVolume(&light));
  EXPECT_FALSE(m_element->IsLightClipped());
  m_element->SetBox(KCORE::AABB(-0.1f, -0.1f, -3, 0.1f, 0.1f, 0));
  EXPECT_TRUE(m_element->TestLightVolume(&light));
  // The box from z = -3 to 0 crosses the light's near plane at -1, so it counts as inside and
  // clipped.
  EXPECT_TRUE(m_element->IsLightClipped());
  m_element->SetBox(KCORE::AABB(-1, -1, 9, 1, 1, 11));
  EXPECT_FALSE(m_element->TestLightVolume(&light));
  EXPECT_FALSE(m_element->TestLightVolume(nullptr));
}

TEST_F(MeshGroupElementTest, ReleaseDropsTheMaterialAndGivesTheChainsBack) {
  COM_INSTANCE reference;
  NewMaterial(0, reference);
  m_element->SetMaterial(reference);
  KCORE::SHADOW_MAP_REF record;
  m_element->AddLightRecord(0, &record);
  // One record may hang in both chains at once. The index 2 below is ignored.
  m_element->AddLightRecord(1, &record);
  m_element->AddLightRecord(2, &record);  // no such chain
  m_element->Release();
  EXPECT_TRUE(m_element->GetMaterial().IsNull());
  EXPECT_EQ(m_element->GetLightChain(0), nullptr);
  EXPECT_EQ(m_element->GetLightChain(1), nullptr);
  // Release lets go of the material and the chains but keeps the geometry.
  EXPECT_NE(m_element->GetGeometry(), nullptr);
}

TEST_F(MeshGroupElementTest, AConsoleGeometryIsReplacedByADeviceGeometryAfterTheLoad) {
  auto* console = new KCORE::GEOMETRY_PS2();
  console->SetPrimitiveAndFormat(3, 4);
  console->BeginVertices(3, 0, 0, false);
  // The positions are (0, 2, -5), (1, 2, -5) and (2, 2, -5), so the x of vertex 2, read back
  // below, is 2.
  for (int32_t i = 0; i < 3; ++i) console->AddPosition(VECTOR(float(i), 2.0f, -5.0f));
  m_element->SetGeometry(console);
  m_element->InstanciateReferences(1);
  auto* device = dynamic_cast<KCORE::GEOMETRY_DX*>(m_element->GetGeometry());
  ASSERT_NE(device, nullptr);
  // The console geometry is not discarded: the new device geometry keeps pointing at it, so it
  // must stay alive as its source.
  EXPECT_EQ(device->GetConsoleGeometry(), console);
  EXPECT_EQ(device->GetVertexCount(), 3);
  VECTOR p;
  ASSERT_TRUE(device->GetPosition(p, 2));
  EXPECT_FLOAT_EQ(p.x, 2.0f);
  // A device geometry stays as it is.
  m_element->InstanciateReferences(0);
  EXPECT_EQ(m_element->GetGeometry(), device);
}

}  // namespace
}  // namespace VYN::TEST
