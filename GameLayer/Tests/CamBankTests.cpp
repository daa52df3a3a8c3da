// Camera banks, through a bank class of the tests' own (TEST_CAM_BANK, class
// 6530) whose elements are spheres (TEST_BANK_SPOT, class 6531): the first
// enabled match in list order, the pending reset (with a match and
// without), the position variants, collections, the element list, copies,
// the child list of banks, "CBA_CHK" versions 1 to 6, script methods 16 and
// 17, the shell's bank kind, and the stored images through a databank.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "GameLayer/Sources/CameraBank/CamBankAbc.h"
#include "GameLayer/Sources/CameraBank/CamBankElmAbc.h"
#include "GameLayer/Sources/CameraBank/CamBankLinks.h"
#include "GameLayer/Sources/CameraBank/RepulsorBank.h"
#include "GameLayer/Sources/CameraBank/SectorRemoverBank.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "TestKit/Sources/ClassDescriptorsOnce.h"
#include "TestKit/Sources/DatabankWriter.h"
#include "TestKit/Sources/ObjectData.h"
#include "VM/Tests/VmTestSupport.h"

namespace VYN::TEST {
namespace {

using SINT::CAM_BANK_ABC;
using SINT::CAM_BANK_ELM_ABC;

// ---------------------------------------------------------------- the tests' bank classes

// A sphere that contains the points inside it and matches them when looked
// at along a direction with a positive x.
class TEST_BANK_SPOT : public CAM_BANK_ELM_ABC {
 public:
  // The centre's three floats fill bytes 48 to 59 of the image and the radius bytes 64 to 67,
  // inside an image of 80 bytes. BuildImageLayout must use these same offsets, or stored spots
  // load with wrong values.
  static constexpr int32_t CLASS_ID = 6531;
  static constexpr uint32_t CENTRE_OFFSET = 48;
  static constexpr uint32_t RADIUS_OFFSET = 64;
  static constexpr uint32_t IMAGE_SIZE = 80;

  TEST_BANK_SPOT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : CAM_BANK_ELM_ABC(descriptor, handle) {}

  // The node variants answer false, so a spot can be found through points and coordinates but not
  // through a node.
  bool MatchAlongNode(M3D::NODE*, const VECTOR&) override { return false; }
  // ContainsPoint runs first, so the question is counted in tests even when the direction then
  // fails. A direction with x equal to 0 does not match.
  bool MatchAlongPoint(const VECTOR& point, const VECTOR& direction) override {
    return ContainsPoint(point) && direction.x > 0.0f;
  }
  bool MatchAlongCoords(float x, float y, float z, const VECTOR& direction) override {
    return MatchAlongPoint(VECTOR(x, y, z), direction);
  }
  bool ContainsNode(M3D::NODE*) override { return false; }
  // The comparison is strict: with centre 0 and radius 10, x = 9.9 is inside and x = 10 is not,
  // and a radius of 0 contains nothing. The Match and coordinate variants end up here too, so
  // tests counts their questions as well.
  bool ContainsPoint(const VECTOR& point) override {
    ++tests;
    return (point - centre).GetLength() < radius;
  }
  bool ContainsCoords(float x, float y, float z) override { return ContainsPoint(VECTOR(x, y, z)); }
  // The base part is copied first. If the source is of another element class, the cast gives null
  // and this spot keeps its own centre and radius. The tests counter is left out, so a copy keeps
  // its own count.
  void CopyFrom(CAM_BANK_ELM_ABC* other) override {
    CAM_BANK_ELM_ABC::CopyFrom(other);
    if (auto* spot = dynamic_cast<TEST_BANK_SPOT*>(other)) {
      centre = spot->centre;
      radius = spot->radius;
    }
  }
  void CopyFromNamed(const VYN_STRING&) override {}

  // "TBS_CHK" version 1: centre, radius.
  void ReadChunk(KCORE::IO_STREAM& stream, int32_t) {
    // The four floats are read in the order in which SpotRecord writes them; change both together.
    // The version argument is ignored because one version is registered.
    stream.GetFloat(centre.x);
    stream.GetFloat(centre.y);
    stream.GetFloat(centre.z);
    stream.GetFloat(radius);
  }
  // The base fields go into the layout before the spot's own. The tests counter is not added, so
  // it is not part of the stored image.
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
    CAM_BANK_ELM_ABC::BuildImageLayout(layout);
    layout.AddField(KCORE::IMAGE_FIELDS<TEST_BANK_SPOT>::Value<&TEST_BANK_SPOT::centre>(CENTRE_OFFSET, 12));
    layout.AddField(KCORE::IMAGE_FIELDS<TEST_BANK_SPOT>::Value<&TEST_BANK_SPOT::radius>(RADIUS_OFFSET));
  }

  VECTOR centre{0.0f, 0.0f, 0.0f};
  float radius = 0.0f;
  // Number of containment questions asked of this spot. The search test compares it before and
  // after a search to prove that a disabled element was skipped, not merely rejected.
  int32_t tests = 0;
};

// A concrete bank that adds behaviour but no fields, which is why it can use the image size,
// layout and chunk reader of CAM_BANK_ABC unchanged.
class TEST_CAM_BANK : public CAM_BANK_ABC {
 public:
  static constexpr int32_t CLASS_ID = 6530;

