// Scene-graph objects from their stored forms: the "NODE    ", "ZONE    "
// and "NDMAPPER" chunks read through the object database, and the stored
// images of nodes, zones, scene graphs and node mappers written by the
// databank writer and bound again.
#include <cstring>

#include "3DEngine/Tests/SceneTestSupport.h"
#include "KernelCom/Sources/Catalog/Catalog.h"
#include "KernelCom/Sources/DataBank/DataBank.h"
#include "KernelCom/Sources/DataBank/DataBankIdx.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCom/Sources/ComBasis/ComId.h"
#include "KernelCom/Sources/DataBank/DataBankRaw.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"

namespace VYN::TEST {
namespace {

using NodeChunkTest = SceneTest;

// NodeChunk takes the flags, the local and global matrices, the father's class and object id, then
// the entity's class and object id. The two nodes store the same matrices and differ in bit 0x2
// and in their references, so each check isolates one rule. Stored 0x102 comes back as 0x102 | 0x8
// = 0x10A.
TEST_F(NodeChunkTest, FlagsMatricesAndReferencesAreRead) {
  m_database->AddObject(NODE::CLASS_ID, 1,
                        NodeChunk(0x102, Translation(1, 0, 0), Translation(9, 9, 9), -1, -1, 2009, 50));
  // The entity's record has an empty body, because the test looks only at the class id held by
  // node 1's reference and never at the entity's content.
  m_database->AddObject(2009, 50, std::vector<uint8_t>());
  // Only the father's class is negative here; its object id 7 is valid. One negative half is
  // enough for the whole reference to read as null.
  m_database->AddObject(NODE::CLASS_ID, 2,
                        NodeChunk(0x100, Translation(1, 0, 0), Translation(9, 9, 9), -1, 7, -1, -1));
  COM_INSTANCE first(NODE::CLASS_ID, 1);
  NODE* a = NODE::From(first);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->GetFlags(), 0x10Au) << "0x8 is always set after loading";
  EXPECT_EQ(a->GetEntityClassId(), 2009);
  ExpectMatrixNear(a->GetGlobalMatrix(), Translation(9, 9, 9), 1e-4f, "with 0x2 stored the global matrix is used");

