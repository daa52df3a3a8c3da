// Plane banks: the projected plane test (above, below, beside, an undefined
// plane, a node), the bank's search over its elements, an empty bank's
// current element, "PBC_CHK" versions 1 to 3 and a chunk cut short,
// "PBE_CHK" with a plane's own chunk stream, copies, and the stored images
// through a databank.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/CameraBank/PlaneBank.h"
#include "GameLayer/Sources/CameraBank/PlaneBankElm.h"
#include "GameLayer/Sources/Plane/ScriptPlane.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "TestKit/Sources/ClassDescriptorsOnce.h"
#include "TestKit/Sources/DatabankWriter.h"
#include "TestKit/Sources/ObjectData.h"
#include "VM/Tests/MachineTestSupport.h"
#include "VM/Tests/VmTestSupport.h"

namespace VYN::TEST {
namespace {

using SINT::PLANE_BANK;
using SINT::PLANE_BANK_ELM;
using SINT::SCRIPT_PLANE;

// Builds planes and elements in a scratch bank and checks containment, search, chunk reading and
// databank images, then runs scripts that try to add banks to banks. An element tests a point
// against its plane's piece without regard to height, and the bank's search answers with the first
// element that contains the point. AddSquare joins plane, element and bank in one call. Tests work
// with raw pointers while the bank and m_objects hold the references; TearDown releases both
// before it unloads. The script tests use a fixture of their own and compare handle counts to show
// that both banks go away.
class PlaneBankTest : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    InitAllClassDescriptorsOnce();
    ASSERT_TRUE(m_bankRef.CreateNewFromDescriptor(PLANE_BANK::GetClassDescriptor(), VYN_STRING("")));
    m_bank = PLANE_BANK::From(m_bankRef);
    ASSERT_NE(m_bank, nullptr);
  }
  void TearDown() override {
    m_objects.clear();
    m_bankRef.Clear();
    UnloadEverything();
    DATABANK_TEST::TearDown();
  }
  // A plane through a, b, c (undefined when defined is false).
  COM_INSTANCE NewPlane(const VECTOR& a, const VECTOR& b, const VECTOR& c, bool defined = true) {
    COM_INSTANCE plane;
    EXPECT_TRUE(plane.CreateNewFromDescriptor(SCRIPT_PLANE::GetClassDescriptor(), VYN_STRING("")));
    if (defined) SCRIPT_PLANE::From(plane)->SetFromThreePoints(a, b, c);
    m_objects.push_back(plane);
    return plane;
  }
  // An element over the horizontal square [x, x + 100] x [0, 100] at height
  // y, added to the bank.
  PLANE_BANK_ELM* AddSquare(float x, float y, bool defined = true) {
    COM_INSTANCE element;
    // CreateElement makes an element but does not add it; that takes AddElement. The pointer
    // returned at the end stays valid because the bank keeps a reference when the local one ends.
    m_bank->CreateElement(element);
    PLANE_BANK_ELM* e = PLANE_BANK_ELM::From(element);
    // Three corners span the whole square, not a triangle. On the piece at x 0 and height 10 the
    // contained point (100, 10, 50) is a + 1 * (b - a) + 0.5 * (c - a), so both factors may reach
    // 1 independently.
    e->SetPlane(NewPlane(VECTOR(x, y, 0), VECTOR(x + 100, y, 0), VECTOR(x, y, 100), defined));
    m_bank->AddElement(element);
    return e;
  }

  COM_INSTANCE m_bankRef;
  PLANE_BANK* m_bank = nullptr;
  std::vector<COM_INSTANCE> m_objects;
};

