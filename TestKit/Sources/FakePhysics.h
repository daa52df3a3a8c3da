#pragma once
// Stand-ins for the physics code's particle solver and spring lattice that
// record what the cloth of a mesh asks of them: colliders with their matrix,
// flag and weight, planes by id, the driver, the mode, output steps, and at
// most five gravities and five winds (ids counting from 1; a new gravity
// pulls with -981, a new wind blows along (0, 0, 1) with 250 to 750).

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include "KernelCore/Sources/Math/Plane.h"
#include "KernelServ/Sources/Physic/ParticleSolver.h"

namespace VYN::TEST {

class FAKE_PARTICLE_SOLVER : public KSERV::PHYSICAL_PARTICLE_SOLVER {
 public:
  struct COLLIDER {
    KCORE::BOUNDING_VOLUME* volume;
    const MATRIX* matrix;
    uint8_t flag;
    float weight;
  };
  struct FORCE {
    bool wind;
    float strength;
    VECTOR direction;
    float minimum, maximum;
  };
  explicit FAKE_PARTICLE_SOLVER(int32_t* deleted = nullptr) : m_deleted(deleted) {}
  ~FAKE_PARTICLE_SOLVER() override {
    if (m_deleted != nullptr) ++*m_deleted;
  }

  void AddCollider(KCORE::BOUNDING_VOLUME* volume, const MATRIX* matrix, uint8_t flag, float weight) override {
    for (const COLLIDER& c : colliders)
      if (c.volume == volume) return;
    colliders.push_back({volume, matrix, flag, weight});
  }
  void RemoveCollider(KCORE::BOUNDING_VOLUME* volume) override {
    colliders.erase(std::remove_if(colliders.begin(), colliders.end(),
                                   [volume](const COLLIDER& c) { return c.volume == volume; }),
                    colliders.end());
  }
  void AddPlane(const PLANE& plane, int32_t id) override { planes[id] = plane; }
  void RemovePlane(int32_t id) override { planes.erase(id); }
  void ClearPlanes() override { planes.clear(); }
  void SetDriver(const MATRIX* matrix, bool follow) override {
    driver = matrix;
    followDriver = follow;
    ++driverChanges;
  }
  void SetMode(uint8_t value) override { mode = value; }
  void Output() override { ++outputs; }
  int32_t AddGravity() override { return AddForce(false); }
  int32_t AddWind() override { return AddForce(true); }
  void RemoveForce(int32_t id) override { forces.erase(id); }
  void SetGravityStrength(int32_t id, float strength) override {
    auto it = forces.find(id);
    if (it != forces.end() && !it->second.wind) it->second.strength = -strength;
  }
  void SetWind(int32_t id, const VECTOR& direction, float minimum, float maximum) override {
    auto it = forces.find(id);
    if (it == forces.end() || !it->second.wind) return;
    it->second.direction = direction;
    it->second.minimum = minimum;
    it->second.maximum = maximum;
  }
  void RemoveAllForces() override { forces.clear(); }
  void RemoveAllWinds() override {
    for (auto it = forces.begin(); it != forces.end();) it = it->second.wind ? forces.erase(it) : std::next(it);
  }

  std::vector<COLLIDER> colliders;
  std::map<int32_t, PLANE> planes;
  const MATRIX* driver = nullptr;
  bool followDriver = false;
  int32_t driverChanges = 0;
  uint8_t mode = 0;
  int32_t outputs = 0;
  std::map<int32_t, FORCE> forces;

 private:
  int32_t AddForce(bool wind) {
    int32_t same = 0;
    for (const auto& [id, force] : forces) same += force.wind == wind ? 1 : 0;
    if (same >= MAX_FORCES) return -1;
    const int32_t id = ++m_nextForce;
    forces[id] = wind ? FORCE{true, 0.0f, VECTOR(0.0f, 0.0f, 1.0f), 250.0f, 750.0f}
                      : FORCE{false, -981.0f, VECTOR(0.0f, 0.0f, 0.0f), 0.0f, 0.0f};
    return id;
  }
  int32_t m_nextForce = 0;
  int32_t* m_deleted;
};

class FAKE_LATTICE : public KSERV::LATTICE {
 public:
  void ApplyGroupSpringStrength(float strength) override { springStrength = strength; }
  void ApplyGroupStretchLimit(float percent) override { stretchLimit = percent; }
  void ApplyGroupCompressLimit(float percent) override { compressLimit = percent; }
  float springStrength = -1.0f;
  float stretchLimit = -1.0f;
  float compressLimit = -1.0f;
};

}  // namespace VYN::TEST