  TEST_CAM_BANK(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : CAM_BANK_ABC(descriptor, handle) {}

  // A kind other than KIND_NONE, so the shell test can tell a real answer from the one given for
  // something that is no bank.
  int32_t GetBankKind() override { return KIND_PLANE; }
  // Defined further down, because the body needs the spot descriptor, which is not declared yet at
  // this point.
  void CreateElement(COM_INSTANCE& element) override;
  // True as soon as the list holds an element, whether or not a search has run or found a match.
  bool HasCurrentElement() override { return GetElementCount() > 0; }
};

// Declared ahead because the descriptors and these functions refer to each other: each descriptor
// takes the address of its init function, and the function names the descriptor as a template
// argument.
void InitTestBankSpotClass(KCOM::CLASS_DESCRIPTOR* descriptor);
void InitTestCamBankClass(KCOM::CLASS_DESCRIPTOR* descriptor);

// The parent descriptor makes the spot a bank element to the class system. The instance size comes
// from sizeof, so new fields in the spot need no change here.
KCOM::COMMUNICATOR_DESCRIPTOR s_testBankSpotDescriptor(VYN_STRING(""), TEST_BANK_SPOT::CLASS_ID, nullptr,
                                                       static_cast<int32_t>(sizeof(TEST_BANK_SPOT)),
                                                       &InitTestBankSpotClass, VYN_STRING(""),
                                                       CAM_BANK_ELM_ABC::GetClassDescriptor());
// The bank is registered with a container descriptor, unlike the spot, because it can hold
// children: AttachBanksAsChildren puts its repulsor and remover banks there.
KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR s_testCamBankDescriptor(VYN_STRING(""), TEST_CAM_BANK::CLASS_ID, nullptr,
                                                                static_cast<int32_t>(sizeof(TEST_CAM_BANK)),
                                                                &InitTestCamBankClass, VYN_STRING(""),
                                                                CAM_BANK_ABC::GetClassDescriptor());

void InitTestBankSpotClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<TEST_BANK_SPOT, &s_testBankSpotDescriptor>(descriptor);
  // The sequence holds the single value 1, which is the version number itself and not a count of
  // versions. A second version would have to be added to the list as well as handled in ReadChunk.
  KCOM::CLASS_REGISTRATION::AddChunkReaders<TEST_BANK_SPOT>(descriptor, "TBS_CHK", std::integer_sequence<int32_t, 1>());
}

void InitTestCamBankClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  // No chunk reader is added here: the "CBA_CHK" chunks that the tests feed to this bank are
  // handled by the parent class.
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<TEST_CAM_BANK, &s_testCamBankDescriptor>(descriptor);
}

void BuildTestCamBankLayout(KCORE::IMAGE_LAYOUT& layout) { CAM_BANK_ABC::BuildImageLayout(layout); }

// The layouts are registered under the class ids by static objects, before any test runs. The bank
// uses the parent's image size because it stores nothing of its own; the spot has its own size.
const KCORE::REGISTERED_IMAGE_LAYOUT s_testCamBankImage(KCORE::IMAGE_FAMILY_CLASS, TEST_CAM_BANK::CLASS_ID,
                                                        CAM_BANK_ABC::IMAGE_SIZE, "TEST_CAM_BANK",
                                                        &BuildTestCamBankLayout);
const KCORE::REGISTERED_IMAGE_LAYOUT s_testBankSpotImage(KCORE::IMAGE_FAMILY_CLASS, TEST_BANK_SPOT::CLASS_ID,
                                                         TEST_BANK_SPOT::IMAGE_SIZE, "TEST_BANK_SPOT",
                                                         &TEST_BANK_SPOT::BuildImageLayout);

// Makes the element but does not put it in the list; the caller does that with AddElement. If no
// instance can be made, the caller gets an empty reference instead of a stale one.
void TEST_CAM_BANK::CreateElement(COM_INSTANCE& element) {
  COM_HANDLE* handle = s_testBankSpotDescriptor.CreateInstance();
  element = handle != nullptr ? COM_INSTANCE(handle) : COM_INSTANCE();
}

void InitCamBankTests() {
  InitAllClassDescriptorsOnce();
}

// Gives null for a null element or for one of another class. Tests that dereference the result
// directly rely on having put a spot there themselves.
TEST_BANK_SPOT* Spot(CAM_BANK_ELM_ABC* element) { return dynamic_cast<TEST_BANK_SPOT*>(element); }

