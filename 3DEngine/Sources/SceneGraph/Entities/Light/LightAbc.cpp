/*
 * Keeps the colour, intensity, shadow settings and shadow object lists shared by the kinds of
 * light, and carries them to the renderer, to scripts and to the stream. Display takes the node's
 * matrix and fills the light record through UpdateRecord, while baked lighting is driven
 * separately, by sending a packed colour to DATAS_PSEUDO_DYNAMIC_LIT. Scripts come in through
 * callbacks generated per method and property number, which find the light behind a reference and
 * end in CallMethod, GetProperty or SetProperty. Chunks of versions 3 to 6 go through ReadCommon
 * and then the ReadTail of the kind. References read as ids must pass through ResolveReferences
 * after a restore.
 */
#include "3DEngine/Sources/SceneGraph/Entities/Light/LightAbc.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "3DEngine/Sources/SceneGraph/Entities/Light/DatasPseudoDynamicLit/DatasPseudoDynamicLit.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshServices.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCom/Sources/BaseType/BaseTypes.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComplexType/ComplexTypes.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/Texture/TextureNew.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

void InitLightAbcClass(KCOM::CLASS_DESCRIPTOR*) {}

KCOM::COMMUNICATOR_DESCRIPTOR s_lightAbcDescriptor(VYN_STRING(""), LIGHT_ABC::CLASS_ID, nullptr,
                                                   static_cast<int32_t>(sizeof(LIGHT_ABC)), &InitLightAbcClass,
                                                   VYN_STRING(""), ENTITY_ABC::GetClassDescriptor());

// 1/255, which maps a colour byte to the range 0 to 1: 255 gives 1 and 128 about 0.502.
constexpr float LIGHT_BYTE_SCALE = 0.003921569f;
// Answered by ComputeRange for a kind it has no falloff formula for.
constexpr float LIGHT_NO_RANGE = 1000000.0f;
// Bytes of the fixed fields of the body after the shadow lists (reference,
// bool, int, frustum, float, int).
constexpr int64_t LIGHT_SHADOW_TAIL_BYTES = 8 + 1 + 4 + 112 + 4 + 4;

// Alpha comes first in the COLOR_FLOAT constructor, before red, green and blue.
COLOR_FLOAT UnpackLightColour(COLOR c) {
  return COLOR_FLOAT(c.GetA() * LIGHT_BYTE_SCALE, c.GetR() * LIGHT_BYTE_SCALE, c.GetG() * LIGHT_BYTE_SCALE,
                     c.GetB() * LIGHT_BYTE_SCALE);
}

COLOR PackLightColour(const COLOR_FLOAT& c) {
  COLOR packed;
  packed.FromColorFloat(c);
  return packed;
}

// Only a byte of exactly 1 is true; 0 and 2 both read as false.
bool ReadLightBool(KCORE::IO_STREAM& stream) {
  uint8_t byte = 0;
  stream.GetUChar(byte);
  return byte == 1;
}

COLOR ReadLightColour(KCORE::IO_STREAM& stream) {
  uint32_t value = 0;
  stream.GetULong(value);
  return COLOR(value);
}

// Script methods 16 to 30, by number.
struct LIGHT_METHOD {
  int32_t number;
  void (*call)(LIGHT_ABC& light, KSERV::ARGUMENT_READER& arguments, void* result);
};

