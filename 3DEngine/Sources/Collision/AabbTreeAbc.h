#pragma once
// AABB_TREE_ABC: what the owners of a triangle tree (mesh groups, meshes,
// portals) need of it: its three stream forms, its clearing, its ray and
// vertical queries, its root box and its part of their stored images. The
// tree itself (AABB_TREE) installs its factory when the program starts;
// without a factory Create answers null and owners keep no tree.
//
// Every Read answers false, with a warning, when the data is refused (counts
// beyond the bytes left, an index beyond the vertices, cells nested too
// deep); the tree is then empty. Main thread only.

#include <cstdint>

namespace VYN {
struct RAY;
struct VERTICAL_RAY;
class RAY_CAST_PARAMETERS;
namespace KCORE {
class AABB;
class IO_STREAM;
class IMAGE_DECODE_CONTEXT;
class IMAGE_ENCODE_CONTEXT;
}  // namespace KCORE
}  // namespace VYN

namespace VYN::M3D {

class AABB_TREE_ABC {
 public:
  // The tree's share of its owner's stored image: {vertices, plain root,
  // compressed root, vertex count}, relocated slots and a count.
  static constexpr uint32_t IMAGE_SIZE = 16;

  virtual ~AABB_TREE_ABC() = default;

  // The first form (16-bit indices widened), the second (32-bit indices) and
  // the current one (a flag choosing compressed or plain cells).
  virtual bool ReadShortIndices(KCORE::IO_STREAM& stream) = 0;
  virtual bool ReadIntIndices(KCORE::IO_STREAM& stream) = 0;
  virtual bool Read(KCORE::IO_STREAM& stream) = 0;
  // Frees the vertices and the cells.
  virtual void Clear() = 0;
  // Offers the triangles the query's own ray, or the given ray, reaches to
  // the query; true when one became its nearest hit during this walk.
  virtual bool CastRay(RAY_CAST_PARAMETERS& query) = 0;
  virtual bool CastGivenRay(RAY_CAST_PARAMETERS& query, const RAY& ray) = 0;
  // Probes the triangles straight above and below the probe's point; each
  // flag is set to 1 when a triangle on its side was taken, never cleared.
  virtual void CastVerticalRay(VERTICAL_RAY& probe, uint8_t& above, uint8_t& below) = 0;
  // The owners' references step after a load.
  virtual void RestoreCellTables() = 0;
  // The box of the root cell (the compressed root first); null when empty.
  virtual const KCORE::AABB* GetRootBox() const = 0;

  // The tree from / into the IMAGE_SIZE bytes at slot of its owner's image.
  // Decoding answers false (warned, the tree empty) on a broken image.
  virtual bool DecodeImage(const uint8_t* slot, KCORE::IMAGE_DECODE_CONTEXT* context) = 0;
  virtual void EncodeImage(uint8_t* slot, KCORE::IMAGE_ENCODE_CONTEXT* context) const = 0;

  static void SetFactory(AABB_TREE_ABC* (*factory)());
  static AABB_TREE_ABC* (*GetFactory())();
  static AABB_TREE_ABC* Create();

  // An owned tree behind a pointer slot of an owner's image (stored value
  // 0: none). Decoding answers null for none, without a factory, or when the
  // tree's image is broken (warned, naming the owner).
  static AABB_TREE_ABC* DecodeOwned(uint32_t stored, KCORE::IMAGE_DECODE_CONTEXT* context, const char* owner);
  // The slot value of the tree's image placed in the owner's image, 0 for
  // none.
  static uint32_t EncodeOwned(const AABB_TREE_ABC* tree, KCORE::IMAGE_ENCODE_CONTEXT* context);
};

}  // namespace VYN::M3D