class CamBankTest : public ::testing::Test {
 protected:
  // Each test starts with a new, empty bank. A failed assertion here keeps the test body from
  // running with a null m_bank.
  void SetUp() override {
    InitCamBankTests();
    ASSERT_TRUE(m_bankRef.CreateNewFromDescriptor(&s_testCamBankDescriptor, VYN_STRING("")));
    m_bank = dynamic_cast<TEST_CAM_BANK*>(m_bankRef.GetCommunicator(0));
    ASSERT_NE(m_bank, nullptr);
  }
  // Places a spot on the x axis: x = 5 with radius 10 covers the points between -5 and 15 on that
  // axis. The fields are set before the spot joins the list. Without a bank argument it goes to
  // the fixture's bank. The returned reference lets a test compare or change the element later.
  COM_INSTANCE AddSpot(float x, float radius, bool disabled = false, CAM_BANK_ABC* bank = nullptr) {
    if (bank == nullptr) bank = m_bank;
    COM_INSTANCE element;
    bank->CreateElement(element);
    TEST_BANK_SPOT* spot = Spot(CAM_BANK_ELM_ABC::From(element));
    if (spot == nullptr) return element;
    spot->centre = VECTOR(x, 0, 0);
    spot->radius = radius;
    spot->SetDisabled(disabled);
    bank->AddElement(element);
    return element;
  }
  // The flags come back in list order, so an index in the vector is the element's position in the
  // bank.
  std::vector<bool> Disabled() {
    std::vector<bool> flags;
    for (int32_t i = 0; i < m_bank->GetElementCount(); ++i) flags.push_back(m_bank->GetElement(i)->IsDisabled());
    return flags;
  }

  // The reference stands for the object that m_bank points into; m_bank itself is a plain pointer
  // and holds no reference.
  COM_INSTANCE m_bankRef;
  TEST_CAM_BANK* m_bank = nullptr;
};

// ---------------------------------------------------------------- searches

TEST_F(CamBankTest, TheFirstEnabledMatchInListOrderWins) {
  // These are the values of a new bank. The chunk test expects the same ones for fields that an
  // older chunk version does not carry, so a changed default must be changed there too.
  EXPECT_EQ(m_bank->GetMinDistance(), 80.0f);
  EXPECT_EQ(m_bank->GetMaxDistance(), 80000.0f);
  EXPECT_EQ(m_bank->GetMaxScreenCoverage(), 80.0f);
  EXPECT_EQ(m_bank->GetOrientationSmoothing(), 0.95f);
  EXPECT_EQ(m_bank->GetBaseBlendFactor(), 0.991f);
  EXPECT_EQ(m_bank->GetCollisionFlags(), -1);
  // An empty bank: no element, no valid position.
  EXPECT_EQ(m_bank->FindElementAtPoint(VECTOR(0, 0, 0)), nullptr);
  // A search without a match leaves the position at the element count minus one: -1 for this empty
  // list, and 2 further down, where the list has three entries.
  EXPECT_EQ(m_bank->FindPositionAt(0, 0, 0), -1);
  EXPECT_EQ(m_bank->GetCurrentElement(), nullptr);
  EXPECT_EQ(m_bank->GetCurrentPosition(), -1);
  EXPECT_FALSE(m_bank->HasCurrentElement());

  const COM_INSTANCE a = AddSpot(0, 10);
  const COM_INSTANCE b = AddSpot(5, 10);
  AddSpot(500, 10);
  // The point 3 is 3 away from the first spot and 2 away from the second. The first still wins, so
  // the order of the list decides and not the distance.
  EXPECT_EQ(m_bank->FindElementAtPoint(VECTOR(3, 0, 0)), CAM_BANK_ELM_ABC::From(a));
  EXPECT_EQ(m_bank->FindElementAt(3, 0, 0), CAM_BANK_ELM_ABC::From(a));
  EXPECT_EQ(m_bank->FindPositionAtPoint(VECTOR(3, 0, 0)), 0);
  CAM_BANK_ELM_ABC::From(a)->SetDisabled(true);
  EXPECT_EQ(m_bank->FindElementAt(3, 0, 0), CAM_BANK_ELM_ABC::From(b));
  EXPECT_EQ(m_bank->FindPositionAt(3, 0, 0), 1);
  // The Match tests look along a direction.
  EXPECT_EQ(m_bank->FindElementAlongPoint(VECTOR(3, 0, 0), VECTOR(1, 0, 0)), CAM_BANK_ELM_ABC::From(b));
  EXPECT_EQ(m_bank->FindElementAlongCoords(3, 0, 0, VECTOR(-1, 0, 0)), nullptr);
  // The first spot is disabled, the second contains the point but refuses the direction, and the
  // third is far away. The answer 2 is also what a match at the last entry would give, so a caller
  // must check the element to know whether something was found.
  EXPECT_EQ(m_bank->FindPositionAlongCoords(3, 0, 0, VECTOR(-1, 0, 0)), 2);
  // No match: null, and the position of the last entry (not the end).
  EXPECT_EQ(m_bank->FindElementAt(-300, 0, 0), nullptr);
  EXPECT_EQ(m_bank->FindPositionAt(-300, 0, 0), 2);
  EXPECT_EQ(m_bank->FindPositionAtPoint(VECTOR(-300, 0, 0)), 2);
  EXPECT_EQ(m_bank->GetCurrentPosition(), 2);
  // After a failed search the current element is the last entry, the spot at 500, although the
  // search itself returned null.
  EXPECT_EQ(Spot(m_bank->GetCurrentElement())->centre.x, 500.0f);
  // A disabled element is not even asked.
  const int32_t asked = Spot(CAM_BANK_ELM_ABC::From(a))->tests;
  m_bank->FindElementAt(3, 0, 0);
  EXPECT_EQ(Spot(CAM_BANK_ELM_ABC::From(a))->tests, asked);
}