// CallMethod searches this table by number, so the order of the rows does not matter. Arguments
// are consumed from the reader in call order, and getters ignore them and store into the result.
// Note that 16 sets its flag bit for true while 17 clears its bit for true.
const LIGHT_METHOD LIGHT_METHODS[] = {
    {16, [](LIGHT_ABC& l, KSERV::ARGUMENT_READER& a, void*) { l.SetFlags(a.Bool() ? l.GetFlags() | 1u : l.GetFlags() & ~1u); }},
    {17, [](LIGHT_ABC& l, KSERV::ARGUMENT_READER& a, void*) { l.SetFlags(a.Bool() ? l.GetFlags() & ~2u : l.GetFlags() | 2u); }},
    {18, [](LIGHT_ABC& l, KSERV::ARGUMENT_READER& a, void*) {
       l.SetFlags(a.Bool() ? l.GetFlags() | LIGHT_ABC::FLAG_SHADOW_BUILDING : l.GetFlags() & ~LIGHT_ABC::FLAG_SHADOW_BUILDING);
     }},
    {19, [](LIGHT_ABC& l, KSERV::ARGUMENT_READER& a, void*) { l.SetShadowColour(COLOR(uint32_t(a.Int()))); }},
    {20, [](LIGHT_ABC& l, KSERV::ARGUMENT_READER& a, void*) { l.SetShadowIntensity(a.Float()); }},
    {21, [](LIGHT_ABC& l, KSERV::ARGUMENT_READER& a, void*) { l.SetColour(COLOR(uint32_t(a.Int()))); }},
    {22, [](LIGHT_ABC& l, KSERV::ARGUMENT_READER& a, void*) {
       // SetIntensity is followed by Refresh here and in SetProperty, whereas SetColour calls
       // Refresh itself.
       l.SetIntensity(a.Float());
       l.Refresh();
     }},
    {23, [](LIGHT_ABC& l, KSERV::ARGUMENT_READER& a, void*) { l.SwitchOn(a.Bool()); }},
    {24, [](LIGHT_ABC& l, KSERV::ARGUMENT_READER& a, void*) {
       // Separate declarators are evaluated left to right. Reading the three floats inside the
       // VECTOR call would leave their order open and could swap the axes.
       const float x = a.Float(), y = a.Float(), z = a.Float();
       l.SetLocalDirection(VECTOR(x, y, z));
     }},
    {25, [](LIGHT_ABC& l, KSERV::ARGUMENT_READER&, void* r) { KSERV::StoreResult(r, l.GetColour().value); }},
    {26, [](LIGHT_ABC& l, KSERV::ARGUMENT_READER&, void* r) { KSERV::StoreResult(r, l.GetIntensity()); }},
    {27, [](LIGHT_ABC& l, KSERV::ARGUMENT_READER&, void* r) { KSERV::StoreResult(r, l.GetShadowColour().value); }},
    {28, [](LIGHT_ABC& l, KSERV::ARGUMENT_READER&, void* r) { KSERV::StoreResult(r, l.GetShadowIntensity()); }},
    {29, [](LIGHT_ABC& l, KSERV::ARGUMENT_READER& a, void*) { l.SetDynamicShadowIntensity(a.Float()); }},
    {30, [](LIGHT_ABC& l, KSERV::ARGUMENT_READER&, void* r) { KSERV::StoreResult(r, l.GetDynamicShadowIntensity()); }},
};

// The script side passes a pointer to a COM_INSTANCE, not to the light. The result is null when
// the object behind it is not a light, and the callbacks below then do nothing and still return 0.
LIGHT_ABC* LightFromReference(void* self) {
  if (self == nullptr) return nullptr;
  return dynamic_cast<LIGHT_ABC*>(static_cast<COM_INSTANCE*>(self)->GetCommunicator(0));
}

// A callback receives no method number, so one function is instantiated per number and N carries
// it.
template <int32_t N>
int32_t LightScriptMethod(void* self, void* result, void* arguments) {
  if (LIGHT_ABC* light = LightFromReference(self)) light->CallMethod(N, arguments, result);
  return 0;
}

template <int32_t P>
int32_t GetLightProperty(void* self, void* result, void*) {
  if (const LIGHT_ABC* light = LightFromReference(self)) light->GetProperty(P, result);
  return 0;
}

