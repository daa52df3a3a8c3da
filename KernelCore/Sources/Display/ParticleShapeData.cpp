/*
 * Blends packed colours and turns a particle's remaining life into the normalised age at which its
 * size track is read.
 */
#include "KernelCore/Sources/Display/ParticleShapeData.h"

namespace VYN::KCORE {

// Each 8-bit channel is blended by itself and the fraction dropped: 0 to 255 at f = 0.5 gives 127.
COLOR KeyTrackLerp(const COLOR& a, const COLOR& b, float f) {
  uint32_t packed = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const float ca = float((a.value >> shift) & 0xFFu);
    const float cb = float((b.value >> shift) & 0xFFu);
    float c = ca + f * (cb - ca);
    // The negated test also turns a NaN into 0, which the cast below could not take.
    if (!(c >= 0.0f)) c = 0.0f;
    if (c > 255.0f) c = 255.0f;
    packed |= uint32_t(c) << shift;
  }
  return COLOR(packed);
}

PARTICLE_SHAPE_DATA::PARTICLE_SHAPE_DATA() : PARTICLE_SHAPE_DATA(PARTICLE_SHAPE_PLAIN) {}

PARTICLE_SHAPE_DATA::PARTICLE_SHAPE_DATA(int32_t kind) : m_shapeKind(kind) {
  m_size.Resize(1);
  m_size.SetKeyValue(0, VECTOR(1, 1, 1));
}

float PARTICLE_SHAPE_DATA::GetAge(float remainingLife) const {
  // A zero life span has no age to measure: the particle looks newborn.
  if (m_lifeSpan == 0.0f) return 0.0f;
  // Span 4 with 1 left gives 0.75; more life left than the span gives a negative age, which
  // becomes 0.
  const float age = 1.0f - remainingLife / m_lifeSpan;
  if (!(age > 0.0f)) return 0.0f;
  return age > 1.0f ? 1.0f : age;
}

void PARTICLE_SHAPE_DATA::SetSizeKeyCount(int32_t n) {
  if (n > 0 && n != m_size.GetKeyCount()) m_size.Resize(n);
}

void PARTICLE_SHAPE_DATA::EvaluateSize(float remainingLife, VECTOR& out) const {
  m_size.Evaluate(GetAge(remainingLife), KEY_TRACK_LINEAR, out);
}

}  // namespace VYN::KCORE