TEST_F(CamBankTest, APendingResetReEnablesTheWholeListOnceMatchOrNot) {
  struct CASE {
    const char* what;
    std::vector<bool> disabled;
    float x;  // the point asked for
    // The expected position, or -1 for no match. In that case the search is expected to answer 3,
    // the last position of the four entries.
    int32_t found;
  };
  // Spots at 0, 100, 200, 300 (radius 10).
  const CASE cases[] = {
      {"a match at the first", {false, true, true, true}, 0, 0},
      {"a disabled first that matches", {true, true, false, true}, 0, 0},
      {"a match in the middle", {true, false, true, true}, 200, 2},
      {"no match", {true, true, true, true}, -50, -1},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share the fixture's bank, so the spots of the previous case have to go first.
    m_bank->ClearElements();
    for (size_t i = 0; i < c.disabled.size(); ++i) AddSpot(100.0f * static_cast<float>(i), 10, c.disabled[i]);
    m_bank->RequestReset();
    EXPECT_EQ(m_bank->FindPositionAt(c.x, 0, 0), c.found >= 0 ? c.found : 3);
    EXPECT_EQ(Disabled(), std::vector<bool>(4, false));
    EXPECT_FALSE(m_bank->IsResetPending());
    // Consumed: a disabled element stays skipped by the next search.
    m_bank->GetElement(0)->SetDisabled(true);
    // The next spot covers 90 to 110, so nothing else can match at 0. A null answer therefore
    // means that the element at position 0 was skipped.
    EXPECT_EQ(m_bank->FindElementAt(0, 0, 0), nullptr);
  }
}

TEST_F(CamBankTest, CollectionsGatherEveryEnabledMatchInOrder) {
  AddSpot(0, 10);
  AddSpot(5, 10, true);
  AddSpot(8, 10);
  AddSpot(300, 10);
  // Seen from x = 4 the spots are 4, 1, 4 and 296 away. The first three contain the point, but the
  // second is disabled, which leaves list positions 0 and 2.
  m_bank->CollectAlongPoint(VECTOR(4, 0, 0), VECTOR(1, 0, 0));
  ASSERT_EQ(m_bank->GetMatchCount(), 2);
  EXPECT_EQ(m_bank->GetMatchPosition(0), 0);
  EXPECT_EQ(m_bank->GetMatchPosition(1), 2);
  EXPECT_EQ(Spot(m_bank->GetMatch(1))->centre.x, 8.0f);
  // The match index and the list position differ: match 1 is list entry 2, and both calls must
  // give the same pointer.
  EXPECT_EQ(m_bank->GetMatchRef(1), m_bank->GetElementRef(2));
  // Checked indexes.
  VM_LOG_CAPTURE log;
  EXPECT_EQ(m_bank->GetMatch(2), nullptr);
  EXPECT_EQ(m_bank->GetMatchRef(-1), nullptr);
  EXPECT_EQ(m_bank->GetMatchPosition(5), -1);
  EXPECT_EQ(m_bank->GetElementRef(4), nullptr);
  EXPECT_EQ(m_bank->GetElement(-1), nullptr);
  // Five calls above use an index out of range but four warnings are expected, so do not assume
  // one warning for each such call.
  EXPECT_EQ(log.Warnings(), 4);
  // A new collection replaces the matches; a pending reset counts the
  // disabled element again.
  m_bank->RequestReset();
  m_bank->CollectAlongCoords(4, 0, 0, VECTOR(1, 0, 0));
  EXPECT_EQ(m_bank->GetMatchCount(), 3);
  EXPECT_FALSE(m_bank->IsResetPending());
  m_bank->CollectAlongPoint(VECTOR(4, 0, 0), VECTOR(-1, 0, 0));
  EXPECT_EQ(m_bank->GetMatchCount(), 0);
  // Matches that the list no longer holds answer nothing.
  m_bank->CollectAlongPoint(VECTOR(4, 0, 0), VECTOR(1, 0, 0));
  m_bank->ClearElements();
  EXPECT_EQ(m_bank->GetMatch(0), nullptr);
}

// ---------------------------------------------------------------- the list and copies

TEST_F(CamBankTest, TheElementListKeepsDuplicatesAndRemovesTheFirstOnly) {
  const COM_INSTANCE a = AddSpot(0, 1);
  const COM_INSTANCE b = AddSpot(1, 1);
  // The list is now a, b, a. Removing a takes the entry at 0 and leaves b, a, so b moves to 0 and
  // a is found at 1. Removing the last entry then leaves b alone, and one more removal of a
  // changes nothing.
  m_bank->AddElement(a);
  EXPECT_EQ(m_bank->GetElementCount(), 3);
  EXPECT_EQ(m_bank->IndexOf(a), 0);
  m_bank->RemoveElement(a);
  EXPECT_EQ(m_bank->GetElementCount(), 2);
  EXPECT_EQ(m_bank->IndexOf(a), 1);
  EXPECT_EQ(m_bank->IndexOf(b), 0);
  EXPECT_TRUE(m_bank->Contains(a));
  m_bank->RemoveLastElement();
  EXPECT_FALSE(m_bank->Contains(a));
  m_bank->RemoveElement(a);
  EXPECT_EQ(m_bank->GetElementCount(), 1);
  VM_LOG_CAPTURE log;
  // An empty reference is not added, and the refusal is logged. Removing the last element of an
  // empty list, further down, is allowed and leaves the count at 0.
  m_bank->AddElement(COM_INSTANCE());
  EXPECT_EQ(m_bank->GetElementCount(), 1);
  EXPECT_EQ(log.Warnings(), 1);
  m_bank->ClearElements();
  m_bank->RemoveLastElement();
  EXPECT_EQ(m_bank->GetElementCount(), 0);
}

