// Stored images of the 2D elements that databanks hold: quads (class 2044),
// bitmaps (2056) and texts (2058). Each image is the 32-bit layout of the
// class: the communicator header (20 bytes), then the element base, then the
// fields of each derived class in order.
//
// Element base, from 20: blink period, blink phase, priority (floats), the
// target page (4-byte pointer), the current alternative, the alternatives
// (a 12-byte vector), the linked text, the flags, the anchor list, the 3D
// owner (pointers), the dirty and leave-solid bytes; 72 bytes in all.
// Links to pages, texts, lists, alternatives and owners are made at run time
// by scripts and by their owners: their slots are written as 0 and not read,
// and the flags that stand for them (anchored, current, pointed) are not
// taken from an image.
//
// Polygon, from 72: the geometry (a relocated pointer to the image of a
// platform geometry, or of a console geometry in console databanks), the
// second geometry (triangles only), the polygon flags, four points, the
// material (packed id), the spin centre and speed, the fade mode, duration
// and time left, the animating and fade-base-alpha bytes, the last viewport
// (memory only); 152 bytes. The geometry is taken from the image only when
// the element owns its geometry (polygon flag 0x4), the material only when
// it owns its material (0x8).
//
// Rectangle, from 72: left, right, top, bottom; 88 bytes. Bitmap, from 88:
// its quad (packed id), the texture rectangle (four u, v pairs); 124 bytes.
// Text, from 88: the text (a 12-byte string, not read: a loaded text starts
// empty), the font (packed id), the parser (memory only); 108 bytes.

#include <cstring>
#include <memory>

#include "3DEngine/Sources/Interface2D3D/IhmElement.h"
#include "3DEngine/Sources/Interface2D3D/IhmPolygons.h"
#include "3DEngine/Sources/Interface2D3D/IhmRectangles.h"
#include "3DEngine/Sources/Interface2D3D/IhmText.h"
#include "KernelCom/Sources/DataBank/DataBank.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Display/GeometryDx.h"
#include "KernelCore/Sources/Display/GeometryPs2.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

struct IHM_ELEMENT_IMAGE {
  // Element base.
  static constexpr uint32_t BLINK_PERIOD = 20, BLINK_PHASE = 24, PRIORITY = 28, CURRENT_ALTERNATIVE = 36,
                            FLAGS = 56, DIRTY = 68, LEAVE_SOLID = 69;
  // Polygon.
  static constexpr uint32_t GEOMETRY = 72, POLY_FLAGS = 80, POINTS = 84, MATERIAL = 116, SPIN_CENTRE = 120,
                            SPIN_SPEED = 128, FADE_MODE = 132, FADE_DURATION = 136, FADE_LEFT = 140, ANIMATING = 144,
                            FADE_BASE_ALPHA = 145;
  // Rectangle, bitmap, text.
  static constexpr uint32_t LEFT = 72, RIGHT = 76, TOP = 80, BOTTOM = 84, QUAD = 88, TEXTURE_RECT = 92, FONT = 100;
  // Flags of run-time links, not taken from an image.
  static constexpr uint32_t LINK_FLAGS =
      IHM_ELEMENT_ABC::ANCHORED | IHM_ELEMENT_ABC::CURRENT | IHM_ELEMENT_ABC::POINTED;
  // A current alternative beyond this is damage.
  static constexpr int32_t ALTERNATIVE_LIMIT = 1 << 16;

  static uint32_t Word(const uint8_t* at) {
    uint32_t word = 0;
    std::memcpy(&word, at, 4);
    return word;
  }
  static void PutWord(uint8_t* at, uint32_t word) { std::memcpy(at, &word, 4); }

  template <class T>
  static void AddElementFields(KCORE::IMAGE_LAYOUT& layout) {
    using F = KCORE::IMAGE_FIELDS<T>;
    layout.AddField(F::VTable(0));
    layout.AddField(F::template Value<&IHM_ELEMENT_ABC::m_blinkPeriod>(BLINK_PERIOD));
    layout.AddField(F::template Value<&IHM_ELEMENT_ABC::m_blinkPhase>(BLINK_PHASE));
    layout.AddField(F::template Value<&IHM_ELEMENT_ABC::m_priority>(PRIORITY));
    layout.AddField(KCORE::IMAGE_FIELD{
        CURRENT_ALTERNATIVE, 4, KCORE::IMAGE_FIELD_KIND::VALUE,
        [](void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT*) {
          const auto value = static_cast<int32_t>(Word(source));
          static_cast<T*>(live)->m_currentAlternative = value >= 0 && value < ALTERNATIVE_LIMIT ? value : 0;
        },
        [](const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT*) {
          PutWord(destination, static_cast<uint32_t>(static_cast<const T*>(live)->m_currentAlternative));
        }});
    layout.AddField(KCORE::IMAGE_FIELD{
        FLAGS, 4, KCORE::IMAGE_FIELD_KIND::VALUE,
        [](void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT*) {
          static_cast<T*>(live)->m_flags = Word(source) & ~LINK_FLAGS;
        },
        [](const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT*) {
          PutWord(destination, static_cast<const T*>(live)->m_flags & ~LINK_FLAGS);
        }});
    layout.AddField(F::template Value<&IHM_ELEMENT_ABC::m_dirty>(DIRTY));
    layout.AddField(F::template Value<&IHM_ELEMENT_ABC::m_leaveSolid>(LEAVE_SOLID));
  }

