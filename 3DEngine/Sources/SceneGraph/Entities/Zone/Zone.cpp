/*
 * Keeps each zone's node lists, its ambient light and fog, and its particles. A listed node
 * carries a record of the zone and a bit for each list that holds it; list and record must change
 * together, which is the work of the listing methods here. EnterZone saves the current render
 * states and sets the zone's own, and LeaveZone puts the saved ones back, so the two calls belong
 * in pairs. The settings come from script methods, stream chunks or a databank image, and HandOver
 * moves them to a copy of the object. A scene graph is a zone with one more list, of zone nodes,
 * to which it passes on display and culling.
 */
#include "3DEngine/Sources/SceneGraph/Entities/Zone/Zone.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <utility>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCom/Sources/BaseType/BaseTypes.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"
#include "KernelCom/Sources/ComplexType/ComplexTypes.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Math/BoundingVolume.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Time/Time.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

void InitZoneClass(KCOM::CLASS_DESCRIPTOR* descriptor);
void InitSceneGraphClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_zoneDescriptor(VYN_STRING(""), ZONE::CLASS_ID, nullptr,
                                               static_cast<int32_t>(sizeof(ZONE)), &InitZoneClass, VYN_STRING(""),
                                               ENTITY_ABC::GetClassDescriptor());
// The zone descriptor is given as the parent, so a scene graph is known to the class system as a
// kind of zone.
KCOM::COMMUNICATOR_DESCRIPTOR s_sceneGraphDescriptor(VYN_STRING(""), SCENE_GRAPH::CLASS_ID, nullptr,
                                                     static_cast<int32_t>(sizeof(SCENE_GRAPH)), &InitSceneGraphClass,
                                                     VYN_STRING(""), &s_zoneDescriptor);

int32_t ConstructZone(void* self, void*, void* arguments) {
  // Built in storage the caller supplies; the matching destruct function runs the destructor and
  // frees no storage of the object itself.
  new (self) ZONE(&s_zoneDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}
int32_t DestructZone(void* self, void*, void*) {
  static_cast<ZONE*>(static_cast<KCOM::COMMUNICATOR*>(self))->~ZONE();
  return 0;
}
int32_t ConstructSceneGraph(void* self, void*, void* arguments) {
  new (self) SCENE_GRAPH(&s_sceneGraphDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}
int32_t DestructSceneGraph(void* self, void*, void*) {
  static_cast<SCENE_GRAPH*>(static_cast<KCOM::COMMUNICATOR*>(self))->~SCENE_GRAPH();
  return 0;
}

// Argument words of methods 16 to 31, in order.
constexpr int32_t ZONE_METHOD_WORDS[16] = {4, 1, 1, 1, 1, 4, 1, 0, 0, 0, 0, 4, 1, 0, 0, 1};

// The script side passes a reference, not the object. Null comes back when the reference leads to
// no object or to one that is not a zone, and the script method then does nothing.
ZONE* ZoneFromReference(void* self) {
  if (self == nullptr) return nullptr;
  return dynamic_cast<ZONE*>(static_cast<COM_INSTANCE*>(self)->GetCommunicator(0));
}

// Script method N: the argument block's words are copied out, never read in
// place, and only as many as the method takes.
template <int32_t N>
int32_t ZoneMethod(void* self, void* result, void* arguments) {
  ZONE* zone = ZoneFromReference(self);
  if (zone == nullptr) return 0;
  uint32_t raw[4] = {0, 0, 0, 0};
  // The count must agree with the arguments CallMethod reads for N: method 21 uses entry 5, which
  // is 4 words for A, R, G and B. Words not taken stay 0.
  KSERV::ARGUMENT_READER(arguments).Words(raw, ZONE_METHOD_WORDS[N - ZONE::FIRST_METHOD]);
  int32_t words[4];
  std::memcpy(words, raw, sizeof(words));
  int32_t answer = 0;
  zone->CallMethod(N, words, &answer);
  // A setter leaves the answer at 0, so a caller that passes a result gets four zero bytes from
  // it.
  if (result != nullptr) std::memcpy(result, &answer, 4);
  return 0;
}

// The fold over the comma operator registers the methods in rising order: N = 0 to 15 gives the
// numbers 16 to 31, each with its own instance of ZoneMethod.
template <int32_t... N>
void AddZoneMethods(KCOM::CLASS_DESCRIPTOR* descriptor, std::integer_sequence<int32_t, N...>) {
  (descriptor->AddMethod(ZONE::FIRST_METHOD + N, new METHOD_DESCRIPTOR(), &ZoneMethod<ZONE::FIRST_METHOD + N>),
   ...);
}

// Properties: a getter method and a setter method of the table.
template <int32_t GET, int32_t SET>
void AddZoneProperty(KCOM::CLASS_DESCRIPTOR* descriptor, const char* name, KCOM::CLASS_DESCRIPTOR* type) {
  KSERV::AddScriptProperty(descriptor, name, type, &ZoneMethod<GET>, &ZoneMethod<SET>);
}

void InitZoneClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructZone, &DestructZone);
  AddZoneMethods(descriptor, std::make_integer_sequence<int32_t, 16>());
  // The pair is getter then setter, and the numbers must follow the cases of CallMethod: 24
  // answers the fog colour and 22 sets it.
  AddZoneProperty<24, 22>(descriptor, "fogColor", GetColorType());
  AddZoneProperty<26, 17>(descriptor, "dynamicAmbientColor", GetColorType());
  AddZoneProperty<25, 28>(descriptor, "staticAmbientColor", GetColorType());
  AddZoneProperty<29, 19>(descriptor, "fogNear", GetFloatType());
  AddZoneProperty<30, 20>(descriptor, "fogFar", GetFloatType());
  // Both versions share one tag and differ in the reader, because version 2 has no static ambient
  // colour.
  descriptor->AddChunkReader("ZONE    ", 2, &ZONE::ReadChunkV2);
  descriptor->AddChunkReader("ZONE    ", 3, &ZONE::ReadChunkV3);
}

void InitSceneGraphClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructSceneGraph, &DestructSceneGraph);
}

const KCORE::REGISTERED_IMAGE_LAYOUT s_zoneImage(KCORE::IMAGE_FAMILY_CLASS, ZONE::CLASS_ID, ZONE::IMAGE_SIZE, "ZONE",
                                                 &ZONE::BuildImageLayout);
// The scene graph is registered with the zone's own layout function, so an image fills only the
// zone part; the zone nodes and the catalogs are not read from it.
const KCORE::REGISTERED_IMAGE_LAYOUT s_sceneGraphImage(KCORE::IMAGE_FAMILY_CLASS, SCENE_GRAPH::CLASS_ID,
                                                       SCENE_GRAPH::IMAGE_SIZE, "SCENE_GRAPH",
                                                       &ZONE::BuildImageLayout);

// Null until SetFactory is called. A zone made before that has no particles, which is why their
// uses here test for null; RestoreAfterLoad tries again to create them.
ZONE_PARTICLES* (*s_particleFactory)() = nullptr;

// Image offsets (the entity part takes the first 24 bytes).
constexpr uint32_t ZONE_DYNAMIC_OFFSET = 24;
// The colours are four floats of 4 bytes, so these offsets go up in steps of 16: 24, 40, 56, 72.
constexpr uint32_t ZONE_STATIC_OFFSET = 40;
constexpr uint32_t ZONE_SAVED_OFFSET = 56;
constexpr uint32_t ZONE_FOURTH_OFFSET = 72;
constexpr uint32_t ZONE_BOX_OFFSET = 96;
constexpr uint32_t ZONE_SPHERE_OFFSET = 176;
constexpr uint32_t ZONE_FOG_OFFSET = 208;
// The two fog flags are single bytes at 208 and 209; the floats after them begin at 212, the next
// multiple of four.
constexpr uint32_t ZONE_SAVED_FOG_OFFSET = 209;
constexpr uint32_t ZONE_FOG_NEAR_OFFSET = 212;
constexpr uint32_t ZONE_SAVED_NEAR_OFFSET = 216;
constexpr uint32_t ZONE_FOG_FAR_OFFSET = 220;
constexpr uint32_t ZONE_SAVED_FAR_OFFSET = 224;
constexpr uint32_t ZONE_FOG_COLOR_OFFSET = 228;
constexpr uint32_t ZONE_SAVED_COLOR_OFFSET = 232;

// NaN (from damaged data) clamps to 0 like any value below the range.
float ClampUnit(float v) { return !(v > 0.0f) ? 0.0f : (v > 1.0f ? 1.0f : v); }

// A colour stored as four floats A, R, G, B.
COLOR_FLOAT ReadArgbFloats(KCORE::IO_STREAM& stream) {
  // One statement for each channel fixes the order of the reads. As constructor arguments they
  // could be evaluated in any order and the channels would be mixed up.
  float a = 0.0f, r = 0.0f, g = 0.0f, b = 0.0f;
  stream.GetFloat(a);
  stream.GetFloat(r);
  stream.GetFloat(g);
  stream.GetFloat(b);
  return COLOR_FLOAT(a, r, g, b);
}

