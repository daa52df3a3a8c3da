#pragma once
// M3D::STREAMABLE_ANIM_WRITER: writes a streamed animation's partitions when
// a databank is exported, from a source ANIM_PC (SetSource) or, without
// one, from the animation's own blocks. Before the first partition the
// animation's header is prepared (track count, frame count, one rest pose per
// track). Each partition holds the track count and one record per track cut
// to the partition's range: a key evaluated at the range's start, the source
// keys inside it (a key within 1e-6 frames of the one kept before it is
// dropped) and a key at its end, so that every block evaluates over its
// whole range by itself. Main thread only.

#include <cstdint>
#include <vector>

#include "3DEngine/Sources/Behavior/Datas/StreamedAnimation/StreamAnimation.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/Streaming/StreamablePartitionWriter.h"

namespace VYN {

class TRACK_DATA;

namespace M3D {

class ANIM_PC;

class STREAMABLE_ANIM_WRITER : public KCOM::STREAMABLE_PARTITION_WRITER {
 public:
  // The keys of one track cut to a range.
  struct CUT_TRACK {
    std::vector<STREAM_KEY> rotations;
    std::vector<STREAM_KEY> positions;
  };

  STREAMABLE_ANIM_WRITER(float totalLength, float partitionLength, const COM_INSTANCE& object,
                         const COM_INSTANCE& offsetTable);
  ~STREAMABLE_ANIM_WRITER() override;

  void SetSource(const COM_INSTANCE& source) { m_source = source; }
  // The header of the animation being written (see above).
  void PrepareHeader();
  // Appends the cut of track i over [start, end] seconds.
  void CutTrack(int32_t track, float start, float end);
  // Drops the previous cuts, then cuts every track in order.
  void CutAllTracks(float start, float end);
  const std::vector<CUT_TRACK>& GetCutTracks() const { return m_cutTracks; }
  int32_t GetTrackCount() const { return m_trackCount; }
  int32_t GetFrameCount() const { return m_frameCount; }

  // The header first, then the partitions.
  bool WritePartitions() override;
  void WritePartitionData(KCORE::IO_STREAM& stream, int32_t k, float duration) override;
  void WritePartitionHeader(KCORE::IO_STREAM&, int32_t) override {}
  // Rest pose: every track without keys.
  void WriteEmpty(KCORE::IO_STREAM& stream, float duration) override;
  // A slave's range, cut from its resident blocks.
  void WriteFromBlocks(KCORE::IO_STREAM& stream, int32_t k, float duration) override;
  void Prepare() override { PrepareHeader(); }

 private:
  ANIM_PC* Source() const;
  STREAM_ANIMATION* Animation() const;
  // The cuts of [start, end] seconds on this writer's time line, written.
  void WriteCut(KCORE::IO_STREAM& stream, float start, float end);
  // Track i over [start, end] seconds of the animation's blocks, as a loaded
  // track (whole keys from every block that overlaps the range).
  TRACK_DATA TrackFromBlocks(int32_t i, float start, float end);

  COM_INSTANCE m_source;
  int32_t m_trackCount = 0;
  int32_t m_frameCount = 0;
  bool m_headerPrepared = false;
  std::vector<CUT_TRACK> m_cutTracks;
};

}  // namespace M3D
}  // namespace VYN
