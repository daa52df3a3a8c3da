// Loads arbitrary bytes as a databank, with a raw databank beside it, as the
// game would: the read, the header and tables, the dependency, relocations
// and raw patches, the objects built from their images through the stored-
// image layouts of two sample classes and of the object model's own classes
// (containers, catalogs, partitioned objects, offset tables, a streamable
// kind, databank indexes, the non-regression class, speech data and
// elements, texture resources with their textures, the animation classes
// and their offset tables, skins and skeletons, the six material kinds,
// the three lights, meshes, blend-shape meshes, mesh groups with their
// triangle trees, quadtrees and collision meshes, the 2D quads, bitmaps,
// texts and fonts, particle shapes and emitters, and the uniform, radial,
// vortex and life fields, and the game layer's areas, scenes, event
// processors, way points and way-point graphs, planes, script objects, collision notifiers,
// characters, primitive sets, poly nodes, point lights, 3D interfaces,
// script zones, entity animations and joypad tracks, character motion's
// addresses, kit data, combinations and mixes, the movie play actions, repulsor and sector
// remover banks with their elements, zone and plane banks with their
// elements, viewport layouts, stick displays, multiple choices, input
// tracks of animation actions, script texts,
// dialogue automata, dialogues, streamed dialogues and their offset tables, pad
// configurations, script sounds and sound play actions),
// the restore of the raw dependencies and the unload. Whatever the bytes, the load ends (loaded or refused),
// nothing is touched outside the buffers, and everything is given back.
//
// Input: a 32-bit length L, then L bytes of databank data (as much as there
// is), then the data of raw databank 10_40.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "3DEngine/Sources/Display/Viewport.h"
#include "3DEngine/Sources/Behavior/Datas/AnimPc.h"
#include "3DEngine/Sources/Behavior/Datas/NumericAnimData.h"
#include "3DEngine/Sources/Behavior/Datas/TextureAnimData.h"
#include "3DEngine/Sources/Behavior/Datas/BlendShapeAnim/BlendShapePc.h"
#include "3DEngine/Sources/Behavior/Datas/StreamableBlendShapeAnim/StreamableBlendShapeAnim.h"
#include "3DEngine/Sources/Behavior/Datas/StreamedAnimation/StreamAnimation.h"
#include "3DEngine/Sources/Behavior/Skeleton.h"
#include "3DEngine/Sources/Behavior/Skinning/Skin.h"
#include "3DEngine/Sources/Interface2D3D/DisplayFont.h"
#include "3DEngine/Sources/Interface2D3D/IhmPolygons.h"
#include "3DEngine/Sources/Interface2D3D/IhmRectangles.h"
#include "3DEngine/Sources/Interface2D3D/IhmText.h"
#include "3DEngine/Sources/SceneGraph/Entities/CollisionMesh/CollisionMesh.h"
#include "3DEngine/Sources/SceneGraph/Entities/ForceFields/ForceFields.h"
#include "3DEngine/Sources/SceneGraph/Entities/Particles/ParticleEmitter.h"
#include "3DEngine/Sources/SceneGraph/Entities/Particles/ParticleShape.h"
#include "3DEngine/Sources/SceneGraph/Entities/BlendShape/BlendShape.h"
#include "3DEngine/Sources/SceneGraph/Entities/Interface3D/Interface3D.h"
#include "3DEngine/Sources/SceneGraph/Entities/Light/Lights.h"
#include "3DEngine/Sources/SceneGraph/Entities/MeshGroup/AabbTree.h"
#include "3DEngine/Sources/SceneGraph/Entities/MeshGroup/MeshGroup.h"
#include "3DEngine/Sources/SceneGraph/Entities/MeshGroup/MeshGroupGeometry.h"
#include "3DEngine/Sources/SceneGraph/Entities/PrimitiveSet/PrimitiveSet.h"
#include "3DEngine/Sources/SceneGraph/Entities/Quadtree/Quadtree.h"
#include "3DEngine/Sources/SceneGraph/Entities/Trigger/Trigger.h"
#include "3DEngine/Sources/SceneGraph/Material/ColorPerVertexMaterial.h"
#include "3DEngine/Sources/SceneGraph/Material/DynamicLitMaterial.h"
#include "3DEngine/Sources/SceneGraph/Material/Material.h"
#include "3DEngine/Sources/SceneGraph/Material/MicroscopicMaterial.h"
#include "3DEngine/Sources/SceneGraph/Material/PrelitMaterial.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "FuzzTableSupport.h"
#include "GameLayer/Sources/AnimAction/AnimActionShot.h"
#include "GameLayer/Sources/AnimAction/AnimActionTop.h"
#include "GameLayer/Sources/AnimAction/AnimActionUnroller.h"
#include "GameLayer/Sources/Dialog/FlowDialog.h"
#include "GameLayer/Sources/Dialog/ScriptDialog.h"
#include "GameLayer/Sources/Pad/PadConfig.h"
#include "GameLayer/Sources/Sequence/AnimActionInputTrack.h"
#include "GameLayer/Sources/Sequence/MovementData.h"
#include "GameLayer/Sources/Sequence/MultiChooseAction.h"
#include "GameLayer/Sources/Sound/ScriptSound.h"
#include "GameLayer/Sources/Text/ScriptText.h"
#include "GameLayer/Sources/UserAction/StickDisplay.h"
#include "GameLayer/Sources/Address/Address.h"
#include "GameLayer/Sources/Automat/DialogAutomat.h"
#include "GameLayer/Sources/AnimAction/AnimAction.h"
#include "GameLayer/Sources/AnimAction/MultiAnimAction.h"
#include "GameLayer/Sources/Area/Area.h"
#include "GameLayer/Sources/Area/ScriptEntityContainer.h"
#include "GameLayer/Sources/Camera/CameraIcon.h"
#include "GameLayer/Sources/Motion/Anim.h"
#include "GameLayer/Sources/Motion/AnimComb.h"
#include "GameLayer/Sources/Motion/AnimMix.h"
#include "GameLayer/Sources/Motion/MotionKitData.h"
#include "GameLayer/Sources/Movie/MoviePlayActions.h"
#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/Shot/CsShot.h"
#include "GameLayer/Sources/Shot/Shot.h"
#include "GameLayer/Sources/CameraBank/RepulsorBank.h"
#include "GameLayer/Sources/CameraBank/RepulsorBankElm.h"
#include "GameLayer/Sources/CameraBank/SectorRemoverBank.h"
#include "GameLayer/Sources/CameraBank/SectorRemoverBankElm.h"
#include "GameLayer/Sources/CameraBank/ZoneBank.h"
#include "GameLayer/Sources/CameraBank/ZoneBankElm.h"
#include "GameLayer/Sources/CameraBank/PlaneBank.h"
#include "GameLayer/Sources/CameraBank/PlaneBankElm.h"
#include "GameLayer/Sources/CameraBank/ShotBank.h"
#include "GameLayer/Sources/CameraBank/ShotBankElm.h"
#include "GameLayer/Sources/Character/Character.h"
#include "GameLayer/Sources/Collision/ScriptCollisionNotifier.h"
#include "GameLayer/Sources/Event/EventProcessor.h"
#include "GameLayer/Sources/Interface3D/ScriptInterface3D.h"
#include "GameLayer/Sources/Light/ScriptLight.h"
#include "GameLayer/Sources/Movie/MoviePlayableAbc.h"
#include "GameLayer/Sources/Movie/PlaySoundAction.h"
#include "GameLayer/Sources/Plane/ScriptPlane.h"
#include "GameLayer/Sources/Primitive/ScriptPolyNode.h"
#include "GameLayer/Sources/Primitive/ScriptPrimitiveSet.h"
#include "GameLayer/Sources/Scene/Scene.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "GameLayer/Sources/ScriptObject/ScriptObject.h"
#include "GameLayer/Sources/Sequence/EntityAnim.h"
#include "GameLayer/Sources/UserAction/BackgroundPictureDisplay.h"
#include "GameLayer/Sources/UserAction/ButtonDisplay.h"
#include "GameLayer/Sources/UserAction/ChooseAction.h"
#include "GameLayer/Sources/UserAction/ChooseActionTrack.h"
#include "GameLayer/Sources/UserAction/ViewportDisplay.h"
#include "GameLayer/Sources/Pad/Pad.h"
#include "GameLayer/Sources/ScriptFx/CameraQuakeFx.h"
#include "GameLayer/Sources/ScriptFx/CameraSlowMotionFx.h"
#include "GameLayer/Sources/ScriptFx/FacialExpressionFx.h"
#include "GameLayer/Sources/ScriptFx/FxActions.h"
#include "GameLayer/Sources/ScriptFx/PadVibrationFx.h"
#include "GameLayer/Sources/ScriptFx/StickInputBackgrndFx.h"
#include "GameLayer/Sources/ScriptFx/StickInputFx.h"
#include "GameLayer/Sources/ScriptFx/WatchFx.h"
#include "GameLayer/Sources/Movie/Movie.h"
#include "GameLayer/Sources/ScriptTimer/ScriptTimer.h"
#include "GameLayer/Sources/LoadingScreen/BasicLoadingScreenUi.h"
#include "GameLayer/Sources/LoadingScreen/ScriptableLoadingScreenUi.h"
#include "GameLayer/Sources/Manipulator/MouseManipulator.h"
#include "GameLayer/Sources/ScriptFx/MotionBlurFx.h"
#include "GameLayer/Sources/ScriptFx/ViewportBlurFx.h"
#include "GameLayer/Sources/ScriptFx/ViewportFilterFx.h"
#include "GameLayer/Sources/ScriptFx/ViewportFx.h"
#include "GameLayer/Sources/Sequence/JoypadTrack.h"
#include "GameLayer/Sources/WayPoint/ScriptWayPoint.h"
#include "GameLayer/Sources/WayPoint/WayPointGraph.h"
#include "GameLayer/Sources/Zone/ScriptZone.h"
#include "GameLayer/Sources/Viewport/ScriptViewport.h"
#include "GameLayer/Sources/Viewport/ViewportLayout.h"
#include "KernelCom/Sources/Catalog/Catalog.h"
#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/ComIterator.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBank.h"
#include "KernelCom/Sources/DataBank/DataBankIdx.h"
#include "KernelCom/Sources/DataBank/DataBankRaw.h"
#include "KernelCom/Sources/DataBank/DataBankRead.h"
#include "KernelCom/Sources/Database/Database.h"
#include "KernelCom/Sources/File/FilesManager.h"
#include "KernelCom/Sources/NonRegression/Test1.h"
#include "KernelCom/Sources/Streaming/CommunicatorPartition.h"
#include "KernelCom/Sources/Streaming/OffsetPartition.h"
#include "KernelServ/Sources/SpeechRecognition/SpeechData.h"
#include "KernelServ/Sources/SpeechRecognition/SpeechEngine.h"
#include "KernelServ/Sources/Texture/TextureNew.h"
#include "TestKit/Sources/DatabankWriter.h"
#include "TestKit/Sources/FakeDatabase.h"
#include "TestKit/Sources/SampleStreamable.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

