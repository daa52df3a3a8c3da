/*
 * Holds the objects of one grid cell and moves them in and out of the scene under a root node.
 * Read fills the cell's index, bounds and object references from a stream, and Write puts them
 * back in the same layout. Load queues one task with a child read per object still to be read and
 * attaches the rest at once; TryRelease and ForceRelease detach the nodes again. The bloc and its
 * queued task point at each other, so each side has to be told when the other goes.
 */
#include "3DEngine/Sources/SceneGraph/Blocs/Bloc.h"

#include <algorithm>

#include "3DEngine/Sources/SceneGraph/Blocs/BlocReadTasks.h"
#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshServices.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCom/Sources/File/ReadTask.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/DataBank/IdxId.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/Log.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

// The object's instance, made when it has none yet, without queuing a read.
bool MakeInstance(COM_HANDLE& handle) {
  if (handle.GetInstance() != nullptr) return true;
  KCOM::READ_TASK scratch;
  // AppendReadTask makes the instance while queuing its read. That read goes to a scratch list and
  // is deleted, because Load queues a BLOC_READ_ENTITY for the object instead.
  handle.AppendReadTask(&scratch);
  while (KCOM::READ_TASK* read = scratch.RemoveFirst()) read->Delete();
  return handle.GetInstance() != nullptr;
}

}  // namespace

BLOC::BLOC() = default;

BLOC::~BLOC() {
  // Queued reads can outlive the bloc, so their pointers back to it are cleared first.
  DetachTasks();
  m_objects.clear();
  m_root.Clear();
}

bool BLOC::Read(KCORE::MEM_STREAM& stream) {
  if (stream.IsWriteMode()) stream.SetModeRead();
  stream.Rewind();
  const int32_t size = stream.GetSize();
  if (size - stream.GetPos() < HEADER_SIZE) {
    LogWarning("BLOC : stream of %d bytes cut short", size);
    return false;
  }
  int32_t gridIndex = -1;
  stream.GetInt(gridIndex);
  KCORE::AABB bounds;
  bounds.Read(stream);
  int32_t count = 0;
  stream.GetInt(count);
  const int32_t left = stream.GetSize() - stream.GetPos();
  // Each reference takes 8 bytes.
  if (count < 0 || count > left / 8) {
    LogWarning("BLOC %d : %d references do not fit in %d bytes", gridIndex, count, left);
    return false;
  }
  m_gridIndex = gridIndex;
  m_bounds = bounds;
  for (int32_t i = 0; i < count; ++i) {
    COM_INSTANCE object;
    ReadComInstance(stream, object);
    AddObject(object);
  }
  return true;
}

void BLOC::Write(KCORE::IO_STREAM& stream) const {
  stream.PutInt(m_gridIndex);
  const VECTOR& lo = m_bounds.GetMinimum();
  const VECTOR& hi = m_bounds.GetMaximum();
  for (float v : {lo.x, hi.x, lo.y, hi.y, lo.z, hi.z}) stream.PutFloat(v);
  stream.PutInt(static_cast<int32_t>(m_objects.size()));
  for (const COM_INSTANCE& object : m_objects) WriteStoredReference(stream, object);
}

void BLOC::AddObject(const COM_INSTANCE& object) {
  // A reference already held is skipped, so the bloc can end up with fewer objects than the count
  // in its stream.
  if (std::find(m_objects.begin(), m_objects.end(), object) == m_objects.end()) m_objects.push_back(object);
}

const COM_INSTANCE& BLOC::GetObject(int32_t i) const {
  static const COM_INSTANCE s_none;
  if (m_objects.empty()) return s_none;
  // Out-of-range indices are clamped: with 3 objects, -1 gives the first and 7 the last.
  return m_objects[static_cast<size_t>(std::clamp(i, 0, GetObjectCount() - 1))];
}

void BLOC::AttachUnderRoot(const COM_INSTANCE& object) const {
  if (m_root.IsNull() || object.IsNull()) return;
  NODE* root = NODE::From(m_root);
  if (root != nullptr) root->AttachChild(object, false);
}

void BLOC::Load(KCOM::READ_TASK& queue) {
  // With nothing to read no task is queued, so the status is set right here.
  if (m_objects.empty()) {
    m_status = STATUS_LOADED;
    return;
  }
  // A bloc loaded again while its previous load is queued keeps one task.
  DetachTasks();
  auto* task = new BLOC_READ_TASK(this);
  m_task = task;
  queue.Append(task);
  for (const COM_INSTANCE& object : m_objects) {
    COM_HANDLE* handle = object.GetHandle();
    if (handle == nullptr) continue;
    // The read takes its offset and size from the index record, so an object without one falls
    // through to being attached directly.
    const bool readable = handle->IsDatabankObject() && handle->GetIndexRecord() != nullptr;
    if (!handle->IsLoaded() && readable && MakeInstance(*handle)) {
      auto* read = new BLOC_READ_ENTITY(this);
      read->Init(handle->GetIndexRecord()->GetOffset(), handle->GetIndexRecord()->GetSize(), 0, 0, 0, false);
      read->SetHandle(handle);
      task->Append(read);
      continue;
    }
    // In memory already (or made rather than read): attached at once.
    AttachUnderRoot(object);
  }
}

void BLOC::DetachNodes() {
  for (const COM_INSTANCE& object : m_objects) {
    NODE* node = NODE::From(object);
    if (node != nullptr) node->DetachFromFather();
  }
}

bool BLOC::TryRelease() {
  if (!IsLoaded()) return false;
  DetachNodes();
  return true;
}

void BLOC::ForceRelease() {
  for (const COM_INSTANCE& object : m_objects) {
    COM_HANDLE* handle = object.GetHandle();
    // Unlike TryRelease this does not wait for the load: objects not yet loaded are asked for
    // their communicator first, then all nodes are detached.
    if (handle != nullptr && !handle->IsLoaded()) object.GetCommunicator(0);
  }
  DetachNodes();
}

void BLOC::ForgetTask(const BLOC_READ_TASK* task) {
  // A task detached by a later Load may still report back; the comparison keeps it from clearing
  // the newer task.
  if (m_task == task) m_task = nullptr;
}

void BLOC::DetachTasks() {
  if (m_task == nullptr) return;
  for (KCOM::READ_TASK* child = m_task->GetFirst(); child != nullptr; child = child->GetNext())
    if (auto* read = dynamic_cast<BLOC_READ_ENTITY*>(child)) read->SetBloc(nullptr);
  m_task->SetBloc(nullptr);
  m_task = nullptr;
}

}  // namespace VYN::M3D
