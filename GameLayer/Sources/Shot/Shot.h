#pragma once
// SINT::SHOT (class id 4018, derived from MOVIE_PLAYABLE_ABC; a plain
// communicator descriptor): a camera path authored as camera keys. Each key
// records a placement (position, rotation, field of view, near and far
// distances) and the Kochanek-Bartels parameters of the path there. Started
// on a SCRIPT_CAMERA, the shot moves it along a smooth path through its keys
// at the speed its speed profile gives, sets the camera's pose and field of
// view every frame, and ends by putting the camera exactly on its last key.
// It can also be sampled without playing, at a normalised time in [0, 1].
//
// Target-following shots keep their keys as offsets from a target entity and
// realise them through a SCRIPT_CAMERA of their own (the follow camera),
// which follows the target with the shot's follow factors.
//
// Curves: whenever keys change the derived curves (position, rotation,
// field-of-view track) are rebuilt at the next start or evaluation
// (ShotCurve.cpp). What else the keys and speed points give (each key's
// distance along the path, the near, far and time tracks) is worked out
// again at its next use after they change, and kept until they change
// again: every path that changes keys or speed points (the methods below,
// chunks, stored images, a key record given out for writing) says so, and
// a track kept is exactly the one a rebuild would give. Timing:
// the speed points give a time track of speeds keyed by time; Update adds
// speed(elapsed) x dt to the distance (at most the path length) and ends the
// shot when trunc(elapsed) reaches trunc(duration).
//
// Running: Start appends the shot to the cut-scenes' running-shot list
// (RUNNING_SHOTS, GameLayerLists.h), which calls Update once a frame and
// drops finished shots. The finished callback runs once per start, also when
// the first Update already ended the shot and the list updates it once more.
//
// Refused, with a warning naming the shot (and nothing changed): a start
// time that is not finite; a start without keys (false, no warning) or
// without a camera; a speed profile of fewer than two points or with two
// neighbouring speeds summing to 0 (the time track is then built from the
// default profile (0, 0.1), (1, 0.1)); key indexes outside the key list.
// The 10 ms summation of a start time is done piece by piece of the time
// track, so it ends whatever the time.
//
// "SHOT_CHK" versions 1 to 9 (ShotChunk.cpp). Stored image (32-bit layout):
// the movie playable (64 bytes), then the fields below in declared order;
// 356 bytes. Script methods 16 to 25. Main thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "3DEngine/Sources/Behavior/Datas/TimedKeys.h"
#include "GameLayer/Sources/Movie/MoviePlayableAbc.h"
#include "GameLayer/Sources/Shot/ShotCurve.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Math/Quaternion.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN {
namespace KCORE {
class IMAGE_LAYOUT;
class IO_STREAM;
}  // namespace KCORE
namespace KCOM {
class COMMUNICATOR_DESCRIPTOR;
}
namespace KSERV {
struct SCRIPT_METHOD_SIGNATURE;
}
namespace SINT {

class SCRIPT_CAMERA;

// One camera key of a shot.
struct SHOT_KEY {
  VECTOR position{0.0f, 0.0f, 0.0f};
  // The tangents the path arrives and leaves with (computed).
  VECTOR inTangent{0.0f, 0.0f, 0.0f};
  VECTOR outTangent{0.0f, 0.0f, 0.0f};
  QUATERNION rotation;
  // In the logarithm space of quaternions (computed); identity when made.
  QUATERNION rotationInTangent;
  QUATERNION rotationOutTangent;
  float fov = 0.0f;  // radians
  float nearDistance = 0.0f;
  float farDistance = 0.0f;
  float bias = 0.0f;
  float tension = 0.0f;
  float continuity = 0.0f;
  // The share of each neighbouring segment that stays straight in the
  // rounded-corner build.
  float straightness = 0.8f;

  // Stored image: position 0, tangents 12 and 24 (three floats each),
  // rotation 36, rotation tangents 52 and 68 (x, y, z, w), field of view 84,
  // near 88, far 92, bias 96, tension 100, continuity 104, straightness 108;
  // 112 bytes.
  static const KCORE::IMAGE_LAYOUT& ImageLayout();
};

// One point of the speed profile: where (a fraction of the path length) and
// how fast (distance per millisecond).
struct SHOT_SPEED_POINT {
  float position = 0.0f;
  float speed = 0.0f;

