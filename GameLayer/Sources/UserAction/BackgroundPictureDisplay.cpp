/*
 * Drives a 2D bitmap element that shows one material on screen and fades it in and out. The
 * picture, rectangle and colour live in the bitmap, not in the display, so setters and getters
 * look it up on each call and do nothing, or answer zero or null, when there is none. Show and
 * Hide pick the fade state and a starting timer; Update then advances the timer and turns it into
 * an alpha, so a fade progresses only while Update is called. Script method 16 and the chunk
 * readers reach the same setters through the class descriptor.
 */
#include "GameLayer/Sources/UserAction/BackgroundPictureDisplay.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "3DEngine/Sources/Interface2D3D/IhmPolygons.h"
#include "3DEngine/Sources/Interface2D3D/IhmRectangles.h"
#include "3DEngine/Sources/SceneGraph/Material/ColorPerVertexMaterial.h"
#include "3DEngine/Sources/SceneGraph/Material/Material.h"
#include "3DEngine/Sources/SceneGraph/Material/MaterialAbc.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainer.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCom/Sources/Services/ComService.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

// One object reference and four floats. The string has to agree with the order in which
// PictureDisplaySetPictureAndRectMethod reads its arguments.
constexpr KSERV::SCRIPT_METHOD_SIGNATURE PICTURE_DISPLAY_METHODS[] = {
    {16, "rffff", '-'},
};

// Declared ahead of its body because the descriptor below takes its address.
void InitPictureDisplayClass(KCOM::CLASS_DESCRIPTOR* descriptor);

// The size given here is that of the live C++ object, which may differ from IMAGE_SIZE, the size
// of the stored 32-bit form.
KCOM::COMMUNICATOR_DESCRIPTOR s_pictureDisplayDescriptor(VYN_STRING(""), BACKGRND_PICTURE_DISPLAY::CLASS_ID, nullptr,
                                                         static_cast<int32_t>(sizeof(BACKGRND_PICTURE_DISPLAY)),
                                                         &InitPictureDisplayClass, VYN_STRING(""),
                                                         EXTRA_DISPLAY_ABC::GetClassDescriptor());

const KCORE::REGISTERED_IMAGE_LAYOUT s_pictureDisplayImage(KCORE::IMAGE_FAMILY_CLASS,
                                                           BACKGRND_PICTURE_DISPLAY::CLASS_ID,
                                                           BACKGRND_PICTURE_DISPLAY::IMAGE_SIZE,
                                                           "BACKGRND_PICTURE_DISPLAY",
                                                           &BACKGRND_PICTURE_DISPLAY::BuildImageLayout);

// Builds the object in memory the caller has already set aside; the arguments pointer is the
// handle of the new object.
int32_t ConstructPictureDisplay(void* self, void*, void* arguments) {
  new (self) BACKGRND_PICTURE_DISPLAY(&s_pictureDisplayDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

// The pointer arrives as a COMMUNICATOR, so it is cast to that base first and then down to the
// display. Only the destructor runs; the memory is not freed here.
int32_t DestructPictureDisplay(void* self, void*, void*) {
  static_cast<BACKGRND_PICTURE_DISPLAY*>(static_cast<KCOM::COMMUNICATOR*>(self))->~BACKGRND_PICTURE_DISPLAY();
  return 0;
}

// The classes ReadChunk accepts when a chunk names its picture by id. Script method 16 asks for
// MATERIAL instead.
bool PictureDisplayTakesClass(int32_t classId) {
  return classId == M3D::MATERIAL::CLASS_ID || classId == M3D::COLOR_PER_VERTEX_MATERIAL::CLASS_ID;
}

// Here self is a reference to the display, not the display itself as in the construct and destruct
// callbacks, so it goes through From, which gives null for a reference of another class.
int32_t PictureDisplaySetPictureAndRectMethod(void* self, void*, void* arguments) {
  if (self == nullptr) return 0;
  BACKGRND_PICTURE_DISPLAY* display = BACKGRND_PICTURE_DISPLAY::From(*static_cast<COM_INSTANCE*>(self));
  if (display == nullptr) return 0;
  KSERV::ARGUMENT_READER in(arguments);
  bool refused = false;
  const COM_INSTANCE picture = in.ObjectOfClass(M3D::MATERIAL::CLASS_ID, &refused);
  const float left = in.Float();
  const float right = in.Float();
  const float top = in.Float();
  const float bottom = in.Float();
  // Without a picture the rectangle is dropped as well, so the display is never left half changed.
  // The warning is kept for a missing picture; a refused one gets no second message here.
  if (picture.IsNull()) {
    if (!refused) LogWarning("BACKGRND_PICTURE_DISPLAY, method 16 : no picture is given; nothing changes");
    return 0;
  }
  display->SetPictureAndRect(picture, left, right, top, bottom);
  return 0;
}

// The three chunk versions have separate entry points because the reader callback is not told the
// version; all three end in ReadChunk.
void InitPictureDisplayClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructPictureDisplay, &DestructPictureDisplay);
  KSERV::AddScriptMethod(descriptor, BACKGRND_PICTURE_DISPLAY::METHOD_SET_PICTURE_AND_RECT, &PictureDisplaySetPictureAndRectMethod);
  descriptor->AddChunkReader("BPD_CHK", 1, &BACKGRND_PICTURE_DISPLAY::ReadChunkV1);
  descriptor->AddChunkReader("BPD_CHK", 2, &BACKGRND_PICTURE_DISPLAY::ReadChunkV2);
  descriptor->AddChunkReader("BPD_CHK", 3, &BACKGRND_PICTURE_DISPLAY::ReadChunkV3);
}

