#pragma once
// The two read-task kinds of bloc loading (see Bloc.h).
//
// M3D::BLOC_READ_TASK: one per bloc, a queue head with no range of its own;
// its start marks the bloc loading, its end (after every entity task under
// it) marks it loaded.
//
// M3D::BLOC_READ_ENTITY: one per object still to read. At its start, an
// object already in memory is fetched, its node attached under the bloc's
// root, and the task dropped (no read); otherwise the object is read, marked
// loaded by the read's own completion, and its node then attached.
//
// Both forget their bloc when it goes (SetBloc(nullptr)) and then only finish
// their reads. Main thread only, inside the files manager's steps.

#include "KernelCom/Sources/File/ReadCommunicator.h"
#include "KernelCom/Sources/File/ReadTask.h"

namespace VYN::M3D {

class BLOC;

class BLOC_READ_TASK : public KCOM::READ_TASK {
 public:
  explicit BLOC_READ_TASK(BLOC* bloc) : m_bloc(bloc) {}
  // Tells the bloc it is gone.
  ~BLOC_READ_TASK() override;

  bool Start() override;
  void OnFinished() override;

  BLOC* GetBloc() const { return m_bloc; }
  void SetBloc(BLOC* bloc) { m_bloc = bloc; }

 private:
  BLOC* m_bloc = nullptr;
};

class BLOC_READ_ENTITY : public KCOM::READ_COMMUNICATOR {
 public:
  explicit BLOC_READ_ENTITY(BLOC* bloc) : m_bloc(bloc) {}

  // Not from the read communicators' pool: deleted as it was made.
  void Delete() override;
  bool Start() override;
  void OnFinished() override;

  BLOC* GetBloc() const { return m_bloc; }
  void SetBloc(BLOC* bloc) { m_bloc = bloc; }

 private:
  ~BLOC_READ_ENTITY() override = default;

  BLOC* m_bloc = nullptr;
};

}  // namespace VYN::M3D
