// Viewport filters: scratch timing and placement, layers tiled, jittered and
// through a texture matrix, the "material", "color" and "alpha" methods, the
// chunks with their bounded counts, the display order, and the images.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "3DEngine/Sources/Display/Filter.h"
#include "3DEngine/Sources/Display/Viewport.h"
#include "3DEngine/Sources/SceneGraph/Material/PrelitMaterial.h"
#include "3DEngine/Tests/AnimationTestSupport.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Random.h"
#include "TestKit/Sources/EngineLinkFakes.h"
#include "TestKit/Sources/ObjectData.h"

namespace VYN::TEST {
namespace {

using M3D::FILTER;
using M3D::FILTER_ITEM;
using M3D::FILTER_LAYER;
using M3D::FILTER_SCRATCH;
using M3D::VIEWPORT;

// Adds nothing to RENDER_CONTEXT. The fixture hands one to the render manager and gives it a
// client area of 1024 x 768, from which the expected sizes and repeats of the layers are worked
// out.
class FILTER_SCREEN : public RENDER_CONTEXT {};

// Sets up a scene with the three filter classes registered, a screen of known size and a fixed
// random seed. Tests make their objects through NewObject, drive them directly or by script method
// number through Call, and read what was drawn from m_fakes.
class FilterTest : public SceneTest {
 protected:
  // The scene of the base class comes first, then the classes, then the screen. TearDown undoes
  // the class entries over the same Descriptors() list, so a class added there is both registered
  // and cleared.
  void SetUp() override {
    SceneTest::SetUp();
    for (KCOM::COMMUNICATOR_DESCRIPTOR* d : Descriptors()) {
      d->Init();
      KCOM::SetClassIdTableEntry(d);
    }
    // The viewport class is initialised but gets no entry in the class id table, which is why
    // TearDown drops its handles without clearing an entry.
    VIEWPORT::GetClassDescriptor()->Init();
    m_screen = new FILTER_SCREEN;
    // The fixture keeps the pointer to set the client area but does not delete the context itself;
    // TearDown ends with RENDER_MANAGER::Release().
    RENDER_MANAGER::Create(m_screen);
    m_screen->SetClientRect(0, 0, 1024, 768);
    // Scratch positions, scratch sizes and layer offsets are random. The fixed seed makes each
    // test draw the same numbers on every run, so checks such as "the centre is no longer 0" do
    // not depend on luck.
    VYN::srand(7);
  }
  // The order matters: release of instances is disabled while the held references and the class
  // handles are dropped, and enabled again before the base class takes the scene down. The render
  // manager goes last, after the scene.
  void TearDown() override {
    SetComInstanceReleaseDisabled(true);
    m_held.clear();
    for (KCOM::COMMUNICATOR_DESCRIPTOR* d : Descriptors()) {
      DropClassHandles(d);
      KCOM::ClearClassIdTableEntry(d);
    }
    DropClassHandles(VIEWPORT::GetClassDescriptor());
    SetComInstanceReleaseDisabled(false);
    SceneTest::TearDown();
    RENDER_MANAGER::Release();
  }
  static std::vector<KCOM::COMMUNICATOR_DESCRIPTOR*> Descriptors() {
    return {FILTER::GetClassDescriptor(), FILTER_LAYER::GetClassDescriptor(), FILTER_SCRATCH::GetClassDescriptor()};
  }
  // Makes an object of T's class and returns it as a plain pointer, or null if the object is not a
  // T. Pass out to receive the reference as well, which script calls and the Append methods of a
  // filter need.
  template <typename T>
  T* NewObject(COM_INSTANCE* out = nullptr) {
    COM_INSTANCE reference = New(T::GetClassDescriptor());
    if (out != nullptr) *out = reference;
    return dynamic_cast<T*>(reference.GetCommunicator(0));
  }
  VIEWPORT* Viewport() {
    return dynamic_cast<VIEWPORT*>(New(VIEWPORT::GetClassDescriptor()).GetCommunicator(0));
  }
  // Runs script method n on self. The result starts as zero, so a method that writes nothing reads
  // as 0, and an empty argument block is passed as null. The const_cast is there because
  // CallMethod takes a writable block.
  template <typename RESULT>
  static RESULT Call(KCOM::CLASS_DESCRIPTOR* d, COM_INSTANCE& self, int32_t n, const BYTES& arguments = BYTES()) {
    RESULT result{};
    d->CallMethod(n, &self, &result, arguments.Get().empty() ? nullptr : const_cast<uint8_t*>(arguments.Get().data()));
    return result;
  }

