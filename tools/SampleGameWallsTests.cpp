// The sample's walls as a player meets them: the figure, turned towards a
// wall of the room or walked on into the alcove (the question asked in the
// doorway answered with Return), is stopped at the wall by
// the collision meshes the sample's areas hand to the collision manager,
// and stays there while the key is held; it is drawn in every frame, and
// the camera's eye stays inside the room or the alcove, away from the
// walls. Played on the fixed step with scripted keys. Walked into each
// corner of the room and of the alcove, the figure stays in the picture,
// seen from the side at a distance, never from above its head.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "3DEngine/Sources/Collision/CollisionEntity.h"
#include "3DEngine/Sources/Collision/CollisionManager.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Automat/DialogAutomat.h"
#include "GameLayer/Sources/Automat/DialogAutomatMovie.h"
#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/Character/Character.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "GameLayer/Sources/World/World.h"
#include "KernelCore/Sources/Math/Scalar.h"
#include "tools/SampleGameDialogue.h"
#include "tools/SampleGameRun.h"
#include "tools/SampleScene.h"
#include "tools/SampleWalls.h"

namespace VYN::SAMPLE {
namespace {

// What a walk checks the positions against: the drawn room and alcove.
constexpr float kEyeClearance = 10.0f;
// How far past the wall's line a node may be found (the engine's slide
// moves it onto the line, give or take its rounding), and how close to the
// line a walk held into the wall ends.
constexpr float kOnLine = 1.0f;
constexpr float kAtWall = 5.0f;
// How far from the floor's height the node may be found: one step of the
// collision's gravity (0.98), which the floor height a gameplay puts the
// figure at when it takes it includes, until the next ground step.
constexpr float kOnFloor = 1.0f;
// Frames a walk ahead before the turn may take, frames the turn may take,
// and frames the up arrow is held after it.
constexpr int32_t kAheadFrames = 200;
constexpr int32_t kTurnFrames = 150;
constexpr int32_t kWalkFrames = 220;
// The last frames of the walk, over which a figure held at the wall
// stays put.
constexpr int32_t kHeldFrames = 25;

SINT::SCRIPT_ENTITY_ABC* Hero() {
  const std::vector<SINT::WORLD*>& worlds = SINT::WORLD::GetWorlds();
  return worlds.empty() ? nullptr : SINT::SCRIPT_ENTITY_ABC::From(worlds.front()->GetPlayer());
}

bool Inside(const POINT3D& p, float minX, float minZ, float maxX, float maxZ, float margin) {
  return p.x >= minX - margin && p.x <= maxX + margin && p.z >= minZ - margin && p.z <= maxZ + margin;
}

// Whether the node stands in the walkable space: the room's, or the
// doorway's and the alcove's.
bool Walkable(const POINT3D& p) {
  const WALK_BOUNDS room = RoomWalkBounds(), alcove = AlcoveWalkBounds();
  return Inside(p, room.minX, room.minZ, room.maxX, room.maxZ, kOnLine) ||
         Inside(p, alcove.minX, alcove.minZ, alcove.maxX, alcove.maxZ, kOnLine);
}

// Whether the eye lies in the drawn room or alcove, kEyeClearance from
// every wall, floor and ceiling.
bool EyeInside(const POINT3D& eye) {
  const float c = -kEyeClearance;
  const bool inRoom = Inside(eye, -ROOM_HALF_WIDTH, -ROOM_HALF_DEPTH, ROOM_HALF_WIDTH, ROOM_HALF_DEPTH, c) &&
                      eye.y > kEyeClearance && eye.y < ROOM_HEIGHT - kEyeClearance;
  const bool inAlcove =
      Inside(eye, DOOR_LEFT_X, ROOM_HALF_DEPTH, DOOR_RIGHT_X, ROOM_HALF_DEPTH + ALCOVE_DEPTH, c) &&
      eye.y > kEyeClearance && eye.y < DOOR_HEIGHT - kEyeClearance;
  return inRoom || inAlcove;
}

// Whether the dialogue at the doorway asks its question.
bool Asked() {
  auto* dialogue = SINT::DIALOG_AUTOMAT::From(COM_INSTANCE(SINT::DIALOG_AUTOMAT::CLASS_ID, DIALOGUE_IDS::AUTOMAT));
  SINT::DIALOG_AUTOMAT_MOVIE* state = dialogue != nullptr ? dialogue->GetCurrentDialogState() : nullptr;
  return state != nullptr && state->GetName().GetBuffer() != nullptr && std::string(state->GetName().GetBuffer()) == "Ask";
}

std::string Text(const POINT3D& p) {
  char text[96];
  std::snprintf(text, sizeof text, "%.2f %.2f %.2f", p.x, p.y, p.z);
  return text;
}

// A walk: turned with the key (none: not turned) until the figure faces
// along the direction (x, z), then walked with the up arrow until a wall
// holds it, at x = endX and z = endZ (NAN: anywhere along that axis). With
// `pad`, a pad's left stick pushed forward walks it instead, the way the
// stick points, and it ends held at whichever wall it meets. With
// `aheadToZ`, the up arrow first walks it on until its z passes that.
struct WALL_WALK {
  const char* name;
  int32_t turnKey;
  float faceX, faceZ;
  float endX, endZ;
  bool pad = false;
  float aheadToZ = NAN;
};

// The frames a walk plays.
int32_t FramesOf(const WALL_WALK& walk) {
  return (std::isnan(walk.aheadToZ) ? 0 : kAheadFrames) + kTurnFrames + kWalkFrames;
}

void PrintTo(const WALL_WALK& walk, std::ostream* out) { *out << walk.name; }

struct WALK_WATCH {
  int32_t reached = 0;  // the frame the walk ahead passed its z
  int32_t turned = 0;   // the frame the turn ended, 0 while it goes on
  bool drawn = false;
  int32_t failures = 0;
};

SAMPLE_GAME_PLAY WallPlay(const WALL_WALK& walk) {
  auto watch = std::make_shared<WALK_WATCH>();
  SAMPLE_GAME_PLAY play;
  play.frames = FramesOf(walk);
  play.attachPad = walk.pad;
  play.beforeFrame = [watch, walk](SAMPLE_GAME_FRAME& f) {
    const WALK_WATCH& w = *watch;
    if (walk.pad) {
      // The first value an axis reports only sets where it rests.
      if (f.Pad() >= 0 && f.frame == 10) f.input.PadAxis(f.Pad(), PAD_AXIS_LEFT_Y, -1);
      if (f.Pad() >= 0 && f.frame == kTurnFrames) f.input.PadAxis(f.Pad(), PAD_AXIS_LEFT_Y, -32767);
      return;
    }
    // The question asked in the doorway holds the figure until it is
    // answered.
    f.Hold(KEY_RETURN, Asked());
    if (!std::isnan(walk.aheadToZ) && w.reached == 0) return f.Hold(KEY_UP, true);
    if (walk.turnKey != 0) f.Hold(walk.turnKey, w.turned == 0);
    f.Hold(KEY_UP, walk.turnKey == 0 || w.turned > 0);
  };
  play.afterFrame = [watch, walk](SAMPLE_GAME_FRAME& f) {
    WALK_WATCH& w = *watch;
    SINT::SCRIPT_ENTITY_ABC* hero = Hero();
    M3D::NODE* node = hero != nullptr ? hero->GetLoadedNode() : nullptr;
    if (node == nullptr) return;
    const auto fail = [&](const std::string& what) {
      // The first few of each kind are enough to tell what went wrong.
      if (++w.failures <= 5) f.Fail(what);
    };
    const MATRIX& frame = node->GetGlobalMatrix();
    const POINT3D at = hero->GetGlobalPosition();
    const bool ahead = !std::isnan(walk.aheadToZ) && w.reached == 0;
    if (ahead && at.z > walk.aheadToZ) {
      w.reached = f.frame;
    } else if (ahead && f.frame >= kAheadFrames) {
      w.reached = f.frame;
      fail("the walk ahead did not get there");
    }
    if (!ahead && w.turned == 0 && walk.turnKey != 0) {
      VECTOR ahead(frame.m[2][0], 0.0f, frame.m[2][2]);
      ahead.Normalize(1.0f);
      if (ahead.x * walk.faceX + ahead.z * walk.faceZ > 0.985f) {
        w.turned = f.frame;
        f.Note("turned", std::to_string(f.frame));
      } else if (f.frame >= w.reached + kTurnFrames) {
        w.turned = f.frame;
        fail("the figure did not come to face the wall");
      }
    }
    // Once drawn, the figure stays on screen.
    if (node->HasFlag(M3D::NODE::FLAG_DISPLAYED)) w.drawn = true;
    else if (w.drawn) fail("the figure is not drawn at " + Text(at));
    if (!Walkable(at)) fail("the figure stands in the wall at " + Text(at));
    // On a floor of the collision meshes all the way, its feet on it.
    if (hero->GetScriptEntityKind() == SINT::SEK_CHARACTER &&
        static_cast<SINT::CHARACTER*>(hero)->GetCollisionEntity().GetFloorMesh() == nullptr)
      fail("the figure stands on no collision mesh at " + Text(at));
    if (std::fabs(at.y) > kOnFloor) fail("the figure's feet are off the floor at " + Text(at));
    POINT3D eye;
    if (!ShownEye(eye)) fail("no viewport shows a camera");
    else if (!EyeInside(eye)) fail("the eye is in the wall at " + Text(eye));
    f.Note("place " + std::to_string(f.frame), Text(at));
  };
  return play;
}

// How far the point (x, z) lies from the nearest wall edge of the two
// collision meshes.
float FromWalls(float x, float z) {
  float nearest = INFINITY;
  for (const TEST::COLMESH_DATA& walls : {RoomWalls(), AlcoveWalls()})
    for (const TEST::COLMESH_EDGE& edge : walls.edges) {
      const float ax = walls.vertexX[size_t(edge.a)], az = walls.vertexZ[size_t(edge.a)];
      const float dx = walls.vertexX[size_t(edge.b)] - ax, dz = walls.vertexZ[size_t(edge.b)] - az;
      const float along = std::clamp(((x - ax) * dx + (z - az) * dz) / (dx * dx + dz * dz), 0.0f, 1.0f);
      nearest = std::min(nearest, std::hypot(x - ax - along * dx, z - az - along * dz));
    }
  return nearest;
}

std::vector<float> Point(const std::string& text) {
  float p[3] = {NAN, NAN, NAN};
  std::sscanf(text.c_str(), "%f %f %f", &p[0], &p[1], &p[2]);
  return {p[0], p[1], p[2]};
}

class SampleGameWalls : public ::testing::TestWithParam<WALL_WALK> {};

TEST_P(SampleGameWalls, AWalkIntoTheWallStopsAtItWithTheFigureOnScreenAndTheEyeInside) {
  const WALL_WALK& walk = GetParam();
  const SAMPLE_GAME_RESULT run = PlaySampleGame(WallPlay(walk));
  ASSERT_TRUE(run.Finished()) << run.Summary();
  EXPECT_TRUE(run.Messages().empty()) << run.Summary();
  const int32_t last = FramesOf(walk);
  const std::vector<float> start = Point(run.Note("place 1"));
  // The walk went the whole way to the wall, and the last frames held it
  // there.
  for (int32_t frame : {last - kHeldFrames, last}) {
    const std::vector<float> at = Point(run.Note("place " + std::to_string(frame)));
    SCOPED_TRACE("frame " + std::to_string(frame) + ", walked from " + run.Note("place 1") + " to " +
                 run.Note("place " + std::to_string(frame)));
    if (!std::isnan(walk.endX)) EXPECT_NEAR(at[0], walk.endX, kAtWall);
    if (!std::isnan(walk.endZ)) EXPECT_NEAR(at[2], walk.endZ, kAtWall);
    EXPECT_LT(FromWalls(at[0], at[2]), kAtWall) << "not at a wall";
    EXPECT_GT(std::hypot(at[0] - start[0], at[2] - start[2]), 100.0f) << "the walk to the wall was not a walk";
  }
}

// The turns: the left arrow to the room's left wall (-x), the right arrow
// to its right wall (+x); the up arrow alone through the doorway to the
// alcove's back wall; half the left turn towards the far left corner, the
// last part of the way slid along the far wall; the pad's stick held
// forward; into the alcove, turned round there and out through the doorway
// back across the room to its entrance wall.
constexpr float kDiagonal = 0.70710678f;
INSTANTIATE_TEST_SUITE_P(
    Walls, SampleGameWalls,
    ::testing::Values(WALL_WALK{"RoomLeft", KEY_LEFT, -1.0f, 0.0f, -ROOM_HALF_WIDTH + WALL_CLEARANCE, NAN},
                      WALL_WALK{"RoomRight", KEY_RIGHT, 1.0f, 0.0f, ROOM_HALF_WIDTH - WALL_CLEARANCE, NAN},
                      WALL_WALK{"AlcoveBack", 0, 0.0f, 1.0f, NAN, ROOM_HALF_DEPTH + ALCOVE_DEPTH - WALL_CLEARANCE},
                      WALL_WALK{"RoomFarLeftCorner", KEY_LEFT, -kDiagonal, kDiagonal,
                                -ROOM_HALF_WIDTH + WALL_CLEARANCE, ROOM_HALF_DEPTH - WALL_CLEARANCE},
                      WALL_WALK{"PadAhead", 0, 0.0f, 0.0f, NAN, NAN, true},
                      WALL_WALK{"AlcoveBackToTheRoom", KEY_LEFT, 0.0f, -1.0f, NAN, -ROOM_HALF_DEPTH + WALL_CLEARANCE,
                                false, ROOM_HALF_DEPTH + 1.5f * METRE}),
    [](const ::testing::TestParamInfo<WALL_WALK>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- corners

// How the shown camera sees the figure: the angle (degrees) between
// straight down and the line from the eye to the figure's head, the eye's
// distance from the head, where the head and the feet fall in the picture
// (-1 to 1 across and up it; NAN behind the eye), and whether the eye lies
// in the room or the alcove, away from the walls.
struct FIGURE_VIEW {
  float fromDown = NAN, distance = NAN;
  float headX = NAN, headY = NAN, feetX = NAN, feetY = NAN;
  bool eyeInside = false;
};

// The least angle from straight down and the least distance at which the
// figure is seen from the side rather than from above its head, and how
// far inside the picture's edge its head and feet are.
constexpr float kLeastFromDown = 45.0f;
constexpr float kLeastDistance = 1.5f * METRE;
constexpr float kInPicture = 0.95f;

// In the child, after a frame: the view of the figure, false without a
// shown camera or a figure.
bool ViewOfFigure(FIGURE_VIEW& view) {
  SINT::SCRIPT_ENTITY_ABC* hero = Hero();
  SINT::SCRIPT_CAMERA* camera = ShownCamera();
  M3D::NODE* node = camera != nullptr ? camera->GetNode() : nullptr;
  if (hero == nullptr || node == nullptr) return false;
  const MATRIX& frame = node->GetGlobalMatrix();
  const VECTOR eye = node->GetGlobalPosition();
  VECTOR right(frame.m[0][0], frame.m[0][1], frame.m[0][2]), up(frame.m[1][0], frame.m[1][1], frame.m[1][2]),
      back(frame.m[2][0], frame.m[2][1], frame.m[2][2]);
  right.Normalize(1.0f);
  up.Normalize(1.0f);
  back.Normalize(1.0f);
  const float halfWidth = std::tan(camera->GetFocalAngle() * 0.5f);
  const float halfHeight = camera->GetAspectRatio() > 0.0f ? halfWidth / camera->GetAspectRatio() : halfWidth;
  const auto inPicture = [&](const POINT3D& p, float& x, float& y) {
    const VECTOR d(p.x - eye.x, p.y - eye.y, p.z - eye.z);
    const float ahead = -d.Dot(back);
    if (ahead <= 0.0f) return;
    x = d.Dot(right) / (ahead * halfWidth);
    y = d.Dot(up) / (ahead * halfHeight);
  };
  const POINT3D feet = hero->GetGlobalPosition();
  const POINT3D head(feet.x, feet.y + hero->GetUpperCameraHeight(), feet.z);
  inPicture(head, view.headX, view.headY);
  inPicture(feet, view.feetX, view.feetY);
  VECTOR toHead(head.x - eye.x, head.y - eye.y, head.z - eye.z);
  view.distance = toHead.Normalize(1.0f);
  view.fromDown = std::acos(std::clamp(-toHead.y, -1.0f, 1.0f)) * 180.0f / MATH_PI;
  view.eyeInside = EyeInside(POINT3D(eye.x, eye.y, eye.z));
  return true;
}

// The share of the picture in which a wall of the room (not its floor or
// ceiling) lies within kNearWall of the eye, in the child after a frame: a
// wall seen along from beside the eye fills a side of the picture, close
// and blurred. Rays through a grid of the picture, each to the face of the
// room's box it leaves by; NAN without a shown camera.
constexpr float kNearWall = 2.0f * METRE;
float NearWallShare() {
  SINT::SCRIPT_CAMERA* camera = ShownCamera();
  M3D::NODE* node = camera != nullptr ? camera->GetNode() : nullptr;
  if (node == nullptr) return NAN;
  const MATRIX& frame = node->GetGlobalMatrix();
  const VECTOR at = node->GetGlobalPosition();
  const float eye[3] = {at.x, at.y, at.z};
  VECTOR right(frame.m[0][0], frame.m[0][1], frame.m[0][2]), up(frame.m[1][0], frame.m[1][1], frame.m[1][2]),
      back(frame.m[2][0], frame.m[2][1], frame.m[2][2]);
  right.Normalize(1.0f);
  up.Normalize(1.0f);
  back.Normalize(1.0f);
  const float halfWidth = std::tan(camera->GetFocalAngle() * 0.5f);
  const float halfHeight = camera->GetAspectRatio() > 0.0f ? halfWidth / camera->GetAspectRatio() : halfWidth;
  const float low[3] = {-ROOM_HALF_WIDTH, 0.0f, -ROOM_HALF_DEPTH}, high[3] = {ROOM_HALF_WIDTH, ROOM_HEIGHT, ROOM_HALF_DEPTH};
  constexpr int kAcross = 64, kDown = 48;
  int near = 0;
  for (int j = 0; j < kDown; ++j)
    for (int i = 0; i < kAcross; ++i) {
      const float x = (2.0f * (static_cast<float>(i) + 0.5f) / kAcross - 1.0f) * halfWidth;
      const float y = (1.0f - 2.0f * (static_cast<float>(j) + 0.5f) / kDown) * halfHeight;
      const float ray[3] = {right.x * x + up.x * y - back.x, right.y * x + up.y * y - back.y,
                            right.z * x + up.z * y - back.z};
      float leave = INFINITY;
      bool wall = false;
      for (int axis = 0; axis < 3; ++axis) {
        if (ray[axis] == 0.0f) continue;
        const float t = ((ray[axis] > 0.0f ? high[axis] : low[axis]) - eye[axis]) / ray[axis];
        if (t > 0.0f && t < leave) {
          leave = t;
          wall = axis != 1;
        }
      }
      const float length = std::sqrt(ray[0] * ray[0] + ray[1] * ray[1] + ray[2] * ray[2]);
      near += wall && leave * length < kNearWall ? 1 : 0;
    }
  return static_cast<float>(near) / static_cast<float>(kAcross * kDown);
}

std::string Text(const FIGURE_VIEW& v) {
  char text[160];
  std::snprintf(text, sizeof text, "%.2f %.2f %.3f %.3f %.3f %.3f %d", v.fromDown, v.distance, v.headX, v.headY,
                v.feetX, v.feetY, v.eyeInside ? 1 : 0);
  return text;
}

FIGURE_VIEW ViewFrom(const std::string& text) {
  FIGURE_VIEW v;
  int inside = 0;
  if (std::sscanf(text.c_str(), "%f %f %f %f %f %f %d", &v.fromDown, &v.distance, &v.headX, &v.headY, &v.feetX,
                  &v.feetY, &inside) == 7)
    v.eyeInside = inside != 0;
  return v;
}

// The view noted as `name` keeps the figure in the picture, seen from the
// side at a distance, from an eye inside the room or the alcove.
void ExpectFigureSeen(const SAMPLE_GAME_RESULT& run, const std::string& name) {
  const std::string text = run.Note(name);
  SCOPED_TRACE(name + ": " + text + " (degrees from down, distance, head x y, feet x y, eye inside)");
  ASSERT_FALSE(text.empty()) << run.Summary();
  const FIGURE_VIEW v = ViewFrom(text);
  EXPECT_TRUE(v.eyeInside) << "the eye is in a wall";
  EXPECT_GE(v.fromDown, kLeastFromDown) << "the camera looks down on the figure's head";
  EXPECT_GE(v.distance, kLeastDistance) << "the eye is at the figure's head";
  for (float at : {v.headX, v.headY, v.feetX, v.feetY}) EXPECT_LE(std::fabs(at), kInPicture) << "out of the picture";
}

// A corner of the walkable space (x, z) and where the figure starts the
// walk into it from, turned towards it.
struct CORNER {
  const char* name;
  float x, z;
  float fromX, fromZ;
};

// The room's four corners (the left wall -x, as above; the entrance's side
// -z), the first under the room's eye, each walked into from 3 m out along
// both walls (outside the corner shot's box); then the alcove's two at
// its back wall, from its other side 1.2 m out.
const WALK_BOUNDS kRoom = RoomWalkBounds(), kAlcove = AlcoveWalkBounds();
const CORNER kCorners[] = {
    {"RoomNearLeft", kRoom.minX, kRoom.minZ, kRoom.minX + 3.0f * METRE, kRoom.minZ + 3.0f * METRE},
    {"RoomNearRight", kRoom.maxX, kRoom.minZ, kRoom.maxX - 3.0f * METRE, kRoom.minZ + 3.0f * METRE},
    {"RoomFarLeft", kRoom.minX, kRoom.maxZ, kRoom.minX + 3.0f * METRE, kRoom.maxZ - 3.0f * METRE},
    {"RoomFarRight", kRoom.maxX, kRoom.maxZ, kRoom.maxX - 3.0f * METRE, kRoom.maxZ - 3.0f * METRE},
    {"AlcoveBackLeft", kAlcove.minX, kAlcove.maxZ, kAlcove.maxX, kAlcove.maxZ - 1.2f * METRE},
    {"AlcoveBackRight", kAlcove.maxX, kAlcove.maxZ, kAlcove.minX, kAlcove.maxZ - 1.2f * METRE},
};
// The frames a corner may take to reach (the question in the alcove, its
// answer and the wave after it included), and the frames the figure is
// held in it before the view is looked at (the eye's smoothing settled).
constexpr int32_t kCornerLimit = 200;
constexpr int32_t kCornerHeld = 40;

struct CORNER_WATCH {
  size_t corner = 0;
  int32_t placed = 0;  // the frame the figure was placed for the corner
  int32_t held = 0;    // the first frame it stood in it, 0 before
};

// Each corner in turn: the figure placed at its start, turned towards the
// corner, walked into it with the up arrow (the question in the alcove
// answered with Return) and held there; the view noted once it has been
// held kCornerHeld frames.
SAMPLE_GAME_PLAY CornersPlay() {
  auto watch = std::make_shared<CORNER_WATCH>();
  SAMPLE_GAME_PLAY play;
  // Once the last corner is looked at, the figure stands, and the game
  // ends by itself after a while.
  play.frames = kCornerLimit * static_cast<int32_t>(std::size(kCorners) + 1);
  play.endsByItself = true;
  play.beforeFrame = [watch](SAMPLE_GAME_FRAME& f) {
    CORNER_WATCH& w = *watch;
    f.Hold(KEY_RETURN, Asked());
    f.Hold(KEY_UP, w.placed > 0 && w.corner < std::size(kCorners));
    if (w.placed > 0 || w.corner >= std::size(kCorners)) return;
    SINT::SCRIPT_ENTITY_ABC* hero = Hero();
    M3D::NODE* node = hero != nullptr ? hero->GetLoadedNode() : nullptr;
    if (node == nullptr) return;
    const CORNER& c = kCorners[w.corner];
    hero->SetGlobalPosition(POINT3D(c.fromX, 0.0f, c.fromZ));
    hero->SetGlobalRotationDegrees(0.0f, std::atan2(c.x - c.fromX, c.z - c.fromZ) * 180.0f / MATH_PI, 0.0f);
    // Placed, not walked: its collision starts again where it stands.
    M3D::COLLISION_MANAGER::Instance()->SnapEntityToNode(node);
    w.placed = f.frame;
    w.held = 0;
  };
  play.afterFrame = [watch](SAMPLE_GAME_FRAME& f) {
    CORNER_WATCH& w = *watch;
    SINT::SCRIPT_ENTITY_ABC* hero = Hero();
    if (w.placed == 0 || w.corner >= std::size(kCorners) || hero == nullptr) return;
    const CORNER& c = kCorners[w.corner];
    const POINT3D at = hero->GetGlobalPosition();
    const std::string name = c.name;
    const bool inCorner = std::fabs(at.x - c.x) < kAtWall && std::fabs(at.z - c.z) < kAtWall;
    if (inCorner && w.held == 0) w.held = f.frame;
    if (!inCorner) w.held = 0;
    const bool done = w.held > 0 && f.frame - w.held >= kCornerHeld;
    if (!done && f.frame - w.placed < kCornerLimit - 1) return;
    f.Note("place " + name, Text(at));
    FIGURE_VIEW view;
    if (!done) f.Fail(name + ": the figure did not stand in the corner");
    else if (!ViewOfFigure(view)) f.Fail(name + ": no camera shows the figure");
    else f.Note("view " + name, Text(view));
    f.Note("near wall " + name, std::to_string(NearWallShare()));
    f.Capture(name);
    ++w.corner;
    w.placed = 0;
  };
  return play;
}

// The share of the figure's pixels in the picture that are plain white
// (every channel at least kPlainWhite): the box from its feet to its head,
// as wide as the figure stands tall, in the frame the view was noted for.
constexpr int kPlainWhite = 250;
// The share of the picture a wall within kNearWall of the eye may fill.
constexpr double kNearWallShare = 0.1;
double PlainWhiteShare(const FRAME_IMAGE& frame, const FIGURE_VIEW& v) {
  const auto column = [&](float x) { return static_cast<int>((x + 1.0f) * 0.5f * static_cast<float>(frame.width)); };
  const auto row = [&](float y) { return static_cast<int>((1.0f - y) * 0.5f * static_cast<float>(frame.height)); };
  const int top = std::max(0, row(v.headY)), bottom = std::min(frame.height, row(v.feetY));
  const int half = std::max(1, (bottom - top) / 4), middle = column((v.headX + v.feetX) * 0.5f);
  const int left = std::max(0, middle - half), right = std::min(frame.width, middle + half);
  int64_t all = 0, white = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) {
      const uint8_t* p = &frame.rgb[(static_cast<size_t>(y) * frame.width + x) * 3];
      ++all;
      white += p[0] >= kPlainWhite && p[1] >= kPlainWhite && p[2] >= kPlainWhite ? 1 : 0;
    }
  return all > 0 ? static_cast<double>(white) / static_cast<double>(all) : 1.0;
}

TEST(SampleGameCorners, InEachCornerTheCameraSeesTheFigureFromTheSideAtADistance) {
  const SAMPLE_GAME_RESULT run = PlaySampleGame(CornersPlay());
  ASSERT_TRUE(run.Finished()) << run.Summary();
  EXPECT_TRUE(run.Messages().empty()) << run.Summary();
  for (const CORNER& c : kCorners) {
    ExpectFigureSeen(run, std::string("view ") + c.name);
    // Lit as it stands there (the alcove's lantern on: the question was
    // answered with its first answer), the figure keeps its colour.
    const FRAME_IMAGE* frame = run.Captured(c.name);
    ASSERT_NE(frame, nullptr) << c.name;
    EXPECT_LT(PlainWhiteShare(*frame, ViewFrom(run.Note(std::string("view ") + c.name))), 0.02)
        << c.name << ": the figure is washed out to white";
    // No wall beside the eye fills a side of the picture.
    const std::string nearWall = run.Note(std::string("near wall ") + c.name);
    EXPECT_LT(std::atof(nearWall.c_str()), kNearWallShare) << c.name << ": a wall close to the eye fills "
                                                          << nearWall << " of the picture";
  }
}

// A player's walk, by the keys from the start, into the corner under the
// room's eye (the room's near left one above): the left arrow 0.6 s, the
// up arrow 6 s (to the wall at +x, sliding along it towards the
// entrance's), the right arrow 1.2 s, the up arrow 12 s (to the entrance's
// wall, and along it into the corner); the view is looked at when the last
// walk ends.
constexpr int32_t kLeftTo = 15, kFirstUpTo = kLeftTo + 150, kRightTo = kFirstUpTo + 30, kLastUpTo = kRightTo + 300;

TEST(SampleGameCorners, WalkedByTheKeysIntoTheCornerUnderTheRoomsEyeTheFigureStaysInView) {
  SAMPLE_GAME_PLAY play;
  play.frames = kLastUpTo;
  play.beforeFrame = [](SAMPLE_GAME_FRAME& f) {
    f.Hold(KEY_LEFT, f.frame <= kLeftTo);
    f.Hold(KEY_UP, (f.frame > kLeftTo && f.frame <= kFirstUpTo) || (f.frame > kRightTo && f.frame <= kLastUpTo));
    f.Hold(KEY_RIGHT, f.frame > kFirstUpTo && f.frame <= kRightTo);
  };
  play.afterFrame = [](SAMPLE_GAME_FRAME& f) {
    SINT::SCRIPT_ENTITY_ABC* hero = Hero();
    FIGURE_VIEW view;
    if (f.frame != kLastUpTo || hero == nullptr) return;
    f.Note("place", Text(hero->GetGlobalPosition()));
    if (ViewOfFigure(view)) f.Note("view", Text(view));
  };
  const SAMPLE_GAME_RESULT run = PlaySampleGame(play);
  ASSERT_TRUE(run.Finished()) << run.Summary();
  EXPECT_TRUE(run.Messages().empty()) << run.Summary();
  // It got there.
  const std::vector<float> at = Point(run.Note("place"));
  EXPECT_NEAR(at[0], kCorners[0].x, kAtWall) << run.Note("place");
  EXPECT_NEAR(at[2], kCorners[0].z, kAtWall) << run.Note("place");
  ExpectFigureSeen(run, "view");
}

}  // namespace
}  // namespace VYN::SAMPLE
