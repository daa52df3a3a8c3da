/*
 * Connects scripts and databank objects to a speech recognition engine. A SPEECH_ELEMENT refers to
 * SPEECH_DATA, looks up words and sections in it, and passes engine events on to its script class;
 * the SPEECH_ENGINE singleton holds the current element and forwards updates and commands to an
 * attached engine. Free functions unpack script arguments and call the matching methods. Without
 * an attached engine the singleton still accepts every call, but nothing is forwarded. Both
 * classes build their descriptors during static initialisation.
 */
#include "KernelServ/Sources/SpeechRecognition/SpeechEngine.h"

#include <strings.h>

#include <new>

#include "KernelCom/Sources/BaseType/BaseTypes.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/ModuleAbc.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/SpeechRecognition/SpeechData.h"

namespace VYN::KSERV {

namespace {


// In the element's script methods self is a reference to the object, not the object itself as in
// the construct and destruct functions. A null reference or an object of another class gives null,
// which callers must test.
SPEECH_ELEMENT* ElementOf(void* self) {
  auto* reference = static_cast<COM_INSTANCE*>(self);
  if (reference == nullptr || reference->IsNull()) return nullptr;
  return dynamic_cast<SPEECH_ELEMENT*>(reference->GetCommunicator(0));
}

int32_t ConstructSpeechElement(void* self, void*, void* arguments) {
  new (self) SPEECH_ELEMENT(SPEECH_ELEMENT::GetDescriptor(), static_cast<COM_HANDLE*>(arguments));
  return 0;
}

// Ends the object's life without freeing its memory. The cast passes through COMMUNICATOR, the
// type under which the pointer is handed around.
int32_t DestructSpeechElement(void* self, void*, void*) {
  static_cast<SPEECH_ELEMENT*>(static_cast<KCOM::COMMUNICATOR*>(self))->~SPEECH_ELEMENT();
  return 0;
}

// Methods 16 and 17: the notification points a script class overrides.
int32_t SpeechElementEvent(void*, void*, void*) { return 0; }

int32_t SpeechElementSetData(void* self, void*, void* arguments) {
  ARGUMENT_READER reader(arguments);
  // Speech data: any other object (the element itself) is refused, warned,
  // and the element keeps its data.
  bool refused = false;
  const COM_INSTANCE data = reader.ObjectOfClass(SPEECH_DATA::CLASS_ID, &refused);
  if (SPEECH_ELEMENT* element = ElementOf(self); element != nullptr && !refused) element->SetData(data);
  return 0;
}

// An element without data answers an empty text, whereas a number outside the list answers the
// "word #n" text of SPEECH_DATA::GetWord.
int32_t SpeechElementGetWord(void* self, void* result, void* arguments) {
  ARGUMENT_READER reader(arguments);
  const int32_t n = reader.Int();
  SPEECH_ELEMENT* element = ElementOf(self);
  SPEECH_DATA* data = element != nullptr ? element->GetData() : nullptr;
  StoreTextResult(result, VYN_STRING(data != nullptr ? data->GetWord(n) : ""));
  return 0;
}

// The id must be read before the name, as the reader walks the argument block in order. The
// found-or-not result is not returned to the script.
int32_t SpeechElementActivateSection(void* self, void*, void* arguments) {
  ARGUMENT_READER reader(arguments);
  const int32_t id = reader.Int();
  const VYN_STRING name = reader.Text();
  if (SPEECH_ELEMENT* element = ElementOf(self)) element->ActivateSection(id, name.GetBuffer());
  return 0;
}

// Both event slots get the same empty function, so an event sent to a class without an override
// does nothing. Only the word query declares a result type.
void InitSpeechElementClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(ConstructSpeechElement, DestructSpeechElement);
  AddScriptMethod(descriptor, SPEECH_ELEMENT::METHOD_EVENT1, SpeechElementEvent);
  AddScriptMethod(descriptor, SPEECH_ELEMENT::METHOD_EVENT2, SpeechElementEvent);
  AddScriptMethod(descriptor, SPEECH_ELEMENT::METHOD_SET_DATA, SpeechElementSetData);
  AddScriptMethod(descriptor, SPEECH_ELEMENT::METHOD_GET_WORD, SpeechElementGetWord, GetStringType());
  AddScriptMethod(descriptor, SPEECH_ELEMENT::METHOD_ACTIVATE_SECTION, SpeechElementActivateSection);
}

// A call without an object falls back to the singleton. That may be null too, so each caller tests
// the result.
SPEECH_ENGINE* SpeechEngineSelf(void* self) {
  return self != nullptr ? static_cast<SPEECH_ENGINE*>(self) : SPEECH_ENGINE::GetInstancePointer();
}

int32_t ConstructSpeechEngine(void* self, void*, void*) {
  new (self) SPEECH_ENGINE();
  return 0;
}

// Here the pointer is cast straight to SPEECH_ENGINE, matching the constructor's use of it and the
// cast in Instance. The destructor also takes the object off the module list.
int32_t DestructSpeechEngine(void* self, void*, void*) {
  static_cast<SPEECH_ENGINE*>(self)->~SPEECH_ENGINE();
  return 0;
}

int32_t SpeechEngineUpdate(void* self, void*, void*) {
  if (SPEECH_ENGINE* engine = SpeechEngineSelf(self)) engine->Update();
  return 0;
}

int32_t SpeechEngineSetElement(void* self, void*, void* arguments) {
  ARGUMENT_READER reader(arguments);
  // A speech element: any other object is refused, warned, and the engine
  // keeps its element.
  bool refused = false;
  const COM_INSTANCE element = reader.ObjectOfClass(SPEECH_ELEMENT::CLASS_ID, &refused);
  if (SPEECH_ENGINE* engine = SpeechEngineSelf(self); engine != nullptr && !refused) engine->SetElement(element);
  return 0;
}

// Both numbers are read even when there is no engine object, and in this order; their meaning is
// left to the attached engine.
int32_t SpeechEngineCommand(void* self, void*, void* arguments) {
  ARGUMENT_READER reader(arguments);
  const int32_t a = reader.Int();
  const int32_t b = reader.Int();
  if (SPEECH_ENGINE* engine = SpeechEngineSelf(self)) engine->Command(a, b);
  return 0;
}

// The update callback lets the descriptor drive Update; the two script methods cover the element
// and the commands.
void InitSpeechEngineClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(ConstructSpeechEngine, DestructSpeechEngine);
  descriptor->SetUpdateCallback(SpeechEngineUpdate);
  AddScriptMethod(descriptor, SPEECH_ENGINE::METHOD_SET_ELEMENT, SpeechEngineSetElement);
  AddScriptMethod(descriptor, SPEECH_ENGINE::METHOD_COMMAND, SpeechEngineCommand);
}

