#pragma once
// The sound output layer: a DirectSound-like device and its secondary buffers
// over OpenAL Soft. A buffer holds its PCM bytes in memory (8-bit unsigned
// or 16-bit signed, mono or stereo) and can be locked at a byte offset for n
// bytes (two regions when the range wraps), played once or looping, stopped
// (keeping its position), positioned, and asked for its play cursor and
// playing flag. Volume is in hundredths of a decibel (-10000 silent .. 0),
// pan from -10000 (right silent) to 10000 (left silent), DirectSound's laws:
// both are applied to the samples as they are handed to OpenAL, so that
// every source plays stereo through AL_SOFT_direct_channels with no 3D
// placement.
//
// OpenAL has no callback buffers: each buffer feeds its source a short queue
// of small segments of its bytes, refilled just before they play, and its
// play cursor is the playing segment's offset plus AL_BYTE_OFFSET. The
// segments queued ahead of the cursor never exceed 1/20 of the buffer, so a
// writer that keeps 1/20 away from the cursor is always heard.
//
// A real device refills from a thread of its own; the loopback device
// (ALC_SOFT_loopback) refills only while Render produces float stereo
// samples on demand, which is what tests drive. Every call is guarded by one
// lock; the locked regions stay valid until Unlock.

#include <cstdint>
#include <string>
#include <vector>

namespace VYN::PLATFORM {

class AUDIO_BUFFER;
struct AUDIO_DEVICE_STATE;
struct AUDIO_BUFFER_STATE;

class AUDIO_DEVICE {
 public:
  static constexpr int32_t VOLUME_MIN = -10000;
  static constexpr int32_t PAN_RIGHT = 10000;

  // The names of the output devices OpenAL lists (empty when none).
  //
  // The drivers under OpenAL print their own errors on the terminal; unless
  // the user set OpenAL's log level (ALSOFT_LOGLEVEL), the program turns it
  // off as it starts, before its first thread (the environment is never
  // changed while another thread may read it), and the first call of this
  // layer turns ALSA's error lines off: what matters the program logs
  // itself.
  static std::vector<std::string> ListOutputDevices();
  // For tests of a whole program: while this environment variable names a
  // file, Open gives a loopback device at CAPTURE_RATE that renders itself
  // in real time, 10 ms every 10 ms of the clock, into that file (raw float
  // stereo, left first; written until the device closes) instead of the
  // output. Render then answers false.
  static constexpr const char* CAPTURE_VARIABLE = "VYN_AUDIO_CAPTURE";
  static constexpr int32_t CAPTURE_RATE = 44100;

  // The default device, or the loopback device while loopback mode is set
  // (or a capture file is named); null when it cannot be opened.
  static AUDIO_DEVICE* Open();
  // A loopback device rendering float stereo at the rate; null when the
  // extension is missing.
  static AUDIO_DEVICE* OpenLoopback(int32_t rate);
  // Process-wide: Open gives a loopback device at the rate (tests).
  static void SetLoopbackMode(bool on, int32_t rate = 44100);
  // Process-wide: the output device Open asks OpenAL for by name; empty (the
  // default) asks for the default device. A name OpenAL does not know makes
  // Open fail (tests of a device that does not open).
  static void SetOutputDeviceName(const std::string& name);
  static bool IsLoopbackMode();
  // The device most recently opened and not yet closed (tests).
  static AUDIO_DEVICE* GetLastOpened();

  // Made by Open and OpenLoopback only.
  explicit AUDIO_DEVICE(AUDIO_DEVICE_STATE* state) : m_state(state) {}
  ~AUDIO_DEVICE();
  AUDIO_DEVICE(const AUDIO_DEVICE&) = delete;
  AUDIO_DEVICE& operator=(const AUDIO_DEVICE&) = delete;

  // A stopped buffer of size bytes of the format, silent (zero bytes for
  // 16 bits, 128 for 8 bits); null for a format it cannot play or a size
  // above 256 MB.
  AUDIO_BUFFER* CreateBuffer(int32_t channels, int32_t rate, int32_t bits, int32_t size);
  // Loopback only: renders frames of float stereo into out (2 x frames
  // values). False on a real device.
  bool Render(float* out, int32_t frames);
  bool IsLoopback() const;
  int32_t GetRate() const;

 private:
  AUDIO_DEVICE_STATE* m_state;
};

class AUDIO_BUFFER {
 public:
  // Stops the source and frees it.
  ~AUDIO_BUFFER();
  AUDIO_BUFFER(const AUDIO_BUFFER&) = delete;
  AUDIO_BUFFER& operator=(const AUDIO_BUFFER&) = delete;

  int32_t GetSize() const;
  int32_t GetBlockAlign() const;
  // Regions of bytes from offset (taken modulo the size) for n bytes (the
  // whole buffer when entire or n is not below the size): the second region
  // is null when the range does not wrap. False for a negative n.
  bool Lock(int32_t offset, int32_t n, uint8_t** first, int32_t* firstSize, uint8_t** second, int32_t* secondSize,
            bool entire = false);
  void Unlock();
  bool Play(bool looping);
  void Stop();
  bool SetCurrentPosition(int32_t offset);
  // The play cursor (byte offset, a multiple of the block align).
  int32_t GetCurrentPosition();
  bool IsPlaying();
  void SetVolume(int32_t hundredthsOfDb);
  int32_t GetVolume() const;
  void SetPan(int32_t pan);
  int32_t GetPan() const;

 private:
  friend class AUDIO_DEVICE;
  explicit AUDIO_BUFFER(AUDIO_BUFFER_STATE* state) : m_state(state) {}
  AUDIO_BUFFER_STATE* m_state;
};

}  // namespace VYN::PLATFORM
