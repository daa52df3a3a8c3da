/*
 * Lets tests check bytes and numbers without leaning on the code they are testing. In the stream
 * the typed writes end in Raw, which appends to the vector, and the typed reads end in Take, which
 * copies from a separate read position, so a test can write values and read them back at once. The
 * random helpers all draw from one engine, so the order of the calls decides which values a test
 * sees. The comparisons return a gtest result and not a bool, so a failure prints the values that
 * differed.
 */
#pragma once
// Shared helpers of the mathematics tests: a stream that records the bytes it
// is given (and replays them), hand-built byte images, random values from a
// fixed seed and tolerant comparisons.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/Quaternion.h"
#include "KernelCore/Sources/Math/Vector.h"
#include "KernelCore/Sources/Stream/IoStream.h"

namespace VYN::mathtest {

// Binary stream over a byte vector: Put* append little-endian bytes, Get*
// consume them from the read position. Comments are counted, not stored.
class RecordingStream : public KCORE::IO_STREAM {
 public:
  // Public, so that tests can compare it directly with a byte image.
  std::vector<uint8_t> bytes;
  // Moved by reads and seeks, not by writes: a Put appends at the end wherever this stands.
  size_t readPos = 0;
  int comments = 0;
  // Set when a typed read asks for more than is left. It stays set, even after Rewind, so one
  // check at the end of a test covers all the reads before it.
  bool overrun = false;

  RecordingStream() = default;
  // Replays a given byte image, starting at its first byte.
  explicit RecordingStream(std::vector<uint8_t> data) : bytes(std::move(data)) {}

  // Not a test for equality, because a seek may move the position past the end.
  bool IsEndOfStream() override { return readPos >= bytes.size(); }
  bool IsValid() override { return true; }

  IO_STREAM& PutStream(IO_STREAM&) override { return *this; }
  // The closing zero is stored as well, so "ab" takes 3 bytes; PutLine stores the same text in 2
  // and adds no line break.
  IO_STREAM& PutString(const char* text) override { return PutBytes(text, int32_t(std::strlen(text) + 1)); }
  // The numeric writes copy the value as it lies in memory, so the bytes are little-endian because
  // the processor is.
  IO_STREAM& PutDouble(double v) override { return Raw(&v, 8); }
  IO_STREAM& PutFloat(float v) override { return Raw(&v, 4); }
  IO_STREAM& PutUChar(uint8_t v) override { return Raw(&v, 1); }
  IO_STREAM& PutUShort(uint16_t v) override { return Raw(&v, 2); }
  IO_STREAM& PutULong(uint32_t v) override { return Raw(&v, 4); }
  IO_STREAM& PutUInt(uint32_t v) override { return Raw(&v, 4); }
  IO_STREAM& PutBool(bool v) override {
    // Goes through a byte of 0 or 1, so the stored size does not depend on the size of bool.
    uint8_t b = v ? 1 : 0;
    return Raw(&b, 1);
  }
  IO_STREAM& PutChar(char v) override { return Raw(&v, 1); }
  IO_STREAM& PutShort(int16_t v) override { return Raw(&v, 2); }
  IO_STREAM& PutLong(int32_t v) override { return Raw(&v, 4); }
  IO_STREAM& PutInt(int32_t v) override { return Raw(&v, 4); }

