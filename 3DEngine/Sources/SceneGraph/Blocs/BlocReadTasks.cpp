#include "3DEngine/Sources/SceneGraph/Blocs/BlocReadTasks.h"

#include "3DEngine/Sources/SceneGraph/Blocs/Bloc.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

BLOC_READ_TASK::~BLOC_READ_TASK() {
  if (m_bloc != nullptr) m_bloc->ForgetTask(this);
}

bool BLOC_READ_TASK::Start() {
  if (m_bloc != nullptr) m_bloc->SetLoading(true);
  return true;
}

void BLOC_READ_TASK::OnFinished() {
  if (m_bloc != nullptr) m_bloc->SetLoaded(true);
}

void BLOC_READ_ENTITY::Delete() { delete this; }

bool BLOC_READ_ENTITY::Start() {
  COM_HANDLE* handle = GetHandle();
  if (handle == nullptr) return false;
  if (!handle->IsLoaded()) return READ_COMMUNICATOR::Start();
  // Read by someone else meanwhile: no read, but the node still joins the
  // bloc's root (dropping the task alone would leave it out of the scene).
  COM_INSTANCE object(handle);
  object.GetCommunicator(1);
  if (m_bloc != nullptr) m_bloc->AttachUnderRoot(object);
  return false;
}

void BLOC_READ_ENTITY::OnFinished() {
  // The read's own completion marks the object loaded first.
  READ_COMMUNICATOR::OnFinished();
  COM_HANDLE* handle = GetHandle();
  if (m_bloc == nullptr || handle == nullptr || !handle->IsLoaded()) return;
  m_bloc->AttachUnderRoot(COM_INSTANCE(handle));
}

}  // namespace VYN::M3D
