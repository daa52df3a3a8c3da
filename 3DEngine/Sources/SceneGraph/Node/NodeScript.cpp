// The node's script methods 16 to 45 (and the skeleton node's 46 to 56):
// each a thin call of a node operation, reached by number through the
// object model. The argument block's words are copied out, never read in
// place, and only as many as the method takes; a null node argument does
// nothing.
#include <cstring>
#include <new>
#include <utility>

#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "3DEngine/Sources/SceneGraph/Node/SklNode.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"
#include "KernelCom/Sources/ComplexType/ComplexTypes.h"
#include "KernelCore/Sources/Math/Angle3D.h"
#include "KernelCore/Sources/Math/Quaternion.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/VynTypes.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

constexpr int32_t MAX_METHOD_WORDS = 5;

float WordFloat(uint32_t word) {
  float f;
  std::memcpy(&f, &word, 4);
  return f;
}

// The angles of the quaternion's rotation (a rotation matrix built from it,
// read back as angles), so that SetLocalAngles of them gives that rotation.
ANGLE3D RotationToEulerAngles(const QUATERNION& q) {
  MATRIX m = MATRIX::IDENTITY;
  m.SetRotation(q);
  ANGLE3D angles;
  m.GetAngles(angles);
  return angles;
}

void PutAngles(void* result, const ANGLE3D& a) { KSERV::StoreVectorResult(result, VECTOR(a.x, a.y, a.z)); }

KCOM::CLASS_DESCRIPTOR* EntityResultType() { return ENTITY_ABC::GetClassDescriptor(); }

// Calls method N of the node (or skeleton node) behind self.
template <int32_t N>
int32_t NodeScriptMethod(void* self, void* result, void* arguments);

constexpr NODE::METHOD_ENTRY NODE_METHODS[] = {
    {16, 1, nullptr, &NodeScriptMethod<16>},          {17, 1, nullptr, &NodeScriptMethod<17>},
    {18, 1, nullptr, &NodeScriptMethod<18>},          {19, 1, nullptr, &NodeScriptMethod<19>},
    {20, 1, nullptr, &NodeScriptMethod<20>},          {21, 1, nullptr, &NodeScriptMethod<21>},
    {22, 1, nullptr, &NodeScriptMethod<22>},          {23, 0, nullptr, &NodeScriptMethod<23>},
    {24, 0, &GetPoint3DType, &NodeScriptMethod<24>},  {25, 4, nullptr, &NodeScriptMethod<25>},
    {26, 3, nullptr, &NodeScriptMethod<26>},          {27, 0, &GetPoint3DType, &NodeScriptMethod<27>},
    {28, 4, nullptr, &NodeScriptMethod<28>},          {29, 3, nullptr, &NodeScriptMethod<29>},
    {30, 0, &GetVectorType, &NodeScriptMethod<30>},   {31, 4, nullptr, &NodeScriptMethod<31>},
    {32, 3, nullptr, &NodeScriptMethod<32>},          {33, 0, &GetVectorType, &NodeScriptMethod<33>},
    {34, 4, nullptr, &NodeScriptMethod<34>},          {35, 3, nullptr, &NodeScriptMethod<35>},
    {36, 4, nullptr, &NodeScriptMethod<36>},          {37, 0, &EntityResultType, &NodeScriptMethod<37>},
    {38, 1, nullptr, &NodeScriptMethod<38>},          {39, 3, nullptr, &NodeScriptMethod<39>},
    {40, 0, &GetQuaternionType, &NodeScriptMethod<40>}, {41, 4, nullptr, &NodeScriptMethod<41>},
    {42, 4, nullptr, &NodeScriptMethod<42>},          {43, 1, nullptr, &NodeScriptMethod<43>},
    {44, 1, nullptr, &NodeScriptMethod<44>},          {45, 1, nullptr, &NodeScriptMethod<45>},
    {46, 1, &GetPoint3DType, &NodeScriptMethod<46>},  {47, 1, &GetPoint3DType, &NodeScriptMethod<47>},
    {48, 1, &GetPoint3DType, &NodeScriptMethod<48>},  {49, 5, nullptr, &NodeScriptMethod<49>},
    {50, 1, &GetQuaternionType, &NodeScriptMethod<50>}, {51, 1, &GetQuaternionType, &NodeScriptMethod<51>},
    {52, 1, &GetQuaternionType, &NodeScriptMethod<52>}, {53, 5, nullptr, &NodeScriptMethod<53>},
    {54, 2, nullptr, &NodeScriptMethod<54>},
};
constexpr int32_t NODE_METHOD_COUNT = static_cast<int32_t>(sizeof(NODE_METHODS) / sizeof(NODE_METHODS[0]));

template <int32_t N>
int32_t NodeScriptMethod(void* self, void* result, void* arguments) {
  if (self == nullptr) return 0;
  auto* node = dynamic_cast<NODE*>(static_cast<COM_INSTANCE*>(self)->GetCommunicator(0));
  if (node == nullptr) return 0;
  uint32_t words[MAX_METHOD_WORDS] = {0, 0, 0, 0, 0};
  const int32_t count = NODE_METHODS[N - NODE::FIRST_METHOD].argumentWords;
  KSERV::ARGUMENT_READER(arguments).Words(words, count);
  if (N > NODE::LAST_METHOD) {
    if (auto* skeleton = dynamic_cast<SKL_NODE*>(node)) skeleton->CallSkeletonMethod(N, words, result);
    return 0;
  }
  node->CallMethod(N, words, result);
  return 0;
}

}  // namespace

const NODE::METHOD_ENTRY* NODE::GetMethodTable(int32_t& count) {
  count = NODE_METHOD_COUNT;
  return NODE_METHODS;
}

