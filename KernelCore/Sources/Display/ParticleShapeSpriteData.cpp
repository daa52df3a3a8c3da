/*
 * Edits and evaluates the colour and corner tracks of sprite particles, and converts shape data to
 * and from its stored image. Evaluation turns remaining life into an age and reads the tracks
 * there, blending colours but stepping corners. For storage, each class builds one layout whose
 * fields carry their own decode and encode functions; the sprite layout starts with the plain
 * fields and adds its own after them. Decoding builds new arrays aside and hands them over only
 * when the blocks resolve, so a rejected track leaves the live data as it was.
 */
#include "KernelCore/Sources/Display/ParticleShapeSpriteData.h"

#include <cstring>
#include <vector>

#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::KCORE {

namespace {

constexpr uint32_t kNewColourTrackValue = 0x00FFFFFFu;

}  // namespace

// Starts with one key per corner that spans the whole texture, and one colour track, so track 0
// exists from the start and nothing counts as animated until keys are added.
PARTICLE_SHAPE_SPRITE_DATA::PARTICLE_SHAPE_SPRITE_DATA() : PARTICLE_SHAPE_DATA(PARTICLE_SHAPE_SPRITE) {
  const POINT2D corners[4] = {POINT2D(0, 0), POINT2D(1, 0), POINT2D(0, 1), POINT2D(1, 1)};
  for (int32_t c = 0; c < 4; ++c) {
    m_corners[c].Resize(1);
    m_corners[c].SetKeyValue(0, corners[c]);
  }
  AddTracks(1);
}

// The range check the colour accessors share: a negative or too large number gives null. The
// pointer is const, so the setters use it only as a test and then reach the track through
// m_colours.
const KEY_TRACK<COLOR>* PARTICLE_SHAPE_SPRITE_DATA::GetTrack(int32_t track) const {
  return track >= 0 && track < GetTrackCount() ? m_colours[size_t(track)].get() : nullptr;
}

// Each new track gets one key, so it can be evaluated at once. An n of zero or less adds nothing.
void PARTICLE_SHAPE_SPRITE_DATA::AddTracks(int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    auto track = std::make_unique<KEY_TRACK<COLOR>>();
    track->Resize(1);
    track->SetKeyValue(0, COLOR(kNewColourTrackValue));
    m_colours.push_back(std::move(track));
  }
}

// Erasing destroys the track and moves the later ones down: after removing track 1 of 3, the
// former track 2 answers to number 1.
void PARTICLE_SHAPE_SPRITE_DATA::RemoveTrack(int32_t track) {
  if (GetTrack(track) != nullptr) m_colours.erase(m_colours.begin() + track);
}

int32_t PARTICLE_SHAPE_SPRITE_DATA::GetKeyCount(int32_t track) const {
  const KEY_TRACK<COLOR>* t = GetTrack(track);
  return t != nullptr ? t->GetKeyCount() : 0;
}

// A count equal to the present one returns without a Resize, and zero or less is ignored, so a
// track cannot be emptied this way.
void PARTICLE_SHAPE_SPRITE_DATA::SetKeyCount(int32_t track, int32_t n) {
  if (GetTrack(track) != nullptr && n > 0 && n != GetKeyCount(track)) m_colours[size_t(track)]->Resize(n);
}

void PARTICLE_SHAPE_SPRITE_DATA::SetKeyValue(int32_t track, int32_t key, COLOR colour) {
  if (GetTrack(track) != nullptr) m_colours[size_t(track)]->SetKeyValue(key, colour);
}

COLOR PARTICLE_SHAPE_SPRITE_DATA::GetKeyValue(int32_t track, int32_t key) const {
  const KEY_TRACK<COLOR>* t = GetTrack(track);
  return t != nullptr ? t->GetKeyValue(key) : COLOR(0u);
}

void PARTICLE_SHAPE_SPRITE_DATA::SetKeyTime(int32_t track, int32_t key, float t) {
  if (GetTrack(track) != nullptr) m_colours[size_t(track)]->SetKeyTime(key, t);
}

