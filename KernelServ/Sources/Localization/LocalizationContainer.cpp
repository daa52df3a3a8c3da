/*
 * Keeps translated texts and objects in one table per language, gives scripts access to them by
 * language code and key, and fills them from "LOCALIZ" chunks. Script calls arrive as packed
 * argument blocks, are unpacked by the static handlers and passed to the container, which picks
 * the table with FindTable. Chunk readers go through LOCALIZ_READER, which checks lengths against
 * the bytes left before reading. The container owns its tables and deletes them when it is
 * destroyed. The class descriptor is created, and its methods and chunk readers set up, through
 * GetDescriptor, which a static initialiser calls at start-up.
 */
#include "KernelServ/Sources/Localization/LocalizationContainer.h"

#include <algorithm>
#include <new>
#include <vector>

#include "KernelCom/Sources/BaseType/BaseTypes.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelCore/Sources/Tools/VynStringUnicode.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/Localization/LanguageCodes.h"
#include "KernelServ/Sources/Localization/LocalizationOverrides.h"
#include "KernelServ/Sources/Localization/LocalizationTable.h"
#include "KernelServ/Sources/Sound/SoundData.h"

namespace VYN::KSERV {

namespace {

VIRTUAL_OBJECT::CLASS_TOKEN s_localizationToken = nullptr;

// The container behind a method's self (the address of a reference).
LOCALIZATION_CONTAINER* TargetContainer(void* self) {
  // A method receives the address of a reference, not of the object, so a null address and a
  // reference to nothing are both checked. The cast to the container is unchecked: the reference
  // must hold an object of this class.
  auto* reference = static_cast<COM_INSTANCE*>(self);
  if (reference == nullptr || reference->IsNull()) return nullptr;
  return static_cast<LOCALIZATION_CONTAINER*>(reference->GetCommunicator(0));
}


int32_t ConstructContainer(void* self, void*, void* arguments) {
  // Builds the object in memory the caller supplies, which must hold the size given to the
  // descriptor. The argument pointer is the new object's handle here, not an argument block.
  new (self) LOCALIZATION_CONTAINER(LOCALIZATION_CONTAINER::GetDescriptor(), static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructContainer(void* self, void*, void*) {
  // Runs the destructor alone; the memory remains the caller's to release.
  static_cast<LOCALIZATION_CONTAINER*>(self)->~LOCALIZATION_CONTAINER();
  return 0;
}

int32_t AddAllLanguagesMethod(void* self, void*, void*) {
  if (LOCALIZATION_CONTAINER* container = TargetContainer(self)) container->AddAllLanguages();
  return 0;
}

int32_t AddTextToAllMethod(void* self, void*, void* arguments) {
  ARGUMENT_READER reader(arguments);
  const VYN_STRING key = reader.Text();
  if (LOCALIZATION_CONTAINER* container = TargetContainer(self)) container->AddTextToAllLanguages(key);
  return 0;
}

int32_t GetTextMethod(void* self, void* result, void* arguments) {
  ARGUMENT_READER reader(arguments);
  const VYN_STRING code = reader.Text();
  const VYN_STRING key = reader.Text();
  VYN_STRING text;
  // An empty language code skips the lookup. Whatever happens, a text is stored in the result, so
  // a script that finds nothing receives an empty one.
  LOCALIZATION_CONTAINER* container = code.IsEmpty() ? nullptr : TargetContainer(self);
  if (container != nullptr) {
    VYN_STRING_UNICODE wide;
    container->GetText(code, key, wide);
    text = wide.ToString();
  }
  StoreTextResult(result, text);
  return 0;
}

int32_t SetTextMethod(void* self, void*, void* arguments) {
  // The reader moves on with each value, so the reads must follow the script's argument order. A
  // text takes 12 bytes in the block, which puts the code at byte 0, the key at 12 and the text at
  // 24.
  ARGUMENT_READER reader(arguments);
  const VYN_STRING code = reader.Text();
  const VYN_STRING key = reader.Text();
  const VYN_STRING text = reader.Text();
  VYN_STRING_UNICODE wide;
  wide.AssignString(text);
  if (LOCALIZATION_CONTAINER* container = TargetContainer(self)) container->SetText(code, key, wide);
  return 0;
}

int32_t AddObjectToAllMethod(void* self, void*, void* arguments) {
  ARGUMENT_READER reader(arguments);
  const VYN_STRING key = reader.Text();
  if (LOCALIZATION_CONTAINER* container = TargetContainer(self)) container->AddObjectToAllLanguages(key);
  return 0;
}

int32_t GetObjectMethod(void* self, void* result, void* arguments) {
  ARGUMENT_READER reader(arguments);
  const VYN_STRING code = reader.Text();
  const VYN_STRING key = reader.Text();
  // Starts as a null reference, which is what the script receives when there is no container.
  COM_INSTANCE object;
  if (LOCALIZATION_CONTAINER* container = TargetContainer(self)) container->GetObject(code, key, object);
  KSERV::StoreReferenceResult(result, object);
  return 0;
}

int32_t SetObjectMethod(void* self, void*, void* arguments) {
  ARGUMENT_READER reader(arguments);
  const VYN_STRING code = reader.Text();
  const VYN_STRING key = reader.Text();
  const COM_INSTANCE object = reader.Object();
  if (LOCALIZATION_CONTAINER* container = TargetContainer(self)) container->SetObject(code, key, object);
  return 0;
}

void InitLocalizationContainerClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  auto* container = static_cast<KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR*>(descriptor);
  container->SetFirstFlag(0);
  container->SetSecondFlag(1);
  descriptor->SetConstructDestruct(ConstructContainer, DestructContainer);
  descriptor->SetRestoreVTable(&LOCALIZATION_CONTAINER::RestoreVTable);
  // The texture class is not part of this program yet: its methods declare
  // the communicator class.
  KCOM::CLASS_DESCRIPTOR* textureClass = KCOM::COMMUNICATOR::GetClassDescriptor();
  KCOM::CLASS_DESCRIPTOR* soundClass = SOUND_DATA::GetClassDescriptor();
  using C = LOCALIZATION_CONTAINER;
  // The texture and sound methods share their handlers, so both kinds live in the same object
  // entries of a language and are found by key alone. Only the result class declared for the two
  // get methods differs.
  AddScriptMethod(descriptor, C::METHOD_ADD_ALL_LANGUAGES, AddAllLanguagesMethod);
  AddScriptMethod(descriptor, C::METHOD_ADD_TEXT_TO_ALL, AddTextToAllMethod);
  AddScriptMethod(descriptor, C::METHOD_GET_TEXT, GetTextMethod, GetStringType());
  AddScriptMethod(descriptor, C::METHOD_SET_TEXT, SetTextMethod);
  AddScriptMethod(descriptor, C::METHOD_ADD_TEXTURE_TO_ALL, AddObjectToAllMethod);
  AddScriptMethod(descriptor, C::METHOD_GET_TEXTURE, GetObjectMethod, textureClass);
  AddScriptMethod(descriptor, C::METHOD_SET_TEXTURE, SetObjectMethod);
  AddScriptMethod(descriptor, C::METHOD_ADD_SOUND_TO_ALL, AddObjectToAllMethod);
  AddScriptMethod(descriptor, C::METHOD_GET_SOUND, GetObjectMethod, soundClass);
  AddScriptMethod(descriptor, C::METHOD_SET_SOUND, SetObjectMethod);
  // The two versions differ in the meaning of one flag byte of an object entry, so each has its
  // own reader function that passes its number on.
  descriptor->AddChunkReader("LOCALIZ", 1, &LOCALIZATION_CONTAINER::ReadChunkV1);
  descriptor->AddChunkReader("LOCALIZ", 2, &LOCALIZATION_CONTAINER::ReadChunkV2);
}

// Calling GetDescriptor during static initialisation registers the class before anything asks for
// it by name or number.
KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* const s_localizationRegistered = LOCALIZATION_CONTAINER::GetDescriptor();

// ---- "LOCALIZ" reading, bounded by the bytes the stream still holds ----

class LOCALIZ_READER {
 public:
  LOCALIZ_READER(KCORE::IO_STREAM& stream) : m_stream(stream) {}

  int32_t Left() { return m_stream.GetSize() - m_stream.GetPos(); }
  bool Int(int32_t& value) {
    if (Left() < 4) return Fail("truncated");
    m_stream.GetInt(value);
    return true;
  }
  bool Flag(bool& value) {
    if (Left() < 1) return Fail("truncated");
    uint8_t byte = 0;
    m_stream.GetUChar(byte);
    // Only the value 1 counts as true; 0 and 2 to 255 read as false.
    value = byte == 1;
    return true;
  }
  // A count of records of at least minimum bytes each.
  bool Count(int32_t& count, int32_t minimum) {
    if (!Int(count)) return false;
    // Rejects an absurd count before any loop starts. With a minimum of 8 bytes, a count of 10
    // needs 80 bytes left; the 64-bit product keeps a huge count from wrapping to a small one.
    if (count < 0 || static_cast<int64_t>(count) * minimum > Left()) return Fail("count beyond the data");
    return true;
  }
  // A length-prefixed 8-bit text, ending at its first zero byte.
  bool Key(VYN_STRING& out) {
    int32_t n = 0;
    if (!Int(n)) return false;
    if (n < 0 || n > LOCALIZATION_CONTAINER::MAX_KEY_BYTES || n > Left()) return Fail("key length");
    // One byte longer than the longest key and filled with zeros, so the text is terminated even
    // when n is the maximum.
    char bytes[LOCALIZATION_CONTAINER::MAX_KEY_BYTES + 1] = {};
    m_stream.GetBytes(bytes, n);
    out = VYN_STRING(bytes);
    return true;
  }
  // A length-prefixed UTF-16 text: an odd last byte dropped, ending at its
  // first U+0000.
  bool Text(VYN_STRING_UNICODE& out) {
    int32_t m = 0;
    if (!Int(m)) return false;
    if (m < 0 || m > LOCALIZATION_CONTAINER::MAX_TEXT_BYTES || m > Left()) return Fail("text length");
    uint8_t bytes[LOCALIZATION_CONTAINER::MAX_TEXT_BYTES + 1];
    m_stream.GetBytes(bytes, m);
    // A length of 7 gives 3 units: all 7 bytes are taken from the stream, keeping it in step, and
    // the last is dropped.
    const int32_t units = m / 2;
    // The extra zero unit terminates the text; the units are then assembled low byte first.
    std::vector<char16_t> text(static_cast<size_t>(units) + 1, 0);
    for (int32_t i = 0; i < units; ++i)
      text[static_cast<size_t>(i)] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    out = text.data();
    return true;
  }
  bool Skip(int32_t n) {
    if (n < 0 || n > Left()) return Fail("object size");
    m_stream.SeekForward(n);
    return true;
  }
  bool Bytes(std::vector<uint8_t>& out, int32_t n) {
    // The size is checked before the vector grows, so a damaged length cannot ask for more memory
    // than the stream has bytes.
    if (n < 0 || n > Left()) return Fail("object size");
    out.resize(static_cast<size_t>(n));
    if (n > 0) m_stream.GetBytes(out.data(), n);
    return true;
  }
  // Answers false so that a check can log and fail in one statement. The false travels up through
  // the readers and ends the whole chunk.
  bool Fail(const char* what) {
    LogWarning("LOCALIZ chunk: %s at byte %d, the rest of the chunk is ignored", what, m_stream.GetPos());
    return false;
  }

 private:
  KCORE::IO_STREAM& m_stream;
};

// Minimum bytes of one record: a language (code length, text and object
// counts), a text (two lengths), an object (key length and a flag).
constexpr int32_t kMinLanguageBytes = 12;
constexpr int32_t kMinTextBytes = 8;
constexpr int32_t kMinObjectBytes = 5;

// Reads one keyed object, stored empty, as a class and object number, or embedded as data. A null
// table means an unknown language: the same bytes are consumed but nothing is kept. False means
// the stream can no longer be followed, while an object that cannot be built still answers true.
bool ReadObjectEntry(LOCALIZ_READER& reader, LOCALIZATION_TABLE* table, int32_t version) {
  VYN_STRING key;
  bool present = false;
  if (!reader.Key(key) || !reader.Flag(present)) return false;
  if (!present) {
    // The key is kept with zero numbers, so the entry exists although it has no object.
    if (table != nullptr) table->AddObjectById(key, 0, 0);
    return true;
  }
  bool second = false;
  if (!reader.Flag(second)) return false;
  // The flag is inverted between versions: a 1 means embedded data in version 1 and an object
  // number in version 2.
  const bool embedded = version == 1 ? second : !second;
  int32_t classId = 0;
  if (!reader.Int(classId)) return false;
  if (!embedded) {
    int32_t objectId = 0;
    if (!reader.Int(objectId)) return false;
    if (table != nullptr) table->AddObjectById(key, classId, objectId);
    return true;
  }
  int32_t size = 0;
  if (!reader.Int(size)) return false;
  if (table == nullptr) return reader.Skip(size);
  std::vector<uint8_t> data;
  // The data is taken from the stream before the class is looked up, so an unknown class leaves
  // the stream at the next entry and reading can go on.
  if (!reader.Bytes(data, size)) return false;
  KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = KCOM::FindCommunicatorDescriptor(classId);
  COM_HANDLE* handle = descriptor != nullptr ? descriptor->CreateInstance(nullptr) : nullptr;
  if (handle == nullptr) {
    LogWarning("LOCALIZ chunk: key %s names class %d, which has no objects; the entry is empty", key.GetBuffer(),
               classId);
    table->AddObjectById(key, 0, 0);
    return true;
  }
  COM_INSTANCE object(handle);
  // The object reads from its own copy of the data, so a failure inside it does not move the
  // chunk's stream. It is still added, with whatever it managed to read.
  if (!handle->ReadChunksReportMissing(data.data(), size))
    LogWarning("LOCALIZ chunk: the object of key %s did not read in full", key.GetBuffer());
  table->AddObject(key, object);
  return true;
}

}  // namespace

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* LOCALIZATION_CONTAINER::GetDescriptor() {
  // A static local lets any caller trigger the creation, whatever the order of static
  // initialisation. The descriptor is never deleted.
  static auto* descriptor = new KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR(
      VYN_STRING("LOCALIZATION_CONTAINER"), CLASS_ID, nullptr, static_cast<int32_t>(sizeof(LOCALIZATION_CONTAINER)),
      InitLocalizationContainerClass, VYN_STRING(), KCOM::GetCommunicatorContainerDescriptor());
  return descriptor;
}

LOCALIZATION_CONTAINER::LOCALIZATION_CONTAINER(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : COMMUNICATOR_CONTAINER(descriptor, handle) {}

LOCALIZATION_CONTAINER::~LOCALIZATION_CONTAINER() { RemoveAllTables(); }

void LOCALIZATION_CONTAINER::InstanciateReferences(int32_t) {
  for (LOCALIZATION_TABLE* table : m_tables) table->InstanciateReferences();
}

void LOCALIZATION_CONTAINER::ReleaseReferences() {
  for (LOCALIZATION_TABLE* table : m_tables) table->ReleaseReferences();
}

LOCALIZATION_TABLE* LOCALIZATION_CONTAINER::FindTable(const VYN_STRING& code) const {
  // The first match wins, so a later table of the same code is not reached through the calls that
  // take a code.
  for (LOCALIZATION_TABLE* table : m_tables)
    if (table->GetLanguage() == code) return table;
  return nullptr;
}

LOCALIZATION_TABLE* LOCALIZATION_CONTAINER::AddLanguage(const VYN_STRING& code) {
  // Only the known codes are accepted, and null is the answer for others. An existing table is not
  // looked for: each call appends one, owned by the container.
  if (GetLanguageIndex(code) < 0) return nullptr;
  m_tables.push_back(new LOCALIZATION_TABLE(code));
  return m_tables.back();
}

void LOCALIZATION_CONTAINER::AddAllLanguages() {
  for (int32_t i = 0; i < LANGUAGE_COUNT; ++i) AddLanguage(GetLanguageCode(i));
}

void LOCALIZATION_CONTAINER::RemoveLanguage(const VYN_STRING& code) {
  if (GetLanguageIndex(code) < 0) return;
  for (size_t i = 0; i < m_tables.size(); ++i) {
    if (m_tables[i]->GetLanguage() == code) {
      RemoveTable(static_cast<int32_t>(i));
      // Leaves at once, since the erase has shifted the later tables down; one call removes one
      // table.
      return;
    }
  }
}

void LOCALIZATION_CONTAINER::RemoveTable(int32_t i) {
  if (i < 0 || i >= GetTableCount()) return;
  delete m_tables[static_cast<size_t>(i)];
  m_tables.erase(m_tables.begin() + i);
}

void LOCALIZATION_CONTAINER::RemoveAllTables() {
  while (!m_tables.empty()) {
    delete m_tables.back();
    m_tables.pop_back();
  }
}

void LOCALIZATION_CONTAINER::CopyFrom(const LOCALIZATION_CONTAINER& other) {
  // Copying onto itself must stop here, because the next step would delete the very tables to be
  // copied.
  if (&other == this) return;
  RemoveAllTables();
  for (const LOCALIZATION_TABLE* table : other.m_tables) m_tables.push_back(new LOCALIZATION_TABLE(*table));
}

void LOCALIZATION_CONTAINER::CreateUKFromENG() {
  const VYN_STRING uk("UK");
  const LOCALIZATION_TABLE* english = FindTable(VYN_STRING("ENG"));
  // Does nothing when a UK table exists already or when there is no ENG table to copy from.
  if (FindTable(uk) != nullptr || english == nullptr) return;
  // Filled before it joins the list, and independent of the ENG table as regards its entries:
  // later additions to one do not show in the other.
  auto* table = new LOCALIZATION_TABLE(uk);
  for (int32_t i = 0; i < english->GetTextCount(); ++i)
    table->AddText(english->GetTextAt(i).key, english->GetTextAt(i).text);
  for (int32_t i = 0; i < english->GetObjectCount(); ++i) {
    COM_INSTANCE object;
    english->GetObjectAt(i, object);
    table->AddObject(english->GetObjectEntryAt(i).key, object);
  }
  m_tables.push_back(table);
}

bool LOCALIZATION_CONTAINER::HasTextInAllLanguages(const VYN_STRING& key) const {
  // With no tables at all the answer is true, as for all_of over an empty range.
  return std::all_of(m_tables.begin(), m_tables.end(), [&](const LOCALIZATION_TABLE* t) { return t->HasText(key); });
}

void LOCALIZATION_CONTAINER::AddTextToAllLanguages(const VYN_STRING& key) {
  for (LOCALIZATION_TABLE* table : m_tables) table->AddText(key, VYN_STRING_UNICODE());
}

void LOCALIZATION_CONTAINER::RemoveTextFromAllLanguages(const VYN_STRING& key) {
  for (LOCALIZATION_TABLE* table : m_tables) table->RemoveText(key);
}

// A language without a table is ignored; no table is created for it.
void LOCALIZATION_CONTAINER::SetText(const VYN_STRING& code, const VYN_STRING& key, const VYN_STRING_UNICODE& text) {
  if (LOCALIZATION_TABLE* table = FindTable(code)) table->SetText(key, text);
}

void LOCALIZATION_CONTAINER::GetText(const VYN_STRING& code, const VYN_STRING& key, VYN_STRING_UNICODE& out) const {
  if (const LOCALIZATION_TABLE* table = FindTable(code)) {
    // An override is asked first and ends the lookup when found, but only for a language that has
    // a table.
    if (FindLocalizationOverride(code, key, out)) return;
    table->GetText(key, out);
    return;
  }
  // Reached only without a table for the code. UK then falls back to ENG, overrides included,
  // provided the caller's text is empty; for another code the text is left untouched. The second
  // call has the code ENG, so it cannot recurse further.
  if (code == "UK" && out.IsEmpty()) GetText(VYN_STRING("ENG"), key, out);
}

bool LOCALIZATION_CONTAINER::HasObjectInAllLanguages(const VYN_STRING& key) const {
  return std::all_of(m_tables.begin(), m_tables.end(),
                     [&](const LOCALIZATION_TABLE* t) { return t->HasObject(key); });
}

void LOCALIZATION_CONTAINER::AddObjectToAllLanguages(const VYN_STRING& key) {
  for (LOCALIZATION_TABLE* table : m_tables) table->AddObject(key, COM_INSTANCE());
}

void LOCALIZATION_CONTAINER::RemoveObjectFromAllLanguages(const VYN_STRING& key) {
  for (LOCALIZATION_TABLE* table : m_tables) table->RemoveObject(key);
}

// Unlike GetText there is no fallback from UK to ENG: a missing language clears the result.
// GetObjectId, in the same case, leaves its result as it was.
void LOCALIZATION_CONTAINER::GetObject(const VYN_STRING& code, const VYN_STRING& key, COM_INSTANCE& out) const {
  if (const LOCALIZATION_TABLE* table = FindTable(code)) {
    table->GetObject(key, out);
  } else {
    out.Clear();
  }
}

void LOCALIZATION_CONTAINER::SetObject(const VYN_STRING& code, const VYN_STRING& key, const COM_INSTANCE& object) {
  if (LOCALIZATION_TABLE* table = FindTable(code)) table->SetObject(key, object);
}

void LOCALIZATION_CONTAINER::GetObjectId(const VYN_STRING& code, const VYN_STRING& key, COM_ID& out) const {
  if (const LOCALIZATION_TABLE* table = FindTable(code)) table->GetObjectId(key, out);
}

// Makes each object held by the tables a child of the container. For a class marked as a partition
// class, an instance obtained through its descriptor is added as well, when that lookup succeeds.
void LOCALIZATION_CONTAINER::AddObjectsAsChildren() {
  for (LOCALIZATION_TABLE* table : m_tables) {
    for (int32_t i = 0; i < table->GetObjectCount(); ++i) {
      const COM_INSTANCE& object = table->GetObjectEntryAt(i).object;
      if (object.IsNull()) continue;
      AddChild(object.GetHandle(), true);
      KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = KCOM::FindCommunicatorDescriptor(object.GetHandle()->GetClassId());
      if (descriptor != nullptr && descriptor->IsPartitionClass()) {
        COM_INSTANCE partition;
        if (partition.SetFromDatabaseName(descriptor, VYN_STRING())) AddChild(partition.GetHandle(), true);
      }
    }
  }
}

namespace {
void CollectKeys(std::vector<VYN_STRING>& out, const VYN_STRING& key) {
  // Keeps the keys unique and in order of first appearance: tables with keys A, B and B, C give A,
  // B, C. The search is linear, so the cost grows with the square of the number of keys.
  if (std::find(out.begin(), out.end(), key) == out.end()) out.push_back(key);
}
}  // namespace

void LOCALIZATION_CONTAINER::CollectTextKeys(std::vector<VYN_STRING>& out) const {
  out.clear();
  for (const LOCALIZATION_TABLE* table : m_tables)
    for (int32_t i = 0; i < table->GetTextCount(); ++i) CollectKeys(out, table->GetTextAt(i).key);
}

void LOCALIZATION_CONTAINER::CollectObjectKeys(std::vector<VYN_STRING>& out) const {
  out.clear();
  for (const LOCALIZATION_TABLE* table : m_tables)
    for (int32_t i = 0; i < table->GetObjectCount(); ++i) CollectKeys(out, table->GetObjectEntryAt(i).key);
}

// Layout: a language count, then per language its code, a text count with key and text pairs, and
// an object count with object entries. Tables are appended to those already present, and on
// failure what was read so far stays in place.
bool LOCALIZATION_CONTAINER::ReadLocalizationChunk(KCORE::IO_STREAM& stream, int32_t version) {
  LOCALIZ_READER reader(stream);
  int32_t languages = 0;
  if (!reader.Count(languages, kMinLanguageBytes)) return false;
  for (int32_t l = 0; l < languages; ++l) {
    VYN_STRING code;
    if (!reader.Key(code)) return false;
    // The entries of an unknown language are read and dropped.
    LOCALIZATION_TABLE* table = AddLanguage(code);
    if (table == nullptr) LogWarning("LOCALIZ chunk: unknown language code '%s', its entries are skipped", code.GetBuffer());
    int32_t texts = 0;
    // The minimum is that of an entry with empty key and text: two length words of 4 bytes.
    if (!reader.Count(texts, kMinTextBytes)) return false;
    for (int32_t t = 0; t < texts; ++t) {
      VYN_STRING key;
      VYN_STRING_UNICODE text;
      if (!reader.Key(key) || !reader.Text(text)) return false;
      if (table != nullptr) table->AddText(key, text);
    }
    int32_t objects = 0;
    if (!reader.Count(objects, kMinObjectBytes)) return false;
    for (int32_t o = 0; o < objects; ++o)
      if (!ReadObjectEntry(reader, table, version)) return false;
  }
  return true;
}

// The instance arrives as an untyped COMMUNICATOR pointer, so it is cast to that class first and
// then down to the container. The result is dropped; a truncated chunk shows only in the log.
void LOCALIZATION_CONTAINER::ReadChunkV1(KCORE::IO_STREAM* stream, void* instance) {
  if (stream != nullptr && instance != nullptr)
    static_cast<LOCALIZATION_CONTAINER*>(static_cast<KCOM::COMMUNICATOR*>(instance))->ReadLocalizationChunk(*stream, 1);
}

void LOCALIZATION_CONTAINER::ReadChunkV2(KCORE::IO_STREAM* stream, void* instance) {
  if (stream != nullptr && instance != nullptr)
    static_cast<LOCALIZATION_CONTAINER*>(static_cast<KCOM::COMMUNICATOR*>(instance))->ReadLocalizationChunk(*stream, 2);
}

int32_t LOCALIZATION_CONTAINER::RestoreVTable(void* self, void*, void*) {
  if (self == nullptr) return 0;
  // The token is taken once from a temporary container, built without a handle and deleted at
  // once, then kept for later calls. Here too the untyped pointer must be that of the
  // COMMUNICATOR.
  if (s_localizationToken == nullptr) {
    auto* prototype = new LOCALIZATION_CONTAINER(GetDescriptor(), nullptr);
    s_localizationToken = prototype->GetVTable();
    delete prototype;
  }
  static_cast<VIRTUAL_OBJECT*>(static_cast<KCOM::COMMUNICATOR*>(self))->SetVTable(s_localizationToken);
  return 0;
}

}  // namespace VYN::KSERV

VYN_COMPILATION_INFO("KernelServ");
