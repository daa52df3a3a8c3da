// Materials: the shared reference reading, the colour packing, the base's
// primitive submission (glow, transparent lists, immediate draws with their
// alpha test and shader change), the common block, and the standard
// material's "MATINFOS" chunk, setters, script methods and stored image.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "3DEngine/Sources/M3D/EngineLinks.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshServices.h"
#include "3DEngine/Sources/SceneGraph/Material/ColorPerVertexMaterial.h"
#include "3DEngine/Sources/SceneGraph/Material/DynamicLitMaterial.h"
#include "3DEngine/Sources/SceneGraph/Material/FilterMaterialLink.h"
#include "3DEngine/Sources/SceneGraph/Material/Material.h"
#include "3DEngine/Sources/SceneGraph/Material/MicroscopicMaterial.h"
#include "3DEngine/Sources/SceneGraph/Material/PrelitMaterial.h"
#include "3DEngine/Tests/SceneTestSupport.h"
#include "KernelCom/Sources/ComBasis/AttributeDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComId.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/RenderStateCache.h"
#include "KernelCore/Sources/Display/TextureDx.h"
#include "KernelCore/Sources/Math/MaterialColors.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Math/Color.h"
#include "KernelCore/Sources/Math/ColorFloat.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelServ/Sources/Texture/TextureNew.h"
#include "TestKit/Sources/RenderTestContext.h"

namespace VYN::TEST {
namespace {

using KCORE::MEM_STREAM;
using M3D::DISPLAY_PARAMETERS;
using M3D::HDR_OBJECT;
using M3D::MATERIAL;
using M3D::MATERIAL_ABC;
using M3D::TRANSPARENT_OBJECT;

// Class id of the recording entity used only by these tests; the descriptor built in SetUp is
// registered under it.
constexpr int32_t DRAWN_ENTITY_CLASS = 2906;

// An entity that records its primitive draws with the alpha test in force,
// and answers a set depth.
class DRAWN_ENTITY : public ENTITY_ABC {
 public:
  DRAWN_ENTITY(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : ENTITY_ABC(descriptor, handle, 18) {}
  // One recorded draw: the primitive index and the alpha-test state at the moment of the call. The
  // material puts that state back after submitting, so it could not be read afterwards.
  struct DRAW {
    int32_t index;
    bool alphaTest;
    uint8_t alphaRef;
    int32_t alphaFunc;
  };
  // The state is taken from the current render context. Without a context the draw is still
  // recorded, with the test off, reference 0 and function -1, so tests that open no device can
  // count draws too.
  void DrawPrimitive(NODE&, int32_t primitive) override {
    RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
    draws.push_back({primitive, context != nullptr && context->GetStateCache().IsAlphaTestEnabled(),
                     context != nullptr ? context->GetAlphaRef() : uint8_t(0),
                     context != nullptr ? context->GetAlphaFunc() : -1});
  }
  // The distance depends on the primitive, so a depth found in a list tells which primitive it was
  // asked for: with depth 10, primitive 1 gives 11 and primitive 5 gives 15.
  float GetCameraDistance(int32_t primitive, NODE*) override { return depth + static_cast<float>(primitive); }
  std::vector<DRAW> draws;
  float depth = 10.0f;
};

// Stands in for the display lists and copies each deferred object into the vector of the call it
// came through. A test can thus see both the route a primitive took and the data that went with
// it.
class LISTS : public M3D::MATERIAL_DISPLAY_LISTS {
 public:
  void AddGlowObject(const HDR_OBJECT& object) override { glow.push_back(object); }
  void AddSortedTransparent(const TRANSPARENT_OBJECT& object) override { sorted.push_back(object); }
  void AddUnsortedTransparent(const TRANSPARENT_OBJECT& object) override { unsorted.push_back(object); }
  std::vector<HDR_OBJECT> glow;
  std::vector<TRANSPARENT_OBJECT> sorted;
  std::vector<TRANSPARENT_OBJECT> unsorted;
};

// Shared ground for the material tests: it registers the material, texture and recording entity
// classes, builds small objects of them, and takes them apart in an order that lets textures go
// before the device. The fixtures for the other material kinds derive from it and add their own
// class.
class MaterialTest : public DATABANK_FIXTURE<SceneTest> {
 protected:
  // The class descriptor supplies the raw memory and calls this to build the entity in it; the
  // last argument carries the handle of the new object. The result 0 is returned in each case.
  static int32_t ConstructDrawn(void* self, void*, void* arguments) {
    new (self) DRAWN_ENTITY(s_drawn.get(), static_cast<COM_HANDLE*>(arguments));
    return 0;
  }
  // The object arrives as an untyped pointer to its COMMUNICATOR part, so the cast goes through
  // that base first and then down to the entity. Only the destructor runs here; the memory is not
  // freed.
  static int32_t DestructDrawn(void* self, void*, void*) {
    static_cast<DRAWN_ENTITY*>(static_cast<KCOM::COMMUNICATOR*>(self))->~DRAWN_ENTITY();
    return 0;
  }
  static void InitDrawn(KCOM::CLASS_DESCRIPTOR* descriptor) {
    descriptor->SetConstructDestruct(&ConstructDrawn, &DestructDrawn);
  }
  // Static, so that one descriptor serves all tests and the construct function, which has no
  // fixture object, can reach it. It is created by the first SetUp and initialised again by each
  // one.
  static inline std::unique_ptr<KCOM::COMMUNICATOR_DESCRIPTOR> s_drawn;

  // The base fixture comes first, then the descriptors. Each class needs its entry in the class id
  // table, because references in chunks and images name their class by number.
  void SetUp() override {
    DATABANK_FIXTURE<SceneTest>::SetUp();
    if (s_drawn == nullptr)
      s_drawn = std::make_unique<KCOM::COMMUNICATOR_DESCRIPTOR>(
          VYN_STRING(""), DRAWN_ENTITY_CLASS, nullptr, static_cast<int32_t>(sizeof(DRAWN_ENTITY)), &InitDrawn,
          VYN_STRING(""), ENTITY_ABC::GetClassDescriptor());
    s_drawn->Init();
    for (KCOM::COMMUNICATOR_DESCRIPTOR* descriptor :
         {static_cast<KCOM::COMMUNICATOR_DESCRIPTOR*>(MATERIAL_ABC::GetDescriptor()), MATERIAL::GetClassDescriptor(),
          KSERV::TEXTURE_NEW::GetDescriptor()}) {
      descriptor->Init();
      KCOM::SetClassIdTableEntry(descriptor);
    }
  }
  // Releasing is switched off while the held references are dropped and the handles of each class
  // are cleared, so objects do not go one by one in the middle of it. It is switched on again
  // before the device and the base fixture are taken down.
  void TearDown() override {
    SetComInstanceReleaseDisabled(true);
    m_held.clear();
    for (KCOM::COMMUNICATOR_DESCRIPTOR* descriptor :
         {MATERIAL::GetClassDescriptor(), KSERV::TEXTURE_NEW::GetDescriptor(), s_drawn.get()}) {
      // The handles of a class are dropped before its table entry is cleared, while the class can
      // still be found by its id.
      DropClassHandles(descriptor);
      KCOM::ClearClassIdTableEntry(descriptor);
    }
    SetComInstanceReleaseDisabled(false);
    // The textures have left the device: it may go.
    m_screen.reset();
    DATABANK_FIXTURE<SceneTest>::TearDown();
  }
  // The recording device, kept until the textures are freed.
  bool OpenScreen() {
    // The context is kept in the fixture and not in the test body, since textures created on it
    // live until TearDown. Tests that need a device skip themselves when this returns false.
    m_screen = std::make_unique<RENDER_TEST_CONTEXT>();
    return m_screen->IsOpen();
  }
  std::unique_ptr<RENDER_TEST_CONTEXT> m_screen;

