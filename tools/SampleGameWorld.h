#pragma once
// The sample game's world, as a game's scripts make it: the display (the
// game layer's display singleton showing a script viewport list with one
// full-screen script viewport that looks through a script camera and is
// cleared to CLEAR_COLOUR), a world (SINT::WORLD) and its two areas.
//
// The room's area (in the sample databank) and the alcove's (in the
// alcove's databank) each name the catalogue of their zone's scene graph
// (SampleScene.h: a zone node, and under it the meshes, the lights and the
// portal); the world prepares and activates them, and the areas join the
// twin portals of the doorway, so that the alcove is seen through it. The
// room's area joins in the static constructor (the sample databank is
// loaded at once); the alcove's joins through content.alcoveAttach, the
// code that the piece which streams the alcove's databank in runs once the
// databank is in.
//
// The script camera stands at the first pose of the plain scene's camera
// path (CameraPose(0)) until a camera system drives it.
//
// A script zone (a script class deriving from SINT::SCRIPT_ZONE) stands on
// the alcove's side of the doorway, on zone channel DOOR_ZONE_CHANNEL (1,
// the zone group every script entity has until it is given another, the
// player's character among them): its entry event (zone
// method 123, raised for every entity that comes in whichever way it faces,
// run as a script thread of the zone's script class with the zone event
// record {entity, zone, code} as its arguments; 121 comes only for an
// entity facing the zone's angle)
// notes the entry, and the world's frame step, first of the steps, sets
// the byte of game.doorEntered for that one step (cleared at the next), so
// that the pieces after this one see each entry once in their frame steps.
// The zone is made and put in the world with the alcove's area.
//
// A way-point graph (SINT::WAY_POINT_GRAPH) covers the floor: WAY_POINTS,
// joined both ways by WAY_LINKS, from the room's entrance side to the back
// of the alcove.
//
// The static words (SAMPLE_GAME_WORDS) this piece fills: viewport, camera,
// world and wayPoints (always), roomArea (once the sample databank is
// loaded), alcoveArea, doorZone and doorEntered (once the alcove's databank
// is loaded).
//
// Main thread only; needs the class descriptors initialised.

#include <cstdint>
#include <string>

#include "tools/SampleScene.h"

namespace VYN::SAMPLE {

struct SAMPLE_CONTENT;

// Catalogue ids of the world's objects (the world piece's block).
constexpr int32_t ROOM_AREA_ID = 1001;    // SINT::AREA, in the sample databank
constexpr int32_t ALCOVE_AREA_ID = 1002;  // SINT::AREA, in the alcove's databank

// The door zone: a box centred on DOOR_ZONE_CENTRE with half sizes
// DOOR_ZONE_HALF along the world's axes: as wide as the doorway, from
// ZONE_MARGIN below the floor (a point on the floor is inside) to the
// doorway's top, from the doorway's plane one and a half metres into the
// alcove.
constexpr float DOOR_ZONE_CENTRE[3] = {(DOOR_LEFT_X + DOOR_RIGHT_X) / 2.0f, (DOOR_HEIGHT - ZONE_MARGIN) / 2.0f,
                                       ROOM_HALF_DEPTH + 0.75f * METRE};
constexpr float DOOR_ZONE_HALF[3] = {(DOOR_RIGHT_X - DOOR_LEFT_X) / 2.0f, (DOOR_HEIGHT + ZONE_MARGIN) / 2.0f,
                                     0.75f * METRE};
// The zone channel of the door zone: every script entity's zone group
// until it is given another (the player's character triggers on it).
constexpr int32_t DOOR_ZONE_CHANNEL = 1;

// The way points on the floor (y = 0) and their radius.
struct SAMPLE_WAY_POINT {
  float x, z;
};
constexpr SAMPLE_WAY_POINT WAY_POINTS[] = {
    {-2.5f * METRE, -3.5f * METRE},  // 0: the room's entrance side, below the camera
    {0.0f * METRE, -1.0f * METRE},   // 1: the middle of the room
    {-2.5f * METRE, 3.0f * METRE},   // 2: the far left of the room
    {2.0f * METRE, 1.5f * METRE},    // 3: the right of the room
    {2.0f * METRE, 4.5f * METRE},    // 4: before the doorway
    {2.0f * METRE, 7.5f * METRE},    // 5: in the alcove
};
constexpr int32_t WAY_POINT_COUNT = static_cast<int32_t>(sizeof(WAY_POINTS) / sizeof(WAY_POINTS[0]));
constexpr float WAY_POINT_RADIUS = 0.5f * METRE;
// The links, each walked both ways.
constexpr int32_t WAY_LINKS[][2] = {{0, 1}, {1, 2}, {1, 3}, {2, 4}, {3, 4}, {4, 5}};
constexpr int32_t WAY_LINK_COUNT = static_cast<int32_t>(sizeof(WAY_LINKS) / sizeof(WAY_LINKS[0]));

// The static words the piece fills (SAMPLE_GAME_WORDS' world section, and
// the display's and the loading bytes of SAMPLE_CONTENT), allocated from
// the boot program's next word on: AddGameWorld calls it first.
void AllocateWorldWords(SAMPLE_CONTENT& content);

// Adds the scene's objects and the areas to the databanks and the world's
// set-up to the boot program. False, with the reason, when an object
// cannot be stored.
bool AddGameWorld(SAMPLE_CONTENT& content, std::string* why);

// Boot lines that bring the alcove's area into the world once its
// databank is loaded (game.alcoveArea set, then prepared, activated and
// its portal joined to the room's), then the door zone made and put in the
// world. AddGameWorld runs them in the static
// constructor when the alcove's databank loaded at once.
std::string AlcoveAttachCode(const SAMPLE_CONTENT& content);

}  // namespace VYN::SAMPLE
