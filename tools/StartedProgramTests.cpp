// The program as a player starts it: the sample data set made by make-sample,
// played headless by the application object itself (the whole of every
// library linked, as in the program). At its first frame every hook through
// which a lower library reaches up into a higher one is looked at: each must
// be filled by the library that implements it, or have a default that is the
// real behaviour. The hooks whose default is the real behaviour, and the two
// interfaces that no described class of the engine implements, are listed,
// not checked. (The world's entity link answers for the characters too:
// their operations are defined beside their class.) The classes of its
// registry whose methods scripts may call are looked at too: each must have
// a row in the script-method fuzz target.
//
// Seams whose empty setting is the real back end (the input device list, the
// graphics system, the hardware probes, the GUIDs' random source, the video
// player, the platform's message-box and fault handlers) are no hooks: they
// let tests put fakes in place of the platform.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "3DEngine/Sources/Behavior/BehaviorManager.h"
#include "3DEngine/Sources/Behavior/Skinning/SkinnedGroup.h"
#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Display/DisplayStatistics.h"
#include "3DEngine/Sources/Display/ZonePipeline.h"
#include "3DEngine/Sources/M3D/EngineLinks.h"
#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "3DEngine/Sources/SceneGraph/Entities/Light/DatasPseudoDynamicLit/DatasPseudoDynamicLit.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshHooks.h"
#include "3DEngine/Sources/SceneGraph/Entities/MeshGroup/AabbTree.h"
#include "3DEngine/Sources/SceneGraph/Entities/MeshGroup/MeshGroupGeometry.h"
#include "3DEngine/Sources/SceneGraph/Entities/Particles/ParticleSystem.h"
#include "3DEngine/Sources/SceneGraph/Entities/Portal/PortalAbc.h"
#include "3DEngine/Sources/SceneGraph/Node/NodeAnimation.h"
#include "3DEngine/Sources/SceneGraph/Node/NodeViewpoint.h"
#include "DebugViewer/Sources/Viewer/ViewerGameLink.h"
#include "GameLayer/Sources/Camera/CameraLinks.h"
#include "GameLayer/Sources/CameraBank/CamBankLinks.h"
#include "GameLayer/Sources/CameraSystem/CamSystemLinks.h"
#include "GameLayer/Sources/Gameplay/GameplayLinks.h"
#include "GameLayer/Sources/Character/ClothesCharacterLink.h"
#include "GameLayer/Sources/Gameplay/PadBasedGameplay.h"
#include "GameLayer/Sources/Dialog/DialogCharacterLink.h"
#include "GameLayer/Sources/Motion/MotionLinks.h"
#include "GameLayer/Sources/Display/ViewportListAnimation.h"
#include "GameLayer/Sources/LoadingScreen/LoadingScreenUiAbc.h"
#include "GameLayer/Sources/Movie/MovieSoundLists.h"
#include "GameLayer/Sources/Scene/SceneAreaLink.h"
#include "GameLayer/Sources/Primitive/ScriptPolyNode.h"
#include "GameLayer/Sources/ScriptEntity/BehaviourLinks.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityWorldLink.h"
#include "GameLayer/Sources/ScriptManager/GameLayerLists.h"
#include "GameLayer/Sources/ScriptManager/ScriptManager.h"
#include "GameLayer/Sources/ScriptObject/ScriptObject.h"
#include "GameLayer/Sources/Shell/ShellViewerLink.h"
#include "GameLayer/Sources/Viewport/ViewportShellLink.h"
#include "GameLayer/Sources/WayPoint/WayPointPathSearch.h"
#include "GameLayer/Sources/World/WorldLinks.h"
#include "GameLayer/Sources/Zone/ZoneBankLink.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/DatabankHooks.h"
#include "KernelCom/Sources/ComBasis/ScriptWords.h"
#include "KernelCom/Sources/Database/DatabaseInterface.h"
#include "KernelCom/Sources/File/FilesManager.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/ShadowRecordAccess.h"
#include "KernelServ/Sources/GenericDisplay/DisplayContext.h"
#include "KernelServ/Sources/KernelObject/ServiceLinks.h"
#include "KernelServ/Sources/Sound/SoundService.h"
#include "Platform/Sources/App/Controls.h"
#include "Platform/Sources/App/FileBrowser.h"
#include "Runtime/Sources/Application/RuntimeApp.h"
#include "VM/Sources/Module/SaveSectionAccess.h"
#include "VM/Sources/Interpreter/EngineCall.h"
#include "VM/Sources/Scheduler/Scheduler.h"

