/*
 * Lays out 2D elements as rectangles in percent and shows a picture in one of them. The rectangle
 * keeps four edges and turns them into pixels against the viewport passed, the anchor viewport or
 * the whole screen; hit tests use the same conversion. The bitmap draws through a quad made in its
 * constructor: material, colour and ownership flags are forwarded to that quad at once, while
 * edges and texture coordinates are handed over at each display. Script calls arrive by number in
 * CallMethod, and numbers a class does not handle pass to its parent.
 */
#include "3DEngine/Sources/Interface2D3D/IhmRectangles.h"

#include <new>

#include "3DEngine/Sources/Display/Viewport.h"
#include "3DEngine/Sources/Interface2D3D/IhmPolygons.h"
#include "3DEngine/Sources/Interface2D3D/InterfaceManager.h"
#include "3DEngine/Sources/SceneGraph/Material/MaterialAbc.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

void InitRectClass(KCOM::CLASS_DESCRIPTOR* descriptor) { IHM_ELEMENT_ABC::AddMethods(descriptor, 40, 41); }
// Declared ahead because the bitmap descriptor takes its address, while its body needs
// ConstructBitmap, which in turn needs that descriptor.
void InitBitmapClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_rectDescriptor(VYN_STRING(""), IHM_ELEMENT_RECT::CLASS_ID, nullptr,
                                               static_cast<int32_t>(sizeof(IHM_ELEMENT_RECT)), &InitRectClass,
                                               VYN_STRING(""), IHM_ELEMENT_ABC::GetClassDescriptor());
KCOM::COMMUNICATOR_DESCRIPTOR s_bitmapDescriptor(VYN_STRING(""), IHM_ELEMENT_BITMAP::CLASS_ID, nullptr,
                                                 static_cast<int32_t>(sizeof(IHM_ELEMENT_BITMAP)), &InitBitmapClass,
                                                 VYN_STRING(""), &s_rectDescriptor);

// Builds the object in storage supplied by the caller. The descriptor's sizeof must name the same
// class as the placement new, or the storage would not fit the object.
int32_t ConstructBitmap(void* self, void*, void* arguments) {
  new (self) IHM_ELEMENT_BITMAP(&s_bitmapDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}
// The void pointer is read as a COMMUNICATOR first and then cast down, so both casts must match
// the pointer type the caller stored. The explicit destructor call ends the object without freeing
// its storage.
int32_t DestructBitmap(void* self, void*, void*) {
  static_cast<IHM_ELEMENT_BITMAP*>(static_cast<KCOM::COMMUNICATOR*>(self))->~IHM_ELEMENT_BITMAP();
  return 0;
}

void InitBitmapClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructBitmap, &DestructBitmap);
  IHM_ELEMENT_ABC::AddMethods(descriptor, 42, 43);
  // Method 44 is bound straight to a function of its own, which is why the ranges leave it out and
  // CallMethod has no case for it.
  KSERV::AddScriptMethod(descriptor, 44, &AssignCallingReference);
  IHM_ELEMENT_ABC::AddMethods(descriptor, 45, 45);
}

// The screen size is asked for at each conversion, not kept, so pixel edges follow a change of
// resolution.
float RectScreenWidth() { return static_cast<float>(INTERFACE_MANAGER::Instance()->GetScreenWidth()); }
float RectScreenHeight() { return static_cast<float>(INTERFACE_MANAGER::Instance()->GetScreenHeight()); }

}  // namespace

// ---------------------------------------------------------------- rectangle

KCOM::COMMUNICATOR_DESCRIPTOR* IHM_ELEMENT_RECT::GetClassDescriptor() { return &s_rectDescriptor; }

IHM_ELEMENT_RECT::IHM_ELEMENT_RECT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : IHM_ELEMENT_ABC(descriptor, handle) {}

// The result can still be null, when no viewport is passed and there is no anchor viewport;
// callers then measure against the whole screen.
const VIEWPORT* IHM_ELEMENT_RECT::FrameOf(const VIEWPORT* viewport) const {
  return viewport != nullptr ? viewport : GetAnchorViewport();
}

