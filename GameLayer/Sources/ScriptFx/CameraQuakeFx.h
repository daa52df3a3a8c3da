#pragma once
// SINT::CAMERA_QUAKE_FX (class id 4143, a SCRIPT_FX_ABC): shakes a camera
// (any script entity) for the effect's duration. Six channels move it, in
// this order: rotation about X, Y and Z (amplitudes in degrees), translation
// along X, Y and Z (world units). Each channel follows a sine wave whose
// amplitude and period are drawn with the engine's rand() within their
// ranges, and drawn again when the channel's change interval (base plus a
// random part of the range, ms) has passed.
//
// Each frame the shake is added to the pose the camera's owner gave it;
// when the owner has not moved or turned the camera since the last frame,
// last frame's shake is taken away first, so the shake never accumulates
// and the camera oscillates about its pose. Stopping leaves the last pose.
//
// A channel is silent (does not move) when its last draw gave an amplitude
// of 0 from a range without width, a period of 0 from a range without width,
// or a period range whose only value is 0 (minimum 0, maximum 1 or -1: no
// non-zero period can be drawn). Each draw sets the flag anew, so a channel
// moves again once its parameters change. A current period of 0 (set by
// SetCurrentPeriod) moves nothing either.
//
// Script methods 19 (SetCamera, a script entity or none), 20
// (SetAmplitudes: twelve floats, a (minimum, maximum) pair per channel), 21
// (SetPeriods: twelve ints, a (minimum, maximum) pair per channel), 22
// (SetChangeIntervals: twelve ints, a (base, range) pair per channel); none
// takes effect before the channel's next draw. Chunk "CAMQK_FX" version 1:
// the twelve amplitudes (floats), the period minima then maxima of the
// rotations, the same of the translations, the twelve change-interval
// values (int32); a chunk cut short or with an amplitude that is no number
// changes nothing.
//
// Stored image (32-bit layout): the effect's 32 bytes, amplitudes 32, rotation
// periods 80, translation periods 104, change intervals 128, last channel
// rotations 176, last orientation 224, rotation channels 240 (64 bytes:
// phase times, intervals, amplitudes, periods, silent bytes, times since
// the draw, three of each), last offset 304, last position 316, translation
// channels 328, camera 392; 396 bytes. Main thread only.

#include <cstdint>

#include "GameLayer/Sources/ScriptFx/ScriptFxAbc.h"
#include "KernelCore/Sources/Math/Quaternion.h"

namespace VYN {
namespace SINT {

class CAMERA_QUAKE_FX : public SCRIPT_FX_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4143;
  static constexpr uint32_t AMPLITUDES_OFFSET = 32;
  static constexpr uint32_t ROTATION_PERIODS_OFFSET = 80;
  static constexpr uint32_t TRANSLATION_PERIODS_OFFSET = 104;
  static constexpr uint32_t CHANGE_INTERVALS_OFFSET = 128;
  static constexpr uint32_t LAST_ROTATIONS_OFFSET = 176;
  static constexpr uint32_t LAST_ORIENTATION_OFFSET = 224;
  static constexpr uint32_t ROTATION_CHANNELS_OFFSET = 240;
  static constexpr uint32_t LAST_OFFSET_OFFSET = 304;
  static constexpr uint32_t LAST_POSITION_OFFSET = 316;
  static constexpr uint32_t TRANSLATION_CHANNELS_OFFSET = 328;
  static constexpr uint32_t CAMERA_OFFSET = 392;
  static constexpr uint32_t IMAGE_SIZE = 396;

  enum CHANNEL : int32_t {
    ROTATION_X = 0,
    ROTATION_Y,
    ROTATION_Z,
    TRANSLATION_X,
    TRANSLATION_Y,
    TRANSLATION_Z,
    CHANNEL_COUNT,
  };

  enum METHOD : int32_t {
    METHOD_SET_CAMERA = 19,
    METHOD_SET_AMPLITUDES,
    METHOD_SET_PERIODS,
    METHOD_SET_CHANGE_INTERVALS,
  };

