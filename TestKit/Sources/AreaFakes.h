/*
 * Lets area code run against in-memory scenes and entities while a test watches both the order of
 * calls and the resulting state. A call arrives through an installed link, which usually appends
 * its event first and then updates the TEST_SCENE behind the reference or the OBJECT record kept
 * for the entity's handle. Plain queries leave no event. Tests prepare state by writing those
 * fields directly, and compare events with text built by the same helpers. The event list is
 * shared with the world fakes, so area and world calls appear in one sequence.
 */
#pragma once
// Recording stand-ins for what an area drives (GameLayer/Sources/Area/
// AreaLinks.h): scenes as a test container class (TEST_SCENE, a
// SCRIPT_ENTITY_CONTAINER whose entity enumeration is its own entity list)
// and script objects and zones through the world fakes' TEST_SCRIPT_ENTITY
// (WorldFakes.h) with the fields the area link reads and writes. Every link
// call that changes something is appended to the world fakes' event list
// ("scene.<operation> <object id>[ <argument>]" for scenes, "<operation>
// <object id>[ <argument>]" for entities). Header only: used by the game
// layer's tests. INSTALLED_AREA_FAKES installs the two area links (and the
// world fakes) for its lifetime.

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "GameLayer/Sources/Area/AreaLinks.h"
#include "GameLayer/Sources/Area/ScriptEntityContainer.h"
#include "KernelCom/Sources/BaseType/Guid.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/Database/Database.h"
#include "TestKit/Sources/TestClass.h"
#include "TestKit/Sources/WorldFakes.h"

namespace VYN::TEST {

class TEST_SCENE : public SINT::SCRIPT_ENTITY_CONTAINER {
 public:
  // Below 8192, so that images can hold its packed ids.
  static constexpr int32_t CLASS_ID = 6411;
  using SCRIPT_ENTITY_CONTAINER::SCRIPT_ENTITY_CONTAINER;

  COM_ID areaId;
  bool active = false;
  bool attached = false;
  std::vector<COM_INSTANCE> entities;
  // The world last given to LinkZonesToWorld, or null after an unlink; the scene does not own it.
  SINT::WORLD* linkedWorld = nullptr;

  int32_t GetEntityCount() override { return static_cast<int32_t>(entities.size()); }
  // An index outside the list gives an empty reference instead of failing.
  COM_INSTANCE GetEntityAt(int32_t index) override {
    return index >= 0 && index < GetEntityCount() ? entities[static_cast<size_t>(index)] : COM_INSTANCE();
  }
  // Stores nothing. The event carries the section and the key, as in "scene.SaveState area 3", but
  // no object id, unlike the events of the scene link.
  void SaveState(const VYN_STRING& section, int32_t key) override {
    WorldEvents().push_back(std::string("scene.SaveState ") + section.GetBuffer() + " " + std::to_string(key));
  }
  // Only leaves an event; the fields and the entity list stay as they were.
  void LoadState(const VYN_STRING& section, int32_t key) override {
    WorldEvents().push_back(std::string("scene.LoadState ") + section.GetBuffer() + " " + std::to_string(key));
  }

  static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* Descriptor() {
    return TEST_CLASS<TEST_SCENE, KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR>::Descriptor(
        CLASS_ID, nullptr, SINT::SCRIPT_ENTITY_CONTAINER::GetClassDescriptor());
  }
  static COM_INSTANCE Create() {
    COM_INSTANCE reference;
    reference.CreateNewFromDescriptor(Descriptor(), VYN_STRING(""));
    return reference;
  }
  // Gives null for an empty reference, an object that is not loaded or one of another class, so
  // callers must check the result before use.
  static TEST_SCENE* Of(const COM_INSTANCE& reference) {
    if (reference.IsNull() || !reference.GetHandle()->IsLoaded()) return nullptr;
    return dynamic_cast<TEST_SCENE*>(reference.GetHandle()->GetInstance());
  }
};

// Used by the recorder below and open to tests, so that expected and recorded text are built the
// same way.
inline std::string SceneEventOf(const char* operation, const COM_INSTANCE& scene, const std::string& argument = "") {
  return WorldEventOf((std::string("scene.") + operation).c_str(), scene, argument);
}

// Events are recorded before the scene is looked up. A call on a reference that is not a loaded
// TEST_SCENE therefore still shows in the list, though it changes no state.
class RECORDING_AREA_SCENE_LINK : public SINT::AREA_SCENE_LINK {
 public:
  using S = TEST_SCENE;
  static void Record(const char* operation, const COM_INSTANCE& scene, const std::string& argument = "") {
    WorldEvents().push_back(SceneEventOf(operation, scene, argument));
  }

