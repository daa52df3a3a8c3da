/*
 * Attaches a filter object to an engine viewport for a limited time. Start appends the filter's
 * reference to the viewport behind the script viewport, Update adds up frame time and calls Stop
 * once the duration is exceeded, and Stop removes the same reference again. Start and Stop each
 * look the viewport up afresh, so both references must stay unchanged between them. The filter can
 * come from the setter, the stored image or a chunk, the viewport only from the first two.
 */
#include "GameLayer/Sources/ScriptFx/ViewportFilterFx.h"

#include <new>

#include "3DEngine/Sources/Display/Viewport.h"
#include "GameLayer/Sources/ScriptManager/ScriptManager.h"
#include "GameLayer/Sources/Viewport/ScriptViewport.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::SINT {

namespace {

void InitViewportFilterFxClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_viewportFilterFxDescriptor(VYN_STRING(""), VIEWPORT_FILTER_FX::CLASS_ID, nullptr,
                                                           static_cast<int32_t>(sizeof(VIEWPORT_FILTER_FX)),
                                                           &InitViewportFilterFxClass, VYN_STRING(""),
                                                           SCRIPT_FX_ABC::GetClassDescriptor());

const KCORE::REGISTERED_IMAGE_LAYOUT s_viewportFilterFxImage(KCORE::IMAGE_FAMILY_CLASS, VIEWPORT_FILTER_FX::CLASS_ID,
                                                             VIEWPORT_FILTER_FX::IMAGE_SIZE, "VIEWPORT_FILTER_FX",
                                                             &VIEWPORT_FILTER_FX::BuildImageLayout);

// The caller owns the memory: the object is built in place here, and the destruct function below
// ends it without freeing anything.
int32_t ConstructViewportFilterFx(void* self, void*, void* arguments) {
  new (self) VIEWPORT_FILTER_FX(&s_viewportFilterFxDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructViewportFilterFx(void* self, void*, void*) {
  static_cast<VIEWPORT_FILTER_FX*>(static_cast<KCOM::COMMUNICATOR*>(self))->~VIEWPORT_FILTER_FX();
  return 0;
}

void InitViewportFilterFxClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructViewportFilterFx, &DestructViewportFilterFx);
  descriptor->AddChunkReader("VPFLFX", 1, &VIEWPORT_FILTER_FX::ReadChunkV1);
}

// Whether a reference is null or names an object of exactly the class.
bool FilterFxReferenceOfClass(const COM_INSTANCE& reference, int32_t classId) {
  // Null passes, which lets the setters clear a reference.
  if (reference.IsNull()) return true;
  COM_HANDLE* handle = reference.GetHandle();
  // The class id must be equal, so an object of a derived class is refused here, whereas the chunk
  // reader accepts derived filter classes.
  return COM_HANDLE::IsHandleAddress(handle) && handle->GetClassId() == classId;
}

// The engine viewport behind a script viewport reference, or null.
M3D::VIEWPORT* FilterFxEngineViewport(const COM_INSTANCE& viewport) {
  SCRIPT_VIEWPORT* scriptViewport = SCRIPT_VIEWPORT::From(viewport);
  // Null covers two cases, a reference that leads to no script viewport and a script viewport
  // without an engine viewport; Start and Stop treat them alike.
  return scriptViewport != nullptr ? scriptViewport->GetViewport() : nullptr;
}

}  // namespace

VIEWPORT_FILTER_FX::VIEWPORT_FILTER_FX(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : SCRIPT_FX_ABC(descriptor, handle) {}

KCOM::COMMUNICATOR_DESCRIPTOR* VIEWPORT_FILTER_FX::GetClassDescriptor() { return &s_viewportFilterFxDescriptor; }

VIEWPORT_FILTER_FX* VIEWPORT_FILTER_FX::From(const COM_INSTANCE& reference) {
  COM_HANDLE* handle = reference.GetHandle();
  if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle)) return nullptr;
  return KCOM::OfClass<VIEWPORT_FILTER_FX>(handle->GetCommunicator(0));
}

// Both fields hold packed ids when they come from the stored image, and are converted here before
// the effect uses them.
void VIEWPORT_FILTER_FX::InstanciateReferences(int32_t) {
  m_viewport.InstanciateFromPackedID();
  m_filter.InstanciateFromPackedID();
}