float PARTICLE_SHAPE_SPRITE_DATA::GetKeyTime(int32_t track, int32_t key) const {
  const KEY_TRACK<COLOR>* t = GetTrack(track);
  return t != nullptr ? t->GetKeyTime(key) : 0.0f;
}

// An unknown track or one without keys leaves out as the caller set it, so the caller needs a
// usable value there beforehand. A track can be empty after decoding a stored count of 0.
void PARTICLE_SHAPE_SPRITE_DATA::EvaluateColour(int32_t track, float remainingLife, COLOR& out) const {
  const KEY_TRACK<COLOR>* t = GetTrack(track);
  if (t == nullptr || t->GetKeyCount() == 0) return;
  const float age = GetAge(remainingLife);
  // With the first key at 0.5, an age of 0.2 takes that key's colour unblended.
  if (age <= t->GetKeyTime(0)) {
    out = t->GetKeyValue(0);
    return;
  }
  t->Evaluate(age, KEY_TRACK_LINEAR, out);
}

// The four corners are resized together because a frame is one key number used on all of them;
// corner 0 stands for the set when the count is compared.
void PARTICLE_SHAPE_SPRITE_DATA::SetCornerKeyCount(int32_t n) {
  if (n <= 0 || n == m_corners[0].GetKeyCount()) return;
  for (KEY_TRACK<POINT2D>& track : m_corners) track.Resize(n);
}

// The pairs lie one after another, so corner 2 takes uv[4] and uv[5].
void PARTICLE_SHAPE_SPRITE_DATA::SetCornerKey(int32_t key, const float uv[8]) {
  for (int32_t c = 0; c < 4; ++c) m_corners[c].SetKeyValue(key, POINT2D(uv[2 * c], uv[2 * c + 1]));
}

void PARTICLE_SHAPE_SPRITE_DATA::SetCornerKeyTime(int32_t key, float t) {
  for (KEY_TRACK<POINT2D>& track : m_corners) track.SetKeyTime(key, t);
}

void PARTICLE_SHAPE_SPRITE_DATA::EvaluateCorners(float remainingLife, POINT2D out[4]) const {
  const float age = GetAge(remainingLife);
  // Stepping holds a frame's coordinates until the next key; blending would slide the quad across
  // the texture between two frames.
  for (int32_t c = 0; c < 4; ++c) m_corners[c].Evaluate(age, KEY_TRACK_STEP, out[c]);
}

// Reads only the two opposite corners, which describe the quad fully when its texture area is an
// upright rectangle. Corners 1 and 2 have no say here.
void PARTICLE_SHAPE_SPRITE_DATA::EvaluateCorners(float remainingLife, POINT2D& topLeft,
                                                 POINT2D& bottomRight) const {
  const float age = GetAge(remainingLife);
  m_corners[0].Evaluate(age, KEY_TRACK_STEP, topLeft);
  m_corners[3].Evaluate(age, KEY_TRACK_STEP, bottomRight);
}

bool PARTICLE_SHAPE_SPRITE_DATA::AreCornersAnimated() const {
  for (const KEY_TRACK<POINT2D>& track : m_corners)
    if (track.GetKeyCount() > 1) return true;
  return false;
}

}  // namespace VYN::KCORE

// ---------------------------------------------------------------- stored images
//
// Plain values, key tracks held as {count, relocated values, relocated
// times}, and the sprite data's list of colour tracks, a vector of
// relocated slots each pointing at a track's 12 bytes. A track whose count
// or arrays do not fit the data is dropped (logged) and keeps what it had.

