/*
 * Makes SAMPLE_STREAMABLE available at run time for as long as a SAMPLE_STREAMABLE_CLASS lives:
 * its constructor sets up a class descriptor carrying the construct and destruct callbacks and
 * registers a stored-image layout, and its destructor drops the handles and unregisters the
 * layout.
 */
#include "TestKit/Sources/SampleStreamable.h"

#include <new>

#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "TestKit/Sources/DatabankWriter.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN::TEST {

namespace {

int32_t ConstructSampleStreamable(void* self, void*, void* arguments) {
  auto* handle = static_cast<COM_HANDLE*>(arguments);
  KCOM::COMMUNICATOR_DESCRIPTOR* descriptor =
      handle != nullptr ? KCOM::FindCommunicatorDescriptor(handle->GetClassId()) : nullptr;
  // Placement new: the caller supplies the memory, so the destruct callback runs the destructor
  // without freeing anything. A null handle gives a null descriptor.
  new (self) SAMPLE_STREAMABLE(descriptor, handle);
  return 0;
}

int32_t DestructSampleStreamable(void* self, void*, void*) {
  static_cast<SAMPLE_STREAMABLE*>(static_cast<KCOM::COMMUNICATOR*>(self))->~SAMPLE_STREAMABLE();
  return 0;
}

void InitSampleStreamableClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructSampleStreamable, &DestructSampleStreamable);
}

}  // namespace

SAMPLE_STREAMABLE_CLASS::SAMPLE_STREAMABLE_CLASS(int32_t classId)
    : m_descriptor(std::make_unique<KCOM::COMMUNICATOR_PARTITION_DESCRIPTOR>(
          VYN_STRING("SAMPLE_STREAMABLE"), classId, nullptr, static_cast<int32_t>(sizeof(SAMPLE_STREAMABLE)),
          &InitSampleStreamableClass, VYN_STRING(), KCOM::STREAMABLE::GetClassDescriptor())),
      m_layout(classId, KCOM::STREAMABLE::IMAGE_SIZE, "SAMPLE_STREAMABLE") {
  // The base descriptor is initialised first, since m_descriptor names it as its parent.
  KCOM::STREAMABLE::GetClassDescriptor()->Init();
  m_descriptor->Init();
  // Filled before it is registered; the image has STREAMABLE's size, with no fields added here.
  KCOM::STREAMABLE::BuildImageLayout(m_layout);
  KCORE::IMAGE_LAYOUT::Register(&m_layout, KCORE::IMAGE_FAMILY_CLASS);
}

SAMPLE_STREAMABLE_CLASS::~SAMPLE_STREAMABLE_CLASS() {
  // Must run while m_descriptor still exists, as members die after this body.
  DropHandles();
  KCORE::IMAGE_LAYOUT::Unregister(&m_layout);
}

void SAMPLE_STREAMABLE_CLASS::DropHandles() { DropClassHandles(m_descriptor.get()); }

}  // namespace VYN::TEST
