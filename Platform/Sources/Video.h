#pragma once
// The video layer: a video file played frame by frame through FFmpeg (any
// container and codec its libraries read), with its sound on an audio buffer
// of a device of its own (the audio layer's; the loopback device in loopback
// mode).
//
// Frames are numbered from 1 to the frame count (the video packets counted
// when the file opens). IsFrameDue paces them on a pausable clock started at
// the open: frame n is due once (n - 1) frame periods have passed while the
// video was not paused; no frame is due while it is paused. DecodeFrame decodes the current frame, CopyToBuffer
// converts it to 32-bit BGRA pixels at a given pitch, NextFrame moves on and
// wraps from the last frame to the first. The sound plays from the open,
// looping when asked, and stops and resumes with the pause; its volume runs
// from 0 to 32768.
//
// Failures: Open answers null with the library's text; a file without sound
// plays silently, as does one whose device cannot be opened; a frame that
// fails to decode leaves the previous picture. The clock can be replaced for
// tests (SetClock). One thread at a time.

#include <cstdint>
#include <string>

namespace VYN::PLATFORM {

struct VIDEO_FILE_STATE;

class VIDEO_FILE {
 public:
  // Null (with the reason in *error) when the file cannot be opened or has
  // no video stream the libraries decode.
  static VIDEO_FILE* Open(const char* path, bool loopSound, std::string* error);
  // The clock the videos are paced on, in milliseconds (null: the system's
  // monotonic clock).
  static void SetClock(double (*nowMs)());
  // That clock's time now.
  static double Now();

  ~VIDEO_FILE();
  VIDEO_FILE(const VIDEO_FILE&) = delete;
  VIDEO_FILE& operator=(const VIDEO_FILE&) = delete;

  int32_t GetWidth() const;
  int32_t GetHeight() const;
  int32_t GetFrameCount() const;
  // The current frame, 1 to the count.
  int32_t GetFrameNumber() const;
  double GetFrameRate() const;
  bool HasSound() const;

  bool IsFrameDue() const;
  // Decodes the current frame; false when it could not be decoded.
  bool DecodeFrame();
  // The decoded frame as BGRA rows of pitch bytes, at most width x height
  // pixels of it; false without a decoded frame.
  bool CopyToBuffer(void* pixels, uint32_t pitch, uint32_t width, uint32_t height);
  void NextFrame();
  void Pause(bool on);
  bool IsPaused() const;
  void SetVolume(int32_t volume);
  int32_t GetVolume() const;

 private:
  explicit VIDEO_FILE(VIDEO_FILE_STATE* state) : m_state(state) {}
  VIDEO_FILE_STATE* m_state;
};

}  // namespace VYN::PLATFORM