// The property value arrives in the third parameter; the second, which the getter uses for its
// result, is ignored.
template <int32_t P>
int32_t SetLightProperty(void* self, void*, void* value) {
  if (LIGHT_ABC* light = LightFromReference(self)) light->SetProperty(P, value);
  return 0;
}

// P is at once the index of the name and the number handed to GetProperty and SetProperty, which
// keeps the three in step.
template <int32_t P>
void AddLightProperty(KCOM::CLASS_DESCRIPTOR* descriptor, KCOM::CLASS_DESCRIPTOR* type) {
  KSERV::AddScriptProperty(descriptor, LIGHT_ABC::PROPERTY_NAMES[P], type, &GetLightProperty<P>,
                           &SetLightProperty<P>);
}

template <int32_t... I>
constexpr METHOD_CALLBACK LIGHT_METHOD_CALLBACKS[] = {&LightScriptMethod<LIGHT_ABC::FIRST_METHOD + I>...};

template <int32_t... I>
constexpr const METHOD_CALLBACK* LightCallbacks(std::integer_sequence<int32_t, I...>) {
  return LIGHT_METHOD_CALLBACKS<I...>;
}

// The version is fixed at registration, since a chunk reader is not told it. The instance pointer
// must be a COMMUNICATOR pointer turned into void; casting it straight to LIGHT_ABC would skip the
// pointer adjustment that dynamic_cast makes.
template <int32_t VERSION>
void ReadLightChunk(KCORE::IO_STREAM* stream, void* instance) {
  auto* light = dynamic_cast<LIGHT_ABC*>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (stream != nullptr && light != nullptr) light->ReadChunk(*stream, VERSION);
}

}  // namespace

// Indexed by the property constants, so the order here must follow theirs. The spelling is what
// scripts use, including its mixed capitals.
const char* const LIGHT_ABC::PROPERTY_NAMES[LIGHT_ABC::PROPERTY_COUNT] = {
    "color", "intensity", "shadowColor", "ShadowIntensity", "DynamicShadowIntensity"};

LIGHT_ABC::LIGHT_ABC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle, int32_t kind, int32_t recordType)
    : ENTITY_ABC(descriptor, handle, kind) {
  m_record.SetType(recordType);
}

LIGHT_ABC::~LIGHT_ABC() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* LIGHT_ABC::GetClassDescriptor() { return &s_lightAbcDescriptor; }

// Called with the descriptor of a concrete kind of light, whose chunk tag gets a reader for
// versions 3 to 6. Methods are added from FIRST_METHOD up to lastMethod; a larger lastMethod is
// cut at LAST_METHOD, the end of the callback table.
void LIGHT_ABC::RegisterKind(KCOM::CLASS_DESCRIPTOR* descriptor, const char* tag, int32_t lastMethod) {
  AddLightProperty<COLOUR>(descriptor, GetColorType());
  AddLightProperty<INTENSITY>(descriptor, GetFloatType());
  AddLightProperty<SHADOW_COLOUR>(descriptor, GetColorType());
  AddLightProperty<SHADOW_INTENSITY>(descriptor, GetFloatType());
  AddLightProperty<DYNAMIC_SHADOW_INTENSITY>(descriptor, GetFloatType());
  descriptor->AddChunkReader(tag, 3, &ReadLightChunk<3>);
  descriptor->AddChunkReader(tag, 4, &ReadLightChunk<4>);
  descriptor->AddChunkReader(tag, 5, &ReadLightChunk<5>);
  descriptor->AddChunkReader(tag, 6, &ReadLightChunk<6>);
  const METHOD_CALLBACK* callbacks =
      LightCallbacks(std::make_integer_sequence<int32_t, LAST_METHOD - FIRST_METHOD + 1>());
  for (int32_t number = FIRST_METHOD; number <= lastMethod && number <= LAST_METHOD; ++number)
    KSERV::AddScriptMethod(descriptor, number, callbacks[number - FIRST_METHOD]);
}

