// Shot banks: the crossing test of an element's test path, FilterMatches
// (the side of the plane, paths along or across the direction, the heading
// sampled round a crossing near the start), "SBC_CHK" versions 1 to 4 and a
// chunk cut short, "SBE_CHK" with two embedded objects and bad lengths,
// IsValid's name rule, copies owning new shots, Contains, script methods
// 16 to 19 and the stored images through a databank.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "GameLayer/Sources/CameraBank/ShotBank.h"
#include "GameLayer/Sources/CameraBank/ShotBankElm.h"
#include "GameLayer/Tests/ShotSupport.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Math/Plane.h"
#include "TestKit/Sources/DatabankWriter.h"
#include "TestKit/Sources/ObjectData.h"
#include "VM/Tests/VmTestSupport.h"

namespace VYN::TEST {
namespace {

using SINT::CSSHOT;
using SINT::SHOT;
using SINT::SHOT_BANK;
using SINT::SHOT_BANK_ELM;

// Looking down -z: the collection plane is vertical through the origin O
// with normal (-1, 0, 0) (the plane x = O.x), the facing plane has normal
// (0, 0, -1) (in front: z <= O.z).
const VECTOR kViewDirection(0.0f, 0.0f, -1.0f);
const VECTOR kCollectNormal(-1.0f, 0.0f, 0.0f);

PLANE FacingPlane(const VECTOR& origin) {
  return PLANE(kViewDirection.x, kViewDirection.y, kViewDirection.z, -kViewDirection.Dot(origin));
}

class ShotBankTest : public SHOT_TEST {
 protected:
  void SetUp() override {
    SHOT_TEST::SetUp();
    ASSERT_TRUE(m_bankRef.CreateNewFromDescriptor(SHOT_BANK::GetClassDescriptor(), VYN_STRING("")));
    m_bank = SHOT_BANK::From(m_bankRef);
    ASSERT_NE(m_bank, nullptr);
  }
  void TearDown() override {
    m_bankRef.Clear();
    SHOT_TEST::TearDown();
  }
  // A test path through the points (piecewise linear), as a new CSSHOT.
  CSSHOT* Path(std::initializer_list<VECTOR> points, COM_INSTANCE* reference) {
    CSSHOT* path = NewCsShot(reference);
    for (const VECTOR& p : points) path->AddKey(ShotKeyAt(p.x, p.y, p.z));
    return path;
  }
  // An element of the bank whose test path (and shot) run through the
  // points.
  SHOT_BANK_ELM* AddElement(std::initializer_list<VECTOR> points) {
    COM_INSTANCE element;
    m_bank->CreateElement(element);
    SHOT_BANK_ELM* e = SHOT_BANK_ELM::From(element);
    COM_INSTANCE path, shot;
    Path(points, &path);
    SHOT* s = NewShot(&shot);
    for (const VECTOR& p : points) s->AddKey(ShotKeyAt(p.x, p.y, p.z));
    e->SetCsShot(path);
    e->SetShot(shot);
    m_bank->AddElement(element);
    return e;
  }
  // Collects along the collection plane through origin, then filters.
  bool CollectAndFilter(const VECTOR& origin, bool wantedSide = true) {
    m_bank->CollectAlongPoint(origin, kCollectNormal);
    return m_bank->FilterMatches(FacingPlane(origin), kViewDirection, wantedSide);
  }