  // Stored image: position 0, speed 4; 8 bytes.
  static const KCORE::IMAGE_LAYOUT& ImageLayout();
};

// The decoded body of a "SHOT_CHK" chunk (ShotChunk.cpp), applied whole.
struct SHOT_CHUNK {
  int32_t version = 0;
  std::vector<SHOT_KEY> keys;
  // Versions 2 to 5: the sum of the key durations.
  float keyDurationSum = 0.0f;
  // Versions 6 to 9.
  std::vector<SHOT_SPEED_POINT> speedPoints;
  float duration = 0.0f;
  bool hermite = false;
  bool roundedCorners = false;
  bool targetFollowing = false;
  float positionFactors[3] = {1.0f, 1.0f, 1.0f};
  float rotationFactors[3] = {1.0f, 1.0f, 1.0f};
  bool snapOnStart = true;
};

class SHOT : public MOVIE_PLAYABLE_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4018;
  static constexpr int32_t CHUNK_FIRST_VERSION = 1;
  static constexpr int32_t CHUNK_LAST_VERSION = 9;
  // The bit of the driven camera's entity flag word while the shot drives it.
  static constexpr uint32_t DRIVES_CAMERA_FLAG = 0x400;
  static constexpr float DEFAULT_DURATION = 1000.0f;
  static constexpr float DEFAULT_SPEED = 0.1f;
  // Steps of the start-time summation, milliseconds.
  static constexpr float START_STEP = 10.0f;
  // The length of a segment of a path without extent.
  static constexpr float NO_EXTENT_LENGTH = 1000.0f;

  // Stored image offsets (after the movie playable's 64 bytes).
  static constexpr uint32_t KEYS_OFFSET = 64;
  static constexpr uint32_t SPEED_POINTS_OFFSET = 76;
  static constexpr uint32_t POSITION_CURVE_OFFSET = 88;
  static constexpr uint32_t ROTATION_CURVE_OFFSET = 104;
  static constexpr uint32_t FOV_TRACK_OFFSET = 120;
  static constexpr uint32_t NEAR_TRACK_OFFSET = 160;
  static constexpr uint32_t FAR_TRACK_OFFSET = 200;
  static constexpr uint32_t TIME_TRACK_OFFSET = 240;
  static constexpr uint32_t DURATION_OFFSET = 280;
  static constexpr uint32_t ELAPSED_OFFSET = 284;
  static constexpr uint32_t HERMITE_OFFSET = 288;
  static constexpr uint32_t ROUNDED_CORNERS_OFFSET = 289;
  static constexpr uint32_t FIXED_STEP_OFFSET = 292;
  static constexpr uint32_t PAUSED_OFFSET = 296;
  static constexpr uint32_t FINISHED_OFFSET = 297;
  static constexpr uint32_t CURVES_BUILT_OFFSET = 298;
  static constexpr uint32_t TARGET_FOLLOWING_OFFSET = 299;
  static constexpr uint32_t POSITION_FACTORS_OFFSET = 300;
  static constexpr uint32_t ROTATION_FACTORS_OFFSET = 312;
  static constexpr uint32_t SNAP_ON_START_OFFSET = 324;
  static constexpr uint32_t PATH_LENGTH_OFFSET = 328;
  static constexpr uint32_t DISTANCE_OFFSET = 332;
  static constexpr uint32_t CAMERA_OFFSET = 336;
  static constexpr uint32_t FOLLOW_CAMERA_OFFSET = 340;
  static constexpr uint32_t TARGET_OFFSET = 344;
  static constexpr uint32_t CALLBACK_OFFSET = 348;
  static constexpr uint32_t CALLBACK_DATA_OFFSET = 352;
  static constexpr uint32_t IMAGE_SIZE = 356;

