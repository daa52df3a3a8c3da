/*
 * Lets a test run a world without the real game objects behind it. The world calls the installed
 * links, which find the test object behind a reference through Of, read or change its public
 * fields, and write to the shared event list. A test prepares the fields first, drives the world,
 * then compares the events and fields. A reference that Of does not recognise gets a neutral
 * answer instead of a failure. The player link stands apart: it keeps its results in its own
 * tables and counters and adds no events.
 */
#pragma once
// Recording stand-ins for what a world drives (GameLayer/Sources/World/
// WorldLinks.h): script entities, zones and primitive sets as one test
// communicator class (TEST_SCRIPT_ENTITY) whose fields the links read and
// write; areas as another (TEST_AREA); camera systems and gameplays as
// plain tables. Every link call that changes something is appended to one
// event list ("<operation> <object id>[ <argument>]"). A zone's trigger
// keeps, per entity, whether it was inside (box centre x within the zone's
// [minX, maxX]) and facing (|heading| < pi / 2), and answers the zone codes
// 0 to 8 from the change. The entity and area links serve the two test
// classes: a world's script methods take only those as its entities and
// areas. Header only: used by the game layer's tests.
// INSTALLED_WORLD_FAKES installs the three links for its lifetime.

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/Zone/Zone.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/World/World.h"
#include "GameLayer/Sources/World/WorldLinks.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/Database/Database.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "TestKit/Sources/TestClass.h"

namespace VYN::TEST {

// The static in an inline function gives the whole program one list. It is emptied when
// INSTALLED_WORLD_FAKES is built, not when it ends, so the events can still be read afterwards.
inline std::vector<std::string>& WorldEvents() {
  static std::vector<std::string> events;
  return events;
}

// A null object is written as id 0, and an empty argument adds no trailing blank. Calls are nested
// to name two objects: "Test" on zone 3 with the argument WorldEventOf("with", entity 7) gives
// "Test 3 with 7".
inline std::string WorldEventOf(const char* operation, const COM_INSTANCE& object, const std::string& argument = "") {
  std::string text = operation;
  text += " " + std::to_string(object.IsNull() ? 0 : object.GetHandle()->GetObjectId());
  if (!argument.empty()) text += " " + argument;
  return text;
}

// A test communicator class made on first use (parent: COMMUNICATOR).
template <typename T, int32_t ID>
class TEST_WORLD_CLASS : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = ID;
  using COMMUNICATOR::COMMUNICATOR;
  // TEST_CLASS keeps its descriptor per T, so each class derived from this template has its own,
  // built with that class's constructor and size.
  static KCOM::COMMUNICATOR_DESCRIPTOR* Descriptor() { return TEST_CLASS<T>::Descriptor(ID); }
  static COM_INSTANCE Create() {
    COM_INSTANCE reference;
    reference.CreateNewFromDescriptor(Descriptor(), VYN_STRING(""));
    return reference;
  }
  // A new object of the class under the given object id (in the dynamic
  // database, loaded).
  static COM_INSTANCE CreateWithId(int32_t objectId) {
    DATABASE* database = DATABASE::GetDynamicDatabase();
    COM_HANDLE* handle =
        database != nullptr ? database->CreateObjectHandle(ID, objectId, VYN_STRING(""), Descriptor()) : nullptr;
    // Without a dynamic database, or when it makes no handle, the caller gets a null reference and
    // must test for it.
    if (handle == nullptr) return COM_INSTANCE();
    handle->SetDatabase(database);
    handle->GetCommunicator(0);
    // Of answers null for a handle that is not loaded, so without this mark the links would treat
    // the new object as a stranger.
    handle->MarkLoaded();
    return COM_INSTANCE(handle);
  }
  // The one way the links reach a test object's fields. It answers null for a null reference, an
  // object not yet loaded or an object of another class, and the callers turn that into their
  // default answers.
  static T* Of(const COM_INSTANCE& reference) {
    if (reference.IsNull() || !reference.GetHandle()->IsLoaded()) return nullptr;
    return dynamic_cast<T*>(reference.GetHandle()->GetInstance());
  }
};

