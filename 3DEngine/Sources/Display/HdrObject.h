#pragma once
// M3D::HDR_OBJECT: one deferred draw of the high-dynamic-range pass that
// feeds a viewport's glow, a value record copied into the lists of the
// sorted portal zone that draws the zone: the primitive of the node's entity
// to draw again, the value handed unchanged to the entity's second-pass
// draw, and whether the pass draws it even when it draws flagged entries
// only. Created and drawn within one frame. Main thread only.

#include <cstdint>

namespace VYN::M3D {

class NODE;

struct HDR_OBJECT {
  NODE* node = nullptr;
  int32_t index = 0;
  int32_t value = 0;
  bool flag = false;

  HDR_OBJECT() = default;
  HDR_OBJECT(NODE* node_, int32_t index_, bool flag_) : node(node_), index(index_), flag(flag_) {}
  HDR_OBJECT(NODE* node_, int32_t index_, int32_t value_, bool flag_)
      : node(node_), index(index_), value(value_), flag(flag_) {}
};

}  // namespace VYN::M3D
