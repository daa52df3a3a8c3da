#pragma once
// The effect actions: the FX_ABC subclasses that a movie's effect tracks
// play. Each owns one script effect (a SCRIPT_FX_ABC of its effect class),
// made with the action as a new run-time object and loaded from the
// action's own chunk, and starts, pauses, resumes and stops that same
// object on the movie's timeline. At Start an action hands the effect the
// movie's camera or viewport when the effect needs one; the offset is not
// used (an effect joined late plays from its beginning).
//
// FX_ACTION_ABC is what they share; each action only names its traits
// (class id, kind, effect class, chunk tag and form) and the step it takes
// before the effect starts.
//
// Chunk forms (version 1; the data holds nothing else):
// - block: an int32 byte count n, then n bytes of the effect's chunks in
//   the stored form (tag, version, size, data), read into the effect the
//   constructor made (COM_HANDLE::ReadChunksReportMissing). A count that is
//   negative or passes the bytes left refuses the chunk (warned; nothing
//   read).
// - embedded with class: an int32 class id, then the effect's chunks in the
//   embedded form (a count, then tag, version and fields without size).
//   Class 0 empties the effect; a class that is neither the effect class
//   nor derived from it, or chunks that cannot be read, refuse the chunk:
//   the effect held before stays (warned).
//
// An action without an effect (class 0, or an effect that could not be
// made) does nothing: it lasts 0 ms and is finished. A stored effect
// reference of another class is dropped when the references are bound.
//
// No script methods. Stored image (32-bit layout): FX_ABC's 24 bytes, the
// effect reference at 24 (a packed id); 28 bytes. Main thread only.

#include <cstdint>

#include "GameLayer/Sources/Movie/FxAbc.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"

namespace VYN {
namespace KCOM {
class COMMUNICATOR_DESCRIPTOR;
}
namespace SINT {

class SCRIPT_FX_ABC;
class CAMERA_QUAKE_FX;
class PAD_VIBRATION_FX;
class STICK_INPUT_FX;
class STICK_INPUT_BACKGRND_FX;
class FACIAL_EXPRESSION_FX;
class VIEWPORT_FX;
class VIEWPORT_FILTER_FX;

class FX_ACTION_ABC : public FX_ABC {
 public:
  static constexpr uint32_t EFFECT_OFFSET = 24;
  static constexpr uint32_t IMAGE_SIZE = 28;

  enum FORM : int32_t {
    FORM_BLOCK = 0,
    FORM_EMBEDDED_WITH_CLASS,
  };

  // What tells the actions apart.
  struct TRAITS {
    const char* name;
    int32_t classId;
    int32_t kind;
    int32_t effectClassId;
    KCOM::COMMUNICATOR_DESCRIPTOR* (*effectDescriptor)();
    // Chunk tag, version 1.
    const char* tag;
    FORM form;
  };