  // The optional output gives the caller a counted reference, for tests that need the handle as
  // well as the object. The pointer returned carries no reference of its own.
  MATERIAL* NewMaterial(COM_INSTANCE* out = nullptr) {
    COM_INSTANCE reference = New(MATERIAL::GetClassDescriptor());
    if (out != nullptr) *out = reference;
    return dynamic_cast<MATERIAL*>(reference.GetCommunicator(0));
  }
  // A 2 x 2 texture of the engine format (1: one-bit alpha, 3: 8-bit alpha).
  COM_INSTANCE NewTexture(int32_t format) {
    COM_INSTANCE texture = New(KSERV::TEXTURE_NEW::GetDescriptor());
    // One row of two pixels at four bytes each, all 0xFF. Both row pointers name this row, which
    // makes a fully white and opaque 2 x 2 image.
    static uint8_t s_row[2 * 4] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const uint8_t* rows[2] = {s_row, s_row};
    auto* image = dynamic_cast<KSERV::TEXTURE_NEW*>(texture.GetCommunicator(0));
    // EXPECT is used because the function returns a value, and an ASSERT can only stand in a
    // function returning void. The null test after it keeps a failed creation from being
    // dereferenced.
    EXPECT_NE(image, nullptr);
    if (image != nullptr) EXPECT_TRUE(image->SetFromRows(rows, 2, 2, format, false));
    return texture;
  }
  // Gives the device-side texture behind a reference, or null when the reference holds no texture
  // object. The binding tests compare it with what a shader holds.
  static KCORE::TEXTURE_DX* Device(const COM_INSTANCE& texture) {
    auto* image = dynamic_cast<KSERV::TEXTURE_NEW*>(texture.GetCommunicator(0));
    return image != nullptr ? image->GetMainTexture() : nullptr;
  }
  // The node gets a recording entity, handed out through the second argument, so a test can look
  // at the draws that the material asked for.
  NODE* NewDrawnNode(DRAWN_ENTITY** entity) {
    NODE* node = NewNode();
    COM_INSTANCE drawn = New(s_drawn.get());
    node->SetEntityReference(drawn);
    *entity = dynamic_cast<DRAWN_ENTITY*>(drawn.GetCommunicator(0));
    return node;
  }
  // The starting reference is taken by value and overwritten by the read, so a test can see
  // whether an old value survives. The stream wants a writable pointer, hence the const_cast; the
  // bytes are only read.
  static COM_INSTANCE ReadReference(const std::vector<uint8_t>& bytes, COM_INSTANCE start, int32_t* consumed) {
    MEM_STREAM stream(const_cast<uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()));
    ReadComInstance(stream, start);
    *consumed = stream.GetPos();
    return start;
  }
};

// ---------------------------------------------------------------- services

TEST_F(MaterialTest, ReferencesWithANegativeIdReadAsNullAndTakeEightBytes) {
  const COM_INSTANCE texture = NewTexture(3);
  // A negative class, a negative object id and both together. Each read starts from a reference
  // that holds a texture, so a reader that returned early without writing null would be caught.
  for (const auto& [classId, objectId] : {std::pair{-1, 5}, std::pair{5, -1}, std::pair{-1, -1}}) {
    int32_t consumed = 0;
    // The extra 77 after the reference lets the position check mean something: the reader must
    // stop at byte 8 although more data follows, whether or not the reference was usable.
    const std::vector<uint8_t> bytes = BYTES().Int(classId).Int(objectId).Int(77);
    const COM_INSTANCE read = ReadReference(bytes, texture, &consumed);
    EXPECT_TRUE(read.IsNull()) << classId << ", " << objectId;
    EXPECT_EQ(consumed, 8);
  }
  // Id 0 is an id like any other (class 0 is no communicator class here,
  // so object 0 of the texture class stands for it).
  Handle(KSERV::TEXTURE_NEW::CLASS_ID, 0);
  int32_t consumed = 0;
  const COM_INSTANCE zero = ReadReference(BYTES().Int(KSERV::TEXTURE_NEW::CLASS_ID).Int(0), COM_INSTANCE(), &consumed);
  EXPECT_EQ(consumed, 8);
  ASSERT_FALSE(zero.IsNull());
  EXPECT_EQ(zero.GetHandle()->GetClassId(), KSERV::TEXTURE_NEW::CLASS_ID);
  EXPECT_EQ(zero.GetHandle()->GetObjectId(), 0);
}

TEST_F(MaterialTest, ReadingIntoAHeldReferenceReleasesTheOldObjectOnce) {
  const COM_INSTANCE texture = NewTexture(3);
  COM_HANDLE* handle = texture.GetHandle();
  Handle(KSERV::TEXTURE_NEW::CLASS_ID, 5);
  // Two ways to replace a held reference: by null, through negative ids, and by another texture,
  // number 5, which has a handle from the line above.
  for (bool toNull : {true, false}) {
    COM_INSTANCE slot(texture);
    // The count is taken after the slot has its own copy, so replacing the slot's content must
    // bring it down by exactly one. Two less would mean a double release, no change a leaked
    // reference.
    const uint32_t before = handle->GetReferenceCount();
    const std::vector<uint8_t> bytes =
        toNull ? BYTES().Int(-1).Int(-1).Get() : BYTES().Int(KSERV::TEXTURE_NEW::CLASS_ID).Int(5).Get();
    MEM_STREAM stream(const_cast<uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()));
    ReadComInstance(stream, slot);
    EXPECT_EQ(handle->GetReferenceCount(), before - 1) << (toNull ? "to null" : "to another object");
    EXPECT_EQ(slot.IsNull(), toNull);
  }
}

TEST_F(MaterialTest, NullReferencesAreConstructedInPlace) {
  alignas(COM_INSTANCE) uint8_t slot[sizeof(COM_INSTANCE)];
  // The storage is filled with a pattern first, so a null reference can be seen only if the
  // function really writes it and not because the memory happened to be zero.
  std::memset(slot, 0xAB, sizeof(slot));
  ConstructNullComInstance(slot);
  EXPECT_TRUE(reinterpret_cast<COM_INSTANCE*>(slot)->IsNull());
}

// The channels are clamped to 0..1, scaled by 255 and truncated. NaN has no order, so its sign
// decides: the positive one packs as 0xFF and the negative one as 0x00, as the third row shows.
TEST(MaterialColourTest, FloatColoursPackByTheirBitPatterns) {
  struct CASE {
    COLOR_FLOAT in;
    uint32_t packed;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // COLOR_FLOAT takes alpha first. Row one packs 1.0, 0.5, 1.5, -0.2 as FF, 7F (127.5 cut), FF
  // (clamped) and 00. Row two turns 0.25 into 63.75, cut to 0x3F, and negative zero into 00.
  const CASE cases[] = {
      {COLOR_FLOAT(1.0f, 0.5f, 1.5f, -0.2f), 0xFF7FFF00u},  // (r, g, b, a) = (0.5, 1.5, -0.2, 1.0)
      {COLOR_FLOAT(1.0f, 0.0f, -0.0f, 0.25f), 0xFF00003Fu},
      {COLOR_FLOAT(std::numeric_limits<float>::infinity(), nan, -nan, 2.0f), 0xFFFF00FFu},
  };
  for (const CASE& c : cases) {
    COLOR out(0u);
    EXPECT_EQ(out.SetFromColorFloat(c.in).value, c.packed);
  }
}

// ---------------------------------------------------------------- submission

TEST_F(MaterialTest, GlowMaterialsGoToTheGlowListOnlyInAGlowViewport) {
  // The material is made both glowing and blended, so the test shows which of the two decides. In
  // a viewport with the glow bit, the glow list takes the primitives and the transparent lists
  // stay empty.
  MATERIAL* material = NewMaterial();
  material->SetGlow(true);
  EXPECT_NE(material->GetShader()->GetFlags() & 0x100u, 0u);
  material->SetAlphaBlending(true);
  DRAWN_ENTITY* entity = nullptr;
  NODE* node = NewDrawnNode(&entity);
  LISTS lists;
  DISPLAY_PARAMETERS parameters;
  parameters.lists = &lists;

  // The flags belong to the shared display manager, not to the material or the parameters, and
  // they are read at submission. The same material therefore takes another route once they change.
  DISPLAY_MANAGER::GetInstance()->SetCurrentViewportFlags(MATERIAL_ABC::VIEWPORT_GLOW);
  material->AddPrimitive(node, 2);
  material->AddPrimitive(node, 4);
  material->SubmitPrimitives(parameters);
  ASSERT_EQ(lists.glow.size(), 2u);
  EXPECT_EQ(lists.glow[1].index, 4);
  EXPECT_TRUE(lists.glow[0].flag) << "shader bit 0x20 is set at construction";
  EXPECT_TRUE(lists.sorted.empty() && lists.unsorted.empty());
  // Submitting empties the material's own list. Without that, the two primitives would be
  // submitted a second time in the next frame.
  EXPECT_EQ(material->GetPrimitiveCount(), 0);

  // Without the viewport bit the blended glow material is a transparent one.
  DISPLAY_MANAGER::GetInstance()->SetCurrentViewportFlags(0);
  material->AddPrimitive(node, 3);
  material->SubmitPrimitives(parameters);
  EXPECT_EQ(lists.glow.size(), 2u);
  // The material was never set to depth sorting, so the blended primitive goes to the unsorted
  // list. The glow list keeps the two entries it had.
  ASSERT_EQ(lists.unsorted.size(), 1u);
  EXPECT_EQ(material->GetPrimitiveCount(), 0);
}

TEST_F(MaterialTest, BlendedPrimitivesAreDeferredSortedWithTheirDepthOrUnsortedAtZero) {
  MATERIAL* material = NewMaterial();
  material->SetAlphaBlending(true);
  DRAWN_ENTITY* entity = nullptr;
  NODE* node = NewDrawnNode(&entity);
  LISTS lists;
  DISPLAY_PARAMETERS parameters;
  parameters.lists = &lists;
  // The same material runs twice, first depth sorted and then not. Both runs add primitives 1 and
  // 5, so each list must end up with two entries.
  for (bool sorted : {true, false}) {
    material->SetDepthSorted(sorted);
    // The capacity is read before the primitives are added. After the submission it may not be
    // lower, and it must have room for at least the two just added: the list is emptied but its
    // memory stays.
    const size_t capacity = material->GetPrimitiveCapacity();
    material->AddPrimitive(node, 1);
    material->AddPrimitive(node, 5);
    material->SubmitPrimitives(parameters);
    EXPECT_EQ(material->GetPrimitiveCount(), 0);
    EXPECT_GE(material->GetPrimitiveCapacity(), std::max<size_t>(capacity, 2)) << "storage kept between frames";
  }
  ASSERT_EQ(lists.sorted.size(), 2u);
  // The depth is the entity's answer for that primitive: 10 + 1 = 11 here and 10 + 5 = 15 for the
  // next.
  EXPECT_FLOAT_EQ(lists.sorted[0].depth, 11.0f);
  EXPECT_FLOAT_EQ(lists.sorted[1].depth, 15.0f);
  EXPECT_EQ(lists.sorted[1].node, node);
  ASSERT_EQ(lists.unsorted.size(), 2u);
  // Unsorted entries carry depth 0 and not a camera distance, which for primitive 1 would have
  // been 11.
  EXPECT_EQ(lists.unsorted[0].depth, 0.0f);
  EXPECT_EQ(lists.unsorted[1].index, 5);
  // Deferred primitives are only listed; the entity has not been asked to draw anything.
  EXPECT_TRUE(entity->draws.empty());
}

TEST_F(MaterialTest, ImmediateDrawsSetTheAlphaTestAndChangeTheShaderOnce) {
  if (!OpenScreen()) GTEST_SKIP() << "the recording context did not open";
  RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
  ASSERT_NE(context, nullptr);
  DRAWN_ENTITY* entity = nullptr;
  NODE* node = NewDrawnNode(&entity);
  LISTS lists;
  DISPLAY_PARAMETERS parameters;
  parameters.lists = &lists;

  // Each case names the texture format, the two settings that choose the route, and the alpha
  // state expected during the draws.
  struct CASE {
    const char* what;
    int32_t textureFormat;  // -1: none
    bool blended;
    bool ownReference;
    bool alphaTest;
    uint8_t reference;
  };
  // One-bit alpha turns the alpha test on with reference 255, blended or not, and the primitives
  // are drawn at once. A blended material with its own reference does the same with that
  // reference. Plain opaque material draws without a test. None of the four is deferred.
  const CASE cases[] = {
      {"opaque", -1, false, false, false, 0},
      {"blended with one-bit alpha", 1, true, false, true, 255},
      {"blended with its own reference", 3, true, true, true, 0x40},
      {"opaque with one-bit alpha", 1, false, false, true, 255},
  };
  for (const CASE& c : cases) {
    MATERIAL* material = NewMaterial();
    if (c.textureFormat >= 0) material->SetReference(MATERIAL::REF_TEXTURE, NewTexture(c.textureFormat));
    material->SetAlphaBlending(c.blended);
    material->SetOwnAlphaReference(c.ownReference);
    // 0x40 is set in each case but shows up only in the one that also enables the own reference;
    // the one-bit cases must still use 255.
    material->SetAlphaReference(0x40);
    material->SetDoubleSided(true);
    entity->draws.clear();
    const uint32_t changes = context->GetShaderChangeCount();
    material->AddPrimitive(node, 7);
    material->AddPrimitive(node, 8);
    // Two submissions follow each other, one with primitives 7 and 8 and one with 9. The shader is
    // already current at the second, so the change counter may rise by one only.
    material->SubmitPrimitives(parameters);
    material->AddPrimitive(node, 9);
    material->SubmitPrimitives(parameters);
    EXPECT_EQ(context->GetShaderChangeCount(), changes + 1) << c.what;
    EXPECT_EQ(context->GetShader(), material->GetShader()) << c.what;
    // The entity was asked for all three primitives across both submissions.
    ASSERT_EQ(entity->draws.size(), 3u) << c.what;
    for (const DRAWN_ENTITY::DRAW& draw : entity->draws) {
      EXPECT_EQ(draw.alphaTest, c.alphaTest) << c.what;
      // The reference and function matter only while the test is on, so the opaque case does not
      // look at them.
      if (c.alphaTest) {
        EXPECT_EQ(draw.alphaRef, c.reference) << c.what;
        EXPECT_EQ(draw.alphaFunc, MATERIAL_ABC::ALPHA_GREATER_EQUAL) << c.what;
      }
    }
    // The submission also reports through the parameters: the sidedness of the material and the
    // last node drawn are left there for what comes next.
    EXPECT_TRUE(parameters.doubleSided);
    EXPECT_EQ(parameters.currentNode, node);
    // After submitting, the test is off and the reference is 0 again. A state left on would carry
    // over into the next material's draws.
    EXPECT_FALSE(context->GetStateCache().IsAlphaTestEnabled()) << c.what;
    EXPECT_EQ(context->GetAlphaRef(), 0) << c.what;
    EXPECT_EQ(material->GetPrimitiveCount(), 0);
    EXPECT_TRUE(lists.sorted.empty() && lists.unsorted.empty()) << c.what;
  }
  // The context still points at the last material's shader. It is detached here, before the
  // fixture releases the materials.
  context->SetShader(nullptr);
}

// ---------------------------------------------------------------- common block

TEST_F(MaterialTest, TheCommonBlockLayoutsSetTheirFlags) {
  // A case is a layout with its bytes and everything that the reader derives from them. Settings
  // that a layout does not store must show the defaults: parameter 1.0 up to layout C and alpha
  // reference 128 up to layout F.
  struct CASE {
    MATERIAL_ABC::COMMON_LAYOUT layout;
    std::vector<uint8_t> bytes;
    uint16_t materialFlags;  // beyond the static-lit marker
    uint32_t shaderFlags;
    float parameter;
    uint8_t reference;
  };
  // A fresh shader has flags 0x28. Layouts A to C leave these two bits alone; from D on a stored
  // zero can clear 0x8, and from E on another can clear 0x20, which is why D expects 0x20 and E
  // expects 0x8. In G the material flags are 0x4C, that is 0x40 + 0x8 + 0x4.
  const CASE cases[] = {
      {MATERIAL_ABC::LAYOUT_A, BYTES().Int(9).Byte(1).Byte(1), 0, 0x28 | 0x3, 1.0f, 128},
      {MATERIAL_ABC::LAYOUT_B, BYTES().Int(9).Byte(0).Byte(1).Byte(1), 0x4, 0x28 | 0x2 | 0x100, 1.0f, 128},
      {MATERIAL_ABC::LAYOUT_C, BYTES().Byte(1).Byte(1).Byte(0).Byte(0), 0x8, 0x28 | 0x1, 1.0f, 128},
      {MATERIAL_ABC::LAYOUT_D, BYTES().Byte(0).Byte(0).Byte(0).Byte(0).Byte(0).Float(0.25f), 0, 0x20, 0.25f, 128},
      {MATERIAL_ABC::LAYOUT_E, BYTES().Byte(0).Byte(0).Byte(0).Byte(0).Byte(1).Float(0.5f).Byte(0), 0, 0x8, 0.5f, 128},
      {MATERIAL_ABC::LAYOUT_F,
       BYTES().Byte(0).Byte(0).Byte(0).Byte(0).Byte(1).Float(0.5f).Byte(1).Byte(1).Byte(1), 0, 0x28 | 0xC0, 0.5f,
       128},
      {MATERIAL_ABC::LAYOUT_G,
       BYTES().Byte(1).Byte(0).Byte(0).Byte(1).Byte(1).Float(2.0f).Byte(1).Byte(0).Byte(0).Byte(1).Byte(0x33), 0x4C,
       0x28 | 0x100, 2.0f, 0x33},
  };
  for (const CASE& c : cases) {
    MATERIAL* material = NewMaterial();
    MEM_STREAM stream(const_cast<uint8_t*>(c.bytes.data()), static_cast<int32_t>(c.bytes.size()));
    ASSERT_TRUE(material->ReadCommonBlock(stream, c.layout)) << "layout " << c.layout;
    // The position must be at the very end, since the chunk readers go on with their own fields
    // right after the common block.
    EXPECT_EQ(stream.GetPos(), static_cast<int32_t>(c.bytes.size())) << "layout " << c.layout;
    // The static-lit marker is added to the expected flags because a new standard material already
    // carries it and the common block must not remove it.
    EXPECT_EQ(material->GetMaterialFlags(), c.materialFlags | MATERIAL_ABC::FLAG_STATIC_LIT) << "layout " << c.layout;
    EXPECT_EQ(material->GetShader()->GetFlags(), c.shaderFlags) << "layout " << c.layout;
    EXPECT_FLOAT_EQ(material->GetShader()->GetFogIntensity(), c.parameter) << "layout " << c.layout;
    EXPECT_EQ(material->GetAlphaReference(), c.reference) << "layout " << c.layout;

    // One byte short: refused, nothing changed.
    MATERIAL* other = NewMaterial();
    // The same bytes with the length reduced by one. The length has to be checked before the first
    // setting is applied, because a reader that failed at the last byte would already have changed
    // the flags.
    MEM_STREAM shorter(const_cast<uint8_t*>(c.bytes.data()), static_cast<int32_t>(c.bytes.size()) - 1);
    EXPECT_FALSE(other->ReadCommonBlock(shorter, c.layout));
    EXPECT_EQ(other->GetShader()->GetFlags(), 0x28u);
    EXPECT_EQ(other->GetMaterialFlags(), MATERIAL_ABC::FLAG_STATIC_LIT);
  }
}

TEST_F(MaterialTest, ScriptMethodsSixteenAndSeventeenAreDoubleSided) {
  MATERIAL* material = NewMaterial();
  uint8_t on = 1;
  // Arguments and results are passed by address: method 16 reads a bool byte through the second
  // parameter, and method 17 writes one through the third.
  material->CallMethod(16, &on, nullptr);
  EXPECT_TRUE(material->IsDoubleSided());
  uint8_t result = 0;
  material->CallMethod(17, nullptr, &result);
  EXPECT_EQ(result, 1);
  on = 0;
  material->CallMethod(16, &on, nullptr);
  EXPECT_EQ(material->GetShader()->GetFlags() & 1u, 0u);
}

// ---------------------------------------------------------------- standard material

struct INFOS {
  // The version is kept here only to shape the body: version 5 has four bool bytes and the other
  // shapes have three. The version told to the reader is a separate argument.
  int32_t version = 5;
  // A value different from the 0x2 of a new material, so a test can tell whether the chunk was
  // applied.
  uint32_t renderFlags = 0x109;
  float power = 12.0f;
  // Five pairs of class and object id, null by default. Tests replace the slots they need.
  std::vector<std::pair<int32_t, int32_t>> references = {{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}};
  std::vector<uint8_t> bools = {0, 0, 0, 0};
  // The count is separate from the list below, so a test can announce more or fewer entries than
  // it writes. The kept list works the same way.
  int32_t layerCount = 0;
  std::vector<std::pair<int32_t, int32_t>> layers;
  int32_t keptCount = 0;
  std::vector<std::pair<int32_t, int32_t>> kept;
};

// Without layers or kept entries a version 5 body is 112 bytes: 8 for flags and power, 48 for
// three colours, 4 for an integer, 40 for the references, 4 bools and two counts of 4. A version 4
// body is one byte shorter.
std::vector<uint8_t> InfosBody(const INFOS& infos) {
  BYTES b;
  b.Int(static_cast<int32_t>(infos.renderFlags)).Float(infos.power);
  b.Float(0.5f).Float(0.25f).Float(0.75f).Float(1.0f);  // diffuse a, r, g, b
  b.Float(1.0f).Float(0.1f).Float(0.2f).Float(0.3f);    // specular
  b.Float(1.0f).Float(0.4f).Float(0.5f).Float(0.6f);    // emissive
  // An integer between the colours and the references. It has to be present, or each reference
  // would be read four bytes too early.
  b.Int(0);
  for (const auto& [c, o] : infos.references) b.Int(c).Int(o);
  for (size_t i = 0; i < (infos.version == 5 ? 4u : 3u); ++i) b.Byte(infos.bools[i]);
  b.Int(infos.layerCount);
  for (const auto& [c, o] : infos.layers) b.Int(c).Int(o);
  b.Int(infos.keptCount);
  for (const auto& [c, o] : infos.kept) b.Int(c).Int(o);
  return b.Get();
}

// The version is handed over apart from the bytes, so a body of one shape can be read under
// another version number.
bool ReadInfos(MATERIAL& material, const std::vector<uint8_t>& bytes, int32_t version) {
  MEM_STREAM stream(const_cast<uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()));
  return material.ReadInfos(stream, version);
}

TEST_F(MaterialTest, InfosVersionsFourAndFiveFillTheSettingsAndThreeKeepsTheDefaults) {
  const int32_t T = KSERV::TEXTURE_NEW::CLASS_ID;
  // Handles for textures 1 to 4 exist beforehand, so the references in the chunk have something to
  // name; no pixels are needed.
  for (int32_t id : {1, 2, 3, 4}) Handle(T, id);
  for (int32_t version : {3, 4, 5}) {
    INFOS infos;
    // Version 3 gets a complete version 5 body. The refusal therefore comes from the version
    // number and not from missing data.
    infos.version = version == 3 ? 5 : version;
    // The last pair has a valid object id with a negative class. It must read as null, like the
    // pair with both negative.
    infos.references = {{T, 1}, {T, 2}, {-1, -1}, {T, 3}, {-1, 4}};
    infos.bools = {1, 0, 1, 1};
    infos.layerCount = 2;
    infos.layers = {{T, 4}, {-1, -1}};
    infos.keptCount = 1;
    infos.kept = {{T, 1}};
    MATERIAL* material = NewMaterial();
    const bool read = ReadInfos(*material, InfosBody(infos), version);
    EXPECT_EQ(read, version != 3) << version;
    const MATERIAL_COLORS& colours = material->GetOldShader().GetMaterialColors();
    // The refused version must leave a new material's values: white diffuse, no texture, no
    // blending and render flags 0x2, although the body held other values for all of them.
    if (version == 3) {
      EXPECT_FLOAT_EQ(colours.diffuse.r, 1.0f);
      EXPECT_EQ(colours.diffuse.a, 1.0f);
      EXPECT_TRUE(material->GetReference(MATERIAL::REF_TEXTURE).IsNull());
      EXPECT_FALSE(material->GetAlphaBlending());
      EXPECT_EQ(material->GetRenderFlags(), 0x2u);
      continue;
    }
    EXPECT_EQ(material->GetRenderFlags(), 0x109u);
    EXPECT_FLOAT_EQ(colours.specularPower, 12.0f);
    EXPECT_FLOAT_EQ(colours.diffuse.a, 0.5f);
    EXPECT_FLOAT_EQ(colours.diffuse.b, 1.0f);
    EXPECT_FLOAT_EQ(colours.specular.g, 0.2f);
    EXPECT_FLOAT_EQ(colours.emissive.b, 0.6f);
    EXPECT_FALSE(material->GetReference(MATERIAL::REF_TEXTURE).IsNull());
    EXPECT_EQ(material->GetReference(MATERIAL::REF_SECOND_MAP).GetHandle()->GetObjectId(), 2);
    EXPECT_TRUE(material->GetReference(MATERIAL::REF_ENVIRONMENT).IsNull());
    EXPECT_TRUE(material->GetReference(MATERIAL::REF_FIFTH).IsNull());
    EXPECT_TRUE(material->GetAlphaBlending());
    EXPECT_FALSE(material->GetAdditiveBlending());
    EXPECT_TRUE(material->GetAlphaSpecularFactor());
    // The fourth bool is stored by version 5 alone. It is 1 in the list, but the version 4 body
    // leaves it out, so the setting stays off there.
    EXPECT_EQ(material->GetNoEmissive(), version == 5);
    // The null layer counts as well. It keeps its index, so layer 1 exists with no texture.
    ASSERT_EQ(material->GetLayerCount(), 2);
    // The chunk stores no colours for the layers; each one starts as opaque white.
    EXPECT_EQ(material->GetLayerColor(0).value, 0xFFFFFFFFu);
    EXPECT_TRUE(material->GetLayerTexture(1).IsNull());
    EXPECT_EQ(material->GetKeptCount(), 1);
    // Alpha blending is on at this point, yet the flag that follows from it is not set.
    // UpdateShader derives it later, as the next test but one checks.
    EXPECT_EQ(material->GetMaterialFlags() & MATERIAL_ABC::FLAG_BLENDED, 0) << "the reader leaves the blended flag";
  }
}

TEST_F(MaterialTest, InfosCountsAreCheckedAndForeignReferencesDropped) {
  const int32_t T = KSERV::TEXTURE_NEW::CLASS_ID;
  Handle(T, 1);
  COM_INSTANCE node;
  NewNode(0, &node);
  struct CASE {
    const char* what;
    int32_t layerCount;
    int32_t keptCount;
    // Taking 40 bytes off the 112 leaves 72. The references start at byte 60, so the data ends in
    // the middle of the second one.
    int32_t cut;  // bytes taken off the end
    bool read;
    int32_t layers;
  };
  // A negative count reads as no entries and the chunk is accepted. A count too large for the
  // bytes left refuses the chunk. 0x7FFFFFFF entries of eight bytes would not fit in 32 bits, so
  // this case also needs a size check that does not wrap around.
  const CASE cases[] = {
      {"no layers", 0, 0, 0, true, 0},
      {"a negative layer count reads none", -3, 0, 0, true, 0},
      {"a layer count past the end", 1000000, 0, 0, false, 0},
      {"a huge kept count", 1, 0x7FFFFFFF, 0, false, 0},
      {"cut in the references", 0, 0, 40, false, 0},
      {"one layer", 1, 0, 0, true, 1},
  };
  for (const CASE& c : cases) {
    INFOS infos;
    infos.layerCount = c.layerCount;
    if (c.layerCount == 1) infos.layers = {{T, 1}};
    infos.keptCount = c.keptCount;
    MATERIAL* material = NewMaterial();
    std::vector<uint8_t> bytes = InfosBody(infos);
    bytes.resize(bytes.size() - static_cast<size_t>(c.cut));
    EXPECT_EQ(ReadInfos(*material, bytes, 5), c.read) << c.what;
    // In the kept-count case the one layer is complete and readable, yet 0 layers are expected:
    // nothing is stored in the material until the whole chunk has proved good.
    EXPECT_EQ(material->GetLayerCount(), c.layers) << c.what;
    // 0x2 is the value of a new material; the chunk would have made it 0x109.
    if (!c.read) EXPECT_EQ(material->GetRenderFlags(), 0x2u) << c.what << ": the material keeps what it had";
  }
  // A texture reference naming a node is dropped.
  INFOS infos;
  // The pair names an existing node. The reference itself can be resolved, but its class does not
  // fit a texture slot, so it is dropped while the chunk as a whole is still accepted.
  infos.references = {{NODE::GetClassDescriptor()->GetClassId(), node.GetHandle()->GetObjectId()},
                      {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}};
  MATERIAL* material = NewMaterial();
  ASSERT_TRUE(ReadInfos(*material, InfosBody(infos), 5));
  EXPECT_TRUE(material->GetReference(MATERIAL::REF_TEXTURE).IsNull());
}

TEST_F(MaterialTest, UpdateShaderWritesTheTextureFlagsAndUnbindsNullMaps) {
  if (!OpenScreen()) GTEST_SKIP() << "the recording context did not open";
  struct CASE {
    bool alpha, additive, specular, noEmissive;
    uint32_t flags;
  };
  // Each pair of settings has an order of precedence. Alpha and additive together give 0x20 alone,
  // the alpha bit; specular factor and no-emissive together give 0x800 alone. Additive by itself
  // gives 0x40 and no-emissive by itself 0x400.
  const CASE cases[] = {
      {true, true, false, false, 0x20}, {false, true, false, false, 0x40}, {false, false, true, true, 0x800},
      {false, false, false, true, 0x400}, {false, false, false, false, 0},
  };
  for (const CASE& c : cases) {
    MATERIAL* material = NewMaterial();
    INFOS infos;
    infos.bools = {uint8_t(c.alpha), uint8_t(c.additive), uint8_t(c.specular), uint8_t(c.noEmissive)};
    ASSERT_TRUE(ReadInfos(*material, InfosBody(infos), 5));
    material->UpdateShader(false);
    EXPECT_EQ(material->GetOldShader().GetMaterialFlags(), c.flags);
    const bool blended = c.alpha || c.additive;
    EXPECT_EQ((material->GetMaterialFlags() & MATERIAL_ABC::FLAG_BLENDED) != 0, blended);
    // UpdateShader copies the blended flag to shader bit 0x4 before it works the flag out anew
    // from the settings. The bit is therefore one update behind, and the second call brings it
    // level.
    EXPECT_EQ(material->GetShader()->GetFlags() & 0x4u, 0u) << "the first update mirrors the flag before it";
    material->UpdateShader(false);
    EXPECT_EQ((material->GetShader()->GetFlags() & 0x4u) != 0, blended);
    // Render flags 0x109: double-sided, shader bit 0x2, environment mode 2.
    EXPECT_EQ(material->GetShader()->GetFlags() & 0x3u, 0x3u);
  }

  MATERIAL* material = NewMaterial();
  const COM_INSTANCE texture = NewTexture(3);
  const COM_INSTANCE environment = NewTexture(3);
  const COM_INSTANCE fourth = NewTexture(3);
  // Render flag 0x100 selects environment mode 2, which the shader is asked for further down.
  material->SetRenderFlags(0x100, 0x100);
  material->SetReference(MATERIAL::REF_TEXTURE, texture);
  material->SetReference(MATERIAL::REF_ENVIRONMENT, environment);
  material->AddLayer(texture, COLOR(0x80FF0000u));
  // A layer without a texture sits behind a real one, so the shader must end up with one extra
  // texture and not two.
  material->AddLayer(COM_INSTANCE(), COLOR(0u));
  // The argument true asks for the textures to be prepared, which gives them their device side;
  // the blending cases above passed false and had no maps to bind.
  material->UpdateShader(true);
  const KCORE::OLD_SHADER& shader = material->GetOldShader();
  EXPECT_EQ(shader.GetPrimaryTexture(), Device(texture));
  EXPECT_NE(Device(texture)->GetDeviceTexture(), nullptr) << "prepared";
  EXPECT_EQ(shader.GetEnvironmentTexture(), Device(environment));
  EXPECT_EQ(shader.GetEnvironmentMode(), 2);
  // 0x1 stands for the bound main texture and 0x4 for the environment map. The checks below take
  // them away one at a time.
  EXPECT_EQ(shader.GetMaterialFlags(), 0x5u);
  ASSERT_EQ(shader.GetExtraTextureCount(), 1) << "null layers are skipped";
  EXPECT_EQ(shader.GetExtraColour(0).value, 0x80FF0000u);
  // The fourth reference is not bound; the second map is bound as the third.
  material->SetReference(MATERIAL::REF_FOURTH, fourth);
  // Setting the fourth reference binds nothing in the normal slot, so a map placed there has no
  // effect on this shader.
  EXPECT_EQ(shader.GetNormalTexture(), nullptr);
  // A null reference unbinds its map.
  material->SetReference(MATERIAL::REF_TEXTURE, COM_INSTANCE());
  // SetReference acts on the shader at once. No UpdateShader call comes between, so a shader never
  // keeps a texture that its material has let go.
  EXPECT_EQ(shader.GetPrimaryTexture(), nullptr);
  EXPECT_EQ(shader.GetMaterialFlags() & 0x1u, 0u);
  material->SetReference(MATERIAL::REF_ENVIRONMENT, COM_INSTANCE());
  EXPECT_EQ(shader.GetEnvironmentTexture(), nullptr);
  EXPECT_EQ(shader.GetMaterialFlags(), 0u);
}

TEST_F(MaterialTest, OnlyPlatformOnePreparesTheTexturesWhenReferencesAreInstantiated) {
  if (!OpenScreen()) GTEST_SKIP() << "the recording context did not open";
  // Platform 1 must upload the textures and platform 0 must only bind them. Each round has its own
  // texture and material, so nothing prepared in one round shows up in the other.
  for (int32_t platform : {0, 1}) {
    const COM_INSTANCE texture = NewTexture(3);
    MATERIAL* material = NewMaterial();
    material->SetReference(MATERIAL::REF_TEXTURE, texture);
    // Off the device again: only a preparing update brings it back. (The
    // references are live already: the base's step runs alone.)
    Device(texture)->ReleaseDeviceTexture();
    material->MATERIAL_ABC::InstanciateReferences(platform);
    // The binding is expected on both platforms. The texture object is in the shader either way;
    // only its device side differs.
    EXPECT_EQ(material->GetOldShader().GetPrimaryTexture(), Device(texture)) << "platform " << platform;
    EXPECT_EQ(Device(texture)->GetDeviceTexture() != nullptr, platform == 1) << "platform " << platform;
  }
}

TEST_F(MaterialTest, StandardScriptMethods) {
  MATERIAL* material = NewMaterial();
  const uint32_t colour = 0x80FF0000u;  // alpha 128, red 255
  // Methods 30 and 31 set and get the diffuse colour as one packed word with alpha on top. Each
  // channel is divided by 255, so alpha 0x80 becomes 128 / 255 = 0.50196.
  material->CallMethod(30, &colour, nullptr);
  const COLOR_FLOAT& diffuse = material->GetOldShader().GetMaterialColors().diffuse;
  EXPECT_FLOAT_EQ(diffuse.r, 1.0f);
  EXPECT_FLOAT_EQ(diffuse.g, 0.0f);
  EXPECT_NEAR(diffuse.a, 0.50196f, 1e-5f);
  uint32_t packed = 0;
  material->CallMethod(31, nullptr, &packed);
  // Packing truncates, yet the word comes back unchanged: each 8-bit value survives the trip
  // through float.
  EXPECT_EQ(packed, 0x80FF0000u);
  const float power = 7.5f;
  material->CallMethod(34, &power, nullptr);
  float back = 0.0f;
  material->CallMethod(35, nullptr, &back);
  EXPECT_FLOAT_EQ(back, 7.5f);
  const uint8_t on = 1;
  material->CallMethod(24, &on, nullptr);
  // Method 24 is the alpha blending setter. Unlike the chunk reader, it updates the shader's
  // texture flags and the blended flag at once, with no separate update call.
  EXPECT_EQ(material->GetOldShader().GetMaterialFlags(), 0x20u);
  EXPECT_NE(material->GetMaterialFlags() & MATERIAL_ABC::FLAG_BLENDED, 0);
  uint8_t blended = 0;
  material->CallMethod(25, nullptr, &blended);
  EXPECT_EQ(blended, 1);
  // A texture set by script is returned by its getter.
  const COM_INSTANCE texture = NewTexture(3);
  const uint32_t word = texture.GetWord();
  // References travel as a single word in script calls. The setter reads the word, and the getter
  // builds a reference in the storage it is given.
  material->CallMethod(22, &word, nullptr);
  // Raw storage, because the getter constructs the result in place. A ready-made COM_INSTANCE
  // would be overwritten without being released.
  alignas(COM_INSTANCE) uint8_t result[sizeof(COM_INSTANCE)];
  material->CallMethod(23, nullptr, result);
  EXPECT_EQ(*reinterpret_cast<COM_INSTANCE*>(result), texture);
  // The getter's reference was constructed in raw bytes, so its destructor has to be called by
  // hand to give the count back.
  reinterpret_cast<COM_INSTANCE*>(result)->~COM_INSTANCE();
}

TEST_F(MaterialTest, StandardMaterialsRoundTripThroughADatabank) {
  const int32_t T = KSERV::TEXTURE_NEW::CLASS_ID;
  // Stored textures without pixels: the material loads them when it binds.
  m_database->AddObject(T, 1, OBJECT_DATA().Get());
  m_database->AddObject(T, 2, OBJECT_DATA().Get());
  DATABANK_WRITER writer;
  {
    // The source material has no handle and lives only in this block. Its settings are read
    // through the chunk reader and then changed, so both kinds of state go into the image.
    MATERIAL material(MATERIAL::GetClassDescriptor(), nullptr);
    INFOS infos;
    infos.references = {{T, 1}, {-1, -1}, {T, 2}, {-1, -1}, {-1, -1}};
    infos.bools = {1, 0, 0, 1};
    infos.layerCount = 1;
    infos.layers = {{T, 2}};
    ASSERT_TRUE(ReadInfos(material, InfosBody(infos), 5));
    material.SetGlow(true);
    material.SetDepthSorted(true);
    material.SetAlphaReference(0x21);
    // Changed from the white that the reader gives each layer, so the colour found later can only
    // come from the stored image.
    material.GetLayerColor(0) = COLOR(0x11223344u);
    material.GetShader()->SetFogIntensity(0.5f);
    ASSERT_GE(writer.AddObject(MATERIAL::CLASS_ID, 71, &material), 0);
    // The material lets go of its textures once the image is written. The image names them by
    // packed id, so it does not need the objects to stay.
    material.ReleaseReferences();
  }
  // The reference is made before the bank is loaded and cleared after the checks, so the bound
  // material stays referenced in between.
  COM_INSTANCE held(Handle(MATERIAL::CLASS_ID, 71));
  writer.StoreIn(*m_database, 3);
  COM_INSTANCE bank(COM_ID(DATABANK_WRITER::DATA_BANK_CLASS, 3));
  // Loading the bank binds the image. The bank has to stay referenced during the checks, which is
  // why it is a named local and not a temporary.
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  auto* material = Live<MATERIAL>(MATERIAL::CLASS_ID, 71);
  ASSERT_NE(material, nullptr);
  EXPECT_EQ(material->GetRenderFlags(), 0x109u);
  EXPECT_FLOAT_EQ(material->GetOldShader().GetMaterialColors().specularPower, 12.0f);
  EXPECT_FLOAT_EQ(material->GetOldShader().GetMaterialColors().emissive.r, 0.4f);
  EXPECT_TRUE(material->GetAlphaBlending());
  EXPECT_TRUE(material->GetNoEmissive());
  EXPECT_EQ(material->GetMaterialFlags() & (MATERIAL_ABC::FLAG_GLOW | MATERIAL_ABC::FLAG_DEPTH_SORTED),
            MATERIAL_ABC::FLAG_GLOW | MATERIAL_ABC::FLAG_DEPTH_SORTED);
  EXPECT_EQ(material->GetAlphaReference(), 0x21);
  EXPECT_FLOAT_EQ(material->GetShader()->GetFogIntensity(), 0.5f);
  // The glow setting is kept twice, in the material flags and as bit 0x100 of the shader. Both
  // copies must survive.
  EXPECT_NE(material->GetShader()->GetFlags() & 0x100u, 0u);
  ASSERT_FALSE(material->GetReference(MATERIAL::REF_TEXTURE).IsNull());
  EXPECT_EQ(material->GetReference(MATERIAL::REF_TEXTURE).GetHandle()->GetObjectId(), 1);
  EXPECT_EQ(material->GetReference(MATERIAL::REF_ENVIRONMENT).GetHandle()->GetObjectId(), 2);
  ASSERT_EQ(material->GetLayerCount(), 1);
  EXPECT_EQ(material->GetLayerTexture(0).GetHandle()->GetObjectId(), 2);
  EXPECT_EQ(material->GetLayerColor(0).value, 0x11223344u);
  // The primitive list belongs to a frame and not to the material's settings, so it comes back
  // empty.
  EXPECT_EQ(material->GetPrimitiveCount(), 0);
  held.Clear();
  const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, MATERIAL::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetImageSize(), MATERIAL::IMAGE_SIZE);
}

