#pragma once
// The sample's sounds: a looping ambience (a chord of 110, 165 and 220 Hz,
// a whole number of periods of its lowest note so that it loops without a
// click) and one speech line (a tone falling from 220 to 160 Hz under a
// half-sine envelope), and the two answers of the dialogue (a tone rising
// from 180 to 300 Hz for 1 s, one falling from 140 to 100 Hz for 1.4 s,
// under the same envelope), mono 16-bit PCM at SOUND_RATE whose peaks
// reach SOUND_LEVEL of full scale, encoded as Ogg Vorbis.
//
// make-sample writes each as a file (Sounds/Ambience.ogg,
// Sounds/Speech.ogg, Sounds/Answer1.ogg, Sounds/Answer2.ogg) and as a
// sound data object of the big file (class
// 1010: one Ogg Vorbis partition holding the whole sound, so that it plays
// through a static buffer, its "STREAMAB" lengths and its "HEADER"; its
// offset table is an object of class 1009). The boot code plays them
// through script sounds: the ambience endlessly, the speech line once, at
// the levels below.

#include <cstdint>
#include <string>
#include <vector>

namespace VYN::SAMPLE {

class SAMPLE_BOOT;

constexpr int32_t SOUND_RATE = 22050;
// Peak of the sample's sounds, as a fraction of full scale.
constexpr double SOUND_LEVEL = 0.5;

// Catalogue ids of the sound data objects and of their offset tables.
constexpr int32_t SOUND_DATA_CLASS = 1010;
constexpr int32_t SOUND_TABLE_CLASS = 1009;
constexpr int32_t AMBIENCE_SOUND_ID = 301;
constexpr int32_t SPEECH_SOUND_ID = 302;
constexpr int32_t AMBIENCE_TABLE_ID = 311;
constexpr int32_t SPEECH_TABLE_ID = 312;
constexpr int32_t ANSWER_1_SOUND_ID = 303;
constexpr int32_t ANSWER_2_SOUND_ID = 304;
constexpr int32_t ANSWER_1_TABLE_ID = 313;
constexpr int32_t ANSWER_2_TABLE_ID = 314;

struct SAMPLE_SOUND {
  // The file make-sample writes, relative to the sample's folder.
  const char* file;
  int32_t objectId;
  int32_t tableId;
  float seconds;
  // How the boot code plays it: loop count (0 endless) and level (0 to 127,
  // the script's level; the sound data scales it by 1.4, capped at 127).
  int32_t loops;
  int32_t level;
  // Mono 16-bit samples and their Ogg Vorbis stream.
  std::vector<int16_t> pcm;
  std::vector<uint8_t> ogg;
  // The stored data of the sound data object and of its offset table.
  std::vector<uint8_t> objectData;
  std::vector<uint8_t> tableData;
};

// The ambience (first) and the speech line; false, with the reason in
// *why, when the encoder refuses one.
bool BuildSampleSounds(std::vector<SAMPLE_SOUND>& sounds, std::string* why);

// The dialogue's two answer lines, in answer order (each played once at the
// speech line's level).
bool BuildAnswerSounds(std::vector<SAMPLE_SOUND>& sounds, std::string* why);

// Boot code: a script sound (class 4019) made into static word `word` and
// given the sound data's id; and its play with the sound's loop count and
// level, without fade-in (the play loads the sound data from the big file).
std::string ScriptSoundMadeCode(int32_t word, int32_t soundDataId);
std::string ScriptSoundPlayedCode(int32_t word, const SAMPLE_SOUND& sound);

// The boot code's part: for each sound, a script sound (class 4019) made,
// given the sound data's id and played with the sound's loop count and
// level, without fade-in (the play loads the sound data from the big
// file), by the code it is added to: the static constructor's, or the
// code given (e.g. what runs once the opening load is over). With a
// `resumed` word of 0 or more, a sound played once (the opening line) is
// left out while that byte is set: a game resumed from a checkpoint goes on
// with the endless sounds alone. With `words`, the static word of each
// sound's script sound, in the order of `sounds` (for code that changes a
// playing sound later, e.g. fades it out).
void AddSoundBootCode(SAMPLE_BOOT& boot, const std::vector<SAMPLE_SOUND>& sounds, std::string* code = nullptr,
                      int32_t resumed = -1, std::vector<int32_t>* words = nullptr);
// Boot code: the playing sound of the script sound in static word `word`
// fades from its level to silence over `ms` milliseconds of game time.
std::string ScriptSoundFadedOutCode(int32_t word, int32_t ms);

// Root mean square of samples [from, to) as a fraction of full scale.
double RmsOf(const std::vector<int16_t>& pcm, size_t from, size_t to);

}  // namespace VYN::SAMPLE