  enum METHOD : int32_t {
    METHOD_ADD_KEY_FROM_CAMERA = 16,
    METHOD_REMOVE_KEY,
    METHOD_START,
    METHOD_SET_FIXED_STEP,
    METHOD_IS_FINISHED,
    METHOD_GET_DURATION,
    METHOD_GET_KEY_COUNT,
    METHOD_EVALUATE_POSITION,
    METHOD_EVALUATE_ORIENTATION,
    METHOD_EVALUATE_FOV,
  };
  static_assert(METHOD_EVALUATE_FOV == 25);

  using FINISHED_CALLBACK = void (*)(uint32_t userData, SHOT* shot);

  // A new idle shot: no keys, the default profile (0, 0.1), (1, 0.1).
  SHOT();
  SHOT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // A plain shot copied with Assign.
  SHOT(const SHOT& other);
  // Assign.
  SHOT& operator=(const SHOT& other);
  // Stops as Stop does; keys, speed points and references go.
  ~SHOT() override;

  // ---- communicator, movie playable ----
  void InstanciateReferences(int32_t value) override;
  // Stop, the container's release, the six derived curves emptied (curves
  // built cleared), the camera, follow camera and target references nulled.
  void ReleaseReferences() override;
  // From another shot (nothing for anything else): see the copy table in
  // Shot.cpp.
  void CopyFrom(MOVIE_PLAYABLE_ABC* source) override;
  bool IsShot() override { return true; }
  virtual bool IsCSShot() { return false; }
  // The base part, keys, speed points, curves, timing and flags (not
  // rounded corners), finished and camera.
  void Assign(const SHOT& other);

  // ---- lookup ----
  static SHOT* From(const COM_INSTANCE& reference);
  // A new run-time shot (empty when the class is not initialised).
  static COM_INSTANCE Create();

  // ---- playing ----
  // The result of the first Update (0): true while running. False without
  // keys, camera or with a start time that is not finite (warned).
  bool Start(const COM_INSTANCE& camera, bool hermite, float startTime);
  bool Update(float dtMs);
  // Follow camera released, out of the running list, finished; no callback.
  void Stop();
  void Pause() { m_paused = true; }
  void Resume() { m_paused = false; }
  bool IsPaused() const { return m_paused; }
  // With at least two keys the time track is rebuilt and the duration is
  // its last key's time.
  float GetDuration();
  void SetDuration(float duration) { m_duration = duration; }
  float AverageSpeed();
  // The follow camera made when missing, following the shot's target with
  // the shot's factors.
  void SetupCamera();

  // ---- sampling at a normalised time ----
  // Without keys the output stays as given.
  void EvaluatePosition(float t, VECTOR& inOut);
  void EvaluateOrientation(float t, QUATERNION& inOut);
  VECTOR EvaluatePosition(float t);
  QUATERNION EvaluateOrientation(float t);
  float EvaluateFov(float t);
  float EvaluateNear(float t);
  float EvaluateFar(float t);
  // The distance travelled by normalised time t (the exact integral of the
  // speed), at most the path length.
  float DistanceAtTime(float t);

  // ---- keys ----
  bool AddKeyFromCamera(const COM_INSTANCE& camera);
  bool SetKeyFromCamera(int32_t index, const COM_INSTANCE& camera);
  // Takes ownership and appends.
  void AddKey(std::unique_ptr<SHOT_KEY> key);
  void AddKey(const SHOT_KEY& key) { AddKey(std::make_unique<SHOT_KEY>(key)); }
  bool RemoveKey(int32_t index);
  bool RemoveKeyRecord(const SHOT_KEY* key);
  // Copies of the keys of the shot of that name, and its hermite flag.
  bool AppendKeysOfShot(const VYN_STRING& name);
  void ClearKeys();
  // Keys and speed points.
  void ClearAll();
  int32_t GetKeyCount() const { return static_cast<int32_t>(m_keys.size()); }
  // Null outside the list. The writable form counts as a change of keys.
  SHOT_KEY* GetKey(int32_t index);
  const SHOT_KEY* GetKey(int32_t index) const;
  // Setters of tangents clear curves built; those of bias, tension,
  // continuity and straightness do not. False for an index outside the list
  // (warned).
  bool SetKeyBias(int32_t index, float value);
  bool SetKeyTension(int32_t index, float value);
  bool SetKeyContinuity(int32_t index, float value);
  bool SetKeyStraightness(int32_t index, float value);
  bool SetKeyInTangent(int32_t index, const VECTOR& tangent);
  bool SetKeyOutTangent(int32_t index, const VECTOR& tangent);

