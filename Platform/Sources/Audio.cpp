/*
 * Plays sound buffers through OpenAL by streaming: each buffer keeps its own sample bytes and
 * feeds them in short segments to one OpenAL source. AudioRefill converts segments to stereo with
 * volume and pan already applied, AudioPump recovers played segments and queues new ones, and
 * AudioCursor turns OpenAL's play offset back into a byte position. A thread pumps the buffers of
 * an ordinary device; on a loopback device the pumping happens as frames are rendered, by the
 * caller or by the capture thread. One lock covers the work on devices and their buffers, and
 * helpers such as AudioPump expect their caller to hold it.
 */
#include "Platform/Sources/Audio.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace VYN::PLATFORM {

namespace {

constexpr int32_t AUDIO_QUEUE_DEPTH = 3;
constexpr int32_t AUDIO_MIN_SEGMENT_FRAMES = 128;
constexpr int32_t AUDIO_MAX_SEGMENT_FRAMES = 1024;
constexpr int32_t AUDIO_RENDER_STEP = 128;
// Larger buffers are refused (a damaged length must not exhaust memory).
constexpr int32_t AUDIO_MAX_BUFFER_BYTES = 1 << 28;

// The current OpenAL context belongs to the whole process, so one lock serves all devices: a
// switch of context must not fall between another thread's AudioMakeCurrent and its OpenAL calls.
std::recursive_mutex& AudioLock() {
  static std::recursive_mutex lock;
  return lock;
}

bool s_loopbackMode = false;
std::string s_outputDeviceName;
int32_t s_loopbackRate = 44100;
AUDIO_DEVICE* s_lastOpened = nullptr;

float AudioGainOf(int32_t hundredths) {
  if (hundredths <= AUDIO_DEVICE::VOLUME_MIN) return 0.0f;
  if (hundredths >= 0) return 1.0f;
  // 2000 is 100 hundredths times the 20 of the amplitude decibel: -600 gives 10^-0.3, about 0.5,
  // and -2000 gives 0.1.
  return std::pow(10.0f, static_cast<float>(hundredths) / 2000.0f);
}

}  // namespace

// One entry of a source's queue. The source bytes and the converted bytes differ in size: 128 mono
// 16-bit frames are 256 bytes here and 1024 as float stereo, and AudioCursor needs both to
// convert.
struct AUDIO_SEGMENT {
  int32_t offset;  // bytes of the buffer
  int32_t length;
  int32_t alBytes;  // bytes handed to OpenAL
};

struct AUDIO_DEVICE_STATE {
  ALCdevice* device = nullptr;
  ALCcontext* context = nullptr;
  bool loopback = false;
  bool floatFormat = false;
  int32_t rate = 44100;
  LPALCRENDERSAMPLESSOFT render = nullptr;
  // Not owned: each AUDIO_BUFFER deletes its own state and takes it off this list.
  std::vector<AUDIO_BUFFER_STATE*> buffers;
  std::thread pump;
  std::atomic<bool> stopPump{false};
  // VYN_AUDIO_CAPTURE: the loopback device rendered in real time to a file.
  std::thread capture;
  std::FILE* captureFile = nullptr;
};

struct AUDIO_BUFFER_STATE {
  // Becomes null when the device is destroyed first; the buffer's methods then do no OpenAL work.
  AUDIO_DEVICE_STATE* device = nullptr;
  int32_t channels = 1;
  int32_t rate = 0;
  int32_t bits = 16;
  int32_t blockAlign = 2;
  int32_t size = 0;
  int32_t segmentBytes = 0;
  std::vector<uint8_t> bytes;
  ALuint source = 0;
  ALuint alBuffers[AUDIO_QUEUE_DEPTH] = {};
  std::vector<ALuint> freeBuffers;
  // Mirrors the source's own queue, oldest first, and must be changed together with it.
  std::deque<AUDIO_SEGMENT> queued;
  int32_t queueCursor = 0;
  // Where the next Play starts; while playing, AudioCursor works out the position instead.
  int32_t position = 0;
  bool playing = false;
  bool looping = false;
  int32_t volume = 0;
  int32_t pan = 0;
  std::vector<float> scratchFloat;
  std::vector<int16_t> scratchShort;
};

