/*
 * Keeps a motion kit's table of animations, each record with an attitude code, a heading sector
 * and its blend windows into other records, and fills it by one of two routes. ReadChunk parses a
 * "MOT_KIT" chunk into plain structs, checks them, and only then replaces the live records and
 * creates their ANIM objects. The image layouts instead map the members to fixed offsets, and
 * InstanciateReferences resolves the packed animation references. A record is known by its
 * position in the list: blender infos name their source and target by index, and the lookups take
 * that same index.
 */
#include "GameLayer/Sources/Motion/MotionKitData.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "3DEngine/Sources/Behavior/Datas/AnimPc.h"
#include "3DEngine/Sources/Behavior/Datas/StreamedAnimation/StreamAnimation.h"
#include "GameLayer/Sources/Motion/Anim.h"
#include "GameLayer/Sources/Motion/MotionBlendImage.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::SINT {

namespace {

// Declared ahead because the descriptor below needs its address while its body names the
// descriptor.
void InitMotionKitDataClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR s_motionKitDataDescriptor(
    VYN_STRING(""), MOTION_KIT_DATA::CLASS_ID, nullptr, static_cast<int32_t>(sizeof(MOTION_KIT_DATA)),
    &InitMotionKitDataClass, VYN_STRING(""), KCOM::GetCommunicatorContainerDescriptor());

const KCORE::REGISTERED_IMAGE_LAYOUT s_motionKitDataImage(KCORE::IMAGE_FAMILY_CLASS, MOTION_KIT_DATA::CLASS_ID,
                                                          MOTION_KIT_DATA::IMAGE_SIZE, "MOTION_KIT_DATA",
                                                          &MOTION_KIT_DATA::BuildImageLayout);

void InitMotionKitDataClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<MOTION_KIT_DATA, &s_motionKitDataDescriptor>(descriptor);
  // Readers are registered for chunk versions 1 and 2; ReadChunk gets the version and treats only
  // the trailing speed scale differently.
  KCOM::CLASS_REGISTRATION::AddChunkReaders<MOTION_KIT_DATA>(descriptor, "MOT_KIT",
                                                             std::integer_sequence<int32_t, 1, 2>());
  s_motionKitDataDescriptor.SetFirstFlag(0);
}

// Bytes of the smallest record, blender info and window of a chunk.
constexpr int64_t kKitRecordBytes = 4 + 4 + 4 + 1 + 1 + 4 + 8 + 5 + 4 + 4 + 4;
// The target index and the window count, 4 bytes each; a hand-over without windows is exactly this
// long.
constexpr int64_t kKitBlenderBytes = 8;
// Four phases and a blend length of 4 bytes each, then a flag of one byte: 5 * 4 + 1.
constexpr int64_t kKitWindowBytes = 21;

// A chunk read with every value checked against the bytes left.
class KIT_CHUNK_READER {
 public:
  explicit KIT_CHUNK_READER(KCORE::IO_STREAM& stream) : m_stream(stream) {}
  // Worked out in 64 bits, so that the products in Count can be compared with it without
  // overflowing.
  int64_t Left() { return int64_t(m_stream.GetSize()) - m_stream.GetPos(); }
  bool Int(int32_t& value) {
    if (Left() < 4) return false;
    m_stream.GetInt(value);
    return true;
  }
  bool Float(float& value) {
    if (Left() < 4) return false;
    m_stream.GetFloat(value);
    return true;
  }
  // Only a byte of exactly 1 counts as set; 0 and 2 to 255 all read as 0.
  bool Flag(uint8_t& value) {
    if (Left() < 1) return false;
    uint8_t byte = 0;
    m_stream.GetUChar(byte);
    value = byte == 1 ? 1 : 0;
    return true;
  }
  bool Skip(int32_t n) {
    if (Left() < n) return false;
    m_stream.SeekForward(n);
    return true;
  }
  // A count that the bytes left can hold with each item at least size
  // bytes.
  bool Count(int32_t& count, int64_t size) { return Int(count) && count >= 0 && int64_t(count) * size <= Left(); }
  // The length comes first and must lie within both MAX_NAME_BYTES and the bytes left before the
  // string is sized. Length 0 is a valid empty name and reads no bytes.
  bool Text(std::string& text) {
    int32_t length = 0;
    if (!Int(length) || length < 0 || length > MOTION_KIT_DATA::MAX_NAME_BYTES || length > Left()) return false;
    text.assign(static_cast<size_t>(length), '\0');
    if (length > 0) m_stream.GetBytes(text.data(), length);
    return true;
  }

