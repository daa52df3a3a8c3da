// Script methods 118 to 142 of SCRIPT_ZONE.
//
// Each is a callback registered by number: it resolves the zone the
// reference names (nothing for another class), reads its arguments from the
// block in the object model's packing and calls the operation. The event
// methods (120 to 124 and 140) have empty engine bodies: a script class
// deriving from the zone gives them theirs, and 121 to 124 declare the two
// references of the zone event record they receive (entity at 0, zone at 4)
// so that the machine holds them while the thread runs. A camera argument
// that names an object of another class (or no object) counts as null and
// is warned about.
#include <new>
#include <utility>

#include "GameLayer/Sources/World/World.h"
#include "GameLayer/Sources/Zone/ScriptZone.h"
#include "KernelCom/Sources/BaseType/BaseTypes.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

// Arguments and result of methods 118 to 142, in number order (see
// MethodSignature.h for the letters).
constexpr KSERV::SCRIPT_METHOD_SIGNATURE ZONE_METHODS[] = {
    {118, "b", '-'},       {119, "", 'b'},          {120, "", '-'},   {121, "r", '-'},    {122, "r", '-'},
    {123, "r", '-'},       {124, "r", '-'},         {125, "vvvvfff", '-'}, {126, "f", '-'}, {127, "", 'f'},
    {128, "f", '-'},       {129, "", 'f'},          {130, "", '-'},   {131, "ffffffffffff", 'b'},
    {132, "", '-'},        {133, "ir", '-'},        {134, "iir", '-'}, {135, "i", 'i'},   {136, "ii", 'r'},
    {137, "iiii", 'v'},    {138, "ii", '-'},        {139, "i", 'i'},  {140, "i", '-'},    {141, "", 's'},
    {142, "s", '-'},
};
constexpr int32_t ZONE_METHOD_COUNT = static_cast<int32_t>(sizeof(ZONE_METHODS) / sizeof(ZONE_METHODS[0]));
static_assert(ZONE_METHOD_COUNT == SCRIPT_ZONE::METHOD_LOG_TEXT - SCRIPT_ZONE::METHOD_SET_ACTIVE + 1);

constexpr bool ZoneMethodNumbersInOrder() {
  for (int32_t i = 0; i < ZONE_METHOD_COUNT; ++i)
    if (ZONE_METHODS[i].number != SCRIPT_ZONE::METHOD_SET_ACTIVE + i) return false;
  return true;
}
static_assert(ZoneMethodNumbersInOrder());

// The zone event record's references, as its event methods receive it.
constexpr int32_t ZONE_EVENT_ENTITY_OFFSET = 0;
constexpr int32_t ZONE_EVENT_ZONE_OFFSET = 4;
static_assert(sizeof(ZONE_EVENT) == 12);

bool IsZoneEventMethod(int32_t number) {
  return number == SCRIPT_ZONE::METHOD_ON_ENTITY_ENTER || number == SCRIPT_ZONE::METHOD_ON_ENTITY_EXIT ||
         number == SCRIPT_ZONE::METHOD_ON_ZONE_OCCUPIED || number == SCRIPT_ZONE::METHOD_ON_ZONE_EMPTIED;
}

bool IsEmptyEventMethod(int32_t number) {
  return number == SCRIPT_ZONE::METHOD_SCRIPT_EVENT || number == SCRIPT_ZONE::METHOD_SCRIPT_INT_EVENT;
}

KCOM::CLASS_DESCRIPTOR* ZoneResultClass(int32_t number) {
  switch (number) {
    // Any communicator class makes the result a counted reference.
    case SCRIPT_ZONE::METHOD_GET_MEMBER: return KCOM::COMMUNICATOR::GetClassDescriptor();
    case SCRIPT_ZONE::METHOD_GET_GUID_STRING: return GetStringType();
    default: return nullptr;
  }
}

template <int32_t N>
int32_t ScriptZoneMethod(void* self, void* result, void* arguments) {
  if (self == nullptr) return 0;
  const COM_INSTANCE& reference = *static_cast<COM_INSTANCE*>(self);
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return 0;
  if (SCRIPT_ZONE* zone = SCRIPT_ZONE::From(reference)) zone->CallMethod(N, arguments, result);
  return 0;
}

template <int32_t NUMBER>
void AddScriptZoneMethod(KCOM::CLASS_DESCRIPTOR* descriptor) {
  if (IsZoneEventMethod(NUMBER))
    KSERV::AddScriptEventMethod(descriptor, NUMBER, &ScriptZoneMethod<NUMBER>,
                                {ZONE_EVENT_ENTITY_OFFSET, ZONE_EVENT_ZONE_OFFSET});
  else if (IsEmptyEventMethod(NUMBER))
    KSERV::AddScriptEventMethod(descriptor, NUMBER, &ScriptZoneMethod<NUMBER>, {});
  else
    KSERV::AddScriptMethod(descriptor, NUMBER, &ScriptZoneMethod<NUMBER>, ZoneResultClass(NUMBER));
}

template <int32_t... N>
void AddScriptZoneMethods(KCOM::CLASS_DESCRIPTOR* descriptor, std::integer_sequence<int32_t, N...>) {
  (AddScriptZoneMethod<SCRIPT_ZONE::METHOD_SET_ACTIVE + N>(descriptor), ...);
  // 142 is flagged like the events; its engine body logs the text.
  if (METHOD_DESCRIPTOR* method = descriptor->GetOwnMethodDescriptor(SCRIPT_ZONE::METHOD_LOG_TEXT))
    method->SetFlag800(true);
}

