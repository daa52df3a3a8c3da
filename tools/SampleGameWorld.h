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
// twin portals of the doorway, so that the alcove is seen through it.
//
// The script camera stands at the first pose of the plain scene's camera
// path (CameraPose(0)) until a camera system drives it.
//
// The static words (SAMPLE_GAME_WORDS) this piece fills: viewport, camera
// (always), world (always), roomArea (once the sample databank is loaded),
// alcoveArea (once the alcove's databank is loaded). content.zoneNode holds
// the room's zone node (where the plain figure stands until it is made a
// character).
//
// Main thread only; needs the class descriptors initialised.

#include <cstdint>
#include <string>

namespace VYN::SAMPLE {

struct SAMPLE_CONTENT;

// Catalogue ids of the world's objects (the world piece's block).
constexpr int32_t ROOM_AREA_ID = 1001;    // SINT::AREA, in the sample databank
constexpr int32_t ALCOVE_AREA_ID = 1002;  // SINT::AREA, in the alcove's databank

// Adds the scene's objects and the areas to the databanks and the world's
// set-up to the boot program. False, with the reason, when an object
// cannot be stored.
bool AddGameWorld(SAMPLE_CONTENT& content, std::string* why);

// Boot lines that bring the alcove's area into the world once its
// databank is loaded (game.alcoveArea set, then prepared, activated and
// its portal joined to the room's). AddGameWorld runs them in the static
// constructor when the alcove's databank loaded at once.
std::string AlcoveAttachCode(const SAMPLE_CONTENT& content);

}  // namespace VYN::SAMPLE
