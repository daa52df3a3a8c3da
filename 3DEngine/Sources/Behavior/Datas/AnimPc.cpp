/*
 * Loads a keyframe clip, samples its root track and offers the results to scripts. The parameters
 * have to be read before the tracks, from chunks and from a stored image alike, because the track
 * count they bring tells the track reader how many records to expect. Loaded tracks go in through
 * SetTracks, which makes the count equal to the array's size again. The root queries sample track
 * 0 with a local cursor and add the base pose where asked; CallMethod turns a script's argument
 * block into those queries.
 */
#include "3DEngine/Sources/Behavior/Datas/AnimPc.h"

#include <cstring>
#include <new>

#include "3DEngine/Sources/Behavior/TrackAnim/TrackData.h"
#include "KernelCom/Sources/ComplexType/ComplexTypes.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/QuaternionVector.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"

namespace VYN::M3D {

namespace {

void InitAnimPcClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_animPcDescriptor(VYN_STRING(""), ANIM_PC::CLASS_ID, nullptr,
                                                 static_cast<int32_t>(sizeof(ANIM_PC)), &InitAnimPcClass,
                                                 VYN_STRING(""));

const KCORE::REGISTERED_IMAGE_LAYOUT s_animPcImage(KCORE::IMAGE_FAMILY_CLASS, ANIM_PC::CLASS_ID, ANIM_PC::IMAGE_SIZE,
                                                   "ANIM_PC", &ANIM_PC::BuildImageLayout);

// Builds the clip by placement new in storage the caller supplies, which is why the descriptor is
// given sizeof(ANIM_PC). DestructAnimPc correspondingly runs the destructor only and does not
// release that storage.
int32_t ConstructAnimPc(void* self, void*, void* arguments) {
  new (self) ANIM_PC(&s_animPcDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructAnimPc(void* self, void*, void*) {
  static_cast<ANIM_PC*>(static_cast<KCOM::COMMUNICATOR*>(self))->~ANIM_PC();
  return 0;
}

ANIM_PC* AnimPcOf(void* instance) { return dynamic_cast<ANIM_PC*>(static_cast<KCOM::COMMUNICATOR*>(instance)); }

// One instantiation per method number, so that a plain function pointer can carry the number to
// CallMethod. A null reference or an object of another class also returns 0, and the result
// storage is then left untouched.
template <int32_t N>
int32_t AnimPcMethod(void* self, void* result, void* arguments) {
  auto* reference = static_cast<COM_INSTANCE*>(self);
  if (reference == nullptr || reference->IsNull()) return 0;
  const auto* clip = dynamic_cast<const ANIM_PC*>(reference->GetCommunicator(0));
  if (clip != nullptr) clip->CallMethod(N, arguments, result);
  return 0;
}

void InitAnimPcClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructAnimPc, &DestructAnimPc);
  KSERV::AddScriptMethod(descriptor, ANIM_PC::METHOD_GET_NB_FRAMES, &AnimPcMethod<ANIM_PC::METHOD_GET_NB_FRAMES>);
  KSERV::AddScriptMethod(descriptor, ANIM_PC::METHOD_GET_ROOT_TRANSLATION,
                         &AnimPcMethod<ANIM_PC::METHOD_GET_ROOT_TRANSLATION>, GetVectorType());
  KSERV::AddScriptMethod(descriptor, ANIM_PC::METHOD_GET_ROOT_HEADING, &AnimPcMethod<ANIM_PC::METHOD_GET_ROOT_HEADING>);
  KSERV::AddScriptMethod(descriptor, ANIM_PC::METHOD_GET_ROOT_PITCH, &AnimPcMethod<ANIM_PC::METHOD_GET_ROOT_PITCH>);
  KSERV::AddScriptMethod(descriptor, ANIM_PC::METHOD_GET_ROOT_ROLL, &AnimPcMethod<ANIM_PC::METHOD_GET_ROOT_ROLL>);
  // Both versions end in ReadParameters; the version only decides whether a name follows the
  // numbers.
  descriptor->AddChunkReader("ANIMPARM", 1, &ANIM_PC::ReadParametersV1);
  descriptor->AddChunkReader("ANIMPARM", 2, &ANIM_PC::ReadParametersV2);
  descriptor->AddChunkReader("TRACKDAT", 1, &ANIM_PC::ReadTracksV1);
}

}  // namespace

KCOM::COMMUNICATOR_DESCRIPTOR* ANIM_PC::GetClassDescriptor() { return &s_animPcDescriptor; }

ANIM_PC::ANIM_PC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : COMMUNICATOR(descriptor, handle), m_name("Unknown") {}

ANIM_PC::~ANIM_PC() = default;

uint32_t ANIM_PC::GetTrackArraySize() const { return m_tracks ? static_cast<uint32_t>(m_tracks->size()) : 0u; }

TRACK_DATA* ANIM_PC::GetTrack(int32_t i) const {
  if (!m_tracks || i < 0 || static_cast<size_t>(i) >= m_tracks->size()) return nullptr;
  return &(*m_tracks)[static_cast<size_t>(i)];
}

// The count is taken before the move empties the argument. A new array is made instead of
// refilling the old one, so another clip sharing the old array keeps its tracks.
void ANIM_PC::SetTracks(std::vector<TRACK_DATA> tracks) {
  m_trackCount = static_cast<uint32_t>(tracks.size());
  m_tracks = std::make_shared<std::vector<TRACK_DATA>>(std::move(tracks));
}

// ---- root ----

QUATERNION_VECTOR& ANIM_PC::GetRootTransformAt(QUATERNION_VECTOR& out, float t) const {
  out.SetIdentity();
  const TRACK_DATA* root = GetTrack(0);
  if (root == nullptr) return out;
  out.q = root->GetBaseRotation();
  out.t = root->GetBaseTranslation();
  // A negative time stops at the base pose here, whereas the translation and angle queries below
  // take it as the end of the clip.
  if (t < 0.0f) return out;
  TRACK_CURSOR cursor;
  QUATERNION_VECTOR sampled;
  root->GetRotationAt(t, sampled.q, &cursor);
  root->GetTranslationAt(t, sampled.t, &cursor);
  // The base is copied because out receives the composition; composing straight from out could
  // read parts already overwritten.
  const QUATERNION_VECTOR base = out;
  base.Compose(out, sampled);
  return out;
}

VECTOR& ANIM_PC::GetRootTranslationAt(VECTOR& out, bool throughBase, float t) const {
  out.Set(0.0f, 0.0f, 0.0f);
  const TRACK_DATA* root = GetTrack(0);
  if (root == nullptr) return out;
  // For a clip of 40 frames, t = -1 samples at 40.0.
  if (t < 0.0f) t = static_cast<float>(m_frameCount);
  TRACK_CURSOR cursor;
  VECTOR sampled;
  root->GetTranslationAt(t, sampled, &cursor);
  if (!throughBase) {
    out = sampled;
    return out;
  }
  // The sample is rotated before the base translation is added, so that translation is not itself
  // rotated. With an identity base rotation, base translation (1, 0, 0) and sample (0, 0, 2), the
  // result is (1, 0, 2).
  root->GetBaseRotation().TransformVector(out, sampled);
  out += root->GetBaseTranslation();
  return out;
}

// Common path of the three angle queries: sample the root rotation, put the base rotation in front
// when asked, split the matrix into parts and take the angle of the chosen one. What remains after
// heading and pitch serves as roll.
float ANIM_PC::GetRootAngleAt(ROOT_ANGLE which, bool throughBase, float t) const {
  const TRACK_DATA* root = GetTrack(0);
  if (root == nullptr) return 0.0f;
  if (t < 0.0f) t = static_cast<float>(m_frameCount);
  TRACK_CURSOR cursor;
  QUATERNION rotation;
  root->GetRotationAt(t, rotation, &cursor);
  if (throughBase) rotation.SetMul(root->GetBaseRotation(), rotation);
  // Packed keys are unit only to their 16-bit steps: the split below assumes
  // a pure rotation.
  rotation.Normalize();
  MATRIX matrix = MATRIX::IDENTITY;
  matrix.SetRotation(rotation);
  QUATERNION pitch, heading, rest;
  matrix.DecomposeHeadingPitchRoll(pitch, heading, rest);
  const QUATERNION& part = which == ROOT_ANGLE::HEADING ? heading : which == ROOT_ANGLE::PITCH ? pitch : rest;
  VECTOR axis;
  float angle = 0.0f;
  part.GetAxisAngle(axis, angle);
  return angle;
}

float ANIM_PC::GetRootHeadingAt(bool throughBase, float t) const {
  return GetRootAngleAt(ROOT_ANGLE::HEADING, throughBase, t);
}
float ANIM_PC::GetRootPitchAt(bool throughBase, float t) const {
  return GetRootAngleAt(ROOT_ANGLE::PITCH, throughBase, t);
}
float ANIM_PC::GetRootRollAt(bool throughBase, float t) const {
  return GetRootAngleAt(ROOT_ANGLE::ROLL, throughBase, t);
}

QUATERNION& ANIM_PC::GetRootBaseRotation(QUATERNION& out) const {
  out.SetIdentity();
  if (const TRACK_DATA* root = GetTrack(0)) out = root->GetBaseRotation();
  return out;
}

VECTOR& ANIM_PC::GetRootBaseTranslation(VECTOR& out) const {
  if (const TRACK_DATA* root = GetTrack(0)) out = root->GetBaseTranslation();
  return out;
}

void ANIM_PC::CallMethod(int32_t number, const void* arguments, void* result) const {
  KSERV::ARGUMENT_READER reader(arguments);
  // Answered before the argument block is read, because this method uses neither a frame nor a
  // bool.
  if (number == METHOD_GET_NB_FRAMES) {
    KSERV::StoreResult<int32_t>(result, static_cast<int32_t>(m_frameCount));
    return;
  }
  // The reader advances through the block, so these two reads must stay in this order: frame
  // first, then the bool.
  const auto frame = static_cast<float>(reader.Int());
  const bool throughBase = reader.Bool();
  // The queries answer radians and scripts receive degrees: 1.5707963 becomes 90.
  constexpr float DEGREES = 180.0f / 3.1415927f;
  switch (number) {
    case METHOD_GET_ROOT_TRANSLATION: {
      VECTOR v;
      GetRootTranslationAt(v, throughBase, frame);
      KSERV::StoreVectorResult(result, v);
      break;
    }
    case METHOD_GET_ROOT_HEADING:
      KSERV::StoreResult<float>(result, GetRootHeadingAt(false, frame) * DEGREES);
      break;
    case METHOD_GET_ROOT_PITCH:
      KSERV::StoreResult<float>(result, GetRootPitchAt(false, frame) * DEGREES);
      break;
    case METHOD_GET_ROOT_ROLL:
      KSERV::StoreResult<float>(result, GetRootRollAt(false, frame) * DEGREES);
      break;
    // An unknown number writes nothing to the result.
    default:
      break;
  }
}

// ---- chunks ----

void ANIM_PC::ReadParameters(KCORE::IO_STREAM& stream, int32_t version) {
  // Two counts of 4 bytes, a flag of 1 and a rate of 4 make 13. Testing for all of them before the
  // first read means a short chunk changes no member.
  if (stream.GetSize() - stream.GetPos() < 13) {
    LogWarning("ANIM_PC %d : \"ANIMPARM\" chunk cut short; the clip keeps its parameters", LogId());
    return;
  }
  uint32_t frames = 0;
  uint32_t tracks = 0;
  uint8_t flag = 0;
  float rate = 30.0f;
  stream.GetUInt(frames);
  stream.GetUInt(tracks);
  stream.GetUChar(flag);
  stream.GetFloat(rate);
  m_frameCount = frames;
  // Only an announced count until the tracks arrive: ReadTracksV1 uses it as its target, and
  // SetTracks then replaces it with the number really read.
  m_trackCount = tracks;
  // Only the byte 1 sets the flag; 2, for instance, is stored as 0.
  m_flag = flag == 1 ? 1 : 0;
  m_frameRate = rate;
  if (version >= 2) {
    VYN_STRING name;
    // Read into a local so that a failed read leaves m_name alone; the numbers stored above stay
    // in force either way.
    if (name.Read(stream)) {
      m_name = name;
    } else {
      LogWarning("ANIM_PC %d : the name of \"ANIMPARM\" is cut short; the clip keeps its name", LogId());
    }
  }
}

void ANIM_PC::ReadParametersV1(KCORE::IO_STREAM* stream, void* instance) {
  ANIM_PC* clip = AnimPcOf(instance);
  if (stream != nullptr && clip != nullptr) clip->ReadParameters(*stream, 1);
}

void ANIM_PC::ReadParametersV2(KCORE::IO_STREAM* stream, void* instance) {
  ANIM_PC* clip = AnimPcOf(instance);
  if (stream != nullptr && clip != nullptr) clip->ReadParameters(*stream, 2);
}

void ANIM_PC::ReadTracksV1(KCORE::IO_STREAM* stream, void* instance) {
  ANIM_PC* clip = AnimPcOf(instance);
  if (stream == nullptr || clip == nullptr) return;
  // The smallest body is six counts and the base pose (52 bytes): a count
  // beyond what the chunk could hold is cut to it before anything is made.
  const int64_t room = (static_cast<int64_t>(stream->GetSize()) - stream->GetPos()) / 52;
  const uint32_t wanted = clip->m_trackCount;
  // With 10 tracks announced and 300 bytes left, room is 300 / 52 = 5, so five records are made,
  // and the warning below still compares with the announced 10.
  std::vector<TRACK_DATA> tracks(static_cast<size_t>(std::min<int64_t>(wanted, room)));
  size_t read = 0;
  while (read < tracks.size() && tracks[read].Read(*stream)) ++read;
  if (read < wanted) {
    LogWarning("ANIM_PC %d : \"TRACKDAT\" holds %zu of its %u tracks; the clip keeps those", clip->LogId(),
               read, wanted);
  }
  // Drops the record whose read failed as well as those never reached, so only whole tracks go
  // into the clip.
  tracks.resize(read);
  // A second "TRACKDAT" replaces the first.
  clip->SetTracks(std::move(tracks));
}

// Must keep the field order of ReadParameters. The count written here has to agree with the number
// of bodies WriteTracks puts out, or the pair cannot be read back whole.
void ANIM_PC::WriteParameters(KCORE::IO_STREAM& stream, int32_t version) const {
  stream.PutUInt(m_frameCount);
  stream.PutUInt(m_trackCount);
  stream.PutUChar(m_flag);
  stream.PutFloat(m_frameRate);
  if (version >= 2) m_name.Write(stream);
}

void ANIM_PC::WriteTracks(KCORE::IO_STREAM& stream) const {
  if (!m_tracks) return;
  for (const TRACK_DATA& track : *m_tracks) track.Write(stream);
}

// ---- stored image ----

void ANIM_PC::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<ANIM_PC>;
  layout.AddField(FIELDS::VTable(0));
  layout.AddField(FIELDS::String<&ANIM_PC::m_name>(NAME_OFFSET));
  layout.AddField(FIELDS::Value<&ANIM_PC::m_frameCount>(FRAME_COUNT_OFFSET));
  // The count first: the track array's field reads it.
  // Written as the number of records the track block holds.
  layout.AddField(KCORE::IMAGE_FIELD{
      TRACK_COUNT_OFFSET, 4, KCORE::IMAGE_FIELD_KIND::VALUE,
      [](void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT*) {
        std::memcpy(&static_cast<ANIM_PC*>(live)->m_trackCount, source, 4);
      },
      [](const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT*) {
        const auto* clip = static_cast<const ANIM_PC*>(live);
        // After SetNbTracks(5) on a clip that holds 3 tracks, 3 is written; the stored count
        // serves only when there is no array.
        const uint32_t count = clip->m_tracks ? clip->GetTrackArraySize() : clip->m_trackCount;
        std::memcpy(destination, &count, 4);
      }});
  layout.AddField(KCORE::IMAGE_FIELD{TRACKS_OFFSET, 4, KCORE::IMAGE_FIELD_KIND::POINTER, &ANIM_PC::DecodeTracks,
                                     &ANIM_PC::EncodeTracks});
  layout.AddField(FIELDS::Value<&ANIM_PC::m_frameRate>(FRAME_RATE_OFFSET));
  layout.AddField(FIELDS::Value<&ANIM_PC::m_flag>(FLAG_OFFSET));
  layout.AddField(FIELDS::String<&ANIM_PC::m_secondText>(SECOND_TEXT_OFFSET));
}

