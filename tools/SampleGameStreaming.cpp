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
#include "tools/SampleScene.h"

namespace VYN::SAMPLE {
namespace {

using B = SAMPLE_BOOT;
using SCREEN = SINT::SCRIPT_LOADING_SCREEN;
using BASIC = SINT::BASIC_LOADING_SCREEN_UI;
using PICTURE = M3D::COLOR_PER_VERTEX_MATERIAL;

constexpr int32_t kArgb8888 = 3;

bool Fail(std::string* why, const std::string& text) {
  if (why != nullptr) *why = text;
  return false;
}

// The overlay's picture: black, clear in the middle and darkening towards
// the edges (alpha up to 200), VIGNETTE_SIZE pixels square, ARGB rows.
std::vector<uint8_t> VignettePixels() {
  std::vector<uint8_t> pixels(static_cast<size_t>(LOADING_VIGNETTE_SIZE) * LOADING_VIGNETTE_SIZE * 4, 0);
  const float half = 0.5f * static_cast<float>(LOADING_VIGNETTE_SIZE - 1);
  for (int32_t y = 0; y < LOADING_VIGNETTE_SIZE; ++y)
    for (int32_t x = 0; x < LOADING_VIGNETTE_SIZE; ++x) {
      const float dx = (static_cast<float>(x) - half) / half, dy = (static_cast<float>(y) - half) / half;
      const float d = std::min(1.0f, 0.5f * (dx * dx + dy * dy));
      pixels[(static_cast<size_t>(y) * LOADING_VIGNETTE_SIZE + x) * 4 + 3] = static_cast<uint8_t>(200.0f * d);
    }
  return pixels;
}

bool AddPicture(TEST::DATABANK_WRITER& databank, int32_t objectId, int32_t blendMode, const COM_INSTANCE& map,
                std::string* why) {
  TEST::ZEROED<PICTURE> picture(PICTURE::GetClassDescriptor(), nullptr);
  picture->SetBlendMode(blendMode);
  if (!map.IsNull()) picture->SetReference(PICTURE::REF_FIRST, map);
  return databank.AddObject(PICTURE::CLASS_ID, objectId, &*picture) >= 0 ||
         Fail(why, "the loading screen's picture " + std::to_string(objectId) + " has no stored image");
}

// The loading screen's pictures in the sample databank: the backdrop (the
// room's texture, opaque), the spinner (its vertex colours, blended) and
// the overlay (the vignette, blended).
bool AddPictures(TEST::DATABANK_WRITER& databank, std::string* why) {
  // References between the objects are stored as ids: their handles come
  // from a database of their own.
  TEST::FAKE_DATABASE ids("SampleLoadingScreen", false);
  ids.AddObject(KSERV::TEXTURE_NEW::CLASS_ID, ROOM_TEXTURE_ID, {});
  ids.AddObject(KSERV::TEXTURE_NEW::CLASS_ID, LOADING_VIGNETTE_TEXTURE_ID, {});
  const COM_INSTANCE room(KSERV::TEXTURE_NEW::CLASS_ID, ROOM_TEXTURE_ID);
  const COM_INSTANCE vignette(KSERV::TEXTURE_NEW::CLASS_ID, LOADING_VIGNETTE_TEXTURE_ID);
  if (room.IsNull() || vignette.IsNull()) return Fail(why, "the loading screen's textures have no handles");
  {
    TEST::ZEROED<KSERV::TEXTURE_NEW> texture;
    const std::vector<uint8_t> pixels = VignettePixels();
    std::vector<const uint8_t*> rows;
    for (int32_t y = 0; y < LOADING_VIGNETTE_SIZE; ++y)
      rows.push_back(pixels.data() + static_cast<size_t>(y) * LOADING_VIGNETTE_SIZE * 4);
    if (!texture->SetFromRows(rows.data(), LOADING_VIGNETTE_SIZE, LOADING_VIGNETTE_SIZE, kArgb8888, false))
      return Fail(why, "the loading screen's vignette was not made");
    const bool added = databank.AddObject(KSERV::TEXTURE_NEW::CLASS_ID, LOADING_VIGNETTE_TEXTURE_ID, &*texture) >= 0;
    delete texture->TakeMainTexture();
    if (!added) return Fail(why, "the loading screen's vignette has no stored image");
  }
  return AddPicture(databank, LOADING_BACKDROP_MATERIAL_ID, KCORE::COLOR_PER_VERTEX_SHADER::BLEND_OPAQUE, room, why) &&
         AddPicture(databank, LOADING_SPINNER_MATERIAL_ID, KCORE::COLOR_PER_VERTEX_SHADER::BLEND_ALPHA, COM_INSTANCE(),
                    why) &&
         AddPicture(databank, LOADING_OVERLAY_MATERIAL_ID, KCORE::COLOR_PER_VERTEX_SHADER::BLEND_ALPHA, vignette, why);
}

std::string Store(int32_t value, int32_t word) { return B::Word(value) + B::Slot(word) + "    59.46\n"; }
std::string Screen(int32_t method) { return B::Call("", SCREEN::CLASS_ID, method, "", 0); }
std::string Movie(const SAMPLE_GAME_WORDS& game, int32_t method) {
  return game.startMovie < 0 ? std::string()
                             : B::Call(B::Slot(game.startMovie), SINT::MOVIE::CLASS_ID, method, "", 0);
}

}  // namespace

bool AddGameStreaming(SAMPLE_CONTENT& content, std::string* why) {
  if (content.alcoveDatabank.GetObjectCount() == 0) {
    content.boot.Constructor() += content.afterLoading;
    return true;
  }
  if (!AddPictures(content.databank, why)) return false;
  SAMPLE_BOOT& boot = content.boot;
  if (content.alcoveLoaded < 0) content.alcoveLoaded = boot.AddStatic();
  const int32_t screen = boot.AddStatic(), steps = boot.AddStatic(), shown = boot.AddStatic(), done = boot.AddStatic(),
                in = boot.AddStatic();
  constexpr int32_t kBank = TEST::DATABANK_WRITER::DATA_BANK_CLASS;

  // The built-in screen with the pictures (left out when the sample
  // databank did not load: the screen then shows its bare elements).
  std::string& start = boot.Constructor();
  start += B::Call("", SCREEN::CLASS_ID, SCREEN::METHOD_GET_DEFAULT_INTERFACE, "", 0, B::Slot(screen)) +
           B::JumpUnless(content.databankLoaded, "streaming_pictures_done");
  const std::pair<int32_t, int32_t> pictures[] = {{BASIC::METHOD_SET_BACKDROP_PICTURE, LOADING_BACKDROP_MATERIAL_ID},
                                                  {BASIC::METHOD_SET_SPINNER_PICTURE, LOADING_SPINNER_MATERIAL_ID},
                                                  {BASIC::METHOD_SET_OVERLAY_PICTURE, LOADING_OVERLAY_MATERIAL_ID}};
  for (const auto& [method, id] : pictures)
    start += B::Call(B::Slot(screen), BASIC::CLASS_ID, method, B::ObjectValue(PICTURE::CLASS_ID, id), 4);
  start += "  streaming_pictures_done:\n";

  // The loading phase opens; the databank's read is queued.
  start += Screen(SCREEN::METHOD_USE_DEFAULT_INTERFACE) + Screen(SCREEN::METHOD_BEGIN_LOADING) +
                        Movie(content.game, SINT::MOVIE::METHOD_PAUSE) + B::ObjectAddress(kBank, ALCOVE_DATABANK_ID) +
                        "    59.11\n" + B::Word(ALCOVE_READ_PRIORITY) + "    54.3\n";

  // Once the screen has been up long enough: the rest of the read waited
  // for, the phase closed, the alcove attached when it came in.
  std::string& step = boot.FrameStep();
  step += B::Slot(done) + "    4.2 rel streaming_done\n" + B::Slot(steps) + B::Slot(shown) + "    11.46\n" +
          B::Slot(steps) + B::Slot(shown) + "    12.7 i32 " + std::to_string(LOADING_SCREEN_FRAMES) + "\n" +
          B::JumpUnless(shown, "streaming_done") + Store(1, done) + B::LoadAtOnce(kBank, ALCOVE_DATABANK_ID, in) +
          Screen(SCREEN::METHOD_END_LOADING) + Movie(content.game, SINT::MOVIE::METHOD_RESUME) + content.afterLoading +
          B::JumpUnless(in, "streaming_done") + content.alcoveAttach + Store(1, content.alcoveLoaded) +
          "  streaming_done:\n";
  return true;
}

}  // namespace VYN::SAMPLE
