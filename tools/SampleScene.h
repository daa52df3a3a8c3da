#pragma once
// The sample's scene: a tiled stone room lit by a warm lamp under the
// ceiling and a cool directional light falling from above and behind the
// camera (as if through a window, though the room has none), and the path
// its camera walks. A doorway in the far wall opens onto an alcove, a zone
// of its own with its own mesh, material and green lamp, joined to the
// room's zone by a pair of twin portals that fill the doorway: the alcove is
// drawn only where the room's portal is seen. make-sample builds the
// texture, the materials, the meshes, the lights and the portals as live
// engine objects and stores them in the sample databank through their
// stored-image layouts; the boot code makes the nodes that carry them (the
// alcove's under a second zone node), pairs the portals and moves the camera
// node along its path.
//
// The same scene is given here as plain arrays (vertices, indices, texture
// pixels, lights, camera poses), so that a program can draw it without the
// engine, for instance to compare frame rates with a hand-written renderer.
//
// Space: the engine's (left-handed, y up, row vectors); the camera looks
// along its node's -z (the axis a node's look-at turns towards the point).
// The room spans x in [-ROOM_HALF_WIDTH,
// ROOM_HALF_WIDTH], y in [0, ROOM_HEIGHT], z in [-ROOM_HALF_DEPTH,
// ROOM_HALF_DEPTH]; its faces look inwards, and the far wall (z =
// ROOM_HALF_DEPTH) has the doorway cut out of it. Every triangle (a, b, c) has
// (b - a) x (c - a) (the usual cross product) pointing out of the room,
// against its vertices' normals: the winding the engine draws (its default
// cull mode drops the other one). Nothing here touches a file or the
// device.

#include <cstdint>
#include <string>
#include <vector>

namespace VYN::TEST {
class DATABANK_WRITER;
}