namespace {

void AudioMakeCurrent(AUDIO_DEVICE_STATE* device) {
  if (alcGetCurrentContext() != device->context) alcMakeContextCurrent(device->context);
}

float AudioSampleAt(const AUDIO_BUFFER_STATE& b, int32_t byte) {
  // 8-bit samples are unsigned with silence at 128: 0 gives -1.0 and 255 about 0.992.
  if (b.bits == 8) return (static_cast<float>(b.bytes[static_cast<size_t>(byte)]) - 128.0f) / 128.0f;
  int16_t v;
  std::memcpy(&v, &b.bytes[static_cast<size_t>(byte)], 2);
  return static_cast<float>(v) / 32768.0f;
}

// Queues segments while buffers are free and there is something to play.
void AudioRefill(AUDIO_BUFFER_STATE& b) {
  const float gain = AudioGainOf(b.volume);
  // Pan only weakens the far side: 600 leaves the right at full gain and halves the left, -600 the
  // reverse.
  const float left = gain * AudioGainOf(b.pan > 0 ? -b.pan : 0);
  const float right = gain * AudioGainOf(b.pan < 0 ? b.pan : 0);
  const int32_t sampleBytes = b.bits / 8;
  while (!b.freeBuffers.empty() && (b.looping || b.queueCursor < b.size)) {
    if (b.queueCursor >= b.size) b.queueCursor = 0;
    // A segment stops at the buffer's end: with 1000 bytes and segments of 128, the one at 896 has
    // 104.
    const int32_t length = std::min(b.segmentBytes, b.size - b.queueCursor);
    const int32_t frames = length / b.blockAlign;
    if (frames <= 0) break;
    b.scratchFloat.resize(static_cast<size_t>(frames) * 2);
    for (int32_t i = 0; i < frames; ++i) {
      const int32_t at = b.queueCursor + i * b.blockAlign;
      const float l = AudioSampleAt(b, at);
      const float r = b.channels == 2 ? AudioSampleAt(b, at + sampleBytes) : l;
      b.scratchFloat[static_cast<size_t>(i) * 2] = l * left;
      b.scratchFloat[static_cast<size_t>(i) * 2 + 1] = r * right;
    }
    const ALuint id = b.freeBuffers.back();
    b.freeBuffers.pop_back();
    int32_t alBytes = 0;
    if (b.device->floatFormat) {
      alBytes = frames * 8;
      alBufferData(id, AL_FORMAT_STEREO_FLOAT32, b.scratchFloat.data(), alBytes, b.rate);
    } else {
      b.scratchShort.resize(b.scratchFloat.size());
      for (size_t i = 0; i < b.scratchFloat.size(); ++i) {
        b.scratchShort[i] = static_cast<int16_t>(std::clamp(b.scratchFloat[i] * 32768.0f, -32768.0f, 32767.0f));
      }
      alBytes = frames * 4;
      alBufferData(id, AL_FORMAT_STEREO16, b.scratchShort.data(), alBytes, b.rate);
    }
    alSourceQueueBuffers(b.source, 1, &id);
    b.queued.push_back({b.queueCursor, frames * b.blockAlign, alBytes});
    b.queueCursor += frames * b.blockAlign;
    if (b.queueCursor >= b.size && b.looping) b.queueCursor = 0;
  }
}

void AudioUnqueueAll(AUDIO_BUFFER_STATE& b) {
  // OpenAL releases only processed buffers, and stopping a playing source marks its whole queue as
  // processed.
  alSourceStop(b.source);
  ALint queued = 0;
  alGetSourcei(b.source, AL_BUFFERS_QUEUED, &queued);
  for (ALint i = 0; i < queued; ++i) {
    ALuint id = 0;
    alSourceUnqueueBuffers(b.source, 1, &id);
    b.freeBuffers.push_back(id);
  }
  b.queued.clear();
}

void AudioPump(AUDIO_BUFFER_STATE& b) {
  if (!b.playing) return;
  AudioMakeCurrent(b.device);
  ALint processed = 0;
  alGetSourcei(b.source, AL_BUFFERS_PROCESSED, &processed);
  // Played segments leave both queues in step, which makes their ids free for AudioRefill below.
  for (; processed > 0 && !b.queued.empty(); --processed) {
    ALuint id = 0;
    alSourceUnqueueBuffers(b.source, 1, &id);
    b.freeBuffers.push_back(id);
    b.queued.pop_front();
  }
  AudioRefill(b);
  if (b.queued.empty()) {
    // A buffer played once has reached its end.
    b.playing = false;
    b.position = 0;
    alSourceStop(b.source);
    return;
  }
  ALint state = 0;
  alGetSourcei(b.source, AL_SOURCE_STATE, &state);
  // A source that used up its queue before the pump came has stopped by itself; the new segments
  // need a fresh start.
  if (state != AL_PLAYING) alSourcePlay(b.source);
}

int32_t AudioCursor(AUDIO_BUFFER_STATE& b) {
  if (!b.playing) return b.position;
  AudioPump(b);
  if (!b.playing || b.queued.empty()) return b.position;
  ALint offset = 0;
  // The offset counts converted bytes from the head of the queue. With float output and two
  // 256-byte mono 16-bit segments from 0 and 256, offset 1100 passes the first 1024, leaving 76,
  // or 9 frames, so the answer is 256 + 18 = 274.
  alGetSourcei(b.source, AL_BYTE_OFFSET, &offset);
  const int32_t alFrame = b.device->floatFormat ? 8 : 4;
  for (const AUDIO_SEGMENT& s : b.queued) {
    if (offset < s.alBytes) return s.offset + (offset / alFrame) * b.blockAlign;
    offset -= s.alBytes;
  }
  const AUDIO_SEGMENT& last = b.queued.back();
  return (last.offset + last.length) % b.size;
}

// Starts the source again from a position (volume, pan or position changed).
void AudioRestartAt(AUDIO_BUFFER_STATE& b, int32_t position) {
  AudioMakeCurrent(b.device);
  // Queued segments have the old volume and pan mixed in, so a change is heard at once only if
  // they are thrown away and converted again.
  AudioUnqueueAll(b);
  b.position = position;
  b.queueCursor = position;
  // For a stopped buffer it ends here, with the queue empty and the position kept for Play; Stop
  // relies on that.
  if (!b.playing) return;
  AudioRefill(b);
  if (b.queued.empty()) {
    b.playing = false;
    b.position = 0;
    return;
  }
  alSourcePlay(b.source);
}

void AudioPumpThread(AUDIO_DEVICE_STATE* device) {
  while (!device->stopPump.load()) {
    {
      std::lock_guard<std::recursive_mutex> guard(AudioLock());
      for (AUDIO_BUFFER_STATE* b : device->buffers) AudioPump(*b);
    }
    // Sleeps outside the lock so other threads can take it. Three segments of 128 frames at 44100
    // Hz last about 8.7 ms, longer than two sleeps.
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
}

// Renders frames of float stereo on a loopback device (under the lock).
void AudioRenderLoopback(AUDIO_DEVICE_STATE* state, float* out, int32_t frames) {
  std::lock_guard<std::recursive_mutex> guard(AudioLock());
  AudioMakeCurrent(state);
  for (int32_t done = 0; done < frames;) {
    for (AUDIO_BUFFER_STATE* b : state->buffers) AudioPump(*b);
    const int32_t n = std::min(AUDIO_RENDER_STEP, frames - done);
    state->render(state->device, out + static_cast<size_t>(done) * 2, n);
    done += n;
  }
  // Lets a buffer that ended within the last step be marked as stopped.
  for (AUDIO_BUFFER_STATE* b : state->buffers) AudioPump(*b);
}

// Every 10 ms of the clock, 10 ms of sound into the capture file.
void AudioCaptureThread(AUDIO_DEVICE_STATE* state) {
  const int32_t frames = state->rate / 100;
  std::vector<float> block(static_cast<size_t>(frames) * 2);
  auto next = std::chrono::steady_clock::now();
  while (!state->stopPump.load()) {
    // Counted from the previous target, not from the wake-up, so delays do not add up and a late
    // round is caught up.
    next += std::chrono::milliseconds(10);
    std::this_thread::sleep_until(next);
    AudioRenderLoopback(state, block.data(), frames);
    std::fwrite(block.data(), sizeof(float), block.size(), state->captureFile);
  }
}

// Takes over the state: on failure it closes the device and deletes the state, so callers only
// pass the result on. Call it with the lock held; a new pump thread then waits until opening is
// done.
AUDIO_DEVICE* AudioFinishOpen(AUDIO_DEVICE_STATE* state, const ALCint* attributes) {
  state->context = alcCreateContext(state->device, attributes);
  if (state->context == nullptr) {
    alcCloseDevice(state->device);
    delete state;
    return nullptr;
  }
  alcMakeContextCurrent(state->context);
  state->floatFormat = alIsExtensionPresent("AL_EXT_FLOAT32") == AL_TRUE;
  ALCint rate = 0;
  alcGetIntegerv(state->device, ALC_FREQUENCY, 1, &rate);
  if (rate > 0) state->rate = rate;
  auto* device = new AUDIO_DEVICE(state);
  s_lastOpened = device;
  // A loopback device advances only when rendered, and AudioRenderLoopback does the pumping there.
  if (!state->loopback) state->pump = std::thread(AudioPumpThread, state);
  return device;
}

// ALSA's error lines, dropped.
void SilentAlsaError(const char*, int, const char*, int, const char*, ...) {}

// Whether the user set OpenAL's log level: the drivers' own lines are theirs
// to see then.
bool s_userLogLevel = false;

// OpenAL reads its log level when first used. The environment is changed
// with the static constructors, before the program's first thread starts:
// setenv while another thread (a driver's) may read the environment is
// unsafe.
__attribute__((constructor)) void QuietOpenAlBeforeAnyThread() {
  s_userLogLevel = std::getenv("ALSOFT_LOGLEVEL") != nullptr;
  if (!s_userLogLevel) ::setenv("ALSOFT_LOGLEVEL", "0", 0);
}

// Runs before the layer's first use of OpenAL.
void QuietDrivers() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (s_userLogLevel) return;
    using ALSA_HANDLER = void (*)(const char*, int, const char*, int, const char*, ...);
    using ALSA_SET_HANDLER = int (*)(ALSA_HANDLER);
    if (auto set = reinterpret_cast<ALSA_SET_HANDLER>(::dlsym(RTLD_DEFAULT, "snd_lib_error_set_handler")))
      set(&SilentAlsaError);
  });
}

}  // namespace