  COM_INSTANCE second(NODE::CLASS_ID, 2);
  NODE* b = NODE::From(second);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(b->GetFatherReference().IsNull()) << "a negative id is no reference";
  ExpectMatrixNear(b->GetGlobalMatrix(), Translation(1, 0, 0), 1e-4f, "without 0x2 it is recomputed");
  // The local references end with this body; the copies in m_held keep both nodes referenced until
  // the fixture lets go of them.
  m_held.push_back(first);
  m_held.push_back(second);
}

TEST_F(NodeChunkTest, CutChunkLeavesTheDefaults) {
  std::vector<uint8_t> chunk = NodeChunk(0x2, Translation(1, 0, 0), Translation(9, 9, 9), -1, -1, -1, -1);
  // Eight bytes in all: the flags word and the first float of the local matrix. The reader
  // therefore runs out of data in the middle of a field, after a flags value it could already have
  // taken.
  BYTES cut;
  cut.Int(0x2).Float(1.0f);
  m_database->AddObject(NODE::CLASS_ID, 3, OBJECT_DATA().Chunk("NODE    ", 1, cut));
  COM_INSTANCE node(NODE::CLASS_ID, 3);
  NODE* n = NODE::From(node);
  ASSERT_NE(n, nullptr);
  // The expected value is built from the node's own constants and not from the 0x2 in the cut
  // chunk. Together with the identity matrix below, it shows that a short chunk is dropped as a
  // whole and not applied up to the cut.
  EXPECT_EQ(n->GetFlags(), NODE::INITIAL_FLAGS | NODE::FLAG_BUILT);
  ExpectMatrixNear(n->GetLocalMatrix(), MATRIX::IDENTITY);
  m_held.push_back(node);
}

TEST_F(NodeChunkTest, SceneLoadedFatherLastIsAdoptedFromItsCatalogue) {
  // The child names its father (node 10), which is read after it.
  m_database->AddObject(NODE::CLASS_ID, 11,
                        NodeChunk(0x0, Translation(0, 1, 0), MATRIX::IDENTITY, NODE::CLASS_ID, 10, -1, -1));
  m_database->AddObject(NODE::CLASS_ID, 10, NodeChunk(0x0, Translation(5, 0, 0), MATRIX::IDENTITY, -1, -1, -1, -1));
  COM_INSTANCE child(NODE::CLASS_ID, 11);
  NODE* c = NODE::From(child);
  ASSERT_NE(c, nullptr);
  // Reading the child does not pull in node 10, although its record is already in the database.
  // The reference stays null, so a later step has to make the link.
  EXPECT_TRUE(c->GetFatherReference().IsNull()) << "a father not yet in memory is not waited for";

  COM_INSTANCE father(NODE::CLASS_ID, 10);
  NODE* f = NODE::From(father);
  ASSERT_NE(f, nullptr);
  // Reading the father does not make the link either: nothing looks for children that were read
  // earlier. Only the AdoptOrphanNodes call below joins the two.
  EXPECT_EQ(f->GetChildCount(), 0);

  // The catalogue is used through its container interface. Both nodes have to be in it before the
  // adoption, since it is the only thing handed to AdoptOrphanNodes.
  COM_INSTANCE catalog(KCOM::GetCatalogDescriptor()->CreateInstance());
  auto* container = dynamic_cast<KCOM::COMMUNICATOR_CONTAINER*>(catalog.GetCommunicatorConst());
  container->AddChild(child.GetHandle(), true);
  container->AddChild(father.GetHandle(), true);
  f->AdoptOrphanNodes(catalog);
  EXPECT_EQ(c->GetFatherNode(), f);
  // The father's translation (5, 0, 0) and the child's own (0, 1, 0) add up to (5, 1, 0), so
  // adoption also brings the child's global matrix up to date.
  ExpectMatrixNear(c->GetGlobalMatrix(), Translation(5, 1, 0));
  // The children are taken out by hand, so the catalogue no longer refers to either node when its
  // own reference ends with this body.
  container->EraseChildren(0, container->GetChildCount());
  m_held.push_back(child);
  m_held.push_back(father);
}

// This is the reverse order of the previous test: the father is in memory when the child is read,
// so reading alone links them and no adoption call is needed.
TEST_F(NodeChunkTest, ChildReadAfterItsFatherIsAttachedAndRegistered) {
  m_database->AddObject(NODE::CLASS_ID, 20, NodeChunk(0x0, MATRIX::IDENTITY, MATRIX::IDENTITY, -1, -1, 2010, 21));
  // 105 zero bytes are exactly a version 3 zone body: 16 + 16 for the two ambients, 24 for the
  // box, 16 for the sphere, 1 for the fog byte, 16 for near, far and two integers, and 16 for the
  // fog colour. A shorter body would count as cut.
  m_database->AddObject(2010, 21, OBJECT_DATA().Chunk("ZONE    ", 3, BYTES().Raw(std::vector<uint8_t>(105, 0))));
  m_database->AddObject(NODE::CLASS_ID, 22,
                        NodeChunk(0x0, MATRIX::IDENTITY, MATRIX::IDENTITY, NODE::CLASS_ID, 20, 2017, 23));
  m_database->AddObject(2017, 23, std::vector<uint8_t>());
  COM_INSTANCE zoneNode(NODE::CLASS_ID, 20);
  NODE* z = NODE::From(zoneNode);
  ASSERT_NE(z, nullptr);
  // The zone entity is loaded before the trigger node is read, so the father already has a live
  // zone when the child attaches itself.
  z->GetEntity();
  COM_INSTANCE trigger(NODE::CLASS_ID, 22);
  NODE* t = NODE::From(trigger);
  ASSERT_NE(t, nullptr);
  t->GetEntity();
  EXPECT_EQ(t->GetFatherNode(), z);
  EXPECT_EQ(z->GetChildCount(), 1);
  // Registration ran before the trigger's entity was loaded; it joins once
  // re-registered with both loaded.
  t->RegisterInZone();
  // Being a child and being listed in the zone are separate states: the father link was there two
  // checks earlier, while the trigger list is filled by the registration call, which needs the
  // entity to know the list.
  EXPECT_TRUE(ZoneOf(z)->Contains(ZONE::TRIGGERS, t));
  m_held.push_back(zoneNode);
  m_held.push_back(trigger);
}

// ---- zone chunk ----

BYTES ZoneBody(int32_t version, uint8_t fog) {
  // The body is 89 bytes long in version 2 and 105 in version 3, the difference being the 16 bytes
  // of static ambient. The version number is not part of the body; the caller gives it to Chunk
  // and must pass the same one here.
  BYTES b;
  b.Float(0.8f).Float(0.4f).Float(0.6f).Float(1.0f);           // dynamic ambient A R G B
  if (version >= 3) b.Float(0.5f).Float(0.1f).Float(0.2f).Float(0.3f);  // static ambient
  // Minimum and maximum alternate axis by axis, so the box spans x -1 to 1, y -2 to 2 and z -3 to
  // 3. Reading it as two corners would give a different box.
  b.Float(-1).Float(1).Float(-2).Float(2).Float(-3).Float(3);  // box: min, max per axis
  b.Float(0).Float(0).Float(0).Float(4);                       // sphere
  b.Byte(fog).Float(2.0f).Float(200.0f).Int(7).Int(8);
  // The values are chosen for the packing check: 0.5 shows the truncation and 2.0 the clamp.
  b.Float(1.0f).Float(1.0f).Float(0.5f).Float(2.0f);           // fog colour A R G B
  return b;
}

using ZoneChunkTest = SceneTest;

TEST_F(ZoneChunkTest, VersionsTwoAndThree) {
  m_database->AddObject(ZONE::CLASS_ID, 30, OBJECT_DATA().Chunk("ZONE    ", 3, ZoneBody(3, 1)));
  m_database->AddObject(ZONE::CLASS_ID, 31, OBJECT_DATA().Chunk("ZONE    ", 2, ZoneBody(2, 1)));
  COM_INSTANCE three(ZONE::CLASS_ID, 30);
  COM_INSTANCE two(ZONE::CLASS_ID, 31);
  auto* z3 = dynamic_cast<ZONE*>(three.GetCommunicatorConst());
  auto* z2 = dynamic_cast<ZONE*>(two.GetCommunicatorConst());
  ASSERT_NE(z3, nullptr);
  ASSERT_NE(z2, nullptr);
  EXPECT_FLOAT_EQ(z3->GetDynamicAmbient().a, 0.8f);
  EXPECT_FLOAT_EQ(z3->GetDynamicAmbient().r, 0.4f);
  EXPECT_FLOAT_EQ(z3->GetStaticAmbient().b, 0.3f);
  EXPECT_TRUE(z3->IsFogEnabled());
  EXPECT_FLOAT_EQ(z3->GetFogNear(), 2.0f);
  EXPECT_FLOAT_EQ(z3->GetFogFar(), 200.0f);
  // Green 0.5 times 255 is 127.5, cut to 0x7F; blue 2.0 is clamped to 1 and gives 0xFF. Alpha and
  // red are 1.0, so the word is 0xFFFF7FFF.
  EXPECT_EQ(z3->GetFogColor(), 0xFFFF7FFFu) << "channels clamped, times 255, truncated";
  EXPECT_TRUE(z3->ContainsPosition(VECTOR(0.5f, 1.5f, -2.5f)));
  // Only y lies outside: 2.5 is past the maximum of 2, while x and z are at the centre.
  EXPECT_FALSE(z3->ContainsPosition(VECTOR(0, 2.5f, 0)));

  // Version 2 halves every channel of the dynamic ambient, alpha included.
  EXPECT_FLOAT_EQ(z2->GetDynamicAmbient().a, 0.4f);
  EXPECT_FLOAT_EQ(z2->GetDynamicAmbient().r, 0.2f);
  EXPECT_FLOAT_EQ(z2->GetDynamicAmbient().g, 0.3f);
  EXPECT_FLOAT_EQ(z2->GetDynamicAmbient().b, 0.5f);
  // A version 2 body has no static ambient, so its red stays 0 and does not take over the bytes of
  // the box that follow the dynamic ambient.
  EXPECT_FLOAT_EQ(z2->GetStaticAmbient().r, 0.0f);
  m_held.push_back(three);
  m_held.push_back(two);
}

TEST_F(ZoneChunkTest, FogByteOtherThanOneAndCutChunks) {
  m_database->AddObject(ZONE::CLASS_ID, 32, OBJECT_DATA().Chunk("ZONE    ", 3, ZoneBody(3, 2)));
  // The cut body holds the alpha and red of the dynamic ambient, both 1.0, and nothing more.
  BYTES cut;
  cut.Float(1.0f).Float(1.0f);
  m_database->AddObject(ZONE::CLASS_ID, 33, OBJECT_DATA().Chunk("ZONE    ", 3, cut));
  COM_INSTANCE byteTwo(ZONE::CLASS_ID, 32);
  COM_INSTANCE shortOne(ZONE::CLASS_ID, 33);
  auto* a = dynamic_cast<ZONE*>(byteTwo.GetCommunicatorConst());
  auto* b = dynamic_cast<ZONE*>(shortOne.GetCommunicatorConst());
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_FALSE(a->IsFogEnabled()) << "a bool byte is true only when it is 1";
  // Red was present in the cut data as 1.0, yet 0.5 is expected: even the fields that were
  // complete are not applied.
  EXPECT_FLOAT_EQ(b->GetDynamicAmbient().r, 0.5f) << "a cut chunk leaves the defaults";
  EXPECT_FLOAT_EQ(b->GetFogFar(), 10000.0f);
  m_held.push_back(byteTwo);
  m_held.push_back(shortOne);
}

// ---- node mapper chunk ----

using NodeMapperTest = SceneTest;

TEST_F(NodeMapperTest, MappingGivesEntitiesAndMovesNodesBetweenContainers) {
  m_database->AddObject(NODE::CLASS_ID, 45, NodeChunk(0x0, MATRIX::IDENTITY, MATRIX::IDENTITY, -1, -1, 2017, 46));
  m_database->AddObject(2017, 46, std::vector<uint8_t>());
  m_database->AddObject(2072, 47, std::vector<uint8_t>());
  NODE* zoneNode = NewZoneNode(-10, 10);
  COM_INSTANCE nodeRef(NODE::CLASS_ID, 45);
  m_held.push_back(nodeRef);
  NODE* node = NODE::From(nodeRef);
  ASSERT_NE(node, nullptr);
  // The entity is loaded before the node is attached, because its class decides which zone list
  // the node joins. The check on the trigger list below depends on this order.
  node->GetEntity();
  ASSERT_TRUE(zoneNode->AttachChild(nodeRef, false));
  ASSERT_TRUE(ZoneOf(zoneNode)->Contains(ZONE::TRIGGERS, node));
  COM_INSTANCE glow(2072, 47);
  m_held.push_back(glow);

  BYTES body;
  // A pair count comes first, then 16 bytes for each pair: node class and id, entity class and id.
  // The same pair is written twice, so mapping a node that already has the new entity must leave
  // one correct result.
  body.Int(3);
  body.Int(-1).Int(-1).Int(2072).Int(47);  // no node: skipped
  body.Int(NODE::CLASS_ID).Int(45).Int(2072).Int(47);
  body.Int(NODE::CLASS_ID).Int(45).Int(2072).Int(47);
  m_database->AddObject(M3D::NODE_MAPPER::CLASS_ID, 40, OBJECT_DATA().Chunk("NDMAPPER", 0, body));
  COM_INSTANCE mapper(M3D::NODE_MAPPER::CLASS_ID, 40);
  auto* m = dynamic_cast<M3D::NODE_MAPPER*>(mapper.GetCommunicatorConst());
  ASSERT_NE(m, nullptr);
  // The pair without a node still counts. It is skipped when the mapping is applied but keeps its
  // place in the list.
  EXPECT_EQ(m->GetPairCount(), 3);
  EXPECT_EQ(node->GetEntityReference(), glow);
  EXPECT_FALSE(ZoneOf(zoneNode)->Contains(ZONE::TRIGGERS, node)) << "left under its old entity";
  EXPECT_TRUE(ZoneOf(zoneNode)->Contains(ZONE::GLOWS, node));
  m_held.push_back(mapper);
}

// A pair takes 16 bytes. The last case announces a million pairs with only 8 bytes left, so not
// one fits and the count must come out as 0 instead of sizing the lists from the stored number.
TEST_F(NodeMapperTest, CountsAreBoundedByTheBytesLeft) {
  struct CASE {
    const char* name;
    int32_t id;
    BYTES body;
    int32_t pairs;
  } cases[] = {
      {"no pair", 41, BYTES().Int(0), 0},
      {"negative count", 42, BYTES().Int(-5), 0},
      {"count past the data", 43, BYTES().Int(1000000).Int(1).Int(2), 0},
  };
  // Each case has its own object id, so each mapper is read from its own record and not found in
  // memory from the case before.
  for (CASE& c : cases) {
    m_database->AddObject(M3D::NODE_MAPPER::CLASS_ID, c.id, OBJECT_DATA().Chunk("NDMAPPER", 0, c.body));
    COM_INSTANCE mapper(M3D::NODE_MAPPER::CLASS_ID, c.id);
    auto* m = dynamic_cast<M3D::NODE_MAPPER*>(mapper.GetCommunicatorConst());
    ASSERT_NE(m, nullptr) << c.name;
    EXPECT_EQ(m->GetPairCount(), c.pairs) << c.name;
    m_held.push_back(mapper);
  }
}

// ---- stored images ----

using SceneImageTest = DATABANK_FIXTURE<SceneTest>;

TEST_F(SceneImageTest, NodesZonesSceneGraphsAndMappersRoundTripThroughADatabank) {
  DATABANK_WRITER writer;
  m_database->AddObject(2017, 70, std::vector<uint8_t>());
  COM_INSTANCE trigger(2017, 70);
  COM_INSTANCE fatherRef(Handle(NODE::CLASS_ID, 71));
  {
    // The source objects live on the stack of this block and are gone when it ends. Whatever is
    // checked later can only come from the stored images.
    NODE father;
    father.SetLocalMatrix(Translation(1, 2, 3));
    ASSERT_GE(writer.AddObject(NODE::CLASS_ID, 71, &father), 0);

    NODE node;
    node.SetGlobalMatrix(Translation(7, 8, 9));
    node.SetLocalMatrix(Translation(4, 5, 6));
    node.SetFlags(0x10A);
    node.SetEntityReference(trigger);
    node.SetBoneIndex(2);
    // The father slot holds the father's packed id, as a loaded node would.
    ASSERT_GE(writer.AddObject(NODE::CLASS_ID, 72, &node), 0);
    // AddObject appends, so the object just written is the last one. Its index is needed to patch
    // a word inside its image.
    const int32_t nodeIndex = writer.GetObjectCount() - 1;
    uint8_t packed[4];
    KCOM::DATA_BANK_IMAGE::EncodeReference(fatherRef, packed);
    uint32_t fatherWord = 0;
    std::memcpy(&fatherWord, packed, 4);
    // The word at 160 is the father slot of a node image. The stack node has no father, so the
    // packed reference is put there by hand, copied byte for byte to keep the encoder's byte
    // order.
    writer.SetWord(nodeIndex, 160, fatherWord);

    ZONE zone(ZONE::GetClassDescriptor(), nullptr);
    zone.SetFogEnabled(true);
    zone.SetFogNear(3.0f);
    zone.SetFogFar(33.0f);
    zone.SetFogColor(0xFF102030u);
    zone.SetDynamicAmbient(COLOR_FLOAT(0.5f, 0.25f, 0.125f, 1.0f));
    zone.SetBox(KCORE::AABB(-1, -2, -3, 1, 2, 3));
    // The zone is stored with a node in its glow list, and the scene graph below with one in its
    // zone list. Without them, the checks for empty lists after binding would prove nothing.
    zone.AddGlowNode(&node);
    ASSERT_GE(writer.AddObject(ZONE::CLASS_ID, 73, &zone), 0);

    SCENE_GRAPH scene(SCENE_GRAPH::GetClassDescriptor(), nullptr);
    scene.SetFogFar(77.0f);
    scene.AddZoneNode(&node);
    ASSERT_GE(writer.AddObject(SCENE_GRAPH::CLASS_ID, 74, &scene), 0);

    M3D::NODE_MAPPER mapper(M3D::NODE_MAPPER::GetClassDescriptor(), nullptr);
    mapper.SetPairs({COM_INSTANCE(Handle(NODE::CLASS_ID, 72))}, {trigger});
    ASSERT_GE(writer.AddObject(M3D::NODE_MAPPER::CLASS_ID, 75, &mapper), 0);
  }
  // These references are made before the bank is loaded and cleared as the last step, so the bound
  // objects stay referenced during the checks. The father's id 71 is covered by fatherRef.
  COM_INSTANCE held[] = {COM_INSTANCE(Handle(NODE::CLASS_ID, 72)), COM_INSTANCE(Handle(ZONE::CLASS_ID, 73)),
                         COM_INSTANCE(Handle(SCENE_GRAPH::CLASS_ID, 74)),
                         COM_INSTANCE(Handle(M3D::NODE_MAPPER::CLASS_ID, 75))};
  writer.StoreIn(*m_database, 1);
  COM_INSTANCE bank(COM_ID(DATABANK_WRITER::DATA_BANK_CLASS, 1));
  // Getting the bank's object loads the databank stored under id 1 and binds its images; the Live
  // calls that follow find objects only after this.
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);

