/*
 * Shows a stick gesture as a cursor picture moving over a screen area, either as one bitmap or as
 * a trail of bitmaps that fades out after hiding. On each update the gesture segment and the
 * progress give a point, STICK_DISPLAY_AREA turns it into a rectangle, and the bitmap gets those
 * edges. OnShow and OnHide switch m_shown, which decides what OnUpdate does. Area, cursor size and
 * picture come from script methods or from a data chunk, through helpers that both classes share.
 * Bitmaps are listed through EXTRA_DISPLAY_ABC and have to be unlisted before their references are
 * dropped.
 */
#include "GameLayer/Sources/UserAction/StickDisplay.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "3DEngine/Sources/Interface2D3D/IhmRectangles.h"
#include "3DEngine/Sources/SceneGraph/Material/ColorPerVertexMaterial.h"
#include "3DEngine/Sources/SceneGraph/Material/Material.h"
#include "GameLayer/Sources/Pad/StickGestures.h"
#include "GameLayer/Sources/UserAction/ExtraDisplayAbc.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainer.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

// The argument letters must agree with what CallMethod reads: four floats for 21, two for 22.
constexpr KSERV::SCRIPT_METHOD_SIGNATURE BASIC_STICK_METHODS[] = {
    {20, "", '-'},
    {21, "ffff", '-'},
    {22, "ff", '-'},
};

// Method 20 takes an object here, read with Handle(), unlike method 20 of the basic display, which
// has no argument.
constexpr KSERV::SCRIPT_METHOD_SIGNATURE FADING_STICK_METHODS[] = {
    {20, "r", '-'},
    {21, "ffff", '-'},
    {22, "ff", '-'},
    {23, "", '-'},
};

// Declared ahead because each descriptor below takes the address of its function, while the
// function names the descriptor in turn.
void InitBasicStickClass(KCOM::CLASS_DESCRIPTOR* descriptor);
void InitFadingStickClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_basicStickDescriptor(VYN_STRING(""), BASIC_STICK_DISPLAY::CLASS_ID, nullptr,
                                                     static_cast<int32_t>(sizeof(BASIC_STICK_DISPLAY)),
                                                     &InitBasicStickClass, VYN_STRING(""),
                                                     JOYPAD_DISPLAY_ABC::GetClassDescriptor());

KCOM::COMMUNICATOR_DESCRIPTOR s_fadingStickDescriptor(VYN_STRING(""), FADING_STICK_DISPLAY::CLASS_ID, nullptr,
                                                      static_cast<int32_t>(sizeof(FADING_STICK_DISPLAY)),
                                                      &InitFadingStickClass, VYN_STRING(""),
                                                      JOYPAD_DISPLAY_ABC::GetClassDescriptor());

const KCORE::REGISTERED_IMAGE_LAYOUT s_basicStickImage(KCORE::IMAGE_FAMILY_CLASS, BASIC_STICK_DISPLAY::CLASS_ID,
                                                       BASIC_STICK_DISPLAY::IMAGE_SIZE, "BASIC_STICK_DISPLAY",
                                                       &BASIC_STICK_DISPLAY::BuildImageLayout);

const KCORE::REGISTERED_IMAGE_LAYOUT s_fadingStickImage(KCORE::IMAGE_FAMILY_CLASS, FADING_STICK_DISPLAY::CLASS_ID,
                                                        FADING_STICK_DISPLAY::IMAGE_SIZE, "FADING_STICK_DISPLAY",
                                                        &FADING_STICK_DISPLAY::BuildImageLayout);

template <typename T, int32_t N>
void AddStickMethod(KCOM::CLASS_DESCRIPTOR* descriptor) {
  // N is both the number registered and the number compiled into the called function, so the two
  // cannot drift apart.
  KSERV::AddScriptMethod(descriptor, N, &KCOM::CLASS_REGISTRATION::Method<T, N>);
}

void InitBasicStickClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<BASIC_STICK_DISPLAY, &s_basicStickDescriptor>(descriptor);
  // Each number registered here has its row in BASIC_STICK_METHODS; a new method needs both, and a
  // case in CallMethod.
  AddStickMethod<BASIC_STICK_DISPLAY, 20>(descriptor);
  AddStickMethod<BASIC_STICK_DISPLAY, 21>(descriptor);
  AddStickMethod<BASIC_STICK_DISPLAY, 22>(descriptor);
  // Versions 1 and 2 are the ones registered; ReadChunk branches on them.
  KCOM::CLASS_REGISTRATION::AddChunkReaders<BASIC_STICK_DISPLAY>(descriptor, "BSD_CHK",
                                                                 std::integer_sequence<int32_t, 1, 2>());
}

void InitFadingStickClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<FADING_STICK_DISPLAY, &s_fadingStickDescriptor>(descriptor);
  AddStickMethod<FADING_STICK_DISPLAY, 20>(descriptor);
  AddStickMethod<FADING_STICK_DISPLAY, 21>(descriptor);
  AddStickMethod<FADING_STICK_DISPLAY, 22>(descriptor);
  AddStickMethod<FADING_STICK_DISPLAY, 23>(descriptor);
  KCOM::CLASS_REGISTRATION::AddChunkReaders<FADING_STICK_DISPLAY>(descriptor, "FAD_ST_D",
                                                                  std::integer_sequence<int32_t, 1, 2>());
}

// Callers test the result for null and skip the drawing step, so a display whose bitmap could not
// be made does nothing instead of failing.
M3D::IHM_ELEMENT_BITMAP* StickBitmap(const COM_INSTANCE& reference) {
  COM_HANDLE* handle = reference.GetHandle();
  if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle)) return nullptr;
  return KCOM::OfClass<M3D::IHM_ELEMENT_BITMAP>(handle->GetCommunicator(0));
}

int64_t StickBytesLeft(KCORE::IO_STREAM& stream) {
  // Signed 64-bit arithmetic with a floor of 0: a position beyond the end counts as nothing left.
  return std::max<int64_t>(0, int64_t(stream.GetSize()) - stream.GetPos());
}

// Turns down infinities as well as NaN.
bool StickFinite(std::initializer_list<float> values) {
  return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

// The size both classes accept: finite and greater than 0.
bool StickCursorSizeOk(float width, float height) {
  return std::isfinite(width) && std::isfinite(height) && width > 0.0f && height > 0.0f;
}

// What a stick display's chunk holds before its picture.
struct STICK_CHUNK_HEAD {
  // Left, right, top, bottom, the order in which SetArea takes them.
  float area[4] = {};
  float width = 0.0f;
  float height = 0.0f;
};

// Reads six floats without checking the length, so the caller must have made sure that 24 bytes
// are left.
void ReadStickHead(KCORE::IO_STREAM& stream, STICK_CHUNK_HEAD& head) {
  for (float& value : head.area) stream.GetFloat(value);
  stream.GetFloat(head.width);
  stream.GetFloat(head.height);
}

// The picture a chunk names: class id, and the object id only for the
// classes taken (2003, and 2117 when both are). A null reference for any
// other class. False when the stream ends first.
bool ReadStickPicture(KCORE::IO_STREAM& stream, bool takesColourPerVertex, COM_INSTANCE& picture) {
  // The length is checked before each of the two reads, so a chunk cut between the ids is reported
  // and no object is looked up with half a reference.
  if (StickBytesLeft(stream) < 4) return false;
  int32_t classId = 0;
  stream.GetInt(classId);
  const bool taken = classId == M3D::MATERIAL::CLASS_ID ||
                     (takesColourPerVertex && classId == M3D::COLOR_PER_VERTEX_MATERIAL::CLASS_ID);
  // Cleared before the class is judged, so a class that is not taken yields null and not whatever
  // the caller passed in.
  picture.Clear();
  if (!taken) return true;
  if (StickBytesLeft(stream) < 4) return false;
  int32_t objectId = 0;
  stream.GetInt(objectId);
  picture.SetFromID(classId, objectId);
  return true;
}

// The object a script argument names when it is a material; null (warned)
// otherwise.
bool StickMaterialArgument(const char* where, COM_HANDLE* handle, COM_INSTANCE& material) {
  // Goes by kind, so classes derived from the material are accepted here, while ReadStickPicture
  // compares the exact class id.
  const KCOM::CLASS_DESCRIPTOR* descriptor =
      handle != nullptr && COM_HANDLE::IsHandleAddress(handle) ? handle->GetClassDescriptor() : nullptr;
  if (descriptor == nullptr || !descriptor->IsKindOf(M3D::MATERIAL::CLASS_ID)) {
    LogWarning("%s : the picture is no material (class %d); nothing changes", where,
               descriptor != nullptr ? descriptor->GetClassId() : 0);
    return false;
  }
  // Written only on success; after a refusal the caller's reference is as it was.
  material = COM_INSTANCE(handle);
  return true;
}

// Methods 21 and 22 of both stick displays: the area and the cursor size.
// False for another method.
template <typename DISPLAY>
bool CallStickAreaMethod(DISPLAY& display, int32_t number, KSERV::ARGUMENT_READER& in) {
  switch (number) {
    case DISPLAY::METHOD_SET_AREA: {
      // Each value is read in a statement of its own, because C++ does not fix the order in which
      // function arguments are evaluated and the reader hands out the values in sequence.
      const float left = in.Float();
      const float right = in.Float();
      const float top = in.Float();
      const float bottom = in.Float();
      display.SetArea(left, right, top, bottom);
      return true;
    }
    case DISPLAY::METHOD_SET_CURSOR_SIZE: {
      const float width = in.Float();
      const float height = in.Float();
      display.SetCursorSize(width, height);
      return true;
    }
    default: return false;
  }
}

// The head both stick displays' chunks start with: the area (kept when it is
// not a number) and the cursor size. False (reported) when it is cut short.
template <typename DISPLAY, typename STOP>
bool ReadStickAreaAndCursor(DISPLAY& display, KCORE::IO_STREAM& stream, const STOP& stop) {
  // 24 bytes are the six floats of the head: four edges and two sizes.
  if (StickBytesLeft(stream) < 24) {
    stop("cut short before its picture; nothing changes");
    return false;
  }
  STICK_CHUNK_HEAD head;
  ReadStickHead(stream, head);
  // A bad area is reported but does not end the reading: the cursor size and the picture after it
  // are still used.
  if (StickFinite({head.area[0], head.area[1], head.area[2], head.area[3]}))
    display.SetArea(head.area[0], head.area[1], head.area[2], head.area[3]);
  else
    stop("holds an area that is not a number; the area stays");
  // SetCursorSize makes its own check and leaves the old size when it refuses.
  display.SetCursorSize(head.width, head.height);
  return true;
}

}  // namespace