// With a frame, the percent is first scaled to the frame and shifted by its left edge, which gives
// a percent of the screen. On a screen 1280 wide, 10 percent in a frame with left 25 and width 50
// becomes 10 * 0.5 + 25 = 30 percent, or 384 pixels; without a frame it is 128 pixels.
float IHM_ELEMENT_RECT::HorizontalPixels(float percent, const VIEWPORT* viewport) const {
  const VIEWPORT* frame = FrameOf(viewport);
  const float width = RectScreenWidth();
  if (frame == nullptr) return width * 0.01f * percent;
  return width * 0.01f * (percent * frame->GetWidth() * 0.01f + frame->GetLeft());
}

// Same steps as HorizontalPixels, with the frame's top and height, so both must change together.
float IHM_ELEMENT_RECT::VerticalPixels(float percent, const VIEWPORT* viewport) const {
  const VIEWPORT* frame = FrameOf(viewport);
  const float height = RectScreenHeight();
  if (frame == nullptr) return height * 0.01f * percent;
  return height * 0.01f * (percent * frame->GetHeight() * 0.01f + frame->GetTop());
}

float IHM_ELEMENT_RECT::GetLeftPixels(const VIEWPORT* viewport) const { return HorizontalPixels(m_left, viewport); }
float IHM_ELEMENT_RECT::GetRightPixels(const VIEWPORT* viewport) const { return HorizontalPixels(m_right, viewport); }
float IHM_ELEMENT_RECT::GetTopPixels(const VIEWPORT* viewport) const { return VerticalPixels(m_top, viewport); }
float IHM_ELEMENT_RECT::GetBottomPixels(const VIEWPORT* viewport) const { return VerticalPixels(m_bottom, viewport); }

// A point on an edge is outside: with the left edge at 128 pixels, x = 128 misses and x = 129 can
// hit. An empty rectangle, or one whose edges are swapped, contains no point.
bool IHM_ELEMENT_RECT::ContainsPoint(const VIEWPORT* viewport, int32_t x, int32_t y) {
  const float fx = static_cast<float>(x), fy = static_cast<float>(y);
  return GetLeftPixels(viewport) < fx && fx < GetRightPixels(viewport) && GetTopPixels(viewport) < fy &&
         fy < GetBottomPixels(viewport);
}

void IHM_ELEMENT_RECT::CallMethod(int32_t number, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER reader(arguments);
  if (number == 40) {
    // The reader advances with each call, so these reads must stay separate and in the order left,
    // right, top, bottom. Moved into the SetEdges call, they could run in any order.
    const float left = reader.Float(), right = reader.Float(), top = reader.Float(), bottom = reader.Float();
    SetEdges(left, right, top, bottom);
  } else if (number == 41) {
    KSERV::SCRIPT_VALUE<float>* out[4] = {reader.Pointer<float>(), reader.Pointer<float>(), reader.Pointer<float>(),
                     reader.Pointer<float>()};
    // Same order as the pointers read above. A script may pass null for an edge it does not want;
    // that slot is still read, so the later ones keep their places.
    const float values[4] = {m_left, m_right, m_top, m_bottom};
    for (int32_t i = 0; i < 4; ++i)
      if (out[i] != nullptr) *out[i] = values[i];
  } else {
    IHM_ELEMENT_ABC::CallMethod(number, arguments, result);
  }
}

// ---------------------------------------------------------------- bitmap

KCOM::COMMUNICATOR_DESCRIPTOR* IHM_ELEMENT_BITMAP::GetClassDescriptor() { return &s_bitmapDescriptor; }

