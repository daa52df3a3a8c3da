#pragma once
// Helpers of the bounding-volume and intersection tests: byte images written
// by hand, a read stream over them, seeded random values, and independent
// reference computations (in double precision, from corners) that the
// closed-form tests of the engine are checked against.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <random>
#include <vector>

#include "KernelCore/Sources/Math/Frustrum.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/Quaternion.h"
#include "KernelCore/Sources/Math/Vector.h"
#include "KernelCore/Sources/Stream/MemStream.h"

namespace VYN::bvtest {

// Little-endian bytes written value by value.
class Bytes {
 public:
  Bytes& Int(int32_t v) { return Raw(&v, 4); }
  Bytes& UInt(uint32_t v) { return Raw(&v, 4); }
  Bytes& Short(uint16_t v) { return Raw(&v, 2); }
  Bytes& Bool(bool v) {
    const uint8_t b = v ? 1 : 0;
    return Raw(&b, 1);
  }
  Bytes& Float(float v) { return Raw(&v, 4); }
  Bytes& Floats(std::initializer_list<float> values) {
    for (float v : values) Float(v);
    return *this;
  }
  Bytes& Vec(const VECTOR& v) { return Floats({v.x, v.y, v.z}); }
  Bytes& Zeros(size_t n) {
    data.insert(data.end(), n, 0);
    return *this;
  }
  std::vector<uint8_t> data;

 private:
  Bytes& Raw(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    data.insert(data.end(), b, b + n);
    return *this;
  }
};

// A read-mode memory stream over a copy of the bytes.
class ReadStream {
 public:
  explicit ReadStream(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {
    const int32_t size = static_cast<int32_t>(m_bytes.size());
    if (m_bytes.empty()) m_bytes.push_back(0);  // a view needs a buffer
    m_stream = std::make_unique<KCORE::MEM_STREAM>(m_bytes.data(), size);
  }
  explicit ReadStream(const Bytes& bytes) : ReadStream(bytes.data) {}
  KCORE::MEM_STREAM& operator*() { return *m_stream; }
  KCORE::MEM_STREAM* operator->() { return m_stream.get(); }

 private:
  std::vector<uint8_t> m_bytes;
  std::unique_ptr<KCORE::MEM_STREAM> m_stream;
};

inline void PutFloatAt(std::vector<uint8_t>& image, size_t offset, float v) { std::memcpy(&image[offset], &v, 4); }
inline void PutIntAt(std::vector<uint8_t>& image, size_t offset, int32_t v) { std::memcpy(&image[offset], &v, 4); }
inline void PutVectorAt(std::vector<uint8_t>& image, size_t offset, const VECTOR& v) {
  PutFloatAt(image, offset, v.x);
  PutFloatAt(image, offset + 4, v.y);
  PutFloatAt(image, offset + 8, v.z);
}

inline ::testing::AssertionResult Near(const VECTOR& actual, const VECTOR& expected, float tolerance = 1e-4f) {
  if (std::fabs(actual.x - expected.x) <= tolerance && std::fabs(actual.y - expected.y) <= tolerance &&
      std::fabs(actual.z - expected.z) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ", " << actual.z << ") vs ("
                                       << expected.x << ", " << expected.y << ", " << expected.z << ")";
}

// Seeded random values (the test's own generator, not the engine's).
class Random {
 public:
  explicit Random(uint32_t seed) : m_engine(seed) {}
  float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(m_engine); }
  VECTOR Vector(float range) { return VECTOR(Uniform(-range, range), Uniform(-range, range), Uniform(-range, range)); }
  VECTOR Unit() {
    for (;;) {
      const VECTOR v = Vector(1.0f);
      const float l = v.GetLength();
      if (l > 0.1f && l <= 1.0f) return v * (1.0f / l);
    }
  }
  // A random rotation as a matrix (3x3 part; no translation).
  MATRIX Rotation() {
    for (;;) {
      QUATERNION q(Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1));
      const float n = q.GetNorm();
      if (n < 0.1f || n > 1.0f) continue;
      MATRIX m = MATRIX::IDENTITY;
      m.SetRotationFromQuaternion(q.Scale(1.0f / n));
      return m;
    }
  }

