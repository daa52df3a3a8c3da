/*
 * Shows two grey boxes behind the stick prompts and fades them in and out over the effect's
 * duration. Start makes the boxes if they are missing, sets the time to 0 and puts them on the
 * display; each Update turns the time into an alpha, redraws both boxes and advances the time;
 * Stop takes them off again. The two references outlive Stop, so a restart uses the same boxes
 * until ReleaseReferences drops them.
 */
#include "GameLayer/Sources/ScriptFx/StickInputBackgrndFx.h"

#include <algorithm>
#include <new>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Interface2D3D/IhmRectangles.h"
#include "GameLayer/Sources/GameConfig/GameConfig.h"
#include "GameLayer/Sources/ScriptManager/ScriptManager.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"

namespace VYN::SINT {

namespace {

void InitStickInputBackgrndFxClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_stickInputBackgrndFxDescriptor(VYN_STRING(""), STICK_INPUT_BACKGRND_FX::CLASS_ID,
                                                               nullptr,
                                                               static_cast<int32_t>(sizeof(STICK_INPUT_BACKGRND_FX)),
                                                               &InitStickInputBackgrndFxClass, VYN_STRING(""),
                                                               SCRIPT_FX_ABC::GetClassDescriptor());

const KCORE::REGISTERED_IMAGE_LAYOUT s_stickInputBackgrndFxImage(KCORE::IMAGE_FAMILY_CLASS,
                                                                 STICK_INPUT_BACKGRND_FX::CLASS_ID,
                                                                 STICK_INPUT_BACKGRND_FX::IMAGE_SIZE,
                                                                 "STICK_INPUT_BACKGRND_FX",
                                                                 &STICK_INPUT_BACKGRND_FX::BuildImageLayout);

// Builds the object in memory the caller provides; the third argument carries the handle that the
// new communicator belongs to.
int32_t ConstructStickInputBackgrndFx(void* self, void*, void* arguments) {
  new (self) STICK_INPUT_BACKGRND_FX(&s_stickInputBackgrndFxDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructStickInputBackgrndFx(void* self, void*, void*) {
  static_cast<STICK_INPUT_BACKGRND_FX*>(static_cast<KCOM::COMMUNICATOR*>(self))->~STICK_INPUT_BACKGRND_FX();
  return 0;
}

// Gives the class a construct function that really makes an object, unlike the abstract base's.
void InitStickInputBackgrndFxClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructStickInputBackgrndFx, &DestructStickInputBackgrndFx);
}

// Indexed like the boxes: entry 0 belongs to m_firstBox, entry 1 to m_secondBox.
constexpr int32_t kBackgroundSlots[2] = {-1, -2};

M3D::IHM_ELEMENT_BITMAP* BackgroundBoxOf(const COM_INSTANCE& reference) {
  COM_HANDLE* handle = reference.GetHandle();
  if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle)) return nullptr;
  return KCOM::OfClass<M3D::IHM_ELEMENT_BITMAP>(handle->GetCommunicator(0));
}

}  // namespace

STICK_INPUT_BACKGRND_FX::STICK_INPUT_BACKGRND_FX(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : SCRIPT_FX_ABC(descriptor, handle) {}

// Inside a destructor the virtual Stop resolves to this class's version. It runs while the
// references are still held, since it needs them to take the boxes off the display.
STICK_INPUT_BACKGRND_FX::~STICK_INPUT_BACKGRND_FX() {
  Stop();
  ReleaseReferences();
}

KCOM::COMMUNICATOR_DESCRIPTOR* STICK_INPUT_BACKGRND_FX::GetClassDescriptor() {
  return &s_stickInputBackgrndFxDescriptor;
}

STICK_INPUT_BACKGRND_FX* STICK_INPUT_BACKGRND_FX::From(const COM_INSTANCE& reference) {
  COM_HANDLE* handle = reference.GetHandle();
  if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle)) return nullptr;
  return KCOM::OfClass<STICK_INPUT_BACKGRND_FX>(handle->GetCommunicator(0));
}

M3D::IHM_ELEMENT_BITMAP* STICK_INPUT_BACKGRND_FX::GetBox(int32_t index) const {
  // GetBoxReference answers with the second box for every index but 0, so other indices are turned
  // away here.
  if (index != 0 && index != 1) return nullptr;
  return BackgroundBoxOf(GetBoxReference(index));
}

// The boxes leave the display before their references are cleared, because the removal needs them.
// Without a display manager only the references go. The next Start finds them null and makes new
// boxes.
void STICK_INPUT_BACKGRND_FX::ReleaseReferences() {
  if (DISPLAY_MANAGER* manager = DISPLAY_MANAGER::GetInstancePointer()) {
    for (COM_INSTANCE* box : {&m_firstBox, &m_secondBox})
      if (!box->IsNull()) manager->RemoveDisplayable(*box);
  }
  m_firstBox.Clear();
  m_secondBox.Clear();
}

