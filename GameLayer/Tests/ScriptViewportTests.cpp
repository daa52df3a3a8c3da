// Script viewports over their engine viewport: the rectangle fitted into the
// screen with the camera's aspect ratio, single edges, the camera binding,
// display items with the overlay quad put back after each, the effect item,
// sharing copies against CopyFrom, the methods by number with their clamps
// and low-8-bit stores, the effect reset, the properties, the shell's link,
// and the stored image through a databank.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Display/Filter.h"
#include "3DEngine/Sources/Display/Viewport.h"
#include "3DEngine/Sources/Interface2D3D/IhmPolygons.h"
#include "3DEngine/Sources/Interface2D3D/InterfaceLinks.h"
#include "3DEngine/Sources/M3D/EngineLinks.h"
#include "3DEngine/Sources/SceneGraph/Material/Material.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/Display/Display.h"
#include "GameLayer/Sources/Viewport/ScriptViewport.h"
#include "GameLayer/Sources/Viewport/ViewportShellLink.h"
#include "KernelCom/Sources/ComBasis/AttributeDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComId.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"
#include "KernelServ/Sources/Texture/TextureNew.h"
#include "TestKit/Sources/ClassDescriptorsOnce.h"
#include "TestKit/Sources/RenderTestContext.h"

namespace VYN::TEST {
namespace {

using SINT::SCRIPT_CAMERA;
using SINT::SCRIPT_VIEWPORT;
using VP = SCRIPT_VIEWPORT;

// m_objects keeps what the helpers make alive until TearDown. That lets a test use raw pointers
// and bare handle words for objects whose references were temporaries.
class ScriptViewportTest : public DATABANK_TEST {
 protected:
  // The databank base is set up first and torn down last. The interface element hooks are needed
  // by the overlay tests, which read priorities through IHM_ELEMENTS::Get().
  void SetUp() override {
    DATABANK_TEST::SetUp();
    InitAllClassDescriptorsOnce();
    M3D::IHM_ELEMENTS::Install(&M3D::IHM_ELEMENTS_2D::Instance());
  }
  void TearDown() override {
    // The test's objects are released while the interface hooks and the databank are still in
    // place; the base class is torn down after them.
    m_objects.clear();
    if (SINT::DISPLAY::GetInstancePointer() != nullptr) SINT::DISPLAY::DeleteInstance();
    M3D::IHM_ELEMENTS::Install(nullptr);
    UnloadEverything();
    DATABANK_TEST::TearDown();
  }
  // Returns a raw pointer for direct calls and the reference for calls by number. The pointer
  // stays valid until TearDown because m_objects holds the object too.
  SCRIPT_VIEWPORT* NewViewport(COM_INSTANCE* reference) {
    *reference = SCRIPT_VIEWPORT::Create();
    m_objects.push_back(*reference);
    return SCRIPT_VIEWPORT::From(*reference);
  }
  COM_INSTANCE Held(const COM_INSTANCE& object) {
    m_objects.push_back(object);
    return object;
  }
  COM_INSTANCE New(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
    return Held(COM_INSTANCE(descriptor->CreateInstance()));
  }
  // A quad element with a chosen priority. The engine list runs from high to low priority, so this
  // value decides where the element lands.
  COM_INSTANCE Element(float priority) {
    COM_INSTANCE element = New(M3D::IHM_ELEMENT_QUAD::GetClassDescriptor());
    dynamic_cast<M3D::IHM_ELEMENT_ABC*>(element.GetCommunicator(0))->SetPriority(priority);
    return element;
  }
  COM_INSTANCE Texture() { return New(KSERV::TEXTURE_NEW::GetDescriptor()); }
  COM_INSTANCE Camera() { return Held(SCRIPT_CAMERA::Create()); }
  // Gives an empty result when the viewport has no engine viewport, as the loop condition tests
  // the pointer before it asks for the count.
  static std::vector<COM_INSTANCE> Items(const SCRIPT_VIEWPORT& viewport) {
    std::vector<COM_INSTANCE> out;
    const M3D::VIEWPORT* engine = viewport.GetViewport();
    for (int32_t i = 0; engine != nullptr && i < engine->GetInterfaceElementCount(); ++i)
      out.push_back(engine->GetInterfaceElement(i));
    return out;
  }
  // A method by number with a block of values packed as given (a bool is
  // one byte); the result slot is 16 bytes.
  template <typename RESULT = int32_t, typename... WORDS>
  static RESULT Call(const COM_INSTANCE& object, int32_t number, WORDS... words) {
    // The values are laid end to end without padding, each at the size of its C++ type. The type
    // of a literal therefore matters: uint8_t{1} adds one byte, while 3 and 1.0f add four each.
    std::vector<uint8_t> block;
    auto put = [&](auto w) {
      const auto* p = reinterpret_cast<const uint8_t*>(&w);
      block.insert(block.end(), p, p + sizeof(w));
    };
    (put(words), ...);
    alignas(16) uint8_t slot[16] = {};
    COM_INSTANCE self = object;
    // A method without parameters gets a null block, because data() of an empty vector need not be
    // a usable address.
    object.GetHandle()->GetClassDescriptor()->CallMethod(number, &self, slot, block.empty() ? nullptr : block.data());
    RESULT result;
    std::memcpy(&result, slot, sizeof(result));
    return result;
  }
  // A reference result of a method, taken over (the caller releases it).
  static COM_INSTANCE CallForReference(const COM_INSTANCE& object, int32_t number) {
    alignas(16) uint8_t slot[16] = {};
    COM_INSTANCE self = object;
    object.GetHandle()->GetClassDescriptor()->CallMethod(number, &self, slot, nullptr);
    // The method leaves a reference in the raw slot. It is copied out and then destroyed by hand,
    // since a byte array runs no destructor and the object would otherwise stay held for good.
    auto* result = reinterpret_cast<COM_INSTANCE*>(slot);
    COM_INSTANCE out = *result;
    result->~COM_INSTANCE();
    return out;
  }
  // The word adds no reference, so the object must be held elsewhere during the call; Held() and
  // New() see to that.
  static uint32_t Word(const COM_INSTANCE& object) { return P32<COM_HANDLE>(object.GetHandle()).Raw(); }

