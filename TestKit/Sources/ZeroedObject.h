#pragma once
// A live object built in zero-filled memory, for writers that store its
// stored image: images copy some members whole, padding included, and
// written data must come out the same on every run.
//
//   TEST::ZEROED<M3D::NODE> node(M3D::NODE::GetClassDescriptor(), nullptr);
//   node->SetLocalMatrix(matrix);
//   databank.AddObject(M3D::NODE::CLASS_ID, id, &*node);

#include <cstring>
#include <new>
#include <utility>

namespace VYN::TEST {

template <typename T>
class ZEROED {
 public:
  template <typename... ARGUMENTS>
  explicit ZEROED(ARGUMENTS&&... arguments) {
    std::memset(m_storage, 0, sizeof(m_storage));
    m_object = new (m_storage) T(std::forward<ARGUMENTS>(arguments)...);
  }
  ~ZEROED() { m_object->~T(); }
  ZEROED(const ZEROED&) = delete;
  ZEROED& operator=(const ZEROED&) = delete;
  T* operator->() { return m_object; }
  T& operator*() { return *m_object; }

 private:
  alignas(64) unsigned char m_storage[sizeof(T)];
  T* m_object = nullptr;
};

}  // namespace VYN::TEST
