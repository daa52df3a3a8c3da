/*
 * Switches a lightset on or off and starts its light track, from script or from code. The switches
 * work through loading: they set m_lit and then fetch the track, whose chunk reader calls
 * LIGHT_TRACK::IsLightsetLit to learn whether to keep its targets or apply them. StartTrack
 * therefore needs an earlier SwitchOn. Script calls arrive through LightsetMethod and are sorted
 * out by CallMethod.
 */
#include "3DEngine/Sources/SceneGraph/Lightsets/SeparateLightset.h"

#include <utility>

#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshServices.h"
#include "3DEngine/Sources/SceneGraph/Lightsets/LightTrack.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/Services/ComService.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

void InitLightsetClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR s_lightsetDescriptor(VYN_STRING(""), SEPARATE_LIGHTSET::CLASS_ID, nullptr,
                                                             static_cast<int32_t>(sizeof(SEPARATE_LIGHTSET)),
                                                             &InitLightsetClass, VYN_STRING(""),
                                                             KCOM::GetCommunicatorContainerDescriptor());

// The method number is a template argument, so each script method gets a plain function of its own
// to register. The return value is 0 whether or not a lightset was found.
template <int32_t N>
int32_t LightsetMethod(void* self, void* result, void* arguments) {
  if (self == nullptr) return 0;
  auto* lightset = dynamic_cast<SEPARATE_LIGHTSET*>(static_cast<COM_INSTANCE*>(self)->GetCommunicator(0));
  if (lightset != nullptr) lightset->CallMethod(N, arguments, result);
  return 0;
}

void InitLightsetClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<SEPARATE_LIGHTSET, &s_lightsetDescriptor>(descriptor);
  KCOM::CLASS_REGISTRATION::AddChunkReaders<SEPARATE_LIGHTSET>(descriptor, "Lightset",
                                                               std::integer_sequence<int32_t, 1>());
  KSERV::AddScriptMethod(descriptor, SEPARATE_LIGHTSET::METHOD_SWITCH_OFF,
                         &LightsetMethod<SEPARATE_LIGHTSET::METHOD_SWITCH_OFF>);
  KSERV::AddScriptMethod(descriptor, SEPARATE_LIGHTSET::METHOD_SWITCH_ON,
                         &LightsetMethod<SEPARATE_LIGHTSET::METHOD_SWITCH_ON>);
  KSERV::AddScriptMethod(descriptor, SEPARATE_LIGHTSET::METHOD_START, &LightsetMethod<SEPARATE_LIGHTSET::METHOD_START>);
}

}  // namespace

SEPARATE_LIGHTSET::SEPARATE_LIGHTSET(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : COMMUNICATOR_CONTAINER(descriptor, handle) {
  // Until a switch points m_track at the stored track, it refers to a new one; a LIGHT_TRACK that
  // has read no chunk ignores Start.
  m_track.CreateNewFromDescriptor(LIGHT_TRACK::GetClassDescriptor(), EmptyVynString());
}

SEPARATE_LIGHTSET::~SEPARATE_LIGHTSET() = default;

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* SEPARATE_LIGHTSET::GetClassDescriptor() { return &s_lightsetDescriptor; }

bool SEPARATE_LIGHTSET::ReadChunk(KCORE::IO_STREAM& stream, int32_t version) {
  // A refused chunk leaves m_trackId untouched.
  if (version != 1 || StreamBytesLeft(stream) < 4) {
    LogWarning("SEPARATE_LIGHTSET : \"Lightset\" version %d cut short or unknown; the chunk is refused", version);
    return false;
  }
  stream.GetInt(m_trackId);
  return true;
}

COM_HANDLE* SEPARATE_LIGHTSET::FindTrackHandle() const {
  // A negative id stands for no track, and both switches then return without changing m_lit.
  return m_trackId >= 0 ? COM_SERVICE::GetHandle(LIGHT_TRACK::CLASS_ID, m_trackId) : nullptr;
}

void SEPARATE_LIGHTSET::SwitchOff() {
  COM_HANDLE* handle = FindTrackHandle();
  if (handle == nullptr) return;
  // Must precede the fetch below, since the track asks for this flag while it is being read.
  m_lit = false;
  // Loaded now, the track's chunk applies the targets while it is read.
  m_track.SetHandle(handle);
  m_track.GetCommunicator(0);
  // The targets are not kept on this path, so there is nothing to play and the reference is let
  // go.
  m_track.Clear();
}

void SEPARATE_LIGHTSET::SwitchOn() {
  COM_HANDLE* handle = FindTrackHandle();
  if (handle == nullptr) return;
  // Set before the track is fetched, so that its reader keeps the targets for StartTrack.
  m_lit = true;
  m_track.SetHandle(handle);
  // Called for its loading effect alone; the reference is held so the track is at hand later.
  m_track.GetCommunicator(0);
}

void SEPARATE_LIGHTSET::StartTrack(float seconds, int32_t value) {
  if (!m_lit || m_track.IsNull()) return;
  // The track counts in milliseconds, so 2.5 seconds become 2500.
  if (auto* track = dynamic_cast<LIGHT_TRACK*>(m_track.GetCommunicator(0))) track->Start(seconds * 1000.0f, value);
}

void SEPARATE_LIGHTSET::CallMethod(int32_t number, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER reader(arguments);
  switch (number) {
    case METHOD_SWITCH_OFF: SwitchOff(); return;
    case METHOD_SWITCH_ON: SwitchOn(); return;
    case METHOD_START: {
      // Read into a local first: C++ does not fix the order in which call arguments are evaluated,
      // and the reader must take the float before the int.
      const float seconds = reader.Float();
      StartTrack(seconds, reader.Int());
      return;
    }
    default: return;
  }
}

}  // namespace VYN::M3D