TEST_F(PlaneBankTest, APointOverOrUnderThePieceIsContainedAndOneBesideIsNot) {
  PLANE_BANK_ELM* square = AddSquare(0, 10);
  struct CASE {
    const char* what;
    VECTOR point;
    bool contained;
  };
  // The margin lies between the two rows beside x = 100: 0.0005 past the edge passes, 0.01 does
  // not. Heights of 300 and -300 against a piece at 10 show that the distance up or down plays no
  // part.
  const CASE cases[] = {
      {"above", VECTOR(50, 300, 50), true},
      {"below", VECTOR(50, -300, 50), true},
      {"on an edge", VECTOR(100, 10, 50), true},
      {"within the margin", VECTOR(100.0005f, 10, 50), true},
      {"beside in x", VECTOR(100.01f, 10, 50), false},
      {"beside in z", VECTOR(50, 10, -0.01f), false},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(square->ContainsPoint(c.point), c.contained);
    EXPECT_EQ(square->ContainsCoords(c.point.x, c.point.y, c.point.z), c.contained);
    // MatchAlongPoint answers false for every row, inside or outside, so it cannot stand in for
    // ContainsPoint.
    EXPECT_FALSE(square->MatchAlongPoint(c.point, VECTOR(1, 0, 0)));
  }
  // An element without a plane, or with a plane never set from its points,
  // contains nothing.
  PLANE_BANK_ELM* undefined = AddSquare(0, 10, false);
  // x 0, z 0 is a corner of this square's footprint, so the same square with a defined plane would
  // contain the point; the refusal comes from the plane alone.
  EXPECT_FALSE(undefined->ContainsPoint(VECTOR(0, 0, 0)));
  COM_INSTANCE bare;
  m_bank->CreateElement(bare);
  EXPECT_FALSE(PLANE_BANK_ELM::From(bare)->ContainsPoint(VECTOR(0, 0, 0)));
  // A node: its global position counts.
  COM_INSTANCE nodeRef;
  ASSERT_TRUE(nodeRef.CreateNewFromDescriptor(M3D::NODE::GetClassDescriptor(), VYN_STRING("")));
  M3D::NODE* node = M3D::NODE::From(nodeRef);
  node->SetGlobalPosition(VECTOR(20, 500, 20), false);
  // The height of 500 is ignored as it is for points. Between the two positions just x changes,
  // from 20 inside the square to -20 outside it.
  EXPECT_TRUE(square->ContainsNode(node));
  node->SetGlobalPosition(VECTOR(-20, 500, 20), false);
  EXPECT_FALSE(square->ContainsNode(node));
}

TEST_F(PlaneBankTest, TheBankFindsTheFirstPieceUnderAPointAndAlwaysHasACurrentElement) {
  // HasCurrentElement says true even while the bank is empty and GetCurrentElement gives null, so
  // a caller has to test the pointer itself.
  EXPECT_TRUE(m_bank->HasCurrentElement());
  EXPECT_EQ(m_bank->GetCurrentElement(), nullptr);
  EXPECT_EQ(m_bank->GetBankKind(), SINT::CAM_BANK_ABC::KIND_PLANE);
  EXPECT_EQ(m_bank->GetCameraDistance(), 350.0f);
  EXPECT_EQ(m_bank->GetFocalAngle(), 1.047f);
  PLANE_BANK_ELM* low = AddSquare(0, 0);
  PLANE_BANK_ELM* high = AddSquare(50, 200);
  // x 60 lies in both pieces, 0 to 100 and 50 to 150, and the one added first wins. x 120 lies in
  // the second alone, which is found although it stands 200 above the point.
  EXPECT_EQ(m_bank->FindElementAtPoint(VECTOR(60, 0, 50)), low);
  EXPECT_EQ(m_bank->FindElementAtPoint(VECTOR(120, 0, 50)), high);
  EXPECT_EQ(m_bank->FindElementAtPoint(VECTOR(500, 0, 50)), nullptr);
  // The search just before found nothing, yet there is a current element. high is both the last
  // one found and the last one added, so this line does not tell which of the two made it current.
  EXPECT_EQ(m_bank->GetCurrentElement(), high);
}