using namespace VYN;

constexpr int32_t SAMPLE_CLASS = 5101;
constexpr int32_t LAST_RELEASED_CLASS = 5102;
constexpr int32_t STREAMABLE_KIND = 5301;
constexpr int32_t RAW_ID = 40;
constexpr size_t MAX_INPUT_SIZE = 1 << 20;
// Passes of the read scheduler: for one blocking wait, and for the whole
// load, which the harness steps on by itself when a wait has given up.
constexpr int32_t WAIT_PASSES = 1000;
constexpr int32_t LOAD_PASSES = 200000;

void DropHandles(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
  while (descriptor->GetHandleCount() > 0) {
    KCOM::COM_ITERATOR iterator;
    descriptor->GetHandleIterator(iterator);
    COM_HANDLE* handle = iterator.GetCurrentHandle();
    if (handle == nullptr) break;
    if (!handle->HasFlag(COM_HANDLE::FLAG_IN_DATABANK_IMAGE)) handle->DestroyInstance();
    descriptor->RemoveHandle(handle);
    COM_HANDLE::Destroy(handle);
  }
}

// The scene classes a databank may hold.
std::vector<KCOM::COMMUNICATOR_DESCRIPTOR*> SCENE_CLASSES() {
  return {M3D::MATERIAL::GetClassDescriptor(),          M3D::DYNAMIC_LIT_MATERIAL::GetClassDescriptor(),
          M3D::PRELIT_MATERIAL::GetClassDescriptor(),   M3D::MICROSCOPIC_MATERIAL::GetClassDescriptor(),
          M3D::CARTOON_MATERIAL::GetClassDescriptor(),  M3D::COLOR_PER_VERTEX_MATERIAL::GetClassDescriptor(),
          M3D::SPOT_LIGHT::GetClassDescriptor(),        M3D::POINT_LIGHT::GetClassDescriptor(),
          M3D::DIRECTIONAL_LIGHT::GetClassDescriptor(), M3D::MESH::GetClassDescriptor(),
          M3D::BLEND_SHAPE::GetClassDescriptor(),       M3D::MESH_GROUP::GetClassDescriptor(),
          M3D::QUADTREE::GetClassDescriptor(),          M3D::COLLISION_MESH::GetClassDescriptor(),
          M3D::IHM_ELEMENT_QUAD::GetClassDescriptor(),  M3D::IHM_ELEMENT_BITMAP::GetClassDescriptor(),
          M3D::IHM_ELEMENT_TEXT::GetClassDescriptor(),
          static_cast<KCOM::COMMUNICATOR_DESCRIPTOR*>(M3D::DISPLAY_FONT::GetClassDescriptor()),
          M3D::PARTICLE_SHAPE::GetClassDescriptor(),    M3D::PARTICLE_SHAPE_SPRITE::GetClassDescriptor(),
          M3D::PARTICLE_EMITTER::GetClassDescriptor(),  M3D::UNIFORM_FIELD::GetClassDescriptor(),
          M3D::RADIAL_FIELD::GetClassDescriptor(),      M3D::VORTEX_FIELD::GetClassDescriptor(),
          M3D::LIFE_FIELD::GetClassDescriptor()};
}