// One class plays entity, zone, character and primitive set, so a single class id serves the whole
// entity link. The role lies in which fields a test fills in; of these, the zone flag is what
// IsZone reports.
class TEST_SCRIPT_ENTITY : public TEST_WORLD_CLASS<TEST_SCRIPT_ENTITY, 9458> {
 public:
  using TEST_WORLD_CLASS::TEST_WORLD_CLASS;
  // The links change one bit themselves, ENTITY_ATTACHED, when the entity is added to or removed
  // from the world; SetFlags replaces the whole value.
  uint32_t flags = 0;
  COM_ID worldId, areaId;
  uint32_t channel = 1;
  COM_INSTANCE node;
  // Set to false to make GetBoundingBox fail, as for an entity without a shape.
  bool hasBox = true;
  // The bounding box is built from this field, not from the node, so move the entity through Place
  // to keep the two in step.
  VECTOR position{0.0f, 0.0f, 0.0f};
  // As a zone.
  bool zone = false;
  // Reported by IsActive; no link here changes it, so the test sets it.
  bool active = false;
  // Both ends belong to the zone, so the default range holds just x = 0.
  float minX = 0.0f, maxX = 0.0f;
  SINT::WORLD* world = nullptr;
  struct STATE {
    bool inside = false, facing = false;
  };
  // An entity not yet in the map starts as outside and not facing, so its first test inside the
  // range counts as an entry. RemoveEntityState erases the entry, and the next test starts afresh.
  // The handles serve as keys and are not kept alive by the map.
  std::map<const COM_HANDLE*, STATE> states;
  // As a character.
  COM_ID linkedObject, skin;
  // As a primitive set.
  std::vector<SINT::GRID_LINE> lines;

  // A run-time node carrying a loaded engine entity, placed at x with the
  // heading (radians).
  void MakeNode(float x, float heading) {
    node.CreateNewFromDescriptor(M3D::NODE::GetClassDescriptor(), VYN_STRING(""));
    COM_INSTANCE entity;
    entity.CreateNewFromDescriptor(M3D::SCENE_GRAPH::GetClassDescriptor(), VYN_STRING(""));
    // The node is given its entity before Place moves it and works out its matrix.
    M3D::NODE::From(node)->SetEntityReference(entity);
    Place(x, heading);
  }
  // Needs the node made by MakeNode, as it is used without a null test. Only x changes in
  // position; y and z keep what the test set.
  void Place(float x, float heading) {
    position.x = x;
    M3D::NODE* n = M3D::NODE::From(node);
    n->SetLocalAngles(0.0f, heading, 0.0f);
    n->SetLocalPosition(position);
    // UpdateEntityState reads the node's global heading, so the global matrix is brought up to
    // date with the new angles here.
    n->UpdateGlobalMatrix();
  }
  // Compares the entity's new state with the stored one and answers the code of the change. With
  // the range 0 to 10, x = -5 gives 0, then x = 5 with heading 0 gives 3, the same again gives 1,
  // turning to heading 2 gives 6, and moving to x = 20 gives 8. Each call stores the new state, so
  // repeating a call can answer another code.
  int32_t Test(const COM_HANDLE* entity, float x, float heading) {
    const bool inside = x >= minX && x <= maxX;
    // The heading is not wrapped: a full turn of 6.28 counts as not facing, although it points the
    // same way as 0.
    const bool facing = std::fabs(heading) < 1.5707963f;
    STATE& before = states[entity];
    // A copy is needed because before refers to the map entry, which is overwritten next.
    const STATE was = before;
    before.inside = inside;
    before.facing = facing;
    if (!was.inside) return inside ? (facing ? 3 : 4) : 0;
    // Leaving is judged by the facing before the move, so a turn made in the same step does not
    // affect the code.
    if (!inside) return was.facing ? 7 : 8;
    if (was.facing == facing) return facing ? 1 : 2;
    return facing ? 5 : 6;
  }
};