// Relies on m_trackCount having been decoded already. The paths that end without tracks reset that
// count to 0, so it does not promise records the clip lacks.
void ANIM_PC::DecodeTracks(void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT* context) {
  auto* clip = static_cast<ANIM_PC*>(live);
  clip->m_tracks.reset();
  uint32_t stored = 0;
  std::memcpy(&stored, source, 4);
  const uint32_t count = clip->m_trackCount;
  if (stored == 0 || count == 0 || context == nullptr) {
    clip->m_trackCount = 0;
    return;
  }
  // Multiplied in 64 bits: in 32 bits a huge count could wrap to a small size, resolve as a valid
  // block and then be read far past its end.
  const uint64_t bytes = static_cast<uint64_t>(count) * TRACK_DATA::IMAGE_SIZE;
  const uint8_t* block = bytes <= UINT32_MAX ? context->ResolveBlock(stored, static_cast<uint32_t>(bytes)) : nullptr;
  if (block == nullptr) {
    LogWarning("ANIM_PC : the stored track array (%u tracks) lies outside its image; the clip has no tracks", count);
    clip->m_trackCount = 0;
    return;
  }
  std::vector<TRACK_DATA> tracks(count);
  for (uint32_t i = 0; i < count; ++i) {
    if (!tracks[i].DecodeImage(block + size_t(i) * TRACK_DATA::IMAGE_SIZE, context)) {
      // Keeps the tracks before the failing one: a failure at i = 3 leaves tracks 0 to 2, and
      // SetTracks lowers the count to 3.
      tracks.resize(i);
      break;
    }
  }
  clip->SetTracks(std::move(tracks));
}