// Both terms are taken as 64-bit signed values, so a position past the end gives a negative
// number, raised to 0, instead of wrapping to a huge count.
int64_t PictureBytesLeft(KCORE::IO_STREAM& stream) {
  return std::max<int64_t>(0, int64_t(stream.GetSize()) - stream.GetPos());
}

// alpha truncated and clamped to [0, 255].
uint8_t PictureDisplayAlphaByte(float alpha) {
  // Written as a negated test so that a NaN also gives 0; converting a NaN or an out-of-range
  // float to a byte is undefined. In range, 127.5 becomes 127.
  if (!(alpha > 0.0f)) return 0;
  if (alpha >= 255.0f) return 255;
  return static_cast<uint8_t>(alpha);
}

}  // namespace

// If the bitmap cannot be created the display still exists, but GetBitmap answers null and the
// picture calls have no effect.
BACKGRND_PICTURE_DISPLAY::BACKGRND_PICTURE_DISPLAY(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : EXTRA_DISPLAY_ABC(descriptor, handle) {
  if (m_bitmap.CreateNewFromDescriptor(M3D::IHM_ELEMENT_BITMAP::GetClassDescriptor(), VYN_STRING(""))) {
    if (M3D::IHM_ELEMENT_BITMAP* bitmap = GetBitmap()) bitmap->SetPriority(1.0f);
  }
}

// The bitmap is hidden and unlisted while m_bitmap still refers to it; clearing the reference
// first would leave Unlist with nothing to name.
BACKGRND_PICTURE_DISPLAY::~BACKGRND_PICTURE_DISPLAY() {
  COM_HANDLE* handle = m_bitmap.GetHandle();
  if (handle != nullptr && COM_HANDLE::IsHandleAddress(handle)) {
    // A bitmap that is not in memory is neither shown nor listed.
    if (auto* bitmap = KCOM::OfClass<M3D::IHM_ELEMENT_BITMAP>(handle->GetInstance())) {
      bitmap->Hide();
      Unlist();
    }
  }
  m_bitmap.Clear();
}

KCOM::COMMUNICATOR_DESCRIPTOR* BACKGRND_PICTURE_DISPLAY::GetClassDescriptor() { return &s_pictureDisplayDescriptor; }

// Gives null for an empty reference, for a handle that is not a valid handle address and for an
// object of another class, so callers need a single test.
BACKGRND_PICTURE_DISPLAY* BACKGRND_PICTURE_DISPLAY::From(const COM_INSTANCE& reference) {
  COM_HANDLE* handle = reference.GetHandle();
  if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle)) return nullptr;
  return KCOM::OfClass<BACKGRND_PICTURE_DISPLAY>(handle->GetCommunicator(0));
}

// Looked up afresh on each call rather than kept as a pointer, since the bitmap can be out of
// memory. The result may be null and has to be tested.
M3D::IHM_ELEMENT_BITMAP* BACKGRND_PICTURE_DISPLAY::GetBitmap() const {
  COM_HANDLE* handle = m_bitmap.GetHandle();
  if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle)) return nullptr;
  return KCOM::OfClass<M3D::IHM_ELEMENT_BITMAP>(handle->GetCommunicator(0));
}

