#pragma once
// The alcove's databank, streamed in behind the game layer's loading
// screen. The static constructor's code (after every other piece's set-up)
// makes the loading screen's built-in interface the current one, opens a
// loading phase (the screen is drawn at once and the sound muted), pauses
// the start movie and asks for the alcove's databank without waiting: its
// read is queued and the read tasks fetch it frame by frame. The boot
// thread's step keeps the screen up for LOADING_SCREEN_FRAMES steps, so
// that it never merely flickers, then waits for what is left of the read,
// closes the phase, resumes the movie and runs the content's afterLoading
// code (the sounds start then); when the databank came in, it
// attaches the alcove's area to the world (the world piece's code) and sets
// the content's alcoveLoaded byte. A damaged or missing alcove databank has
// been warned by the reader, naming the file; the game then goes on without
// the alcove.
//
// Catalogue ids 6000 - 6099: the loading screen's pictures (in the sample
// databank, loaded before the stream starts).

#include <cstdint>
#include <string>

namespace VYN::SAMPLE {

struct SAMPLE_CONTENT;

// Boot-thread steps the loading screen stays up at least.
constexpr int32_t LOADING_SCREEN_FRAMES = 6;
// The read priority of the streamed databank (0 would load it at once).
constexpr int32_t ALCOVE_READ_PRIORITY = 1;

// The loading screen's pictures, in the sample databank: the backdrop's,
// the spinner's and the overlay's materials (vertex-colour materials: the
// backdrop on a dark slate gradient, the spinner on a wheel of dots at the
// middle of its picture, clear elsewhere, the overlay on a vignette
// darkening the edges), and their textures. The screen places the spinner's
// picture on a large turning square whose middle lies at 69.8 % across and
// 10.6 % down the screen: the wheel turns there, in the top right.
constexpr int32_t LOADING_BACKDROP_MATERIAL_ID = 6000;
constexpr int32_t LOADING_SPINNER_MATERIAL_ID = 6001;
constexpr int32_t LOADING_OVERLAY_MATERIAL_ID = 6002;
constexpr int32_t LOADING_VIGNETTE_TEXTURE_ID = 6003;
constexpr int32_t LOADING_BACKDROP_TEXTURE_ID = 6004;
constexpr int32_t LOADING_SPINNER_TEXTURE_ID = 6005;
constexpr int32_t LOADING_VIGNETTE_SIZE = 32;
constexpr int32_t LOADING_BACKDROP_SIZE = 64;
constexpr int32_t LOADING_SPINNER_SIZE = 256;
// The wheel in the spinner's picture, in its pixels from its middle: the
// dots' circle and each dot's radius; twelve dots, fading round the wheel.
constexpr float LOADING_WHEEL_RADIUS = 20.0f;
constexpr float LOADING_DOT_RADIUS = 3.5f;
constexpr int32_t LOADING_WHEEL_DOTS = 12;
// The backdrop's colour at its top and bottom (red, green, blue).
constexpr uint8_t LOADING_BACKDROP_TOP[3] = {46, 52, 70};
constexpr uint8_t LOADING_BACKDROP_BOTTOM[3] = {12, 13, 20};

// Adds the stream's objects and code; the alcove's area is attached by the
// content's alcoveAttach code. Nothing is streamed when the alcove's
// databank holds no object.
bool AddGameStreaming(SAMPLE_CONTENT& content, std::string* why);

}  // namespace VYN::SAMPLE
