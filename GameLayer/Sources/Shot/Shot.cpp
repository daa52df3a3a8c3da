/*
 * Plays a camera along a path of stored keys, at speeds given by a profile over that path. The
 * keys and speed points are the source data; the curves, the path length and the time track derive
 * from them and are remade behind validity flags. Start prepares them, joins the running-shot list
 * and makes the first Update. Update then advances a distance, samples the curves there and poses
 * the camera until the duration is reached. A target-following shot passes its pose through a
 * helper camera. The rest copies shots, samples them at a normalised time, and registers the
 * class, its script methods and its stored image.
 */
#include "GameLayer/Sources/Shot/Shot.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/ScriptManager/GameLayerLists.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCom/Sources/Services/ComService.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

// Declared ahead because the descriptor below takes its address, while its body needs the
// templates that follow.
void InitShotClass(KCOM::CLASS_DESCRIPTOR* descriptor);

// The size registered here is that of the live C++ object. The stored image has its own size,
// SHOT::IMAGE_SIZE, registered with s_shotImage, so a new run-time member changes this one and not
// the image.
KCOM::COMMUNICATOR_DESCRIPTOR s_shotDescriptor(VYN_STRING(""), SHOT::CLASS_ID, nullptr,
                                               static_cast<int32_t>(sizeof(SHOT)), &InitShotClass, VYN_STRING(""),
                                               MOVIE_PLAYABLE_ABC::GetClassDescriptor());

// Arguments and results of methods 16 to 25 ('r' a camera, 'v' a point, 'q'
// a rotation).
constexpr KSERV::SCRIPT_METHOD_SIGNATURE SHOT_METHODS[] = {
    {16, "rf", '-'}, {17, "i", '-'}, {18, "rb", '-'}, {19, "f", '-'}, {20, "", 'b'},
    {21, "", 'f'},   {22, "", 'i'},  {23, "f", 'v'},  {24, "f", 'q'}, {25, "f", 'f'},
};
constexpr int32_t SHOT_METHOD_COUNT = static_cast<int32_t>(sizeof(SHOT_METHODS) / sizeof(SHOT_METHODS[0]));
// Methods are numbered from 16, so the last number minus 15 is the count: 25 - 15 = 10 rows. A
// method added to the enumeration after the last one needs its row here, and this check must then
// name the new last method.
static_assert(SHOT_METHOD_COUNT == SHOT::METHOD_EVALUATE_FOV - 15);

// Builds the shot in memory the caller supplies; the third argument is the handle the new object
// is bound to.
int32_t ConstructShot(void* self, void*, void* arguments) {
  new (self) SHOT(&s_shotDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

// Counterpart of the placement new above: it ends the object but does not free the memory. The
// void pointer is first read as a COMMUNICATOR and then cast down, so that the compiler can adjust
// the address if the base does not lie at the start of SHOT.
int32_t DestructShot(void* self, void*, void*) {
  static_cast<SHOT*>(static_cast<KCOM::COMMUNICATOR*>(self))->~SHOT();
  return 0;
}

// One instance is made per method number, because a registered script function receives no number
// of its own. The self pointer is a reference to the shot, not the shot. A null reference, one
// that still holds a packed id, or one to another class does nothing and leaves the result
// unwritten.
template <int32_t N>
int32_t ShotMethod(void* self, void* result, void* arguments) {
  if (self == nullptr) return 0;
  const COM_INSTANCE& reference = *static_cast<COM_INSTANCE*>(self);
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return 0;
  if (SHOT* shot = SHOT::From(reference)) shot->CallMethod(N, arguments, result);
  return 0;
}

// The sequence counts 0 to 9 and the fold registers 16 + N for each, which gives methods 16 to 25,
// the same range as the rows of SHOT_METHODS.
template <int32_t... N>
void AddShotMethods(KCOM::CLASS_DESCRIPTOR* descriptor, std::integer_sequence<int32_t, N...>) {
  (KSERV::AddScriptMethod(descriptor, 16 + N, &ShotMethod<16 + N>), ...);
}

// Registers one reader per chunk version, from 1 up to CHUNK_LAST_VERSION. Raising that constant
// therefore also requires ReadChunk to compile for the new version.
template <int32_t... V>
void AddShotChunkReaders(KCOM::CLASS_DESCRIPTOR* descriptor, std::integer_sequence<int32_t, V...>) {
  (descriptor->AddChunkReader("SHOT_CHK", 1 + V, &SHOT::ReadChunk<1 + V>), ...);
}

void InitShotClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructShot, &DestructShot);
  SHOT::RegisterScriptMethods(descriptor);
  AddShotChunkReaders(descriptor, std::make_integer_sequence<int32_t, SHOT::CHUNK_LAST_VERSION>());
}

const KCORE::REGISTERED_IMAGE_LAYOUT s_shotImage(KCORE::IMAGE_FAMILY_CLASS, SHOT::CLASS_ID, SHOT::IMAGE_SIZE, "SHOT",
                                                 &SHOT::BuildImageLayout);

constexpr const char* DEFAULT_PROFILE_WARNING =
    "a speed profile of fewer than two points or with two neighbouring speeds summing to 0; the default profile "
    "serves";

// ---- stored images of the owned records ----

// One relocated slot of a vector of owned records.
const KCORE::IMAGE_LAYOUT& OwnedRecordSlotLayout() {
  // A function-local static is built on the first call, so the layout does not depend on the order
  // in which static objects of different source files are initialised. The record layouts below
  // use the same form.
  static const KCORE::IMAGE_LAYOUT layout = [] {
    KCORE::IMAGE_LAYOUT l(0, 4, "SHOT_RECORD_SLOT");
    l.AddField(KCORE::IMAGE_FIELD{0, 4, KCORE::IMAGE_FIELD_KIND::VALUE, nullptr, nullptr});
    return l;
  }();
  return layout;
}