// The display holds a single reference of its own to restore, the bitmap; the argument is not
// used.
void BACKGRND_PICTURE_DISPLAY::InstanciateReferences(int32_t) { m_bitmap.InstanciateFromPackedID(); }

void BACKGRND_PICTURE_DISPLAY::ReleaseReferences() {
  // A bitmap left listed would stay with the display manager for good.
  if (GetBitmap() != nullptr) Unlist();
  // Comes after Unlist, which needs the reference that this drops.
  m_bitmap.Clear();
}

// ---------------------------------------------------------------- listing

void BACKGRND_PICTURE_DISPLAY::List() { ListElement(m_bitmap); }

void BACKGRND_PICTURE_DISPLAY::Unlist() { UnlistElement(m_bitmap); }

// Changes the alpha only: the other three components stay at 255, so the material keeps its own
// colours.
void BACKGRND_PICTURE_DISPLAY::SetAlpha(float alpha) {
  if (M3D::IHM_ELEMENT_BITMAP* bitmap = GetBitmap()) bitmap->SetColor(COLOR(PictureDisplayAlphaByte(alpha), 255, 255, 255));
}

// ---------------------------------------------------------------- fades

void BACKGRND_PICTURE_DISPLAY::Show() {
  // Done whatever the state, so calling Show on a picture already shown or fading in lists it
  // again but does not restart its fade.
  List();
  if (M3D::IHM_ELEMENT_BITMAP* bitmap = GetBitmap()) bitmap->Show();
  if (m_state == STATE_HIDDEN) {
    m_fadeTimer = 0.0f;
    m_state = STATE_FADING_IN;
  } else if (m_state == STATE_FADING_OUT) {
    // Converts the fade-out timer to the fade-in timer of equal alpha. With a fade-in of 200, a
    // fade-out of 400 and a timer of 100, alpha stands at 300/400, or 75%; the new timer is 300 *
    // 200 / 400 = 150, again 75% of 200.
    float timer = m_fadeOut > 0.0f ? (m_fadeOut - m_fadeTimer) * m_fadeIn / m_fadeOut : 0.0f;
    // std::clamp needs its upper bound to be no less than the lower one, so a negative fade-in
    // time is raised to 0 before it serves as the bound.
    m_fadeTimer = std::clamp(timer, 0.0f, std::max(m_fadeIn, 0.0f));
    m_state = STATE_FADING_IN;
  }
}

// Advances the current fade by dtMs milliseconds. The joypad, mouse and keyboard are ignored.
bool BACKGRND_PICTURE_DISPLAY::Update(float dtMs, JOYPAD_STATE*, MOUSE_STATE*, KEYBOARD_STATE*) {
  switch (m_state) {
    case STATE_FADING_IN:
      if (m_fadeIn > 0.0f) {
        m_fadeTimer += dtMs;
        // Linear in time: 250 of 500 ms gives 127.5, stored as 127. A last step that overshoots
        // the fade time is held at 255 by the byte conversion.
        SetAlpha(m_fadeTimer * 255.0f / m_fadeIn);
        if (m_fadeTimer >= m_fadeIn) {
          // -1 marks that no fade is running.
          m_fadeTimer = -1.0f;
          m_state = STATE_SHOWN;
        }
        return true;
      }
      // Without a fade-in time the picture counts as shown at the first update, and its colour is
      // not touched.
      m_state = STATE_SHOWN;
      return true;
    case STATE_SHOWN: return true;
    case STATE_FADING_OUT:
      if (m_fadeOut > 0.0f) {
        m_fadeTimer += dtMs;
        // Falls linearly: 100 of 400 ms leaves 300 * 255 / 400 = 191.25, stored as 191. An
        // overshoot turns negative and becomes 0.
        SetAlpha((m_fadeOut - m_fadeTimer) * 255.0f / m_fadeOut);
        if (m_fadeTimer >= m_fadeOut) {
          // HideNow also unlists the bitmap, so the false answered here matches a picture that is
          // already gone.
          HideNow();
          return false;
        }
        return true;
      }
      return false;
    default: return false;
  }
}