  COM_INSTANCE CreateScene() override {
    ++scenesCreated;
    return S::Create();
  }
  int32_t GetSceneClassId() const override { return S::CLASS_ID; }
  COM_ID GetAreaId(const COM_INSTANCE& s) override { return S::Of(s) ? S::Of(s)->areaId : COM_ID(); }
  // Leaves no event; the new id can be seen only in the scene's areaId.
  void SetAreaId(const COM_INSTANCE& s, const COM_ID& area) override {
    if (S::Of(s)) S::Of(s)->areaId = area;
  }
  void Activate(const COM_INSTANCE& s) override {
    Record("Activate", s);
    if (S::Of(s)) S::Of(s)->active = true;
  }
  // The number and the flag form one argument: 3 and true are recorded as "3 1".
  void Deactivate(const COM_INSTANCE& s, int32_t a, bool b) override {
    Record("Deactivate", s, std::to_string(a) + (b ? " 1" : " 0"));
    if (S::Of(s)) S::Of(s)->active = false;
  }
  // The entity's own event text, with both numbers, becomes the argument of the scene event. An
  // entity already in the list is recorded again but not added twice, which keeps counts and
  // indices stable.
  void AddEntity(const COM_INSTANCE& s, const COM_INSTANCE& entity, int32_t a, int32_t b) override {
    Record("AddEntity", s, WorldEventOf("entity", entity, std::to_string(a) + " " + std::to_string(b)));
    S* scene = S::Of(s);
    if (scene != nullptr && std::find(scene->entities.begin(), scene->entities.end(), entity) == scene->entities.end())
      scene->entities.push_back(entity);
  }
  // Erases one match at most, which is enough for lists filled through AddEntity. An entity that
  // is not there leaves only the event.
  void RemoveEntity(const COM_INSTANCE& s, const COM_INSTANCE& entity, bool flag) override {
    Record("RemoveEntity", s, WorldEventOf("entity", entity, flag ? "1" : "0"));
    if (S* scene = S::Of(s)) {
      auto it = std::find(scene->entities.begin(), scene->entities.end(), entity);
      if (it != scene->entities.end()) scene->entities.erase(it);
    }
  }
  bool ContainsEntity(const COM_INSTANCE& s, const COM_INSTANCE& entity) override {
    S* scene = S::Of(s);
    return scene != nullptr &&
           std::find(scene->entities.begin(), scene->entities.end(), entity) != scene->entities.end();
  }
  void Attach(const COM_INSTANCE& s, int32_t a, bool activate) override {
    Record("Attach", s, std::to_string(a) + (activate ? " 1" : " 0"));
    if (S* scene = S::Of(s)) {
      scene->attached = true;
      // Without the flag, active keeps its value; attaching does not deactivate a scene.
      if (activate) scene->active = true;
    }
  }
  // Also drops the area id, so the scene no longer names an area. Its entities and linkedWorld
  // stay.
  void Detach(const COM_INSTANCE& s) override {
    Record("Detach", s);
    if (S* scene = S::Of(s)) {
      scene->attached = false;
      scene->active = false;
      scene->areaId = COM_ID();
    }
  }
  void KillScript(const COM_INSTANCE& s) override { Record("KillScript", s); }
  void LinkZonesToWorld(const COM_INSTANCE& s, SINT::WORLD* world) override {
    // The event tells only whether there was a world; an address would differ from run to run and
    // could not be compared.
    Record("LinkZonesToWorld", s, world != nullptr ? "world" : "null");
    if (S::Of(s)) S::Of(s)->linkedWorld = world;
  }
  void UnlinkZonesFromWorld(const COM_INSTANCE& s, SINT::WORLD* world) override {
    Record("UnlinkZonesFromWorld", s, world != nullptr ? "world" : "null");
    // Clears the link whichever world is passed, without comparing it with the stored one.
    if (S::Of(s)) S::Of(s)->linkedWorld = nullptr;
  }
  void RefreshEntities(const COM_INSTANCE& s) override { Record("RefreshEntities", s); }
  void RequestEntityLoads(const COM_INSTANCE& s, int32_t mode) override {
    Record("RequestEntityLoads", s, std::to_string(mode));
  }
  // Touches only the area id; the active and attached flags and the entity list survive a reset.
  void Reset(const COM_INSTANCE& s) override {
    Record("Reset", s);
    if (S::Of(s)) S::Of(s)->areaId = COM_ID();
  }
  void RunActivatedEvent(const COM_INSTANCE& s) override { Record("RunActivatedEvent", s); }
  void UnloadEntities(const COM_INSTANCE& s) override { Record("UnloadEntities", s); }

