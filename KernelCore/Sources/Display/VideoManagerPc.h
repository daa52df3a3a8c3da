#pragma once
// The PC video player: full-motion videos decoded by the video layer
// (FFmpeg) frame by frame into a texture that the display manager draws.
// The render manager makes it with its context and owns it.
//
// Open (folder, name, loop) looks the video up as "videos\%s\PC\%s" under the
// video root (the name itself with the videos-folder flag clear); the path
// is formatted with bounds and refused, like a missing file, when it is cut
// or would leave its folder: "BinkOpen %s failed" is logged and -1 answered.
// Update shows each frame when it is due on the video's pausable clock, as
// BGRA at the texture's pitch; a video that does not loop closes itself on
// the update that shows its last frame, a looping one wraps to frame 1. The
// volume is clamped to 0..32768. A texture whose surface cannot be made
// leaves the video playing unseen. Main thread only.

#include <cstdint>

#include "KernelCore/Sources/Display/RenderManager.h"

namespace VYN::PLATFORM {
class VIDEO_FILE;
}

namespace VYN::KCORE {

class VIDEO_MANAGER_PC : public VIDEO_MANAGER_ABC {
 public:
  static constexpr int32_t PATH_SIZE = 1024;

  VIDEO_MANAGER_PC() = default;
  // Closes the video.
  ~VIDEO_MANAGER_PC() override;

  void Update() override;
  int32_t Open(const char* folder, const char* name, bool loop) override;
  void Close() override;
  void Pause() override;
  void Resume() override;
  void SetVolume(int32_t volume) override;
  void GetSize(int32_t* width, int32_t* height) override;
  void DestroyTexture() override;
  // A texture for the open video (after a device re-creation); false when its
  // surface cannot be made.
  bool CreateVideoTexture();

  // The folder videos are looked up in ("." until set).
  static void SetVideoRoot(const char* root);
  // "videos\<folder>\PC\<name>" into the buffer; false when it does not fit
  // or a part would leave its folder.
  static bool FormatVideoPath(const char* folder, const char* name, char* buffer, int32_t size);

  PLATFORM::VIDEO_FILE* GetFile() const { return m_file; }

 private:
  PLATFORM::VIDEO_FILE* m_file = nullptr;
};

}  // namespace VYN::KCORE