void WriteArgbFloats(KCORE::IO_STREAM& stream, const COLOR_FLOAT& c) {
  stream.PutFloat(c.a);
  stream.PutFloat(c.r);
  stream.PutFloat(c.g);
  stream.PutFloat(c.b);
}

// Each channel keeps its low byte only, so values out of range wrap and are not clamped: 256
// becomes 0 and -1 becomes 255.
uint32_t ArgbBytes(int32_t a, int32_t r, int32_t g, int32_t b) {
  return (static_cast<uint32_t>(a) & 0xFF) << 24 | (static_cast<uint32_t>(r) & 0xFF) << 16 |
         (static_cast<uint32_t>(g) & 0xFF) << 8 | (static_cast<uint32_t>(b) & 0xFF);
}

}  // namespace

// ---- particles ----

void ZONE_PARTICLES::SetFactory(ZONE_PARTICLES* (*factory)()) { s_particleFactory = factory; }
ZONE_PARTICLES* ZONE_PARTICLES::Create() { return s_particleFactory != nullptr ? s_particleFactory() : nullptr; }

// ---- zone ----

ZONE::ZONE(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle, int32_t kind)
    : ENTITY_ABC(descriptor, handle, kind), m_particles(ZONE_PARTICLES::Create()) {}

// The lists are dropped one by one, not just destroyed, so that no node keeps a record pointing at
// a zone that is gone.
ZONE::~ZONE() {
  delete m_particles;
  m_particles = nullptr;
  for (int32_t kind = 0; kind < CONTAINER_COUNT; ++kind) DropList(kind);
}

KCOM::COMMUNICATOR_DESCRIPTOR* ZONE::GetClassDescriptor() { return &s_zoneDescriptor; }

// Searches the list itself in linear time. The kind is used as an index without a check, so it
// must be one of the containers.
bool ZONE::Contains(CONTAINER_KIND kind, const NODE* node) const {
  const NODE_LIST& list = m_containers[kind];
  return std::find(list.begin(), list.end(), node) != list.end();
}

void ZONE::Add(CONTAINER_KIND kind, NODE* node) { ListNode(kind, node); }

void ZONE::Remove(CONTAINER_KIND kind, NODE* node) { UnlistNode(kind, node); }

// Turns a list number into the list, or null for a number this object does not have. The methods
// that change lists rely on that null to do nothing, and a scene graph extends the range by one.
ZONE::NODE_LIST* ZONE::ListOf(int32_t list) {
  return list >= 0 && list < CONTAINER_COUNT ? &m_containers[list] : nullptr;
}

// A node has at most one record for each zone, however many of its lists hold the node, so the
// first match is the only one. Answers -1 when there is none.
int32_t ZONE::ListingAt(const NODE& node, const ZONE* zone) {
  for (size_t i = 0; i < node.m_zoneListings.size(); ++i)
    if (node.m_zoneListings[i].zone == zone) return static_cast<int32_t>(i);
  return -1;
}

// Clears one list's bit and removes the record with the last bit. A node in lists 0 and 2 has the
// mask 5; leaving list 2 makes it 1 and the record stays, then leaving list 0 makes it 0 and the
// record goes.
void ZONE::ForgetListing(NODE& node, const ZONE* zone, int32_t list) {
  const int32_t at = ListingAt(node, zone);
  if (at < 0) return;
  NODE::ZONE_LISTING& listing = node.m_zoneListings[static_cast<size_t>(at)];
  listing.lists &= ~(1u << list);
  if (listing.lists == 0) node.m_zoneListings.erase(node.m_zoneListings.begin() + at);
}

// Puts the node at the end of the list and sets the bit in its record. A null node, an unknown
// list or a node already listed changes nothing.
void ZONE::ListNode(int32_t list, NODE* node) {
  NODE_LIST* nodes = ListOf(list);
  if (node == nullptr || nodes == nullptr) return;
  const uint32_t bit = 1u << list;
  const int32_t at = ListingAt(*node, this);
  // The node's record answers whether it is already listed, which saves a search through the list.
  // This holds only while records and lists agree.
  if (at >= 0 && (node->m_zoneListings[static_cast<size_t>(at)].lists & bit) != 0) return;
  // What may throw first: the list's room, then the record's.
  nodes->push_back(node);
  // Setting a bit in a record that exists cannot fail, so only the case of a new record needs
  // undoing.
  if (at >= 0) {
    node->m_zoneListings[static_cast<size_t>(at)].lists |= bit;
    return;
  }
  try {
    node->m_zoneListings.push_back(NODE::ZONE_LISTING{this, bit});
  } catch (...) {
    // Takes the node off the list again, so that a failure to grow the records leaves both sides
    // as they were.
    nodes->pop_back();
    throw;
  }
}

