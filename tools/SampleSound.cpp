/*
 * Synthesises short tones as PCM, encodes them, packs them into stored object data and writes the
 * boot-code text that plays them. The build functions fill each sound record in place, every stage
 * reading what the one before left in it: samples, then the Ogg Vorbis stream, then the object and
 * table data. The boot-code functions return or append text and read only a sound's id, loop count
 * and level, so they do not depend on the built data.
 */
#include "tools/SampleSound.h"

#include <cmath>
#include <cstdio>

#include "KernelCom/Sources/Streaming/PartitionWriter.h"
#include "KernelCore/Sources/Sound/SoundOgg.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "TestKit/Sources/ObjectData.h"
#include "TestKit/Sources/StoredStreamable.h"
#include "tools/SampleBoot.h"

namespace VYN::SAMPLE {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Format kind of Ogg Vorbis sound data.
constexpr int32_t kOggVorbisKind = 1;
constexpr int32_t kOggBitrate = 64000;
// The script sound's class and the methods the boot code calls.
constexpr int32_t kScriptSoundClass = 4019;
constexpr int32_t kScriptSoundPlayWithSettings = 18;
constexpr int32_t kScriptSoundSetSoundDataId = 35;
constexpr int32_t kScriptSoundFadeTo = 22;

// Pushes the 13 bytes of PlayWithSettings's argument block: a bool (the
// flag, which the sound data does not use), the level, the loop count and
// the fade-in; the data is padded to 16 bytes in the instruction.
std::string PlaySettings(int32_t level, int32_t loops, int32_t fadeIn) {
  std::string hex = "00";
  for (const int32_t value : {level, loops, fadeIn}) {
    // Unsigned, so that the shifts below are well defined for a negative value; the bytes go out
    // lowest first, e.g. level 64 becomes 40000000.
    const auto word = static_cast<uint32_t>(value);
    for (int32_t b = 0; b < 4; ++b) {
      char digits[3];
      std::snprintf(digits, sizeof(digits), "%02X", (word >> (8 * b)) & 0xFFu);
      hex += digits;
    }
  }
  return "    59.37 i16 13 i16 3 hex " + hex + "000000\n";
}

// A speech line glides from one pitch to another under a half-sine
// envelope; the ambience (no pitches) is its chord.
struct PITCH_GLIDE {
  double from;
  double to;
};
constexpr PITCH_GLIDE kNoGlide{0.0, 0.0};

std::vector<int16_t> SoundPcm(double seconds, PITCH_GLIDE speech) {
  // Truncates: 1.4f lies just below 1.4, so it gives 30869 frames, not 30870.
  const int32_t frames = static_cast<int32_t>(seconds * SOUND_RATE);
  std::vector<int16_t> pcm(static_cast<size_t>(frames));
  for (int32_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / SOUND_RATE;
    double v;
    // A starting pitch of 0 selects the chord, so a glide cannot start at 0 Hz.
    if (speech.from > 0.0) {
      const double envelope = std::sin(kPi * t / seconds);
      v = envelope * std::sin(2 * kPi * (speech.from + (speech.to - speech.from) * t / seconds) * t);
    } else {
      // All three notes must complete whole periods for a clickless loop: 2 s holds 220, 330 and
      // 440 of them, while 1.5 s would cut the 165 Hz note at 247.5. Dividing by 3 keeps the sum
      // within -1 to 1.
      v = (std::sin(2 * kPi * 110.0 * t) + std::sin(2 * kPi * 165.0 * t) + std::sin(2 * kPi * 220.0 * t)) / 3.0;
    }
    pcm[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(v * SOUND_LEVEL * 32767.0));
  }
  return pcm;
}

bool EncodeSound(SAMPLE_SOUND& sound, std::string* why) {
  // Two bytes per sample, low byte first whatever the host's byte order: -2 is stored as FE FF.
  std::vector<uint8_t> bytes(sound.pcm.size() * 2);
  for (size_t i = 0; i < sound.pcm.size(); ++i) {
    const auto s = static_cast<uint16_t>(sound.pcm[i]);
    bytes[i * 2] = static_cast<uint8_t>(s & 0xFF);
    bytes[i * 2 + 1] = static_cast<uint8_t>(s >> 8);
  }
  // The encode call takes no channel count or rate, so they are set before it, for each sound.
  KCORE::SetOggEncoderParameters(1, SOUND_RATE, kOggBitrate);
  KCORE::MEM_STREAM stream;
  if (!KCORE::EncodeOggVorbis(bytes.data(), static_cast<int32_t>(bytes.size()), stream)) {
    if (why != nullptr) *why = std::string("the Ogg Vorbis encoder refused ") + sound.file;
    return false;
  }
  sound.ogg.assign(stream.GetBuffer(), stream.GetBuffer() + stream.GetSize());
  return true;
}

// One partition holding the whole Ogg Vorbis stream; the header says
// mono, 16 bits, group 3.
bool StoreSound(SAMPLE_SOUND& sound, std::string* why) {
  KCOM::PARTITION_WRITER writer;
  KCORE::MEM_STREAM* partition = writer.AddPartitionStream(0.0f, sound.seconds);
  // Needs the encoded stream, so EncodeSound must have succeeded first; the header below also
  // records its size.
  partition->PutBytes(sound.ogg.data(), static_cast<int32_t>(sound.ogg.size()));
  TEST::STORED_STREAMABLE object{SOUND_DATA_CLASS, sound.objectId, SOUND_TABLE_CLASS, sound.tableId,
                                 sound.seconds,    sound.seconds,   "HEADER",          {}};
  object.header = TEST::BYTES()
                      .Int(kOggVorbisKind)
                      .Int(static_cast<int32_t>(sound.ogg.size()))
                      .Byte(0)
                      .Int(SOUND_RATE)
                      .Int(16)
                      .Get();
  if (!TEST::BuildWrittenStreamable(writer, object, sound.objectData, sound.tableData)) {
    if (why != nullptr) *why = std::string("no partition was written for ") + sound.file;
    return false;
  }
  return true;
}

}  // namespace

