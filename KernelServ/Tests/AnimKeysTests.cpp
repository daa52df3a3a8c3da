/*
 * Checks what animation keys write, read and compute. A key is written to a memory stream, its
 * bytes are counted or compared, and a second key is read back from bytes; KEY_3 goes through
 * standard streams as well. Plain floats are compared exactly, while packed axes, angles and
 * computed rotations get a tolerance because they are rounded. The last test needs no stream: it
 * derives a rotation rate from two timed keys.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelServ/Sources/AnimTools/AnimKeys.h"

namespace VYN {
namespace {

std::vector<uint8_t> Bytes(KCORE::MEM_STREAM& stream) {
  return std::vector<uint8_t>(stream.GetBuffer(), stream.GetBuffer() + stream.GetSize());
}

TEST(AnimKeys, Key3FlushesTinyComponentsOnBothStreamsAndWhenWriting) {
  struct CASE {
    float time, x, y, z;
    float wantTime, wantX, wantY, wantZ;
  };
  // The second row marks the limit: a magnitude below 1e-6 becomes 0, so -5e-7 and -9.9e-7 go,
  // while 1e-6 itself stays.
  const CASE cases[] = {
      {1.5f, 5e-7f, -2.0f, 3.0f, 1.5f, 0.0f, -2.0f, 3.0f},
      {-5e-7f, 1e-6f, -9.9e-7f, 7.0f, 0.0f, 1e-6f, 0.0f, 7.0f},
      {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.x);
    KSERV::KEY_3 key(c.time, c.x, c.y, c.z);
    KCORE::MEM_STREAM out(64);
    key.Write(out);
    // Writing changed the key itself.
    EXPECT_EQ(key.GetTime(), c.wantTime);
    EXPECT_EQ(key.GetX(), c.wantX);
    EXPECT_EQ(key.GetY(), c.wantY);
    const std::vector<uint8_t> bytes = Bytes(out);
    ASSERT_EQ(bytes.size(), 16u);

    // A tiny value that reaches a stream unflushed is flushed on reading.
    KCORE::MEM_STREAM raw(64);
    // The floats are put one by one, past KEY_3, since its Write would already have flushed them.
    raw.PutFloat(c.time).PutFloat(c.x).PutFloat(c.y).PutFloat(c.z);
    std::vector<uint8_t> rawBytes = Bytes(raw);
    KCORE::MEM_STREAM in(rawBytes.data(), static_cast<int32_t>(rawBytes.size()));
    KSERV::KEY_3 read;
    read.Read(in);
    EXPECT_EQ(read.GetTime(), c.wantTime);
    EXPECT_EQ(read.GetX(), c.wantX);
    EXPECT_EQ(read.GetY(), c.wantY);
    EXPECT_EQ(read.GetZ(), c.wantZ);

    // The standard byte stream form holds the same bytes.
    std::ostringstream stdOut;
    // A fresh key is used because the first one was flushed by its Write and would no longer show
    // that WriteStd flushes too.
    KSERV::KEY_3(c.time, c.x, c.y, c.z).WriteStd(stdOut);
    const std::string text = stdOut.str();
    EXPECT_EQ(std::vector<uint8_t>(text.begin(), text.end()), bytes);
    std::istringstream stdIn(std::string(rawBytes.begin(), rawBytes.end()));
    KSERV::KEY_3 readStd;
    ASSERT_TRUE(readStd.ReadStd(stdIn));
    EXPECT_EQ(readStd.GetX(), c.wantX);
    EXPECT_EQ(readStd.GetY(), c.wantY);
  }
}

TEST(AnimKeys, Key3ShortStandardStreamReadsNothing) {
  // The explicit length keeps all 5 bytes, as the literal begins with a zero byte. They cover the
  // time and one byte of x, yet the key must end with zeros, not with the time read or its old
  // values 1 and 2.
  std::istringstream in(std::string("\x00\x00\x80\x3F\x01", 5));
  KSERV::KEY_3 key(1.0f, 2.0f, 3.0f, 4.0f);
  EXPECT_FALSE(key.ReadStd(in));
  EXPECT_EQ(key.GetTime(), 0.0f);
  EXPECT_EQ(key.GetX(), 0.0f);
}

TEST(AnimKeys, Key3ValueConversions) {
  KSERV::KEY_3 key(2.0f, 1.25f, -0.5f, 8.0f);
  double dx = 0, dy = 0, dz = 0;
  key.GetValue(&dx, &dy, &dz);
  EXPECT_EQ(dz, 8.0);
  double values[3] = {0, 0, 0};
  key.GetValue(values);
  EXPECT_EQ(values[1], -0.5);
  POINT3F point;
  EXPECT_EQ(key.GetValue(point).x, 1.25f);
  const double in[3] = {0.1, 0.2, 0.3};
  key.SetValue(in);
  EXPECT_EQ(key.GetX(), 0.1f);  // rounded to the stored float
  const VECTOR v(4.0f, 5.0f, 6.0f);
  key.SetValue(v);
  VECTOR back;
  EXPECT_EQ(key.GetValue(back).y, 5.0f);
  // SetValue replaces x, y and z only; the time given at construction stays.
  EXPECT_EQ(key.GetTime(), 2.0f);

  const VECTOR_KEY translation(key);
  EXPECT_EQ(translation.GetTime(), 2.0f);
  EXPECT_EQ(translation.GetValue().z, 6.0f);
  const SCALE_KEY scale(key);
  EXPECT_EQ(scale.GetValue().x, 4.0f);
}

TEST(AnimKeys, VectorAndScaleKeysRoundTrip) {
  const VECTOR_KEY translation(VECTOR(1.5f, -2.25f, 1e-7f), 3.5f);
  const SCALE_KEY scale(VECTOR(2.0f, 0.5f, 1.0f), -1.0f);
  KCORE::MEM_STREAM out(64);
  translation.Write(out);
  scale.Write(out);
  std::vector<uint8_t> bytes = Bytes(out);
  ASSERT_EQ(bytes.size(), 32u);
  KCORE::MEM_STREAM in(bytes.data(), static_cast<int32_t>(bytes.size()));
  VECTOR_KEY translationBack;
  SCALE_KEY scaleBack;
  translationBack.Read(in);
  scaleBack.Read(in);
  EXPECT_EQ(translationBack.GetTime(), 3.5f);
  EXPECT_EQ(translationBack.GetValue().y, -2.25f);
  EXPECT_EQ(translationBack.GetValue().z, 1e-7f);  // only KEY_3 flushes
  EXPECT_EQ(scaleBack.GetTime(), -1.0f);
  EXPECT_EQ(scaleBack.GetValue().x, 2.0f);

  VECTOR_KEY copy;
  copy = translationBack;
  // Assigning through a second name makes the key its own source, which must leave it intact.
  VECTOR_KEY& self = copy;
  copy = self;
  EXPECT_EQ(copy.GetValue().x, 1.5f);
  copy.SetValue(copy.GetValue());
  EXPECT_EQ(copy.GetValue().y, -2.25f);
}

TEST(AnimKeys, PackedQuaternionKeyWritesTimeAndSaturatedBytes) {
  struct CASE {
    QUATERNION rotation;
    float time;
    uint16_t wantTime;
    int8_t wantBytes[4];
  };
  const float half = 0.5f;  // angle 1 radian about +x
  // The time is rounded down and kept to 16 bits: 12.9 gives 12, 70000 gives 4464 and -0.5 gives
  // -1, stored as 0xFFFF. Axis and angle are scaled by 127, so half a radian is 63.5, stored as
  // 63, and 2.5 radians would be 317.5, held at 127.
  const CASE cases[] = {
      {QUATERNION(std::cos(half), std::sin(half), 0.0f, 0.0f), 12.9f, 12, {127, 0, 0, 127}},
      {QUATERNION(std::cos(0.25f), 0.0f, std::sin(0.25f), 0.0f), 70000.0f, 70000 - 65536, {0, 127, 0, 63}},
      // 2.5 radians about +z: the angle byte saturates instead of wrapping.
      {QUATERNION(std::cos(1.25f), 0.0f, 0.0f, std::sin(1.25f)), -0.5f, 0xFFFF, {0, 0, 127, 127}},
      {QUATERNION(), 0.0f, 0, {0, 0, 0, 0}},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.time);
    KCORE::MEM_STREAM out(16);
    QUATERNION_KEY(c.rotation, c.time).WritePacked(out);
    const std::vector<uint8_t> bytes = Bytes(out);
    ASSERT_EQ(bytes.size(), 6u);
    EXPECT_EQ(bytes[0] | bytes[1] << 8, c.wantTime);
    // The axis comes back from the rotation within a rounding step.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(static_cast<int8_t>(bytes[size_t(2 + i)]), c.wantBytes[i], 1) << i;
  }
}

TEST(AnimKeys, PackedQuaternionKeyReads) {
  struct CASE {
    uint8_t bytes[6];
    float wantTime;
    QUATERNION want;
  };
  // The first two bytes are the time, low byte first: 7 + 1 x 256 = 263. Three signed axis bytes
  // and the angle byte follow.
  const CASE cases[] = {
      // An all-zero key is the null rotation, not the identity.
      {{0, 0, 0, 0, 0, 0}, 0.0f, QUATERNION(0.0f, 0.0f, 0.0f, 0.0f)},
      // Angle 127/127 = 1 radian about +x.
      {{7, 1, 127, 0, 0, 127}, 263.0f, QUATERNION(std::cos(0.5f), std::sin(0.5f), 0.0f, 0.0f)},
      // A null axis with an angle: SetAxisAngle's identity.
      {{0, 0, 0, 0, 0, 50}, 0.0f, QUATERNION()},
  };
  for (const CASE& c : cases) {
    std::vector<uint8_t> bytes(c.bytes, c.bytes + 6);
    KCORE::MEM_STREAM in(bytes.data(), 6);
    QUATERNION_KEY key;
    key.ReadPacked(in);
    EXPECT_EQ(key.GetTime(), c.wantTime);
    EXPECT_NEAR(key.GetRotation().x, c.want.x, 1e-5f);
    EXPECT_NEAR(key.GetRotation().y, c.want.y, 1e-5f);
    EXPECT_NEAR(key.GetRotation().z, c.want.z, 1e-5f);
    EXPECT_NEAR(key.GetRotation().w, c.want.w, 1e-5f);
  }
}

TEST(AnimKeys, ComputeRateGivesTheRotationPerUnitOfTime) {
  // The rate starts as another rotation, so the identity found afterwards must have been written
  // by ComputeRate. The keys lie about 5e-7 apart in time, which counts as no interval; dividing
  // by it would blow the rate up.
  QUATERNION rate(0.5f, 0.5f, 0.5f, 0.5f);
  const QUATERNION_KEY a(QUATERNION(), 1.0f);
  const QUATERNION_KEY same(QUATERNION(std::cos(0.3f), 0.0f, std::sin(0.3f), 0.0f), 1.0f + 5e-7f);
  QUATERNION_KEY::ComputeRate(rate, a, same);
  EXPECT_EQ(rate.w, 1.0f);
  EXPECT_EQ(rate.y, 0.0f);

  // b turns 0.6 radian about +y over 2 units: d squared is 1.2 radian, a
  // quarter of which (1 / (2 x 2)) is 0.3 radian per unit.
  const QUATERNION_KEY b(QUATERNION(std::cos(0.3f), 0.0f, std::sin(0.3f), 0.0f), 3.0f);
  QUATERNION_KEY::ComputeRate(rate, a, b);
  // A quaternion holds half the angle, so 0.3 radian per unit shows as the cosine and sine of
  // 0.15.
  EXPECT_NEAR(rate.w, std::cos(0.15f), 1e-5f);
  EXPECT_NEAR(rate.y, std::sin(0.15f), 1e-5f);
  EXPECT_NEAR(rate.x, 0.0f, 1e-6f);

  QUATERNION_KEY copy;
  copy.Assign(b);
  copy.Assign(copy);
  EXPECT_EQ(copy.GetTime(), 3.0f);
  EXPECT_EQ(copy.GetRotation().y, b.GetRotation().y);
}

}  // namespace
}  // namespace VYN
