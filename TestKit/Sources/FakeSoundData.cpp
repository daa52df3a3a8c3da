/*
 * Builds sound blocks on demand from stored partition bytes and owns them in m_blocks until they
 * are unloaded. GetBlock makes a missing block, starts its decode if a decoder is set and the kind
 * is compressed, and adds a reference for the caller. UnloadPartition either drops one reference
 * or deletes the block, and each of its calls is logged even when nothing is resident.
 */
#include "TestKit/Sources/FakeSoundData.h"

#include <cmath>
#include <cstring>

#include "KernelCore/Sources/Sound/SoundBlock.h"
#include "KernelCore/Sources/Sound/SoundManagerAbc.h"

namespace VYN {

FAKE_SOUND_DATA::FAKE_SOUND_DATA(int32_t kind, bool stereo, int32_t rate, int32_t bits, float partitionLength,
                                 float totalLength)
    : m_kind(kind),
      m_stereo(stereo),
      m_rate(rate),
      m_bits(bits),
      m_partitionLength(partitionLength),
      m_totalLength(totalLength) {}

FAKE_SOUND_DATA::~FAKE_SOUND_DATA() { UnloadAll(); }

void FAKE_SOUND_DATA::SetPartition(int32_t k, std::vector<uint8_t> bytes) { m_partitions[k] = std::move(bytes); }

float FAKE_SOUND_DATA::PartitionDuration(int32_t k) const {
  const float start = m_partitionLength * static_cast<float>(k);
  // The last partition is cut to what remains: with length 1.0 and total 2.5, partition 2 starts
  // at 2.0 and lasts 0.5.
  return std::fmin(m_partitionLength, m_totalLength - start);
}

void FAKE_SOUND_DATA::FillConstant(int32_t value) {
  const int32_t count = const_cast<FAKE_SOUND_DATA*>(this)->GetPartitionCount();
  for (int32_t k = 0; k < count; ++k) {
    const int32_t size = ComputeDecodedSize(KIND_PCM, m_stereo, m_rate, m_bits, PartitionDuration(k), false);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (m_bits == 16) {
      const int16_t v = static_cast<int16_t>(value);
      // The bound i + 1 < size keeps the last two-byte write inside the buffer if the size is odd.
      for (int32_t i = 0; i + 1 < size; i += 2) std::memcpy(&bytes[static_cast<size_t>(i)], &v, 2);
    } else {
      std::memset(bytes.data(), value, bytes.size());
    }
    m_partitions[k] = std::move(bytes);
  }
}

int32_t FAKE_SOUND_DATA::GetPartitionCount() {
  // Written as a negation so that NaN, like zero or a negative length, also counts as one
  // partition.
  if (!(m_partitionLength > 0.0f)) return 1;
  // The small subtraction keeps rounding noise from adding an empty partition: a ratio of 3.00001
  // gives 3, and 2.5 still gives 3.
  return static_cast<int32_t>(std::ceil(m_totalLength / m_partitionLength - 1e-4f));
}

void FAKE_SOUND_DATA::GetHeader(int32_t& kind, int32_t& dataSize, bool& stereo, int32_t& rate, int32_t& bits) {
  kind = m_kind;
  dataSize = 0;
  stereo = m_stereo;
  rate = m_rate;
  bits = m_bits;
}

KCORE::SOUND_BLOCK* FAKE_SOUND_DATA::Resident(int32_t k) const {
  auto it = m_blocks.find(k);
  return it != m_blocks.end() ? it->second : nullptr;
}

KCORE::STREAM_BLOCK* FAKE_SOUND_DATA::GetBlock(int32_t partition, bool, bool& available) {
  available = false;
  KCORE::SOUND_BLOCK* block = Resident(partition);
  if (block == nullptr) {
    auto it = m_partitions.find(partition);
    // The delay holds back only partitions without a block; one already resident is still handed
    // out.
    if (it == m_partitions.end() || m_delayed) return nullptr;
    const float start = m_partitionLength * static_cast<float>(partition);
    const float duration = PartitionDuration(partition);
    const int32_t decoded = ComputeDecodedSize(m_kind, m_stereo, m_rate, m_bits, duration, false);
    block = new KCORE::SOUND_BLOCK(partition, start, start + duration, it->second.data(),
                                   static_cast<int32_t>(it->second.size()), decoded);
    m_blocks[partition] = block;
    blocksMade.push_back(partition);
    if (m_decoder != nullptr && (m_kind == KIND_OGG || m_kind == KIND_ADPCM)) {
      m_decoder->StartDecode(block, m_kind, m_stereo ? 2 : 1, m_rate);
    }
  }
  available = true;
  block->AddRef();
  return block;
}

KCORE::STREAM_BLOCK* FAKE_SOUND_DATA::FindBlock(int32_t partition) const { return Resident(partition); }

void FAKE_SOUND_DATA::UnloadPartition(int32_t partition) {
  unloads.push_back(partition);
  KCORE::SOUND_BLOCK* block = Resident(partition);
  if (block == nullptr) return;
  // With a count above 1 the block loses one reference but stays in m_blocks, so FindBlock still
  // answers it. Deletion takes a call that finds the count at 1 or less.
  if (block->GetRefCount() > 1) {
    block->Release();
    return;
  }
  m_blocks.erase(partition);
  delete block;
}

void FAKE_SOUND_DATA::UnloadAll() {
  // Blocks are deleted whatever their reference count, so pointers obtained from GetBlock must not
  // be used after this.
  for (auto& entry : m_blocks) delete entry.second;
  m_blocks.clear();
}

}  // namespace VYN