class ZONE_ARGUMENTS {
 public:
  explicit ZONE_ARGUMENTS(const void* arguments) : m_reader(arguments) {}

  int32_t Int() { return m_reader.Int(); }
  float Float() { return m_reader.Float(); }
  bool Bool() { return m_reader.Bool(); }
  VECTOR Vector() { return m_reader.Vector(); }
  // The text, or an empty one when its words are not a sound string.
  VYN_STRING Text() { return m_reader.Text(); }
  // A script camera, or null (warned when the word names something else).
  COM_INSTANCE Camera() { return m_reader.ObjectOfClass(SCRIPT_ZONE::CAMERA_CLASS_ID); }

 private:
  KSERV::ARGUMENT_READER m_reader;
};

}  // namespace

void SCRIPT_ZONE::RegisterScriptMethods(KCOM::CLASS_DESCRIPTOR* descriptor) {
  AddScriptZoneMethods(descriptor, std::make_integer_sequence<int32_t, ZONE_METHOD_COUNT>());  // 118 to 142
  KSERV::DeclareResultSizes(descriptor, ZONE_METHODS);
}

const KSERV::SCRIPT_METHOD_SIGNATURE* SCRIPT_ZONE::GetMethodSignatures(int32_t& count) {
  count = ZONE_METHOD_COUNT;
  return ZONE_METHODS;
}

void SCRIPT_ZONE::CallMethod(int32_t number, const void* arguments, void* result) {
  ZONE_ARGUMENTS in(arguments);
  switch (number) {
    case METHOD_SET_ACTIVE: SetActive(in.Bool()); return;
    case METHOD_IS_ACTIVE: KSERV::StoreBoolResult(result, IsActive()); return;
    // The events' engine bodies are empty.
    case METHOD_SCRIPT_EVENT:
    case METHOD_ON_ENTITY_ENTER:
    case METHOD_ON_ENTITY_EXIT:
    case METHOD_ON_ZONE_OCCUPIED:
    case METHOD_ON_ZONE_EMPTIED:
    case METHOD_SCRIPT_INT_EVENT:
    case METHOD_PLACEHOLDER_132: return;
    case METHOD_SET_BOX: {
      const VECTOR centre = in.Vector();
      const VECTOR axis1 = in.Vector();
      const VECTOR axis2 = in.Vector();
      const VECTOR axis3 = in.Vector();
      const float e1 = in.Float();
      const float e2 = in.Float();
      SetBox(centre, axis1, axis2, axis3, e1, e2, in.Float());
      return;
    }
    case METHOD_SET_TRIGGER_ANGLE: SetTriggerAngle(in.Float()); return;
    case METHOD_GET_TRIGGER_ANGLE: KSERV::StoreResult<float>(result, GetTriggerAngle()); return;
    case METHOD_SET_ANGLE_TOLERANCE: SetAngleTolerance(in.Float()); return;
    case METHOD_GET_ANGLE_TOLERANCE: KSERV::StoreResult<float>(result, GetAngleTolerance()); return;
    case METHOD_CLEAR_VOLUMES: ClearVolumes(); return;
    case METHOD_ADD_PRISM_VOLUME: {
      float f[12];
      for (float& value : f) value = in.Float();
      const bool added = AddPrismVolume(VECTOR(f[0], f[1], f[2]), VECTOR(f[3], f[4], f[5]),
                                        VECTOR(f[6], f[7], f[8]), VECTOR(f[9], 0.0f, f[10]), f[11]);
      KSERV::StoreBoolResult(result, added);
      return;
    }
    case METHOD_ADD_MEMBER: {
      const int32_t list = in.Int();
      AddMember(list, in.Camera());
      return;
    }
    case METHOD_SET_MEMBER: {
      const int32_t list = in.Int();
      const int32_t index = in.Int();
      SetMember(list, index, in.Camera());
      return;
    }
    case METHOD_GET_MEMBER_COUNT: KSERV::StoreResult<int32_t>(result, GetMemberCount(in.Int())); return;
    case METHOD_GET_MEMBER: {
      const int32_t list = in.Int();
      const int32_t index = in.Int();
      COM_INSTANCE member;
      if (GetMember(list, index, member)) KSERV::StoreReferenceResult(result, member);
      return;
    }
    case METHOD_GET_GLOBAL_CORNER: {
      const int32_t volume = in.Int();
      const int32_t a = in.Int();
      const int32_t b = in.Int();
      const int32_t c = in.Int();
      VECTOR corner;
      GetGlobalCorner(volume, a, b, c, corner);
      KSERV::StoreVectorResult(result, corner);
      return;
    }
    case METHOD_SET_LIST_SETTING: {
      const int32_t list = in.Int();
      SetListSetting(list, in.Int());
      return;
    }
    case METHOD_GET_LIST_SETTING: KSERV::StoreResult<int32_t>(result, GetListSetting(in.Int())); return;
    case METHOD_GET_GUID_STRING:
      KSERV::StoreTextResult(result, GetGuidString());
      return;
    case METHOD_LOG_TEXT: {
      const VYN_STRING text = in.Text();
      const COM_HANDLE* handle = GetHandle();
      // The script's text is an argument, never the format.
      LogMessage("SCRIPT_ZONE %d_%d : %s", handle != nullptr ? handle->GetClassId() : CLASS_ID,
                 handle != nullptr ? handle->GetObjectId() : 0, text.GetBuffer() != nullptr ? text.GetBuffer() : "");
      return;
    }
    default: return;
  }
}

}  // namespace VYN::SINT