  // Sets the kind and makes a new effect of the effect class.
  FX_ACTION_ABC(const TRAITS& traits, KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~FX_ACTION_ABC() override;

  // A stored effect reference becomes a counted one (dropped, warned, when
  // it names another class).
  void InstanciateReferences(int32_t value) override;
  // The effect reference is emptied.
  void ReleaseReferences() override;

  // The step before the effect starts, then the effect's Start.
  void Start(const COM_INSTANCE& camera, const COM_INSTANCE& viewport, float offsetMs) override;
  void Stop() override;
  void Pause() override;
  void Resume() override;
  void Revert() override {}
  // The effect's duration (ms).
  float GetDuration() override;
  // The effect's stopped flag.
  bool IsFinished() override;

  const TRAITS& GetTraits() const { return *m_traits; }
  const COM_INSTANCE& GetEffectReference() const { return m_effect; }
  // Null when the action holds none.
  SCRIPT_FX_ABC* GetEffect() const;

  // The action's own chunk, in its form.
  static void ReadEffectChunk(KCORE::IO_STREAM* stream, void* instance);
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 protected:
  // Nothing in the base.
  virtual void PrepareStart(SCRIPT_FX_ABC& effect, const COM_INSTANCE& camera, const COM_INSTANCE& viewport) {}

 private:
  void ReadBlock(KCORE::IO_STREAM& stream);
  void ReadEmbeddedWithClass(KCORE::IO_STREAM& stream);

  const TRAITS* m_traits;
  COM_INSTANCE m_effect;
};

// Kind 0, "CQFX_CHK" block: the quake's camera becomes the movie's camera.
class CAMERA_QUAKE_FX_ACTION final : public FX_ACTION_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4148;
  static const TRAITS CLASS_TRAITS;
  CAMERA_QUAKE_FX_ACTION(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // The quake's camera when it is a databank object.
  void AddDependencies(KCOM::COMMUNICATOR_CONTAINER* container) override;
  CAMERA_QUAKE_FX* GetQuake() const;
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

 protected:
  void PrepareStart(SCRIPT_FX_ABC& effect, const COM_INSTANCE& camera, const COM_INSTANCE& viewport) override;
};

// Kind 1, "VPFX_CHK" block: the fade's viewport becomes the movie's
// viewport. A stop reaches only a fade that is not stopped yet.
class VIEWPORT_FADE_FX_ACTION final : public FX_ACTION_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4149;
  static const TRAITS CLASS_TRAITS;
  VIEWPORT_FADE_FX_ACTION(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  void Stop() override;
  // The fade's viewport when it is a databank object.
  void AddDependencies(KCOM::COMMUNICATOR_CONTAINER* container) override;
  VIEWPORT_FX* GetFade() const;
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

 protected:
  void PrepareStart(SCRIPT_FX_ABC& effect, const COM_INSTANCE& camera, const COM_INSTANCE& viewport) override;
};

// Kind 2, "MBFX_CHK" block: the blur's viewport becomes the movie's.
class MOTION_BLUR_FX_ACTION final : public FX_ACTION_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4153;
  static const TRAITS CLASS_TRAITS;
  MOTION_BLUR_FX_ACTION(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

 protected:
  void PrepareStart(SCRIPT_FX_ABC& effect, const COM_INSTANCE& camera, const COM_INSTANCE& viewport) override;
};

// Kind 3, "PADVIB" block.
class PAD_VIBRATION_FX_ACTION final : public FX_ACTION_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4155;
  static const TRAITS CLASS_TRAITS;
  PAD_VIBRATION_FX_ACTION(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
};

// Kind 4, "WATCH_AC" block.
class WATCH_FX_ACTION final : public FX_ACTION_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4160;
  static const TRAITS CLASS_TRAITS;
  WATCH_FX_ACTION(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
};

// Kind 5, "VWPFLTFX" embedded with class: the movie's viewport is handed
// to the filter effect (which takes only a script viewport); Prepare loads
// the effect's filter at the read priority.
class VIEWPORT_FILTER_FX_ACTION final : public FX_ACTION_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4163;
  static const TRAITS CLASS_TRAITS;
  VIEWPORT_FILTER_FX_ACTION(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  void Prepare(int32_t readPriority) override;
  VIEWPORT_FILTER_FX* GetFilterEffect() const;
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

 protected:
  void PrepareStart(SCRIPT_FX_ABC& effect, const COM_INSTANCE& camera, const COM_INSTANCE& viewport) override;
};

// Kind 6, "FACEX_AC" embedded with class. The movie finds the character
// whose face it resets after it stops through GetFacialExpression.
class FACIAL_EXPRESSION_FXACTION final : public FX_ACTION_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4176;
  static const TRAITS CLASS_TRAITS;
  FACIAL_EXPRESSION_FXACTION(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // Null when the action holds none.
  FACIAL_EXPRESSION_FX* GetFacialExpression() const;
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
};

// Kind 7, "VWPBLRFX" embedded with class: the blur's viewport becomes the
// movie's.
class VIEWPORT_BLUR_FX_ACTION final : public FX_ACTION_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4180;
  static const TRAITS CLASS_TRAITS;
  VIEWPORT_BLUR_FX_ACTION(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

 protected:
  void PrepareStart(SCRIPT_FX_ABC& effect, const COM_INSTANCE& camera, const COM_INSTANCE& viewport) override;
};

// Kind 8, "STIPTAC" embedded with class. Its duration is the larger of the
// prompt's display and run times.
class STICK_INPUT_FX_ACTION final : public FX_ACTION_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4191;
  static const TRAITS CLASS_TRAITS;
  STICK_INPUT_FX_ACTION(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  float GetDuration() override;
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
};

// Kind 8, "STIBKAC" embedded with class.
class STICK_INPUT_BACKGRND_FX_ACTION final : public FX_ACTION_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4193;
  static const TRAITS CLASS_TRAITS;
  STICK_INPUT_BACKGRND_FX_ACTION(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
};

}  // namespace SINT
}  // namespace VYN
