// Reads bounding volumes from arbitrary bytes as the engine does: volumes in
// their factory stream form one after another, a volume from a stored image,
// and the other readers of this family (static clusters with their vertex
// lists, particle exchangers). Whatever is built is then asked a few
// questions, which must not fault on the values that came from the data.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "FuzzQuiet.h"
#include "KernelCore/Sources/Display/GeometryPs2.h"
#include "KernelCore/Sources/Display/StaticClusterDatas.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/BvFactory.h"
#include "KernelCore/Sources/Math/Frustrum.h"
#include "KernelCore/Sources/Math/Hexahedron.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/ParticleExchanger.h"
#include "KernelCore/Sources/Math/Ray.h"
#include "KernelCore/Sources/Math/StaticCluster.h"
#include "KernelCore/Sources/Stream/MemStream.h"

namespace {

using namespace VYN;
using namespace VYN::KCORE;

// Puts fixed probes around the origin to the volume and ignores almost all the answers, since any
// answer is acceptable as long as the call returns. Only the image round trip at the end has a
// result that is checked.
void Ask(const BOUNDING_VOLUME& v) {
  // Built on the first call and shared by later ones; the probe is constant, so only the volume
  // varies between inputs.
  static const FRUSTRUM frustum(1.0f, 1.0f, 100.0f, 1.3f);
  const AABB box(-1, -1, -1, 1, 1, 1);
  bool inside = false, crosses = false, inFront = false;
  VECTOR hit;
  float distance = 0.0f, nearDepth = 0.0f, centreDepth = 0.0f;
  v.IsPointInside(VECTOR(0.5f, 0.5f, 0.5f));
  v.IntersectsAABB(box);
  v.IntersectsFrustum(frustum);
  v.TestHexahedron(frustum.hexahedron, inside, crosses);
  v.IsInsideFrustum(frustum);
  v.IntersectsPlane(PLANE(0, 1, 0, 0), inFront);
  v.IntersectRay(RAY(VECTOR(0, 0, -10), VECTOR(0, 0, 1)), hit);
  v.IntersectRayDistance(RAY(VECTOR(0, 0, -10), VECTOR(0, 0, 1)), distance);
  v.ComputeViewAngle(VECTOR(0, 0, -10), 0.0f, nearDepth, centreDepth, VECTOR(0, 0, 1));
  v.PrepareFaces();
  v.PushOut(VECTOR(0.1f, 0.2f, 0.3f), hit, VECTOR(1, 0, 0), 0.0f, 0.1f);
  v.GetSize();
  // The copy is not queried: making it and destroying it at the end of the scope is the test.
  std::unique_ptr<BOUNDING_VOLUME> copy(BV_FACTORY::GetInstance().CreateCopy(v));
  uint8_t image[160];
  // A false result skips the round trip. A true one obliges the factory to build a volume of the
  // same kind from the buffer.
  if (v.WriteImage(image, sizeof(image))) {
    std::unique_ptr<BOUNDING_VOLUME> back(BV_FACTORY::GetInstance().CreateFromImage(image, sizeof(image)));
    if (back == nullptr || back->GetKind() != v.GetKind()) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::FUZZ::Silence();
  // The upper bound keeps n at 65535 or less, so the narrowing to int32_t loses nothing; a lone
  // selector byte gives n = 0.
  if (size < 1 || size > (1u << 16)) return 0;
  // The first byte picks the reader; the rest is the data.
  const uint8_t selector = data[0];
  const int32_t n = static_cast<int32_t>(size - 1);
  // The extra byte is not part of the data: the stream and the image reader are both given n.
  auto* bytes = new uint8_t[static_cast<size_t>(n) + 1];
  if (n > 0) std::memcpy(bytes, data + 1, static_cast<size_t>(n));
  MEM_STREAM stream(bytes, n);

  switch (selector % 4) {
    case 0: {
      // Ends at the end of the stream, at the first null volume or after 1000 volumes, whichever
      // comes first.
      for (int guard = 0; guard < 1000 && !stream.IsEndOfStream(); ++guard) {
        const int32_t before = stream.GetPos();
        std::unique_ptr<BOUNDING_VOLUME> v(BV_FACTORY::GetInstance().CreateFromStream(stream));
        if (v == nullptr) break;
        // Each volume must consume at least one byte, otherwise the next round would read the same
        // position again.
        if (!BOUNDING_VOLUME::IsValidKind(v->GetKind()) || stream.GetPos() <= before) __builtin_trap();
        Ask(*v);
      }
      break;
    }
    case 1: {
      std::unique_ptr<BOUNDING_VOLUME> v(BV_FACTORY::GetInstance().CreateFromImage(bytes, static_cast<uint32_t>(n)));
      if (v != nullptr) Ask(*v);
      break;
    }
    case 2: {
      STATIC_CLUSTER cluster;
      // Bit 0x10 lies outside the two bits that pick the case, so both versions can be reached:
      // selector 0x12 gives case 2 with version 2, and 0x02 gives case 2 with version 3.
      cluster.SetVersion(selector & 0x10 ? 2 : 3);
      if (cluster.Read(stream)) {
        STATIC_CLUSTER copy(cluster);
        VECTOR vertices[8] = {};
        VECTOR out[8] = {};
        GEOMETRY_ABC geometry;
        geometry.SetVertexArrays(8, vertices, vertices, vertices, vertices, nullptr);
        geometry.SetVertexFormat(2);
        GEOMETRY_ABC output;
        output.SetVertexArrays(8, out, out, nullptr, nullptr, nullptr);
        // All four slots alias one geometry of eight vertices, so whichever slot is used leads to
        // the same small arrays.
        GEOMETRY_ABC* sources[4] = {&geometry, &geometry, &geometry, &geometry};
        GEOMETRY_ABC* destinations[4] = {&output, &output, &output, &output};
        copy.Transform(MATRIX::IDENTITY, sources, destinations, 4);
        copy.RemapIndices(0, sources, 4);
      }
      break;
    }
    default: {
      GEOMETRY_PS2 geometry;
      geometry.SetSingleBlock(12);
      GEOMETRY_PS2* geometries[2] = {&geometry, &geometry};
      PARTICLE_EXCHANGER exchanger;
      // The list is set before Read, and both of its slots name the same geometry.
      exchanger.SetGeometryList(geometries, 2);
      if (exchanger.Read(stream)) {
        // The counts come from the exchanger after a successful Read, and every reference within
        // them is written through, so one that points outside its storage becomes a bad memory
        // access here.
        for (int32_t g = 0; g < exchanger.GetGroupCount(); ++g) {
          for (int32_t j = 0; j < exchanger.GetEntryCount(g); ++j) {
            exchanger.GetPositionRefs(g)[j]->x += 1.0f;
            *exchanger.GetValueRefs(g)[j] = 0.0f;
            exchanger.GetSecondVectorRefs(g)[j]->y += 1.0f;
          }
        }
      }
      break;
    }
  }
  // Reached by every case through its break, after the volumes, clusters and exchangers local to
  // the cases have been destroyed.
  delete[] bytes;
  return 0;
}
