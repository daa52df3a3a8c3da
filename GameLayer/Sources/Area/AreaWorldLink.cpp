/*
 * Forwards the world's calls about an area to the AREA object behind the reference, and does
 * nothing or gives a neutral value when there is none. The reference is resolved in two ways:
 * LinkedArea may load the area, while AREA::From takes it as it stands, so leaving a world or
 * asking whether an area is active does not load it. The link keeps no state of its own.
 */
#include "GameLayer/Sources/Area/AreaWorldLink.h"

#include "GameLayer/Sources/Area/Area.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"

namespace VYN::SINT {

// The class number is stated on both sides; the build stops here should they come to differ.
static_assert(WORLD_AREA_LINK::AREA_CLASS_ID == AREA::CLASS_ID);

namespace {

// The area the reference names, loaded (waiting) when needed, or null: for
// the calls that bring an area into a world.
AREA* LinkedArea(const COM_INSTANCE& area) {
  if (area.IsNull()) return nullptr;
  // An object of another class also gives null, so callers need a single test.
  return KCOM::OfClass<AREA>(area.GetCommunicator(0));
}

}  // namespace

int32_t AREA_WORLD_LINK::GetCatalogObjectId(const COM_INSTANCE& area) {
  AREA* a = LinkedArea(area);
  return a != nullptr ? a->GetCatalogObjectId() : 0;
}

void AREA_WORLD_LINK::AddToWorldAndActivate(const COM_INSTANCE& area, WORLD* world, bool runEvent, bool linkPortals) {
  if (AREA* a = LinkedArea(area)) a->AddToWorldAndActivate(world, runEvent, linkPortals);
}

void AREA_WORLD_LINK::SetWorld(const COM_INSTANCE& area, WORLD* world, bool runEvent) {
  if (AREA* a = LinkedArea(area)) a->SetWorld(world, runEvent);
}

void AREA_WORLD_LINK::RemoveFromWorld(const COM_INSTANCE& area, int32_t mode) {
  if (AREA* a = AREA::From(area)) a->RemoveFromWorld(mode);
}

bool AREA_WORLD_LINK::IsActivated(const COM_INSTANCE& area) {
  AREA* a = AREA::From(area);
  return a != nullptr && a->IsActive();
}

void AREA_WORLD_LINK::Activate(const COM_INSTANCE& area, int32_t addMode, bool linkPortals) {
  if (AREA* a = LinkedArea(area)) a->Activate(addMode, linkPortals);
}

void AREA_WORLD_LINK::RunActivatedEvent(const COM_INSTANCE& area) {
  if (AREA* a = AREA::From(area)) a->RunActivatedEvent();
}

void AREA_WORLD_LINK::RefreshScenes(const COM_INSTANCE& area) {
  if (AREA* a = AREA::From(area)) a->RefreshScenes();
}

AREA_WORLD_LINK& AREA_WORLD_LINK::Instance() {
  static AREA_WORLD_LINK link;
  return link;
}

}  // namespace VYN::SINT