// Script entities that a databank may hold and the engine objects their
// constructors make (nodes and the entities they display), dropped in this
// order.
std::vector<KCOM::COMMUNICATOR_DESCRIPTOR*> SCRIPT_ENTITY_CLASSES() {
  return {SINT::SCRIPT_POLY_NODE::GetClassDescriptor(), SINT::SCRIPT_PRIMITIVE_SET::GetClassDescriptor(),
          SINT::SCRIPT_POINT_LIGHT::GetClassDescriptor(), SINT::SCRIPT_INTERFACE_3D::GetClassDescriptor(),
          M3D::NODE::GetClassDescriptor(), M3D::PRIMITIVE_SET::GetClassDescriptor(),
          M3D::INTERFACE_3D::GetClassDescriptor()};
}

struct CLASSES {
  CLASSES() {
    KCOM::DATA_BANK::GetClassDescriptor()->Init();
    KCOM::DATA_BANK_RAW::GetClassDescriptor()->Init();
    KCOM::DATA_BANK_IDX::GetClassDescriptor()->Init();
    KCOM::GetCommunicatorContainerDescriptor()->Init();
    KCOM::GetCatalogDescriptor()->Init();
    KCOM::COMMUNICATOR_PARTITION::GetClassDescriptor()->Init();
    KCOM::OFFSET_PARTITION::GetClassDescriptor()->Init();
    KCOM::TEST_1::GetDescriptor()->Init();
    KSERV::SPEECH_DATA::GetDescriptor()->Init();
    KSERV::SPEECH_ELEMENT::GetDescriptor()->Init();
    KSERV::TEXTURE_NEW::GetDescriptor()->Init();
    M3D::ANIM_PC::GetClassDescriptor()->Init();
    M3D::BLEND_SHAPE_PC::GetClassDescriptor()->Init();
    M3D::STREAM_ANIMATION::GetClassDescriptor()->Init();
    M3D::STREAM_ANIMATION_OFFSET::GetClassDescriptor()->Init();
    M3D::STREAMABLE_BLEND_SHAPE_ANIM::GetClassDescriptor()->Init();
    M3D::STREAMABLE_BLEND_SHAPE_ANIM_OFFSET::GetClassDescriptor()->Init();
    M3D::SKIN::GetDescriptor()->Init();
    M3D::SKELETON::GetClassDescriptor()->Init();
    for (KCOM::COMMUNICATOR_DESCRIPTOR* scene : SCENE_CLASSES()) scene->Init();
    // Areas of the game layer (their scenes are not built here: an area's own
    // scene stays empty).
    SINT::MODULE_SCRIPT_TYPES::Get();
    SINT::SCRIPT_ENTITY_CONTAINER::GetClassDescriptor()->Init();
    SINT::AREA::GetClassDescriptor()->Init();
    // Scenes, event processors, way points and planes.
    SINT::SCENE::GetClassDescriptor()->Init();
    SINT::EVENT_PROCESSOR::GetClassDescriptor()->Init();
    SINT::MOVIE_PLAYABLE_ABC::GetClassDescriptor()->Init();
    SINT::SCRIPT_ENTITY_ABC::GetClassDescriptor()->Init();
    SINT::SCRIPT_WAY_POINT::GetDescriptor()->Init();
    SINT::WAY_POINT_GRAPH::GetClassDescriptor()->Init();
    SINT::SCRIPT_PLANE::GetClassDescriptor()->Init();
    SINT::SCRIPT_CAMERA::GetClassDescriptor()->Init();
    SINT::SCRIPT_CAMERA_ICO::GetClassDescriptor()->Init();
    SINT::DIALOG_AUTOMAT::GetClassDescriptor()->Init();
    // Script objects (their collision entity nested) and collision notifiers.
    SINT::SCRIPT_OBJECT::GetClassDescriptor()->Init();
    SINT::SCRIPT_COLLISION_NOTIFIER::GetClassDescriptor()->Init();
    SINT::CHARACTER::GetClassDescriptor()->Init();
    // Primitive sets, poly nodes, point lights and 3D interfaces.
    for (KCOM::COMMUNICATOR_DESCRIPTOR* entity : SCRIPT_ENTITY_CLASSES()) entity->Init();
    // Script zones make a trigger when built.
    M3D::TRIGGER::GetClassDescriptor()->Init();
    SINT::SCRIPT_ZONE::GetClassDescriptor()->Init();
    // Entity animations and joypad tracks of the interactive sequences.
    SINT::ENTITY_ANIM::GetClassDescriptor()->Init();
    SINT::JOYPAD_TRACK::GetClassDescriptor()->Init();
    // Background pictures of the sequences' displays.
    SINT::BACKGRND_PICTURE_DISPLAY::GetClassDescriptor()->Init();
    // Button prompts make their bitmaps when built; choices and their tracks.
    SINT::BASIC_BUTTON_DISPLAY::GetClassDescriptor()->Init();
    SINT::FADING_BUTTON_DISPLAY::GetClassDescriptor()->Init();
    SINT::BASIC_ANIM_BUTTON_DISPLAY::GetClassDescriptor()->Init();
    SINT::CHOOSE_ACTION_TRACK::GetClassDescriptor()->Init();
    SINT::CHOOSE_ACTION_DATA::GetClassDescriptor()->Init();
    SINT::CHOOSE_ACTION::GetClassDescriptor()->Init();
    // Anim actions (each makes its unroller when built) and their data.
    SINT::ANIM_ACTION::GetClassDescriptor()->Init();
    SINT::MULTI_ANIM_ACTION::GetClassDescriptor()->Init();
    SINT::MULTI_ANIM_ACTION_TRACK_DATA::GetClassDescriptor()->Init();
    SINT::MOVEMENT_DATA::GetClassDescriptor()->Init();
    // Viewport displays make a camera, a world and a script viewport when
    // built.
    SINT::VIEWPORT_DISPLAY::GetClassDescriptor()->Init();
    SINT::STICK_INPUT_FX::GetClassDescriptor()->Init();
    // The other script effects (a pad vibration makes its pad when built).
    SINT::PAD::GetClassDescriptor()->Init();
    SINT::CAMERA_QUAKE_FX::GetClassDescriptor()->Init();
    SINT::PAD_VIBRATION_FX::GetClassDescriptor()->Init();
    SINT::STICK_INPUT_BACKGRND_FX::GetClassDescriptor()->Init();
    SINT::WATCH_FX::GetClassDescriptor()->Init();
    SINT::FACIAL_EXPRESSION_FX::GetClassDescriptor()->Init();
    SINT::CAMERA_SLOW_MOTION_FX::GetClassDescriptor()->Init();
    SINT::SCRIPT_TIMER::GetClassDescriptor()->Init();
    SINT::MOVIE::GetClassDescriptor()->Init();
    SINT::BASIC_LOADING_SCREEN_UI::GetClassDescriptor()->Init();
    SINT::SCRIPTABLE_LOADING_SCREEN_UI::GetClassDescriptor()->Init();
    SINT::MOUSE_MANIPULATOR::GetClassDescriptor()->Init();
    // The viewport effects (a fade makes its quad and material when built).
    SINT::VIEWPORT_FX::GetClassDescriptor()->Init();
    SINT::MOTION_BLUR_FX::GetClassDescriptor()->Init();
    SINT::VIEWPORT_FILTER_FX::GetClassDescriptor()->Init();
    SINT::VIEWPORT_BLUR_FX::GetClassDescriptor()->Init();
    // Anim action shots, tops and unrollers.
    SINT::ANIM_ACTION_SHOT::GetClassDescriptor()->Init();
    SINT::ANIM_ACTION_SOUND::GetClassDescriptor()->Init();
    SINT::ANIM_ACTION_SCRIPT_TOP::GetClassDescriptor()->Init();
    SINT::ANIM_ACTION_SCRIPT_FX::GetClassDescriptor()->Init();
    SINT::ANIM_ACTION_UNROLLER::GetClassDescriptor()->Init();
    // Effect actions (each makes its effect when built).
    SINT::CAMERA_QUAKE_FX_ACTION::GetClassDescriptor()->Init();
    SINT::PAD_VIBRATION_FX_ACTION::GetClassDescriptor()->Init();
    SINT::WATCH_FX_ACTION::GetClassDescriptor()->Init();
    SINT::FACIAL_EXPRESSION_FXACTION::GetClassDescriptor()->Init();
    SINT::STICK_INPUT_FX_ACTION::GetClassDescriptor()->Init();
    SINT::STICK_INPUT_BACKGRND_FX_ACTION::GetClassDescriptor()->Init();
    SINT::VIEWPORT_FADE_FX_ACTION::GetClassDescriptor()->Init();
    SINT::MOTION_BLUR_FX_ACTION::GetClassDescriptor()->Init();
    SINT::VIEWPORT_FILTER_FX_ACTION::GetClassDescriptor()->Init();
    SINT::VIEWPORT_BLUR_FX_ACTION::GetClassDescriptor()->Init();
    // Movie play actions (what they play comes as other objects' ids).
    SINT::PLAY_ANIM_ACTION::GetClassDescriptor()->Init();
    SINT::PLAY_DIALOG_ACTION::GetClassDescriptor()->Init();
    SINT::PLAY_SHOT_ACTION::GetClassDescriptor()->Init();
    SINT::CHANGE_SKIN_ACTION::GetClassDescriptor()->Init();
    SINT::PLAY_BLEND_SHAPE_ACTION::GetClassDescriptor()->Init();
    // Character motion: addresses, kit data (records, blenders and windows
    // nested), combinations and mixes.
    SINT::ADDRESS::GetClassDescriptor()->Init();
    SINT::MOTION_KIT_DATA::GetClassDescriptor()->Init();
    SINT::ANIM::GetClassDescriptor()->Init();
    SINT::ANIM_COMB::GetClassDescriptor()->Init();
    SINT::ANIM_MIX::GetClassDescriptor()->Init();
    // Shots and spline shots.
    SINT::SHOT::GetClassDescriptor()->Init();
    SINT::CSSHOT::GetClassDescriptor()->Init();
    // Repulsor and remover banks (each makes a primitive set when built) and
    // their elements.
    SINT::ZONE_BANK_REPULSOR::GetClassDescriptor()->Init();
    SINT::ZONE_BANK_REPULSOR_ELM::GetClassDescriptor()->Init();
    SINT::SECTOR_REMOVER_BANK::GetClassDescriptor()->Init();
    SINT::SECTOR_REMOVER_BANK_ELM::GetClassDescriptor()->Init();
    // Zone banks (each element makes a zone when built) and plane banks.
    SINT::ZONE_BANK::GetClassDescriptor()->Init();
    SINT::ZONE_BANK_ELM::GetClassDescriptor()->Init();
    SINT::PLANE_BANK::GetClassDescriptor()->Init();
    SINT::PLANE_BANK_ELM::GetClassDescriptor()->Init();
    // Shot banks (elements hold a shot and a test path).
    SINT::SHOT_BANK::GetClassDescriptor()->Init();
    SINT::SHOT_BANK_ELM::GetClassDescriptor()->Init();
    // Stick displays, the multiple choice, input tracks of animation
    // actions, texts, dialogues and their offset
    // tables, pad configurations and script sounds.
    SINT::BASIC_STICK_DISPLAY::GetClassDescriptor()->Init();
    SINT::FADING_STICK_DISPLAY::GetClassDescriptor()->Init();
    SINT::MULTI_CHOOSE_ACTION::GetClassDescriptor()->Init();
    SINT::ANIM_ACTION_INPUT_TRACK::GetClassDescriptor()->Init();
    SINT::SCRIPT_TEXT::GetClassDescriptor()->Init();
    SINT::SCRIPT_DIALOG::GetClassDescriptor()->Init();
    SINT::FLOW_DIALOG::GetClassDescriptor()->Init();
    SINT::FLOW_DIALOG_OFFSET::GetClassDescriptor()->Init();
    SINT::PAD_CONFIG::GetClassDescriptor()->Init();
    SINT::SCRIPT_SOUND::GetClassDescriptor()->Init();
    // Sound play actions (their curves nested in their images).
    SINT::PLAY_SOUND_ACTION::GetClassDescriptor()->Init();
    // Script viewports make an engine viewport when built.
    M3D::VIEWPORT::GetClassDescriptor()->Init();
    SINT::SCRIPT_VIEWPORT::GetClassDescriptor()->Init();
    SINT::VIEWPORT_LAYOUT::GetClassDescriptor()->Init();
    // Mesh groups, meshes and portals keep the triangle trees of their images.
    M3D::AABB_TREE_ABC::SetFactory(&M3D::AABB_TREE::Make);
    // Mesh groups are made of the program's own elements.
    M3D::MESH_GROUP_GEOMETRY_ABC::SetFactory(&M3D::MESH_GROUP_GEOMETRY::Make);
    // A blocking load of the databank from inside its own binding waits
    // for nothing that can come: give up after a count of passes, never
    // after a time, so that a busy machine changes nothing.
    SetLoadWaitStepLimit(WAIT_PASSES);
    SetLoadWaitLimit(1e30f);
    TEST::SAMPLE_IMAGE_OBJECT::PollLimit() = 100;
  }
  TEST::SAMPLE_IMAGE_CLASS samples{SAMPLE_CLASS};
  TEST::SAMPLE_IMAGE_CLASS last{LAST_RELEASED_CLASS, KCOM::DATA_BANK::RELEASE_LAST};
  TEST::SAMPLE_STREAMABLE_CLASS streams{STREAMABLE_KIND};
};

