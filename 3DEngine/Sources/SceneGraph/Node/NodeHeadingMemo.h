#pragma once
// A node's global heading rests on two values of its global matrix only
// (the z row's x and z): a caller that asks for it again and again keeps
// the answer with them here (NODE::GetGlobalHeadingAngle(memo)), and it is
// worked out again only once either changes, bit for bit.

#include <cstdint>

namespace VYN::M3D {

struct NODE_HEADING_MEMO {
  uint32_t zx = 0, zz = 0;
  float heading = 0.0f;
  bool known = false;
};

}  // namespace VYN::M3D
