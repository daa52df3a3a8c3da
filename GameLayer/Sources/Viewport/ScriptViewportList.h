#pragma once
// SINT::SCRIPT_VIEWPORT_LIST (class id 4015): the script viewports (class
// 4014) of one screen arrangement, in display order, beside the engine
// viewport list (M3D::VIEWPORT_LIST, class 2077) that holds their engine
// viewports in the same order. The display singleton keeps the current list;
// setting it hands the engine list to the display manager, which draws its
// visible viewports in order each frame.
//
// One entry may be marked main (by index). The others are background
// viewports when their background flag is set, secondary otherwise. The
// list rebuilds itself from a viewport layout (one new script viewport per
// record), captures itself into a new layout, applies the full-screen and
// letterbox presets, and copies another list's viewports by value.
//
// Guarantees: the engine list always holds the engine viewports of the
// entries, in the same order (an insertion or removal that is refused
// changes neither list); the main index stays on the same viewport when
// entries before it come or go, and becomes -1 when the main entry goes.
// A viewport is refused (warned, nothing changes) when its rectangle leaves
// the screen (left or top outside [0, 100], width or height negative, or
// right or bottom edge past 100), when it is no script viewport or when it
// has no engine viewport. Lookups by index check the index: outside the
// list they warn (GetViewport, GetMainViewport) or quietly answer null.
//
// Script methods 16 to 27. No chunks and no stored image: lists are made at
// run time only. Main thread only.

#include <cstdint>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"

namespace VYN {
namespace KCOM {
class COMMUNICATOR_DESCRIPTOR;
}
namespace KSERV {
struct SCRIPT_METHOD_SIGNATURE;
}
namespace M3D {
class VIEWPORT;
class VIEWPORT_LIST;
}  // namespace M3D
namespace SINT {

class SCRIPT_VIEWPORT;
class VIEWPORT_LAYOUT;

class SCRIPT_VIEWPORT_LIST : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 4015;
  static constexpr int32_t NO_MAIN_VIEWPORT = -1;

  enum METHOD : int32_t {
    METHOD_ADD_VIEWPORT = 16,
    METHOD_REMOVE_VIEWPORT,
    METHOD_INSERT_VIEWPORT,
    METHOD_GET_VIEWPORT_COUNT,
    METHOD_GET_ENGINE_VIEWPORT_LIST,  // 20
    METHOD_GET_VIEWPORT,
    METHOD_SET_LAYOUT,
    METHOD_GET_LAYOUT,
    METHOD_APPLY_FULL_SCREEN_LAYOUT,
    METHOD_APPLY_LETTERBOX_LAYOUT,
    METHOD_GET_MAIN_VIEWPORT,
    METHOD_GET_SECONDARY_VIEWPORT,  // 27
  };

