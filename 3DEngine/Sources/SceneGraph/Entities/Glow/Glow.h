#pragma once
// M3D::GLOW (class 2072, entity kind 15): a halo sprite at its node's
// position (the glare of a lamp) with an optional chain of lens-flare
// elements along the line from the glow through the centre of the view. A
// directional glow changes colour and size with the angle between its axis
// and the line of sight; a glow can be hidden by geometry (a ray from the
// camera), pulled towards the eye and turned with distance. It draws
// nothing itself: each frame its display computes the sprite and element
// quads and queues them into the particle system of the zone being drawn
// (the sprite) and of its node's zone (the elements). Mirror views never
// show it.
//
// Element counts and indices are checked everywhere (negative ones too): a
// bad index changes nothing, a negative count or one beyond MAX_ELEMENTS is
// refused. Element colours start zeroed. Loaded from "GLOW____" versions 0
// and 1, read whole before anything changes: a chunk cut short, or whose
// element count the bytes cannot hold, is refused (logged) and leaves the
// glow as it was. From a databank image through its registered layout
// (references as packed ids, bound by InstanciateReferences; element
// arrays that do not lie in the data leave the glow without elements).
// Script methods 16 to 49; properties "color", "distance", "scaleMaxX",
// "scaleMaxY". Main thread only.

#include <cstdint>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Math/Color.h"
#include "KernelCore/Sources/Math/Point2D.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN {
class DISPLAY_PARAMETERS;
namespace KCORE {
class IMAGE_LAYOUT;
class IO_STREAM;
}  // namespace KCORE
namespace M3D {

class SORTED_PORTAL_ZONE;
class ZONE_PARTICLES;

class GLOW : public ENTITY_ABC {
 public:
  static constexpr int32_t CLASS_ID = CLASS_ID_GLOW;
  static constexpr uint32_t IMAGE_SIZE = 208;
  static constexpr int32_t MAX_ELEMENTS = 65536;
  static constexpr float DEGREES = 0.01745329f;

  enum FLAG : uint32_t {
    FLAG_DEFAULT = 0x01,
    FLAG_PULL = 0x02,
    FLAG_DIRECTIONAL = 0x04,
    FLAG_ELEMENTS = 0x08,
    FLAG_ROTATE_WITH_DISTANCE = 0x10,
    FLAG_OCCLUSION = 0x20,
    FLAG_PROJECTED_ELEMENTS = 0x40,
    FLAG_READY = 0x80,
    FLAG_SCREEN_ALIGNED = 0x100,
    FLAG_HEADING_QUAD = 0x200,
    FLAG_PITCH_QUAD = 0x400,
    MODE_FLAGS = 0x700,
  };
  static constexpr uint32_t DEFAULT_FLAGS = 0x95;

  static constexpr int32_t PROPERTY_COUNT = 4;
  enum PROPERTY { COLOR_PROPERTY, DISTANCE, SCALE_MAX_X, SCALE_MAX_Y };
  static const char* const PROPERTY_NAMES[PROPERTY_COUNT];

  struct UV_QUAD {
    POINT2D corners[4];
  };
  // What the display step found of the glow in the view being drawn.
  struct VIEW_STATE {
    bool visible = false;
    bool shown = false;
    VECTOR world;   // P
    VECTOR view;    // V
    float angle = 0.0f;
  };

