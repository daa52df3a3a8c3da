#include "tools/SampleGameCameras.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/Camera/Camera.h"
#include "3DEngine/Sources/SceneGraph/Entities/Trigger/Trigger.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/CameraBank/ZoneBank.h"
#include "GameLayer/Sources/CameraBank/ZoneBankElm.h"
#include "GameLayer/Sources/CameraSystem/CamSystemAbc.h"
#include "GameLayer/Sources/CameraSystem/ZoneSystem.h"
#include "GameLayer/Sources/Gameplay/GameplayAbc.h"
#include "GameLayer/Sources/Zone/ScriptZone.h"
#include "KernelCom/Sources/BaseType/Guid.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/Obb.h"
#include "KernelCore/Sources/Math/Vector.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "TestKit/Sources/DatabankWriter.h"
#include "TestKit/Sources/FakeDatabase.h"
#include "tools/SampleBoot.h"
#include "tools/SampleObjects.h"
#include "tools/SampleScene.h"

namespace VYN::SAMPLE {
namespace {

VECTOR Vec(const float (&v)[3]) { return VECTOR(v[0], v[1], v[2]); }

// The level camera of a shot: its engine camera (the sample's projection),
// its node (placed at the eye, turned towards the point) and the script
// camera on that node.
bool AddShotCamera(TEST::DATABANK_WRITER& databank, const SAMPLE_SHOT& shot, int32_t s, std::string* why) {
  {
    ZEROED<M3D::CAMERA> camera(M3D::CAMERA::GetClassDescriptor(), nullptr);
    camera->SetFocalAngle(CAMERA_FOCAL_ANGLE);
    camera->SetAspectRatio(CAMERA_ASPECT_RATIO);
    camera->SetNearClippingDistance(CAMERA_NEAR);
    camera->SetFarClippingDistance(CAMERA_FAR);
    if (!AddLive(databank, M3D::CAMERA::CLASS_ID, SHOT_ENGINE_CAMERA_ID + s, &*camera, why)) return false;
  }
  {
    ZEROED<M3D::NODE> node(M3D::NODE::GetClassDescriptor(), nullptr);
    MATRIX frame = MATRIX::IDENTITY;
    frame.SetTranslation(Vec(shot.eye));
    frame.LookAt(Vec(shot.towards), false);
    node->SetLocalMatrix(frame);
    node->GetGlobalMatrix();
    node->SetEntityReference(COM_INSTANCE(M3D::CAMERA::CLASS_ID, SHOT_ENGINE_CAMERA_ID + s));
    const bool added = AddLive(databank, M3D::NODE::CLASS_ID, SHOT_CAMERA_NODE_ID + s, &*node, why);
    node->SetEntityReference(COM_INSTANCE());
    if (!added) return false;
  }
  ZEROED<SINT::SCRIPT_CAMERA> camera(SINT::SCRIPT_CAMERA::GetClassDescriptor(), nullptr);
  camera->SetNodeReference(COM_INSTANCE(M3D::NODE::CLASS_ID, SHOT_CAMERA_NODE_ID + s));
  const bool added = AddLive(databank, SINT::SCRIPT_CAMERA::CLASS_ID, SHOT_CAMERA_ID + s, &*camera, why);
  camera->SetNodeReference(COM_INSTANCE());
  return added;
}

// The box of a shot's zone as the zone's single volume: first axis x,
// second z (the zone rectangle's depth), third y.
void SetShotBox(SINT::SCRIPT_ZONE& zone, const SAMPLE_SHOT& shot) {
  const VECTOR low = Vec(shot.zoneMin), high = Vec(shot.zoneMax);
  const VECTOR centre((low.x + high.x) * 0.5f, (low.y + high.y) * 0.5f, (low.z + high.z) * 0.5f);
  zone.SetBox(centre, VECTOR(1, 0, 0), VECTOR(0, 0, 1), VECTOR(0, 1, 0), (high.x - low.x) * 0.5f,
              (high.z - low.z) * 0.5f, (high.y - low.y) * 0.5f);
}

// The zone of a shot: a live zone gives the trigger's volume and the
// element's rectangle; the stored zone's node carries the stored trigger,
// and its list holds the shot's level camera.
bool AddShotZone(TEST::DATABANK_WRITER& databank, const SAMPLE_SHOT& shot, int32_t s, std::string* why) {
  COM_INSTANCE live;
  if (!live.CreateNewFromDescriptor(SINT::SCRIPT_ZONE::GetClassDescriptor(), VYN_STRING("")))
    return Fail(why, "no script zone was made");
  SINT::SCRIPT_ZONE* liveZone = SINT::SCRIPT_ZONE::From(live);
  if (liveZone == nullptr || liveZone->GetTrigger() == nullptr) return Fail(why, "the script zone has no trigger");
  SetShotBox(*liveZone, shot);
  {
    ZEROED<M3D::TRIGGER> trigger(M3D::TRIGGER::GetClassDescriptor(), nullptr);
    trigger->Assign(*liveZone->GetTrigger());
    trigger->SetActive(true);
    if (!AddLive(databank, M3D::TRIGGER::CLASS_ID, SHOT_TRIGGER_ID + s, &*trigger, why)) return false;
  }
  {
    ZEROED<M3D::NODE> node(M3D::NODE::GetClassDescriptor(), nullptr);
    node->SetLocalMatrix(MATRIX::IDENTITY);
    node->GetGlobalMatrix();
    node->SetEntityReference(COM_INSTANCE(M3D::TRIGGER::CLASS_ID, SHOT_TRIGGER_ID + s));
    const bool added = AddLive(databank, M3D::NODE::CLASS_ID, SHOT_ZONE_NODE_ID + s, &*node, why);
    node->SetEntityReference(COM_INSTANCE());
    if (!added) return false;
  }
  {
    ZEROED<SINT::SCRIPT_ZONE> zone(SINT::SCRIPT_ZONE::GetClassDescriptor(), nullptr, true);
    GUID guid;
    guid.Set(0x5A3E0000u + static_cast<uint32_t>(s), 0, 0, 0);
    zone->SetGuid(guid);
    zone->SetNodeReference(COM_INSTANCE(M3D::NODE::CLASS_ID, SHOT_ZONE_NODE_ID + s));
    zone->AddMember(SHOT_ZONE_LIST, COM_INSTANCE(SINT::SCRIPT_CAMERA::CLASS_ID, SHOT_CAMERA_ID + s));
    zone->SetListSetting(SHOT_ZONE_LIST, SHOT_LIST_SETTING);
    const bool added = AddLive(databank, SINT::SCRIPT_ZONE::CLASS_ID, SHOT_ZONE_ID + s, &*zone, why);
    zone->ClearMembers(SHOT_ZONE_LIST);
    zone->SetNodeReference(COM_INSTANCE());
    if (!added) return false;
  }
  ZEROED<SINT::ZONE_BANK_ELM> element(SINT::ZONE_BANK_ELM::GetClassDescriptor(), nullptr);
  element->SetName(VYN_STRING(shot.name));
  element->SetZone(live);
  *element->GetZoneRef() = COM_INSTANCE(SINT::SCRIPT_ZONE::CLASS_ID, SHOT_ZONE_ID + s);
  const bool added = AddLive(databank, SINT::ZONE_BANK_ELM::CLASS_ID, SHOT_ELEMENT_ID + s, &*element, why);
  element->GetZoneRef()->Clear();
  return added;
}

bool AddBank(TEST::DATABANK_WRITER& databank, std::string* why) {
  ZEROED<SINT::ZONE_BANK> bank(SINT::ZONE_BANK::GetClassDescriptor(), nullptr);
  bank->SetName(VYN_STRING("SampleShots"));
  // The character is framed close up: no view is refused for the share of
  // the screen it covers.
  bank->SetMaxScreenCoverage(100.0f);
  for (int32_t s = 0; s < SHOT_COUNT; ++s)
    bank->AddElement(COM_INSTANCE(SINT::ZONE_BANK_ELM::CLASS_ID, SHOT_ELEMENT_ID + s));
  const bool added = AddLive(databank, SINT::ZONE_BANK::CLASS_ID, CAMERA_BANK_ID, &*bank, why);
  bank->ClearElements();
  return added;
}

// The set-up: the system made, the bank's zones in the world, the camera,
// the bank and the target given, the system activated and given to the
// hero's gameplays.
void AddBootCode(SAMPLE_CONTENT& content) {
  using B = SAMPLE_BOOT;
  using SYSTEM = SINT::CAM_SYSTEM_ABC;
  B& boot = content.boot;
  const SAMPLE_GAME_WORDS& game = content.game;
  const int32_t system = boot.AddStatic();
  content.game.cameraSystem = system;
  const std::string bank = B::ObjectValue(SINT::ZONE_BANK::CLASS_ID, CAMERA_BANK_ID);
  std::string& code = boot.Constructor();
  code += B::JumpUnless(content.databankLoaded, "no_cameras");
  code += B::Create(system, SINT::ZONE_SYSTEM::CLASS_ID);
  if (game.world >= 0)
    code += B::Call(B::ObjectAddress(SINT::ZONE_BANK::CLASS_ID, CAMERA_BANK_ID), SINT::ZONE_BANK::CLASS_ID,
                    SINT::ZONE_BANK::METHOD_LINK_TO_WORLD, B::Value(game.world), 4);
  if (game.camera >= 0) code += B::Call(B::Slot(system), SYSTEM::CLASS_ID, SYSTEM::METHOD_SET_CAMERA, B::Value(game.camera), 4);
  code += B::Call(B::Slot(system), SYSTEM::CLASS_ID, SYSTEM::METHOD_SET_CAM_BANK, bank, 4);
  if (game.character >= 0)
    code += B::Call(B::Slot(system), SYSTEM::CLASS_ID, SYSTEM::METHOD_SET_TARGET, B::Value(game.character), 4);
  code += B::Call(B::Slot(system), SYSTEM::CLASS_ID, SYSTEM::METHOD_ACTIVATE, "", 0);
  // The gameplays read the camera through the system: the pad's stick
  // walks the character the way it points as the camera sees it.
  for (int32_t gameplay : {game.keyboardGameplay, game.padGameplay})
    if (gameplay >= 0)
      code += B::Call(B::Slot(gameplay), SINT::GAMEPLAY_ABC::CLASS_ID, SINT::GAMEPLAY_ABC::METHOD_SET_CAMERA_SYSTEM,
                      B::Value(system), 4);
  code += "  no_cameras:\n";
}

// A corner's shot: the room's corner at (side x w, side z d) for sides of
// -1 or 1; its box and eye as SampleGameCameras.h says.
SAMPLE_SHOT CornerShot(const char* name, float sideX, float sideZ) {
  const float w = ROOM_HALF_WIDTH, d = ROOM_HALF_DEPTH, tile = ROOM_TILE;
  const float boxX = sideX * (w - CORNER_ZONE_TILES * tile), boxZ = sideZ * (d - CORNER_ZONE_TILES * tile);
  return {name,
          {sideX * (w - CORNER_EYE_TILES * tile), ROOM_HEIGHT - 0.4f * tile, sideZ * (d - CORNER_EYE_TILES * tile)},
          {sideX * w, tile, sideZ * d},
          {std::min(sideX * w, boxX), 0.0f, std::min(sideZ * d, boxZ)},
          {std::max(sideX * w, boxX), ROOM_HEIGHT, std::max(sideZ * d, boxZ)}};
}

}  // namespace

std::vector<SAMPLE_SHOT> SampleShots() {
  // Measures in tiles of the room's faces, so that the shots follow the
  // scene's scale.
  const float w = ROOM_HALF_WIDTH, d = ROOM_HALF_DEPTH, tile = ROOM_TILE;
  const float doorX = (DOOR_LEFT_X + DOOR_RIGHT_X) * 0.5f;
  return {
      // From the corner left of the entrance, high under the ceiling,
      // over the whole room towards the doorway.
      {"Room",
       {-w + 0.6f * tile, ROOM_HEIGHT - 0.4f * tile, -d + 0.6f * tile},
       {doorX, tile, d},
       {-w, 0.0f, -d},
       {w, ROOM_HEIGHT, d}},
      // From the room, before the doorway and nearly as high as its
      // lintel, into the alcove.
      {"Alcove",
       {doorX, DOOR_HEIGHT - 0.1f * tile, d - 2.4f * tile},
       {doorX, 0.8f * tile, d + ALCOVE_DEPTH * 0.5f},
       {DOOR_LEFT_X, 0.0f, d},
       {DOOR_RIGHT_X, DOOR_HEIGHT, d + ALCOVE_DEPTH}},
      CornerShot("Corner", -1.0f, -1.0f),
      CornerShot("NearRight", 1.0f, -1.0f),
      CornerShot("FarLeft", -1.0f, 1.0f),
  };
}

bool AddGameCameras(SAMPLE_CONTENT& content, std::string* why) {
  // The references between the objects are stored as their ids: the
  // handles they are made from come from a database of their own.
  TEST::FAKE_DATABASE ids("SampleCameras", false);
  for (int32_t s = 0; s < SHOT_COUNT; ++s) {
    ids.AddObject(M3D::CAMERA::CLASS_ID, SHOT_ENGINE_CAMERA_ID + s, {});
    ids.AddObject(M3D::NODE::CLASS_ID, SHOT_CAMERA_NODE_ID + s, {});
    ids.AddObject(SINT::SCRIPT_CAMERA::CLASS_ID, SHOT_CAMERA_ID + s, {});
    ids.AddObject(M3D::TRIGGER::CLASS_ID, SHOT_TRIGGER_ID + s, {});
    ids.AddObject(M3D::NODE::CLASS_ID, SHOT_ZONE_NODE_ID + s, {});
    ids.AddObject(SINT::SCRIPT_ZONE::CLASS_ID, SHOT_ZONE_ID + s, {});
    ids.AddObject(SINT::ZONE_BANK_ELM::CLASS_ID, SHOT_ELEMENT_ID + s, {});
  }
  const std::vector<SAMPLE_SHOT> shots = SampleShots();
  for (int32_t s = 0; s < SHOT_COUNT; ++s) {
    const SAMPLE_SHOT& shot = shots[static_cast<size_t>(s)];
    if (!AddShotCamera(content.databank, shot, s, why) || !AddShotZone(content.databank, shot, s, why))
      return Fail(why, std::string("the ") + shot.name + " shot: " + (why != nullptr ? *why : ""));
  }
  if (!AddBank(content.databank, why)) return false;
  AddBootCode(content);
  return true;
}

}  // namespace VYN::SAMPLE
