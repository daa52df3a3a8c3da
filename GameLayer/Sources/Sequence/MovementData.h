#pragma once
// SINT::MOVEMENT_DATA (class id 4104, a communicator): the data of one key
// of a gesture track, the segment's weight, its share of the whole gesture
// in percent (default -1). Chunk "AAMVTDT" version 1: the float weight; a
// weight that is not a finite number is refused with a warning. No script
// method. Stored image (32-bit layout): the communicator's 20 bytes, the
// weight at 20; 24 bytes. Main thread only.

#include <cstdint>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"

namespace VYN {
namespace KCOM {
class COMMUNICATOR_DESCRIPTOR;
}
namespace KCORE {
class IMAGE_LAYOUT;
class IO_STREAM;
}  // namespace KCORE
namespace SINT {

class MOVEMENT_DATA : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 4104;
  static constexpr uint32_t WEIGHT_OFFSET = 20;
  static constexpr uint32_t IMAGE_SIZE = 24;
  static constexpr float DEFAULT_WEIGHT = -1.0f;

  MOVEMENT_DATA(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~MOVEMENT_DATA() override;

  float GetWeight() const { return m_weight; }
  void SetWeight(float weight) { m_weight = weight; }

  // A new object with the weight (null when it cannot be made).
  static COM_INSTANCE Create(float weight);
  static MOVEMENT_DATA* From(const COM_INSTANCE& reference);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

  void ReadChunk(KCORE::IO_STREAM& stream, int32_t version);

 private:
  float m_weight = DEFAULT_WEIGHT;
};

}  // namespace SINT
}  // namespace VYN
