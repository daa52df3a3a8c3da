#pragma once
// A particle solver for tests: the real KSERV::PHYSICAL_PARTICLE_SOLVER that
// also records each step it is given (time step and last-of-frame flag) and
// counts its deletion into a counter the test owns, so that tests can see
// how the physic manager steps solvers and who deletes them.

#include <cstdint>
#include <utility>
#include <vector>

#include "KernelServ/Sources/Physic/PhysicalParticleSolver.h"

namespace VYN::TEST {

class FAKE_PARTICLE_SOLVER : public KSERV::PHYSICAL_PARTICLE_SOLVER {
 public:
  explicit FAKE_PARTICLE_SOLVER(int32_t* deleted = nullptr) : m_deleted(deleted) {}
  ~FAKE_PARTICLE_SOLVER() override {
    if (m_deleted != nullptr) ++*m_deleted;
  }
  bool Step(float dt, bool last) override {
    steps.emplace_back(dt, last);
    return PHYSICAL_PARTICLE_SOLVER::Step(dt, last);
  }

  std::vector<std::pair<float, bool>> steps;

 private:
  int32_t* m_deleted;
};

}  // namespace VYN::TEST
