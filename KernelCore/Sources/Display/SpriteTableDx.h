#pragma once
// SPRITE_TABLE_DX: the sprite table that draws through the render manager's
// context. It owns a GEOMETRY_DX of capacity x 4 vertices (format 1, a
// dynamic buffer locked with discard for every batch) and capacity x 6
// indices written once. Each batch makes the table's shader current, fills
// the locked vertices, draws them with the current shader as an indexed list
// and adds its quads to the particle counter and twice as many to the
// polygon counter of the active statistics block.
//
// A capacity outside 1 to 16,384 quads (what 16-bit indices reach) is
// refused with a warning: no buffers, and nothing is drawn. Array displays
// draw at most the capacity; a list batch never locks more vertices than
// the buffer holds, nor writes more than it locked. Main thread only.

#include <cstdint>
#include <memory>

#include "KernelCore/Sources/Display/SpriteTableAbc.h"

namespace VYN::KCORE {

class GEOMETRY_DX;

class SPRITE_TABLE_DX : public SPRITE_TABLE_ABC {
 public:
  SPRITE_TABLE_DX();
  explicit SPRITE_TABLE_DX(SHADER_ABC* shader);
  ~SPRITE_TABLE_DX() override;

  void DisplayArray() override;
  void DisplayList() override;
  void DisplayListVariant() override { DisplayList(); }
  void DisplayArrayOriented() override;
  // Nothing when the buffers exist.
  void CreateBuffers(bool rotating) override;
  bool UsesPointSprites() const override;

  GEOMETRY_DX* GetGeometry() const { return m_geometry.get(); }

 private:
  // Locks lockVertices, lets fill write at most maxQuads quads, draws what
  // it wrote and counts it; the quads drawn (0 when nothing could be).
  template <typename FILL>
  int32_t DrawBatch(int32_t lockVertices, int32_t maxQuads, FILL&& fill);

  std::unique_ptr<GEOMETRY_DX> m_geometry;
};

}  // namespace VYN::KCORE