namespace VYN::KCORE {

namespace {

// No stored track holds more keys than this, whatever its count says.
constexpr int32_t MAX_STORED_KEYS = 1 << 16;
// Nor a sprite more colour tracks.
constexpr uint32_t MAX_STORED_TRACKS = 1 << 12;

// Copied bytewise because a stored address need not be aligned for a 32-bit read.
uint32_t ShapeWord(const uint8_t* at) {
  uint32_t word = 0;
  std::memcpy(&word, at, 4);
  return word;
}

// The stored form of one key value and its slot size.
void PutKeyValue(uint8_t* at, const POINT2D& p) {
  const float f[2] = {p.x, p.y};
  std::memcpy(at, f, 8);
}
// The fourth float fills the 16-byte slot with a fixed zero; the reader below takes only the first
// 12 bytes.
void PutKeyValue(uint8_t* at, const VECTOR& v) {
  const float f[4] = {v.x, v.y, v.z, 0.0f};
  std::memcpy(at, f, 16);
}
void PutKeyValue(uint8_t* at, const COLOR& c) { std::memcpy(at, &c.value, 4); }
void GetKeyValue(const uint8_t* at, POINT2D& p) {
  float f[2];
  std::memcpy(f, at, 8);
  p = POINT2D(f[0], f[1]);
}
void GetKeyValue(const uint8_t* at, VECTOR& v) {
  float f[3];
  std::memcpy(f, at, 12);
  v = VECTOR(f[0], f[1], f[2]);
}
void GetKeyValue(const uint8_t* at, COLOR& c) {
  uint32_t packed = 0;
  std::memcpy(&packed, at, 4);
  c = COLOR(packed);
}
// The encoder and decoder both step through the values by this size, so it has to cover what
// PutKeyValue writes for the type: 8 bytes for a POINT2D, 16 for a VECTOR, 4 for a COLOR.
template <typename T>
constexpr uint32_t KeySlot() {
  if constexpr (sizeof(T) == 16) return 16;
  return sizeof(T);
}

// A pointer field with neither decoder nor encoder: it marks the word as a relocated slot, while
// the track's own field does the reading and writing.
IMAGE_FIELD ShapeSlot(uint32_t offset) { return IMAGE_FIELD{offset, 4, IMAGE_FIELD_KIND::POINTER, nullptr, nullptr}; }

}  // namespace

// Holds the image code for both shape classes, which name it a friend so that it can reach their
// private tracks and values.
struct PARTICLE_SHAPE_IMAGE {
  // The 12 bytes of a track at `at`; false (the track unchanged, logged)
  // when they do not fit the data.
  template <typename T>
  static bool DecodeTrack(KEY_TRACK<T>& track, const uint8_t* at, IMAGE_DECODE_CONTEXT* context) {
    int32_t count = 0;
    std::memcpy(&count, at, 4);
    // An empty track is valid and needs no arrays, so its two address words are not looked at.
    if (count == 0) return track.Assign({}, {});
    const uint32_t slot = KeySlot<T>();
    const uint8_t* values = nullptr;
    const uint8_t* times = nullptr;
    // The count is bounded before it is multiplied: at most 65536 keys of 16 bytes make 1048576,
    // far from overflowing 32 bits. The sign test comes first because a negative count would turn
    // huge in the cast.
    if (count > 0 && count <= MAX_STORED_KEYS && context != nullptr && ShapeWord(at + 4) != 0 &&
        ShapeWord(at + 8) != 0) {
      values = context->ResolveBlock(ShapeWord(at + 4), uint32_t(count) * slot);
      times = context->ResolveBlock(ShapeWord(at + 8), uint32_t(count) * 4);
    }
    // Both arrays are required; if one resolves and the other does not, the track is still
    // refused, since each value needs its time.
    if (values == nullptr || times == nullptr) {
      LogWarning("PARTICLE_SHAPE_DATA: a stored key track of %d keys does not fit the data; it is dropped", count);
      return false;
    }
    // The keys are gathered in local arrays, so values and times reach the track together in a
    // single Assign.
    std::vector<T> v(static_cast<size_t>(count));
    std::vector<float> t(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
      GetKeyValue(values + size_t(i) * slot, v[size_t(i)]);
      std::memcpy(&t[size_t(i)], times + size_t(i) * 4, 4);
    }
    return track.Assign(std::move(v), std::move(t));
  }