// ---------------------------------------------------------------- dynamic-lit material

// A common block of the layout with every bool set, parameter 0.5 and alpha
// reference 0x33.
std::vector<uint8_t> CommonBytes(MATERIAL_ABC::COMMON_LAYOUT layout) {
  // The sizes are 6 bytes for A, 7 for B, 4 for C, 9 for D, 10 for E, 12 for F and 14 for G.
  BYTES b;
  // The comparisons rely on the layouts being numbered in the order A to G. A and B start with an
  // integer and two bools; from C on there are four bools and no integer.
  if (layout <= MATERIAL_ABC::LAYOUT_B)
    b.Int(0).Byte(1).Byte(1);
  else
    b.Byte(1).Byte(1).Byte(1).Byte(1);
  if (layout == MATERIAL_ABC::LAYOUT_B) b.Byte(1);
  // From here each layout adds to the one before: D a bool and the parameter, E one bool, F two, G
  // the own-reference bool and the alpha reference itself.
  if (layout >= MATERIAL_ABC::LAYOUT_D) b.Byte(1).Float(0.5f);
  if (layout >= MATERIAL_ABC::LAYOUT_E) b.Byte(1);
  if (layout >= MATERIAL_ABC::LAYOUT_F) b.Byte(1).Byte(1);
  if (layout >= MATERIAL_ABC::LAYOUT_G) b.Byte(1).Byte(0x33);
  return b.Get();
}