// Static initialisers, so that both classes are known by their descriptors before any code asks
// for an object of them.
KCOM::COMMUNICATOR_DESCRIPTOR* const s_speechElementRegistered = SPEECH_ELEMENT::GetDescriptor();
KCOM::SINGLETON_DESCRIPTOR* const s_speechEngineRegistered = SPEECH_ENGINE::GetDescriptor();

}  // namespace

// ---------------------------------------------------------------- SPEECH_ELEMENT

KCOM::COMMUNICATOR_DESCRIPTOR* SPEECH_ELEMENT::GetDescriptor() {
  // A function-local static: the first caller creates the descriptor, whichever source file that
  // call comes from, and it is never deleted.
  static auto* descriptor = new KCOM::COMMUNICATOR_DESCRIPTOR(VYN_STRING("SPEECH_ELEMENT"), CLASS_ID, nullptr,
                                                              static_cast<int32_t>(sizeof(SPEECH_ELEMENT)),
                                                              InitSpeechElementClass, VYN_STRING());
  return descriptor;
}

SPEECH_ELEMENT::SPEECH_ELEMENT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : COMMUNICATOR(descriptor, handle) {}

// Packs the arguments as the script call expects them: a at byte 0, b at 4, c at 8, 12 bytes in
// all. memcpy keeps the float's bits unchanged. The call goes through a reference to this object
// and not directly to SpeechElementEvent, so a script override is reached.
void SPEECH_ELEMENT::OnEngineEvent1(int32_t a, int32_t b, float c) {
  uint8_t arguments[12];
  std::memcpy(arguments, &a, 4);
  std::memcpy(arguments + 4, &b, 4);
  std::memcpy(arguments + 8, &c, 4);
  COM_INSTANCE self(static_cast<const KCOM::COMMUNICATOR*>(this));
  self.CallWithBlock(METHOD_EVENT1, arguments, sizeof arguments, nullptr);
}

// Two 32-bit integers already lie side by side, so the array itself serves as the 8-byte block.
void SPEECH_ELEMENT::OnEngineEvent2(int32_t a, int32_t b) {
  int32_t arguments[2] = {a, b};
  COM_INSTANCE self(static_cast<const KCOM::COMMUNICATOR*>(this));
  self.CallWithBlock(METHOD_EVENT2, arguments, sizeof arguments, nullptr);
}

// Turns the packed id kept in m_data into a usable reference; GetData depends on this for an
// element whose data was stored as an id.
void SPEECH_ELEMENT::InstanciateReferences(int32_t) { m_data.InstanciateFromPackedID(); }

void SPEECH_ELEMENT::ReleaseReferences() { m_data.Clear(); }

