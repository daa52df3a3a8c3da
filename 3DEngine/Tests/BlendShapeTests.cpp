// Blend-shape meshes: "BSHAPE" versions as a table (2, 3, 5; 4 logged once
// and read as nothing), morph targets added to the geometries from the node's
// controller weights (zero weights skipped, negative ones subtracting, a
// geometry drawn twice deformed once until the frame's reset), the
// controller's weights taken up to the smaller count, and vertex references
// outside their geometry dropped.
#include "3DEngine/Sources/SceneGraph/Entities/BlendShape/BlendShape.h"

#include "3DEngine/Sources/Behavior/Controllers/EntityControllers/BlendShapeController.h"
#include "3DEngine/Sources/Behavior/Controllers/EntityControllers/EntityControllerFactory.h"
#include "3DEngine/Sources/Behavior/Skeleton.h"
#include "3DEngine/Sources/Behavior/Skinning/Skin.h"
#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Display/DisplayParameters.h"
#include "3DEngine/Tests/AnimationTestSupport.h"
#include "KernelCore/Sources/Display/BlendShapeDatas.h"
#include "KernelCore/Sources/Display/GeometryAbc.h"
#include "KernelCore/Sources/Display/GeometryRef.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCom/Sources/ComBasis/ComId.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "TestKit/Sources/GeometryStreamWriter.h"