// A vector of owned records {begin, end, capacity}: relocated slots, each
// pointing at one record's image (decoded through its own layout).
template <typename RECORD, std::vector<std::unique_ptr<RECORD>> SHOT::*Member>
KCORE::IMAGE_FIELD OwnedRecordVector(uint32_t imageOffset) {
  // The record type and the member are template parameters because the two lambdas capture
  // nothing: they can be plain functions, and still know which vector of the shot they serve.
  return KCORE::IMAGE_FIELD{
      imageOffset, 12, KCORE::IMAGE_FIELD_KIND::VECTOR,
      [](void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT* context) {
        // The flags for derived data are not stored in the image, so reading either vector clears
        // them. A time track read from the image is thus remade from the keys and speed points
        // before BuildTimeTrack relies on it.
        static_cast<SHOT*>(live)->KeysChanged();
        auto& records = static_cast<SHOT*>(live)->*Member;
        records.clear();
        uint32_t w[3];
        std::memcpy(w, source, sizeof(w));
        if (w[0] == 0 && w[1] == 0) return;
        // The three words must describe whole 4-byte slots in rising order. For example {0x100,
        // 0x10C, 0x10C} holds 12 / 4 = 3 slots. The order is tested before any subtraction is
        // used, since the words are unsigned and a reversed pair would wrap to a huge count.
        if (context == nullptr || w[0] == 0 || w[1] < w[0] || (w[1] - w[0]) % 4 != 0 || w[2] < w[1]) {
          LogWarning("SHOT: a record vector {0x%08X, 0x%08X, 0x%08X} makes no sense; it is read as empty", w[0],
                     w[1], w[2]);
          return;
        }
        const uint32_t count = (w[1] - w[0]) / 4;
        const uint8_t* slots = context->ResolveBlock(w[0], count * 4);
        if (slots == nullptr) return;
        for (uint32_t i = 0; i < count; ++i) {
          uint32_t stored = 0;
          std::memcpy(&stored, slots + 4 * i, 4);
          auto record = std::make_unique<RECORD>();
          // A null slot or a record that fails to decode is dropped, not kept as a null pointer,
          // because the rest of the class dereferences the elements without a test. The records
          // after it move down one index.
          if (stored != 0 && RECORD::ImageLayout().DecodeNested(record.get(), stored, context))
            records.push_back(std::move(record));
        }
      },
      [](const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT* context) {
        const auto& records = static_cast<const SHOT*>(live)->*Member;
        uint32_t w[3] = {0, 0, 0};
        if (!records.empty() && context != nullptr) {
          std::vector<uint32_t> slots;
          slots.reserve(records.size());
          for (const auto& record : records) {
            uint32_t first = 0;
            context->EncodeNested(RECORD::ImageLayout(), record.get(), first);
            slots.push_back(first);
          }
          // The records are encoded first, as the slot range is made of the addresses they were
          // given. The capacity is then written equal to the end, so an image never claims spare
          // room. An empty vector stays three zeros, which the reader takes as empty.
          context->EncodeSlotRange(slots.data(), static_cast<uint32_t>(slots.size()), w[0], w[1]);
          w[2] = w[1];
        }
        std::memcpy(destination, w, sizeof(w));
      },
      &OwnedRecordSlotLayout()};
}

// A run-time slot: written as 0, read as nothing.
KCORE::IMAGE_FIELD RunTimeSlot(uint32_t imageOffset) {
  // The reader does nothing, so decoding leaves the live member as it was, whatever the slot
  // holds. The writer stores zeros so that no run-time address gets into an image.
  return KCORE::IMAGE_FIELD{imageOffset, 4, KCORE::IMAGE_FIELD_KIND::VALUE,
                            [](void*, const uint8_t*, uint32_t, KCORE::IMAGE_DECODE_CONTEXT*) {},
                            [](const void*, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT*) {
                              std::memset(destination, 0, 4);
                            }};
}

}  // namespace

// ---------------------------------------------------------------------------
// Records

const KCORE::IMAGE_LAYOUT& SHOT_KEY::ImageLayout() {
  static const KCORE::IMAGE_LAYOUT layout = [] {
    using FIELDS = KCORE::IMAGE_FIELDS<SHOT_KEY>;
    // Three vectors of 12 bytes, three rotations of 16 and seven floats of 4 make 36 + 48 + 28 =
    // 112 bytes. These offsets are the stored format: reordering the members of SHOT_KEY is
    // harmless, changing a number here breaks existing images.
    KCORE::IMAGE_LAYOUT l(0, 112, "SHOT_KEY");
    l.AddField(FIELDS::Value<&SHOT_KEY::position>(0, 12));
    l.AddField(FIELDS::Value<&SHOT_KEY::inTangent>(12, 12));
    l.AddField(FIELDS::Value<&SHOT_KEY::outTangent>(24, 12));
    l.AddField(FIELDS::Value<&SHOT_KEY::rotation>(36));
    l.AddField(FIELDS::Value<&SHOT_KEY::rotationInTangent>(52));
    l.AddField(FIELDS::Value<&SHOT_KEY::rotationOutTangent>(68));
    l.AddField(FIELDS::Value<&SHOT_KEY::fov>(84));
    l.AddField(FIELDS::Value<&SHOT_KEY::nearDistance>(88));
    l.AddField(FIELDS::Value<&SHOT_KEY::farDistance>(92));
    l.AddField(FIELDS::Value<&SHOT_KEY::bias>(96));
    l.AddField(FIELDS::Value<&SHOT_KEY::tension>(100));
    l.AddField(FIELDS::Value<&SHOT_KEY::continuity>(104));
    l.AddField(FIELDS::Value<&SHOT_KEY::straightness>(108));
    return l;
  }();
  return layout;
}

const KCORE::IMAGE_LAYOUT& SHOT_SPEED_POINT::ImageLayout() {
  static const KCORE::IMAGE_LAYOUT layout = [] {
    using FIELDS = KCORE::IMAGE_FIELDS<SHOT_SPEED_POINT>;
    KCORE::IMAGE_LAYOUT l(0, 8, "SHOT_SPEED_POINT");
    l.AddField(FIELDS::Value<&SHOT_SPEED_POINT::position>(0));
    l.AddField(FIELDS::Value<&SHOT_SPEED_POINT::speed>(4));
    return l;
  }();
  return layout;
}

// ---------------------------------------------------------------------------
// Class

KCOM::COMMUNICATOR_DESCRIPTOR* SHOT::GetClassDescriptor() { return &s_shotDescriptor; }

const KSERV::SCRIPT_METHOD_SIGNATURE* SHOT::GetMethodSignatures(int32_t& count) {
  count = SHOT_METHOD_COUNT;
  return SHOT_METHODS;
}

void SHOT::RegisterScriptMethods(KCOM::CLASS_DESCRIPTOR* descriptor) {
  AddShotMethods(descriptor, std::make_integer_sequence<int32_t, SHOT_METHOD_COUNT>());
  // Takes the result sizes from the same table that GetMethodSignatures hands out, so a method's
  // result letter has to be right in that one place.
  KSERV::DeclareResultSizes(descriptor, SHOT_METHODS);
}

