/*
 * Draws button prompts for a joypad track, either as one picture, steady or fading, or as a series
 * of pictures played over the prompt's duration. The pictures sit in 2D bitmap elements listed
 * with the display manager through EXTRA_DISPLAY_ABC. OnShow raises a shown flag, OnUpdate uses
 * the progress in percent to set the alpha or choose the frame, and OnHide lowers the flag and
 * unlists. The basic and fading buttons share one base for their bitmap, script methods and chunk
 * reading, while the animated button keeps a bitmap for each frame. References must be unlisted
 * before they are cleared.
 */
#include "GameLayer/Sources/UserAction/ButtonDisplay.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

#include "3DEngine/Sources/Interface2D3D/IhmRectangles.h"
#include "3DEngine/Sources/SceneGraph/Material/ColorPerVertexMaterial.h"
#include "3DEngine/Sources/SceneGraph/Material/Material.h"
#include "GameLayer/Sources/UserAction/ExtraDisplayAbc.h"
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

// Chunks (little-endian, floats 32-bit, ids signed 32-bit; a picture is
// named by (class id, object id) and looked up, never embedded):
//   "BBD_CHK" 1  left, right, top, bottom; a bool byte; when it is 0: class
//                id, and when that is 2003 an object id. The picture becomes
//                (2003, id), or null for another class; the bool 1 keeps it.
//   "BBD_CHK" 2  left, right, top, bottom; class id; an object id when the
//                class is 2003 or 2117. The picture becomes that object, or
//                null for another class.
//   "BABD_CHK" 1 left, right, top, bottom; uint32 frame count; per frame a
//                class id and, for 2003 or 2117, an object id; each frame
//                added (null for another class) with the rectangle.
//   "FBD_CHK" 1  as "BBD_CHK" 2.
// A chunk cut short stops where its data ends, keeping what was read; the
// frame count is bounded by the bytes left.

