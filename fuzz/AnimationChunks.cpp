// Fuzzes the animation chunk readers on live objects without a database:
// "ANIMPARM" (versions 1 and 2) followed by "TRACKDAT", a track body alone,
// "BLSHDATA", "SA_H" and "SBSA_H". The first byte picks the reader, the
// second the track count for "TRACKDAT"; the rest is the chunk's data.
// Whatever the bytes, a reader stays inside them, never makes more tracks,
// keys or weights than the bytes could describe, and everything it kept
// samples (at times inside, outside and between keys, forwards and
// backwards, through the wrappers too) without leaving its arrays.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "3DEngine/Sources/Behavior/AnimWrapper/AnimWrapper.h"
#include "3DEngine/Sources/Behavior/Datas/AnimPc.h"
#include "3DEngine/Sources/Behavior/Datas/BlendShapeAnim/BlendShapePc.h"
#include "3DEngine/Sources/Behavior/Datas/StreamableBlendShapeAnim/StreamableBlendShapeAnim.h"
#include "3DEngine/Sources/Behavior/Datas/StreamedAnimation/StreamAnimation.h"
#include "3DEngine/Sources/Behavior/TrackAnim/TrackData.h"
#include "FuzzQuiet.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/QuaternionVector.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Stream/MemStream.h"

// Taking the address of this overload makes the program refer to it, so the linker has to find its
// definition; nothing in this file calls through the pointer.
void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

using namespace VYN;
using namespace VYN::M3D;

// The order matters because one cursor is carried through it: 17.25 to 9 and 65545 to 2 step
// backwards. 65545 lies above the 16-bit range, and -0.0 equals zero but carries a sign bit.
const float SAMPLE_TIMES[] = {-5.0f, 0.0f, 0.5f, 3.0f, 17.25f, 9.0f, 1000.0f, 65545.0f, 2.0f, -0.0f};

void SampleTrack(TRACK_DATA& track, size_t bytes) {
  // Each kind of key is held to its own cost in the chunk: 100 bytes allow at most 5 rotation
  // keys, 6 translation keys or 12 markers. The counts are widened before multiplying so that a
  // large one is not lost to 32-bit overflow.
  if (static_cast<size_t>(track.GetRotationKeyCount()) * 20 > bytes ||
      static_cast<size_t>(track.GetTranslationKeyCount()) * 16 > bytes ||
      static_cast<size_t>(track.GetMarkerCount()) * 8 > bytes)
    __builtin_trap();
  TRACK_CURSOR cursor;
  int32_t last = 0;
  std::vector<int32_t> codes;
  track.ResetCursor(&cursor);
  for (float t : SAMPLE_TIMES) {
    QUATERNION q;
    VECTOR v;
    MATRIX m;
    track.GetRotationAt(t, q, &cursor);
    track.GetTranslationAt(t, v, &cursor);
    track.GetScaleAt(t, v, &cursor);
    // The same lookup must also work without a cursor.
    track.GetRotationAt(t, q, nullptr);
    track.EvaluateTransform(t, m, &cursor);
    track.CollectEvents(t, codes, cursor, last);
  }
  // Cursors that make no sense are hints only.
  cursor.rotationNext = cursor.translationPrevious = cursor.scaleCurrent = cursor.markerLower = 123456;
  // Both far too large and negative indices are planted, so a lookup that used a cursor field
  // unchecked would leave the key arrays.
  cursor.rotationPrevious = cursor.translationNext = cursor.scalePrevious = cursor.markerUpper = -9;
  QUATERNION q;
  VECTOR v;
  track.GetRotationAt(4.5f, q, &cursor);
  track.GetTranslationAt(4.5f, v, &cursor);
  track.GetScaleAt(4.5f, v, &cursor);
  track.CollectEvents(4.5f, codes, cursor, last);
}

// The parameter chunk is built here rather than taken whole from the input: 13 zeroed bytes with
// the track count at offset 4, and the first four bytes borrowed from the body if it has at least
// 13. The body is then read from its start as the track data.
void FuzzClip(const std::vector<uint8_t>& body, uint32_t tracks, int32_t version) {
  ANIM_PC clip(ANIM_PC::GetClassDescriptor(), nullptr);
  std::vector<uint8_t> parameters(13, 0);
  std::memcpy(parameters.data() + 4, &tracks, 4);
  if (body.size() >= 13) std::memcpy(parameters.data(), body.data(), 4);
  KCORE::MEM_STREAM params(parameters.data(), static_cast<int32_t>(parameters.size()));
  (version == 1 ? ANIM_PC::ReadParametersV1 : ANIM_PC::ReadParametersV2)(&params, &clip);
  std::vector<uint8_t> data = body;
  KCORE::MEM_STREAM in(data.empty() ? nullptr : data.data(), static_cast<int32_t>(data.size()));
  ANIM_PC::ReadTracksV1(&in, static_cast<KCOM::COMMUNICATOR*>(&clip));
  // A track is taken to need at least 52 bytes, with one track of slack: 100 bytes of data allow
  // 100 / 52 + 1 = 2, however many the parameters announced.
  if (clip.GetNbTracks() > data.size() / 52 + 1) __builtin_trap();
  // A track's own share of the data is not known here, so each is checked against the size of the
  // whole chunk.
  for (uint32_t i = 0; i < clip.GetTrackArraySize(); ++i) SampleTrack(*clip.GetTrack(static_cast<int32_t>(i)), data.size());
  // The index just past the last track must give null.
  if (clip.GetTrack(static_cast<int32_t>(clip.GetTrackArraySize())) != nullptr) __builtin_trap();
  QUATERNION_VECTOR pose;
  VECTOR v;
  for (float t : SAMPLE_TIMES) {
    clip.GetRootTransformAt(pose, t);
    clip.GetRootTranslationAt(v, true, t);
    clip.GetRootHeadingAt(true, t);
    clip.GetRootPitchAt(false, t);
    clip.GetRootRollAt(true, t);
  }
  // The five methods called by number share this argument block and the result buffer, whose
  // contents are not checked.
  const uint8_t arguments[5] = {7, 0, 0, 0, 1};
  float result[4];
  for (int32_t method = 16; method <= 20; ++method) clip.CallMethod(method, arguments, result);
}