// Gives -1 for a light without handle, so that a warning can still be written.
int32_t LIGHT_ABC::LogId() const { return GetHandle() != nullptr ? GetHandle()->GetObjectId() : -1; }

// Takes ownership and destroys the data held before. The light's colour is not applied here; that
// happens at the next SwitchOn or UpdatePseudoDynamicColour.
void LIGHT_ABC::SetPseudoDynamicLit(std::unique_ptr<DATAS_PSEUDO_DYNAMIC_LIT> data) { m_pseudoDynamic = std::move(data); }

// ---------------------------------------------------------------- references

void LIGHT_ABC::ResolveReferences() {
  // The stored id is turned into a reference first, because the class check on the next line needs
  // the object itself.
  m_shadowTexture.InstanciateFromPackedID();
  KeepReferenceOfClass(m_shadowTexture, KSERV::TEXTURE_NEW::CLASS_ID, "LIGHT shadow texture");
  for (SHADOW_OBJECT& entry : m_casters) entry.InstanciateReferences();
  for (SHADOW_OBJECT& entry : m_third) entry.InstanciateReferences();
  // The receivers of a light without dynamic shadow are resolved too: a
  // stored id left in place could be neither used nor released.
  for (SHADOW_OBJECT& entry : m_receivers) entry.InstanciateReferences();
  if (m_pseudoDynamic != nullptr) m_pseudoDynamic->InstanciateReferences();
}

// The baked data object survives with empty lists, so m_pseudoDynamic stays set. Casters and the
// third list keep their entries and release only what these refer to.
void LIGHT_ABC::ReleaseReferences() {
  m_shadowTexture.Clear();
  if (m_pseudoDynamic != nullptr) m_pseudoDynamic->ReleaseReferences();
  for (SHADOW_OBJECT& entry : m_casters) entry.ReleaseReferences();
  for (SHADOW_OBJECT& entry : m_third) entry.ReleaseReferences();
  // With dynamic shadow the receiver entries stay in the list; without it the list is emptied, and
  // RegisterSkin can add to it again.
  if (m_dynamicShadow) {
    for (SHADOW_OBJECT& entry : m_receivers) entry.ReleaseReferences();
  } else {
    m_receivers.clear();
  }
}

// ---------------------------------------------------------------- frame

void LIGHT_ABC::Display(void* context) {
  NODE* node = context != nullptr ? *static_cast<NODE**>(context) : nullptr;
  if (node == nullptr) return;
  UpdateRecord(node->GetGlobalMatrix());
}

// Brings the light into world space: the direction goes through the matrix and the position is its
// translation. Diffuse is the colour times brightness, intensity and 0.5, so a red of 1 with
// brightness 1 and intensity 2 gives 1. The record is set off for a dynamic shadow in projected
// mode.
void LIGHT_ABC::UpdateRecord(const MATRIX& world) {
  VECTOR direction, position;
  world.TransformVector(m_localDirection, direction);
  world.GetTranslation(position);
  const float k = m_brightness * m_intensity * 0.5f;
  m_record.SetDiffuse(COLOR_FLOAT(1.0f, m_colour.r * k, m_colour.g * k, m_colour.b * k));
  m_record.SetPackedColor(PackLightColour(m_shadowColour));
  m_record.SetPosition(position);
  m_record.SetDirection(direction);
  m_record.SetOff(CastsDynamicShadow() && m_shadowMode == SHADOW_MODE_PROJECTED);
}

// Solves for the distance at which the strongest channel, divided by the distance to the power of
// kind, has fallen to 0.05. Brightness, intensity and channel of 1 give a base of 20: a range of
// 20 for kind 1, about 4.47 for kind 2 and about 2.71 for kind 3.
float LIGHT_ABC::ComputeRange(uint32_t kind) const {
  const double m = std::max(m_colour.r, std::max(m_colour.g, m_colour.b));
  const double base = double(m_brightness) * double(m_intensity) * m / 0.05;
  switch (kind) {
    case 1: return float(base);
    case 2: return float(std::pow(base, 0.5));
    case 3: return float(std::pow(base, double(0.33333334f)));
    default: return LIGHT_NO_RANGE;
  }
}