void SHOT::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<SHOT>;
  // The base class adds its own fields first; the offsets below belong to the whole object's image
  // and not to the part after the base.
  MOVIE_PLAYABLE_ABC::BuildImageLayout(layout);
  layout.AddField(OwnedRecordVector<SHOT_KEY, &SHOT::m_keys>(KEYS_OFFSET));
  layout.AddField(OwnedRecordVector<SHOT_SPEED_POINT, &SHOT::m_speedPoints>(SPEED_POINTS_OFFSET));
  layout.AddField(FIELDS::Embedded<&SHOT::m_positionCurve, &ShotPositionCurveImageLayout>(POSITION_CURVE_OFFSET));
  layout.AddField(FIELDS::Embedded<&SHOT::m_rotationCurve, &ShotRotationCurveImageLayout>(ROTATION_CURVE_OFFSET));
  layout.AddField(FIELDS::Embedded<&SHOT::m_fovTrack, &M3D::TimedKeysImageLayout>(FOV_TRACK_OFFSET));
  layout.AddField(FIELDS::Embedded<&SHOT::m_nearTrack, &M3D::TimedKeysImageLayout>(NEAR_TRACK_OFFSET));
  layout.AddField(FIELDS::Embedded<&SHOT::m_farTrack, &M3D::TimedKeysImageLayout>(FAR_TRACK_OFFSET));
  layout.AddField(FIELDS::Embedded<&SHOT::m_timeTrack, &M3D::TimedKeysImageLayout>(TIME_TRACK_OFFSET));
  layout.AddField(FIELDS::Value<&SHOT::m_duration>(DURATION_OFFSET));
  layout.AddField(FIELDS::Value<&SHOT::m_elapsed>(ELAPSED_OFFSET));
  layout.AddField(FIELDS::Bool<&SHOT::m_hermite>(HERMITE_OFFSET));
  layout.AddField(FIELDS::Bool<&SHOT::m_roundedCorners>(ROUNDED_CORNERS_OFFSET));
  layout.AddField(FIELDS::Value<&SHOT::m_fixedStep>(FIXED_STEP_OFFSET));
  layout.AddField(FIELDS::Bool<&SHOT::m_paused>(PAUSED_OFFSET));
  layout.AddField(FIELDS::Bool<&SHOT::m_finished>(FINISHED_OFFSET));
  layout.AddField(FIELDS::Bool<&SHOT::m_curvesBuilt>(CURVES_BUILT_OFFSET));
  layout.AddField(FIELDS::Bool<&SHOT::m_targetFollowing>(TARGET_FOLLOWING_OFFSET));
  layout.AddField(FIELDS::Value<&SHOT::m_positionFactors>(POSITION_FACTORS_OFFSET));
  layout.AddField(FIELDS::Value<&SHOT::m_rotationFactors>(ROTATION_FACTORS_OFFSET));
  layout.AddField(FIELDS::Bool<&SHOT::m_snapOnStart>(SNAP_ON_START_OFFSET));
  layout.AddField(FIELDS::Value<&SHOT::m_pathLength>(PATH_LENGTH_OFFSET));
  layout.AddField(FIELDS::Value<&SHOT::m_distance>(DISTANCE_OFFSET));
  // The driven and follow cameras and the callback belong to a playing
  // shot: an image carries none.
  layout.AddField(RunTimeSlot(CAMERA_OFFSET));
  layout.AddField(RunTimeSlot(FOLLOW_CAMERA_OFFSET));
  layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<SHOT, &SHOT::m_target>(TARGET_OFFSET));
  layout.AddField(RunTimeSlot(CALLBACK_OFFSET));
  layout.AddField(FIELDS::Value<&SHOT::m_callbackData>(CALLBACK_DATA_OFFSET));
}

SHOT* SHOT::From(const COM_INSTANCE& reference) {
  if (reference.IsNull()) return nullptr;
  return KCOM::OfClass<SHOT>(reference.GetCommunicator(0));
}

COM_INSTANCE SHOT::Create() {
  COM_INSTANCE shot;
  shot.CreateNewFromDescriptor(&s_shotDescriptor, VYN_STRING(""));
  return shot;
}

SHOT::SHOT() : MOVIE_PLAYABLE_ABC(&s_shotDescriptor, nullptr) { ResetDefaultSpeedPoints(); }

// Both this constructor and the default one start with the default profile, so a shot has a usable
// time track as soon as it has two keys. The copy constructor leaves that out, since Assign
// replaces the speed points anyway.
SHOT::SHOT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : MOVIE_PLAYABLE_ABC(descriptor, handle) {
  ResetDefaultSpeedPoints();
}

SHOT::SHOT(const SHOT& other) : MOVIE_PLAYABLE_ABC(&s_shotDescriptor, nullptr) { Assign(other); }

SHOT& SHOT::operator=(const SHOT& other) {
  if (&other != this) Assign(other);
  return *this;
}

SHOT::~SHOT() {
  ReleaseFollowCamera();
  // The list was given this object's address in Start, so the shot has to leave it before its
  // memory goes. The list itself may already be gone, hence the test.
  if (RUNNING_SHOTS* list = RUNNING_SHOTS::Get()) list->RemoveRunningShot(this);
  m_finished = true;
  m_keys.clear();
  m_speedPoints.clear();
  m_target.Clear();
  m_camera.Clear();
}

void SHOT::Warn(const char* operation, const char* what) const {
  const COM_HANDLE* handle = GetHandle();
  const KCOM::CLASS_DESCRIPTOR* descriptor = GetDescriptor();
  const bool spline = descriptor != nullptr && descriptor->GetClassId() == 4095;
  LogWarning("%s %d, %s : %s", spline ? "CSSHOT" : "SHOT", handle != nullptr ? handle->GetObjectId() : 0, operation,
             what);
}

void SHOT::InstanciateReferences(int32_t) {
  // Only a target an image left as a packed id is resolved: the shot holds
  // no other reference between runs.
  if (!m_target.IsNull() && !COM_HANDLE::IsHandleAddress(m_target.GetHandle())) m_target.InstanciateFromPackedID();
}

void SHOT::ReleaseReferences() {
  // Stop comes first because it still needs the follow camera, to switch its following off before
  // the references are cleared.
  Stop();
  MOVIE_PLAYABLE_ABC::ReleaseReferences();
  m_positionCurve.Clear();
  m_rotationCurve.Clear();
  for (M3D::TIMED_KEYS* track : {&m_fovTrack, &m_nearTrack, &m_farTrack, &m_timeTrack}) {
    track->keys.clear();
    track->endTime = 0.0f;
  }
  m_nearFarCurrent = false;
  // The track was emptied just above. If its flag stayed set, BuildTimeTrack would take the empty
  // track as current and never fill it again. The keys and speed points are kept, so the shot can
  // be prepared anew.
  m_timeTrackCurrent = false;
  m_curvesBuilt = false;
  m_camera.Clear();
  m_followCamera.Clear();
  m_target.Clear();
}