namespace VYN::SINT {

namespace {

// Method 20 takes one object reference and method 21 four floats, as CallMethod reads them. The
// animated button registers neither.
constexpr KSERV::SCRIPT_METHOD_SIGNATURE BUTTON_DISPLAY_METHODS[] = {
    {20, "r", '-'},
    {21, "ffff", '-'},
};

// Declared ahead of their bodies because the descriptors below take their addresses, while the
// bodies in turn name the descriptors.
void InitBasicButtonClass(KCOM::CLASS_DESCRIPTOR* descriptor);
void InitFadingButtonClass(KCOM::CLASS_DESCRIPTOR* descriptor);
void InitAnimButtonClass(KCOM::CLASS_DESCRIPTOR* descriptor);

// The parent named here is JOYPAD_DISPLAY_ABC, although in C++ PICTURE_BUTTON_DISPLAY_ABC sits
// between the two. That class is not in the descriptor chain, so the callbacks below find it with
// dynamic_cast.
KCOM::COMMUNICATOR_DESCRIPTOR s_basicButtonDescriptor(VYN_STRING(""), BASIC_BUTTON_DISPLAY::CLASS_ID, nullptr,
                                                      static_cast<int32_t>(sizeof(BASIC_BUTTON_DISPLAY)),
                                                      &InitBasicButtonClass, VYN_STRING(""),
                                                      JOYPAD_DISPLAY_ABC::GetClassDescriptor());
KCOM::COMMUNICATOR_DESCRIPTOR s_fadingButtonDescriptor(VYN_STRING(""), FADING_BUTTON_DISPLAY::CLASS_ID, nullptr,
                                                       static_cast<int32_t>(sizeof(FADING_BUTTON_DISPLAY)),
                                                       &InitFadingButtonClass, VYN_STRING(""),
                                                       JOYPAD_DISPLAY_ABC::GetClassDescriptor());
KCOM::COMMUNICATOR_DESCRIPTOR s_animButtonDescriptor(VYN_STRING(""), BASIC_ANIM_BUTTON_DISPLAY::CLASS_ID, nullptr,
                                                     static_cast<int32_t>(sizeof(BASIC_ANIM_BUTTON_DISPLAY)),
                                                     &InitAnimButtonClass, VYN_STRING(""),
                                                     JOYPAD_DISPLAY_ABC::GetClassDescriptor());

// Ties each class id to its stored size and field list. The stored size is separate from the
// sizeof given to the descriptors.
const KCORE::REGISTERED_IMAGE_LAYOUT s_basicButtonImage(KCORE::IMAGE_FAMILY_CLASS, BASIC_BUTTON_DISPLAY::CLASS_ID,
                                                        BASIC_BUTTON_DISPLAY::IMAGE_SIZE, "BASIC_BUTTON_DISPLAY",
                                                        &BASIC_BUTTON_DISPLAY::BuildImageLayout);
const KCORE::REGISTERED_IMAGE_LAYOUT s_fadingButtonImage(KCORE::IMAGE_FAMILY_CLASS, FADING_BUTTON_DISPLAY::CLASS_ID,
                                                         FADING_BUTTON_DISPLAY::IMAGE_SIZE, "FADING_BUTTON_DISPLAY",
                                                         &FADING_BUTTON_DISPLAY::BuildImageLayout);
const KCORE::REGISTERED_IMAGE_LAYOUT s_animButtonImage(KCORE::IMAGE_FAMILY_CLASS, BASIC_ANIM_BUTTON_DISPLAY::CLASS_ID,
                                                       BASIC_ANIM_BUTTON_DISPLAY::IMAGE_SIZE,
                                                       "BASIC_ANIM_BUTTON_DISPLAY",
                                                       &BASIC_ANIM_BUTTON_DISPLAY::BuildImageLayout);

// Class-wide fade times of the fading buttons.
float s_buttonFadeIn = FADING_BUTTON_DISPLAY::DEFAULT_FADE_IN;
// Shared by all fading buttons, including those already on screen, which pick up a change at their
// next OnUpdate.
float s_buttonFadeOut = FADING_BUTTON_DISPLAY::DEFAULT_FADE_OUT;

// D is the address of the class descriptor. Passing it as a template argument gives each class a
// plain function with the signature that SetConstructDestruct takes.
template <typename T, auto D>
int32_t ConstructButton(void* self, void*, void* arguments) {
  // Builds the object in memory supplied by the caller; the arguments pointer is the new object's
  // handle.
  new (self) T(D, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

template <typename T>
int32_t DestructButton(void* self, void*, void*) {
  // The pointer arrives as a COMMUNICATOR, so it is cast to that base before going down to T. Only
  // the destructor runs, without freeing the memory.
  static_cast<T*>(static_cast<KCOM::COMMUNICATOR*>(self))->~T();
  return 0;
}

// The callback is not told which method was called, so the number N is fixed at compile time, one
// instance for each method.
template <int32_t N>
int32_t PictureButtonMethod(void* self, void* result, void* arguments) {
  auto* reference = static_cast<COM_INSTANCE*>(self);
  // Here self is a reference to the display. It is checked for null and for a valid handle before
  // the object behind it is fetched.
  if (reference == nullptr || reference->IsNull() || !COM_HANDLE::IsHandleAddress(reference->GetHandle())) return 0;
  // Accepts basic and fading buttons alike; another class, or an object that is not in memory,
  // gives null and the call does nothing.
  if (auto* display = dynamic_cast<PICTURE_BUTTON_DISPLAY_ABC*>(reference->GetCommunicator(0)))
    display->CallMethod(N, arguments, result);
  return 0;
}

// V is the layout version handed to ReadChunk, which need not be the version in the chunk's tag.
template <typename T, int32_t V>
void ReadButtonChunk(KCORE::IO_STREAM* stream, void* instance) {
  if (stream == nullptr || instance == nullptr) return;
  if (auto* display = dynamic_cast<T*>(static_cast<KCOM::COMMUNICATOR*>(instance))) display->ReadChunk(*stream, V);
}

// Shared by the two single-picture classes, so that both answer the same method numbers.
void AddPictureButtonMethods(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KSERV::AddScriptMethod(descriptor, PICTURE_BUTTON_DISPLAY_ABC::METHOD_SET_PICTURE,
                         &PictureButtonMethod<PICTURE_BUTTON_DISPLAY_ABC::METHOD_SET_PICTURE>);
  KSERV::AddScriptMethod(descriptor, PICTURE_BUTTON_DISPLAY_ABC::METHOD_SET_RECT,
                         &PictureButtonMethod<PICTURE_BUTTON_DISPLAY_ABC::METHOD_SET_RECT>);
}

void InitBasicButtonClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructButton<BASIC_BUTTON_DISPLAY, &s_basicButtonDescriptor>,
                                   &DestructButton<BASIC_BUTTON_DISPLAY>);
  AddPictureButtonMethods(descriptor);
  descriptor->AddChunkReader("BBD_CHK", 1, &ReadButtonChunk<PICTURE_BUTTON_DISPLAY_ABC, 1>);
  descriptor->AddChunkReader("BBD_CHK", 2, &ReadButtonChunk<PICTURE_BUTTON_DISPLAY_ABC, 2>);
}

void InitFadingButtonClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructButton<FADING_BUTTON_DISPLAY, &s_fadingButtonDescriptor>,
                                   &DestructButton<FADING_BUTTON_DISPLAY>);
  AddPictureButtonMethods(descriptor);
  // Registered as version 1 of its tag but read with layout 2, which it shares. ReadChunk turns
  // the number back to 1 for its messages.
  descriptor->AddChunkReader("FBD_CHK", 1, &ReadButtonChunk<PICTURE_BUTTON_DISPLAY_ABC, 2>);
}

void InitAnimButtonClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructButton<BASIC_ANIM_BUTTON_DISPLAY, &s_animButtonDescriptor>,
                                   &DestructButton<BASIC_ANIM_BUTTON_DISPLAY>);
  // The animated button has a ReadChunk of its own, so T is the concrete class here rather than
  // the shared base.
  descriptor->AddChunkReader("BABD_CHK", 1, &ReadButtonChunk<BASIC_ANIM_BUTTON_DISPLAY, 1>);
}

// Serves both the single bitmap of a picture button and the frames of an animated one. Gives null
// when the reference is empty, the handle is not valid or the object is no bitmap.
M3D::IHM_ELEMENT_BITMAP* ButtonBitmapOf(const COM_INSTANCE& reference) {
  COM_HANDLE* handle = reference.GetHandle();
  if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle)) return nullptr;
  return KCOM::OfClass<M3D::IHM_ELEMENT_BITMAP>(handle->GetCommunicator(0));
}

// Gives a null reference on failure. The displays accept that and treat it as a bitmap that is not
// there.
COM_INSTANCE NewButtonBitmap() {
  COM_INSTANCE bitmap;
  if (!bitmap.CreateNewFromDescriptor(M3D::IHM_ELEMENT_BITMAP::GetClassDescriptor(), VYN_STRING("")))
    return COM_INSTANCE();
  return bitmap;
}