 private:
  KCORE::IO_STREAM& m_stream;
};

struct KIT_BLENDER_READ {
  int32_t target = -1;
  std::vector<MOTION_BLEND_WINDOW> windows;
};

// Holds one parsed record apart from the live data, so a chunk that fails halfway has created no
// ANIM and changed no member. Ids left at -1 mean no animation data.
struct KIT_RECORD_READ {
  int32_t attitude = 0;
  float headingStart = 0.0f;
  float headingRange = 0.0f;
  uint8_t flagA = 0;
  uint8_t flagB = 0;
  int32_t classId = -1;
  int32_t objectId = -1;
  uint8_t play[5] = {};
  int32_t repeatCount = 0;
  float speed = 0.0f;
  std::vector<KIT_BLENDER_READ> blenders;
};

// The order of the reads is the chunk's format, including the four bytes skipped between flagB and
// the class id. Any change here must be matched in kKitRecordBytes, whose sum is 43. On false, r
// is only partly filled and must be dropped.
bool ReadKitRecord(KIT_CHUNK_READER& in, KIT_RECORD_READ& r) {
  if (!in.Int(r.attitude) || !in.Float(r.headingStart) || !in.Float(r.headingRange) || !in.Flag(r.flagA) ||
      !in.Flag(r.flagB) || !in.Skip(4) || !in.Int(r.classId) || !in.Int(r.objectId))
    return false;
  for (uint8_t& flag : r.play)
    if (!in.Flag(flag)) return false;
  int32_t blenders = 0;
  if (!in.Int(r.repeatCount) || !in.Float(r.speed) || !in.Count(blenders, kKitBlenderBytes)) return false;
  r.blenders.resize(static_cast<size_t>(blenders));
  for (KIT_BLENDER_READ& blender : r.blenders) {
    int32_t windows = 0;
    // Count refuses an impossible number before the resize below can allocate for it: with 50
    // bytes left, 3 windows would need 63, so the record fails.
    if (!in.Int(blender.target) || !in.Count(windows, kKitWindowBytes)) return false;
    blender.windows.resize(static_cast<size_t>(windows));
    for (MOTION_BLEND_WINDOW& w : blender.windows) {
      if (!in.Float(w.sourcePhaseFrom) || !in.Float(w.sourcePhaseTo) || !in.Float(w.targetPhaseFrom) ||
          !in.Float(w.targetPhaseTo) || !in.Int(w.blendLength) || !in.Flag(w.startFlag))
        return false;
    }
  }
  return true;
}

bool IsKitAnimationClass(int32_t classId) {
  return classId == M3D::ANIM_PC::CLASS_ID || classId == M3D::STREAM_ANIMATION::CLASS_ID;
}

}  // namespace

// ---------------------------------------------------------------- record

MOTION_KIT_ANIM::~MOTION_KIT_ANIM() { animation.Clear(); }

// The range may be negative, hence min and max: start 30 with range -60 covers -30 to 30. Both
// ends belong to the sector, so two sectors sharing a border both hold that angle. Nothing wraps
// here: start 170 with range 40 covers 190 but not -170, so the caller has to try the angle
// shifted by 360 as well.
bool MOTION_KIT_ANIM::CoversHeading(float degrees) const {
  const float a = headingStart;
  const float b = headingStart + headingRange;
  return degrees >= std::min(a, b) && degrees <= std::max(a, b);
}

// Gives null for an empty reference, for one that does not hold a handle address, and for an
// object of a class other than ANIM. Callers must expect null even for a valid index.
ANIM* MOTION_KIT_ANIM::GetAnim() const {
  if (animation.IsNull() || !COM_HANDLE::IsHandleAddress(animation.GetHandle())) return nullptr;
  return KCOM::OfClass<ANIM>(animation.GetCommunicator(0));
}