  // Records the quads and materials drawn, and supplies texture sizes and matrices looked up by
  // material handle. Being a member, it exists before SetUp runs and outlasts TearDown.
  INSTALLED_ENGINE_FAKES m_fakes;
  FILTER_SCREEN* m_screen = nullptr;
};

// Follows one scratch through its cycle: shown for its duration, hidden until its period has
// passed, then moved and shown again.
TEST_F(FilterTest, ScratchTimingFollowsItsFramesFromConstruction) {
  FILTER_SCRATCH* scratch = NewObject<FILTER_SCRATCH>();
  // The default of 166.667 ms equals 5 frames of 33.333 ms, for the duration as well as the
  // period.
  EXPECT_NEAR(scratch->GetDuration(), 166.667f, 1e-3f);
  EXPECT_NEAR(scratch->GetPeriod(), 166.667f, 1e-3f);
  scratch->SetPeriodFrames(5);
  // Two frames make 66.67 ms, shorter than the 166.67 ms period, so the scratch is hidden for part
  // of each cycle.
  scratch->SetDurationFrames(2);
  scratch->SetHalfSize(10, 20);
  VIEWPORT* viewport = Viewport();

  // Without a material: nothing drawn, no time gathered.
  for (int i = 0; i < 10; ++i) scratch->Display(*viewport, 40.0f);
  // The ten calls amount to 400 ms, more than two periods. Had that time been gathered, the
  // sequence below would not start at 40 ms with the scratch at its first position.
  EXPECT_TRUE(m_fakes.filterMaterials.quads.empty());
  scratch->SetMaterial(NewEntity(2009));

  std::vector<bool> drawn;
  std::vector<float> centres;
  for (int i = 0; i < 7; ++i) {
    scratch->Display(*viewport, 40.0f);
    drawn.push_back(scratch->WasDrawn());
    centres.push_back(scratch->GetCentreX());
  }
  // 40, 80, 120, 160 ms gathered, then 200 > 166.67: moved, drawn again for
  // the 66.67 ms of its duration.
  EXPECT_EQ(drawn, (std::vector<bool>{true, false, false, false, true, true, false}));
  // The centre stays at its initial 0 up to 160 ms and changes at the fifth call, when the period
  // is over. It then holds until the next period ends, so the seventh call still finds the value
  // of the fifth. The sixth call is drawn, which shows that the time left over is not carried:
  // 33.33 + 40 = 73.33 would exceed the 66.67 ms duration.
  EXPECT_EQ(centres[3], 0.0f);
  EXPECT_NE(centres[4], 0.0f);
  EXPECT_EQ(centres[6], centres[4]);
  // One quad for each true in the list above. Quad 1 belongs to the fifth call, the first after
  // the move, and since the centre has not changed since then it can be compared with the current
  // one.
  ASSERT_EQ(m_fakes.filterMaterials.quads.size(), 3u);
  const M3D::FILTER_QUAD& quad = m_fakes.filterMaterials.quads[1];
  EXPECT_FLOAT_EQ(quad.x[0], scratch->GetCentreX() - 10.0f);
  EXPECT_FLOAT_EQ(quad.y[3], scratch->GetCentreY() + 20.0f);
  EXPECT_EQ(quad.u[1], 1.0f);
  EXPECT_EQ(quad.v[2], 1.0f);

  // A random size stays within a third and the whole of the half size.
  scratch->SetRandomSize(true);
  // Each 200 ms step is longer than the 166.67 ms period, so every call starts a new cycle. With a
  // half width of 10 the result lies between 3.33 and 9.99; the 1e-4 allows for rounding.
  for (int i = 0; i < 30; ++i) {
    scratch->Display(*viewport, 200.0f);
    EXPECT_GE(scratch->GetCurrentHalfWidth(), 10.0f * 0.333f - 1e-4f);
    EXPECT_LE(scratch->GetCurrentHalfWidth(), 10.0f * 0.999f + 1e-4f);
  }
  scratch->SetEnabled(false);
  // 200 ms would be enough to start a new cycle and draw, so only the disabled state can keep the
  // scratch from being drawn.
  scratch->Display(*viewport, 200.0f);
  EXPECT_FALSE(scratch->WasDrawn());
}

// One layer goes through tiling, jitter and a texture matrix in turn. Each part switches off the
// one before it, so that the coordinates show a single effect at a time.
TEST_F(FilterTest, LayersTileJitterAndFollowTheTextureMatrix) {
  VIEWPORT* viewport = Viewport();
  FILTER_LAYER* layer = NewObject<FILTER_LAYER>();
  const COM_INSTANCE material = NewEntity(2009);
  layer->SetMaterial(material);
  layer->SetColor(0x00112233u);
  layer->SetTiled(true);
  m_fakes.filterMaterials.sizes[material.GetHandle()] = {256, 128};
  layer->Display(*viewport, 10.0f);
  ASSERT_EQ(m_fakes.filterMaterials.quads.size(), 1u);
  M3D::FILTER_QUAD quad = m_fakes.filterMaterials.quads[0];
  // 1024 pixels wide over a 256-pixel texture: four repeats.
  EXPECT_FLOAT_EQ(quad.u[1], 4.0f);
  // 768 pixels high over a 128-pixel texture gives six repeats. The vertical coordinate is 6 at
  // corner 0 and 0 at corner 2.
  EXPECT_FLOAT_EQ(quad.v[0], 6.0f);
  EXPECT_FLOAT_EQ(quad.u[0], 0.0f);
  EXPECT_FLOAT_EQ(quad.v[2], 0.0f);
  EXPECT_FLOAT_EQ(quad.x[3], 1024.0f);
  EXPECT_FLOAT_EQ(quad.y[3], 768.0f);
  EXPECT_EQ(quad.colour, 0x00112233u);

  // A texture without pixels keeps the coordinates.
  m_fakes.filterMaterials.sizes[material.GetHandle()] = {0, 128};
  // A width of 0 cannot be divided by, and the usable height of 128 is then not applied either:
  // both directions go back to a single repeat.
  layer->Display(*viewport, 10.0f);
  EXPECT_FLOAT_EQ(m_fakes.filterMaterials.quads.back().u[1], 1.0f);
  EXPECT_FLOAT_EQ(m_fakes.filterMaterials.quads.back().v[0], 1.0f);

  // Jittered: the offset drawn once the period has passed shifts the
  // coordinates.
  layer->SetTiled(false);
  layer->SetJittered(true);
  layer->SetPeriodFrames(3);
  // Three frames are 100 ms. This call of 50 ms leaves the offset at 0, and the 60 ms of the next
  // one carry the time past the period, so an offset is drawn.
  layer->Display(*viewport, 50.0f);
  EXPECT_EQ(layer->GetOffsetU(), 0.0f);
  layer->Display(*viewport, 60.0f);
  const float ou = layer->GetOffsetU(), ov = layer->GetOffsetV();
  // A sum above zero means that at least one of the two offsets was drawn; it does not ask for
  // both.
  EXPECT_GT(ou + ov, 0.0f);
  quad = m_fakes.filterMaterials.quads.back();
  // The offset is added to the corner coordinates without wrapping: 0 becomes ou, and 1 becomes 1
  // + ou or 1 + ov.
  EXPECT_FLOAT_EQ(quad.u[0], ou);
  EXPECT_FLOAT_EQ(quad.u[1], 1.0f + ou);
  EXPECT_FLOAT_EQ(quad.v[0], 1.0f + ov);

  // A texture matrix, taken once, with its row 2 column 1 negated.
  layer->SetJittered(false);
  // Starting from the identity, a single changed element shows up as a vertical shift of -0.5. The
  // results 0.5 and -0.5 also show that the jitter offset is gone once jitter is switched off.
  MATRIX m = MATRIX::IDENTITY;
  m.m[2][1] = 0.5f;
  m_fakes.filterMaterials.matrices[material.GetHandle()] = m;
  layer->Display(*viewport, 0.0f);
  quad = m_fakes.filterMaterials.quads.back();
  EXPECT_FLOAT_EQ(quad.v[0], 1.0f - 0.5f);  // (0, 1, 1): v = 1 + 1 x -0.5
  EXPECT_FLOAT_EQ(quad.v[2], -0.5f);
  // The matrix was used up by the call before, so corner 2 is back at 0 without the test removing
  // anything.
  layer->Display(*viewport, 0.0f);
  EXPECT_FLOAT_EQ(m_fakes.filterMaterials.quads.back().v[2], 0.0f);

  const size_t count = m_fakes.filterMaterials.quads.size();
  layer->SetEnabled(false);
  layer->Display(*viewport, 0.0f);
  EXPECT_EQ(m_fakes.filterMaterials.quads.size(), count);
}

// Runs the same script calls on a layer and on a scratch. For both, 16 and 17 set and get the
// material, 18 and 19 the colour, 20 and 21 the alpha.
TEST_F(FilterTest, MaterialColourAndAlphaMethods) {
  COM_INSTANCE layerRef, scratchRef;
  FILTER_LAYER* layer = NewObject<FILTER_LAYER>(&layerRef);
  FILTER_SCRATCH* scratch = NewObject<FILTER_SCRATCH>(&scratchRef);
  for (COM_INSTANCE* self : {&layerRef, &scratchRef}) {
    KCOM::CLASS_DESCRIPTOR* d = self->GetHandle()->GetClassDescriptor();
    // 0.5 x 255 = 127.5 is cut to 127 and kept as a byte, so method 21 gives back 127 / 255, about
    // 0.498, and not 0.5.
    Call<int32_t>(d, *self, 20, BYTES().Float(0.5f));
    EXPECT_EQ(Call<uint32_t>(d, *self, 19) >> 24, 127u);
    EXPECT_FLOAT_EQ(Call<float>(d, *self, 21), 127.0f / 255.0f);
    Call<int32_t>(d, *self, 18, BYTES().Int(static_cast<int32_t>(0xFF445566u)));
    COM_INSTANCE material;
    // The prelit material class is not in Descriptors(), so it has to be initialised here before
    // an object of it can be made.
    M3D::PRELIT_MATERIAL::GetClassDescriptor()->Init();
    NewObject<M3D::PRELIT_MATERIAL>(&material);
    // A script passes an object as one 4-byte word holding its handle, hence the P32 conversion.
    Call<int32_t>(d, *self, 16, BYTES().Int(static_cast<int32_t>(P32<COM_HANDLE>(material.GetHandle()).Raw())));
    // What is no material (a mesh, the item itself) is refused: the item
    // keeps its material.
    const COM_INSTANCE mesh = NewEntity(2009);
    for (const COM_INSTANCE* other : {&mesh, static_cast<const COM_INSTANCE*>(self)})
      Call<int32_t>(d, *self, 16, BYTES().Int(static_cast<int32_t>(P32<COM_HANDLE>(other->GetHandle()).Raw())));
    // Method 17 returns an object, not a plain number, so it gets raw aligned storage in place of
    // Call's ready-made result. The test then treats the slot as a constructed COM_INSTANCE and
    // must destroy it by hand, or the reference in it would never be given up.
    alignas(COM_INSTANCE) unsigned char slot[sizeof(COM_INSTANCE)];
    d->CallMethod(17, self, slot, nullptr);
    auto* got = reinterpret_cast<COM_INSTANCE*>(slot);
    EXPECT_EQ(*got, material);
    got->~COM_INSTANCE();
  }
  // The layer keeps its alpha; the scratch takes all four bytes.
  EXPECT_EQ(layer->GetColor(), 0x7F445566u);
  // Method 18 was given 0xFF445566 on both. In the layer the 0x7F, which is the 127 set through
  // method 20, survives; in the scratch it is overwritten.
  EXPECT_EQ(scratch->GetColor(), 0xFF445566u);
  EXPECT_STREQ(FILTER_ITEM::PROPERTY_NAMES[FILTER_ITEM::ALPHA], "alpha");
  // Script method 16 of the filter appends a layer.
  COM_INSTANCE filterRef;
  FILTER* filter = NewObject<FILTER>(&filterRef);
  // Method numbers belong to a class: 16 sets the material on a layer or scratch, but on a filter
  // it takes a layer.
  Call<int32_t>(FILTER::GetClassDescriptor(), filterRef, 16,
                BYTES().Int(static_cast<int32_t>(P32<COM_HANDLE>(layerRef.GetHandle()).Raw())));
  ASSERT_EQ(filter->GetLayers().size(), 1u);
  EXPECT_EQ(filter->GetLayers()[0], layerRef);
}

// A script's alpha keeps the low byte of alpha x 255, whatever the float:
// beyond every integer, or NaN, it is no undefined conversion.
TEST_F(FilterTest, AlphaOfAnyFloatKeepsItsLowByte) {
  // 1.5 x 255 = 382.5 is cut to 382, 0x17E, whose low byte is 126. -0.5 gives -127, whose low byte
  // is 0x81. 1e12 x 255 as a float is a multiple of a large power of two, so its low byte is 0.
  // Infinity is expected to give 0xFF and NaN 0.
  const struct {
    float alpha;
    uint32_t byte;
  } cases[] = {{0.5f, 127u}, {1.5f, 126u}, {-0.5f, 0x81u}, {1e12f, 0u}, {-1e12f, 0u},
               {std::numeric_limits<float>::infinity(), 0xFFu}, {std::numeric_limits<float>::quiet_NaN(), 0u}};
  COM_INSTANCE layerRef;
  FILTER_LAYER* layer = NewObject<FILTER_LAYER>(&layerRef);
  for (const auto& row : cases) {
    Call<int32_t>(FILTER_LAYER::GetClassDescriptor(), layerRef, 20, BYTES().Float(row.alpha));
    // Alpha is the top byte of the colour.
    EXPECT_EQ(layer->GetColor() >> 24, row.byte) << row.alpha;
  }
}

// The scratch is appended before the layer on purpose: drawing in order of appending would give b
// first, so the expected a, b shows that layers come first whatever the order.
TEST_F(FilterTest, FilterDisplaysLayersThenScratches) {
  COM_INSTANCE layerRef, scratchRef;
  FILTER_LAYER* layer = NewObject<FILTER_LAYER>(&layerRef);
  FILTER_SCRATCH* scratch = NewObject<FILTER_SCRATCH>(&scratchRef);
  const COM_INSTANCE a = NewEntity(2009), b = NewEntity(2009);
  layer->SetMaterial(a);
  scratch->SetMaterial(b);
  FILTER* filter = NewObject<FILTER>();
  filter->AppendScratch(scratchRef);
  filter->AppendLayer(layerRef);
  filter->Display(*Viewport(), 1.0f);
  EXPECT_EQ(m_fakes.filterMaterials.drawnMaterials, (std::vector<const void*>{a.GetHandle(), b.GetHandle()}));
}

// Reads each chunk body from bytes, whole and cut short. In these bodies an object reference takes
// two 4-byte words, and -1 in the first stands for none.
TEST_F(FilterTest, ChunksAndTheirBoundedCounts) {
  FILTER_LAYER* layer = NewObject<FILTER_LAYER>();
  // In order: the material reference, the colour, three one-byte flags and the period of 6 frames,
  // which makes 200 ms.
  std::vector<uint8_t> body = BYTES().Int(-1).Int(0).Int(static_cast<int32_t>(0x80102030u)).Byte(1).Byte(1).Byte(0).Int(static_cast<int32_t>(6));
  ASSERT_TRUE(ReadFromBytes(body, [&](KCORE::IO_STREAM& s) { return layer->ReadBody(s, 1); }));
  EXPECT_EQ(layer->GetColor(), 0x80102030u);
  EXPECT_TRUE(layer->IsTiled());
  EXPECT_FALSE(layer->IsJittered());
  EXPECT_EQ(layer->GetPeriodFrames(), 6u);
  EXPECT_FLOAT_EQ(layer->GetPeriod(), 200.0f);
  EXPECT_TRUE(layer->GetMaterial().IsNull());
  // Without its last byte the period is incomplete, and the read must report failure.
  body.pop_back();
  EXPECT_FALSE(ReadFromBytes(body, [&](KCORE::IO_STREAM& s) { return layer->ReadBody(s, 1); }));
  EXPECT_EQ(layer->GetPeriodFrames(), 6u);

  FILTER_SCRATCH* scratch = NewObject<FILTER_SCRATCH>();
  BYTES sb;
  // Reference, colour, a flag byte, a duration of 3 frames (100 ms), a period of 9 frames (300
  // ms), then the half sizes. These are stored in thousandths of the unit used in memory: 0.02 and
  // 0.03 are read as 20 and 30.
  sb.Int(-1).Int(-1).Int(static_cast<int32_t>(0xFFFFFFFFu)).Byte(1).Int(static_cast<int32_t>(3)).Int(static_cast<int32_t>(9)).Float(0.02f).Float(0.03f);
  sb.Byte(1);
  std::vector<uint8_t> s = sb;
  // Version 1 ends with the random size flag. The version 0 body read below lacks that byte and
  // must still succeed; the flag is cleared first, so false afterwards shows that the read did not
  // set it.
  ASSERT_TRUE(ReadFromBytes(s, [&](KCORE::IO_STREAM& st) { return scratch->ReadBody(st, 1); }));
  EXPECT_FLOAT_EQ(scratch->GetDuration(), 100.0f);
  EXPECT_FLOAT_EQ(scratch->GetPeriod(), 300.0f);
  EXPECT_FLOAT_EQ(scratch->GetHalfWidth(), 20.0f);
  EXPECT_FLOAT_EQ(scratch->GetHalfHeight(), 30.0f);
  EXPECT_TRUE(scratch->HasRandomSize());
  s.pop_back();
  scratch->SetRandomSize(false);
  ASSERT_TRUE(ReadFromBytes(s, [&](KCORE::IO_STREAM& st) { return scratch->ReadBody(st, 0); }));
  EXPECT_FALSE(scratch->HasRandomSize());

  FILTER* filter = NewObject<FILTER>();
  BYTES f;
  // A layer count followed by that many references, then the same for scratches. Null references
  // count as entries, so the lists get 1 and 2.
  f.Int(static_cast<int32_t>(1)).Int(-1).Int(0).Int(static_cast<int32_t>(2)).Int(-1).Int(0).Int(-1).Int(0);
  ASSERT_TRUE(ReadFromBytes(f, [&](KCORE::IO_STREAM& st) { return filter->ReadBody(st); }));
  EXPECT_EQ(filter->GetLayers().size(), 1u);
  EXPECT_EQ(filter->GetScratches().size(), 2u);
  // Counts beyond the bytes left refuse the whole chunk.
  for (const BYTES& bad : {BYTES().Int(static_cast<int32_t>(0x40000000u)).Int(-1).Int(0),
                           BYTES().Int(static_cast<int32_t>(1)).Int(-1).Int(0).Int(static_cast<int32_t>(3)).Int(-1).Int(0), BYTES().Byte(1)}) {
    // 0x40000000 references of 8 bytes are 2^33 bytes, which is 0 in 32 bits, so a bound worked
    // out in 32 bits would let it through. The second chunk has a valid layer part but promises 3
    // scratches with bytes for one. The third is too short for even a count.
    EXPECT_FALSE(ReadFromBytes(bad, [&](KCORE::IO_STREAM& st) { return filter->ReadBody(st); }));
  }
  EXPECT_EQ(filter->GetLayers().size(), 1u);
  // Two scratches remain although the second bad chunk was valid up to its scratch count: a
  // refused chunk leaves the lists that were there.
  EXPECT_EQ(filter->GetScratches().size(), 2u);
}

using FilterImageTest = DATABANK_FIXTURE<FilterTest>;

TEST_F(FilterImageTest, FiltersLayersAndScratchesRoundTripThroughADatabank) {
  // The originals live in the inner block and are gone before the databank is opened, so the
  // values checked later come from the stored images.
  DATABANK_WRITER writer;
  {
    FILTER_LAYER layer(FILTER_LAYER::GetClassDescriptor(), nullptr);
    layer.SetColor(0x00ABCDEFu);
    // Alpha 1.0 becomes 255 in the top byte, so 0x00ABCDEF is expected back as 0xFFABCDEF.
    layer.SetAlpha(1.0f);
    layer.SetPeriodFrames(4);
    layer.SetTiled(true);
    ASSERT_GE(writer.AddObject(FILTER_LAYER::CLASS_ID, 81, &layer), 0);
    FILTER_SCRATCH scratch(FILTER_SCRATCH::GetClassDescriptor(), nullptr);
    scratch.SetDurationFrames(2);
    scratch.SetHalfSize(7.0f, 8.0f);
    scratch.SetRandomSize(true);
    ASSERT_GE(writer.AddObject(FILTER_SCRATCH::CLASS_ID, 82, &scratch), 0);
    FILTER filter(FILTER::GetClassDescriptor(), nullptr);
    ASSERT_GE(writer.AddObject(FILTER::CLASS_ID, 83, &filter), 0);
  }
  // References to the three ids under which the objects were added. They are held through the
  // checks and cleared by hand afterwards.
  COM_INSTANCE held[] = {COM_INSTANCE(Handle(FILTER_LAYER::CLASS_ID, 81)),
                         COM_INSTANCE(Handle(FILTER_SCRATCH::CLASS_ID, 82)),
                         COM_INSTANCE(Handle(FILTER::CLASS_ID, 83))};
  writer.StoreIn(*m_database, 3);
  // The databank is itself an object, stored as number 3. Asking for its communicator has to
  // succeed before the three objects are looked up.
  COM_INSTANCE bank(COM_ID(DATABANK_WRITER::DATA_BANK_CLASS, 3));
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  auto* layer = Live<FILTER_LAYER>(FILTER_LAYER::CLASS_ID, 81);
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->GetColor(), 0xFFABCDEFu);
  EXPECT_EQ(layer->GetPeriodFrames(), 4u);
  EXPECT_TRUE(layer->IsTiled());
  EXPECT_TRUE(layer->IsEnabled());
  auto* scratch = Live<FILTER_SCRATCH>(FILTER_SCRATCH::CLASS_ID, 82);
  ASSERT_NE(scratch, nullptr);
  EXPECT_EQ(scratch->GetDurationFrames(), 2u);
  // The duration in milliseconds must agree with the 2 frames after loading, since the timing
  // works in milliseconds.
  EXPECT_NEAR(scratch->GetDuration(), 66.667f, 1e-3f);
  EXPECT_EQ(scratch->GetHalfWidth(), 7.0f);
  EXPECT_TRUE(scratch->HasRandomSize());
  auto* filter = Live<FILTER>(FILTER::CLASS_ID, 83);
  ASSERT_NE(filter, nullptr);
  EXPECT_TRUE(filter->GetLayers().empty());
  for (COM_INSTANCE& reference : held) reference.Clear();
  for (const auto& [id, size] : {std::pair{FILTER::CLASS_ID, FILTER::IMAGE_SIZE},
                                 std::pair{FILTER_LAYER::CLASS_ID, FILTER_LAYER::IMAGE_SIZE},
                                 std::pair{FILTER_SCRATCH::CLASS_ID, FILTER_SCRATCH::IMAGE_SIZE}}) {
    // The layout registered for a class must state the same size as the class's own IMAGE_SIZE
    // constant, so a change to one has to be made in the other.
    const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, id);
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->GetImageSize(), size);
  }
}

}  // namespace
}  // namespace VYN::TEST
