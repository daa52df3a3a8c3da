/*
 * Keeps script viewports in display order and mirrors the changes into an engine viewport list.
 * Script calls arrive by number in CallMethod, which unpacks the arguments and forwards to the
 * typed methods. What enters by append, insert, layout or copy passes AcceptedViewport first;
 * appends go straight to the engine list, inserts and removals rebuild it through SyncEngineList.
 * The main viewport is only an index into the entries, so code that shifts entries has to move it
 * too; secondary and background lookups are worked out on demand from that index and each
 * viewport's flag.
 */
#include "GameLayer/Sources/Viewport/ScriptViewportList.h"

#include <new>
#include <utility>

#include "3DEngine/Sources/Display/Viewport.h"
#include "3DEngine/Sources/Display/ViewportList.h"
#include "GameLayer/Sources/Display/Display.h"
#include "GameLayer/Sources/Viewport/ScriptViewport.h"
#include "GameLayer/Sources/Viewport/ViewportLayout.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

// Declared ahead because the descriptor below takes this function's address, while its body names
// the descriptor in turn.
void InitScriptViewportListClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_viewportListDescriptor(VYN_STRING(""), SCRIPT_VIEWPORT_LIST::CLASS_ID, nullptr,
                                                       static_cast<int32_t>(sizeof(SCRIPT_VIEWPORT_LIST)),
                                                       &InitScriptViewportListClass, VYN_STRING(""),
                                                       KCOM::COMMUNICATOR::GetClassDescriptor());

// Arguments and results of methods 16 to 27 ('r' a script viewport, the
// engine list or a layout; 'i' int; 'b' bool).
constexpr KSERV::SCRIPT_METHOD_SIGNATURE VIEWPORT_LIST_METHODS[] = {
    {16, "r", '-'}, {17, "r", 'b'}, {18, "rr", 'b'}, {19, "", 'i'}, {20, "", 'r'}, {21, "i", 'r'},
    {22, "r", '-'}, {23, "", 'r'},  {24, "", '-'},   {25, "", '-'}, {26, "", 'r'}, {27, "i", 'r'},
};
constexpr int32_t VIEWPORT_LIST_METHOD_COUNT =
    static_cast<int32_t>(sizeof(VIEWPORT_LIST_METHODS) / sizeof(VIEWPORT_LIST_METHODS[0]));
// 27 - 15 = 12 rows for methods 16 to 27. Only the number of rows is compared, so a new method
// needs its enumerator, its row and its CallMethod case together, with the last enumerator named
// here.
static_assert(VIEWPORT_LIST_METHOD_COUNT == SCRIPT_VIEWPORT_LIST::METHOD_GET_SECONDARY_VIEWPORT - 15);
// The display singleton makes lists and asks them for their engine list by
// these numbers.
static_assert(DISPLAY::SCRIPT_VIEWPORT_LIST_CLASS_ID == SCRIPT_VIEWPORT_LIST::CLASS_ID);
static_assert(DISPLAY::GET_ENGINE_VIEWPORT_LIST_METHOD == SCRIPT_VIEWPORT_LIST::METHOD_GET_ENGINE_VIEWPORT_LIST);

template <int32_t... N>
void AddViewportListMethods(KCOM::CLASS_DESCRIPTOR* descriptor, std::integer_sequence<int32_t, N...>) {
  // Methods whose result is an object name its class, so that the caller
  // releases the new reference.
  auto resultClass = [](int32_t number) -> KCOM::CLASS_DESCRIPTOR* {
    // The cases are the table rows whose result is 'r': 20, 21, 23, 26 and 27. A method that newly
    // returns an object needs a case here as well as the 'r'; the others pass null.
    switch (number) {
      case SCRIPT_VIEWPORT_LIST::METHOD_GET_ENGINE_VIEWPORT_LIST:
        return M3D::VIEWPORT_LIST::GetClassDescriptor();
      case SCRIPT_VIEWPORT_LIST::METHOD_GET_LAYOUT:
        return VIEWPORT_LAYOUT::GetClassDescriptor();
      case SCRIPT_VIEWPORT_LIST::METHOD_GET_VIEWPORT:
      case SCRIPT_VIEWPORT_LIST::METHOD_GET_MAIN_VIEWPORT:
      case SCRIPT_VIEWPORT_LIST::METHOD_GET_SECONDARY_VIEWPORT:
        return SCRIPT_VIEWPORT::GetClassDescriptor();
      default:
        return nullptr;
    }
  };
  (KSERV::AddScriptMethod(descriptor, 16 + N, &KCOM::CLASS_REGISTRATION::Method<SCRIPT_VIEWPORT_LIST, 16 + N>,
                          resultClass(16 + N)),
   ...);
}

void InitScriptViewportListClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<SCRIPT_VIEWPORT_LIST, &s_viewportListDescriptor>(descriptor);
  AddViewportListMethods(descriptor, std::make_integer_sequence<int32_t, VIEWPORT_LIST_METHOD_COUNT>());
}

// The rectangle check: left and top in [0, 100], width and height not
// negative, the right and bottom edges not past 100 (NaN passes no test).
bool IsOnScreen(const M3D::VIEWPORT& viewport) {
  const float left = viewport.GetLeft(), top = viewport.GetTop();
  const float width = viewport.GetWidth(), height = viewport.GetHeight();
  // Touching an edge is allowed, so (0, 0, 100, 100) passes, and so does left 100 with width 0.
  // Left 60 with width 50 passes the tests of the single values but ends at 110 and fails on the
  // sum.
  return left >= 0.0f && left <= 100.0f && top >= 0.0f && top <= 100.0f && width >= 0.0f && height >= 0.0f &&
         left + width <= 100.0f && top + height <= 100.0f;
}

// A layout's fraction as the script viewport's percent.
constexpr float LAYOUT_TO_PERCENT = 100.0f;
// The letterbox band: from 12.5 % to 87.5 % of the height.
constexpr float LETTERBOX_TOP = 0.125f;
constexpr float LETTERBOX_HEIGHT = 0.75f;

}  // namespace