// Adds the material itself to the owner's children; an empty picture or a null owner is passed
// over without a message.
void AttachButtonPicture(KCOM::COMMUNICATOR_CONTAINER* owner, const COM_INSTANCE& picture) {
  COM_HANDLE* handle = picture.GetHandle();
  if (owner != nullptr && handle != nullptr && COM_HANDLE::IsHandleAddress(handle)) owner->AddChild(handle, false);
}

// Computed in 64-bit signed numbers and held at 0, so a position past the end reads as nothing
// left rather than as a huge count.
int64_t ButtonBytesLeft(KCORE::IO_STREAM& stream) {
  return std::max<int64_t>(0, int64_t(stream.GetSize()) - stream.GetPos());
}

// MATERIAL is accepted everywhere; COLOR_PER_VERTEX_MATERIAL only where the layout allows it,
// which version 1 of "BBD_CHK" does not.
bool IsButtonPictureClass(int32_t classId, bool colourPerVertexToo) {
  return classId == M3D::MATERIAL::CLASS_ID ||
         (colourPerVertexToo && classId == M3D::COLOR_PER_VERTEX_MATERIAL::CLASS_ID);
}

// Names the object by its ids instead of reading it from the stream.
COM_INSTANCE ButtonPicture(int32_t classId, int32_t objectId) {
  COM_INSTANCE picture;
  picture.SetFromID(classId, objectId);
  return picture;
}

uint8_t ButtonAlphaByte(float alpha) {
  // The negated test sends a NaN to 0 along with zero and negative values; converting one to a
  // byte would be undefined.
  if (!(alpha > 0.0f)) return 0;
  if (alpha >= 255.0f) return 255;
  return static_cast<uint8_t>(alpha);
}

}  // namespace

// ================================================================ picture buttons

PICTURE_BUTTON_DISPLAY_ABC::PICTURE_BUTTON_DISPLAY_ABC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : JOYPAD_DISPLAY_ABC(descriptor, handle), m_bitmap(NewButtonBitmap()) {}

// Unlists before clearing, since UnlistElement needs the reference to know which element to take
// off.
PICTURE_BUTTON_DISPLAY_ABC::~PICTURE_BUTTON_DISPLAY_ABC() {
  // A bitmap that is not in memory is not listed.
  if (GetBitmap() != nullptr) EXTRA_DISPLAY_ABC::UnlistElement(m_bitmap);
  m_bitmap.Clear();
}

// Used for log messages. The shared base has no name of its own there, so whatever is not a fading
// button is reported as a basic one.
const char* PICTURE_BUTTON_DISPLAY_ABC::ClassName() const {
  return KCOM::OfClass<FADING_BUTTON_DISPLAY>(this) != nullptr ? "FADING_BUTTON_DISPLAY"
                                                                       : "BASIC_BUTTON_DISPLAY";
}

M3D::IHM_ELEMENT_BITMAP* PICTURE_BUTTON_DISPLAY_ABC::GetBitmap() const { return ButtonBitmapOf(m_bitmap); }

// Restores the bitmap before the base class restores its own references.
void PICTURE_BUTTON_DISPLAY_ABC::InstanciateReferences(int32_t value) {
  m_bitmap.InstanciateFromPackedID();
  JOYPAD_DISPLAY_ABC::InstanciateReferences(value);
}

void PICTURE_BUTTON_DISPLAY_ABC::ReleaseReferences() {
  // A bitmap left listed would stay with the display manager for good.
  if (GetBitmap() != nullptr) EXTRA_DISPLAY_ABC::UnlistElement(m_bitmap);
  // Has to follow the unlisting above, which works through this reference.
  m_bitmap.Clear();
  JOYPAD_DISPLAY_ABC::ReleaseReferences();
}

// The base attaches its own displays first, then the picture joins the same owner.
void PICTURE_BUTTON_DISPLAY_ABC::AttachDisplays(KCOM::COMMUNICATOR_CONTAINER* owner) {
  JOYPAD_DISPLAY_ABC::AttachDisplays(owner);
  AttachButtonPicture(owner, GetPicture());
}

// Keeps the size and moves the centre. Edges 10 to 30 with a centre of 50 give a half width of 10
// and new edges 40 to 60. The base is told of the position even when there is no bitmap.
void PICTURE_BUTTON_DISPLAY_ABC::SetPosition(const POINT2D& centre) {
  JOYPAD_DISPLAY_ABC::SetPosition(centre);
  M3D::IHM_ELEMENT_BITMAP* bitmap = GetBitmap();
  if (bitmap == nullptr) return;
  const float halfWidth = (bitmap->GetRight() - bitmap->GetLeft()) / 2.0f;
  const float halfHeight = (bitmap->GetBottom() - bitmap->GetTop()) / 2.0f;
  bitmap->SetEdges(centre.x - halfWidth, centre.x + halfWidth, centre.y - halfHeight, centre.y + halfHeight);
}

// Worked out from the bitmap's edges, so it also follows a rectangle set directly through SetRect.
// Without a bitmap it is the origin.
POINT2D PICTURE_BUTTON_DISPLAY_ABC::GetPosition() {
  M3D::IHM_ELEMENT_BITMAP* bitmap = GetBitmap();
  if (bitmap == nullptr) return POINT2D(0.0f, 0.0f);
  return POINT2D((bitmap->GetLeft() + bitmap->GetRight()) / 2.0f, (bitmap->GetTop() + bitmap->GetBottom()) / 2.0f);
}

// The flag is raised even without a bitmap, so OnUpdate goes on answering true for the length of
// the prompt.
void PICTURE_BUTTON_DISPLAY_ABC::OnShow() {
  m_shown = 1;
  if (M3D::IHM_ELEMENT_BITMAP* bitmap = GetBitmap()) bitmap->Show();
  EXTRA_DISPLAY_ABC::ListElement(m_bitmap);
}