using M3D::DYNAMIC_LIT_MATERIAL;

// Adds the dynamic-lit class to the material fixture and builds chunks for each of its versions.
class DynamicLitTest : public MaterialTest {
 protected:
  // The class is registered after the base SetUp, which provides the texture class that its
  // references name.
  void SetUp() override {
    MaterialTest::SetUp();
    DYNAMIC_LIT_MATERIAL::GetClassDescriptor()->Init();
    KCOM::SetClassIdTableEntry(DYNAMIC_LIT_MATERIAL::GetClassDescriptor());
  }
  // This runs before the base TearDown, because the materials refer to textures and the base drops
  // the textures and then the device. Releasing is switched off for the same stretch as in the
  // base.
  void TearDown() override {
    SetComInstanceReleaseDisabled(true);
    m_held.clear();
    DropClassHandles(DYNAMIC_LIT_MATERIAL::GetClassDescriptor());
    KCOM::ClearClassIdTableEntry(DYNAMIC_LIT_MATERIAL::GetClassDescriptor());
    SetComInstanceReleaseDisabled(false);
    MaterialTest::TearDown();
  }
  DYNAMIC_LIT_MATERIAL* NewLit() {
    return dynamic_cast<DYNAMIC_LIT_MATERIAL*>(New(DYNAMIC_LIT_MATERIAL::GetClassDescriptor()).GetCommunicator(0));
  }
  // A version 0 chunk is 86 bytes and a version 8 chunk 119. The table gives the common layout of
  // each version; versions 0 and 1 share one, as do 4 and 5, and 6 and 7, so the version number
  // alone does not tell the layout.
  static std::vector<uint8_t> Chunk(int32_t version, float power, const std::vector<uint8_t>& flags) {
    static constexpr MATERIAL_ABC::COMMON_LAYOUT layouts[9] = {
        MATERIAL_ABC::LAYOUT_A, MATERIAL_ABC::LAYOUT_A, MATERIAL_ABC::LAYOUT_C, MATERIAL_ABC::LAYOUT_D,
        MATERIAL_ABC::LAYOUT_E, MATERIAL_ABC::LAYOUT_E, MATERIAL_ABC::LAYOUT_F, MATERIAL_ABC::LAYOUT_F,
        MATERIAL_ABC::LAYOUT_G};
    BYTES b;
    b.Raw(CommonBytes(layouts[version]));
    b.Float(1.0f).Float(0.1f).Float(0.2f).Float(0.3f);  // ambient
    // Version 0 stores no diffuse colour, so all later fields sit 16 bytes earlier, apart from the
    // difference in the common block.
    if (version > 0) b.Float(0.5f).Float(0.6f).Float(0.7f).Float(0.8f);  // diffuse
    b.Float(1.0f).Float(0.9f).Float(0.9f).Float(0.9f);  // specular
    b.Float(1.0f).Float(0.4f).Float(0.4f).Float(0.4f);  // emissive
    b.Float(power);
    const int32_t T = KSERV::TEXTURE_NEW::CLASS_ID;
    // Up to version 4 there are three texture references, then four. The ids run from 11 in stream
    // order, so an id found in a slot tells which position it was read from.
    for (int32_t i = 0; i < (version <= 4 ? 3 : 4); ++i) b.Int(T).Int(11 + i);
    // The fifth flag exists from version 7 on. Callers pass five values each time and the older
    // versions use the first four.
    for (size_t i = 0; i < (version >= 7 ? 5u : 4u); ++i) b.Byte(flags[i]);
    return b.Get();
  }
};

TEST_F(DynamicLitTest, EveryChunkVersionReadsItsFields) {
  // The shader binds the maps when it is asked for: stored textures.
  for (int32_t id = 11; id <= 14; ++id) m_database->AddObject(KSERV::TEXTURE_NEW::CLASS_ID, id, OBJECT_DATA().Get());
  for (int32_t version = 0; version <= 8; ++version) {
    // The power alternates between 5 and -1, since its sign decides a lit flag. The second and
    // only the second flag is 0, so a swapped pair would be noticed.
    const std::vector<uint8_t> bytes = Chunk(version, version % 2 == 0 ? 5.0f : -1.0f, {1, 0, 1, 1, 1});
    // The chunk size that the class declares is held against the bytes built here. The short-chunk
    // check depends on it.
    EXPECT_EQ(bytes.size(), DYNAMIC_LIT_MATERIAL::GetChunkSize(version));
    DYNAMIC_LIT_MATERIAL* material = NewLit();
    MEM_STREAM stream(const_cast<uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()));
    ASSERT_TRUE(material->ReadChunk(stream, version)) << version;
    EXPECT_EQ(stream.GetPos(), static_cast<int32_t>(bytes.size())) << version;
    const MATERIAL_COLORS& colours = material->GetLitShader().GetMaterialColors();
    EXPECT_FLOAT_EQ(colours.ambient.r, 0.1f);
    // With no diffuse of its own, a version 0 chunk uses its ambient colour, so red is 0.1 and not
    // the 0.6 of the later versions.
    EXPECT_FLOAT_EQ(colours.diffuse.r, version == 0 ? 0.1f : 0.6f) << version;
    EXPECT_FLOAT_EQ(colours.emissive.g, 0.4f);
    const uint32_t lit = material->GetLitShader().GetLitFlags();
    // Bit 0x1000 follows the specular power: set for 5, clear for -1.
    EXPECT_EQ(lit & 0x1000u, version % 2 == 0 ? 0x1000u : 0u) << version;
    // The mask covers four chunk flags. 0x20 comes from the first and 0x40 stays clear because the
    // second is 0. 0x800 is set in each version, and 0x2000 only from version 7 on, where the
    // fifth flag is stored.
    EXPECT_EQ(lit & 0x2860u, 0x820u | (version >= 7 ? 0x2000u : 0u)) << version;
    EXPECT_TRUE(material->GetSpareFlag());
    EXPECT_NE(material->GetMaterialFlags() & MATERIAL_ABC::FLAG_BLENDED, 0);
    EXPECT_NE(material->GetMaterialFlags() & MATERIAL_ABC::FLAG_DYNAMIC_LIT, 0);
    // The three references of the older versions leave the second slot empty, so the fourth slot
    // holds the third texture read, 13. With four references it holds 14.
    EXPECT_EQ(material->GetReference(DYNAMIC_LIT_MATERIAL::REF_SECOND).IsNull(), version <= 4) << version;
    EXPECT_EQ(material->GetReference(DYNAMIC_LIT_MATERIAL::REF_FOURTH).GetHandle()->GetObjectId(),
              version <= 4 ? 13 : 14);
    EXPECT_EQ(material->HasOwnAlphaReference(), version == 8);
    EXPECT_TRUE(material->IsDoubleSided());

    DYNAMIC_LIT_MATERIAL* cut = NewLit();
    MEM_STREAM shorter(const_cast<uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()) - 1);
    EXPECT_FALSE(cut->ReadChunk(shorter, version));
    // The length is tested before anything is consumed. The stream stays at 0 and the material
    // keeps its defaults, even for the settings at the front of the common block.
    EXPECT_EQ(shorter.GetPos(), 0) << "nothing read from a short chunk";
    EXPECT_FALSE(cut->IsDoubleSided());
  }
}