// ---------------------------------------------------------------- area

void STICK_DISPLAY_AREA::Place(float x, float y, float& outLeft, float& outRight, float& outTop,
                               float& outBottom) const {
  // x and y run from -100 to 100 across the area, and sx and sy are twice the centre. With left
  // 100, right 300, x 50 and a cursor 20 wide: 200 * 0.01 * 50 + 400 = 500, so the edges are (500
  // - 20) / 2 = 240 and 260. At x = 100 the centre sits on the right edge, and half the cursor
  // reaches past it.
  const float sx = (right - left) * 0.01f * x + (right + left);
  const float sy = (bottom - top) * 0.01f * y + (bottom + top);
  outLeft = (sx - cursorWidth) / 2.0f;
  outRight = (sx + cursorWidth) / 2.0f;
  outTop = (sy - cursorHeight) / 2.0f;
  outBottom = (sy + cursorHeight) / 2.0f;
}

void STICK_DISPLAY_AREA::CentreOn(const POINT2D& centre) {
  // Both halves are taken before any edge changes, so the size is kept: an area from 100 to 300
  // centred on 500 becomes 400 to 600.
  const float halfWidth = (right - left) * 0.5f;
  const float halfHeight = (bottom - top) * 0.5f;
  left = centre.x - halfWidth;
  right = centre.x + halfWidth;
  top = centre.y - halfHeight;
  bottom = centre.y + halfHeight;
}

void STICK_DISPLAY_AREA::Move(float dx, float dy) {
  left += dx;
  right += dx;
  top += dy;
  bottom += dy;
}

// ================================================================ basic

BASIC_STICK_DISPLAY::BASIC_STICK_DISPLAY(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : JOYPAD_DISPLAY_ABC(descriptor, handle) {
  // If this fails there is no cursor: IsValid then reports false, and the methods that draw pass
  // over it.
  m_cursor.CreateNewFromDescriptor(M3D::IHM_ELEMENT_BITMAP::GetClassDescriptor(), VYN_STRING(""));
}

BASIC_STICK_DISPLAY::~BASIC_STICK_DISPLAY() {
  // Has to come before Clear, since the reference is what tells the list which element to take
  // off.
  EXTRA_DISPLAY_ABC::UnlistElement(m_cursor);
  m_cursor.Clear();
}

KCOM::COMMUNICATOR_DESCRIPTOR* BASIC_STICK_DISPLAY::GetClassDescriptor() { return &s_basicStickDescriptor; }

BASIC_STICK_DISPLAY* BASIC_STICK_DISPLAY::From(const COM_INSTANCE& reference) {
  COM_HANDLE* handle = reference.GetHandle();
  if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle)) return nullptr;
  return KCOM::OfClass<BASIC_STICK_DISPLAY>(handle->GetCommunicator(0));
}

M3D::IHM_ELEMENT_BITMAP* BASIC_STICK_DISPLAY::GetCursor() const { return StickBitmap(m_cursor); }

void BASIC_STICK_DISPLAY::InstanciateReferences(int32_t value) {
  m_cursor.InstanciateFromPackedID();
  JOYPAD_DISPLAY_ABC::InstanciateReferences(value);
}

void BASIC_STICK_DISPLAY::ReleaseReferences() {
  // A cursor left listed would stay with the display manager for good.
  EXTRA_DISPLAY_ABC::UnlistElement(m_cursor);
  m_cursor.Clear();
  JOYPAD_DISPLAY_ABC::ReleaseReferences();
}

void BASIC_STICK_DISPLAY::AttachDisplays(KCOM::COMMUNICATOR_CONTAINER* owner) {
  JOYPAD_DISPLAY_ABC::AttachDisplays(owner);
  if (owner == nullptr) return;
  // The picture is attached on its own, besides what the base class attaches. The local reference
  // is held while its handle is in use.
  const COM_INSTANCE picture = GetCursorPicture();
  COM_HANDLE* handle = picture.GetHandle();
  if (handle != nullptr && COM_HANDLE::IsHandleAddress(handle)) owner->AddChild(handle, false);
}