  template <typename T>
  static void EncodeTrack(const KEY_TRACK<T>& track, uint8_t* at, IMAGE_ENCODE_CONTEXT* context) {
    const int32_t count = track.GetKeyCount();
    // Count, values address, times address. An empty track, or a call without a context, leaves
    // both addresses 0.
    uint32_t words[3] = {uint32_t(count), 0, 0};
    if (count > 0 && context != nullptr) {
      const uint32_t slot = KeySlot<T>();
      // The buffer starts zeroed, so the stored bytes do not depend on leftover memory.
      std::vector<uint8_t> values(size_t(count) * slot, 0);
      for (int32_t i = 0; i < count; ++i) PutKeyValue(values.data() + size_t(i) * slot, track.GetValues()[size_t(i)]);
      uint32_t end = 0;
      context->EncodeBlock(values.data(), uint32_t(values.size()), words[1], end);
      context->EncodeBlock(track.GetTimes().data(), uint32_t(count) * 4, words[2], end);
    }
    std::memcpy(at, words, 12);
  }

  // A track at offset: its count (decoding and encoding all 12 bytes) and
  // its two relocated slots.
  template <typename OWNER, typename T, KEY_TRACK<T> OWNER::*Member>
  static void AddTrack(IMAGE_LAYOUT& layout, uint32_t offset) {
    // The slots first: a field without an encoder is written as zeros,
    // which must come before the track's own encoder writes them.
    layout.AddField(ShapeSlot(offset + 4));
    layout.AddField(ShapeSlot(offset + 8));
    // The field is declared as 4 bytes because the two slots above already cover the other 8. The
    // result of DecodeTrack is dropped here, so one refused track does not stop the remaining
    // fields.
    layout.AddField(IMAGE_FIELD{offset, 4, IMAGE_FIELD_KIND::VALUE,
                                [](void* live, const uint8_t* source, uint32_t, IMAGE_DECODE_CONTEXT* context) {
                                  DecodeTrack(static_cast<OWNER*>(live)->*Member, source, context);
                                },
                                [](const void* live, uint8_t* destination, uint32_t, IMAGE_ENCODE_CONTEXT* context) {
                                  EncodeTrack(static_cast<const OWNER*>(live)->*Member, destination, context);
                                }});
  }

  // An element of the m_corners array cannot be named by a pointer to member as AddTrack needs, so
  // the corner is a template argument, which lambdas without captures can use. The slots go first
  // for the reason given in AddTrack.
  template <int C>
  static void AddCornerTrack(IMAGE_LAYOUT& layout, uint32_t offset) {
    layout.AddField(ShapeSlot(offset + 4));
    layout.AddField(ShapeSlot(offset + 8));
    layout.AddField(IMAGE_FIELD{
        offset, 4, IMAGE_FIELD_KIND::VALUE,
        [](void* live, const uint8_t* source, uint32_t, IMAGE_DECODE_CONTEXT* context) {
          DecodeTrack(static_cast<PARTICLE_SHAPE_SPRITE_DATA*>(live)->m_corners[C], source, context);
        },
        [](const void* live, uint8_t* destination, uint32_t, IMAGE_ENCODE_CONTEXT* context) {
          EncodeTrack(static_cast<const PARTICLE_SHAPE_SPRITE_DATA*>(live)->m_corners[C], destination, context);
        }});
  }