// An area whose state calls leave a trace but store and restore nothing. Its activated flag is set
// by the link's Activate, and its world follows the area link's calls.
class TEST_AREA : public TEST_WORLD_CLASS<TEST_AREA, 9400> {
 public:
  using TEST_WORLD_CLASS::TEST_WORLD_CLASS;
  int32_t catalog = 0;
  bool activated = false;
  SINT::WORLD* world = nullptr;
  // Unlike the link events, this line carries no object id, so the saves of two areas differ by
  // section and key alone.
  void SaveState(const VYN_STRING& section, int32_t key) override {
    WorldEvents().push_back(std::string("area.SaveState ") + section.GetBuffer() + " " + std::to_string(key));
  }
  void LoadState(const VYN_STRING& section, int32_t key) override {
    WorldEvents().push_back(std::string("area.LoadState ") + section.GetBuffer() + " " + std::to_string(key));
  }
};

// Answers the world's questions about entities and zones from the fields of TEST_SCRIPT_ENTITY.
// Plain reads and simple field writes such as SetFlags or SetWorldId leave no event, while the
// notifications and actions do. Many actions are recorded even when the reference is not a test
// entity, so an event alone does not prove that a field changed.
class RECORDING_WORLD_ENTITY_LINK : public SINT::WORLD_ENTITY_LINK {
 public:
  using E = TEST_SCRIPT_ENTITY;
  // Static so that the area link can write its events in the same form.
  static void Record(const char* operation, const COM_INSTANCE& object, const std::string& argument = "") {
    WorldEvents().push_back(WorldEventOf(operation, object, argument));
  }

  int32_t GetEntityClassId() const override { return E::CLASS_ID; }