  // ---- polygon ----

  // The geometry of a quad image: a platform geometry, or one built from a
  // console geometry in a console databank; null (warned) when the image is
  // broken or does not hold a quad's vertices.
  static KCORE::GEOMETRY_DX* RestoreQuadGeometry(uint32_t slot, KCORE::IMAGE_DECODE_CONTEXT* context) {
    auto geometry = std::make_unique<KCORE::GEOMETRY_DX>();
    bool restored = false;
    if (KCOM::DATA_BANK::GetCurrentMode() == 1) {
      auto* console = new KCORE::GEOMETRY_PS2();
      const uint8_t* image = context->ResolveBlock(slot, KCORE::GEOMETRY_PS2::IMAGE_SIZE);
      restored = image != nullptr && console->RestoreFromImage(image, KCORE::GEOMETRY_PS2::IMAGE_SIZE, *context) &&
                 geometry->BuildFromPS2Geometry(console);
      if (geometry->GetConsoleGeometry() != console) delete console;
    } else {
      const uint8_t* image = context->ResolveBlock(slot, KCORE::GEOMETRY_DX::IMAGE_SIZE);
      restored = image != nullptr && geometry->RestoreFromImage(image, KCORE::GEOMETRY_DX::IMAGE_SIZE, *context);
    }
    // An indexed quad has a vertex per point; other kinds repeat two points.
    const int32_t needed = geometry->GetPrimitiveKind() == KCORE::GEOMETRY_ABC::KIND_INDEXED_LIST ? 4 : 6;
    if (!restored || geometry->GetVertexCount() < needed) {
      LogWarning("IHM_ELEMENT_QUAD : the geometry of its image is unreadable; it keeps a new one");
      return nullptr;
    }
    return geometry.release();
  }

  static KCORE::IMAGE_FIELD QuadGeometry() {
    return KCORE::IMAGE_FIELD{
        GEOMETRY, 4, KCORE::IMAGE_FIELD_KIND::POINTER,
        [](void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT* context) {
          auto* quad = static_cast<IHM_ELEMENT_QUAD*>(live);
          const uint32_t slot = Word(source);
          if ((quad->m_polyFlags & IHM_ELEMENT_POLY_ABC::OWNS_GEOMETRY) == 0 || slot == 0 || context == nullptr) return;
          KCORE::GEOMETRY_DX* geometry = RestoreQuadGeometry(slot, context);
          if (geometry == nullptr) return;
          // The geometry the constructor made was never drawn.
          delete quad->m_geometry;
          quad->m_geometry = geometry;
          quad->m_polyFlags |= IHM_ELEMENT_POLY_ABC::GEOMETRY_DIRTY;
        },
        [](const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT* context) {
          const auto* quad = static_cast<const IHM_ELEMENT_QUAD*>(live);
          const auto* geometry = dynamic_cast<const KCORE::GEOMETRY_DX*>(quad->m_geometry);
          PutWord(destination, geometry != nullptr && context != nullptr ? geometry->EncodeImage(*context) : 0);
        }};
  }

  static KCORE::IMAGE_FIELD QuadMaterial() {
    return KCORE::IMAGE_FIELD{
        MATERIAL, 4, KCORE::IMAGE_FIELD_KIND::PACKED_ID,
        [](void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT* context) {
          auto* quad = static_cast<IHM_ELEMENT_QUAD*>(live);
          if ((quad->m_polyFlags & IHM_ELEMENT_POLY_ABC::OWNS_MATERIAL) == 0 || Word(source) == 0) return;
          KCOM::DATA_BANK_IMAGE::DecodeReference(quad->m_material, source, context);
          quad->m_materialPacked = true;
        },
        [](const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT*) {
          KCOM::DATA_BANK_IMAGE::EncodeReference(static_cast<const IHM_ELEMENT_QUAD*>(live)->m_material, destination);
        }};
  }

