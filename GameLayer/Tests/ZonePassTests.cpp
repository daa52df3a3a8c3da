// The world's zone pass with the real zones and the script entities' link:
// the pass that tests each entity only against the zones its box can meet
// and those that remember it gives, pass after pass, the same events in the
// same order and leaves the zones remembering the same entities as the pass
// that tests every zone, while entities and zones move, turn, grow and
// shrink, change channel, join and leave the world, nest and touch; and the
// broad phase's grid finds the zone of every box that meets one of its
// volumes, however the volumes are turned and tilted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/Camera/Camera.h"
#include "3DEngine/Sources/SceneGraph/Entities/Trigger/Trigger.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityWorldLink.h"
#include "GameLayer/Sources/World/World.h"
#include "GameLayer/Sources/Zone/ScriptZone.h"
#include "GameLayer/Sources/Zone/ZonePassGrid.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/Hexahedron.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/Obb.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "TestKit/Sources/ClassDescriptorsOnce.h"
#include "TestKit/Sources/ScriptEntityFakes.h"

namespace VYN::TEST {
namespace {

using SINT::SCRIPT_ENTITY_WORLD_LINK;
using SINT::SCRIPT_ZONE;
using SINT::WORLD;

// Fixture for the scene tests of the pass. World, zones and entities are created per scene and
// held in m_objects, while the event queue and the broad phase switch are static and so outlive a
// scene. Whoever runs a pass therefore has to read and empty the queue before the next one, and
// TearDown puts both statics back.
class ZonePassTest : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    InitAllClassDescriptorsOnce();
    SINT::InstallScriptEntityHooks();
  }
  void TearDown() override {
    // The switch is static and a test may end with it off, as the class box test does with its
    // last round, so it is turned on again for whatever runs next.
    SCRIPT_ENTITY_WORLD_LINK::SetZoneBroadPhase(true);
    // Events name their entity and zone, so the queue is emptied before the objects are let go.
    // The hooks come off only after that, while no scene object is held here any more.
    WORLD::ClearZoneEvents();
    m_objects.clear();
    SINT::UninstallScriptEntityHooks();
    UnloadEverything();
    DATABANK_TEST::TearDown();
  }