// Lowers the flag that OnUpdate tests and takes the bitmap off the list. The bitmap's own Hide is
// not called.
void PICTURE_BUTTON_DISPLAY_ABC::OnHide() {
  m_shown = 0;
  EXTRA_DISPLAY_ABC::UnlistElement(m_bitmap);
}

// A null material is passed on as it is, which is how ReadChunk and CallMethod take a picture
// away.
void PICTURE_BUTTON_DISPLAY_ABC::SetPicture(const COM_INSTANCE& material) {
  if (M3D::IHM_ELEMENT_BITMAP* bitmap = GetBitmap()) bitmap->SetMaterial(material);
}

// Null means either that no material is set or that there is no bitmap; callers cannot tell the
// two apart.
COM_INSTANCE PICTURE_BUTTON_DISPLAY_ABC::GetPicture() const {
  M3D::IHM_ELEMENT_BITMAP* bitmap = GetBitmap();
  return bitmap != nullptr ? bitmap->GetMaterialSlot() : COM_INSTANCE();
}

// Without a bitmap the rectangle is lost, as the display keeps no copy of it.
void PICTURE_BUTTON_DISPLAY_ABC::SetRect(float left, float right, float top, float bottom) {
  if (M3D::IHM_ELEMENT_BITMAP* bitmap = GetBitmap()) bitmap->SetEdges(left, right, top, bottom);
}

// 0 stands for a missing bitmap as well as for an edge at 0; the other three getters work alike.
float PICTURE_BUTTON_DISPLAY_ABC::GetLeft() const {
  M3D::IHM_ELEMENT_BITMAP* bitmap = GetBitmap();
  return bitmap != nullptr ? bitmap->GetLeft() : 0.0f;
}

float PICTURE_BUTTON_DISPLAY_ABC::GetRight() const {
  M3D::IHM_ELEMENT_BITMAP* bitmap = GetBitmap();
  return bitmap != nullptr ? bitmap->GetRight() : 0.0f;
}

float PICTURE_BUTTON_DISPLAY_ABC::GetTop() const {
  M3D::IHM_ELEMENT_BITMAP* bitmap = GetBitmap();
  return bitmap != nullptr ? bitmap->GetTop() : 0.0f;
}

float PICTURE_BUTTON_DISPLAY_ABC::GetBottom() const {
  M3D::IHM_ELEMENT_BITMAP* bitmap = GetBitmap();
  return bitmap != nullptr ? bitmap->GetBottom() : 0.0f;
}

void PICTURE_BUTTON_DISPLAY_ABC::SetTextureRect(float uLeft, float uRight, float vTop, float vBottom) {
  if (M3D::IHM_ELEMENT_BITMAP* bitmap = GetBitmap()) bitmap->SetTextureRect(uLeft, uRight, vTop, vBottom);
}

// Copies what the bitmap holds, except the texture rectangle. The copy must already have its own
// bitmap, which its constructor makes.
void PICTURE_BUTTON_DISPLAY_ABC::CopyPictureTo(PICTURE_BUTTON_DISPLAY_ABC& copy) {
  copy.SetPicture(GetPicture());
  copy.SetRect(GetLeft(), GetRight(), GetTop(), GetBottom());
}

// Both methods return nothing, so the result pointer is unused; an unknown number is ignored.
void PICTURE_BUTTON_DISPLAY_ABC::CallMethod(int32_t number, void* arguments, void*) {
  KSERV::ARGUMENT_READER in(arguments);
  if (number == METHOD_SET_PICTURE) {
    bool refused = false;
    const COM_INSTANCE picture = in.ObjectOfClass(M3D::MATERIAL::CLASS_ID, &refused);
    // A refused argument leaves the picture alone, whereas a null one that was not refused
    // replaces it with no picture.
    if (!refused) SetPicture(picture);
  } else if (number == METHOD_SET_RECT) {
    // Read one by one into locals because C++ does not fix the order in which function arguments
    // are evaluated; reading inside the call could swap the edges.
    const float left = in.Float();
    const float right = in.Float();
    const float top = in.Float();
    const float bottom = in.Float();
    SetRect(left, right, top, bottom);
  }
}

// The count is taken from the table, so it follows when an entry is added. The table is static and
// stays owned by this code.
const KSERV::SCRIPT_METHOD_SIGNATURE* PICTURE_BUTTON_DISPLAY_ABC::GetMethodSignatures(int32_t& count) {
  count = static_cast<int32_t>(sizeof(BUTTON_DISPLAY_METHODS) / sizeof(BUTTON_DISPLAY_METHODS[0]));
  return BUTTON_DISPLAY_METHODS;
}