COM_INSTANCE BASIC_STICK_DISPLAY::Clone() {
  COM_INSTANCE clone;
  if (!clone.CreateNewFromDescriptor(&s_basicStickDescriptor, VYN_STRING(""))) return COM_INSTANCE();
  BASIC_STICK_DISPLAY* copy = From(clone);
  if (copy == nullptr) return COM_INSTANCE();
  // The duration and the extra displays too: a copied track keeps its
  // prompt's length.
  copy->JOYPAD_DISPLAY_ABC::CopyFrom(this);
  // The copy made its own cursor bitmap in its constructor; only the material is shared with the
  // source.
  copy->SetCursorPicture(GetCursorPicture());
  // Goes through the setter's check: a source size that is not greater than 0 is refused with a
  // warning, and the copy keeps the size it was built with.
  copy->SetCursorSize(m_area.cursorWidth, m_area.cursorHeight);
  copy->SetArea(m_area.left, m_area.right, m_area.top, m_area.bottom);
  return clone;
}

void BASIC_STICK_DISPLAY::SetPosition(const POINT2D& centre) {
  JOYPAD_DISPLAY_ABC::SetPosition(centre);
  // The area moves with the centre and keeps its width and height.
  m_area.CentreOn(centre);
}

void BASIC_STICK_DISPLAY::Move(float dx, float dy) { m_area.Move(dx, dy); }

bool BASIC_STICK_DISPLAY::IsValid() {
  // Written so that a NaN size fails too. A size of exactly 0 passes here, although SetCursorSize
  // would not accept it.
  return JOYPAD_DISPLAY_ABC::IsValid() && m_area.cursorWidth >= 0.0f && m_area.cursorHeight >= 0.0f &&
         !m_cursor.IsNull();
}

void BASIC_STICK_DISPLAY::OnShow() {
  m_shown = 1;
  // Listed at once, with the edges it last had; the next OnUpdate with a gesture places it.
  EXTRA_DISPLAY_ABC::ListElement(m_cursor);
}

bool BASIC_STICK_DISPLAY::OnUpdate(float progressPercent, int32_t keyValue, float) {
  if (m_shown == 0) return false;
  // Without a gesture the cursor goes off the screen, but the result stays true, because the
  // display itself is still shown.
  if (keyValue == GESTURE_NONE) {
    EXTRA_DISPLAY_ABC::UnlistElement(m_cursor);
    return true;
  }
  // Listed on every such update, since an earlier update without a gesture may have taken it off.
  EXTRA_DISPLAY_ABC::ListElement(m_cursor);
  float x = 0.0f, y = 0.0f;
  // keyValue selects the segment and the progress selects the point along it, in the units that
  // Place expects.
  GetGestureSegmentPoint(keyValue, progressPercent, x, y);
  if (M3D::IHM_ELEMENT_BITMAP* cursor = GetCursor()) {
    float left = 0.0f, right = 0.0f, top = 0.0f, bottom = 0.0f;
    m_area.Place(x, y, left, right, top, bottom);
    cursor->SetEdges(left, right, top, bottom);
  }
  return true;
}

void BASIC_STICK_DISPLAY::OnHide() {
  // There is no fade here: the cursor goes at once, and later updates return false.
  m_shown = 0;
  EXTRA_DISPLAY_ABC::UnlistElement(m_cursor);
}

void BASIC_STICK_DISPLAY::SetArea(float left, float right, float top, float bottom) {
  // The edges are taken in whatever order they come. With right less than left, Place gives a
  // mirrored motion, while the cursor keeps its positive width.
  m_area.left = left;
  m_area.right = right;
  m_area.top = top;
  m_area.bottom = bottom;
}

void BASIC_STICK_DISPLAY::SetCursorSize(float width, float height) {
  // Both sizes are accepted or neither: 12 x 0 leaves width and height unchanged.
  if (!StickCursorSizeOk(width, height)) {
    LogWarning("BASIC_STICK_DISPLAY %d : cursor size %g x %g refused (both must be greater than 0); the size stays",
               LogId(), static_cast<double>(width), static_cast<double>(height));
    return;
  }
  m_area.cursorWidth = width;
  m_area.cursorHeight = height;
}

void BASIC_STICK_DISPLAY::SetCursorPicture(const COM_INSTANCE& material) {
  if (M3D::IHM_ELEMENT_BITMAP* cursor = GetCursor()) cursor->SetMaterial(material);
}

COM_INSTANCE BASIC_STICK_DISPLAY::GetCursorPicture() const {
  // Read back from the bitmap, which is the only holder of the picture, so there is no second copy
  // to keep in step.
  M3D::IHM_ELEMENT_BITMAP* cursor = GetCursor();
  return cursor != nullptr ? cursor->GetMaterialSlot() : COM_INSTANCE();
}

void BASIC_STICK_DISPLAY::CallMethod(int32_t number, const void* arguments, void*) {
  KSERV::ARGUMENT_READER in(arguments);
  // The result is ignored, so a number that is not handled has no effect and no warning.
  CallStickAreaMethod(*this, number, in);  // 20 does nothing
}