  uint32_t GetFlags(const COM_INSTANCE& e) override { return E::Of(e) ? E::Of(e)->flags : 0; }
  void SetFlags(const COM_INSTANCE& e, uint32_t flags) override {
    if (E::Of(e)) E::Of(e)->flags = flags;
  }
  COM_ID GetWorldId(const COM_INSTANCE& e) override { return E::Of(e) ? E::Of(e)->worldId : COM_ID(); }
  void SetWorldId(const COM_INSTANCE& e, const COM_ID& id) override {
    if (E::Of(e)) E::Of(e)->worldId = id;
  }
  COM_ID GetAreaId(const COM_INSTANCE& e) override { return E::Of(e) ? E::Of(e)->areaId : COM_ID(); }
  void SetAreaId(const COM_INSTANCE& e, const COM_ID& id) override {
    if (E::Of(e)) E::Of(e)->areaId = id;
  }
  // A stranger gets channel 1, the same as an entity whose channel was not set.
  uint32_t GetTriggerChannel(const COM_INSTANCE& e) override { return E::Of(e) ? E::Of(e)->channel : 1; }
  void AttachToParent(const COM_INSTANCE& e, int32_t mode, bool flag) override {
    // For entity 7, mode 2 and a true flag the event reads "AttachToParent 7 2 1".
    Record("AttachToParent", e, std::to_string(mode) + (flag ? " 1" : " 0"));
  }
  void ActivateNode(const COM_INSTANCE& e) override { Record("ActivateNode", e); }
  void OnEnterWorld(const COM_INSTANCE& e) override { Record("OnEnterWorld", e); }
  void OnAddedToWorld(const COM_INSTANCE& e) override {
    Record("OnAddedToWorld", e);
    // GetFlags shows the bit from now on, until OnRemovedFromWorld clears it and leaves the other
    // bits alone.
    if (E::Of(e)) E::Of(e)->flags |= SINT::WORLD::ENTITY_ATTACHED;
  }
  void OnRemovedFromWorld(const COM_INSTANCE& e) override {
    Record("OnRemovedFromWorld", e);
    if (E::Of(e)) E::Of(e)->flags &= ~SINT::WORLD::ENTITY_ATTACHED;
  }
  void PauseAnimation(const COM_INSTANCE& e) override { Record("PauseAnimation", e); }
  void DeactivateNode(const COM_INSTANCE& e) override { Record("DeactivateNode", e); }
  void OnLeaveWorld(const COM_INSTANCE& e) override { Record("OnLeaveWorld", e); }
  COM_INSTANCE GetNodeHandle(const COM_INSTANCE& e) override { return E::Of(e) ? E::Of(e)->node : COM_INSTANCE(); }
  // The box reaches 1 to each side in x and z and 30 up and down, whatever the heading. On false
  // the caller's box is left as it was.
  bool GetBoundingBox(const COM_INSTANCE& e, KCORE::AABB& box) override {
    E* entity = E::Of(e);
    if (entity == nullptr || !entity->hasBox) return false;
    const VECTOR& p = entity->position;
    box = KCORE::AABB(p.x - 1.0f, p.y - 30.0f, p.z - 1.0f, p.x + 1.0f, p.y + 30.0f, p.z + 1.0f);
    return true;
  }
  // The move is recorded but not carried out: position and node stay where they are. The
  // coordinates are cut towards zero, so 2.9 reads as 2 and -0.5 as 0.
  void SetGlobalPosition(const COM_INSTANCE& e, const VECTOR& p) override {
    Record("SetGlobalPosition", e,
           std::to_string(static_cast<int>(p.x)) + " " + std::to_string(static_cast<int>(p.y)) + " " +
               std::to_string(static_cast<int>(p.z)));
  }
  bool IsZone(const COM_INSTANCE& e) override { return E::Of(e) != nullptr && E::Of(e)->zone; }
  void SetWorld(const COM_INSTANCE& zone, SINT::WORLD* world) override {
    if (E::Of(zone)) E::Of(zone)->world = world;
  }
  SINT::WORLD* GetWorld(const COM_INSTANCE& zone) override { return E::Of(zone) ? E::Of(zone)->world : nullptr; }
  bool IsActive(const COM_INSTANCE& zone) override { return E::Of(zone) != nullptr && E::Of(zone)->active; }
  // Works from the box and heading the world passes in. The entity serves as the key of the stored
  // state and as the name in the event, so it need not be a test entity; the node is not used.
  int32_t UpdateObjectState(const COM_INSTANCE& zone, const COM_INSTANCE& entity, const COM_INSTANCE& node,
                            const KCORE::AABB& box, float heading) override {
    E* z = E::Of(zone);
    if (z == nullptr) return 0;
    Record("Test", zone, WorldEventOf("with", entity));
    // The middle of the box: one made by GetBoundingBox at x = 5 runs from 4 to 6 and gives 5
    // again.
    const float x = (box.GetMinimum().x + box.GetMaximum().x) * 0.5f;
    return z->Test(entity.GetHandle(), x, heading);
  }
  // Dropping the state makes the entity's next test inside the zone an entry again, with code 3 or
  // 4 instead of 1 or 2.
  void RemoveEntityState(const COM_INSTANCE& zone, const COM_INSTANCE& entity) override {
    if (E::Of(zone)) E::Of(zone)->states.erase(entity.GetHandle());
    Record("RemoveEntityState", zone, WorldEventOf("of", entity));
  }
  // The same test as UpdateObjectState, but fed from the entity's own position and node, and
  // without an event. Both share the stored state, so a change answered by one is not answered
  // again by the other. An entity without a node gives 0 and leaves the state untouched.
  int32_t UpdateEntityState(const COM_INSTANCE& zone, const COM_INSTANCE& entity) override {
    E* z = E::Of(zone);
    E* e = E::Of(entity);
    if (z == nullptr || e == nullptr || e->node.IsNull()) return 0;
    return z->Test(entity.GetHandle(), e->position.x, M3D::NODE::From(e->node)->GetGlobalHeadingAngle());
  }
  void OnZoneOccupied(const COM_INSTANCE& zone, const SINT::ZONE_EVENT& event) override {
    // The code follows the entity: zone 3 occupied by entity 7 with code 1 reads "OnZoneOccupied 3
    // by 7 1".
    Record("OnZoneOccupied", zone, WorldEventOf("by", event.entity, std::to_string(event.code)));
  }
  void OnEntityEnter(const COM_INSTANCE& zone, const SINT::ZONE_EVENT& event) override {
    Record("OnEntityEnter", zone, WorldEventOf("by", event.entity, std::to_string(event.code)));
    // Runs after the event is recorded, so whatever the handler causes comes later in the list.
    if (onEnter) onEnter(event);
  }
  void OnEntityExit(const COM_INSTANCE& zone, const SINT::ZONE_EVENT& event) override {
    Record("OnEntityExit", zone, WorldEventOf("by", event.entity, std::to_string(event.code)));
  }
  void OnZoneEmptied(const COM_INSTANCE& zone, const SINT::ZONE_EVENT& event) override {
    Record("OnZoneEmptied", zone, WorldEventOf("by", event.entity, std::to_string(event.code)));
  }
  COM_ID GetLinkedObjectId(const COM_INSTANCE& c) override { return E::Of(c) ? E::Of(c)->linkedObject : COM_ID(); }
  void SetLinkedObject(const COM_INSTANCE& c, const COM_INSTANCE& object) override {
    // A null object leaves the old id in place, though the event below still reads "to 0".
    if (E::Of(c) && !object.IsNull()) E::Of(c)->linkedObject = object.GetHandle()->GetComId();
    Record("SetLinkedObject", c, WorldEventOf("to", object));
  }
  COM_ID GetSkinId(const COM_INSTANCE& c) override { return E::Of(c) ? E::Of(c)->skin : COM_ID(); }
  void SetSkin(const COM_INSTANCE& c, const COM_INSTANCE& skin) override {
    if (E::Of(c) && !skin.IsNull()) E::Of(c)->skin = skin.GetHandle()->GetComId();
    Record("SetSkin", c, WorldEventOf("to", skin));
  }
  COM_INSTANCE CreatePrimitiveSet() override {
    COM_INSTANCE set = E::Create();
    // The set gets a node at the origin at once, so GetNodeHandle has one to answer.
    E::Of(set)->MakeNode(0.0f, 0.0f);
    return set;
  }
  void Clear(const COM_INSTANCE& set) override {
    if (E::Of(set)) E::Of(set)->lines.clear();
  }
  void AddLine(const COM_INSTANCE& set, const VECTOR& from, const VECTOR& to, uint32_t colour) override {
    // Height is dropped: a line is kept by the x and z of its two ends.
    if (E::Of(set)) E::Of(set)->lines.push_back({from.x, from.z, to.x, to.z});
    lastLineColour = colour;
  }