void SHOT::ResetDefaultSpeedPoints() {
  // Two equal speeds at positions 0 and 1 give a constant speed along the whole path, and a
  // duration of path length / DEFAULT_SPEED.
  m_speedPoints.clear();
  AddSpeedPoint(0.0f, DEFAULT_SPEED);
  AddSpeedPoint(1.0f, DEFAULT_SPEED);
}

// ---------------------------------------------------------------------------
// Copies

void SHOT::CopyCommon(const SHOT& other) {
  // The records are copied one by one, so the two shots own separate keys and points. The source
  // must be another shot: on itself, this clear would destroy the keys before they are copied.
  // Both callers rule that out.
  m_keys.clear();
  for (const auto& key : other.m_keys) m_keys.push_back(std::make_unique<SHOT_KEY>(*key));
  m_speedPoints.clear();
  for (const auto& point : other.m_speedPoints) m_speedPoints.push_back(std::make_unique<SHOT_SPEED_POINT>(*point));
  // The near, far and time tracks are not copied, so their flags are cleared and they are remade
  // when next needed. The position and rotation curves are copied below together with
  // m_curvesBuilt, which keeps that flag true to the curves it describes.
  KeysChanged();
  m_positionCurve = other.m_positionCurve;
  m_rotationCurve = other.m_rotationCurve;
  m_fovTrack = other.m_fovTrack;
  m_duration = other.m_duration;
  m_elapsed = other.m_elapsed;
  m_hermite = other.m_hermite;
  m_fixedStep = other.m_fixedStep;
  m_paused = other.m_paused;
  m_curvesBuilt = other.m_curvesBuilt;
  m_targetFollowing = other.m_targetFollowing;
  m_target = other.m_target;
  std::copy(std::begin(other.m_positionFactors), std::end(other.m_positionFactors), m_positionFactors);
  std::copy(std::begin(other.m_rotationFactors), std::end(other.m_rotationFactors), m_rotationFactors);
}

void SHOT::CopyFrom(MOVIE_PLAYABLE_ABC* source) {
  // A null source, the shot itself or a playable that is not a shot is ignored without a warning,
  // and this shot stays unchanged.
  if (source == nullptr || source == this || !source->IsShot()) return;
  const SHOT* other = KCOM::OfClass<SHOT>(source);
  if (other == nullptr) return;
  CopyCommon(*other);
  m_roundedCorners = other->m_roundedCorners;
}

void SHOT::Assign(const SHOT& other) {
  if (&other == this) return;
  // The base version takes a non-const pointer, hence the cast. It is called by its qualified
  // name, so that the override above is not entered.
  MOVIE_PLAYABLE_ABC::CopyFrom(const_cast<SHOT*>(&other));
  CopyCommon(other);
  m_finished = other.m_finished;
  m_camera = other.m_camera;
}

// ---------------------------------------------------------------------------
// Keys

bool SHOT::CheckKeyIndex(const char* operation, int32_t index) const {
  // Valid indices run from 0 to the key count less one, so an empty list refuses every index. The
  // setters call this before they touch anything, which is why a refused call leaves the shot as
  // it was.
  if (index >= 0 && index < GetKeyCount()) return true;
  Warn(operation, "a key index outside the key list; nothing changes");
  return false;
}

SHOT_KEY SHOT::MakeKeyFromCamera(SCRIPT_CAMERA& camera) {
  SHOT_KEY key;
  // For a camera that follows a target the key holds its offset from that target, otherwise its
  // pose in the world. The key does not record which of the two it holds; m_targetFollowing says
  // so for the whole shot.
  if (camera.IsTargetFollowing()) {
    key.position = camera.GetOffset();
    key.rotation = camera.GetOffsetRotation();
  } else {
    key.position = camera.GetGlobalPosition();
    key.rotation = camera.GetGlobalRotation();
  }
  key.rotation.Normalize();
  key.fov = camera.GetFocalAngle();
  key.nearDistance = camera.GetNearClippingDistance();
  key.farDistance = camera.GetFarClippingDistance();
  return key;
}

bool SHOT::AddKeyFromCamera(const COM_INSTANCE& camera) {
  SCRIPT_CAMERA* object = SCRIPT_CAMERA::From(camera);
  if (object == nullptr) {
    Warn("AddKeyFromCamera", "no camera; no key is added");
    return false;
  }
  // The first key decides how the shot reads its keys. After that, a target-following shot refuses
  // a camera without a target, whose world pose would later be played as an offset from the
  // target. Emptying the key list lets the next key decide again.
  if (m_keys.empty()) {
    m_targetFollowing = object->IsTargetFollowing();
  } else if (m_targetFollowing && !object->IsTargetFollowing()) {
    Warn("AddKeyFromCamera", "a camera that follows no target for a target-following shot; no key is added");
    return false;
  }
  AddKey(MakeKeyFromCamera(*object));
  return true;
}

bool SHOT::SetKeyFromCamera(int32_t index, const COM_INSTANCE& camera) {
  if (!CheckKeyIndex("SetKeyFromCamera", index)) return false;
  SCRIPT_CAMERA* object = SCRIPT_CAMERA::From(camera);
  if (object == nullptr) {
    Warn("SetKeyFromCamera", "no camera; the key stays");
    return false;
  }
  if (m_targetFollowing && !object->IsTargetFollowing()) {
    Warn("SetKeyFromCamera", "a camera that follows no target for a target-following shot; the key stays");
    return false;
  }
  const SHOT_KEY made = MakeKeyFromCamera(*object);
  SHOT_KEY& key = *m_keys[static_cast<size_t>(index)];
  // Only what a camera can supply is overwritten. The key's tangents, bias, tension, continuity
  // and straightness are kept, which assigning the whole record would reset.
  key.position = made.position;
  key.rotation = made.rotation;
  key.fov = made.fov;
  key.nearDistance = made.nearDistance;
  key.farDistance = made.farDistance;
  m_curvesBuilt = false;
  KeysChanged();
  return true;
}

// The shot takes ownership of the record and puts it at the end. A null pointer is ignored, which
// keeps the list free of null elements.
void SHOT::AddKey(std::unique_ptr<SHOT_KEY> key) {
  if (key == nullptr) return;
  m_keys.push_back(std::move(key));
  m_curvesBuilt = false;
  KeysChanged();
}

bool SHOT::RemoveKey(int32_t index) {
  if (!CheckKeyIndex("RemoveKey", index)) return false;
  m_keys.erase(m_keys.begin() + index);
  m_curvesBuilt = false;
  KeysChanged();
  return true;
}

// Finds the key by its address, not by its contents, so an equal copy does not match. On success
// the record is destroyed and the caller's pointer no longer points at a key. An unknown address
// returns false without a warning.
bool SHOT::RemoveKeyRecord(const SHOT_KEY* key) {
  for (auto it = m_keys.begin(); it != m_keys.end(); ++it)
    if (it->get() == key) {
      m_keys.erase(it);
      m_curvesBuilt = false;
      KeysChanged();
      return true;
    }
  return false;
}

