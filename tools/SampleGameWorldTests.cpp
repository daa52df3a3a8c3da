// The sample game's world, played: make-sample writes the sample, the
// application object plays it headless on a fixed step, and once the
// alcove's area has come in (behind the loading screen) the game layer holds
// what the boot code made through its script classes: one world with the
// room's and the alcove's areas, both active, their zone nodes under the
// world's root and the doorway's twin portals joined across the two areas;
// the display shows one full-screen script viewport looking through the
// script camera, which the world holds; the door zone stands active in the world on the alcove's
// side of the doorway, and the way-point graph joins the room's entrance
// side to the alcove; the static words hold them all. A frame captured
// from the plain scene's first camera pose shows the green-lit alcove
// through the doorway and the room's stone beside it; an entity walking into the door zone on its channel shows in
// game.doorEntered for one frame step; the log holds no warning.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>
#include <string>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/Portal/TwinPortal.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Area/Area.h"
#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/Display/Display.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "GameLayer/Sources/ScriptManager/ScriptManager.h"
#include "GameLayer/Sources/Viewport/ScriptViewport.h"
#include "GameLayer/Sources/Viewport/ScriptViewportList.h"
#include "GameLayer/Sources/WayPoint/WayPointGraph.h"
#include "GameLayer/Sources/World/World.h"
#include "GameLayer/Sources/Zone/ScriptZone.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/Services/ComService.h"
#include "KernelCore/Sources/Math/Vector.h"
#include "KernelCore/Sources/Tools/VynTypes.h"
#include "VM/Sources/Class/ClassVm.h"
#include "tools/FrameImages.h"
#include "tools/SampleContent.h"
#include "tools/SampleGameRun.h"
#include "tools/SampleGameWorld.h"
#include "tools/SampleScene.h"