  // One scene driven by the seed: each pass's events (entity, zone, code in
  // queue order) and then how many entities each zone remembers.
  std::vector<std::string> Play(uint32_t seed, bool broadPhase) {
    SCRIPT_ENTITY_WORLD_LINK::SetZoneBroadPhase(broadPhase);
    // Both runs of a seed must draw the same numbers in the same order, so no draw may depend on
    // what a pass answered. Where several picks stand in one argument list the compiler chooses
    // their order, which does no harm because both runs execute the same compiled code.
    std::mt19937 random(seed);
    auto pick = [&random](int32_t low, int32_t high) {
      return std::uniform_int_distribution<int32_t>(low, high)(random);
    };
    COM_INSTANCE worldReference;
    EXPECT_TRUE(worldReference.CreateNewFromDescriptor(WORLD::GetClassDescriptor(), VYN_STRING("")));
    m_objects.push_back(worldReference);
    WORLD* world = WORLD::From(worldReference);

    constexpr int32_t kZones = 40, kEntities = 60;
    std::vector<COM_INSTANCE> zones, entities;
    // Turns handles into scene numbers, zones 0 to 39 and entities from 1000 up. Handle addresses
    // differ between two runs, so the log could not be compared if it held them.
    std::map<const COM_HANDLE*, int32_t> index;
    // Boxes with integer centres and half sizes (so that the entities' test
    // boxes, 10 either side of integer positions, touch their faces
    // exactly), some turned, some made of several prisms, a few huge or
    // far away, some without a volume.
    auto shape = [&](SCRIPT_ZONE& zone) {
      // Ten equally likely kinds: 0 has no volume, 1 and 2 are made of prisms, 3 is a turned box,
      // 4 a huge one and 5 to 9 plain upright boxes.
      const int32_t kind = pick(0, 9);
      if (kind == 0) {
        zone.ClearVolumes();
        return;
      }
      if (kind <= 2) {
        zone.ClearVolumes();
        const int32_t prisms = pick(1, 3);
        for (int32_t p = 0; p < prisms; ++p) {
          // A prism starts at -30 to 20 and is 1 to 25 wide, so it stays within -30 to 45 of the
          // zone's origin. Several prisms of one zone may overlap or lie apart, which gives zones
          // with gaps inside their outer bounds.
          const float x = static_cast<float>(pick(-30, 20)), z = static_cast<float>(pick(-30, 20));
          const float w = static_cast<float>(pick(1, 25)), d = static_cast<float>(pick(1, 25));
          zone.AddPrismVolume(VECTOR(x, 0.0f, z), VECTOR(x + w, 0.0f, z), VECTOR(x + w, 0.0f, z + d),
                              VECTOR(x, 0.0f, z + d), static_cast<float>(pick(1, 30)));
        }
        return;
      }
      // Kind 3 alone is turned, by up to 6.2 radians and so nearly a full circle. The other boxes
      // keep angle 0, where the axes are exactly the world's and faces can be touched exactly.
      const float angle = kind == 3 ? 0.1f * static_cast<float>(pick(0, 62)) : 0.0f;
      const float c = std::cos(angle), s = std::sin(angle);
      // Only the first half size becomes huge. With 2000 along x, a zone placed within 150 of the
      // origin spans the whole -200 to 200 where near entities are put, while its height and depth
      // stay 1 to 40.
      const float half = kind == 4 ? 2000.0f : static_cast<float>(pick(1, 40));
      zone.SetBox(VECTOR(0.0f, 0.0f, 0.0f), VECTOR(c, 0.0f, s), VECTOR(0.0f, 1.0f, 0.0f), VECTOR(-s, 0.0f, c), half,
                  static_cast<float>(pick(1, 40)), static_cast<float>(pick(1, 40)));
    };
    auto placeZone = [&](SCRIPT_ZONE& zone) {
      // About one zone in twenty goes 100000 away along x, and about one entity in thirty below.
      // The far ones share the same offset, so they can meet each other there, where floats are
      // coarser.
      const float far = pick(0, 19) == 0 ? 100000.0f : 0.0f;
      zone.SetGlobalPositionXYZ(far + static_cast<float>(pick(-150, 150)), static_cast<float>(pick(-5, 5)),
                                static_cast<float>(pick(-150, 150)));
    };
    auto placeEntity = [&](PLAIN_SCRIPT_ENTITY& entity) {
      const float far = pick(0, 29) == 0 ? 100000.0f : 0.0f;
      entity.SetGlobalPositionXYZ(far + static_cast<float>(pick(-200, 200)), static_cast<float>(pick(-10, 10)),
                                  static_cast<float>(pick(-200, 200)));
      // Headings run from 0 to 6 radians in steps of a half, so that entities inside a zone are
      // found both facing and not facing.
      entity.GetNode()->SetGlobalAngles(0.0f, 0.5f * static_cast<float>(pick(0, 12)), 0.0f);
    };
    for (int32_t i = 0; i < kZones; ++i) {
      COM_INSTANCE reference;
      EXPECT_TRUE(reference.CreateNewFromDescriptor(SCRIPT_ZONE::GetClassDescriptor(), VYN_STRING("")));
      m_objects.push_back(reference);
      SCRIPT_ZONE* zone = SCRIPT_ZONE::From(reference);
      shape(*zone);
      placeZone(*zone);
      zone->SetTriggerAngle(0.4f * static_cast<float>(pick(0, 15)));
      zone->SetAngleTolerance(0.3f * static_cast<float>(pick(0, 12)));
      // About one zone in six is in group 1, and entities are split the same way below, so both
      // equal and unequal pairs of groups occur.
      zone->SetZoneGroup(pick(0, 5) == 0 ? 1 : 0);
      // A quarter of the zones start outside the world. They stay in the zones list, so a later
      // change can bring them in, and their remembered count is logged all the same.
      if (pick(0, 3) != 0) world->AddEntity(reference);
      zones.push_back(reference);
      index[reference.GetHandle()] = i;
    }
    for (int32_t i = 0; i < kEntities; ++i) {
      COM_INSTANCE reference = PLAIN_SCRIPT_ENTITY::Create();
      m_objects.push_back(reference);
      PLAIN_SCRIPT_ENTITY* entity = PLAIN_SCRIPT_ENTITY::From(reference);
      entity->CreateNodeWithEntity(M3D::CAMERA::GetClassDescriptor());
      entity->SetFlag(SINT::SEF_TRIGGERS_ZONES, true);
      entity->SetZoneGroup(pick(0, 5) == 0 ? 1 : 0);
      placeEntity(*entity);
      if (pick(0, 3) != 0) world->AddEntity(reference);
      entities.push_back(reference);
      index[reference.GetHandle()] = 1000 + i;
    }

    std::vector<std::string> log;
    // Writes the queued events in queue order and then empties the queue. Without the clearing,
    // the next call would log the same events again under another pass number.
    auto take = [&](int32_t pass) {
      for (int32_t i = 0; i < WORLD::GetZoneEventCount(); ++i) {
        const SINT::ZONE_EVENT* event = WORLD::GetZoneEvent(i);
        log.push_back(std::to_string(pass) + ": " + std::to_string(index[event->entity.GetHandle()]) + " in " +
                      std::to_string(index[event->zone.GetHandle()]) + " code " + std::to_string(event->code));
      }
      WORLD::ClearZoneEvents();
    };
    for (int32_t pass = 0; pass < 60; ++pass) {
      // Between 1 and 30 changes come before a pass, so it has to cope with several changes to the
      // same zone or entity at once, such as a move followed by a new shape.
      const int32_t changes = pick(1, 30);
      for (int32_t c = 0; c < changes; ++c) {
        // A zone and an entity are both drawn for every change, even though a case may use only
        // one of them.
        const COM_INSTANCE& zoneReference = zones[static_cast<size_t>(pick(0, kZones - 1))];
        const COM_INSTANCE& entityReference = entities[static_cast<size_t>(pick(0, kEntities - 1))];
        SCRIPT_ZONE* zone = SCRIPT_ZONE::From(zoneReference);
        PLAIN_SCRIPT_ENTITY* entity = PLAIN_SCRIPT_ENTITY::From(entityReference);
        // Cases 0 to 7 come up once in fourteen draws each. The remaining six values, 8 to 13,
        // fall to the default, so moving an entity is by far the most frequent change.
        switch (pick(0, 13)) {
          case 0:
            placeZone(*zone);
            break;
          case 1:
            shape(*zone);
            break;
          case 2:
            // The coin is tossed without asking whether the zone is in the world, so adding one
            // that is already there and removing one that is not are part of the scene. The same
            // goes for entities below.
            if (pick(0, 1) == 0)
              world->AddEntity(zoneReference);
            else
              world->RemoveEntity(zoneReference);
            break;
          case 3:
            if (pick(0, 1) == 0)
              world->AddEntity(entityReference);
            else
              world->RemoveEntity(entityReference);
            break;
          case 4:
            zone->SetActive(pick(0, 3) != 0);
            break;
          case 5:
            entity->SetZoneGroup(pick(0, 5) == 0 ? 1 : 0);
            break;
          case 6:
            world->RetriggerZones(entityReference);
            // Retriggering may queue events of its own. They are taken at once, so that they stand
            // in the log ahead of those of the pass that follows.
            take(pass);
            break;
          case 7:
            world->ForgetEntityInZones(entityReference);
            break;
          default:
            placeEntity(*entity);
            break;
        }
      }
      world->UpdateZoneTriggering();
      take(pass);
      // The counts are logged after every pass because a wrong memory need not show as an event at
      // once: a zone that still remembers an entity it should have let go would differ here first.
      std::string remembered = std::to_string(pass) + ": remembered";
      for (const COM_INSTANCE& reference : zones) {
        // A zone without a trigger is logged as -1, which keeps it apart from one that remembers
        // nobody.
        const M3D::TRIGGER* trigger = SCRIPT_ZONE::From(reference)->GetTrigger();
        remembered += " " + std::to_string(trigger != nullptr ? trigger->GetObjectStateCount() : -1);
      }
      log.push_back(remembered);
    }
    return log;
  }