// Uses brightness but not intensity, unlike UpdateRecord. Alpha is forced to 255 to match the
// opaque black SwitchOn applies for off, so switching moves no alpha.
COLOR LIGHT_ABC::GetBakedColour() const {
  COLOR colour = PackLightColour(COLOR_FLOAT(m_colour.a * m_brightness, m_colour.r * m_brightness,
                                             m_colour.g * m_brightness, m_colour.b * m_brightness));
  colour.value |= 0xFF000000u;
  return colour;
}

// Switching off applies opaque black to the baked lighting, which takes this light's share out of
// the listed vertices. The shadow building flag follows the switch only for a light with dynamic
// shadow.
void LIGHT_ABC::SwitchOn(bool on) {
  m_switchedOn = on;
  if (m_pseudoDynamic != nullptr) m_pseudoDynamic->SetColor(on ? GetBakedColour() : COLOR(255, 0, 0, 0));
  if (m_dynamicShadow) m_flags = on ? (m_flags | FLAG_SHADOW_BUILDING) : (m_flags & ~FLAG_SHADOW_BUILDING);
}

// A light that is off keeps its baked lighting black; the new colour is applied when SwitchOn
// turns it on.
void LIGHT_ABC::UpdatePseudoDynamicColour() {
  if (m_pseudoDynamic != nullptr && m_switchedOn) m_pseudoDynamic->SetColor(GetBakedColour());
}

// Receivers are unique by object handle. A second entry for the same object is dropped whole, and
// its indices are not merged into the first.
void LIGHT_ABC::AddShadowReceiver(const SHADOW_OBJECT& object) {
  for (const SHADOW_OBJECT& entry : m_receivers)
    if (entry.object.GetHandle() == object.object.GetHandle()) return;
  m_receivers.push_back(object);
}

// Lists a skeleton as receiver for a light that has casters but casts no dynamic shadow; other
// entities are ignored.
void LIGHT_ABC::RegisterSkin(NODE* entityNode) {
  if (entityNode == nullptr || CastsDynamicShadow() || m_casters.empty()) return;
  ENTITY_ABC* entity = entityNode->GetEntity();
  if (entity == nullptr || entity->GetEntityType() != KIND_SKELETON) return;
  auto* skeleton = dynamic_cast<SKELETON_ENTITY*>(entity);
  if (skeleton == nullptr) return;
  // The skin is listed through the skeleton's node, with the indices of
  // its items that have a mesh: the shadow passes give their records to the
  // entries' nodes, and a skeleton's node hands them to its skin's meshes
  // (a mesh of a skin has no node of its own to take them).
  SHADOW_OBJECT receiver;
  if (entityNode->GetHandle() != nullptr) receiver.object = COM_INSTANCE(entityNode->GetHandle());
  for (int32_t i = 0, n = skeleton->GetSkinMeshCount(); i < n; ++i) {
    int32_t geometries = 0;
    // The index of the item is kept, not a running count: with three items of which the second has
    // no mesh, the list is 0 and 2.
    if (!skeleton->GetSkinMesh(i, geometries).IsNull()) receiver.indices.push_back(i);
  }
  // A node without handle or a skin without meshes would give an entry that refers to nothing.
  if (receiver.object.IsNull() || receiver.indices.empty()) return;
  AddShadowReceiver(receiver);
}

// ---------------------------------------------------------------- script

void LIGHT_ABC::SetColour(COLOR colour) {
  m_colour = UnpackLightColour(colour);
  Refresh();
}

COLOR LIGHT_ABC::GetColour() const { return PackLightColour(m_colour); }

void LIGHT_ABC::SetShadowColour(COLOR colour) { m_shadowColour = UnpackLightColour(colour); }

