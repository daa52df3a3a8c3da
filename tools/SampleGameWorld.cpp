#include "tools/SampleGameWorld.h"

#include <string>

#include "GameLayer/Sources/Area/Area.h"
#include "GameLayer/Sources/Area/AreaLinks.h"
#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/Display/Display.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "GameLayer/Sources/Viewport/ScriptViewport.h"
#include "GameLayer/Sources/Viewport/ScriptViewportList.h"
#include "GameLayer/Sources/WayPoint/ScriptWayPoint.h"
#include "GameLayer/Sources/WayPoint/WayPointGraph.h"
#include "GameLayer/Sources/World/World.h"
#include "GameLayer/Sources/Zone/ScriptZone.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "TestKit/Sources/DatabankWriter.h"
#include "tools/SampleBoot.h"
#include "tools/SampleContent.h"
#include "tools/SampleObjects.h"
#include "tools/SampleScene.h"

namespace VYN::SAMPLE {

namespace {

using B = SAMPLE_BOOT;


// The scenes a new area would make: none. An area's own scene is a run-time
// object, made again when the area is loaded; its image names none.
class NO_SCENE_LINK final : public SINT::AREA_SCENE_LINK {
 public:
  COM_INSTANCE CreateScene() override { return COM_INSTANCE(); }
};

// An area naming its catalogue, otherwise as a new area is (no scenes, no
// camera bank, no script, the engine's fog and ambient left alone).
bool AddArea(TEST::DATABANK_WRITER& databank, int32_t objectId, int32_t catalogId, std::string* why) {
  NO_SCENE_LINK noScenes;
  SINT::AREA_SCENE_LINK& scenes = SINT::AREA_SCENE_LINK::Get();
  SINT::AREA_SCENE_LINK::Install(&noScenes);
  ZEROED<SINT::AREA> area(SINT::AREA::GetClassDescriptor(), nullptr);
  SINT::AREA_SCENE_LINK::Install(&scenes);
  area->SetCatalogObjectId(catalogId);
  return AddLive(databank, SINT::AREA::CLASS_ID, objectId, &*area, why);
}

// Assigns the reference to the databank object to static word `word`.
std::string AssignObject(int32_t word, int32_t classId, int32_t objectId) {
  return B::Slot(word) + "    59.11\n" + B::ObjectAddress(classId, objectId) + "    53.13\n";
}

std::string Floats(const float (&values)[3]) {
  return B::Float(values[0]) + B::Float(values[1]) + B::Float(values[2]);
}

std::string WayPointCode(SAMPLE_CONTENT& content);

// The door zone's script class: a zone whose entry event (method 123, raised
// for every entity that comes in, whichever way it faces; 121 needs it to
// face the zone's angle) sets the byte of content.doorPending.
void AddDoorZoneClass(SAMPLE_CONTENT& content) {
  B& boot = content.boot;
  content.doorZoneClass = boot.AddClass();
  boot.MoreClasses() += "class " + std::to_string(content.doorZoneClass) + " SampleDoorZone\n  engine " +
                        std::to_string(SINT::SCRIPT_ZONE::CLASS_ID) + "\n  event " +
                        std::to_string(SINT::SCRIPT_ZONE::METHOD_ON_ZONE_OCCUPIED) + " " +
                        std::to_string(SINT::SCRIPT_ZONE::METHOD_ON_ZONE_OCCUPIED) + "\n  method " +
                        std::to_string(SINT::SCRIPT_ZONE::METHOD_ON_ZONE_OCCUPIED) + " args 12\n" + B::Word(1) +
                        B::Slot(content.doorPending) + "    59.46\n    4.7\n";
}

// The display, the world and its areas (the alcove's once its databank is
// loaded), then the camera in the world.
void AddWorldBootCode(SAMPLE_CONTENT& content) {
  B& boot = content.boot;
  SAMPLE_GAME_WORDS& game = content.game;
  const int32_t list = boot.AddStatic();

  constexpr int32_t kCamera = SINT::SCRIPT_CAMERA::CLASS_ID, kViewport = SINT::SCRIPT_VIEWPORT::CLASS_ID,
                    kList = SINT::SCRIPT_VIEWPORT_LIST::CLASS_ID, kWorld = SINT::WORLD::CLASS_ID;
  const CAMERA_POSE pose = CameraPose(0);
  std::string& setUp = boot.Constructor();
  setUp += B::LoadAtOnce(TEST::DATABANK_WRITER::DATA_BANK_CLASS, SAMPLE_DATABANK_ID, content.databankLoaded);

  // The display: one full-screen viewport looking through the camera.
  setUp += B::Create(list, kList) + B::Create(game.viewport, kViewport) + B::Create(game.camera, kCamera);
  setUp += B::Call(B::Slot(game.camera), kCamera, SINT::SCRIPT_ENTITY_ABC::METHOD_SET_GLOBAL_POSITION_XYZ,
                   Floats(pose.position), 12);
  setUp += B::Call(B::Slot(game.camera), kCamera, SINT::SCRIPT_CAMERA::METHOD_LOOK_AT_COORDINATES, Floats(pose.target),
                   12);
  setUp += B::Call(B::Slot(game.viewport), kViewport, SINT::SCRIPT_VIEWPORT::METHOD_SET_CAMERA, B::Value(game.camera),
                   4);
  setUp += B::Call(B::Slot(game.viewport), kViewport, SINT::SCRIPT_VIEWPORT::METHOD_SET_BACKGROUND_COLOR,
                   B::Word(static_cast<int32_t>(CLEAR_COLOUR)), 4);
  setUp += B::Call(B::Slot(list), kList, SINT::SCRIPT_VIEWPORT_LIST::METHOD_ADD_VIEWPORT, B::Value(game.viewport), 4);
  setUp += B::Call("", SINT::DISPLAY::CLASS_ID, SINT::DISPLAY::METHOD_SET_VIEWPORT_LIST, B::Value(list), 4);

  // The world, its root node, and its areas: each is prepared and
  // activated as it joins, and the second joins its portal to the first's.
  setUp += B::Create(game.world, kWorld);
  setUp += B::JumpUnless(content.databankLoaded, "world_areas_done");
  setUp += AssignObject(game.roomArea, SINT::AREA::CLASS_ID, ROOM_AREA_ID);
  setUp += B::Call(B::Slot(game.world), kWorld, SINT::WORLD::METHOD_ADD_AREA, B::Value(game.roomArea), 4);
  setUp += "  world_areas_done:\n";
  // The alcove's area comes into the world once its databank is in (the
  // streaming piece runs this code then).
  content.alcoveAttach += AlcoveAttachCode(content);
  setUp += B::Call(B::Slot(game.world), kWorld, SINT::WORLD::METHOD_ADD_ENTITY, B::Value(game.camera), 4);
  setUp += WayPointCode(content);

  // First of the frame steps: an entry the zone's event noted since the
  // last step is game.doorEntered for this step only.
  boot.FrameStep() += B::Value(content.doorPending) + B::Slot(game.doorEntered) + "    59.46\n" + B::Word(0) +
                      B::Slot(content.doorPending) + "    59.46\n";
}

// The way-point graph: each way point made, placed on the floor and given
// its radius, then added; then the links.
std::string WayPointCode(SAMPLE_CONTENT& content) {
  B& boot = content.boot;
  const int32_t graph = content.game.wayPoints, linked = boot.AddStatic();
  constexpr int32_t kGraph = SINT::WAY_POINT_GRAPH::CLASS_ID, kPoint = SINT::SCRIPT_WAY_POINT::CLASS_ID;
  std::string code = B::Create(graph, kGraph);
  int32_t points[WAY_POINT_COUNT];
  for (int32_t i = 0; i < WAY_POINT_COUNT; ++i) {
    points[i] = boot.AddStatic();
    code += B::Create(points[i], kPoint);
    code += B::Call(B::Slot(points[i]), kPoint, SINT::SCRIPT_ENTITY_ABC::METHOD_SET_GLOBAL_POSITION_XYZ,
                    B::Float(WAY_POINTS[i].x) + B::Float(0.0f) + B::Float(WAY_POINTS[i].z), 12);
    code += B::Call(B::Slot(points[i]), kPoint, SINT::SCRIPT_WAY_POINT::METHOD_SET_RADIUS, B::Float(WAY_POINT_RADIUS), 4);
    code += B::Call(B::Slot(graph), kGraph, SINT::WAY_POINT_GRAPH::METHOD_ADD_WAY_POINT, B::Value(points[i]), 4);
  }
  for (const auto& link : WAY_LINKS)
    code += B::Call(B::Slot(graph), kGraph, SINT::WAY_POINT_GRAPH::METHOD_ADD_LINK,
                    B::Value(points[link[0]]) + B::Value(points[link[1]]), 8, B::Slot(linked));
  return code;
}

}  // namespace

void AllocateWorldWords(SAMPLE_CONTENT& content) {
  B& boot = content.boot;
  SAMPLE_GAME_WORDS& game = content.game;
  game.viewport = boot.AddStatic();
  game.camera = boot.AddStatic();
  game.world = boot.AddStatic();
  game.roomArea = boot.AddStatic();
  game.alcoveArea = boot.AddStatic();
  game.doorZone = boot.AddStatic();
  content.doorPending = boot.AddStatic();
  game.doorEntered = boot.AddStatic();
  game.wayPoints = boot.AddStatic();
  content.databankLoaded = boot.AddStatic();
  content.alcoveLoaded = boot.AddStatic();
}

std::string AlcoveAttachCode(const SAMPLE_CONTENT& content) {
  const SAMPLE_GAME_WORDS& game = content.game;
  constexpr int32_t kZone = SINT::SCRIPT_ZONE::CLASS_ID;
  const auto vector = [](float x, float y, float z) { return B::Float(x) + B::Float(y) + B::Float(z) + B::Float(0.0f); };
  return AssignObject(game.alcoveArea, SINT::AREA::CLASS_ID, ALCOVE_AREA_ID) +
         B::Call(B::Slot(game.world), SINT::WORLD::CLASS_ID, SINT::WORLD::METHOD_ADD_AREA, B::Value(game.alcoveArea), 4) +
         // The door zone: an instance of its script class, placed, its box
         // set about its node, on its channel, in the world.
         B::Slot(game.doorZone) + "    60.3 i32 " + std::to_string(content.doorZoneClass) + " i32 0\n" +
         B::Call(B::Slot(game.doorZone), kZone, SINT::SCRIPT_ENTITY_ABC::METHOD_SET_GLOBAL_POSITION_XYZ,
                 Floats(DOOR_ZONE_CENTRE), 12) +
         B::Call(B::Slot(game.doorZone), kZone, SINT::SCRIPT_ZONE::METHOD_SET_BOX,
                 vector(0.0f, 0.0f, 0.0f) + vector(1.0f, 0.0f, 0.0f) + vector(0.0f, 1.0f, 0.0f) +
                     vector(0.0f, 0.0f, 1.0f) + Floats(DOOR_ZONE_HALF),
                 76) +
         B::Call(B::Slot(game.doorZone), kZone, SINT::SCRIPT_ENTITY_ABC::METHOD_SET_ZONE_GROUP,
                 B::Word(DOOR_ZONE_CHANNEL), 4) +
         B::Call(B::Slot(game.world), SINT::WORLD::CLASS_ID, SINT::WORLD::METHOD_ADD_ENTITY, B::Value(game.doorZone), 4);
}

bool AddGameWorld(SAMPLE_CONTENT& content, std::string* why) {
  if (!AddSceneObjects(content.databank, content.alcoveDatabank, why)) return false;
  if (!AddArea(content.databank, ROOM_AREA_ID, ROOM_CATALOG_ID, why) ||
      !AddArea(content.alcoveDatabank, ALCOVE_AREA_ID, ALCOVE_CATALOG_ID, why))
    return false;
  AllocateWorldWords(content);
  AddDoorZoneClass(content);
  AddWorldBootCode(content);
  return true;
}

}  // namespace VYN::SAMPLE