TEST_F(DynamicLitTest, MapsFollowTheDisplayOptionsAndNullReferencesUnbind) {
  if (!OpenScreen()) GTEST_SKIP() << "the recording context did not open";
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstance();
  DYNAMIC_LIT_MATERIAL* material = NewLit();
  const COM_INSTANCE maps[4] = {NewTexture(3), NewTexture(3), NewTexture(3), NewTexture(3)};
  // The loop index is used as the slot number, so map 0 goes to the primary slot and map 3 to the
  // fourth.
  for (int32_t i = 0; i < 4; ++i) material->SetReference(static_cast<DYNAMIC_LIT_MATERIAL::REFERENCE>(i), maps[i]);
  KCORE::DYNAMIC_LIT_SHADER& shader = material->GetLitShader();

  // The display options are shared by all materials and are read when the shader is updated. Both
  // are set here, so the test does not depend on what ran before it.
  display->SetDetailMap(false);  // the second-map option
  display->SetLightingQuality(0);  // the detail option
  material->UpdateShader(true);
  EXPECT_EQ(shader.GetBaseTexture(), Device(maps[0]));
  EXPECT_EQ(shader.GetSecondTexture(), nullptr);
  EXPECT_EQ(shader.GetThirdTexture(), Device(maps[2]));
  EXPECT_EQ(shader.GetFourthTexture(), nullptr);
  // With the first and third maps bound the masked bits are 0x11. Once the second map joins, the
  // same mask gives 0x13, so 0x2 belongs to the second.
  EXPECT_EQ(shader.GetLitFlags() & 0x13u, 0x11u);
  // Called for its side effect: asking for the shader binds the fourth map whatever the detail
  // option says, while the second map still obeys its own option.
  material->GetShader();
  EXPECT_EQ(shader.GetSecondTexture(), nullptr) << "never bound while the option is off";
  EXPECT_EQ(shader.GetFourthTexture(), Device(maps[3])) << "GetShader binds it again";

  display->SetDetailMap(true);
  display->SetLightingQuality(1);
  // The chunk flag is set by hand so that the update has something to clear; the mask below
  // includes it and expects it gone.
  shader.SetLitFlags(shader.GetLitFlags() | DYNAMIC_LIT_MATERIAL::CHUNK_FLAG);
  material->UpdateShader(false);
  EXPECT_EQ(shader.GetSecondTexture(), Device(maps[1]));
  EXPECT_EQ(shader.GetFourthTexture(), Device(maps[3]));
  EXPECT_EQ(shader.GetLitFlags() & (0x13u | DYNAMIC_LIT_MATERIAL::CHUNK_FLAG), 0x13u);

  material->SetReference(DYNAMIC_LIT_MATERIAL::REF_PRIMARY, COM_INSTANCE());
  EXPECT_EQ(shader.GetBaseTexture(), nullptr);
  EXPECT_EQ(shader.GetLitFlags() & 0x1u, 0u);
  // The option is put back, since the display manager outlives this test.
  display->SetLightingQuality(0);
}

TEST_F(DynamicLitTest, BlendingAlphaAndColourMethods) {
  DYNAMIC_LIT_MATERIAL* material = NewLit();
  // The blended flag is the union of the two settings. Turning one off must look at the other
  // before it clears the flag.
  material->SetAlphaBlending(true);
  material->SetAdditiveBlending(true);
  material->SetAlphaBlending(false);
  EXPECT_NE(material->GetMaterialFlags() & MATERIAL_ABC::FLAG_BLENDED, 0) << "additive still on";
  material->SetAdditiveBlending(false);
  EXPECT_EQ(material->GetMaterialFlags() & MATERIAL_ABC::FLAG_BLENDED, 0);

  // Alpha is given on the scale 0 to 255, cut to a whole number and clamped: 127.9 gives 127, 256
  // gives 255 and -3 gives 0.
  for (const auto& [in, out] : {std::pair{127.9f, 127.0f}, std::pair{256.0f, 255.0f}, std::pair{-3.0f, 0.0f}}) {
    material->CallMethod(28, &in, nullptr);
    float alpha = -1.0f;
    material->CallMethod(29, nullptr, &alpha);
    EXPECT_EQ(alpha, out) << in;
  }
  const uint32_t colour = 0x80FF0000u;
  // The four colours have their setters on even numbers, with each getter on the number after it.
  // One packed word must come back unchanged from each pair.
  for (int32_t setter : {18, 20, 22, 24}) {
    material->CallMethod(setter, &colour, nullptr);
    uint32_t back = 0;
    material->CallMethod(setter + 1, nullptr, &back);
    EXPECT_EQ(back, colour) << setter;
  }
  EXPECT_NEAR(material->GetLitShader().GetMaterialColors().ambient.a, 0.50196f, 1e-5f);
  // A power of exactly 0 counts as none: the flag is clear, as it is for the negative power in the
  // chunk test.
  const float power = 0.0f;
  material->CallMethod(26, &power, nullptr);
  EXPECT_EQ(material->GetLitShader().GetLitFlags() & 0x1000u, 0u);
  MATRIX matrix = MATRIX::IDENTITY;
  matrix.m[3][0] = 2.0f;
  material->SetTextureMatrix(matrix);
  // Storing the matrix and switching it on are separate steps; the switch shows as bit 0x10 in the
  // shader flags.
  material->EnableTextureMatrix(true);
  EXPECT_FLOAT_EQ(material->GetShader()->GetTextureMatrix().m[3][0], 2.0f);
  EXPECT_NE(material->GetShader()->GetFlags() & 0x10u, 0u);
}

TEST_F(DynamicLitTest, DynamicLitMaterialsRoundTripThroughADatabank) {
  const int32_t T = KSERV::TEXTURE_NEW::CLASS_ID;
  for (int32_t id = 11; id <= 14; ++id) m_database->AddObject(T, id, OBJECT_DATA().Get());
  DATABANK_WRITER writer;
  {
    DYNAMIC_LIT_MATERIAL material(DYNAMIC_LIT_MATERIAL::GetClassDescriptor(), nullptr);
    // The first flag is 0 and the second 1, so additive blending without alpha blending must come
    // through the image.
    const std::vector<uint8_t> bytes = Chunk(8, 3.0f, {0, 1, 1, 1, 1});
    MEM_STREAM stream(const_cast<uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()));
    ASSERT_TRUE(material.ReadChunk(stream, 8));
    ASSERT_GE(writer.AddObject(DYNAMIC_LIT_MATERIAL::CLASS_ID, 72, &material), 0);
    material.ReleaseReferences();
  }
  COM_INSTANCE held(Handle(DYNAMIC_LIT_MATERIAL::CLASS_ID, 72));
  writer.StoreIn(*m_database, 3);
  COM_INSTANCE bank(COM_ID(DATABANK_WRITER::DATA_BANK_CLASS, 3));
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  auto* material = Live<DYNAMIC_LIT_MATERIAL>(DYNAMIC_LIT_MATERIAL::CLASS_ID, 72);
  ASSERT_NE(material, nullptr);
  EXPECT_TRUE(material->GetAdditiveBlending());
  EXPECT_FALSE(material->GetAlphaBlending());
  EXPECT_TRUE(material->GetSpareFlag());
  EXPECT_EQ(material->GetAlphaReference(), 0x33);
  EXPECT_FLOAT_EQ(material->GetLitShader().GetMaterialColors().specularPower, 3.0f);
  EXPECT_NE(material->GetLitShader().GetLitFlags() & 0x1000u, 0u);
  EXPECT_NE(material->GetShader()->GetFlags() & 0x100u, 0u) << "glow from the common block";
  // Version 8 has four references, 11 to 14 in slot order, so the second slot must name 12 after
  // binding.
  EXPECT_EQ(material->GetReference(DYNAMIC_LIT_MATERIAL::REF_SECOND).GetHandle()->GetObjectId(), 12);
  held.Clear();
  const KCORE::IMAGE_LAYOUT* layout =
      KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, DYNAMIC_LIT_MATERIAL::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetImageSize(), DYNAMIC_LIT_MATERIAL::IMAGE_SIZE);
}

// ---------------------------------------------------------------- pre-lit material

using M3D::PRELIT_MATERIAL;

// Adds the pre-lit class to the material fixture. The stored textures have consecutive ids in
// stream order, which lets the version test see how the references are spread over the slots.
class PrelitTest : public MaterialTest {
 protected:
  void SetUp() override {
    MaterialTest::SetUp();
    PRELIT_MATERIAL::GetClassDescriptor()->Init();
    KCOM::SetClassIdTableEntry(PRELIT_MATERIAL::GetClassDescriptor());
    // Stored textures 21 to 25: the stream position of each reference.
    for (int32_t id = 21; id <= 25; ++id)
      m_database->AddObject(KSERV::TEXTURE_NEW::CLASS_ID, id, OBJECT_DATA().Get());
  }
  // The same order as in the dynamic-lit fixture: this class goes first, then the base releases
  // textures and device.
  void TearDown() override {
    SetComInstanceReleaseDisabled(true);
    m_held.clear();
    DropClassHandles(PRELIT_MATERIAL::GetClassDescriptor());
    KCOM::ClearClassIdTableEntry(PRELIT_MATERIAL::GetClassDescriptor());
    SetComInstanceReleaseDisabled(false);
    MaterialTest::TearDown();
  }
  PRELIT_MATERIAL* NewPrelit() {
    return dynamic_cast<PRELIT_MATERIAL*>(New(PRELIT_MATERIAL::GetClassDescriptor()).GetCommunicator(0));
  }
  // Three references up to version 4, four in versions 5 and 6, five from version 7 on.
  static int32_t ReferenceCount(int32_t version) { return version <= 4 ? 3 : (version <= 6 ? 4 : 5); }
  // A version 0 chunk is 75 bytes, version 5 is 107 and version 8 is 118. Two modes and the packed
  // colour follow the common block directly, before the float colours.
  static std::vector<uint8_t> Chunk(int32_t version, int32_t firstMode, int32_t secondMode) {
    static constexpr MATERIAL_ABC::COMMON_LAYOUT layouts[9] = {
        MATERIAL_ABC::LAYOUT_B, MATERIAL_ABC::LAYOUT_B, MATERIAL_ABC::LAYOUT_C, MATERIAL_ABC::LAYOUT_D,
        MATERIAL_ABC::LAYOUT_E, MATERIAL_ABC::LAYOUT_E, MATERIAL_ABC::LAYOUT_E, MATERIAL_ABC::LAYOUT_F,
        MATERIAL_ABC::LAYOUT_G};
    BYTES b;
    b.Raw(CommonBytes(layouts[version]));
    b.Int(firstMode).Int(secondMode).Int(static_cast<int32_t>(0x11223344u));
    // Version 0 leaves the ambient colour out; versions below 3 also lack the single factor after
    // the emissive colour.
    if (version >= 1) b.Float(1.0f).Float(0.1f).Float(0.2f).Float(0.3f);  // ambient
    b.Float(0.5f).Float(0.6f).Float(0.7f).Float(0.8f);                    // diffuse
    b.Float(1.0f).Float(0.4f).Float(0.4f).Float(0.4f);                    // emissive
    if (version >= 3) b.Float(0.75f);
    for (int32_t i = 0; i < ReferenceCount(version); ++i) b.Int(KSERV::TEXTURE_NEW::CLASS_ID).Int(21 + i);
    // This trailing byte belongs to version 5 alone. Version 6 has the same common layout and
    // reference count but ends without it.
    if (version == 5) b.Byte(1);
    return b.Get();
  }
  // Null reads as 0, which cannot be mistaken for a texture, since the ids in use start at 21.
  static int32_t IdOf(const PRELIT_MATERIAL& material, PRELIT_MATERIAL::REFERENCE which) {
    const COM_INSTANCE& reference = material.GetReference(which);
    return reference.IsNull() ? 0 : reference.GetHandle()->GetObjectId();
  }
};

// The viewport filters' questions answered by the materials: a pre-lit
// material's texture gives its size (a standard material gives none), the
// shader's texture matrix is taken once, and the filter's quad is drawn at
// once through the pipeline with culling off, the states put back and no
// reference to the material kept.
TEST_F(PrelitTest, FiltersTakeTheTextureSizeTheMatrixOnceAndDrawTheirQuad) {
  if (!OpenScreen()) GTEST_SKIP() << "the recording context did not open";
  M3D::InstallFilterMaterials();
  // Uninstalls the filter link when the test ends, also when a failed ASSERT leaves the body
  // early. Otherwise the link would stay in place for later tests.
  struct RESTORE {
    ~RESTORE() { M3D::FILTER_MATERIALS::Install(nullptr); }
  } restore;
  M3D::FILTER_MATERIALS& filters = M3D::FILTER_MATERIALS::Get();
  COM_INSTANCE prelit = New(PRELIT_MATERIAL::GetClassDescriptor());
  auto* material = dynamic_cast<PRELIT_MATERIAL*>(prelit.GetCommunicator(0));
  ASSERT_NE(material, nullptr);
  int32_t width = 0, height = 0;
  // A material without a texture has no size to give, and the call reports that by returning
  // false.
  EXPECT_FALSE(filters.GetTextureSize(prelit, &width, &height)) << "no texture yet";
  material->SetReference(PRELIT_MATERIAL::REF_FIRST, NewTexture(3));
  ASSERT_TRUE(filters.GetTextureSize(prelit, &width, &height));
  EXPECT_EQ(width, 2);
  EXPECT_EQ(height, 2);
  COM_INSTANCE standard;
  NewMaterial(&standard)->SetReference(MATERIAL::REF_TEXTURE, NewTexture(3));
  // The standard material does hold a texture here, so the refusal comes from its kind and not
  // from an empty slot.
  EXPECT_FALSE(filters.GetTextureSize(standard, &width, &height)) << "a standard material holds none for filters";
  EXPECT_FALSE(filters.GetTextureSize(COM_INSTANCE(), &width, &height));

  MATRIX matrix = MATRIX::IDENTITY, taken = MATRIX::IDENTITY;
  matrix.m[2][1] = 0.25f;
  material->SetTextureMatrix(matrix);
  // The matrix is already stored at this point. Without the enable flag the call must refuse and
  // leave the output alone.
  EXPECT_FALSE(filters.TakeTextureMatrix(prelit, &taken)) << "the flag is clear";
  material->EnableTextureMatrix(true);
  ASSERT_TRUE(filters.TakeTextureMatrix(prelit, &taken));
  EXPECT_FLOAT_EQ(taken.m[2][1], 0.25f);
  // Taking the matrix clears the flag as well. The matrix thus applies to one use only and has to
  // be enabled again for the next.
  EXPECT_EQ(material->GetShader()->GetFlags() & KCORE::SHADER_ABC::FLAG_TEXTURE_MATRIX, 0u);
  EXPECT_FALSE(filters.TakeTextureMatrix(prelit, &taken)) << "taken once";

  RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
  ASSERT_NE(context, nullptr);
  // A cull mode is chosen beforehand so that there is a known value to find again after the draw.
  context->SetCullMode(2);
  // Counted before the first draw. The quad is kept for reuse between draws, and the count shows
  // that what is kept does not hold on to the material.
  const uint32_t references = prelit.GetHandle()->GetReferenceCount();
  M3D::FILTER_QUAD quad{{10, 90, 10, 90}, {20, 20, 60, 60}, {0, 1, 0, 1}, {0, 0, 1, 1}, 0xFF336699u};
  // The log is emptied, so the counts below cover only the draws of the quad and not the device
  // calls made while setting up.
  m_screen->DeviceLog().clear();
  filters.DrawQuad(prelit, quad);
  EXPECT_EQ(m_screen->Recording()->LogLines("DrawIndexedPrimitive").size(), 1u);
  EXPECT_EQ(context->GetCullMode(), 2) << "the cull mode is put back";
  EXPECT_TRUE(context->GetStateCache().IsZEnabled());
  EXPECT_EQ(prelit.GetHandle()->GetReferenceCount(), references) << "the kept quad holds no reference";
  filters.DrawQuad(prelit, quad);
  // The log was not cleared in between, so two lines mean one more draw for the second call.
  EXPECT_EQ(m_screen->Recording()->LogLines("DrawIndexedPrimitive").size(), 2u) << "the quad is drawn again";
}