std::vector<std::string> AUDIO_DEVICE::ListOutputDevices() {
  QuietDrivers();
  std::lock_guard<std::recursive_mutex> guard(AudioLock());
  std::vector<std::string> names;
  const bool all = alcIsExtensionPresent(nullptr, "ALC_ENUMERATE_ALL_EXT") == ALC_TRUE;
  const ALCchar* list = alcGetString(nullptr, all ? ALC_ALL_DEVICES_SPECIFIER : ALC_DEVICE_SPECIFIER);
  // The names follow one another, each with its own terminator, and an empty name ends the list.
  while (list != nullptr && *list != '\0') {
    names.emplace_back(list);
    list += std::strlen(list) + 1;
  }
  return names;
}

void AUDIO_DEVICE::SetLoopbackMode(bool on, int32_t rate) {
  s_loopbackMode = on;
  s_loopbackRate = rate;
}

bool AUDIO_DEVICE::IsLoopbackMode() { return s_loopbackMode; }

AUDIO_DEVICE* AUDIO_DEVICE::GetLastOpened() { return s_lastOpened; }

void AUDIO_DEVICE::SetOutputDeviceName(const std::string& name) { s_outputDeviceName = name; }

AUDIO_DEVICE* AUDIO_DEVICE::Open() {
  QuietDrivers();
  if (s_loopbackMode) return OpenLoopback(s_loopbackRate);
  const char* capture = std::getenv(CAPTURE_VARIABLE);
  if (capture != nullptr && *capture != '\0') {
    std::FILE* file = std::fopen(capture, "wb");
    AUDIO_DEVICE* device = file != nullptr ? OpenLoopback(CAPTURE_RATE) : nullptr;
    if (device == nullptr) {
      if (file != nullptr) std::fclose(file);
      return nullptr;
    }
    // Must be set before the thread starts, which writes to it; from then on Render refuses this
    // device.
    device->m_state->captureFile = file;
    device->m_state->capture = std::thread(AudioCaptureThread, device->m_state);
    return device;
  }
  std::lock_guard<std::recursive_mutex> guard(AudioLock());
  ALCdevice* alDevice = alcOpenDevice(s_outputDeviceName.empty() ? nullptr : s_outputDeviceName.c_str());
  if (alDevice == nullptr) return nullptr;
  auto* state = new AUDIO_DEVICE_STATE();
  state->device = alDevice;
  return AudioFinishOpen(state, nullptr);
}