  NODE* father = Live<NODE>(NODE::CLASS_ID, 71);
  NODE* node = Live<NODE>(NODE::CLASS_ID, 72);
  ASSERT_NE(father, nullptr);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->GetFlags(), 0x10Au);
  ExpectMatrixNear(node->GetLocalMatrix(), Translation(4, 5, 6));
  // The stored matrix is read directly. One recomputed from the father (1, 2, 3) and the local
  // matrix (4, 5, 6) would be (5, 7, 9), so the check tells the two apart.
  ExpectMatrixNear(node->GetStoredGlobalMatrix(), Translation(7, 8, 9));
  EXPECT_EQ(node->GetBoneIndex(), 2);
  EXPECT_EQ(node->GetEntityReference().GetHandle(), trigger.GetHandle());
  EXPECT_EQ(node->GetChildCount(), 0) << "children are rebuilt empty";
  EXPECT_EQ(node->GetFatherReference().GetHandle(), father->GetHandle()) << "the packed id became a reference";
  ASSERT_EQ(father->GetChildCount(), 1) << "the node joined its father's children";
  EXPECT_EQ(father->GetChild(0), node);
  ExpectMatrixNear(father->GetLocalMatrix(), Translation(1, 2, 3));

  auto* zone = Live<ZONE>(ZONE::CLASS_ID, 73);
  ASSERT_NE(zone, nullptr);
  EXPECT_TRUE(zone->IsFogEnabled());
  EXPECT_FLOAT_EQ(zone->GetFogNear(), 3.0f);
  EXPECT_FLOAT_EQ(zone->GetFogFar(), 33.0f);
  EXPECT_EQ(zone->GetFogColor(), 0xFF102030u);
  // COLOR_FLOAT takes alpha, red, green, blue, so green is the third value, 0.125.
  EXPECT_FLOAT_EQ(zone->GetDynamicAmbient().g, 0.125f);
  EXPECT_TRUE(zone->ContainsPosition(VECTOR(0.5f, -1.5f, 2.5f)));
  EXPECT_FALSE(zone->ContainsPosition(VECTOR(0, 0, 4)));
  EXPECT_TRUE(zone->GetContainer(ZONE::GLOWS).empty()) << "containers come back empty";

  auto* scene = Live<SCENE_GRAPH>(SCENE_GRAPH::CLASS_ID, 74);
  ASSERT_NE(scene, nullptr);
  EXPECT_FLOAT_EQ(scene->GetFogFar(), 77.0f);
  EXPECT_TRUE(scene->GetZoneNodes().empty());

  auto* mapper = Live<M3D::NODE_MAPPER>(M3D::NODE_MAPPER::CLASS_ID, 75);
  ASSERT_NE(mapper, nullptr);
  ASSERT_EQ(mapper->GetPairCount(), 1);
  EXPECT_EQ(mapper->GetNode(0).GetHandle(), node->GetHandle());
  EXPECT_EQ(mapper->GetEntity(0).GetHandle(), trigger.GetHandle());
  for (COM_INSTANCE& reference : held) reference.Clear();
}