// Gathers all track records in one buffer, notes where their pointers lie, and hands both to the
// context as one block. Without tracks or a context, first stays 0, which DecodeTracks takes as no
// array.
void ANIM_PC::EncodeTracks(const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT* context) {
  const auto* clip = static_cast<const ANIM_PC*>(live);
  uint32_t first = 0;
  if (clip->m_tracks && !clip->m_tracks->empty() && context != nullptr) {
    const size_t count = clip->m_tracks->size();
    // Zero-filled, so record bytes that EncodeImage does not write have a fixed value.
    std::vector<uint8_t> records(count * TRACK_DATA::IMAGE_SIZE, 0);
    std::vector<uint32_t> offsets;
    std::vector<uint32_t> slots;
    for (size_t i = 0; i < count; ++i) {
      const size_t before = offsets.size();
      (*clip->m_tracks)[i].EncodeImage(records.data() + i * TRACK_DATA::IMAGE_SIZE, offsets, slots, context);
      // Each track adds offsets relative to its own record, while the block needs them relative to
      // its start. Only the entries this track added, from before onwards, are shifted; shifting
      // earlier ones again would misplace them. An offset of 8 in record 2 becomes 2 * IMAGE_SIZE
      // + 8.
      for (size_t k = before; k < offsets.size(); ++k) offsets[k] += static_cast<uint32_t>(i * TRACK_DATA::IMAGE_SIZE);
    }
    uint32_t end = 0;
    context->EncodeBlockWithSlots(records.data(), static_cast<uint32_t>(records.size()), offsets.data(),
                                  slots.data(), static_cast<uint32_t>(offsets.size()), first, end);
  }
  std::memcpy(destination, &first, 4);
}

}  // namespace VYN::M3D