  COM_INSTANCE m_bankRef;
  SHOT_BANK* m_bank = nullptr;
};

TEST_F(ShotBankTest, AnElementMatchesWhereItsTestPathCrossesThePlane) {
  SHOT_BANK_ELM* across = AddElement({VECTOR(-100, 0, -50), VECTOR(100, 0, -50)});
  SHOT_BANK_ELM* beside = AddElement({VECTOR(200, 0, -50), VECTOR(400, 0, -50)});
  const VECTOR origin(5, 0, 0);
  EXPECT_TRUE(across->MatchAlongPoint(origin, kCollectNormal));
  ASSERT_EQ(across->GetCsShot()->GetPlaneCrossingCount(), 1);
  EXPECT_NEAR(across->GetCsShot()->GetPlaneCrossingRecord(0)->parameter, 0.525f, 1e-4f);
  EXPECT_NEAR(across->GetCsShot()->GetPlaneCrossing(0).x, 5.0f, 1e-3f);
  EXPECT_TRUE(across->MatchAlongCoords(5, 0, 0, kCollectNormal));
  // A path that does not reach the plane matches nothing and is not
  // collected.
  EXPECT_FALSE(beside->MatchAlongPoint(origin, kCollectNormal));
  m_bank->CollectAlongPoint(origin, kCollectNormal);
  ASSERT_EQ(m_bank->GetMatchCount(), 1);
  EXPECT_EQ(m_bank->GetShotMatch(0), across);
  // No test path, or a null direction: no match. The Contains tests never
  // hold.
  COM_INSTANCE bare;
  m_bank->CreateElement(bare);
  EXPECT_FALSE(SHOT_BANK_ELM::From(bare)->MatchAlongPoint(origin, kCollectNormal));
  EXPECT_FALSE(across->MatchAlongPoint(origin, VECTOR(0, 0, 0)));
  EXPECT_FALSE(across->ContainsPoint(VECTOR(0, 0, -50)));
  EXPECT_FALSE(across->ContainsCoords(0, 0, -50));
  EXPECT_TRUE(m_bank->HasCurrentElement());
  EXPECT_EQ(m_bank->GetBankKind(), SINT::CAM_BANK_ABC::KIND_SHOT);
}

TEST_F(ShotBankTest, FilterKeepsCrossingsInFrontThatRunAcrossTheDirection) {
  // Each path crosses the plane x = 0 once, at z = -50 (in front) or +50
  // (behind), with its horizontal heading at the given angle from the view
  // direction.
  struct CASE {
    const char* what;
    float degrees;
    float z;
    bool wantedSide;
    bool kept;
  };
  const CASE cases[] = {
      {"at right angles, in front", 90, -50, true, true},
      {"at right angles, behind", 90, 50, true, false},
      {"behind, and behind is wanted", 90, 50, false, true},
      {"in front, and behind is wanted", 90, -50, false, false},
      {"40 degrees off", 40, -50, true, true},
      {"20 degrees off: along the direction", 20, -50, true, false},
      {"160 degrees off: along its opposite", 160, -50, true, false},
      {"parallel", 0.5f, -50, true, false},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    m_bank->ClearElements();
    const float a = c.degrees * 0.017453292f;
    // Heading h = (sin a, 0, -cos a); the path runs 100 before and 130
    // after the crossing point (no chord of the scan ends there).
    const VECTOR h(std::sin(a), 0.0f, -std::cos(a));
    const VECTOR centre(0.0f, 0.0f, c.z);
    SHOT_BANK_ELM* element = AddElement({centre - h * 100.0f, centre + h * 130.0f});
    EXPECT_EQ(CollectAndFilter(VECTOR(0, 0, 0), c.wantedSide), c.kept);
    EXPECT_EQ(m_bank->GetMatchCount(), c.kept ? 1 : 0);
    // An erased crossing is gone from the test path.
    EXPECT_EQ(element->GetCsShot()->GetPlaneCrossingCount(), c.kept ? 1 : 0);
  }
}

TEST_F(ShotBankTest, FilterErasesCrossingsOneByOneAndKeepsTheOtherMatches) {
  // A zigzag crossing x = 0 three times (t = 0.068, 0.336, 0.932): in
  // front across, in front 20 degrees off the direction, behind across;
  // and a second element with one crossing in front.
  SHOT_BANK_ELM* zigzag = AddElement(
      {VECTOR(-100, 0, -100), VECTOR(100, 0, -100), VECTOR(-60, 0, -540), VECTOR(-60, 0, 100), VECTOR(100, 0, 100)});
  ASSERT_TRUE(zigzag->MatchAlongPoint(VECTOR(0, 0, 0), kCollectNormal));
  ASSERT_EQ(zigzag->GetCsShot()->GetPlaneCrossingCount(), 3);
  SHOT_BANK_ELM* single = AddElement({VECTOR(-100, 0, -30), VECTOR(130, 0, -30)});
  SHOT_BANK_ELM* wrongSide = AddElement({VECTOR(-100, 0, 30), VECTOR(130, 0, 30)});
  EXPECT_TRUE(CollectAndFilter(VECTOR(0, 0, 0)));
  ASSERT_EQ(m_bank->GetMatchCount(), 2);
  EXPECT_EQ(m_bank->GetShotMatch(0), zigzag);
  EXPECT_EQ(m_bank->GetShotMatch(1), single);
  // The zigzag keeps only its first crossing (z = -100).
  ASSERT_EQ(zigzag->GetCsShot()->GetPlaneCrossingCount(), 1);
  EXPECT_NEAR(zigzag->GetCsShot()->GetPlaneCrossing(0).z, -100.0f, 0.5f);
  EXPECT_EQ(wrongSide->GetCsShot()->GetPlaneCrossingCount(), 0);
  // Only matches on the wrong side: none is left, and the answer is false.
  m_bank->ClearElements();
  AddElement({VECTOR(-100, 0, 30), VECTOR(130, 0, 30)});
  EXPECT_FALSE(CollectAndFilter(VECTOR(0, 0, 0)));
  EXPECT_EQ(m_bank->GetMatchCount(), 0);
}

TEST_F(ShotBankTest, ACrossingNearTheStartTakesItsHeadingFromZeroToSevenHundredths) {
  // The path runs 100 units: d along x (across the view), then along -z
  // (along it). A crossing at t = 0.02 takes its heading from E(0) and
  // E(0.07) = (d, 0, -(7 - d)): across for d = 3 (kept), along for d = 2.2
  // (erased), although a shorter step (E(0.05)) would keep it and a longer
  // one (E(0.1)) would erase the first.
  struct CASE {
    float d;
    bool kept;
  };
  for (const CASE& c : {CASE{3.0f, true}, CASE{2.2f, false}}) {
    SCOPED_TRACE(c.d);
    m_bank->ClearElements();
    SHOT_BANK_ELM* element = AddElement({VECTOR(0, 0, 0), VECTOR(c.d, 0, 0), VECTOR(c.d, 0, -(100 - c.d))});
    CSSHOT* path = element->GetCsShot();
    // The premise: parameters are proportional to the distance along the
    // path.
    const VECTOR at7 = path->EvaluatePosition(0.07f);
    ASSERT_NEAR(at7.x, c.d, 1e-3f);
    ASSERT_NEAR(at7.z, -(7.0f - c.d), 1e-3f);
    // The first chord (E(0) to E(0.1)) meets x = 0.2 d at t = 0.02.
    const VECTOR origin(0.2f * c.d, 0, 10);
    m_bank->CollectAlongPoint(origin, kCollectNormal);
    ASSERT_EQ(m_bank->GetMatchCount(), 1);
    ASSERT_GE(path->GetPlaneCrossingCount(), 1);
    EXPECT_NEAR(path->GetPlaneCrossingRecord(0)->parameter, 0.02f, 1e-4f);
    EXPECT_EQ(m_bank->FilterMatches(FacingPlane(origin), kViewDirection, true), c.kept);
  }
}

TEST_F(ShotBankTest, BankChunkVersionsSetTheirValues) {
  struct VALUES {
    float blend, hold, nearDistance, farDistance, minDistance, maxDistance, a, b;
    bool force;
  };
  const VALUES start{0.5f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, false};
  struct CASE {
    const char* what;
    int32_t version;
    std::vector<uint8_t> body;
    VALUES expected;
    int32_t warnings;
  };
  const CASE cases[] = {
      {"version 1", 1, BYTES().Float(0.9f).Float(3000).Byte(1), {0.9f, 3000, 2, 3, 4, 5, 6, 7, true}, 0},
      {"version 2",
       2,
       BYTES().Float(0.8f).Float(350).Float(450).Float(60).Float(900).Float(99).Byte(1),
       {0.8f, 350, 350, 450, 60, 900, 6, 7, true},
       0},
      {"version 3 with 4000, 300, 500",
       3,
       BYTES().Float(4000).Float(300).Float(500).Byte(0),
       {0.5f, 4000, 300, 300, 4, 5, 6, 7, false},
       0},
      {"version 4",
       4,
       BYTES().Float(2500).Float(150).Float(0.05f).Float(0.5f).Float(99).Byte(1),
       {0.5f, 2500, 150, 150, 4, 5, 0.05f, 0.5f, true},
       0},
      {"a bool other than 1 is false", 1, BYTES().Float(0.9f).Float(3000).Byte(2), {0.9f, 3000, 2, 3, 4, 5, 6, 7, false}, 0},
      {"version 4 without its bool", 4, BYTES().Float(2500).Float(150).Float(0.05f).Float(0.5f).Float(99), start, 1},
      {"version 2 cut short", 2, BYTES().Float(0.8f).Float(350), start, 1},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    m_bank->SetBaseBlendFactor(start.blend);
    m_bank->SetShotHoldTime(start.hold);
    m_bank->SetShotNearDistance(start.nearDistance);
    m_bank->SetShotFarDistance(start.farDistance);
    m_bank->SetMinDistance(start.minDistance);
    m_bank->SetMaxDistance(start.maxDistance);
    m_bank->SetShotBlendFactorA(start.a);
    m_bank->SetShotBlendFactorB(start.b);
    m_bank->SetForceChanged(start.force);
    const std::vector<uint8_t> data = OBJECT_DATA().Chunk("SBC_CHK", c.version, c.body);
    VM_LOG_CAPTURE log;
    m_bankRef.GetHandle()->ReadChunksReportMissing(data.data(), static_cast<int32_t>(data.size()));
    EXPECT_EQ(log.Warnings(), c.warnings);
    EXPECT_EQ(m_bank->GetBaseBlendFactor(), c.expected.blend);
    EXPECT_EQ(m_bank->GetShotHoldTime(), c.expected.hold);
    EXPECT_EQ(m_bank->GetShotNearDistance(), c.expected.nearDistance);
    EXPECT_EQ(m_bank->GetShotFarDistance(), c.expected.farDistance);
    EXPECT_EQ(m_bank->GetMinDistance(), c.expected.minDistance);
    EXPECT_EQ(m_bank->GetMaxDistance(), c.expected.maxDistance);
    EXPECT_EQ(m_bank->GetShotBlendFactorA(), c.expected.a);
    EXPECT_EQ(m_bank->GetShotBlendFactorB(), c.expected.b);
    EXPECT_EQ(m_bank->IsForceChanged(), c.expected.force);
  }
}

TEST_F(ShotBankTest, ANewBankHoldsTheDefaults) {
  EXPECT_EQ(m_bank->GetShotNearDistance(), 200.0f);
  EXPECT_EQ(m_bank->GetShotFarDistance(), 250.0f);
  EXPECT_EQ(m_bank->GetShotHoldTime(), 4000.0f);
  EXPECT_EQ(m_bank->GetShotBlendFactorA(), 0.04f);
  EXPECT_EQ(m_bank->GetShotBlendFactorB(), 0.4f);
  EXPECT_FALSE(m_bank->IsForceChanged());
}

TEST_F(ShotBankTest, AnElementReadsItsShotAndTestPathFromEmbeddedStreams) {
  // "CSS_CHK" sets the play-as-shot flag of the test path; the shot gets no
  // chunk of its own (an empty stream).
  const std::vector<uint8_t> path = OBJECT_DATA().Chunk("CSS_CHK", 1, BYTES().Byte(1));
  const std::vector<uint8_t> record =
      OBJECT_DATA().Chunk("SBE_CHK", 1, BYTES().Int(0).Int(static_cast<int32_t>(path.size())).Raw(path));
  const std::vector<uint8_t> data =
      OBJECT_DATA()
          .Chunk("CBA_CHK", 1, BYTES().Int(1).Int(static_cast<int32_t>(record.size())).Raw(record))
          .Chunk("SBC_CHK", 3, BYTES().Float(4000).Float(300).Float(500).Byte(0));
  VM_LOG_CAPTURE log;
  m_bankRef.GetHandle()->ReadChunksReportMissing(data.data(), static_cast<int32_t>(data.size()));
  EXPECT_EQ(log.Warnings(), 0);
  ASSERT_EQ(m_bank->GetElementCount(), 1);
  auto* element = dynamic_cast<SHOT_BANK_ELM*>(m_bank->GetElement(0));
  ASSERT_NE(element, nullptr);
  ASSERT_NE(element->GetShot(), nullptr);
  ASSERT_NE(element->GetCsShot(), nullptr);
  EXPECT_NE(static_cast<SHOT*>(element->GetCsShot()), element->GetShot());
  EXPECT_TRUE(element->GetCsShot()->IsPlayAsShot());
  const SHOT* shot = element->GetShot();
  const CSSHOT* csShot = element->GetCsShot();

  // Bad lengths: refused before anything is made; the element keeps both.
  const std::vector<std::vector<uint8_t>> bad = {
      BYTES().Int(100).Int(0),
      BYTES().Int(0).Int(100),
      BYTES().Int(-1).Int(0),
      BYTES().Int(0),
      {},
  };
  for (const std::vector<uint8_t>& body : bad) {
    const std::vector<uint8_t> chunk = OBJECT_DATA().Chunk("SBE_CHK", 1, body);
    const int32_t before = log.Warnings();
    element->GetHandle()->ReadChunksReportMissing(chunk.data(), static_cast<int32_t>(chunk.size()));
    EXPECT_GE(log.Warnings(), before + (body.empty() ? 0 : 1));
    EXPECT_EQ(element->GetShot(), shot);
    EXPECT_EQ(element->GetCsShot(), csShot);
  }
}

TEST_F(ShotBankTest, NamesThatBeginWithTheGeneratedPrefixAreInvalid) {
  struct CASE {
    const char* name;
    bool valid;
  };
  const CASE cases[] = {
      {"_SHOT_BANK_ELM12", false}, {"_SHOT_BANK_ELM", false},   {"corridor_SHOT_BANK_ELM3", true},
      {"hall", true},              {"", true},                  {"_SHOT_BANK_EL", true},
      {"_shot_bank_elm1", true},
  };
  COM_INSTANCE element;
  m_bank->CreateElement(element);
  SHOT_BANK_ELM* e = SHOT_BANK_ELM::From(element);
  EXPECT_TRUE(e->IsValid());
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    e->SetName(VYN_STRING(c.name));
    EXPECT_EQ(e->IsValid(), c.valid);
  }
}

TEST_F(ShotBankTest, ACopyOwnsNewShots) {
  SHOT_BANK_ELM* source = AddElement({VECTOR(0, 0, 0), VECTOR(100, 0, 0), VECTOR(100, 0, 100)});
  source->SetLabel(VYN_STRING("stairs"));
  source->SetName(VYN_STRING("stairs element"));
  source->GetCsShot()->SetPlayAsShot(true);
  COM_INSTANCE copyRef;
  m_bank->CreateElement(copyRef);
  SHOT_BANK_ELM* copy = SHOT_BANK_ELM::From(copyRef);
  copy->CopyFrom(source);
  EXPECT_STREQ(copy->GetLabel().GetBuffer(), "stairs");
  EXPECT_STREQ(copy->GetName().GetBuffer(), "stairs element");
  ASSERT_NE(copy->GetShot(), nullptr);
  ASSERT_NE(copy->GetCsShot(), nullptr);
  EXPECT_NE(copy->GetShot(), source->GetShot());
  EXPECT_NE(copy->GetCsShot(), source->GetCsShot());
  EXPECT_EQ(copy->GetShot()->GetKeyCount(), 3);
  EXPECT_EQ(copy->GetCsShot()->GetKeyCount(), 3);
  EXPECT_TRUE(copy->GetCsShot()->IsPlayAsShot());
  // Changing the copy's shots leaves the source's alone.
  copy->GetShot()->ClearKeys();
  EXPECT_EQ(source->GetShot()->GetKeyCount(), 3);
  // The shot bank finds an element by its shot, not by the copy's.
  EXPECT_TRUE(m_bank->Contains(*source->GetShotRef()));
  EXPECT_FALSE(m_bank->Contains(*copy->GetShotRef()));
  EXPECT_FALSE(m_bank->Contains(COM_INSTANCE()));
  // A source without shots gives a copy without them.
  COM_INSTANCE bareRef, secondRef;
  m_bank->CreateElement(bareRef);
  m_bank->CreateElement(secondRef);
  SHOT_BANK_ELM::From(secondRef)->CopyFrom(SHOT_BANK_ELM::From(bareRef));
  EXPECT_EQ(SHOT_BANK_ELM::From(secondRef)->GetShot(), nullptr);
  EXPECT_EQ(SHOT_BANK_ELM::From(secondRef)->GetCsShot(), nullptr);
  // A name no element has copies nothing.
  VM_LOG_CAPTURE log;
  copy->CopyFromNamed(VYN_STRING("nowhere"));
  EXPECT_EQ(log.Warnings(), 1);
  EXPECT_EQ(copy->GetShot()->GetKeyCount(), 0);
}

TEST_F(ShotBankTest, ScriptMethodsSetAndAnswerTheReferences) {
  COM_INSTANCE element;
  m_bank->CreateElement(element);
  SHOT_BANK_ELM* e = SHOT_BANK_ELM::From(element);
  COM_INSTANCE shot, path;
  NewShot(&shot);
  NewCsShot(&path);
  const uint32_t shotWord = P32<COM_HANDLE>(shot.GetHandle()).Raw();
  const uint32_t pathWord = P32<COM_HANDLE>(path.GetHandle()).Raw();
  e->CallMethod(SHOT_BANK_ELM::METHOD_SET_SHOT, &shotWord, nullptr);
  e->CallMethod(SHOT_BANK_ELM::METHOD_SET_CS_SHOT, &pathWord, nullptr);
  alignas(COM_INSTANCE) unsigned char result[sizeof(COM_INSTANCE)];
  e->CallMethod(SHOT_BANK_ELM::METHOD_GET_SHOT, nullptr, result);
  {
    COM_INSTANCE* answer = reinterpret_cast<COM_INSTANCE*>(result);
    EXPECT_EQ(answer->GetHandle(), shot.GetHandle());
    answer->~COM_INSTANCE();
  }
  e->CallMethod(SHOT_BANK_ELM::METHOD_GET_CS_SHOT, nullptr, result);
  {
    COM_INSTANCE* answer = reinterpret_cast<COM_INSTANCE*>(result);
    EXPECT_EQ(answer->GetHandle(), path.GetHandle());
    answer->~COM_INSTANCE();
  }
  // A word that names no object clears the reference.
  const uint32_t nothing = 0;
  e->CallMethod(SHOT_BANK_ELM::METHOD_SET_SHOT, &nothing, nullptr);
  EXPECT_TRUE(e->GetShotRef()->IsNull());
}

TEST_F(ShotBankTest, TheBankAndItsElementRoundTripThroughADatabank) {
  constexpr int32_t kBankId = 101, kElementId = 102, kShotId = 103, kPathId = 104;
  auto stored = [&](int32_t classId, int32_t id, KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
    return COM_INSTANCE(m_database->CreateObjectHandle(classId, id, EmptyVynString(), descriptor));
  };
  DATABANK_WRITER writer;
  {
    SHOT shot;
    shot.AddKey(ShotKeyAt(0, 0, 0));
    shot.AddKey(ShotKeyAt(10, 0, 0));
    ASSERT_GE(writer.AddObject(SHOT::CLASS_ID, kShotId, &shot), 0);
    CSSHOT path;
    path.AddKey(ShotKeyAt(0, 0, 0));
    path.AddKey(ShotKeyAt(0, 0, 10));
    path.SetPlayAsShot(true);
    ASSERT_GE(writer.AddObject(CSSHOT::CLASS_ID, kPathId, &path), 0);

    SHOT_BANK_ELM element(SHOT_BANK_ELM::GetClassDescriptor(), nullptr);
    element.SetLabel(VYN_STRING("gallery"));
    element.SetShot(stored(SHOT::CLASS_ID, kShotId, SHOT::GetClassDescriptor()));
    element.SetCsShot(stored(CSSHOT::CLASS_ID, kPathId, CSSHOT::GetClassDescriptor()));
    ASSERT_GE(writer.AddObject(SHOT_BANK_ELM::CLASS_ID, kElementId, &element), 0);
    element.SetShot(COM_INSTANCE());
    element.SetCsShot(COM_INSTANCE());

    SHOT_BANK bank(SHOT_BANK::GetClassDescriptor(), nullptr);
    bank.SetShotNearDistance(120.0f);
    bank.SetShotFarDistance(180.0f);
    bank.SetShotHoldTime(2500.0f);
    bank.SetShotBlendFactorA(0.03f);
    bank.SetShotBlendFactorB(0.3f);
    bank.SetForceChanged(true);
    bank.AddElement(stored(SHOT_BANK_ELM::CLASS_ID, kElementId, SHOT_BANK_ELM::GetClassDescriptor()));
    ASSERT_GE(writer.AddObject(SHOT_BANK::CLASS_ID, kBankId, &bank), 0);
    bank.ClearElements();
  }
  m_database->AddObject(SHOT::CLASS_ID, kShotId, std::vector<uint8_t>(16, 0));
  m_database->AddObject(CSSHOT::CLASS_ID, kPathId, std::vector<uint8_t>(16, 0));
  m_database->AddObject(SHOT_BANK_ELM::CLASS_ID, kElementId, std::vector<uint8_t>(16, 0));
  m_database->AddObject(SHOT_BANK::CLASS_ID, kBankId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE databank = Store(writer);
  ASSERT_NE(databank.GetCommunicatorNoArgs(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);

  COM_HANDLE* handle = FindHandle(kBankId, SHOT_BANK::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  auto* bank = dynamic_cast<SHOT_BANK*>(handle->GetInstance());
  ASSERT_NE(bank, nullptr);
  EXPECT_EQ(bank->GetShotNearDistance(), 120.0f);
  EXPECT_EQ(bank->GetShotFarDistance(), 180.0f);
  EXPECT_EQ(bank->GetShotHoldTime(), 2500.0f);
  EXPECT_EQ(bank->GetShotBlendFactorA(), 0.03f);
  EXPECT_EQ(bank->GetShotBlendFactorB(), 0.3f);
  EXPECT_TRUE(bank->IsForceChanged());
  ASSERT_EQ(bank->GetElementCount(), 1);
  auto* element = dynamic_cast<SHOT_BANK_ELM*>(bank->GetElement(0));
  ASSERT_NE(element, nullptr);
  EXPECT_STREQ(element->GetLabel().GetBuffer(), "gallery");
  ASSERT_NE(element->GetShot(), nullptr);
  ASSERT_NE(element->GetCsShot(), nullptr);
  EXPECT_EQ(element->GetShot()->GetKeyCount(), 2);
  EXPECT_TRUE(element->GetCsShot()->IsPlayAsShot());
  EXPECT_TRUE(bank->Contains(*element->GetShotRef()));
  // The stored test path crosses the plane z = 5.
  EXPECT_TRUE(element->MatchAlongPoint(VECTOR(0, 0, 5), VECTOR(0, 0, 1)));
}

}  // namespace
}  // namespace VYN::TEST
