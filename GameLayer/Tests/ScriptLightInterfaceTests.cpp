// Script point lights and script 3D interfaces over the engine's point light
// and 3D interface: the two lighting bits as properties and methods, colour,
// intensity, the switch's float, attenuation kinds kept as given; the
// panel's size, its elements (one owner each, by priority), its switch; and
// both stored images through a databank.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "3DEngine/Sources/Interface2D3D/IhmPolygons.h"
#include "3DEngine/Sources/Interface2D3D/InterfaceLinks.h"
#include "3DEngine/Sources/M3D/EngineLinks.h"
#include "3DEngine/Sources/SceneGraph/Entities/Interface3D/Interface3D.h"
#include "3DEngine/Sources/SceneGraph/Entities/Light/Lights.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Interface3D/ScriptInterface3D.h"
#include "GameLayer/Sources/Light/ScriptLight.h"
#include "KernelCom/Sources/ComBasis/AttributeDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "TestKit/Sources/ClassDescriptorsOnce.h"
#include "TestKit/Sources/ScriptMemoryBlock.h"

namespace VYN::TEST {
namespace {

using SINT::SCRIPT_INTERFACE_3D;
using SINT::SCRIPT_LIGHT_ABC;
using SINT::SCRIPT_POINT_LIGHT;

// Drives script point lights and script 3D interfaces through the entry points scripts use,
// numbered methods and named properties, then checks the engine object behind each wrapper.
// NewLight, NewPanel and Element create objects and leave a reference in m_objects, so they stay
// alive until TearDown. Call packs arguments into a raw byte block, while Property and SetProperty
// go through attribute descriptors, so a value set one way can be read back the other. Panel tests
// need the element service that SetUp installs, since ownership of elements is asked of it. The
// last test writes both kinds to a databank, loads it and compares the fields.
class ScriptLightInterfaceTest : public DATABANK_TEST {
 protected:
  // The base fixture comes first, then the class descriptors that Create and the attribute lookups
  // depend on, then the 2D element service through which an element's owning panel is found.
  void SetUp() override {
    DATABANK_TEST::SetUp();
    InitAllClassDescriptorsOnce();
    M3D::IHM_ELEMENTS::Install(&M3D::IHM_ELEMENTS_2D::Instance());
  }
  // Runs in the reverse order of SetUp. The references held here are dropped while the element
  // service is still installed, so panels and elements released at this point can still reach it.
  void TearDown() override {
    m_objects.clear();
    M3D::IHM_ELEMENTS::Install(nullptr);
    UnloadEverything();
    DATABANK_TEST::TearDown();
  }
  // Hands back two things: the counted reference in the caller's variable and the typed pointer,
  // which owns nothing. The pointer stays usable because m_objects holds a second reference.
  SCRIPT_POINT_LIGHT* NewLight(COM_INSTANCE* reference) {
    *reference = SCRIPT_POINT_LIGHT::Create();
    m_objects.push_back(*reference);
    return SCRIPT_POINT_LIGHT::From(*reference);
  }
  SCRIPT_INTERFACE_3D* NewPanel(COM_INSTANCE* reference) {
    *reference = SCRIPT_INTERFACE_3D::Create();
    m_objects.push_back(*reference);
    return SCRIPT_INTERFACE_3D::From(*reference);
  }
  // Creates a quad element through its descriptor, as no typed factory is used here, and sets the
  // priority through the element interface. The priority is set before the element is added to a
  // panel, so the panel can place it on insertion.
  COM_INSTANCE Element(float priority) {
    COM_INSTANCE element;
    EXPECT_TRUE(element.CreateNewFromDescriptor(M3D::IHM_ELEMENT_QUAD::GetClassDescriptor(), VYN_STRING("")));
    m_objects.push_back(element);
    dynamic_cast<M3D::IHM_ELEMENT_ABC*>(element.GetCommunicator(0))->SetPriority(priority);
    return element;
  }
  // A method by number with a block of 4-byte words (a bool is one byte).
  template <typename... WORDS>
  static void Call(const COM_INSTANCE& object, int32_t number, void* out, WORDS... words) {
    std::vector<uint8_t> block;
    // Appends the raw bytes of one argument with no padding, so the C++ type chosen by the caller
    // fixes the layout: four floats give 16 bytes, one uint8_t gives a single byte. Passing a
    // plain int where the method reads a bool would change the block's size.
    auto put = [&](auto w) {
      const auto* p = reinterpret_cast<const uint8_t*>(&w);
      block.insert(block.end(), p, p + sizeof(w));
    };
    (put(words), ...);
    COM_INSTANCE self = object;
    // A method without arguments gets a null block. The result, if there is one, comes back
    // through out, which must be as wide as the method's return type.
    object.GetHandle()->GetClassDescriptor()->CallMethod(number, &self, out, block.empty() ? nullptr : block.data());
  }
  static bool Property(const COM_INSTANCE& object, const char* name) {
    ATTRIBUTE_DESCRIPTOR* attribute = object.GetHandle()->GetClassDescriptor()->FindAttribute(VYN_STRING(name));
    EXPECT_NE(attribute, nullptr) << name;
    // Starts non-zero so that a getter that writes nothing reads as true and fails a test
    // expecting false.
    uint8_t value = 7;
    COM_INSTANCE self = object;
    if (attribute != nullptr) attribute->CallGetter(&self, &value, nullptr);
    return value != 0;
  }
  static void SetProperty(const COM_INSTANCE& object, const char* name, bool on) {
    ATTRIBUTE_DESCRIPTOR* attribute = object.GetHandle()->GetClassDescriptor()->FindAttribute(VYN_STRING(name));
    // A fatal assertion in a helper returns from the helper only; the calling test is marked
    // failed but runs on.
    ASSERT_NE(attribute, nullptr) << name;
    uint8_t value = on ? 1 : 0;
    COM_INSTANCE self = object;
    attribute->CallSetter(&self, nullptr, &value);
  }
  // Copies the panel's elements in index order, so comparing the result checks both membership and
  // order.
  static std::vector<COM_INSTANCE> Listed(const M3D::INTERFACE_3D& panel) {
    std::vector<COM_INSTANCE> out;
    for (int32_t i = 0; i < panel.GetElementCount(); ++i) out.push_back(panel.GetElement(i));
    return out;
  }

