#include "KernelCore/Sources/Math/Color.h"

#include "KernelCore/Sources/Math/ColorFloat.h"
#include "KernelCore/Sources/Math/Scalar.h"
#include "KernelCore/Sources/Stream/IoStream.h"

namespace VYN {

namespace {
uint32_t ChannelToByte(float c) {
  // The negated tests also send NaN to 0.
  if (!(c > 0.0f)) return 0;
  if (c > 1.0f) c = 1.0f;
  return static_cast<uint32_t>(c * 255.0f);
}
}  // namespace

COLOR& COLOR::FromColorFloat(const COLOR_FLOAT& c) {
  value = (ChannelToByte(c.a) << 24) | (ChannelToByte(c.r) << 16) | (ChannelToByte(c.g) << 8) | ChannelToByte(c.b);
  return *this;
}

KCORE::IO_STREAM& COLOR::Read(KCORE::IO_STREAM& stream) { return stream.GetUInt(value); }

KCORE::IO_STREAM& COLOR::Write(KCORE::IO_STREAM& stream) const { return stream.PutUInt(value); }

KCORE::IO_STREAM& COLOR::WriteText(KCORE::IO_STREAM& stream) const {
  stream.PutUInt(value);
  stream.PutComment(" ");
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

KCORE::IO_STREAM& COLOR_FLOAT::Read(KCORE::IO_STREAM& stream) {
  stream.GetFloat(a);
  stream.GetFloat(r);
  stream.GetFloat(g);
  stream.GetFloat(b);
  return stream;
}

KCORE::IO_STREAM& COLOR_FLOAT::Write(KCORE::IO_STREAM& stream) const {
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
