/*
 * Converts colours between packed bytes, float channels and integer channels, and moves each form
 * to and from streams. Float to packed has two routes, which differ only for a NaN with a clear
 * sign bit: FromColorFloat gives 0, SetFromColorFloat gives 255. Channels are clamped before they
 * are packed, so none spills into its neighbour's bits.
 */
#include "KernelCore/Sources/Math/Color.h"

#include <bit>
#include <initializer_list>

#include "KernelCore/Sources/Math/ColorFloat.h"
#include "KernelCore/Sources/Math/Scalar.h"
#include "KernelCore/Sources/Stream/IoStream.h"

namespace VYN {

namespace {
uint32_t ChannelToByte(float c) {
  // The negated tests also send NaN to 0.
  if (!(c > 0.0f)) return 0;
  if (c > 1.0f) c = 1.0f;
  // Truncates rather than rounds: 0.5 x 255 = 127.5 becomes 127.
  return static_cast<uint32_t>(c * 255.0f);
}
}  // namespace

COLOR& COLOR::FromColorFloat(const COLOR_FLOAT& c) {
  value = (ChannelToByte(c.a) << 24) | (ChannelToByte(c.r) << 16) | (ChannelToByte(c.g) << 8) | ChannelToByte(c.b);
  return *this;
}

COLOR& COLOR::SetFromColorFloat(const COLOR_FLOAT& c) {
  COLOR_FLOAT clamped = c;
  clamped.Clamp();
  const auto byte = [](float v) { return static_cast<uint32_t>(v * 255.0f); };
  value = (byte(clamped.a) << 24) | (byte(clamped.r) << 16) | (byte(clamped.g) << 8) | byte(clamped.b);
  return *this;
}

COLOR COLOR::FromInts(int32_t a, int32_t r, int32_t g, int32_t b) {
  // Must come before the casts, which keep just the low 8 bits: 300 would turn into 44 instead of
  // 255, and -1 into 255 instead of 0.
  ClampColorInts(a, r, g, b);
  return COLOR(uint8_t(a), uint8_t(r), uint8_t(g), uint8_t(b));
}

void ClampColorInts(int32_t& a, int32_t& r, int32_t& g, int32_t& b) {
  for (int32_t* c : {&a, &r, &g, &b}) *c = *c < 0 ? 0 : (*c > 255 ? 255 : *c);
}

KCORE::IO_STREAM& COLOR::Read(KCORE::IO_STREAM& stream) { return stream.GetUInt(value); }

KCORE::IO_STREAM& COLOR::Write(KCORE::IO_STREAM& stream) const { return stream.PutUInt(value); }

KCORE::IO_STREAM& COLOR::WriteText(KCORE::IO_STREAM& stream) const {
  stream.PutUInt(value);
  stream.PutComment(" ");
  // The casts pass each channel as a 32-bit number; uint8_t is a character type and could be taken
  // as a character.
  stream.PutComment(uint32_t(GetA()));
  stream.PutComment(" ");
  stream.PutComment(uint32_t(GetR()));
  stream.PutComment(" ");
  stream.PutComment(uint32_t(GetG()));
  stream.PutComment(" ");
  stream.PutComment(uint32_t(GetB()));
  return stream;
}

COLOR_FLOAT& COLOR_FLOAT::FromColor(const COLOR& c) {
  // The float nearest to 1/255, so a byte of 128 gives about 0.502.
  const float k = 0.003921569f;
  a = c.GetA() * k;
  r = c.GetR() * k;
  g = c.GetG() * k;
  b = c.GetB() * k;
  return *this;
}

bool COLOR_FLOAT::IsEqual(const COLOR_FLOAT& other) const {
  const float e = MATH_EQUALITY_TOLERANCE;
  return FloatEqualsWithin(r, other.r, e) && FloatEqualsWithin(g, other.g, e) && FloatEqualsWithin(b, other.b, e) &&
         FloatEqualsWithin(a, other.a, e);
}

namespace {
float ClampUnitByBits(float c) {
  // Floats with a clear sign bit sort in the same order as their bits read as integers, and a set
  // sign bit makes the integer negative. 0x3F800000 is 1.0f: 2.0f (0x40000000) compares above it
  // and gives 1, while -0.5f (0xBF000000) is negative and gives 0.
  const int32_t bits = std::bit_cast<int32_t>(c);
  if (bits <= 0) return 0.0f;
  return bits > 0x3F800000 ? 1.0f : c;
}
}  // namespace

COLOR_FLOAT& COLOR_FLOAT::Clamp() {
  r = ClampUnitByBits(r);
  g = ClampUnitByBits(g);
  b = ClampUnitByBits(b);
  a = ClampUnitByBits(a);
  return *this;
}

KCORE::IO_STREAM& COLOR_FLOAT::Read(KCORE::IO_STREAM& stream) {
  // Alpha comes first in the stream but last in memory, so the four floats cannot be read as one
  // block.
  stream.GetFloat(a);
  stream.GetFloat(r);
  stream.GetFloat(g);
  stream.GetFloat(b);
  return stream;
}

KCORE::IO_STREAM& COLOR_FLOAT::Write(KCORE::IO_STREAM& stream) const {
  // The labels go out as comments, and the values keep the order that Read expects.
  stream.PutComment("A = ");
  stream.PutFloat(a);
  stream.PutComment("\t");
  stream.PutComment("R = ");
  stream.PutFloat(r);
  stream.PutComment("\t");
  stream.PutComment("G = ");
  stream.PutFloat(g);
  stream.PutComment("\t");
  stream.PutComment("B = ");
  stream.PutFloat(b);
  return stream;
}

KCORE::IO_STREAM& COLOR_INT::Read(KCORE::IO_STREAM& stream) {
  // The values are stored as read, without clamping; COLOR::FromInts limits such channels when it
  // packs them.
  stream.GetInt(a);
  stream.GetInt(r);
  stream.GetInt(g);
  stream.GetInt(b);
  return stream;
}

KCORE::IO_STREAM& COLOR_INT::Write(KCORE::IO_STREAM& stream) const {
  stream.PutComment("A = ");
  stream.PutInt(a);
  stream.PutComment("\t");
  stream.PutComment("R = ");
  stream.PutInt(r);
  stream.PutComment("\t");
  stream.PutComment("G = ");
  stream.PutInt(g);
  stream.PutComment("\t");
  stream.PutComment("B = ");
  stream.PutInt(b);
  return stream;
}

}  // namespace VYN