void FuzzBody(const std::vector<uint8_t>& body) {
  std::vector<uint8_t> data = body;
  KCORE::MEM_STREAM in(data.empty() ? nullptr : data.data(), static_cast<int32_t>(data.size()));
  TRACK_DATA track;
  track.Read(in);
  SampleTrack(track, data.size());
}

void FuzzBlendShapes(const std::vector<uint8_t>& body) {
  BLEND_SHAPE_PC table(BLEND_SHAPE_PC::GetClassDescriptor(), nullptr);
  std::vector<uint8_t> data = body;
  KCORE::MEM_STREAM in(data.empty() ? nullptr : data.data(), static_cast<int32_t>(data.size()));
  BLEND_SHAPE_PC::ReadChunkV1(&in, static_cast<KCOM::COMMUNICATOR*>(&table));
  // Each weight kept must be backed by four bytes of the chunk.
  if (table.GetWeights().size() * 4 > data.size()) __builtin_trap();
  std::vector<float> weights(64);
  for (float t : SAMPLE_TIMES) {
    table.GetWeightsAt(t, weights.data(), 64, true);
    // The limit of 3 asks for fewer weights than the buffer of 64 can hold.
    table.GetWeightsAt(t, weights.data(), 3, false);
    // This time falls half a frame past the last index: 10 frames give 9.5, and a table without
    // frames gives -0.5.
    table.GetWeightsAt(static_cast<float>(table.GetNbFrames()) - 0.5f, weights.data(), 64, true);
  }
}

void FuzzStreamHeaders(const std::vector<uint8_t>& body, bool blendShapes) {
  std::vector<uint8_t> data = body;
  KCORE::MEM_STREAM in(data.empty() ? nullptr : data.data(), static_cast<int32_t>(data.size()));
  if (blendShapes) {
    STREAMABLE_BLEND_SHAPE_ANIM animation(STREAMABLE_BLEND_SHAPE_ANIM::GetClassDescriptor(), nullptr);
    // There is no count to check for this form; the header is read and the object destroyed.
    STREAMABLE_BLEND_SHAPE_ANIM::ReadHeaderChunk(&in, static_cast<KCOM::COMMUNICATOR*>(&animation));
    return;
  }
  STREAM_ANIMATION animation(STREAM_ANIMATION::GetClassDescriptor(), nullptr);
  STREAM_ANIMATION::ReadHeaderChunk(&in, static_cast<KCOM::COMMUNICATOR*>(&animation));
  // Each header kept must be backed by 40 bytes. The loop below runs to the track count instead,
  // so GetTrackHeader has to withstand an index beyond the headers if the two differ.
  if (static_cast<size_t>(animation.GetTrackHeaderCount()) * 40 > data.size()) __builtin_trap();
  // The wrappers build one track wrapper per rest pose, never more.
  for (int32_t i = 0; i < animation.GetNbTracks(); ++i) animation.GetTrackHeader(i);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::FUZZ::Silence();
  // Two bytes are taken before the body whichever reader runs, so the body may be empty, and the
  // readers pass a null buffer in that case.
  if (size < 2 || size > (1u << 16)) return 0;
  std::vector<uint8_t> body(data + 2, data + size);
  // A first byte of 13 gives 13 % 6 = 1, the clip reader with version 2 parameters.
  switch (data[0] % 6) {
    case 0: FuzzClip(body, data[1], 1); break;
    // A count byte of 255 becomes the largest 32-bit count, which no input of this size can back;
    // other values pass unchanged.
    case 1: FuzzClip(body, data[1] == 255 ? 0xFFFFFFFFu : data[1], 2); break;
    case 2: FuzzBody(body); break;
    case 3: FuzzBlendShapes(body); break;
    case 4: FuzzStreamHeaders(body, false); break;
    default: FuzzStreamHeaders(body, true); break;
  }
  return 0;
}