namespace VYN::SAMPLE {

class SAMPLE_BOOT;

// ---- catalogue ids of the scene's objects in the sample databank ----
constexpr int32_t ROOM_TEXTURE_ID = 201;
constexpr int32_t ROOM_MATERIAL_ID = 202;
constexpr int32_t ROOM_MESH_ID = 203;
constexpr int32_t LAMP_LIGHT_ID = 204;
constexpr int32_t WINDOW_LIGHT_ID = 205;
constexpr int32_t ALCOVE_MATERIAL_ID = 206;
constexpr int32_t ALCOVE_MESH_ID = 207;
constexpr int32_t ALCOVE_LIGHT_ID = 208;
// The twin portal on the room's side of the doorway, and its twin on the
// alcove's side.
constexpr int32_t ROOM_PORTAL_ID = 209;
constexpr int32_t ALCOVE_PORTAL_ID = 210;

// ---- the room ----
constexpr float ROOM_HALF_WIDTH = 4.0f;
constexpr float ROOM_HEIGHT = 3.0f;
constexpr float ROOM_HALF_DEPTH = 6.0f;
// Side of the square tiles the faces are cut into (two triangles each).
constexpr float ROOM_TILE = 1.0f;
// Texture repeats: one copy of the texture covers this many units.
constexpr float ROOM_TEXTURE_SPAN = 2.0f;
// The texture: TEXTURE_SIZE x TEXTURE_SIZE pixels, 4 bytes each (blue,
// green, red, alpha), top row first; stone tiles with darker joints.
constexpr int32_t TEXTURE_SIZE = 64;
// The room material's colours (red, green, blue, alpha; 0 to 1).
constexpr float ROOM_DIFFUSE[4] = {1.0f, 1.0f, 1.0f, 1.0f};
constexpr float ROOM_AMBIENT[4] = {0.25f, 0.25f, 0.28f, 1.0f};

struct SCENE_VERTEX {
  float position[3];
  float normal[3];
  // Packed ARGB (blue in the lowest byte).
  uint32_t colour;
  float uv[2];
};

// A triangle list.
struct SCENE_MESH {
  std::vector<SCENE_VERTEX> vertices;
  std::vector<uint16_t> indices;
};

SCENE_MESH RoomMesh();
std::vector<uint8_t> RoomTexturePixels();

// ---- the doorway and the alcove ----
// The doorway: x in [DOOR_LEFT_X, DOOR_RIGHT_X], y in [0, DOOR_HEIGHT], in
// the far wall (whole tiles). Behind it the alcove, as wide and as high as
// the doorway, ALCOVE_DEPTH deep: z in [ROOM_HALF_DEPTH, ROOM_HALF_DEPTH +
// ALCOVE_DEPTH]. Its floor, ceiling, side walls and back wall look inwards
// and are wound as the room's; it has no wall on the doorway's side. It
// wears a material of its own: the room's texture and diffuse colour (a lit
// standard material shows its texture only under a white diffuse colour)
// with a greener ambient colour; its lamp is green.
constexpr float DOOR_LEFT_X = 1.0f;
constexpr float DOOR_RIGHT_X = 3.0f;
constexpr float DOOR_HEIGHT = 2.0f;
constexpr float ALCOVE_DEPTH = 3.0f;
constexpr float ALCOVE_AMBIENT[4] = {0.2f, 0.28f, 0.22f, 1.0f};
SCENE_MESH AlcoveMesh();

// ---- the lights ----
enum class LIGHT_KIND { POINT, DIRECTIONAL };
struct SCENE_LIGHT {
  LIGHT_KIND kind;
  int32_t objectId;
  // World position of the light's node (point lights).
  float position[3];
  // World direction the light shines along (directional lights).
  float direction[3];
  // Colour (red, green, blue; 0 to 1), times the intensity.
  float colour[3];
  float intensity;
  // Distance at which a point light's linear fall-off reaches nothing.
  float range;
};
// The room's lights (in the room's zone).
std::vector<SCENE_LIGHT> SceneLights();
// The alcove's lamp (in the alcove's zone: it lights the alcove only, and
// the room's lights do not reach into the alcove).
std::vector<SCENE_LIGHT> AlcoveLights();

// ---- the portals ----
// Each portal is a square opening of half size DOOR_PORTAL_HALF_SIZE in its
// node's z = 0 plane, filling the doorway; its node stands at the doorway's
// centre. A twin portal leads away from its node's +z side: the room's node
// is turned half a turn about y (its +z looks into the room), the alcove's
// is not turned (its +z looks into the alcove). The view through the room's
// portal is then the camera's own: the alcove is drawn where it lies.
constexpr float DOOR_PORTAL_HALF_SIZE = (DOOR_RIGHT_X - DOOR_LEFT_X) * 0.5f;
struct SCENE_PORTAL {
  int32_t objectId;
  // World position of the portal's node.
  float position[3];
  // Whether the node is turned half a turn about y.
  bool halfTurn;
};
// The room's portal first, then the alcove's.
std::vector<SCENE_PORTAL> ScenePortals();

// ---- the camera ----
// The camera walks along x, from CAMERA_START_X by CAMERA_STEP_X a step,
// CAMERA_LEG_STEPS steps out and as many back, at height CAMERA_HEIGHT and
// depth CAMERA_Z, turning so that it keeps looking at a point that moves the
// other way along the far wall.
constexpr float CAMERA_START_X = -2.5f;
constexpr float CAMERA_STEP_X = 5.0f / 120.0f;
constexpr int32_t CAMERA_LEG_STEPS = 120;
constexpr float CAMERA_HEIGHT = 1.6f;
constexpr float CAMERA_Z = -4.5f;
constexpr float TARGET_START_X = 1.5f;
constexpr float TARGET_STEP_X = -3.0f / 120.0f;
constexpr float TARGET_HEIGHT = 1.2f;
constexpr float TARGET_Z = ROOM_HALF_DEPTH;

// The colour the boot code clears the sample's viewport to (0xAARRGGBB).
constexpr uint32_t CLEAR_COLOUR = 0xFF30405Au;

// The camera the boot code makes keeps the engine camera's projection:
// a focal angle of CAMERA_FOCAL_ANGLE radians for a full 4:3 screen, near
// and far distances CAMERA_NEAR and CAMERA_FAR.
constexpr float CAMERA_FOCAL_ANGLE = 1.0471976f;
constexpr float CAMERA_ASPECT_RATIO = 4.0f / 3.0f;
constexpr float CAMERA_NEAR = 1.0f;
constexpr float CAMERA_FAR = 15000.0f;

struct CAMERA_POSE {
  float position[3];
  float target[3];
};
// The pose after `steps` steps of the path. The boot thread takes a step
// before the frame is drawn, at most once a frame and once every 20 ms:
// with frames 40 ms apart (--fixed-step 40), frame n shows CameraPose(n).
// The sums are made in single precision in the order the boot code makes
// them, so that the pose matches the engine's to the bit.
CAMERA_POSE CameraPose(int32_t steps);

// ---- building ----
// Builds the texture, the materials, the meshes, the lights and the
// portals as live engine objects and adds their images to the databank
// (ids above).
// Needs the class descriptors initialised. False, with the reason, when
// an object cannot be built or has no stored-image layout.
bool AddSceneObjects(TEST::DATABANK_WRITER& databank, std::string* why);
// The scene's boot code, once the databank is loaded: the static
// constructor makes a node for the room, one for each of its lights and one
// for the room's portal, and puts them under the zone node (held by static
// word zoneNodeWord); it makes the alcove's zone node and, under it, nodes
// for the alcove, its lamp and its portal; it makes each portal the other's
// twin and sets the path's start. The boot thread takes the path's steps
// (SAMPLE_BOOT), moving and turning the camera node (static word
// cameraNodeWord).
void AddSceneBootCode(SAMPLE_BOOT& boot, int32_t zoneNodeWord, int32_t cameraNodeWord);

}  // namespace VYN::SAMPLE