COLOR LIGHT_ABC::GetShadowColour() const { return PackLightColour(m_shadowColour); }

// Resets the aspect to 1, replacing one that was read from a chunk.
void LIGHT_ABC::SetShadowProjection(float fov, float nearDistance, float farDistance) {
  m_shadowFov = fov;
  m_shadowNear = nearDistance;
  m_shadowFar = farDistance;
  m_shadowAspect = 1.0f;
}

void LIGHT_ABC::GetShadowProjection(float& fov, float& nearDistance, float& farDistance, float& aspect) const {
  fov = m_shadowFov;
  nearDistance = m_shadowNear;
  farDistance = m_shadowFar;
  aspect = m_shadowAspect;
}

// A number that is not in the table does nothing and leaves result unwritten.
void LIGHT_ABC::CallMethod(int32_t number, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER reader(arguments);
  for (const LIGHT_METHOD& method : LIGHT_METHODS) {
    if (method.number != number) continue;
    method.call(*this, reader, result);
    return;
  }
}

void LIGHT_ABC::GetProperty(int32_t property, void* value) const {
  switch (property) {
    case COLOUR: KSERV::StoreResult(value, GetColour().value); return;
    case INTENSITY: KSERV::StoreResult(value, m_intensity); return;
    case SHADOW_COLOUR: KSERV::StoreResult(value, GetShadowColour().value); return;
    case SHADOW_INTENSITY: KSERV::StoreResult(value, GetShadowIntensity()); return;
    case DYNAMIC_SHADOW_INTENSITY: KSERV::StoreResult(value, m_dynamicShadowIntensity); return;
    default: return;
  }
}

// The value must point at four readable bytes. They are copied both as an integer and as a float,
// and the property decides which of the two is used; an unknown property changes nothing.
void LIGHT_ABC::SetProperty(int32_t property, const void* value) {
  if (value == nullptr) return;
  uint32_t word = 0;
  std::memcpy(&word, value, sizeof(word));
  float number = 0.0f;
  std::memcpy(&number, value, sizeof(number));
  switch (property) {
    case COLOUR: SetColour(COLOR(word)); return;
    case INTENSITY:
      SetIntensity(number);
      Refresh();
      return;
    case SHADOW_COLOUR: SetShadowColour(COLOR(word)); return;
    case SHADOW_INTENSITY: SetShadowIntensity(number); return;
    case DYNAMIC_SHADOW_INTENSITY: SetDynamicShadowIntensity(number); return;
    default: return;
  }
}

// ---------------------------------------------------------------- chunks

