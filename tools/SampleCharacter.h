#pragma once
// The sample's character: a small figure of four boxes (hips, chest, head
// and a raised arm) skinned to a four-bone skeleton, with a looping wave
// (the arm swings, the chest sways, the head nods) and a standard material
// lit by the scene's lights.
//
// AddSampleCharacter builds every object live with the engine's own classes
// (mesh, material, skin, joint entities and joint nodes, the skeleton
// entity on its source node, the keyframe clip) and adds them to a databank
// writer through their registered stored-image layouts; references between
// them are written as the packed ids of the ids it answers.
// A boot program stands the character up with the engine's script methods:
// the joint nodes hung under the source node (node method 18), a skeleton
// node built from them and dressed with the skin (skeleton node method 55),
// a hips anim node bound to the clip (57), looping (25) and played on the
// skeleton node (56).
//
// Main thread only; needs the class descriptors initialised.

#include <cstdint>
#include <string>

#include "tools/SampleScene.h"

namespace VYN {
struct MATRIX;
}
namespace VYN::TEST {
class DATABANK_WRITER;
}

namespace VYN::SAMPLE {

class SAMPLE_BOOT;

struct SAMPLE_CHARACTER {
  static constexpr int32_t BONES = 4;
  // The clip's length in frames (30 a second); its last key is its first.
  static constexpr int32_t CYCLE_FRAMES = 60;

  // Object ids of the character's objects (their class ids are the
  // engine's).
  int32_t mesh = -1;
  int32_t material = -1;
  int32_t skin = -1;
  int32_t skeleton = -1;
  int32_t sourceNode = -1;
  int32_t joints[BONES] = {-1, -1, -1, -1};
  int32_t jointNodes[BONES] = {-1, -1, -1, -1};
  int32_t animation = -1;
};

// The bone each joint node hangs from (-1: the source node), in bone order.
constexpr int32_t SAMPLE_CHARACTER_FATHERS[SAMPLE_CHARACTER::BONES] = {-1, 0, 1, 1};

// Adds the objects, numbered from firstId up, to the writer. False, with
// the reason, when an object has no registered layout.
bool AddSampleCharacter(TEST::DATABANK_WRITER& databank, int32_t firstId, SAMPLE_CHARACTER& ids,
                        std::string* why = nullptr);

// Where the character stands in the zone (scene units) and its heading
// (radians about the vertical).
struct SAMPLE_CHARACTER_PLACE {
  float x = 0.0f, y = 0.0f, z = 0.0f;
  float heading = 0.0f;
};
// Where the sample stands it: in the middle of the room, between the
// camera's path and the far wall, facing the camera.
constexpr SAMPLE_CHARACTER_PLACE SAMPLE_CHARACTER_STAND{0.3f, 0.0f, 0.5f, 3.14159265f};
// The material's colour (red, green, blue, alpha; 0 to 1), diffuse and
// ambient alike.
constexpr float CHARACTER_COLOUR[4] = {0.45f, 0.65f, 0.95f, 1.0f};

// The character's set-up, added to the boot program's static constructor
// (run once the databank is loaded): the joint tree hung together, a
// skeleton node made under the zone node (static word zoneNodeWord) at the
// place, built and dressed, and the wave started on it, looping.
void AddCharacterBootCode(SAMPLE_BOOT& boot, const SAMPLE_CHARACTER& ids, int32_t zoneNodeWord,
                          const SAMPLE_CHARACTER_PLACE& place);

// ---- the figure as plain arrays, for programs that draw it without the
// engine (a hand-written renderer to compare frame rates with, for
// instance) ----
// The vertices of each bone, one after the other, in bone order.
constexpr int32_t CHARACTER_VERTICES_PER_BONE = 24;
// The figure's triangles in its own space (metres, y up, the feet at 0), as
// make-sample builds its geometry; the colour is the material's.
SCENE_MESH CharacterMesh();
// The matrices that move each bone's vertices from the figure's rest shape
// to its pose `frame` frames into the wave (row vectors, in the figure's
// space; the figure then stands at its place). They follow the wave's own
// curves, of which the clip keeps a key every 5 frames.
void CharacterSkinMatrices(float frame, MATRIX (&out)[SAMPLE_CHARACTER::BONES]);

}  // namespace VYN::SAMPLE