// ListNode refuses duplicates, so removing the first match removes the node altogether. The order
// of the other nodes is kept.
void ZONE::UnlistNode(int32_t list, NODE* node) {
  NODE_LIST* nodes = ListOf(list);
  if (node == nullptr || nodes == nullptr) return;
  auto it = std::find(nodes->begin(), nodes->end(), node);
  if (it != nodes->end()) nodes->erase(it);
  ForgetListing(*node, this, list);
}

// Takes the node out of all this zone's lists at once, searching only those its record names.
void ZONE::LeaveEveryList(NODE& node) {
  const int32_t at = ListingAt(node, this);
  if (at < 0) return;
  // The mask is copied out first because the next line destroys the record that holds it.
  const uint32_t lists = node.m_zoneListings[static_cast<size_t>(at)].lists;
  node.m_zoneListings.erase(node.m_zoneListings.begin() + at);
  // The loop includes the zone node list. For a plain zone ListOf answers null there and the step
  // is skipped.
  for (int32_t list = 0; list <= ZONE_NODE_LIST; ++list) {
    NODE_LIST* nodes = (lists & (1u << list)) != 0 ? ListOf(list) : nullptr;
    if (nodes == nullptr) continue;
    auto it = std::find(nodes->begin(), nodes->end(), &node);
    if (it != nodes->end()) nodes->erase(it);
  }
}

// The list is swapped out first, so it is already empty while the nodes forget it. The nodes
// themselves are not destroyed.
void ZONE::DropList(int32_t list) {
  NODE_LIST* nodes = ListOf(list);
  if (nodes == nullptr) return;
  NODE_LIST dropped;
  dropped.swap(*nodes);
  for (NODE* node : dropped) ForgetListing(*node, this, list);
}

bool ZONE::ContainsPosition(const VECTOR& p) const { return m_box.IsPointInside(p); }

// The comparison is exact, with no tolerance, and leaves out the ambient colours and the saved
// values.
bool ZONE::SameFogSettings(const ZONE& other) const {
  return m_fogEnabled == other.m_fogEnabled && m_fogNear == other.m_fogNear && m_fogFar == other.m_fogFar &&
         m_fogColor == other.m_fogColor;
}

void ZONE::OnReset() {
  if (m_particles != nullptr) m_particles->ClearEmitters();
}

void ZONE::Update() {
  if (m_particles == nullptr) return;
  m_particles->Update(KCORE::TIME::Instance()->GetMainClock().GetDeltaSeconds());
}

// Saves each render state before replacing it. There is one set of saved values for each zone, so
// entering the same zone twice without leaving it would overwrite them with the zone's own
// settings.
void ZONE::EnterZone(float fogOffset) {
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstance();
  ZONE_RENDER_STATES* states = display->GetRenderStates();
  if (states == nullptr) return;
  m_savedAmbient = states->GetAmbient();
  states->SetAmbient(m_dynamicAmbient);
  m_savedFogEnabled = states->GetFogEnable() ? 1 : 0;
  // Fog needs both the zone's setting and the current viewport's flag; either one off keeps it
  // off.
  states->SetFogEnable(m_fogEnabled != 0 && display->GetCurrentViewportFlag9());
  m_savedFogNear = states->GetFogStart();
  m_savedFogFar = states->GetFogEnd();
  m_savedFogColor = states->GetFogColor();
  // The same offset goes on both distances, so the depth of the fog band stays the same: 10 to 50
  // with an offset of 5 becomes 15 to 55.
  states->SetFogStart(m_fogNear + fogOffset);
  states->SetFogEnd(m_fogFar + fogOffset);
  states->SetFogColor(m_fogColor);
}

// Writes back what EnterZone saved, so it has to come after it. States changed by others in
// between are overwritten.
void ZONE::LeaveZone() {
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstance();
  ZONE_RENDER_STATES* states = display->GetRenderStates();
  if (states == nullptr) return;
  states->SetAmbient(m_savedAmbient);
  states->SetFogEnable(m_savedFogEnabled != 0);
  states->SetFogStart(m_savedFogNear);
  states->SetFogEnd(m_savedFogFar);
  states->SetFogColor(m_savedFogColor);
}

