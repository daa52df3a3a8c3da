#pragma once
// The sample's scene: a tiled stone room lit by a warm lamp under the
// ceiling and a cool directional light falling from above and behind the
// camera (as if through a window, though the room has none). The lamp casts
// the characters' shadows on the floor through a shadow map (when the
// program's settings ask for shadows). A doorway in
// the far wall opens onto an alcove, a zone of its own with its own mesh,
// material and green lamp, joined to the room's zone by a pair of twin
// portals that fill the doorway: the alcove is drawn only where the room's
// portal is seen. make-sample builds the texture, the materials, the
// meshes, the lights and the portals as live engine objects, and the
// scene graph that places them: for each of the two zones a zone node with
// a node under it for each mesh, light and portal, listed by a catalogue
// (class 3) that an area of the game names. They go into the sample
// databank (the room) and the alcove's databank through their stored-image
// layouts. The portals are left without twins: the areas join them when
// both are active in one world.
//
// The same scene is given here as plain arrays (vertices, indices, texture
// pixels, lights, camera poses), so that a program can draw it without the
// engine, for instance to compare frame rates with a hand-written renderer.
//
// Space: the engine's (left-handed, y up, row vectors), in centimetres as
// the game layer measures (METRE units to the metre); the camera looks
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

// Units to the metre: the scene is measured in centimetres, as the game
// layer's fixed sizes (an entity's zone test box, a camera's framing) are.
constexpr float METRE = 100.0f;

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
// The zone entities (M3D::ZONE) of the room and of the alcove.
constexpr int32_t ROOM_ZONE_ID = 211;
constexpr int32_t ALCOVE_ZONE_ID = 212;
// Each zone's box (where the engine finds the zone of a point, e.g. of an
// entity standing on the floor) holds its space and reaches ZONE_MARGIN
// below the floor and above the ceiling: a point on the floor is inside.
// RoomZoneBox() and AlcoveZoneBox() give them (min x, y, z, max x, y, z).
constexpr float ZONE_MARGIN = 0.5f * METRE;
// The catalogues (class 3) listing each zone's nodes, zone node first.
constexpr int32_t ROOM_CATALOG_ID = 213;
constexpr int32_t ALCOVE_CATALOG_ID = 214;
// The collision meshes the characters walk on (tools/SampleWalls.h), one
// a zone.
constexpr int32_t ROOM_WALLS_ID = 215;
constexpr int32_t ALCOVE_WALLS_ID = 216;
// The alcove's lantern (AlcoveLantern()), stored switched off.
constexpr int32_t ALCOVE_LANTERN_ID = 217;
// The picture the lamp's shadow map starts from (SCENE_LIGHT's shadow):
// plain white, SHADOW_TEXTURE_SIZE pixels square, so that only the
// characters darken the floor.
constexpr int32_t SHADOW_TEXTURE_ID = 218;
constexpr int32_t SHADOW_TEXTURE_SIZE = 8;
// The room's floor, a mesh of its own (RoomFloorMesh()) with the room's
// material: it alone takes the lamp's shadows (walls and ceiling the lamp's
// projection crosses before it reaches a character would take them too).
constexpr int32_t ROOM_FLOOR_ID = 219;
// The nodes (M3D::NODE): ScenePlacement() gives them all.
constexpr int32_t ROOM_ZONE_NODE_ID = 221;
constexpr int32_t ROOM_MESH_NODE_ID = 222;
constexpr int32_t LAMP_NODE_ID = 223;
constexpr int32_t WINDOW_NODE_ID = 224;
constexpr int32_t ROOM_PORTAL_NODE_ID = 225;
constexpr int32_t ROOM_WALLS_NODE_ID = 226;
constexpr int32_t ROOM_FLOOR_NODE_ID = 227;
constexpr int32_t ALCOVE_ZONE_NODE_ID = 231;
constexpr int32_t ALCOVE_MESH_NODE_ID = 232;
constexpr int32_t ALCOVE_LIGHT_NODE_ID = 233;
constexpr int32_t ALCOVE_PORTAL_NODE_ID = 234;
constexpr int32_t ALCOVE_WALLS_NODE_ID = 235;
constexpr int32_t ALCOVE_LANTERN_NODE_ID = 236;


// ---- the room ----
constexpr float ROOM_HALF_WIDTH = 4.0f * METRE;
constexpr float ROOM_HEIGHT = 3.0f * METRE;
constexpr float ROOM_HALF_DEPTH = 6.0f * METRE;
// Side of the square tiles the faces are cut into (two triangles each).
constexpr float ROOM_TILE = 1.0f * METRE;
// Texture repeats: one copy of the texture covers this many units.
constexpr float ROOM_TEXTURE_SPAN = 2.0f * METRE;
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

