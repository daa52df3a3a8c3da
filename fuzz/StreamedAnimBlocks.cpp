// Fuzzes the stream blocks of animations: arbitrary partition data, copied
// to a 16-byte aligned buffer as the object model hands it (the first byte
// shifts it by 0 to 15 bytes, so that records start anywhere), is made into
// an animation block and a blend-shape block. Every track record read is
// evaluated at many times with one cursor, forwards and backwards, and the
// blend-shape block writes ranges of itself with a fading tail. Whatever the
// bytes, nothing is read outside the data and no record is kept that the
// data does not hold.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "3DEngine/Sources/Behavior/Datas/StreamableBlendShapeAnim/StreamableBlendShapeAnim.h"
#include "3DEngine/Sources/Behavior/Datas/StreamedAnimation/StreamAnimation.h"
#include "3DEngine/Sources/Behavior/TrackAnim/TrackCursor.h"
#include "FuzzQuiet.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Stream/MemStream.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

using namespace VYN;
using namespace VYN::M3D;

const float BLOCK_TIMES[] = {-1.0f, 0.0f, 10.0f, 59.5f, 60.0f, 7.25f, 1e9f, 30.0f, 29.0f, 0.001f};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::FUZZ::Silence();
  if (size < 1 || size > (1u << 16)) return 0;
  const size_t shift = data[0] % 16;
  const size_t length = size - 1;
  // The data ends where its allocation ends: the sanitizers see any read
  // past it.
  auto* buffer = static_cast<uint8_t*>(::operator new(shift + length > 0 ? shift + length : 1, std::align_val_t{16}));
  uint8_t* bytes = buffer + shift;
  if (length > 0) std::memcpy(bytes, data + 1, length);

  ANIM_BLOCK block(0, 0.0f, 2.0f, length > 0 ? bytes : nullptr, static_cast<int32_t>(length));
  block.ReadTracks();
  if (static_cast<size_t>(block.GetTrackCount()) * 16 > length) __builtin_trap();
  for (int32_t i = 0; i <= block.GetTrackCount(); ++i) {
    const STREAM_TRACK* track = block.GetTrack(i);
    if (track == nullptr) continue;
    TRACK_CURSOR cursor;
    for (float t : BLOCK_TIMES) {
      QUATERNION q;
      VECTOR v;
      track->GetTransform(q, v, cursor, t);
    }
    cursor.rotationPrevious = cursor.translationPrevious = -77;
    QUATERNION q;
    VECTOR v;
    track->GetTransform(q, v, cursor, 15.0f);
  }

  BLEND_SHAPE_ANIM_BLOCK shapes(1, 2.0f, 4.0f, length > 0 ? bytes : nullptr, static_cast<int32_t>(length));
  shapes.BindData(length > 8 ? data[1] % 5 : 0);
  if (shapes.GetWeightsPerFrame() > 0 &&
      static_cast<size_t>(shapes.GetRowCount()) * static_cast<size_t>(shapes.GetWeightsPerFrame()) * 4 > length)
    __builtin_trap();
  for (int64_t row = -1; row <= shapes.GetRowCount(); ++row) shapes.GetRow(row);
  shapes.SetCarryValue(static_cast<float>(data[0] % 12));
  KCORE::MEM_STREAM out(0);
  shapes.Write(out, 2.0f, 3.5f, 2.0f, true, false, false);
  shapes.Write(out, 2.5f, 4.0f, 1.5f, false, true, false);
  shapes.Write(out, -3.0f, 40.0f, 1.0f, (data[0] & 1) != 0, false, false);
  ::operator delete(buffer, std::align_val_t{16});
  return 0;
}