AUDIO_DEVICE* AUDIO_DEVICE::OpenLoopback(int32_t rate) {
  QuietDrivers();
  std::lock_guard<std::recursive_mutex> guard(AudioLock());
  if (rate <= 0 || alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback") != ALC_TRUE) return nullptr;
  auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
  auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
  if (open == nullptr || render == nullptr) return nullptr;
  ALCdevice* alDevice = open(nullptr);
  if (alDevice == nullptr) return nullptr;
  auto* state = new AUDIO_DEVICE_STATE();
  state->device = alDevice;
  state->loopback = true;
  state->render = render;
  state->rate = rate;
  // Float stereo matches the two floats per frame that AudioRenderLoopback leaves room for. HRTF
  // and the limiter are off so they do not alter the mix.
  const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                               ALC_FREQUENCY,            rate,            ALC_HRTF_SOFT,        ALC_FALSE,
                               ALC_OUTPUT_LIMITER_SOFT,  ALC_FALSE,       0};
  return AudioFinishOpen(state, attributes);
}

AUDIO_DEVICE::~AUDIO_DEVICE() {
  m_state->stopPump.store(true);
  // Both threads take the lock in their loops, so joining them while holding it would deadlock.
  if (m_state->pump.joinable()) m_state->pump.join();
  if (m_state->capture.joinable()) m_state->capture.join();
  if (m_state->captureFile != nullptr) std::fclose(m_state->captureFile);
  std::lock_guard<std::recursive_mutex> guard(AudioLock());
  if (s_lastOpened == this) s_lastOpened = nullptr;
  // Buffers left open lose their device: they are stopped and keep nothing.
  AudioMakeCurrent(m_state);
  for (AUDIO_BUFFER_STATE* b : m_state->buffers) {
    AudioUnqueueAll(*b);
    alDeleteSources(1, &b->source);
    alDeleteBuffers(AUDIO_QUEUE_DEPTH, b->alBuffers);
    b->freeBuffers.clear();
    b->playing = false;
    b->device = nullptr;
  }
  if (alcGetCurrentContext() == m_state->context) alcMakeContextCurrent(nullptr);
  alcDestroyContext(m_state->context);
  alcCloseDevice(m_state->device);
  delete m_state;
}