void BASIC_STICK_DISPLAY::ReadChunk(KCORE::IO_STREAM& stream, int32_t version) {
  const auto stop = [&](const char* what) {
    LogWarning("BASIC_STICK_DISPLAY %d : \"BSD_CHK\" version %d chunk %s", LogId(), version, what);
  };
  // From here on the area and cursor size are already applied; a chunk cut short later loses only
  // its picture.
  if (!ReadStickAreaAndCursor(*this, stream, stop)) return;
  // Version 1 has a flag byte before the picture, and a flag other than 0 means that the present
  // picture stays and nothing more is read. A full version 1 chunk takes 24 + 1 + 4 + 4 = 33
  // bytes, a version 2 chunk 32.
  if (version == 1) {
    if (StickBytesLeft(stream) < 1) return stop("cut short before its picture flag");
    char keep = 0;
    stream.GetChar(keep);
    if (keep != 0) return;
  }
  COM_INSTANCE picture;
  // Colour-per-vertex materials are taken from version 2 on. A class that is not taken still
  // returns true with a null picture, which then replaces the present one.
  if (!ReadStickPicture(stream, version >= 2, picture)) return stop("cut short in its picture; the picture stays");
  SetCursorPicture(picture);
}

void BASIC_STICK_DISPLAY::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<BASIC_STICK_DISPLAY>;
  // The base class describes its own fields first; the ones below sit at their fixed offsets in
  // the same layout.
  JOYPAD_DISPLAY_ABC::BuildImageLayout(layout);
  layout.AddField(FIELDS::Value<&BASIC_STICK_DISPLAY::m_shown>(SHOWN_OFFSET));
  layout.AddField(
      KCOM::DATA_BANK_IMAGE::ReferenceField<BASIC_STICK_DISPLAY, &BASIC_STICK_DISPLAY::m_cursor>(CURSOR_OFFSET));
  // Area and cursor size: six floats in a row.
  layout.AddField(FIELDS::Value<&BASIC_STICK_DISPLAY::m_area>(AREA_OFFSET));
}

const KSERV::SCRIPT_METHOD_SIGNATURE* BASIC_STICK_DISPLAY::GetMethodSignatures(int32_t& count) {
  // Counted from the table, so a new row needs no change here.
  count = static_cast<int32_t>(sizeof(BASIC_STICK_METHODS) / sizeof(BASIC_STICK_METHODS[0]));
  return BASIC_STICK_METHODS;
}

// ================================================================ fading

FADING_STICK_DISPLAY::FADING_STICK_DISPLAY(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : JOYPAD_DISPLAY_ABC(descriptor, handle) {
  // The images are all made here and reused for the life of the display; showing and hiding only
  // list and unlist them.
  m_trail.resize(TRAIL_LENGTH);
  for (int32_t i = 0; i < TRAIL_LENGTH; ++i) {
    STICK_TRAIL_ENTRY& entry = m_trail[static_cast<size_t>(i)];
    // A place whose bitmap cannot be made stays in the trail without one, so the index of the
    // others, and with it their delay, is unaffected.
    if (!entry.image.CreateNewFromDescriptor(M3D::IHM_ELEMENT_BITMAP::GetClassDescriptor(), VYN_STRING("")))
      continue;
    if (M3D::IHM_ELEMENT_BITMAP* image = StickBitmap(entry.image)) {
      // All four edges equal: the image has no extent until DrawTrail places it.
      image->SetEdges(-1.0f, -1.0f, -1.0f, -1.0f);
      // Steps of 0.05 give each image a priority of its own: 0.5 for the head, 0.55 for the next,
      // 0.65 for the fourth.
      image->SetPriority(0.5f + static_cast<float>(i) * 0.05f);
      image->Show();
      // SetCursorPicture hands the same material to the whole trail, so no single image may count
      // as its owner.
      image->SetOwnsGeometry(false);
      image->SetOwnsMaterial(false);
    }
  }
}

FADING_STICK_DISPLAY::~FADING_STICK_DISPLAY() {
  // The images must leave the lists while the entries still hold their references.
  HideTrail();
  m_trail.clear();
}

KCOM::COMMUNICATOR_DESCRIPTOR* FADING_STICK_DISPLAY::GetClassDescriptor() { return &s_fadingStickDescriptor; }

FADING_STICK_DISPLAY* FADING_STICK_DISPLAY::From(const COM_INSTANCE& reference) {
  COM_HANDLE* handle = reference.GetHandle();
  if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle)) return nullptr;
  return KCOM::OfClass<FADING_STICK_DISPLAY>(handle->GetCommunicator(0));
}

M3D::IHM_ELEMENT_BITMAP* FADING_STICK_DISPLAY::GetTrailImage(int32_t index) const {
  // An index outside the trail gives null, as a missing bitmap does, so callers need one test
  // only.
  if (index < 0 || index >= GetTrailCount()) return nullptr;
  return StickBitmap(m_trail[static_cast<size_t>(index)].image);
}

