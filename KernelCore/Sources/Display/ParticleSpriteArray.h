#pragma once
// PARTICLE_SPRITE_ARRAY: the live particles of one emitter as flat arrays of
// floats (positions, velocities, accelerations, angles, remaining lives and
// a spare value; right and up axes when the shape's sprites are oriented),
// sized once at the emitter's largest count. Live particles occupy indices 0
// to count - 1; removal moves the last one into the freed slot.

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "KernelCore/Sources/Math/Vector.h"

namespace VYN::KCORE {

class PARTICLE_SHAPE_SPRITE_DATA;

class PARTICLE_SPRITE_ARRAY {
 public:
  // A negative capacity counts as 0. The axis arrays exist when the shape's
  // oriented flag is set now.
  PARTICLE_SPRITE_ARRAY(int32_t capacity, const PARTICLE_SHAPE_SPRITE_DATA* shape);
  PARTICLE_SPRITE_ARRAY(const PARTICLE_SPRITE_ARRAY&) = delete;
  PARTICLE_SPRITE_ARRAY& operator=(const PARTICLE_SPRITE_ARRAY&) = delete;

  int32_t GetCapacity() const { return m_capacity; }
  int32_t GetCount() const { return m_count; }
  const PARTICLE_SHAPE_SPRITE_DATA* GetShape() const { return m_shape; }
  // Points the array at another shape's data (null: none); the axis arrays
  // are made when the new shape is oriented and the array keeps none.
  void SetShape(const PARTICLE_SHAPE_SPRITE_DATA* shape);
  bool HasAxes() const { return !m_rightX.empty(); }

  // Takes the next slot and initialises it; -1 when the array is full.
  int32_t AddParticle();
  // Life and mass from the shape; spare value and acceleration cleared.
  void InitParticle(int32_t index);
  // False (nothing changed) for an index not below the count.
  bool RemoveParticle(int32_t index);
  // Moves every live particle by its velocity over the step, first adding
  // acceleration x step to the velocity when asked.
  void Integrate(float step, bool withAcceleration);
  // Adds step x rotation speed to every live angle.
  void Rotate(float step);
  // Every live particle taken one step on: Integrate with the
  // accelerations, then every angle turned by step x rotation speed (a null
  // speed too), as the emitters step particles one by one.
  void IntegrateAndTurn(float step);

  float GetMass() const { return m_mass; }
  float GetInverseMass() const { return m_inverseMass; }
  float GetRotationSpeed() const { return m_rotationSpeed; }
  void SetRotationSpeed(float speed) { m_rotationSpeed = speed; }

  // Per-particle values (index below the capacity; not checked). In line:
  // the emitters' passes read and write them particle by particle.
  void SetPosition(int32_t i, const VECTOR& p) { Put(m_posX, m_posY, m_posZ, i, p); }
  VECTOR GetPosition(int32_t i) const { return Get(m_posX, m_posY, m_posZ, i); }
  void SetVelocity(int32_t i, const VECTOR& v) { Put(m_velX, m_velY, m_velZ, i, v); }
  VECTOR GetVelocity(int32_t i) const { return Get(m_velX, m_velY, m_velZ, i); }
  void SetAcceleration(int32_t i, const VECTOR& a) { Put(m_accX, m_accY, m_accZ, i, a); }
  VECTOR GetAcceleration(int32_t i) const { return Get(m_accX, m_accY, m_accZ, i); }
  float GetAngle(int32_t i) const { return m_angle[size_t(i)]; }
  void SetAngle(int32_t i, float a) { m_angle[size_t(i)] = a; }
  float GetRemainingLife(int32_t i) const { return m_life[size_t(i)]; }
  void SetRemainingLife(int32_t i, float life) { m_life[size_t(i)] = life; }
  float GetSpare(int32_t i) const { return m_spare[size_t(i)]; }
  void SetSpare(int32_t i, float v) { m_spare[size_t(i)] = v; }
  // False (axes unwritten) when the array keeps no axes or i is out of range.
  bool GetAxes(int32_t i, VECTOR& right, VECTOR& up) const;
  bool SetAxes(int32_t i, const VECTOR& right, const VECTOR& up);

  // The per-particle arrays themselves, for passes over every live
  // particle: they keep their place while the array lives (the capacity is
  // fixed; only the axis arrays are made later).
  struct COLUMNS {
    float *posX, *posY, *posZ;
    float *velX, *velY, *velZ;
    float *accX, *accY, *accZ;
    float *angle, *life, *spare;
  };
  COLUMNS GetColumns() {
    return {m_posX.data(), m_posY.data(), m_posZ.data(), m_velX.data(), m_velY.data(), m_velZ.data(),
            m_accX.data(), m_accY.data(), m_accZ.data(), m_angle.data(), m_life.data(), m_spare.data()};
  }

  // The flat arrays, for bulk filling.
  const float* GetPositionsX() const { return m_posX.data(); }
  const float* GetPositionsY() const { return m_posY.data(); }
  const float* GetPositionsZ() const { return m_posZ.data(); }
  const float* GetAngles() const { return m_angle.data(); }
  const float* GetRemainingLives() const { return m_life.data(); }

 private:
  // Calls f on every per-particle array, the axis arrays last (empty when
  // the array keeps no axes).
  template <typename F>
  void ForEachArray(F f) {
    for (std::vector<float>* a : {&m_posX, &m_posY, &m_posZ, &m_velX, &m_velY, &m_velZ, &m_accX, &m_accY, &m_accZ,
                                  &m_angle, &m_life, &m_spare, &m_rightX, &m_rightY, &m_rightZ, &m_upX, &m_upY, &m_upZ})
      f(*a);
  }

  static void Put(std::vector<float>& x, std::vector<float>& y, std::vector<float>& z, int32_t i, const VECTOR& v) {
    x[size_t(i)] = v.x;
    y[size_t(i)] = v.y;
    z[size_t(i)] = v.z;
  }
  static VECTOR Get(const std::vector<float>& x, const std::vector<float>& y, const std::vector<float>& z,
                    int32_t i) {
    return VECTOR(x[size_t(i)], y[size_t(i)], z[size_t(i)]);
  }

  int32_t m_capacity;
  int32_t m_count = 0;
  const PARTICLE_SHAPE_SPRITE_DATA* m_shape;
  float m_mass = 1.0f;
  float m_inverseMass = 1.0f;
  float m_rotationSpeed = 0.0f;
  std::vector<float> m_posX, m_posY, m_posZ;
  std::vector<float> m_velX, m_velY, m_velZ;
  std::vector<float> m_accX, m_accY, m_accZ;
  std::vector<float> m_angle, m_life, m_spare;
  std::vector<float> m_rightX, m_rightY, m_rightZ;
  std::vector<float> m_upX, m_upY, m_upZ;
};

}  // namespace VYN::KCORE
