/*
 * Gives scripts control of an engine light placed in the scene, with a shared abstract class and a
 * concrete point light on top. Colour, intensity, attenuation and the two lighting flags stay in
 * the engine object, which GetLight finds anew for each operation; without it setters do nothing
 * and getters answer zero or false. Script calls and properties both enter through
 * ScriptLightMethod, which hands the method number to CallOwnMethod. The point light handles its
 * own two numbers there and leaves the others to the base, so the registration, the signature
 * tables and the switches must agree on numbering.
 */
#include "GameLayer/Sources/Light/ScriptLight.h"

#include <cstring>
#include <new>
#include <utility>

#include "3DEngine/Sources/SceneGraph/Entities/Light/LightAbc.h"
#include "3DEngine/Sources/SceneGraph/Entities/Light/Lights.h"
#include "KernelCom/Sources/BaseType/BaseTypes.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

// Both are declared ahead because the descriptors take their addresses, while the bodies need
// callbacks that use those descriptors.
void InitLightClass(KCOM::CLASS_DESCRIPTOR* descriptor);
void InitPointLightClass(KCOM::CLASS_DESCRIPTOR* descriptor);

// Abstract: no construct or destruct callback.
KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR s_lightDescriptor(VYN_STRING(""), SCRIPT_LIGHT_ABC::CLASS_ID, nullptr,
                                                          static_cast<int32_t>(sizeof(SCRIPT_LIGHT_ABC)),
                                                          &InitLightClass, VYN_STRING(""),
                                                          SCRIPT_ENTITY_ABC::GetClassDescriptor());

// Names the abstract light's descriptor as parent. That one is defined above in the same file, so
// it is constructed first.
KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR s_pointLightDescriptor(VYN_STRING(""), SCRIPT_POINT_LIGHT::CLASS_ID, nullptr,
                                                               static_cast<int32_t>(sizeof(SCRIPT_POINT_LIGHT)),
                                                               &InitPointLightClass, VYN_STRING(""),
                                                               &s_lightDescriptor);

// Only the concrete class registers a stored image. It has the script entity's size and layout, so
// the light's settings are not part of it.
const KCORE::REGISTERED_IMAGE_LAYOUT s_pointLightImage(KCORE::IMAGE_FAMILY_CLASS, SCRIPT_POINT_LIGHT::CLASS_ID,
                                                       SCRIPT_ENTITY_ABC::IMAGE_SIZE, "SCRIPT_POINT_LIGHT",
                                                       &SCRIPT_ENTITY_ABC::BuildImageLayout);

// Arguments and results of methods 118 to 126 ('o' the address of an out
// value), then 127 and 128.
constexpr KSERV::SCRIPT_METHOD_SIGNATURE LIGHT_METHODS[] = {
    {118, "b", '-'}, {119, "b", '-'},    {120, "ffff", '-'}, {121, "f", '-'}, {122, "", 'b'},
    {123, "", 'b'},  {124, "oooo", '-'}, {125, "", 'f'},     {126, "f", '-'},
};
constexpr int32_t LIGHT_METHOD_COUNT = static_cast<int32_t>(sizeof(LIGHT_METHODS) / sizeof(LIGHT_METHODS[0]));
// 126 - 117 = 9 rows, so a method added at the end of the base enum without a table row fails to
// compile.
static_assert(LIGHT_METHOD_COUNT == SCRIPT_LIGHT_ABC::METHOD_SWITCH_ON - 117);

// Lists the whole set for a point light: the nine base rows again, then 127 and 128, 11 in all. No
// assertion ties the repeated rows to LIGHT_METHODS, so a change there has to be made here too.
constexpr KSERV::SCRIPT_METHOD_SIGNATURE POINT_LIGHT_METHODS[] = {
    {118, "b", '-'}, {119, "b", '-'},    {120, "ffff", '-'}, {121, "f", '-'}, {122, "", 'b'},
    {123, "", 'b'},  {124, "oooo", '-'}, {125, "", 'f'},     {126, "f", '-'}, {127, "i", '-'},
    {128, "", 'i'},
};
constexpr int32_t POINT_LIGHT_METHOD_COUNT =
    static_cast<int32_t>(sizeof(POINT_LIGHT_METHODS) / sizeof(POINT_LIGHT_METHODS[0]));