void FADING_STICK_DISPLAY::InstanciateReferences(int32_t value) {
  for (STICK_TRAIL_ENTRY& entry : m_trail) entry.image.InstanciateFromPackedID();
  JOYPAD_DISPLAY_ABC::InstanciateReferences(value);
}

void FADING_STICK_DISPLAY::ReleaseReferences() {
  // A trail still shown or fading is taken off the display manager's lists,
  // which would otherwise keep its images for good.
  HideTrail();
  for (STICK_TRAIL_ENTRY& entry : m_trail) entry.image.Clear();
  JOYPAD_DISPLAY_ABC::ReleaseReferences();
}

void FADING_STICK_DISPLAY::AttachDisplays(KCOM::COMMUNICATOR_CONTAINER* owner) {
  JOYPAD_DISPLAY_ABC::AttachDisplays(owner);
  if (owner == nullptr) return;
  // The head's picture stands for the whole trail, as the images share one material.
  const COM_INSTANCE picture = GetCursorPicture();
  COM_HANDLE* handle = picture.GetHandle();
  if (handle != nullptr && COM_HANDLE::IsHandleAddress(handle)) owner->AddChild(handle, false);
}

COM_INSTANCE FADING_STICK_DISPLAY::Clone() {
  COM_INSTANCE clone;
  if (!clone.CreateNewFromDescriptor(&s_fadingStickDescriptor, VYN_STRING(""))) return COM_INSTANCE();
  FADING_STICK_DISPLAY* copy = From(clone);
  if (copy == nullptr) return COM_INSTANCE();
  // Everything is left to CopyFrom, which can also be called on a display that already exists.
  copy->CopyFrom(this);
  return clone;
}

void FADING_STICK_DISPLAY::CopyFrom(JOYPAD_DISPLAY_ABC* other) {
  if (other == nullptr || other == this) return;
  // Runs before the class test, so a source of another class still passes on what the base class
  // copies.
  JOYPAD_DISPLAY_ABC::CopyFrom(other);
  auto* source = KCOM::OfClass<FADING_STICK_DISPLAY>(other);
  if (source == nullptr) return;
  // The material is shared, while each display keeps its own images. Whether the source is shown
  // and how far it has faded are not taken over.
  SetCursorPicture(source->GetCursorPicture());
  SetArea(source->m_area.left, source->m_area.right, source->m_area.top, source->m_area.bottom);
  SetCursorSize(source->m_area.cursorWidth, source->m_area.cursorHeight);
}

void FADING_STICK_DISPLAY::SetPosition(const POINT2D& centre) {
  JOYPAD_DISPLAY_ABC::SetPosition(centre);
  m_area.CentreOn(centre);
}

void FADING_STICK_DISPLAY::Move(float dx, float dy) {
  JOYPAD_DISPLAY_ABC::Move(dx, dy);
  m_area.Move(dx, dy);
}

// Nothing is listed yet: DrawTrail lists each image when the progress first reaches it.
void FADING_STICK_DISPLAY::OnShow() { m_shown = 1; }

bool FADING_STICK_DISPLAY::OnUpdate(float progressPercent, int32_t keyValue, float dtMs) {
  if (keyValue == GESTURE_NONE) return false;
  // After OnHide the same call drives the fade, and its result tells whether some image is still
  // visible. The caller therefore has to go on updating a hidden display until it gets false.
  if (m_shown == 0) return FadeOut(dtMs);
  DrawTrail(progressPercent, keyValue);
  return true;
}

void FADING_STICK_DISPLAY::OnHide() {
  // A second hide must not reset the elapsed time, or the fade would start over.
  if (m_shown == 0) return;
  m_shown = 0;
  m_fadeElapsed = 0.0f;
}

// Places each image 5 percent of the segment behind the one before it, then sets its opacity by
// rank and its colour by position.
void FADING_STICK_DISPLAY::DrawTrail(float progressPercent, int32_t segment) {
  for (int32_t i = 0; i < GetTrailCount(); ++i) {
    STICK_TRAIL_ENTRY& entry = m_trail[static_cast<size_t>(i)];
    // At progress 12 the first four images get phases 12, 7, 2 and -3. The fourth is passed over
    // if it was never drawn; otherwise fmod(-3, 100) + 100 puts it at 97, near the end of the
    // segment.
    float phase = progressPercent - 5.0f * static_cast<float>(i);
    if (phase >= 0.0f) {
      EXTRA_DISPLAY_ABC::ListElement(entry.image);
      // Undoes the Hide made when an earlier fade ended.
      if (M3D::IHM_ELEMENT_BITMAP* image = StickBitmap(entry.image)) image->Show();
      entry.drawn = 1;
    } else if (entry.drawn != 0) {
      // Reached before the progress went back: it trails on the end of the
      // segment.
      phase = std::fmod(phase, 100.0f) + 100.0f;
    } else {
      continue;
    }
    float x = 0.0f, y = 0.0f;
    GetGestureSegmentPoint(segment, phase, x, y);
    if (M3D::IHM_ELEMENT_BITMAP* image = StickBitmap(entry.image)) {
      float left = 0.0f, right = 0.0f, top = 0.0f, bottom = 0.0f;
      m_area.Place(x, y, left, right, top, bottom);
      image->SetEdges(left, right, top, bottom);
    }
    // Opacity falls with the rank: image 0 gets 255 - 25 = 230, image 1 gets 255 - 51 = 204, and
    // image 9 gets 0.
    const int32_t alpha = 255 - static_cast<int32_t>(std::floor(255.0f * static_cast<float>(i + 1) / 10.0f));
    // The colour goes by the image's own phase, not by the head's. With a threshold of 60 and the
    // head at 62, the head is white while the next image, at 57, is still red.
    SetTrailColour(i, alpha, m_highlight <= phase ? COLOUR_WHITE : COLOUR_RED);
  }
}