  std::vector<COM_INSTANCE> m_objects;
};

TEST_F(ScriptLightInterfaceTest, ANewPointLightWrapsAnEnginePointLightLightingBothKinds) {
  COM_INSTANCE reference;
  SCRIPT_POINT_LIGHT* light = NewLight(&reference);
  ASSERT_NE(light, nullptr);
  EXPECT_EQ(light->GetScriptEntityKind(), SINT::SEK_LIGHT);
  ASSERT_NE(light->GetPointLight(), nullptr);
  EXPECT_EQ(light->GetEntityHandle().GetHandle()->GetClassId(), M3D::POINT_LIGHT::CLASS_ID);
  // The two bits have opposite senses. Bit 0x1 set means prelit lighting is on, while bit 0x2 set
  // means dynamic lighting is off, so 0x1 alone is a light that lights both kinds.
  EXPECT_EQ(light->GetLight()->GetFlags() & 0x3u, 0x1u);
  EXPECT_TRUE(Property(reference, "_bLightingOnPrelit"));
  EXPECT_TRUE(Property(reference, "_bLightingOnDynamicLit"));
  EXPECT_TRUE(SCRIPT_POINT_LIGHT::GetClassDescriptor()->IsKindOf(SCRIPT_LIGHT_ABC::CLASS_ID));
}

// The two bits are independent, through the properties and methods 118,
// 119, 122 and 123 alike; the engine light's other flags stay.
TEST_F(ScriptLightInterfaceTest, TheLightingBitsAreIndependentAndStoredInTheEngineLight) {
  COM_INSTANCE reference;
  SCRIPT_POINT_LIGHT* light = NewLight(&reference);
  // An unrelated flag is set beforehand, to show that changing the lighting bits leaves it in
  // place.
  light->GetLight()->SetFlags(light->GetLight()->GetFlags() | M3D::LIGHT_ABC::FLAG_SHADOW_BUILDING);
  SetProperty(reference, "_bLightingOnDynamicLit", false);
  EXPECT_FALSE(Property(reference, "_bLightingOnDynamicLit"));
  EXPECT_TRUE(Property(reference, "_bLightingOnPrelit"));
  // Switching dynamic lighting off adds 0x2 and leaves 0x1 from the default, giving 0x3 plus the
  // shadow flag.
  EXPECT_EQ(light->GetLight()->GetFlags(), 0x1u | 0x2u | M3D::LIGHT_ABC::FLAG_SHADOW_BUILDING);
  Call(reference, SCRIPT_LIGHT_ABC::METHOD_SET_LIGHTING_ON_PRELIT, nullptr, uint8_t{0});
  uint8_t answer = 9;
  Call(reference, SCRIPT_LIGHT_ABC::METHOD_IS_LIGHTING_ON_PRELIT, &answer);
  EXPECT_EQ(answer, 0);
  Call(reference, SCRIPT_LIGHT_ABC::METHOD_IS_LIGHTING_ON_DYNAMIC_LIT, &answer);
  EXPECT_EQ(answer, 0);
  Call(reference, SCRIPT_LIGHT_ABC::METHOD_SET_LIGHTING_ON_DYNAMIC_LIT, nullptr, uint8_t{1});
  // Prelit off cleared 0x1 and dynamic on cleared 0x2, so just the shadow flag remains.
  EXPECT_EQ(light->GetLight()->GetFlags(), M3D::LIGHT_ABC::FLAG_SHADOW_BUILDING);
}

TEST_F(ScriptLightInterfaceTest, ColourIntensitySwitchAndAttenuationGoToTheEngineLight) {
  COM_INSTANCE reference;
  SCRIPT_POINT_LIGHT* light = NewLight(&reference);
  // The components go in the order alpha, red, green, blue: 0.5 is the alpha and 1.0 the red, as
  // the engine colour confirms below.
  Call(reference, SCRIPT_LIGHT_ABC::METHOD_SET_COLOR, nullptr, 0.5f, 1.0f, 0.0f, 0.0f);
  alignas(4) static float out[4] = {-1, -1, -1, -1};
  const TEST::SCRIPT_MEMORY_BLOCK script(out);
  // The colour getter returns nothing through the result pointer. It takes four output addresses
  // instead, each passed as the 32-bit word of a P32, and writes one component to each.
  const uint32_t words[4] = {P32<float>(&out[0]).Raw(), P32<float>(&out[1]).Raw(), P32<float>(&out[2]).Raw(),
                             P32<float>(&out[3]).Raw()};
  Call(reference, SCRIPT_LIGHT_ABC::METHOD_GET_COLOR, nullptr, words[0], words[1], words[2], words[3]);
  EXPECT_EQ((std::vector<float>{out[0], out[1], out[2], out[3]}), (std::vector<float>{0.5f, 1, 0, 0}));
  EXPECT_EQ(light->GetLight()->GetColourFloat().a, 0.5f);
  EXPECT_EQ(light->GetLight()->GetColourFloat().r, 1.0f);

  Call(reference, SCRIPT_LIGHT_ABC::METHOD_SET_INTENSITY, nullptr, 2.5f);
  float intensity = 0.0f;
  Call(reference, SCRIPT_LIGHT_ABC::METHOD_GET_INTENSITY, &intensity);
  EXPECT_EQ(intensity, 2.5f);

  // Method 126 reads its float: 1.0 is on, 0 off.
  Call(reference, SCRIPT_LIGHT_ABC::METHOD_SWITCH_ON, nullptr, 0.0f);
  EXPECT_FALSE(light->GetLight()->IsSwitchedOn());
  Call(reference, SCRIPT_LIGHT_ABC::METHOD_SWITCH_ON, nullptr, 1.0f);
  EXPECT_TRUE(light->GetLight()->IsSwitchedOn());

  // The kind is kept as given; 7 is constant attenuation.
  struct CASE {
    // One attenuation kind with the constant, linear and quadratic factors the engine light should
    // then hold.
    int32_t kind;
    float constant, linear, quadratic;
  };
  // The same light goes through these cases in turn, so each must also clear the factors of the
  // one before: after kind 3 leaves a quadratic factor of 2, kind 7 has to return it to 0 and set
  // the constant to 1. Kinds 2 and 3 differ only in the size of the quadratic factor.
  for (const CASE& c : {CASE{1, 0, 1, 0}, CASE{2, 0, 0, 1}, CASE{3, 0, 0, 2}, CASE{7, 1, 0, 0}}) {
    Call(reference, SCRIPT_POINT_LIGHT::METHOD_SET_ATTENUATION, nullptr, c.kind);
    int32_t kind = 0;
    Call(reference, SCRIPT_POINT_LIGHT::METHOD_GET_ATTENUATION, &kind);
    EXPECT_EQ(kind, c.kind);
    float constant = -1, linear = -1, quadratic = -1;
    light->GetLight()->GetRecord().GetAttenuation(constant, linear, quadratic);
    EXPECT_EQ((std::vector<float>{constant, linear, quadratic}), (std::vector<float>{c.constant, c.linear, c.quadratic}))
        << c.kind;
  }
}

// ---------------------------------------------------------------- 3D interfaces

TEST_F(ScriptLightInterfaceTest, ANewPanelIsAHundredSquareAndItsSizeFollowsTheProperties) {
  COM_INSTANCE reference;
  SCRIPT_INTERFACE_3D* panel = NewPanel(&reference);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->GetScriptEntityKind(), SINT::SEK_INTERFACE_3D);
  ASSERT_NE(panel->GetInterface(), nullptr);
  float size = 0.0f;
  Call(reference, SCRIPT_INTERFACE_3D::METHOD_GET_SIZE_X, &size);
  EXPECT_EQ(size, 100.0f);
  Call(reference, SCRIPT_INTERFACE_3D::METHOD_GET_SIZE_Y, &size);
  EXPECT_EQ(size, 100.0f);
  ATTRIBUTE_DESCRIPTOR* sizeX = SCRIPT_INTERFACE_3D::GetClassDescriptor()->FindAttribute(VYN_STRING("_rSizeX"));
  ASSERT_NE(sizeX, nullptr);
  float width = 30.0f;
  COM_INSTANCE self = reference;
  // The width is set through the property and read through the method; the height below goes the
  // other way round, which shows that both paths share one value.
  sizeX->CallSetter(&self, nullptr, &width);
  Call(reference, SCRIPT_INTERFACE_3D::METHOD_GET_SIZE_X, &size);
  EXPECT_EQ(size, 30.0f);
  // The box extent is half the size, measured from the centre: a width of 30 gives 15.
  EXPECT_EQ(panel->GetInterface()->GetLocalBox().GetExtent(0), 15.0f);
  Call(reference, SCRIPT_INTERFACE_3D::METHOD_SET_SIZE_Y, nullptr, 8.0f);
  float height = 0.0f;
  SCRIPT_INTERFACE_3D::GetClassDescriptor()->FindAttribute(VYN_STRING("_rSizeY"))->CallGetter(&self, &height, nullptr);
  EXPECT_EQ(height, 8.0f);
  Call(reference, SCRIPT_INTERFACE_3D::METHOD_SET_ENABLED, nullptr, uint8_t{0});
  EXPECT_FALSE(panel->GetInterface()->IsEnabled());
  Call(reference, SCRIPT_INTERFACE_3D::METHOD_SET_ENABLED, nullptr, uint8_t{1});
  EXPECT_TRUE(panel->GetInterface()->IsEnabled());
}

TEST_F(ScriptLightInterfaceTest, ElementsMoveBetweenPanelsAndKeepPriorityOrder) {
  COM_INSTANCE firstReference, secondReference;
  SCRIPT_INTERFACE_3D* first = NewPanel(&firstReference);
  SCRIPT_INTERFACE_3D* second = NewPanel(&secondReference);
  // Two elements share priority 5 to pin down how ties are ordered.
  const COM_INSTANCE low = Element(1.0f), equal1 = Element(5.0f), equal2 = Element(5.0f), high = Element(9.0f);
  // An element argument is the 32-bit word of a P32 to its handle, not a pointer to the reference.
  auto word = [](const COM_INSTANCE& r) { return P32<COM_HANDLE>(r.GetHandle()).Raw(); };
  for (const COM_INSTANCE& e : {low, equal1, equal2, high})
    Call(firstReference, SCRIPT_INTERFACE_3D::METHOD_ADD_ELEMENT, nullptr, word(e));
  // Highest priority comes first, and equal priorities keep the order in which they were added.
  // The elements went in lowest first, so insertion order alone would not give this list.
  EXPECT_EQ(Listed(*first->GetInterface()), (std::vector<COM_INSTANCE>{high, equal1, equal2, low}));
  // Added to another panel: it leaves the first.
  Call(secondReference, SCRIPT_INTERFACE_3D::METHOD_ADD_ELEMENT, nullptr, word(equal1));
  EXPECT_EQ(Listed(*first->GetInterface()), (std::vector<COM_INSTANCE>{high, equal2, low}));
  EXPECT_EQ(Listed(*second->GetInterface()), (std::vector<COM_INSTANCE>{equal1}));
  // The element service must agree with the panels' own lists about who owns the element.
  EXPECT_EQ(M3D::IHM_ELEMENTS::Get().GetOwner3D(equal1), second->GetInterface());
  // Removing one that is not there changes nothing; an argument that is no
  // element counts as none (warned).
  Call(secondReference, SCRIPT_INTERFACE_3D::METHOD_REMOVE_ELEMENT, nullptr, word(low));
  // Passes a panel's handle where an element is expected.
  Call(secondReference, SCRIPT_INTERFACE_3D::METHOD_ADD_ELEMENT, nullptr, word(firstReference));
  EXPECT_EQ(Listed(*second->GetInterface()), (std::vector<COM_INSTANCE>{equal1}));
  EXPECT_EQ(Listed(*first->GetInterface()).size(), 3u);
  EXPECT_TRUE(Logged("is not of class " + std::to_string(M3D::IHM_ELEMENT_ABC::CLASS_ID)));
  Call(firstReference, SCRIPT_INTERFACE_3D::METHOD_REMOVE_ELEMENT, nullptr, word(high));
  EXPECT_EQ(Listed(*first->GetInterface()), (std::vector<COM_INSTANCE>{equal2, low}));
}

TEST_F(ScriptLightInterfaceTest, StoredImagesRoundTripThroughADatabank) {
  constexpr int32_t kLightId = 61, kPanelId = 62, kNodeId = 63;
  for (int32_t classId : {SCRIPT_POINT_LIGHT::CLASS_ID, SCRIPT_INTERFACE_3D::CLASS_ID}) {
    const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, classId);
    ASSERT_NE(layout, nullptr) << classId;
    EXPECT_EQ(layout->GetImageSize(), 180u);
  }
  // The node is entered in the database first, because the light's node reference is made from its
  // id.
  m_database->AddObject(M3D::NODE::CLASS_ID, kNodeId, std::vector<uint8_t>(16, 0));
  DATABANK_WRITER writer;
  {
    // The light and panel in this block only supply data to the writer and are gone before the
    // databank is stored, so AddObject must take what it needs while they exist.
    SCRIPT_POINT_LIGHT light(SCRIPT_POINT_LIGHT::GetClassDescriptor(), nullptr);
    light.SetZoneGroup(6);
    light.SetNodeReference(COM_INSTANCE(m_database->CreateObjectHandle(M3D::NODE::CLASS_ID, kNodeId, EmptyVynString(),
                                                                       M3D::NODE::GetClassDescriptor())));
    ASSERT_GE(writer.AddObject(SCRIPT_POINT_LIGHT::CLASS_ID, kLightId, &light), 0);
    // Cleared only after the light was added, so the stored image still carries the node's id.
    light.SetNodeReference(COM_INSTANCE());
    SCRIPT_INTERFACE_3D panel(SCRIPT_INTERFACE_3D::GetClassDescriptor(), nullptr);
    panel.SetFlags(0x18 | SINT::SEF_TRIGGERS_ZONES);
    ASSERT_GE(writer.AddObject(SCRIPT_INTERFACE_3D::CLASS_ID, kPanelId, &panel), 0);
  }
  // Entered under the same ids and classes as the stored images; FindHandle looks the loaded
  // objects up by these.
  m_database->AddObject(SCRIPT_POINT_LIGHT::CLASS_ID, kLightId, std::vector<uint8_t>(16, 0));
  m_database->AddObject(SCRIPT_INTERFACE_3D::CLASS_ID, kPanelId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);
  COM_HANDLE* lightHandle = FindHandle(kLightId, SCRIPT_POINT_LIGHT::CLASS_ID);
  ASSERT_NE(lightHandle, nullptr);
  auto* light = dynamic_cast<SCRIPT_POINT_LIGHT*>(lightHandle->GetInstance());
  ASSERT_NE(light, nullptr);
  EXPECT_EQ(light->GetZoneGroup(), 6);
  // The node reference is compared by object id, which is the form that has to survive storage.
  EXPECT_EQ(light->GetNodeObjectId(), kNodeId);
  COM_HANDLE* panelHandle = FindHandle(kPanelId, SCRIPT_INTERFACE_3D::CLASS_ID);
  ASSERT_NE(panelHandle, nullptr);
  auto* panel = dynamic_cast<SCRIPT_INTERFACE_3D*>(panelHandle->GetInstance());
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->GetFlags(), 0x18u | SINT::SEF_TRIGGERS_ZONES);
}

}  // namespace
}  // namespace VYN::TEST
