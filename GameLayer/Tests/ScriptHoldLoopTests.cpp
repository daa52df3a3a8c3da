// No loop of counted holds a script can make among engine objects outlives
// the script's last word for them: each method that keeps an object a
// script gives takes only the classes it is for (warned otherwise), and
// refuses what would hold its own object back; a node an entity keeps may
// be of the entity's own tree, which then goes with its last outside hold.
// Each row makes the loop through the script machine and counts the live
// objects once the script has let go of its words.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "3DEngine/Sources/Behavior/AnimNode/AnimNodeKinds.h"
#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Display/Filter.h"
#include "3DEngine/Sources/Display/Viewport.h"
#include "3DEngine/Sources/Interface2D3D/IhmMenus.h"
#include "3DEngine/Sources/Interface2D3D/IhmPolygons.h"
#include "3DEngine/Sources/Interface2D3D/IhmRectangles.h"
#include "3DEngine/Sources/Interface2D3D/IhmText.h"
#include "3DEngine/Sources/M3D/Moteur3D.h"
#include "3DEngine/Sources/SceneGraph/Entities/Camera/Camera.h"
#include "3DEngine/Sources/SceneGraph/Entities/Glow/Glow.h"
#include "3DEngine/Sources/SceneGraph/Entities/Interface3D/Interface3D.h"
#include "3DEngine/Sources/SceneGraph/Entities/Particles/ParticleEmitter.h"
#include "3DEngine/Sources/SceneGraph/Entities/Particles/ParticleShape.h"
#include "3DEngine/Sources/SceneGraph/Entities/KzTransform/KzTransform.h"
#include "3DEngine/Sources/SceneGraph/Entities/Portal/TwinPortal.h"
#include "3DEngine/Sources/SceneGraph/Entities/Zone/Zone.h"
#include "3DEngine/Sources/SceneGraph/Material/ColorPerVertexMaterial.h"
#include "3DEngine/Sources/SceneGraph/Material/DynamicLitMaterial.h"
#include "3DEngine/Sources/SceneGraph/Material/Material.h"
#include "3DEngine/Sources/SceneGraph/Material/PrelitMaterial.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/AnimAction/AnimAction.h"
#include "GameLayer/Sources/Area/Area.h"
#include "GameLayer/Sources/CameraBank/ShotBank.h"
#include "GameLayer/Sources/CameraBank/ShotBankElm.h"
#include "GameLayer/Sources/Display/Display.h"
#include "GameLayer/Sources/GameConfig/GameConfig.h"
#include "GameLayer/Sources/LoadingScreen/ScriptLoadingScreen.h"
#include "GameLayer/Sources/Manipulator/MouseManipulator.h"
#include "GameLayer/Sources/Scene/Scene.h"
#include "GameLayer/Sources/Scene/SceneAreaLink.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityWorldLink.h"
#include "GameLayer/Sources/ScriptObject/ScriptObject.h"
#include "GameLayer/Sources/Shell/Shell.h"
#include "GameLayer/Sources/Sound/ScriptSound.h"
#include "GameLayer/Sources/Viewport/ScriptViewportList.h"
#include "GameLayer/Sources/World/World.h"
#include "KernelCom/Sources/Catalog/Catalog.h"
#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelServ/Sources/SpeechRecognition/SpeechEngine.h"
#include "TestKit/Sources/ClassDescriptorsOnce.h"
#include "TestKit/Sources/PortalChunkWriter.h"
#include "VM/Sources/Class/ClassVm.h"
#include "VM/Sources/Interpreter/InstructionFamilies.h"
#include "VM/Tests/MachineTestSupport.h"
#include "VM/Tests/VmTestSupport.h"

