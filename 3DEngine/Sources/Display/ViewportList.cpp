/*
 * Keeps viewport references in drawing order and turns them into a frame or a pick. Display walks
 * a copy of the list from back to front, after the parts of the screen left uncovered have been
 * cleared, while Pick walks the list itself from front to back. The display manager gets here
 * through hooks installed during static initialisation, and scripts get here through numbered
 * methods that end in CallMethod. The methods that edit the list keep m_count in step with the
 * vector. One file-wide function pointer decides how each viewport is drawn, and all lists share
 * it.
 */
#include "3DEngine/Sources/Display/ViewportList.h"

#include <algorithm>
#include <new>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Display/Viewport.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/RayCastParameters.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

// Declared ahead because the descriptor below takes its address, while its body needs the
// construct, destruct and script functions that come later.
void InitViewportListClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_viewportListDescriptor(VYN_STRING(""), VIEWPORT_LIST::CLASS_ID, nullptr,
                                                       static_cast<int32_t>(sizeof(VIEWPORT_LIST)),
                                                       &InitViewportListClass, VYN_STRING(""));

// Each viewport's 2D elements are marked for layout, then it is drawn.
void PrepareAndDisplayViewport(VIEWPORT& viewport) {
  viewport.PrepareDisplay();
  viewport.Display();
}

// Shared by every list. SetViewportDisplay swaps it and puts this default back when given null.
VIEWPORT_LIST::VIEWPORT_DISPLAY s_viewportDisplay = &PrepareAndDisplayViewport;

// A rectangle of screen pixels: left and top inclusive, right and bottom
// exclusive.
struct UNCOVERED_RECT {
  int32_t left, top, right, bottom;
};

// The parts of r outside c, appended to out (at most four).
void AddUncoveredParts(const UNCOVERED_RECT& r, const UNCOVERED_RECT& c, std::vector<UNCOVERED_RECT>& out) {
  // The overlap of r and c comes first, and the rest of r is cut around it. With r = {0, 0, 800,
  // 600} and c = {200, 100, 600, 500} the parts are {0, 0, 800, 100} above, {0, 500, 800, 600}
  // below, {0, 100, 200, 500} on the left and {600, 100, 800, 500} on the right.
  const int32_t l = std::max(r.left, c.left), t = std::max(r.top, c.top);
  const int32_t rr = std::min(r.right, c.right), b = std::min(r.bottom, c.bottom);
  // No common pixel, which includes edges that merely touch and a c of zero size: r stays whole.
  if (l >= rr || t >= b) {
    out.push_back(r);
    return;
  }
  // The bands above and below take the full width of r, so the side parts run only from t to b.
  // The parts therefore never overlap, and the strict comparisons keep empty ones out.
  if (r.top < t) out.push_back({r.left, r.top, r.right, t});
  if (b < r.bottom) out.push_back({r.left, b, r.right, r.bottom});
  if (r.left < l) out.push_back({r.left, t, l, b});
  if (rr < r.right) out.push_back({rr, t, r.right, b});
}

// The viewport an element of the list names, or null: the descriptor tells
// the class, not a run-time type search.
VIEWPORT* ListedViewport(const COM_INSTANCE& element) {
  if (element.IsNull()) return nullptr;
  KCOM::COMMUNICATOR* object = element.GetCommunicator(0);
  const KCOM::CLASS_DESCRIPTOR* descriptor = object != nullptr ? object->GetDescriptor(true) : nullptr;
  // The static cast relies on the IsKindOf test before it; an element of another class must not
  // get past this line.
  return descriptor != nullptr && descriptor->IsKindOf(VIEWPORT::CLASS_ID) ? static_cast<VIEWPORT*>(object) : nullptr;
}