// Lowers the opacity of the whole trail by the same amount per step, so the tail disappears first
// and the head last.
bool FADING_STICK_DISPLAY::FadeOut(float dtMs) {
  m_fadeElapsed += dtMs;
  // The fade is measured against about half of the display's duration, in the same unit as dtMs.
  const float span = GetDuration() * 0.49999997f;
  // A display without length has faded at once.
  const float a = span > 0.0f ? m_fadeElapsed / span : 1.0f;
  bool anyLeft = false;
  for (int32_t k = 0; k < GetTrailCount(); ++k) {
    // With a duration of 1000 the span is about 500. After 250, a is about 0.5: the head has (0.9
    // - 0.5) * 255, about 102, image 3 about 25, and image 5 is below 0 and gets 0. The head
    // itself reaches 0 after roughly 448, when its value falls below 1 and is cut to 0.
    const float value = (static_cast<float>(9 - k) / 10.0f - a) * 255.0f;
    int32_t alpha = 0;
    if (value >= 255.0f) alpha = 255;
    else if (value > 0.0f) alpha = static_cast<int32_t>(value);
    // Only the opacity changes, so each image fades in the red or white it had when the display
    // was hidden.
    SetTrailColour(k, alpha, COLOUR_KEEP);
    // The loop runs to its end even after a visible image is found, because every image needs its
    // new opacity.
    anyLeft = anyLeft || alpha != 0;
  }
  if (anyLeft) return true;
  // Only once the whole trail is at 0 do the images leave the lists, and false then tells the
  // caller that the fade is over.
  HideTrail();
  return false;
}

// Used at the end of a fade and before the references are dropped. An entry without a bitmap skips
// the Hide.
void FADING_STICK_DISPLAY::HideTrail() {
  for (STICK_TRAIL_ENTRY& entry : m_trail) {
    if (M3D::IHM_ELEMENT_BITMAP* image = StickBitmap(entry.image)) image->Hide();
    EXTRA_DISPLAY_ABC::UnlistElement(entry.image);
  }
}

void FADING_STICK_DISPLAY::SetTrailColour(int32_t index, int32_t alpha, int32_t mode) {
  M3D::IHM_ELEMENT_BITMAP* image = GetTrailImage(index);
  if (image == nullptr) return;
  // A mode other than red or white falls through with the present colour, which is how COLOUR_KEEP
  // works.
  const COLOR current = image->GetColor();
  uint8_t red = current.GetR(), green = current.GetG(), blue = current.GetB();
  if (mode == COLOUR_RED) {
    red = 255;
    green = 0;
    blue = 0;
  } else if (mode == COLOUR_WHITE) {
    red = green = blue = 255;
  }
  // The clamp must come before the cast: an alpha of -25, which DrawTrail's formula gives at rank
  // 10, would otherwise wrap to 231 and show a nearly opaque image.
  image->SetColor(COLOR(static_cast<uint8_t>(std::clamp(alpha, 0, 255)), red, green, blue));
}

void FADING_STICK_DISPLAY::SetHighlightThreshold(float percent) {
  // std::clamp lets NaN through, and a NaN threshold would make the comparison in DrawTrail false
  // for every image, leaving them all red.
  if (!std::isfinite(percent)) {
    LogWarning("FADING_STICK_DISPLAY %d : highlight threshold that is not a number refused", LogId());
    return;
  }
  // Phases count in percent, hence the range. With 0 the whole trail is white, as no drawn phase
  // is below it.
  m_highlight = std::clamp(percent, 0.0f, 100.0f);
}

void FADING_STICK_DISPLAY::SetArea(float left, float right, float top, float bottom) {
  m_area.left = left;
  m_area.right = right;
  m_area.top = top;
  m_area.bottom = bottom;
}

void FADING_STICK_DISPLAY::SetCursorSize(float width, float height) {
  // As in the basic display, one bad value refuses both.
  if (!StickCursorSizeOk(width, height)) {
    LogWarning("FADING_STICK_DISPLAY %d : cursor size %g x %g refused (both must be greater than 0); the size stays",
               LogId(), static_cast<double>(width), static_cast<double>(height));
    return;
  }
  m_area.cursorWidth = width;
  m_area.cursorHeight = height;
}