  // ---- speed profile ----
  void AddSpeedPoint(std::unique_ptr<SHOT_SPEED_POINT> point);
  void AddSpeedPoint(float position, float speed) {
    AddSpeedPoint(std::make_unique<SHOT_SPEED_POINT>(SHOT_SPEED_POINT{position, speed}));
  }
  // All points go (then the default profile serves the time track).
  void ClearSpeedPoints() {
    m_speedPoints.clear();
    SpeedPointsChanged();
  }
  int32_t GetSpeedPointCount() const { return static_cast<int32_t>(m_speedPoints.size()); }
  const SHOT_SPEED_POINT* GetSpeedPoint(int32_t index) const;
  // Rebuilds the time track from the speed points (or, when they are not
  // usable, from the default profile, warned).
  void BuildTimeTrack();
  // The keys (or key records given out for writing) changed: the key
  // distances and the near, far and time tracks are made again at their
  // next use. The speed points changed: the time track is.
  void KeysChanged();
  void SpeedPointsChanged() { m_timeTrackCurrent = false; }
  // The speed at a time in milliseconds.
  float SpeedAt(float timeMs);
  const M3D::TIMED_KEYS& GetTimeTrack() const { return m_timeTrack; }

  // ---- path geometry (ShotCurve.cpp) ----
  float SegmentLength(int32_t i) const;
  float DistanceToKey(int32_t i) const;
  float PathLength() const;
  void AlignRotations();
  void ComputeTangents();
  void BuildCurves();
  void BuildRoundedCurves();
  void BuildNearFarTracks();
  // The build chosen by the rounded-corners flag when curves are not built,
  // then the near and far tracks.
  void PrepareCurves();
  VECTOR PositionAt(float d) const;
  VECTOR HermitePositionAt(float d) const;
  QUATERNION RotationAt(float d) const;
  float SampledSegmentLength(int32_t i, int32_t samples);
  float SampledPathLength();
  const SHOT_POSITION_CURVE& GetPositionCurve() const { return m_positionCurve; }
  const SHOT_ROTATION_CURVE& GetRotationCurve() const { return m_rotationCurve; }
  const M3D::TIMED_KEYS& GetFovTrack() const { return m_fovTrack; }
  const M3D::TIMED_KEYS& GetNearTrack() const { return m_nearTrack; }
  const M3D::TIMED_KEYS& GetFarTrack() const { return m_farTrack; }

  // ---- plain accessors ----
  bool IsHermite() const { return m_hermite; }
  void SetHermite(bool on) { m_hermite = on; }
  bool HasRoundedCorners() const { return m_roundedCorners; }
  void SetRoundedCorners(bool on) { m_roundedCorners = on; }
  bool AreCurvesBuilt() const { return m_curvesBuilt; }
  void SetCurvesBuilt(bool on) { m_curvesBuilt = on; }
  bool IsFinished() const { return m_finished; }
  void SetFinished(bool on) { m_finished = on; }
  float GetFixedStep() const { return m_fixedStep; }
  void SetFixedStep(float step) { m_fixedStep = step; }
  float GetElapsedTime() const { return m_elapsed; }
  float GetDistance() const { return m_distance; }
  float GetRecordedPathLength() const { return m_pathLength; }
  bool IsTargetFollowing() const { return m_targetFollowing; }
  void SetTargetFollowing(bool on) { m_targetFollowing = on; }
  bool IsSnapOnStart() const { return m_snapOnStart; }
  void SetSnapOnStart(bool on) { m_snapOnStart = on; }
  void SetPositionFollowFactors(float x, float y, float z);
  void GetPositionFollowFactors(float& x, float& y, float& z) const;
  void SetRotationFollowFactors(float x, float y, float z);
  void GetRotationFollowFactors(float& x, float& y, float& z) const;
  const COM_INSTANCE& GetCamera() const { return m_camera; }
  const COM_INSTANCE& GetFollowCamera() const { return m_followCamera; }
  const COM_INSTANCE& GetTarget() const { return m_target; }
  void SetTarget(const COM_INSTANCE& target) { m_target = target; }
  void SetFinishedCallback(uint32_t userData, FINISHED_CALLBACK callback) {
    m_callbackData = userData;
    m_callback = callback;
  }

