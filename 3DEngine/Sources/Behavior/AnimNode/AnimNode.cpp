/*
 * Connects the script machine to run-time anim nodes. The class descriptor carries one small
 * function for each method number; it finds the ANIM_NODE behind the script's reference and passes
 * the number to CallMethod, which reads the arguments and acts on the run-time node. The object
 * may own that node: AdoptNode takes it over, DeleteNode drops it, and m_ownsNode keeps the
 * destructor from deleting it a second time. The static lookups turn a reference into its run-time
 * node for other code.
 */
#include "3DEngine/Sources/Behavior/AnimNode/AnimNode.h"

#include <new>

#include "3DEngine/Sources/Behavior/AnimNode/AnimNodeStruct.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/ModuleAbc.h"
#include "KernelCom/Sources/ComplexType/ComplexTypes.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"

namespace VYN::M3D {

namespace {

// Declared ahead because the descriptor below takes its address, while the function itself needs
// the construct functions that use the descriptor.
void InitAnimNodeClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_animNodeDescriptor(VYN_STRING(""), ANIM_NODE::CLASS_ID, nullptr,
                                                   static_cast<int32_t>(sizeof(ANIM_NODE)), &InitAnimNodeClass,
                                                   VYN_STRING(""));

// Builds the object in memory the caller supplies; the arguments pointer is the COM_HANDLE for the
// new object.
int32_t ConstructAnimNode(void* self, void*, void* arguments) {
  new (self) ANIM_NODE(&s_animNodeDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

// Runs the destructor only; the memory stays the caller's to free.
int32_t DestructAnimNode(void* self, void*, void*) {
  static_cast<ANIM_NODE*>(static_cast<KCOM::COMMUNICATOR*>(self))->~ANIM_NODE();
  return 0;
}


// The number is a template argument, so each method has a function of its own with the same
// signature. Here self is a reference to the object, not the object's memory as in the construct
// functions. An empty reference or one to another class returns 0 and leaves the result unwritten.
template <int32_t N>
int32_t AnimNodeMethod(void* self, void* result, void* arguments) {
  auto* reference = static_cast<COM_INSTANCE*>(self);
  if (reference == nullptr || reference->IsNull()) return 0;
  if (auto* node = dynamic_cast<ANIM_NODE*>(reference->GetCommunicator(0))) node->CallMethod(N, arguments, result);
  return 0;
}

// Method 41 answers an anim node, 35 a vector and 36 a quaternion.
KCOM::CLASS_DESCRIPTOR* AnimNodeResultClass(int32_t number) {
  if (number == 41) return ANIM_NODE::GetClassDescriptor();
  if (number == 35) return GetVectorType();
  if (number == 36) return GetQuaternionType();
  return nullptr;
}

// N counts from 0, so the 41 values 0 to 40 register methods 16 to 56, in rising order.
template <int32_t... N>
void AddMethods(KCOM::CLASS_DESCRIPTOR* descriptor, std::integer_sequence<int32_t, N...>) {
  (KSERV::AddScriptMethod(descriptor, ANIM_NODE::FIRST_METHOD + N, &AnimNodeMethod<ANIM_NODE::FIRST_METHOD + N>,
                          AnimNodeResultClass(ANIM_NODE::FIRST_METHOD + N)),
   ...);
}

void InitAnimNodeClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructAnimNode, &DestructAnimNode);
  AddAnimNodeMethods(descriptor);
}

}  // namespace

void AddAnimNodeMethods(KCOM::CLASS_DESCRIPTOR* descriptor) {
  AddMethods(descriptor, std::make_integer_sequence<int32_t, ANIM_NODE::LAST_METHOD - ANIM_NODE::FIRST_METHOD + 1>());
}

KCOM::COMMUNICATOR_DESCRIPTOR* ANIM_NODE::GetClassDescriptor() { return &s_animNodeDescriptor; }

ANIM_NODE::ANIM_NODE(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : COMMUNICATOR(descriptor, handle) {}

// For a kind that has already called DeleteNode in its own destructor, m_ownsNode is false here
// and nothing is deleted twice. The back links are emptied in every case, so no queued node still
// names this one.
ANIM_NODE::~ANIM_NODE() {
  UnregisterModule(this);
  ANIM_BACK_LINK::ForgetTarget(this);
  if (m_ownsNode) DeleteNode();
  m_node = nullptr;
}

void ANIM_NODE::AdoptNode(ANIM_NODE_STRUCT* node) {
  // Without this test, adopting the present node again would delete it and then store the dangling
  // pointer.
  if (node == m_node) return;
  if (m_ownsNode) DeleteNode();
  m_node = node;
  m_ownsNode = node != nullptr;
  if (node != nullptr) {
    // The owner is set before Reset, so that the reset already runs with it in place. Adopting
    // null only drops the old node.
    node->SetOwner(this);
    node->Reset();
  }
}

// Both fields are cleared before the delete, so code reached from the node's destructor finds no
// node through GetNode. A second call deletes null, which does nothing.
void ANIM_NODE::DeleteNode() {
  ANIM_NODE_STRUCT* node = m_node;
  m_node = nullptr;
  m_ownsNode = false;
  delete node;
}

// Also null for a plain anim node, which is of the right class but has no run-time node.
ANIM_NODE_STRUCT* ANIM_NODE::GetAnimNodeStruct(const COM_INSTANCE* reference) {
  KCOM::COMMUNICATOR* object = GetCommunicatorOf(reference);
  auto* node = KCOM::OfClass<ANIM_NODE>(object);
  return node != nullptr ? node->GetNode() : nullptr;
}

KCOM::COMMUNICATOR* ANIM_NODE::GetCommunicatorOf(const COM_INSTANCE* reference) {
  if (reference == nullptr || reference->IsNull()) return nullptr;
  return reference->GetCommunicator(0);
}

void ANIM_NODE::CallMethod(int32_t number, const void* arguments, void* result) {
  ANIM_NODE_STRUCT* n = m_node;
  // A plain anim node has no run-time node: nothing to act on, neutral
  // answers.
  if (n == nullptr) {
    // The numbers listed are the six that store a result further down. A new method with a result
    // needs a case here too, or its result stays unwritten for a plain node.
    switch (number) {
      case 35:
        KSERV::StoreResult(result, VECTOR(0.0f, 0.0f, 0.0f));
        break;
      case 36:
        KSERV::StoreResult(result, QUATERNION());
        break;
      case 37:
      case 51:
        KSERV::StoreBoolResult(result, false);
        break;
      case 41:
        KSERV::StoreReferenceResult(result, COM_INSTANCE());
        break;
      case 42:
        KSERV::StoreResult<int32_t>(result, -1);
        break;
      default:
        break;
    }
    return;
  }
  // Arguments come out one after another, so each case has to read them in the order the script
  // packed them.
  KSERV::ARGUMENT_READER in(arguments);
  switch (number) {
    case 16:
      n->SetWeights(in.Float());
      break;
    case 17:
      n->SetFirstWeight(in.Float());
      break;
    case 18:
      n->SetSecondWeight(in.Float());
      break;
    case 19:
      n->SetStartTime(in.Float());
      break;
    case 20:
      // Methods 20, 48 to 51, 53, 55 and 56 go straight to the node's time object, while start
      // time and speed (19, 21) go through the node itself.
      n->GetTime().SetEnd(in.Float());
      break;
    case 21:
      n->SetSpeed(in.Float());
      break;
    case 22:
      // The local reference holds the node for the whole call; an empty one is ignored, as in 23,
      // 32 and 33.
      if (const COM_INSTANCE node = in.Object(); !node.IsNull()) n->QueueNext(node);
      break;
    case 23:
      if (const COM_INSTANCE node = in.Object(); !node.IsNull()) n->InsertNext(node);
      break;
    case 25:
      n->SetLoopForever(in.Bool());
      break;
    case 26:
      n->SetLoopCount(in.Int());
      break;
    case 27:
      n->SetLoopFlag(in.Bool());
      break;
    case 28:
      n->SetAbsoluteRoot(in.Bool());
      break;
    case 29:
      n->SetExtractRootMotion(in.Bool());
      break;
    case 30:
      n->SetCrossFade(in.Bool());
      break;
    case 31:
      n->SetInterrupt(in.Bool());
      break;
    case 32:
      if (const COM_INSTANCE node = in.Object(); !node.IsNull()) n->CutQueueAt(node);
      break;
    case 33:
      if (const COM_INSTANCE node = in.Object(); !node.IsNull()) n->RemoveChild(node);
      break;
    case 34: {
      // Read into locals first, because C++ does not fix the order in which call arguments are
      // evaluated and x, y and z could be swapped.
      const float x = in.Float();
      const float y = in.Float();
      const float z = in.Float();
      n->SetScale(x, y, z);
      break;
    }
    case 35: {
      VECTOR v;
      n->GetAuxTranslation(&v);
      KSERV::StoreResult(result, v);
      break;
    }
    case 36: {
      QUATERNION q;
      n->GetAuxRotation(&q);
      KSERV::StoreResult(result, q);
      break;
    }
    case 37:
      // Answers the opposite of IsEnded: true while the node has not ended.
      KSERV::StoreBoolResult(result, !n->IsEnded());
      break;
    case 38:
      n->Freeze();
      break;
    case 39:
      n->Unfreeze();
      break;
    case 40:
      n->Finish();
      break;
    case 41: {
      // An index outside the child list gives null here and an empty reference as the answer.
      const COM_INSTANCE* child = n->GetLink().GetChildReference(in.Int());
      KSERV::StoreReferenceResult(result, child != nullptr ? *child : COM_INSTANCE());
      break;
    }
    case 42: {
      const COM_INSTANCE node = in.Object();
      const ANIM_NODE_STRUCT* other = GetAnimNodeStruct(&node);
      // The position is looked up by the id stored in the other node, so it stays right after
      // children have been moved.
      KSERV::StoreResult<int32_t>(result, other != nullptr ? n->GetLink().IndexOfId(other->GetChildId()) : -1);
      break;
    }
    case 47:
      n->scriptValue = in.Float();
      break;
    case 48:
      n->GetTime().SetLeadTime(in.Float());
      break;
    case 49:
      n->GetTime().SetStepMode(in.Bool());
      break;
    case 50:
      n->GetTime().SetStepFactor(in.Float());
      break;
    case 51:
      KSERV::StoreBoolResult(result, n->GetTime().IsStepMode());
      break;
    case 52:
      n->GetStatus().Set(ANIM_STATUS::SCRIPT_400, in.Bool());
      break;
    case 53:
      n->GetTime().SetCurrent(in.Float());
      break;
    case 54:
      n->SetPooled(in.Bool());
      break;
    case 55:
      n->GetTime().RaiseTransition();
      break;
    case 56:
      n->GetTime().SetDuration(in.Float());
      break;
    default:
      // 24, 43 to 46: reserved, registered so that later numbers hold.
      break;
  }
}

}  // namespace VYN::M3D