  // The first two words are the begin and end of a run of 4-byte slots. Both 0 means no tracks,
  // which clears the list; a run that fails the checks keeps the present one.
  static void DecodeColourTracks(PARTICLE_SHAPE_SPRITE_DATA& data, const uint8_t* source,
                                 IMAGE_DECODE_CONTEXT* context) {
    const uint32_t begin = ShapeWord(source), end = ShapeWord(source + 4);
    if (begin == 0 && end == 0) {
      data.m_colours.clear();
      return;
    }
    const uint8_t* slots = nullptr;
    // The order test guards the subtraction against wrapping. A begin of 0x100 and an end of 0x10C
    // pass with 12 bytes, which is 3 tracks; an end of 0x10A fails the multiple of 4.
    if (context != nullptr && begin != 0 && end >= begin && (end - begin) % 4 == 0 &&
        (end - begin) / 4 <= MAX_STORED_TRACKS)
      slots = context->ResolveBlock(begin, end - begin);
    if (slots == nullptr) {
      LogWarning("PARTICLE_SHAPE_SPRITE_DATA: the stored colour tracks {0x%08X, 0x%08X} do not fit the data", begin,
                 end);
      return;
    }
    const uint32_t count = (end - begin) / 4;
    // Collected aside because a bad track returns from the middle of the loop: the live list is
    // then replaced whole or not at all.
    std::vector<std::unique_ptr<KEY_TRACK<COLOR>>> tracks;
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t stored = ShapeWord(slots + 4 * i);
      // The context needs no null test here, since slots could only be resolved through it.
      const uint8_t* header = stored != 0 ? context->ResolveBlock(stored, 12) : nullptr;
      auto track = std::make_unique<KEY_TRACK<COLOR>>();
      if (header == nullptr || !DecodeTrack(*track, header, context)) {
        LogWarning("PARTICLE_SHAPE_SPRITE_DATA: stored colour track %u does not fit the data", i);
        return;
      }
      tracks.push_back(std::move(track));
    }
    data.m_colours = std::move(tracks);
  }

  // Writes each track's arrays, then its 12-byte header, then the run of slots pointing at the
  // headers; each stage needs the addresses the previous one produced.
  static void EncodeColourTracks(const PARTICLE_SHAPE_SPRITE_DATA& data, uint8_t* destination,
                                 IMAGE_ENCODE_CONTEXT* context) {
    uint32_t words[3] = {0, 0, 0};
    if (!data.m_colours.empty() && context != nullptr) {
      std::vector<uint32_t> headers;
      for (const auto& track : data.m_colours) {
        uint8_t header[12];
        EncodeTrack(*track, header, context);
        // EncodeTrack has put the two array addresses inside the header. They are lifted out and
        // the bytes zeroed, so that the addresses are handed over as slots at offsets 4 and 8 and
        // not as plain data.
        const uint32_t offsets[2] = {4, 8};
        const uint32_t slots[2] = {ShapeWord(header + 4), ShapeWord(header + 8)};
        std::memset(header + 4, 0, 8);
        uint32_t first = 0, end = 0;
        context->EncodeBlockWithSlots(header, 12, offsets, slots, 2, first, end);
        headers.push_back(first);
      }
      context->EncodeSlotRange(headers.data(), uint32_t(headers.size()), words[0], words[1]);
      // The third word repeats the end; decoding reads only the first two.
      words[2] = words[1];
    }
    std::memcpy(destination, words, 12);
  }

  // The part both layouts share. The size track's 12 bytes at 24 end at 36, which is the whole
  // plain image and the point where the sprite's own part begins.
  static void AddPlainFields(IMAGE_LAYOUT& layout) {
    using FIELDS = IMAGE_FIELDS<PARTICLE_SHAPE_DATA>;
    layout.AddField(FIELDS::VTable(0));
    // The kind is the live class's own (the owner made the data of its
    // kind): written, never taken from an image.
    layout.AddField(IMAGE_FIELD{4, 4, IMAGE_FIELD_KIND::VALUE,
                                [](void*, const uint8_t*, uint32_t, IMAGE_DECODE_CONTEXT*) {},
                                [](const void* live, uint8_t* destination, uint32_t, IMAGE_ENCODE_CONTEXT*) {
                                  const int32_t kind = static_cast<const PARTICLE_SHAPE_DATA*>(live)->m_shapeKind;
                                  std::memcpy(destination, &kind, 4);
                                }});
    layout.AddField(FIELDS::Bool<&PARTICLE_SHAPE_DATA::m_hasLifeSpan>(8));
    layout.AddField(FIELDS::Value<&PARTICLE_SHAPE_DATA::m_lifeSpan>(12));
    layout.AddField(FIELDS::Value<&PARTICLE_SHAPE_DATA::m_mass>(16));
    layout.AddField(FIELDS::Value<&PARTICLE_SHAPE_DATA::m_momentOfInertia>(20));
    AddTrack<PARTICLE_SHAPE_DATA, VECTOR, &PARTICLE_SHAPE_DATA::m_size>(layout, 24);
  }
};