  std::vector<COM_INSTANCE> m_objects;
};

// Plays each seed twice, first testing every zone and then with the broad phase, and compares the
// logs line by line. The objects of earlier plays stay alive until TearDown, but a play updates
// only its own world.
TEST_F(ZonePassTest, TheBroadPhaseGivesTheEventsOfTheFullPass) {
  for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
    const std::vector<std::string> full = Play(seed, false);
    const std::vector<std::string> broad = Play(seed, true);
    size_t events = 0;
    // Only event lines hold " code ", so the remembered lines, one for each pass, are not counted.
    // Two logs without events would agree and prove nothing, hence the demand for more than 100.
    for (const std::string& line : full)
      if (line.find(" code ") != std::string::npos) ++events;
    EXPECT_GT(events, 100u) << "seed " << seed << ": the scene hardly triggers";
    // Has to stop the test on a mismatch, since the loop below indexes both logs by the length of
    // the first.
    ASSERT_EQ(full.size(), broad.size()) << "seed " << seed;
    for (size_t i = 0; i < full.size(); ++i) ASSERT_EQ(full[i], broad[i]) << "seed " << seed << " line " << i;
  }
}

// Four zones 200 apart with a box each and an entity standing in the
// second, not facing; two passes, so that the next one starts from what
// they kept (the grid, the headings), then one change and a pass: the
// events are those of the change, whatever was kept.
TEST_F(ZonePassTest, WhatAPassKeepsFollowsEveryChangeBeforeTheNext) {
  // An upright cube of the given half size, in the frame of the zone whose trigger takes it.
  auto cube = [](const VECTOR& centre, float half) {
    KCORE::OBB box;
    box.Set(centre, VECTOR(1, 0, 0), VECTOR(0, 1, 0), VECTOR(0, 0, 1), half, half, half);
    HEXAHEDRON shape;
    shape.SetFromOBB(box);
    return shape;
  };
  using ZONES = std::vector<SCRIPT_ZONE*>;
  // Made before the passes, so that a change only hands them over: a
  // trigger with a cube about the entity's place in the first zone's frame,
  // and a node at the entity's place turned to face the second zone.
  COM_INSTANCE spareTrigger, spareNode;
  // The entity stands at (200, 0, 0), in zone 1. Each row makes one change and lists exactly the
  // events of the next pass, in order. For example, zone 0 moved to (195, 0, 5) with half size 10
  // covers x 185 to 205 and z -5 to 15 and so takes the entity in, while zone 1 still holds it and
  // reports nothing. A new node, unlike a mere turn, is expected to count as a fresh entry.
  const struct {
    const char* name;
    std::function<void(ZONES&, PLAIN_SCRIPT_ENTITY&)> change;
    std::vector<std::pair<int32_t, int32_t>> events;  // zone, code
  } cases[] = {
      {"nothing", [](ZONES&, PLAIN_SCRIPT_ENTITY&) {}, {}},
      {"a zone moved onto the entity", [](ZONES& z, PLAIN_SCRIPT_ENTITY&) { z[0]->SetGlobalPositionXYZ(195, 0, 5); },
       {{0, SINT::SZE_ENTERED_NOT_ORIENTED}}},
      {"a zone's volumes replaced by one about the entity",
       [](ZONES& z, PLAIN_SCRIPT_ENTITY&) {
         // The box is given in the zone's own frame. Zone 0 stands at the origin, so 200 here is
         // also 200 in the world.
         z[0]->SetBox(VECTOR(200, 0, 0), VECTOR(1, 0, 0), VECTOR(0, 1, 0), VECTOR(0, 0, 1), 10, 10, 10);
       },
       {{0, SINT::SZE_ENTERED_NOT_ORIENTED}}},
      {"a shape of a zone's trigger set about the entity",
       [&cube](ZONES& z, PLAIN_SCRIPT_ENTITY&) {
         // Zone 2 stands at (0, 0, 200), so a cube about (200, 0, -200) in its frame lies about
         // (200, 0, 0) in the world, where the entity is.
         ASSERT_TRUE(z[2]->GetTrigger()->SetVolumeShape(0, cube(VECTOR(200, 0, -200), 10)));
       },
       {{2, SINT::SZE_ENTERED_NOT_ORIENTED}}},
      {"a zone's trigger's volumes moved onto the entity",
       [](ZONES& z, PLAIN_SCRIPT_ENTITY&) {
         MATRIX move = MATRIX::IDENTITY;
         // Shifts the volumes inside the trigger while the zone's node stays at the origin, so a
         // pass that watched only positions would not notice.
         move.SetTranslation(VECTOR(200, 0, 0));
         z[0]->GetTrigger()->TransformVolumes(move);
       },
       {{0, SINT::SZE_ENTERED_NOT_ORIENTED}}},
      {"the entity turned to face its zone",
       [](ZONES&, PLAIN_SCRIPT_ENTITY& e) { e.GetNode()->SetGlobalAngles(0.0f, 3.0f, 0.0f); },
       {{1, SINT::SZE_NOW_ORIENTED}}},
      {"its zone turned so that the entity faces it",
       [](ZONES& z, PLAIN_SCRIPT_ENTITY&) { z[1]->GetNode()->SetGlobalAngles(0.0f, 3.0f, 0.0f); },
       {{1, SINT::SZE_NOW_ORIENTED}}},
      {"the first zone's node given another trigger about the entity",
       [&spareTrigger](ZONES& z, PLAIN_SCRIPT_ENTITY&) { z[0]->GetNode()->SetEntityReference(spareTrigger); },
       {{0, SINT::SZE_ENTERED_NOT_ORIENTED}}},
      {"the entity given another node that faces its zone",
       [&spareNode](ZONES&, PLAIN_SCRIPT_ENTITY& e) { e.SetNodeReference(spareNode); },
       {{1, SINT::SZE_ENTERED_ORIENTED}}},
      {"the entity moved to another zone",
       [](ZONES&, PLAIN_SCRIPT_ENTITY& e) { e.SetGlobalPositionXYZ(0, 0, 200); },
       {{1, SINT::SZE_LEFT_NOT_ORIENTED}, {2, SINT::SZE_ENTERED_NOT_ORIENTED}}},
  };
  // Every case gets a world, zones and an entity of its own, so nothing kept from one change can
  // help or spoil the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    COM_INSTANCE worldReference;
    ASSERT_TRUE(worldReference.CreateNewFromDescriptor(WORLD::GetClassDescriptor(), VYN_STRING("")));
    m_objects.push_back(worldReference);
    WORLD* world = WORLD::From(worldReference);
    ZONES zones;
    std::map<const COM_HANDLE*, int32_t> index;
    for (int32_t i = 0; i < 4; ++i) {
      COM_INSTANCE reference;
      ASSERT_TRUE(reference.CreateNewFromDescriptor(SCRIPT_ZONE::GetClassDescriptor(), VYN_STRING("")));
      m_objects.push_back(reference);
      SCRIPT_ZONE* zone = SCRIPT_ZONE::From(reference);
      zone->SetBox(VECTOR(0, 0, 0), VECTOR(1, 0, 0), VECTOR(0, 1, 0), VECTOR(0, 0, 1), 10, 10, 10);
      // Gives zone 0 (0, 0, 0), zone 1 (200, 0, 0), zone 2 (0, 0, 200) and zone 3 (200, 0, 200).
      // With half size 10 they are far from touching, so the entity is in one zone at a time until
      // a change says otherwise.
      zone->SetGlobalPositionXYZ(200.0f * static_cast<float>(i % 2), 0.0f, 200.0f * static_cast<float>(i / 2));
      // Narrow enough that the unturned entity does not face its zone, and wide enough that a turn
      // of 3 radians, of either the entity or the zone, makes it do so.
      zone->SetAngleTolerance(0.5f);
      world->AddEntity(reference);
      zones.push_back(zone);
      index[reference.GetHandle()] = i;
      // Held here too, so that a trigger handed over stays loaded.
      m_objects.push_back(zone->GetNode()->GetEntityReference());
    }
    COM_INSTANCE entityReference = PLAIN_SCRIPT_ENTITY::Create();
    m_objects.push_back(entityReference);
    PLAIN_SCRIPT_ENTITY* entity = PLAIN_SCRIPT_ENTITY::From(entityReference);
    entity->CreateNodeWithEntity(M3D::CAMERA::GetClassDescriptor());
    entity->SetFlag(SINT::SEF_TRIGGERS_ZONES, true);
    entity->SetGlobalPositionXYZ(200, 0, 0);
    world->AddEntity(entityReference);
    // The table's functions captured the two spares by reference while they were still null, so
    // filling them here, before the change is called, hands over this case's objects.
    spareTrigger.Clear();
    ASSERT_TRUE(spareTrigger.CreateNewFromDescriptor(M3D::TRIGGER::GetClassDescriptor(), VYN_STRING("")));
    m_objects.push_back(spareTrigger);
    KCOM::OfClass<M3D::TRIGGER>(spareTrigger.GetCommunicator(0))->AddVolumeDefault(cube(VECTOR(200, 0, 0), 10));
    // Serves only to make a node with a place and a heading. The holder is never added to the
    // world, so it causes no events itself.
    COM_INSTANCE holderReference = PLAIN_SCRIPT_ENTITY::Create();
    m_objects.push_back(holderReference);
    PLAIN_SCRIPT_ENTITY* holder = PLAIN_SCRIPT_ENTITY::From(holderReference);
    holder->CreateNodeWithEntity(M3D::CAMERA::GetClassDescriptor());
    holder->SetGlobalPositionXYZ(200, 0, 0);
    holder->GetNode()->SetGlobalAngles(0.0f, 3.0f, 0.0f);
    spareNode = holder->GetNodeHandle();
    // Runs one pass and returns its events as pairs of zone number and code, leaving the queue
    // empty. An event for anything but the one entity fails the test.
    auto pass = [&] {
      world->UpdateZoneTriggering();
      std::vector<std::pair<int32_t, int32_t>> events;
      for (int32_t i = 0; i < WORLD::GetZoneEventCount(); ++i) {
        const SINT::ZONE_EVENT* event = WORLD::GetZoneEvent(i);
        EXPECT_EQ(event->entity.GetHandle(), entityReference.GetHandle());
        events.emplace_back(index[event->zone.GetHandle()], event->code);
      }
      WORLD::ClearZoneEvents();
      return events;
    };
    const std::vector<std::pair<int32_t, int32_t>> entered = {{1, SINT::SZE_ENTERED_NOT_ORIENTED}};
    // The first pass must report the entry and the second nothing. Only then is it certain that
    // the change alone causes what the third pass reports, and that the third starts from kept
    // data.
    ASSERT_EQ(pass(), entered);
    ASSERT_TRUE(pass().empty());
    c.change(zones, *entity);
    // Compares whole lists, so an extra event or another order fails too: the entity moved to zone
    // 2 must leave zone 1 first.
    EXPECT_EQ(pass(), c.events);
  }
}

