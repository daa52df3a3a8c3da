#pragma once
// The sample's character: a small figure of four boxes (hips, chest, head
// and a raised arm) skinned to a four-bone skeleton, with a looping wave
// (the arm swings, the chest sways, the head nods) and a standard material
// lit by the scene's lights.
//
// Its objects are TestKit's (TestKit/Sources/SampleCharacterBuilder.h:
// AddSampleCharacter writes them into a databank writer); this file adds
// what the sample program needs beside them.
// A boot program stands the character up with the engine's script methods:
// the joint nodes hung under the source node (node method 18), a skeleton
// node built from them and dressed with the skin (skeleton node method 55),
// a hips anim node bound to the clip (57), looping (25) and played on the
// skeleton node (56).
//
// Main thread only; needs the class descriptors initialised.

#include <cstdint>

#include "TestKit/Sources/SampleCharacterBuilder.h"
#include "tools/SampleScene.h"

namespace VYN::SAMPLE {

class SAMPLE_BOOT;

using TEST::AddSampleCharacter;
using TEST::CHARACTER_COLOUR;
using TEST::CHARACTER_VERTICES_PER_BONE;
using TEST::CharacterSkinMatrices;
using TEST::SAMPLE_CHARACTER;
using TEST::SAMPLE_CHARACTER_FATHERS;

// Where the character stands in the zone (scene units) and its heading
// (radians about the vertical).
struct SAMPLE_CHARACTER_PLACE {
  float x = 0.0f, y = 0.0f, z = 0.0f;
  float heading = 0.0f;
};
// Where the sample stands it: in the middle of the room, between the
// camera's path and the far wall, facing the camera.
constexpr SAMPLE_CHARACTER_PLACE SAMPLE_CHARACTER_STAND{0.3f, 0.0f, 0.5f, 3.14159265f};

// The character's set-up, added to the boot program's static constructor
// (run once the databank is loaded): the joint tree hung together, a
// skeleton node made under the zone node (static word zoneNodeWord) at the
// place, built and dressed, and the wave started on it, looping.
void AddCharacterBootCode(SAMPLE_BOOT& boot, const SAMPLE_CHARACTER& ids, int32_t zoneNodeWord,
                          const SAMPLE_CHARACTER_PLACE& place);

// The figure's triangles in its own space (metres, y up, the feet at 0), as
// make-sample builds its geometry; the colour is the material's (for
// programs that draw it without the engine).
SCENE_MESH CharacterMesh();

}  // namespace VYN::SAMPLE
