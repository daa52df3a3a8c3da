// The alcove's databank streamed in behind the loading screen
// (SampleGameStreaming.h).
#include "tools/SampleGameStreaming.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Material/ColorPerVertexMaterial.h"
#include "GameLayer/Sources/LoadingScreen/BasicLoadingScreenUi.h"
#include "GameLayer/Sources/LoadingScreen/ScriptLoadingScreen.h"
#include "GameLayer/Sources/Movie/Movie.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Display/TextureDx.h"
#include "KernelServ/Sources/Texture/TextureNew.h"
#include "TestKit/Sources/DatabankWriter.h"
#include "TestKit/Sources/FakeDatabase.h"
#include "TestKit/Sources/ZeroedObject.h"
#include "tools/SampleBoot.h"
#include "tools/SampleContent.h"

namespace VYN::SAMPLE {
namespace {

using B = SAMPLE_BOOT;
using SCREEN = SINT::SCRIPT_LOADING_SCREEN;
using BASIC = SINT::BASIC_LOADING_SCREEN_UI;
using PICTURE = M3D::COLOR_PER_VERTEX_MATERIAL;

// The format code AddTexture hands to SetFromRows. It goes with four bytes a pixel, which the
// three picture makers below write as blue, green, red, alpha.
constexpr int32_t kArgb8888 = 3;

// Always returns false, so a caller can fail in one expression, as in "added || Fail(why, ...)". A
// null why drops the text.
bool Fail(std::string* why, const std::string& text) {
  if (why != nullptr) *why = text;
  return false;
}

// The overlay's picture: black, clear in the middle and darkening towards
// the edges (alpha up to 200), VIGNETTE_SIZE pixels square, ARGB rows.
std::vector<uint8_t> VignettePixels() {
  // Zero bytes are already black and clear, so the loop below has only the alpha to write.
  std::vector<uint8_t> pixels(static_cast<size_t>(LOADING_VIGNETTE_SIZE) * LOADING_VIGNETTE_SIZE * 4, 0);
  const float half = 0.5f * static_cast<float>(LOADING_VIGNETTE_SIZE - 1);
  for (int32_t y = 0; y < LOADING_VIGNETTE_SIZE; ++y)
    for (int32_t x = 0; x < LOADING_VIGNETTE_SIZE; ++x) {
      // Both offsets run from -1 at the first row or column to 1 at the last, since half is 15.5
      // for 32 pixels.
      const float dx = (static_cast<float>(x) - half) / half, dy = (static_cast<float>(y) - half) / half;
      // Halving the squared distance makes a corner exactly 1, so alpha 200. The middle of an edge
      // gives about 0.5, so alpha 100, and the four middle pixels round down to 0.
      const float d = std::min(1.0f, 0.5f * (dx * dx + dy * dy));
      pixels[(static_cast<size_t>(y) * LOADING_VIGNETTE_SIZE + x) * 4 + 3] = static_cast<uint8_t>(200.0f * d);
    }
  return pixels;
}

// The backdrop's picture: opaque, from LOADING_BACKDROP_TOP at its top to
// LOADING_BACKDROP_BOTTOM at its bottom, ARGB rows.
std::vector<uint8_t> BackdropPixels() {
  constexpr int32_t n = LOADING_BACKDROP_SIZE;
  std::vector<uint8_t> pixels(static_cast<size_t>(n) * n * 4, 0);
  for (int32_t y = 0; y < n; ++y) {
    // Dividing by n - 1 lets the last row reach the bottom colour exactly. Row 21 of 64 has t =
    // 1/3, so its red is 46 * 2/3 + 12 * 1/3 = 34.67, stored as 35.
    const float t = static_cast<float>(y) / static_cast<float>(n - 1);
    for (int32_t x = 0; x < n; ++x) {
      uint8_t* p = &pixels[(static_cast<size_t>(y) * n + x) * 4];
      // The colour constants are red, green, blue while the pixel's bytes run blue first, hence
      // the index 2 - c.
      for (int32_t c = 0; c < 3; ++c)
        p[2 - c] = static_cast<uint8_t>(
            std::lround((1.0f - t) * static_cast<float>(LOADING_BACKDROP_TOP[c]) +
                        t * static_cast<float>(LOADING_BACKDROP_BOTTOM[c])));
      p[3] = 255;
    }
  }
  return pixels;
}

// The spinner's picture: clear but for a wheel of white dots round its
// middle, the dots' alpha rising round the wheel (its tail faint), their
// edges smoothed over a pixel; ARGB rows.
std::vector<uint8_t> SpinnerPixels() {
  constexpr int32_t n = LOADING_SPINNER_SIZE;
  constexpr float kPi = 3.14159265f;
  std::vector<uint8_t> pixels(static_cast<size_t>(n) * n * 4, 0);
  // The middle is a pixel corner, 128 for 256 pixels, which is why the distances below are taken
  // from pixel centres at + 0.5.
  const float middle = 0.5f * static_cast<float>(n);
  for (int32_t dot = 0; dot < LOADING_WHEEL_DOTS; ++dot) {
    const float angle = 2.0f * kPi * static_cast<float>(dot) / LOADING_WHEEL_DOTS;
    const float cx = middle + LOADING_WHEEL_RADIUS * std::cos(angle);
    const float cy = middle + LOADING_WHEEL_RADIUS * std::sin(angle);
    // Dot 0 gets 0.2 (alpha 51 where fully covered) and dot 11 gets 1.0 (alpha 255), with even
    // steps between them.
    const float strength = 0.2f + 0.8f * static_cast<float>(dot) / (LOADING_WHEEL_DOTS - 1);
    // Half the side of the square searched round a dot: 5 pixels for a radius of 3.5, enough for
    // the soft rim and the truncated centre. Nothing clips this square to the picture, so wheel
    // radius plus reach must stay below half the size; now 20 + 5 against 128.
    const int32_t reach = static_cast<int32_t>(LOADING_DOT_RADIUS) + 2;
    for (int32_t y = static_cast<int32_t>(cy) - reach; y <= static_cast<int32_t>(cy) + reach; ++y)
      for (int32_t x = static_cast<int32_t>(cx) - reach; x <= static_cast<int32_t>(cx) + reach; ++x) {
        const float d = std::hypot(static_cast<float>(x) + 0.5f - cx, static_cast<float>(y) + 0.5f - cy);
        // Full cover up to 3 pixels from the dot's centre, falling evenly to none at 4. A pixel
        // centre 3.5 away gets half the dot's alpha.
        const float cover = std::clamp(LOADING_DOT_RADIUS + 0.5f - d, 0.0f, 1.0f);
        if (cover <= 0.0f) continue;
        uint8_t* p = &pixels[(static_cast<size_t>(y) * n + x) * 4];
        p[0] = p[1] = p[2] = 255;
        // The larger alpha wins, so if larger or closer dots ever overlapped, a faint one could
        // not dim a strong one.
        p[3] = std::max(p[3], static_cast<uint8_t>(std::lround(255.0f * strength * cover)));
      }
  }
  return pixels;
}

// Makes one square texture from the pixels and stores it under objectId. The pixels must hold size
// * size * 4 bytes, because the row pointers built here point straight into them.
bool AddTexture(TEST::DATABANK_WRITER& databank, int32_t objectId, const std::vector<uint8_t>& pixels, int32_t size,
                std::string* why) {
  TEST::ZEROED<KSERV::TEXTURE_NEW> texture;
  std::vector<const uint8_t*> rows;
  for (int32_t y = 0; y < size; ++y) rows.push_back(pixels.data() + static_cast<size_t>(y) * size * 4);
  if (!texture->SetFromRows(rows.data(), size, size, kArgb8888, false))
    return Fail(why, "the loading screen's texture " + std::to_string(objectId) + " was not made");
  // The result is kept rather than returned at once, so that the main texture is deleted whether
  // or not storing worked, and only after the databank has had the object.
  const bool added = databank.AddObject(KSERV::TEXTURE_NEW::CLASS_ID, objectId, &*texture) >= 0;
  delete texture->TakeMainTexture();
  return added || Fail(why, "the loading screen's texture " + std::to_string(objectId) + " has no stored image");
}

// Stores one material with its blend mode and, unless map is null, a reference to its texture.
bool AddPicture(TEST::DATABANK_WRITER& databank, int32_t objectId, int32_t blendMode, const COM_INSTANCE& map,
                std::string* why) {
  TEST::ZEROED<PICTURE> picture(PICTURE::GetClassDescriptor(), nullptr);
  picture->SetBlendMode(blendMode);
  if (!map.IsNull()) picture->SetReference(PICTURE::REF_FIRST, map);
  return databank.AddObject(PICTURE::CLASS_ID, objectId, &*picture) >= 0 ||
         Fail(why, "the loading screen's picture " + std::to_string(objectId) + " has no stored image");
}

// The loading screen's pictures in the sample databank: the backdrop (its
// gradient, opaque), the spinner (its wheel, blended) and the overlay (the
// vignette, blended).
bool AddPictures(TEST::DATABANK_WRITER& databank, std::string* why) {
  // References between the objects are stored as ids: their handles come
  // from a database of their own.
  TEST::FAKE_DATABASE ids("SampleLoadingScreen", false);
  const int32_t textures[] = {LOADING_BACKDROP_TEXTURE_ID, LOADING_SPINNER_TEXTURE_ID, LOADING_VIGNETTE_TEXTURE_ID};
  // The ids must be registered before the three instances below are made from them; a null
  // instance is reported as a failure.
  for (int32_t id : textures) ids.AddObject(KSERV::TEXTURE_NEW::CLASS_ID, id, {});
  const COM_INSTANCE backdrop(KSERV::TEXTURE_NEW::CLASS_ID, LOADING_BACKDROP_TEXTURE_ID);
  const COM_INSTANCE spinner(KSERV::TEXTURE_NEW::CLASS_ID, LOADING_SPINNER_TEXTURE_ID);
  const COM_INSTANCE vignette(KSERV::TEXTURE_NEW::CLASS_ID, LOADING_VIGNETTE_TEXTURE_ID);
  if (backdrop.IsNull() || spinner.IsNull() || vignette.IsNull())
    return Fail(why, "the loading screen's textures have no handles");
  // The chain stops at the first failure, so why keeps that object's message. Objects added before
  // it stay in the databank.
  return AddTexture(databank, LOADING_BACKDROP_TEXTURE_ID, BackdropPixels(), LOADING_BACKDROP_SIZE, why) &&
         AddTexture(databank, LOADING_SPINNER_TEXTURE_ID, SpinnerPixels(), LOADING_SPINNER_SIZE, why) &&
         AddTexture(databank, LOADING_VIGNETTE_TEXTURE_ID, VignettePixels(), LOADING_VIGNETTE_SIZE, why) &&
         AddPicture(databank, LOADING_BACKDROP_MATERIAL_ID, KCORE::COLOR_PER_VERTEX_SHADER::BLEND_OPAQUE, backdrop,
                    why) &&
         AddPicture(databank, LOADING_SPINNER_MATERIAL_ID, KCORE::COLOR_PER_VERTEX_SHADER::BLEND_ALPHA, spinner, why) &&
         AddPicture(databank, LOADING_OVERLAY_MATERIAL_ID, KCORE::COLOR_PER_VERTEX_SHADER::BLEND_ALPHA, vignette, why);
}

// Script text that puts value into the static at word, used below to set flags to 1.
std::string Store(int32_t value, int32_t word) { return B::Word(value) + B::Slot(word) + "    59.46\n"; }
std::string Screen(int32_t method) { return B::Call("", SCREEN::CLASS_ID, method, "", 0); }
// Gives empty text when the game has no start movie, so the pause and the resume both drop out and
// callers can join the result unconditionally.
std::string Movie(const SAMPLE_GAME_WORDS& game, int32_t method) {
  return game.startMovie < 0 ? std::string()
                             : B::Call(B::Slot(game.startMovie), SINT::MOVIE::CLASS_ID, method, "", 0);
}

}  // namespace

bool AddGameStreaming(SAMPLE_CONTENT& content, std::string* why) {
  // With nothing to stream there is no frame step to run afterLoading later, so it goes straight
  // into the constructor, and no pictures, statics or loading phase are added.
  if (content.alcoveDatabank.GetObjectCount() == 0) {
    content.boot.Constructor() += content.afterLoading;
    return true;
  }
  // Done before any script text is touched, so a failure here leaves the constructor and the frame
  // step as they were.
  if (!AddPictures(content.databank, why)) return false;
  SAMPLE_BOOT& boot = content.boot;
  // A static already chosen for alcoveLoaded is kept, so code that refers to it still sees the
  // flag set below.
  if (content.alcoveLoaded < 0) content.alcoveLoaded = boot.AddStatic();
  // These statics carry state between the constructor and the later steps: the step count, whether
  // the count has been reached, whether the closing work has run, and whether the databank came
  // in.
  const int32_t screen = boot.AddStatic(), steps = boot.AddStatic(), shown = boot.AddStatic(), done = boot.AddStatic(),
                in = boot.AddStatic();
  constexpr int32_t kBank = TEST::DATABANK_WRITER::DATA_BANK_CLASS;

  // The built-in screen with the pictures (left out when the sample
  // databank did not load: the screen then shows its bare elements).
  std::string& start = boot.Constructor();
  // The interface is fetched into its static first, as each picture call below is made on it. The
  // jump is taken when databankLoaded is not set.
  start += B::Call("", SCREEN::CLASS_ID, SCREEN::METHOD_GET_DEFAULT_INTERFACE, "", 0, B::Slot(screen)) +
           B::JumpUnless(content.databankLoaded, "streaming_pictures_done");
  // Each setter is paired with the material AddPictures stored for it.
  const std::pair<int32_t, int32_t> pictures[] = {{BASIC::METHOD_SET_BACKDROP_PICTURE, LOADING_BACKDROP_MATERIAL_ID},
                                                  {BASIC::METHOD_SET_SPINNER_PICTURE, LOADING_SPINNER_MATERIAL_ID},
                                                  {BASIC::METHOD_SET_OVERLAY_PICTURE, LOADING_OVERLAY_MATERIAL_ID}};
  for (const auto& [method, id] : pictures)
    start += B::Call(B::Slot(screen), BASIC::CLASS_ID, method, B::ObjectValue(PICTURE::CLASS_ID, id), 4);
  // The label has to follow all three calls, so that the jump skips every picture and lands on the
  // code that opens the phase.
  start += "  streaming_pictures_done:\n";

  // The loading phase opens; the databank's read is queued.
  start += Screen(SCREEN::METHOD_USE_DEFAULT_INTERFACE) + Screen(SCREEN::METHOD_BEGIN_LOADING) +
                        Movie(content.game, SINT::MOVIE::METHOD_PAUSE) + B::ObjectAddress(kBank, ALCOVE_DATABANK_ID) +
                        "    59.11\n" + B::Word(ALCOVE_READ_PRIORITY) + "    54.3\n";

  // Once the screen has been up long enough: the rest of the read waited
  // for, the phase closed, the alcove attached when it came in.
  std::string& step = boot.FrameStep();
  // The order matters. The done flag is set before the waiting load, so the closing work runs once
  // even if the load fails. The phase is closed, the movie resumed and afterLoading run before the
  // test of in, so a failed databank cannot leave the screen up or the movie paused. Only the
  // attach and the alcoveLoaded flag depend on in, and the flag is set after the attach. With 6
  // steps, the tests expect the phase open after frames 1 to 5 and closed after frame 6.
  step += B::Slot(done) + "    4.2 rel streaming_done\n" + B::Slot(steps) + B::Slot(shown) + "    11.46\n" +
          B::Slot(steps) + B::Slot(shown) + "    12.7 i32 " + std::to_string(LOADING_SCREEN_FRAMES) + "\n" +
          B::JumpUnless(shown, "streaming_done") + Store(1, done) + B::LoadAtOnce(kBank, ALCOVE_DATABANK_ID, in) +
          Screen(SCREEN::METHOD_END_LOADING) + Movie(content.game, SINT::MOVIE::METHOD_RESUME) + content.afterLoading +
          B::JumpUnless(in, "streaming_done") + content.alcoveAttach + Store(1, content.alcoveLoaded) +
          "  streaming_done:\n";
  return true;
}

}  // namespace VYN::SAMPLE
