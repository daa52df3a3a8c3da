/*
 * Implements a dialogue event that fires after a delay and draws the remaining time as a shrinking
 * bar. Activate builds the frame, bar and icon from the game configuration's materials and puts
 * them on the display; each IsTriggered call then moves the bar's right edge before comparing the
 * elapsed time with the duration; Deactivate takes the elements down again. The bar duration links
 * these steps: it stays 0 until a bar is completely built, and UpdateBar does nothing while it is
 * 0. Firing depends only on the active flag and the times, so a timer without a bar still ends its
 * state.
 */
#include "GameLayer/Sources/Automat/DialogAutomatEventEndTimer.h"

#include <algorithm>
#include <new>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Interface2D3D/IhmPolygons.h"
#include "3DEngine/Sources/Interface2D3D/IhmRectangles.h"
#include "3DEngine/Sources/M3D/Moteur3D.h"
#include "3DEngine/Sources/SceneGraph/Material/ColorPerVertexMaterial.h"
#include "3DEngine/Sources/SceneGraph/Material/MaterialAbc.h"
#include "GameLayer/Sources/Automat/AutomatData.h"
#include "GameLayer/Sources/GameConfig/GameConfig.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Math/Color.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN::SINT {

namespace {

void InitEndTimerEventClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_endTimerEventDescriptor(VYN_STRING(""), DIALOG_AUTOMAT_EVENT_END_TIMER::CLASS_ID,
                                                        nullptr,
                                                        static_cast<int32_t>(sizeof(DIALOG_AUTOMAT_EVENT_END_TIMER)),
                                                        &InitEndTimerEventClass, VYN_STRING(""),
                                                        DIALOG_AUTOMAT_EVENT::GetClassDescriptor());

const KCORE::REGISTERED_IMAGE_LAYOUT s_endTimerEventImage(KCORE::IMAGE_FAMILY_CLASS,
                                                          DIALOG_AUTOMAT_EVENT_END_TIMER::CLASS_ID,
                                                          DIALOG_AUTOMAT_EVENT_END_TIMER::IMAGE_SIZE,
                                                          "DIALOG_AUTOMAT_EVENT_END_TIMER",
                                                          &DIALOG_AUTOMAT_EVENT_END_TIMER::BuildImageLayout);

// Shared by all timer events. It is read when an event activates and at each bar move, so setting
// it while a bar is on the display freezes that bar without removing it.
bool s_timerBarsHidden = false;

void InitEndTimerEventClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<DIALOG_AUTOMAT_EVENT_END_TIMER, &s_endTimerEventDescriptor>(
      descriptor);
  // The sequence lists the chunk versions to register; a version added to ReadChunk has to be
  // added here as well to be read.
  KCOM::CLASS_REGISTRATION::AddChunkReaders<DIALOG_AUTOMAT_EVENT_END_TIMER>(descriptor, "DAE_ENDT",
                                                                            std::integer_sequence<int32_t, 1, 2>());
}

// A new bitmap of the material over the rectangle, on the display.
COM_INSTANCE ShowTimerBitmap(const COM_INSTANCE& material, float left, float right, float top, float bottom) {
  COM_INSTANCE reference;
  if (!reference.CreateNewFromDescriptor(M3D::IHM_ELEMENT_BITMAP::GetClassDescriptor(), VYN_STRING("")))
    return COM_INSTANCE();
  if (auto* bitmap = KCOM::OfClass<M3D::IHM_ELEMENT_BITMAP>(reference.GetCommunicator(0))) {
    bitmap->SetMaterial(material);
    bitmap->SetEdges(left, right, top, bottom);
  }
  // The element joins the display only after its material and edges have been set.
  M3D::MOTEUR_3D::Instance()->AddToDisplay(reference, true);
  return reference;
}