// Builds the object in storage given by the caller; the matching destruct callback runs the
// destructor and frees nothing.
int32_t ConstructPointLight(void* self, void*, void* arguments) {
  new (self) SCRIPT_POINT_LIGHT(&s_pointLightDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructPointLight(void* self, void*, void*) {
  static_cast<SCRIPT_POINT_LIGHT*>(static_cast<KCOM::COMMUNICATOR*>(self))->~SCRIPT_POINT_LIGHT();
  return 0;
}

// Serves both classes, one instance per method number. The pointer is of the base class, so 127
// and 128 reach the point light's switch only by virtual dispatch of CallOwnMethod. A null or
// unusable reference returns 0 without writing a result.
template <int32_t N>
int32_t ScriptLightMethod(void* self, void* result, void* arguments) {
  if (self == nullptr) return 0;
  const COM_INSTANCE& reference = *static_cast<COM_INSTANCE*>(self);
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return 0;
  if (SCRIPT_LIGHT_ABC* light = SCRIPT_LIGHT_ABC::From(reference)) light->CallOwnMethod(N, arguments, result);
  return 0;
}

// First is the number of the first method and N counts from 0: First 118 with nine steps gives 118
// to 126, First 127 with two gives 127 and 128.
template <int32_t First, int32_t... N>
void AddScriptLightMethods(KCOM::CLASS_DESCRIPTOR* descriptor, std::integer_sequence<int32_t, N...>) {
  (KSERV::AddScriptMethod(descriptor, First + N, &ScriptLightMethod<First + N>), ...);
}

void InitLightClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  AddScriptLightMethods<118>(descriptor, std::make_integer_sequence<int32_t, LIGHT_METHOD_COUNT>());
  // The properties read and write through the bodies of 122, 123, 118, 119.
  KSERV::AddScriptProperty(descriptor, "_bLightingOnPrelit", GetBoolType(),
                           &ScriptLightMethod<SCRIPT_LIGHT_ABC::METHOD_IS_LIGHTING_ON_PRELIT>,
                           &ScriptLightMethod<SCRIPT_LIGHT_ABC::METHOD_SET_LIGHTING_ON_PRELIT>);
  KSERV::AddScriptProperty(descriptor, "_bLightingOnDynamicLit", GetBoolType(),
                           &ScriptLightMethod<SCRIPT_LIGHT_ABC::METHOD_IS_LIGHTING_ON_DYNAMIC_LIT>,
                           &ScriptLightMethod<SCRIPT_LIGHT_ABC::METHOD_SET_LIGHTING_ON_DYNAMIC_LIT>);
}

void InitPointLightClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructPointLight, &DestructPointLight);
  // The 2 stands for methods 127 and 128 and is not derived from the table, so another point-light
  // method means raising it. The nine base methods are registered on the parent descriptor and not
  // again here.
  AddScriptLightMethods<127>(descriptor, std::make_integer_sequence<int32_t, 2>());
}

}  // namespace

// ---------------------------------------------------------------- SCRIPT_LIGHT_ABC

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* SCRIPT_LIGHT_ABC::GetClassDescriptor() { return &s_lightDescriptor; }

const KSERV::SCRIPT_METHOD_SIGNATURE* SCRIPT_LIGHT_ABC::GetMethodSignatures(int32_t& count) {
  count = LIGHT_METHOD_COUNT;
  return LIGHT_METHODS;
}

SCRIPT_LIGHT_ABC* SCRIPT_LIGHT_ABC::From(const COM_INSTANCE& reference) {
  if (reference.IsNull()) return nullptr;
  return KCOM::OfClass<SCRIPT_LIGHT_ABC>(reference.GetCommunicator(0));
}

