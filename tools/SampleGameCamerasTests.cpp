// The sample game's cameras: the stored bank, its elements, zones and level
// cameras bind back from the databank the piece writes, through the real
// loader; on them a zone camera system follows a target walking from the
// room into the alcove and back, and cuts from the room's shot to the
// alcove's and back at the doorway, and to the corner's while the target
// is in the corner under the room's eye. Then the started sample: the character
// placed in the room, then in the alcove, is seen through the room's shot,
// then through the alcove's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "3DEngine/Sources/Collision/CollisionManager.h"
#include "3DEngine/Sources/SceneGraph/Entities/Camera/Camera.h"
#include "3DEngine/Sources/SceneGraph/Entities/Trigger/Trigger.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/CameraBank/ZoneBank.h"
#include "GameLayer/Sources/CameraBank/ZoneBankElm.h"
#include "GameLayer/Sources/CameraSystem/ZoneSystem.h"
#include "GameLayer/Sources/World/World.h"
#include "GameLayer/Sources/Zone/ScriptZone.h"
#include "GameLayer/Sources/Zone/ZoneBankLink.h"
#include "GameLayer/Tests/CamSystemSupport.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCore/Sources/Tools/VynTypes.h"
#include "TestKit/Sources/EntityMotionFakes.h"
#include "tools/SampleContent.h"
#include "tools/SampleGameCameras.h"
#include "tools/SampleGameRun.h"
#include "tools/SampleScene.h"

namespace VYN::TEST {
namespace {

namespace GAME = VYN::SAMPLE;
using GAME::FRAME_IMAGE;
using GAME::SAMPLE_SHOT;
using SINT::SCRIPT_CAMERA;
using SINT::SCRIPT_ZONE;
using SINT::WORLD;
using SINT::ZONE_BANK;
using SINT::ZONE_BANK_ELM;
using SINT::ZONE_SYSTEM;

POINT3D Point(const float (&v)[3]) { return POINT3D(v[0], v[1], v[2]); }

// Scene measures in tiles of the room's faces.
constexpr float kTile = GAME::ROOM_TILE;

void ExpectAt(const POINT3D& actual, const float (&expected)[3]) {
  EXPECT_NEAR(actual.x, expected[0], 1e-5f * kTile);
  EXPECT_NEAR(actual.y, expected[1], 1e-5f * kTile);
  EXPECT_NEAR(actual.z, expected[2], 1e-5f * kTile);
}

// The scene of the checks below, on the camera-system fixture. The checks
// run in a child process of their own (RunInChild, through RunApart):
// engine work in this process would break the plays that follow them.
class SAMPLE_CAMERAS_SCENE : public CAM_SYSTEM_TEST {
 public:
  void TestBody() override {}
  void CheckStoredBank();
  void CheckCuts();

  void SetUp() override {
    CAM_SYSTEM_TEST::SetUp();
    SINT::InstallZoneBankHooks();
    m_time->GetMainClock().SetFixedStep(true);
    m_time->UpdateAt(m_now);
    m_shots = GAME::SampleShots();
  }
  void TearDown() override {
    m_system = nullptr;
    m_objects.clear();
    m_bankRef.Clear();
    m_databank.Clear();
    WORLD::ClearZoneEvents();
    SINT::ZONE_BANK_LINK::Install(nullptr);
    CAM_SYSTEM_TEST::TearDown();
  }