// Built once, on the first call, and shared afterwards. Offsets 14 and 15 stay unmapped so that
// speedCopy starts on a multiple of 4.
const KCORE::IMAGE_LAYOUT& MOTION_KIT_ANIM::GetImageLayout() {
  static const KCORE::IMAGE_LAYOUT layout = [] {
    using FIELDS = KCORE::IMAGE_FIELDS<MOTION_KIT_ANIM>;
    KCORE::IMAGE_LAYOUT built(0, IMAGE_SIZE, "MOTION_KIT_ANIM");
    built.AddField(FIELDS::Value<&MOTION_KIT_ANIM::attitudeCode>(0));
    built.AddField(FIELDS::Value<&MOTION_KIT_ANIM::headingStart>(4));
    built.AddField(FIELDS::Value<&MOTION_KIT_ANIM::headingRange>(8));
    built.AddField(FIELDS::Value<&MOTION_KIT_ANIM::flagA>(12));
    built.AddField(FIELDS::Value<&MOTION_KIT_ANIM::flagB>(13));
    built.AddField(FIELDS::Value<&MOTION_KIT_ANIM::speedCopy>(16));
    built.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<MOTION_KIT_ANIM, &MOTION_KIT_ANIM::animation>(20));
    built.AddField(OwnedRecordsField<MOTION_KIT_ANIM, MOTION_BLENDER_INFO, &MOTION_KIT_ANIM::blendInfos,
                                     &MOTION_BLENDER_INFO::GetImageLayout>(24));
    return built;
  }();
  return layout;
}

// ---------------------------------------------------------------- data

