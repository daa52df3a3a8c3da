/*
 * Lends a viewport a set of blur settings for a limited time and puts the earlier ones back
 * afterwards. Start saves the viewport's current values in a list shared by the running blur
 * effects and writes its own, Update counts frame time and calls Stop at the duration, and Stop
 * takes the newest matching record out of the list and writes it back. The settings come from the
 * setters, the stored image or a chunk, and reach the viewport only at Start, so a change made
 * while the effect runs waits for the next Start.
 */
#include "GameLayer/Sources/ScriptFx/ViewportBlurFx.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "GameLayer/Sources/ScriptManager/ScriptManager.h"
#include "GameLayer/Sources/Viewport/ScriptViewport.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::SINT {

namespace {

// Pass count 4, combined 1, strength 4, the two steps 1 each and four area floats 16: 27 bytes in
// all.
constexpr int64_t kViewportBlurChunkBytes = 4 + 1 + 4 + 1 + 1 + 16;

// The blur settings of a viewport as a blur effect found them.
struct BLUR_RECORD {
  // The engine viewport's reference word: script viewports that share an
  // engine viewport share its settings, and so its records.
  uint32_t viewport;
  // Holds only the low byte of the viewport's value, so a restore writes 0 to 255.
  int32_t passCount;
  bool combined;
  float strength;
  uint8_t horizontalStep;
  uint8_t verticalStep;
  float left, top, right, bottom;
  bool enabled;
};

// In push order; a stop takes the last record of its own viewport. Never
// freed, so that effects destroyed late at exit still find it.
std::vector<BLUR_RECORD>& BlurRecords() {
  static auto* records = new std::vector<BLUR_RECORD>();
  return *records;
}

uint32_t BlurRecordKey(const SCRIPT_VIEWPORT& viewport) { return viewport.GetViewportReference().GetWord(); }

// Declared ahead because the descriptor below takes its address, while its body needs the
// construct function, which in turn needs the descriptor.
void InitViewportBlurFxClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_viewportBlurFxDescriptor(VYN_STRING(""), VIEWPORT_BLUR_FX::CLASS_ID, nullptr,
                                                         static_cast<int32_t>(sizeof(VIEWPORT_BLUR_FX)),
                                                         &InitViewportBlurFxClass, VYN_STRING(""),
                                                         SCRIPT_FX_ABC::GetClassDescriptor());

const KCORE::REGISTERED_IMAGE_LAYOUT s_viewportBlurFxImage(KCORE::IMAGE_FAMILY_CLASS, VIEWPORT_BLUR_FX::CLASS_ID,
                                                           VIEWPORT_BLUR_FX::IMAGE_SIZE, "VIEWPORT_BLUR_FX",
                                                           &VIEWPORT_BLUR_FX::BuildImageLayout);

// Builds the object in memory supplied by the caller, which is why the matching destruct function
// runs the destructor and frees nothing.
int32_t ConstructViewportBlurFx(void* self, void*, void* arguments) {
  new (self) VIEWPORT_BLUR_FX(&s_viewportBlurFxDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

// The untyped pointer is taken as the COMMUNICATOR base first, so that the second cast can apply
// any offset between base and derived class.
int32_t DestructViewportBlurFx(void* self, void*, void*) {
  static_cast<VIEWPORT_BLUR_FX*>(static_cast<KCOM::COMMUNICATOR*>(self))->~VIEWPORT_BLUR_FX();
  return 0;
}

void InitViewportBlurFxClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructViewportBlurFx, &DestructViewportBlurFx);
  descriptor->AddChunkReader("VPBLRFX", 1, &VIEWPORT_BLUR_FX::ReadChunkV1);
}

}  // namespace

VIEWPORT_BLUR_FX::VIEWPORT_BLUR_FX(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : SCRIPT_FX_ABC(descriptor, handle) {}

VIEWPORT_BLUR_FX::~VIEWPORT_BLUR_FX() {
  // Only a viewport still loaded is put back: nothing is loaded again while
  // objects are being taken down.
  COM_HANDLE* viewport = m_viewport.GetHandle();
  // The tests run from left to right: the handle is asked whether it is loaded only after it has
  // passed the null and address tests.
  if (IsRunning() && viewport != nullptr && COM_HANDLE::IsHandleAddress(viewport) && viewport->IsLoaded())
    VIEWPORT_BLUR_FX::Stop();
}

KCOM::COMMUNICATOR_DESCRIPTOR* VIEWPORT_BLUR_FX::GetClassDescriptor() { return &s_viewportBlurFxDescriptor; }

VIEWPORT_BLUR_FX* VIEWPORT_BLUR_FX::From(const COM_INSTANCE& reference) {
  COM_HANDLE* handle = reference.GetHandle();
  if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle)) return nullptr;
  return KCOM::OfClass<VIEWPORT_BLUR_FX>(handle->GetCommunicator(0));
}

