/*
 * Publishes the area class to scripts. Each AreaMethod specialisation unpacks its arguments with a
 * reader, finds the area behind the script reference and forwards to one AREA method; when there
 * is no area, commands do nothing and queries store false or an empty reference. InitAreaClass,
 * handed to the static class descriptor, ties it together by registering construction, the method
 * table, the chunk readers and the condition names. A method's script number comes from its
 * position in that table, not from its template argument.
 */
#include <new>

#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Area/Area.h"
#include "GameLayer/Sources/Area/AreaLinks.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"

namespace VYN::SINT {

namespace {

// Declared ahead because the two need each other: the descriptor takes this function's address,
// and the function names the descriptor as a template argument.
void InitAreaClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR s_areaDescriptor(VYN_STRING(""), AREA::CLASS_ID, nullptr,
                                                         static_cast<int32_t>(sizeof(AREA)), &InitAreaClass,
                                                         VYN_STRING(""), SCRIPT_ENTITY_CONTAINER::GetClassDescriptor());

// Script methods act on the area the reference names (loaded when needed).
AREA* AreaOfSelf(void* self) {
  // Null here covers a missing reference, an empty one and an object that is not an area, so each
  // method has to test the result before using it.
  auto* reference = static_cast<COM_INSTANCE*>(self);
  if (reference == nullptr || reference->IsNull()) return nullptr;
  return KCOM::OfClass<AREA>(reference->GetCommunicator(0));
}

// The general template has no body, so putting a number in the table without writing its
// specialisation fails the build.
template <int32_t N>
int32_t AreaMethod(void* self, void* result, void* arguments);

#define VYN_AREA_METHOD(N) \
  template <>              \
  int32_t AreaMethod<N>(void* self, void* result, void* arguments)

// An area keeps only a catalogue as its catalogue and scenes as its scenes:
// any other object (the area itself) is refused, warned, and nothing changes.
VYN_AREA_METHOD(20) {
  KSERV::ARGUMENT_READER reader(arguments);
  bool refused = false;
  const COM_INSTANCE catalog = reader.ObjectOfClass(AREA::CATALOG_CLASS_ID, &refused);
  // The flag is tested, not the reference, so that a refused object leaves the present catalogue
  // in place.
  if (AREA* area = AreaOfSelf(self); area != nullptr && !refused) area->SetCatalog(catalog);
  return 0;
}
VYN_AREA_METHOD(21) {
  const int32_t mode = KSERV::ARGUMENT_READER(arguments).Int();
  if (AREA* area = AreaOfSelf(self)) area->RequestLoad(mode);
  return 0;
}
VYN_AREA_METHOD(22) {
  AREA* area = AreaOfSelf(self);
  // The result is stored even when no area is found, so a script does not read back a value that
  // was never set.
  KSERV::StoreBoolResult(result, area != nullptr && area->IsCatalogLoaded());
  return 0;
}
VYN_AREA_METHOD(23) {
  if (AREA* area = AreaOfSelf(self)) area->Prepare();
  return 0;
}
VYN_AREA_METHOD(24) {
  KSERV::ARGUMENT_READER reader(arguments);
  // The class is asked of the installed link on each call, so replacing the link also changes
  // which scenes are accepted.
  const COM_INSTANCE scene = reader.ObjectOfClass(AREA_SCENE_LINK::Get().GetSceneClassId());
  if (AREA* area = AreaOfSelf(self)) area->AddScene(scene);
  return 0;
}
VYN_AREA_METHOD(25) {
  KSERV::ARGUMENT_READER reader(arguments);
  const COM_INSTANCE scene = reader.Object();
  if (AREA* area = AreaOfSelf(self)) area->RemoveScene(scene);
  return 0;
}
VYN_AREA_METHOD(26) {
  KSERV::ARGUMENT_READER reader(arguments);
  const COM_INSTANCE entity = reader.Object();
  // This body also serves numbers 37, 38 and 39, as the one for 27 serves 40, 41 and 42.
  if (AREA* area = AreaOfSelf(self)) area->AddEntity(entity, 1, 1);
  return 0;
}
VYN_AREA_METHOD(27) {
  KSERV::ARGUMENT_READER reader(arguments);
  const COM_INSTANCE entity = reader.Object();
  if (AREA* area = AreaOfSelf(self)) area->RemoveEntity(entity);
  return 0;
}
VYN_AREA_METHOD(28) {
  // The colour comes as one packed word, unlike method 58, which takes three separate ints.
  const COLOR colour(KSERV::ARGUMENT_READER(arguments).Word());
  if (AREA* area = AreaOfSelf(self)) area->SetAmbientColor(colour);
  return 0;
}
VYN_AREA_METHOD(29) {
  const bool on = KSERV::ARGUMENT_READER(arguments).Bool();
  if (AREA* area = AreaOfSelf(self)) area->SetFogEnabled(on);
  return 0;
}
VYN_AREA_METHOD(30) {
  const COLOR colour(KSERV::ARGUMENT_READER(arguments).Word());
  if (AREA* area = AreaOfSelf(self)) area->SetFogColor(colour);
  return 0;
}
VYN_AREA_METHOD(31) {
  const float value = KSERV::ARGUMENT_READER(arguments).Float();
  if (AREA* area = AreaOfSelf(self)) area->SetFogNear(value);
  return 0;
}
VYN_AREA_METHOD(32) {
  const float value = KSERV::ARGUMENT_READER(arguments).Float();
  if (AREA* area = AreaOfSelf(self)) area->SetFogFar(value);
  return 0;
}
// The link keeps the other portal (counted): a node only, so that an area
// never keeps itself or what holds it.
VYN_AREA_METHOD(33) {
  KSERV::ARGUMENT_READER reader(arguments);
  const COM_INSTANCE own = reader.Object();
  bool refused = false;
  const COM_INSTANCE other = reader.ObjectOfClass(M3D::NODE::CLASS_ID, &refused);
  const COM_INSTANCE otherArea = reader.Object();
  // Tested only after all three arguments are taken, since the reader hands them out in order and
  // the other area comes after the portal that may be refused.
  if (refused) return 0;
  if (AREA* area = AreaOfSelf(self)) area->AddPortalLink(own, other, otherArea);
  return 0;
}
VYN_AREA_METHOD(34) {
  KSERV::ARGUMENT_READER reader(arguments);
  const COM_INSTANCE own = reader.Object();
  const COM_INSTANCE other = reader.Object();
  const COM_INSTANCE otherArea = reader.Object();
  if (AREA* area = AreaOfSelf(self)) area->RemovePortalLink(own, other, otherArea);
  return 0;
}
VYN_AREA_METHOD(35) {
  KSERV::ARGUMENT_READER reader(arguments);
  const COM_INSTANCE scene = reader.Object();
  if (AREA* area = AreaOfSelf(self)) area->SetCurrentScene(scene, true);
  return 0;
}
// Events 36, 51 and 52: empty here; script classes derived from the area
// supply them.
VYN_AREA_METHOD(36) { return 0; }
VYN_AREA_METHOD(43) {
  KSERV::ARGUMENT_READER reader(arguments);
  const COM_INSTANCE bank = reader.Object();
  if (AREA* area = AreaOfSelf(self)) area->SetCameraBank(bank);
  return 0;
}
VYN_AREA_METHOD(44) {
  AREA* area = AreaOfSelf(self);
  // Methods 44 to 49 form three pairs, one for each bank class: the even number fetches the camera
  // bank as that class, the odd one tells whether it is of that class.
  KSERV::StoreReferenceResult(result, area != nullptr ? area->GetCameraBankOfClass(AREA::SHOT_BANK_CLASS_ID) : COM_INSTANCE());
  return 0;
}
VYN_AREA_METHOD(45) {
  AREA* area = AreaOfSelf(self);
  KSERV::StoreBoolResult(result, area != nullptr && area->IsCameraBankOfClass(AREA::SHOT_BANK_CLASS_ID));
  return 0;
}
VYN_AREA_METHOD(46) {
  AREA* area = AreaOfSelf(self);
  KSERV::StoreReferenceResult(result,
                     area != nullptr ? area->GetCameraBankOfClass(AREA::PLANE_BANK_CLASS_ID) : COM_INSTANCE());
  return 0;
}
VYN_AREA_METHOD(47) {
  AREA* area = AreaOfSelf(self);
  KSERV::StoreBoolResult(result, area != nullptr && area->IsCameraBankOfClass(AREA::PLANE_BANK_CLASS_ID));
  return 0;
}
VYN_AREA_METHOD(48) {
  AREA* area = AreaOfSelf(self);
  KSERV::StoreReferenceResult(result, area != nullptr ? area->GetCameraBankOfClass(AREA::ZONE_BANK_CLASS_ID) : COM_INSTANCE());
  return 0;
}
VYN_AREA_METHOD(49) {
  AREA* area = AreaOfSelf(self);
  KSERV::StoreBoolResult(result, area != nullptr && area->IsCameraBankOfClass(AREA::ZONE_BANK_CLASS_ID));
  return 0;
}
VYN_AREA_METHOD(50) {
  KSERV::ARGUMENT_READER reader(arguments);
  bool refused = false;
  const COM_INSTANCE scene = reader.ObjectOfClass(AREA_SCENE_LINK::Get().GetSceneClassId(), &refused);
  // A refused scene keeps the present start scene; method 59 is the explicit way to clear it.
  if (AREA* area = AreaOfSelf(self); area != nullptr && !refused) area->SetStartScene(scene);
  return 0;
}
VYN_AREA_METHOD(53) {
  if (AREA* area = AreaOfSelf(self)) area->ScriptActivate();
  return 0;
}
VYN_AREA_METHOD(54) {
  if (AREA* area = AreaOfSelf(self)) area->ScriptDeactivate();
  return 0;
}
VYN_AREA_METHOD(55) {
  AREA* area = AreaOfSelf(self);
  KSERV::StoreBoolResult(result, area != nullptr && area->IsActive());
  return 0;
}
VYN_AREA_METHOD(58) {
  KSERV::ARGUMENT_READER reader(arguments);
  // Read into named locals because C++ does not fix the order in which call arguments are
  // evaluated; three reads inside the call could swap the channels.
  const int32_t red = reader.Int();
  const int32_t green = reader.Int();
  const int32_t blue = reader.Int();
  if (AREA* area = AreaOfSelf(self)) area->SetStaticAmbientColor(red, green, blue);
  return 0;
}
VYN_AREA_METHOD(59) {
  if (AREA* area = AreaOfSelf(self)) area->ClearStartScene();
  return 0;
}

#undef VYN_AREA_METHOD

void InitAreaClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<AREA, &s_areaDescriptor>(descriptor);
  // Position gives the number: the first entry is METHOD_SET_CATALOG (20) and the fortieth is 59.
  // Some bodies appear more than once, such as AreaMethod<36>, which fills 36, 51 and 52.
  // Inserting or removing an entry renumbers all that follow and breaks scripts that call them.
  const METHOD_CALLBACK methods[] = {
      &AreaMethod<20>, &AreaMethod<21>, &AreaMethod<22>, &AreaMethod<23>, &AreaMethod<24>, &AreaMethod<25>,
      &AreaMethod<26>, &AreaMethod<27>, &AreaMethod<28>, &AreaMethod<29>, &AreaMethod<30>, &AreaMethod<31>,
      &AreaMethod<32>, &AreaMethod<33>, &AreaMethod<34>, &AreaMethod<35>, &AreaMethod<36>, &AreaMethod<26>,
      &AreaMethod<26>, &AreaMethod<26>, &AreaMethod<27>, &AreaMethod<27>, &AreaMethod<27>, &AreaMethod<43>,
      &AreaMethod<44>, &AreaMethod<45>, &AreaMethod<46>, &AreaMethod<47>, &AreaMethod<48>, &AreaMethod<49>,
      &AreaMethod<50>, &AreaMethod<36>, &AreaMethod<36>, &AreaMethod<53>, &AreaMethod<54>, &AreaMethod<55>,
      nullptr,         nullptr,         &AreaMethod<58>, &AreaMethod<59>};
  KCOM::CLASS_DESCRIPTOR* anyCommunicator = KCOM::COMMUNICATOR::GetClassDescriptor();
  int32_t number = AREA::METHOD_SET_CATALOG;
  for (METHOD_CALLBACK method : methods) {
    // An empty entry must still use up its number. If it were only skipped, AreaMethod<58> would
    // be registered as 56.
    if (method == nullptr) {
      // 56 and 57: reserved.
      descriptor->AddMethod(number++, KCOM::CLASS_DESCRIPTOR::GetPlaceholderMethod(), &KCOM::CLASS_DESCRIPTOR::Nop);
      continue;
    }
    // Worked out before the number is advanced below. Only the three methods that return a bank
    // pass a class descriptor, the general communicator one, because the bank may be of different
    // classes.
    const bool bank = number == AREA::METHOD_GET_SHOT_BANK || number == AREA::METHOD_GET_PLANE_BANK ||
                      number == AREA::METHOD_GET_ZONE_BANK;
    KSERV::AddScriptMethod(descriptor, number++, method, bank ? anyCommunicator : nullptr);
  }
  // The version given here must match the one the reader passes on, since ReadAreaChunk decides by
  // it which fields to expect.
  descriptor->AddChunkReader("AREA_CHK", 1, &AREA::ReadAreaChunkV1);
  descriptor->AddChunkReader("AREA_CHK", 2, &AREA::ReadAreaChunkV2);
  descriptor->AddChunkReader("AREA_CHK", 3, &AREA::ReadAreaChunkV3);
  descriptor->AddChunkReader("AREA_CHK", 4, &AREA::ReadAreaChunkV4);
  // The three conditions an area passes through, registered in this order.
  descriptor->AddEnumValue(VYN_STRING("AREA_ACTIVE"), 2, VYN_STRING(""));
  descriptor->AddEnumValue(VYN_STRING("AREA_PREPARED"), 1, VYN_STRING(""));
  descriptor->AddEnumValue(VYN_STRING("AREA_UNPREPARED"), 0, VYN_STRING(""));
}

}  // namespace

// The address is valid from the start of the program, but the descriptor's contents are not until
// its constructor has run; code in another unit's static initialisers may keep the pointer but
// should not read through it.
KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* AREA::GetClassDescriptor() { return &s_areaDescriptor; }

}  // namespace VYN::SINT