// Acts only on a picture that is shown or fading in; a second call during the fade-out does not
// start it over.
void BACKGRND_PICTURE_DISPLAY::Hide() {
  if (m_state == STATE_SHOWN) {
    if (m_fadeOut <= 0.0f) {
      HideNow();
      return;
    }
    m_fadeTimer = 0.0f;
    m_state = STATE_FADING_OUT;
  } else if (m_state == STATE_FADING_IN) {
    // Tested before the conversion below, which relies on a positive fade-out time for its clamp.
    if (m_fadeOut <= 0.0f) {
      HideNow();
      return;
    }
    // A fade-in of no length has reached full alpha.
    const float timer = m_fadeIn > 0.0f ? (m_fadeIn - m_fadeTimer) * m_fadeOut / m_fadeIn : 0.0f;
    // The mirror of the conversion in Show. With a fade-in of 200, a timer of 50 and a fade-out of
    // 400, alpha stands at 25%; the timer becomes 150 * 400 / 200 = 300, which leaves 100/400,
    // again 25%.
    m_fadeTimer = std::clamp(timer, 0.0f, m_fadeOut);
    m_state = STATE_FADING_OUT;
  }
}

// Sets the state before looking for the bitmap, so the display ends up hidden even when the bitmap
// is not in memory.
void BACKGRND_PICTURE_DISPLAY::HideNow() {
  m_fadeTimer = -1.0f;
  m_state = STATE_HIDDEN;
  if (M3D::IHM_ELEMENT_BITMAP* bitmap = GetBitmap()) bitmap->Hide();
  Unlist();
}

// ---------------------------------------------------------------- picture

void BACKGRND_PICTURE_DISPLAY::Move(float dx, float dy) {
  // Opposite edges shift by the same amount, so the size is kept. SetEdges takes left, right, top,
  // bottom, not corner points.
  if (M3D::IHM_ELEMENT_BITMAP* bitmap = GetBitmap())
    bitmap->SetEdges(bitmap->GetLeft() + dx, bitmap->GetRight() + dx, bitmap->GetTop() + dy,
                     bitmap->GetBottom() + dy);
}

// The clone gets its own bitmap from its constructor and starts hidden, whatever state this
// display is in. The texture rectangle and quad flags are not carried over.
COM_INSTANCE BACKGRND_PICTURE_DISPLAY::Clone() {
  COM_INSTANCE clone;
  if (!clone.CreateNewFromDescriptor(&s_pictureDisplayDescriptor, VYN_STRING(""))) return COM_INSTANCE();
  BACKGRND_PICTURE_DISPLAY* copy = From(clone);
  if (copy == nullptr) return COM_INSTANCE();
  copy->SetPicture(GetPicture());
  copy->SetRect(GetLeft(), GetRight(), GetTop(), GetBottom());
  copy->m_fadeIn = m_fadeIn;
  copy->m_fadeOut = m_fadeOut;
  return clone;
}

// Hands over the material, not the bitmap, which stays private to the display.
void BACKGRND_PICTURE_DISPLAY::AttachDisplays(KCOM::COMMUNICATOR_CONTAINER* owner) {
  if (owner == nullptr) return;
  const COM_INSTANCE picture = GetPicture();
  COM_HANDLE* handle = picture.GetHandle();
  if (handle != nullptr && COM_HANDLE::IsHandleAddress(handle)) owner->AddChild(handle, false);
}

void BACKGRND_PICTURE_DISPLAY::SetRect(float left, float right, float top, float bottom) {
  if (M3D::IHM_ELEMENT_BITMAP* bitmap = GetBitmap()) bitmap->SetEdges(left, right, top, bottom);
}

// 0 also stands for a missing bitmap, so it cannot be told from a real edge at 0; the other three
// getters work alike.
float BACKGRND_PICTURE_DISPLAY::GetLeft() const {
  M3D::IHM_ELEMENT_BITMAP* bitmap = GetBitmap();
  return bitmap != nullptr ? bitmap->GetLeft() : 0.0f;
}

float BACKGRND_PICTURE_DISPLAY::GetRight() const {
  M3D::IHM_ELEMENT_BITMAP* bitmap = GetBitmap();
  return bitmap != nullptr ? bitmap->GetRight() : 0.0f;
}

float BACKGRND_PICTURE_DISPLAY::GetTop() const {
  M3D::IHM_ELEMENT_BITMAP* bitmap = GetBitmap();
  return bitmap != nullptr ? bitmap->GetTop() : 0.0f;
}