// Empties the lists through DropList, so that the nodes' records go with them, then makes sure the
// particles and their batch lists exist. With no factory set, the zone goes on without particles.
void ZONE::RestoreAfterLoad() {
  for (int32_t kind = 0; kind < CONTAINER_COUNT; ++kind) DropList(kind);
  if (m_particles == nullptr) m_particles = ZONE_PARTICLES::Create();
  if (m_particles != nullptr) m_particles->CreateBatchLists();
}

// Passes this object's contents to the first copy its handle knows, as long as the handle still
// points at this object. Without such a copy the particles are released and the container lists
// dropped.
void ZONE::HandOver() {
  COM_HANDLE* handle = GetHandle();
  ZONE* copy = nullptr;
  if (handle != nullptr && handle->GetInstance() == this) copy = dynamic_cast<ZONE*>(handle->GetFirstCopy());
  if (copy != nullptr && copy != this) {
    // The copy takes the light, portal and emitter lists, and a scene
    // graph's list of zone nodes; the others are dropped here (this object
    // goes).
    constexpr int32_t handed[] = {LIGHTS, SECOND_LIGHTS, PORTALS, EMITTERS, ZONE_NODE_LIST};
    NODE_LIST taken[std::size(handed)];
    // The lists are swapped into local ones before the drop below, which would otherwise empty
    // them. A list this object does not have stays empty here.
    for (size_t i = 0; i < std::size(handed); ++i)
      if (NODE_LIST* nodes = ListOf(handed[i])) taken[i].swap(*nodes);
    // The lists to hand over are empty by now, so this clears only the bits of the others. The
    // nodes taken still have records that name this zone.
    for (int32_t kind = 0; kind < CONTAINER_COUNT; ++kind) DropList(kind);
    // Removes the whole record, whatever bits are left. A node in two of the taken lists has none
    // left the second time, which the test for -1 allows for.
    for (NODE_LIST& nodes : taken)
      for (NODE* node : nodes)
        if (const int32_t at = ListingAt(*node, this); at >= 0)
          node->m_zoneListings.erase(node->m_zoneListings.begin() + at);
    for (size_t i = 0; i < std::size(handed); ++i) {
      // The copy's own entries are dropped first, so the handed list replaces its list and is not
      // added to it. ListNode then writes records that name the copy.
      copy->DropList(handed[i]);
      for (NODE* node : taken[i]) copy->ListNode(handed[i], node);
    }
    copy->m_dynamicAmbient = m_dynamicAmbient;
    copy->m_staticAmbient = m_staticAmbient;
    copy->m_savedAmbient = m_savedAmbient;
    copy->m_fourthColor = m_fourthColor;
    copy->m_box = m_box;
    copy->m_sphere = m_sphere;
    copy->m_fogEnabled = m_fogEnabled;
    copy->m_savedFogEnabled = m_savedFogEnabled;
    copy->m_fogNear = m_fogNear;
    copy->m_savedFogNear = m_savedFogNear;
    copy->m_fogFar = m_fogFar;
    copy->m_savedFogFar = m_savedFogFar;
    copy->m_fogColor = m_fogColor;
    copy->m_savedFogColor = m_savedFogColor;
    // Lets a derived class pass on what this method does not know about; a scene graph moves its
    // catalogs.
    HandOverRest(*copy);
    return;
  }
  if (m_particles != nullptr) m_particles->ReleaseAll();
  for (int32_t kind = 0; kind < CONTAINER_COUNT; ++kind) DropList(kind);
}

// ---- script interface ----

uint32_t ZONE::PackColor(const COLOR_FLOAT& c) {
  auto channel = [](float v) { return static_cast<uint32_t>(ClampUnit(v) * 255.0f); };
  return channel(c.a) << 24 | channel(c.r) << 16 | channel(c.g) << 8 | channel(c.b);
}

// Divides by 255, not 256, so that a full byte gives exactly 1.0.
COLOR_FLOAT ZONE::UnpackColor(uint32_t colour) {
  return COLOR_FLOAT(static_cast<float>(colour >> 24 & 0xFF) / 255.0f, static_cast<float>(colour >> 16 & 0xFF) / 255.0f,
                     static_cast<float>(colour >> 8 & 0xFF) / 255.0f, static_cast<float>(colour & 0xFF) / 255.0f);
}