namespace VYN::TEST {
namespace {

using M3D::BLEND_SHAPE;
using M3D::BLEND_SHAPE_CONTROLLER;
using M3D::MESH;

// "MESHINFO" 4 and "MESHDATA" 9 of a mesh of count quads (four vertices
// each, without materials).
std::vector<uint8_t> QuadInfo(int32_t count) {
  // The geometry count is written here and not in QuadData, so a shape must read this chunk first,
  // and both helpers must be given the same count.
  BYTES b;
  b.Int(0).Int(count).Int(0).Int(3).Byte(0);
  for (float v : {0.0f, 0.0f, 0.0f, 2.0f}) b.Float(v);
  for (float v : {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f}) b.Float(v);
  b.Int(0);
  return b;
}

std::vector<uint8_t> QuadData(int32_t count) {
  BYTES b;
  // Each quad is serialised into a stream of its own, and just the bytes written are appended, not
  // the stream's whole capacity.
  for (int32_t i = 0; i < count; ++i) {
    KCORE::MEM_STREAM out(4096);
    out.SetWriteMode(true);
    WriteGeometryStream(out, MakeQuadGeometry(4, -1, -1, 1, 1, 0xFF808080u), 9);
    b.Raw(std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + out.GetSize()));
    b.Int(-1).Int(-1);
  }
  return b;
}

struct DELTA {
  float dx, dy, dz;
  int32_t vertex;
};

// A block: reference kind, then per target and geometry its deltas.
std::vector<uint8_t> Block(int32_t referenceKind, const std::vector<std::vector<std::vector<DELTA>>>& targets,
                           bool trailing) {
  // The block stores the number of targets but not of geometries, so each target must list every
  // geometry of the mesh, an empty one as a count of 0. A missing list would shift everything read
  // after it. The key of version 5 is not part of the block; callers put it in front.
  BYTES b;
  b.Int(referenceKind).Int(int32_t(targets.size()));
  for (const auto& target : targets)
    for (const auto& geometry : target) {
      b.Int(int32_t(geometry.size()));
      for (const DELTA& d : geometry) {
        // The three 9s only fill the record: the tests check offsets and vertex numbers, never
        // these. The extra integer belongs to versions 3 and 5; version 2 records end with the
        // vertex.
        b.Float(d.dx).Float(d.dy).Float(d.dz).Float(9).Float(9).Float(9).Int(d.vertex);
        if (trailing) b.Int(-7);
      }
    }
  return b;
}

class BlendShapeTest : public AnimationTest {
 protected:
  void SetUp() override {
    AnimationTest::SetUp();
    for (KCOM::COMMUNICATOR_DESCRIPTOR* d : {MESH::GetClassDescriptor(), BLEND_SHAPE::GetClassDescriptor()}) {
      d->Init();
      KCOM::SetClassIdTableEntry(d);
    }
  }
  void TearDown() override {
    // Held objects and the handles of these two classes go before the base class tears down its
    // own descriptors. Release is disabled meanwhile, as in the base's own teardown.
    SetComInstanceReleaseDisabled(true);
    m_held.clear();
    for (KCOM::COMMUNICATOR_DESCRIPTOR* d : {MESH::GetClassDescriptor(), BLEND_SHAPE::GetClassDescriptor()}) {
      DropClassHandles(d);
      KCOM::ClearClassIdTableEntry(d);
    }
    SetComInstanceReleaseDisabled(false);
    AnimationTest::TearDown();
  }
  // A blend shape of two quads, on a node of its own.
  BLEND_SHAPE* NewShape(NODE** nodeOut = nullptr) {
    COM_INSTANCE reference = New(BLEND_SHAPE::GetClassDescriptor());
    auto* shape = dynamic_cast<BLEND_SHAPE*>(reference.GetCommunicator(0));
    // Two quads of four vertices: blocks read into this shape need two geometry lists per target
    // and vertex numbers from 0 to 3.
    EXPECT_TRUE(ReadFromBytes(QuadInfo(2), [&](KCORE::IO_STREAM& s) { return shape->ReadInfo(s, 4); }));
    EXPECT_TRUE(ReadFromBytes(QuadData(2), [&](KCORE::IO_STREAM& s) { return shape->ReadData(s, 9); }));
    if (nodeOut != nullptr) {
      *nodeOut = NewNode();
      (*nodeOut)->SetEntityReference(reference);
    }
    return shape;
  }
  // The shape's geometries must have been read already: the block relies on their count, and
  // vertex numbers are checked against their sizes.
  static bool Read(BLEND_SHAPE& shape, int32_t version, const std::vector<uint8_t>& body) {
    return ReadFromBytes(body, [&](KCORE::IO_STREAM& s) { return shape.ReadBlendShape(s, version); });
  }
  // The node's controller with the given weights.
  static BLEND_SHAPE_CONTROLLER* Weights(NODE* node, std::initializer_list<float> weights) {
    // The first call creates a controller sized to its list and hands it to the node; later calls
    // reuse it. The weights are written without a bounds check, so a later list must not be longer
    // than the first. A shorter one leaves the remaining weights as they were.
    auto* controller = dynamic_cast<BLEND_SHAPE_CONTROLLER*>(node->GetController());
    if (controller == nullptr) {
      controller = new BLEND_SHAPE_CONTROLLER(int32_t(weights.size()));
      node->SetEntityController(controller);
    }
    int32_t i = 0;
    for (float w : weights) controller->GetWeights()[i++] = w;
    return controller;
  }
  static void Draw(BLEND_SHAPE& shape, NODE* node, int32_t geometry) {
    // The shape gets no controller directly; it reaches the weights through the node stored in
    // these parameters.
    DISPLAY_PARAMETERS parameters;
    parameters.SetPointer(DISPLAY_PARAMETERS::WORD_CURRENT_NODE, node);
    shape.PrepareGeometry(&parameters, geometry);
  }
  // The second positions hold the deformed vertices, while the first ones, read by Base, stay as
  // loaded and serve as the reference for the expected offsets.
  static VECTOR Working(BLEND_SHAPE& shape, int32_t geometry, int32_t vertex) {
    return shape.GetGeometry(geometry)->GetSecondPositions(0)[vertex];
  }
  static VECTOR Base(BLEND_SHAPE& shape, int32_t geometry, int32_t vertex) {
    return shape.GetGeometry(geometry)->GetPositions(0)[vertex];
  }
};

TEST_F(BlendShapeTest, ChunkVersionsReadTheirKeysAndBlocks) {
  // Kind 3 keeps only deltas above 0.05, and carries dropped steps.
  const std::vector<std::vector<std::vector<DELTA>>> steps = {{{{0.01f, 0, 0, 1}, {1, 0, 0, 1}}, {}}};
  // With reference kind 2 a record's vertex is a step from the previous one: 1, then 1 + 1 = 2.
  // Version 2 keeps both records. Version 3 drops the 0.01 delta but still counts its step, so its
  // single record names vertex 2. With kind 0 the vertex is taken as it stands, so version 5 keeps
  // one record for vertex 1.
  struct CASE {
    const char* name;
    int32_t version;
    std::vector<uint8_t> body;
    bool read;
    int32_t key;
    int32_t targets;
    int32_t kept;  // records of target 0, geometry 0
    int32_t vertex;
  } cases[] = {
      {"v2 keeps the constructor's key", 2, Block(2, steps, false), true, 0, 1, 2, 2},
      {"v3 has key 0", 3, Block(2, steps, true), true, 0, 1, 1, 2},
      {"v5 reads its key", 5, BYTES().Int(4).Raw(Block(0, steps, true)), true, 4, 1, 1, 1},
      {"v4 is obsolete", 4, Block(2, steps, true), false, 0, 0, 0, -1},
      {"v5 cut before its key", 5, BYTES().Byte(1), false, 0, 0, 0, -1},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    BLEND_SHAPE* shape = NewShape();
    // The 9 shows that reading version 3 sets the key back to 0 instead of leaving the earlier
    // one.
    shape->SetKey(c.version == 3 ? 9 : 0);
    EXPECT_EQ(Read(*shape, c.version, c.body), c.read);
    EXPECT_EQ(shape->GetBlendShapeKey(), c.key);
    EXPECT_EQ(shape->GetTargetCount(), c.targets);
    EXPECT_EQ(shape->GetWeights().size(), size_t(c.targets));
    // A refused chunk leaves the shape without targets, weights or data, so there are no records
    // to look at.
    if (!c.read) {
      EXPECT_EQ(shape->GetBlendData(), nullptr);
      continue;
    }
    ASSERT_EQ(shape->GetBlendData()->GetCount(0, 0), c.kept);
    EXPECT_EQ(shape->GetBlendData()->GetRecords(0, 0)[c.kept - 1].reference, c.vertex);
    for (float w : shape->GetWeights()) EXPECT_EQ(w, 0.0f);
  }
}

TEST_F(BlendShapeTest, TargetsFollowTheControllerOncePerFrame) {
  NODE* node = nullptr;
  BLEND_SHAPE* shape = NewShape(&node);
  // Target 0 moves vertex 1 of geometry 0 up by 2 and vertex 3 of geometry
  // 1 by 1 along x; target 1 moves vertex 1 of geometry 0 along z; target 2
  // names vertex 40 of a four-vertex quad (dropped).
  ASSERT_TRUE(Read(*shape, 5,
                   BYTES().Int(0).Raw(Block(0,
                                            {{{{0, 2, 0, 1}}, {{1, 0, 0, 3}}},
                                             {{{0, 0, 4, 1}}, {}},
                                             {{{5, 5, 5, 40}}, {}}},
                                            true))));
  // The out-of-range record is gone but its target stays, so the controller's weights still line
  // up with three targets.
  EXPECT_EQ(shape->GetBlendData()->GetCount(2, 0), 0);
  const VECTOR base = Base(*shape, 0, 1);
  const VECTOR base3 = Base(*shape, 1, 3);

  // Without a controller nothing is deformed.
  Draw(*shape, node, 0);
  EXPECT_EQ(shape->GetGeometry(0)->GetFlags() & BLEND_SHAPE::GEOMETRY_BLENDED, 0u);

  Weights(node, {0.5f, -0.25f, 3.0f});
  Draw(*shape, node, 0);
  // Up: 0.5 * 2 = 1. Along z: -0.25 * 4 = -1. The weight of 3 adds nothing, since target 2 lost
  // its only record.
  EXPECT_FLOAT_EQ(Working(*shape, 0, 1).y, base.y + 1.0f);
  EXPECT_FLOAT_EQ(Working(*shape, 0, 1).z, base.z - 1.0f) << "a negative weight subtracts";
  EXPECT_EQ(shape->GetWeights(), (std::vector<float>{0.5f, -0.25f, 3.0f}));
  // Drawn again in the frame with other weights: deformed once.
  Weights(node, {0.0f, 1.0f, 0.0f});
  Draw(*shape, node, 0);
  EXPECT_FLOAT_EQ(Working(*shape, 0, 1).y, base.y + 1.0f);
  // The frame's reset re-arms it; a zero weight is skipped.
  shape->ResetFrame();
  Draw(*shape, node, 0);
  // The deformation starts again from the base positions: had it been added to the previous
  // result, y would still be 1 too high and z would be 3 above the base instead of 4.
  EXPECT_FLOAT_EQ(Working(*shape, 0, 1).y, base.y);
  EXPECT_FLOAT_EQ(Working(*shape, 0, 1).z, base.z + 4.0f);

  // All geometries in one go, once until the reset.
  shape->ResetFrame();
  Weights(node, {2.0f, 0.0f, 0.0f});
  DISPLAY_PARAMETERS parameters;
  parameters.SetPointer(DISPLAY_PARAMETERS::WORD_CURRENT_NODE, node);
  shape->PrepareGeometries(&parameters);
  EXPECT_TRUE(shape->IsAppliedOnce());
  EXPECT_FLOAT_EQ(Working(*shape, 1, 3).x, base3.x + 2.0f);
  Weights(node, {5.0f, 0.0f, 0.0f});
  shape->PrepareGeometries(&parameters);
  // Still 2 * 1 from the first call; the weight of 5 would give 5, but it has to wait for the next
  // reset.
  EXPECT_FLOAT_EQ(Working(*shape, 1, 3).x, base3.x + 2.0f);

  // A geometry reference takes the controller's weights and the data.
  KCORE::GEOMETRY_REF reference;
  shape->AdjustGeometryRef(&parameters, reference);
  // The reference shares the shape's data rather than a copy, so it must not be used after the
  // shape is gone.
  EXPECT_EQ(reference._pBlendShapeData, shape->GetBlendData());
  EXPECT_EQ(reference._nBlendShapeCount, 3);
}

TEST_F(BlendShapeTest, ControllerWeightsAreTakenUpToTheSmallerCount) {
  NODE* node = nullptr;
  BLEND_SHAPE* shape = NewShape(&node);
  ASSERT_TRUE(Read(*shape, 5, BYTES().Int(0).Raw(Block(0, {{{{0, 1, 0, 0}}, {}}, {{}, {}}}, true))));
  Weights(node, {0.5f});
  Draw(*shape, node, 0);
  EXPECT_EQ(shape->GetWeights(), (std::vector<float>{0.5f, 0.0f}));
  // The one-weight controller is taken off first; the wider one then brings weights 1 to 5, of
  // which the two targets take 1 and 2.
  node->SetEntityController(nullptr);
  auto* wide = new BLEND_SHAPE_CONTROLLER(5);
  for (int32_t i = 0; i < 5; ++i) wide->GetWeights()[i] = float(i + 1);
  node->SetEntityController(wide);
  // Without the reset geometry 0 would count as deformed in this frame and the new weights would
  // not be applied to it.
  shape->ResetFrame();
  Draw(*shape, node, 0);
  EXPECT_EQ(shape->GetWeights(), (std::vector<float>{1.0f, 2.0f}));
}

TEST_F(BlendShapeTest, AShapeFreedWhileListedLeavesTheFrameResetList) {
  // Listed as its node's zone and its skeleton list it, then freed without
  // being let go (its databank unloaded, its node's entity replaced): the
  // next frame's reset must not reach it.
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstance();
  NODE* node = nullptr;
  BLEND_SHAPE* kept = NewShape(&node);
  ASSERT_TRUE(Read(*kept, 5, BYTES().Int(0).Raw(Block(0, {{{{0, 1, 0, 0}}, {}}}, true))));
  // Created directly instead of through the fixture's New, so that this variable holds the last
  // reference and clearing it below destroys the shape.
  COM_INSTANCE freed(BLEND_SHAPE::GetClassDescriptor()->CreateInstance());
  ASSERT_NE(freed.GetCommunicator(0), nullptr);
  // The list keeps untyped pointers, so adding, comparing and removing must all go through the
  // same base class: a pointer to another base of the shape may have a different address.
  display->AddBlendShape(static_cast<KCOM::COMMUNICATOR*>(kept));
  display->AddBlendShape(freed.GetCommunicator(0));
  ASSERT_EQ(display->GetBlendShapes().size(), 2u);
  Weights(node, {1.0f});
  DISPLAY_PARAMETERS parameters;
  parameters.SetPointer(DISPLAY_PARAMETERS::WORD_CURRENT_NODE, node);
  kept->PrepareGeometries(&parameters);
  ASSERT_TRUE(kept->IsAppliedOnce());

  freed = COM_INSTANCE();
  EXPECT_EQ(display->GetBlendShapes(), (std::vector<void*>{static_cast<KCOM::COMMUNICATOR*>(kept)}));
  display->Display();
  EXPECT_FALSE(kept->IsAppliedOnce()) << "the shape still listed starts its frame without blend";

  // The display manager is shared, so the shape is taken off its list before the fixture destroys
  // it.
  display->RemoveBlendShape(static_cast<KCOM::COMMUNICATOR*>(kept));
}

TEST_F(BlendShapeTest, SkinsFindBlendShapesByKeyAndControllersFollowTheirTargets) {
  // The fixture sets up meshes and blend shapes but not skins, so this test initialises that class
  // and drops its handles itself at the end.
  M3D::SKIN::GetDescriptor()->Init();
  COM_INSTANCE shapeReference = New(BLEND_SHAPE::GetClassDescriptor());
  auto* shape = dynamic_cast<BLEND_SHAPE*>(shapeReference.GetCommunicator(0));
  ASSERT_TRUE(ReadFromBytes(QuadInfo(1), [&](KCORE::IO_STREAM& s) { return shape->ReadInfo(s, 4); }));
  ASSERT_TRUE(ReadFromBytes(QuadData(1), [&](KCORE::IO_STREAM& s) { return shape->ReadData(s, 9); }));
  // Key 1 with three targets, each listing the single quad without deltas: the target count alone
  // matters here.
  ASSERT_TRUE(Read(*shape, 5, BYTES().Int(1).Raw(Block(0, {{{}}, {{}}, {{}}}, true))));
  COM_INSTANCE skinReference = New(M3D::SKIN::GetDescriptor());
  auto* skin = dynamic_cast<M3D::SKIN*>(skinReference.GetCommunicator(0));
  auto* item = new M3D::SKIN_CLUSTER();
  item->kind = M3D::SKIN_CLUSTER::KIND_BLEND_SHAPE;
  item->mesh = shapeReference;
  skin->AppendItem(item);
  EXPECT_EQ(item->GetSkinMesh(), static_cast<M3D::SKIN_MESH*>(shape)) << "a real mesh answers what skins ask";
  EXPECT_TRUE(skin->HasBlendShapeItem());

  M3D::SKELETON skeleton(M3D::SKELETON::GetClassDescriptor(), nullptr);
  skeleton.SetSkinReference(skinReference);
  EXPECT_EQ(skeleton.FindBlendShapeWithKey(1), static_cast<M3D::BLEND_SHAPE_ENTITY*>(shape));
  // The only shape has key 1, so the search already ends at the missing key 0 and never reaches
  // it.
  EXPECT_EQ(skeleton.FindBlendShape(0), nullptr) << "keys are searched from 0 to the first gap";
  // The controller factory gives a plain node carrying the skeleton a
  // controller of the blend shape's target count.
  NODE* node = NewNode();
  node->SetEntityReference(New(M3D::SKELETON::GetClassDescriptor()));
  dynamic_cast<M3D::SKELETON*>(node->GetEntity())->SetSkinReference(skinReference);
  BLEND_SHAPE_CONTROLLER* controller = M3D::ENTITY_CONTROLLER_FACTORY::GetInstance()->EnsureBlendShapeController(1, node);
  ASSERT_NE(controller, nullptr);
  EXPECT_EQ(controller->GetTargetCount(), 3);
  // Both skeletons let go of the skin before the handles of its class are dropped, so neither
  // still refers to it afterwards.
  dynamic_cast<M3D::SKELETON*>(node->GetEntity())->SetSkinReference(COM_INSTANCE());
  skeleton.SetSkinReference(COM_INSTANCE());
  DropClassHandles(M3D::SKIN::GetDescriptor());
}

using BlendShapeImageTest = DATABANK_FIXTURE<BlendShapeTest>;

TEST_F(BlendShapeImageTest, BlendShapesRoundTripThroughADatabank) {
  DATABANK_WRITER writer;
  {
    // The shape lives only in this scope and is destroyed before the bank is stored, so AddObject
    // must take all it needs from it at once.
    BLEND_SHAPE shape(BLEND_SHAPE::GetClassDescriptor(), nullptr);
    ASSERT_TRUE(ReadFromBytes(QuadInfo(2), [&](KCORE::IO_STREAM& s) { return shape.ReadInfo(s, 4); }));
    ASSERT_TRUE(ReadFromBytes(QuadData(2), [&](KCORE::IO_STREAM& s) { return shape.ReadData(s, 9); }));
    ASSERT_TRUE(Read(shape, 5,
                     BYTES().Int(6).Raw(Block(0, {{{{0, 2, 0, 1}, {0, 0, 1, 3}}, {{1, 0, 0, 2}}}, {{}, {{0, 3, 0, 0}}}},
                                              true))));
    ASSERT_GE(writer.AddObject(BLEND_SHAPE::CLASS_ID, 950, &shape), 0);
  }
  COM_INSTANCE held(Handle(BLEND_SHAPE::CLASS_ID, 950));
  writer.StoreIn(*m_database, 2);
  COM_INSTANCE bank(COM_ID(DATABANK_WRITER::DATA_BANK_CLASS, 2));
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  auto* shape = Live<BLEND_SHAPE>(BLEND_SHAPE::CLASS_ID, 950);
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->GetBlendShapeKey(), 6);
  ASSERT_EQ(shape->GetTargetCount(), 2);
  EXPECT_EQ(shape->GetWeights().size(), 2u);
  const KCORE::BLEND_SHAPE_DATAS* data = shape->GetBlendData();
  // The counts differ per target and geometry, 2 and 1 for the first target, 0 and 1 for the
  // second, so mixed-up lists would show.
  ASSERT_EQ(data->GetCount(0, 0), 2);
  EXPECT_EQ(data->GetRecords(0, 0)[1].reference, 3);
  EXPECT_FLOAT_EQ(data->GetRecords(0, 0)[1].offset.z, 1.0f);
  EXPECT_EQ(data->GetCount(0, 1), 1);
  EXPECT_EQ(data->GetCount(1, 0), 0);
  EXPECT_FLOAT_EQ(data->GetRecords(1, 1)[0].offset.y, 3.0f);
  EXPECT_EQ(shape->GetGeometryCount(), 2);
  const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, BLEND_SHAPE::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  // A blend shape's image is a mesh image with 16 bytes added; changing the stored fields means
  // changing this sum too.
  EXPECT_EQ(layout->GetImageSize(), MESH::IMAGE_SIZE + 16);
}

}  // namespace
}  // namespace VYN::TEST
