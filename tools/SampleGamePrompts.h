#pragma once
// The pictures of the dialogue's choice prompts, in the sample databank,
// and the boot code that hands them to the game configuration, where every
// choice display takes them when its choice opens:
//   material A   the prompt's backdrop, a dark rounded plate;
//   material B   the gesture's cursor, a yellow ring that shows the
//                stick's move;
//   the gesture marker, a white dot where a pad's stick stands;
//   the direction pictures of the two answers' gestures: for the first
//                (the stick up, given by Return or the pad's confirm
//                button) a key cap with the return sign, for the second
//                (the stick down, given by the down arrow) a key cap with a
//                down arrow.
// Each is a vertex-colour material on a small ARGB texture of its own
// (PROMPT_PICTURE_SIZE pixels square), blended by its alpha. The choices'
// row centres each answer's text on the bottom line of its prompt, so the
// key caps keep to the picture's upper part (PROMPT_KEY_CAP).
//
// Catalogue ids 5070 - 5089 (of the dialogue's range).

#include <cstdint>
#include <string>
#include <vector>

namespace VYN::TEST {
class DATABANK_WRITER;
}

namespace VYN::SAMPLE {

enum PROMPT_PICTURE : int32_t {
  PROMPT_BACKDROP,
  PROMPT_CURSOR,
  PROMPT_MARKER,
  PROMPT_CONFIRM,
  PROMPT_DOWN,
  PROMPT_PICTURE_COUNT
};

constexpr int32_t PROMPT_PICTURE_SIZE = 32;
constexpr int32_t PROMPT_TEXTURE_IDS[PROMPT_PICTURE_COUNT] = {5070, 5071, 5072, 5073, 5074};
constexpr int32_t PROMPT_MATERIAL_IDS[PROMPT_PICTURE_COUNT] = {5080, 5081, 5082, 5083, 5084};
// The key caps' rectangle in the picture: left, top, right, bottom pixels.
constexpr float PROMPT_KEY_CAP[4] = {6.0f, 1.0f, 26.0f, 22.0f};
// The key caps' face and their signs (red, green, blue).
constexpr uint8_t PROMPT_KEY_FACE[3] = {236, 226, 190};
constexpr uint8_t PROMPT_KEY_SIGN[3] = {34, 30, 26};

// A picture's pixels: PROMPT_PICTURE_SIZE rows of ARGB words (bytes blue,
// green, red, alpha), top row first.
std::vector<uint8_t> PromptPixels(PROMPT_PICTURE picture);

// The textures and materials, into the sample databank.
bool AddPromptPictures(TEST::DATABANK_WRITER& databank, std::string* why);

// Boot code (the static constructor's, once the sample databank is in):
// the game configuration takes the backdrop as material A, the cursor as
// material B, the marker as the gesture marker and the key caps as the direction pictures of the gestures
// (stick gestures 1 and 3: up and down).
std::string PromptPicturesBootCode(const int32_t (&gestures)[2]);

}  // namespace VYN::SAMPLE