namespace VYN::TEST::SCRIPT_HOLD_LOOP_TESTS {
namespace {

// A call of a row: the receiver word's method given the given word's
// reference, then the references of the further words (NO_WORD: a zero
// word), one argument each.
constexpr int32_t NO_WORD = -1;
struct HOLD_CALL {
  int32_t receiver;
  int32_t method;
  int32_t given;
  std::vector<int32_t> more = {};
};

// A loop of holds a script tries to make: the objects it makes in static
// words 0, 1 ..., then each call in order (a receiver word of -1 names
// the singleton of class singleton, which keeps what it takes for the
// program's life). Each call that would close a loop or keep an object of
// another class is refused and warned (refused of them, with any other
// warning a call gives); once the script lets go of its words no object of
// the row is left. What a script cannot make (a catalogue and the nodes it
// lists, a scene's stored list) the data brings: those objects are handed to
// the words after the made ones, as a databank's would be, and count among
// the row's objects.
struct HOLD_LOOP_CASE {
  const char* name;
  std::vector<int32_t> classes;
  std::vector<HOLD_CALL> given;
  int32_t refused = 1;
  int32_t singleton = 0;
  std::vector<COM_INSTANCE> (*data)() = nullptr;
  // The classes of what the data brings, counted with the row's.
  std::vector<int32_t> dataClasses;
};

void PrintTo(const HOLD_LOOP_CASE& row, std::ostream* out) { *out << row.name; }

// A new object of the class, as the data would bring it.
COM_INSTANCE DataObject(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
  COM_INSTANCE object;
  EXPECT_TRUE(object.CreateNewFromDescriptor(descriptor, VYN_STRING("")));
  return object;
}

// A node carrying the entity, placed, under the father when one is given.
COM_INSTANCE DataNode(const COM_INSTANCE& entity, const MATRIX& place, const COM_INSTANCE& father = COM_INSTANCE()) {
  COM_INSTANCE node = DataObject(M3D::NODE::GetClassDescriptor());
  M3D::NODE::From(node)->SetLocalMatrix(place);
  M3D::NODE::From(node)->SetEntityReference(entity);
  if (M3D::NODE* f = M3D::NODE::From(father)) EXPECT_TRUE(f->AttachChild(node, false));
  M3D::NODE::From(node)->UpdateGlobalMatrix();
  return node;
}

// A catalogue of an opening between two zones (each zone node carries a
// twin portal of the same size, the second facing back one unit further,
// so that an object standing at the origin stands in both), a scene that
// lists an object and the object.
std::vector<COM_INSTANCE> PortalOpening() {
  const auto portal = [] {
    COM_INSTANCE entity = DataObject(M3D::TWIN_PORTAL::GetClassDescriptor());
    PORTAL_CHUNK_DATA body = MakeSquarePortal(5.0f);
    body.flags = M3D::PORTAL_ABC::FLAG_AABB;
    std::vector<uint8_t> bytes = PortalBodyBytes(body, 10, true);
    KCORE::MEM_STREAM stream(bytes.data(), static_cast<int32_t>(bytes.size()));
    auto* twin = dynamic_cast<M3D::TWIN_PORTAL*>(entity.GetCommunicator(0));
    EXPECT_TRUE(twin != nullptr && twin->ReadChunkBody(stream, 10));
    return entity;
  };
  MATRIX back = MATRIX::IDENTITY;
  back.m[0][0] = -1.0f;
  back.m[2][2] = -1.0f;
  back.SetTranslation(VECTOR(0.0f, 0.0f, 1.0f));
  const COM_INSTANCE zoneA = DataNode(DataObject(M3D::ZONE::GetClassDescriptor()), MATRIX::IDENTITY);
  const COM_INSTANCE zoneB = DataNode(DataObject(M3D::ZONE::GetClassDescriptor()), MATRIX::IDENTITY);
  const COM_INSTANCE portalA = DataNode(portal(), MATRIX::IDENTITY, zoneA);
  const COM_INSTANCE portalB = DataNode(portal(), back, zoneB);
  COM_INSTANCE catalog = DataObject(KCOM::GetCatalogDescriptor());
  auto* container = dynamic_cast<KCOM::COMMUNICATOR_CONTAINER*>(catalog.GetCommunicator(0));
  for (const COM_INSTANCE& node : {zoneA, zoneB, portalA, portalB}) container->AddChild(node.GetHandle(), true);
  const COM_INSTANCE scene = DataObject(SINT::SCENE::GetClassDescriptor());
  const COM_INSTANCE object = DataObject(SINT::SCRIPT_OBJECT::GetClassDescriptor());
  KCOM::OfClass<SINT::SCRIPT_ENTITY_CONTAINER>(scene.GetCommunicator(0))->AddEntityReference(object);
  return {catalog, scene, object};
}

class ScriptHoldLoop : public VM_MACHINE_TEST, public ::testing::WithParamInterface<HOLD_LOOP_CASE> {
 protected:
  static void SetUpTestSuite() { InitAllClassDescriptorsOnce(); }
  // The script entities' and scenes' links, as the program installs them at
  // its start: an earlier test of the process may have taken them out.
  void SetUp() override {
    VM_MACHINE_TEST::SetUp();
    SINT::InstallScriptEntityHooks();
    SINT::InstallSceneHooks();
  }
};

TEST_P(ScriptHoldLoop, LeavesNothingOnceLetGo) {
  const HOLD_LOOP_CASE& row = GetParam();
  std::vector<int32_t> classes = row.classes;
  classes.insert(classes.end(), row.dataClasses.begin(), row.dataClasses.end());
  // The objects alive of the row's classes, each class once.
  const auto live = [&] {
    std::vector<int32_t> seen;
    int32_t count = 0;
    for (int32_t classId : classes) {
      if (std::find(seen.begin(), seen.end(), classId) != seen.end()) continue;
      seen.push_back(classId);
      count += KCOM::FindCommunicatorDescriptor(classId)->GetHandleCount();
    }
    return count;
  };
  std::string code;
  for (size_t w = 0; w < row.classes.size(); ++w) code += CreateInStaticWord(static_cast<int32_t>(w), row.classes[w]);
  const auto argument = [](int32_t word) {
    return word == NO_WORD ? std::string("    59.38 i32 0\n") : StaticWordAddress(word) + "    59.10\n";
  };
  for (const HOLD_CALL& call : row.given) {
    // A singleton's call runs on its one instance whatever word it names.
    const int32_t receiverClass = call.receiver < 0 ? row.singleton : classes[static_cast<size_t>(call.receiver)];
    std::string arguments = argument(call.given);
    for (int32_t word : call.more) arguments += argument(word);
    code += StaticWordAddress(std::max(call.receiver, 0)) + "    59.11\n" + arguments + "    60.0 i32 " +
            std::to_string(receiverClass) + " i32 " + std::to_string(call.method) + " i32 " +
            std::to_string(4 * (1 + call.more.size())) + "\n";
  }
  // The display, made by the engine at its start.
  if (row.singleton == DISPLAY_MANAGER::CLASS_ID) DISPLAY_MANAGER::GetInstance();
  // Any other singleton is made as the game makes it at start, and goes
  // with the row when the row made it.
  struct SINGLETON_MADE {
    explicit SINGLETON_MADE(int32_t classId) {
      KCOM::CLASS_DESCRIPTOR* found = classId != 0 ? FindClassDescriptor(classId) : nullptr;
      descriptor = found != nullptr ? found->AsSingleton() : nullptr;
      if (descriptor == nullptr || descriptor->HasInstance()) {
        descriptor = nullptr;
        return;
      }
      descriptor->GetInstance();
    }
    ~SINGLETON_MADE() {
      if (descriptor != nullptr) descriptor->DeleteInstance();
    }
    KCOM::SINGLETON_DESCRIPTOR* descriptor = nullptr;
  } singleton(row.singleton);
  const int32_t before = live();
  std::vector<COM_INSTANCE> data;
  if (row.data != nullptr) data = row.data();
  VM_LOG_CAPTURE log;
  Boot("boot 0\nclass 0 Game\n  statics 64\n  method 0 entry\n" + code + "    4.7\n");
  // The data's objects: the words hold them, nothing else.
  uint8_t* statics = VM::CLASS_VM::GetClass(0)->GetStatics()->m_staticData;
  int32_t word = static_cast<int32_t>(row.classes.size());
  for (const COM_INSTANCE& object : data)
    VM::BindReference(statics + 4 * word++, 0, P32<COM_HANDLE>(object.GetHandle()).Raw());
  data.clear();
  VM::SCHEDULER::SetRunFlag(true);
  Passes(1);
  ASSERT_FALSE(VM::SCHEDULER::IsBreaked());
  for (int32_t w = 0; w < word; ++w) ASSERT_NE(StaticHandle(0, w), nullptr);
  EXPECT_EQ(log.Warnings(), row.refused);
  EXPECT_EQ(log.Failures(), 0);

  ReleaseStaticReferences(0, word - 1);
  EXPECT_EQ(live(), before) << "objects of the loop are left";
}

constexpr int32_t NODE_ATTACH_CHILD = 18;
constexpr int32_t NODE_SET_ENTITY = 38;
constexpr int32_t VIEWPORT_SET_CAMERA = 25;
constexpr int32_t VIEWPORT_SET_PROJECTOR = 27;
constexpr int32_t VIEWPORT_ADD_2D_ELEMENT = 51;
constexpr int32_t ELEMENT_ADD_ALTERNATIVE = 17;
constexpr int32_t FILTER_APPEND_LAYER = 16;
constexpr int32_t FILTER_ITEM_SET_MATERIAL = 16;
constexpr int32_t EMITTER_SET_ZONE_NODE = 54;

constexpr int32_t INTERFACE_3D_ADD_ELEMENT = 20;
constexpr int32_t GLOW_SET_SPRITE_SOURCE = 25;
constexpr int32_t DISPLAY_SET_VIEWPORT_LIST = 35;
constexpr int32_t CONFIG_SET_MATERIAL_A = 11;
constexpr int32_t CONFIG_SET_FONT_A = 19;
constexpr int32_t CONFIG_SET_SOUND_A = 81;

constexpr int32_t MATERIAL_SET_TEXTURE = 18;
constexpr int32_t MATERIAL_SET_ENVIRONMENT = 20;
constexpr int32_t MATERIAL_SET_FOURTH = 22;
constexpr int32_t PRELIT_SET_FIRST = 28;
constexpr int32_t PRELIT_SET_FIFTH = 30;
constexpr int32_t PRELIT_SET_SECOND = 34;
constexpr int32_t PRELIT_SET_THIRD = 36;
constexpr int32_t COLOR_PER_VERTEX_SET_FIRST = 20;
constexpr int32_t COLOR_PER_VERTEX_SET_SECOND = 22;
constexpr int32_t DYNAMIC_LIT_SET_PRIMARY = 30;
constexpr int32_t SHAPE_SET_MATERIAL = 29;
constexpr int32_t EMITTER_SET_SHAPE = 16;
constexpr int32_t ELEMENT_SET_TARGET_PAGE = 16;
constexpr int32_t ELEMENT_SET_SCROLL_UP_TEXT = 30;
constexpr int32_t ELEMENT_SET_SCROLL_DOWN_TEXT = 31;
constexpr int32_t BITMAP_SET_MATERIAL = 45;
constexpr int32_t POLYGON_SET_MATERIAL = 42;
constexpr int32_t TEXT_SET_FONT = 45;
constexpr int32_t LIST_ADD_ELEMENT = 22;
constexpr int32_t PAGE_ADD_LIST = 21;
constexpr int32_t INTERFACE_ADD_PAGE = 16;
constexpr int32_t INTERFACE_SET_BACKGROUND_MATERIAL = 34;

constexpr int32_t ANIM_NODE_QUEUE_NEXT = 22;
constexpr int32_t ANIM_NODE_INSERT_NEXT = 23;

constexpr int32_t CAMERA_SET_NODE = 16;
constexpr int32_t AREA_SET_CATALOG = 20;
constexpr int32_t WORLD_ADD_AREA = 18;
constexpr int32_t TWIN_SET_NODE = 16;

constexpr int32_t NODE = M3D::NODE::CLASS_ID;
constexpr int32_t CAMERA = M3D::CAMERA::CLASS_ID;
constexpr int32_t TWIN = M3D::TWIN_PORTAL::CLASS_ID;
constexpr int32_t INTERFACE_3D = M3D::INTERFACE_3D::CLASS_ID;
constexpr int32_t GLOW = M3D::GLOW::CLASS_ID;
constexpr int32_t SOUND = SINT::SCRIPT_SOUND::CLASS_ID;
constexpr int32_t ENGINE = M3D::MOTEUR_3D::CLASS_ID;
constexpr int32_t DISPLAY = DISPLAY_MANAGER::CLASS_ID;
constexpr int32_t CONFIG = SINT::GAME_CONFIG::CLASS_ID;
constexpr int32_t VIEWPORT = M3D::VIEWPORT::CLASS_ID;
constexpr int32_t ELEMENT = M3D::IHM_ELEMENT_BITMAP::CLASS_ID;
constexpr int32_t SHOT_ELEMENT = SINT::SHOT_BANK_ELM::CLASS_ID;
constexpr int32_t SHOT_BANK = SINT::SHOT_BANK::CLASS_ID;
constexpr int32_t MANIPULATOR = SINT::MOUSE_MANIPULATOR::CLASS_ID;
constexpr int32_t MATERIAL = M3D::MATERIAL::CLASS_ID;
constexpr int32_t PRELIT = M3D::PRELIT_MATERIAL::CLASS_ID;
constexpr int32_t COLOR_PER_VERTEX = M3D::COLOR_PER_VERTEX_MATERIAL::CLASS_ID;
constexpr int32_t DYNAMIC_LIT = M3D::DYNAMIC_LIT_MATERIAL::CLASS_ID;
constexpr int32_t SHAPE = M3D::PARTICLE_SHAPE_SPRITE::CLASS_ID;
constexpr int32_t EMITTER = M3D::PARTICLE_EMITTER::CLASS_ID;
constexpr int32_t POLYGON = M3D::IHM_ELEMENT_QUAD::CLASS_ID;
constexpr int32_t TEXT = M3D::IHM_ELEMENT_TEXT::CLASS_ID;
constexpr int32_t LIST = M3D::IHM_ELEMENTS_LIST::CLASS_ID;
constexpr int32_t PAGE = M3D::IHM_PAGE::CLASS_ID;
constexpr int32_t INTERFACE = M3D::IHM_INTERFACE::CLASS_ID;
constexpr int32_t SCRIPT_VIEWPORT_LIST = SINT::SCRIPT_VIEWPORT_LIST::CLASS_ID;
constexpr int32_t SPEECH_ELEMENT = KSERV::SPEECH_ELEMENT::CLASS_ID;
constexpr int32_t SPEECH_ENGINE = KSERV::SPEECH_ENGINE::CLASS_ID;
constexpr int32_t WORLD = SINT::WORLD::CLASS_ID;
constexpr int32_t AREA = SINT::AREA::CLASS_ID;
constexpr int32_t SHELL = SINT::SHELL::CLASS_ID;
constexpr int32_t GAME_DISPLAY = SINT::DISPLAY::CLASS_ID;
constexpr int32_t LOADING_SCREEN = SINT::SCRIPT_LOADING_SCREEN::CLASS_ID;
constexpr int32_t ANIM_ACTION = SINT::ANIM_ACTION::CLASS_ID;
constexpr int32_t SCRIPT_OBJECT = SINT::SCRIPT_OBJECT::CLASS_ID;
constexpr int32_t TRANSFORM = M3D::KZ_TRANSFORM::CLASS_ID;
constexpr int32_t SCENE = SINT::SCENE::CLASS_ID;

// An object in an opening: words 0 the world, 1 the area, 2 a node, 3 a
// transform, 4 a second scene; the data brings the catalogue of the
// opening (5), a scene listing an object (6) and the object (7); word 8 is
// never set. The node carries the transform and the object stands on the
// node at the opening; the area takes the catalogue, the scene as its
// start scene and the second scene, and joins the world, whose activation
// makes the object a partner on the other side of the opening. Then the
// row's own calls.
std::vector<HOLD_CALL> InAnOpening(const std::vector<HOLD_CALL>& then) {
  std::vector<HOLD_CALL> calls = {{2, NODE_SET_ENTITY, 3},
                                 {7, SINT::SCRIPT_OBJECT::METHOD_SET_NODE, 2},
                                 {1, AREA_SET_CATALOG, 5},
                                 {1, SINT::AREA::METHOD_ADD_SCENE, 6},
                                 {1, SINT::AREA::METHOD_SET_START_SCENE, 6},
                                 {1, SINT::AREA::METHOD_ADD_SCENE, 4},
                                 {0, WORLD_ADD_AREA, 1}};
  calls.insert(calls.end(), then.begin(), then.end());
  return calls;
}
constexpr int32_t HIPS_ANIM = M3D::HIPS_ANIM::CLASS_ID;

INSTANTIATE_TEST_SUITE_P(
    Loops, ScriptHoldLoop,
    ::testing::Values(
        HOLD_LOOP_CASE{
            "ACameraNodeGivenItsViewport", {VIEWPORT, NODE}, {{0, VIEWPORT_SET_CAMERA, 1}, {1, NODE_SET_ENTITY, 0}}},
        HOLD_LOOP_CASE{"AProjectorNodeGivenItsViewport",
                       {VIEWPORT, NODE},
                       {{0, VIEWPORT_SET_PROJECTOR, 1}, {1, NODE_SET_ENTITY, 0}}},
        HOLD_LOOP_CASE{"ANodeGivenItself", {NODE}, {{0, NODE_SET_ENTITY, 0}}},
        HOLD_LOOP_CASE{"AChildGivenItsFather", {NODE, NODE}, {{0, NODE_ATTACH_CHILD, 1}, {1, NODE_SET_ENTITY, 0}}},
        HOLD_LOOP_CASE{"AFatherGivenItsChild", {NODE, NODE}, {{0, NODE_ATTACH_CHILD, 1}, {0, NODE_SET_ENTITY, 1}}},
        HOLD_LOOP_CASE{"AnElementItsOwnAlternative", {ELEMENT}, {{0, ELEMENT_ADD_ALTERNATIVE, 0}}},
        HOLD_LOOP_CASE{"TwoElementsEachOthersAlternative",
                       {ELEMENT, ELEMENT},
                       {{0, ELEMENT_ADD_ALTERNATIVE, 1}, {1, ELEMENT_ADD_ALTERNATIVE, 0}}},
        HOLD_LOOP_CASE{"AnElementsAlternativeItsViewport",
                       {VIEWPORT, ELEMENT},
                       {{0, VIEWPORT_ADD_2D_ELEMENT, 1}, {1, ELEMENT_ADD_ALTERNATIVE, 0}}},
        HOLD_LOOP_CASE{"AFilterItsOwnLayer", {M3D::FILTER::CLASS_ID}, {{0, FILTER_APPEND_LAYER, 0}}},
        HOLD_LOOP_CASE{"AFilterLayerItsOwnMaterial", {M3D::FILTER_LAYER::CLASS_ID}, {{0, FILTER_ITEM_SET_MATERIAL, 0}}},
        HOLD_LOOP_CASE{"AnEmitterItsOwnZoneNode", {M3D::PARTICLE_EMITTER::CLASS_ID}, {{0, EMITTER_SET_ZONE_NODE, 0}}},
        HOLD_LOOP_CASE{"AShotBankItsOwnElement", {SHOT_BANK}, {{0, SINT::CAM_BANK_ABC::METHOD_ADD_ELEMENT, 0}}},
        HOLD_LOOP_CASE{"AShotBankElementItsOwnShot", {SHOT_ELEMENT}, {{0, SINT::SHOT_BANK_ELM::METHOD_SET_SHOT, 0}}},
        HOLD_LOOP_CASE{
            "AShotBankElementItsOwnCutSceneShot", {SHOT_ELEMENT}, {{0, SINT::SHOT_BANK_ELM::METHOD_SET_CS_SHOT, 0}}},
        HOLD_LOOP_CASE{
            "AManipulatorItsOwnViewport", {MANIPULATOR}, {{0, SINT::MOUSE_MANIPULATOR::METHOD_SET_VIEWPORT, 0}}},
        HOLD_LOOP_CASE{
            "AManipulatorItsOwnPickRoot", {MANIPULATOR}, {{0, SINT::MOUSE_MANIPULATOR::METHOD_SET_PICK_ROOT, 0}}},
        HOLD_LOOP_CASE{"AnInterface3DItsOwnElement", {INTERFACE_3D}, {{0, INTERFACE_3D_ADD_ELEMENT, 0}}},
        HOLD_LOOP_CASE{"AnInterface3DItsNodeAsElement",
                       {NODE, INTERFACE_3D},
                       {{0, NODE_SET_ENTITY, 1}, {1, INTERFACE_3D_ADD_ELEMENT, 0}}},
        HOLD_LOOP_CASE{"AGlowItsOwnSpriteSource", {GLOW}, {{0, GLOW_SET_SPRITE_SOURCE, 0}}},
        HOLD_LOOP_CASE{"AGlowItsNodeAsSpriteSource", {NODE, GLOW}, {{0, NODE_SET_ENTITY, 1}, {1, GLOW_SET_SPRITE_SOURCE, 0}}},
        HOLD_LOOP_CASE{"ASoundItsOwnData", {SOUND}, {{0, SINT::SCRIPT_SOUND::METHOD_SET_SOUND_DATA, 0}}},
        HOLD_LOOP_CASE{"ASoundListenerThatIsNoViewport", {SOUND}, {{0, SINT::SCRIPT_SOUND::METHOD_SET_LISTENER, 0}}},
        HOLD_LOOP_CASE{"AnOverlayThatIsNoElement", {VIEWPORT}, {{-1, M3D::MOTEUR_3D::METHOD_ADD_OVERLAY, 0}}, 1, ENGINE},
        HOLD_LOOP_CASE{
            "ADisplayableThatIsNoElement", {VIEWPORT}, {{-1, M3D::MOTEUR_3D::METHOD_ADD_DISPLAYABLE, 0}}, 1, ENGINE},
        HOLD_LOOP_CASE{"AViewportListThatIsNoList", {VIEWPORT}, {{-1, DISPLAY_SET_VIEWPORT_LIST, 0}}, 1, DISPLAY},
        HOLD_LOOP_CASE{"AConfigMaterialThatIsNoMaterial", {VIEWPORT}, {{-1, CONFIG_SET_MATERIAL_A, 0}}, 1, CONFIG},
        HOLD_LOOP_CASE{"AConfigFontThatIsNoFont", {VIEWPORT}, {{-1, CONFIG_SET_FONT_A, 0}}, 1, CONFIG},
        HOLD_LOOP_CASE{"AConfigSoundThatIsNoSoundData", {SOUND}, {{-1, CONFIG_SET_SOUND_A, 0}}, 1, CONFIG},
        // A material's texture slots take only textures: each refusal is
        // warned (twice given, twice warned) and the slot keeps its texture.
        HOLD_LOOP_CASE{"AMaterialItsOwnTexture", {MATERIAL}, {{0, MATERIAL_SET_TEXTURE, 0}, {0, MATERIAL_SET_TEXTURE, 0}}, 2},
        HOLD_LOOP_CASE{
            "AMaterialItsOwnEnvironment", {MATERIAL}, {{0, MATERIAL_SET_ENVIRONMENT, 0}, {0, MATERIAL_SET_ENVIRONMENT, 0}}, 2},
        HOLD_LOOP_CASE{"AMaterialItsOwnFourthTexture", {MATERIAL}, {{0, MATERIAL_SET_FOURTH, 0}, {0, MATERIAL_SET_FOURTH, 0}}, 2},
        HOLD_LOOP_CASE{"APrelitMaterialItsOwnFirstTexture", {PRELIT}, {{0, PRELIT_SET_FIRST, 0}, {0, PRELIT_SET_FIRST, 0}}, 2},
        HOLD_LOOP_CASE{"APrelitMaterialItsOwnFifthTexture", {PRELIT}, {{0, PRELIT_SET_FIFTH, 0}, {0, PRELIT_SET_FIFTH, 0}}, 2},
        HOLD_LOOP_CASE{
            "APrelitMaterialItsOwnSecondTexture", {PRELIT}, {{0, PRELIT_SET_SECOND, 0}, {0, PRELIT_SET_SECOND, 0}}, 2},
        HOLD_LOOP_CASE{"APrelitMaterialItsOwnThirdTexture", {PRELIT}, {{0, PRELIT_SET_THIRD, 0}, {0, PRELIT_SET_THIRD, 0}}, 2},
        HOLD_LOOP_CASE{"AColorPerVertexMaterialItsOwnFirstTexture",
                       {COLOR_PER_VERTEX},
                       {{0, COLOR_PER_VERTEX_SET_FIRST, 0}, {0, COLOR_PER_VERTEX_SET_FIRST, 0}},
                       2},
        HOLD_LOOP_CASE{"AColorPerVertexMaterialItsOwnSecondTexture",
                       {COLOR_PER_VERTEX},
                       {{0, COLOR_PER_VERTEX_SET_SECOND, 0}, {0, COLOR_PER_VERTEX_SET_SECOND, 0}},
                       2},
        HOLD_LOOP_CASE{"ADynamicLitMaterialItsOwnTexture",
                       {DYNAMIC_LIT},
                       {{0, DYNAMIC_LIT_SET_PRIMARY, 0}, {0, DYNAMIC_LIT_SET_PRIMARY, 0}},
                       2},
        HOLD_LOOP_CASE{"AParticleShapeItsOwnMaterial", {SHAPE}, {{0, SHAPE_SET_MATERIAL, 0}}},
        HOLD_LOOP_CASE{"AnEmitterItsOwnShape", {EMITTER}, {{0, EMITTER_SET_SHAPE, 0}}},
        // 2D elements and menus keep only their classes.
        HOLD_LOOP_CASE{"ABitmapItsOwnMaterial", {ELEMENT}, {{0, BITMAP_SET_MATERIAL, 0}}},
        HOLD_LOOP_CASE{"APolygonItsOwnMaterial", {POLYGON}, {{0, POLYGON_SET_MATERIAL, 0}}},
        HOLD_LOOP_CASE{"ATextItsOwnFont", {TEXT}, {{0, TEXT_SET_FONT, 0}}},
        HOLD_LOOP_CASE{"AnElementsTargetPageThatIsNoPage", {ELEMENT}, {{0, ELEMENT_SET_TARGET_PAGE, 0}}},
        HOLD_LOOP_CASE{"AnElementsScrollUpTextThatIsNoText", {ELEMENT}, {{0, ELEMENT_SET_SCROLL_UP_TEXT, 0}}},
        HOLD_LOOP_CASE{"AnElementsScrollDownTextThatIsNoText", {ELEMENT}, {{0, ELEMENT_SET_SCROLL_DOWN_TEXT, 0}}},
        HOLD_LOOP_CASE{"AListItsOwnElement", {LIST}, {{0, LIST_ADD_ELEMENT, 0}}},
        HOLD_LOOP_CASE{"APageItsOwnList", {PAGE}, {{0, PAGE_ADD_LIST, 0}}},
        HOLD_LOOP_CASE{"AnInterfaceItsOwnPage", {INTERFACE}, {{0, INTERFACE_ADD_PAGE, 0}}},
        HOLD_LOOP_CASE{"AnInterfaceItsOwnBackgroundMaterial", {INTERFACE}, {{0, INTERFACE_SET_BACKGROUND_MATERIAL, 0}}},
        HOLD_LOOP_CASE{"AViewportListItsOwnViewport",
                       {SCRIPT_VIEWPORT_LIST},
                       {{0, SINT::SCRIPT_VIEWPORT_LIST::METHOD_ADD_VIEWPORT, 0}}},
        // Speech, areas, actions and the loading screen.
        HOLD_LOOP_CASE{"ASpeechElementItsOwnData", {SPEECH_ELEMENT}, {{0, KSERV::SPEECH_ELEMENT::METHOD_SET_DATA, 0}}},
        HOLD_LOOP_CASE{"ASpeechEngineElementThatIsNoElement",
                       {VIEWPORT},
                       {{-1, KSERV::SPEECH_ENGINE::METHOD_SET_ELEMENT, 0}},
                       1,
                       SPEECH_ENGINE},
        HOLD_LOOP_CASE{"AnAreaItsOwnCatalog", {AREA}, {{0, SINT::AREA::METHOD_SET_CATALOG, 0}}},
        HOLD_LOOP_CASE{"AnAreaItsOwnScene", {AREA}, {{0, SINT::AREA::METHOD_ADD_SCENE, 0}}},
        HOLD_LOOP_CASE{"AnAreaItsOwnStartScene", {AREA}, {{0, SINT::AREA::METHOD_SET_START_SCENE, 0}}},
        HOLD_LOOP_CASE{"AnActionItsOwnAddress",
                       {ANIM_ACTION},
                       {{0, SINT::ANIM_ACTION::METHOD_SET_ALL_ENTITY_ANIM_ADDRESSES, 0}}},
        // A world keeps only the entities and areas its links serve, and so
        // does a shell for its world; a shell only the gameplays its link
        // serves (a shell is made beside the game display, which shows its
        // viewports; its set-up warns too of the bank it is not given).
        HOLD_LOOP_CASE{"AWorldItsOwnEntity", {WORLD}, {{0, SINT::WORLD::METHOD_ADD_ENTITY, 0}}},
        HOLD_LOOP_CASE{"AWorldItsOwnSecondEntity", {WORLD}, {{0, SINT::WORLD::METHOD_ADD_ENTITY2, 0}}},
        HOLD_LOOP_CASE{"AWorldItsOwnThirdEntity", {WORLD}, {{0, SINT::WORLD::METHOD_ADD_ENTITY3, 0}}},
        HOLD_LOOP_CASE{"AWorldItsOwnFourthEntity", {WORLD}, {{0, SINT::WORLD::METHOD_ADD_ENTITY4, 0}}},
        HOLD_LOOP_CASE{"AWorldItsOwnArea", {WORLD}, {{0, SINT::WORLD::METHOD_ADD_AREA, 0}}},
        HOLD_LOOP_CASE{"AWorldItsOwnAttachedArea", {WORLD}, {{0, SINT::WORLD::METHOD_ATTACH_AREA, 0}}},
        HOLD_LOOP_CASE{"AShellAnAreaOfItsWorld", {SHELL}, {{0, SINT::SHELL::METHOD_ADD_AREA, 0}}, 1, GAME_DISPLAY},
        HOLD_LOOP_CASE{"AShellAnEntityOfItsWorld", {SHELL}, {{0, SINT::SHELL::METHOD_ADD_ENTITY, 0}}, 1, GAME_DISPLAY},
        HOLD_LOOP_CASE{"AShellItsOwnGameplay", {SHELL}, {{0, SINT::SHELL::METHOD_SET_GAMEPLAY, 0}}, 1, GAME_DISPLAY},
        HOLD_LOOP_CASE{"AShellSetUpWithItselfAsGameplay",
                       {SHELL},
                       {{0, SINT::SHELL::METHOD_SET_UP, 0, {NO_WORD, NO_WORD}}},
                       2,
                       GAME_DISPLAY},
        // The game display keeps a texture for new viewports and a node or
        // a script entity as the characters' marker template.
        HOLD_LOOP_CASE{"AGameDisplayTextureThatIsNoTexture",
                       {VIEWPORT},
                       {{-1, SINT::DISPLAY::METHOD_SET_VIEWPORT_TEXTURE, 0}},
                       1,
                       GAME_DISPLAY},
        HOLD_LOOP_CASE{"AGameDisplayTemplateThatIsNoNodeNorEntity",
                       {VIEWPORT},
                       {{-1, SINT::DISPLAY::METHOD_SET_CHARACTER_TEMPLATE, 0}},
                       1,
                       GAME_DISPLAY},
        HOLD_LOOP_CASE{"ALoadingScreenInterfaceThatIsNoInterface",
                       {VIEWPORT},
                       {{-1, SINT::SCRIPT_LOADING_SCREEN::METHOD_SET_INTERFACE, 0}},
                       1,
                       LOADING_SCREEN},
        // An entity that keeps a node may keep the very node that carries it,
        // or another of its tree: taken, and let go with the tree.
        HOLD_LOOP_CASE{
            "ACameraItsCarrier", {NODE, CAMERA}, {{0, NODE_SET_ENTITY, 1}, {1, CAMERA_SET_NODE, 0}}, 0},
        HOLD_LOOP_CASE{
            "ACarrierGivenItsCamera", {CAMERA, NODE}, {{0, CAMERA_SET_NODE, 1}, {1, NODE_SET_ENTITY, 0}}, 0},
        HOLD_LOOP_CASE{"ACameraAChildOfItsCarrier",
                       {NODE, NODE, CAMERA},
                       {{0, NODE_ATTACH_CHILD, 1}, {0, NODE_SET_ENTITY, 2}, {2, CAMERA_SET_NODE, 1}},
                       0},
        HOLD_LOOP_CASE{"ACameraOnAChildKeepingItsFather",
                       {CAMERA, NODE, NODE},
                       {{1, NODE_ATTACH_CHILD, 2}, {2, NODE_SET_ENTITY, 0}, {0, CAMERA_SET_NODE, 1}},
                       0},
        HOLD_LOOP_CASE{"ATwinPortalItsCarrier", {NODE, TWIN}, {{0, NODE_SET_ENTITY, 1}, {1, TWIN_SET_NODE, 0}}, 0},
        HOLD_LOOP_CASE{"AnEmitterZoneItsCarrier",
                       {M3D::PARTICLE_EMITTER::CLASS_ID, NODE},
                       {{1, NODE_SET_ENTITY, 0}, {0, EMITTER_SET_ZONE_NODE, 1}},
                       0},
        // An object standing in an opening of an area (InAnOpening), its
        // node taken away by the script; the area leaves the world with
        // the script's last word, or first makes another scene current.
        HOLD_LOOP_CASE{"AnOpeningsObjectWhoseNodeIsTakenAway",
                       {WORLD, AREA, NODE, TRANSFORM, SCENE},
                       InAnOpening({{7, SINT::SCRIPT_OBJECT::METHOD_SET_NODE, 8}}),
                       0,
                       0,
                       &PortalOpening,
                       {KCOM::CLASS_ID_CATALOG, SCENE, SCRIPT_OBJECT}},
        HOLD_LOOP_CASE{"AnOpeningsObjectWhoseNodeIsTakenAwayLeftWithItsScene",
                       {WORLD, AREA, NODE, TRANSFORM, SCENE},
                       InAnOpening({{7, SINT::SCRIPT_OBJECT::METHOD_SET_NODE, 8},
                                    {1, SINT::AREA::METHOD_SET_CURRENT_SCENE, 4}}),
                       0,
                       0,
                       &PortalOpening,
                       {KCOM::CLASS_ID_CATALOG, SCENE, SCRIPT_OBJECT}},
        // Anim nodes queued one after another: a node holds the next one,
        // and the link back to the one before does not count. A queue a
        // script would close into a loop is refused.
        HOLD_LOOP_CASE{"AnAnimNodeQueuedAfterAnother", {HIPS_ANIM, HIPS_ANIM}, {{0, ANIM_NODE_QUEUE_NEXT, 1}}, 0},
        HOLD_LOOP_CASE{"AnAnimNodeInsertedBetweenTwo",
                       {HIPS_ANIM, HIPS_ANIM, HIPS_ANIM},
                       {{0, ANIM_NODE_QUEUE_NEXT, 1}, {0, ANIM_NODE_INSERT_NEXT, 2}},
                       0},
        HOLD_LOOP_CASE{"AnAnimNodeQueueClosedOnItsHead",
                       {HIPS_ANIM, HIPS_ANIM},
                       {{0, ANIM_NODE_QUEUE_NEXT, 1}, {1, ANIM_NODE_QUEUE_NEXT, 0}}}),
    [](const ::testing::TestParamInfo<HOLD_LOOP_CASE>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace VYN::TEST::SCRIPT_HOLD_LOOP_TESTS
