#pragma once
// The walls and floors the sample's characters walk on: a collision mesh
// (M3D::COLLISION_MESH) for each of the two zones, on a node under the
// zone's node and listed by the zone's catalogue, so that an area that
// activates the zone hands it to the collision manager.
//
// The wall edges run WALL_CLEARANCE inside the drawn walls, so that a
// figure whose node stops on an edge keeps its body out of the brick; each
// edge's normal points to the walkable side. The room's mesh covers the
// room and the doorway's depth up to WALL_CLEARANCE into the alcove (its
// jambs reach as far); the alcove's starts WALL_CLEARANCE inside the room.
// Over that overlap both meshes give the same floor and the same jambs, so
// that a character hands over from one mesh to the other (the collision
// manager keeps the mesh it stands on while that one has floor under it)
// without a moment in which no wall holds it. The ends of both outlines
// are closed corners: nothing slides round them.
//
// Floors lie at height 0 (two triangles a rectangle). The sector grid has
// cells of WALL_CELL, as large as half the room's width, so that every cell
// the floor covers also holds a wall edge: a cell without edges is stored
// as no sector at all, which carries no floor either, and a character over
// it would stand on no floor mesh (no wall slides, no ground).

#include <cstdint>
#include <string>

#include "TestKit/Sources/CollisionMeshWriter.h"

namespace VYN::TEST {
class DATABANK_WRITER;
}

namespace VYN::SAMPLE {

// How far the walkable space stays from a drawn wall: the figure's half
// width at the chest, and a little more.
constexpr float WALL_CLEARANCE = 40.0f;
constexpr float WALL_CELL = 400.0f;

// The walkable space of each mesh (x and z; the floor's extent), and the
// lines the walls stop the node at.
struct WALK_BOUNDS {
  float minX, minZ, maxX, maxZ;
};
WALK_BOUNDS RoomWalkBounds();
WALK_BOUNDS AlcoveWalkBounds();

TEST::COLMESH_DATA RoomWalls();
TEST::COLMESH_DATA AlcoveWalls();

// Reads the mesh from its "COLMESH" body and adds its image to the
// databank. False, with the reason, when it does not read back or cannot
// be stored.
bool AddWallMesh(TEST::DATABANK_WRITER& databank, int32_t objectId, const TEST::COLMESH_DATA& walls, std::string* why);

}  // namespace VYN::SAMPLE