// Reads the single-picture layouts step by step, checking the bytes left before each read. What
// was applied before a chunk ends early stays applied.
void PICTURE_BUTTON_DISPLAY_ABC::ReadChunk(KCORE::IO_STREAM& stream, int32_t version) {
  const bool fading = KCOM::OfClass<FADING_BUTTON_DISPLAY>(this) != nullptr;
  const char* tag = fading ? "FBD_CHK" : "BBD_CHK";
  // "FBD_CHK" 1 reads as "BBD_CHK" 2.
  const int32_t tagVersion = fading ? 1 : version;
  // Four floats of 4 bytes each.
  if (ButtonBytesLeft(stream) < 16) {
    LogWarning("%s %d : \"%s\" chunk cut short before its rectangle; nothing changes", ClassName(), LogId(), tag);
    return;
  }
  float left = 0.0f, right = 0.0f, top = 0.0f, bottom = 0.0f;
  stream.GetFloat(left);
  stream.GetFloat(right);
  stream.GetFloat(top);
  stream.GetFloat(bottom);
  // Applied at once, so a chunk that ends after its rectangle still moves the button and keeps the
  // old picture.
  SetRect(left, right, top, bottom);
  if (version == 1) {
    if (ButtonBytesLeft(stream) < 1) {
      LogWarning("%s %d : \"%s\" version 1 chunk cut short before its picture", ClassName(), LogId(), tag);
      return;
    }
    char keep = 0;
    stream.GetChar(keep);
    // Any value other than 0 keeps the current picture, and nothing more is read.
    if (keep != 0) return;
  }
  if (ButtonBytesLeft(stream) < 4) {
    LogWarning("%s %d : \"%s\" version %d chunk cut short before its picture", ClassName(), LogId(), tag, tagVersion);
    return;
  }
  int32_t classId = 0;
  stream.GetInt(classId);
  // Another class carries no object id, so nothing more is read and the picture is cleared. In a
  // version 1 chunk this also happens for COLOR_PER_VERTEX_MATERIAL, which the same test accepts
  // from version 2 on.
  if (!IsButtonPictureClass(classId, version >= 2)) {
    SetPicture(COM_INSTANCE());
    return;
  }
  // The class is known but its object id is missing, so the old picture is kept rather than
  // cleared.
  if (ButtonBytesLeft(stream) < 4) {
    LogWarning("%s %d : \"%s\" version %d chunk cut short before its picture's id", ClassName(), LogId(), tag,
               tagVersion);
    return;
  }
  int32_t objectId = 0;
  stream.GetInt(objectId);
  SetPicture(ButtonPicture(classId, objectId));
}

// Lays out the fields the two single-picture classes have in common, base class first. The fading
// button adds its alpha after them.
void PICTURE_BUTTON_DISPLAY_ABC::BuildPictureImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<PICTURE_BUTTON_DISPLAY_ABC>;
  JOYPAD_DISPLAY_ABC::BuildImageLayout(layout);
  layout.AddField(
      KCOM::DATA_BANK_IMAGE::ReferenceField<PICTURE_BUTTON_DISPLAY_ABC, &PICTURE_BUTTON_DISPLAY_ABC::m_bitmap>(
          BITMAP_OFFSET));
  layout.AddField(FIELDS::Value<&PICTURE_BUTTON_DISPLAY_ABC::m_shown>(SHOWN_OFFSET));
}

// ================================================================ basic button

BASIC_BUTTON_DISPLAY::BASIC_BUTTON_DISPLAY(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : PICTURE_BUTTON_DISPLAY_ABC(descriptor, handle) {}

BASIC_BUTTON_DISPLAY::~BASIC_BUTTON_DISPLAY() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* BASIC_BUTTON_DISPLAY::GetClassDescriptor() { return &s_basicButtonDescriptor; }

// The test is on the descriptor's class, so a fading button gives null here although both share a
// C++ base.
BASIC_BUTTON_DISPLAY* BASIC_BUTTON_DISPLAY::From(const COM_INSTANCE& reference) {
  COM_HANDLE* handle = reference.GetHandle();
  if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle)) return nullptr;
  return KCOM::OfClass<BASIC_BUTTON_DISPLAY>(handle->GetCommunicator(0));
}

// The new display has its own bitmap but no picture or rectangle yet. Null when it cannot be
// created.
COM_INSTANCE BASIC_BUTTON_DISPLAY::Create() {
  COM_INSTANCE display;
  if (!display.CreateNewFromDescriptor(&s_basicButtonDescriptor, VYN_STRING(""))) return COM_INSTANCE();
  return display;
}

COM_INSTANCE BASIC_BUTTON_DISPLAY::Clone() {
  // The picture and rectangle only: the clone keeps the default duration.
  COM_INSTANCE clone = Create();
  // From answers null when Create failed; the null clone is then returned as it is.
  if (BASIC_BUTTON_DISPLAY* copy = From(clone)) CopyPictureTo(*copy);
  return clone;
}

void BASIC_BUTTON_DISPLAY::Move(float dx, float dy) {
  // Shifts opposite edges equally, so the size stays the same.
  if (M3D::IHM_ELEMENT_BITMAP* bitmap = GetBitmap())
    bitmap->SetEdges(bitmap->GetLeft() + dx, bitmap->GetRight() + dx, bitmap->GetTop() + dy,
                     bitmap->GetBottom() + dy);
}

// Nothing changes over time; the answer simply follows the flag set by OnShow and OnHide.
bool BASIC_BUTTON_DISPLAY::OnUpdate(float, int32_t, float) { return m_shown != 0; }

void BASIC_BUTTON_DISPLAY::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) { BuildPictureImageLayout(layout); }

// ================================================================ fading button

FADING_BUTTON_DISPLAY::FADING_BUTTON_DISPLAY(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : PICTURE_BUTTON_DISPLAY_ABC(descriptor, handle) {}

FADING_BUTTON_DISPLAY::~FADING_BUTTON_DISPLAY() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* FADING_BUTTON_DISPLAY::GetClassDescriptor() { return &s_fadingButtonDescriptor; }

FADING_BUTTON_DISPLAY* FADING_BUTTON_DISPLAY::From(const COM_INSTANCE& reference) {
  COM_HANDLE* handle = reference.GetHandle();
  if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle)) return nullptr;
  return KCOM::OfClass<FADING_BUTTON_DISPLAY>(handle->GetCommunicator(0));
}