bool SHOT::AppendKeysOfShot(const VYN_STRING& name) {
  const int32_t id = COM_SERVICE::GetIdByName(CLASS_ID, name);
  COM_HANDLE* handle = id != 0 ? COM_SERVICE::GetHandle(CLASS_ID, id) : nullptr;
  const COM_INSTANCE reference = handle != nullptr ? COM_INSTANCE(handle) : COM_INSTANCE();
  SHOT* other = From(reference);
  if (other == nullptr) {
    Warn("AppendKeysOfShot", "no shot of that name; no key is added");
    return false;
  }
  if (other == this) {
    // When a shot is appended to itself the list grows while it is read. The count is therefore
    // taken beforehand and the keys are reached by index, since push_back may invalidate
    // iterators. Three keys become six, the second three being copies of the first.
    const size_t count = m_keys.size();
    for (size_t i = 0; i < count; ++i) m_keys.push_back(std::make_unique<SHOT_KEY>(*m_keys[i]));
  } else {
    for (const auto& key : other->m_keys) m_keys.push_back(std::make_unique<SHOT_KEY>(*key));
  }
  // The interpolation mode comes along with the keys, replacing this shot's own setting even if it
  // already had keys.
  m_hermite = other->m_hermite;
  m_curvesBuilt = false;
  KeysChanged();
  return true;
}

void SHOT::ClearKeys() {
  m_keys.clear();
  m_curvesBuilt = false;
  KeysChanged();
}

void SHOT::ClearAll() {
  ClearKeys();
  ClearSpeedPoints();
}

// Marks what is computed from the keys as stale; nothing is recomputed here. m_curvesBuilt is a
// separate flag that this leaves alone, so code that adds, removes or replaces keys has to clear
// it as well.
void SHOT::KeysChanged() {
  m_keyDistancesCurrent = false;
  m_nearFarCurrent = false;
  m_timeTrackCurrent = false;
}

// The list holds pointers to the records, so the returned address stays valid while other keys are
// added or removed, until this key itself is removed. The const overload below leaves the flags
// alone, which makes it the cheaper one for reading.
SHOT_KEY* SHOT::GetKey(int32_t index) {
  if (index < 0 || index >= GetKeyCount()) return nullptr;
  // The caller may write the record.
  KeysChanged();
  return m_keys[static_cast<size_t>(index)].get();
}

const SHOT_KEY* SHOT::GetKey(int32_t index) const {
  return index >= 0 && index < GetKeyCount() ? m_keys[static_cast<size_t>(index)].get() : nullptr;
}

bool SHOT::SetKeyBias(int32_t index, float value) {
  if (!CheckKeyIndex("SetKeyBias", index)) return false;
  m_keys[static_cast<size_t>(index)]->bias = value;
  return true;
}

bool SHOT::SetKeyTension(int32_t index, float value) {
  if (!CheckKeyIndex("SetKeyTension", index)) return false;
  m_keys[static_cast<size_t>(index)]->tension = value;
  return true;
}

bool SHOT::SetKeyContinuity(int32_t index, float value) {
  if (!CheckKeyIndex("SetKeyContinuity", index)) return false;
  m_keys[static_cast<size_t>(index)]->continuity = value;
  return true;
}

bool SHOT::SetKeyStraightness(int32_t index, float value) {
  if (!CheckKeyIndex("SetKeyStraightness", index)) return false;
  m_keys[static_cast<size_t>(index)]->straightness = value;
  return true;
}

bool SHOT::SetKeyInTangent(int32_t index, const VECTOR& tangent) {
  if (!CheckKeyIndex("SetKeyInTangent", index)) return false;
  m_keys[static_cast<size_t>(index)]->inTangent = tangent;
  m_curvesBuilt = false;
  return true;
}

bool SHOT::SetKeyOutTangent(int32_t index, const VECTOR& tangent) {
  if (!CheckKeyIndex("SetKeyOutTangent", index)) return false;
  m_keys[static_cast<size_t>(index)]->outTangent = tangent;
  m_curvesBuilt = false;
  return true;
}

void SHOT::SetPositionFollowFactors(float x, float y, float z) {
  m_positionFactors[0] = x;
  m_positionFactors[1] = y;
  m_positionFactors[2] = z;
}

void SHOT::GetPositionFollowFactors(float& x, float& y, float& z) const {
  x = m_positionFactors[0];
  y = m_positionFactors[1];
  z = m_positionFactors[2];
}

void SHOT::SetRotationFollowFactors(float x, float y, float z) {
  m_rotationFactors[0] = x;
  m_rotationFactors[1] = y;
  m_rotationFactors[2] = z;
}

void SHOT::GetRotationFollowFactors(float& x, float& y, float& z) const {
  x = m_rotationFactors[0];
  y = m_rotationFactors[1];
  z = m_rotationFactors[2];
}

// ---------------------------------------------------------------------------
// Speed profile and timing

void SHOT::AddSpeedPoint(std::unique_ptr<SHOT_SPEED_POINT> point) {
  // Points are used in the order they are added, without sorting. A position is a fraction of the
  // path length: 0.25 on a path of 200 lies at distance 50.
  if (point == nullptr) return;
  m_speedPoints.push_back(std::move(point));
  SpeedPointsChanged();
}

const SHOT_SPEED_POINT* SHOT::GetSpeedPoint(int32_t index) const {
  return index >= 0 && index < GetSpeedPointCount() ? m_speedPoints[static_cast<size_t>(index)].get() : nullptr;
}