// Gives one material to every image, which GetCursorPicture relies on when it asks the head alone.
void FADING_STICK_DISPLAY::SetCursorPicture(const COM_INSTANCE& material) {
  for (STICK_TRAIL_ENTRY& entry : m_trail)
    if (M3D::IHM_ELEMENT_BITMAP* image = StickBitmap(entry.image)) image->SetMaterial(material);
}

COM_INSTANCE FADING_STICK_DISPLAY::GetCursorPicture() const {
  // A null reference when the head has no bitmap, even if other images have one.
  M3D::IHM_ELEMENT_BITMAP* head = GetTrailImage(0);
  return head != nullptr ? head->GetMaterialSlot() : COM_INSTANCE();
}

void FADING_STICK_DISPLAY::CallMethod(int32_t number, const void* arguments, void*) {
  KSERV::ARGUMENT_READER in(arguments);
  switch (number) {
    case METHOD_SET_CURSOR_PICTURE: {
      COM_INSTANCE material;
      // A refused argument has already been warned about, and the trail keeps its picture.
      if (StickMaterialArgument("FADING_STICK_DISPLAY, method 20", in.Handle(), material))
        SetCursorPicture(material);
      break;
    }
    default: CallStickAreaMethod(*this, number, in); break;  // 23 does nothing
  }
}

void FADING_STICK_DISPLAY::ReadChunk(KCORE::IO_STREAM& stream, int32_t version) {
  const auto stop = [&](const char* what) {
    LogWarning("FADING_STICK_DISPLAY %d : \"FAD_ST_D\" version %d chunk %s", LogId(), version, what);
  };
  if (!ReadStickAreaAndCursor(*this, stream, stop)) return;
  // Version 1 carries one integer before the picture. It has to be read to reach the class id
  // behind it, though its value is not used: 24 + 4 + 4 + 4 = 36 bytes, against 32 in version 2.
  if (version == 1) {
    if (StickBytesLeft(stream) < 4) return stop("cut short before its picture");
    int32_t unused = 0;
    stream.GetInt(unused);
  }
  COM_INSTANCE picture;
  // As in the basic display, the second material class is accepted from version 2 on, and a class
  // that is not taken clears the picture of the whole trail.
  if (!ReadStickPicture(stream, version >= 2, picture)) return stop("cut short in its picture; the picture stays");
  SetCursorPicture(picture);
}

const KCORE::IMAGE_LAYOUT& FADING_STICK_DISPLAY::TrailEntryImageLayout() {
  // Built on the first call and then shared, so the returned reference stays valid for later
  // callers.
  static const KCORE::IMAGE_LAYOUT layout = [] {
    KCORE::IMAGE_LAYOUT element(0, TRAIL_ENTRY_IMAGE_SIZE, "STICK_TRAIL_ENTRY");
    element.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<STICK_TRAIL_ENTRY, &STICK_TRAIL_ENTRY::image>(0));
    // Byte 4 follows the image reference at byte 0. These offsets belong to the stored form, not
    // to the C++ struct.
    element.AddField(KCORE::IMAGE_FIELDS<STICK_TRAIL_ENTRY>::Value<&STICK_TRAIL_ENTRY::drawn>(4));
    return element;
  }();
  return layout;
}

void FADING_STICK_DISPLAY::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<FADING_STICK_DISPLAY>;
  JOYPAD_DISPLAY_ABC::BuildImageLayout(layout);
  // The trail is described element by element through TrailEntryImageLayout, so a change to
  // STICK_TRAIL_ENTRY has to be carried over there.
  layout.AddField(
      FIELDS::Vector<&FADING_STICK_DISPLAY::m_trail, &FADING_STICK_DISPLAY::TrailEntryImageLayout>(TRAIL_OFFSET));
  layout.AddField(FIELDS::Value<&FADING_STICK_DISPLAY::m_shown>(SHOWN_OFFSET));
  layout.AddField(FIELDS::Value<&FADING_STICK_DISPLAY::m_area>(AREA_OFFSET));
  // Stored together with m_shown, so the image of a display caught in the middle of its fade also
  // records how far it had come.
  layout.AddField(FIELDS::Value<&FADING_STICK_DISPLAY::m_fadeElapsed>(FADE_ELAPSED_OFFSET));
  layout.AddField(FIELDS::Value<&FADING_STICK_DISPLAY::m_highlight>(HIGHLIGHT_OFFSET));
}

const KSERV::SCRIPT_METHOD_SIGNATURE* FADING_STICK_DISPLAY::GetMethodSignatures(int32_t& count) {
  // The count follows the table, as in the basic display, and covers method 23 even though
  // CallMethod does nothing for it.
  count = static_cast<int32_t>(sizeof(FADING_STICK_METHODS) / sizeof(FADING_STICK_METHODS[0]));
  return FADING_STICK_METHODS;
}

}  // namespace VYN::SINT