// Two vtable slots are declared: the element's own at 0 and another in the 4 bytes just before the
// data reference, one 32-bit pointer wide.
void SPEECH_ELEMENT::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<SPEECH_ELEMENT>;
  layout.AddField(FIELDS::VTable(0));
  layout.AddField(FIELDS::VTable(DATA_OFFSET - 4));
  layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<SPEECH_ELEMENT, &SPEECH_ELEMENT::m_data>(DATA_OFFSET));
}

namespace {
const KCORE::REGISTERED_IMAGE_LAYOUT s_speechElementImage(KCORE::IMAGE_FAMILY_CLASS, SPEECH_ELEMENT::CLASS_ID,
                                                          SPEECH_ELEMENT::IMAGE_SIZE, "SPEECH_ELEMENT",
                                                          &SPEECH_ELEMENT::BuildImageLayout);
}  // namespace

// Looks the object up anew on each call and checks its class, so a reference to anything but
// SPEECH_DATA counts as no data.
SPEECH_DATA* SPEECH_ELEMENT::GetData() const {
  if (m_data.IsNull()) return nullptr;
  return dynamic_cast<SPEECH_DATA*>(m_data.GetCommunicator(0));
}

// Null means either no data or an empty block.
const uint8_t* SPEECH_ELEMENT::GetDataBlock() {
  SPEECH_DATA* data = GetData();
  return data != nullptr ? data->GetDataBlock() : nullptr;
}

// Searches by position until GetSectionName returns null, ignoring case; with duplicate names the
// first wins. For the sections "Menu" and "Game", the name "game" activates index 1. A null name
// is treated as empty and matches only a section with an empty name.
bool SPEECH_ELEMENT::ActivateSection(int32_t id, const char* name) {
  SPEECH_DATA* data = GetData();
  for (int32_t i = 0; data != nullptr && data->GetSectionName(i) != nullptr; ++i) {
    if (strcasecmp(data->GetSectionName(i), name != nullptr ? name : "") != 0) continue;
    SPEECH_ENGINE* service = SPEECH_ENGINE::GetInstancePointer();
    // The engine gets the section's index, not its name, so its numbering must follow the order of
    // the word list. True is returned even when no engine is attached: it says that the name was
    // found.
    if (service != nullptr && service->GetEngine() != nullptr) service->GetEngine()->ActivateSection(id, i);
    return true;
  }
  // Scripts can name a section that does not exist: logged, nothing activated.
  LogWarning("SPEECH_ELEMENT %d: no section named \"%s\" in its word list",
             GetHandle() != nullptr ? GetHandle()->GetObjectId() : 0, name != nullptr ? name : "");
  return false;
}

// ---------------------------------------------------------------- SPEECH_ENGINE

KCOM::SINGLETON_DESCRIPTOR* SPEECH_ENGINE::GetDescriptor() {
  static auto* descriptor = new KCOM::SINGLETON_DESCRIPTOR(VYN_STRING("SPEECH_ENGINE"), CLASS_ID, nullptr,
                                                          static_cast<int32_t>(sizeof(SPEECH_ENGINE)),
                                                          InitSpeechEngineClass, VYN_STRING(), nullptr);
  return descriptor;
}

// The descriptor owns the singleton, so creation, lookup and deletion all go through it and no
// second pointer is kept here.
SPEECH_ENGINE* SPEECH_ENGINE::Instance() { return static_cast<SPEECH_ENGINE*>(GetDescriptor()->GetInstance()); }

SPEECH_ENGINE* SPEECH_ENGINE::GetInstancePointer() {
  return static_cast<SPEECH_ENGINE*>(GetDescriptor()->GetInstancePointer());
}

void SPEECH_ENGINE::DeleteInstance() { GetDescriptor()->DeleteInstance(); }

// Registration hands out this object's address, so it must be paired with the removal in the
// destructor.
SPEECH_ENGINE::SPEECH_ENGINE() { RegisterModule(MODULE_PRIORITY, GetDescriptor(), this); }

// Without this the module list would keep a pointer to a destroyed object.
SPEECH_ENGINE::~SPEECH_ENGINE() {
  UnregisterModule(this);
}

void SPEECH_ENGINE::Update() {
  if (m_engine != nullptr) m_engine->Update();
}

// The attached engine is switched before m_element is overwritten, so the old reference is still
// held during the switch. A null reference or an object of another class reaches the engine as
// null. The reference is stored even when no engine is attached.
void SPEECH_ENGINE::SetElement(const COM_INSTANCE& element) {
  if (m_engine != nullptr) {
    SPEECH_ELEMENT* target = element.IsNull() ? nullptr : dynamic_cast<SPEECH_ELEMENT*>(element.GetCommunicator(0));
    m_engine->SetElementIfChanged(target);
  }
  m_element = element;
}

// Dropped silently when no engine is attached; commands are not queued for later.
void SPEECH_ENGINE::Command(int32_t a, int32_t b) {
  if (m_engine != nullptr) m_engine->Command(a, b);
}

}  // namespace VYN::KSERV