TEST_F(PrelitTest, EveryChunkVersionReadsItsFields) {
  using R = PRELIT_MATERIAL;
  // Object ids by stream position: 21 first, then in each version's order.
  struct ORDER {
    int32_t first, second, third, fourth, fifth;
  };
  // The slot order is not the stream order: the reference to the fifth slot is stored before the
  // one to the fourth. With three references the slots get 21, none, none, 23, 22; with four, 21,
  // 22, none, 24, 23; with five, 21, 22, 23, 25, 24.
  const ORDER orders[3] = {{21, 0, 0, 23, 22}, {21, 22, 0, 24, 23}, {21, 22, 23, 25, 24}};
  for (int32_t version = 0; version <= 8; ++version) {
    // The first mode runs through 0 to 4 and starts again, so versions 0 and 5 have mode 0 and the
    // others a blending mode.
    const std::vector<uint8_t> bytes = Chunk(version, version % 5, 2);
    EXPECT_EQ(bytes.size(), PRELIT_MATERIAL::GetChunkSize(version));
    PRELIT_MATERIAL* material = NewPrelit();
    MEM_STREAM stream(const_cast<uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()));
    ASSERT_TRUE(material->ReadChunk(stream, version)) << version;
    EXPECT_EQ(stream.GetPos(), static_cast<int32_t>(bytes.size())) << version;
    const KCORE::PRELIT_SHADER& shader = material->GetPrelitShader();
    const MATERIAL_COLORS& colours = shader.GetMaterialColors();
    // Version 0 stores no ambient colour, and red then keeps the shader's own 1.0.
    EXPECT_FLOAT_EQ(colours.ambient.r, version == 0 ? 1.0f : 0.1f) << version;
    EXPECT_FLOAT_EQ(colours.diffuse.r, 0.6f);
    EXPECT_FLOAT_EQ(colours.emissive.b, 0.4f);
    EXPECT_FLOAT_EQ(shader.GetSecondFogFactor(), version >= 3 ? 0.75f : 0.0f) << version;
    EXPECT_EQ(material->GetPackedColor(), 0x11223344u);
    EXPECT_EQ(shader.GetFirstMode(), version % 5);
    EXPECT_EQ(shader.GetSecondMode(), 2);
    // A first mode other than 0 marks the material as blended; here the reader sets the flag
    // itself, unlike the standard material's.
    EXPECT_EQ((material->GetMaterialFlags() & MATERIAL_ABC::FLAG_BLENDED) != 0, version % 5 != 0) << version;
    EXPECT_EQ((material->GetMaterialFlags() & MATERIAL_ABC::FLAG_DYNAMIC_LIT), 0);
    // The extra byte of version 5 ends up in this bit. In all other versions the bit stays clear.
    EXPECT_EQ(shader.GetPrelitFlags() & PRELIT_MATERIAL::CHUNK_FLAG, version == 5 ? PRELIT_MATERIAL::CHUNK_FLAG : 0u);
    const ORDER& o = orders[version <= 4 ? 0 : (version <= 6 ? 1 : 2)];
    EXPECT_EQ(IdOf(*material, R::REF_FIRST), o.first) << version;
    EXPECT_EQ(IdOf(*material, R::REF_SECOND), o.second) << version;
    EXPECT_EQ(IdOf(*material, R::REF_THIRD), o.third) << version;
    EXPECT_EQ(IdOf(*material, R::REF_FOURTH), o.fourth) << version;
    EXPECT_EQ(IdOf(*material, R::REF_FIFTH), o.fifth) << version;
    EXPECT_TRUE(material->IsGlow());

    PRELIT_MATERIAL* cut = NewPrelit();
    MEM_STREAM shorter(const_cast<uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()) - 1);
    // One missing byte at the end is enough to refuse the chunk before the common block is
    // applied, so the glow setting from that block is not there either.
    EXPECT_FALSE(cut->ReadChunk(shorter, version));
    EXPECT_EQ(shorter.GetPos(), 0);
    EXPECT_FALSE(cut->IsGlow());
  }
}

TEST_F(PrelitTest, SlotsFollowTheOptionsAndNullReferencesUnbind) {
  if (!OpenScreen()) GTEST_SKIP() << "the recording context did not open";
  using R = PRELIT_MATERIAL;
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstance();
  PRELIT_MATERIAL* material = NewPrelit();
  const COM_INSTANCE maps[5] = {NewTexture(3), NewTexture(3), NewTexture(3), NewTexture(3), NewTexture(3)};
  // Switched on before the references are set, because the third map is bound only while this
  // option is on.
  display->SetBumpEnvironmentMap(true);
  for (int32_t i = 0; i < 5; ++i) material->SetReference(static_cast<R::REFERENCE>(i), maps[i]);
  KCORE::PRELIT_SHADER& shader = material->GetPrelitShader();
  EXPECT_EQ(shader.GetBaseTexture(), Device(maps[0]));
  EXPECT_EQ(shader.GetLightMap(), Device(maps[1]));
  EXPECT_EQ(shader.GetBumpTexture(), Device(maps[2]));
  // Slot and shader names do not run in parallel: the fourth reference goes to the fifth texture
  // and the fifth reference to the environment texture.
  EXPECT_EQ(shader.GetFifthTexture(), Device(maps[3]));
  EXPECT_EQ(shader.GetEnvironmentTexture(), Device(maps[4]));
  // Five maps, five bits. The checks below find 0x4 for the environment map, 0x12 for the second
  // and third maps together, and 0x1 for the first.
  EXPECT_EQ(shader.GetPrelitFlags() & 0x1Fu, 0x1Fu);

  // Second mode 1 needs the fifth map.
  shader.SetSecondMode(1);
  material->SetReference(R::REF_FIFTH, COM_INSTANCE());
  EXPECT_EQ(shader.GetEnvironmentTexture(), nullptr);
  EXPECT_EQ(shader.GetPrelitFlags() & 0x4u, 0u);
  // Removing the map leaves the second mode at 1; it is the update that notices the missing map
  // and falls back to mode 0.
  material->UpdateShader(false);
  EXPECT_EQ(shader.GetSecondMode(), 0);

  // The options off: the second and third maps unbound, bump bits cleared.
  display->SetDetailMap(false);
  display->SetBumpEnvironmentMap(false);
  // The two bump bits are set by hand so that there is something for the update to clear when the
  // option is off.
  material->SetShaderBit(0xC0, true);
  material->UpdateShader(true);
  EXPECT_EQ(shader.GetLightMap(), nullptr);
  EXPECT_EQ(shader.GetBumpTexture(), nullptr);
  EXPECT_EQ(shader.GetFlags() & 0xC0u, 0u);
  EXPECT_EQ(shader.GetPrelitFlags() & 0x12u, 0u);
  // Both options are shared state and are switched on again for the tests that follow.
  display->SetDetailMap(true);
  display->SetBumpEnvironmentMap(true);

  material->SetReference(R::REF_FIRST, COM_INSTANCE());
  EXPECT_EQ(shader.GetBaseTexture(), nullptr);
  EXPECT_EQ(shader.GetPrelitFlags() & 0x1u, 0u);
}

TEST_F(PrelitTest, ScriptMethods) {
  PRELIT_MATERIAL* material = NewPrelit();
  // Here alpha runs from 0 to 1, unlike the 0 to 255 of the dynamic-lit method, but it is still
  // held in 8-bit steps: 0.5 becomes 127.5, cut to 127, and reads back as 127 / 255 = 0.498.
  for (const auto& [in, out] : {std::pair{0.5f, 127.0f / 255.0f}, std::pair{2.0f, 1.0f}, std::pair{-1.0f, 0.0f}}) {
    material->CallMethod(24, &in, nullptr);
    float alpha = -1.0f;
    material->CallMethod(25, nullptr, &alpha);
    EXPECT_NEAR(alpha, out, 1e-6f) << in;
  }
  // Setting the first mode by script also keeps the blended flag in step, in both directions: 3
  // turns it on and 0 turns it off again.
  for (const auto& [mode, blended] : {std::pair{3, true}, std::pair{0, false}}) {
    material->CallMethod(26, &mode, nullptr);
    EXPECT_EQ((material->GetMaterialFlags() & MATERIAL_ABC::FLAG_BLENDED) != 0, blended);
    int32_t back = -1;
    material->CallMethod(27, nullptr, &back);
    EXPECT_EQ(back, mode);
  }
  const uint32_t colour = 0x80FF0000u;
  // Four colour setters, each followed by its getter on the next number. Method 32 reaches a
  // colour outside the run from 18 to 23.
  for (int32_t setter : {18, 20, 22, 32}) {
    material->CallMethod(setter, &colour, nullptr);
    uint32_t back = 0;
    material->CallMethod(setter + 1, nullptr, &back);
    EXPECT_EQ(back, colour) << setter;
  }
}

TEST_F(PrelitTest, PrelitMaterialsRoundTripThroughADatabank) {
  DATABANK_WRITER writer;
  {
    PRELIT_MATERIAL material(PRELIT_MATERIAL::GetClassDescriptor(), nullptr);
    // Version 8 fills all five slots and uses two different modes, so a swap of the mode fields in
    // the image would show.
    const std::vector<uint8_t> bytes = Chunk(8, 1, 3);
    MEM_STREAM stream(const_cast<uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()));
    ASSERT_TRUE(material.ReadChunk(stream, 8));
    ASSERT_GE(writer.AddObject(PRELIT_MATERIAL::CLASS_ID, 73, &material), 0);
    material.ReleaseReferences();
  }
  COM_INSTANCE held(Handle(PRELIT_MATERIAL::CLASS_ID, 73));
  writer.StoreIn(*m_database, 3);
  COM_INSTANCE bank(COM_ID(DATABANK_WRITER::DATA_BANK_CLASS, 3));
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  auto* material = Live<PRELIT_MATERIAL>(PRELIT_MATERIAL::CLASS_ID, 73);
  ASSERT_NE(material, nullptr);
  EXPECT_EQ(material->GetPrelitShader().GetFirstMode(), 1);
  EXPECT_EQ(material->GetPrelitShader().GetSecondMode(), 3);
  EXPECT_EQ(material->GetPackedColor(), 0x11223344u);
  EXPECT_FLOAT_EQ(material->GetPrelitShader().GetSecondFogFactor(), 0.75f);
  EXPECT_NE(material->GetMaterialFlags() & MATERIAL_ABC::FLAG_BLENDED, 0);
  // The fifth reference of the chunk, texture 25, belongs to the fourth slot, and the image must
  // keep it there.
  EXPECT_EQ(IdOf(*material, PRELIT_MATERIAL::REF_FOURTH), 25);
  EXPECT_EQ(material->GetAlphaReference(), 0x33);
  held.Clear();
  const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, PRELIT_MATERIAL::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetImageSize(), PRELIT_MATERIAL::IMAGE_SIZE);
}

// ---------------------------------------------------------------- colour-per-vertex and cartoon materials

using M3D::CARTOON_MATERIAL;
using M3D::COLOR_PER_VERTEX_MATERIAL;

// Two small material classes share one fixture. Both are registered and taken down together, and
// textures 31 and 32 serve as their maps.
class SmallMaterialTest : public MaterialTest {
 protected:
  void SetUp() override {
    MaterialTest::SetUp();
    for (KCOM::COMMUNICATOR_DESCRIPTOR* d :
         {COLOR_PER_VERTEX_MATERIAL::GetClassDescriptor(), CARTOON_MATERIAL::GetClassDescriptor()}) {
      d->Init();
      KCOM::SetClassIdTableEntry(d);
    }
    for (int32_t id = 31; id <= 32; ++id)
      m_database->AddObject(KSERV::TEXTURE_NEW::CLASS_ID, id, OBJECT_DATA().Get());
  }
  // Both classes are emptied before the base fixture drops the textures they refer to.
  void TearDown() override {
    SetComInstanceReleaseDisabled(true);
    m_held.clear();
    for (KCOM::COMMUNICATOR_DESCRIPTOR* d :
         {COLOR_PER_VERTEX_MATERIAL::GetClassDescriptor(), CARTOON_MATERIAL::GetClassDescriptor()}) {
      DropClassHandles(d);
      KCOM::ClearClassIdTableEntry(d);
    }
    SetComInstanceReleaseDisabled(false);
    MaterialTest::TearDown();
  }
  COLOR_PER_VERTEX_MATERIAL* NewVertexMaterial() {
    return dynamic_cast<COLOR_PER_VERTEX_MATERIAL*>(
        New(COLOR_PER_VERTEX_MATERIAL::GetClassDescriptor()).GetCommunicator(0));
  }
  // A version 0 chunk is 19 bytes: 7 for the common block, 4 for the mode and 8 for one reference.
  // Version 6 is 34, with a common block of 14 and two references. The second reference appears in
  // version 4, whose common layout is the same as in version 3.
  static std::vector<uint8_t> Chunk(int32_t version, int32_t mode) {
    static constexpr MATERIAL_ABC::COMMON_LAYOUT layouts[7] = {
        MATERIAL_ABC::LAYOUT_B, MATERIAL_ABC::LAYOUT_C, MATERIAL_ABC::LAYOUT_D, MATERIAL_ABC::LAYOUT_E,
        MATERIAL_ABC::LAYOUT_E, MATERIAL_ABC::LAYOUT_F, MATERIAL_ABC::LAYOUT_G};
    BYTES b;
    b.Raw(CommonBytes(layouts[version])).Int(mode).Int(KSERV::TEXTURE_NEW::CLASS_ID).Int(31);
    if (version >= 4) b.Int(KSERV::TEXTURE_NEW::CLASS_ID).Int(32);
    return b.Get();
  }
};