  // Called from the enter handler (a handler that queues or dispatches).
  void (*onEnter)(const SINT::ZONE_EVENT& event) = nullptr;
  uint32_t lastLineColour = 0;
};

// Serves areas in the same way and writes through the entity link's Record, so area and entity
// events stand in one list in the order they happened.
class RECORDING_WORLD_AREA_LINK : public SINT::WORLD_AREA_LINK {
 public:
  using A = TEST_AREA;
  int32_t GetAreaClassId() const override { return A::CLASS_ID; }
  int32_t GetCatalogObjectId(const COM_INSTANCE& a) override { return A::Of(a) ? A::Of(a)->catalog : 0; }
  // The two flags appear in the event as 1 or 0 and do nothing else; in particular, activated
  // stays as it was until Activate is called.
  void AddToWorldAndActivate(const COM_INSTANCE& a, SINT::WORLD* world, bool join, bool activate) override {
    if (A::Of(a)) A::Of(a)->world = world;
    RECORDING_WORLD_ENTITY_LINK::Record("AddToWorldAndActivate", a,
                                        std::string(join ? "1" : "0") + (activate ? " 1" : " 0"));
  }
  void SetWorld(const COM_INSTANCE& a, SINT::WORLD* world, bool runEvent) override {
    if (A::Of(a)) A::Of(a)->world = world;
    // Whether the event should run is recorded, but none is run from here.
    RECORDING_WORLD_ENTITY_LINK::Record("SetWorld", a, runEvent ? "1" : "0");
  }
  void RemoveFromWorld(const COM_INSTANCE& a, int32_t argument) override {
    // Only the world is cleared; activated and catalog keep their values.
    if (A::Of(a)) A::Of(a)->world = nullptr;
    RECORDING_WORLD_ENTITY_LINK::Record("RemoveFromWorld", a, std::to_string(argument));
  }
  bool IsActivated(const COM_INSTANCE& a) override { return A::Of(a) != nullptr && A::Of(a)->activated; }
  void Activate(const COM_INSTANCE& a, int32_t mode, bool flag) override {
    if (A::Of(a)) A::Of(a)->activated = true;
    RECORDING_WORLD_ENTITY_LINK::Record("Activate", a, std::to_string(mode) + (flag ? " 1" : " 0"));
  }
  void RunActivatedEvent(const COM_INSTANCE& a) override { RECORDING_WORLD_ENTITY_LINK::Record("RunActivatedEvent", a); }
  void RefreshScenes(const COM_INSTANCE& a) override { RECORDING_WORLD_ENTITY_LINK::Record("RefreshScenes", a); }
};

