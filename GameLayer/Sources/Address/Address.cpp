/*
 * Registers the address class with the communicator system and implements its behaviour: a
 * position and a rotation that scripts, chunks and animation data can fill. The descriptor's
 * initialiser installs one entry per script method, and those calls end in CallMethod, which reads
 * the arguments in signature order and either sets the two members or copies them out. ReadChunk
 * and WriteChunk share one order of seven floats, so they must change together. The rotation goes
 * w first in chunks and in method 20, but x first in the result of method 22.
 */
#include "GameLayer/Sources/Address/Address.h"

#include <cstring>
#include <string>

#include "3DEngine/Sources/Behavior/Datas/AnimPc.h"
#include "3DEngine/Sources/Collision/CollisionManager.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/File/FilesManager.h"
#include "KernelCore/Sources/File/PathMapping.h"
#include "KernelCore/Sources/IniFile/IniFile.h"
#include "KernelCore/Sources/Math/QuaternionVector.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

// Declared ahead because the descriptor below takes its address, while the definition in turn
// names the descriptor.
void InitAddressClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_addressDescriptor(VYN_STRING(""), ADDRESS::CLASS_ID, nullptr,
                                                  static_cast<int32_t>(sizeof(ADDRESS)), &InitAddressClass,
                                                  VYN_STRING(""), KCOM::COMMUNICATOR::GetClassDescriptor());

// The size given here is that of the stored form, 20 + 12 + 16 = 48 bytes. The descriptor above
// uses sizeof(ADDRESS) instead, the size of the live object.
const KCORE::REGISTERED_IMAGE_LAYOUT s_addressImage(KCORE::IMAGE_FAMILY_CLASS, ADDRESS::CLASS_ID, ADDRESS::IMAGE_SIZE,
                                                    "ADDRESS", &ADDRESS::BuildImageLayout);

// Arguments and results of methods 16 to 23 (MethodSignature.h).
constexpr KSERV::SCRIPT_METHOD_SIGNATURE ADDRESS_METHODS[] = {
    {16, "vq", '-'}, {17, "v", '-'}, {18, "q", '-'}, {19, "r", '-'},
    {20, "fffffff", '-'}, {21, "", 'v'}, {22, "", 'q'}, {23, "b", 'b'},
};
// Eight at present. The methods are installed from this count alone, so the table must stay
// without gaps from 16 upwards: a skipped number would shift nothing here but leave table and
// entries disagreeing.
constexpr int32_t ADDRESS_METHOD_COUNT = static_cast<int32_t>(sizeof(ADDRESS_METHODS) / sizeof(ADDRESS_METHODS[0]));

// N runs from 0, so a pack of 0 to 7 installs methods 16 to 23, each with its number fixed at
// compile time.
template <int32_t... N>
void AddAddressMethods(KCOM::CLASS_DESCRIPTOR* descriptor, std::integer_sequence<int32_t, N...>) {
  (KSERV::AddScriptMethod(descriptor, 16 + N, &KCOM::CLASS_REGISTRATION::Method<ADDRESS, 16 + N>), ...);
}

void InitAddressClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<ADDRESS, &s_addressDescriptor>(descriptor);
  AddAddressMethods(descriptor, std::make_integer_sequence<int32_t, ADDRESS_METHOD_COUNT>());
  KSERV::DeclareResultSizes(descriptor, ADDRESS_METHODS);
  KCOM::CLASS_REGISTRATION::AddChunkReaders<ADDRESS>(descriptor, "ADDR_CHK", std::integer_sequence<int32_t, 1>());
}

// A caller that wants no result may pass null. Otherwise the buffer must hold count floats: 12
// bytes for a position, 16 for a rotation.
void PutAddressFloats(void* result, const float* values, size_t count) {
  if (result != nullptr) std::memcpy(result, values, count * sizeof(float));
}

}  // namespace