  static void BuildQuad(KCORE::IMAGE_LAYOUT& layout) {
    using F = KCORE::IMAGE_FIELDS<IHM_ELEMENT_QUAD>;
    using P = IHM_ELEMENT_POLY_ABC;
    AddElementFields<IHM_ELEMENT_QUAD>(layout);
    // The flags first: the geometry and the material follow them.
    layout.AddField(F::Value<&P::m_polyFlags>(POLY_FLAGS));
    layout.AddField(QuadGeometry());
    layout.AddField(F::Value<&P::m_points>(POINTS));
    layout.AddField(QuadMaterial());
    layout.AddField(F::Value<&P::m_spinCentre>(SPIN_CENTRE));
    layout.AddField(F::Value<&P::m_spinSpeed>(SPIN_SPEED));
    layout.AddField(F::Value<&P::m_fadeMode>(FADE_MODE));
    layout.AddField(F::Value<&P::m_fadeDuration>(FADE_DURATION));
    layout.AddField(F::Value<&P::m_fadeLeft>(FADE_LEFT));
    layout.AddField(F::Value<&P::m_animating>(ANIMATING));
    layout.AddField(F::Value<&P::m_fadeBaseAlpha>(FADE_BASE_ALPHA));
  }

  // ---- rectangles ----

  template <class T>
  static void AddRectFields(KCORE::IMAGE_LAYOUT& layout) {
    using F = KCORE::IMAGE_FIELDS<T>;
    AddElementFields<T>(layout);
    layout.AddField(F::template Value<&IHM_ELEMENT_RECT::m_left>(LEFT));
    layout.AddField(F::template Value<&IHM_ELEMENT_RECT::m_right>(RIGHT));
    layout.AddField(F::template Value<&IHM_ELEMENT_RECT::m_top>(TOP));
    layout.AddField(F::template Value<&IHM_ELEMENT_RECT::m_bottom>(BOTTOM));
  }

  static void BuildBitmap(KCORE::IMAGE_LAYOUT& layout) {
    AddRectFields<IHM_ELEMENT_BITMAP>(layout);
    layout.AddField(KCORE::IMAGE_FIELD{
        QUAD, 4, KCORE::IMAGE_FIELD_KIND::PACKED_ID,
        [](void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT* context) {
          auto* bitmap = static_cast<IHM_ELEMENT_BITMAP*>(live);
          if (Word(source) == 0) return;
          // The stored quad takes the place of the one the constructor made.
          bitmap->m_quad.Clear();
          KCOM::DATA_BANK_IMAGE::DecodeReference(bitmap->m_quad, source, context);
          bitmap->m_quadPacked = true;
        },
        [](const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT*) {
          KCOM::DATA_BANK_IMAGE::EncodeReference(static_cast<const IHM_ELEMENT_BITMAP*>(live)->m_quad, destination);
        }});
    layout.AddField(KCORE::IMAGE_FIELDS<IHM_ELEMENT_BITMAP>::Value<&IHM_ELEMENT_BITMAP::m_uvs>(TEXTURE_RECT));
  }

  static void BuildText(KCORE::IMAGE_LAYOUT& layout) {
    AddRectFields<IHM_ELEMENT_TEXT>(layout);
    layout.AddField(KCORE::IMAGE_FIELD{
        FONT, 4, KCORE::IMAGE_FIELD_KIND::PACKED_ID,
        [](void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT* context) {
          auto* text = static_cast<IHM_ELEMENT_TEXT*>(live);
          if (Word(source) == 0) return;
          KCOM::DATA_BANK_IMAGE::DecodeReference(text->m_font, source, context);
          text->m_fontPacked = true;
        },
        [](const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT*) {
          KCOM::DATA_BANK_IMAGE::EncodeReference(static_cast<const IHM_ELEMENT_TEXT*>(live)->m_font, destination);
        }});
  }
};

namespace {

const KCORE::REGISTERED_IMAGE_LAYOUT s_quadImage(KCORE::IMAGE_FAMILY_CLASS, IHM_ELEMENT_QUAD::CLASS_ID,
                                                 IHM_ELEMENT_QUAD::IMAGE_SIZE, "IHM_ELEMENT_QUAD",
                                                 &IHM_ELEMENT_IMAGE::BuildQuad);
const KCORE::REGISTERED_IMAGE_LAYOUT s_bitmapImage(KCORE::IMAGE_FAMILY_CLASS, IHM_ELEMENT_BITMAP::CLASS_ID,
                                                   IHM_ELEMENT_BITMAP::IMAGE_SIZE, "IHM_ELEMENT_BITMAP",
                                                   &IHM_ELEMENT_IMAGE::BuildBitmap);
const KCORE::REGISTERED_IMAGE_LAYOUT s_textImage(KCORE::IMAGE_FAMILY_CLASS, IHM_ELEMENT_TEXT::CLASS_ID,
                                                 IHM_ELEMENT_TEXT::IMAGE_SIZE, "IHM_ELEMENT_TEXT",
                                                 &IHM_ELEMENT_IMAGE::BuildText);

}  // namespace

}  // namespace VYN::M3D