// The test fills the two tables before the world runs, and their sizes are the counts the world is
// told. An index is used unchecked, so it must lie from 0 to the count less one. Requests that
// have no result to show are counted instead.
class RECORDING_WORLD_PLAYER_LINK : public SINT::WORLD_PLAYER_LINK {
 public:
  struct CAMERA_SYSTEM {
    COM_INSTANCE target, camera;
    int32_t resets = 0;
  };
  struct GAMEPLAY {
    COM_INSTANCE controlled;
    int32_t resets = 0;
    int32_t releases = 0;
  };
  std::vector<CAMERA_SYSTEM> cameraSystems;
  std::vector<GAMEPLAY> gameplays;

  int32_t GetCameraSystemCount() override { return static_cast<int32_t>(cameraSystems.size()); }
  COM_INSTANCE GetCameraSystemTarget(int32_t i) override { return cameraSystems[static_cast<size_t>(i)].target; }
  COM_INSTANCE GetCameraSystemCamera(int32_t i) override { return cameraSystems[static_cast<size_t>(i)].camera; }
  void SetCameraSystemTarget(int32_t i, const COM_INSTANCE& e) override { cameraSystems[static_cast<size_t>(i)].target = e; }
  void SetCameraSystemCamera(int32_t i, const COM_INSTANCE& c) override { cameraSystems[static_cast<size_t>(i)].camera = c; }
  void RequestCameraSystemReset(int32_t i) override { ++cameraSystems[static_cast<size_t>(i)].resets; }
  int32_t GetGameplayCount() override { return static_cast<int32_t>(gameplays.size()); }
  COM_INSTANCE GetControlledEntity(int32_t i) override { return gameplays[static_cast<size_t>(i)].controlled; }
  void SetControlledEntity(int32_t i, const COM_INSTANCE& e) override { gameplays[static_cast<size_t>(i)].controlled = e; }
  void ResetInputs(int32_t i) override { ++gameplays[static_cast<size_t>(i)].resets; }
  // Empties the reference as well as counting, so GetControlledEntity answers a null reference
  // afterwards.
  void ReleaseControlledEntity(int32_t i) override {
    gameplays[static_cast<size_t>(i)].controlled.Clear();
    ++gameplays[static_cast<size_t>(i)].releases;
  }
};

// Owns the three links and keeps them installed while it lives. Since installing replaces the
// current link and the destructor installs null, two of these must not overlap: the first to end
// would remove the other's links as well.
struct INSTALLED_WORLD_FAKES {
  INSTALLED_WORLD_FAKES() {
    WorldEvents().clear();
    SINT::WORLD_ENTITY_LINK::Install(&entities);
    SINT::WORLD_AREA_LINK::Install(&areas);
    SINT::WORLD_PLAYER_LINK::Install(&followers);
  }
  ~INSTALLED_WORLD_FAKES() {
    // The members are destroyed after this body, so the world's links are gone before the objects
    // they point to.
    SINT::WORLD_ENTITY_LINK::Install(nullptr);
    SINT::WORLD_AREA_LINK::Install(nullptr);
    SINT::WORLD_PLAYER_LINK::Install(nullptr);
  }
  INSTALLED_WORLD_FAKES(const INSTALLED_WORLD_FAKES&) = delete;
  INSTALLED_WORLD_FAKES& operator=(const INSTALLED_WORLD_FAKES&) = delete;
  RECORDING_WORLD_ENTITY_LINK entities;
  RECORDING_WORLD_AREA_LINK areas;
  RECORDING_WORLD_PLAYER_LINK followers;
};

}  // namespace VYN::TEST