  // The piece's databank, stored and loaded; the bank referenced.
  void LoadPiece() {
    GAME::SAMPLE_CONTENT content;
    std::string why;
    ASSERT_TRUE(GAME::AddGameCameras(content, &why)) << why;
    EXPECT_GE(content.game.cameraSystem, 0);
    // The catalogue knows every stored object by its class and id.
    for (int32_t s = 0; s < GAME::SHOT_COUNT; ++s) {
      for (const auto& [classId, first] : std::vector<std::pair<int32_t, int32_t>>{
               {M3D::CAMERA::CLASS_ID, GAME::SHOT_ENGINE_CAMERA_ID},
               {M3D::NODE::CLASS_ID, GAME::SHOT_CAMERA_NODE_ID},
               {SCRIPT_CAMERA::CLASS_ID, GAME::SHOT_CAMERA_ID},
               {M3D::TRIGGER::CLASS_ID, GAME::SHOT_TRIGGER_ID},
               {M3D::NODE::CLASS_ID, GAME::SHOT_ZONE_NODE_ID},
               {SCRIPT_ZONE::CLASS_ID, GAME::SHOT_ZONE_ID},
               {ZONE_BANK_ELM::CLASS_ID, GAME::SHOT_ELEMENT_ID}})
        m_database->AddObject(classId, first + s, std::vector<uint8_t>(16, 0));
    }
    m_database->AddObject(ZONE_BANK::CLASS_ID, GAME::CAMERA_BANK_ID, std::vector<uint8_t>(16, 0));
    m_databank = Store(content.databank);
    ASSERT_NE(m_databank.GetCommunicatorNoArgs(), nullptr);
    ASSERT_TRUE(m_bankRef.SetFromID(ZONE_BANK::CLASS_ID, GAME::CAMERA_BANK_ID));
    m_bank = ZONE_BANK::From(m_bankRef);
    ASSERT_NE(m_bank, nullptr);
  }

  ZONE_BANK_ELM* Element(int32_t s) { return dynamic_cast<ZONE_BANK_ELM*>(m_bank->GetElement(s)); }

  // A world with the bank's zones, a target that triggers zones and walks,
  // and a zone system with its own camera on the bank, active.
  void Scene() {
    COM_INSTANCE world;
    ASSERT_TRUE(world.CreateNewFromDescriptor(WORLD::GetClassDescriptor(), VYN_STRING("")));
    m_objects.push_back(world);
    m_world = WORLD::From(world);
    uint32_t word = P32<COM_HANDLE>(world.GetHandle()).Raw();
    COM_INSTANCE self(m_bankRef);
    ZONE_BANK::GetClassDescriptor()->CallMethod(ZONE_BANK::METHOD_LINK_TO_WORLD, &self, nullptr, &word);
    ASSERT_EQ(m_world->GetZoneCount(), GAME::SHOT_COUNT);

    // A script camera stands for the character: its zone test box is 2
    // wide and deep round its position.
    m_targetRef = SCRIPT_CAMERA::Create();
    m_objects.push_back(m_targetRef);
    m_target = SCRIPT_CAMERA::From(m_targetRef);
    m_target->SetFlag(SINT::SEF_TRIGGERS_ZONES, true);
    m_target->SetGlobalPosition(POINT3D(-2.0f * kTile, 0.0f, -3.0f * kTile));
    const COM_INSTANCE kit = FAKE_MOTION_OBJECT::Create(FAKE_MOTION_OBJECT::HUMAN_MOTION_KIT);
    m_objects.push_back(kit);
    FAKE_MOTION_OBJECT::From(kit)->attitudeCode = 2;  // walking
    m_target->SetMotionKit(kit);
    m_world->AddEntity(m_targetRef);

    ASSERT_TRUE(m_systemRef.CreateNewFromDescriptor(ZONE_SYSTEM::GetClassDescriptor(), VYN_STRING("")));
    m_objects.push_back(m_systemRef);
    m_system = ZONE_SYSTEM::From(m_systemRef);
    m_cameraRef = SCRIPT_CAMERA::Create();
    m_objects.push_back(m_cameraRef);
    m_camera = SCRIPT_CAMERA::From(m_cameraRef);
    m_system->SetCamera(m_cameraRef);
    m_system->SetCamBank(m_bankRef);
    m_system->SetTarget(m_targetRef);
    m_system->Activate();
  }
  // One frame with the target at p.
  void Step(const POINT3D& p) {
    m_target->SetGlobalPosition(p);
    WORLD::UpdateWorlds();
    StepFrame();
  }