namespace VYN::TEST {
namespace {

// True when the link in place is another than the class's own do-nothing
// default (an instance of the interface itself).
template <typename LINK>
bool Replaced(LINK& link) {
  return typeid(link) != typeid(LINK);
}

struct HOOK {
  const char* name;
  // Filled in the started program (by the library that implements it, or
  // by a default that is the real behaviour).
  std::function<bool()> filled;
};

// A hook that is listed, not checked, with what fills it.
struct LISTED_HOOK {
  const char* name;
  const char* filledBy;
};

// Whether the display singleton's animation factory makes the screen
// layout's animation.
bool ViewportListAnimationIsInstalled() {
  SINT::VIEWPORT_LIST_ANIM* anim = SINT::VIEWPORT_LIST_ANIM::Create(COM_INSTANCE(), COM_INSTANCE(), 0, 0, 0.0f);
  const bool real = dynamic_cast<SINT::VIEWPORT_LIST_ANIMATION*>(anim) != nullptr;
  delete anim;
  return real;
}

std::vector<HOOK> Hooks() {
  return {
      // The render context's steps that other layers own (geometry manager,
      // object layer's references and ray hits).
      {"RENDER_CONTEXT_HOOKS::restoreGeometry", [] { return RENDER_CONTEXT::GetHooks().restoreGeometry != nullptr; }},
      {"RENDER_CONTEXT_HOOKS::releaseGeometry", [] { return RENDER_CONTEXT::GetHooks().releaseGeometry != nullptr; }},
      {"RENDER_CONTEXT_HOOKS::assignReference", [] { return RENDER_CONTEXT::GetHooks().assignReference != nullptr; }},
      {"RENDER_CONTEXT_HOOKS::dropReference", [] { return RENDER_CONTEXT::GetHooks().dropReference != nullptr; }},
      {"RENDER_CONTEXT_HOOKS::submitTriangleHit", [] { return RENDER_CONTEXT::GetHooks().submitTriangleHit != nullptr; }},
      // The render manager's contexts come from the display layer.
      {"RENDER_MANAGER context factory", [] { return RENDER_MANAGER::CurrentContext() != nullptr; }},
      {"KSERV display context factory", [] { return KSERV::GetDisplayContextFactory() != nullptr; }},
      // The databank's binding, reached from the handles.
      {"DATABANK_HOOKS::createRead", [] { return GetDatabankHooks().createRead != nullptr; }},
      {"DATABANK_HOOKS::pendingTask", [] { return GetDatabankHooks().pendingTask != nullptr; }},
      {"DATABANK_HOOKS::processStep", [] { return GetDatabankHooks().processStep != nullptr; }},
      {"DATABANK_HOOKS::toLocalDynamicId", [] { return GetDatabankHooks().toLocalDynamicId != nullptr; }},
      {"DATABANK_HOOKS::dynamicIdBandTaken", [] { return GetDatabankHooks().dynamicIdBandTaken != nullptr; }},
      {"DATABANK_HOOKS::liveReadCount", [] { return GetDatabankHooks().liveReadCount != nullptr; }},
      // The authoring database's SQL interface.
      {"DATABASE_INTERFACE factory", [] { return DATABASE_INTERFACE::HasFactory(); }},
      // The file dialog, drawn over the image with the other dialogs.
      {"PLATFORM::FILE_DIALOG_BASE handler",
       [] {
         const PLATFORM::FILE_DIALOG_BASE::HANDLER handler = PLATFORM::FILE_DIALOG_BASE::SetHandler(nullptr);
         PLATFORM::FILE_DIALOG_BASE::SetHandler(handler);
         return handler == &PLATFORM::RunFileDialogOverlay;
       }},
      // The services' links to the libraries above them.
      {"KSERV::SCRIPT_MACHINE_LINK", [] { return Replaced(KSERV::SCRIPT_MACHINE_LINK::Get()); }},
      {"KSERV::ENGINE_3D_LINK", [] { return Replaced(KSERV::ENGINE_3D_LINK::Get()); }},
      {"KSERV::DATABASE_MANAGER_LINK", [] { return Replaced(KSERV::DATABASE_MANAGER_LINK::Get()); }},
      {"KSERV::SAVE_GAME_LINK", [] { return Replaced(KSERV::SAVE_GAME_LINK::Get()); }},
      {"KSERV::VIEWER_LINK", [] { return Replaced(KSERV::VIEWER_LINK::Get()); }},
      {"KSERV::GAME_LAYER_LINK", [] { return Replaced(KSERV::GAME_LAYER_LINK::Get()); }},
      {"SINT::SCRIPT_MANAGER, created at start-up", [] { return SINT::SCRIPT_MANAGER::GetInstancePointer() != nullptr; }},
      // The game layer's loading screen and the worlds' area pair.
      {"LOADING_SCREEN_SERVICE hooks", [] { return LOADING_SCREEN_SERVICE::IsEnabled(); }},
      {"M3D::GAME_LAYER_STATE", [] { return Replaced(M3D::GAME_LAYER_STATE::Get()); }},
      // The viewer's game link (the worlds' side; the shell completes it).
      {"STOOLS::VIEWER_GAME_LINK", [] { return Replaced(STOOLS::VIEWER_GAME_LINK::Get()); }},
      // The worlds' areas.
      {"SINT::WORLD_AREA_LINK", [] { return Replaced(SINT::WORLD_AREA_LINK::Get()); }},
      // The script machine's hooks.
      {"VM::RESTART_HOOKS", [] { return Replaced(VM::RESTART_HOOKS::Get()); }},
      {"VM::SAVE_SECTION_ACCESS", [] { return VM::SAVE_SECTION_ACCESS::Get() != nullptr; }},
      // The machine's checks of the words scripts hand the engine, for the
      // libraries below it.
      {"SCRIPT_MEMORY_HOOKS",
       [] {
         const SCRIPT_MEMORY_HOOKS& hooks = GetScriptMemoryHooks();
         return hooks.contains != nullptr && hooks.isSoundString != nullptr && hooks.describeCall != nullptr;
       }},
      // The meshes' display hooks.
      {"MESH_DISPLAY_HOOKS::addReference", [] { return M3D::GetMeshDisplayHooks().addReference != nullptr; }},
      {"MESH_DISPLAY_HOOKS::drawGeometry", [] { return M3D::GetMeshDisplayHooks().drawGeometry != nullptr; }},
      {"MESH_DISPLAY_HOOKS::castShadowVolume", [] { return M3D::GetMeshDisplayHooks().castShadowVolume != nullptr; }},
      {"MESH_DISPLAY_HOOKS::getView", [] { return M3D::GetMeshDisplayHooks().getView != nullptr; }},
      {"MESH_DISPLAY_HOOKS::testCullingVolume", [] { return M3D::GetMeshDisplayHooks().testCullingVolume != nullptr; }},
      // ... and the node's shadow record chains.
      {"MESH_DISPLAY_HOOKS::hasLitOrCasterRecords",
       [] { return M3D::GetMeshDisplayHooks().hasLitOrCasterRecords != nullptr; }},
      {"MESH_DISPLAY_HOOKS::hasPassRecords", [] { return M3D::GetMeshDisplayHooks().hasPassRecords != nullptr; }},
      {"MESH_DISPLAY_HOOKS::linkReference", [] { return M3D::GetMeshDisplayHooks().linkReference != nullptr; }},
      {"MESH_DISPLAY_HOOKS::computeEntityLighting",
       [] { return M3D::GetMeshDisplayHooks().computeEntityLighting != nullptr; }},
      // The portals' draws through the render pipeline.
      {"M3D::PORTAL_DRAWS", [] { return Replaced(M3D::PORTAL_DRAWS::Get()); }},
      // The 3D engine's own links and factories.
      {"M3D::ENGINE_MANAGERS", [] { return Replaced(M3D::ENGINE_MANAGERS::Get()); }},
      {"M3D::IHM_ELEMENTS", [] { return Replaced(M3D::IHM_ELEMENTS::Get()); }},
      {"M3D::FILTER_MATERIALS", [] { return Replaced(M3D::FILTER_MATERIALS::Get()); }},
      {"STATISTICS_SOURCES", [] { return Replaced(STATISTICS_SOURCES::Get()); }},
      {"M3D::ZONE_PIPELINE", [] { return M3D::ZONE_PIPELINE::Get() != nullptr; }},
      {"M3D viewpoint traversal", [] { return M3D::GetViewpointTraversal() != nullptr; }},
      {"M3D::PSEUDO_DYNAMIC_LIT_TARGETS", [] { return M3D::PSEUDO_DYNAMIC_LIT_TARGETS::Get() != nullptr; }},
      {"M3D::BEHAVIOR_MANAGER_HOOKS", [] { return M3D::BEHAVIOR_MANAGER_HOOKS::Get() != nullptr; }},
      {"M3D::CONTAINER factory",
       [] {
         M3D::CONTAINER* container = M3D::CONTAINER::Create();
         delete container;
         return container != nullptr;
       }},
      {"M3D::SKINNED_GROUP factory", [] { return M3D::SKINNED_GROUP::HasFactory(); }},
      // The triangle tree of mesh groups, meshes and portals (one seam).
      {"AABB_TREE_ABC factory",
       [] {
         std::unique_ptr<M3D::AABB_TREE_ABC> tree(M3D::AABB_TREE_ABC::Create());
         return dynamic_cast<M3D::AABB_TREE*>(tree.get()) != nullptr;
       }},
      {"M3D::MESH_GROUP_GEOMETRY_ABC factory",
       [] {
         std::unique_ptr<M3D::MESH_GROUP_GEOMETRY_ABC> element(M3D::MESH_GROUP_GEOMETRY_ABC::Create());
         return dynamic_cast<M3D::MESH_GROUP_GEOMETRY*>(element.get()) != nullptr;
       }},
      {"M3D::ZONE_PARTICLES factory",
       [] {
         M3D::ZONE_PARTICLES* particles = M3D::ZONE_PARTICLES::Create();
         const bool real = dynamic_cast<M3D::PARTICLE_SYSTEM*>(particles) != nullptr;
         delete particles;
         return real;
       }},
      // The physics: the scene graph's registration of soft meshes and the
      // meshes' lattice reader.
      {"M3D::PHYSICS_HOOKS", [] { return M3D::PHYSICS_HOOKS::Get() != nullptr; }},
      {"M3D::MESH_LATTICE_READER", [] { return M3D::MESH_LATTICE_READER::Get() != nullptr; }},
      // The script entities: the world's link to them and their behaviours'
      // per-frame list.
      {"SINT::WORLD_ENTITY_LINK",
       [] { return dynamic_cast<SINT::SCRIPT_ENTITY_WORLD_LINK*>(&SINT::WORLD_ENTITY_LINK::Get()) != nullptr; }},
      {"SINT::ENTITY_BEHAVIOUR_UPDATES", [] { return SINT::ENTITY_BEHAVIOUR_UPDATES::Get() != nullptr; }},
      {"SINT::AREA_ENTITY_LINK availability",
       [] { return dynamic_cast<SINT::SCRIPT_ENTITY_AREA_LINK*>(&SINT::AREA_ENTITY_LINK::Get()) != nullptr; }},
      // The areas' scenes.
      {"SINT::AREA_SCENE_LINK",
       [] { return dynamic_cast<SINT::SCENE_AREA_LINK*>(&SINT::AREA_SCENE_LINK::Get()) != nullptr; }},
      // The script cameras: the camera icons' pass and the shell's camera link.
      {"SINT::CAMERA_ICONS", [] { return SINT::CAMERA_ICONS::Get() != nullptr; }},
      {"SINT::SHELL_CAMERA_LINK cameras",
       [] { return dynamic_cast<SINT::SCRIPT_CAMERA_SHELL_LINK*>(&SINT::SHELL_CAMERA_LINK::Get()) != nullptr; }},
      // The camera banks answer the shell's question of a bank's kind.
      {"SINT::SHELL_CAMERA_LINK banks",
       [] { return dynamic_cast<SINT::CAM_BANK_SHELL_LINK*>(&SINT::SHELL_CAMERA_LINK::Get()) != nullptr; }},
      // The zones tell the zone camera banks of occupation.
      {"SINT::ZONE_BANK_LINK", [] { return Replaced(SINT::ZONE_BANK_LINK::Get()); }},
      // The camera systems: the script manager's walk, the world's player
      // changes and the shell's questions about a system.
      {"SINT::CAMERA_SYSTEMS", [] { return SINT::CAMERA_SYSTEMS::Get() == &SINT::CAM_SYSTEM_LIST::Instance(); }},
      {"SINT::WORLD_PLAYER_LINK camera systems",
       [] { return dynamic_cast<SINT::CAM_SYSTEM_WORLD_LINK*>(&SINT::WORLD_PLAYER_LINK::Get()) != nullptr; }},
      {"SINT::SHELL_CAMERA_LINK camera systems",
       [] { return dynamic_cast<SINT::CAM_SYSTEM_SHELL_LINK*>(&SINT::SHELL_CAMERA_LINK::Get()) != nullptr; }},
      // The gameplays: the script manager's walk, the world's player changes
      // (after the camera systems' part) and the shell's gameplay switches.
      {"SINT::GAMEPLAYS", [] { return SINT::GAMEPLAYS::Get() == &SINT::GAMEPLAY_LIST::Instance(); }},
      {"SINT::WORLD_PLAYER_LINK gameplays",
       [] { return dynamic_cast<SINT::GAMEPLAY_WORLD_LINK*>(&SINT::WORLD_PLAYER_LINK::Get()) != nullptr; }},
      {"SINT::SHELL_GAMEPLAY_LINK gameplays",
       [] { return dynamic_cast<SINT::GAMEPLAY_SHELL_LINK*>(&SINT::SHELL_GAMEPLAY_LINK::Get()) != nullptr; }},
      // The shell's pad gameplay is the pad-based gameplay.
      {"SINT::SHELL_GAMEPLAY_LINK pad gameplay",
       [] {
         const COM_INSTANCE gameplay = SINT::SHELL_GAMEPLAY_LINK::Get().CreatePadGameplay();
         return SINT::COMMON_PAD_BASED_ARCADE_GAMEPLAY::From(gameplay) != nullptr;
       }},
      // The script objects' portals answer through the areas' link.
      {"SINT::AREA_ENTITY_LINK script objects",
       [] {
         COM_INSTANCE object;
         if (!object.CreateNewFromDescriptor(SINT::SCRIPT_OBJECT::GetClassDescriptor(), VYN_STRING(""))) return false;
         SINT::SCRIPT_OBJECT::From(object)->SetPortalObject(true);
         return SINT::AREA_ENTITY_LINK::Get().LivesUnderAreaZones(object);
       }},
      // The input manager's unit: the target-following cameras, the list
      // the script cameras join.
      {"SINT::TARGET_FOLLOWING_CAMERAS", [] { return SINT::TARGET_FOLLOWING_CAMERAS::Get() != nullptr; }},
      {"SINT::FOLLOWING_CAMERA_LIST", [] { return Replaced(SINT::FOLLOWING_CAMERA_LIST::Get()); }},
      // The input manager and the pads, and the way-point path search's
      // work objects made when the game layer is built.
      {"SINT::GAME_INPUT", [] { return SINT::GAME_INPUT::Get() != nullptr; }},
      {"SINT::GAME_INPUT path-search work objects",
       [] { return SINT::GetSearchPoolSize() >= SINT::PATH_SEARCH_POOL_SIZE; }},
      // The shell's link to the script viewports.
      {"SINT::SHELL_VIEWPORT_LINK viewports",
       [] { return dynamic_cast<SINT::SCRIPT_VIEWPORT_SHELL_LINK*>(&SINT::SHELL_VIEWPORT_LINK::Get()) != nullptr; }},
      // The poly nodes' per-frame list.
      {"SINT::POLY_NODES",
       [] { return SINT::POLY_NODES::Get() == &SINT::POLY_NODE_LIST::Instance(); }},
      // Character motion: the look-at and mix handles for characters, the
      // addresses and kit data for script entities.
      {"SINT::CHARACTER_MOTION_LINK watch and mix",
       [] { return dynamic_cast<SINT::MOTION_CHARACTER_LINK*>(&SINT::CHARACTER_MOTION_LINK::Get()) != nullptr; }},
      // The dialogue lines for characters.
      {"SINT::CHARACTER_MOTION_LINK dialogues",
       [] { return dynamic_cast<SINT::DIALOG_CHARACTER_LINK*>(&SINT::CHARACTER_MOTION_LINK::Get()) != nullptr; }},
      // The behaviours' vapour and the clothes presets for characters: the
      // clothes presets' link derives from the behaviours' and is installed.
      {"SINT::CHARACTER_MOTION_LINK vapour and clothes",
       [] { return &SINT::CHARACTER_MOTION_LINK::Get() == &SINT::CLOTHES_CHARACTER_LINK::Instance(); }},
      {"SINT::ENTITY_MOTION_LINK addresses, kit data and motion kits",
       [] { return dynamic_cast<SINT::MOTION_ENTITY_LINK*>(&SINT::ENTITY_MOTION_LINK::Get()) != nullptr; }},
      // The script-entity behaviours' kinds for script entities.
      {"SINT::ENTITY_MOTION_LINK behaviours",
       [] { return dynamic_cast<SINT::BEHAVIOUR_ENTITY_LINK*>(&SINT::ENTITY_MOTION_LINK::Get()) != nullptr; }},
      // The running user actions.
      {"SINT::RUNNING_USER_ACTIONS", [] { return SINT::RUNNING_USER_ACTIONS::Get() != nullptr; }},
      // The script effects and the stick-input pass.
      {"SINT::SCRIPT_FXS", [] { return SINT::SCRIPT_FXS::Get() != nullptr; }},
      // The shown script texts.
      {"SINT::SCRIPT_TEXTS", [] { return SINT::SCRIPT_TEXTS::Get() != nullptr; }},
      // The cut-scenes' running movies, running shots and movie sounds.
      {"SINT::RUNNING_DIALOG_AUTOMATS", [] { return SINT::RUNNING_DIALOG_AUTOMATS::Get() != nullptr; }},
      {"SINT::RUNNING_MOVIES", [] { return SINT::RUNNING_MOVIES::Get() != nullptr; }},
      {"SINT::RUNNING_SHOTS", [] { return SINT::RUNNING_SHOTS::Get() != nullptr; }},
      {"SINT::CAMERA_SHOT_LINK", [] { return Replaced(SINT::CAMERA_SHOT_LINK::Get()); }},
      {"SINT::MOVIE_SOUND_LISTS", [] { return SINT::MOVIE_SOUND_LISTS::Get() != nullptr; }},
      // The script timers.
      {"SINT::SCRIPT_TIMERS", [] { return SINT::SCRIPT_TIMERS::Get() != nullptr; }},
      // The built-in loading screen that the script loading screen makes by
      // class id.
      // The display singleton's viewport-list animations.
      {"SINT::VIEWPORT_LIST_ANIM factory", [] { return ViewportListAnimationIsInstalled(); }},
      {"SINT::LOADING_SCREEN_UI_ABC 4189",
       [] { return KCOM::FindCommunicatorDescriptor(SINT::LOADING_SCREEN_UI_ABC::BASIC_CLASS_ID) != nullptr; }},
      // The mouse manipulators' list, and their side of the viewer's link.
      {"SINT::MOUSE_MANIPULATORS", [] { return SINT::MOUSE_MANIPULATORS::Get() != nullptr; }},
      {"STOOLS::VIEWER_GAME_LINK mouse manipulator",
       [] { return dynamic_cast<SINT::SHELL_VIEWER_LINK*>(&STOOLS::VIEWER_GAME_LINK::Get()) != nullptr; }},
  };
}

// Hooks whose default is the real behaviour: nothing needs installing.
const LISTED_HOOK kDefaultHooks[] = {
    {"KCORE::SHADOW_RECORD_ACCESS", "the render pipeline's shadow records"},
    {"SOUND_SERVICE factory", "the real service with its manager"},
    {"DISPLAY_DEVICE", "the texture loaders, the texture layer and the context's render targets"},
    {"MESH_DISPLAY_HOOKS::getCameraPosition", "the display manager's camera node"},
    {"MESH_DISPLAY_HOOKS::addMaterialToZone", "the material drawn at once"},
    {"VM::AUTHORING_TOOL", "the kernel's log and output"},
    // Extension steps of the render context after its own (it makes its
    // pipeline, surface holders and shadow targets, and applies shaders,
    // itself).
    {"RENDER_CONTEXT_HOOKS::createPipeline, deletePipeline", "the context's own pipeline"},
    {"RENDER_CONTEXT_HOOKS::createShadowTargets, createSurfaceHolders, deleteSurfaceHolders",
     "the context's own targets and holders"},
    {"RENDER_CONTEXT_HOOKS::bindCaches, applyShader, resetDisplayReferences", "the context's own caches and shaders"},
};

// Interfaces that the data's objects may implement but that no described
// class of the engine implements (their owners say so): an object that does
// not implement one takes the owner's plain way.
const LISTED_HOOK kUnfilledHooks[] = {
    {"M3D::PORTAL_SURFACE_SOURCE", "no described class: a portal's source object of another class links nothing"},
    {"M3D::MESH_VERTEX_DATA_SET", "no described class: a mesh's vertex data set of another class changes nothing"},
};


// The application object as the program makes it, looking at the hooks and
// at the class registry at its first frame.
class CHECKING_APP : public RUN::RUNTIME_APP {
 public:
  bool OnIdle(int32_t count) override {
    if (!m_checked) {
      m_checked = true;
      for (const HOOK& hook : Hooks())
        if (!hook.filled()) m_empty.push_back(hook.name);
      for (KCOM::CLASS_DESCRIPTOR* descriptor : GetClassDescriptorList()) {
        for (int32_t n = 0; n < descriptor->GetMethodCount(); ++n) {
          if (!VM::IsScriptCallable(*descriptor, n)) continue;
          std::string& callable = m_scriptCalled[descriptor->GetClassId()];
          if (callable.empty()) callable = std::string(descriptor->GetName().GetBuffer()) + ":";
          callable += " " + std::to_string(n);
        }
      }
    }
    return RUNTIME_APP::OnIdle(count);
  }
  bool WasChecked() const { return m_checked; }
  const std::vector<std::string>& GetEmpty() const { return m_empty; }
  // The classes of the registry with a method a script may call, by id:
  // the name and the numbers of those methods.
  const std::map<int32_t, std::string>& GetScriptCalledClasses() const { return m_scriptCalled; }