void SHOT::BuildTimeTrack() {
  m_timeTrack.searchStart = 0;
  // A track made from the keys and speed points as they are is the one a
  // rebuild would make.
  if (m_timeTrackCurrent) {
    // The warning is given again for a kept track, so that a caller sees the same messages whether
    // or not the track had to be rebuilt.
    if (m_timeTrackDefaulted) Warn("BuildTimeTrack", DEFAULT_PROFILE_WARNING);
    return;
  }
  m_timeTrack.keys.clear();
  m_timeTrack.endTime = 0.0f;
  // Set before the early return below, so a shot of fewer than two keys keeps its empty track as
  // the valid result. GetDuration finds no keys in it then and leaves the duration alone.
  m_timeTrackCurrent = true;
  m_timeTrackDefaulted = false;
  if (GetKeyCount() < 2) return;
  const float length = PathLength();
  // Each stretch divides by the sum of its two speeds: a profile of fewer
  // than two points or with a pair summing to 0 gives no time track.
  bool usable = m_speedPoints.size() >= 2;
  for (size_t i = 1; usable && i < m_speedPoints.size(); ++i) {
    const float sum = m_speedPoints[i - 1]->speed + m_speedPoints[i]->speed;
    // The division may come before the zero test: in floating point a sum of 0 yields an infinity
    // or a NaN and no trap. The finiteness test also rejects an overflowing stretch and a path
    // length that is not finite.
    const float stretch = 2.0f * (m_speedPoints[i]->position - m_speedPoints[i - 1]->position) * length / sum;
    usable = sum != 0.0f && std::isfinite(stretch);
  }
  const SHOT_SPEED_POINT defaults[2] = {{0.0f, DEFAULT_SPEED}, {1.0f, DEFAULT_SPEED}};
  std::vector<SHOT_SPEED_POINT> points;
  if (usable) {
    for (const auto& point : m_speedPoints) points.push_back(*point);
  } else {
    m_timeTrackDefaulted = true;
    Warn("BuildTimeTrack", DEFAULT_PROFILE_WARNING);
    points.assign(std::begin(defaults), std::end(defaults));
  }
  float time = 0.0f;
  for (size_t i = 0; i < points.size(); ++i) {
    // Speed changes linearly over a stretch, so its time is distance / mean speed, or 2 x distance
    // / (s0 + s1). On a path of length 100 with speeds 1 and 3 at positions 0 and 1, that is 2 x
    // 100 / 4 = 50, and the mean speed 2 held for 50 covers the 100 again.
    if (i > 0)
      time += 2.0f * (points[i].position - points[i - 1].position) * length / (points[i - 1].speed + points[i].speed);
    M3D::TIMED_KEY key;
    key.value = points[i].speed;
    key.time = time;
    M3D::TimedKeysAppend(m_timeTrack, key);
  }
}

// Reads the time track as it stands and does not build it, so BuildTimeTrack or GetDuration has to
// run first. Start does this before the first Update.
float SHOT::SpeedAt(float timeMs) { return M3D::TimedKeysEvaluate(m_timeTrack, timeMs); }

// Not a plain getter: it may rebuild the time track, and it stores the time of the last track key
// in m_duration. With fewer than two keys there is no path to time, and the duration set earlier
// is returned.
float SHOT::GetDuration() {
  if (GetKeyCount() >= 2) {
    BuildTimeTrack();
    if (!m_timeTrack.keys.empty()) m_duration = m_timeTrack.keys.back().time;
  }
  return m_duration;
}

float SHOT::AverageSpeed() {
  if (GetKeyCount() >= 2) GetDuration();
  if (m_duration == 0.0f) {
    Warn("AverageSpeed", "a duration of 0; the average speed is 0");
    return 0.0f;
  }
  float sum = 0.0f;
  for (size_t i = 1; i < m_speedPoints.size(); ++i)
    sum += (m_speedPoints[i]->position - m_speedPoints[i - 1]->position) / m_duration *
           ((m_speedPoints[i - 1]->speed + m_speedPoints[i]->speed) / 2.0f);
  return sum;
}

float SHOT::StartDistance(float startTime) {
  if (startTime < 0.0f) return SpeedAt(startTime) * START_STEP;
  // c = 10, 20, ... up to the first c >= startTime, each step adding
  // speed(c) x 10: summed piece by piece of the time track (the speed is
  // linear on each piece and constant past its ends), so that any start
  // time ends the summation.
  const auto& keys = m_timeTrack.keys;
  // At least one step is always counted. A start time of 25 gives ceil(2.5) = 3, so the steps lie
  // at 10, 20 and 30.
  const double last = std::max(1.0, std::ceil(static_cast<double>(startTime) / START_STEP));
  double distance = 0.0;
  // Steps k in [from, to] (c = 10 k), speed s0 + slope (c - t0).
  auto addRange = [&](double from, double to, double s0, double slope, double t0) {
    // Adds the steps of one piece in closed form, so the cost depends on the number of track keys
    // and not on the start time. With speeds rising from 1 to 2 over the times 0 to 100, steps 1
    // to 3 have n = 3 and sumC = 60, so the result is (3 + 0.01 x 60) x 10 = 36, the same as (1.1
    // + 1.2 + 1.3) x 10.
    from = std::max(from, 1.0);
    to = std::min(to, last);
    if (to < from) return;
    const double n = to - from + 1.0;
    const double sumC = START_STEP * (from + to) * n / 2.0;
    distance += (n * s0 + slope * (sumC - n * t0)) * START_STEP;
  };
  if (keys.empty()) return 0.0f;
  double covered = 0.0;  // the last step counted so far
  for (size_t i = 0; i + 1 < keys.size(); ++i) {
    const double t0 = keys[i].time;
    const double t1 = keys[i + 1].time;
    // A piece of no duration contains no step of its own and would make the slope divide by 0.
    // Written as a negation, the test skips a NaN time too.
    if (!(t1 > t0)) continue;
    const double to = std::floor(t1 / START_STEP);
    const double slope = (static_cast<double>(keys[i + 1].value) - keys[i].value) / (t1 - t0);
    addRange(covered + 1.0, to, keys[i].value, slope, t0);
    // A step on a boundary between pieces is counted with the earlier one, and the next piece
    // starts one step later, so none is counted twice. The maximum keeps the mark from moving back
    // if the times do not rise.
    covered = std::max(covered, to);
  }
  // Past the last key the speed is constant, hence a slope of 0. If the pieces already reached the
  // last step, the range is empty and adds nothing.
  addRange(covered + 1.0, last, keys.back().value, 0.0, 0.0);
  distance += static_cast<double>(SpeedAt(startTime)) * START_STEP;
  return static_cast<float>(distance);
}

// ---------------------------------------------------------------------------
// Playing