  IO_STREAM& ReadLine(char* buffer, int32_t size) override {
    // Reading text is not modelled: the caller gets an empty string, and the read position stays
    // put.
    if (size > 0) buffer[0] = 0;
    return *this;
  }
  int32_t ReadAvailable(void* buffer, int32_t n) override {
    const size_t left = bytes.size() - readPos;
    // Unlike Take this gives what there is: asked for 10 bytes with 4 left, it copies 4, returns 4
    // and leaves overrun alone. A negative count is taken as 0.
    const size_t count = n < 0 ? 0 : std::min<size_t>(size_t(n), left);
    if (count) std::memcpy(buffer, bytes.data() + readPos, count);
    readPos += count;
    return int32_t(count);
  }
  int32_t Find(const char*) override { return -1; }
  IO_STREAM& GetStream(IO_STREAM&) override { return *this; }
  IO_STREAM& GetString(char* buffer, int32_t size) override {
    if (size > 0) buffer[0] = 0;
    return *this;
  }
  IO_STREAM& GetDouble(double& v) override { return Take(&v, 8); }
  IO_STREAM& GetFloat(float& v) override { return Take(&v, 4); }
  IO_STREAM& GetBool(bool& v) override {
    uint8_t b = 0;
    Take(&b, 1);
    // Any non-zero byte counts as true. After an overrun Take leaves 0, so the result is false.
    v = b != 0;
    return *this;
  }
  IO_STREAM& GetUChar(uint8_t& v) override { return Take(&v, 1); }
  IO_STREAM& GetUShort(uint16_t& v) override { return Take(&v, 2); }
  IO_STREAM& GetULong(uint32_t& v) override { return Take(&v, 4); }
  IO_STREAM& GetUInt(uint32_t& v) override { return Take(&v, 4); }
  IO_STREAM& GetChar(char& v) override { return Take(&v, 1); }
  IO_STREAM& GetShort(int16_t& v) override { return Take(&v, 2); }
  IO_STREAM& GetLong(int32_t& v) override { return Take(&v, 4); }
  IO_STREAM& GetInt(int32_t& v) override { return Take(&v, 4); }

  IO_STREAM& PutStreamBytes(IO_STREAM&, int32_t) override { return *this; }
  void GetBytes(void* buffer, int32_t n) override { Take(buffer, size_t(n)); }
  IO_STREAM& PutLine(const char* text) override { return PutBytes(text, int32_t(std::strlen(text))); }
  IO_STREAM& PutBytes(const void* data, int32_t n) override { return Raw(data, size_t(n)); }
  IO_STREAM& PutBlock(const void* data, int32_t n) override { return Raw(data, size_t(n)); }
  IO_STREAM& PutZeros(int32_t n) override {
    bytes.insert(bytes.end(), size_t(n), 0);
    return *this;
  }

  IO_STREAM& PutComment(int32_t) override { return Comment(); }
  IO_STREAM& PutComment(uint32_t) override { return Comment(); }
  IO_STREAM& PutComment(float) override { return Comment(); }
  IO_STREAM& PutComment(const char*) override { return Comment(); }

  // Seeks do not look at the size; a typed read that follows beyond the end is what sets overrun.
  void SeekForward(int32_t n) override { readPos += size_t(n); }
  void SeekBackward(int32_t n) override { readPos -= size_t(n); }
  void SeekTo(int32_t n) override { readPos = size_t(n); }
  int32_t GetGrowStep() override { return 0; }
  void SetGrowStep(int32_t) override {}
  void SetModeRead() override {}
  void SetModeWrite() override {}
  bool Rewind() override {
    readPos = 0;
    return true;
  }
  int32_t GetSize() override { return int32_t(bytes.size()); }
  int32_t GetPos() override { return int32_t(readPos); }
  // The end character is ignored, as ReadLine delivers an empty string in any case.
  IO_STREAM& ReadLineUntil(char* buffer, int32_t size, char) override { return ReadLine(buffer, size); }

 private:
  IO_STREAM& Raw(const void* data, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + n);
    return *this;
  }
  IO_STREAM& Take(void* data, size_t n) {
    // All or nothing: with 2 bytes left, a read of 4 sets overrun, fills the result with zeros and
    // leaves the position alone, so a following read of 2 still succeeds.
    if (readPos + n > bytes.size()) {
      overrun = true;
      std::memset(data, 0, n);
      return *this;
    }
    std::memcpy(data, bytes.data() + readPos, n);
    readPos += n;
    return *this;
  }
  IO_STREAM& Comment() {
    ++comments;
    return *this;
  }
};

// Little-endian bytes of floats, written out by hand so that a layout test
// does not use the code it checks.
inline std::vector<uint8_t> FloatBytes(std::initializer_list<float> values) {
  std::vector<uint8_t> out;
  for (float f : values) {
    uint32_t bits;
    // Copying the bits and shifting them out gives the same order on any processor: 1.0f is
    // 0x3F800000 and becomes 00 00 80 3F.
    std::memcpy(&bits, &f, 4);
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(bits >> (8 * i)));
  }
  return out;
}

// ---- random values from a fixed seed