void STICK_INPUT_BACKGRND_FX::Start() {
  SCRIPT_FX_ABC::Start();
  GAME_CONFIG* config = GAME_CONFIG::GetInstancePointer();
  for (int32_t index = 0; index < 2; ++index) {
    COM_INSTANCE& reference = index == 0 ? m_firstBox : m_secondBox;
    // A box from an earlier Start is kept with its material; Update renews its rectangle and
    // alpha. If making one box fails, the other is still tried.
    if (!reference.IsNull()) continue;
    if (!reference.CreateNewFromDescriptor(M3D::IHM_ELEMENT_BITMAP::GetClassDescriptor(), VYN_STRING(""))) continue;
    M3D::IHM_ELEMENT_BITMAP* box = BackgroundBoxOf(reference);
    if (box == nullptr) continue;
    if (config != nullptr) {
      box->SetMaterial(config->GetDirectionArrowBase());
      float left = 0.0f, right = 0.0f, top = 0.0f, bottom = 0.0f;
      config->GetStickFeedbackRect(kBackgroundSlots[index], left, right, top, bottom);
      box->SetEdges(left, right, top, bottom);
    }
    // Alpha 0 keeps a new box unseen until the first Update.
    box->SetColor(COLOR(0, 127, 127, 127));
  }
  m_time = 0.0f;
  // A missing configuration counts as feedback switched on.
  if (config == nullptr || config->GetInputFeedbackFlag()) {
    DISPLAY_MANAGER* manager = DISPLAY_MANAGER::GetInstance();
    for (COM_INSTANCE* box : {&m_firstBox, &m_secondBox}) {
      if (box->IsNull()) continue;
      // Removed first so that a restart while the box is shown does not add it a second time.
      manager->RemoveDisplayable(*box);
      manager->AddDisplayable(*box, true);
    }
  }
}

void STICK_INPUT_BACKGRND_FX::Stop() {
  SCRIPT_FX_ABC::Stop();
  if (DISPLAY_MANAGER* manager = DISPLAY_MANAGER::GetInstancePointer()) {
    for (COM_INSTANCE* box : {&m_firstBox, &m_secondBox})
      if (!box->IsNull()) manager->RemoveDisplayable(*box);
  }
  // A negative time marks the effect as stopped; Update tests for it.
  m_time = -1.0f;
}

void STICK_INPUT_BACKGRND_FX::Update() {
  // Without a duration there is nothing to show (the fade would divide by
  // zero).
  if (m_time < 0.0f || static_cast<float>(m_duration) < m_time || m_duration <= 0) {
    Stop();
  } else {
    RefreshBoxes(ComputeAlpha(m_duration, m_time));
  }
  // The step is added after drawing, so the first frame shows the alpha for time 0.
  m_time += GetGameTimeStepMs();
}

// Two examples: duration 300 at time 75 gives u = 25 and 127.5, returned as 127; duration 1000 at
// time 900 gives 100 x 1.275 = 127.5, again 127. Above 400 ms the two 200 ms ramps cannot overlap.
int32_t STICK_INPUT_BACKGRND_FX::ComputeAlpha(int32_t duration, float time) {
  if (duration <= 0) return 0;
  const float d = static_cast<float>(duration);
  float alpha = 0.0f;
  if (duration <= 400) {
    const float u = std::clamp(time * 100.0f / d, 0.0f, 100.0f);
    // The falling side starts at 255.5 for u = 50, which the cap below brings to 255.
    alpha = u < 50.0f ? u * 255.0f / 50.0f : (2.0f - u / 50.0f) * 255.5f;
  } else if (time < 200.0f) {
    alpha = 255.0f * time / 200.0f;
  } else if (time > d - 200.0f) {
    // 1.275 is 255 / 200, so the fall starts at full alpha and reaches 0 at the end of the
    // duration.
    alpha = (d - time) * 1.275f;
  } else {
    alpha = 255.0f;
  }
  if (!(alpha > 0.0f)) return 0;
  if (alpha >= 255.0f) return 255;
  return static_cast<int32_t>(alpha);
}

void STICK_INPUT_BACKGRND_FX::RefreshBoxes(int32_t alpha) {
  GAME_CONFIG* config = GAME_CONFIG::GetInstancePointer();
  for (int32_t index = 0; index < 2; ++index) {
    M3D::IHM_ELEMENT_BITMAP* box = GetBox(index);
    if (box == nullptr) continue;
    if (config != nullptr) {
      // Starts from the current edges, so a side that the configuration does not write stays where
      // it is.
      float left = box->GetLeft(), right = box->GetRight(), top = box->GetTop(), bottom = box->GetBottom();
      config->GetStickFeedbackRect(kBackgroundSlots[index], left, right, top, bottom);
      box->SetEdges(left, right, top, bottom);
    }
    box->SetColor(COLOR(static_cast<uint8_t>(alpha), 127, 127, 127));
  }
}

void STICK_INPUT_BACKGRND_FX::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<STICK_INPUT_BACKGRND_FX>;
  // The base's fields come first; of this class only the time is added, as the boxes are made by
  // Start.
  SCRIPT_FX_ABC::BuildImageLayout(layout);
  layout.AddField(FIELDS::Value<&STICK_INPUT_BACKGRND_FX::m_time>(TIME_OFFSET));
}

}  // namespace VYN::SINT