bool AUDIO_DEVICE::IsLoopback() const { return m_state->loopback; }

int32_t AUDIO_DEVICE::GetRate() const { return m_state->rate; }

AUDIO_BUFFER* AUDIO_DEVICE::CreateBuffer(int32_t channels, int32_t rate, int32_t bits, int32_t size) {
  if ((channels != 1 && channels != 2) || (bits != 8 && bits != 16) || rate <= 0 || rate > 192000 || size <= 0 ||
      size > AUDIO_MAX_BUFFER_BYTES) {
    return nullptr;
  }
  const int32_t blockAlign = channels * bits / 8;
  if (size < blockAlign) return nullptr;
  std::lock_guard<std::recursive_mutex> guard(AudioLock());
  AudioMakeCurrent(m_state);
  auto* b = new AUDIO_BUFFER_STATE();
  b->device = m_state;
  b->channels = channels;
  b->rate = rate;
  b->bits = bits;
  b->blockAlign = blockAlign;
  // Cuts an incomplete last frame: 1003 bytes of 4-byte frames become 1000.
  b->size = size - size % blockAlign;
  // Starts as silence, which is 128 for unsigned 8-bit samples and 0 for 16-bit ones.
  b->bytes.assign(static_cast<size_t>(size), bits == 8 ? 128 : 0);
  // A segment is a 64th of the buffer within limits: 44100 frames give 689, 4000 frames give 128
  // instead of 62.
  const int32_t frames = std::clamp(b->size / blockAlign / 64, AUDIO_MIN_SEGMENT_FRAMES, AUDIO_MAX_SEGMENT_FRAMES);
  b->segmentBytes = frames * blockAlign;
  alGetError();
  alGenSources(1, &b->source);
  alGenBuffers(AUDIO_QUEUE_DEPTH, b->alBuffers);
  if (alGetError() != AL_NO_ERROR) {
    delete b;
    return nullptr;
  }
  // Pins the source to the listener without distance loss and sends its channels straight to the
  // outputs, so the only panning is what AudioRefill mixed in.
  alSourcei(b->source, AL_SOURCE_RELATIVE, AL_TRUE);
  alSource3f(b->source, AL_POSITION, 0.0f, 0.0f, 0.0f);
  alSourcef(b->source, AL_ROLLOFF_FACTOR, 0.0f);
  alSourcei(b->source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
  b->freeBuffers.assign(b->alBuffers, b->alBuffers + AUDIO_QUEUE_DEPTH);
  m_state->buffers.push_back(b);
  return new AUDIO_BUFFER(b);
}

bool AUDIO_DEVICE::Render(float* out, int32_t frames) {
  // With a capture file the capture thread does the rendering; a second renderer would take frames
  // out of the recording.
  if (!m_state->loopback || m_state->captureFile != nullptr || frames < 0 || (frames > 0 && out == nullptr))
    return false;
  AudioRenderLoopback(m_state, out, frames);
  return true;
}

// ---- buffers ----

AUDIO_BUFFER::~AUDIO_BUFFER() {
  std::lock_guard<std::recursive_mutex> guard(AudioLock());
  AUDIO_DEVICE_STATE* device = m_state->device;
  // After the device has gone, its destructor has already deleted the OpenAL objects, and only the
  // state is left to free.
  if (device != nullptr) {
    AudioMakeCurrent(device);
    AudioUnqueueAll(*m_state);
    alDeleteSources(1, &m_state->source);
    alDeleteBuffers(AUDIO_QUEUE_DEPTH, m_state->alBuffers);
    auto& list = device->buffers;
    list.erase(std::remove(list.begin(), list.end(), m_state), list.end());
  }
  delete m_state;
}

int32_t AUDIO_BUFFER::GetSize() const { return m_state->size; }

int32_t AUDIO_BUFFER::GetBlockAlign() const { return m_state->blockAlign; }

// Hands out pointers straight into the stored bytes. New data is heard from the next segment
// AudioRefill converts; what is already queued keeps the old samples.
bool AUDIO_BUFFER::Lock(int32_t offset, int32_t n, uint8_t** first, int32_t* firstSize, uint8_t** second,
                        int32_t* secondSize, bool entire) {
  std::lock_guard<std::recursive_mutex> guard(AudioLock());
  AUDIO_BUFFER_STATE& b = *m_state;
  if (n < 0 || first == nullptr || firstSize == nullptr) return false;
  if (second != nullptr) *second = nullptr;
  if (secondSize != nullptr) *secondSize = 0;
  if (entire || n >= b.size) {
    *first = b.bytes.data();
    *firstSize = b.size;
    return true;
  }
  // The second modulo brings negative offsets into range. With 1000 bytes, offset -100 starts at
  // 900, and 300 bytes split into 100 there and 200 from the beginning.
  const int32_t start = ((offset % b.size) + b.size) % b.size;
  const int32_t head = std::min(n, b.size - start);
  *first = b.bytes.data() + start;
  *firstSize = head;
  if (head < n && second != nullptr && secondSize != nullptr) {
    *second = b.bytes.data();
    *secondSize = n - head;
  }
  return true;
}

void AUDIO_BUFFER::Unlock() {}

bool AUDIO_BUFFER::Play(bool looping) {
  std::lock_guard<std::recursive_mutex> guard(AudioLock());
  AUDIO_BUFFER_STATE& b = *m_state;
  if (b.device == nullptr) return false;
  b.looping = looping;
  // A buffer already playing goes on from where it is; only the loop flag changes.
  if (b.playing) return true;
  // Set first, because AudioRestartAt queues nothing for a buffer that is not playing.
  b.playing = true;
  AudioRestartAt(b, b.position);
  return true;
}

void AUDIO_BUFFER::Stop() {
  std::lock_guard<std::recursive_mutex> guard(AudioLock());
  AUDIO_BUFFER_STATE& b = *m_state;
  if (b.device == nullptr || !b.playing) return;
  // Read while playing is still set; afterwards AudioCursor would answer the old stored position.
  const int32_t position = AudioCursor(b);
  b.playing = false;
  AudioRestartAt(b, position);
}

bool AUDIO_BUFFER::SetCurrentPosition(int32_t offset) {
  std::lock_guard<std::recursive_mutex> guard(AudioLock());
  AUDIO_BUFFER_STATE& b = *m_state;
  if (offset < 0 || b.device == nullptr) return false;
  // Wraps, then rounds down to a frame: with 1000 bytes and 4-byte frames, 1006 becomes 6, then 4.
  const int32_t position = (offset % b.size) / b.blockAlign * b.blockAlign;
  if (b.playing) {
    AudioRestartAt(b, position);
  } else {
    b.position = position;
  }
  return true;
}

int32_t AUDIO_BUFFER::GetCurrentPosition() {
  std::lock_guard<std::recursive_mutex> guard(AudioLock());
  if (m_state->device == nullptr) return 0;
  AudioMakeCurrent(m_state->device);
  return AudioCursor(*m_state);
}

bool AUDIO_BUFFER::IsPlaying() {
  std::lock_guard<std::recursive_mutex> guard(AudioLock());
  if (m_state->device == nullptr) return false;
  // Pumps first, so a single pass that has just ended is already reported as stopped.
  AudioPump(*m_state);
  return m_state->playing;
}

void AUDIO_BUFFER::SetVolume(int32_t hundredthsOfDb) {
  std::lock_guard<std::recursive_mutex> guard(AudioLock());
  AUDIO_BUFFER_STATE& b = *m_state;
  b.volume = std::clamp(hundredthsOfDb, AUDIO_DEVICE::VOLUME_MIN, 0);
  if (b.device != nullptr && b.playing) AudioRestartAt(b, AudioCursor(b));
}

int32_t AUDIO_BUFFER::GetVolume() const { return m_state->volume; }

void AUDIO_BUFFER::SetPan(int32_t pan) {
  std::lock_guard<std::recursive_mutex> guard(AudioLock());
  AUDIO_BUFFER_STATE& b = *m_state;
  b.pan = std::clamp(pan, -AUDIO_DEVICE::PAN_RIGHT, AUDIO_DEVICE::PAN_RIGHT);
  if (b.device != nullptr && b.playing) AudioRestartAt(b, AudioCursor(b));
}

int32_t AUDIO_BUFFER::GetPan() const { return m_state->pan; }

}  // namespace VYN::PLATFORM