// A node bound before its father (later in the databank) joins the father's
// children when the father is bound; a node whose father never comes keeps
// its reference and joins nothing.
TEST_F(SceneImageTest, NodesJoinFathersBoundAfterThem) {
  DATABANK_WRITER writer;
  COM_INSTANCE fatherRef(Handle(NODE::CLASS_ID, 81));
  COM_INSTANCE absentRef(Handle(NODE::CLASS_ID, 89));
  // Writes a child node with default settings and patches the packed father reference into its
  // image, as in the test above. The father needs only a handle for that, not a live object.
  auto addChild = [&](int32_t id, const COM_INSTANCE& father) {
    NODE child;
    ASSERT_GE(writer.AddObject(NODE::CLASS_ID, id, &child), 0);
    uint8_t packed[4];
    KCOM::DATA_BANK_IMAGE::EncodeReference(father, packed);
    uint32_t word = 0;
    std::memcpy(&word, packed, 4);
    writer.SetWord(writer.GetObjectCount() - 1, 160, word);
  };
  addChild(82, fatherRef);
  addChild(83, fatherRef);
  addChild(84, absentRef);
  {
    NODE father;
    // The father is written last, after its children 82 and 83, so the children are bound while
    // their father does not exist yet.
    ASSERT_GE(writer.AddObject(NODE::CLASS_ID, 81, &father), 0);
  }
  writer.StoreIn(*m_database, 2);
  COM_INSTANCE bank(COM_ID(DATABANK_WRITER::DATA_BANK_CLASS, 2));
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);

  NODE* father = Live<NODE>(NODE::CLASS_ID, 81);
  NODE* first = Live<NODE>(NODE::CLASS_ID, 82);
  NODE* second = Live<NODE>(NODE::CLASS_ID, 83);
  NODE* orphan = Live<NODE>(NODE::CLASS_ID, 84);
  ASSERT_TRUE(father != nullptr && first != nullptr && second != nullptr && orphan != nullptr);
  ASSERT_EQ(father->GetChildCount(), 2);
  // The waiting children are joined in the order in which they were bound, 82 before 83.
  EXPECT_EQ(father->GetChild(0), first);
  EXPECT_EQ(father->GetChild(1), second);
  EXPECT_EQ(first->GetFatherNode(), father);
  EXPECT_EQ(second->GetFatherNode(), father);
  // No object 89 is ever stored. The reference keeps its handle, while GetFatherNode, which needs
  // a live object, gives null.
  EXPECT_EQ(orphan->GetFatherReference().GetHandle(), absentRef.GetHandle());
  EXPECT_EQ(orphan->GetFatherNode(), nullptr);
}

TEST_F(SceneImageTest, LayoutsAreRegisteredWithTheirSizes) {
  struct CASE {
    int32_t classId;
    uint32_t size;
  } cases[] = {{NODE::CLASS_ID, NODE::IMAGE_SIZE},
               {ZONE::CLASS_ID, ZONE::IMAGE_SIZE},
               {SCENE_GRAPH::CLASS_ID, SCENE_GRAPH::IMAGE_SIZE},
               {M3D::NODE_MAPPER::CLASS_ID, M3D::NODE_MAPPER::IMAGE_SIZE}};
  for (const CASE& c : cases) {
    // Layouts are looked up by family and class id. Each must be registered, and its size must
    // equal the IMAGE_SIZE constant of the class, or stored images and the class would disagree.
    const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, c.classId);
    ASSERT_NE(layout, nullptr) << c.classId;
    EXPECT_EQ(layout->GetImageSize(), c.size) << c.classId;
  }
}

}  // namespace
}  // namespace VYN::TEST
