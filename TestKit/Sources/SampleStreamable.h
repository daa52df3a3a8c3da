#pragma once
// A streamable kind for tests, fuzz targets and benchmarks: a STREAMABLE
// that makes no blocks and no writer, registered under a class id with a
// partition descriptor whose parent is the streamable class (so it reads
// "STREAMAB") and with the streamable's stored-image layout. The
// destructor frees the handles left in the class's table and unregisters
// the layout.

#include <cstdint>
#include <memory>

#include "KernelCom/Sources/Streaming/Streamable.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"

namespace VYN::TEST {

class SAMPLE_STREAMABLE : public KCOM::STREAMABLE {
 public:
  using STREAMABLE::STREAMABLE;
  KCOM::STREAMABLE_PARTITION_WRITER* CreatePartitionWriter() override { return nullptr; }
  KCORE::STREAM_BLOCK* CreateBlock(int32_t, float, float, const uint8_t*, int32_t) override { return nullptr; }
};

class SAMPLE_STREAMABLE_CLASS {
 public:
  explicit SAMPLE_STREAMABLE_CLASS(int32_t classId);
  ~SAMPLE_STREAMABLE_CLASS();
  SAMPLE_STREAMABLE_CLASS(const SAMPLE_STREAMABLE_CLASS&) = delete;
  SAMPLE_STREAMABLE_CLASS& operator=(const SAMPLE_STREAMABLE_CLASS&) = delete;

  KCOM::COMMUNICATOR_PARTITION_DESCRIPTOR* GetDescriptor() const { return m_descriptor.get(); }
  // Frees every handle of the class's table (instances not owned by a
  // databank are destroyed).
  void DropHandles();

 private:
  std::unique_ptr<KCOM::COMMUNICATOR_PARTITION_DESCRIPTOR> m_descriptor;
  KCORE::IMAGE_LAYOUT m_layout;
};

}  // namespace VYN::TEST
