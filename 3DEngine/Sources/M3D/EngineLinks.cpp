/*
 * Gives each link interface one process-wide slot, shared by its Get and Install. The slot
 * template is instantiated once per link class, so installing one kind leaves the others on their
 * defaults.
 */
#include "3DEngine/Sources/M3D/EngineLinks.h"

namespace VYN::M3D {

namespace {

// One installed link per kind over a default kept for the whole process.
template <typename LINK>
struct ENGINE_LINK_SLOT {
  // Returned as a reference to the pointer so that Install can assign through it.
  static LINK*& Installed() {
    static LINK* installed = nullptr;
    return installed;
  }
  static LINK& Get() {
    // Built on the first Get, even when a link is already installed, and kept until the process
    // ends.
    static LINK* fallback = new LINK();
    LINK* installed = Installed();
    return installed != nullptr ? *installed : *fallback;
  }
};

}  // namespace

ENGINE_MANAGERS& ENGINE_MANAGERS::Get() { return ENGINE_LINK_SLOT<ENGINE_MANAGERS>::Get(); }
void ENGINE_MANAGERS::Install(ENGINE_MANAGERS* link) { ENGINE_LINK_SLOT<ENGINE_MANAGERS>::Installed() = link; }

IHM_ELEMENTS& IHM_ELEMENTS::Get() { return ENGINE_LINK_SLOT<IHM_ELEMENTS>::Get(); }
void IHM_ELEMENTS::Install(IHM_ELEMENTS* link) { ENGINE_LINK_SLOT<IHM_ELEMENTS>::Installed() = link; }

FILTER_MATERIALS& FILTER_MATERIALS::Get() { return ENGINE_LINK_SLOT<FILTER_MATERIALS>::Get(); }
void FILTER_MATERIALS::Install(FILTER_MATERIALS* link) { ENGINE_LINK_SLOT<FILTER_MATERIALS>::Installed() = link; }

GAME_LAYER_STATE& GAME_LAYER_STATE::Get() { return ENGINE_LINK_SLOT<GAME_LAYER_STATE>::Get(); }
void GAME_LAYER_STATE::Install(GAME_LAYER_STATE* link) { ENGINE_LINK_SLOT<GAME_LAYER_STATE>::Installed() = link; }

}  // namespace VYN::M3D