// The whole room; the sample stores it as two meshes, the floor and the
// rest (the ceiling and the walls).
SCENE_MESH RoomMesh();
SCENE_MESH RoomFloorMesh();
SCENE_MESH RoomShellMesh();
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
constexpr float DOOR_LEFT_X = 1.0f * METRE;
constexpr float DOOR_RIGHT_X = 3.0f * METRE;
constexpr float DOOR_HEIGHT = 2.0f * METRE;
constexpr float ALCOVE_DEPTH = 3.0f * METRE;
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
  // A point light's brightness falls as 1 / distance: its intensity is in
  // units of distance (METRE for a lamp that gives its colour, halved, at
  // one metre); a directional light's is a plain factor.
  float intensity;
  // Distance at which a point light's linear fall-off reaches nothing.
  float range;
  // A point light's attenuation kind: 1 the fall-off above; 0 none, every
  // point of its zone gets its colour times half its intensity (and its
  // range is the engine's unbounded one), for a lamp the characters walk
  // under: a fall-off as 1 / distance grows without bound next to the lamp
  // and washes a character's upper half out to white.
  uint32_t attenuation = 1;
  // Whether the light is stored switched on.
  bool switchedOn = true;
  // A point light may cast the characters' shadows on the floor through a
  // shadow map: its node then looks straight down, its shadow frustum (a
  // field of view of shadowFieldOfView radians from shadowNear to
  // shadowFar) covers the floor from there, and a character's shadow takes
  // shadowIntensity times (1 - shadowColour) of the floor's light away,
  // channel by channel. 0: no shadow.
  float shadowIntensity = 0.0f;
  float shadowColour[3] = {0.0f, 0.0f, 0.0f};
  float shadowFieldOfView = 0.0f;
  float shadowNear = 0.0f;
  float shadowFar = 0.0f;
};
// The room's lights (in the room's zone).
std::vector<SCENE_LIGHT> SceneLights();
// The alcove's lamp (in the alcove's zone: it lights the alcove only, and
// the room's lights do not reach into the alcove).
std::vector<SCENE_LIGHT> AlcoveLights();
// The alcove's lantern: a warm lamp under the alcove's ceiling, in the
// alcove's zone beside its lamp, stored switched off; the game switches it
// on (the light's script method 23) when the player asks for light. Left
// out of AlcoveLights(), which gives the lights that shine from the start.
// It hangs where the figure walks, at its head's height: it lights without
// fall-off (attenuation 0), as a warm fill of the whole alcove, weak enough
// that the figure keeps its colour under it (the standard materials' lit
// colour is doubled by their texture stage).
SCENE_LIGHT AlcoveLantern();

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

// ---- the placement ----
// One node of the stored scene graph: the entity it carries (class and
// object id), its father (a zone node; -1 for the zone nodes themselves,
// which the areas hang under their world's root), its place in the world
// (the zone nodes stand at the origin, unturned), whether it is turned
// half a turn about y and whether it looks straight down (its -z along -y).
struct SCENE_NODE {
  int32_t objectId;
  int32_t entityClass;
  int32_t entityId;
  int32_t fatherId;
  float position[3];
  bool halfTurn;
  // Whether the node goes into the alcove's databank (and catalogue).
  bool alcove;
  bool looksDown;
};
// Every node: the room's zone node and its children, then the alcove's.
std::vector<SCENE_NODE> ScenePlacement();
struct ZONE_BOX {
  float low[3];
  float high[3];
};
ZONE_BOX RoomZoneBox();
ZONE_BOX AlcoveZoneBox();

// ---- the camera ----
// The camera walks along x, from CAMERA_START_X by CAMERA_STEP_X a step,
// CAMERA_LEG_STEPS steps out and as many back, at height CAMERA_HEIGHT and
// depth CAMERA_Z, turning so that it keeps looking at a point that moves the
// other way along the far wall.
constexpr float CAMERA_START_X = -2.5f * METRE;
constexpr float CAMERA_STEP_X = 5.0f * METRE / 120.0f;
constexpr int32_t CAMERA_LEG_STEPS = 120;
constexpr float CAMERA_HEIGHT = 1.6f * METRE;
constexpr float CAMERA_Z = -4.5f * METRE;
constexpr float TARGET_START_X = 1.5f * METRE;
constexpr float TARGET_STEP_X = -3.0f * METRE / 120.0f;
constexpr float TARGET_HEIGHT = 1.2f * METRE;
constexpr float TARGET_Z = ROOM_HALF_DEPTH;

// The colour the game clears the sample's viewport to (0xAARRGGBB).
constexpr uint32_t CLEAR_COLOUR = 0xFF30405Au;

// The camera the game makes keeps the engine camera's projection:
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
// The pose after `steps` steps of the path (the sums made in single
// precision, a step at a time). The game's camera starts at CameraPose(0).
CAMERA_POSE CameraPose(int32_t steps);

// ---- building ----
// Builds the texture, the materials, the meshes, the lights, the portals,
// the collision meshes, the zones, the nodes that place them and the two catalogues as live
// engine objects and adds their images to the databanks (ids above): the
// alcove's own objects to `alcove`, all else to `room` (the alcove's
// material wears the room's texture). The same writer may be given twice.
// Needs the class descriptors initialised. False, with the reason, when
// an object cannot be built or has no stored-image layout.
bool AddSceneObjects(TEST::DATABANK_WRITER& room, TEST::DATABANK_WRITER& alcove, std::string* why);

}  // namespace VYN::SAMPLE