// Stop finds the viewport and the filter through these two references, so a running effect has to
// be stopped before they are cleared.
void VIEWPORT_FILTER_FX::ReleaseReferences() {
  m_viewport.Clear();
  m_filter.Clear();
}

// A reference of another class is ignored without a warning and the earlier viewport stays;
// SetFilter works the same way.
void VIEWPORT_FILTER_FX::SetViewport(const COM_INSTANCE& viewport) {
  if (FilterFxReferenceOfClass(viewport, SCRIPT_VIEWPORT::CLASS_ID)) m_viewport = viewport;
}

void VIEWPORT_FILTER_FX::SetFilter(const COM_INSTANCE& filter) {
  if (FilterFxReferenceOfClass(filter, FILTER_CLASS_ID)) m_filter = filter;
}

void VIEWPORT_FILTER_FX::Start() {
  SCRIPT_FX_ABC::Start();
  M3D::VIEWPORT* viewport = FilterFxEngineViewport(m_viewport);
  if (viewport == nullptr) return;
  // The result is dropped: the call is made only for what resolving the filter does, before the
  // viewport receives the reference.
  if (!m_filter.IsNull()) (void)m_filter.GetCommunicator(0);
  viewport->AppendHandle(m_filter);
  m_elapsed = 0.0f;
}

// The comparison is strict, so reaching the duration exactly is not enough: with a duration of 100
// and steps of 50, the second update continues and the third, at 150, stops.
void VIEWPORT_FILTER_FX::Update() {
  m_elapsed += GetGameTimeStepMs();
  if (static_cast<float>(m_duration) < m_elapsed) Stop();
}

void VIEWPORT_FILTER_FX::Stop() {
  // Read before the base's Stop, which may change it; the filter is removed only if the effect was
  // running.
  const bool running = IsRunning();
  SCRIPT_FX_ABC::Stop();
  if (!running) return;
  if (M3D::VIEWPORT* viewport = FilterFxEngineViewport(m_viewport)) viewport->RemoveHandle(m_filter);
}

void VIEWPORT_FILTER_FX::ReadChunkV1(KCORE::IO_STREAM* stream, void* instance) {
  auto* self = static_cast<VIEWPORT_FILTER_FX*>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (stream == nullptr || self == nullptr) return;
  // Two int32 values, class id and object id, are needed; with fewer than 8 bytes left the present
  // filter stays.
  if (static_cast<int64_t>(stream->GetSize()) - stream->GetPos() < 8) {
    LogWarning("VIEWPORT_FILTER_FX %d : \"VPFLFX\" chunk cut short; nothing changes", self->LogId());
    return;
  }
  int32_t classId = 0;
  int32_t objectId = 0;
  stream->GetInt(classId);
  stream->GetInt(objectId);
  COM_INSTANCE filter;
  // A negative value in either id means no filter: the local reference stays null and no warning
  // is logged.
  if (classId >= 0 && objectId >= 0) {
    const KCOM::CLASS_DESCRIPTOR* descriptor = FindClassDescriptor(classId);
    // An unknown class and a class not derived from the filter class are treated alike; the null
    // test must come first.
    if (descriptor == nullptr || !descriptor->IsKindOf(FILTER_CLASS_ID)) {
      LogWarning("VIEWPORT_FILTER_FX %d : \"VPFLFX\" names an object of class %d, which is no filter; no filter",
                 self->LogId(), classId);
    } else {
      filter.SetFromID(classId, objectId);
    }
  }
  // Reached by every chunk of full length, so one that names no filter, or an unsuitable class,
  // also replaces an earlier filter with null.
  self->m_filter = filter;
}

void VIEWPORT_FILTER_FX::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using KCOM::DATA_BANK_IMAGE::ReferenceField;
  // The base's fields come first, then the two references as packed ids; the elapsed time is not
  // among the fields added here.
  SCRIPT_FX_ABC::BuildImageLayout(layout);
  layout.AddField(ReferenceField<VIEWPORT_FILTER_FX, &VIEWPORT_FILTER_FX::m_viewport>(VIEWPORT_OFFSET));
  layout.AddField(ReferenceField<VIEWPORT_FILTER_FX, &VIEWPORT_FILTER_FX::m_filter>(FILTER_OFFSET));
}

}  // namespace VYN::SINT
