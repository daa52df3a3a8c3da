#pragma once
// KSERV::SPRING: a spring of a soft body's lattice between two particles.
// It pulls (never pushes) with strength x extension while the solver applies
// spring forces, and keeps the distance between its ends within its stretch
// and compress limit lengths (ratios of the rest length; a compress ratio of
// exactly 0 disables that limit). A slide-axis particle at either end keeps
// only its displacement along the owning solver's slide axis. The second
// value is stored and copied, never used by the step. Main thread only.

#include <cstdint>

#include "KernelServ/Sources/Physic/Particle.h"

namespace VYN {
struct COLOR_FLOAT;
namespace KCORE {
class IO_STREAM;
}
namespace KSERV {

class LATTICE;
class PHYSICAL_PARTICLE_SOLVER;

class SPRING {
 public:
  // Bytes of one spring record of the lattice stream.
  static constexpr int32_t RECORD_BYTES = 28;

  void SetStrength(float strength) { m_strength = strength; }
  float GetStrength() const { return m_strength; }
  void SetSecondValue(float value) { m_secondValue = value; }
  float GetSecondValue() const { return m_secondValue; }
  // ratio = percent / 100, limit length = ratio x rest length.
  void SetStretchLimit(float percent);
  float GetStretchLimit() const { return m_stretchRatio * 100.0f; }
  // As the stretch limit; re-enables the limit unless the ratio is 0.
  void SetCompressLimit(float percent);
  float GetCompressLimit() const { return m_compressRatio * 100.0f; }
  bool IsCompressLimitEnabled() const { return m_compressEnabled; }

  // One record of the stream: rest, stretch and compress limit lengths,
  // strength, second value, then the two particle indices resolved through
  // the lattice (null when out of range).
  void Read(KCORE::IO_STREAM& stream, const LATTICE& lattice);

  // Adds (L - rest) x strength along the spring to the first particle's
  // force sum and takes it from the second's, when at least 0.01. In line:
  // the solver runs it over every spring of every step.
  void ApplyForce() { ApplyForce(*m_first->position, *m_second->position, m_first->forceSum, m_second->forceSum); }
  // The same on the ends' positions and force sums as the solver keeps
  // them (those of this spring's particles).
  void ApplyForce(const VECTOR& first, const VECTOR& second, VECTOR& firstForce, VECTOR& secondForce) const {
    VECTOR d = second - first;
    const float length = d.Normalize(1.0f);
    float f = (length - m_restLength) * m_strength;
    if (f < 0.01f) f = 0.0f;
    firstForce.AddScaled(d, f);
    secondForce.AddScaled(d, -f);
  }
  // Restores the length limits, then the slide-axis rule of both ends. In
  // line as ApplyForce; the slide itself is out of line, taken only by the
  // ends whose kind slides.
  void Satisfy(bool driverPresent) {
    SatisfyLimits();
    if (Slides(*m_first, driverPresent)) SlideAlongAxis(*m_first);
    if (Slides(*m_second, driverPresent)) SlideAlongAxis(*m_second);
  }
  // The length limits alone: Satisfy of a spring neither of whose ends
  // slides (kinds other than 2 and 5).
  void SatisfyLimits() { SatisfyLimits(*m_first->position, *m_second->position, m_first->pinned, m_second->pinned); }
  // The same on the ends' positions and pinned flags as the solver keeps
  // them.
  void SatisfyLimits(VECTOR& first, VECTOR& second, bool firstPinned, bool secondPinned) const {
    VECTOR d = first - second;
    const float length = d.Normalize(1.0f);
    float c;
    if (length > m_stretchLength)
      c = length - m_stretchLength;
    else if (m_compressEnabled && length < m_compressLength)
      c = length - m_compressLength;
    else
      return;
    if (!firstPinned && !secondPinned) c *= 0.5f;
    if (!firstPinned) first.AddScaled(d, -c);
    if (!secondPinned) second.AddScaled(d, c);
  }
  // True when either end is of a sliding kind (2, or 5 without a driver).
  bool HasSlidingEnd() const {
    const auto kind = [](const PHYSIC_PARTICLE* p) { return ParticleKind(p->kind); };
    const int32_t a = kind(m_first), b = kind(m_second);
    return a == 2 || a == 5 || b == 2 || b == 5;
  }
  // Rest length = current length; limit lengths from the ratios.
  void Reset();
  void DrawDebug(const COLOR_FLOAT& colour) const;

  float GetRestLength() const { return m_restLength; }
  void SetRestLength(float length) { m_restLength = length; }
  float GetStretchLength() const { return m_stretchLength; }
  float GetCompressLength() const { return m_compressLength; }
  void SetLimitLengths(float stretch, float compress) {
    m_stretchLength = stretch;
    m_compressLength = compress;
  }
  PHYSIC_PARTICLE* GetFirst() const { return m_first; }
  PHYSIC_PARTICLE* GetSecond() const { return m_second; }
  void SetParticles(PHYSIC_PARTICLE* first, PHYSIC_PARTICLE* second) {
    m_first = first;
    m_second = second;
  }
  void SetOwner(const PHYSICAL_PARTICLE_SOLVER* owner) { m_owner = owner; }

 private:
  // Kind 2 always, kind 5 while no driver is set.
  static bool Slides(const PHYSIC_PARTICLE& particle, bool driverPresent) {
    const int32_t kind = ParticleKind(particle.kind);
    return kind == 2 || (kind == 5 && !driverPresent);
  }
  // Keeps only the displacement along the owner's slide axis (nothing
  // without an owner).
  void SlideAlongAxis(PHYSIC_PARTICLE& particle) const;

  float m_restLength = 1.0f;
  float m_stretchRatio = 1.0f;
  float m_stretchLength = 1.0f;
  float m_compressRatio = 1.0f;
  float m_compressLength = 1.0f;
  bool m_compressEnabled = true;
  float m_strength = 0.0f;
  float m_secondValue = 1500.0f;
  PHYSIC_PARTICLE* m_first = nullptr;
  PHYSIC_PARTICLE* m_second = nullptr;
  const PHYSICAL_PARTICLE_SOLVER* m_owner = nullptr;
};

}  // namespace KSERV
}  // namespace VYN