TEST_F(SmallMaterialTest, EveryColourPerVertexVersionReadsItsFields) {
  for (int32_t version = 0; version <= 6; ++version) {
    const std::vector<uint8_t> bytes = Chunk(version, version % 3);
    EXPECT_EQ(bytes.size(), COLOR_PER_VERTEX_MATERIAL::GetChunkSize(version));
    COLOR_PER_VERTEX_MATERIAL* material = NewVertexMaterial();
    MEM_STREAM stream(const_cast<uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()));
    ASSERT_TRUE(material->ReadChunk(stream, version)) << version;
    EXPECT_EQ(stream.GetPos(), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(material->GetVertexShader().GetBlendMode(), version % 3);
    // Mode 0 is opaque and any other mode counts as blended, so versions 0, 3 and 6 must leave the
    // flag clear.
    EXPECT_EQ((material->GetMaterialFlags() & MATERIAL_ABC::FLAG_BLENDED) != 0, version % 3 != 0) << version;
    // The static-lit and dynamic-lit markers both stay off for this kind: its colours come with
    // the vertices.
    EXPECT_EQ(material->GetMaterialFlags() & 0x3, 0) << "no lit marker";
    EXPECT_EQ(material->GetReference(COLOR_PER_VERTEX_MATERIAL::REF_FIRST).GetHandle()->GetObjectId(), 31);
    EXPECT_EQ(material->GetReference(COLOR_PER_VERTEX_MATERIAL::REF_SECOND).IsNull(), version < 4) << version;
    EXPECT_TRUE(material->IsGlow());

    COLOR_PER_VERTEX_MATERIAL* cut = NewVertexMaterial();
    MEM_STREAM shorter(const_cast<uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()) - 1);
    // The chunk lacks only the last byte of a texture id, yet nothing may be taken over, not even
    // the glow setting at its start.
    EXPECT_FALSE(cut->ReadChunk(shorter, version));
    EXPECT_EQ(shorter.GetPos(), 0);
    EXPECT_FALSE(cut->IsGlow());
  }
}

TEST_F(SmallMaterialTest, ColourPerVertexMethodsBindAndUnbind) {
  if (!OpenScreen()) GTEST_SKIP() << "the recording context did not open";
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstance();
  COLOR_PER_VERTEX_MATERIAL* material = NewVertexMaterial();
  const COM_INSTANCE first = NewTexture(3), second = NewTexture(3);
  // Modes 2 and 0 in this order show that the blended flag is cleared again and not only set.
  for (const auto& [mode, blended] : {std::pair{2, true}, std::pair{0, false}}) {
    material->CallMethod(18, &mode, nullptr);
    EXPECT_EQ((material->GetMaterialFlags() & MATERIAL_ABC::FLAG_BLENDED) != 0, blended);
    int32_t back = -1;
    material->CallMethod(19, nullptr, &back);
    EXPECT_EQ(back, mode);
  }
  // Method 20 takes the first map and method 22 the second, each as a reference word passed by
  // address. Both bind at once.
  uint32_t word = first.GetWord();
  material->CallMethod(20, &word, nullptr);
  word = second.GetWord();
  material->CallMethod(22, &word, nullptr);
  KCORE::COLOR_PER_VERTEX_SHADER& shader = material->GetVertexShader();
  EXPECT_EQ(shader.GetTexture(), Device(first));
  EXPECT_EQ(shader.GetSecondTexture(), Device(second));
  display->SetDetailMap(false);
  // A changed display option reaches the shader only through an update. The reference itself stays
  // in the material; just the binding is removed.
  material->UpdateShader(false);
  EXPECT_EQ(shader.GetSecondTexture(), nullptr) << "the second-map option is off";
  display->SetDetailMap(true);
  // A zero word is the null reference in a script call.
  word = 0;
  material->CallMethod(20, &word, nullptr);
  EXPECT_EQ(shader.GetTexture(), nullptr) << "a null reference unbinds";
}

TEST_F(SmallMaterialTest, ColourPerVertexAndCartoonMaterialsRoundTripThroughADatabank) {
  DATABANK_WRITER writer;
  {
    COLOR_PER_VERTEX_MATERIAL vertex(COLOR_PER_VERTEX_MATERIAL::GetClassDescriptor(), nullptr);
    // Mode 4 is a value that the version test never uses, and version 6 fills both references.
    const std::vector<uint8_t> bytes = Chunk(6, 4);
    MEM_STREAM stream(const_cast<uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()));
    ASSERT_TRUE(vertex.ReadChunk(stream, 6));
    ASSERT_GE(writer.AddObject(COLOR_PER_VERTEX_MATERIAL::CLASS_ID, 74, &vertex), 0);
    vertex.ReleaseReferences();

    // The cartoon material's settings come from images only.
    CARTOON_MATERIAL cartoon(CARTOON_MATERIAL::GetClassDescriptor(), nullptr);
    cartoon.GetCartoonShader().GetMaterialColors().emissive.g = 0.25f;
    cartoon.SetDepthSorted(true);
    cartoon.SetAlphaReference(0x10);
    COM_INSTANCE map(KSERV::TEXTURE_NEW::CLASS_ID, 32);
    // This material has a single reference, so there is no slot to name.
    cartoon.SetReference(map);
    ASSERT_GE(writer.AddObject(CARTOON_MATERIAL::CLASS_ID, 75, &cartoon), 0);
    cartoon.ReleaseReferences();
  }
  COM_INSTANCE held[] = {COM_INSTANCE(Handle(COLOR_PER_VERTEX_MATERIAL::CLASS_ID, 74)),
                         COM_INSTANCE(Handle(CARTOON_MATERIAL::CLASS_ID, 75))};
  writer.StoreIn(*m_database, 3);
  COM_INSTANCE bank(COM_ID(DATABANK_WRITER::DATA_BANK_CLASS, 3));
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  auto* vertex = Live<COLOR_PER_VERTEX_MATERIAL>(COLOR_PER_VERTEX_MATERIAL::CLASS_ID, 74);
  ASSERT_NE(vertex, nullptr);
  EXPECT_EQ(vertex->GetVertexShader().GetBlendMode(), 4);
  EXPECT_NE(vertex->GetMaterialFlags() & MATERIAL_ABC::FLAG_BLENDED, 0);
  EXPECT_EQ(vertex->GetReference(COLOR_PER_VERTEX_MATERIAL::REF_SECOND).GetHandle()->GetObjectId(), 32);
  EXPECT_EQ(vertex->GetAlphaReference(), 0x33);
  auto* cartoon = Live<CARTOON_MATERIAL>(CARTOON_MATERIAL::CLASS_ID, 75);
  ASSERT_NE(cartoon, nullptr);
  EXPECT_FLOAT_EQ(cartoon->GetCartoonShader().GetMaterialColors().emissive.g, 0.25f);
  // The sorting flag and the alpha reference were set through the base class, so this also covers
  // the common part of the cartoon material's image.
  EXPECT_TRUE(cartoon->IsDepthSorted());
  EXPECT_EQ(cartoon->GetAlphaReference(), 0x10);
  ASSERT_FALSE(cartoon->GetReference().IsNull());
  EXPECT_EQ(cartoon->GetReference().GetHandle()->GetObjectId(), 32);
  for (COM_INSTANCE& reference : held) reference.Clear();
  // Both classes must have a registered layout whose size agrees with their constant.
  for (const auto& [id, size] : {std::pair{COLOR_PER_VERTEX_MATERIAL::CLASS_ID, COLOR_PER_VERTEX_MATERIAL::IMAGE_SIZE},
                                 std::pair{CARTOON_MATERIAL::CLASS_ID, CARTOON_MATERIAL::IMAGE_SIZE}}) {
    const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, id);
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->GetImageSize(), size);
  }
}

// ---------------------------------------------------------------- microscopic material

using M3D::MICROSCOPIC_MATERIAL;

// Adds the microscopic class to the material fixture, with textures 41 to 44 as its maps.
class MicroscopicTest : public MaterialTest {
 protected:
  void SetUp() override {
    MaterialTest::SetUp();
    MICROSCOPIC_MATERIAL::GetClassDescriptor()->Init();
    KCOM::SetClassIdTableEntry(MICROSCOPIC_MATERIAL::GetClassDescriptor());
    for (int32_t id = 41; id <= 44; ++id)
      m_database->AddObject(KSERV::TEXTURE_NEW::CLASS_ID, id, OBJECT_DATA().Get());
  }
  // As in the other fixtures, the materials go first and the base then drops textures and device.
  void TearDown() override {
    SetComInstanceReleaseDisabled(true);
    m_held.clear();
    DropClassHandles(MICROSCOPIC_MATERIAL::GetClassDescriptor());
    KCOM::ClearClassIdTableEntry(MICROSCOPIC_MATERIAL::GetClassDescriptor());
    SetComInstanceReleaseDisabled(false);
    MaterialTest::TearDown();
  }
  MICROSCOPIC_MATERIAL* NewMicroscopic() {
    return dynamic_cast<MICROSCOPIC_MATERIAL*>(New(MICROSCOPIC_MATERIAL::GetClassDescriptor()).GetCommunicator(0));
  }
  // Emissive (0.5, 0.2, 0.4, 0.6), subtractive (1.0, 0.1, 0.1, 0.1), the
  // mode, textures 41 and up, then the three flags.
  static std::vector<uint8_t> Chunk(int32_t version, uint32_t mode, const std::vector<uint8_t>& flags) {
    static constexpr MATERIAL_ABC::COMMON_LAYOUT layouts[7] = {
        MATERIAL_ABC::LAYOUT_A, MATERIAL_ABC::LAYOUT_C, MATERIAL_ABC::LAYOUT_D, MATERIAL_ABC::LAYOUT_E,
        MATERIAL_ABC::LAYOUT_E, MATERIAL_ABC::LAYOUT_F, MATERIAL_ABC::LAYOUT_G};
    BYTES b;
    b.Raw(CommonBytes(layouts[version]));
    b.Float(0.5f).Float(0.2f).Float(0.4f).Float(0.6f);
    b.Float(1.0f).Float(0.1f).Float(0.1f).Float(0.1f);
    b.Int(static_cast<int32_t>(mode));
    // Version 3 and below store three references, later ones four. A whole chunk is 69 bytes in
    // version 0 and 85 in version 6.
    for (int32_t i = 0; i < (version <= 3 ? 3 : 4); ++i) b.Int(KSERV::TEXTURE_NEW::CLASS_ID).Int(41 + i);
    for (uint8_t flag : flags) b.Byte(flag);
    return b.Get();
  }
  // Reads a chunk, optionally with bytes taken off its end, and checks the all-or-nothing rule on
  // the way: the stream ends at the full length after success and at 0 after a refusal.
  static bool Read(MICROSCOPIC_MATERIAL& material, const std::vector<uint8_t>& bytes, int32_t version,
                   size_t cut = 0) {
    MEM_STREAM stream(const_cast<uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size() - cut));
    const bool read = material.ReadChunk(stream, version);
    EXPECT_EQ(stream.GetPos(), read ? static_cast<int32_t>(bytes.size()) : 0) << version;
    return read;
  }
};

TEST_F(MicroscopicTest, EveryChunkVersionReadsItsFields) {
  struct CASE {
    int32_t version;
    bool secondReference;
    int32_t fourthId;
    bool ownAlphaReference;
  };
  // The second reference comes with version 4. Before that the third texture read, 43, lands in
  // the fourth slot; from then on the slot gets 44. The own alpha reference exists in version 6
  // alone.
  for (const CASE& c : {CASE{0, false, 43, false}, CASE{1, false, 43, false}, CASE{2, false, 43, false},
                        CASE{3, false, 43, false}, CASE{4, true, 44, false}, CASE{5, true, 44, false},
                        CASE{6, true, 44, true}}) {
    const std::vector<uint8_t> bytes = Chunk(c.version, 2, {1, 0, 1});
    EXPECT_EQ(bytes.size(), MICROSCOPIC_MATERIAL::GetChunkSize(c.version));
    MICROSCOPIC_MATERIAL* material = NewMicroscopic();
    ASSERT_TRUE(Read(*material, bytes, c.version)) << c.version;
    const KCORE::MICROSCOPIC_SHADER& shader = material->GetMicroscopicShader();
    EXPECT_FLOAT_EQ(shader.GetMaterialColors().emissive.a, 0.5f);
    EXPECT_FLOAT_EQ(shader.GetMaterialColors().emissive.b, 0.6f);
    EXPECT_FLOAT_EQ(shader.GetSubtractive().r, 0.1f);
    // The subtractive colour is kept in two places, in the shader and as the diffuse colour of its
    // light. The reader must fill both.
    EXPECT_FLOAT_EQ(shader.GetLight().GetDiffuse().r, 0.1f) << "the light's copy";
    EXPECT_EQ(shader.GetEnvironmentMode(), 2);
    EXPECT_EQ(material->GetReference(MICROSCOPIC_MATERIAL::REF_FIRST).GetHandle()->GetObjectId(), 41);
    EXPECT_EQ(!material->GetReference(MICROSCOPIC_MATERIAL::REF_SECOND).IsNull(), c.secondReference) << c.version;
    EXPECT_EQ(material->GetReference(MICROSCOPIC_MATERIAL::REF_FOURTH).GetHandle()->GetObjectId(), c.fourthId);
    EXPECT_TRUE(material->GetFirstBlendFlag());
    EXPECT_FALSE(material->GetSecondBlendFlag());
    EXPECT_TRUE(material->GetThirdFlag());
    EXPECT_EQ(material->HasOwnAlphaReference(), c.ownAlphaReference) << c.version;
    EXPECT_TRUE(material->IsDoubleSided());
    EXPECT_EQ(material->GetMaterialFlags() & (MATERIAL_ABC::FLAG_BLENDED | MATERIAL_ABC::FLAG_DYNAMIC_LIT), 0)
        << "the kind sets neither flag itself";

    // One byte short: refused, and a material read before keeps it all.
    const std::vector<uint8_t> other = Chunk(c.version, 7, {0, 1, 0});
    // The second chunk has another mode and opposite flags, so any field applied before the
    // refusal would change one of the checks that follow.
    EXPECT_FALSE(Read(*material, other, c.version, 1)) << c.version;
    EXPECT_EQ(shader.GetEnvironmentMode(), 2);
    EXPECT_TRUE(material->GetFirstBlendFlag());
    EXPECT_EQ(material->GetReference(MICROSCOPIC_MATERIAL::REF_FIRST).GetHandle()->GetObjectId(), 41);
    // The same refusal on a material that has read nothing: it must keep its defaults.
    MICROSCOPIC_MATERIAL* fresh = NewMicroscopic();
    EXPECT_FALSE(Read(*fresh, bytes, c.version, 1));
    EXPECT_FALSE(fresh->IsDoubleSided());
    EXPECT_TRUE(fresh->GetReference(MICROSCOPIC_MATERIAL::REF_FIRST).IsNull());
  }
  MICROSCOPIC_MATERIAL* beyond = NewMicroscopic();
  // The bytes are a complete version 6 chunk, so only the version number can be the reason for the
  // refusal.
  const std::vector<uint8_t> bytes = Chunk(6, 2, {1, 1, 1});
  EXPECT_FALSE(Read(*beyond, bytes, 7)) << "no version 7";
}

