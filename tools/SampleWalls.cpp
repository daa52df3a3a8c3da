#include "tools/SampleWalls.h"

#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/CollisionMesh/CollisionMesh.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "TestKit/Sources/DatabankWriter.h"
#include "tools/SampleObjects.h"
#include "tools/SampleScene.h"

namespace VYN::SAMPLE {

namespace {

// The chunk version written: end flags and sector floor lists.
constexpr int32_t kWallsVersion = 4;

}  // namespace

WALK_BOUNDS RoomWalkBounds() {
  return {-ROOM_HALF_WIDTH + WALL_CLEARANCE, -ROOM_HALF_DEPTH + WALL_CLEARANCE, ROOM_HALF_WIDTH - WALL_CLEARANCE,
          ROOM_HALF_DEPTH - WALL_CLEARANCE};
}

WALK_BOUNDS AlcoveWalkBounds() {
  return {DOOR_LEFT_X + WALL_CLEARANCE, ROOM_HALF_DEPTH - WALL_CLEARANCE, DOOR_RIGHT_X - WALL_CLEARANCE,
          ROOM_HALF_DEPTH + ALCOVE_DEPTH - WALL_CLEARANCE};
}

TEST::COLMESH_DATA RoomWalls() {
  const WALK_BOUNDS room = RoomWalkBounds();
  const float left = DOOR_LEFT_X + WALL_CLEARANCE, right = DOOR_RIGHT_X - WALL_CLEARANCE;
  const float doorEnd = ROOM_HALF_DEPTH + WALL_CLEARANCE;
  TEST::COLMESH_DATA walls;
  // Anticlockwise seen from above (x right, z up), so that each edge's
  // normal (its direction turned a quarter to the left) looks inwards:
  // down the doorway's left jamb, round the room, up the right jamb.
  walls.AddWall({left, doorEnd, left, room.maxZ, room.minX, room.maxZ, room.minX, room.minZ, room.maxX, room.minZ,
                 room.maxX, room.maxZ, right, room.maxZ, right, doorEnd},
                1.0f, true, true);
  walls.AddFloorQuad(-ROOM_HALF_WIDTH, -ROOM_HALF_DEPTH, ROOM_HALF_WIDTH, ROOM_HALF_DEPTH, 0.0f);
  walls.AddFloorQuad(DOOR_LEFT_X, ROOM_HALF_DEPTH, DOOR_RIGHT_X, doorEnd, 0.0f);
  walls.BuildGrid(WALL_CELL, -ROOM_HALF_WIDTH, -ROOM_HALF_DEPTH, ROOM_HALF_WIDTH, doorEnd);
  return walls;
}

TEST::COLMESH_DATA AlcoveWalls() {
  const WALK_BOUNDS alcove = AlcoveWalkBounds();
  TEST::COLMESH_DATA walls;
  // Up the right side, along the back wall, down the left side.
  walls.AddWall({alcove.maxX, alcove.minZ, alcove.maxX, alcove.maxZ, alcove.minX, alcove.maxZ, alcove.minX, alcove.minZ},
                1.0f, true, true);
  walls.AddFloorQuad(DOOR_LEFT_X, alcove.minZ, DOOR_RIGHT_X, ROOM_HALF_DEPTH + ALCOVE_DEPTH, 0.0f);
  walls.BuildGrid(WALL_CELL, DOOR_LEFT_X, alcove.minZ, DOOR_RIGHT_X, ROOM_HALF_DEPTH + ALCOVE_DEPTH);
  return walls;
}

bool AddWallMesh(TEST::DATABANK_WRITER& databank, int32_t objectId, const TEST::COLMESH_DATA& walls,
                 std::string* why) {
  ZEROED<M3D::COLLISION_MESH> zeroed(M3D::COLLISION_MESH::GetClassDescriptor(), nullptr);
  std::vector<uint8_t> body = TEST::ColMeshBody(walls, kWallsVersion);
  KCORE::MEM_STREAM stream(body.data(), static_cast<int32_t>(body.size()));
  if (!zeroed->ReadChunkBody(stream, kWallsVersion))
    return Fail(why, "collision mesh " + std::to_string(objectId) + " was not read back");
  return AddLive(databank, M3D::COLLISION_MESH::CLASS_ID, objectId, &*zeroed, why);
}

}  // namespace VYN::SAMPLE