TEST_F(CamBankTest, ACopyAppendsCopiesOfTheElementsAndSharesTheBanks) {
  COM_INSTANCE repulsor, remover;
  ASSERT_TRUE(repulsor.CreateNewFromDescriptor(SINT::ZONE_BANK_REPULSOR::GetClassDescriptor(), VYN_STRING("")));
  ASSERT_TRUE(remover.CreateNewFromDescriptor(SINT::SECTOR_REMOVER_BANK::GetClassDescriptor(), VYN_STRING("")));
  COM_INSTANCE otherRef;
  ASSERT_TRUE(otherRef.CreateNewFromDescriptor(&s_testCamBankDescriptor, VYN_STRING("")));
  auto* other = dynamic_cast<TEST_CAM_BANK*>(otherRef.GetCommunicator(0));
  other->SetName(VYN_STRING("hall"));
  other->SetMinDistance(12.0f);
  other->SetBaseBlendFactor(0.5f);
  other->SetCollisionFlags(6);
  other->SetChanged(true);
  other->SetRepulsorBank(repulsor);
  other->SetRemoverBank(remover);
  // The source element is disabled and carries an info text, so the checks below can tell a full
  // copy from a new element with default values.
  const COM_INSTANCE source = AddSpot(42, 3, true, other);
  CAM_BANK_ELM_ABC::From(source)->SetInfo(VYN_STRING("left"));
  // Added to the target before the copy, so it must stay at position 0 while the copied element
  // lands at 1.
  const COM_INSTANCE own = AddSpot(1, 1);

  m_bank->CopyFrom(other);
  EXPECT_STREQ(m_bank->GetName().GetBuffer(), "hall");
  EXPECT_EQ(m_bank->GetMinDistance(), 12.0f);
  EXPECT_EQ(m_bank->GetBaseBlendFactor(), 0.5f);
  EXPECT_EQ(m_bank->GetCollisionFlags(), 6);
  EXPECT_TRUE(m_bank->HasChanged());
  EXPECT_EQ(m_bank->GetRepulsorBank(), SINT::ZONE_BANK_REPULSOR::From(repulsor));
  EXPECT_EQ(m_bank->GetRemoverBank(), SINT::SECTOR_REMOVER_BANK::From(remover));
  ASSERT_EQ(m_bank->GetElementCount(), 2);
  EXPECT_EQ(m_bank->IndexOf(own), 0);
  TEST_BANK_SPOT* copy = Spot(m_bank->GetElement(1));
  ASSERT_NE(copy, nullptr);
  // A different pointer proves that the element was duplicated. The repulsor and remover above
  // compare equal, because both banks refer to the same objects.
  EXPECT_NE(copy, Spot(CAM_BANK_ELM_ABC::From(source)));
  EXPECT_EQ(copy->centre.x, 42.0f);
  EXPECT_TRUE(copy->IsDisabled());
  EXPECT_STREQ(copy->GetInfo().GetBuffer(), "left");
  m_bank->ClearChanged();
  EXPECT_FALSE(m_bank->HasChanged());

  // The banks become the container's children, repulsor first.
  m_bank->AttachBanksAsChildren();
  ASSERT_EQ(m_bank->GetChildCount(), 2);
  EXPECT_EQ(m_bank->GetChild(0).GetHandle(), repulsor.GetHandle());
  EXPECT_EQ(m_bank->GetChild(1).GetHandle(), remover.GetHandle());
  m_bank->SetRepulsorBank(COM_INSTANCE());
  // Attaching again rebuilds the child list instead of adding to it: with the repulsor gone, the
  // count falls from 2 to 1 and the remover moves up to child 0.
  m_bank->AttachBanksAsChildren();
  ASSERT_EQ(m_bank->GetChildCount(), 1);
  EXPECT_EQ(m_bank->GetChild(0).GetHandle(), remover.GetHandle());

  // A name no bank has copies nothing.
  VM_LOG_CAPTURE log;
  m_bank->CopyElementsFromNamed(VYN_STRING("nowhere"));
  EXPECT_EQ(m_bank->GetElementCount(), 2);
  EXPECT_EQ(log.Warnings(), 1);
}

// ---------------------------------------------------------------- chunks

std::vector<uint8_t> SpotRecord(float x, float radius) {
  const std::vector<uint8_t> stream =
      OBJECT_DATA().Chunk("TBS_CHK", 1, BYTES().Float(x).Float(0).Float(0).Float(radius));
  // A record is the byte length of the element's chunk data, then that data. The length covers the
  // whole stream built above, not just the four floats.
  return BYTES().Int(static_cast<int32_t>(stream.size())).Raw(stream);
}

