#pragma once
// An object that an engine object names past the call that handed it over
// without holding it counted (a count would keep alive what the scripts let
// go, or close a cycle such as a page whose element links back to it): its
// id and its handle. The object is found again by its id each time it is
// needed, and only while that id still names the same handle, loaded; once
// the object goes it is none. The handle is compared, never read through.

#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComId.h"

namespace VYN {
class COM_HANDLE;
}

namespace VYN::KCOM {

class COMMUNICATOR;

class KEPT_OBJECT {
 public:
  KEPT_OBJECT() = default;
  // The object of the handle; none for null.
  explicit KEPT_OBJECT(const COM_HANDLE* handle);
  // The object's, or none for null and for an object without a handle.
  static KEPT_OBJECT Of(const COMMUNICATOR* object);

  // The object while it lives and is loaded, else null.
  COMMUNICATOR* Get() const { return Find(m_id, m_handle); }
  template <typename T>
  T* Get() const {
    return OfClass<T>(Get());
  }
  bool IsSet() const { return m_handle != nullptr; }
  // The same handle and id: the same object.
  bool Names(const COM_HANDLE* handle) const;
  void Clear() { *this = KEPT_OBJECT(); }

  // The loaded object that `id` names while its handle is still `kept`.
  static COMMUNICATOR* Find(const COM_ID& id, const COM_HANDLE* kept);

 private:
  COM_ID m_id;
  const COM_HANDLE* m_handle = nullptr;
};

}  // namespace VYN::KCOM