TEST_F(PlaneBankTest, BankChunkVersionsSetDistanceAndAngle) {
  struct CASE {
    const char* what;
    int32_t version;
    std::vector<uint8_t> body;
    float distance;
    float angle;
    int32_t warnings;
  };
  // Version 1 has no body and puts the distance back to 350 while the angle keeps its 0.5. The
  // short version 3 does carry the distance 120, but the values stay at 10 and 0.5: the chunk is
  // taken whole or not at all.
  const CASE cases[] = {
      {"version 1 resets the distance", 1, {}, 350.0f, 0.5f, 0},
      {"version 2", 2, BYTES().Float(120.0f), 120.0f, 0.5f, 0},
      {"version 3", 3, BYTES().Float(120.0f).Float(0.75f), 120.0f, 0.75f, 0},
      {"version 3 cut short", 3, BYTES().Float(120.0f), 10.0f, 0.5f, 1},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    // Neither start value is a default (350 and 1.047), so a value that was reset can be told from
    // one that was kept. Setting them per row also undoes the row before.
    m_bank->SetCameraDistance(10.0f);
    m_bank->SetFocalAngle(0.5f);
    const std::vector<uint8_t> data = OBJECT_DATA().Chunk("PBC_CHK", c.version, c.body);
    VM_LOG_CAPTURE log;
    m_bankRef.GetHandle()->ReadChunksReportMissing(data.data(), static_cast<int32_t>(data.size()));
    EXPECT_EQ(log.Warnings(), c.warnings);
    EXPECT_EQ(m_bank->GetCameraDistance(), c.distance);
    EXPECT_EQ(m_bank->GetFocalAngle(), c.angle);
  }
}

TEST_F(PlaneBankTest, AnElementReadsItsPlaneFromTheEmbeddedStream) {
  // The nine floats are three points, (0, 5, 0), (10, 5, 0) and (0, 5, 10): a square of side 10 at
  // height 5.
  std::vector<uint8_t> plane = OBJECT_DATA().Chunk(
      "SPL_CHK", 1, BYTES().Float(0).Float(5).Float(0).Float(10).Float(5).Float(0).Float(0).Float(5).Float(10));
  // Each nested stream has its byte size in front: the plane inside the element's record, and
  // below it the record inside the bank's chunk. The sizes are taken from finished bytes, so the
  // data is built from the inside out.
  const std::vector<uint8_t> record =
      OBJECT_DATA().Chunk("PBE_CHK", 1, BYTES().Int(static_cast<int32_t>(plane.size())).Raw(plane));
  const std::vector<uint8_t> data =
      OBJECT_DATA()
          .Chunk("CBA_CHK", 1, BYTES().Int(1).Int(static_cast<int32_t>(record.size())).Raw(record))
          .Chunk("PBC_CHK", 2, BYTES().Float(200.0f));
  VM_LOG_CAPTURE log;
  m_bankRef.GetHandle()->ReadChunksReportMissing(data.data(), static_cast<int32_t>(data.size()));
  EXPECT_EQ(log.Warnings(), 0);
  EXPECT_EQ(m_bank->GetCameraDistance(), 200.0f);
  ASSERT_EQ(m_bank->GetElementCount(), 1);
  auto* element = dynamic_cast<PLANE_BANK_ELM*>(m_bank->GetElement(0));
  ASSERT_NE(element, nullptr);
  ASSERT_NE(element->GetPlane(), nullptr);
  EXPECT_TRUE(element->GetPlane()->IsDefined());
  EXPECT_TRUE(element->ContainsPoint(VECTOR(5, -40, 5)));
  EXPECT_FALSE(element->ContainsPoint(VECTOR(11, -40, 5)));

  // A plane record longer than its chunk keeps the element's plane.
  const std::vector<uint8_t> cut = OBJECT_DATA().Chunk("PBE_CHK", 1, BYTES().Int(100).Int(0));
  // The record claims 100 bytes where 4 follow. The same log goes on counting, so its total moves
  // from 0 to 1.
  element->GetHandle()->ReadChunksReportMissing(cut.data(), static_cast<int32_t>(cut.size()));
  EXPECT_EQ(log.Warnings(), 1);
  EXPECT_TRUE(element->ContainsPoint(VECTOR(5, -40, 5)));

  // A copy shares the plane and takes the label.
  element->SetLabel(VYN_STRING("lawn"));
  COM_INSTANCE copyRef;
  m_bank->CreateElement(copyRef);
  PLANE_BANK_ELM* copy = PLANE_BANK_ELM::From(copyRef);
  copy->CopyFrom(element);
  // The pointers themselves are equal, so a later change to the plane's points would show in both
  // elements.
  EXPECT_EQ(copy->GetPlane(), element->GetPlane());
  EXPECT_STREQ(copy->GetLabel().GetBuffer(), "lawn");
}