bool SHOT::Start(const COM_INSTANCE& camera, bool hermite, float startTime) {
  // The checks come before any member is written, so a refused start leaves the state of an
  // earlier run as it was.
  if (m_keys.empty()) return false;
  if (!std::isfinite(startTime)) {
    Warn("Start", "a start time that is not finite; the shot does not start");
    return false;
  }
  if (SCRIPT_CAMERA::From(camera) == nullptr) {
    Warn("Start", "no camera; the shot does not start");
    return false;
  }
  m_hermite = hermite;
  m_finished = false;
  m_callbackDone = false;
  m_camera = camera;
  PrepareCurves();
  BuildTimeTrack();
  m_duration = GetDuration();
  m_elapsed = startTime;
  m_pathLength = PathLength();
  m_distance = 0.0f;
  // A start time past the end begins at the path's end, as a later frame
  // would (a paused shot keeps its distance until it resumes).
  if (GetKeyCount() >= 2 && startTime != 0.0f) m_distance = std::min(StartDistance(startTime), m_pathLength);
  if (m_targetFollowing) {
    SetupCamera();
    if (SCRIPT_CAMERA* follow = SCRIPT_CAMERA::From(m_followCamera)) {
      // With a snap the follow camera is asked to jump to its place. Otherwise it is put at the
      // driven camera's present pose, after the attachment update, so that the following sets out
      // from the current view.
      if (m_snapOnStart) {
        follow->RequestSnap();
      } else {
        follow->UpdateAttachment();
        if (SCRIPT_CAMERA* driven = SCRIPT_CAMERA::From(m_camera)) {
          follow->SetGlobalPosition(driven->GetGlobalPosition());
          follow->SetGlobalRotation(driven->GetGlobalRotation());
        }
      }
    }
  }
  if (RUNNING_SHOTS* list = RUNNING_SHOTS::Get()) list->AddRunningShot(this);
  // The first pose is applied at once and not one frame later. If a fixed step is set, Update uses
  // it even here in place of the 0. A shot that is already over returns false, and its callback
  // has then run inside Start.
  return Update(0.0f);
}

void SHOT::ApplyPose(SCRIPT_CAMERA* camera, const VECTOR& position, const QUATERNION& rotation) {
  if (m_targetFollowing) {
    SCRIPT_CAMERA* follow = SCRIPT_CAMERA::From(m_followCamera);
    // Without a follow camera the offsets cannot be turned into a world pose, so the driven camera
    // stays where it is.
    if (follow == nullptr) return;
    follow->SetOffset(position);
    follow->SetOffsetRotation(rotation);
    // The attachment update has to come between setting the offsets and reading the global pose,
    // since it works out that pose from the target, the offsets and the follow factors.
    follow->UpdateAttachment();
    camera->SetGlobalPosition(follow->GetGlobalPosition());
    camera->SetGlobalRotation(follow->GetGlobalRotation());
  } else {
    camera->SetGlobalPosition(POINT3D(position.x, position.y, position.z));
    camera->SetGlobalRotation(rotation);
  }
}

bool SHOT::Update(float dtMs) {
  // A paused shot reports that it is still running, and neither its time nor its distance moves,
  // so it resumes where it stopped.
  if (m_paused) return true;
  if (!m_keys.empty()) {
    SCRIPT_CAMERA* camera = SCRIPT_CAMERA::From(m_camera);
    const float dt = m_fixedStep != 0.0f ? m_fixedStep : dtMs;
    if (GetKeyCount() >= 2) {
      // The speed is taken at the time before this step and held for the whole step: at speed 2 a
      // step of 16 adds 32. The cap keeps the accumulated error from carrying the distance past
      // the end of the path.
      m_distance += SpeedAt(m_elapsed) * dt;
      m_distance = std::min(m_distance, m_pathLength);
    }
    // The shot ends when the whole parts meet, which can be slightly before the full duration.
    // With a duration of 100.7 it still runs at 99.9, since 99 < 100, and ends at 100.2, since 100
    // is not below 100.
    m_elapsed += dt;
    // Both sides truncated toward zero (as floats: no integer overflow).
    if (std::trunc(m_elapsed) < std::trunc(m_duration)) {
      if (camera != nullptr) {
        const QUATERNION rotation = RotationAt(m_distance);
        const VECTOR position =
            m_hermite && GetKeyCount() >= 2 ? HermitePositionAt(m_distance) : PositionAt(m_distance);
        ApplyPose(camera, position, rotation);
        camera->SetFocalAngle(M3D::TimedKeysEvaluate(m_fovTrack, m_distance));
        camera->SetFlag(DRIVES_CAMERA_FLAG, true);
      }
      return true;
    }
    // The end takes its values from the last key itself and not from the curves, so the camera
    // finishes on that key even if the accumulated distance fell a little short. The flag is
    // lowered because the shot no longer drives the camera.
    if (camera != nullptr) {
      const SHOT_KEY& last = *m_keys.back();
      if (m_targetFollowing) {
        camera->SetOffset(last.position);
        camera->SetOffsetRotation(last.rotation);
      } else {
        camera->SetGlobalPosition(POINT3D(last.position.x, last.position.y, last.position.z));
        camera->SetGlobalRotation(last.rotation);
      }
      camera->SetFocalAngle(last.fov);
      camera->SetFlag(DRIVES_CAMERA_FLAG, false);
    }
  }
  // Set before the callback, so that the callback already sees the shot as finished. A shot
  // without keys comes straight here.
  m_finished = true;
  RunFinishedCallback();
  return false;
}

void SHOT::RunFinishedCallback() {
  // Once per start: a shot ended by its first update is updated once more by
  // the running-shot list before it is dropped.
  if (m_callbackDone || m_callback == nullptr) return;
  // Raised before the call and not after it: a callback may start this shot again, and Start then
  // lowers the flag for the new run. Raising it afterwards would silence the end of that run.
  m_callbackDone = true;
  m_callback(m_callbackData, this);
}

void SHOT::ReleaseFollowCamera() {
  if (m_followCamera.IsNull()) return;
  // Following is switched off before the reference is dropped, because another reference may still
  // keep the camera alive.
  if (SCRIPT_CAMERA* follow = SCRIPT_CAMERA::From(m_followCamera))
    if (follow->IsTargetFollowing()) follow->SetTargetFollowing(false);
  m_followCamera.Clear();
}

// Ends the shot early. Unlike an end reached in Update, this does not run the finished callback,
// and the elapsed time and distance keep their last values.
void SHOT::Stop() {
  ReleaseFollowCamera();
  if (RUNNING_SHOTS* list = RUNNING_SHOTS::Get()) list->RemoveRunningShot(this);
  m_finished = true;
}

void SHOT::SetupCamera() {
  // The follow camera is created on first need and reused afterwards. The target and factors are
  // passed on at each call, so changes made to them on the shot take effect at the next start or
  // evaluation.
  if (m_followCamera.IsNull()) m_followCamera = SCRIPT_CAMERA::Create();
  SCRIPT_CAMERA* follow = SCRIPT_CAMERA::From(m_followCamera);
  if (follow == nullptr) return;
  follow->SetTargetFollowing(true);
  follow->SetTarget(m_target);
  follow->SetPositionFollowFactors(m_positionFactors[0], m_positionFactors[1], m_positionFactors[2]);
  follow->SetRotationFollowFactors(m_rotationFactors[0], m_rotationFactors[1], m_rotationFactors[2]);
}

// ---------------------------------------------------------------------------
// Sampling at a normalised time