void NODE::AddMethods(KCOM::CLASS_DESCRIPTOR* descriptor, const METHOD_ENTRY* table, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    auto* method = new METHOD_DESCRIPTOR();
    if (table[i].resultType != nullptr) method->SetReturnType(nullptr, nullptr, table[i].resultType());
    descriptor->AddMethod(table[i].number, method, table[i].callback);
  }
}


VECTOR NODE::ScriptVector(const uint32_t* words) {
  return VECTOR(WordFloat(words[0]), WordFloat(words[1]), WordFloat(words[2]));
}

QUATERNION NODE::ScriptQuaternion(const uint32_t* words) {
  return QUATERNION(WordFloat(words[3]), WordFloat(words[0]), WordFloat(words[1]), WordFloat(words[2]));
}

bool NODE::CallMethod(int32_t n, const uint32_t* args, void* result) {
  static const uint32_t s_none[MAX_METHOD_WORDS] = {0, 0, 0, 0, 0};
  if (args == nullptr) args = s_none;
  auto floats = [args]() { return VECTOR(WordFloat(args[0]), WordFloat(args[1]), WordFloat(args[2])); };
  switch (n) {
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
    case 43: {
      const COM_INSTANCE other = KSERV::ARGUMENT_READER::ObjectOfWord(args[0]);
      if (other.IsNull() || From(other) == nullptr) return true;
      if (n == 16) AttachChild(other, true);
      if (n == 17) AttachChildAtBone(other, -1);
      if (n == 18) AttachChild(other, false);
      if (n == 19) RemoveChild(other);
      if (n == 20) DetachChildKeepGlobal(other);
      if (n == 43) CloneInto(*From(other));
      return true;
    }
    case 21: AdoptOrphanNodes(KSERV::ARGUMENT_READER::ObjectOfWord(args[0])); return true;
    case 22: ReleaseOwnedNodes(KSERV::ARGUMENT_READER::ObjectOfWord(args[0])); return true;
    case 23: DetachFromFather(); return true;
    case 24: KSERV::StoreVectorResult(result, GetGlobalPosition()); return true;
    case 25: SetGlobalPosition(ScriptVector(args), false); return true;
    case 26:
    case 29: SetGlobalPosition(floats(), false); return true;
    case 27: KSERV::StoreVectorResult(result, GetLocalPosition()); return true;
    case 28: SetLocalPosition(ScriptVector(args)); return true;
    case 30: {
      ANGLE3D angles;
      GetGlobalMatrix().GetAngles(angles);
      PutAngles(result, angles);
      return true;
    }
    case 31: {
      const VECTOR v = ScriptVector(args);
      SetGlobalAngles(v.x, v.y, v.z);
      return true;
    }
    case 32: {
      const VECTOR v = floats();
      SetGlobalAngles(v.x, v.y, v.z);
      return true;
    }
    case 33: {
      ANGLE3D angles;
      m_localMatrix.GetAngles(angles);
      PutAngles(result, angles);
      return true;
    }
    case 34: {
      const VECTOR v = ScriptVector(args);
      SetLocalAngles(v.x, v.y, v.z);
      return true;
    }
    case 35: {
      const VECTOR v = floats();
      SetLocalAngles(v.x, v.y, v.z);
      return true;
    }
    case 36: {
      const ANGLE3D a = RotationToEulerAngles(ScriptQuaternion(args));
      SetLocalAngles(a.x, a.y, a.z);
      return true;
    }
    case 37:
      KSERV::StoreReferenceResult(result, m_entity);
      return true;
    case 38: {
      // Only an entity is a node's entity: any other object (the node
      // itself, its father, a viewport whose camera it is) is refused,
      // warned, and nothing changes, so that the node never holds what
      // holds it.
      bool refused = false;
      COM_INSTANCE entity = KSERV::ARGUMENT_READER::ObjectOfClassOfWord(args[0], CLASS_ID_ENTITY_ABC, &refused);
      if (refused) return true;
      // The node leaves its zone's containers under the entity it had, so
      // that no container keeps it under a kind it no longer carries.
      if (IsEntityLoaded()) UnregisterFromZone();
      SetEntity(entity);
      return true;
    }
    case 39: {
      // Three quaternions passed by reference: x, y, z, w each.
      KSERV::ARGUMENT_READER reader(args);
      KSERV::SCRIPT_VALUE<float>* parts[3] = {reader.Pointer<float>(4), reader.Pointer<float>(4), reader.Pointer<float>(4)};
      QUATERNION pitch, heading, rest;
      DecomposeGlobalMatrix(pitch, heading, rest);
      KSERV::StoreQuaternionResult(parts[0], pitch);
      KSERV::StoreQuaternionResult(parts[1], heading);
      KSERV::StoreQuaternionResult(parts[2], rest);
      return true;
    }
    case 40:
      // Read from a current global matrix, as method 30 does.
      GetGlobalMatrix();
      KSERV::StoreQuaternionResult(result, GetGlobalRotation());
      return true;
    case 41: SetGlobalRotationMatrix(ScriptQuaternion(args)); return true;
    case 42: LookAt(ScriptVector(args)); return true;
    case 44: AdvanceEntity(static_cast<float>(static_cast<int32_t>(args[0])) / 1000.0f); return true;
    case 45: {
      // The turned vector is written back to the caller's vector.
      KSERV::ARGUMENT_READER reader(args);
      auto* v = reader.VectorPointer();
      if (v == nullptr) return true;
      VECTOR turned(v[0], v[1], v[2]);
      RotateVectorToGlobal(turned);
      KSERV::StoreVectorResult(v, turned);
      return true;
    }
    default: return false;
  }
}

}  // namespace VYN::M3D