MOTION_KIT_DATA::MOTION_KIT_DATA(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : COMMUNICATOR_CONTAINER(descriptor, handle) {
  // Index 0 is thus "NONE" from the start; Clear restores the same state.
  m_attitudeNames.emplace_back("NONE");
}

MOTION_KIT_DATA::~MOTION_KIT_DATA() { m_animations.clear(); }

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* MOTION_KIT_DATA::GetClassDescriptor() { return &s_motionKitDataDescriptor; }

MOTION_KIT_DATA* MOTION_KIT_DATA::From(const COM_INSTANCE& reference) {
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<MOTION_KIT_DATA>(reference.GetCommunicator(0));
}

// A reference to the wrong class is cleared but its record stays, because removing it would shift
// the indexes that blender infos hold. Such a record then answers null from GetAnim and 0 frames.
void MOTION_KIT_DATA::InstanciateReferences(int32_t value) {
  COMMUNICATOR_CONTAINER::InstanciateReferences(value);
  for (const auto& record : m_animations) {
    record->animation.InstanciateFromPackedID();
    const COM_HANDLE* handle = record->animation.IsNull() ? nullptr : record->animation.GetHandle();
    if (handle != nullptr && handle->GetClassId() != ANIM::CLASS_ID) {
      LogWarning("MOTION_KIT_DATA %d : a record's animation handle is of class %d, not an animation handle; it is "
                 "ignored",
                 LogId(), handle->GetClassId());
      record->animation.Clear();
    }
  }
}

void MOTION_KIT_DATA::ReleaseReferences() {
  // Only the references go; records, sectors and blend windows stay, so indexes keep their
  // meaning.
  for (const auto& record : m_animations) record->animation.Clear();
}

// The bounds check behind the lookups by index: they turn its null into 0 or null, so an index of
// -1 from FindAnimation can be passed on directly.
MOTION_KIT_ANIM* MOTION_KIT_DATA::GetRecord(int32_t index) const {
  if (index < 0 || index >= GetAnimationCount()) return nullptr;
  return m_animations[static_cast<size_t>(index)].get();
}

int32_t MOTION_KIT_DATA::GetAttitudeCode(int32_t index) const {
  const MOTION_KIT_ANIM* record = GetRecord(index);
  return record != nullptr ? record->attitudeCode : 0;
}

// Points into the record itself. Records are allocated one by one, so the pointer survives
// additions to the list but not the removal of its record or Clear.
COM_INSTANCE* MOTION_KIT_DATA::GetAnimation(int32_t index) const {
  MOTION_KIT_ANIM* record = GetRecord(index);
  return record != nullptr ? &record->animation : nullptr;
}

int32_t MOTION_KIT_DATA::GetBlenderInfoCount(int32_t index) const {
  const MOTION_KIT_ANIM* record = GetRecord(index);
  return record != nullptr ? static_cast<int32_t>(record->blendInfos.size()) : 0;
}

// The record keeps ownership. The kit's open windows hold such pointers, so they must be collected
// anew after ClearBlenderInfos, Clear or a successful ReadChunk.
MOTION_BLENDER_INFO* MOTION_KIT_DATA::GetBlenderInfo(int32_t index, int32_t i) const {
  const MOTION_KIT_ANIM* record = GetRecord(index);
  if (record == nullptr || i < 0 || i >= static_cast<int32_t>(record->blendInfos.size())) return nullptr;
  return record->blendInfos[static_cast<size_t>(i)].get();
}

int32_t MOTION_KIT_DATA::GetFrameCount(int32_t index) const {
  const MOTION_KIT_ANIM* record = GetRecord(index);
  ANIM* anim = record != nullptr ? record->GetAnim() : nullptr;
  return anim != nullptr ? anim->GetFrameCount() : 0;
}

// Takes the animation data, not the ANIM that plays it, and compares handles. When several records
// share the same data, the lowest index wins; records without an ANIM or without data are passed
// over.
int32_t MOTION_KIT_DATA::FindAnimation(const COM_INSTANCE& data) const {
  const COM_HANDLE* wanted = data.IsNull() ? nullptr : data.GetHandle();
  if (wanted == nullptr) return -1;
  for (int32_t i = 0; i < GetAnimationCount(); ++i) {
    const ANIM* anim = m_animations[static_cast<size_t>(i)]->GetAnim();
    if (anim != nullptr && !anim->GetAnimation().IsNull() && anim->GetAnimation().GetHandle() == wanted) return i;
  }
  return -1;
}

// Matches by address, so a null or foreign pointer removes nothing. The record is destroyed with
// its blender infos.
void MOTION_KIT_DATA::RemoveRecord(const MOTION_KIT_ANIM* record) {
  auto found = std::find_if(m_animations.begin(), m_animations.end(),
                            [record](const std::unique_ptr<MOTION_KIT_ANIM>& r) { return r.get() == record; });
  if (found != m_animations.end()) m_animations.erase(found);
}

void MOTION_KIT_DATA::RemoveRecord(int32_t index) {
  // Later records move down by one: after removing index 2, the former record 3 answers to 2. The
  // indexes stored in blender infos are not renumbered.
  if (index >= 0 && index < GetAnimationCount()) m_animations.erase(m_animations.begin() + index);
}

// Takes ownership in either case: with an index outside the list, the info is destroyed on return.
void MOTION_KIT_DATA::AddBlenderInfo(int32_t index, std::unique_ptr<MOTION_BLENDER_INFO> info) {
  if (MOTION_KIT_ANIM* record = GetRecord(index)) record->blendInfos.push_back(std::move(info));
}

void MOTION_KIT_DATA::ClearBlenderInfos() {
  for (const auto& record : m_animations) record->blendInfos.clear();
}

// Copies the playing speed of each ANIM into its record, where the image layout stores it. A
// record without an ANIM keeps its previous copy.
void MOTION_KIT_DATA::RefreshSpeedCopies() {
  for (const auto& record : m_animations)
    if (const ANIM* anim = record->GetAnim()) record->speedCopy = anim->GetSpeed();
}

// Leaves the speed scale alone, which ReadChunk relies on for version 1 chunks.
void MOTION_KIT_DATA::Clear() {
  m_animations.clear();
  m_attitudeNames.clear();
  m_attitudeNames.emplace_back("NONE");
}

// ---------------------------------------------------------------- chunk

void MOTION_KIT_DATA::ReadChunk(KCORE::IO_STREAM& stream, int32_t version) {
  KIT_CHUNK_READER in(stream);
  int32_t animations = 0;
  int32_t names = 0;
  std::vector<std::string> texts;
  std::vector<KIT_RECORD_READ> records;
  float speedScale = m_speedScale;
  // Both counts come before the names and records. Each is tested against the smallest possible
  // item, so 3 animations with 100 bytes left fail at once, as they need 129.
  bool whole = in.Count(animations, kKitRecordBytes) && in.Count(names, 4);
  if (whole) {
    texts.resize(static_cast<size_t>(names));
    // After the first failure the short circuit stops further reads, since the stream no longer
    // stands at the start of an item.
    for (std::string& text : texts) whole = whole && in.Text(text);
  }
  if (whole) {
    records.resize(static_cast<size_t>(animations));
    for (KIT_RECORD_READ& record : records) whole = whole && ReadKitRecord(in, record);
  }
  if (whole && version >= 2) whole = in.Float(speedScale);
  if (!whole) {
    LogWarning("MOTION_KIT_DATA %d : \"MOT_KIT\" version %d chunk cut short or with a count or name beyond its "
               "bytes; the data is left as it was",
               LogId(), version);
    return;
  }
  // Targets are checked for all records before Clear, as a hand-over may point to a record further
  // on and a bad one must leave the old data whole.
  for (size_t i = 0; i < records.size(); ++i) {
    for (const KIT_BLENDER_READ& blender : records[i].blenders) {
      if (blender.target < 0 || blender.target >= animations) {
        LogWarning("MOTION_KIT_DATA %d : \"MOT_KIT\" version %d: animation %d blends into animation %d, outside "
                   "its %d animations; the data is left as it was",
                   LogId(), version, static_cast<int32_t>(i), blender.target, animations);
        return;
      }
    }
  }
  // Everything is there and consistent: now it is set.
  Clear();
  // Added behind the "NONE" that Clear put back, so the chunk's first name gets index 1.
  for (const std::string& text : texts) m_attitudeNames.emplace_back(text.c_str(), static_cast<int32_t>(text.size()));
  DATABASE* database = GetHandle() != nullptr ? GetHandle()->GetDatabase() : nullptr;
  for (size_t i = 0; i < records.size(); ++i) {
    const KIT_RECORD_READ& read = records[i];
    auto record = std::make_unique<MOTION_KIT_ANIM>();
    record->animation = COM_INSTANCE(ANIM::GetClassDescriptor()->CreateInstance(database));
    record->attitudeCode = read.attitude;
    record->headingStart = read.headingStart;
    record->headingRange = read.headingRange;
    record->flagA = read.flagA;
    record->flagB = read.flagB;
    if (ANIM* anim = record->GetAnim()) {
      COM_INSTANCE data;
      // Other classes and negative ids leave the data empty; the ANIM still gets its flags, repeat
      // count and speed, and the record keeps its place.
      if (read.classId >= 0 && read.objectId >= 0 && IsKitAnimationClass(read.classId))
        data.SetFromID(read.classId, read.objectId);
      anim->SetAnimation(data);
      anim->SetFlagA(read.play[0] != 0);
      anim->SetFlagB(read.play[1] != 0);
      anim->SetFlagC(read.play[2] != 0);
      anim->SetHoldFlag(read.play[3] != 0);
      anim->SetFlagD(read.play[4] != 0);
      anim->SetRepeatCount(read.repeatCount);
      anim->SetSpeed(read.speed);
    }
    for (const KIT_BLENDER_READ& blender : read.blenders) {
      auto info = std::make_unique<MOTION_BLENDER_INFO>();
      // Valid as an index into m_animations because Clear emptied the list and each record is
      // appended in chunk order.
      info->SetSourceIndex(static_cast<int32_t>(i));
      info->SetTargetIndex(blender.target);
      for (const MOTION_BLEND_WINDOW& window : blender.windows)
        info->AddWindow(std::make_unique<MOTION_BLEND_WINDOW>(window));
      record->blendInfos.push_back(std::move(info));
    }
    m_animations.push_back(std::move(record));
  }
  // A version 1 chunk carries no scale, so the current one stays.
  if (version >= 2) m_speedScale = speedScale;
  // Has to come after the loop, once every ANIM has received its speed.
  RefreshSpeedCopies();
}

// ---------------------------------------------------------------- image

void MOTION_KIT_DATA::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<MOTION_KIT_DATA>;
  COMMUNICATOR_CONTAINER::BuildImageLayout(layout);
  layout.AddField(OwnedRecordsField<MOTION_KIT_DATA, MOTION_KIT_ANIM, &MOTION_KIT_DATA::m_animations,
                                    &MOTION_KIT_ANIM::GetImageLayout>(ANIMATIONS_OFFSET));
  // Names are encoded as they stand, "NONE" included, so decoding adds it only when the list comes
  // out empty; ReadChunk, in contrast, always puts it in front. The pointers gathered for encoding
  // refer to the live names and are used only within that call.
  layout.AddField(KCORE::IMAGE_FIELD{NAMES_OFFSET, 12, KCORE::IMAGE_FIELD_KIND::VECTOR,
                                     [](void* live, const uint8_t* source, uint32_t,
                                        KCORE::IMAGE_DECODE_CONTEXT* context) {
                                       auto& names = static_cast<MOTION_KIT_DATA*>(live)->m_attitudeNames;
                                       KCORE::IMAGE_LAYOUT::DecodeStringVector(source, names, context);
                                       if (names.empty()) names.emplace_back("NONE");
                                     },
                                     [](const void* live, uint8_t* destination, uint32_t,
                                        KCORE::IMAGE_ENCODE_CONTEXT* context) {
                                       const auto& names = static_cast<const MOTION_KIT_DATA*>(live)->m_attitudeNames;
                                       std::vector<const VYN_STRING*> texts;
                                       for (const VYN_STRING& name : names) texts.push_back(&name);
                                       KCORE::IMAGE_LAYOUT::EncodeStringVector(destination, texts, context);
                                     }});
  layout.AddField(FIELDS::Value<&MOTION_KIT_DATA::m_speedScale>(SPEED_SCALE_OFFSET));
}

}  // namespace VYN::SINT