void VIEWPORT_BLUR_FX::InstanciateReferences(int32_t) { m_viewport.InstanciateFromPackedID(); }

// A count of 16 or more is dropped, not clamped: after 3, a call with 20 leaves 3.
void VIEWPORT_BLUR_FX::SetPassCount(uint8_t count) {
  if (count <= MAX_PASS_COUNT) m_passCount = count;
}

void VIEWPORT_BLUR_FX::SetStrength(float strength) {
  // NaN gives 0.
  m_strength = strength >= 0.0f ? std::min(strength, 1.0f) : 0.0f;
}

// The order here is left, right, top, bottom, as in the chunk; the viewport's SetBlurRegion takes
// left, top, right, bottom.
void VIEWPORT_BLUR_FX::SetArea(float left, float right, float top, float bottom) {
  m_left = left;
  m_right = right;
  m_top = top;
  m_bottom = bottom;
}

// Counts by engine viewport, so two script viewports that share one report the same number. Gives
// 0 when the reference leads to no script viewport.
int32_t VIEWPORT_BLUR_FX::GetRecordCount(const COM_INSTANCE& viewport) {
  const SCRIPT_VIEWPORT* scriptViewport = SCRIPT_VIEWPORT::From(viewport);
  if (scriptViewport == nullptr) return 0;
  const uint32_t key = BlurRecordKey(*scriptViewport);
  return static_cast<int32_t>(std::count_if(BlurRecords().begin(), BlurRecords().end(),
                                            [key](const BLUR_RECORD& record) { return record.viewport == key; }));
}

void VIEWPORT_BLUR_FX::Start() {
  // 1.
  SCRIPT_VIEWPORT* viewport = SCRIPT_VIEWPORT::From(m_viewport);
  // This return comes before the base's Start and before any record is pushed, so there is nothing
  // for a later Stop to undo.
  if (viewport == nullptr) {
    LogWarning("VIEWPORT_BLUR_FX %d : no script viewport to blur; it does not start", LogId());
    SetStopped(true);
    return;
  }
  // 2. and 3. A restart keeps the record of its first start.
  const bool restart = IsRunning();
  // The running state had to be read before this call; afterwards a first start would look like a
  // restart. Recording again on a restart would save the effect's own settings as the ones to
  // restore.
  SCRIPT_FX_ABC::Start();
  if (!restart) {
    BLUR_RECORD record{};
    record.viewport = BlurRecordKey(*viewport);
    // Only the low byte is kept: 0x102 is recorded as 2.
    record.passCount = viewport->GetBlurStep() & 0xFF;
    record.combined = viewport->GetBlurSinglePass() != 0;
    record.strength = viewport->GetBlurAlpha();
    record.horizontalStep = static_cast<uint8_t>(viewport->GetBlurHorizontalPasses());
    record.verticalStep = static_cast<uint8_t>(viewport->GetBlurVerticalPasses());
    record.left = viewport->GetBlurLeft();
    record.top = viewport->GetBlurTop();
    record.right = viewport->GetBlurRight();
    record.bottom = viewport->GetBlurBottom();
    // The switch is saved with the settings, so a viewport whose blur was off goes back to off.
    record.enabled = viewport->GetSwitch(SCRIPT_VIEWPORT::SWITCH_BLUR);
    BlurRecords().push_back(record);
  }
  // 4.
  viewport->SetBlurStep(m_passCount & 0xFF);
  viewport->SetBlurSinglePass(m_combined ? 1 : 0);
  viewport->SetBlurAlpha(m_strength);
  viewport->SetBlurHorizontalPasses(m_horizontalStep);
  viewport->SetBlurVerticalPasses(m_verticalStep);
  viewport->SetBlurRegion(m_left, m_top, m_right, m_bottom);
  viewport->SetSwitch(SCRIPT_VIEWPORT::SWITCH_BLUR, true);
  // 5.
  m_elapsed = 0.0f;
}

// The step is added before the test and equality stops: with a duration of 80 and steps of 40, the
// second update ends the effect. A duration of 0 ends it at the first update.
void VIEWPORT_BLUR_FX::Update() {
  m_elapsed += GetGameTimeStepMs();
  if (static_cast<float>(m_duration) <= m_elapsed) Stop();
}