// Off the display (when there is still one: an event that goes at shutdown
// makes none anew) and dropped.
void DropFromDisplay(COM_INSTANCE& element) {
  // Null elements are skipped, so callers can drop all three without knowing how far an activation
  // got.
  if (element.IsNull()) return;
  M3D::MOTEUR_3D* engine = M3D::MOTEUR_3D::GetInstancePointer();
  if (engine != nullptr && DISPLAY_MANAGER::GetInstancePointer() != nullptr) engine->RemoveFromDisplay(element);
  element.Clear();
}

}  // namespace

DIALOG_AUTOMAT_EVENT_END_TIMER::DIALOG_AUTOMAT_EVENT_END_TIMER(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : DIALOG_AUTOMAT_EVENT(descriptor, handle) {}

// Inside a destructor this call resolves to this class's own Deactivate, and it runs while the
// element references still exist.
DIALOG_AUTOMAT_EVENT_END_TIMER::~DIALOG_AUTOMAT_EVENT_END_TIMER() { Deactivate(); }

KCOM::COMMUNICATOR_DESCRIPTOR* DIALOG_AUTOMAT_EVENT_END_TIMER::GetClassDescriptor() {
  return &s_endTimerEventDescriptor;
}

DIALOG_AUTOMAT_EVENT_END_TIMER* DIALOG_AUTOMAT_EVENT_END_TIMER::From(const COM_INSTANCE& reference) {
  return KCOM::OfClass<DIALOG_AUTOMAT_EVENT_END_TIMER>(DIALOG_AUTOMAT_EVENT::From(reference));
}

void DIALOG_AUTOMAT_EVENT_END_TIMER::SetTimerBarsHidden(bool hidden) { s_timerBarsHidden = hidden; }

bool DIALOG_AUTOMAT_EVENT_END_TIMER::AreTimerBarsHidden() { return s_timerBarsHidden; }

void DIALOG_AUTOMAT_EVENT_END_TIMER::InstanciateReferences(int32_t value) {
  DIALOG_AUTOMAT_EVENT::InstanciateReferences(value);
  m_bar.InstanciateFromPackedID();
  m_icon.InstanciateFromPackedID();
  m_frame.InstanciateFromPackedID();
}

void DIALOG_AUTOMAT_EVENT_END_TIMER::ReleaseReferences() {
  // Reverse of InstanciateReferences: the own references go before the base's.
  m_bar.Clear();
  m_icon.Clear();
  m_frame.Clear();
  DIALOG_AUTOMAT_EVENT::ReleaseReferences();
}

// ---------------------------------------------------------------- run

void DIALOG_AUTOMAT_EVENT_END_TIMER::Activate(AUTOMAT_STATE*, const VYN_STRING&,
                                              KSERV::LOCALIZATION_CONTAINER*) {
  // Set before the early returns below, because IsTriggered answers false for an inactive event: a
  // timer with hidden bars or without a bar texture must still fire.
  SetActive(true);
  m_word = 0;
  // Marks that there is no bar to move yet. Each early return below leaves it at 0.
  m_barDuration = 0;
  if (s_timerBarsHidden) return;
  // The configuration's material E is the timer's frame, C and D its two
  // icons, the gauge texture its bar.
  GAME_CONFIG* config = GAME_CONFIG::Instance();
  // The elements of an earlier activation that was never deactivated go
  // first: one frame, bar and icon at most.
  DropFromDisplay(m_bar);
  DropFromDisplay(m_icon);
  DropFromDisplay(m_frame);

  m_frame = ShowTimerBitmap(config->GetMaterialE(), FRAME_LEFT, FRAME_RIGHT, FRAME_TOP, FRAME_BOTTOM);

  m_barLeft = BAR_LEFT;
  m_barRight = BAR_RIGHT;
  m_barTop = BAR_TOP;
  m_barBottom = BAR_BOTTOM;
  // Kept for UpdateBar, which scales the full width: 95 - 12 = 83 percent of the screen.
  m_barWidth = m_barRight - m_barLeft;
  m_barHeight = m_barBottom - m_barTop;
  const COM_INSTANCE texture = config->GetGaugeTexture();
  // The frame is already held in m_frame at this point, so Deactivate still finds it and takes it
  // down.
  if (texture.IsNull()) return;
  COM_INSTANCE material;
  if (!material.CreateNewFromDescriptor(M3D::COLOR_PER_VERTEX_MATERIAL::GetClassDescriptor(), VYN_STRING("")))
    return;
  if (auto* colours = KCOM::OfClass<M3D::COLOR_PER_VERTEX_MATERIAL>(material.GetCommunicator(0))) {
    colours->SetReference(M3D::COLOR_PER_VERTEX_MATERIAL::REF_FIRST, texture);
    colours->SetBlendMode(KCORE::COLOR_PER_VERTEX_SHADER::BLEND_ALPHA);
    colours->SetMaterialFlag(M3D::MATERIAL_ABC::FLAG_BLENDED, true);
    colours->Refresh();
  }
  COM_INSTANCE bar;
  if (!bar.CreateNewFromDescriptor(M3D::IHM_ELEMENT_QUAD::GetClassDescriptor(), VYN_STRING(""))) return;
  if (M3D::IHM_ELEMENT_QUAD* quad = M3D::IHM_ELEMENT_QUAD::From(bar)) {
    quad->SetMaterial(material);
    const COLOR grey(255, BAR_GREY, BAR_GREY, BAR_GREY);
    const COLOR corners[4] = {grey, grey, grey, grey};
    quad->SetVertexColors(corners);
    // Corner order is left top, right top, left bottom, right bottom. UpdateBar must pass the same
    // order, and GetBarRightNow relies on index 1 being a right corner.
    const float points[4][2] = {
        {m_barLeft, m_barTop}, {m_barRight, m_barTop}, {m_barLeft, m_barBottom}, {m_barRight, m_barBottom}};
    quad->SetPoints(points);
    quad->Show();
  }
  M3D::MOTEUR_3D::Instance()->AddToDisplay(bar, true);
  m_bar = bar;

  // Only bit 0 of the style counts: 1 and 3 choose material C, 0 and 2 material D.
  m_icon = ShowTimerBitmap((m_style & 1) != 0 ? config->GetMaterialC() : config->GetMaterialD(), ICON_LEFT,
                           ICON_RIGHT, ICON_TOP, ICON_BOTTOM);
  m_barShown = 1;
  // Set last, so the bar starts moving only when everything is in place. It is a copy: a
  // SetDuration during the delay changes when the event fires, but not the bar's scale until the
  // next activation.
  m_barDuration = static_cast<int32_t>(m_duration);
  SetActive(true);
}

void DIALOG_AUTOMAT_EVENT_END_TIMER::Deactivate() {
  // Makes a repeated call harmless, such as the destructor's after the automaton has already
  // deactivated the event.
  if (!IsActive()) return;
  DropFromDisplay(m_bar);
  DropFromDisplay(m_icon);
  DropFromDisplay(m_frame);
  m_barDuration = 0;
  SetActive(false);
}

bool DIALOG_AUTOMAT_EVENT_END_TIMER::IsTriggered(uint32_t movieTime) {
  if (!IsActive()) return false;
  // The automaton asks only once the movie time has reached the start time, so the difference is
  // the time waited: start 2000 and movie time 3500 give 1500, which does not yet fire a duration
  // of 5000.
  const uint32_t elapsed = movieTime - GetStartTime();
  UpdateBar(static_cast<int32_t>(elapsed));
  return elapsed >= m_duration;
}

void DIALOG_AUTOMAT_EVENT_END_TIMER::UpdateBar(int32_t elapsed) {
  // The zero test also protects the division below. Once the elapsed time is past the bar
  // duration, the bar stays where the last move left it.
  if (m_barDuration == 0 || s_timerBarsHidden || elapsed > m_barDuration) return;
  M3D::IHM_ELEMENT_QUAD* quad = M3D::IHM_ELEMENT_QUAD::From(m_bar);
  if (quad == nullptr) return;
  // Converted to float before dividing, as an integer division would give 0 until the very end.
  // The clamp keeps the right edge between the bar's two ends.
  const float share = std::clamp(static_cast<float>(elapsed) / static_cast<float>(m_barDuration), 0.0f, 1.0f);
  // With a bar duration of 4000 and 1000 elapsed, the share is 0.25 and the edge moves to 95 - 83
  // x 0.25 = 74.25; at 4000 it meets the left edge at 12.
  const float right = m_barRight - m_barWidth * share;
  const float points[4][2] = {{m_barLeft, m_barTop}, {right, m_barTop}, {m_barLeft, m_barBottom}, {right, m_barBottom}};
  quad->SetPoints(points);
}

float DIALOG_AUTOMAT_EVENT_END_TIMER::GetBarRightNow() const {
  M3D::IHM_ELEMENT_QUAD* quad = M3D::IHM_ELEMENT_QUAD::From(m_bar);
  // Read from the quad itself, not recomputed, so it gives the x that was last set on the top
  // right corner. Without a bar the answer is 0.
  return quad != nullptr ? quad->GetPointAddress(1)[0] : 0.0f;
}

// ---------------------------------------------------------------- chunks, image

void DIALOG_AUTOMAT_EVENT_END_TIMER::ReadChunk(KCORE::IO_STREAM& stream, int32_t version) {
  const AUTOMAT_CHUNK_PLACE place{"DIALOG_AUTOMAT_EVENT_END_TIMER", LogId(), "DAE_ENDT", version};
  // The full size for the version is checked before anything is assigned: 4 bytes for the duration
  // alone, 8 with the style. A short chunk therefore cannot leave a new duration beside an old
  // style.
  if (!HasAutomatBytes(stream, version == 1 ? 4 : 8, place)) return;
  uint32_t duration = 0;
  stream.GetUInt(duration);
  m_duration = duration;
  // Version 1 carries no style, so the member keeps the value it had, 0 on a new event.
  if (version >= 2) {
    int32_t style = 0;
    stream.GetInt(style);
    m_style = style;
  }
}

void DIALOG_AUTOMAT_EVENT_END_TIMER::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using SELF = DIALOG_AUTOMAT_EVENT_END_TIMER;
  using FIELDS = KCORE::IMAGE_FIELDS<SELF>;
  DIALOG_AUTOMAT_EVENT::BuildImageLayout(layout);
  layout.AddField(FIELDS::Value<&SELF::m_duration>(DURATION_OFFSET));
  layout.AddField(FIELDS::Value<&SELF::m_word>(WORD_OFFSET));
  layout.AddField(FIELDS::Value<&SELF::m_barShown>(BAR_SHOWN_OFFSET));
  // The three elements are stored as references rather than plain values; InstanciateReferences
  // later resolves them from their packed ids.
  layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<SELF, &SELF::m_bar>(BAR_OFFSET));
  layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<SELF, &SELF::m_icon>(ICON_OFFSET));
  layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<SELF, &SELF::m_frame>(FRAME_OFFSET));
  layout.AddField(FIELDS::Value<&SELF::m_barDuration>(BAR_DURATION_OFFSET));
  // Six consecutive floats from offset 80, in the order left, top, right, bottom, width, height.
  // They take 24 bytes, which puts the style at 104; another float here would have to move
  // STYLE_OFFSET too.
  layout.AddField(FIELDS::Value<&SELF::m_barLeft>(BAR_RECT_OFFSET));
  layout.AddField(FIELDS::Value<&SELF::m_barTop>(BAR_RECT_OFFSET + 4));
  layout.AddField(FIELDS::Value<&SELF::m_barRight>(BAR_RECT_OFFSET + 8));
  layout.AddField(FIELDS::Value<&SELF::m_barBottom>(BAR_RECT_OFFSET + 12));
  layout.AddField(FIELDS::Value<&SELF::m_barWidth>(BAR_RECT_OFFSET + 16));
  layout.AddField(FIELDS::Value<&SELF::m_barHeight>(BAR_RECT_OFFSET + 20));
  layout.AddField(FIELDS::Value<&SELF::m_style>(STYLE_OFFSET));
}

}  // namespace VYN::SINT