  // No layout, a new engine list in the database of the handle (the dynamic
  // database without one), no viewport, main index -1.
  SCRIPT_VIEWPORT_LIST(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // Releases the viewports, the engine list and the layout.
  ~SCRIPT_VIEWPORT_LIST() override;
  SCRIPT_VIEWPORT_LIST(const SCRIPT_VIEWPORT_LIST&) = delete;
  SCRIPT_VIEWPORT_LIST& operator=(const SCRIPT_VIEWPORT_LIST&) = delete;

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  // The list a reference names (loaded when needed); null for an empty
  // reference or another class.
  static SCRIPT_VIEWPORT_LIST* From(const COM_INSTANCE& reference);
  // A new run-time list (no database given).
  static COM_INSTANCE Create();

  // ---- entries ----
  // Appends the viewport (the same one may be listed more than once); false
  // when refused.
  bool AddViewport(const COM_INSTANCE& viewport);
  // Inserts the viewport before the first entry holding before; false when
  // refused or when before is not listed (nothing inserted).
  bool InsertViewport(const COM_INSTANCE& viewport, const COM_INSTANCE& before);
  // Removes the first entry holding the viewport; false when none does.
  bool RemoveViewport(const COM_INSTANCE& viewport);
  bool ContainsViewport(const COM_INSTANCE& viewport) const;
  int32_t GetViewportCount() const { return static_cast<int32_t>(m_viewports.size()); }
  // The stored reference; an empty one outside the list.
  COM_INSTANCE GetViewportEntry(int32_t index) const;
  // As GetViewportEntry, warned outside the list.
  COM_INSTANCE GetViewport(int32_t index) const;
  SCRIPT_VIEWPORT* GetViewportObject(int32_t index) const;
  bool IsBackgroundViewportAt(int32_t index) const;
  // Empties both lists and releases the layout; the main index stays.
  void Clear();

  // ---- main, secondary and background viewports ----
  int32_t GetMainViewportIndex() const { return m_mainIndex; }
  void SetMainViewportIndex(int32_t index) { m_mainIndex = index; }
  // The main entry; an empty reference (warned) when the main index lies
  // outside the list.
  COM_INSTANCE GetMainViewport() const;
  SCRIPT_VIEWPORT* GetMainViewportObject() const;
  // The n-th (from 0, in list order) secondary or background viewport; an
  // empty reference when there are not n + 1 of them.
  COM_INSTANCE GetSecondaryViewport(int32_t n) const;
  SCRIPT_VIEWPORT* GetSecondaryViewportObject(int32_t n) const;
  int32_t GetSecondaryViewportCount() const;
  COM_INSTANCE GetBackgroundViewport(int32_t n) const;
  SCRIPT_VIEWPORT* GetBackgroundViewportObject(int32_t n) const;
  int32_t GetBackgroundViewportCount() const;

  // ---- layouts ----
  // With apply: both lists emptied, one new script viewport per record (its
  // rectangle the record's x 100, fitted; its background flag the record's)
  // added in order, and the main index on the viewport made from the main
  // record (-1 when that one was refused or the layout names none). The
  // layout reference becomes the layout in every case.
  void SetLayout(const COM_INSTANCE& layout, bool apply);
  const COM_INSTANCE& GetLayout() const { return m_layout; }
  COM_INSTANCE* GetLayoutAddress() { return &m_layout; }
  // A new layout of the viewports' rectangles / 100 and background flags,
  // with the main index (when there is a viewport); it becomes the layout.
  void CaptureLayout();
  // One viewport over the screen, main.
  void ApplyFullScreenLayout();
  // A viewport over the screen, then the main one from 12.5 % to 87.5 % of
  // the height over the whole width.
  void ApplyLetterboxLayout();
  // Both lists emptied and the layout released, then a new script viewport
  // per viewport of the other list, a copy of its settings (not sharing),
  // added in order. The main index and layout are not copied.
  void CopyFrom(const SCRIPT_VIEWPORT_LIST& other);

  const COM_INSTANCE& GetEngineViewportListReference() const { return m_engineList; }
  M3D::VIEWPORT_LIST* GetEngineViewportList() const;

  // ---- script interface ----
  void CallMethod(int32_t number, const void* arguments, void* result);
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);

 private:
  // The engine viewport of a script viewport that the list may take; null
  // (warned) otherwise.
  M3D::VIEWPORT* AcceptedViewport(const COM_INSTANCE& viewport, const char* operation) const;
  // The engine list rebuilt from the entries, in order.
  void SyncEngineList();
  // The index of the n-th entry of that kind (secondary or background), -1
  // when there are not n + 1 of them.
  int32_t FindClassified(int32_t n, bool background) const;
  // Both lists emptied, the layout released.
  void DropAll();
  // "SCRIPT_VIEWPORT_LIST class::object" for warnings.
  const char* Describe(VYN_STRING& text) const;

  COM_INSTANCE m_layout;
  COM_INSTANCE m_engineList;
  std::vector<COM_INSTANCE> m_viewports;
  int32_t m_mainIndex = NO_MAIN_VIEWPORT;
};

}  // namespace SINT
}  // namespace VYN
