#pragma once
// A test's own engine class: T is a KCOM::COMMUNICATOR, or a class derived
// from one, built from its descriptor and handle. Its descriptor is made and
// set up on first use; it builds T in place and destroys it, then runs the
// class's own init function (methods, overrides, chunk readers):
//
//   class COUNTING_OBJECT : public KCOM::COMMUNICATOR {
//    public:
//     using COMMUNICATOR::COMMUNICATOR;
//     static KCOM::COMMUNICATOR_DESCRIPTOR* Descriptor() {
//       return TEST_CLASS<COUNTING_OBJECT>::Descriptor(6857, &Init);
//     }
//     ...
//   };
//
// A container class names its descriptor type as the second argument.
// Header only.

#include <cstdint>
#include <new>

#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"

namespace VYN::TEST {

template <typename T, typename DESCRIPTOR = KCOM::COMMUNICATOR_DESCRIPTOR>
class TEST_CLASS {
 public:
  // T's descriptor under the class id, below the parent (KCOM::COMMUNICATOR
  // without one). The arguments of the first call make it; later calls
  // answer the same descriptor.
  static DESCRIPTOR* Descriptor(int32_t classId, KCOM::CLASS_DESCRIPTOR::INIT_FUNCTION init = nullptr,
                                KCOM::CLASS_DESCRIPTOR* parent = nullptr, const char* name = "") {
    static DESCRIPTOR* const descriptor = [&] {
      s_init = init;
      s_descriptor = new DESCRIPTOR(VYN_STRING(name), classId, nullptr, static_cast<int32_t>(sizeof(T)), &InitClass,
                                    VYN_STRING(""), parent);
      s_descriptor->Init();
      return s_descriptor;
    }();
    return descriptor;
  }

 private:
  static void InitClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
    descriptor->SetConstructDestruct(&Construct, &Destruct);
    if (s_init != nullptr) s_init(descriptor);
  }
  static int32_t Construct(void* self, void*, void* arguments) {
    new (self) T(s_descriptor, static_cast<COM_HANDLE*>(arguments));
    return 0;
  }
  static int32_t Destruct(void* self, void*, void*) {
    static_cast<T*>(static_cast<KCOM::COMMUNICATOR*>(self))->~T();
    return 0;
  }

  inline static DESCRIPTOR* s_descriptor = nullptr;
  inline static KCOM::CLASS_DESCRIPTOR::INIT_FUNCTION s_init = nullptr;
};

}  // namespace VYN::TEST