  // The running state of three channels (X, Y, Z), as stored.
  struct CHANNELS {
    float phase[3];
    int32_t interval[3];
    float amplitude[3];
    int32_t period[3];
    uint8_t silent[3];
    // The byte the silent flags leave before the next float: named, so that
    // a stored image carries a zero there rather than what the memory held.
    uint8_t spare;
    float sinceDraw[3];
  };

  // The default parameters: translation X 10 (period 200 to 300), Y 5 (300
  // to 400); rotation Y period 200, change-interval base 1; the rest 0.
  CAMERA_QUAKE_FX(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);

  void InstanciateReferences(int32_t value) override {}
  // The camera is released.
  void ReleaseReferences() override;

  // Phase times, times since the draw and the elapsed time to 0, the six
  // channels drawn in order, then the base's Start.
  void Start() override;
  // One frame: nothing without a camera; stops (before moving it) once the
  // elapsed time has reached the duration; else the shake.
  void Update() override;
  // The camera when it is a databank object (kind 1).
  void CollectChildren(KCOM::COMMUNICATOR_CONTAINER* container) override;

  // Draws the channel's amplitude, change interval and period.
  void DrawChannel(int32_t channel);
  // Stores a new current period; a non-zero old one scales the phase time
  // by new / old, so the wave goes on from the same point of its cycle.
  void SetCurrentPeriod(int32_t channel, int32_t period);

  // ---- parameters (channel 0 to 5; others ignored / answered 0) ----
  void SetAmplitudeRange(int32_t channel, float minimum, float maximum);
  void SetPeriodRange(int32_t channel, int32_t minimum, int32_t maximum);
  void SetChangeInterval(int32_t channel, int32_t base, int32_t range);
  float GetAmplitudeMin(int32_t channel) const;
  float GetAmplitudeMax(int32_t channel) const;
  int32_t GetPeriodMin(int32_t channel) const;
  int32_t GetPeriodMax(int32_t channel) const;
  int32_t GetChangeIntervalBase(int32_t channel) const;
  int32_t GetChangeIntervalRange(int32_t channel) const;

  // ---- channel state ----
  float GetPhaseTime(int32_t channel) const;
  void SetPhaseTime(int32_t channel, float ms);
  float GetCurrentAmplitude(int32_t channel) const;
  int32_t GetCurrentPeriod(int32_t channel) const;
  int32_t GetCurrentChangeInterval(int32_t channel) const;
  float GetTimeSinceDraw(int32_t channel) const;
  bool IsSilent(int32_t channel) const;
  const CHANNELS& GetRotationChannels() const { return m_rotation; }
  const CHANNELS& GetTranslationChannels() const { return m_translation; }
  const QUATERNION& GetLastOrientation() const { return m_lastOrientation; }

  void SetCamera(const COM_INSTANCE& camera) { m_camera = camera; }
  const COM_INSTANCE& GetCameraReference() const { return m_camera; }
  // The object behind the camera reference (loaded on demand); null when
  // none is set.
  KCOM::COMMUNICATOR* GetTarget() const;

  static CAMERA_QUAKE_FX* From(const COM_INSTANCE& reference);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);
  // "CAMQK_FX" version 1.
  static void ReadChunkV1(KCORE::IO_STREAM* stream, void* instance);

 private:
  CHANNELS& ChannelsOf(int32_t channel) { return channel < TRANSLATION_X ? m_rotation : m_translation; }
  const CHANNELS& ChannelsOf(int32_t channel) const { return channel < TRANSLATION_X ? m_rotation : m_translation; }
  int32_t& PeriodMin(int32_t channel);
  int32_t& PeriodMax(int32_t channel);
  // One channel's value this frame: the wave, or 0 when it does not move.
  float Wave(const CHANNELS& channels, int32_t axis) const;

  float m_amplitudes[12] = {};
  int32_t m_rotationPeriods[6] = {};
  int32_t m_translationPeriods[6] = {};
  int32_t m_changeIntervals[12] = {};
  QUATERNION m_lastRotations[3];
  QUATERNION m_lastOrientation;
  CHANNELS m_rotation = {};
  float m_lastOffset[3] = {};
  float m_lastPosition[3] = {};
  CHANNELS m_translation = {};
  COM_INSTANCE m_camera;
};

}  // namespace SINT
}  // namespace VYN