float BACKGRND_PICTURE_DISPLAY::GetBottom() const {
  M3D::IHM_ELEMENT_BITMAP* bitmap = GetBitmap();
  return bitmap != nullptr ? bitmap->GetBottom() : 0.0f;
}

// A null material is passed on to the bitmap as it is.
void BACKGRND_PICTURE_DISPLAY::SetPicture(const COM_INSTANCE& material) {
  if (M3D::IHM_ELEMENT_BITMAP* bitmap = GetBitmap()) bitmap->SetMaterial(material);
}

COM_INSTANCE BACKGRND_PICTURE_DISPLAY::GetPicture() const {
  M3D::IHM_ELEMENT_BITMAP* bitmap = GetBitmap();
  return bitmap != nullptr ? bitmap->GetMaterialSlot() : COM_INSTANCE();
}

void BACKGRND_PICTURE_DISPLAY::SetPictureAndRect(const COM_INSTANCE& material, float left, float right, float top,
                                                 float bottom) {
  SetPicture(material);
  SetRect(left, right, top, bottom);
}

void BACKGRND_PICTURE_DISPLAY::SetTextureRect(float uLeft, float uRight, float vTop, float vBottom) {
  if (M3D::IHM_ELEMENT_BITMAP* bitmap = GetBitmap()) bitmap->SetTextureRect(uLeft, uRight, vTop, vBottom);
}

// Flag 0x4 is the quad's OWNS_GEOMETRY bit, which HasQuadFlag4 reads back.
void BACKGRND_PICTURE_DISPLAY::SetQuadFlag4(bool on) {
  if (M3D::IHM_ELEMENT_BITMAP* bitmap = GetBitmap()) bitmap->SetOwnsGeometry(on);
}

// Flag 0x8 is the quad's OWNS_MATERIAL bit, which HasQuadFlag8 reads back.
void BACKGRND_PICTURE_DISPLAY::SetQuadFlag8(bool on) {
  if (M3D::IHM_ELEMENT_BITMAP* bitmap = GetBitmap()) bitmap->SetOwnsMaterial(on);
}

// Answers false both when the bit is clear and when there is no bitmap or quad to ask.
bool BACKGRND_PICTURE_DISPLAY::HasQuadFlag4() const {
  M3D::IHM_ELEMENT_BITMAP* bitmap = GetBitmap();
  M3D::IHM_ELEMENT_QUAD* quad = bitmap != nullptr ? bitmap->GetQuad() : nullptr;
  return quad != nullptr && (quad->GetPolyFlags() & M3D::IHM_ELEMENT_POLY_ABC::OWNS_GEOMETRY) != 0;
}

bool BACKGRND_PICTURE_DISPLAY::HasQuadFlag8() const {
  M3D::IHM_ELEMENT_BITMAP* bitmap = GetBitmap();
  M3D::IHM_ELEMENT_QUAD* quad = bitmap != nullptr ? bitmap->GetQuad() : nullptr;
  return quad != nullptr && (quad->GetPolyFlags() & M3D::IHM_ELEMENT_POLY_ABC::OWNS_MATERIAL) != 0;
}

// ---------------------------------------------------------------- chunks

void BACKGRND_PICTURE_DISPLAY::ReadChunkV1(KCORE::IO_STREAM* stream, void* instance) {
  auto* self = static_cast<BACKGRND_PICTURE_DISPLAY*>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (stream != nullptr && self != nullptr) self->ReadChunk(*stream, 1);
}

void BACKGRND_PICTURE_DISPLAY::ReadChunkV2(KCORE::IO_STREAM* stream, void* instance) {
  auto* self = static_cast<BACKGRND_PICTURE_DISPLAY*>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (stream != nullptr && self != nullptr) self->ReadChunk(*stream, 2);
}

void BACKGRND_PICTURE_DISPLAY::ReadChunkV3(KCORE::IO_STREAM* stream, void* instance) {
  auto* self = static_cast<BACKGRND_PICTURE_DISPLAY*>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (stream != nullptr && self != nullptr) self->ReadChunk(*stream, 3);
}

