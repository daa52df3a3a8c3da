#pragma once
// SINT::VIEWPORT_FILTER_FX (class id 4162, a SCRIPT_FX_ABC): puts a
// full-screen filter (M3D::FILTER) on a script viewport's filter list for
// the effect's duration. The viewport draws the last loaded filter of its
// list, so the newest filter effect wins while it runs. Start appends the
// filter (a null one too) and Stop takes the first equal entry off again;
// the update after the one at which the elapsed time reaches the duration
// stops it. A Stop of an effect that is not running leaves the list alone
// (it would take another effect's entry). Without a viewport the effect
// runs out its duration and touches nothing.
//
// No script methods of its own: SetViewport accepts only a script viewport
// (class 4014), SetFilter only a filter (class 2119); other references are
// ignored. Chunk "VPFLFX" version 1: the filter's class id and object id
// (a filter reference when both are 0 or more, else none).
//
// Stored image (32-bit layout): the effect's 32 bytes, viewport 32, filter
// 36 (packed ids); 40 bytes. Main thread only.

#include <cstdint>

#include "GameLayer/Sources/ScriptFx/ScriptFxAbc.h"

namespace VYN {
namespace SINT {

class VIEWPORT_FILTER_FX : public SCRIPT_FX_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4162;
  static constexpr int32_t FILTER_CLASS_ID = 2119;
  static constexpr uint32_t VIEWPORT_OFFSET = 32;
  static constexpr uint32_t FILTER_OFFSET = 36;
  static constexpr uint32_t IMAGE_SIZE = 40;

  VIEWPORT_FILTER_FX(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);

  // The stored viewport and filter become references.
  void InstanciateReferences(int32_t value) override;
  // Viewport and filter released.
  void ReleaseReferences() override;

  void Start() override;
  void Stop() override;
  void Update() override;

  // Ignored (kept as it was) unless the reference is null or names a script
  // viewport / a filter.
  void SetViewport(const COM_INSTANCE& viewport);
  void SetFilter(const COM_INSTANCE& filter);
  const COM_INSTANCE& GetViewportReference() const { return m_viewport; }
  const COM_INSTANCE& GetFilter() const { return m_filter; }

  static VIEWPORT_FILTER_FX* From(const COM_INSTANCE& reference);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  // "VPFLFX" version 1.
  static void ReadChunkV1(KCORE::IO_STREAM* stream, void* instance);

 private:
  COM_INSTANCE m_viewport;
  COM_INSTANCE m_filter;
};

}  // namespace SINT
}  // namespace VYN
