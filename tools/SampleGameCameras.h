#pragma once
// The sample game's cameras: a zone camera system (SINT::ZONE_SYSTEM) that
// drives the world's script camera (game.camera) so that it follows the
// player's character (game.character), and cuts between five shots as the
// character walks: the room's shot, from a high corner on the room's
// entrance side, while the character is in the room; a corner's, while it
// is in one of the three corners the room's eye sees badly: the one under
// it (where it would see the figure from above its head, close up) and the
// two along the walls beside it (it would look along the wall, which then
// fills a side of the picture, close and blurred); the alcove's, from the
// room side of the doorway looking into the alcove, once it has walked into
// the alcove. A corner's eye stands high on the room's diagonal, some 3 m
// out from both of the corner's walls, and sees both at a slant.
//
// What the databank holds (catalogue ids 3000 - 3999, the sample
// databank), all through their stored-image layouts: the zone bank (a
// SINT::ZONE_BANK of three elements: room, alcove, corner), and for each
// shot its element (SINT::ZONE_BANK_ELM), the element's script zone (a box
// over the room, the alcove or the corner, with the shot's level camera as
// the only member of the list that the system's first direction reads, as
// a rail along z),
// the zone's node and trigger, the level camera (SINT::SCRIPT_CAMERA) and
// its node and engine camera.
//
// (The bank: room, alcove, then the corners: under the room's eye, the
// entrance side's other one, the far one on the room eye's side.)
//
// The static constructor makes the system, links the bank's zones to the
// world (the bank's method 20), gives the system the camera, the bank and
// the character, and the hero's gameplays the system (the pad's stick
// walks the character the way it points, seen from the camera), each only
// when the piece that makes it is there (its static word is not -1). The
// bank is current for the zone the character entered last and still
// occupies: with the room's and the alcove's boxes meeting at the
// doorway's plane, the room's shot holds until the character's bounds
// reach into the alcove; a corner's box lies inside the room's, so that
// its shot holds while the character's bounds reach into it, and the
// room's comes back once they leave it. The camera frames the character by
// the framing heights of its skeleton.
//
#include <cstdint>
#include <string>
#include <vector>

#include "tools/SampleContent.h"

namespace VYN::SAMPLE {

constexpr int32_t CAMERA_BANK_ID = 3001;
// Per shot s (0 the room, 1 the alcove, 2 to 4 the corners): the engine
// camera, the level camera's node, the level camera, the zone's trigger,
// the zone's node, the zone and the bank element.
constexpr int32_t SHOT_ENGINE_CAMERA_ID = 3010;
constexpr int32_t SHOT_CAMERA_NODE_ID = 3020;
constexpr int32_t SHOT_CAMERA_ID = 3030;
constexpr int32_t SHOT_TRIGGER_ID = 3040;
constexpr int32_t SHOT_ZONE_NODE_ID = 3050;
constexpr int32_t SHOT_ZONE_ID = 3060;
constexpr int32_t SHOT_ELEMENT_ID = 3070;
constexpr int32_t SHOT_COUNT = 5;
constexpr int32_t ROOM_SHOT = 0;
constexpr int32_t ALCOVE_SHOT = 1;
// The corner under the room's eye (left of the entrance).
constexpr int32_t CORNER_SHOT = 2;
// The entrance side's other corner, and the far corner on the left.
constexpr int32_t NEAR_RIGHT_SHOT = 3;
constexpr int32_t FAR_LEFT_SHOT = 4;
// A corner's box reaches this far from each of its two walls, and its eye
// stands this far out from both, in tiles of the room's faces.
constexpr float CORNER_ZONE_TILES = 2.5f;
constexpr float CORNER_EYE_TILES = 3.0f;
// Whether shot s is a corner's.
constexpr bool IsCornerShot(int32_t s) { return s >= CORNER_SHOT && s < SHOT_COUNT; }

// The zone list the system's first direction (mode 0) reads, and its
// setting: a rail along z (with one camera, the eye stays on it).
constexpr int32_t SHOT_ZONE_LIST = 2;
constexpr int32_t SHOT_LIST_SETTING = 3;

struct SAMPLE_SHOT {
  const char* name;
  // The level camera's position and the point it is turned towards.
  float eye[3];
  float towards[3];
  // The zone's box (world coordinates).
  float zoneMin[3];
  float zoneMax[3];
};

// The room's shot, the alcove's, then the corners'.
std::vector<SAMPLE_SHOT> SampleShots();

// Adds the bank and its objects to the sample databank and the set-up to
// the boot program's static constructor (after the world's and the hero's,
// whose words it reads); fills content.game.cameraSystem. Needs the class
// descriptors initialised. False, with the reason, when an object cannot be
// stored.
bool AddGameCameras(SAMPLE_CONTENT& content, std::string* why);

}  // namespace VYN::SAMPLE
