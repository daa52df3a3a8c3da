/*
 * Remembers an object as an id and handle pair and resolves it on each use through the handle
 * lookup. Both must still agree, so a handle now serving another object yields null.
 */
#include "KernelCom/Sources/ComBasis/KeptObject.h"

#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCom/Sources/Services/ComService.h"

namespace VYN::KCOM {

KEPT_OBJECT::KEPT_OBJECT(const COM_HANDLE* handle) {
  if (handle == nullptr) return;
  m_id = handle->GetComId();
  m_handle = handle;
}

KEPT_OBJECT KEPT_OBJECT::Of(const COMMUNICATOR* object) {
  return KEPT_OBJECT(object != nullptr ? object->GetHandle() : nullptr);
}

bool KEPT_OBJECT::Names(const COM_HANDLE* handle) const {
  // Reads the id from the caller's handle only after the addresses match; m_handle itself is not
  // dereferenced.
  return handle != nullptr && handle == m_handle && handle->GetComId() == m_id;
}

COMMUNICATOR* KEPT_OBJECT::Find(const COM_ID& id, const COM_HANDLE* kept) {
  if (kept == nullptr) return nullptr;
  COM_HANDLE* handle = COM_SERVICE::FindHandle(id.GetClassId(), id.GetObjectId());
  // The lookup's result is read, while `kept` is only compared, since its object may be gone.
  if (handle == nullptr || handle != kept || !handle->IsLoaded()) return nullptr;
  return handle->GetInstance();
}

}  // namespace VYN::KCOM
