#pragma once
// AABB_TREE_ABC: what the owners of a triangle tree (mesh groups, meshes,
// portals) need of it: its three stream forms, its clearing, its ray and
// vertical queries and its root box. The collision subsystem implements it
// and installs its factory at start-up; without a factory Create answers
// null and owners keep no tree (their stream form ends with the tree, so
// nothing after it is lost).
//
// Every Read answers false, with a warning of the implementation's own, when
// the data is refused; the tree is then empty. Main thread only.

#include <cstdint>

namespace VYN {
struct VERTICAL_RAY;
class RAY_CAST_PARAMETERS;
namespace KCORE {
class AABB;
class IO_STREAM;
}  // namespace KCORE
}  // namespace VYN

namespace VYN::M3D {

class AABB_TREE_ABC {
 public:
  virtual ~AABB_TREE_ABC() = default;

  // The first form (16-bit indices widened), the second (32-bit indices) and
  // the current one (a flag choosing compressed or plain cells).
  virtual bool ReadShortIndices(KCORE::IO_STREAM& stream) = 0;
  virtual bool ReadIntIndices(KCORE::IO_STREAM& stream) = 0;
  virtual bool Read(KCORE::IO_STREAM& stream) = 0;
  // Frees vertices and cells / the cells only.
  virtual void Clear() = 0;
  virtual void DeleteTree() = 0;
  // Offers the triangles the query's ray reaches; true when one was taken.
  virtual bool CollectTriangles(RAY_CAST_PARAMETERS& query) = 0;
  virtual void QueryHierarchy(VERTICAL_RAY& ray, uint8_t& above, uint8_t& below) = 0;
  // The box of the root cell (the compressed root first); null when empty.
  virtual const KCORE::AABB* GetRootBox() const = 0;

  static void SetFactory(AABB_TREE_ABC* (*factory)());
  static AABB_TREE_ABC* Create();
};

}  // namespace VYN::M3D