TEST_F(PlaneBankTest, TheBankAndItsElementRoundTripThroughADatabank) {
  constexpr int32_t kBankId = 101, kElementId = 102, kPlaneId = 103;
  // Makes a reference from class, id and descriptor, so that the element and the bank can refer to
  // ids 103 and 102 before the databank is loaded.
  auto stored = [&](int32_t classId, int32_t id, KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
    return COM_INSTANCE(m_database->CreateObjectHandle(classId, id, EmptyVynString(), descriptor));
  };
  DATABANK_WRITER writer;
  {
    SCRIPT_PLANE plane(SCRIPT_PLANE::GetClassDescriptor(), nullptr);
    plane.SetFromThreePoints(VECTOR(0, 0, 0), VECTOR(10, 0, 0), VECTOR(0, 0, 10));
    ASSERT_GE(writer.AddObject(SCRIPT_PLANE::CLASS_ID, kPlaneId, &plane), 0);

    PLANE_BANK_ELM element(PLANE_BANK_ELM::GetClassDescriptor(), nullptr);
    element.SetLabel(VYN_STRING("terrace"));
    element.SetPlane(stored(SCRIPT_PLANE::CLASS_ID, kPlaneId, SCRIPT_PLANE::GetClassDescriptor()));
    ASSERT_GE(writer.AddObject(PLANE_BANK_ELM::CLASS_ID, kElementId, &element), 0);
    // The image is already written, so dropping the plane does not change it, and the stack
    // element ends without holding a database reference. ClearElements does the same for the bank.
    element.SetPlane(COM_INSTANCE());

    PLANE_BANK bank(PLANE_BANK::GetClassDescriptor(), nullptr);
    bank.SetCameraDistance(275.0f);
    bank.SetFocalAngle(0.8f);
    bank.AddElement(stored(PLANE_BANK_ELM::CLASS_ID, kElementId, PLANE_BANK_ELM::GetClassDescriptor()));
    ASSERT_GE(writer.AddObject(PLANE_BANK::CLASS_ID, kBankId, &bank), 0);
    bank.ClearElements();
  }
  m_database->AddObject(SCRIPT_PLANE::CLASS_ID, kPlaneId, std::vector<uint8_t>(16, 0));
  m_database->AddObject(PLANE_BANK_ELM::CLASS_ID, kElementId, std::vector<uint8_t>(16, 0));
  m_database->AddObject(PLANE_BANK::CLASS_ID, kBankId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE databank = Store(writer);
  ASSERT_NE(databank.GetCommunicatorNoArgs(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);

  // Just the bank is looked up by id. The element and its plane are reached through it, which
  // shows that the stored references were joined up again.
  COM_HANDLE* handle = FindHandle(kBankId, PLANE_BANK::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  auto* bank = dynamic_cast<PLANE_BANK*>(handle->GetInstance());
  ASSERT_NE(bank, nullptr);
  EXPECT_EQ(bank->GetCameraDistance(), 275.0f);
  EXPECT_EQ(bank->GetFocalAngle(), 0.8f);
  ASSERT_EQ(bank->GetElementCount(), 1);
  auto* element = dynamic_cast<PLANE_BANK_ELM*>(bank->GetElement(0));
  ASSERT_NE(element, nullptr);
  EXPECT_STREQ(element->GetLabel().GetBuffer(), "terrace");
  ASSERT_NE(element->GetPlane(), nullptr);
  EXPECT_TRUE(element->ContainsPoint(VECTOR(5, 30, 5)));
  EXPECT_EQ(bank->FindElementAtPoint(VECTOR(5, 30, 5)), element);
}

// A script hands method 17 of a bank an object that is no element: the bank
// itself, or another bank that is handed this one in turn. Neither joins
// (each is warned), so that no bank holds itself, alone or through another,
// and both go once the script lets them go.
struct NOT_AN_ELEMENT {
  const char* name;
  // Each {bank, object} by static word: the bank's method 17 given the
  // object.
  std::vector<std::pair<int32_t, int32_t>> added;
};

// GoogleTest finds this function by argument lookup and prints the name for a parameter instead of
// the struct's raw bytes. It has to stay in the struct's namespace.
void PrintTo(const NOT_AN_ELEMENT& added, std::ostream* out) { *out << added.name; }

class PlaneBankFromScripts : public VM_MACHINE_TEST, public ::testing::WithParamInterface<NOT_AN_ELEMENT> {
 protected:
  static void SetUpTestSuite() { InitAllClassDescriptors(); }
};

TEST_P(PlaneBankFromScripts, MethodSeventeenRefusesWhatIsNoElement) {
  std::string code = CreateInStaticWord(0, PLANE_BANK::CLASS_ID) + CreateInStaticWord(1, PLANE_BANK::CLASS_ID);
  // Each pair adds one call to the script: {0, 1} takes static word 0 as the bank and word 1 as
  // the object to add. Class and method numbers come from the constants, so the text follows them
  // if they change.
  for (const auto& [bank, object] : GetParam().added)
    code += StaticWordAddress(bank) + "    59.11\n" + StaticWordAddress(object) + "    59.10\n    60.0 i32 " +
            std::to_string(PLANE_BANK::CLASS_ID) + " i32 " + std::to_string(SINT::CAM_BANK_ABC::METHOD_ADD_ELEMENT) +
            " i32 4\n";
  KCOM::COMMUNICATOR_DESCRIPTOR* banks = PLANE_BANK::GetClassDescriptor();
  // Handles of this class may exist already, so the later counts are compared with this value and
  // not with zero.
  const int32_t before = banks->GetHandleCount();
  VM_LOG_CAPTURE log;
  Boot("boot 0\nclass 0 Game\n  statics 64\n  method 0 entry\n" + code +
       "    59.11\n    59.12\n    59.38 i32 100\n    57.0\n    4.7\n");
  VM::SCHEDULER::SetRunFlag(true);
  Passes(1);
  ASSERT_FALSE(VM::SCHEDULER::IsBreaked());
  // Both banks have to exist here, or the element counts of 0 below would say nothing.
  ASSERT_EQ(banks->GetHandleCount(), before + 2);
  for (int32_t word : {0, 1}) {
    PLANE_BANK* bank = PLANE_BANK::From(COM_INSTANCE(StaticHandle(0, word)));
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(bank->GetElementCount(), 0) << "bank " << word;
  }
  // One warning per refused call: 1 for the bank given itself, 2 for the two banks given each
  // other.
  EXPECT_EQ(log.Warnings(), static_cast<int32_t>(GetParam().added.size()));

  ReleaseStaticReferences(0, 1);
  // Had {0, 1} and {1, 0} both joined, each bank would hold a reference to the other and the count
  // would stay at before + 2.
  EXPECT_EQ(banks->GetHandleCount(), before) << "a bank is left";
}

INSTANTIATE_TEST_SUITE_P(Added, PlaneBankFromScripts,
                         ::testing::Values(NOT_AN_ELEMENT{"ItsOwnBank", {{0, 0}}},
                                           NOT_AN_ELEMENT{"BanksOfEachOther", {{0, 1}, {1, 0}}}),
                         [](const ::testing::TestParamInfo<NOT_AN_ELEMENT>& info) {
                           // This becomes part of the test's name, so it has to differ between
                           // parameters and keep to letters, digits and underscores.
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace VYN::TEST