// Each version starts with four floats, 16 bytes. Version 1 adds a class id and an object id, 24
// in all, checked at once. Versions 2 and 3 add a flag byte, 17 so far, and check the rest once
// the flag tells what follows.
void BACKGRND_PICTURE_DISPLAY::ReadChunk(KCORE::IO_STREAM& stream, int32_t version) {
  // The rectangle and the form of the picture.
  if (PictureBytesLeft(stream) < (version == 1 ? 24 : 17)) {
    LogWarning("BACKGRND_PICTURE_DISPLAY %d : \"BPD_CHK\" version %d chunk cut short; nothing changes", LogId(),
               version);
    return;
  }
  float left = 0.0f, right = 0.0f, top = 0.0f, bottom = 0.0f;
  stream.GetFloat(left);
  stream.GetFloat(right);
  stream.GetFloat(top);
  stream.GetFloat(bottom);
  bool embedded = false;
  // Version 1 has no flag byte, so its picture is always named by id.
  if (version >= 2) {
    char flag = 0;
    stream.GetChar(flag);
    embedded = flag == 1;
  }
  if (embedded) {
    COM_INSTANCE picture;
    // The rectangle has been read but not applied at this point, so a failure leaves both the
    // picture and the rectangle as they were.
    if (!picture.ReadEmbedded(stream, M3D::MATERIAL_ABC::CLASS_ID)) {
      LogWarning("BACKGRND_PICTURE_DISPLAY %d : \"BPD_CHK\" version %d embedded picture cannot be read; the chunk "
                 "stops there",
                 LogId(), version);
      return;
    }
    SetPicture(picture);
  } else {
    // Version 3 holds two pairs of ids, 16 bytes; the others hold one, 8 bytes.
    if (PictureBytesLeft(stream) < (version == 3 ? 16 : 8)) {
      LogWarning("BACKGRND_PICTURE_DISPLAY %d : \"BPD_CHK\" version %d chunk cut short before its picture; nothing "
                 "changes",
                 LogId(), version);
      return;
    }
    int32_t classId = 0, objectId = 0;
    stream.GetInt(classId);
    stream.GetInt(objectId);
    // Another class keeps the old picture, yet reading goes on and the new rectangle is still
    // applied.
    if (PictureDisplayTakesClass(classId)) {
      COM_INSTANCE picture;
      picture.SetFromID(classId, objectId);
      SetPicture(picture);
    } else {
      LogWarning("BACKGRND_PICTURE_DISPLAY %d : \"BPD_CHK\" version %d names object %d of class %d as its picture, "
                 "which is no material; the picture stays as it was",
                 LogId(), version, objectId, classId);
    }
    if (version == 3) {
      int32_t otherClass = 0, otherObject = 0;
      stream.GetInt(otherClass);
      stream.GetInt(otherObject);
      // Made known to the object model, not otherwise used.
      if (otherClass != 0 && otherObject != 0) COM_SERVICE::GetHandle(otherClass, otherObject);
    }
  }
  // Applied last, so that the early returns above leave the old rectangle in place.
  SetRect(left, right, top, bottom);
}

// ---------------------------------------------------------------- image

void BACKGRND_PICTURE_DISPLAY::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<BACKGRND_PICTURE_DISPLAY>;
  // The base adds its fields first; they fill the 20 bytes in front of BITMAP_OFFSET.
  EXTRA_DISPLAY_ABC::BuildImageLayout(layout);
  layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<BACKGRND_PICTURE_DISPLAY, &BACKGRND_PICTURE_DISPLAY::m_bitmap>(
      BITMAP_OFFSET));
  layout.AddField(FIELDS::Value<&BACKGRND_PICTURE_DISPLAY::m_state>(STATE_OFFSET));
  layout.AddField(FIELDS::Value<&BACKGRND_PICTURE_DISPLAY::m_fadeTimer>(TIMER_OFFSET));
  layout.AddField(FIELDS::Value<&BACKGRND_PICTURE_DISPLAY::m_fadeIn>(FADE_IN_OFFSET));
  layout.AddField(FIELDS::Value<&BACKGRND_PICTURE_DISPLAY::m_fadeOut>(FADE_OUT_OFFSET));
}

// The count comes from the table itself, so a new entry needs no change here. The table is static
// and the caller must not free it.
const KSERV::SCRIPT_METHOD_SIGNATURE* BACKGRND_PICTURE_DISPLAY::GetMethodSignatures(int32_t& count) {
  count = static_cast<int32_t>(sizeof(PICTURE_DISPLAY_METHODS) / sizeof(PICTURE_DISPLAY_METHODS[0]));
  return PICTURE_DISPLAY_METHODS;
}

}  // namespace VYN::SINT