COM_INSTANCE FADING_BUTTON_DISPLAY::Create() {
  COM_INSTANCE display;
  if (!display.CreateNewFromDescriptor(&s_fadingButtonDescriptor, VYN_STRING(""))) return COM_INSTANCE();
  return display;
}

// Stored without any check and for the whole class, not for one button. OnUpdate holds its result
// within range whatever is given here.
void FADING_BUTTON_DISPLAY::SetFadeTimes(float fadeInMs, float fadeOutMs) {
  s_buttonFadeIn = fadeInMs;
  s_buttonFadeOut = fadeOutMs;
}

float FADING_BUTTON_DISPLAY::GetFadeInTime() { return s_buttonFadeIn; }

float FADING_BUTTON_DISPLAY::GetFadeOutTime() { return s_buttonFadeOut; }

COM_INSTANCE FADING_BUTTON_DISPLAY::Clone() {
  // Picture, rectangle, duration and extra displays: a copied track keeps
  // its prompts.
  COM_INSTANCE clone = Create();
  // CopyFrom brings over what the base class holds and CopyPictureTo what the bitmap holds. The
  // alpha and shown flag keep their starting values.
  if (FADING_BUTTON_DISPLAY* copy = From(clone)) {
    copy->CopyFrom(this);
    CopyPictureTo(*copy);
  }
  return clone;
}

// Puts the stored alpha back to 0, so a button shown again does not keep the value its last run
// ended with.
void FADING_BUTTON_DISPLAY::OnShow() {
  m_alpha = 0.0f;
  PICTURE_BUTTON_DISPLAY_ABC::OnShow();
}

// The alpha is worked out from the progress alone, with nothing carried over between calls, so
// uneven or skipped updates do not make the fade drift.
bool FADING_BUTTON_DISPLAY::OnUpdate(float progressPercent, int32_t, float) {
  if (m_shown == 0) return false;
  const float p = progressPercent;
  const float duration = GetDuration();
  const float fadeIn = s_buttonFadeIn;
  const float fadeOut = s_buttonFadeOut;
  float alpha = 255.0f;
  // The two fades would overlap, so the class-wide times are set aside: alpha rises up to 50% and
  // falls after it. Progress 25 gives 127.5 and 75 gives 0.5 * 255.5 = 127.75; at 50 the result is
  // 255.5, cut to 255 below.
  if (duration <= fadeIn + fadeOut) {
    alpha = p < 50.0f ? p * 255.0f / 50.0f : (2.0f - p / 50.0f) * 255.5f;
  } else {
    // Time elapsed, in the unit of the fade times. With a duration of 2000, a fade-in of 200 and a
    // fade-out of 400, progress 5 gives t = 100 and alpha 127.5, while progress 90 gives t = 1800
    // and 200 * 255 / 400 = 127.5. Between 200 and 1600 alpha stays 255.
    const float t = p * duration / 100.0f;
    // A fade-in time of 0 is not divided by for progress of 0 or more, as t is then never below
    // it.
    if (t < fadeIn)
      alpha = t * 255.0f / fadeIn;
    else if (t > duration - fadeOut)
      alpha = (duration - t) * (255.0f / fadeOut);
  }
  // A NaN (no check is made on the class-wide times) counts as 0.
  m_alpha = alpha > 0.0f ? std::min(alpha, 255.0f) : 0.0f;
  // The other components are 127 here, not the 255 that BACKGRND_PICTURE_DISPLAY uses. m_alpha
  // keeps the fraction that the byte loses.
  if (M3D::IHM_ELEMENT_BITMAP* bitmap = GetBitmap()) bitmap->SetColor(COLOR(ButtonAlphaByte(m_alpha), 127, 127, 127));
  return true;
}

// Adds the alpha to the shared layout; the shown flag and bitmap are already described there.
void FADING_BUTTON_DISPLAY::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  BuildPictureImageLayout(layout);
  layout.AddField(KCORE::IMAGE_FIELDS<FADING_BUTTON_DISPLAY>::Value<&FADING_BUTTON_DISPLAY::m_alpha>(ALPHA_OFFSET));
}

// ================================================================ animated button

BASIC_ANIM_BUTTON_DISPLAY::BASIC_ANIM_BUTTON_DISPLAY(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : JOYPAD_DISPLAY_ABC(descriptor, handle) {}

// Each frame that is in memory is unlisted before the vector lets go of the references.
BASIC_ANIM_BUTTON_DISPLAY::~BASIC_ANIM_BUTTON_DISPLAY() {
  for (const COM_INSTANCE& frame : m_frames)
    if (ButtonBitmapOf(frame) != nullptr) EXTRA_DISPLAY_ABC::UnlistElement(frame);
  m_frames.clear();
}

KCOM::COMMUNICATOR_DESCRIPTOR* BASIC_ANIM_BUTTON_DISPLAY::GetClassDescriptor() { return &s_animButtonDescriptor; }

BASIC_ANIM_BUTTON_DISPLAY* BASIC_ANIM_BUTTON_DISPLAY::From(const COM_INSTANCE& reference) {
  COM_HANDLE* handle = reference.GetHandle();
  if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle)) return nullptr;
  return KCOM::OfClass<BASIC_ANIM_BUTTON_DISPLAY>(handle->GetCommunicator(0));
}

COM_INSTANCE BASIC_ANIM_BUTTON_DISPLAY::Create() {
  COM_INSTANCE display;
  if (!display.CreateNewFromDescriptor(&s_animButtonDescriptor, VYN_STRING(""))) return COM_INSTANCE();
  return display;
}

