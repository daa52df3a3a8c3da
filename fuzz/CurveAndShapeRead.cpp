// Reads mapping curves and the small shape records from arbitrary bytes. The
// first byte picks the record; a curve read is then evaluated and its points
// folded, and every record is written back.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzQuiet.h"
#include "KernelCore/Sources/Math/Aabr2D.h"
#include "KernelCore/Sources/Math/Mapping.h"
#include "KernelCore/Sources/Math/Shapes2D.h"
#include "KernelCore/Sources/Math/Triangle.h"
#include "KernelCore/Sources/Math/Vector2.h"
#include "KernelCore/Sources/Stream/MemStream.h"

namespace {

using namespace VYN;
using namespace VYN::KCORE;

// The written bytes are dropped, not compared with the input; the calls only have to survive
// whatever field values Read leaves, even from a short stream.
template <typename T>
void ReadAndWrite(MEM_STREAM& stream, T& record) {
  record.Read(stream);
  MEM_STREAM out;
  record.Write(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::FUZZ::Silence();
  if (size < 1 || size > (1u << 16)) return 0;
  std::vector<uint8_t> bytes(data + 1, data + size);
  // A one-byte input would leave the vector empty and data() possibly null; this extra byte keeps
  // the pointer valid, and the stream's length of size - 1 excludes it.
  bytes.push_back(0);
  MEM_STREAM stream(bytes.data(), int32_t(size - 1));
  switch (data[0] % 7) {
    case 0: {
      MAPPING curve;
      if (curve.Read(stream)) {
        for (float x : {-1.0f, 0.0f, 0.25f, 0.5f, 1.0f, 2.0f}) curve.Evaluate(x);
        float x = 0, v = 0;
        // Extreme indices strain the folding arithmetic: INT32_MIN has no positive counterpart in
        // 32 bits.
        for (int32_t n : {-7, -1, 0, 1, 1 << 30, -(1 << 30), INT32_MIN, INT32_MAX}) curve.GetPoint(n, x, v);
        curve.AddKey(0.5f, 1.0f);
        // The curve may have been read with few keys, so index 1 can lie past the end here.
        curve.SetKey(1, 0.3f, 2.0f);
        curve.RemoveKey(1);
        MEM_STREAM out;
        curve.Write(out);
      }
      break;
    }
    case 1: {
      AABR2D box;
      ReadAndWrite(stream, box);
      box.GetIntersectionArea(POINT2D(0, 0), POINT2D(4, 0), POINT2D(0, 4));
      break;
    }
    case 2: {
      VECTOR2 v(0, 0);
      ReadAndWrite(stream, v);
      // The components are raw input, so the length may be zero, infinite or NaN.
      v.Normalize();
      break;
    }
    case 3: {
      TRIANGLE t(VECTOR(0, 0, 0), VECTOR(0, 0, 0), VECTOR(0, 0, 0));
      ReadAndWrite(stream, t);
      break;
    }
    case 4: {
      CIRCLE c;
      ReadAndWrite(stream, c);
      break;
    }
    case 5: {
      DISC d;
      ReadAndWrite(stream, d);
      break;
    }
    // Remainder 6 lands here, for example a first byte of 13.
    default: {
      FACE f;
      ReadAndWrite(stream, f);
      break;
    }
  }
  return 0;
}
