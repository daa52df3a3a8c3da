#pragma once
// M3D::TRANSPARENT_OBJECT: one deferred draw of the transparent pass, a
// value record copied into the lists of the sorted portal zone that draws the
// zone: the primitive of the node's entity to draw, the value handed
// unchanged to the entity's first-pass draw, and the sort key (the greater
// the depth, the earlier it is drawn; equal depths keep their arrival order).
// Created and drawn within one frame. Main thread only.

#include <cstdint>

namespace VYN::M3D {

class NODE;

struct TRANSPARENT_OBJECT {
  float depth = 0.0f;
  NODE* node = nullptr;
  int32_t index = 0;
  int32_t value = 0;

  TRANSPARENT_OBJECT() = default;
  TRANSPARENT_OBJECT(float depth_, NODE* node_, int32_t index_) : depth(depth_), node(node_), index(index_) {}
  TRANSPARENT_OBJECT(float depth_, NODE* node_, int32_t index_, int32_t value_)
      : depth(depth_), node(node_), index(index_), value(value_) {}

  void Set(float depth_, NODE* node_, int32_t index_, int32_t value_) {
    depth = depth_;
    node = node_;
    index = index_;
    value = value_;
  }
};

}  // namespace VYN::M3D
