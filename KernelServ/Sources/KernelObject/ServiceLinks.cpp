/*
 * Holds the installed link of each subsystem and hands it out through the Get functions. Install
 * overwrites one pointer per link class, and Get reads that pointer on each call, falling back to
 * a do-nothing default when it is null. A reference obtained before an Install therefore still
 * names the earlier link.
 */
#include "KernelServ/Sources/KernelObject/ServiceLinks.h"

#include "KernelCore/Sources/Tools/CompilationInfo.h"

namespace VYN::KSERV {

namespace {

// One installed link per kind, over a default created on first use and kept
// for the whole process.
template <typename LINK>
struct SLOT {
  // A function-local static starts as null on first use, so Install may run from a static
  // initialiser of another file, whatever the order of initialisation.
  static LINK*& Installed() {
    static LINK* installed = nullptr;
    return installed;
  }
  // The default is built only when Get finds nothing installed. Values it was told, such as the
  // databank name, stay with it and are not passed on to a link installed later.
  static LINK& Default() {
    static LINK* link = new LINK();
    return *link;
  }
  static LINK& Get() {
    LINK* installed = Installed();
    return installed != nullptr ? *installed : Default();
  }
};

}  // namespace

SCRIPT_MACHINE_LINK& SCRIPT_MACHINE_LINK::Get() { return SLOT<SCRIPT_MACHINE_LINK>::Get(); }
void SCRIPT_MACHINE_LINK::Install(SCRIPT_MACHINE_LINK* link) { SLOT<SCRIPT_MACHINE_LINK>::Installed() = link; }

ENGINE_3D_LINK& ENGINE_3D_LINK::Get() { return SLOT<ENGINE_3D_LINK>::Get(); }
void ENGINE_3D_LINK::Install(ENGINE_3D_LINK* link) { SLOT<ENGINE_3D_LINK>::Installed() = link; }

GAME_LAYER_LINK& GAME_LAYER_LINK::Get() { return SLOT<GAME_LAYER_LINK>::Get(); }
void GAME_LAYER_LINK::Install(GAME_LAYER_LINK* link) { SLOT<GAME_LAYER_LINK>::Installed() = link; }

DATABASE_MANAGER_LINK& DATABASE_MANAGER_LINK::Get() { return SLOT<DATABASE_MANAGER_LINK>::Get(); }
void DATABASE_MANAGER_LINK::Install(DATABASE_MANAGER_LINK* link) {
  SLOT<DATABASE_MANAGER_LINK>::Installed() = link;
}

SAVE_GAME_LINK& SAVE_GAME_LINK::Get() { return SLOT<SAVE_GAME_LINK>::Get(); }
void SAVE_GAME_LINK::Install(SAVE_GAME_LINK* link) { SLOT<SAVE_GAME_LINK>::Installed() = link; }

VIEWER_LINK& VIEWER_LINK::Get() { return SLOT<VIEWER_LINK>::Get(); }
void VIEWER_LINK::Install(VIEWER_LINK* link) { SLOT<VIEWER_LINK>::Installed() = link; }

}  // namespace VYN::KSERV

VYN_COMPILATION_INFO("KernelServ");