float SHOT::DistanceAtTime(float t) {
  float distance = 0.0f;
  if (t > 0.0f) {
    const float d = GetDuration();
    const float target = d * t;
    const auto& keys = m_timeTrack.keys;
    if (d > 0.0f && std::isfinite(d)) {
      for (size_t k = 1; k < keys.size(); ++k) {
        const float s0 = keys[k - 1].value;
        const float t0 = keys[k - 1].time;
        const float s1 = keys[k].value;
        const float t1 = keys[k].time;
        // A stretch of no time adds nothing.
        const float a = t1 > t0 ? (s1 - s0) / (2.0f * (t1 - t0)) : 0.0f;
        // The speed on a stretch is 2au + b, so f is its integral and a difference of f is the
        // distance covered. With speeds 1 and 3 at times 0 and 50, a = 0.02 and b = 1: the whole
        // stretch gives f(50) = 100, and half the time gives f(25) = 12.5 + 25 = 37.5.
        const float b = s0 - 2.0f * a * t0;
        auto f = [a, b](float u) { return a * u * u + b * u; };
        // Stretches that end before the wanted time are added whole. The first one that reaches it
        // is added in part, and the loop stops there.
        if (t1 / d < t) {
          distance += f(t1) - f(t0);
          continue;
        }
        distance += f(target) - f(t0);
        break;
      }
    }
  }
  // Rounding in the sums can overshoot the path, so the result is capped. A time of 0 or less, or
  // a duration that is 0 or not finite, gives distance 0.
  return std::min(distance, PathLength());
}

void SHOT::EvaluatePosition(float t, VECTOR& inOut) {
  // Without keys the caller's value is left untouched, which is why it is passed in and out. The
  // overload returning a value relies on this to give the origin.
  if (m_keys.empty()) return;
  t = std::clamp(t, 0.0f, 1.0f);
  PrepareCurves();
  VECTOR value;
  if (GetKeyCount() == 1) {
    value = m_positionCurve.keys.empty() ? m_keys.front()->position : m_positionCurve.keys.front().point;
  } else {
    const float d = DistanceAtTime(t);
    value = m_hermite ? HermitePositionAt(d) : PositionAt(d);
  }
  if (m_targetFollowing) {
    // Sampling uses the same follow camera as a playing shot and changes its offset. Only the
    // position offset is set here and only the rotation offset in EvaluateOrientation, so each
    // call works with the other offset as it was last left.
    SetupCamera();
    if (SCRIPT_CAMERA* follow = SCRIPT_CAMERA::From(m_followCamera)) {
      follow->SetOffset(value);
      follow->UpdateAttachment();
      value = follow->GetGlobalPosition();
    }
  }
  inOut = value;
}

void SHOT::EvaluateOrientation(float t, QUATERNION& inOut) {
  if (m_keys.empty()) return;
  t = std::clamp(t, 0.0f, 1.0f);
  PrepareCurves();
  QUATERNION value;
  if (GetKeyCount() == 1)
    value = m_rotationCurve.keys.empty() ? m_keys.front()->rotation : m_rotationCurve.keys.front().rotation;
  else
    value = RotationAt(DistanceAtTime(t));
  if (m_targetFollowing) {
    SetupCamera();
    if (SCRIPT_CAMERA* follow = SCRIPT_CAMERA::From(m_followCamera)) {
      follow->SetOffsetRotation(value);
      follow->UpdateAttachment();
      value = follow->GetGlobalRotation();
    }
  }
  inOut = value;
}

VECTOR SHOT::EvaluatePosition(float t) {
  VECTOR value(0.0f, 0.0f, 0.0f);
  EvaluatePosition(t, value);
  return value;
}

QUATERNION SHOT::EvaluateOrientation(float t) {
  QUATERNION value;
  EvaluateOrientation(t, value);
  return value;
}

float SHOT::EvaluateFov(float t) {
  if (m_keys.empty()) return 0.0f;
  t = std::clamp(t, 0.0f, 1.0f);
  PrepareCurves();
  if (GetKeyCount() == 1) return m_fovTrack.keys.empty() ? m_keys.front()->fov : m_fovTrack.keys.front().value;
  // The lens tracks are keyed by distance, as Update also reads them. Here t is a fraction of the
  // path length: 0.5 on a path of 100 reads the track at 50, whatever the speed profile.
  return M3D::TimedKeysEvaluate(m_fovTrack, PathLength() * t);
}

float SHOT::EvaluateNear(float t) {
  if (m_keys.empty()) return 0.0f;
  PrepareCurves();
  if (GetKeyCount() == 1) return m_nearTrack.keys.front().value;
  return M3D::TimedKeysEvaluate(m_nearTrack, PathLength() * t);
}

float SHOT::EvaluateFar(float t) {
  if (m_keys.empty()) return 0.0f;
  PrepareCurves();
  if (GetKeyCount() == 1) return m_farTrack.keys.front().value;
  return M3D::TimedKeysEvaluate(m_farTrack, PathLength() * t);
}

// ---------------------------------------------------------------------------
// Script methods

void SHOT::CallMethod(int32_t number, const void* arguments, void* result) {
  // The reader hands out the arguments one after another, so each case must read them in the order
  // and with the types of its row in SHOT_METHODS.
  KSERV::ARGUMENT_READER in(arguments);
  switch (number) {
    case METHOD_ADD_KEY_FROM_CAMERA: AddKeyFromCamera(in.ObjectOfClass(SCRIPT_CAMERA::CLASS_ID)); return;
    case METHOD_REMOVE_KEY: RemoveKey(in.Int()); return;
    case METHOD_START: {
      // The camera is read in a statement of its own because C++ does not fix the order in which
      // function arguments are evaluated. With both reads inside the call, the flag could be taken
      // before the camera. A script start begins at time 0.
      const COM_INSTANCE camera = in.ObjectOfClass(SCRIPT_CAMERA::CLASS_ID);
      Start(camera, in.Bool(), 0.0f);
      return;
    }
    case METHOD_SET_FIXED_STEP: SetFixedStep(in.Float()); return;
    case METHOD_IS_FINISHED: KSERV::StoreBoolResult(result, m_finished); return;
    case METHOD_GET_DURATION: KSERV::StoreResult<float>(result, GetDuration()); return;
    case METHOD_GET_KEY_COUNT: KSERV::StoreResult<int32_t>(result, GetKeyCount()); return;
    case METHOD_EVALUATE_POSITION: KSERV::StoreVectorResult(result, EvaluatePosition(in.Float())); return;
    case METHOD_EVALUATE_ORIENTATION: KSERV::StoreQuaternionResult(result, EvaluateOrientation(in.Float())); return;
    case METHOD_EVALUATE_FOV: KSERV::StoreResult<float>(result, EvaluateFov(in.Float())); return;
    // An unknown number is ignored, and the result keeps whatever the caller put there.
    default: return;
  }
}

}  // namespace VYN::SINT
