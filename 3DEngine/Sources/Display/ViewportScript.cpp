// The viewport's class descriptor (class 2032): construct and destruct in
// place, script methods 16 to 93 and the 31 properties. Argument blocks are
// copied out, never read in place.
#include <cstring>
#include <new>
#include <utility>

#include "3DEngine/Sources/Display/Viewport.h"
#include "3DEngine/Sources/Display/ViewportList.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"

namespace VYN::M3D {

namespace {

using KSERV::ARGUMENT_READER;

// Declared ahead because the descriptor below needs its address before the functions it registers
// are defined.
void InitViewportClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_viewportDescriptor(VYN_STRING(""), VIEWPORT::CLASS_ID, nullptr,
                                                   static_cast<int32_t>(sizeof(VIEWPORT)), &InitViewportClass,
                                                   VYN_STRING(""));

int32_t ConstructViewport(void* self, void*, void* arguments) {
  // Constructs in storage the caller owns; arguments is the handle the viewport will belong to.
  new (self) VIEWPORT(&s_viewportDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructViewport(void* self, void*, void*) {
  // Ends the object's life but leaves its storage to the caller, as the placement new requires.
  static_cast<VIEWPORT*>(static_cast<KCOM::COMMUNICATOR*>(self))->~VIEWPORT();
  return 0;
}


// One function per method number, since the script signature carries no number. The dynamic cast
// gives null for an object of another class, and the call then does nothing and still returns 0.
template <int32_t N>
int32_t ViewportScriptMethod(void* self, void* result, void* arguments) {
  if (self == nullptr) return 0;
  auto* viewport = dynamic_cast<VIEWPORT*>(static_cast<COM_INSTANCE*>(self)->GetCommunicator(0));
  if (viewport != nullptr) viewport->CallMethod(N, arguments, result);
  return 0;
}

// Methods 53 to 84: bound, doing nothing.
int32_t ViewportEmptyMethod(void*, void*, void*) { return 0; }

// Expands to one registration per value of N, which counts from 0, so N = 10 registers method 26.
// Methods 26 and 28 return the camera and the projector, so they are registered with the node
// class; the others pass null.
template <int32_t... N>
void AddViewportMethods(KCOM::CLASS_DESCRIPTOR* descriptor, std::integer_sequence<int32_t, N...>) {
  (KSERV::AddScriptMethod(descriptor, 16 + N, &ViewportScriptMethod<16 + N>,
                          (16 + N == 26 || 16 + N == 28) ? NODE::GetClassDescriptor() : nullptr),
   ...);
}

// The same expansion starting at 85, with no class passed for any of the methods.
template <int32_t... N>
void AddLateViewportMethods(KCOM::CLASS_DESCRIPTOR* descriptor, std::integer_sequence<int32_t, N...>) {
  (KSERV::AddScriptMethod(descriptor, 85 + N, &ViewportScriptMethod<85 + N>), ...);
}

// The three groups meet without a gap: 16 to 52, 53 to 84, then 85 to 93. A changed sequence
// length must keep them from overlapping.
void InitViewportClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructViewport, &DestructViewport);
  AddViewportMethods(descriptor, std::make_integer_sequence<int32_t, 37>());  // 16 to 52
  for (int32_t n = 53; n <= 84; ++n) KSERV::AddScriptMethod(descriptor, n, &ViewportEmptyMethod);
  AddLateViewportMethods(descriptor, std::make_integer_sequence<int32_t, 9>());  // 85 to 93
}

// The flag bit of the setter/getter pairs 31 to 50 and 85 to 91.
int32_t FlagBitOfMethod(int32_t number) {
  // Indexed by pair, not by bit order. Integer division gives a setter and its getter the same
  // entry: methods 37 and 38 both give index 3 and so bit 1.
  static const int32_t bits[] = {0, 2, 3, 1, 4, 5, 6, 7, 8, 9};
  if (number >= 31 && number <= 50) return bits[(number - 31) / 2];
  if (number == 85 || number == 86) return 31;
  if (number == 87 || number == 88) return 10;
  if (number == 90 || number == 91) return 11;
  // Not a flag method. Number 89 lies among the late pairs but ends here, and CallMethod handles
  // it in its switch.
  return -1;
}

// The flag bit of properties 7 to 17.
int32_t FlagBitOfProperty(int32_t number) {
  // The order differs from the method table, so the two cannot be shared: property 13 is index 6
  // and gives bit 11, while property 14 gives bit 6.
  static const int32_t bits[] = {0, 1, 2, 3, 4, 5, 11, 6, 7, 8, 9};
  return number >= 7 && number <= 17 ? bits[number - 7] : -1;
}

}  // namespace

KCOM::COMMUNICATOR_DESCRIPTOR* VIEWPORT::GetClassDescriptor() { return &s_viewportDescriptor; }

// Flag methods are settled first through FlagBitOfMethod, and the remaining numbers go to the
// switch. The reader hands out the arguments one after another, so the order of the reads is the
// order in which the script passes them. An unknown number changes nothing and leaves result
// unwritten.
void VIEWPORT::CallMethod(int32_t number, const void* arguments, void* result) {
  ARGUMENT_READER reader(arguments);
  using KSERV::StoreBoolResult;
  using KSERV::StoreResult;
  const int32_t bit = FlagBitOfMethod(number);
  if (bit >= 0) {
    // Setters have the odd numbers below 51 and the first of each pair above.
    const bool setter = number < 51 ? (number % 2) == 1 : (number == 85 || number == 87 || number == 90);
    if (setter)
      SetFlag(bit, reader.Bool());
    else
      StoreBoolResult(result, GetFlag(bit));
    return;
  }
  switch (number) {
    // The single setters run left, width, top, height, whereas method 24 takes left, top, width,
    // height.
    case 16: m_left = reader.Float(); return;
    case 17: StoreResult(result, m_left); return;
    case 18: m_width = reader.Float(); return;
    case 19: StoreResult(result, m_width); return;
    case 20: m_top = reader.Float(); return;
    case 21: StoreResult(result, m_top); return;
    case 22: m_height = reader.Float(); return;
    case 23: StoreResult(result, m_height); return;
    case 24: {
      // Each value is read in a statement of its own because C++ does not fix the order in which
      // call arguments are evaluated; reads placed inside the SetRect call could swap the values.
      const float left = reader.Float();
      const float top = reader.Float();
      const float width = reader.Float();
      const float height = reader.Float();
      SetRect(left, top, width, height);
      return;
    }
    // The camera and the projector are nodes: any other object (a list of
    // viewports, the viewport itself) is refused, warned, and nothing
    // changes, so that no viewport holds itself through what it is given.
    case 25: {
      bool refused = false;
      COM_INSTANCE camera = reader.ObjectOfClass(NODE::CLASS_ID, &refused);
      // Assigned only after the class check, so a refused object leaves the earlier camera in
      // place.
      if (!refused) m_camera = std::move(camera);
      return;
    }
    case 26:
      KSERV::StoreReferenceResult(result, m_camera);
      return;
    case 27: {
      bool refused = false;
      COM_INSTANCE projector = reader.ObjectOfClass(NODE::CLASS_ID, &refused);
      if (!refused) m_projector = std::move(projector);
      return;
    }
    case 28:
      KSERV::StoreReferenceResult(result, m_projector);
      return;
    // The colour arrives as a signed integer, so one with its top bit set reads as negative; the
    // cast to unsigned keeps all 32 bits.
    case 29: m_clearColor = COLOR(static_cast<uint32_t>(reader.Int())); return;
    case 30: StoreResult(result, m_clearColor.value); return;
    case 51: {
      // What a viewport displays inside it is never a viewport nor a list
      // of them.
      const COM_INSTANCE element = reader.Object();
      // The class is read from the handle's descriptor, without asking for the object behind it. A
      // null element has no kind, so it passes the test below and goes on to AddInterfaceElement.
      const KCOM::CLASS_DESCRIPTOR* kind = element.IsNull() ? nullptr : element.GetHandle()->GetClassDescriptor();
      if (kind != nullptr && (kind->IsKindOf(CLASS_ID) || kind->IsKindOf(VIEWPORT_LIST::CLASS_ID))) {
        LogWarning("VIEWPORT %d : object %d_%d is a viewport or a list of them; it is not added as a 2D element",
                   GetHandle() != nullptr ? GetHandle()->GetObjectId() : -1, element.GetHandle()->GetClassId(),
                   element.GetHandle()->GetObjectId());
        return;
      }
      AddInterfaceElement(element);
      return;
    }
    case 52: RemoveInterfaceElement(reader.Object()); return;
    case 89: {
      // Two separate reads for the same reason as in method 24: n must be taken before m.
      const int32_t n = reader.Int();
      const int32_t m = reader.Int();
      SetSkip(n, m);
      return;
    }
    case 92: m_gameTag = reader.Int(); return;
    case 93: StoreResult(result, m_gameTag); return;
    default: return;
  }
}

// Copies the property into the caller's memory byte by byte, so value needs no alignment. Flags
// take one byte and the other properties four, and the caller must provide that much room. An
// unknown number leaves value as it was.
void VIEWPORT::GetProperty(int32_t number, void* value) const {
  if (value == nullptr) return;
  const int32_t bit = FlagBitOfProperty(number);
  if (bit >= 0) {
    const uint8_t b = GetFlag(bit) ? 1 : 0;
    std::memcpy(value, &b, 1);
    return;
  }
  switch (number) {
    case 1: std::memcpy(value, &m_left, 4); return;
    case 2: std::memcpy(value, &m_width, 4); return;
    case 3: std::memcpy(value, &m_top, 4); return;
    case 4: std::memcpy(value, &m_height, 4); return;
    case 5: {
      // The camera is given out as the 32-bit word of its handle, the form SetProperty takes back.
      const uint32_t word = P32<COM_HANDLE>(m_camera.GetHandle()).Raw();
      std::memcpy(value, &word, 4);
      return;
    }
    case 6: std::memcpy(value, &m_clearColor.value, 4); return;
    default: return;
  }
}

// Accepts the same numbers and sizes as GetProperty. Values are stored as given, with no range
// check; only the camera can be refused.
void VIEWPORT::SetProperty(int32_t number, const void* value) {
  if (value == nullptr) return;
  const int32_t bit = FlagBitOfProperty(number);
  if (bit >= 0) {
    uint8_t b = 0;
    std::memcpy(&b, value, 1);
    // Any byte other than 0 sets the flag, though GetProperty only ever gives back 0 or 1.
    SetFlag(bit, b != 0);
    return;
  }
  switch (number) {
    case 1: std::memcpy(&m_left, value, 4); return;
    case 2: std::memcpy(&m_width, value, 4); return;
    case 3: std::memcpy(&m_top, value, 4); return;
    case 4: std::memcpy(&m_height, value, 4); return;
    case 5: {
      uint32_t word = 0;
      std::memcpy(&word, value, 4);
      // A node, as method 25 takes it.
      bool refused = false;
      // The word must name a node; when it is refused, the present camera stays.
      COM_INSTANCE camera = KSERV::ARGUMENT_READER::ObjectOfClassOfWord(word, NODE::CLASS_ID, &refused);
      if (!refused) m_camera = std::move(camera);
      return;
    }
    case 6: std::memcpy(&m_clearColor.value, value, 4); return;
    default: return;
  }
}

}  // namespace VYN::M3D