// The pass tests each entity by its own class's box: a camera's reaches 30
// up and down, a plain entity's 10. A zone 25 above both holds the camera
// only, with either pass.
TEST_F(ZonePassTest, EachEntityIsTestedByItsClasssBox) {
  // Both settings must give the same answer, so that a broad phase using one box size for all
  // entities would be caught here.
  for (const bool broadPhase : {true, false}) {
    SCOPED_TRACE(broadPhase ? "broad phase" : "every zone");
    SCRIPT_ENTITY_WORLD_LINK::SetZoneBroadPhase(broadPhase);
    COM_INSTANCE worldReference;
    ASSERT_TRUE(worldReference.CreateNewFromDescriptor(WORLD::GetClassDescriptor(), VYN_STRING("")));
    m_objects.push_back(worldReference);
    WORLD* world = WORLD::From(worldReference);
    COM_INSTANCE zoneReference;
    ASSERT_TRUE(zoneReference.CreateNewFromDescriptor(SCRIPT_ZONE::GetClassDescriptor(), VYN_STRING("")));
    m_objects.push_back(zoneReference);
    SCRIPT_ZONE* zone = SCRIPT_ZONE::From(zoneReference);
    // With half height 2 and the centre at 25, the zone spans y 23 to 27. The camera's box reaches
    // from -30 to 30 and meets it, the plain entity's ends at 10 and does not.
    zone->SetBox(VECTOR(0, 0, 0), VECTOR(1, 0, 0), VECTOR(0, 1, 0), VECTOR(0, 0, 1), 5, 2, 5);
    zone->SetGlobalPositionXYZ(0.0f, 25.0f, 0.0f);
    world->AddEntity(zoneReference);
    const COM_INSTANCE camera = SINT::SCRIPT_CAMERA::Create();
    const COM_INSTANCE plain = PLAIN_SCRIPT_ENTITY::Create();
    m_objects.push_back(camera);
    m_objects.push_back(plain);
    PLAIN_SCRIPT_ENTITY::From(plain)->CreateNodeWithEntity(M3D::CAMERA::GetClassDescriptor());
    for (const COM_INSTANCE& reference : {camera, plain}) {
      SINT::SCRIPT_ENTITY_ABC* entity = SINT::SCRIPT_ENTITY_ABC::From(reference);
      ASSERT_NE(entity, nullptr);
      entity->SetFlag(SINT::SEF_TRIGGERS_ZONES, true);
      entity->SetGlobalPositionXYZ(0.0f, 0.0f, 0.0f);
      world->AddEntity(reference);
    }
    world->UpdateZoneTriggering();
    // Must stop the test on any other count, because the first event is read next.
    ASSERT_EQ(WORLD::GetZoneEventCount(), 1);
    EXPECT_EQ(WORLD::GetZoneEvent(0)->entity.GetHandle(), camera.GetHandle());
    // The queue outlives the round's world, so without this the second round would count the first
    // one's event as well.
    WORLD::ClearZoneEvents();
  }
}