  // ---- chunk ----
  // Decodes a "SHOT_CHK" body of a version; false (with the reason) when it
  // is cut short or holds a negative count. Nothing is applied. consumed
  // (when given) receives the bytes the body took, a refused one those read
  // up to its fault (all when it is cut short): a shot embedded in another
  // object's chunk is followed by that object's fields.
  static bool DecodeChunk(int32_t version, const uint8_t* data, uint32_t size, SHOT_CHUNK& chunk,
                          const char*& reason, uint32_t* consumed = nullptr);
  // Applies a decoded chunk as its version says (refusals warned).
  void ApplyChunk(const SHOT_CHUNK& chunk);
  template <int32_t VERSION>
  static void ReadChunk(KCORE::IO_STREAM* stream, void* instance);

  // ---- script side ----
  void CallMethod(int32_t number, const void* arguments, void* result);
  static void RegisterScriptMethods(KCOM::CLASS_DESCRIPTOR* descriptor);
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

  // Warns, naming the shot.
  void Warn(const char* operation, const char* what) const;

 protected:
  // The key a camera gives (its offsets when it follows a target).
  static SHOT_KEY MakeKeyFromCamera(SCRIPT_CAMERA& camera);

 private:
  void ApplyPose(SCRIPT_CAMERA* camera, const VECTOR& position, const QUATERNION& rotation);
  // The distance a start time adds, in 10 ms steps.
  float StartDistance(float startTime);
  bool CheckKeyIndex(const char* operation, int32_t index) const;
  void ResetDefaultSpeedPoints();
  void CopyCommon(const SHOT& other);
  // The follow camera leaves its list and goes.
  void ReleaseFollowCamera();
  void RunFinishedCallback();

  // Each key's distance along the path (DistanceToKey), made when asked for
  // after the keys changed.
  const std::vector<float>& KeyDistances() const;

  std::vector<std::unique_ptr<SHOT_KEY>> m_keys;
  std::vector<std::unique_ptr<SHOT_SPEED_POINT>> m_speedPoints;
  SHOT_POSITION_CURVE m_positionCurve;
  SHOT_ROTATION_CURVE m_rotationCurve;
  M3D::TIMED_KEYS m_fovTrack;
  M3D::TIMED_KEYS m_nearTrack;
  M3D::TIMED_KEYS m_farTrack;
  M3D::TIMED_KEYS m_timeTrack;
  float m_duration = DEFAULT_DURATION;
  float m_elapsed = 0.0f;
  bool m_hermite = true;
  bool m_roundedCorners = false;
  float m_fixedStep = 0.0f;
  bool m_paused = false;
  bool m_finished = true;
  bool m_curvesBuilt = false;
  bool m_targetFollowing = false;
  float m_positionFactors[3] = {1.0f, 1.0f, 1.0f};
  float m_rotationFactors[3] = {1.0f, 1.0f, 1.0f};
  bool m_snapOnStart = true;
  float m_pathLength = 0.0f;
  float m_distance = 0.0f;
  COM_INSTANCE m_camera;
  COM_INSTANCE m_followCamera;
  COM_INSTANCE m_target;
  FINISHED_CALLBACK m_callback = nullptr;
  uint32_t m_callbackData = 0;
  // Set when the finished callback ran since the last start.
  bool m_callbackDone = false;
  // Run-time only: what the keys and speed points last gave.
  mutable std::vector<float> m_keyDistances;
  mutable bool m_keyDistancesCurrent = false;
  bool m_nearFarCurrent = false;
  bool m_timeTrackCurrent = false;
  // The current time track was made from the default profile (warned at
  // every rebuild asked for).
  bool m_timeTrackDefaulted = false;
};

}  // namespace SINT
}  // namespace VYN