// Each frame holds its own bitmap reference and has to be restored separately, before the base
// restores its own.
void BASIC_ANIM_BUTTON_DISPLAY::InstanciateReferences(int32_t value) {
  for (COM_INSTANCE& frame : m_frames) frame.InstanciateFromPackedID();
  JOYPAD_DISPLAY_ABC::InstanciateReferences(value);
}

void BASIC_ANIM_BUTTON_DISPLAY::ReleaseReferences() {
  // A frame left listed would stay with the display manager for good.
  for (COM_INSTANCE& frame : m_frames) {
    // Only the references are dropped; the vector keeps its length, so the frame count does not
    // change.
    if (ButtonBitmapOf(frame) != nullptr) EXTRA_DISPLAY_ABC::UnlistElement(frame);
    frame.Clear();
  }
  JOYPAD_DISPLAY_ABC::ReleaseReferences();
}

void BASIC_ANIM_BUTTON_DISPLAY::AttachDisplays(KCOM::COMMUNICATOR_CONTAINER* owner) {
  JOYPAD_DISPLAY_ABC::AttachDisplays(owner);
  // One call for each frame, so a picture used by two frames is handed to the owner twice. Frames
  // without a picture are passed over.
  for (int32_t i = 0; i < GetFrameCount(); ++i) AttachButtonPicture(owner, GetFramePicture(i));
}

COM_INSTANCE BASIC_ANIM_BUTTON_DISPLAY::Clone() {
  COM_INSTANCE clone = Create();
  BASIC_ANIM_BUTTON_DISPLAY* copy = From(clone);
  if (copy == nullptr) return clone;
  // Brings over what the base class holds; the frames are rebuilt one by one below, each with a
  // bitmap of its own.
  copy->CopyFrom(this);
  for (int32_t i = 0; i < GetFrameCount(); ++i) copy->AddFrame(GetFramePicture(i));
  // Has to come after the frames are added, as SetRect reaches only frames that exist. Without
  // frames there is no rectangle to copy.
  if (!m_frames.empty()) copy->SetRect(GetLeft(), GetRight(), GetTop(), GetBottom());
  return clone;
}

void BASIC_ANIM_BUTTON_DISPLAY::SetPosition(const POINT2D& centre) {
  // The size comes from the frames, so without any the call is dropped, and the base is not told
  // of the position either.
  if (m_frames.empty()) return;
  JOYPAD_DISPLAY_ABC::SetPosition(centre);
  const float halfWidth = (GetRight() - GetLeft()) / 2.0f;
  const float halfHeight = (GetBottom() - GetTop()) / 2.0f;
  // Moves every frame, not only the current one, so the picture does not jump when the animation
  // goes on to the next.
  SetRect(centre.x - halfWidth, centre.x + halfWidth, centre.y - halfHeight, centre.y + halfHeight);
}

// Taken from the edges of frame 0, which stand for all frames.
POINT2D BASIC_ANIM_BUTTON_DISPLAY::GetPosition() {
  if (m_frames.empty()) return POINT2D(0.0f, 0.0f);
  return POINT2D((GetLeft() + GetRight()) / 2.0f, (GetTop() + GetBottom()) / 2.0f);
}

// Only raises the flag. Which frame to list depends on the progress, so that is left to OnUpdate;
// without frames the button stays hidden.
void BASIC_ANIM_BUTTON_DISPLAY::OnShow() {
  if (m_frames.empty()) return;
  m_shown = 1;
}

// Spreads the frames evenly over the duration, each taking 100 / n percent of the progress.
bool BASIC_ANIM_BUTTON_DISPLAY::OnUpdate(float progressPercent, int32_t, float) {
  if (m_shown == 0 || m_frames.empty()) return false;
  const int32_t n = GetFrameCount();
  // Truncated towards zero; a NaN progress gives frame 0.
  const float position = progressPercent * static_cast<float>(n) / 100.0f;
  // Limited to n before the conversion, because turning a float too large for an int32_t into one
  // is undefined.
  int32_t c = position > 0.0f ? static_cast<int32_t>(std::min(position, static_cast<float>(n))) : 0;
  // At 100 percent the result is n, one past the last frame. With 4 frames, progress 60 gives 2.4
  // and so frame 2, while 100 gives 4, brought back to 3.
  c = std::clamp(c, 0, n - 1);
  if (c > 0) EXTRA_DISPLAY_ABC::UnlistElement(m_frames[static_cast<size_t>(c - 1)]);
  const COM_INSTANCE frame = m_frames[static_cast<size_t>(c)];
  // Asked for on each update, even while the frame stays the same. OnShow lists nothing, so this
  // is where a frame first appears.
  EXTRA_DISPLAY_ABC::ListElement(frame);
  if (M3D::IHM_ELEMENT_BITMAP* bitmap = ButtonBitmapOf(frame)) bitmap->Show();
  return true;
}

void BASIC_ANIM_BUTTON_DISPLAY::OnHide() {
  m_shown = 0;
  // Goes through all frames rather than the last one chosen, since which frame is current is not
  // stored.
  for (const COM_INSTANCE& frame : m_frames) EXTRA_DISPLAY_ABC::UnlistElement(frame);
}

// The new bitmap does not take the rectangle of the frames before it, so call SetRect after the
// last AddFrame, as Clone and ReadChunk do.
void BASIC_ANIM_BUTTON_DISPLAY::AddFrame(const COM_INSTANCE& material) {
  COM_INSTANCE frame = NewButtonBitmap();
  if (M3D::IHM_ELEMENT_BITMAP* bitmap = ButtonBitmapOf(frame)) bitmap->SetMaterial(material);
  // Added even if its bitmap could not be made: the frame then shows nothing, but the others keep
  // their index and their share of the duration.
  m_frames.push_back(frame);
}