ADDRESS::ADDRESS(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : COMMUNICATOR(descriptor, handle) {}

// The copy takes the descriptor and both values but a null handle, so it does not pass for the
// object behind the source's handle.
ADDRESS::ADDRESS(const ADDRESS& other)
    : COMMUNICATOR(other.GetDescriptor(), nullptr), m_position(other.m_position), m_rotation(other.m_rotation) {}

// Only the two values move; this object keeps its own descriptor and handle.
ADDRESS& ADDRESS::operator=(const ADDRESS& other) {
  m_position = other.m_position;
  m_rotation = other.m_rotation;
  return *this;
}

ADDRESS::~ADDRESS() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* ADDRESS::GetClassDescriptor() { return &s_addressDescriptor; }

const KSERV::SCRIPT_METHOD_SIGNATURE* ADDRESS::GetMethodSignatures(int32_t& count) {
  count = ADDRESS_METHOD_COUNT;
  return ADDRESS_METHODS;
}

// Both tests come before GetCommunicator, so a null reference or one whose handle is no handle
// address gives null without being followed.
ADDRESS* ADDRESS::From(const COM_INSTANCE& reference) {
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<ADDRESS>(reference.GetCommunicator(0));
}

// Both members change together or not at all: a null reference or an object of another class
// returns before either is written.
void ADDRESS::SetFromAnimation(const COM_INSTANCE& animation) {
  if (animation.IsNull()) return;
  const auto* clip = KCOM::OfClass<M3D::ANIM_PC>(animation.GetCommunicator(0));
  if (clip == nullptr) return;
  QUATERNION_VECTOR root;
  clip->GetRootTransformAt(root, 0.0f);
  m_position = POINT3D(root.t);
  m_rotation = root.q;
}

bool ADDRESS::SnapToFloor(bool snap) {
  M3D::COLLISION_MANAGER* manager = M3D::COLLISION_MANAGER::GetInstancePointer();
  if (manager == nullptr) return false;
  // The manager works on a copy, so whatever it does to y never reaches the address.
  VECTOR point = m_position;
  const bool onFloor = manager->IsPointOnMeshes(point, snap);
  if (snap) {
    m_position.x = point.x;
    m_position.z = point.z;
  }
  return onFloor;
}

bool ADDRESS::ExportText(const char* name) const {
  const POINT3D position = m_position;
  const QUATERNION rotation = m_rotation;
  if (name == nullptr) return false;
  char folder[FILES_MANAGER::DIRECTORY_BUFFER_SIZE] = {};
  FILES_MANAGER::GetCurrentDirectory(folder);
  std::string path;
  // Resolved before the file is opened, so a refused name neither creates nor changes a file.
  if (!KCORE::ResolveConfinedPath(folder, name, path)) {
    LogWarning("ADDRESS %d : \"%s\" is no file name under the current folder; nothing is written", LogId(), name);
    return false;
  }
  KCORE::INI_FILE ini;
  if (!ini.Open(path.c_str()) || !ini.IsValid()) return false;
  ini.CreateFile();
  // Without a descriptor or a GUID the key is still written, with an empty value.
  const char* guid = GetDescriptor() != nullptr ? GetDescriptor()->GetClassGuid() : nullptr;
  ini.SetValue("IDENTIFICATION", "ClassGUID", guid != nullptr ? guid : "");
  ini.Commit();
  ini.SetFloat("POSITION", "X", position.x);
  ini.SetFloat("POSITION", "Y", position.y);
  ini.SetFloat("POSITION", "Z", position.z);
  ini.Commit();
  ini.SetFloat("ROTATION", "W", rotation.w);
  ini.SetFloat("ROTATION", "X", rotation.x);
  ini.SetFloat("ROTATION", "Y", rotation.y);
  ini.SetFloat("ROTATION", "Z", rotation.z);
  return true;
}

void ADDRESS::ReadChunk(KCORE::IO_STREAM& stream, int32_t version) {
  // Seven floats of 4 bytes make the 28 needed. With 40 bytes in the stream and the position at
  // 16, 24 are left and the chunk is refused. The 64-bit subtraction lets a position past the end
  // come out negative instead of wrapping to a large number.
  if (int64_t(stream.GetSize()) - stream.GetPos() < CHUNK_SIZE) {
    LogWarning("ADDRESS %d : \"ADDR_CHK\" version %d chunk cut short; the address is left as it was", LogId(),
               version);
    return;
  }
  float v[7] = {};
  for (float& value : v) stream.GetFloat(value);
  m_position = POINT3D(v[0], v[1], v[2]);
  m_rotation = QUATERNION(v[3], v[4], v[5], v[6]);
}

void ADDRESS::WriteChunk(KCORE::IO_STREAM& stream) const {
  // The order must match the indices ReadChunk uses: v[0] to v[2] are the position, v[3] is w.
  for (float value : {m_position.x, m_position.y, m_position.z, m_rotation.w, m_rotation.x, m_rotation.y,
                      m_rotation.z})
    stream.PutFloat(value);
}

void ADDRESS::CallMethod(int32_t number, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER in(arguments);
  switch (number) {
    case METHOD_SET_TRANSFORM: {
      // Read in a statement of its own: C++ does not fix the order in which call arguments are
      // evaluated, and the reader hands out values in sequence.
      const POINT3D position(in.Vector());
      SetTransform(position, in.Quaternion());
      return;
    }
    case METHOD_SET_POSITION: SetPosition(POINT3D(in.Vector())); return;
    case METHOD_SET_ROTATION: SetRotation(in.Quaternion()); return;
    case METHOD_SET_FROM_ANIMATION: SetFromAnimation(in.ObjectOfClass(M3D::ANIM_PC::CLASS_ID)); return;
    case METHOD_SET_TRANSFORM_VALUES: {
      float v[7];
      for (float& value : v) value = in.Float();
      SetTransform(POINT3D(v[0], v[1], v[2]), QUATERNION(v[3], v[4], v[5], v[6]));
      return;
    }
    case METHOD_GET_POSITION: {
      const float values[3] = {m_position.x, m_position.y, m_position.z};
      PutAddressFloats(result, values, 3);
      return;
    }
    case METHOD_GET_ROTATION: {
      // Here w comes last, unlike the w-first arguments of METHOD_SET_TRANSFORM_VALUES, so a
      // script cannot pass this result on unchanged as those four floats.
      const float values[4] = {m_rotation.x, m_rotation.y, m_rotation.z, m_rotation.w};
      PutAddressFloats(result, values, 4);
      return;
    }
    case METHOD_SNAP_TO_FLOOR: KSERV::StoreBoolResult(result, SnapToFloor(in.Bool())); return;
    default: return;
  }
}

void ADDRESS::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<ADDRESS>;
  layout.AddField(FIELDS::VTable(0));
  // The 12 bytes at 20 end at 32, where the rotation starts; its 16 bytes end at 48, the
  // registered image size.
  layout.AddField(FIELDS::Value<&ADDRESS::m_position>(POSITION_OFFSET, 12));
  layout.AddField(FIELDS::Value<&ADDRESS::m_rotation>(ROTATION_OFFSET, 16));
}

}  // namespace VYN::SINT
