/*
 * Keeps one save game as an owned list of sections, moves it to and from a stream, and exposes its
 * name and version to scripts. The script wrappers reach the game through a reference and fall
 * back to neutral answers when it is null. Reading builds everything in locals and changes the
 * object only at the end, while writing goes straight from the members.
 */
#include "KernelServ/Sources/SaveGame/SaveGame.h"

#include <new>

#include "KernelCom/Sources/BaseType/BaseTypes.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/SaveGame/SaveSection.h"

namespace VYN::KSERV {

namespace {

// The script's self is a reference to the game, not the game itself. A null one yields nullptr,
// for which the getters answer empty text or 0 and the setter does nothing.
SAVE_GAME* TargetGame(void* self) {
  auto* reference = static_cast<COM_INSTANCE*>(self);
  if (reference == nullptr || reference->IsNull()) return nullptr;
  return static_cast<SAVE_GAME*>(reference->GetCommunicator(0));
}

// Builds the game in memory the caller supplies, which is why DestructSaveGame runs the destructor
// without freeing anything.
int32_t ConstructSaveGame(void* self, void*, void* arguments) {
  new (self) SAVE_GAME(SAVE_GAME::GetDescriptor(), static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructSaveGame(void* self, void*, void*) {
  static_cast<SAVE_GAME*>(self)->~SAVE_GAME();
  return 0;
}

int32_t GetNameMethod(void* self, void* result, void*) {
  SAVE_GAME* game = TargetGame(self);
  StoreTextResult(result, game != nullptr ? game->GetName() : VYN_STRING());
  return 0;
}

int32_t SetNameMethod(void* self, void*, void* arguments) {
  ARGUMENT_READER reader(arguments);
  const VYN_STRING name = reader.Text();
  if (SAVE_GAME* game = TargetGame(self)) game->SetName(name);
  return 0;
}

int32_t GetVersionMethod(void* self, void* result, void*) {
  SAVE_GAME* game = TargetGame(self);
  StoreResult<int32_t>(result, game != nullptr ? game->GetVersion() : 0);
  return 0;
}

void InitSaveGameClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(ConstructSaveGame, DestructSaveGame);
  auto* name = new METHOD_DESCRIPTOR();
  name->SetReturnType(nullptr, nullptr, GetStringType());
  descriptor->AddMethod(SAVE_GAME::METHOD_GET_NAME, name, GetNameMethod);
  descriptor->AddMethod(SAVE_GAME::METHOD_SET_NAME, new METHOD_DESCRIPTOR(), SetNameMethod);
  descriptor->AddMethod(SAVE_GAME::METHOD_GET_VERSION, new METHOD_DESCRIPTOR(), GetVersionMethod);
}

// Builds the descriptor during static initialisation; the local static in GetDescriptor also
// covers an earlier call from another file.
KCOM::COMMUNICATOR_DESCRIPTOR* const s_saveGameRegistered = SAVE_GAME::GetDescriptor();

}  // namespace

KCOM::COMMUNICATOR_DESCRIPTOR* SAVE_GAME::GetDescriptor() {
  static auto* descriptor = new KCOM::COMMUNICATOR_DESCRIPTOR(VYN_STRING("SAVE_GAME"), CLASS_ID, nullptr,
                                                              static_cast<int32_t>(sizeof(SAVE_GAME)),
                                                              InitSaveGameClass, VYN_STRING());
  return descriptor;
}

SAVE_GAME::SAVE_GAME(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : COMMUNICATOR(descriptor, handle) {}

SAVE_GAME::~SAVE_GAME() { DeleteAllSections(); }

int32_t SAVE_GAME::FindSectionIndex(const VYN_STRING& name) const {
  for (size_t i = 0; i < m_sections.size(); ++i)
    if (m_sections[i]->GetName() == name) return static_cast<int32_t>(i);
  return -1;
}

SAVE_SECTION* SAVE_GAME::GetSection(const VYN_STRING& name) const {
  const int32_t i = FindSectionIndex(name);
  return i >= 0 ? m_sections[static_cast<size_t>(i)] : nullptr;
}

// Pointers from GetSection to the removed section dangle afterwards, and later sections move down
// one index.
void SAVE_GAME::RemoveSection(const VYN_STRING& name) {
  const int32_t i = FindSectionIndex(name);
  if (i < 0) return;
  delete m_sections[static_cast<size_t>(i)];
  m_sections.erase(m_sections.begin() + i);
}

SAVE_SECTION* SAVE_GAME::AddSection() {
  m_sections.push_back(new SAVE_SECTION());
  return m_sections.back();
}

SAVE_SECTION* SAVE_GAME::AddSection(const VYN_STRING& name) {
  m_sections.push_back(new SAVE_SECTION(name));
  return m_sections.back();
}

void SAVE_GAME::DeleteAllSections() {
  for (SAVE_SECTION* section : m_sections) delete section;
  m_sections.clear();
}

void SAVE_GAME::PrepareForRead() {
  for (SAVE_SECTION* section : m_sections) section->PrepareForRead();
}

// Raises the version to the current one first, so a game read as version 3 is stored, and from
// then on reports itself, as version 5.
void SAVE_GAME::Write(KCORE::IO_STREAM& stream) {
  m_version = CURRENT_VERSION;
  stream.PutInt(m_version);
  m_name.Write(stream);
  stream.PutInt(GetSectionCount());
  for (const SAVE_SECTION* section : m_sections) section->Write(stream);
}

bool SAVE_GAME::Read(KCORE::IO_STREAM& stream) {
  // A stream with nothing in it holds the empty game.
  if (stream.GetSize() - stream.GetPos() <= 0) return true;
  int32_t version = 0;
  VYN_STRING name;
  int32_t count = 0;
  if (stream.GetSize() - stream.GetPos() < 4) return false;
  stream.GetInt(version);
  if (!name.Read(stream)) return false;
  if (stream.GetSize() - stream.GetPos() < 4) return false;
  stream.GetInt(count);
  // A section takes at least its name length and four group headers.
  constexpr int64_t kMinSectionBytes = 4 + 4 * 8;
  // The product is 64-bit, so a huge count cannot wrap past the test. With 72 bytes left, a count
  // of 2 passes (2 x 36 = 72) and 3 is refused, before reserve can ask for memory on the strength
  // of a bad count.
  if (count < 0 || count * kMinSectionBytes > stream.GetSize() - stream.GetPos()) return false;
  std::vector<SAVE_SECTION*> read;
  read.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    auto* section = new SAVE_SECTION();
    // Listed before it is read, so the clean-up below also deletes the section that failed.
    read.push_back(section);
    if (!section->Read(stream)) {
      for (SAVE_SECTION* s : read) delete s;
      return false;
    }
  }
  if (version < CURRENT_VERSION) {
    VYN_STRING text;
    text.Format("The SaveGame %s is old (version = %d, current = %d)", name.GetBuffer(), version, CURRENT_VERSION);
    EngineMessageBox(nullptr, text.GetBuffer(), "Warning", EMBF_OK);
  }
  // Nothing can be refused from here on. The list takes over the new sections, and the version
  // stays the stream's own until the next Write.
  m_version = version;
  m_name = name;
  m_sections.insert(m_sections.end(), read.begin(), read.end());
  return true;
}

}  // namespace VYN::KSERV

VYN_COMPILATION_INFO("KernelServ");