// The screen that no visible viewport covers would keep what earlier frames
// left there: it is cleared as an empty list clears the whole screen.
void ClearUncoveredScreen(const VIEWPORT_LIST::LIST& viewports) {
  RENDER_CONTEXT* context = DISPLAY_MANAGER::GetContext();
  if (context == nullptr) return;
  const int32_t width = context->GetDisplayWidth(), height = context->GetDisplayHeight();
  if (width <= 0 || height <= 0) return;
  // The uncovered area starts as one rectangle, the whole screen, and each visible viewport cuts
  // its cover out of every rectangle still left.
  std::vector<UNCOVERED_RECT> uncovered{{0, 0, width, height}}, rest;
  for (const COM_INSTANCE& element : viewports) {
    auto* viewport = ListedViewport(element);
    UNCOVERED_RECT cover{};
    if (viewport == nullptr || !viewport->IsVisible() ||
        !viewport->GetScreenCover(width, height, &cover.left, &cover.top, &cover.right, &cover.bottom))
      continue;
    // The new parts are gathered in rest because uncovered is being read at the same time. The
    // swap then reuses both buffers for the next viewport.
    rest.clear();
    for (const UNCOVERED_RECT& r : uncovered) AddUncoveredParts(r, cover, rest);
    uncovered.swap(rest);
    // The viewports cover everything, so there is nothing to clear.
    if (uncovered.empty()) return;
  }
  const COLOR none(0u);
  for (const UNCOVERED_RECT& r : uncovered) {
    // The casts to unsigned lose nothing: each part lies inside the screen rectangle, so left and
    // top are not negative and both sizes are at least 1. The aspect ratio is that of the whole
    // screen, not of the part.
    const VIEWPORT_SETUP setup{static_cast<uint32_t>(r.left),  static_cast<uint32_t>(r.top),
                               static_cast<uint32_t>(r.right - r.left), static_cast<uint32_t>(r.bottom - r.top),
                               static_cast<float>(width) / static_cast<float>(height), true, true, &none, 1.0f};
    // EndViewport is paired only with a BeginViewport that succeeded.
    if (context->BeginViewport(setup)) context->EndViewport();
  }
}

int32_t ConstructViewportList(void* self, void*, void* arguments) {
  // Builds the object in storage the caller provides; arguments carries the handle the new object
  // belongs to.
  new (self) VIEWPORT_LIST(&s_viewportListDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructViewportList(void* self, void*, void*) {
  // Runs the destructor without freeing the storage, which matches the placement new above. The
  // pointer goes through COMMUNICATOR first, since that is the type self is taken to point to.
  static_cast<VIEWPORT_LIST*>(static_cast<KCOM::COMMUNICATOR*>(self))->~VIEWPORT_LIST();
  return 0;
}

// The method number is a template argument because the script signature has no room for it, so
// each number gets a function of its own. Here self is a reference to the object, not the object
// itself as in the construct and destruct functions. A reference that leads to no list does
// nothing and leaves result unwritten.
template <int32_t N>
int32_t ViewportListScriptMethod(void* self, void* result, void* arguments) {
  if (self == nullptr) return 0;
  auto* list = KCOM::OfClass<VIEWPORT_LIST>(static_cast<COM_INSTANCE*>(self)->GetCommunicator(0));
  if (list != nullptr) list->CallMethod(N, arguments, result);
  return 0;
}

VIEWPORT_LIST* ViewportListOf(const COM_INSTANCE& list) {
  return list.IsNull() ? nullptr : KCOM::OfClass<VIEWPORT_LIST>(list.GetCommunicator(0));
}

// The display manager reaches the list through these.
const bool s_viewportListHooksInstalled = [] {
  DISPLAY_MANAGER::VIEWPORT_LIST_HOOKS hooks;
  hooks.isLoaded = [](const COM_INSTANCE& list) { return ViewportListOf(list) != nullptr; };
  hooks.display = [](const COM_INSTANCE& list) {
    if (VIEWPORT_LIST* l = ViewportListOf(list)) l->Display();
  };
  hooks.pick = [](const COM_INSTANCE& list, int32_t x, int32_t y, void* result) {
    VIEWPORT_LIST* l = ViewportListOf(list);
    // The hook's signature hides the query type behind void*, so the caller must pass a
    // RAY_CAST_PARAMETERS.
    return l != nullptr && result != nullptr && l->Pick(x, y, *static_cast<RAY_CAST_PARAMETERS*>(result));
  };
  // Picks in one given viewport instead of searching a list. The answer is true as soon as the
  // point lies inside the viewport: the ray is stored in the query even when the camera is missing
  // or in no zone, and only the ray cast is left out. VIEWPORT_LIST::Pick passes over such a
  // viewport.
  hooks.pickInViewport = [](const COM_INSTANCE& reference, int32_t x, int32_t y, void* result) {
    auto* viewport = ListedViewport(reference);
    int32_t dx = 0, dy = 0;
    if (viewport == nullptr || result == nullptr || !viewport->ScreenToViewport(x, y, &dx, &dy)) return false;
    auto& query = *static_cast<RAY_CAST_PARAMETERS*>(result);
    const RAY ray = viewport->ComputePickRay(dx, dy);
    query.ray.origin = ray.origin;
    query.ray.direction = ray.direction;
    NODE* camera = NODE::From(viewport->GetCameraNode());
    NODE* zone = camera != nullptr ? camera->FindZoneFatherNode() : nullptr;
    if (zone != nullptr) zone->RayCast(query);
    return true;
  };
  DISPLAY_MANAGER::SetViewportListHooks(hooks);
  return true;
}();

// The numbers registered here must match the cases of VIEWPORT_LIST::CallMethod, where an unknown
// number does nothing.
void InitViewportListClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructViewportList, &DestructViewportList);
  KSERV::AddScriptMethod(descriptor, 16, &ViewportListScriptMethod<16>);
  KSERV::AddScriptMethod(descriptor, 17, &ViewportListScriptMethod<17>);
  KSERV::AddScriptMethod(descriptor, 18, &ViewportListScriptMethod<18>);
  KSERV::AddScriptMethod(descriptor, 19, &ViewportListScriptMethod<19>);
}