TEST_F(CamBankTest, EachChunkVersionReadsItsFieldsAndKeepsTheOthers) {
  COM_INSTANCE repulsor, remover;
  ASSERT_TRUE(repulsor.CreateNewFromDescriptor(SINT::ZONE_BANK_REPULSOR::GetClassDescriptor(), VYN_STRING("")));
  ASSERT_TRUE(remover.CreateNewFromDescriptor(SINT::SECTOR_REMOVER_BANK::GetClassDescriptor(), VYN_STRING("")));
  // The chunk bodies name a bank by its object id, so both banks are created first and their
  // references stay alive while the chunks are read.
  const int32_t repulsorId = repulsor.GetHandle()->GetObjectId();
  const int32_t removerId = remover.GetHandle()->GetObjectId();
  const std::vector<uint8_t> spots = BYTES().Raw(SpotRecord(7, 2)).Raw(SpotRecord(9, 3));
  struct CASE {
    const char* what;
    int32_t version;
    std::vector<uint8_t> body;
    float values[5];  // min, max, coverage, smoothing, blend
    int32_t flags;
    bool repulsor, remover;
  };
  // Version 1 has the count and the records. Version 2 adds minimum, maximum, smoothing and blend;
  // version 3 inserts the coverage as third float. That is why the body 1, 2, 3, 4 of version 2
  // gives smoothing 3 and blend 4 and leaves the coverage at 80. Version 4 adds the repulsor,
  // version 5 the remover, and version 6 the collision flags ahead of both.
  const CASE cases[] = {
      {"version 1", 1, BYTES().Int(2).Raw(spots), {80, 80000, 80, 0.95f, 0.991f}, -1, false, false},
      {"version 2", 2, BYTES().Int(2).Float(1).Float(2).Float(3).Float(4).Raw(spots), {1, 2, 80, 3, 4}, -1, false,
       false},
      {"version 3", 3, BYTES().Int(2).Float(1).Float(2).Float(3).Float(4).Float(5).Raw(spots), {1, 2, 3, 4, 5}, -1,
       false, false},
      {"version 4 without repulsor", 4,
       BYTES().Int(2).Float(1).Float(2).Float(3).Float(4).Float(5).Byte(0).Raw(spots), {1, 2, 3, 4, 5}, -1, false,
       false},
      {"version 4 with repulsor", 4,
       BYTES().Int(2).Float(1).Float(2).Float(3).Float(4).Float(5).Byte(1).Int(0).Int(repulsorId).Raw(spots),
       {1, 2, 3, 4, 5}, -1, true, false},
      {"version 5", 5,
       BYTES().Int(2).Float(1).Float(2).Float(3).Float(4).Float(5).Byte(0).Byte(1).Int(0).Int(removerId).Raw(spots),
       {1, 2, 3, 4, 5}, -1, false, true},
      {"version 6", 6,
       BYTES().Int(2).Float(1).Float(2).Float(3).Float(4).Float(5).Int(0x30).Byte(1).Int(0).Int(repulsorId).Byte(1)
           .Int(0).Int(removerId).Raw(spots),
       {1, 2, 3, 4, 5}, 0x30, true, true},
      // A bool byte other than 1 is false.
      {"version 6, bools of 2", 6,
       BYTES().Int(2).Float(1).Float(2).Float(3).Float(4).Float(5).Int(7).Byte(2).Byte(2).Raw(spots), {1, 2, 3, 4, 5},
       7, false, false},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    COM_INSTANCE reference;
    ASSERT_TRUE(reference.CreateNewFromDescriptor(&s_testCamBankDescriptor, VYN_STRING("")));
    auto* bank = dynamic_cast<TEST_CAM_BANK*>(reference.GetCommunicator(0));
    // This spot is there to be thrown away: if reading did not empty the list first, the count
    // below would be 3 instead of 2.
    AddSpot(1, 1, false, bank);
    const std::vector<uint8_t> data = OBJECT_DATA().Chunk("CBA_CHK", c.version, c.body);
    VM_LOG_CAPTURE log;
    reference.GetHandle()->ReadChunksReportMissing(data.data(), static_cast<int32_t>(data.size()));
    EXPECT_EQ(log.Warnings(), 0);
    EXPECT_EQ(bank->GetMinDistance(), c.values[0]);
    EXPECT_EQ(bank->GetMaxDistance(), c.values[1]);
    EXPECT_EQ(bank->GetMaxScreenCoverage(), c.values[2]);
    EXPECT_EQ(bank->GetOrientationSmoothing(), c.values[3]);
    EXPECT_EQ(bank->GetBaseBlendFactor(), c.values[4]);
    EXPECT_EQ(bank->GetCollisionFlags(), c.flags);
    EXPECT_EQ(bank->HasRepulsorBank(), c.repulsor);
    EXPECT_EQ(bank->HasRemoverBank(), c.remover);
    if (c.repulsor) EXPECT_EQ(bank->GetRepulsorBankRef()->GetHandle(), repulsor.GetHandle());
    if (c.remover) EXPECT_EQ(bank->GetRemoverBankRef()->GetHandle(), remover.GetHandle());
    // The list was emptied first, then filled from the records.
    ASSERT_EQ(bank->GetElementCount(), 2);
    EXPECT_EQ(Spot(bank->GetElement(0))->centre.x, 7.0f);
    EXPECT_EQ(Spot(bank->GetElement(1))->radius, 3.0f);
  }
}