SCRIPT_VIEWPORT_LIST::SCRIPT_VIEWPORT_LIST(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : COMMUNICATOR(descriptor, handle) {
  // The engine list goes into the database of this object's handle, or gets a null database
  // without a handle. Later code empties and refills it but never puts another in its place, so a
  // holder of the reference sees the current contents.
  m_engineList =
      COM_INSTANCE(M3D::VIEWPORT_LIST::GetClassDescriptor()->CreateInstance(handle != nullptr ? handle->GetDatabase()
                                                                                              : nullptr));
}

SCRIPT_VIEWPORT_LIST::~SCRIPT_VIEWPORT_LIST() {
  m_viewports.clear();
  m_engineList.Clear();
  m_layout.Clear();
}

KCOM::COMMUNICATOR_DESCRIPTOR* SCRIPT_VIEWPORT_LIST::GetClassDescriptor() { return &s_viewportListDescriptor; }

// The address is checked before GetCommunicator follows the handle. The result is null for another
// class, so callers have to test it.
SCRIPT_VIEWPORT_LIST* SCRIPT_VIEWPORT_LIST::From(const COM_INSTANCE& reference) {
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<SCRIPT_VIEWPORT_LIST>(reference.GetCommunicator(0));
}

COM_INSTANCE SCRIPT_VIEWPORT_LIST::Create() {
  return COM_INSTANCE(s_viewportListDescriptor.CreateInstance());
}

M3D::VIEWPORT_LIST* SCRIPT_VIEWPORT_LIST::GetEngineViewportList() const {
  if (m_engineList.IsNull()) return nullptr;
  return KCOM::OfClass<M3D::VIEWPORT_LIST>(m_engineList.GetCommunicator(0));
}

const char* SCRIPT_VIEWPORT_LIST::Describe(VYN_STRING& text) const {
  // Without a handle ToString is not called and a fixed text is used. This result points into the
  // caller's string, which must stay alive until the message is written.
  if (GetHandle() == nullptr) {
    text = VYN_STRING("SCRIPT_VIEWPORT_LIST (no handle)");
    return text.GetBuffer();
  }
  return ToString(text).GetBuffer();
}

// ---------------------------------------------------------------- entries

M3D::VIEWPORT* SCRIPT_VIEWPORT_LIST::AcceptedViewport(const COM_INSTANCE& viewport, const char* operation) const {
  VYN_STRING text;
  // The tests build on each other: the class test gives the script object, that gives the engine
  // viewport, and only then can the rectangle be read. All come before the caller touches either
  // list, so a refusal leaves both unchanged.
  SCRIPT_VIEWPORT* script = SCRIPT_VIEWPORT::From(viewport);
  if (script == nullptr) {
    LogWarning("%s : %s of something that is no script viewport; nothing changes", Describe(text), operation);
    return nullptr;
  }
  M3D::VIEWPORT* engine = script->GetViewport();
  if (engine == nullptr) {
    LogWarning("%s : %s of a script viewport without engine viewport; nothing changes", Describe(text), operation);
    return nullptr;
  }
  if (!IsOnScreen(*engine)) {
    LogWarning("%s : %s of a viewport at (%g, %g, %g, %g), outside the screen; nothing changes", Describe(text),
               operation, engine->GetLeft(), engine->GetTop(), engine->GetWidth(), engine->GetHeight());
    return nullptr;
  }
  return engine;
}

void SCRIPT_VIEWPORT_LIST::SyncEngineList() {
  M3D::VIEWPORT_LIST* engineList = GetEngineViewportList();
  if (engineList == nullptr) return;
  // Starting from empty makes the result depend on the entries alone. Entries [A, B, C] without B
  // give [A, C] even when A and B share one engine viewport, where removing by engine reference
  // could take the wrong one.
  engineList->Clear();
  for (const COM_INSTANCE& entry : m_viewports) {
    if (SCRIPT_VIEWPORT* script = SCRIPT_VIEWPORT::From(entry)) engineList->Append(script->GetViewportReference());
  }
}

bool SCRIPT_VIEWPORT_LIST::AddViewport(const COM_INSTANCE& viewport) {
  if (AcceptedViewport(viewport, "AddViewport") == nullptr) return false;
  m_viewports.push_back(viewport);
  if (M3D::VIEWPORT_LIST* engineList = GetEngineViewportList())
    engineList->Append(SCRIPT_VIEWPORT::From(viewport)->GetViewportReference());
  return true;
}

bool SCRIPT_VIEWPORT_LIST::InsertViewport(const COM_INSTANCE& viewport, const COM_INSTANCE& before) {
  if (AcceptedViewport(viewport, "InsertViewport") == nullptr) return false;
  int32_t at = -1;
  for (int32_t i = 0; i < GetViewportCount() && at < 0; ++i)
    if (m_viewports[static_cast<size_t>(i)] == before) at = i;
  if (at < 0) return false;
  // Entries from position at onwards move up by one. With main index 2 and at = 1 the main
  // viewport is now at 3, so the index follows; with at = 3 it stays 2. An index of -1 lies below
  // every at, so a list without a main viewport stays without one.
  m_viewports.insert(m_viewports.begin() + at, viewport);
  // The main entry keeps its viewport.
  if (m_mainIndex >= at) ++m_mainIndex;
  // Two script viewports may share one engine viewport (copies): the
  // engine list is rebuilt so that it follows the entries' order exactly.
  SyncEngineList();
  return true;
}

bool SCRIPT_VIEWPORT_LIST::RemoveViewport(const COM_INSTANCE& viewport) {
  int32_t at = -1;
  for (int32_t i = 0; i < GetViewportCount() && at < 0; ++i)
    if (m_viewports[static_cast<size_t>(i)] == viewport) at = i;
  if (at < 0) return false;
  // The entry goes after the call: the list's hold may be the last one.
  COM_INSTANCE removed = std::move(m_viewports[static_cast<size_t>(at)]);
  m_viewports.erase(m_viewports.begin() + at);
  // With main index 2, removing entry 2 gives -1, removing entry 0 gives 1 and removing entry 3
  // leaves 2. The entry that moves into the gap does not inherit the main role.
  if (m_mainIndex == at)
    m_mainIndex = NO_MAIN_VIEWPORT;
  else if (m_mainIndex > at)
    --m_mainIndex;
  SyncEngineList();
  return true;
}

bool SCRIPT_VIEWPORT_LIST::ContainsViewport(const COM_INSTANCE& viewport) const {
  for (const COM_INSTANCE& entry : m_viewports)
    if (entry == viewport) return true;
  return false;
}

COM_INSTANCE SCRIPT_VIEWPORT_LIST::GetViewportEntry(int32_t index) const {
  // Nothing is logged here, because FindClassified passes its -1 for "not found" as an index and
  // the empty reference is then the normal answer.
  if (index < 0 || index >= GetViewportCount()) return COM_INSTANCE();
  return m_viewports[static_cast<size_t>(index)];
}

COM_INSTANCE SCRIPT_VIEWPORT_LIST::GetViewport(int32_t index) const {
  if (index < 0 || index >= GetViewportCount()) {
    VYN_STRING text;
    LogWarning("%s : GetViewport(%d) with %d viewports; the result is null", Describe(text), index,
               GetViewportCount());
    return COM_INSTANCE();
  }
  return m_viewports[static_cast<size_t>(index)];
}

SCRIPT_VIEWPORT* SCRIPT_VIEWPORT_LIST::GetViewportObject(int32_t index) const {
  return SCRIPT_VIEWPORT::From(GetViewportEntry(index));
}

bool SCRIPT_VIEWPORT_LIST::IsBackgroundViewportAt(int32_t index) const {
  const SCRIPT_VIEWPORT* viewport = GetViewportObject(index);
  return viewport != nullptr && viewport->IsBackgroundViewport();
}

void SCRIPT_VIEWPORT_LIST::DropAll() {
  // Moved out first: releasing a viewport may run code that looks at the
  // list.
  std::vector<COM_INSTANCE> dropped = std::move(m_viewports);
  m_viewports.clear();
  // The main index is left alone. SetLayout assigns it afterwards, but after Clear or CopyFrom the
  // old value selects whichever entry lands on that position: with index 0, the next viewport
  // added is the main one.
  if (M3D::VIEWPORT_LIST* engineList = GetEngineViewportList()) engineList->Clear();
  m_layout.Clear();
}

void SCRIPT_VIEWPORT_LIST::Clear() { DropAll(); }

// ---------------------------------------------------------------- classification

COM_INSTANCE SCRIPT_VIEWPORT_LIST::GetMainViewport() const {
  if (m_mainIndex < 0 || m_mainIndex >= GetViewportCount()) {
    VYN_STRING text;
    LogWarning("%s : no main viewport (main index %d, %d viewports); the result is null", Describe(text),
               m_mainIndex, GetViewportCount());
    return COM_INSTANCE();
  }
  return m_viewports[static_cast<size_t>(m_mainIndex)];
}

SCRIPT_VIEWPORT* SCRIPT_VIEWPORT_LIST::GetMainViewportObject() const {
  return SCRIPT_VIEWPORT::From(GetMainViewport());
}

int32_t SCRIPT_VIEWPORT_LIST::FindClassified(int32_t n, bool background) const {
  if (n < 0) return -1;
  // Only matching entries are counted, and the main entry belongs to neither kind even with its
  // background flag set. For background, main, secondary, secondary and n = 1 secondary, entries 0
  // and 1 are skipped, entry 2 raises seen to 1 and index 3 is returned.
  int32_t seen = 0;
  for (int32_t i = 0; i < GetViewportCount(); ++i) {
    if (i == m_mainIndex || IsBackgroundViewportAt(i) != background) continue;
    if (seen++ == n) return i;
  }
  return -1;
}

COM_INSTANCE SCRIPT_VIEWPORT_LIST::GetSecondaryViewport(int32_t n) const {
  return GetViewportEntry(FindClassified(n, false));
}

SCRIPT_VIEWPORT* SCRIPT_VIEWPORT_LIST::GetSecondaryViewportObject(int32_t n) const {
  return SCRIPT_VIEWPORT::From(GetSecondaryViewport(n));
}

int32_t SCRIPT_VIEWPORT_LIST::GetSecondaryViewportCount() const {
  int32_t count = 0;
  // The ?: applies to the whole && expression, so an entry adds 1 or 0. The test matches the one
  // in FindClassified; change both together, or count and lookup disagree.
  for (int32_t i = 0; i < GetViewportCount(); ++i) count += i != m_mainIndex && !IsBackgroundViewportAt(i) ? 1 : 0;
  return count;
}

COM_INSTANCE SCRIPT_VIEWPORT_LIST::GetBackgroundViewport(int32_t n) const {
  return GetViewportEntry(FindClassified(n, true));
}

SCRIPT_VIEWPORT* SCRIPT_VIEWPORT_LIST::GetBackgroundViewportObject(int32_t n) const {
  return SCRIPT_VIEWPORT::From(GetBackgroundViewport(n));
}

int32_t SCRIPT_VIEWPORT_LIST::GetBackgroundViewportCount() const {
  int32_t count = 0;
  for (int32_t i = 0; i < GetViewportCount(); ++i) count += i != m_mainIndex && IsBackgroundViewportAt(i) ? 1 : 0;
  return count;
}

// ---------------------------------------------------------------- layouts

void SCRIPT_VIEWPORT_LIST::SetLayout(const COM_INSTANCE& layout, bool apply) {
  // Held across the rebuild: the given reference may be the list's own.
  const COM_INSTANCE given(layout);
  // Without apply just the stored reference changes; the viewports and the main index stay as they
  // are.
  if (apply) {
    DropAll();
    const VIEWPORT_LAYOUT* records = VIEWPORT_LAYOUT::From(given);
    int32_t main = NO_MAIN_VIEWPORT;
    for (int32_t i = 0; records != nullptr && i < records->GetViewportCount(); ++i) {
      const VIEWPORT_INFO* info = records->GetViewport(i);
      COM_INSTANCE viewport = SCRIPT_VIEWPORT::Create();
      SCRIPT_VIEWPORT* script = SCRIPT_VIEWPORT::From(viewport);
      if (info == nullptr || script == nullptr) continue;
      script->SetRect(info->left * LAYOUT_TO_PERCENT, info->top * LAYOUT_TO_PERCENT, info->width * LAYOUT_TO_PERCENT,
                      info->height * LAYOUT_TO_PERCENT);
      script->SetBackgroundViewport(info->background);
      // A rectangle still outside the screen drops that viewport.
      if (!AddViewport(viewport)) continue;
      // i counts records while the main index counts entries, and the two part once a record is
      // dropped. With three records, the first refused and the third main, i is 2 but the viewport
      // is entry 1, hence the count taken right after AddViewport.
      if (i == records->GetMainViewportIndex()) main = GetViewportCount() - 1;
    }
    m_mainIndex = main;
  }
  m_layout = given;
}

void SCRIPT_VIEWPORT_LIST::CaptureLayout() {
  COM_INSTANCE layout = VIEWPORT_LAYOUT::Create();
  VIEWPORT_LAYOUT* records = VIEWPORT_LAYOUT::From(layout);
  if (records == nullptr) return;
  for (const COM_INSTANCE& entry : m_viewports) {
    const SCRIPT_VIEWPORT* script = SCRIPT_VIEWPORT::From(entry);
    const M3D::VIEWPORT* engine = script != nullptr ? script->GetViewport() : nullptr;
    if (engine == nullptr) continue;
    VIEWPORT_INFO info;
    // The inverse of SetLayout's scaling: a top of 12.5 percent is stored as 0.125.
    info.left = engine->GetLeft() / LAYOUT_TO_PERCENT;
    info.top = engine->GetTop() / LAYOUT_TO_PERCENT;
    info.width = engine->GetWidth() / LAYOUT_TO_PERCENT;
    info.height = engine->GetHeight() / LAYOUT_TO_PERCENT;
    info.background = script->IsBackgroundViewport();
    records->AddViewport(info);
  }
  // With no viewports the new layout keeps the main index it was created with.
  if (!m_viewports.empty()) records->SetMainViewportIndex(m_mainIndex);
  m_layout = layout;
}

void SCRIPT_VIEWPORT_LIST::ApplyFullScreenLayout() {
  COM_INSTANCE layout = VIEWPORT_LAYOUT::Create();
  VIEWPORT_LAYOUT* records = VIEWPORT_LAYOUT::From(layout);
  if (records == nullptr) return;
  records->AddViewport(VIEWPORT_INFO{0.0f, 0.0f, 1.0f, 1.0f, false});
  records->SetMainViewportIndex(0);
  SetLayout(layout, true);
}

void SCRIPT_VIEWPORT_LIST::ApplyLetterboxLayout() {
  COM_INSTANCE layout = VIEWPORT_LAYOUT::Create();
  VIEWPORT_LAYOUT* records = VIEWPORT_LAYOUT::From(layout);
  if (records == nullptr) return;
  // Records become entries in turn, so this full-screen one comes before the band in display
  // order. It is neither main nor flagged as background, so it counts as secondary and
  // GetSecondaryViewport(0) returns it.
  records->AddViewport(VIEWPORT_INFO{0.0f, 0.0f, 1.0f, 1.0f, false});
  records->AddViewport(VIEWPORT_INFO{0.0f, LETTERBOX_TOP, 1.0f, LETTERBOX_HEIGHT, false});
  records->SetMainViewportIndex(1);
  SetLayout(layout, true);
}

void SCRIPT_VIEWPORT_LIST::CopyFrom(const SCRIPT_VIEWPORT_LIST& other) {
  // Without this test the list would swap its own viewports for copies and lose its layout.
  if (&other == this) return;
  // The other's entries, held while this list is emptied.
  const std::vector<COM_INSTANCE> sources = other.m_viewports;
  DropAll();
  for (const COM_INSTANCE& source : sources) {
    SCRIPT_VIEWPORT* from = SCRIPT_VIEWPORT::From(source);
    if (from == nullptr) continue;
    COM_INSTANCE copy = SCRIPT_VIEWPORT::Create();
    SCRIPT_VIEWPORT* to = SCRIPT_VIEWPORT::From(copy);
    if (to == nullptr) continue;
    to->CopyFrom(*from);
    AddViewport(copy);
  }
}

// ---------------------------------------------------------------- script methods

const KSERV::SCRIPT_METHOD_SIGNATURE* SCRIPT_VIEWPORT_LIST::GetMethodSignatures(int32_t& count) {
  count = VIEWPORT_LIST_METHOD_COUNT;
  return VIEWPORT_LIST_METHODS;
}

void SCRIPT_VIEWPORT_LIST::CallMethod(int32_t number, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER reader(arguments);
  switch (number) {
    case METHOD_ADD_VIEWPORT:
      // The yes or no is dropped because row 16 declares no result; a refusal shows only as a
      // warning.
      AddViewport(reader.Object());
      return;
    case METHOD_REMOVE_VIEWPORT:
      KSERV::StoreBoolResult(result, RemoveViewport(reader.Object()));
      return;
    case METHOD_INSERT_VIEWPORT: {
      // Read into locals one after the other: as arguments of one call C++ would leave their order
      // open, and the two viewports could change places.
      const COM_INSTANCE viewport = reader.Object();
      const COM_INSTANCE before = reader.Object();
      KSERV::StoreBoolResult(result, InsertViewport(viewport, before));
      return;
    }
    case METHOD_GET_VIEWPORT_COUNT:
      KSERV::StoreResult<int32_t>(result, GetViewportCount());
      return;
    case METHOD_GET_ENGINE_VIEWPORT_LIST:
      KSERV::StoreReferenceResult(result, m_engineList);
      return;
    case METHOD_GET_VIEWPORT:
      KSERV::StoreReferenceResult(result, GetViewport(reader.Int()));
      return;
    case METHOD_SET_LAYOUT: {
      const COM_INSTANCE layout = reader.Object();
      // A null layout is a valid argument and empties the list. An object of another class is
      // warned about and then handled likewise, so the old viewports go in both cases.
      if (!layout.IsNull() && VIEWPORT_LAYOUT::From(layout) == nullptr) {
        VYN_STRING text;
        LogWarning("%s, method %d : the argument is no viewport layout; it counts as null", Describe(text), number);
        SetLayout(COM_INSTANCE(), true);
        return;
      }
      SetLayout(layout, true);
      return;
    }
    case METHOD_GET_LAYOUT:
      KSERV::StoreReferenceResult(result, m_layout);
      return;
    case METHOD_APPLY_FULL_SCREEN_LAYOUT:
      ApplyFullScreenLayout();
      return;
    case METHOD_APPLY_LETTERBOX_LAYOUT:
      ApplyLetterboxLayout();
      return;
    case METHOD_GET_MAIN_VIEWPORT:
      KSERV::StoreReferenceResult(result, GetMainViewport());
      return;
    case METHOD_GET_SECONDARY_VIEWPORT:
      KSERV::StoreReferenceResult(result, GetSecondaryViewport(reader.Int()));
      return;
    // A number outside 16 to 27 leaves result untouched.
    default:
      return;
  }
}

}  // namespace VYN::SINT