const KCORE::REGISTERED_IMAGE_LAYOUT s_viewportListImage(KCORE::IMAGE_FAMILY_CLASS, VIEWPORT_LIST::CLASS_ID,
                                                         VIEWPORT_LIST::IMAGE_SIZE, "VIEWPORT_LIST",
                                                         &VIEWPORT_LIST::BuildImageLayout);


}  // namespace

VIEWPORT_LIST::VIEWPORT_LIST(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : COMMUNICATOR(descriptor, handle) {
  (void)s_viewportListHooksInstalled;
}

VIEWPORT_LIST::~VIEWPORT_LIST() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* VIEWPORT_LIST::GetClassDescriptor() { return &s_viewportListDescriptor; }

void VIEWPORT_LIST::SetViewportDisplay(VIEWPORT_DISPLAY display) {
  s_viewportDisplay = display != nullptr ? display : &PrepareAndDisplayViewport;
}

// Copies the references and the count only; the descriptor and handle given at construction stay
// those of this object.
VIEWPORT_LIST& VIEWPORT_LIST::Assign(const VIEWPORT_LIST& other) {
  if (&other == this) return *this;
  m_viewports = other.m_viewports;
  m_count = other.m_count;
  return *this;
}

// The count is taken again from the vector, so whatever value the image stored for it is replaced.
void VIEWPORT_LIST::InstanciateReferences(int32_t) {
  for (COM_INSTANCE& viewport : m_viewports) viewport.InstanciateFromPackedID();
  m_count = static_cast<int32_t>(m_viewports.size());
}

void VIEWPORT_LIST::ReleaseReferences() { Clear(); }

void VIEWPORT_LIST::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<VIEWPORT_LIST>;
  layout.AddField(FIELDS::VTable(0));
  // The vector's record starts at byte 20 and the count at byte 32; the count's four bytes end at
  // 36, which is IMAGE_SIZE.
  layout.AddField(FIELDS::Vector<&VIEWPORT_LIST::m_viewports, &KCOM::DATA_BANK_IMAGE::ReferenceElementLayout>(20));
  layout.AddField(FIELDS::Value<&VIEWPORT_LIST::m_count>(32));
}

void VIEWPORT_LIST::Append(const COM_INSTANCE& viewport) {
  m_viewports.push_back(viewport);
  ++m_count;
}