bool BuildSampleSounds(std::vector<SAMPLE_SOUND>& sounds, std::string* why) {
  sounds.clear();
  sounds.push_back({"Sounds/Ambience.ogg", AMBIENCE_SOUND_ID, AMBIENCE_TABLE_ID, 2.0f, 0, 64, {}, {}, {}, {}});
  sounds.push_back({"Sounds/Speech.ogg", SPEECH_SOUND_ID, SPEECH_TABLE_ID, 1.2f, 1, 91, {}, {}, {}, {}});
  for (SAMPLE_SOUND& sound : sounds) {
    sound.pcm = SoundPcm(sound.seconds, sound.objectId == SPEECH_SOUND_ID ? PITCH_GLIDE{220.0, 160.0} : kNoGlide);
    // Stops at the first failure, leaving the list with both entries but the later ones without
    // data, so callers must not use it after false.
    if (!EncodeSound(sound, why) || !StoreSound(sound, why)) return false;
  }
  return true;
}

bool BuildAnswerSounds(std::vector<SAMPLE_SOUND>& sounds, std::string* why) {
  sounds.clear();
  sounds.push_back({"Sounds/Answer1.ogg", ANSWER_1_SOUND_ID, ANSWER_1_TABLE_ID, 1.0f, 1, 91, {}, {}, {}, {}});
  sounds.push_back({"Sounds/Answer2.ogg", ANSWER_2_SOUND_ID, ANSWER_2_TABLE_ID, 1.4f, 1, 91, {}, {}, {}, {}});
  // Matched to the sounds by index: a further answer needs its own glide here, or the loop reads
  // past the array.
  const PITCH_GLIDE glides[] = {{180.0, 300.0}, {140.0, 100.0}};
  for (size_t i = 0; i < sounds.size(); ++i) {
    SAMPLE_SOUND& sound = sounds[i];
    sound.pcm = SoundPcm(sound.seconds, glides[i]);
    if (!EncodeSound(sound, why) || !StoreSound(sound, why)) return false;
  }
  return true;
}

std::string ScriptSoundMadeCode(int32_t word, int32_t soundDataId) {
  // The data id is set right after creation, so this code must run before the code that plays the
  // sound. The 8 is the argument size: two words, class then id.
  return SAMPLE_BOOT::Create(word, kScriptSoundClass) +
         SAMPLE_BOOT::Call(SAMPLE_BOOT::Slot(word), kScriptSoundClass, kScriptSoundSetSoundDataId,
                           SAMPLE_BOOT::Word(SOUND_DATA_CLASS) + SAMPLE_BOOT::Word(soundDataId), 8);
}

std::string ScriptSoundPlayedCode(int32_t word, const SAMPLE_SOUND& sound) {
  return SAMPLE_BOOT::Call(SAMPLE_BOOT::Slot(word), kScriptSoundClass, kScriptSoundPlayWithSettings,
                           PlaySettings(sound.level, sound.loops, 0), 13);
}

std::string ScriptSoundFadedOutCode(int32_t word, int32_t ms) {
  // Target level 0 first, then the duration.
  return SAMPLE_BOOT::Call(SAMPLE_BOOT::Slot(word), kScriptSoundClass, kScriptSoundFadeTo,
                           SAMPLE_BOOT::Word(0) + SAMPLE_BOOT::Word(ms), 8);
}

void AddSoundBootCode(SAMPLE_BOOT& boot, const std::vector<SAMPLE_SOUND>& sounds, std::string* code,
                      int32_t resumed, std::vector<int32_t>* words) {
  std::string& into = code != nullptr ? *code : boot.Constructor();
  for (const SAMPLE_SOUND& sound : sounds) {
    const int32_t word = boot.AddStatic();
    // Appended without clearing, so words already in the list stay ahead of these.
    if (words != nullptr) words->push_back(word);
    into += ScriptSoundMadeCode(word, sound.objectId);
    if (sound.loops == 0 || resumed < 0) {
      into += ScriptSoundPlayedCode(word, sound);
      continue;
    }
    // The label is built from the object id, e.g. sound_302_resumed, so the same once-played sound
    // must not be added twice to one piece of code.
    const std::string skip = "sound_" + std::to_string(sound.objectId) + "_resumed";
    // Only the play is jumped over; the script sound is already made, so its static word stays
    // usable by later code.
    into += SAMPLE_BOOT::Slot(resumed) + "    4.2 rel " + skip + "\n" + ScriptSoundPlayedCode(word, sound) + "  " + skip + ":\n";
  }
}

double RmsOf(const std::vector<int16_t>& pcm, size_t from, size_t to) {
  if (to > pcm.size()) to = pcm.size();
  // Also covers a start beyond the end of the samples, and avoids dividing by zero.
  if (from >= to) return 0.0;
  double sum = 0.0;
  for (size_t i = from; i < to; ++i) {
    // Dividing by 32768 maps the lowest sample to exactly -1; samples of 16384 and -16384 give
    // 0.5.
    const double v = pcm[i] / 32768.0;
    sum += v * v;
  }
  return std::sqrt(sum / static_cast<double>(to - from));
}

}  // namespace VYN::SAMPLE