  // Counts scenes made through the link; a test's own calls to TEST_SCENE::Create are not
  // included.
  int32_t scenesCreated = 0;
};

// Script objects and zones: TEST_SCRIPT_ENTITY objects, with the portal and
// availability fields kept here by handle.
class RECORDING_AREA_ENTITY_LINK : public SINT::AREA_ENTITY_LINK {
 public:
  // The defaults describe an ordinary object: available, excluded on no platform, with no portals
  // and no partner.
  struct OBJECT {
    GUID guid{};
    bool available = true;
    uint32_t exclusionMask = 0;
    bool livesUnderZones = false;
    COM_INSTANCE portals[2];
    COM_INSTANCE partner;
  };
  // The key is the bare handle address, which does not keep the object alive. Entries stay until
  // the link itself is destroyed.
  std::map<const COM_HANDLE*, OBJECT> objects;

  // Creates a default entry on first use, so tests can set fields before the area code sees the
  // object, and even a query through here adds an entry.
  OBJECT& Of(const COM_INSTANCE& e) { return objects[e.GetHandle()]; }
  static void Record(const char* operation, const COM_INSTANCE& object, const std::string& argument = "") {
    WorldEvents().push_back(WorldEventOf(operation, object, argument));
  }

  GUID GetZoneGuid(const COM_INSTANCE& zone) override {
    // Looks up without creating, so asking about an unknown zone adds no entry and gives a cleared
    // GUID.
    auto it = objects.find(zone.GetHandle());
    if (it != objects.end()) return it->second.guid;
    GUID guid;
    guid.Clear();
    return guid;
  }
  bool IsAvailable(const COM_INSTANCE& e) override { return Of(e).available; }
  void SetUnavailable(const COM_INSTANCE& e) override {
    Record("SetUnavailable", e);
    Of(e).available = false;
  }
  bool IsExcludedOnPlatform(const COM_INSTANCE& e, int32_t platform) override {
    // Each bit stands for one platform number: mask 5 excludes platforms 0 and 2. The number must
    // lie between 0 and 31 for the shift to be defined.
    return (Of(e).exclusionMask & (1u << platform)) != 0;
  }
  bool LivesUnderAreaZones(const COM_INSTANCE& e) override { return Of(e).livesUnderZones; }
  // Takes the first empty slot. A third portal is recorded as an event but not stored, and the
  // same portal added twice fills both slots.
  void AddPortalObject(const COM_INSTANCE& e, const COM_INSTANCE& portal) override {
    Record("AddPortalObject", e, WorldEventOf("portal", portal));
    OBJECT& object = Of(e);
    for (COM_INSTANCE& slot : object.portals) {
      if (slot.IsNull()) {
        slot = portal;
        return;
      }
    }
  }
  int32_t GetPortalLinkCount(const COM_INSTANCE& e) override {
    const OBJECT& object = Of(e);
    return (object.portals[0].IsNull() ? 0 : 1) + (object.portals[1].IsNull() ? 0 : 1);
  }
  COM_INSTANCE GetPortalObject(const COM_INSTANCE& e, int32_t slot) override {
    return slot == 0 || slot == 1 ? Of(e).portals[slot] : COM_INSTANCE();
  }
  COM_INSTANCE GetPartner(const COM_INSTANCE& e) override { return Of(e).partner; }
  // Sets one side only; the partner's own entry needs its own call.
  void SetPartner(const COM_INSTANCE& e, const COM_INSTANCE& partner) override {
    Record("SetPartner", e, WorldEventOf("partner", partner));
    Of(e).partner = partner;
  }
  void SetupPortalLinks(const COM_INSTANCE& e) override { Record("SetupPortalLinks", e); }
  // Event only: the stored portals and the link count do not change, and the same holds for the
  // calls around it.
  void UnlinkPortals(const COM_INSTANCE& e) override { Record("UnlinkPortals", e); }
  void ConnectPortals(const COM_INSTANCE& e) override { Record("ConnectPortals", e); }
  void DisconnectPortals(const COM_INSTANCE& e) override { Record("DisconnectPortals", e); }
};

// The base class is constructed first and destroyed last, so the world fakes are in place the
// whole time the area links are installed.
struct INSTALLED_AREA_FAKES : INSTALLED_WORLD_FAKES {
  INSTALLED_AREA_FAKES() {
    SINT::AREA_SCENE_LINK::Install(&scenes);
    SINT::AREA_ENTITY_LINK::Install(&areaEntities);
  }
  // Runs before the members are destroyed, so the installed pointers never outlive the links. It
  // leaves no link installed rather than restoring an earlier one, so these objects should not be
  // nested.
  ~INSTALLED_AREA_FAKES() {
    SINT::AREA_SCENE_LINK::Install(nullptr);
    SINT::AREA_ENTITY_LINK::Install(nullptr);
  }
  RECORDING_AREA_SCENE_LINK scenes;
  RECORDING_AREA_ENTITY_LINK areaEntities;
};

}  // namespace VYN::TEST
