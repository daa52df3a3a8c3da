#pragma once
// M3D::PHYSIC_MANAGER (singleton, class id 2068): runs the soft-body
// simulation. It lists the live solvers (new ones at the front) and each
// frame turns the main clock's unscaled frame time into fixed steps of every
// listed solver: time is banked until more than 15 ms are there; from 15 to
// 30 ms one step of 0.0125 s, from 30 to 40 ms two (the last one marked as
// the frame's last), from 40 ms on one step of 0.01 s; the remainder is
// dropped. Paused (script method 7), nothing runs and the bank keeps what it
// holds.
//
// It binds a soft mesh to a new solver when the mesh enters the scene (from
// a zone, or from a skeleton: bone driven) and lists the mesh with the
// display manager; a mesh registered again keeps its one solver. A solver
// belongs to its mesh, which deletes it: the manager only ever unlinks, also
// when it is destroyed. It fills the scene graph's physics hooks and the
// meshes' lattice reader at start-up. Main thread only.

#include <cstdint>
#include <list>

#include "KernelCom/Sources/ComBasis/ComInstance.h"

namespace VYN {
struct MATRIX;
namespace KCOM {
class SINGLETON_DESCRIPTOR;
}
namespace KCORE {
class BOUNDING_VOLUME;
}
namespace KSERV {
class PHYSICAL_PARTICLE_SOLVER;
}
namespace M3D {

class PHYSIC_MANAGER {
 public:
  static constexpr int32_t CLASS_ID = 2068;
  static constexpr double BANK_STEP = 0.015;
  static constexpr float LONG_FRAME = 0.04f;
  static constexpr float STEP = 0.0125f;
  static constexpr float LONG_FRAME_STEP = 0.01f;

  PHYSIC_MANAGER();
  // Unlinks every solver; their meshes delete them.
  virtual ~PHYSIC_MANAGER();
  PHYSIC_MANAGER(const PHYSIC_MANAGER&) = delete;
  PHYSIC_MANAGER& operator=(const PHYSIC_MANAGER&) = delete;

  static KCOM::SINGLETON_DESCRIPTOR* GetDescriptor();
  static PHYSIC_MANAGER* Instance();
  // Null while no instance exists.
  static PHYSIC_MANAGER* GetInstancePointer();
  static void DestroyInstance();
  // The physics hooks and the lattice reader, installed when the program
  // starts (tests install them themselves).
  static void InstallHooks();
  static void UninstallHooks();

  // The frame step with the main clock's unscaled delta.
  virtual void Update();
  // The frame step with a given frame time in seconds.
  void Advance(double seconds);

  void RegisterNode(const COM_INSTANCE& node, int32_t springGroupCount);
  // Lists the mesh's solver, made at its first registration, following the
  // reference matrix this registration gives.
  void RegisterEntity(const MATRIX* reference, const COM_INSTANCE& mesh, int32_t springGroupCount, bool boneDriven);
  // Unlists the mesh's solver (kept by the mesh), which then follows no
  // matrix, and the mesh from the display manager; nothing for a null or
  // unloaded handle, nor, given a reference, while the solver follows
  // another matrix.
  void UnregisterEntity(const COM_INSTANCE& mesh, const MATRIX* reference = nullptr);
  // Null unless reserved is 0.
  KSERV::PHYSICAL_PARTICLE_SOLVER* CreateSolver(int32_t reserved);
  void RemoveSolver(KSERV::PHYSICAL_PARTICLE_SOLVER* solver);
  void RemoveColliderFromAllSolvers(const KCORE::BOUNDING_VOLUME* collider);
  // Unlinks every solver (the meshes own them).
  void UnlinkAllSolvers();
  void SetPaused(bool on) { m_paused = on; }
  bool IsPaused() const { return m_paused; }

  double GetAccumulatedTime() const { return m_accumulated; }
  uint32_t GetSolverCount() const { return m_count; }
  bool IsListed(const KSERV::PHYSICAL_PARTICLE_SOLVER* solver) const;
  const std::list<KSERV::PHYSICAL_PARTICLE_SOLVER*>& GetSolvers() const { return m_solvers; }

 private:
  void StepAll(float dt, bool last);

  // Kept in double precision: in single precision 30 ms fall short of two
  // banked steps of 15 ms and would give one step instead of two.
  double m_accumulated = 0.0;
  std::list<KSERV::PHYSICAL_PARTICLE_SOLVER*> m_solvers;
  uint32_t m_count = 0;
  bool m_paused = false;
};

}  // namespace M3D
}  // namespace VYN