// The running state is read before the base's Stop can change it. An effect that is not running
// skips the restore, since its viewport's last record would belong to another effect, but still
// goes through the base's Stop.
void VIEWPORT_BLUR_FX::Stop() {
  const bool running = IsRunning();
  SCRIPT_VIEWPORT* viewport = running ? SCRIPT_VIEWPORT::From(m_viewport) : nullptr;
  if (viewport != nullptr) {
    std::vector<BLUR_RECORD>& records = BlurRecords();
    const uint32_t key = BlurRecordKey(*viewport);
    // Walks from the newest record to the oldest, so the first match is the latest one pushed for
    // this viewport.
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
      if (it->viewport != key) continue;
      // Copied because the erase destroys the element that the iterator refers to.
      const BLUR_RECORD record = *it;
      // A reverse iterator's base lies one element past the one it names, hence the step on: in a
      // list A, B, C with the iterator at C, base is the end and the next one's base is C.
      records.erase(std::next(it).base());
      viewport->SetBlurStep(record.passCount);
      viewport->SetBlurSinglePass(record.combined ? 1 : 0);
      viewport->SetBlurAlpha(record.strength);
      viewport->SetBlurHorizontalPasses(record.horizontalStep);
      viewport->SetBlurVerticalPasses(record.verticalStep);
      viewport->SetBlurRegion(record.left, record.top, record.right, record.bottom);
      viewport->SetSwitch(SCRIPT_VIEWPORT::SWITCH_BLUR, record.enabled);
      // One stop consumes one record, and the erase has invalidated the iterator, so the loop must
      // not continue.
      break;
    }
  }
  SCRIPT_FX_ABC::Stop();
}

// ---------------------------------------------------------------- data

void VIEWPORT_BLUR_FX::ReadChunkV1(KCORE::IO_STREAM* stream, void* instance) {
  auto* self = static_cast<VIEWPORT_BLUR_FX*>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (stream == nullptr || self == nullptr) return;
  // The remaining length is checked once for the whole chunk, in signed 64-bit arithmetic, so a
  // position beyond the size gives a negative remainder and is refused too.
  if (static_cast<int64_t>(stream->GetSize()) - stream->GetPos() < kViewportBlurChunkBytes) {
    LogWarning("VIEWPORT_BLUR_FX %d : \"VPBLRFX\" chunk cut short; nothing changes", self->LogId());
    return;
  }
  int32_t passCount = 0;
  char combined = 0;
  float strength = 0.0f;
  char horizontalStep = 0;
  char verticalStep = 0;
  float area[4] = {};
  // The order of these reads is the chunk's format and must not change within version 1.
  stream->GetInt(passCount);
  stream->GetChar(combined);
  stream->GetFloat(strength);
  stream->GetChar(horizontalStep);
  stream->GetChar(verticalStep);
  for (float& edge : area) stream->GetFloat(edge);
  // The values go straight into the fields, without the limit of SetPassCount or the clamp of
  // SetStrength.
  self->m_passCount = passCount;
  self->m_combined = combined != 0;
  self->m_strength = strength;
  self->m_horizontalStep = static_cast<uint8_t>(horizontalStep);
  self->m_verticalStep = static_cast<uint8_t>(verticalStep);
  self->SetArea(area[0], area[1], area[2], area[3]);
}

void VIEWPORT_BLUR_FX::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<VIEWPORT_BLUR_FX>;
  SCRIPT_FX_ABC::BuildImageLayout(layout);
  // The image holds a packed id here, which InstanciateReferences later turns into a usable
  // reference.
  layout.AddField(
      KCOM::DATA_BANK_IMAGE::ReferenceField<VIEWPORT_BLUR_FX, &VIEWPORT_BLUR_FX::m_viewport>(VIEWPORT_OFFSET));
  layout.AddField(FIELDS::Value<&VIEWPORT_BLUR_FX::m_passCount>(PASS_COUNT_OFFSET));
  layout.AddField(FIELDS::Bool<&VIEWPORT_BLUR_FX::m_combined>(COMBINED_OFFSET));
  layout.AddField(FIELDS::Value<&VIEWPORT_BLUR_FX::m_strength>(STRENGTH_OFFSET));
  layout.AddField(FIELDS::Value<&VIEWPORT_BLUR_FX::m_horizontalStep>(HORIZONTAL_STEP_OFFSET));
  layout.AddField(FIELDS::Value<&VIEWPORT_BLUR_FX::m_verticalStep>(VERTICAL_STEP_OFFSET));
  // The four edges follow each other at 52, 56, 60 and 64, in the order left, right, top, bottom;
  // the last one ends at 68, the image size.
  layout.AddField(FIELDS::Value<&VIEWPORT_BLUR_FX::m_left>(AREA_OFFSET));
  layout.AddField(FIELDS::Value<&VIEWPORT_BLUR_FX::m_right>(AREA_OFFSET + 4));
  layout.AddField(FIELDS::Value<&VIEWPORT_BLUR_FX::m_top>(AREA_OFFSET + 8));
  layout.AddField(FIELDS::Value<&VIEWPORT_BLUR_FX::m_bottom>(AREA_OFFSET + 12));
}

}  // namespace VYN::SINT