TEST_F(CamBankTest, AChunkThatDoesNotFitIsRefused) {
  struct CASE {
    const char* what;
    int32_t version;
    std::vector<uint8_t> body;
    // Elements left after the refusal. A count of 50 with one good record leaves none, while a
    // second record that claims 1000 bytes leaves the one read before it.
    int32_t elements;
  };
  const CASE cases[] = {
      {"floats cut short", 3, BYTES().Int(0).Float(1).Float(2), 0},
      {"no repulsor bool", 4, BYTES().Int(0).Float(1).Float(2).Float(3).Float(4).Float(5), 0},
      {"a repulsor record cut short", 4, BYTES().Int(0).Float(1).Float(2).Float(3).Float(4).Float(5).Byte(1).Int(0),
       0},
      {"more records than bytes", 1, BYTES().Int(50).Raw(SpotRecord(1, 1)), 0},
      {"a negative count", 1, BYTES().Int(-2), 0},
      {"a record past the end", 1, BYTES().Int(2).Raw(SpotRecord(1, 1)).Int(1000).Int(0), 1},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    // The element added here is gone after each case, so a refused chunk still empties the list
    // and the old elements are not restored.
    AddSpot(1, 1);
    const std::vector<uint8_t> data = OBJECT_DATA().Chunk("CBA_CHK", c.version, c.body);
    VM_LOG_CAPTURE log;
    m_bankRef.GetHandle()->ReadChunksReportMissing(data.data(), static_cast<int32_t>(data.size()));
    EXPECT_EQ(log.Warnings(), 1);
    EXPECT_EQ(m_bank->GetElementCount(), c.elements);
  }
}

// ---------------------------------------------------------------- script methods and the shell

TEST_F(CamBankTest, MethodsSixteenAndSeventeenAskForAndAddAnElement) {
  // The start value 9 is neither answer, so a 0 afterwards proves that the method wrote its
  // result.
  uint8_t answer = 9;
  s_testCamBankDescriptor.CallMethod(CAM_BANK_ABC::METHOD_HAS_CURRENT_ELEMENT, &m_bankRef, &answer, nullptr);
  EXPECT_EQ(answer, 0);
  COM_INSTANCE element;
  m_bank->CreateElement(element);
  // The script side passes the element as a 32-bit word made from its handle, and the method
  // receives a pointer to that word.
  uint32_t word = P32<COM_HANDLE>(element.GetHandle()).Raw();
  s_testCamBankDescriptor.CallMethod(CAM_BANK_ABC::METHOD_ADD_ELEMENT, &m_bankRef, nullptr, &word);
  ASSERT_EQ(m_bank->GetElementCount(), 1);
  EXPECT_EQ(m_bank->IndexOf(element), 0);
  s_testCamBankDescriptor.CallMethod(CAM_BANK_ABC::METHOD_HAS_CURRENT_ELEMENT, &m_bankRef, &answer, nullptr);
  EXPECT_EQ(answer, 1);
  // A word that is no object adds nothing.
  word = 4;
  VM_LOG_CAPTURE log;
  s_testCamBankDescriptor.CallMethod(CAM_BANK_ABC::METHOD_ADD_ELEMENT, &m_bankRef, nullptr, &word);
  EXPECT_EQ(m_bank->GetElementCount(), 1);
}

TEST_F(CamBankTest, TheShellLearnsTheKindOfABank) {
  SINT::CAM_BANK_SHELL_LINK link;
  EXPECT_EQ(link.GetBankKind(m_bankRef), CAM_BANK_ABC::KIND_PLANE);
  EXPECT_EQ(link.GetBankKind(COM_INSTANCE()), CAM_BANK_ABC::KIND_NONE);
  COM_INSTANCE element;
  m_bank->CreateElement(element);
  // The spot is a living object but no bank, so it gets the same answer as an empty reference.
  EXPECT_EQ(link.GetBankKind(element), CAM_BANK_ABC::KIND_NONE);
}

// ---------------------------------------------------------------- stored images

class CamBankImage : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    InitCamBankTests();
  }
  void TearDown() override {
    // The databank content is unloaded before the handles are dropped and the base class cleans
    // up. The descriptors are static and outlive the test, so handles are dropped for the three
    // classes that the test stores.
    UnloadEverything();
    DropHandles(&s_testCamBankDescriptor);
    DropHandles(&s_testBankSpotDescriptor);
    DropHandles(SINT::ZONE_BANK_REPULSOR::GetClassDescriptor());
    DATABANK_TEST::TearDown();
  }
};