// Gives all frames one rectangle, which lets the getters answer from frame 0 alone.
void BASIC_ANIM_BUTTON_DISPLAY::SetRect(float left, float right, float top, float bottom) {
  for (const COM_INSTANCE& frame : m_frames)
    if (M3D::IHM_ELEMENT_BITMAP* bitmap = ButtonBitmapOf(frame)) bitmap->SetEdges(left, right, top, bottom);
}

M3D::IHM_ELEMENT_BITMAP* BASIC_ANIM_BUTTON_DISPLAY::GetFrame(int32_t index) const {
  // Out-of-range indexes give null, so the getters can ask for frame 0 of an empty animation.
  if (index < 0 || index >= GetFrameCount()) return nullptr;
  return ButtonBitmapOf(m_frames[static_cast<size_t>(index)]);
}

// Null for an index out of range, a frame without a bitmap or a bitmap without a material.
COM_INSTANCE BASIC_ANIM_BUTTON_DISPLAY::GetFramePicture(int32_t index) const {
  M3D::IHM_ELEMENT_BITMAP* bitmap = GetFrame(index);
  return bitmap != nullptr ? bitmap->GetMaterialSlot() : COM_INSTANCE();
}

bool BASIC_ANIM_BUTTON_DISPLAY::IsFrameListed(int32_t index) const {
  if (index < 0 || index >= GetFrameCount()) return false;
  return EXTRA_DISPLAY_ABC::IsElementListed(m_frames[static_cast<size_t>(index)]);
}

// Reads frame 0 and gives 0 when there are no frames; the other three edges are read in the same
// way.
float BASIC_ANIM_BUTTON_DISPLAY::GetLeft() const {
  M3D::IHM_ELEMENT_BITMAP* bitmap = GetFrame(0);
  return bitmap != nullptr ? bitmap->GetLeft() : 0.0f;
}

float BASIC_ANIM_BUTTON_DISPLAY::GetRight() const {
  M3D::IHM_ELEMENT_BITMAP* bitmap = GetFrame(0);
  return bitmap != nullptr ? bitmap->GetRight() : 0.0f;
}

float BASIC_ANIM_BUTTON_DISPLAY::GetTop() const {
  M3D::IHM_ELEMENT_BITMAP* bitmap = GetFrame(0);
  return bitmap != nullptr ? bitmap->GetTop() : 0.0f;
}

float BASIC_ANIM_BUTTON_DISPLAY::GetBottom() const {
  M3D::IHM_ELEMENT_BITMAP* bitmap = GetFrame(0);
  return bitmap != nullptr ? bitmap->GetBottom() : 0.0f;
}

void BASIC_ANIM_BUTTON_DISPLAY::ReadChunk(KCORE::IO_STREAM& stream, int32_t) {
  // Four floats and the frame count, 4 bytes each.
  if (ButtonBytesLeft(stream) < 20) {
    LogWarning("BASIC_ANIM_BUTTON_DISPLAY %d : \"BABD_CHK\" chunk cut short before its frames; nothing changes",
               LogId());
    return;
  }
  // Kept in locals until the frames have been added, because SetRect has no effect on frames that
  // do not exist yet.
  float left = 0.0f, right = 0.0f, top = 0.0f, bottom = 0.0f;
  stream.GetFloat(left);
  stream.GetFloat(right);
  stream.GetFloat(top);
  stream.GetFloat(bottom);
  uint32_t count = 0;
  stream.GetUInt(count);
  // The count from the stream is only an upper limit: each turn needs at least 4 bytes, so a count
  // far too large ends when the data does. No memory is set aside from it beforehand.
  for (uint32_t i = 0; i < count; ++i) {
    if (ButtonBytesLeft(stream) < 4) {
      LogWarning("BASIC_ANIM_BUTTON_DISPLAY %d : \"BABD_CHK\" chunk names %u frames but holds %u", LogId(), count, i);
      break;
    }
    int32_t classId = 0;
    stream.GetInt(classId);
    // Stays null for a class that is no material. The frame is added all the same, as a blank step
    // that keeps the timing of the others.
    COM_INSTANCE picture;
    if (IsButtonPictureClass(classId, true)) {
      if (ButtonBytesLeft(stream) < 4) {
        LogWarning("BASIC_ANIM_BUTTON_DISPLAY %d : \"BABD_CHK\" chunk cut short in frame %u", LogId(), i);
        // Drops only the unfinished frame; those already added stay and still get the rectangle
        // below.
        break;
      }
      int32_t objectId = 0;
      stream.GetInt(objectId);
      picture = ButtonPicture(classId, objectId);
    }
    AddFrame(picture);
  }
  // Also reached when the loop stopped early. AddFrame appends, so frames the button had before
  // the chunk get this rectangle too.
  SetRect(left, right, top, bottom);
}

void BASIC_ANIM_BUTTON_DISPLAY::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<BASIC_ANIM_BUTTON_DISPLAY>;
  JOYPAD_DISPLAY_ABC::BuildImageLayout(layout);
  // The frames are stored as a vector of references, each element laid out like a single bitmap
  // reference.
  layout.AddField(FIELDS::Vector<&BASIC_ANIM_BUTTON_DISPLAY::m_frames, &KCOM::DATA_BANK_IMAGE::ReferenceElementLayout>(
      FRAMES_OFFSET));
  layout.AddField(FIELDS::Value<&BASIC_ANIM_BUTTON_DISPLAY::m_shown>(SHOWN_OFFSET));
}

}  // namespace VYN::SINT