// Zones of up to three volumes (prisms of turned rectangles, a third of
// them tilted), some far away, built for a reach; boxes no larger than it
// placed about the volumes' corners: every box that meets a volume has its
// zone within the bound and in the list of its centre's cell. The same
// zones keep their bounds from one build to the next only while their
// volumes stay the same.
TEST(ZonePassGridTest, EveryBoxThatMeetsAVolumeFindsItsZone) {
  std::mt19937 random(7);
  auto real = [&random](float low, float high) { return std::uniform_real_distribution<float>(low, high)(random); };
  constexpr size_t kZones = 30;
  // The outer vector keeps its size, so the address of a zone's entry holds for all rounds. The
  // inner vectors are refilled and may move their storage, which is why the pointer and count in
  // the zone are set again after each refill.
  std::vector<std::vector<HEXAHEDRON>> shapes(kZones);
  std::vector<SINT::ZONE_PASS_GRID::ZONE> zones(kZones);
  SINT::ZONE_PASS_GRID grid;
  size_t meetings = 0;
  for (int32_t round = 0; round < 40; ++round) {
    for (size_t z = 0; z < kZones; ++z) {
      // The first round fills every zone. Later about half are left wholly as they were, so one
      // build meets both zones whose bounds may be kept and zones whose bounds must be made anew.
      if (round > 0 && real(0.0f, 1.0f) < 0.5f) continue;
      shapes[z].clear();
      // Cutting off the fraction gives 0 to 3 volumes, so zones without any are built as well.
      const int32_t count = static_cast<int32_t>(real(0.0f, 3.99f));
      for (int32_t v = 0; v < count; ++v) {
        const float angle = real(0.0f, 6.3f), w = real(0.5f, 40.0f), d = real(0.5f, 40.0f);
        const float c = std::cos(angle), s = std::sin(angle);
        const VECTOR o(real(-20.0f, 20.0f), real(-5.0f, 5.0f), real(-20.0f, 20.0f));
        // The two sides are at right angles, with lengths w and d. At angle 0 they are (w, 0, 0)
        // and (0, 0, d), so the four points go round a rectangle in order.
        const VECTOR u(c * w, 0.0f, s * w), t(-s * d, 0.0f, c * d);
        HEXAHEDRON shape;
        // Points the shape refuses are passed over, so a zone may end up with fewer volumes than
        // were drawn.
        if (!shape.SetFromPoints(o, o + u, o + u + t, o + t, real(0.5f, 30.0f))) continue;
        if (real(0.0f, 1.0f) < 0.33f) {
          MATRIX tilt;
          tilt.SetRotationXYZ(real(-1.5f, 1.5f), real(-3.0f, 3.0f), real(-1.5f, 1.5f));
          // Turns the volume about the zone's origin and not its own middle, so a tilted volume is
          // also carried to another place.
          shape.Transform(tilt);
        }
        shapes[z].push_back(shape);
      }
      const float far = real(0.0f, 1.0f) < 0.1f ? 100000.0f : 0.0f;
      zones[z].present = real(0.0f, 1.0f) < 0.95f;
      // The identity stays the same in every round, even after the volumes were replaced, so the
      // grid cannot take an unchanged identity as proof of unchanged bounds.
      zones[z].identity = &shapes[z];
      zones[z].position = VECTOR(far + real(-300.0f, 300.0f), real(-10.0f, 10.0f), real(-300.0f, 300.0f));
      zones[z].shapes = shapes[z].data();
      zones[z].shapeCount = shapes[z].size();
    }
    // The reach is a full box size, not a half one: the boxes below are drawn up to it along each
    // axis. It changes from round to round, so bounds kept for a zone must still suit the new
    // reach.
    const VECTOR reach(real(0.0f, 30.0f), real(0.0f, 30.0f), real(0.0f, 30.0f));
    grid.Build(zones, reach);
    std::vector<VECTOR> corners;
    std::vector<uint32_t> found;
    for (int32_t sample = 0; sample < 3000; ++sample) {
      const size_t z = static_cast<size_t>(real(0.0f, static_cast<float>(kZones) - 0.01f));
      if (!zones[z].present || shapes[z].empty()) continue;
      corners.clear();
      shapes[z][static_cast<size_t>(real(0.0f, static_cast<float>(shapes[z].size()) - 0.01f))].GetCornerList(corners);
      const VECTOR size(real(0.0f, reach.x), real(0.0f, reach.y), real(0.0f, reach.z));
      const VECTOR& corner = corners[static_cast<size_t>(real(0.0f, 7.99f))];
      // Puts the box's centre near a corner of the volume, off by up to 0.6 of the box's size plus
      // 1 on each axis. A box 10 wide reaches 5 from its centre while the offset goes up to 7, so
      // the samples fall on both sides of just touching.
      const VECTOR centre = corner + zones[z].position +
                            VECTOR(real(-0.6f, 0.6f) * size.x - real(-1.0f, 1.0f),
                                   real(-0.6f, 0.6f) * size.y - real(-1.0f, 1.0f),
                                   real(-0.6f, 0.6f) * size.z - real(-1.0f, 1.0f));
      const KCORE::AABB box(centre.x - 0.5f * size.x, centre.y - 0.5f * size.y, centre.z - 0.5f * size.z,
                            centre.x + 0.5f * size.x, centre.y + 0.5f * size.y, centre.z + 0.5f * size.z);
      // The size is taken back from the box's rounded faces. Around 100000 neighbouring floats are
      // about 0.008 apart, so it can come out slightly above the reach the grid was built for, and
      // such a box is not asked about.
      if (!grid.Holds(box.GetSizeVector())) continue;
      // The exact test decides which samples count. Only one direction is checked: the grid may
      // name a zone that the box does not meet, but must not leave out one that it does.
      if (!M3D::TRIGGER::MeetsBoxAt(zones[z].position, shapes[z].data(), shapes[z].size(), box)) continue;
      ++meetings;
      // The centre comes from the box and not from the value drawn above, since rounding may have
      // shifted it and the exact test saw the box.
      const VECTOR tested = box.GetCenter();
      ASSERT_TRUE(grid.MayMeet(static_cast<uint32_t>(z), tested.x, tested.z)) << "round " << round << " zone " << z;
      // Emptied first, so that a zone gathered for an earlier sample cannot satisfy the search.
      found.clear();
      grid.Gather(tested.x, tested.z, found);
      ASSERT_NE(std::find(found.begin(), found.end(), static_cast<uint32_t>(z)), found.end())
          << "round " << round << " zone " << z;
    }
  }
  // Of the 120000 samples over all rounds, more than 10000 must really meet a volume, or the
  // checks inside the loop would have had too little to work on.
  EXPECT_GT(meetings, 10000u);
}

}  // namespace
}  // namespace VYN::TEST