class Random {
 public:
  // Objects made with the default seed repeat the same sequence. Adding a draw in the middle of a
  // test changes all the values drawn after it.
  explicit Random(uint32_t seed = 20240601u) : m_engine(seed) {}
  float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(m_engine); }
  VECTOR Vector(float range) { return VECTOR(Uniform(-range, range), Uniform(-range, range), Uniform(-range, range)); }
  VECTOR UnitVector() {
    // Draws points in a cube and keeps those inside the unit sphere, so that directions do not
    // crowd towards the corners. About half are kept. Very short vectors are dropped, as
    // stretching them would magnify their rounding error. A draw of (0.3, 0.4, 0) has length 0.5
    // and becomes (0.6, 0.8, 0).
    for (;;) {
      VECTOR v = Vector(1.0f);
      const float l = v.GetLength();
      if (l > 0.1f && l <= 1.0f) return v * (1.0f / l);
    }
  }
  QUATERNION UnitQuaternion() {
    // The same rejection in four dimensions, which spreads the rotations evenly; here a little
    // under a third of the draws is kept.
    for (;;) {
      QUATERNION q(Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1));
      const float n = q.GetNorm();
      if (n > 0.1f && n <= 1.0f) return q.Scale(1.0f / n);
    }
  }
  // A rigid transform: random rotation and translation.
  MATRIX Rigid(float translation = 10.0f) {
    MATRIX m = MATRIX::IDENTITY;
    m.SetRotationFromQuaternion(UnitQuaternion());
    m.SetTranslation(Vector(translation));
    return m;
  }
  // A well-conditioned affine transform: rotation, per-axis scale, translation.
  MATRIX Affine() {
    MATRIX r = Rigid();
    MATRIX s = MATRIX::IDENTITY;
    // Factors between 0.5 and 2 keep the matrix invertible: their product lies between 0.125 and
    // 8.
    s.m[0][0] = Uniform(0.5f, 2.0f);
    s.m[1][1] = Uniform(0.5f, 2.0f);
    s.m[2][2] = Uniform(0.5f, 2.0f);
    MATRIX out;
    out.SetMul(s, r);
    return out;
  }

 private:
  std::mt19937 m_engine;
};

// ---- comparisons

inline ::testing::AssertionResult VectorNear(const VECTOR& actual, const VECTOR& expected, float tolerance) {
  // The limit is inclusive, so a tolerance of 0 asks for equal components. A NaN makes its
  // comparison false and so counts as a failure.
  if (std::fabs(actual.x - expected.x) <= tolerance && std::fabs(actual.y - expected.y) <= tolerance &&
      std::fabs(actual.z - expected.z) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ", " << actual.z << ") vs ("
                                       << expected.x << ", " << expected.y << ", " << expected.z << ")";
}

inline ::testing::AssertionResult MatrixNear(const MATRIX& actual, const MATRIX& expected, float tolerance) {
  // The test is written as "not within" so that a NaN element is reported; asking for "greater
  // than" would let it through. The first element that is off ends the search.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (!(std::fabs(actual.m[i][j] - expected.m[i][j]) <= tolerance))
        return ::testing::AssertionFailure() << "element " << i << j << ": " << actual.m[i][j] << " vs "
                                             << expected.m[i][j];
  return ::testing::AssertionSuccess();
}

// Same rotation: q and -q are accepted.
inline ::testing::AssertionResult SameRotation(const QUATERNION& actual, const QUATERNION& expected,
                                               float tolerance) {
  // For unit quaternions this is the cosine of half the angle between them, so the tolerance is
  // not an angle: 0.000001 still admits about 0.003 radians.
  const float d = std::fabs(actual.Dot(expected));
  // The lengths are tested too, because lengths of 2 and 0.5 in the same direction would also give
  // a dot of 1.
  const float na = actual.GetNorm(), ne = expected.GetNorm();
  if (std::fabs(d - 1.0f) <= tolerance && std::fabs(na - 1.0f) <= tolerance && std::fabs(ne - 1.0f) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << actual.w << ", " << actual.x << ", " << actual.y << ", "
                                       << actual.z << ") vs (" << expected.w << ", " << expected.x << ", "
                                       << expected.y << ", " << expected.z << ")";
}

inline MATRIX RotationMatrix(const QUATERNION& q) {
  // Starts from the identity, so that elements the rotation does not set have a defined value.
  MATRIX m = MATRIX::IDENTITY;
  m.SetRotationFromQuaternion(q);
  return m;
}

}  // namespace VYN::mathtest
