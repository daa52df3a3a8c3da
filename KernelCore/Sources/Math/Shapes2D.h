#pragma once
// Small shape records with stream forms: CIRCLE (centre in the plane and
// radius), DISC (a flat disc in 3D: centre, radius, normal) and FACE (a
// triangle of a mesh as three vertex indices, -1 when unset).

#include <cstdint>

#include "KernelCore/Sources/Math/Point2D.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN {

struct CIRCLE {
  POINT2D centre{0.0f, 0.0f};
  float radius = 0.0f;

  // centre (two float32), radius float32.
  KCORE::IO_STREAM& Read(KCORE::IO_STREAM& stream);
  KCORE::IO_STREAM& Write(KCORE::IO_STREAM& stream) const;
};

struct DISC {
  VECTOR centre{0.0f, 0.0f, 0.0f};
  float radius = 0.0f;
  VECTOR normal{0.0f, 0.0f, 0.0f};

  // centre (three float32), radius float32, normal (three float32).
  KCORE::IO_STREAM& Read(KCORE::IO_STREAM& stream);
  KCORE::IO_STREAM& Write(KCORE::IO_STREAM& stream) const;
};

struct FACE {
  int32_t index[3] = {-1, -1, -1};

  FACE() = default;
  FACE(int32_t a, int32_t b, int32_t c) { Set(a, b, c); }
  void Set(int32_t a, int32_t b, int32_t c) {
    index[0] = a;
    index[1] = b;
    index[2] = c;
  }

  // Three int32 (a tab between them in the text form).
  KCORE::IO_STREAM& Read(KCORE::IO_STREAM& stream);
  KCORE::IO_STREAM& Write(KCORE::IO_STREAM& stream) const;
};

}  // namespace VYN