IHM_ELEMENT_BITMAP::IHM_ELEMENT_BITMAP(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : IHM_ELEMENT_RECT(descriptor, handle) {
  // If the quad cannot be created, m_quad is left as it was default-constructed; the methods that
  // use the quad test GetQuad() for null first.
  if (COM_HANDLE* quad = IHM_ELEMENT_QUAD::GetClassDescriptor()->CreateInstance()) m_quad = COM_INSTANCE(quad);
}

IHM_ELEMENT_BITMAP::~IHM_ELEMENT_BITMAP() { m_quad.Clear(); }

IHM_ELEMENT_QUAD* IHM_ELEMENT_BITMAP::GetQuad() const { return IHM_ELEMENT_QUAD::From(m_quad); }

void IHM_ELEMENT_BITMAP::InstanciateReferences(int32_t) {
  // The flag is cleared before the conversion, so a second call does not treat a live reference as
  // a packed id.
  if (m_quadPacked) {
    m_quadPacked = false;
    m_quad.InstanciateFromPackedID();
  }
}

void IHM_ELEMENT_BITMAP::ReleaseReferences() { m_quad.Clear(); }

void IHM_ELEMENT_BITMAP::SetMaterial(const COM_INSTANCE& material) {
  if (IHM_ELEMENT_QUAD* quad = GetQuad()) quad->SetMaterial(material);
}

// Returned by value because without a quad the answer is a temporary empty reference, which could
// not be returned by address.
COM_INSTANCE IHM_ELEMENT_BITMAP::GetMaterialSlot() const {
  IHM_ELEMENT_QUAD* quad = GetQuad();
  return quad != nullptr ? quad->GetMaterialSlot() : COM_INSTANCE();
}

// Spreads two u and two v values over the four corners: 0, 0.5, 0, 0.25 gives (0, 0), (0, 0.25),
// (0.5, 0), (0.5, 0.25). The values are just stored here and reach the quad at the next Display.
void IHM_ELEMENT_BITMAP::SetTextureRect(float uLeft, float uRight, float vTop, float vBottom) {
  const float uvs[4][2] = {{uLeft, vTop}, {uLeft, vBottom}, {uRight, vTop}, {uRight, vBottom}};
  for (int32_t i = 0; i < 4; ++i) {
    m_uvs[i][0] = uvs[i][0];
    m_uvs[i][1] = uvs[i][1];
  }
}

void IHM_ELEMENT_BITMAP::SetColor(COLOR colour) {
  IHM_ELEMENT_QUAD* quad = GetQuad();
  if (quad == nullptr) return;
  const COLOR colours[4] = {colour, colour, colour, colour};
  quad->SetVertexColors(colours);
}

// Corner 0 stands for the whole picture because SetColor gives the four corners the same colour. A
// colour set per corner directly on the quad would not show here.
COLOR IHM_ELEMENT_BITMAP::GetColor() const {
  IHM_ELEMENT_QUAD* quad = GetQuad();
  return quad != nullptr ? quad->GetVertexColor(0) : COLOR(0u);
}

void IHM_ELEMENT_BITMAP::SetOwnsGeometry(bool on) {
  if (IHM_ELEMENT_QUAD* quad = GetQuad()) quad->SetOwnsGeometry(on);
}

void IHM_ELEMENT_BITMAP::SetOwnsMaterial(bool on) {
  if (IHM_ELEMENT_QUAD* quad = GetQuad()) quad->SetOwnsMaterial(on);
}

void IHM_ELEMENT_BITMAP::SetPriority(float priority) {
  m_priority = priority;
  if (IHM_ELEMENT_QUAD* quad = GetQuad()) quad->SetPriority(priority);
}

void IHM_ELEMENT_BITMAP::Display(const VIEWPORT* viewport) {
  IHM_ELEMENT_QUAD* quad = GetQuad();
  if (quad == nullptr) return;
  // Points and texture coordinates both in the corner order left-top,
  // left-bottom, right-top, right-bottom.
  const float points[4][2] = {{m_left, m_top}, {m_left, m_bottom}, {m_right, m_top}, {m_right, m_bottom}};
  quad->SetTexCoords(m_uvs);
  quad->SetPoints(points);
  // Only a priority of exactly 1.0 is lowered, and only on the quad: the bitmap's own m_priority
  // keeps 1.0. Since SetPriority passes 1.0 on again, the test has to be repeated at display.
  if (quad->GetPriority() == 1.0f) quad->SetPriority(0.99f);
  quad->Display(viewport);
}

void IHM_ELEMENT_BITMAP::CallMethod(int32_t number, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER reader(arguments);
  switch (number) {
    case 42: LogBareWarning(); return;
    case 43: {
      const float uLeft = reader.Float(), uRight = reader.Float(), vTop = reader.Float(), vBottom = reader.Float();
      // Scripts give percent of the texture while SetTextureRect takes fractions, so 50 becomes
      // 0.5.
      SetTextureRect(uLeft * 0.01f, uRight * 0.01f, vTop * 0.01f, vBottom * 0.01f);
      return;
    }
    case 45: {
      // A material: any other object (the element itself) is refused,
      // warned, and the element keeps its material.
      bool refused = false;
      const COM_INSTANCE material = reader.ObjectOfClass(MATERIAL_ABC::CLASS_ID, &refused);
      if (!refused) SetMaterial(material);
      return;
    }
    default: IHM_ELEMENT_RECT::CallMethod(number, arguments, result); return;
  }
}

}  // namespace VYN::M3D