 private:
  bool m_checked = false;
  std::vector<std::string> m_empty;
  std::map<int32_t, std::string> m_scriptCalled;
};

// The program started on the sample (made for it), headless, once per
// process: what its first frame saw stays for every test.
const CHECKING_APP& StartedOnce() {
  static CHECKING_APP* application = [] {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("vyn-started-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    const std::string make = std::string(VYN_MAKE_SAMPLE) + " '" + folder.string() + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(make.c_str()), 0) << make;
    // Headless, as the sample check plays it; no other copy counts.
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("VYN_MESSAGEBOX_ANSWER", "ignore", 1);
    // The profile folder (the log, the sample's save) goes with the sample.
    ::setenv("XDG_DOCUMENTS_DIR", (folder / "Documents").c_str(), 1);
    const fs::path processes = folder / "no-processes";
    fs::create_directories(processes);
    auto* started = new CHECKING_APP();
    started->SetProcessRoot(processes.c_str());
    const std::string ini = (folder / "Sample.ini").string();
    const char* argv[] = {"Runtime", ini.c_str(), "--frames", "2", "--fixed-step", "40"};
    started->Start(static_cast<int>(std::size(argv)), argv);
    EXPECT_FALSE(started->IsStartupAborted());
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(folder);
    return started;
  }();
  return *application;
}

TEST(StartedProgram, EveryHookIsFilledAtStartUp) {
  auto name = [&](const auto& hooks) {
    for (const LISTED_HOOK& hook : hooks) RecordProperty(hook.name, hook.filledBy);
  };
  name(kDefaultHooks);
  name(kUnfilledHooks);
  const CHECKING_APP& application = StartedOnce();
  ASSERT_TRUE(application.WasChecked()) << "no frame was played";
  EXPECT_TRUE(application.GetEmpty().empty()) << "empty hooks: " << testing::PrintToString(application.GetEmpty());
}

// The script-method sweep (and the fuzz target, which shares its rows)
// calls the methods of every class whose methods scripts may call in the
// program: each such class of the started program's registry has a row
// there (the sweep lists the classes of its rows when asked).
TEST(StartedProgram, TheScriptMethodSweepHasARowForEveryClassScriptsCall) {
  const CHECKING_APP& application = StartedOnce();
  ASSERT_TRUE(application.WasChecked()) << "no frame was played";
  ASSERT_FALSE(application.GetScriptCalledClasses().empty());
  const std::string command = std::string("'") + VYN_SCRIPT_METHOD_SWEEP + "' --list-script-classes 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr) << command;
  std::set<int32_t> rows;
  char line[128];
  while (std::fgets(line, sizeof(line), pipe) != nullptr) {
    int32_t id = 0;
    if (std::sscanf(line, "class %d", &id) == 1) rows.insert(id);
  }
  ASSERT_EQ(::pclose(pipe), 0) << command;
  ASSERT_FALSE(rows.empty()) << command << " listed no class";
  std::string missing;
  for (const auto& [id, callable] : application.GetScriptCalledClasses())
    if (rows.count(id) == 0) missing += "\n  class " + std::to_string(id) + " " + callable;
  EXPECT_TRUE(missing.empty()) << "classes without a row in fuzz/Support/ScriptClassRows.cpp (id, name, methods a "
                                  "script may call):"
                               << missing;
}

}  // namespace
}  // namespace VYN::TEST
