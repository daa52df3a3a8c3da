#pragma once
// SINT::FX_ABC (class id 4150, a communicator): the base of what a movie's
// effect track plays (a camera quake, a viewport fade, a pad vibration...).
// The movie calls the operations below with its own camera and viewport at
// the moments it calls its events' actions: Start when the movie time
// reaches the track's start (offsetMs is how far past it the movie already
// is), Stop, Pause and Resume with the movie, Revert when it rewinds,
// GetDuration for the movie's length and the start test, IsFinished to
// decide the movie's end, Prepare with the read priority when the movie
// loads its entries, OnMovieUnload before the movie goes, AddDependencies
// when the movie's owner collects what must load with it.
//
// The base holds the effect kind (KIND_*): given by the subclass's
// constructor, replaced by chunk "FX_CHK" version 1 (one int32). A chunk
// cut short changes nothing and is warned. The class is abstract: its
// descriptor constructs nothing.
//
// Stored image (32-bit layout): the communicator (20 bytes), the kind at
// 20; 24 bytes. The subclasses' images begin with it. Main thread only.

#include <cstdint>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"

namespace VYN {
namespace KCORE {
class IMAGE_LAYOUT;
class IO_STREAM;
}  // namespace KCORE
namespace KCOM {
class COMMUNICATOR_CONTAINER;
class COMMUNICATOR_DESCRIPTOR;
}  // namespace KCOM

namespace SINT {

class FX_ABC : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 4150;
  static constexpr uint32_t KIND_OFFSET = 20;
  static constexpr uint32_t IMAGE_SIZE = 24;
  static constexpr int32_t CHUNK_SIZE = 4;

  enum KIND : int32_t {
    KIND_CAMERA_QUAKE = 0,
    KIND_VIEWPORT_FADE = 1,
    KIND_MOTION_BLUR = 2,
    KIND_PAD_VIBRATION = 3,
    KIND_WATCH = 4,
    KIND_VIEWPORT_FILTER = 5,
    // The movie looks for these to reset the faces after it stops.
    KIND_FACIAL_EXPRESSION = 6,
    KIND_VIEWPORT_BLUR = 7,
    // Both the stick-input prompt and its background.
    KIND_STICK_INPUT = 8,
  };

  FX_ABC(int32_t kind, KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle = nullptr);
  ~FX_ABC() override;

  // ---- virtual operations, in slot order ----
  // camera: the movie's script camera; viewport: its script viewport
  // (either may be null).
  virtual void Start(const COM_INSTANCE& camera, const COM_INSTANCE& viewport, float offsetMs) = 0;
  virtual void Stop() = 0;
  virtual void Pause() = 0;
  virtual void Resume() = 0;
  virtual void Revert() = 0;
  // Milliseconds.
  virtual float GetDuration() = 0;
  virtual bool IsFinished() = 0;
  virtual void Prepare(int32_t readPriority) {}
  virtual void OnMovieUnload() {}
  // Not called by the movie.
  virtual bool IsReady() { return true; }
  // Adds the databank objects the effect needs as children of container.
  virtual void AddDependencies(KCOM::COMMUNICATOR_CONTAINER* container) {}

  int32_t GetKind() const { return m_kind; }
  void SetKind(int32_t kind) { m_kind = kind; }

  // "FX_CHK" version 1.
  static void ReadChunk(KCORE::IO_STREAM* stream, void* instance);
  void WriteChunk(KCORE::IO_STREAM& stream) const;

  // The effect action behind a reference (loaded on demand); null when none
  // or of another class.
  static FX_ABC* From(const COM_INSTANCE& reference);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:
  int32_t m_kind;
};

}  // namespace SINT
}  // namespace VYN