 private:
  std::mt19937 m_engine;
};

// ---- references in double precision

struct D3 {
  double x, y, z;
};
inline D3 ToD(const VECTOR& v) { return {v.x, v.y, v.z}; }
inline D3 Sub(const D3& a, const D3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline double Dot(const D3& a, const D3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline D3 Cross(const D3& a, const D3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double Length(const D3& a) { return std::sqrt(Dot(a, a)); }

// Gap between the projections of two point sets on an axis: positive when
// separated, negative when overlapping; scaled to a unit axis. An axis of no
// length gives -infinity (it separates nothing).
inline double ProjectionGap(const std::vector<D3>& a, const std::vector<D3>& b, const D3& axis) {
  const double length = Length(axis);
  if (length < 1e-9) return -INFINITY;
  double aMin = INFINITY, aMax = -INFINITY, bMin = INFINITY, bMax = -INFINITY;
  for (const D3& p : a) {
    const double d = Dot(p, axis);
    aMin = std::fmin(aMin, d), aMax = std::fmax(aMax, d);
  }
  for (const D3& p : b) {
    const double d = Dot(p, axis);
    bMin = std::fmin(bMin, d), bMax = std::fmax(bMax, d);
  }
  return std::fmax(bMin - aMax, aMin - bMax) / length;
}

// The separation of two convex polyhedra given by their corners, face normals
// and edge directions: the largest projection gap over the face normals of
// both and the cross products of their edges (positive: separated by that
// much; negative: overlapping at least that deep on every axis).
inline double PolyhedraSeparation(const std::vector<D3>& a, const std::vector<D3>& aNormals,
                                  const std::vector<D3>& aEdges, const std::vector<D3>& b,
                                  const std::vector<D3>& bNormals, const std::vector<D3>& bEdges) {
  double best = -INFINITY;
  for (const D3& n : aNormals) best = std::fmax(best, ProjectionGap(a, b, n));
  for (const D3& n : bNormals) best = std::fmax(best, ProjectionGap(a, b, n));
  for (const D3& e : aEdges)
    for (const D3& f : bEdges) best = std::fmax(best, ProjectionGap(a, b, Cross(e, f)));
  return best;
}

// A frustum as a polyhedron: its eight corners (near rectangle, then far
// rectangle scaled by far / near), face normals and edge directions.
struct FrustumShape {
  std::vector<D3> corners, normals, edges;
};
inline FrustumShape ShapeOf(const FRUSTRUM& f) {
  VECTOR c[8];
  f.GetCorners(c);
  FrustumShape s;
  for (const VECTOR& v : c) s.corners.push_back(ToD(v));
  const auto& k = s.corners;
  // Faces: near (0 1 2 3), far (4 5 6 7), sides (0 1 5 4), (1 2 6 5), (2 3 7 6), (3 0 4 7).
  const int faces[6][3] = {{0, 1, 2}, {4, 5, 6}, {0, 1, 5}, {1, 2, 6}, {2, 3, 7}, {3, 0, 4}};
  for (const auto& face : faces) s.normals.push_back(Cross(Sub(k[face[1]], k[face[0]]), Sub(k[face[2]], k[face[0]])));
  s.edges = {Sub(k[1], k[0]), Sub(k[3], k[0]), Sub(k[4], k[0]), Sub(k[5], k[1]), Sub(k[6], k[2]), Sub(k[7], k[3])};
  return s;
}

// Inside the frustum's shape (near at near, far rectangle at far).
inline bool InsideFrustumShape(const FRUSTRUM& f, const D3& p) {
  const D3 v = Sub(p, ToD(f.eye));
  const double z = Dot(v, ToD(f.zAxis));
  if (z < f.nearDistance || z > f.farDistance) return false;
  const double x = Dot(v, ToD(f.xAxis)), y = Dot(v, ToD(f.yAxis));
  return std::fabs(x) <= f.halfWidth * z / f.nearDistance && std::fabs(y) <= f.halfHeight * z / f.nearDistance;
}

inline double SegmentDistance(const D3& p, const D3& a, const D3& b) {
  const D3 d = Sub(b, a), w = Sub(p, a);
  double t = Dot(d, w) / Dot(d, d);
  t = std::fmax(0.0, std::fmin(1.0, t));
  const D3 q{a.x + t * d.x, a.y + t * d.y, a.z + t * d.z};
  return Length(Sub(p, q));
}

// Exact distance from a point to the frustum's shape: 0 inside; otherwise the
// least of the distances to the faces it projects into, the edges and the
// corners.
inline double DistanceToFrustum(const FRUSTRUM& f, const D3& p) {
  if (InsideFrustumShape(f, p)) return 0.0;
  const FrustumShape s = ShapeOf(f);
  const auto& k = s.corners;
  const int quads[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
  double best = INFINITY;
  for (const auto& q : quads) {
    D3 n = Cross(Sub(k[q[1]], k[q[0]]), Sub(k[q[2]], k[q[0]]));
    const double len = Length(n);
    n = {n.x / len, n.y / len, n.z / len};
    const double d = Dot(Sub(p, k[q[0]]), n);
    const D3 proj{p.x - d * n.x, p.y - d * n.y, p.z - d * n.z};
    int sign = 0;
    bool inside = true;
    for (int i = 0; i < 4 && inside; ++i) {
      const double c = Dot(Cross(Sub(k[q[(i + 1) % 4]], k[q[i]]), Sub(proj, k[q[i]])), n);
      const int sc = c > 0 ? 1 : c < 0 ? -1 : 0;
      if (sc != 0 && sign != 0 && sc != sign) inside = false;
      if (sc != 0) sign = sc;
    }
    if (inside) best = std::fmin(best, std::fabs(d));
    for (int i = 0; i < 4; ++i) best = std::fmin(best, SegmentDistance(p, k[q[i]], k[q[(i + 1) % 4]]));
  }
  return best;
}

// A frustum looking from a random eye in a random direction.
inline FRUSTRUM RandomFrustum(Random& random) {
  FRUSTRUM f(random.Uniform(0.4f, 1.6f), random.Uniform(0.5f, 3.0f), random.Uniform(20.0f, 80.0f),
             random.Uniform(0.6f, 2.0f));
  MATRIX m = random.Rotation();
  m.SetTranslation(random.Vector(20.0f));
  f.Transform(m, 0);
  return f;
}

// A point at a random place in or near the frustum's shape.
inline VECTOR PointNearFrustum(const FRUSTRUM& f, Random& random, float spread) {
  const float z = random.Uniform(-0.2f, 1.2f) * f.farDistance;
  const float k = std::fabs(z) / f.nearDistance;
  const float x = random.Uniform(-1.4f, 1.4f) * f.halfWidth * k;
  const float y = random.Uniform(-1.4f, 1.4f) * f.halfHeight * k;
  return f.eye + f.zAxis * z + f.xAxis * x + f.yAxis * y + random.Vector(spread);
}

}  // namespace VYN::bvtest
