// The dialogue's prompt pictures (SampleGamePrompts.h).
#include "tools/SampleGamePrompts.h"

#include <algorithm>
#include <cmath>

#include "3DEngine/Sources/SceneGraph/Material/ColorPerVertexMaterial.h"
#include "GameLayer/Sources/GameConfig/GameConfig.h"
#include "GameLayer/Sources/Pad/StickGestures.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Display/TextureDx.h"
#include "KernelServ/Sources/Texture/TextureNew.h"
#include "TestKit/Sources/DatabankWriter.h"
#include "TestKit/Sources/FakeDatabase.h"
#include "TestKit/Sources/ZeroedObject.h"
#include "tools/SampleBoot.h"
#include "tools/SampleObjects.h"

namespace VYN::SAMPLE {
namespace {

using PROMPT_MATERIAL = M3D::COLOR_PER_VERTEX_MATERIAL;
// Handed to SetFromRows together with the rows, so it has to stay in step with the four bytes a
// pixel that Put writes.
constexpr int32_t kPromptArgb8888 = 3;
constexpr int32_t kConfigSetDefaultHandle = 66;
constexpr int32_t kConfigSetMaterialA = 83;
constexpr int32_t kConfigSetMaterialB = 84;
constexpr int32_t kConfigSetGestureMarker = 68;
constexpr uint8_t kKeyRim[3] = {96, 90, 78};

// The canvas starts as all zero bytes, so a pixel that no drawing step touches has alpha 0 and
// stays clear.
struct PROMPT_CANVAS {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(static_cast<size_t>(PROMPT_PICTURE_SIZE) * PROMPT_PICTURE_SIZE * 4, 0);
  // Points outside the picture are dropped, so shapes may run over its edge. A pixel is replaced,
  // not mixed with what was there: where shapes overlap, the later one wins, which is why signs
  // are drawn after their key cap.
  void Put(int32_t x, int32_t y, const uint8_t (&rgb)[3], uint8_t alpha) {
    if (x < 0 || y < 0 || x >= PROMPT_PICTURE_SIZE || y >= PROMPT_PICTURE_SIZE) return;
    uint8_t* p = &pixels[(static_cast<size_t>(y) * PROMPT_PICTURE_SIZE + x) * 4];
    p[0] = rgb[2];
    p[1] = rgb[1];
    p[2] = rgb[0];
    p[3] = alpha;
  }
  // The right and bottom ends are excluded: (18, 5, 21, 15) covers 3 columns and 10 rows. An empty
  // or reversed range draws nothing.
  void Fill(int32_t x0, int32_t y0, int32_t x1, int32_t y1, const uint8_t (&rgb)[3]) {
    for (int32_t y = y0; y < y1; ++y)
      for (int32_t x = x0; x < x1; ++x) Put(x, y, rgb, 255);
  }
};

// The distance of a pixel's centre outside a rectangle of the picture
// (right and bottom excluded) with corners of radius `radius` (negative
// inside).
float RoundedRectDistance(int32_t x, int32_t y, const float (&rect)[4], float radius) {
  const float cx = 0.5f * (rect[0] + rect[2]), cy = 0.5f * (rect[1] + rect[3]);
  // The half size less the radius leaves an inner box, and only the distance beyond that box
  // counts. For the key cap with radius 3 the centre is (16, 11.5) and the box reaches 7 across
  // and 7.5 down; pixel (6, 11) gives dx = 9.5 - 7 = 2.5 and dy = 0, so the result is -0.5. The
  // clamp at 0 means no result is below -radius.
  const float dx = std::max(0.0f, std::fabs(static_cast<float>(x) + 0.5f - cx) - (0.5f * (rect[2] - rect[0]) - radius));
  const float dy = std::max(0.0f, std::fabs(static_cast<float>(y) + 0.5f - cy) - (0.5f * (rect[3] - rect[1]) - radius));
  return std::sqrt(dx * dx + dy * dy) - radius;
}

// A key cap: a rim and a light face, clear around it.
void DrawKeyCap(PROMPT_CANVAS& canvas) {
  for (int32_t y = 0; y < PROMPT_PICTURE_SIZE; ++y)
    for (int32_t x = 0; x < PROMPT_PICTURE_SIZE; ++x) {
      const float d = RoundedRectDistance(x, y, PROMPT_KEY_CAP, 3.0f);
      // On a straight side this makes the rim two pixels wide: columns 6 and 7 give -0.5 and -1.5,
      // column 8 gives -2.5 and is face. The radius must stay above 1.5, or no pixel would count
      // as face.
      if (d < -1.5f) canvas.Put(x, y, PROMPT_KEY_FACE, 255);
      else if (d < 0.0f) canvas.Put(x, y, kKeyRim, 255);
    }
}

// A ring about the picture's centre, between two radii.
void DrawRing(PROMPT_CANVAS& canvas, float inner, float outer, const uint8_t (&rgb)[3], uint8_t alpha) {
  const float half = 0.5f * PROMPT_PICTURE_SIZE;
  for (int32_t y = 0; y < PROMPT_PICTURE_SIZE; ++y)
    for (int32_t x = 0; x < PROMPT_PICTURE_SIZE; ++x) {
      // Measured from pixel centres, since the middle of an even-sized picture lies on the corner
      // between four pixels.
      const float r = std::hypot(static_cast<float>(x) + 0.5f - half, static_cast<float>(y) + 0.5f - half);
      if (r > inner && r < outer) canvas.Put(x, y, rgb, alpha);
    }
}

// A triangle's pixels: from the tip at (x, y), widening by one pixel a
// row over `length` rows, along +1 or -1 of x (across) or y (down).
void DrawArrowHead(PROMPT_CANVAS& canvas, int32_t x, int32_t y, int32_t length, bool alongX, int32_t sense) {
  // Row `step` is 2 * step + 1 pixels wide, so a length of 4 ends 7 pixels wide.
  for (int32_t step = 0; step < length; ++step)
    for (int32_t side = -step; side <= step; ++side) {
      if (alongX) canvas.Put(x + sense * step, y + side, PROMPT_KEY_SIGN, 255);
      else canvas.Put(x + side, y + sense * step, PROMPT_KEY_SIGN, 255);
    }
}

}  // namespace

std::vector<uint8_t> PromptPixels(PROMPT_PICTURE picture) {
  PROMPT_CANVAS canvas;
  switch (picture) {
    case PROMPT_BACKDROP: {
      // A dark plate a little larger than the key cap.
      constexpr uint8_t kPlate[3] = {16, 14, 12};
      // With the present key cap this is the rectangle 4, 0, 28, 24, which still fits the picture.
      const float plate[4] = {PROMPT_KEY_CAP[0] - 2.0f, PROMPT_KEY_CAP[1] - 1.0f, PROMPT_KEY_CAP[2] + 2.0f,
                              PROMPT_KEY_CAP[3] + 2.0f};
      for (int32_t y = 0; y < PROMPT_PICTURE_SIZE; ++y)
        for (int32_t x = 0; x < PROMPT_PICTURE_SIZE; ++x)
          if (RoundedRectDistance(x, y, plate, 5.0f) < 0.0f) canvas.Put(x, y, kPlate, 190);
      break;
    }
    case PROMPT_CURSOR: {
      constexpr uint8_t kCursor[3] = {255, 214, 90};
      // Radii 9 and 13 for a picture of 32 pixels.
      DrawRing(canvas, 0.5f * PROMPT_PICTURE_SIZE - 7.0f, 0.5f * PROMPT_PICTURE_SIZE - 3.0f, kCursor, 230);
      break;
    }
    case PROMPT_MARKER: {
      // A white dot with a dark edge.
      constexpr uint8_t kMarker[3] = {250, 250, 250};
      constexpr uint8_t kEdge[3] = {20, 20, 20};
      // The negative inner radius leaves no hole, so this ring is a filled disc. The edge ring
      // starts at the same radius 6; no pixel centre lies exactly there, so the strict comparisons
      // leave no gap between the two.
      DrawRing(canvas, -1.0f, 6.0f, kMarker, 255);
      DrawRing(canvas, 6.0f, 8.5f, kEdge, 220);
      break;
    }
    case PROMPT_CONFIRM:
      // The return sign: down the right, then left to an arrow head.
      DrawKeyCap(canvas);
      canvas.Fill(18, 5, 21, 15, PROMPT_KEY_SIGN);
      canvas.Fill(12, 12, 21, 15, PROMPT_KEY_SIGN);
      // The tip is at column 8 and the head widens to the right up to column 13, where it spans
      // rows 8 to 18. It overlaps the bar, whose middle row is also 13.
      DrawArrowHead(canvas, 8, 13, 6, true, 1);
      break;
    case PROMPT_DOWN:
      // A down arrow: its shaft and its head, above the middle where the
      // marker of the pad's stick rests.
      DrawKeyCap(canvas);
      canvas.Fill(14, 3, 18, 10, PROMPT_KEY_SIGN);
      // The shaft is four pixels wide, so a head with a single-pixel tip cannot be centred on it.
      // Two heads one column apart give a tip of two pixels at row 13 and a base of columns 12 to
      // 19 at row 10, right below the shaft's last row.
      DrawArrowHead(canvas, 15, 13, 4, false, -1);
      DrawArrowHead(canvas, 16, 13, 4, false, -1);
      break;
    // Any other value, PROMPT_PICTURE_COUNT included, gives a fully clear picture.
    default: break;
  }
  return canvas.pixels;
}

// The first failure ends the work with false; pictures added before it stay in the databank.
bool AddPromptPictures(TEST::DATABANK_WRITER& databank, std::string* why) {
  // References between the objects are stored as ids: their handles come
  // from a database of their own.
  TEST::FAKE_DATABASE ids("SamplePrompts", false);
  for (int32_t i = 0; i < PROMPT_PICTURE_COUNT; ++i) {
    const auto picture = static_cast<PROMPT_PICTURE>(i);
    // The id is entered before the handle is made from it, and the handle is what the material
    // refers to below.
    ids.AddObject(KSERV::TEXTURE_NEW::CLASS_ID, PROMPT_TEXTURE_IDS[i], {});
    const COM_INSTANCE map(KSERV::TEXTURE_NEW::CLASS_ID, PROMPT_TEXTURE_IDS[i]);
    if (map.IsNull()) return Fail(why, "the prompt pictures' textures have no handles");
    {
      TEST::ZEROED<KSERV::TEXTURE_NEW> texture;
      const std::vector<uint8_t> pixels = PromptPixels(picture);
      std::vector<const uint8_t*> rows;
      for (int32_t y = 0; y < PROMPT_PICTURE_SIZE; ++y)
        rows.push_back(pixels.data() + static_cast<size_t>(y) * PROMPT_PICTURE_SIZE * 4);
      if (!texture->SetFromRows(rows.data(), PROMPT_PICTURE_SIZE, PROMPT_PICTURE_SIZE, kPromptArgb8888, false))
        return Fail(why, "the prompt picture " + std::to_string(i) + " was not made");
      // The outcome is kept rather than tested at once, so that the main texture taken back on the
      // next line is deleted whether or not storing succeeded.
      const bool added = databank.AddObject(KSERV::TEXTURE_NEW::CLASS_ID, PROMPT_TEXTURE_IDS[i], &*texture) >= 0;
      delete texture->TakeMainTexture();
      if (!added) return Fail(why, "the prompt picture " + std::to_string(i) + " has no stored image");
    }
    TEST::ZEROED<PROMPT_MATERIAL> material(PROMPT_MATERIAL::GetClassDescriptor(), nullptr);
    material->SetBlendMode(KCORE::COLOR_PER_VERTEX_SHADER::BLEND_ALPHA);
    // Set before the material is stored, so that the stored image carries the link to its texture.
    material->SetReference(PROMPT_MATERIAL::REF_FIRST, map);
    if (databank.AddObject(PROMPT_MATERIAL::CLASS_ID, PROMPT_MATERIAL_IDS[i], &*material) < 0)
      return Fail(why, "the prompt material " + std::to_string(i) + " has no stored image");
  }
  return true;
}

std::string PromptPicturesBootCode(const int32_t (&gestures)[2]) {
  using B = SAMPLE_BOOT;
  // The configuration is given the materials, not the textures; each material brings its texture
  // through its reference.
  const auto picture = [](PROMPT_PICTURE which) {
    return B::ObjectValue(PROMPT_MATERIAL::CLASS_ID, PROMPT_MATERIAL_IDS[which]);
  };
  constexpr int32_t kConfig = SINT::GAME_CONFIG::CLASS_ID;
  std::string code = B::Call("", kConfig, kConfigSetMaterialA, picture(PROMPT_BACKDROP), 4) +
                     B::Call("", kConfig, kConfigSetMaterialB, picture(PROMPT_CURSOR), 4) +
                     B::Call("", kConfig, kConfigSetGestureMarker, picture(PROMPT_MARKER), 4);
  // Same order as `gestures`: the first gets the return key, the second the down key. The display
  // direction is worked out here, while the code text is built, and goes in as a plain number
  // ahead of the picture, hence 8 in place of the 4 used for a single value.
  const PROMPT_PICTURE keys[2] = {PROMPT_CONFIRM, PROMPT_DOWN};
  for (int32_t i = 0; i < 2; ++i)
    code += B::Call("", kConfig, kConfigSetDefaultHandle,
                    B::Word(SINT::GetGestureDisplayDirection(gestures[i])) + picture(keys[i]), 8);
  return code;
}

}  // namespace VYN::SAMPLE