void ZONE::SetDynamicAmbientARGB(int32_t a, int32_t r, int32_t g, int32_t b) {
  // Goes through the packed form, so the channels wrap to a byte exactly as they do for the fog
  // colour.
  m_dynamicAmbient = UnpackColor(ArgbBytes(a, r, g, b));
}
void ZONE::SetDynamicAmbientColor(uint32_t colour) { m_dynamicAmbient = UnpackColor(colour); }
void ZONE::SetFogColorARGB(int32_t a, int32_t r, int32_t g, int32_t b) { m_fogColor = ArgbBytes(a, r, g, b); }
void ZONE::ClearParticles() {
  if (m_particles != nullptr) m_particles->ClearAll();
}
uint32_t ZONE::GetStaticAmbientColor() const { return PackColor(m_staticAmbient); }
uint32_t ZONE::GetDynamicAmbientColor() const { return PackColor(m_dynamicAmbient); }
void ZONE::SetStaticAmbientARGB(int32_t a, int32_t r, int32_t g, int32_t b) {
  m_staticAmbient = UnpackColor(ArgbBytes(a, r, g, b));
}
void ZONE::SetStaticAmbientColor(uint32_t colour) { m_staticAmbient = UnpackColor(colour); }

// The arguments must hold as many words as the method uses; nothing is checked here. A null result
// is allowed. An unknown number answers false and leaves the result untouched.
bool ZONE::CallMethod(int32_t n, const int32_t* args, int32_t* result) {
  auto asFloat = [](int32_t word) {
    float f;
    // A float travels as the bits of an integer word, so the bits are copied; a cast would convert
    // the number instead.
    std::memcpy(&f, &word, 4);
    return f;
  };
  auto putFloat = [result](float f) {
    if (result != nullptr) std::memcpy(result, &f, 4);
  };
  auto put = [result](uint32_t v) {
    if (result != nullptr) *result = static_cast<int32_t>(v);
  };
  switch (n) {
    case 16: SetDynamicAmbientARGB(args[0], args[1], args[2], args[3]); return true;
    case 17: SetDynamicAmbientColor(static_cast<uint32_t>(args[0])); return true;
    // Only the low byte counts as the flag, so a word of 0x100 switches the fog off.
    case 18: SetFogEnabled((args[0] & 0xFF) != 0); return true;
    case 19: SetFogNear(asFloat(args[0])); return true;
    case 20: SetFogFar(asFloat(args[0])); return true;
    case 21: SetFogColorARGB(args[0], args[1], args[2], args[3]); return true;
    case 22: SetFogColor(static_cast<uint32_t>(args[0])); return true;
    case 23: ClearParticles(); return true;
    case 24: put(GetFogColor()); return true;
    case 25: put(GetStaticAmbientColor()); return true;
    case 26: put(GetDynamicAmbientColor()); return true;
    case 27: SetStaticAmbientARGB(args[0], args[1], args[2], args[3]); return true;
    case 28: SetStaticAmbientColor(static_cast<uint32_t>(args[0])); return true;
    case 29: putFloat(GetFogNear()); return true;
    case 30: putFloat(GetFogFar()); return true;
    case 31: SetDynamicAmbientColor(static_cast<uint32_t>(args[0])); return true;
    default: return false;
  }
}

// ---- loading ----

bool ZONE::ReadBody(KCORE::IO_STREAM& stream, int32_t version) {
  // Colours (16 each), box (24), sphere (16), fog byte, near, far, two
  // ignored words, fog colour (16).
  const int32_t need = (version >= 3 ? 32 : 16) + 24 + 16 + 1 + 4 + 4 + 8 + 16;
  // The whole size is tested before the first read: 105 bytes for version 3 and 89 for version 2.
  // A chunk cut short therefore changes nothing.
  if (stream.GetSize() - stream.GetPos() < need) return false;
  const COLOR_FLOAT dynamic = ReadArgbFloats(stream);
  // Version 2 has no such colour, so the zone keeps the one it has.
  const COLOR_FLOAT staticAmbient = version >= 3 ? ReadArgbFloats(stream) : m_staticAmbient;
  KCORE::AABB box;
  box.Read(stream);
  KCORE::SPHERE sphere;
  sphere.Read(stream);
  uint8_t fog = 0;
  stream.GetUChar(fog);
  float fogNear = 0.0f, fogFar = 0.0f;
  stream.GetFloat(fogNear);
  stream.GetFloat(fogFar);
  int32_t ignored = 0;
  stream.GetInt(ignored);
  stream.GetInt(ignored);
  const COLOR_FLOAT fogColor = ReadArgbFloats(stream);
  // The zone is changed only from here on, once all the values have been read into locals.
  m_dynamicAmbient = dynamic;
  m_staticAmbient = staticAmbient;
  m_box = box;
  m_sphere = sphere;
  // Only the value 1 switches fog on; a byte of 2 or 255 loads as off.
  m_fogEnabled = fog == 1 ? 1 : 0;
  m_fogNear = fogNear;
  m_fogFar = fogFar;
  // The file holds four floats but the zone keeps a packed colour, so the precision drops to 8
  // bits for each channel.
  m_fogColor = PackColor(fogColor);
  // Version 2 ambient light is halved on loading, alpha included: a stored 0.8 becomes 0.4.
  // Version 3 values are taken as they are.
  if (version == 2) {
    m_dynamicAmbient.a *= 0.5f;
    m_dynamicAmbient.r *= 0.5f;
    m_dynamicAmbient.g *= 0.5f;
    m_dynamicAmbient.b *= 0.5f;
  }
  return true;
}