// Answers a raw pointer whose reference ends with this function, so it is good only while
// something else holds the entity. The accessors therefore ask for it each time and use it at
// once.
M3D::LIGHT_ABC* SCRIPT_LIGHT_ABC::GetLight() {
  const COM_INSTANCE entity = GetEntityHandle();
  if (entity.IsNull()) return nullptr;
  return KCOM::OfClass<M3D::LIGHT_ABC>(entity.GetCommunicator(0));
}

// Reads the flags, changes one bit and writes them back, so the engine light's other flags keep
// their values.
void SCRIPT_LIGHT_ABC::SetLightingOnPrelit(bool on) {
  if (M3D::LIGHT_ABC* light = GetLight())
    light->SetFlags(on ? (light->GetFlags() | LIGHTS_PRELIT) : (light->GetFlags() & ~LIGHTS_PRELIT));
}

bool SCRIPT_LIGHT_ABC::IsLightingOnPrelit() {
  M3D::LIGHT_ABC* light = GetLight();
  return light != nullptr && (light->GetFlags() & LIGHTS_PRELIT) != 0;
}

// This bit has the opposite sense to the prelit one: it is set to exclude dynamically lit objects,
// so switching on clears it. A light with both bits clear answers false for prelit and true for
// dynamic lit.
void SCRIPT_LIGHT_ABC::SetLightingOnDynamicLit(bool on) {
  if (M3D::LIGHT_ABC* light = GetLight())
    light->SetFlags(on ? (light->GetFlags() & ~NOT_DYNAMIC_LIT) : (light->GetFlags() | NOT_DYNAMIC_LIT));
}

// The null test has to come first: a missing light must answer false, although a clear bit means
// true.
bool SCRIPT_LIGHT_ABC::IsLightingOnDynamicLit() {
  M3D::LIGHT_ABC* light = GetLight();
  return light != nullptr && (light->GetFlags() & NOT_DYNAMIC_LIT) == 0;
}

// Alpha comes first, here and in the script arguments, not last as in the common red, green, blue,
// alpha order.
void SCRIPT_LIGHT_ABC::SetColor(float alpha, float red, float green, float blue) {
  if (M3D::LIGHT_ABC* light = GetLight()) light->SetColourFloat(COLOR_FLOAT(alpha, red, green, blue));
}

// Without a light all four components are 0, alpha included, which a caller cannot tell from a
// light really set to that colour.
COLOR_FLOAT SCRIPT_LIGHT_ABC::GetColor() {
  M3D::LIGHT_ABC* light = GetLight();
  return light != nullptr ? light->GetColourFloat() : COLOR_FLOAT(0.0f, 0.0f, 0.0f, 0.0f);
}

void SCRIPT_LIGHT_ABC::SetIntensity(float intensity) {
  if (M3D::LIGHT_ABC* light = GetLight()) light->SetIntensity(intensity);
}

float SCRIPT_LIGHT_ABC::GetIntensity() {
  M3D::LIGHT_ABC* light = GetLight();
  return light != nullptr ? light->GetIntensity() : 0.0f;
}

void SCRIPT_LIGHT_ABC::SwitchOn(bool on) {
  if (M3D::LIGHT_ABC* light = GetLight()) light->SwitchOn(on);
}

