#pragma once
// M3D::BLOC: the content of one cell of a block catalogue: the objects (scene
// nodes) standing in the cell, the cell's bounds and the node under which
// they are attached while the cell is held. Owned by its catalogue.
//
// Loading queues one BLOC_READ_TASK for the bloc, with one BLOC_READ_ENTITY
// under it per object still to read; objects already in memory are attached
// at once. Status: 0 idle, 1 loading (the bloc task has started), 2 loaded
// (the bloc task has finished, or there was nothing to read). Release is
// refused before 2.
//
// A bloc is never reached by its tasks once it is gone: destroying it makes
// the bloc task and the entity tasks still queued under it forget it (the
// objects still arrive, nothing is attached).
//
// The stream form is refused whole, with a warning and nothing changed, when
// it is cut short or its count does not fit in the bytes left. Main thread
// only.

#include <cstdint>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Math/Aabb.h"

namespace VYN {
namespace KCORE {
class IO_STREAM;
class MEM_STREAM;
}  // namespace KCORE
namespace KCOM {
class READ_TASK;
}

namespace M3D {

class BLOC_READ_TASK;

class BLOC {
 public:
  static constexpr int32_t STATUS_IDLE = 0;
  static constexpr int32_t STATUS_LOADING = 1;
  static constexpr int32_t STATUS_LOADED = 2;
  // Bytes of the stream form before the references: index, box, count.
  static constexpr int32_t HEADER_SIZE = 4 + 24 + 4;

  BLOC();
  ~BLOC();
  BLOC(const BLOC&) = delete;
  BLOC& operator=(const BLOC&) = delete;

  // The stream form: the stream is put in read mode and rewound first;
  // int32 grid index, the box, int32 count n, n references (class id, object
  // id; a negative id is a null reference), stored once each.
  bool Read(KCORE::MEM_STREAM& stream);
  void Write(KCORE::IO_STREAM& stream) const;

  // Appends the object unless an equal reference is listed.
  void AddObject(const COM_INSTANCE& object);
  // Queues the loading under queue (see the class comment).
  void Load(KCOM::READ_TASK& queue);
  // False while not loaded; otherwise every object's node leaves its father
  // (the object fetched when needed) and the answer is true. The list keeps
  // its references.
  bool TryRelease();
  // Waits until every object is loaded, then detaches every node.
  void ForceRelease();

  bool IsLoaded() const { return (m_status & STATUS_LOADED) != 0; }
  void SetLoaded(bool on) { m_status = on ? STATUS_LOADED : STATUS_IDLE; }
  void SetLoading(bool on) { m_status = on ? STATUS_LOADING : STATUS_IDLE; }
  int32_t GetStatus() const { return m_status; }
  int32_t GetObjectCount() const { return static_cast<int32_t>(m_objects.size()); }
  // Object i, i clamped to the list (a null reference for an empty list).
  const COM_INSTANCE& GetObject(int32_t i) const;
  int32_t GetGridIndex() const { return m_gridIndex; }
  void SetGridIndex(int32_t index) { m_gridIndex = index; }
  const KCORE::AABB& GetBounds() const { return m_bounds; }
  void SetBounds(const KCORE::AABB& bounds) { m_bounds = bounds; }
  const COM_INSTANCE& GetRoot() const { return m_root; }
  void SetRoot(const COM_INSTANCE& root) { m_root = root; }
  // Attaches the object's node under the root (global position not kept),
  // when there is a root and the object is a node.
  void AttachUnderRoot(const COM_INSTANCE& object) const;

  // The bloc task while it is queued (null otherwise); the task calls
  // ForgetTask when it goes.
  BLOC_READ_TASK* GetTask() const { return m_task; }
  void ForgetTask(const BLOC_READ_TASK* task);

 private:
  void DetachNodes();
  // Makes the queued tasks forget this bloc.
  void DetachTasks();

  int32_t m_gridIndex = -1;
  KCORE::AABB m_bounds;
  std::vector<COM_INSTANCE> m_objects;
  int32_t m_status = STATUS_IDLE;
  COM_INSTANCE m_root;
  BLOC_READ_TASK* m_task = nullptr;
};

}  // namespace M3D
}  // namespace VYN