// Inserts ahead of the first match only: with A, B, A in the list, inserting C before A gives C,
// A, B, A.
bool VIEWPORT_LIST::InsertBefore(const COM_INSTANCE& viewport, const COM_INSTANCE& before) {
  auto it = std::find(m_viewports.begin(), m_viewports.end(), before);
  if (it == m_viewports.end()) return false;
  m_viewports.insert(it, viewport);
  ++m_count;
  return true;
}

// Takes out the first occurrence only, so removing A from A, B, A leaves B, A.
bool VIEWPORT_LIST::Remove(const COM_INSTANCE& viewport) {
  auto it = std::find(m_viewports.begin(), m_viewports.end(), viewport);
  if (it == m_viewports.end()) return false;
  m_viewports.erase(it);
  --m_count;
  return true;
}

void VIEWPORT_LIST::Clear() {
  m_viewports.clear();
  m_count = 0;
}

void VIEWPORT_LIST::Display() {
  DISPLAY_MANAGER* dm = DISPLAY_MANAGER::GetInstance();
  if (m_viewports.empty()) {
    if (RENDER_CONTEXT* context = DISPLAY_MANAGER::GetContext()) {
      const COLOR none(0u);
      context->Clear(1 | 2 | 4, &none, 1.0f, 0);
    }
    return;
  }
  // A copy: a viewport's display may change the list.
  const LIST viewports = m_viewports;
  // Must come before the loop, so that the clearing is done when the first viewport is drawn.
  ClearUncoveredScreen(viewports);
  for (const COM_INSTANCE& element : viewports) {
    auto* viewport = ListedViewport(element);
    if (viewport == nullptr || !viewport->IsVisible()) continue;
    // The viewport and its flags are made current before the display call, so that code run by the
    // display can ask the manager for them.
    dm->SetCurrentViewport(element);
    dm->SetCurrentViewportFlags(viewport->GetFlags());
    if (s_viewportDisplay != nullptr) s_viewportDisplay(*viewport);
    // Without this, flags that nodes got in one viewport would carry over into the next.
    dm->ClearNodeDisplayFlags();
  }
}

// Goes backwards because the last viewport drawn is on top. A viewport that lacks the point, a
// camera or a zone is passed over, and the search goes on with the one beneath it.
bool VIEWPORT_LIST::Pick(int32_t x, int32_t y, RAY_CAST_PARAMETERS& query) {
  for (auto it = m_viewports.rbegin(); it != m_viewports.rend(); ++it) {
    auto* viewport = ListedViewport(*it);
    if (viewport == nullptr) continue;
    int32_t dx = 0, dy = 0;
    if (!viewport->ScreenToViewport(x, y, &dx, &dy)) continue;
    NODE* camera = NODE::From(viewport->GetCameraNode());
    if (camera == nullptr) continue;
    NODE* zone = camera->FindZoneFatherNode();
    if (zone == nullptr) continue;
    const RAY ray = viewport->ComputePickRay(dx, dy);
    query.ray.origin = ray.origin;
    query.ray.direction = ray.direction;
    // The search ends here whether or not the ray meets anything: true means that a zone was
    // queried, not that something was hit.
    zone->RayCast(query);
    return true;
  }
  return false;
}

void VIEWPORT_LIST::CallMethod(int32_t number, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER reader(arguments);
  switch (number) {
    // Only viewports join (any other object, the list itself among them, is
    // refused and warned): a list that held itself would never go.
    case 16: {
      bool refused = false;
      const COM_INSTANCE viewport = reader.ObjectOfClass(VIEWPORT::CLASS_ID, &refused);
      if (!refused) Append(viewport);
      return;
    }
    case 17: KSERV::StoreBoolResult(result, Remove(reader.Object())); return;
    case 18: {
      bool refused = false;
      const COM_INSTANCE viewport = reader.ObjectOfClass(VIEWPORT::CLASS_ID, &refused);
      // Read even when the first object was refused; the insertion is then skipped and the script
      // gets false, as it does when before is not in the list.
      const COM_INSTANCE before = reader.Object();
      KSERV::StoreBoolResult(result, !refused && InsertBefore(viewport, before));
      return;
    }
    case 19: KSERV::StoreResult(result, m_count); return;
    default: return;
  }
}

}  // namespace VYN::M3D