// The instance must arrive as a pointer to its COMMUNICATOR base, which the cast relies on. An
// object that is not a zone is passed over, and a short chunk is only logged.
void ZONE::ReadChunkV2(KCORE::IO_STREAM* stream, void* instance) {
  auto* zone = dynamic_cast<ZONE*>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (stream == nullptr || zone == nullptr) return;
  if (!zone->ReadBody(*stream, 2))
    LogWarning("ZONE %d : \"ZONE    \" chunk cut short", zone->GetHandle() ? zone->GetHandle()->GetObjectId() : -1);
}

void ZONE::ReadChunkV3(KCORE::IO_STREAM* stream, void* instance) {
  auto* zone = dynamic_cast<ZONE*>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (stream == nullptr || zone == nullptr) return;
  if (!zone->ReadBody(*stream, 3))
    LogWarning("ZONE %d : \"ZONE    \" chunk cut short", zone->GetHandle() ? zone->GetHandle()->GetObjectId() : -1);
}

// Writes the same 105 bytes, in the same order, that ReadBody takes for version 3; a change to one
// needs the same change in the other.
void ZONE::WriteChunkV3(KCORE::IO_STREAM& stream) const {
  WriteArgbFloats(stream, m_dynamicAmbient);
  WriteArgbFloats(stream, m_staticAmbient);
  const VECTOR& lo = m_box.GetMinimum();
  const VECTOR& hi = m_box.GetMaximum();
  // The bounds go out axis by axis, minimum then maximum: a box from (0,0,0) to (4,5,6) is written
  // as 0, 4, 0, 5, 0, 6.
  for (float v : {lo.x, hi.x, lo.y, hi.y, lo.z, hi.z}) stream.PutFloat(v);
  const VECTOR& centre = m_sphere.GetCenter();
  for (float v : {centre.x, centre.y, centre.z, m_sphere.GetRadius()}) stream.PutFloat(v);
  stream.PutUChar(m_fogEnabled);
  stream.PutFloat(m_fogNear);
  stream.PutFloat(m_fogFar);
  // Two zero words fill the places that ReadBody reads and ignores.
  stream.PutInt(0);
  stream.PutInt(0);
  WriteArgbFloats(stream, UnpackColor(m_fogColor));
}

// Ties the members to their places in the image, for zones and scene graphs alike. The node lists
// and the particles have no field here; RestoreAfterLoad sets those up.
void ZONE::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<ZONE>;
  using VOLUMES = KCORE::BV_MEMBER_IMAGE_FIELD<ZONE>;
  layout.AddField(FIELDS::VTable(0));
  layout.AddField(FIELDS::Value<&ZONE::m_dynamicAmbient>(ZONE_DYNAMIC_OFFSET));
  layout.AddField(FIELDS::Value<&ZONE::m_staticAmbient>(ZONE_STATIC_OFFSET));
  layout.AddField(FIELDS::Value<&ZONE::m_savedAmbient>(ZONE_SAVED_OFFSET));
  layout.AddField(FIELDS::Value<&ZONE::m_fourthColor>(ZONE_FOURTH_OFFSET));
  // The box takes 80 bytes from 96 and so ends at 176, where the sphere begins; the sphere's 32
  // bytes end at 208, at the fog flag.
  layout.AddField(VOLUMES::Volume<&ZONE::m_box>(ZONE_BOX_OFFSET, 80));
  layout.AddField(VOLUMES::Volume<&ZONE::m_sphere>(ZONE_SPHERE_OFFSET, 32));
  layout.AddField(FIELDS::Value<&ZONE::m_fogEnabled>(ZONE_FOG_OFFSET));
  layout.AddField(FIELDS::Value<&ZONE::m_savedFogEnabled>(ZONE_SAVED_FOG_OFFSET));
  layout.AddField(FIELDS::Value<&ZONE::m_fogNear>(ZONE_FOG_NEAR_OFFSET));
  layout.AddField(FIELDS::Value<&ZONE::m_savedFogNear>(ZONE_SAVED_NEAR_OFFSET));
  layout.AddField(FIELDS::Value<&ZONE::m_fogFar>(ZONE_FOG_FAR_OFFSET));
  layout.AddField(FIELDS::Value<&ZONE::m_savedFogFar>(ZONE_SAVED_FAR_OFFSET));
  layout.AddField(FIELDS::Value<&ZONE::m_fogColor>(ZONE_FOG_COLOR_OFFSET));
  layout.AddField(FIELDS::Value<&ZONE::m_savedFogColor>(ZONE_SAVED_COLOR_OFFSET));
}

