#pragma once
// A geometry with nothing but vertex colours that a test reads and writes,
// of a chosen format version (baked lighting touches versions above 8 only).
// Every vertex starts at alpha 0x80 and 40 on each colour channel.

#include <cstdint>
#include <vector>

#include "KernelCore/Sources/Display/GeometryAbc.h"
#include "KernelCore/Sources/Math/Color.h"

namespace VYN::TEST {

class COLOURED_GEOMETRY : public KCORE::GEOMETRY_ABC {
 public:
  static constexpr uint32_t START_COLOUR = 0x80282828u;

  explicit COLOURED_GEOMETRY(int32_t vertices = 4, int32_t version = 9) : colours(size_t(vertices), COLOR(START_COLOUR)) {
    SetVersion(version);
  }
  int32_t GetVertexCount() const override { return int32_t(colours.size()); }
  bool GetColor(COLOR& out, uint32_t vertex) override {
    if (vertex >= colours.size()) return false;
    out = colours[vertex];
    return true;
  }
  bool SetColor(uint32_t vertex, const COLOR& colour) override {
    if (vertex >= colours.size()) return false;
    colours[vertex] = colour;
    ++writes;
    return true;
  }
  int32_t Red(size_t vertex = 0) const { return colours[vertex].GetR(); }

  std::vector<COLOR> colours;
  int32_t writes = 0;
};

}  // namespace VYN::TEST