TEST_F(MicroscopicTest, UpdateShaderWritesTheTextureFlagsFromTheSettings) {
  struct CASE {
    uint8_t first, second, third;
    uint32_t flags;
  };
  // The first blend flag gives 0x20 and the second 0x40, but with both set only 0x20 is written.
  // The third adds 0x200 independently of them, so 0, 1, 1 gives 0x240.
  for (const CASE& c : {CASE{0, 0, 0, 0x0u}, CASE{1, 0, 0, 0x20u}, CASE{0, 1, 0, 0x40u}, CASE{1, 1, 0, 0x20u},
                        CASE{0, 0, 1, 0x200u}, CASE{0, 1, 1, 0x240u}}) {
    MICROSCOPIC_MATERIAL* material = NewMicroscopic();
    // Version 6 with no maps held: the references read as null.
    std::vector<uint8_t> bytes = Chunk(6, 1, {c.first, c.second, c.third});
    for (size_t i = 0; i < 4; ++i) {
      // The four references take 32 bytes and stand before the three flags. In a chunk of 85 bytes
      // they start at 85 - 3 - 32 = 50. Filling them with 0xFF makes each id -1, which reads as
      // null, so no map adds a bit to the flags.
      const size_t at = bytes.size() - 3 - 32 + 8 * i;
      std::memset(bytes.data() + at, 0xFF, 8);
    }
    ASSERT_TRUE(Read(*material, bytes, 6));
    // The upper half of the word is filled first. The exact comparison below then shows that the
    // update writes the whole word and does not merge new bits into old ones.
    material->GetMicroscopicShader().SetMicroscopicFlags(0xFFFF0000u);
    material->UpdateShader(false);
    EXPECT_EQ(material->GetMicroscopicShader().GetMicroscopicFlags(), c.flags)
        << int(c.first) << int(c.second) << int(c.third);
  }
  MICROSCOPIC_MATERIAL* blended = NewMicroscopic();
  // This kind does not work the blended flag out of its own settings. The flag is set from
  // outside, and one update is enough to carry it to the shader, in both directions.
  blended->SetMaterialFlag(MATERIAL_ABC::FLAG_BLENDED, true);
  blended->UpdateShader(false);
  EXPECT_NE(blended->GetShader()->GetFlags() & KCORE::SHADER_ABC::FLAG_TRANSPARENT, 0u);
  blended->SetMaterialFlag(MATERIAL_ABC::FLAG_BLENDED, false);
  blended->UpdateShader(false);
  EXPECT_EQ(blended->GetShader()->GetFlags() & KCORE::SHADER_ABC::FLAG_TRANSPARENT, 0u);
}

TEST_F(MicroscopicTest, MapsFollowTheSecondMapOptionAndNullReferencesUnbind) {
  if (!OpenScreen()) GTEST_SKIP() << "the recording context did not open";
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstance();
  MICROSCOPIC_MATERIAL* material = NewMicroscopic();
  const COM_INSTANCE maps[4] = {NewTexture(3), NewTexture(3), NewTexture(3), NewTexture(3)};
  for (int32_t i = 0; i < 4; ++i) material->SetReference(static_cast<MICROSCOPIC_MATERIAL::REFERENCE>(i), maps[i]);
  KCORE::MICROSCOPIC_SHADER& shader = material->GetMicroscopicShader();

  display->SetDetailMap(false);  // the second-map option
  material->UpdateShader(true);
  EXPECT_EQ(shader.GetBaseTexture(), Device(maps[0]));
  EXPECT_EQ(shader.GetLightMap(), nullptr);
  EXPECT_EQ(shader.GetThirdTexture(), Device(maps[2]));
  EXPECT_EQ(shader.GetEnvironmentTexture(), Device(maps[3]));
  // 0x1 belongs to the first map and 0x4 to the environment map. The bound third map leaves no
  // trace in the flags, so it has to be checked through its texture.
  EXPECT_EQ(shader.GetMicroscopicFlags(), 0x5u) << "the third map sets no flag";

  display->SetDetailMap(true);
  material->UpdateShader(false);
  EXPECT_EQ(shader.GetLightMap(), Device(maps[1]));
  // The second map adds 0x2 as soon as the option is on and the shader has been updated.
  EXPECT_EQ(shader.GetMicroscopicFlags(), 0x7u);

  material->SetReference(MICROSCOPIC_MATERIAL::REF_FIRST, COM_INSTANCE());
  // Removing the third map must unbind it even though no flag goes with it.
  material->SetReference(MICROSCOPIC_MATERIAL::REF_THIRD, COM_INSTANCE());
  EXPECT_EQ(shader.GetBaseTexture(), nullptr);
  EXPECT_EQ(shader.GetThirdTexture(), nullptr);
  EXPECT_EQ(shader.GetMicroscopicFlags(), 0x6u);
  // A reference of another class is dropped.
  material->SetReference(MICROSCOPIC_MATERIAL::REF_FOURTH, COM_INSTANCE(material->GetHandle()));
  // The slot was given a reference to the material itself. It ends up null and not with its old
  // map, so the environment texture and its bit go as well, leaving 0x2 of the second map.
  EXPECT_TRUE(material->GetReference(MICROSCOPIC_MATERIAL::REF_FOURTH).IsNull());
  EXPECT_EQ(shader.GetEnvironmentTexture(), nullptr);
  EXPECT_EQ(shader.GetMicroscopicFlags(), 0x2u);
}

TEST_F(MicroscopicTest, ScriptMethods) {
  MICROSCOPIC_MATERIAL* material = NewMicroscopic();
  const KCORE::MICROSCOPIC_SHADER& shader = material->GetMicroscopicShader();
  const uint32_t emissive = 0x80FF4000u;
  material->CallMethod(18, &emissive, nullptr);
  uint32_t back = 0;
  material->CallMethod(19, nullptr, &back);
  // Methods 18 and 19 form the emissive pair. Each channel is a whole 8-bit value, so packing
  // gives the same word back.
  EXPECT_EQ(back, emissive);

  const uint32_t subtractive = 0x40102030u;
  material->CallMethod(20, &subtractive, nullptr);
  EXPECT_NEAR(shader.GetLight().GetDiffuse().g, 0x20 / 255.0f, 1e-6f) << "both copies";
  // The shader's colour is now changed directly. Full red with alpha 0 packs to 0x00FF0000, which
  // tells the shader's value apart from the one sent through method 20.
  material->GetMicroscopicShader().SetSubtractive(COLOR_FLOAT(0.0f, 1.0f, 0.0f, 0.0f));
  material->CallMethod(21, nullptr, &back);
  EXPECT_EQ(back, 0x00FF0000u) << "the shader's copy is read";

  // Only the alpha changes; the others stay on their 8-bit values.
  material->GetMicroscopicShader().GetMaterialColors().emissive = COLOR_FLOAT(0.0f, 0.5f, 0.25f, 1.0f);
  // Method 22 takes alpha on the scale 0 to 255, with the fraction cut and the ends clamped.
  for (const auto& [in, out] : {std::pair{127.9f, 127.0f}, std::pair{256.0f, 255.0f}, std::pair{-3.0f, 0.0f}}) {
    material->CallMethod(22, &in, nullptr);
    float alpha = -1.0f;
    material->CallMethod(23, nullptr, &alpha);
    EXPECT_EQ(alpha, out) << in;
    material->CallMethod(19, nullptr, &back);
    // Red 0.5 packs to 0x7F, green 0.25 to 0x3F and blue 1.0 to 0xFF. Repeated changes of alpha
    // must not make them drift lower through repeated truncation.
    EXPECT_EQ(back & 0x00FFFFFFu, 0x007F3FFFu) << in;
  }
  MATRIX matrix = MATRIX::IDENTITY;
  matrix.m[3][1] = 4.0f;
  material->SetTextureMatrix(matrix);
  material->EnableTextureMatrix(true);
  EXPECT_FLOAT_EQ(material->GetShader()->GetTextureMatrix().m[3][1], 4.0f);
  EXPECT_NE(material->GetShader()->GetFlags() & 0x10u, 0u);
}

TEST_F(MicroscopicTest, MicroscopicMaterialsRoundTripThroughADatabank) {
  DATABANK_WRITER writer;
  {
    MICROSCOPIC_MATERIAL material(MICROSCOPIC_MATERIAL::GetClassDescriptor(), nullptr);
    // First flag off, second and third on: the three bools differ enough to show a mix-up between
    // the first two in the image.
    ASSERT_TRUE(Read(material, Chunk(6, 2, {0, 1, 1}), 6));
    ASSERT_GE(writer.AddObject(MICROSCOPIC_MATERIAL::CLASS_ID, 73, &material), 0);
    material.ReleaseReferences();
  }
  COM_INSTANCE held(Handle(MICROSCOPIC_MATERIAL::CLASS_ID, 73));
  writer.StoreIn(*m_database, 3);
  COM_INSTANCE bank(COM_ID(DATABANK_WRITER::DATA_BANK_CLASS, 3));
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  auto* material = Live<MICROSCOPIC_MATERIAL>(MICROSCOPIC_MATERIAL::CLASS_ID, 73);
  ASSERT_NE(material, nullptr);
  const KCORE::MICROSCOPIC_SHADER& shader = material->GetMicroscopicShader();
  EXPECT_FALSE(material->GetFirstBlendFlag());
  EXPECT_TRUE(material->GetSecondBlendFlag());
  EXPECT_TRUE(material->GetThirdFlag());
  EXPECT_EQ(material->GetAlphaReference(), 0x33);
  EXPECT_FLOAT_EQ(shader.GetMaterialColors().emissive.b, 0.6f);
  EXPECT_FLOAT_EQ(shader.GetSubtractive().g, 0.1f);
  // The light's copy of the subtractive colour must be valid after binding as well, without a
  // setter having been called.
  EXPECT_FLOAT_EQ(shader.GetLight().GetDiffuse().b, 0.1f);
  EXPECT_EQ(shader.GetEnvironmentMode(), 2);
  EXPECT_EQ(material->GetReference(MICROSCOPIC_MATERIAL::REF_SECOND).GetHandle()->GetObjectId(), 42);
  EXPECT_EQ(material->GetReference(MICROSCOPIC_MATERIAL::REF_FOURTH).GetHandle()->GetObjectId(), 44);
  material->UpdateShader(false);
  // The mask leaves the map bits out. 0x240 is 0x40 for the second blend flag and 0x200 for the
  // third, so the bound settings still drive the update as fresh ones do.
  EXPECT_EQ(shader.GetMicroscopicFlags() & 0x260u, 0x240u);
  held.Clear();
  const KCORE::IMAGE_LAYOUT* layout =
      KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, MICROSCOPIC_MATERIAL::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetImageSize(), MICROSCOPIC_MATERIAL::IMAGE_SIZE);
}

// ---------------------------------------------------------------- properties

TEST_F(MaterialTest, PropertiesAreRegisteredInOrderAndReachTheScriptMethods) {
  // Each class is listed with its property names in registration order. Properties are reached by
  // index, so the order matters as well as the names.
  struct KIND {
    KCOM::COMMUNICATOR_DESCRIPTOR* descriptor;
    std::vector<std::string> names;
  };
  const KIND kinds[] = {
      {MATERIAL::GetClassDescriptor(),
       {"_bDoubleSided", "_Texture", "_EnvironmentTexture", "_NormalTexture", "_bAlphaBlending", "_bAdditifBlending",
        "_bAlphaSpecularFactor", "_DiffuseColor", "_SpecularColor", "_rSpecularPower"}},
      {DYNAMIC_LIT_MATERIAL::GetClassDescriptor(),
       {"_bDoubleSided", "diffuse", "ambient", "emissive", "specular", "specularPower", "alpha"}},
      {PRELIT_MATERIAL::GetClassDescriptor(), {"_bDoubleSided", "diffuse", "ambient", "emissive", "alpha"}},
      {MICROSCOPIC_MATERIAL::GetClassDescriptor(), {"_bDoubleSided", "emissive", "soustractive", "alpha"}},
      {COLOR_PER_VERTEX_MATERIAL::GetClassDescriptor(), {"_bDoubleSided"}},
      {CARTOON_MATERIAL::GetClassDescriptor(), {"_bDoubleSided"}},
  };
  for (const KIND& kind : kinds) {
    kind.descriptor->Init();
    // The exact count is required first; it also keeps the loop below from asking for a property
    // that does not exist.
    ASSERT_EQ(kind.descriptor->GetAttributeCount(), static_cast<int32_t>(kind.names.size()));
    for (size_t i = 0; i < kind.names.size(); ++i)
      EXPECT_STREQ(kind.descriptor->GetAttribute(static_cast<int32_t>(i))->GetName().GetBuffer(),
                   kind.names[i].c_str());
  }

  // Through the class: the setter writes what the getter reads back.
  COM_INSTANCE reference;
  MATERIAL* material = NewMaterial(&reference);
  KCOM::CLASS_DESCRIPTOR* descriptor = MATERIAL::GetClassDescriptor();
  float power = 17.5f;
  // The setter takes the property's index, the address of a reference to the object and, as its
  // last argument, the address of the value. The index is looked up by name, so this part does not
  // depend on the order checked above.
  descriptor->CallAttributeAccessor(descriptor->FindAttributeIndex(VYN_STRING("_rSpecularPower")), &reference,
                                    nullptr, &power);
  float back = 0.0f;
  // The getter has the same form, but the result goes through the third argument and the last one
  // stays null.
  descriptor->CallAttributeGetter(descriptor->FindAttributeIndex(VYN_STRING("_rSpecularPower")), &reference, &back,
                                  nullptr);
  EXPECT_FLOAT_EQ(back, 17.5f);
  uint8_t on = 1;
  descriptor->CallAttributeAccessor(descriptor->FindAttributeIndex(VYN_STRING("_bDoubleSided")), &reference, nullptr,
                                    &on);
  // This check asks the material itself and not the property getter, which proves that the setter
  // reached the object and not merely a value that the getter returns.
  EXPECT_TRUE(material->IsDoubleSided());
  uint8_t sided = 0;
  descriptor->CallAttributeGetter(descriptor->FindAttributeIndex(VYN_STRING("_bDoubleSided")), &reference, &sided,
                                  nullptr);
  EXPECT_EQ(sided, 1);
  // Colours pass through properties as packed words, as they do in the script methods. All
  // channels are whole 8-bit values, so the comparison can be exact.
  const uint32_t colour = 0xFF336699u;
  descriptor->CallAttributeAccessor(descriptor->FindAttributeIndex(VYN_STRING("_DiffuseColor")), &reference, nullptr,
                                    const_cast<uint32_t*>(&colour));
  uint32_t packed = 0;
  descriptor->CallAttributeGetter(descriptor->FindAttributeIndex(VYN_STRING("_DiffuseColor")), &reference, &packed,
                                  nullptr);
  EXPECT_EQ(packed, colour);
}

}  // namespace
}  // namespace VYN::TEST