// ---- scene graph ----

SCENE_GRAPH::SCENE_GRAPH(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : ZONE(descriptor, handle, KIND_SCENE_GRAPH) {}

SCENE_GRAPH::~SCENE_GRAPH() {
  // Has to happen here: once the zone's destructor runs, ListOf is the zone's own and no longer
  // knows this list, and the nodes would keep records of a destroyed graph.
  DropList(ZONE_NODE_LIST);
  m_catalogs.clear();
}

// Adds the zone node list to those of a plain zone, so the shared listing code keeps its records
// too.
ZONE::NODE_LIST* SCENE_GRAPH::ListOf(int32_t list) {
  return list == ZONE_NODE_LIST ? &m_zones : ZONE::ListOf(list);
}

KCOM::COMMUNICATOR_DESCRIPTOR* SCENE_GRAPH::GetClassDescriptor() { return &s_sceneGraphDescriptor; }

// The catalogs go behind those the copy already has, in their present order. A copy that is not a
// scene graph takes none, and they stay here.
void SCENE_GRAPH::HandOverRest(ZONE& copy) {
  auto* graph = KCOM::OfClass<SCENE_GRAPH>(&copy);
  if (graph == nullptr) return;
  graph->m_catalogs.insert(graph->m_catalogs.end(), m_catalogs.begin(), m_catalogs.end());
  m_catalogs.clear();
}

namespace {
// The zone entity of each registered zone node, in registration order.
template <typename PASS>
void ForEachRegisteredZone(const std::vector<NODE*>& zones, PASS pass) {
  // Walks a copy, so a pass may add or remove zone nodes without upsetting the loop. A node added
  // meanwhile waits for the next walk.
  const std::vector<NODE*> nodes = zones;
  for (NODE* node : nodes) {
    // A node without an entity, or with one that is not a zone, is skipped.
    ZONE* zone = node != nullptr ? dynamic_cast<ZONE*>(node->GetEntity()) : nullptr;
    if (zone != nullptr) pass(*zone);
  }
}
}  // namespace

void SCENE_GRAPH::DisplayParticles(void* context) {
  // The graph is a zone itself, so its own part comes first and the registered zones follow.
  ZONE::DisplayParticles(context);
  ForEachRegisteredZone(m_zones, [context](ZONE& zone) { zone.DisplayParticles(context); });
}

void SCENE_GRAPH::CullNodes(void* context) {
  ZONE::CullNodes(context);
  ForEachRegisteredZone(m_zones, [context](ZONE& zone) { zone.CullNodes(context); });
}

void SCENE_GRAPH::DisplayNodes(void* context) {
  ZONE::DisplayNodes(context);
  ForEachRegisteredZone(m_zones, [context](ZONE& zone) { zone.DisplayNodes(context); });
}

void SCENE_GRAPH::AddZoneNode(NODE* node) { ListNode(ZONE_NODE_LIST, node); }

void SCENE_GRAPH::RemoveZoneNode(NODE* node) { UnlistNode(ZONE_NODE_LIST, node); }

void SCENE_GRAPH::AddBlocCatalog(const COM_INSTANCE& catalog) {
  if (catalog.IsNull()) return;
  // New catalogs go in at the front, so the latest added is updated first: adding A and then B
  // gives B, A. Adding the same one twice lists it twice.
  m_catalogs.insert(m_catalogs.begin(), catalog);
}

void SCENE_GRAPH::UpdateBlocCatalogs() {
  if (m_catalogs.empty()) return;
  // An update may change the catalog list, so the loop runs over a copy of the references.
  const std::vector<COM_INSTANCE> catalogs = m_catalogs;
  for (const COM_INSTANCE& catalog : catalogs) {
    // A reference that leads to no object, or to one without the update interface, is passed over
    // and stays in the list.
    auto* update = dynamic_cast<BLOC_CATALOG_UPDATE*>(catalog.GetCommunicatorConst());
    if (update != nullptr) update->UpdateCatalog();
  }
}

}  // namespace VYN::M3D
