// The zone's display passes: the visibility pass over its meshes, mesh
// groups, skeletons and portals, the display pass over its content and the
// particle pass. The context is the view's DISPLAY_PARAMETERS; each node
// puts itself into its first word before its entity is reached. The
// containers are walked by index, so that a node leaving the zone during a
// pass does not invalidate the walk (nothing is copied per frame).

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Display/DisplayParameters.h"
#include "3DEngine/Sources/SceneGraph/Entities/Zone/Zone.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCore/Sources/Display/RenderManager.h"

namespace VYN::M3D {

namespace {

template <typename PASS>
void ForEachZoneNode(const ZONE::NODE_LIST& nodes, PASS pass) {
  for (size_t i = 0; i < nodes.size(); ++i)
    if (NODE* node = nodes[i]) pass(*node);
}

// Texture stage 0 is filtered with mode 1 around glows and particles when
// the display manager's mode is above 1, and set back to the mode after.
class LOW_FILTER_SCOPE {
 public:
  LOW_FILTER_SCOPE() {
    DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstancePointer();
    m_context = DISPLAY_MANAGER::GetContext();
    m_mode = display != nullptr ? display->GetTextureFilter() : 0;
    if (m_context != nullptr && m_mode > 1) m_context->GetStageCache().SetFilter(0, 1);
  }
  ~LOW_FILTER_SCOPE() {
    if (m_context != nullptr) m_context->GetStageCache().SetFilter(0, static_cast<uint32_t>(m_mode));
  }
  LOW_FILTER_SCOPE(const LOW_FILTER_SCOPE&) = delete;
  LOW_FILTER_SCOPE& operator=(const LOW_FILTER_SCOPE&) = delete;

 private:
  RENDER_CONTEXT* m_context = nullptr;
  int32_t m_mode = 0;
};

}  // namespace

void ZONE::CullNodes(void* context) {
  auto& view = *static_cast<::VYN::DISPLAY_PARAMETERS*>(context);
  ForEachZoneNode(m_containers[MESHES], [&view](NODE& node) { node.PrepareDisplayNoEnd(view); });
  ForEachZoneNode(m_containers[MESH_GROUPS], [&view](NODE& node) { node.PrepareDisplay(view); });
  ForEachZoneNode(m_containers[SKELETONS], [&view](NODE& node) { node.PrepareDisplay(view); });
  ForEachZoneNode(m_containers[PORTAL_LIST], [&view](NODE& node) { node.PrepareDisplayNoEnd(view); });
}

void ZONE::DisplayNodes(void* context) {
  auto& view = *static_cast<::VYN::DISPLAY_PARAMETERS*>(context);
  ForEachZoneNode(m_containers[MESH_GROUPS], [&view](NODE& node) { node.DisplayAlways(view); });
  ForEachZoneNode(m_containers[MESHES], [&view](NODE& node) { node.DisplayOrShadowPass(view); });
  ForEachZoneNode(m_containers[SKELETONS], [&view](NODE& node) { node.DisplaySkeletonEntry(view); });
  ForEachZoneNode(m_containers[PORTAL_LIST], [&view](NODE& node) { node.DisplayIfVisible(view); });
  {
    const LOW_FILTER_SCOPE filter;
    ForEachZoneNode(m_containers[GLOWS], [&view](NODE& node) { node.DisplayAlways(view); });
  }
  ForEachZoneNode(m_containers[LIGHTS], [&view](NODE& node) { node.DisplayAlways(view); });
  ForEachZoneNode(m_containers[SECOND_LIGHTS], [&view](NODE& node) { node.DisplayAlways(view); });
}

void ZONE::DisplayParticles(void* context) {
  auto& view = *static_cast<::VYN::DISPLAY_PARAMETERS*>(context);
  const LOW_FILTER_SCOPE filter;
  ForEachZoneNode(m_containers[EMITTERS], [&view](NODE& node) {
    view.SetPointer(::VYN::DISPLAY_PARAMETERS::WORD_CURRENT_NODE, &node);
    if (auto* emitter = EntityInterface<EMITTER_ENTITY>(node.GetEntity())) emitter->DisplayParticles(&view, 1);
  });
  if (m_particles != nullptr) m_particles->Display(context);
}

}  // namespace VYN::M3D
