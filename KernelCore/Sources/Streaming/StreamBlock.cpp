/*
 * Builds blocks that point at data held elsewhere and counts their references down, with the
 * shorter constructors passing their defaults to the full one.
 */
#include "KernelCore/Sources/Streaming/StreamBlock.h"

#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::KCORE {

STREAM_BLOCK::STREAM_BLOCK() : STREAM_BLOCK(-1, 0.0f, 0.0f, nullptr, 0) {}

STREAM_BLOCK::STREAM_BLOCK(int32_t partitionIndex) : STREAM_BLOCK(partitionIndex, 0.0f, 0.0f, nullptr, 0) {}

STREAM_BLOCK::STREAM_BLOCK(int32_t partitionIndex, float startTime, float endTime, const uint8_t* data,
                           int32_t size)
    : m_partitionIndex(partitionIndex), m_startTime(startTime), m_endTime(endTime), m_data(data), m_size(size) {}

STREAM_BLOCK::~STREAM_BLOCK() = default;

void STREAM_BLOCK::Release() {
  // Tested before the decrement, so one release too many cannot take the count below 0.
  if (m_refCount <= 0) {
    ReportFailure("STREAM_BLOCK::Release : block of partition %d has no reference to give back", m_partitionIndex);
    return;
  }
  --m_refCount;
}

}  // namespace VYN::KCORE
