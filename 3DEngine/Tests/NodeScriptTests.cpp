// The node's script methods 16 to 45 and the skeleton node's 46 to 54: the
// method table as data, and calls by number through the object model.
#include <cmath>
#include <cstring>
#include <memory>

#include "3DEngine/Tests/AnimationTestSupport.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComplexType/ComplexTypes.h"
#include "KernelCore/Sources/Math/Angle3D.h"
#include "KernelCore/Sources/Math/Quaternion.h"
#include "KernelCore/Sources/Tools/VynTypes.h"
#include "TestKit/Sources/ScriptMemoryBlock.h"

namespace VYN::TEST {
namespace {

using NodeScriptTest = AnimationTest;
using K = ZONE::CONTAINER_KIND;

// Copies the bits rather than converting the value: 1.0f becomes the word 0x3F800000. Argument
// words are integers, so a plain cast would pass 1 and the method would read a tiny float.
uint32_t FloatWord(float f) {
  uint32_t w;
  std::memcpy(&w, &f, 4);
  return w;
}

// A node travels in an argument word as its handle in 32-bit form, not as a NODE pointer; the word
// 0 stands for no node.
uint32_t NodeWord(NODE* node) { return P32<COM_HANDLE>(node->GetHandle()).Raw(); }

// Argument words live in the engine's memory, as script stacks do.
struct ARGS {
  // Eight words are allocated and zeroed whatever the list's length, so words left out read as 0.
  // The list may hold at most eight values, as the copy doesn't check; the longest argument list
  // in the method table is five.
  explicit ARGS(std::initializer_list<uint32_t> values) : words(new uint32_t[8]()) {
    int i = 0;
    for (uint32_t v : values) words[i++] = v;
  }
  std::unique_ptr<uint32_t[]> words;
};

// Rows are compared by position, so the table's order is pinned along with its contents: 16 to 54
// without a gap, 39 entries.
TEST_F(NodeScriptTest, MethodTableAsData) {
  struct ROW {
    int32_t number;
    // Counted in 32-bit words, not in parameters: a quaternion passed by value counts as 4, an
    // address or a handle as 1.
    int32_t words;
    KCOM::CLASS_DESCRIPTOR* type;
  };
  KCOM::CLASS_DESCRIPTOR* const P = GetPoint3DType();
  KCOM::CLASS_DESCRIPTOR* const V = GetVectorType();
  KCOM::CLASS_DESCRIPTOR* const Q = GetQuaternionType();
  const ROW rows[] = {{16, 1, nullptr}, {17, 1, nullptr}, {18, 1, nullptr}, {19, 1, nullptr}, {20, 1, nullptr},
                      {21, 1, nullptr}, {22, 1, nullptr}, {23, 0, nullptr}, {24, 0, P},       {25, 4, nullptr},
                      {26, 3, nullptr}, {27, 0, P},       {28, 4, nullptr}, {29, 3, nullptr}, {30, 0, V},
                      {31, 4, nullptr}, {32, 3, nullptr}, {33, 0, V},       {34, 4, nullptr}, {35, 3, nullptr},
                      {36, 4, nullptr}, {37, 0, ENTITY_ABC::GetClassDescriptor()},  {38, 1, nullptr},
                      {39, 3, nullptr}, {40, 0, Q},       {41, 4, nullptr}, {42, 4, nullptr}, {43, 1, nullptr},
                      {44, 1, nullptr}, {45, 1, nullptr}, {46, 1, P},       {47, 1, P},       {48, 1, P},
                      {49, 5, nullptr}, {50, 1, Q},       {51, 1, Q},       {52, 1, Q},       {53, 5, nullptr},
                      {54, 2, nullptr}};
  int32_t count = 0;
  const NODE::METHOD_ENTRY* table = NODE::GetMethodTable(count);
  // Stops the test on a mismatch, because the loop below indexes rows by the table's own count.
  ASSERT_EQ(count, static_cast<int32_t>(std::size(rows)));
  for (int32_t i = 0; i < count; ++i) {
    EXPECT_EQ(table[i].number, rows[i].number);
    EXPECT_EQ(table[i].argumentWords, rows[i].words) << rows[i].number;
    // The table holds a function that returns the descriptor, or null for a method without a
    // result, so it must be tested before it is called.
    EXPECT_EQ(table[i].resultType != nullptr ? table[i].resultType() : nullptr, rows[i].type) << rows[i].number;
    // The table is shared by both classes. Entries above LAST_METHOD must have no callback on the
    // plain node, while the skeleton node answers to every entry.
    const bool onNode = rows[i].number <= NODE::LAST_METHOD;
    EXPECT_EQ(NODE::GetClassDescriptor()->GetMethodCallback(rows[i].number) != nullptr, onNode) << rows[i].number;
    EXPECT_NE(M3D::SKL_NODE::GetClassDescriptor()->GetMethodCallback(rows[i].number), nullptr) << rows[i].number;
  }
  for (int32_t beyond : {55, 56})
    EXPECT_EQ(M3D::SKL_NODE::GetClassDescriptor()->GetMethodCallback(beyond), nullptr) << beyond;
}

TEST_F(NodeScriptTest, PositionsAnglesAndRotationsByNumber) {
  NODE* a = NewNode();
  NODE* b = NewNode();
  COM_INSTANCE ra = Ref(a), rb = Ref(b);
  ARGS xyz({FloatWord(1), FloatWord(2), FloatWord(3)});
  ra.CallMethod(26, xyz.words.get(), nullptr);
  rb.CallMethod(29, xyz.words.get(), nullptr);
  float position[4] = {0, 0, 0, 0};
  ra.CallMethod(24, nullptr, position);
  EXPECT_FLOAT_EQ(position[0], 1.0f);
  EXPECT_FLOAT_EQ(position[2], 3.0f);
  // Neither node has a father, so the two setters given the same three words must lead to the same
  // global matrix.
  ExpectMatrixNear(a->GetGlobalMatrix(), b->GetGlobalMatrix(), 1e-6f, "26 and 29");

  // Method 28 takes four words where 29 takes three; the fourth is passed as 0 here.
  ARGS byValue({FloatWord(4), FloatWord(5), FloatWord(6), 0});
  ra.CallMethod(28, byValue.words.get(), nullptr);
  ra.CallMethod(27, nullptr, position);
  EXPECT_FLOAT_EQ(position[1], 5.0f);

  // 36 with the identity leaves an identity rotation; with q, 33 reads q's angles.
  ARGS identity({FloatWord(0), FloatWord(0), FloatWord(0), FloatWord(1)});
  ra.CallMethod(36, identity.words.get(), nullptr);
  QUATERNION read;
  a->GetLocalMatrix().GetQuaternion(read);
  // A quaternion and its negative describe the same rotation, so w may come back as 1 or -1.
  EXPECT_NEAR(std::fabs(read.w), 1.0f, 1e-5f);
  QUATERNION q;
  // Half a radian about Y gives q = (0, sin 0.25, 0, cos 0.25), about (0, 0.247, 0, 0.969).
  q.SetAxisAngle(VECTOR(0, 1, 0), 0.5f);
  ARGS turned({FloatWord(q.x), FloatWord(q.y), FloatWord(q.z), FloatWord(q.w)});
  ra.CallMethod(36, turned.words.get(), nullptr);
  float angles[4] = {0, 0, 0, 0};
  ra.CallMethod(33, nullptr, angles);
  // The wanted angles come from a separate matrix, not from the node. The check against 0.5
  // further down keeps both sides from being wrong in the same way.
  MATRIX expected = MATRIX::IDENTITY;
  expected.SetRotation(q);
  ANGLE3D want;
  expected.GetAngles(want);
  EXPECT_NEAR(angles[0], want.x, 1e-5f);
  EXPECT_NEAR(angles[1], want.y, 1e-5f);
  EXPECT_NEAR(angles[1], 0.5f, 1e-4f);
  EXPECT_NEAR(angles[2], want.z, 1e-5f);

  float rotation[4] = {0, 0, 0, 0};
  ra.CallMethod(40, nullptr, rotation);
  EXPECT_NEAR(std::fabs(rotation[1]), std::fabs(q.y), 1e-5f);
}

TEST_F(NodeScriptTest, ReferencesEntitiesAndTheEmitter) {
  NODE* scene = NewNode(SCENE_GRAPH::CLASS_ID);
  NODE* zoneNode = NewZoneNode(-10, 10);
  ASSERT_TRUE(scene->AttachChild(Ref(zoneNode), false));
  NODE* node = NewNode();
  COM_INSTANCE rn = Ref(node);
  ARGS zone({NodeWord(zoneNode)});
  // 16 with a null node does nothing; with the zone node it attaches.
  NODE* child = NewNode();
  ARGS none({0});
  // Method 16 must accept the null word without attaching anything or failing.
  rn.CallMethod(16, none.words.get(), nullptr);
  EXPECT_EQ(node->GetChildCount(), 0);
  ARGS childWord({NodeWord(child)});
  rn.CallMethod(18, childWord.words.get(), nullptr);
  EXPECT_EQ(child->GetFatherNode(), node);
  rn.CallMethod(19, childWord.words.get(), nullptr);
  EXPECT_EQ(child->GetFatherNode(), nullptr);

  // 38 with a mesh does not register; detaching and attaching again does.
  ASSERT_TRUE(zoneNode->AttachChild(rn, false));
  // Held here so that the entity stays referenced while only its handle is passed as a word.
  const COM_INSTANCE mesh = NewEntity(2009);
  ARGS meshWord({P32<COM_HANDLE>(mesh.GetHandle()).Raw()});
  rn.CallMethod(38, meshWord.words.get(), nullptr);
  EXPECT_FALSE(ZoneOf(zoneNode)->Contains(K::MESHES, node));
  zoneNode->RemoveChild(rn);
  ASSERT_TRUE(zoneNode->AttachChild(rn, false));
  EXPECT_TRUE(ZoneOf(zoneNode)->Contains(K::MESHES, node));
  // Replacing it takes the node out of the mesh list first.
  const COM_INSTANCE emitter = NewEntity(2019);
  ARGS emitterWord({P32<COM_HANDLE>(emitter.GetHandle()).Raw()});
  rn.CallMethod(38, emitterWord.words.get(), nullptr);
  EXPECT_FALSE(ZoneOf(zoneNode)->Contains(K::MESHES, node));

  // Method 37 returns a whole reference, so the caller supplies a constructed COM_INSTANCE instead
  // of raw floats.
  COM_INSTANCE* entity = new COM_INSTANCE();
  rn.CallMethod(37, nullptr, entity);
  EXPECT_EQ(entity->GetHandle(), emitter.GetHandle());
  delete entity;

  // A whole number, not float bits: 250 reaches the emitter as 250 / 1000 = 0.25. The emitter must
  // already be the node's entity, set through 38 above.
  ARGS quarter({250});
  rn.CallMethod(44, quarter.words.get(), nullptr);
  EXPECT_FLOAT_EQ(Fake(emitter)->advanced, 0.25f);
}

TEST_F(NodeScriptTest, TurnedVectorAndDecompositionReachTheCaller) {
  NODE* node = NewNode();
  node->SetGlobalAngles(0.0f, 1.5707964f, 0.0f);
  auto* v = new VECTOR(0.0f, 0.0f, 1.0f);
  std::unique_ptr<TEST::SCRIPT_MEMORY_BLOCK> scriptV(new TEST::SCRIPT_MEMORY_BLOCK(*v));
  // Method 45 gets the vector's address and writes the turned vector back through it, so v is both
  // argument and result.
  ARGS address({P32<VECTOR>(v).Raw()});
  Ref(node).CallMethod(45, address.words.get(), nullptr);
  VECTOR expected(0.0f, 0.0f, 1.0f);
  node->RotateVectorToGlobal(expected);
  EXPECT_NEAR(v->x, expected.x, 1e-5f);
  EXPECT_NEAR(v->z, expected.z, 1e-5f);
  // Without this, a method that left v at (0, 0, 1) could agree with an equally idle
  // RotateVectorToGlobal; a real quarter turn brings x close to 1 or -1.
  EXPECT_GT(std::fabs(v->x), 0.9f) << "turned by a quarter about Y";
  scriptV.reset();
  delete v;

  auto* parts = new QUATERNION[3];
  const TEST::SCRIPT_MEMORY_BLOCK scriptParts(parts, 3 * sizeof(QUATERNION));
  // The third address is null: the method must still deliver the first two parts when the caller
  // doesn't want the rest.
  ARGS three({P32<QUATERNION>(&parts[0]).Raw(), P32<QUATERNION>(&parts[1]).Raw(), 0});
  Ref(node).CallMethod(39, three.words.get(), nullptr);
  QUATERNION pitch, heading, rest;
  node->DecomposeGlobalMatrix(pitch, heading, rest);
  // The parts arrive in the order of DecomposeGlobalMatrix's parameters: parts[0] is the pitch and
  // parts[1] the heading.
  EXPECT_FLOAT_EQ(parts[1].y, heading.y);
  EXPECT_FLOAT_EQ(parts[0].w, pitch.w);
  delete[] parts;
}

}  // namespace
}  // namespace VYN::TEST