  GLOW(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~GLOW() override;
  GLOW(const GLOW&) = delete;
  GLOW& operator=(const GLOW&) = delete;

  // Forces a quad mode when none is set, binds the references of an image
  // and marks the glow ready.
  void InstanciateReferences(int32_t value) override;
  void ReleaseReferences() override;
  // Queues this frame's quads (the context is the view's display
  // parameters, its first word the glow node).
  void Display(void* context) override;
  bool IsVisible(void*) override { return true; }

  // The visibility step against the display manager's current record.
  VIEW_STATE ComputeVisibility(NODE& node, const ::VYN::DISPLAY_PARAMETERS& view);
  // Colour and size at a view angle (the directional blend).
  void ComputeAppearance(float angle, COLOR& colour, float& sizeX, float& sizeY) const;
  // The element colour at a view angle.
  COLOR ComputeElementColor(int32_t i, float angle) const;
  // Each channel = trunc((to - from) t + from).
  static COLOR LerpColor(float t, COLOR from, COLOR to);

  // ---- script interface (methods 16 to 49) ----
  void SetAxis(const VECTOR& axis);
  void SetMaxAngle(float degrees) { m_maxAngle = degrees * DEGREES; }
  void SetInnerAngle(float degrees) { m_innerAngle = degrees * DEGREES; }
  void SetColor(COLOR colour) { m_colour = colour; }
  void SetOffColorARGB(int32_t a, int32_t r, int32_t g, int32_t b);
  void SetSize(float x, float y);
  void SetOffSize(float x, float y);
  void SetUVQuad(const UV_QUAD& uv) { m_uv = uv; }
  void SetRotation(float degrees) { m_rotation = degrees * DEGREES; }
  void SetSpriteSource(const COM_INSTANCE& source) { m_spriteSource = source; }
  void SetDistance(float distance) { m_distance = distance; }
  void SetFlag(uint32_t flag, bool on) { m_flags = on ? (m_flags | flag) : (m_flags & ~flag); }
  void SetElementInnerAngle(float degrees) { m_elementInnerAngle = degrees * DEGREES; }
  // Every element array made again for n elements (zeroed), the element
  // sources released; false (nothing changed) for n < 0 or n > MAX_ELEMENTS.
  bool SetElementCount(int32_t n);
  bool SetElement(int32_t i, float offset, float second, float size, float rotationDegrees);
  bool SetElementFlag(int32_t i, uint8_t flag);
  bool SetElementColorARGB(int32_t i, int32_t a, int32_t r, int32_t g, int32_t b);
  bool AddElementSource(int32_t i, const COM_INSTANCE& source);
  bool SetElementUVQuad(int32_t i, const UV_QUAD& uv);
  void SetFadeLength(int32_t length) { m_fadeLength = length; }
  COLOR GetColor() const { return m_colour; }
  float GetDistance() const { return m_distance; }
  bool IsReady() const { return (m_flags & FLAG_READY) != 0; }
  void SetSizeX(float x);
  void SetSizeY(float y);
  void CallMethod(int32_t number, const void* arguments, void* result);
  // The float properties: "distance", and "scaleMaxX" and "scaleMaxY",
  // read from the size their setters write. "color" is a COLOR, read and
  // written through GetColor and SetColor (methods 42 and 19); 0 here.
  float GetProperty(int32_t property) const;
  void SetProperty(int32_t property, float value);

  // ---- fields ----
  uint32_t GetFlags() const { return m_flags; }
  void SetFlags(uint32_t flags) { m_flags = flags; }
  const VECTOR& GetAxis() const { return m_axis; }
  float GetMaxAngle() const { return m_maxAngle; }
  float GetInnerAngle() const { return m_innerAngle; }
  COLOR GetOffColor() const { return m_offColour; }
  float GetSizeX() const { return m_size[0]; }
  float GetSizeY() const { return m_size[1]; }
  float GetOffSizeX() const { return m_offSize[0]; }
  float GetOffSizeY() const { return m_offSize[1]; }
  const UV_QUAD& GetUVQuad() const { return m_uv; }
  float GetRotation() const { return m_rotation; }
  const COM_INSTANCE& GetSpriteSource() const { return m_spriteSource; }
  int32_t GetElementCount() const { return m_elementCount; }
  float GetElementInnerAngle() const { return m_elementInnerAngle; }
  float GetElementOffset(int32_t i) const { return m_elementOffsets[static_cast<size_t>(i)]; }
  float GetElementSize(int32_t i) const { return m_elementSizes[static_cast<size_t>(i)]; }
  float GetElementRotation(int32_t i) const { return m_elementRotations[static_cast<size_t>(i)]; }
  uint8_t GetElementFlag(int32_t i) const { return m_elementFlags[static_cast<size_t>(i)]; }
  COLOR GetElementColor(int32_t i) const { return m_elementColours[static_cast<size_t>(i)]; }
  COLOR GetElementOffColor(int32_t i) const { return m_elementOffColours[static_cast<size_t>(i)]; }
  const UV_QUAD& GetElementUVQuad(int32_t i) const { return m_elementUVs[static_cast<size_t>(i)]; }
  const std::vector<COM_INSTANCE>& GetElementSources() const { return m_elementSources; }
  int32_t GetFadeLength() const { return m_fadeLength; }
  bool IsShown() const { return m_shown; }

  // ---- loading ----
  bool ReadBody(KCORE::IO_STREAM& stream, int32_t version);
  // Version 1.
  void WriteBody(KCORE::IO_STREAM& stream) const;
  static void ReadChunkV0(KCORE::IO_STREAM* stream, void* instance);
  static void ReadChunkV1(KCORE::IO_STREAM* stream, void* instance);
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

 private:
  friend struct GLOW_IMAGE;
  bool IsElement(int32_t i) const { return i >= 0 && i < m_elementCount; }
  // Every element array emptied, the count 0.
  void DropElements();
  void QueueMainQuad(const ::VYN::DISPLAY_PARAMETERS& view, const VIEW_STATE& state, ZONE_PARTICLES* particles);
  // The references of an image bound (nothing when they are live).
  void BindPacked();
  void QueueElements(NODE& node, const VIEW_STATE& state);

  VECTOR m_axis{0.0f, 0.0f, 1.0f};
  float m_maxAngle = 1.5707964f;
  float m_innerAngle = 0.0f;
  COLOR m_offColour{0xFFFFFFFFu};
  COLOR m_colour{0xFFFFFFFFu};
  float m_offSize[3] = {0.0f, 0.0f, 1.0f};
  float m_size[3] = {1.0f, 1.0f, 1.0f};
  UV_QUAD m_uv{{POINT2D(0.0f, 0.0f), POINT2D(1.0f, 0.0f), POINT2D(0.0f, 1.0f), POINT2D(1.0f, 1.0f)}};
  float m_rotation = 0.0f;
  COM_INSTANCE m_spriteSource;
  float m_elementInnerAngle = 0.0f;
  int32_t m_elementCount = 0;
  std::vector<float> m_elementOffsets;
  std::vector<float> m_elementSeconds;
  std::vector<float> m_elementSizes;
  std::vector<float> m_elementRotations;
  std::vector<uint8_t> m_elementFlags;
  std::vector<COLOR> m_elementOffColours;
  std::vector<COLOR> m_elementColours;
  std::vector<COM_INSTANCE> m_elementSources;
  std::vector<UV_QUAD> m_elementUVs;
  bool m_shown = true;
  int32_t m_fadeLength = 100;
  uint32_t m_flags = DEFAULT_FLAGS;
  float m_distance = 10.0f;
  // True while the references hold the packed ids of an image.
  bool m_referencesPacked = false;
};

}  // namespace M3D
}  // namespace VYN