  std::vector<COM_INSTANCE> m_objects;
};

// ---------------------------------------------------------------- construction

TEST_F(ScriptViewportTest, ANewViewportHoldsAFreshEngineViewportWithItsDefaults) {
  COM_INSTANCE reference;
  SCRIPT_VIEWPORT* viewport = NewViewport(&reference);
  ASSERT_NE(viewport, nullptr);
  M3D::VIEWPORT* engine = viewport->GetViewport();
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(viewport->GetViewportReference().GetHandle()->GetClassId(), M3D::VIEWPORT::CLASS_ID);
  EXPECT_EQ(viewport->GetViewportReference().GetHandle()->GetReferenceCount(), 1u) << "held by the viewport alone";
  // By the switch table further down, these are bits 0, 2, 3, 4, 6, 7, 9, 10, 12 and 14: visible,
  // both clears, dynamic shadows and lighting, LOD, fog, the portal switch, glow and its option.
  // Wireframe, motion blur, blur and wave start off.
  EXPECT_EQ(engine->GetFlags(), 0x56DDu);
  EXPECT_EQ(viewport->GetWidth(), 100.0f);
  EXPECT_TRUE(viewport->GetCamera().IsNull());
  EXPECT_FALSE(viewport->IsOverlayShown());
  EXPECT_FALSE(viewport->IsBackgroundViewport());
  EXPECT_FALSE(viewport->IsEffectItemShown());
  // Two viewports, two engine viewports.
  COM_INSTANCE other;
  EXPECT_NE(NewViewport(&other)->GetViewport(), engine);
}

// ---------------------------------------------------------------- rectangle

TEST_F(ScriptViewportTest, SetRectFitsTheRectangleIntoTheScreen) {
  // A rectangle that runs past 100 is moved back, and its size is kept between 1 and 100. {90, 95,
  // 20, 10} moves to 100 - 20 = 80 and 100 - 10 = 90. A width of 150 is used for the move before
  // it is limited, giving a left of 100 - 150 = -50 and a width of 100. A negative left is kept as
  // it is.
  struct CASE {
    float given[4];
    float stored[4];
  } cases[] = {
      {{90.0f, 95.0f, 20.0f, 10.0f}, {80.0f, 90.0f, 20.0f, 10.0f}},
      {{-5.0f, 0.0f, 0.5f, 100.0f}, {-5.0f, 0.0f, 1.0f, 100.0f}},
      {{10.0f, 0.0f, 150.0f, 50.0f}, {-50.0f, 0.0f, 100.0f, 50.0f}},
      {{120.0f, 130.0f, -3.0f, 1.0f}, {99.0f, 99.0f, 1.0f, 1.0f}},
      {{0.0f, 12.5f, 100.0f, 75.0f}, {0.0f, 12.5f, 100.0f, 75.0f}},
  };
  COM_INSTANCE reference;
  SCRIPT_VIEWPORT* viewport = NewViewport(&reference);
  for (const CASE& c : cases) {
    // Through method 24, as scripts set it.
    Call(reference, VP::METHOD_SET_RECT, c.given[0], c.given[1], c.given[2], c.given[3]);
    const float stored[4] = {viewport->GetLeft(), viewport->GetTop(), viewport->GetWidth(), viewport->GetHeight()};
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(stored[i], c.stored[i]) << "value " << i << " of (" << c.given[0] << ", " << c.given[1] << ", "
                                        << c.given[2] << ", " << c.given[3] << ")";
  }
}

TEST_F(ScriptViewportTest, SetRectGivesTheCameraTheViewportsAspectOnTheBackBuffer) {
  // A context must be open here, as the camera's aspect ratio takes in the size of the back
  // buffer.
  RENDER_TEST_CONTEXT screen;  // 640 x 480, windowed
  ASSERT_TRUE(screen.IsOpen());
  COM_INSTANCE reference;
  SCRIPT_VIEWPORT* viewport = NewViewport(&reference);
  COM_INSTANCE camera = Camera();
  SCRIPT_CAMERA* object = SCRIPT_CAMERA::From(camera);
  // A value that SetRect would not produce, so a change made by binding the camera would show.
  object->SetAspectRatio(0.5f);
  viewport->SetCamera(camera);
  EXPECT_EQ(object->GetAspectRatio(), 0.5f) << "binding leaves the aspect ratio";
  viewport->SetRect(90.0f, 95.0f, 20.0f, 10.0f);
  // The fitted rectangle is still 20 by 10 percent, a ratio of 2. Percent of an uneven screen are
  // not square, so it is multiplied by 640 / 480, which gives about 2.67.
  EXPECT_FLOAT_EQ(object->GetAspectRatio(), 2.0f * 640.0f / 480.0f);
  viewport->SetWidth(40.0f);
  EXPECT_FLOAT_EQ(object->GetAspectRatio(), 2.0f * 640.0f / 480.0f) << "single edges leave it";
}

TEST_F(ScriptViewportTest, SingleEdgeSettersClampOnlyAsTheirMethodsSay) {
  // Unlike SetRect, these look at one value at a time. Left and top are limited at 100 but not
  // below. Width and height are limited at 100 too, and exactly 0 becomes 1, while -3 and 0.5 are
  // stored as given.
  struct CASE {
    int32_t setter;
    float given;
    float stored;
  } cases[] = {
      {VP::METHOD_SET_LEFT, -20.0f, -20.0f},  {VP::METHOD_SET_LEFT, 150.0f, 100.0f},
      {VP::METHOD_SET_TOP, -10.0f, -10.0f},   {VP::METHOD_SET_TOP, 100.5f, 100.0f},
      {VP::METHOD_SET_WIDTH, 0.0f, 1.0f},     {VP::METHOD_SET_WIDTH, -3.0f, -3.0f},
      {VP::METHOD_SET_WIDTH, 250.0f, 100.0f}, {VP::METHOD_SET_WIDTH, 0.5f, 0.5f},
      {VP::METHOD_SET_HEIGHT, 0.0f, 1.0f},    {VP::METHOD_SET_HEIGHT, 100.0f, 100.0f},
      {VP::METHOD_SET_HEIGHT, 75.0f, 75.0f},
  };
  COM_INSTANCE reference;
  NewViewport(&reference);
  for (const CASE& c : cases) {
    Call(reference, c.setter, c.given);
    // The getter is taken as the setter's number plus one, so these methods must keep their paired
    // numbering.
    EXPECT_EQ(Call<float>(reference, c.setter + 1), c.stored) << "method " << c.setter << " with " << c.given;
  }
}

// ---------------------------------------------------------------- camera

TEST_F(ScriptViewportTest, ANullCameraKeepsTheViewpointNode) {
  // The script camera and the engine's viewpoint node are kept apart. Passing null clears the
  // camera a script reads back, but the engine goes on drawing from the last node.
  COM_INSTANCE reference;
  SCRIPT_VIEWPORT* viewport = NewViewport(&reference);
  COM_INSTANCE camera = Camera();
  Call(reference, VP::METHOD_SET_CAMERA, Word(camera));
  const COM_INSTANCE& node = SCRIPT_CAMERA::From(camera)->GetNodeHandle();
  ASSERT_FALSE(node.IsNull());
  EXPECT_EQ(viewport->GetViewport()->GetCameraNode(), node);
  EXPECT_EQ(CallForReference(reference, VP::METHOD_GET_CAMERA), camera);

  Call(reference, VP::METHOD_SET_CAMERA, uint32_t{0});
  EXPECT_TRUE(CallForReference(reference, VP::METHOD_GET_CAMERA).IsNull());
  EXPECT_EQ(viewport->GetViewport()->GetCameraNode(), node) << "the previous node is still the viewpoint";

  // An object of another class counts as null, warned.
  Call(reference, VP::METHOD_SET_CAMERA, Word(camera));
  // The camera was bound again just before, so the null read below is the work of this call and
  // not left over from the previous one.
  Call(reference, VP::METHOD_SET_CAMERA, Word(Element(1.0f)));
  EXPECT_TRUE(viewport->GetCamera().IsNull());
  EXPECT_TRUE(Logged("is not of class " + std::to_string(SINT::SCRIPT_CAMERA::CLASS_ID)));
}

// ---------------------------------------------------------------- display items and overlay

TEST_F(ScriptViewportTest, TheOverlayQuadIsPutBackAfterEveryItemByPriority) {
  // The overlay quad sits in the same list as the other items. After each added item it is taken
  // out and put back by priority, which places it behind items of equal priority and in front of
  // lower ones.
  COM_INSTANCE reference;
  SCRIPT_VIEWPORT* viewport = NewViewport(&reference);
  viewport->SetOverlayTexture(Texture());
  const COM_INSTANCE high = Element(5.0f);
  viewport->AddDisplayItem(high);
  viewport->ShowOverlay(true);
  ASSERT_TRUE(viewport->IsOverlayShown());
  const COM_INSTANCE quad = viewport->GetOverlayQuad();
  ASSERT_FALSE(quad.IsNull());
  // Read from the quad instead of written as a number, so the cases below stay right if its
  // priority changes. It must be below 5 for the first item to come before it.
  const float quadPriority = M3D::IHM_ELEMENTS::Get().GetPriority(quad);
  auto* material = dynamic_cast<M3D::MATERIAL*>(
      M3D::IHM_ELEMENT_QUAD::From(quad)->GetMaterialSlot().GetCommunicator(0));
  ASSERT_NE(material, nullptr);
  EXPECT_TRUE(material->GetAlphaBlending());
  EXPECT_EQ(material->GetReference(M3D::MATERIAL::REF_TEXTURE), viewport->GetOverlayTexture());

  // An item of the quad's priority goes before it; one of lower priority
  // after it; one of higher priority before both.
  const COM_INSTANCE equal = Element(quadPriority);
  const COM_INSTANCE lower = Element(quadPriority - 1.0f);
  Call(reference, VP::METHOD_ADD_DISPLAY_ITEM, Word(equal));
  // equal was added after the quad and has the same priority, yet stands before it. Without
  // putting the quad back, the order would be quad, then equal.
  EXPECT_EQ(Items(*viewport), (std::vector<COM_INSTANCE>{high, equal, quad}));
  Call(reference, VP::METHOD_ADD_DISPLAY_ITEM, Word(lower));
  EXPECT_EQ(Items(*viewport), (std::vector<COM_INSTANCE>{high, equal, quad, lower}));
  // Added again: moved to its place, not listed twice.
  viewport->AddDisplayItem(equal);
  // An item already listed is removed before it is inserted again, so the list keeps four entries
  // and not five.
  EXPECT_EQ(Items(*viewport), (std::vector<COM_INSTANCE>{high, equal, quad, lower}));

  // Shown twice: one quad.
  viewport->ShowOverlay(true);
  EXPECT_EQ(Items(*viewport).size(), 4u);
  // Hidden: out of the list; items added then stay without it.
  Call(reference, VP::METHOD_SHOW_OVERLAY, uint8_t{0});
  EXPECT_FALSE(viewport->IsOverlayShown());
  // Once hidden, the quad is taken out while the other items keep their order.
  EXPECT_EQ(Items(*viewport), (std::vector<COM_INSTANCE>{high, equal, lower}));
  Call(reference, VP::METHOD_REMOVE_DISPLAY_ITEM, Word(equal));
  EXPECT_EQ(Items(*viewport), (std::vector<COM_INSTANCE>{high, lower}));
}

TEST_F(ScriptViewportTest, ClearingWhileShownEmptiesTheListAndTheNextItemBringsTheQuadBack) {
  COM_INSTANCE reference;
  SCRIPT_VIEWPORT* viewport = NewViewport(&reference);
  viewport->SetOverlayTexture(Texture());
  viewport->ShowOverlay(true);
  const COM_INSTANCE quad = viewport->GetOverlayQuad();
  // Clearing empties the engine list, the quad included, but leaves the overlay's shown flag set.
  // That flag is what makes the next added item bring the quad back.
  Call(reference, VP::METHOD_CLEAR_DISPLAY_ITEMS);
  EXPECT_TRUE(Items(*viewport).empty());
  EXPECT_TRUE(viewport->IsOverlayShown()) << "the flag stays";
  const COM_INSTANCE low = Element(M3D::IHM_ELEMENTS::Get().GetPriority(quad) - 2.0f);
  viewport->AddDisplayItem(low);
  // One item was added and two are listed. The quad comes first because the item's priority is 2
  // lower.
  EXPECT_EQ(Items(*viewport), (std::vector<COM_INSTANCE>{quad, low}));
  // The same quad again: no second one was made.
  viewport->ShowOverlay(false);
  viewport->ShowOverlay(true);
  // Hiding keeps the quad object, so showing it again reuses the same one.
  EXPECT_EQ(viewport->GetOverlayQuad(), quad);
  EXPECT_EQ(Items(*viewport), (std::vector<COM_INSTANCE>{quad, low}));
}

TEST_F(ScriptViewportTest, WithoutATextureTheOverlayTakesTheDisplaysOrIsNotShown) {
  COM_INSTANCE reference;
  SCRIPT_VIEWPORT* viewport = NewViewport(&reference);
  // Neither the viewport nor a display offers a texture yet. The call must then change nothing: no
  // flag, no quad, no list entry, just a logged message that does not count as a failure.
  viewport->ShowOverlay(true);
  EXPECT_FALSE(viewport->IsOverlayShown());
  EXPECT_TRUE(viewport->GetOverlayQuad().IsNull());
  EXPECT_TRUE(Items(*viewport).empty());
  EXPECT_TRUE(Logged("the overlay has no texture"));
  EXPECT_EQ(m_failures.Failures(), 0);

  SINT::DISPLAY* display = SINT::DISPLAY::Instance();
  ASSERT_NE(display, nullptr);
  const COM_INSTANCE texture = Texture();
  display->SetViewportTexture(texture);
  // The second try succeeds because the display now has a texture. The viewport takes it over as
  // its own overlay texture, as the getter below shows.
  viewport->ShowOverlay(true);
  EXPECT_TRUE(viewport->IsOverlayShown());
  EXPECT_EQ(viewport->GetOverlayTexture(), texture);
  // The display gives up the texture here, before teardown releases the objects the test made.
  display->SetViewportTexture(COM_INSTANCE());
}

TEST_F(ScriptViewportTest, TheEffectItemIsShownOnceAndHiddenWithoutTheOverlayStep) {
  COM_INSTANCE reference;
  SCRIPT_VIEWPORT* viewport = NewViewport(&reference);
  viewport->SetOverlayTexture(Texture());
  viewport->ShowOverlay(true);
  const COM_INSTANCE quad = viewport->GetOverlayQuad();
  // Given the quad's own priority, so the order in the list shows whether the quad was put back
  // behind it.
  const COM_INSTANCE item = Element(M3D::IHM_ELEMENTS::Get().GetPriority(quad));
  viewport->SetEffectItem(item);
  viewport->ShowEffectItem();
  // The second call must not list the item again; the list below holds it once.
  viewport->ShowEffectItem();
  EXPECT_TRUE(viewport->IsEffectItemShown());
  EXPECT_EQ(Items(*viewport), (std::vector<COM_INSTANCE>{item, quad}));
  Call(reference, VP::METHOD_HIDE_EFFECT_ITEM);
  EXPECT_FALSE(viewport->IsEffectItemShown());
  // Hiding takes out the effect item alone. The overlay stays shown and the quad is still listed.
  EXPECT_EQ(Items(*viewport), (std::vector<COM_INSTANCE>{quad}));
}

// ---------------------------------------------------------------- copies

TEST_F(ScriptViewportTest, ASharingCopySeesEveryChangeWhileCopyFromCopiesOnce) {
  // Two kinds of copy are set against each other. A sharing copy refers to the same engine
  // viewport and the same quad, so a change through one shows in the other. CopyFrom carries
  // settings over once into a separate engine viewport.
  COM_INSTANCE sourceReference;
  SCRIPT_VIEWPORT* source = NewViewport(&sourceReference);
  COM_INSTANCE camera = Camera();
  source->SetCamera(camera);
  source->SetRect(10.0f, 20.0f, 30.0f, 40.0f);
  source->SetBackgroundViewport(true);
  // Different from the default of 32, so the copy's column count tells whether wave settings were
  // carried over.
  source->SetWaveColumns(7);
  const COM_INSTANCE item = Element(3.0f);
  source->AddDisplayItem(item);
  source->SetOverlayTexture(Texture());
  source->ShowOverlay(true);
  const COM_INSTANCE sourceQuad = source->GetOverlayQuad();

  const COM_INSTANCE shared = Held(SCRIPT_VIEWPORT::CreateSharingCopy(sourceReference));
  SCRIPT_VIEWPORT* sharing = SCRIPT_VIEWPORT::From(shared);
  ASSERT_NE(sharing, nullptr);
  EXPECT_EQ(CallForReference(shared, VP::METHOD_GET_VIEWPORT), CallForReference(sourceReference, VP::METHOD_GET_VIEWPORT));
  EXPECT_EQ(sharing->GetOverlayQuad(), sourceQuad);
  EXPECT_TRUE(sharing->IsOverlayShown());
  EXPECT_TRUE(sharing->IsBackgroundViewport());
  // Moved through the copy and read through the source, which works only if both go to one engine
  // viewport.
  sharing->SetLeft(5.0f);
  EXPECT_EQ(source->GetLeft(), 5.0f) << "one engine viewport";

  COM_INSTANCE copyReference;
  SCRIPT_VIEWPORT* copy = NewViewport(&copyReference);
  copy->CopyFrom(*source);
  EXPECT_NE(copy->GetViewport(), source->GetViewport());
  // The top is still the 20 given at the start, since only the left edge was moved through the
  // sharing copy.
  EXPECT_EQ(copy->GetTop(), 20.0f);
  EXPECT_EQ(copy->GetCamera(), camera);
  // Both halves of the camera binding must be copied: the script camera, and the node the engine
  // viewport draws from.
  EXPECT_EQ(copy->GetViewport()->GetCameraNode(), SCRIPT_CAMERA::From(camera)->GetNodeHandle());
  EXPECT_TRUE(copy->IsBackgroundViewport());
  EXPECT_EQ(copy->GetWaveColumns(), 32) << "the wave settings are not copied";
  // Each has its own quad over the item.
  EXPECT_TRUE(copy->IsOverlayShown());
  ASSERT_FALSE(copy->GetOverlayQuad().IsNull());
  EXPECT_NE(copy->GetOverlayQuad(), sourceQuad);
  // The item itself is shared and appears in both lists, but the copy has a quad of its own.
  // Sharing the quad would let hiding one viewport's overlay affect the other's.
  EXPECT_EQ(Items(*copy), (std::vector<COM_INSTANCE>{item, copy->GetOverlayQuad()}));
  // Copying must not disturb the source: its item, its quad and their order are as before.
  EXPECT_EQ(Items(*source), (std::vector<COM_INSTANCE>{item, sourceQuad}));
  EXPECT_TRUE(source->IsOverlayShown());
  // And they no longer share.
  copy->SetLeft(60.0f);
  EXPECT_EQ(source->GetLeft(), 5.0f);
}

// ---------------------------------------------------------------- methods

TEST_F(ScriptViewportTest, ColoursFromComponentsClampWhileTheBorderKeepsLowBytes) {
  COM_INSTANCE reference;
  SCRIPT_VIEWPORT* viewport = NewViewport(&reference);
  // The components fill the word from its highest byte down and are limited to 0..255: 300 gives
  // FF, -4 gives 00, 128 gives 80 and 255 gives FF.
  Call(reference, VP::METHOD_SET_BACKGROUND_COLOR_COMPONENTS, 300, -4, 128, 255);
  EXPECT_EQ(Call<uint32_t>(reference, VP::METHOD_GET_BACKGROUND_COLOR), 0xFF0080FFu);
  // The border keeps the low byte instead of limiting: 300 is 0x12C, so its last component is
  // stored as 2C. The highest byte is filled with FF.
  Call(reference, VP::METHOD_SET_BORDER_COLOR_RGB, 255, 0, 300);
  EXPECT_EQ(viewport->GetBorderColor().value, 0xFFFF002Cu);
  Call(reference, VP::METHOD_SET_BACKGROUND_COLOR, 0x12345678u);
  EXPECT_EQ(Call<uint32_t>(reference, VP::METHOD_GET_BACKGROUND_COLOR), 0x12345678u);
}

TEST_F(ScriptViewportTest, SettersClampOrKeepTheLowByteAsEachSays) {
  // Glow and motion blur amounts are limited to 0..1, and motion blur edges and margins to 0..100.
  // The blur's edge and alpha are stored unchanged, and so is the wave factor, which is limited
  // when a frame is drawn with post effects on.
  struct CASE {
    int32_t setter;
    int32_t getter;
    float given;
    float stored;
  } floats[] = {
      {VP::METHOD_SET_GLOW_INTENSITY, VP::METHOD_GET_GLOW_INTENSITY, 1.5f, 1.0f},
      {VP::METHOD_SET_GLOW_INTENSITY, VP::METHOD_GET_GLOW_INTENSITY, -2.0f, 0.0f},
      {VP::METHOD_SET_GLOW_CLEAR_FACTOR, VP::METHOD_GET_GLOW_CLEAR_FACTOR, 3.0f, 1.0f},
      {VP::METHOD_SET_MOTION_BLUR_AMOUNT, VP::METHOD_GET_MOTION_BLUR_AMOUNT, 1.5f, 1.0f},
      {VP::METHOD_SET_MOTION_BLUR_LEFT, VP::METHOD_GET_MOTION_BLUR_LEFT, 120.0f, 100.0f},
      {VP::METHOD_SET_MOTION_BLUR_BOTTOM, VP::METHOD_GET_MOTION_BLUR_BOTTOM, -5.0f, 0.0f},
      {VP::METHOD_SET_BLUR_LEFT, VP::METHOD_GET_BLUR_LEFT, 120.0f, 120.0f},
      {VP::METHOD_SET_BLUR_ALPHA, VP::METHOD_GET_BLUR_ALPHA, 3.0f, 3.0f},
      {VP::METHOD_SET_LEFT_MARGIN, VP::METHOD_GET_LEFT_MARGIN, 101.0f, 100.0f},
      {VP::METHOD_SET_WAVE_FACTOR, VP::METHOD_GET_WAVE_FACTOR, 40.0f, 40.0f},
  };
  // The glow and blur steps and passes keep just the low 8 bits: 258 is 0x102 and gives 2, 513 is
  // 0x201 and gives 1, -1 gives 255. A value of 256 becomes 0, so for the single-pass flag it
  // means off. The wave amplitude and the motion blur inset keep the full number.
  struct INT_CASE {
    int32_t setter;
    int32_t getter;
    int32_t given;
    int32_t stored;
  } ints[] = {
      {VP::METHOD_SET_GLOW_STEP, VP::METHOD_GET_GLOW_STEP, 258, 2},
      {VP::METHOD_SET_GLOW_HORIZONTAL_PASSES, VP::METHOD_GET_GLOW_HORIZONTAL_PASSES, 0x1FF, 255},
      {VP::METHOD_SET_GLOW_VERTICAL_PASSES, VP::METHOD_GET_GLOW_VERTICAL_PASSES, -1, 255},
      {VP::METHOD_SET_BLUR_STEP, VP::METHOD_GET_BLUR_STEP, 513, 1},
      {VP::METHOD_SET_BLUR_HORIZONTAL_PASSES, VP::METHOD_GET_BLUR_HORIZONTAL_PASSES, 256, 0},
      {VP::METHOD_SET_BLUR_VERTICAL_PASSES, VP::METHOD_GET_BLUR_VERTICAL_PASSES, 3, 3},
      {VP::METHOD_SET_BLUR_SINGLE_PASS, VP::METHOD_GET_BLUR_SINGLE_PASS, 256, 0},
      {VP::METHOD_SET_MOTION_BLUR_INSET_X, VP::METHOD_GET_MOTION_BLUR_INSET_X, -7, -7},
      {VP::METHOD_SET_WAVE_AMPLITUDE_Y, VP::METHOD_GET_WAVE_AMPLITUDE_Y, 70000, 70000},
      // Columns and rows below 1 are stored as 1: the wave divides by them.
      {VP::METHOD_SET_WAVE_COLUMNS, VP::METHOD_GET_WAVE_COLUMNS, 0, 1},
      {VP::METHOD_SET_WAVE_ROWS, VP::METHOD_GET_WAVE_ROWS, -8, 1},
      {VP::METHOD_SET_WAVE_ROWS, VP::METHOD_GET_WAVE_ROWS, 40, 40},
      {VP::METHOD_SET_VIEWPORT_VALUE, VP::METHOD_GET_VIEWPORT_VALUE, -12, -12},
  };
  COM_INSTANCE reference;
  NewViewport(&reference);
  for (const CASE& c : floats) {
    Call(reference, c.setter, c.given);
    EXPECT_EQ(Call<float>(reference, c.getter), c.stored) << "method " << c.setter << " with " << c.given;
  }
  for (const INT_CASE& c : ints) {
    Call(reference, c.setter, c.given);
    EXPECT_EQ(Call<int32_t>(reference, c.getter), c.stored) << "method " << c.setter << " with " << c.given;
  }
}

TEST_F(ScriptViewportTest, MarginsAndRegionsTakeFourValuesEachClamped) {
  COM_INSTANCE reference;
  SCRIPT_VIEWPORT* viewport = NewViewport(&reference);
  // Margins come as left, right, top, bottom: the 120 lands in the top margin and is limited to
  // 100. The region methods below use left, top, right, bottom instead, so the two parameter
  // orders must not be mixed up.
  Call(reference, VP::METHOD_SET_MARGINS, -1.0f, 50.0f, 120.0f, 10.0f);
  EXPECT_EQ(Call<float>(reference, VP::METHOD_GET_LEFT_MARGIN), 0.0f);
  EXPECT_EQ(Call<float>(reference, VP::METHOD_GET_RIGHT_MARGIN), 50.0f);
  EXPECT_EQ(Call<float>(reference, VP::METHOD_GET_TOP_MARGIN), 100.0f);
  EXPECT_EQ(Call<float>(reference, VP::METHOD_GET_BOTTOM_MARGIN), 10.0f);
  Call(reference, VP::METHOD_SET_MOTION_BLUR_REGION, -1.0f, 20.0f, 130.0f, 90.0f);
  EXPECT_EQ(viewport->GetMotionBlurLeft(), 0.0f);
  EXPECT_EQ(viewport->GetMotionBlurTop(), 20.0f);
  EXPECT_EQ(viewport->GetMotionBlurRight(), 100.0f);
  EXPECT_EQ(viewport->GetMotionBlurBottom(), 90.0f);
  // The same four values as for motion blur, but the blur region is stored without limits, so -1
  // and 130 come back unchanged.
  Call(reference, VP::METHOD_SET_BLUR_REGION, -1.0f, 20.0f, 130.0f, 90.0f);
  EXPECT_EQ(viewport->GetBlurLeft(), -1.0f);
  EXPECT_EQ(viewport->GetBlurRight(), 130.0f);
}

TEST_F(ScriptViewportTest, SwitchMethodsReachTheirBitsAndTheTextMethodsShareBit31) {
  struct CASE {
    int32_t setter;
    int32_t getter;
    int32_t bit;
  } cases[] = {
      {VP::METHOD_SET_VISIBLE, VP::METHOD_IS_VISIBLE, 0},
      {VP::METHOD_SET_WIREFRAME, VP::METHOD_IS_WIREFRAME, 1},
      {VP::METHOD_SET_CLEAR_Z_BUFFER, VP::METHOD_IS_CLEAR_Z_BUFFER, 2},
      {VP::METHOD_SET_CLEAR_VIEW, VP::METHOD_IS_CLEAR_VIEW, 3},
      {VP::METHOD_SET_DYNAMIC_SHADOWS, VP::METHOD_IS_DYNAMIC_SHADOWS, 4},
      {VP::METHOD_SET_SELF_SHADOWING, VP::METHOD_IS_SELF_SHADOWING, 5},
      {VP::METHOD_SET_DYNAMIC_LIGHTING, VP::METHOD_IS_DYNAMIC_LIGHTING, 6},
      {VP::METHOD_SET_LOD, VP::METHOD_IS_LOD, 7},
      {VP::METHOD_SET_SHADOWS_LOD, VP::METHOD_IS_SHADOWS_LOD, 8},
      {VP::METHOD_SET_FOG, VP::METHOD_IS_FOG, 9},
      {VP::METHOD_SET_PORTAL_SWITCH, VP::METHOD_IS_PORTAL_SWITCH, 10},
      {VP::METHOD_SET_GLOW, VP::METHOD_IS_GLOW, 12},
      {VP::METHOD_SET_MOTION_BLUR, VP::METHOD_IS_MOTION_BLUR, 13},
      {VP::METHOD_SET_GLOW_OPTION, VP::METHOD_IS_GLOW_OPTION, 14},
      {VP::METHOD_SET_BLUR, VP::METHOD_IS_BLUR, 15},
      {VP::METHOD_SET_WAVE, VP::METHOD_IS_WAVE, 16},
      {VP::METHOD_SET_SWITCH17, VP::METHOD_IS_SWITCH17, 17},
      {VP::METHOD_SET_SWITCH18, VP::METHOD_IS_SWITCH18, 18},
      {VP::METHOD_SET_SWITCH21, VP::METHOD_IS_SWITCH21, 21},
      {VP::METHOD_SET_SWITCH24, VP::METHOD_IS_SWITCH24, 24},
      {VP::METHOD_SET_SWITCH28, VP::METHOD_IS_SWITCH28, 28},
      {VP::METHOD_SET_TEXT_SWITCH, VP::METHOD_IS_TEXT_SWITCH2, 31},
  };
  COM_INSTANCE reference;
  SCRIPT_VIEWPORT* viewport = NewViewport(&reference);
  for (const CASE& c : cases) {
    for (bool on : {true, false}) {
      // The whole flag word is compared before and after, so a setter that also touches a
      // neighbouring bit fails, not just one that misses its own.
      const uint32_t before = viewport->GetViewport()->GetFlags();
      // 7 stands for any non-zero byte: it must set the bit, and the getter must then answer
      // exactly 1.
      Call(reference, c.setter, uint8_t{on ? uint8_t{7} : uint8_t{0}});
      const uint32_t after = viewport->GetViewport()->GetFlags();
      EXPECT_EQ(after, on ? (before | (1u << c.bit)) : (before & ~(1u << c.bit))) << "method " << c.setter;
      EXPECT_EQ(Call<uint8_t>(reference, c.getter), on ? 1 : 0) << "method " << c.getter;
    }
  }
  // The quadtree switch has a setter only; 57 reads bit 31, not 25.
  Call(reference, VP::METHOD_SET_QUADTREE_DISPLAY, uint8_t{1});
  EXPECT_TRUE(viewport->GetSwitch(VP::SWITCH_QUADTREE));
  // The loop left bit 31 clear, and the quadtree switch was just set. A 0 here shows that the two
  // do not share a bit.
  EXPECT_EQ(Call<uint8_t>(reference, VP::METHOD_IS_TEXT_SWITCH2), 0);
  Call(reference, VP::METHOD_SET_TEXT_SWITCH2, uint8_t{1});
  // Set through one text method and read through the other, which works because both use bit 31.
  EXPECT_EQ(Call<uint8_t>(reference, VP::METHOD_IS_TEXT_SWITCH), 1);
  EXPECT_EQ(viewport->GetViewport()->GetInterfaceElementCount(), 0) << "55 and 58 only switch";
}

TEST_F(ScriptViewportTest, GlowReducedIsLeftAloneWhileThePostEffectOptionIsOff) {
  COM_INSTANCE reference;
  NewViewport(&reference);
  // This fixture opens no render device, so no effect surfaces exist. The check makes sure that
  // the refusal below has that cause.
  ASSERT_FALSE(DISPLAY_MANAGER::GetInstance()->AreScreenEffectsAvailable());
  Call(reference, VP::METHOD_SET_GLOW_REDUCED, uint8_t{1});
  // The setter was called with 1, but the value is dropped without the surfaces, so the getter
  // still answers 0.
  EXPECT_EQ(Call<uint8_t>(reference, VP::METHOD_IS_GLOW_REDUCED), 0);
}

TEST_F(ScriptViewportTest, TheEffectResetLeavesMarginsColoursListsAndOtherSwitches) {
  // The values the reset must keep are set first, then the effects are moved off their defaults. A
  // reset that does too much or too little therefore shows in the checks after it.
  COM_INSTANCE reference;
  SCRIPT_VIEWPORT* viewport = NewViewport(&reference);
  Call(reference, VP::METHOD_SET_LEFT_MARGIN, 7.0f);
  Call(reference, VP::METHOD_SET_BORDER_COLOR, 0xFF112233u);
  // Fog is on by default, so switching it off reveals a reset that restores the whole flag word
  // instead of the effect bits alone.
  Call(reference, VP::METHOD_SET_FOG, uint8_t{0});
  const COM_INSTANCE item = Element(1.0f);
  viewport->AddDisplayItem(item);
  const COM_INSTANCE filter = New(M3D::FILTER::GetClassDescriptor());
  Call(reference, VP::METHOD_SET_FILTER, Word(filter));
  // Every effect away from its default.
  Call(reference, VP::METHOD_SET_MOTION_BLUR, uint8_t{1});
  Call(reference, VP::METHOD_SET_MOTION_BLUR_AMOUNT, 0.1f);
  Call(reference, VP::METHOD_SET_MOTION_BLUR_REGION, 1.0f, 2.0f, 3.0f, 4.0f);
  Call(reference, VP::METHOD_SET_GLOW, uint8_t{0});
  Call(reference, VP::METHOD_SET_GLOW_OPTION, uint8_t{0});
  Call(reference, VP::METHOD_SET_GLOW_STEP, 9);
  Call(reference, VP::METHOD_SET_GLOW_BLEND_MODE, 5);
  Call(reference, VP::METHOD_SET_BLUR, uint8_t{1});
  Call(reference, VP::METHOD_SET_BLUR_VERTICAL_PASSES, 9);
  Call(reference, VP::METHOD_SET_WAVE, uint8_t{1});
  Call(reference, VP::METHOD_SET_WAVE_COLUMNS, 4);
  Call(reference, VP::METHOD_SET_WAVE_JITTER, uint8_t{1});
  Call(reference, VP::METHOD_SET_WAVE_AMPLITUDE_X, 3);

  Call(reference, VP::METHOD_RESET_EFFECTS);
  EXPECT_EQ(viewport->GetLeftMargin(), 7.0f);
  EXPECT_EQ(viewport->GetBorderColor().value, 0xFF112233u);
  EXPECT_FALSE(viewport->GetSwitch(VP::SWITCH_FOG));
  EXPECT_EQ(Items(*viewport), (std::vector<COM_INSTANCE>{item}));
  // The filter set by the script survives the reset, as do the display items: both are the
  // script's content and not effect settings.
  ASSERT_EQ(viewport->GetViewport()->GetFilters().size(), 1u);
  EXPECT_EQ(viewport->GetViewport()->GetFilters()[0], filter);
  EXPECT_FALSE(viewport->GetSwitch(VP::SWITCH_MOTION_BLUR));
  EXPECT_FLOAT_EQ(viewport->GetMotionBlurAmount(), 0.8f);
  EXPECT_EQ(viewport->GetMotionBlurRight(), 100.0f);
  // Not every effect is off by default: glow and its option come back on, while motion blur, blur
  // and wave go off.
  EXPECT_TRUE(viewport->GetSwitch(VP::SWITCH_GLOW));
  EXPECT_TRUE(viewport->GetSwitch(VP::SWITCH_GLOW_OPTION));
  EXPECT_EQ(viewport->GetGlowStep(), 2);
  EXPECT_EQ(viewport->GetGlowBlendMode(), 2);
  EXPECT_FALSE(viewport->GetSwitch(VP::SWITCH_BLUR));
  EXPECT_EQ(viewport->GetBlurVerticalPasses(), 2);
  EXPECT_FALSE(viewport->GetSwitch(VP::SWITCH_WAVE));
  EXPECT_EQ(viewport->GetWaveColumns(), 32);
  EXPECT_EQ(viewport->GetWaveRows(), 28);
  EXPECT_FALSE(viewport->IsWaveJitter());
  // The default amplitude is far larger than a wave cell. Drawing with post effects on brings it
  // down to a share of the cell size.
  EXPECT_EQ(viewport->GetWaveAmplitudeX(), 65535);
}

TEST_F(ScriptViewportTest, SetFilterLeavesOneEntryEvenANullOne) {
  // Setting a filter replaces the whole filter list with one entry. Null is stored like any other
  // value, so code that walks the filters has to expect a null entry; clearing is a separate
  // method that leaves the list empty.
  COM_INSTANCE reference;
  SCRIPT_VIEWPORT* viewport = NewViewport(&reference);
  const COM_INSTANCE first = New(M3D::FILTER::GetClassDescriptor());
  const COM_INSTANCE second = New(M3D::FILTER::GetClassDescriptor());
  Call(reference, VP::METHOD_SET_FILTER, Word(first));
  Call(reference, VP::METHOD_SET_FILTER, Word(second));
  ASSERT_EQ(viewport->GetViewport()->GetFilters().size(), 1u);
  EXPECT_EQ(viewport->GetViewport()->GetFilters()[0], second);
  Call(reference, VP::METHOD_SET_FILTER, uint32_t{0});
  ASSERT_EQ(viewport->GetViewport()->GetFilters().size(), 1u);
  EXPECT_TRUE(viewport->GetViewport()->GetFilters()[0].IsNull());
  Call(reference, VP::METHOD_CLEAR_FILTERS);
  EXPECT_TRUE(viewport->GetViewport()->GetFilters().empty());
}

TEST_F(ScriptViewportTest, RefreshDividerCountsInPairsOfFrames) {
  COM_INSTANCE reference;
  SCRIPT_VIEWPORT* viewport = NewViewport(&reference);
  // The first value is doubled, 3 becoming a countdown of 6, while the period is stored as given.
  Call(reference, VP::METHOD_SET_REFRESH_DIVIDER, 3, 1);
  EXPECT_EQ(viewport->GetViewport()->GetSkipCountdown(), 6);
  EXPECT_EQ(viewport->GetViewport()->GetSkipPeriod(), 1);
  // Counts a script gives beyond half the int range are not doubled past it.
  Call(reference, VP::METHOD_SET_REFRESH_DIVIDER, 0x43400001, -0x7FFFFFFF);
  // 0x43400001 doubled would overflow a 32-bit int. The value is limited to MAX_SKIP before it is
  // doubled, which gives 2 * MAX_SKIP; the period is limited to -MAX_SKIP on the negative side.
  EXPECT_EQ(viewport->GetViewport()->GetSkipCountdown(), 2 * M3D::VIEWPORT::MAX_SKIP);
  EXPECT_EQ(viewport->GetViewport()->GetSkipPeriod(), -M3D::VIEWPORT::MAX_SKIP);
}

// ---------------------------------------------------------------- registration

TEST_F(ScriptViewportTest, PropertiesReadAndWriteThroughTheirMethods) {
  COM_INSTANCE reference;
  SCRIPT_VIEWPORT* viewport = NewViewport(&reference);
  KCOM::CLASS_DESCRIPTOR* descriptor = reference.GetHandle()->GetClassDescriptor();
  // Returns null for an unknown name after recording the failure, because an EXPECT does not stop
  // the test. The loop over the switches checks for it.
  auto attribute = [&](const char* name) {
    ATTRIBUTE_DESCRIPTOR* a = descriptor->FindAttribute(VYN_STRING(name));
    EXPECT_NE(a, nullptr) << name;
    return a;
  };
  COM_INSTANCE self = reference;
  float width = 250.0f;
  // A property setter reads its value through the last pointer, and a getter writes through the
  // middle one.
  attribute("_rWidth")->CallSetter(&self, nullptr, &width);
  EXPECT_EQ(viewport->GetWidth(), 100.0f) << "clamped as method 18 clamps";
  float left = 0.0f;
  viewport->SetLeft(33.0f);
  attribute("_rLeft")->CallGetter(&self, &left, nullptr);
  EXPECT_EQ(left, 33.0f);
  struct BOOL_CASE {
    const char* name;
    int32_t bit;
  } switches[] = {{"_bVisible", 0},        {"_bWireframe", 1},       {"_bClearZBuffer", 2},
                  {"_bClearView", 3},      {"_bDynamicShadows", 4},  {"_bSelfShadowing", 5},
                  {"_bDynamicLighting", 6}, {"_bLod", 7},            {"_bShadowsLod", 8},
                  {"_bFog", 9}};
  for (const BOOL_CASE& c : switches) {
    ATTRIBUTE_DESCRIPTOR* a = attribute(c.name);
    if (a == nullptr) continue;
    // The opposite of the current state, so a setter that does nothing cannot pass.
    uint8_t value = viewport->GetSwitch(c.bit) ? 0 : 1;
    a->CallSetter(&self, nullptr, &value);
    EXPECT_EQ(viewport->GetSwitch(c.bit), value != 0) << c.name;
    // Starts at 9, which is neither 0 nor 1, so a getter that writes nothing is noticed.
    uint8_t read = 9;
    a->CallGetter(&self, &read, nullptr);
    EXPECT_EQ(read, value) << c.name;
  }
  uint32_t colour = 0xFF00FF00u;
  attribute("_BackgroundColor")->CallSetter(&self, nullptr, &colour);
  EXPECT_EQ(viewport->GetBackgroundColor().value, 0xFF00FF00u);
  COM_INSTANCE camera = Camera();
  // Object properties take the handle as a 32-bit word, in the same form as a method parameter.
  uint32_t word = Word(camera);
  attribute("_Camera")->CallSetter(&self, nullptr, &word);
  EXPECT_EQ(viewport->GetCamera(), camera);
}

TEST_F(ScriptViewportTest, EveryMethodFrom16To173IsRegisteredAsItsSignatureSays) {
  KCOM::CLASS_DESCRIPTOR* descriptor = SCRIPT_VIEWPORT::GetClassDescriptor();
  int32_t count = 0;
  const KSERV::SCRIPT_METHOD_SIGNATURE* shapes = SCRIPT_VIEWPORT::GetMethodSignatures(count);
  // 173 - 16 + 1 = 158 methods, listed without gaps: entry i describes method 16 + i. A new method
  // has to extend the table and this range together.
  ASSERT_EQ(count, 173 - 16 + 1);
  for (int32_t i = 0; i < count; ++i) {
    EXPECT_EQ(shapes[i].number, 16 + i);
    EXPECT_NE(descriptor->GetMethodCallback(shapes[i].number), nullptr) << shapes[i].number;
  }
  // Every setter followed by its getter returns a value through the slot
  // its signature declares: a getter never writes more than its letter.
  COM_INSTANCE reference;
  NewViewport(&reference);
  for (int32_t i = 0; i < count; ++i) {
    // The remaining methods are called with a null parameter block below, so they must be ones
    // that read no parameters.
    if (shapes[i].result == '-' || shapes[i].result == 'r') continue;
    alignas(16) uint8_t slot[16];
    // The slot is filled with a marker byte. After a one-byte result, bytes 1 to 15 must still be
    // 0xEE; anything else means that the method wrote more than its signature declares and would
    // overwrite the caller's data.
    std::memset(slot, 0xEE, sizeof(slot));
    COM_INSTANCE self = reference;
    descriptor->CallMethod(shapes[i].number, &self, slot, nullptr);
    const int32_t size = KSERV::SignatureLetterSize(shapes[i].result);
    for (int32_t b = size; b < 16; ++b) EXPECT_EQ(slot[b], 0xEE) << "method " << shapes[i].number;
  }
}

// ---------------------------------------------------------------- shell link

TEST_F(ScriptViewportTest, TheShellsLinkPlacesAndBindsItsViewports) {
  // The hooks come first, because Get() is expected to return the link they install. It is shared
  // by the process, so the last line takes it out again for the tests that follow.
  SINT::InstallViewportHooks();
  SINT::SHELL_VIEWPORT_LINK& link = SINT::SHELL_VIEWPORT_LINK::Get();
  EXPECT_NE(dynamic_cast<SINT::SCRIPT_VIEWPORT_SHELL_LINK*>(&link), nullptr);
  const COM_INSTANCE reference = Held(link.CreateViewport());
  SCRIPT_VIEWPORT* viewport = SCRIPT_VIEWPORT::From(reference);
  ASSERT_NE(viewport, nullptr);
  // The values go in through the link and are read back from the viewport itself, which shows that
  // the link acts on the object it is given. 12.5 and 75 are the letterbox band.
  link.SetTop(reference, 12.5f);
  link.SetHeight(reference, 75.0f);
  COM_INSTANCE camera = Camera();
  link.SetCamera(reference, camera);
  EXPECT_EQ(viewport->GetTop(), 12.5f);
  EXPECT_EQ(viewport->GetHeight(), 75.0f);
  EXPECT_EQ(viewport->GetCamera(), camera);
  SINT::SHELL_VIEWPORT_LINK::Install(nullptr);
}

// ---------------------------------------------------------------- stored image

TEST_F(ScriptViewportTest, TheStoredImageRoundTripsThroughADatabank) {
  constexpr int32_t kViewportId = 71, kEngineId = 72;
  // The stored size is looked up in the registered layouts by class id. If a field is added to the
  // image, this size and the offsets used below change with it.
  const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, SCRIPT_VIEWPORT::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetImageSize(), 44u);
  DATABANK_WRITER writer;
  {
    // Both source objects live in this inner block and are gone before the bank is loaded, so what
    // is checked later can come only from the stored bytes.
    M3D::VIEWPORT engine(M3D::VIEWPORT::GetClassDescriptor(), nullptr);
    // Values other than the defaults, so the rectangle read at the end must have come from the
    // databank.
    engine.SetRect(5.0f, 6.0f, 70.0f, 80.0f);
    ASSERT_GE(writer.AddObject(M3D::VIEWPORT::CLASS_ID, kEngineId, &engine), 0);
    SCRIPT_VIEWPORT viewport(SCRIPT_VIEWPORT::GetClassDescriptor(), nullptr);
    viewport.SetBackgroundViewport(true);
    const int32_t object = writer.AddObject(SCRIPT_VIEWPORT::CLASS_ID, kViewportId, &viewport);
    ASSERT_GE(object, 0);
    std::vector<uint8_t>& image = writer.Image(object);
    ASSERT_EQ(image.size(), 44u);
    // The image is checked byte by byte before loading, so a fault in writing can be told from one
    // in reading.
    EXPECT_EQ(image[VP::BACKGROUND_OFFSET], 1);
    EXPECT_EQ(image[VP::OVERLAY_SHOWN_OFFSET], 0);
    // The stored engine viewport stands in the engine slot.
    writer.SetWord(object, VP::ENGINE_VIEWPORT_OFFSET, PACKED_COM_ID::Pack(M3D::VIEWPORT::CLASS_ID, kEngineId).GetValue());
  }
  m_database->AddObject(M3D::VIEWPORT::CLASS_ID, kEngineId, std::vector<uint8_t>(16, 0));
  m_database->AddObject(SCRIPT_VIEWPORT::CLASS_ID, kViewportId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);
  // The object is found by the id it was stored under, not through a reference kept from writing.
  COM_HANDLE* handle = FindHandle(kViewportId, SCRIPT_VIEWPORT::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  auto* viewport = dynamic_cast<SCRIPT_VIEWPORT*>(handle->GetInstance());
  ASSERT_NE(viewport, nullptr);
  EXPECT_TRUE(viewport->IsBackgroundViewport());
  EXPECT_FALSE(viewport->IsOverlayShown());
  EXPECT_TRUE(viewport->GetCamera().IsNull());
  ASSERT_NE(viewport->GetViewport(), nullptr);
  // The word placed in the engine slot named class and id. The loaded viewport must point at the
  // stored engine object 72 and not at a fresh one with default values.
  EXPECT_EQ(viewport->GetViewportReference().GetHandle()->GetObjectId(), kEngineId);
  EXPECT_EQ(viewport->GetLeft(), 5.0f);
  EXPECT_EQ(viewport->GetHeight(), 80.0f);
}

}  // namespace
}  // namespace VYN::TEST
