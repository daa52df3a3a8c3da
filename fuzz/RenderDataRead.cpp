// Reads the render pipeline's stored data from arbitrary bytes: the console
// geometry in its stream form of every version (the first byte picks the
// version), after which every accessor, offset conversion and query is asked
// about vertices inside and outside the geometry.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzQuiet.h"
#include "KernelCore/Sources/Display/GeometryPs2.h"
#include "KernelCore/Sources/Stream/MemStream.h"

namespace {

using namespace VYN;
using namespace VYN::KCORE;

void AskGeometry(GEOMETRY_PS2& g) {
  const uint32_t count = g.GetVertexCount();
  VECTOR v;
  COLOR c;
  float uv[2];
  VECTOR t[3];
  for (uint32_t i = 0; i < count + 2 && i < 4096; ++i) {
    g.GetPosition(v, i);
    g.GetNormal(v, i);
    g.GetColour(c, i);
    g.GetColour2(c, i);
    g.GetUV(uv, 0, i);
    g.GetUV(uv, 1, i);
    g.GetWeight1(i);
    g.GetWeight2(i);
    g.GetWeight3(i);
    g.GetRestart(i);
    g.GetListTriangle(i, t);
  }
  for (int32_t e = -1; e < g.GetCollisionCornerCount() + 1 && e < 4096; ++e) g.GetCollisionTriangle(e, t);
  for (int32_t offset : {-4, 0, 4, 12, 100, 4096, 1 << 20}) {
    g.PositionOffsetToVertex(offset);
    g.NormalOffsetToVertex(offset);
    g.ColourOffsetToVertex(offset);
  }
  if (count > 0) {
    g.SetPosition(count - 1, VECTOR(1, 2, 3));
    g.SetColour(0, COLOR(0xFFFFFFFFu));
    g.SetNormal(count / 2, VECTOR(0, 1, 0));
    g.SyncRepeatedPositions();
    g.SyncRepeatedColours();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::FUZZ::Silence();
  if (size < 1 || size > (1u << 18)) return 0;
  const uint8_t selector = data[0];
  std::vector<uint8_t> bytes(data + 1, data + size);
  bytes.push_back(0);
  MEM_STREAM stream(bytes.data(), int32_t(size - 1));
  GEOMETRY_PS2 geometry;
  geometry.SetVersion(1 + selector % 11);
  geometry.Read(stream);
  AskGeometry(geometry);
  return 0;
}