TEST_F(CamBankImage, TheBankAndItsElementsRoundTripThroughADatabank) {
  constexpr int32_t kBankId = 81, kSpotId = 82, kRepulsorId = 83;
  // Builds a reference from class, id and descriptor, so the bank can point to its spot and
  // repulsor by id instead of to the local objects below.
  auto stored = [&](int32_t classId, int32_t id, KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
    return COM_INSTANCE(m_database->CreateObjectHandle(classId, id, EmptyVynString(), descriptor));
  };
  DATABANK_WRITER writer;
  {
    // The objects to be stored are plain locals without a handle; the writer turns them into
    // images.
    TEST_BANK_SPOT spot(&s_testBankSpotDescriptor, nullptr);
    spot.SetName(VYN_STRING("porch"));
    spot.SetDisabled(true);
    spot.centre = VECTOR(4, 5, 6);
    spot.radius = 7;
    const int32_t spotObject = writer.AddObject(TEST_BANK_SPOT::CLASS_ID, kSpotId, &spot);
    ASSERT_GE(spotObject, 0);
    EXPECT_EQ(writer.Image(spotObject)[CAM_BANK_ELM_ABC::DISABLED_OFFSET], 1);

    SINT::ZONE_BANK_REPULSOR repulsor(SINT::ZONE_BANK_REPULSOR::GetClassDescriptor(), nullptr);
    ASSERT_GE(writer.AddObject(SINT::ZONE_BANK_REPULSOR::CLASS_ID, kRepulsorId, &repulsor), 0);

    TEST_CAM_BANK bank(&s_testCamBankDescriptor, nullptr);
    bank.SetInfo(VYN_STRING("east wing"));
    bank.SetMaxScreenCoverage(55.0f);
    bank.SetCollisionFlags(0x11);
    bank.RequestReset();
    bank.AddElement(stored(TEST_BANK_SPOT::CLASS_ID, kSpotId, &s_testBankSpotDescriptor));
    // The same id is added twice on purpose. After loading, both list entries must lead to one and
    // the same spot.
    bank.AddElement(stored(TEST_BANK_SPOT::CLASS_ID, kSpotId, &s_testBankSpotDescriptor));
    bank.SetRepulsorBank(stored(SINT::ZONE_BANK_REPULSOR::CLASS_ID, kRepulsorId,
                                SINT::ZONE_BANK_REPULSOR::GetClassDescriptor()));
    const int32_t bankObject = writer.AddObject(TEST_CAM_BANK::CLASS_ID, kBankId, &bank);
    ASSERT_GE(bankObject, 0);
    int32_t flags = 0;
    // The image is a run of bytes, so the value is copied out instead of being read through an int
    // pointer that might be misaligned.
    std::memcpy(&flags, &writer.Image(bankObject)[CAM_BANK_ABC::COLLISION_FLAGS_OFFSET], 4);
    EXPECT_EQ(flags, 0x11);
    // The writer already has the bank's image, so the references can be released before the local
    // bank goes out of scope.
    bank.ClearElements();
    bank.SetRepulsorBank(COM_INSTANCE());
  }
  // The database entries hold 16 zero bytes each. The names and values checked below can therefore
  // not come from them and must come from the stored images.
  m_database->AddObject(TEST_BANK_SPOT::CLASS_ID, kSpotId, std::vector<uint8_t>(16, 0));
  m_database->AddObject(SINT::ZONE_BANK_REPULSOR::CLASS_ID, kRepulsorId, std::vector<uint8_t>(16, 0));
  m_database->AddObject(TEST_CAM_BANK::CLASS_ID, kBankId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE databank = Store(writer);
  ASSERT_NE(databank.GetCommunicatorNoArgs(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);

  COM_HANDLE* handle = FindHandle(kBankId, TEST_CAM_BANK::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  auto* bank = dynamic_cast<TEST_CAM_BANK*>(handle->GetInstance());
  ASSERT_NE(bank, nullptr);
  EXPECT_STREQ(bank->GetInfo().GetBuffer(), "east wing");
  EXPECT_EQ(bank->GetMaxScreenCoverage(), 55.0f);
  EXPECT_EQ(bank->GetMinDistance(), 80.0f);
  EXPECT_EQ(bank->GetCollisionFlags(), 0x11);
  EXPECT_TRUE(bank->IsResetPending());
  EXPECT_FALSE(bank->HasRemoverBank());
  ASSERT_NE(bank->GetRepulsorBank(), nullptr);
  ASSERT_EQ(bank->GetElementCount(), 2);
  TEST_BANK_SPOT* spot = Spot(bank->GetElement(1));
  ASSERT_NE(spot, nullptr);
  EXPECT_EQ(spot, Spot(bank->GetElement(0)));
  EXPECT_STREQ(spot->GetName().GetBuffer(), "porch");
  EXPECT_EQ(spot->centre.z, 6.0f);
  EXPECT_EQ(spot->radius, 7.0f);
  // The stored pending reset re-enables the disabled spot at the first
  // search.
  EXPECT_TRUE(spot->IsDisabled());
  // The search point is the spot's centre, so its distance 0 is below the radius 7. The answer 0
  // also rules out a failed search, which would give 1 for two entries.
  EXPECT_EQ(bank->FindPositionAt(4, 5, 6), 0);
  EXPECT_FALSE(spot->IsDisabled());
}

}  // namespace
}  // namespace VYN::TEST