bool LIGHT_ABC::ReadCommon(KCORE::IO_STREAM& stream, int32_t version) {
  // Bytes up to and including the flag for baked data: 17 in version 3, 21 in version 4 with the
  // dynamic shadow intensity, 22 from version 5 with the switch state. Checking them together lets
  // the reads below go without tests of their own.
  const int64_t head = 4 + 4 + (version >= 4 ? 4 : 0) + 4 + 4 + (version >= 5 ? 1 : 0) + 1;
  auto cut = [this, version]() {
    LogWarning("LIGHT %d : version %d light chunk cut short", LogId(), version);
    return false;
  };
  if (StreamBytesLeft(stream) < head) return cut();
  stream.GetULong(m_flags);
  const COLOR shadow = ReadLightColour(stream);
  m_shadowColour = UnpackLightColour(shadow);
  // An older chunk leaves the field at the value it had before the read.
  if (version >= 4) stream.GetFloat(m_dynamicShadowIntensity);
  stream.GetFloat(m_intensity);
  m_colour = UnpackLightColour(ReadLightColour(stream));
  // The stored alpha is ignored and the light colour is held opaque.
  m_colour.a = 1.0f;
  if (version >= 5) m_switchedOn = ReadLightBool(stream);
  if (ReadLightBool(stream)) {
    // An existing object is kept, and Read appends to its lists, so reading twice into one light
    // adds up the records.
    if (m_pseudoDynamic == nullptr) m_pseudoDynamic = std::make_unique<DATAS_PSEUDO_DYNAMIC_LIT>();
    if (!m_pseudoDynamic->Read(stream)) return cut();
  }
  // A version 3 chunk has no shadow part; its light is counted, as it is for versions 4 and 5
  // below.
  if (version < 4) {
    m_record.SetCounted(true);
    return true;
  }
  // The lists lie in the stream as casters, receivers, third. The first one that fails stops the
  // chain, because the position of the next would be unknown.
  if (!SHADOW_OBJECT::ReadList(stream, m_casters) || !SHADOW_OBJECT::ReadList(stream, m_receivers) ||
      !SHADOW_OBJECT::ReadList(stream, m_third))
    return cut();
  // The fixed tail is 133 bytes, and one more from version 6 for the counted flag.
  if (StreamBytesLeft(stream) < LIGHT_SHADOW_TAIL_BYTES + (version >= 6 ? 1 : 0)) return cut();
  ReadComInstance(stream, m_shadowTexture);
  KeepReferenceOfClass(m_shadowTexture, KSERV::TEXTURE_NEW::CLASS_ID, "LIGHT shadow texture");
  m_dynamicShadow = ReadLightBool(stream);
  stream.GetInt(m_shadowMapParameter);
  m_frustum.Read(stream);
  stream.GetFloat(m_shadowAspect);
  stream.GetInt(m_shadowMode);
  m_record.SetCounted(version >= 6 ? ReadLightBool(stream) : true);
  return true;
}

// Field order and version tests must mirror ReadCommon exactly, since the stream carries no field
// names or sizes. Colours are written packed to bytes, so finer float steps are lost.
void LIGHT_ABC::WriteCommon(KCORE::IO_STREAM& stream, int32_t version) const {
  stream.PutULong(m_flags);
  stream.PutULong(GetShadowColour().value);
  if (version >= 4) stream.PutFloat(m_dynamicShadowIntensity);
  stream.PutFloat(m_intensity);
  stream.PutULong(GetColour().value);
  if (version >= 5) stream.PutUChar(m_switchedOn ? 1 : 0);
  stream.PutUChar(m_pseudoDynamic != nullptr ? 1 : 0);
  if (m_pseudoDynamic != nullptr) m_pseudoDynamic->Write(stream);
  if (version < 4) return;
  SHADOW_OBJECT::WriteList(stream, m_casters);
  SHADOW_OBJECT::WriteList(stream, m_receivers);
  SHADOW_OBJECT::WriteList(stream, m_third);
  WriteStoredReference(stream, m_shadowTexture);
  stream.PutUChar(m_dynamicShadow ? 1 : 0);
  stream.PutInt(m_shadowMapParameter);
  m_frustum.Write(stream);
  stream.PutFloat(m_shadowAspect);
  stream.PutInt(m_shadowMode);
  if (version >= 6) stream.PutUChar(m_record.IsCounted() ? 1 : 0);
}

// Rejects an unknown version before any byte is consumed. The baked colour is updated even after a
// failed read, because records read whole are kept and still need the light's colour; for a light
// that is off it does nothing.
bool LIGHT_ABC::ReadChunk(KCORE::IO_STREAM& stream, int32_t version) {
  if (version < 3 || version > 6) return false;
  const bool read = ReadCommon(stream, version) && ReadTail(stream);
  UpdatePseudoDynamicColour();
  return read;
}

// The version is not checked here, and ReadChunk accepts only 3 to 6. The tail follows the common
// part, in the order ReadChunk takes them.
void LIGHT_ABC::WriteChunk(KCORE::IO_STREAM& stream, int32_t version) const {
  WriteCommon(stream, version);
  WriteTail(stream);
}

}  // namespace VYN::M3D