// The object model's own classes that a databank may hold.
constexpr int32_t MODEL_CLASSES[] = {KCOM::CLASS_ID_COMMUNICATOR_CONTAINER, KCOM::CLASS_ID_CATALOG,
                                     KCOM::CLASS_ID_COMMUNICATOR_PARTITION,  KCOM::CLASS_ID_OFFSET_PARTITION,
                                     KCOM::CLASS_ID_NON_REGRESSION,          STREAMABLE_KIND,
                                     KSERV::SPEECH_DATA::CLASS_ID,           KSERV::SPEECH_ELEMENT::CLASS_ID,
                                     KSERV::TEXTURE_NEW::CLASS_ID,
                                     M3D::ANIM_PC::CLASS_ID,                 M3D::BLEND_SHAPE_PC::CLASS_ID,
                                     M3D::STREAM_ANIMATION::CLASS_ID,        M3D::STREAM_ANIMATION_OFFSET::CLASS_ID,
                                     M3D::STREAMABLE_BLEND_SHAPE_ANIM::CLASS_ID,
                                     M3D::STREAMABLE_BLEND_SHAPE_ANIM_OFFSET::CLASS_ID,
                                     M3D::SKIN::CLASS_ID,                    M3D::SKELETON::CLASS_ID,
                                     SINT::SCRIPT_ENTITY_CONTAINER::CLASS_ID, SINT::AREA::CLASS_ID,
                                     SINT::SCENE::CLASS_ID,                  SINT::EVENT_PROCESSOR::CLASS_ID,
                                     SINT::SCRIPT_WAY_POINT::CLASS_ID,       SINT::SCRIPT_PLANE::CLASS_ID,
                                     SINT::SCRIPT_CAMERA::CLASS_ID,          SINT::SCRIPT_CAMERA_ICO::CLASS_ID,
                                     SINT::SHOT::CLASS_ID,                   SINT::CSSHOT::CLASS_ID,
                                     SINT::SCRIPT_OBJECT::CLASS_ID,          SINT::SCRIPT_COLLISION_NOTIFIER::CLASS_ID,
                                     SINT::CHARACTER::CLASS_ID,
                                     SINT::SCRIPT_ZONE::CLASS_ID,            SINT::ENTITY_ANIM::CLASS_ID,
                                     SINT::ADDRESS::CLASS_ID,                SINT::MOTION_KIT_DATA::CLASS_ID,
                                     SINT::ANIM_COMB::CLASS_ID,              SINT::ANIM_MIX::CLASS_ID,
                                     SINT::ANIM::CLASS_ID,                   SINT::JOYPAD_TRACK::CLASS_ID,
                                     SINT::BACKGRND_PICTURE_DISPLAY::CLASS_ID,
                                     SINT::BASIC_BUTTON_DISPLAY::CLASS_ID,
                                     SINT::FADING_BUTTON_DISPLAY::CLASS_ID,
                                     SINT::BASIC_ANIM_BUTTON_DISPLAY::CLASS_ID,
                                     SINT::CHOOSE_ACTION_TRACK::CLASS_ID,
                                     SINT::CHOOSE_ACTION_DATA::CLASS_ID,
                                     SINT::CHOOSE_ACTION::CLASS_ID,
                                     SINT::ANIM_ACTION::CLASS_ID,
                                     SINT::MULTI_ANIM_ACTION::CLASS_ID,
                                     SINT::MULTI_ANIM_ACTION_TRACK_DATA::CLASS_ID,
                                     SINT::MOVEMENT_DATA::CLASS_ID,
                                     SINT::VIEWPORT_DISPLAY::CLASS_ID,
                                     SINT::STICK_INPUT_FX::CLASS_ID,
                                     SINT::CAMERA_QUAKE_FX::CLASS_ID,
                                     SINT::PAD_VIBRATION_FX::CLASS_ID,
                                     SINT::STICK_INPUT_BACKGRND_FX::CLASS_ID,
                                     SINT::WATCH_FX::CLASS_ID,
                                     SINT::FACIAL_EXPRESSION_FX::CLASS_ID,
                                     SINT::CAMERA_SLOW_MOTION_FX::CLASS_ID,
                                     SINT::SCRIPT_TIMER::CLASS_ID,
                                     SINT::MOVIE::CLASS_ID,
                                     SINT::BASIC_LOADING_SCREEN_UI::CLASS_ID,
                                     SINT::SCRIPTABLE_LOADING_SCREEN_UI::CLASS_ID,
                                     SINT::MOUSE_MANIPULATOR::CLASS_ID,
                                     SINT::VIEWPORT_FX::CLASS_ID,            SINT::MOTION_BLUR_FX::CLASS_ID,
                                     SINT::VIEWPORT_FILTER_FX::CLASS_ID,     SINT::VIEWPORT_BLUR_FX::CLASS_ID,
                                     SINT::ANIM_ACTION_SHOT::CLASS_ID,       SINT::ANIM_ACTION_SOUND::CLASS_ID,
                                     SINT::ANIM_ACTION_SCRIPT_TOP::CLASS_ID, SINT::ANIM_ACTION_SCRIPT_FX::CLASS_ID,
                                     SINT::ANIM_ACTION_UNROLLER::CLASS_ID,
                                     SINT::CAMERA_QUAKE_FX_ACTION::CLASS_ID,
                                     SINT::PAD_VIBRATION_FX_ACTION::CLASS_ID,
                                     SINT::WATCH_FX_ACTION::CLASS_ID,
                                     SINT::FACIAL_EXPRESSION_FXACTION::CLASS_ID,
                                     SINT::STICK_INPUT_FX_ACTION::CLASS_ID,
                                     SINT::STICK_INPUT_BACKGRND_FX_ACTION::CLASS_ID,
                                     SINT::VIEWPORT_FADE_FX_ACTION::CLASS_ID,
                                     SINT::MOTION_BLUR_FX_ACTION::CLASS_ID,
                                     SINT::VIEWPORT_FILTER_FX_ACTION::CLASS_ID,
                                     SINT::VIEWPORT_BLUR_FX_ACTION::CLASS_ID,
                                     SINT::PLAY_ANIM_ACTION::CLASS_ID,       SINT::PLAY_DIALOG_ACTION::CLASS_ID,
                                     SINT::PLAY_SHOT_ACTION::CLASS_ID,       SINT::CHANGE_SKIN_ACTION::CLASS_ID,
                                     SINT::PLAY_BLEND_SHAPE_ACTION::CLASS_ID,
                                     SINT::ZONE_BANK_REPULSOR::CLASS_ID,     SINT::ZONE_BANK_REPULSOR_ELM::CLASS_ID,
                                     SINT::SECTOR_REMOVER_BANK::CLASS_ID,    SINT::SECTOR_REMOVER_BANK_ELM::CLASS_ID,
                                     M3D::VIEWPORT::CLASS_ID,                SINT::SCRIPT_VIEWPORT::CLASS_ID,
                                     SINT::VIEWPORT_LAYOUT::CLASS_ID,        SINT::WAY_POINT_GRAPH::CLASS_ID,
                                     SINT::ZONE_BANK::CLASS_ID,              SINT::ZONE_BANK_ELM::CLASS_ID,
                                     SINT::PLANE_BANK::CLASS_ID,             SINT::PLANE_BANK_ELM::CLASS_ID,
                                     SINT::SHOT_BANK::CLASS_ID,              SINT::SHOT_BANK_ELM::CLASS_ID,
                                     SINT::BASIC_STICK_DISPLAY::CLASS_ID,    SINT::FADING_STICK_DISPLAY::CLASS_ID,
                                     SINT::MULTI_CHOOSE_ACTION::CLASS_ID,
                                     SINT::ANIM_ACTION_INPUT_TRACK::CLASS_ID,
                                     SINT::SCRIPT_TEXT::CLASS_ID,            SINT::SCRIPT_DIALOG::CLASS_ID,
                                     SINT::FLOW_DIALOG::CLASS_ID,            SINT::FLOW_DIALOG_OFFSET::CLASS_ID,
                                     SINT::PAD_CONFIG::CLASS_ID,             SINT::SCRIPT_SOUND::CLASS_ID,
                                     SINT::PLAY_SOUND_ACTION::CLASS_ID};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FUZZ::Prepare();
  // Kept to the end of the process (never destroyed after the pools).
  static CLASSES& classes = *new CLASSES();
  if (size < 4 || size > MAX_INPUT_SIZE) return 0;
  uint32_t length = 0;
  std::memcpy(&length, data, 4);
  const size_t bankSize = std::min<size_t>(length, size - 4);
  const std::vector<uint8_t> bank(data + 4, data + 4 + bankSize);
  const std::vector<uint8_t> raw(data + 4 + bankSize, data + size);

  TEST::SAMPLE_IMAGE_OBJECT::Events().clear();
  // A raw-data pointer may rightly point at the end of its payload (an empty
  // member); only a class that knows its data reads through it.
  TEST::SAMPLE_IMAGE_OBJECT::ReadsRawByte() = false;
  {
    auto database = std::make_unique<TEST::FAKE_DATABASE>();
    database->AddObject(TEST::DATABANK_WRITER::RAW_CLASS, RAW_ID, raw);
    database->AddObject(TEST::DATABANK_WRITER::DATA_BANK_CLASS, 1, bank);
    {
      COM_INSTANCE reference(COM_ID(TEST::DATABANK_WRITER::DATA_BANK_CLASS, 1));
      if (reference.IsNull()) __builtin_trap();
      reference.GetCommunicatorNoArgs();
      COM_HANDLE* handle = reference.GetHandle();
      for (int32_t pass = 0; pass < LOAD_PASSES && !handle->IsLoaded() && !handle->IsReadFailed(); ++pass)
        FILES_MANAGER::Update();
      // A load that neither ends nor fails after so many passes hangs.
      if (!handle->IsLoaded() && !handle->IsReadFailed()) __builtin_trap();
      KCOM::DATA_BANK* databank = KCOM::DATA_BANK::From(handle->GetInstance());
      if (databank != nullptr && handle->IsLoaded()) {
        for (int32_t i = 0; i < databank->GetObjectEntryCount(); ++i) {
          COM_HANDLE* entry = databank->GetObjectEntry(i);
          KCOM::COMMUNICATOR* object = databank->GetObjectEntryInstance(i);
          if ((entry == nullptr) != (object == nullptr)) __builtin_trap();
          if (entry != nullptr && !entry->IsInChain(object)) __builtin_trap();
        }
        KCOM::DATA_BANK::RestoreAllRawDependencies();
        KCOM::DATA_BANK::UnloadAllRawDependencies();
      }
      handle->Unload();
    }
    FILES_MANAGER::FlushReadTasks();
    FILES_MANAGER::Release();
    if (KCOM::DATA_BANK::GetLoadedCount() != 0 || KCOM::DATA_BANK::GetLoadedSize() != 0) __builtin_trap();
    if (KCOM::READ_DATA_BANK::GetLiveCount() != 0) __builtin_trap();
    DropHandles(classes.samples.GetDescriptor());
    DropHandles(classes.last.GetDescriptor());
    DropHandles(KCOM::DATA_BANK_RAW::GetClassDescriptor());
    DropHandles(KCOM::DATA_BANK::GetClassDescriptor());
    DropHandles(KCOM::DATA_BANK_IDX::GetClassDescriptor());
    for (int32_t classId : MODEL_CLASSES) DropHandles(KCOM::FindCommunicatorDescriptor(classId));
    for (KCOM::COMMUNICATOR_DESCRIPTOR* entity : SCRIPT_ENTITY_CLASSES()) DropHandles(entity);
    for (KCOM::COMMUNICATOR_DESCRIPTOR* scene : SCENE_CLASSES()) DropHandles(scene);
  }
  DATABASE::DeleteDynamicDatabase();
  EndCopyMode();
  KCOM::DATA_BANK::ClearCurrent();
  return 0;
}
