#pragma once
// MOVIE_FX: one effect track of a movie: an effect (SINT::FX_ABC) started
// at a time in milliseconds with the movie's camera and viewport. Start
// marks the track started and starts the effect with the offset
// max(0, position - start) while the position is before start + duration;
// the other operations forward to the effect. A track whose effect does not
// resolve (or is of another class) lasts 0 ms, starts nothing and is
// finished. A track bound to a slot of its movie's effect cues (MOVIE_CUES)
// writes it whenever its start or its started byte changes, so that the
// movie's per-frame pass touches a track only to start it.
//
// Stored image (32-bit layout, inside a movie's image): effect reference 0,
// start 4 (float), started 8 (byte); 12 bytes. Main thread only.

#include <cstdint>

#include "GameLayer/Sources/Movie/MovieCues.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"

namespace VYN {
namespace KCORE {
class IMAGE_LAYOUT;
}
namespace KCOM {
class COMMUNICATOR_CONTAINER;
}

namespace SINT {

class FX_ABC;

class MOVIE_FX {
 public:
  static constexpr uint32_t EFFECT_OFFSET = 0;
  static constexpr uint32_t START_OFFSET = 4;
  static constexpr uint32_t STARTED_OFFSET = 8;
  static constexpr uint32_t IMAGE_SIZE = 12;

  MOVIE_FX();
  MOVIE_FX(const COM_INSTANCE& effect, float startMs);
  MOVIE_FX(const MOVIE_FX& other);
  MOVIE_FX& operator=(const MOVIE_FX& other);
  ~MOVIE_FX();

  const COM_INSTANCE& GetEffect() const { return m_effect; }
  void SetEffect(const COM_INSTANCE& effect) { m_effect = effect; }
  float GetStart() const { return m_start; }
  void SetStart(float startMs) {
    m_start = startMs;
    WriteCue();
  }
  bool IsStarted() const { return m_started != 0; }
  void SetStarted(bool on) {
    m_started = on ? 1 : 0;
    WriteCue();
  }
  // The track writes slot index of cues from now on (null: none), starting
  // with its present start and started byte. A copy of the track is bound
  // to nothing; an assignment keeps the binding.
  void BindCue(MOVIE_CUES* cues, uint32_t index) { m_cue.Bind(cues, index, m_start, m_started, false); }
  // The effect behind the reference (loaded on demand); null when none or
  // of another class.
  FX_ABC* GetEffectObject() const;
  // The effect's kind, -1 without an effect.
  int32_t GetKind() const;

  void Start(const COM_INSTANCE& camera, const COM_INSTANCE& viewport, float startPosition);
  // started = 0, then the effect's Stop.
  void Stop();
  void Pause();
  void Resume();
  void Revert();
  bool IsFinished() const;
  float GetDuration() const;
  float GetEndTime() const;
  void Prepare(int32_t readPriority);
  void OnMovieUnload();
  void AddDependencies(KCOM::COMMUNICATOR_CONTAINER* movie);

  void InstanciateReferences();
  void ReleaseReferences();

  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static const KCORE::IMAGE_LAYOUT& ImageLayout();

 private:
  void WriteCue() const { m_cue.Write(m_start, m_started); }

  COM_INSTANCE m_effect;
  float m_start = 0.0f;
  uint8_t m_started = 0;
  // The slot of the owning movie's effect cues.
  MOVIE_CUE_BINDING m_cue;
};

}  // namespace SINT
}  // namespace VYN