namespace VYN::TEST {
namespace {

M3D::NODE* StoredNode(int32_t objectId) {
  COM_HANDLE* handle = COM_SERVICE::FindHandle(M3D::NODE::CLASS_ID, objectId);
  return handle != nullptr && handle->IsLoaded() ? dynamic_cast<M3D::NODE*>(handle->GetInstance()) : nullptr;
}

// The object a static word of the boot class holds.
COM_INSTANCE WordObject(int32_t word) {
  VM::CLASS_VM* boot = VM::CLASS_VM::GetClass(0);
  if (boot == nullptr || boot->GetStatics() == nullptr || boot->GetStatics()->m_staticData == nullptr)
    return COM_INSTANCE();
  uint32_t raw = 0;
  std::memcpy(&raw, boot->GetStatics()->m_staticData + 4 * word, 4);
  return COM_INSTANCE(P32<COM_HANDLE>::FromRaw(raw).Get());
}

// The door zone and the way-point graph the words name, as the header
// states them.
void LookAtTheZoneAndTheGraph(SAMPLE::SAMPLE_GAME_FRAME& f, const SAMPLE::SAMPLE_GAME_WORDS& words,
                              SINT::WORLD& world) {
  const COM_INSTANCE zoneReference = WordObject(words.doorZone);
  SINT::SCRIPT_ZONE* zone = SINT::SCRIPT_ZONE::From(zoneReference);
  if (zone == nullptr || zone->GetNode() == nullptr) return f.Fail("game.doorZone holds no script zone");
  if (!world.ContainsEntity(zoneReference) || !zone->IsActive()) f.Fail("the door zone is not active in the world");
  if (zone->GetZoneGroup() != SAMPLE::DOOR_ZONE_CHANNEL) f.Fail("the door zone is on another channel");
  const VECTOR centre = zone->GetNode()->GetGlobalPosition();
  if (std::fabs(centre.x - SAMPLE::DOOR_ZONE_CENTRE[0]) > 1e-4f * SAMPLE::METRE ||
      std::fabs(centre.z - SAMPLE::DOOR_ZONE_CENTRE[2]) > 1e-4f * SAMPLE::METRE)
    f.Fail("the door zone stands elsewhere");

  SINT::WAY_POINT_GRAPH* graph = SINT::WAY_POINT_GRAPH::From(WordObject(words.wayPoints));
  if (graph == nullptr) return f.Fail("game.wayPoints holds no way-point graph");
  if (graph->GetWayPointCount() != SAMPLE::WAY_POINT_COUNT || graph->GetLinkCount() != SAMPLE::WAY_LINK_COUNT)
    return f.Fail("the graph has " + std::to_string(graph->GetWayPointCount()) + " way points and " +
                  std::to_string(graph->GetLinkCount()) + " links");
  for (int32_t i = 0; i < SAMPLE::WAY_POINT_COUNT; ++i) {
    const VECTOR p = graph->GetWayPointPosition(i);
    if (std::fabs(p.x - SAMPLE::WAY_POINTS[i].x) > 1e-4f * SAMPLE::METRE || p.y != 0.0f ||
        std::fabs(p.z - SAMPLE::WAY_POINTS[i].z) > 1e-4f * SAMPLE::METRE ||
        graph->GetWayPointRadius(i) != SAMPLE::WAY_POINT_RADIUS)
      f.Fail("way point " + std::to_string(i) + " is elsewhere");
  }
  // From the room's entrance side into the alcove, and back.
  for (const auto& [from, to] : {std::pair<int32_t, int32_t>{0, SAMPLE::WAY_POINT_COUNT - 1},
                                 std::pair<int32_t, int32_t>{SAMPLE::WAY_POINT_COUNT - 1, 0}}) {
    std::vector<VECTOR> path;
    if (!graph->FindPath(from, to, path) || path.size() < 3)
      f.Fail("no path from way point " + std::to_string(from) + " to " + std::to_string(to));
  }
}

// What the game holds after a frame (in the play's child): each wrong
// thing a failure of the play, the camera's place a note.
void LookAtTheWorld(SAMPLE::SAMPLE_GAME_FRAME& f, const SAMPLE::SAMPLE_GAME_WORDS& words) {
  const std::vector<SINT::WORLD*>& worlds = SINT::WORLD::GetWorlds();
  if (worlds.size() != 1) return f.Fail(std::to_string(worlds.size()) + " worlds");
  SINT::WORLD& world = *worlds.front();
  if (SINT::WORLD::From(WordObject(words.world)) != &world) f.Fail("game.world holds another object");
  M3D::NODE* root = M3D::NODE::From(world.GetRootNode());
  std::string areas;
  for (const COM_INSTANCE& reference : world.GetAreas()) {
    SINT::AREA* area = SINT::AREA::From(reference);
    areas += std::to_string(reference.GetHandle()->GetObjectId()) + (area != nullptr && area->IsActive() ? "+" : "-") + " ";
    if (area == nullptr) continue;
    if (area->GetZoneNodes().size() != 1) f.Fail("an area has " + std::to_string(area->GetZoneNodes().size()) + " zone nodes");
    for (const COM_INSTANCE& zone : area->GetZoneNodes())
      if (M3D::NODE::From(zone) == nullptr || M3D::NODE::From(zone)->GetFatherNode() != root)
        f.Fail("a zone node does not hang from the world's root");
  }
  f.Note("areas", areas);
  if (WordObject(words.roomArea) != COM_INSTANCE(SINT::AREA::CLASS_ID, SAMPLE::ROOM_AREA_ID) ||
      WordObject(words.alcoveArea) != COM_INSTANCE(SINT::AREA::CLASS_ID, SAMPLE::ALCOVE_AREA_ID))
    f.Fail("game.roomArea and game.alcoveArea do not hold the areas");
  LookAtTheZoneAndTheGraph(f, words, world);
  M3D::NODE* roomSide = StoredNode(SAMPLE::ROOM_PORTAL_NODE_ID);
  M3D::NODE* alcoveSide = StoredNode(SAMPLE::ALCOVE_PORTAL_NODE_ID);
  auto* roomPortal = roomSide != nullptr ? dynamic_cast<M3D::TWIN_PORTAL*>(roomSide->GetEntity()) : nullptr;
  auto* alcovePortal = alcoveSide != nullptr ? dynamic_cast<M3D::TWIN_PORTAL*>(alcoveSide->GetEntity()) : nullptr;
  if (roomPortal == nullptr || alcovePortal == nullptr || roomPortal->GetTwinNode() != alcoveSide ||
      alcovePortal->GetTwinNode() != roomSide)
    f.Fail("the doorway's portals do not lead into each other");
  SINT::DISPLAY* display = SINT::DISPLAY::GetInstancePointer();
  auto* list = display != nullptr
                   ? dynamic_cast<SINT::SCRIPT_VIEWPORT_LIST*>(display->GetViewportList().GetCommunicator(0))
                   : nullptr;
  if (list == nullptr || list->GetViewportCount() != 1) return f.Fail("the display shows no list of one viewport");
  SINT::SCRIPT_VIEWPORT* viewport = list->GetViewportObject(0);
  if (WordObject(words.viewport) != list->GetViewport(0)) f.Fail("game.viewport holds another object");
  const COM_INSTANCE camera = viewport != nullptr ? viewport->GetCamera() : COM_INSTANCE();
  if (WordObject(words.camera) != camera) f.Fail("game.camera holds another object");
  SINT::SCRIPT_CAMERA* script = SINT::SCRIPT_CAMERA::From(camera);
  if (script == nullptr || script->GetNode() == nullptr) return f.Fail("the viewport looks through no script camera");
  if (!world.ContainsEntity(camera)) f.Fail("the world does not hold the camera");
}

// The mean colour of a square block of the frame around (x, y), as
// fractions of the frame's size.
struct MEAN {
  double r = 0.0, g = 0.0, b = 0.0;
};
MEAN BlockMean(const SAMPLE::FRAME_IMAGE& image, double fx, double fy, int half) {
  const int cx = static_cast<int>(fx * image.width), cy = static_cast<int>(fy * image.height);
  MEAN mean;
  int count = 0;
  for (int y = cy - half; y <= cy + half; ++y)
    for (int x = cx - half; x <= cx + half; ++x) {
      if (x < 0 || y < 0 || x >= image.width || y >= image.height) continue;
      const size_t at = (static_cast<size_t>(y) * image.width + x) * 3;
      mean.r += image.rgb[at];
      mean.g += image.rgb[at + 1];
      mean.b += image.rgb[at + 2];
      ++count;
    }
  if (count > 0) {
    mean.r /= count;
    mean.g /= count;
    mean.b /= count;
  }
  return mean;
}

// Where a point of the world falls on the screen seen from the camera's
// first pose (fractions of the width and height, top left at 0, 0): the
// camera looks along the view direction with the focal angle across the
// screen's width, y up; the world's x grows to the screen's left when the
// camera looks along +z.
void OnScreen(const float point[3], double& fx, double& fy) {
  const SAMPLE::CAMERA_POSE pose = SAMPLE::CameraPose(0);
  double forward[3], right[3], up[3], d[3];
  for (int k = 0; k < 3; ++k) forward[k] = pose.target[k] - pose.position[k];
  const double length = std::sqrt(forward[0] * forward[0] + forward[1] * forward[1] + forward[2] * forward[2]);
  for (double& v : forward) v /= length;
  // The screen's right: forward x up.
  right[0] = -forward[2];
  right[1] = 0.0;
  right[2] = forward[0];
  const double rightLength = std::sqrt(right[0] * right[0] + right[2] * right[2]);
  right[0] /= rightLength;
  right[2] /= rightLength;
  up[0] = forward[1] * right[2] - forward[2] * right[1];
  up[1] = forward[2] * right[0] - forward[0] * right[2];
  up[2] = forward[0] * right[1] - forward[1] * right[0];
  for (int k = 0; k < 3; ++k) d[k] = point[k] - pose.position[k];
  const double z = d[0] * forward[0] + d[1] * forward[1] + d[2] * forward[2];
  const double x = d[0] * right[0] + d[1] * right[1] + d[2] * right[2];
  const double y = d[0] * up[0] + d[1] * up[1] + d[2] * up[2];
  const double halfWidth = std::tan(SAMPLE::CAMERA_FOCAL_ANGLE / 2.0) * z;
  const double halfHeight = halfWidth / SAMPLE::CAMERA_ASPECT_RATIO;
  fx = 0.5 + 0.5 * x / halfWidth;
  fy = 0.5 - 0.5 * y / halfHeight;
}

TEST(SampleGameWorld, TheWorldItsAreasAndTheCameraAreMadeAndTheAlcoveIsSeenThroughTheDoorway) {
  // The frame captured, by which the alcove has come in behind the
  // loading screen; then the camera steps into the door zone.
  constexpr int32_t kFrame = 30;
  // The world piece's words come first in the boot program.
  SAMPLE::SAMPLE_CONTENT content;
  SAMPLE::AllocateWorldWords(content);
  const SAMPLE::SAMPLE_GAME_WORDS words = content.game;
  const int32_t alcoveLoaded = content.alcoveLoaded;
  SAMPLE::SAMPLE_GAME_PLAY play;
  play.frames = kFrame + 4;
  play.captures = {kFrame};
  play.afterFrame = [words, alcoveLoaded](SAMPLE::SAMPLE_GAME_FRAME& f) {
    VM::CLASS_VM* boot = VM::CLASS_VM::GetClass(0);
    const auto byte = [boot](int32_t word) {
      return boot != nullptr && boot->GetStatics() != nullptr && boot->GetStatics()->m_staticData[4 * word] != 0;
    };
    static int32_t alcoveFrame = 0;
    if (alcoveFrame == 0 && byte(alcoveLoaded)) {
      // The first frame after which the alcove's area is in the world.
      alcoveFrame = f.frame;
      f.Note("alcove", std::to_string(f.frame));
      LookAtTheWorld(f, words);
    }
    if (f.frame == kFrame - 1) {
      // The camera system, which follows the character, stands still from
      // here; the camera goes back to the first pose of the plain scene's
      // camera path, which looks through the doorway.
      SINT::SetCameraSystemsFrozen(1);
      SINT::SCRIPT_CAMERA* camera = SINT::SCRIPT_CAMERA::From(WordObject(words.camera));
      if (camera == nullptr) return f.Fail("no camera");
      const SAMPLE::CAMERA_POSE pose = SAMPLE::CameraPose(0);
      camera->SetGlobalPositionXYZ(pose.position[0], pose.position[1], pose.position[2]);
      camera->LookAtCoordinates(pose.target[0], pose.target[1], pose.target[2]);
    } else if (f.frame == kFrame) {
      // The player's character, as the game made it, steps from the room
      // into the door zone.
      SINT::SCRIPT_ENTITY_ABC* player =
          SINT::WORLD::GetWorlds().empty() ? nullptr : SINT::SCRIPT_ENTITY_ABC::From(SINT::WORLD::GetWorlds()[0]->GetPlayer());
      if (player == nullptr) return f.Fail("the world has no player");
      player->SetGlobalPositionXYZ(SAMPLE::DOOR_ZONE_CENTRE[0], 0.0f, SAMPLE::DOOR_ZONE_CENTRE[2]);
    }
    static std::string frames;
    if (byte(words.doorEntered)) frames += std::to_string(f.frame) + " ";
    f.Note("entered", frames);
  };
  const SAMPLE::SAMPLE_GAME_RESULT run = SAMPLE::PlaySampleGame(play);
  ASSERT_TRUE(run.Finished()) << run.Summary();
  EXPECT_TRUE(run.Messages().empty()) << run.Summary();
  ASSERT_FALSE(run.Note("alcove").empty()) << "the alcove's area never came in";
  EXPECT_LT(std::stoi(run.Note("alcove")), kFrame);
  EXPECT_EQ(run.Note("areas"), std::to_string(SAMPLE::ROOM_AREA_ID) + "+ " + std::to_string(SAMPLE::ALCOVE_AREA_ID) + "+ ")
      << "both areas in the world, active";

  // The zone's entry shows in game.doorEntered for one frame step: the
  // step of the frame after the one whose zone triggering saw the character
  // come in (the boot thread steps before the game layer updates); never
  // while it stood in the room.
  EXPECT_EQ(run.Note("entered"), std::to_string(kFrame + 2) + " ") << "the frames whose step saw game.doorEntered set";

  // The doorway shows the alcove, lit green; the far wall as far to the
  // other side of the room's middle shows the room's red-brown stone.
  ASSERT_EQ(run.frames.count(kFrame), 1u);
  const SAMPLE::FRAME_IMAGE& image = run.frames.at(kFrame);
  const float doorway[3] = {(SAMPLE::DOOR_LEFT_X + SAMPLE::DOOR_RIGHT_X) / 2.0f, SAMPLE::DOOR_HEIGHT / 2.0f,
                            SAMPLE::ROOM_HALF_DEPTH};
  const float wall[3] = {-doorway[0], doorway[1], doorway[2]};
  double fx = 0.0, fy = 0.0;
  OnScreen(doorway, fx, fy);
  const MEAN alcove = BlockMean(image, fx, fy, 6);
  OnScreen(wall, fx, fy);
  const MEAN stone = BlockMean(image, fx, fy, 6);
  EXPECT_GT(alcove.g, alcove.r * 1.1) << "the alcove, green-lit, through the doorway";
  EXPECT_GT(stone.r, stone.g * 1.1) << "the room's far wall";
}

}  // namespace
}  // namespace VYN::TEST