  INSTALLED_MOTION_LINK m_motion;
  std::vector<SAMPLE_SHOT> m_shots;
  std::vector<COM_INSTANCE> m_objects;
  COM_INSTANCE m_databank, m_bankRef, m_targetRef, m_systemRef, m_cameraRef;
  ZONE_BANK* m_bank = nullptr;
  WORLD* m_world = nullptr;
  SCRIPT_CAMERA* m_target = nullptr;
  ZONE_SYSTEM* m_system = nullptr;
  SCRIPT_CAMERA* m_camera = nullptr;
};

// Runs one check of the scene apart, in a child process: its failures are
// printed there, and come back with the child's output.
void RunInChild(void (SAMPLE_CAMERAS_SCENE::*check)()) {
  const GAME::SAMPLE_GAME_RESULT run = GAME::RunApart([check](GAME::APART& apart) {
    {
      SAMPLE_CAMERAS_SCENE scene;
      scene.SetUp();
      if (!::testing::Test::HasFatalFailure()) (scene.*check)();
      scene.TearDown();
    }
    if (::testing::Test::HasFailure()) apart.Fail("the checks failed");
  });
  EXPECT_TRUE(run.Finished()) << run.output;
}

void SAMPLE_CAMERAS_SCENE::CheckStoredBank() {
  LoadPiece();
  EXPECT_EQ(m_failures.Failures(), 0);
  ASSERT_EQ(m_bank->GetElementCount(), GAME::SHOT_COUNT);
  EXPECT_EQ(m_bank->GetMaxScreenCoverage(), 100.0f);
  // A point of each area lies in its own zone only, but for a corner's,
  // which lies in the room's too.
  const float doorX = (GAME::DOOR_LEFT_X + GAME::DOOR_RIGHT_X) * 0.5f;
  const float cornerX = GAME::ROOM_HALF_WIDTH - GAME::CORNER_ZONE_TILES * kTile * 0.5f;
  const float cornerZ = GAME::ROOM_HALF_DEPTH - GAME::CORNER_ZONE_TILES * kTile * 0.5f;
  const POINT3D centres[GAME::SHOT_COUNT] = {
      POINT3D(-kTile, kTile, 0.0f), POINT3D(doorX, kTile, GAME::ROOM_HALF_DEPTH + GAME::ALCOVE_DEPTH * 0.5f),
      POINT3D(-cornerX, kTile, -cornerZ), POINT3D(cornerX, kTile, -cornerZ), POINT3D(-cornerX, kTile, cornerZ)};
  for (int32_t s = 0; s < GAME::SHOT_COUNT; ++s) {
    SCOPED_TRACE(m_shots[s].name);
    ZONE_BANK_ELM* element = Element(s);
    ASSERT_NE(element, nullptr);
    EXPECT_STREQ(element->GetName().GetBuffer(), m_shots[s].name);
    EXPECT_EQ(element->GetMinX(), m_shots[s].zoneMin[0]);
    EXPECT_EQ(element->GetMaxX(), m_shots[s].zoneMax[0]);
    EXPECT_EQ(element->GetMinZ(), m_shots[s].zoneMin[2]);
    EXPECT_EQ(element->GetMaxZ(), m_shots[s].zoneMax[2]);
    SCRIPT_ZONE* zone = element->GetZone();
    ASSERT_NE(zone, nullptr);
    ASSERT_NE(zone->GetTrigger(), nullptr);
    EXPECT_EQ(zone->GetVolumeCount(), 1);
    EXPECT_TRUE(zone->IsActive());
    for (int32_t c = 0; c < GAME::SHOT_COUNT; ++c)
      EXPECT_EQ(element->ContainsPoint(VECTOR(centres[c].x, centres[c].y, centres[c].z)),
                c == s || (s == GAME::ROOM_SHOT && GAME::IsCornerShot(c)))
          << c;
    // The first direction is a rail along z with the shot's level camera
    // alone on it.
    EXPECT_EQ(element->GetZoneListSetting(0), ZONE_SYSTEM::SETTING_RAIL_Z);
    ASSERT_EQ(zone->GetMemberCount(GAME::SHOT_ZONE_LIST), 1);
    auto* camera = dynamic_cast<SCRIPT_CAMERA*>(element->GetZoneMember(0, 0).GetCommunicatorNoArgs());
    ASSERT_NE(camera, nullptr);
    ExpectAt(camera->GetGlobalPosition(), m_shots[s].eye);
    EXPECT_FLOAT_EQ(camera->GetFocalAngle(), GAME::CAMERA_FOCAL_ANGLE);
  }
}

void SAMPLE_CAMERAS_SCENE::CheckCuts() {
  LoadPiece();
  Scene();
  const float doorX = (GAME::DOOR_LEFT_X + GAME::DOOR_RIGHT_X) * 0.5f, door = GAME::ROOM_HALF_DEPTH;
  // The target walks up to the doorway, through it to the alcove's middle,
  // back into the room, into the corner under the room's eye and out of it
  // along the left wall; the shot in use at each step.
  struct STEP {
    POINT3D at;
    int32_t shot;
  };
  const float t = kTile, w = GAME::ROOM_HALF_WIDTH, d = GAME::ROOM_HALF_DEPTH;
  const STEP walk[] = {
      {POINT3D(-2.0f * t, 0.0f, -3.0f * t), GAME::ROOM_SHOT},  {POINT3D(0.0f, 0.0f, 2.0f * t), GAME::ROOM_SHOT},
      {POINT3D(doorX, 0.0f, door - 2.0f * t), GAME::ROOM_SHOT}, {POINT3D(doorX, 0.0f, door + 1.5f * t), GAME::ALCOVE_SHOT},
      {POINT3D(doorX, 0.0f, door + 2.5f * t), GAME::ALCOVE_SHOT}, {POINT3D(doorX, 0.0f, door - 3.0f * t), GAME::ROOM_SHOT},
      {POINT3D(-w + 0.4f * t, 0.0f, -d + 0.4f * t), GAME::CORNER_SHOT}, {POINT3D(-w + 0.4f * t, 0.0f, -d + 2.0f * t), GAME::CORNER_SHOT},
      {POINT3D(-w + 0.4f * t, 0.0f, -d + 3.5f * t), GAME::ROOM_SHOT},
  };
  for (const STEP& step : walk) {
    SCOPED_TRACE(step.at.z);
    // Two frames at each place: the cut, then a smoothed placement.
    for (int32_t frame = 0; frame < 2; ++frame) Step(step.at);
    ASSERT_EQ(m_system->GetLastElement(), Element(step.shot));
    const POINT3D eye = m_camera->GetGlobalPosition();
    ExpectAt(eye, m_shots[step.shot].eye);
    // The camera looks towards the target: the target lies ahead of it,
    // within the half focal angle of its axis.
    M3D::NODE* node = m_camera->GetNode();
    ASSERT_NE(node, nullptr);
    const MATRIX& frame = node->GetGlobalMatrix();
    VECTOR ahead(-frame.m[2][0], -frame.m[2][1], -frame.m[2][2]);
    ahead.Normalize(1.0f);
    VECTOR towards(step.at.x - eye.x, step.at.y + t - eye.y, step.at.z - eye.z);
    towards.Normalize(1.0f);
    EXPECT_GT(ahead.Dot(towards), std::cos(GAME::CAMERA_FOCAL_ANGLE * 0.5f));
  }
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST(SampleGameCameras, TheStoredBankBindsBackWithItsZonesAndLevelCameras) {
  RunInChild(&SAMPLE_CAMERAS_SCENE::CheckStoredBank);
}

TEST(SampleGameCameras, TheSystemCutsToTheAlcovesShotAtTheDoorwayAndToTheCornersUnderTheRoomsEyeAndBack) {
  RunInChild(&SAMPLE_CAMERAS_SCENE::CheckCuts);
}

// ---------------------------------------------------------------- the started sample

// The frames of the play: the character is placed in the room before
// kRoomPlaced (once the start movie has handed the camera back), in the
// alcove before kAlcovePlaced, and walks a few steps after each placement
// (the system leaves the camera alone while its target stands); the shots
// are looked at, and the frames captured, a few frames after each.
constexpr int32_t kRoomPlaced = 200, kRoomSeen = 206, kAlcovePlaced = 210, kAlcoveSeen = 216;

// The sample's camera system (the zone system its boot code made), in the
// child.
ZONE_SYSTEM* StartedCameraSystem() {
  for (int32_t i = 0; i < SINT::CAM_SYSTEM_ABC::GetCameraSystemCount(); ++i)
    if (auto* system = dynamic_cast<ZONE_SYSTEM*>(SINT::CAM_SYSTEM_ABC::GetCameraSystem(i))) return system;
  return nullptr;
}

std::string Triple(const POINT3D& p) {
  char text[96];
  std::snprintf(text, sizeof(text), "%.3f %.3f %.3f", p.x, p.y, p.z);
  return text;
}

// The mean of green minus red over the middle of a frame (half its width
// and height).
double GreenOverRed(const FRAME_IMAGE& frame) {
  double sum = 0.0;
  int64_t count = 0;
  for (int y = frame.height / 4; y < frame.height * 3 / 4; ++y)
    for (int x = frame.width / 4; x < frame.width * 3 / 4; ++x) {
      const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(frame.width) + static_cast<size_t>(x)) * 3;
      sum += static_cast<double>(frame.rgb[at + 1]) - static_cast<double>(frame.rgb[at]);
      ++count;
    }
  return count > 0 ? sum / static_cast<double>(count) : 0.0;
}

TEST(SampleGameCameras, TheStartedSampleSeesTheCharacterThroughTheRoomsShotThenTheAlcoves) {
  GAME::SAMPLE_GAME_PLAY play;
  play.frames = kAlcoveSeen;
  play.captures = {kRoomSeen, kAlcoveSeen};
  play.beforeFrame = [](GAME::SAMPLE_GAME_FRAME& f) {
    f.Hold(GAME::KEY_UP, (f.frame > kRoomPlaced && f.frame <= kRoomSeen) || f.frame > kAlcovePlaced);
    if (f.frame != kRoomPlaced && f.frame != kAlcovePlaced) return;
    ZONE_SYSTEM* system = StartedCameraSystem();
    SINT::SCRIPT_ENTITY_ABC* character = system != nullptr ? system->GetTarget() : nullptr;
    if (character == nullptr) return f.Fail("no zone camera system following a character");
    if (!system->IsActive()) return f.Fail("the camera system is not active");
    const std::vector<SAMPLE_SHOT> shots = GAME::SampleShots();
    const SAMPLE_SHOT& shot = shots[f.frame == kRoomPlaced ? GAME::ROOM_SHOT : GAME::ALCOVE_SHOT];
    // On the floor in the middle of the shot's zone, a few steps away from
    // its ends.
    const float z = (shot.zoneMin[2] + shot.zoneMax[2]) * 0.5f;
    character->SetGlobalPosition(POINT3D((shot.zoneMin[0] + shot.zoneMax[0]) * 0.5f, 0.0f, z));
    // Placed, not walked: its collision starts again where it stands (as
    // a script's move to an address does), so the walls do not slide it
    // back along the way.
    if (M3D::NODE* node = character->GetLoadedNode()) M3D::COLLISION_MANAGER::Instance()->SnapEntityToNode(node);
  };
  play.afterFrame = [](GAME::SAMPLE_GAME_FRAME& f) {
    if (f.frame != kRoomSeen && f.frame != kAlcoveSeen) return;
    ZONE_SYSTEM* system = StartedCameraSystem();
    if (system == nullptr || system->GetCamera() == nullptr) return f.Fail("no camera system with a camera");
    const std::string at = std::to_string(f.frame);
    ZONE_BANK_ELM* element = system->GetLastElement();
    f.Note("shot " + at, element != nullptr ? element->GetName().GetBuffer() : "none");
    f.Note("eye " + at, Triple(system->GetCamera()->GetGlobalPosition()));
  };
  const GAME::SAMPLE_GAME_RESULT run = GAME::PlaySampleGame(play);
  ASSERT_TRUE(run.Finished()) << run.Summary();
  EXPECT_TRUE(run.Messages().empty()) << run.Summary();
  const std::vector<SAMPLE_SHOT> shots = GAME::SampleShots();
  EXPECT_EQ(run.Note("shot " + std::to_string(kRoomSeen)), "Room");
  EXPECT_EQ(run.Note("eye " + std::to_string(kRoomSeen)), Triple(Point(shots[GAME::ROOM_SHOT].eye)));
  EXPECT_EQ(run.Note("shot " + std::to_string(kAlcoveSeen)), "Alcove");
  EXPECT_EQ(run.Note("eye " + std::to_string(kAlcoveSeen)), Triple(Point(shots[GAME::ALCOVE_SHOT].eye)));
  // The room's shot sees the whole room; the alcove's looks into the green
  // lit alcove, which fills the middle of its frame.
  const FRAME_IMAGE* room = run.Frame(kRoomSeen);
  const FRAME_IMAGE* alcove = run.Frame(kAlcoveSeen);
  ASSERT_NE(room, nullptr);
  ASSERT_NE(alcove, nullptr);
  EXPECT_TRUE(GAME::FramesDiffer(GAME::ReducedFrame(*room), GAME::ReducedFrame(*alcove)));
  EXPECT_GT(GreenOverRed(*alcove), GreenOverRed(*room) + 10.0);
}

}  // namespace
}  // namespace VYN::TEST
