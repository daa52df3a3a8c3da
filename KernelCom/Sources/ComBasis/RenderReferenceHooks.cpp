#include "KernelCom/Sources/ComBasis/RenderReferenceHooks.h"

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/RayCastParameters.h"
#include "KernelCom/Sources/Database/DatabaseService.h"
#include "KernelCore/Sources/Display/GeometryManager.h"
#include "KernelCore/Sources/Display/RenderManager.h"

namespace VYN {

namespace {

// A reference over a word held elsewhere: it takes over the word's count on
// construction and hands it back on Detach.
class WORD_REFERENCE : public COM_INSTANCE {
 public:
  explicit WORD_REFERENCE(uint32_t word) { m_handle.SetRaw(word); }
  uint32_t Detach() {
    const uint32_t word = m_handle.Raw();
    m_handle.SetRaw(0);
    return word;
  }
};

void AssignReferenceWord(uint32_t* word, const COM_INSTANCE* from) {
  WORD_REFERENCE held(*word);
  if (from != nullptr)
    held.SetHandle(from->GetHandle());  // counts the new one, then releases the old one
  else
    held.Clear();
  *word = held.Detach();
}

void DropReferenceWord(uint32_t* word) {
  // Released as the reference's own destruction would (the release switch
  // and guards decide).
  WORD_REFERENCE held(*word);
  *word = 0;
}

bool SubmitHit(RAY_CAST_PARAMETERS* query, const TRIANGLE& triangle, float distance) {
  return query != nullptr && query->SubmitTriangleHit(triangle, distance);
}

const bool s_installed = [] {
  InstallRenderReferenceHooks();
  return true;
}();

}  // namespace

void InstallRenderReferenceHooks() {
  RENDER_CONTEXT_HOOKS hooks = RENDER_CONTEXT::GetHooks();
  hooks.assignReference = &AssignReferenceWord;
  hooks.dropReference = &DropReferenceWord;
  hooks.submitTriangleHit = &SubmitHit;
  RENDER_CONTEXT::SetHooks(hooks);
  // Device geometry keeps its buffer records across a device re-creation in
  // databank mode.
  KCORE::GEOMETRY_MANAGER::SetDatabankModeQuery(&DATABASE_SERVICE::IsDatabankEnabled);
}

}  // namespace VYN