// The layout is built on the first call and kept, so the returned reference stays valid for later
// callers.
const IMAGE_LAYOUT& PARTICLE_SHAPE_DATA::GetImageLayout() {
  static const IMAGE_LAYOUT s_layout = [] {
    IMAGE_LAYOUT layout(PARTICLE_SHAPE_PLAIN, IMAGE_SIZE, "PARTICLE_SHAPE_DATA");
    PARTICLE_SHAPE_IMAGE::AddPlainFields(layout);
    return layout;
  }();
  return s_layout;
}

const IMAGE_LAYOUT& PARTICLE_SHAPE_SPRITE_DATA::GetImageLayout() {
  static const IMAGE_LAYOUT s_layout = [] {
    IMAGE_LAYOUT layout(PARTICLE_SHAPE_SPRITE, IMAGE_SIZE, "PARTICLE_SHAPE_SPRITE_DATA");
    PARTICLE_SHAPE_IMAGE::AddPlainFields(layout);
    // The key is a shader of this run: stored as 0, set again when the
    // shape binds its material.
    PARTICLE_SHAPE_IMAGE::AddCornerTrack<0>(layout, 40);
    // Each track takes 12 bytes, so the corners follow without gaps, and the last one, at 76, ends
    // at 88 where the colour tracks begin.
    PARTICLE_SHAPE_IMAGE::AddCornerTrack<1>(layout, 52);
    PARTICLE_SHAPE_IMAGE::AddCornerTrack<2>(layout, 64);
    PARTICLE_SHAPE_IMAGE::AddCornerTrack<3>(layout, 76);
    layout.AddField(IMAGE_FIELD{88, 12, IMAGE_FIELD_KIND::VECTOR,
                                [](void* live, const uint8_t* source, uint32_t, IMAGE_DECODE_CONTEXT* context) {
                                  PARTICLE_SHAPE_IMAGE::DecodeColourTracks(
                                      *static_cast<PARTICLE_SHAPE_SPRITE_DATA*>(live), source, context);
                                },
                                [](const void* live, uint8_t* destination, uint32_t, IMAGE_ENCODE_CONTEXT* context) {
                                  PARTICLE_SHAPE_IMAGE::EncodeColourTracks(
                                      *static_cast<const PARTICLE_SHAPE_SPRITE_DATA*>(live), destination, context);
                                }});
    using FIELDS = IMAGE_FIELDS<PARTICLE_SHAPE_SPRITE_DATA>;
    layout.AddField(FIELDS::Value<&PARTICLE_SHAPE_SPRITE_DATA::m_option>(100));
    layout.AddField(FIELDS::Bool<&PARTICLE_SHAPE_SPRITE_DATA::m_oriented>(104));
    // Only 12 bytes of each axis are stored though the two stand 16 apart, so bytes 124 to 127
    // belong to neither.
    layout.AddField(FIELDS::Value<&PARTICLE_SHAPE_SPRITE_DATA::m_right>(112, 12));
    layout.AddField(FIELDS::Value<&PARTICLE_SHAPE_SPRITE_DATA::m_up>(128, 12));
    return layout;
  }();
  return s_layout;
}

}  // namespace VYN::KCORE