// Reads arguments in the order of the signature letters; a read that is added, dropped or moved
// shifts those after it. A number without a case leaves the result untouched.
void SCRIPT_LIGHT_ABC::CallOwnMethod(int32_t number, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER in(arguments);
  switch (number) {
    case METHOD_SET_LIGHTING_ON_PRELIT: SetLightingOnPrelit(in.Bool()); return;
    case METHOD_SET_LIGHTING_ON_DYNAMIC_LIT: SetLightingOnDynamicLit(in.Bool()); return;
    case METHOD_SET_COLOR: {
      // The first three values are read in separate statements because C++ does not fix the order
      // in which call arguments are evaluated. Four reads inside one call could swap the
      // components; the single read left in the call has nothing to race with.
      const float alpha = in.Float();
      const float red = in.Float();
      const float green = in.Float();
      SetColor(alpha, red, green, in.Float());
      return;
    }
    case METHOD_SET_INTENSITY: SetIntensity(in.Float()); return;
    case METHOD_IS_LIGHTING_ON_PRELIT: KSERV::StoreBoolResult(result, IsLightingOnPrelit()); return;
    case METHOD_IS_LIGHTING_ON_DYNAMIC_LIT: KSERV::StoreBoolResult(result, IsLightingOnDynamicLit()); return;
    case METHOD_GET_COLOR: {
      const COLOR_FLOAT colour = GetColor();
      // The same order as method 120 takes: alpha, red, green, blue. Each value goes to the next
      // out address in the block, and a null address skips that component alone.
      const float values[4] = {colour.a, colour.r, colour.g, colour.b};
      for (float value : values)
        if (auto* out = in.Pointer<float>()) std::memcpy(out, &value, sizeof(value));
      return;
    }
    case METHOD_GET_INTENSITY: KSERV::StoreResult<float>(result, GetIntensity()); return;
    // The declared float: on when it is not 0.
    case METHOD_SWITCH_ON: SwitchOn(in.Float() != 0.0f); return;
    default: return;
  }
}

// ---------------------------------------------------------------- SCRIPT_POINT_LIGHT

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* SCRIPT_POINT_LIGHT::GetClassDescriptor() { return &s_pointLightDescriptor; }

const KSERV::SCRIPT_METHOD_SIGNATURE* SCRIPT_POINT_LIGHT::GetMethodSignatures(int32_t& count) {
  count = POINT_LIGHT_METHOD_COUNT;
  return POINT_LIGHT_METHODS;
}

COM_INSTANCE SCRIPT_POINT_LIGHT::Create() {
  COM_INSTANCE light;
  light.CreateNewFromDescriptor(&s_pointLightDescriptor, VYN_STRING(""));
  return light;
}

SCRIPT_POINT_LIGHT* SCRIPT_POINT_LIGHT::From(const COM_INSTANCE& reference) {
  if (reference.IsNull()) return nullptr;
  return KCOM::OfClass<SCRIPT_POINT_LIGHT>(reference.GetCommunicator(0));
}

SCRIPT_POINT_LIGHT::SCRIPT_POINT_LIGHT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : SCRIPT_LIGHT_ABC(descriptor, handle) {
  // The entity must exist before the two switches below, since they find the light through the
  // node and would otherwise do nothing. After them the prelit bit is set and the dynamic-lit
  // exclusion bit is clear, so a new point light lights both kinds.
  CreateNodeWithEntity(M3D::POINT_LIGHT::GetClassDescriptor());
  SetLightingOnPrelit(true);
  SetLightingOnDynamicLit(true);
}

M3D::POINT_LIGHT* SCRIPT_POINT_LIGHT::GetPointLight() { return KCOM::OfClass<M3D::POINT_LIGHT>(GetLight()); }

// The number goes to the engine light as it is; the cast only changes the integer type, and
// GetAttenuation casts it back.
void SCRIPT_POINT_LIGHT::SetAttenuation(int32_t kind) {
  if (M3D::POINT_LIGHT* light = GetPointLight()) light->SetAttenuation(static_cast<uint32_t>(kind));
}

// A 0 is also the answer when there is no point light, so it does not prove that kind 0 was set.
int32_t SCRIPT_POINT_LIGHT::GetAttenuation() {
  M3D::POINT_LIGHT* light = GetPointLight();
  return light != nullptr ? static_cast<int32_t>(light->GetAttenuation()) : 0;
}

// Own numbers are tried first. For the others the untouched argument block is passed on, and the
// base makes its own reader at the start of it; nothing may be read from this reader before the
// switch selects a case.
void SCRIPT_POINT_LIGHT::CallOwnMethod(int32_t number, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER in(arguments);
  switch (number) {
    case METHOD_SET_ATTENUATION: SetAttenuation(in.Int()); return;
    case METHOD_GET_ATTENUATION: KSERV::StoreResult<int32_t>(result, GetAttenuation()); return;
    default: SCRIPT_LIGHT_ABC::CallOwnMethod(number, arguments, result); return;
  }
}

}  // namespace VYN::SINT
