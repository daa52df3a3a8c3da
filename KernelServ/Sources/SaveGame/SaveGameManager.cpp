/*
 * Gives scripts and engine code one singleton through which to reach the saves. The script
 * wrappers unpack arguments, call the manager's storage and put the answer in the result slot; the
 * memory-card ones also record a result code that a script can ask for afterwards. The folder
 * functions work out where profiles live and create the folders on the way. The free functions at
 * the end store and find object states as records in named sections of the current game, and do
 * nothing when there is no manager or no current game.
 */
#include "KernelServ/Sources/SaveGame/SaveGameManager.h"

#include <new>
#include <string>

#include "KernelCom/Sources/BaseType/BaseTypes.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/GlobalVariable.h"
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelCore/Sources/File/FilesManagerAbc.h"
#include "KernelCore/Sources/File/MemoryCardManager.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/Kernel.h"
#include "KernelServ/Sources/SaveGame/SaveGame.h"
#include "KernelServ/Sources/SaveGame/SaveSection.h"
#include "Platform/Sources/UserProfile.h"

namespace VYN {

namespace {

using KSERV::AddScriptMethod;
using KSERV::ARGUMENT_READER;
using KSERV::StoreBoolResult;
using KSERV::StoreResult;
using KSERV::StoreTextResult;

// A script call may come without an object; it then goes to the singleton, obtained through
// Instance rather than the pointer lookup that can answer null.
SAVE_GAME_MANAGER* ManagerOf(void* self) {
  return self != nullptr ? static_cast<SAVE_GAME_MANAGER*>(self) : SAVE_GAME_MANAGER::Instance();
}
SAVE_MONO_FILE& StorageOf(void* self) { return ManagerOf(self)->GetStorage(); }

void CreateFolder(const VYN_STRING& path) { FILES_MANAGER_ABC::CreateDirectories(path.GetBuffer()); }

// The memory belongs to the caller: this only constructs in place, and DestructManager only
// destroys.
int32_t ConstructManager(void* self, void*, void*) {
  new (self) SAVE_GAME_MANAGER();
  return 0;
}

int32_t DestructManager(void* self, void*, void*) {
  static_cast<SAVE_GAME_MANAGER*>(self)->~SAVE_GAME_MANAGER();
  return 0;
}

// ---- script methods ----

int32_t NewGameMethod(void* self, void* result, void* arguments) {
  const VYN_STRING name = ARGUMENT_READER(arguments).Text();
  LogMessage("EM_NewGame(%s)", name.GetBuffer());
  // The storage's code travels through the result slot; the function's own return value is 0
  // whatever the storage answered.
  StoreResult<int32_t>(result, StorageOf(self).NewGame(name));
  return 0;
}

int32_t LoadGameMethod(void* self, void* result, void* arguments) {
  const VYN_STRING name = ARGUMENT_READER(arguments).Text();
  LogMessage("EM_LoadGame(%s)", name.GetBuffer());
  StoreResult<int32_t>(result, StorageOf(self).LoadGame(name));
  return 0;
}

int32_t GetCurrentGameMethod(void* self, void* result, void*) {
  LogMessage("EM_GetCurrentGame()");
  const COM_INSTANCE game = StorageOf(self).GetCurrentGame();
  KSERV::StoreReferenceResult(result, game);
  return 0;
}

int32_t SaveCurrentGameMethod(void* self, void*, void*) {
  LogMessage("EM_SaveCurrentGame()");
  StorageOf(self).SaveCurrentGame();
  return 0;
}

int32_t ClearCurrentGameMethod(void* self, void*, void*) {
  LogMessage("EM_ClearCurrentGame()");
  StorageOf(self).ClearCurrentGame();
  return 0;
}

int32_t IsGameExistMethod(void* self, void* result, void* arguments) {
  const VYN_STRING name = ARGUMENT_READER(arguments).Text();
  LogMessage("EM_IsGameExist(%s)", name.GetBuffer());
  StoreBoolResult(result, StorageOf(self).IsGameExist(name));
  return 0;
}

int32_t GetFirstGameNameMethod(void* self, void* result, void*) {
  VYN_STRING name;
  LogMessage("EM_GetFirstGameName(%s)", name.GetBuffer());
  StorageOf(self).GetFirstGameName(name);
  StoreTextResult(result, name);
  return 0;
}

int32_t GetNextGameNameMethod(void* self, void* result, void*) {
  VYN_STRING name;
  LogMessage("EM_GetNextGameName(%s)", name.GetBuffer());
  StorageOf(self).GetNextGameName(name);
  StoreTextResult(result, name);
  return 0;
}

int32_t SetCurrentGameNameMethod(void* self, void*, void* arguments) {
  const VYN_STRING name = ARGUMENT_READER(arguments).Text();
  LogMessage("EM_SetCurrentGameName(%s)", name.GetBuffer());
  StorageOf(self).SetCurrentGameName(name);
  return 0;
}

int32_t IsSaveFinishMethod(void* self, void* result, void*) {
  LogMessage("EM_IsSaveFinish()");
  StoreBoolResult(result, StorageOf(self).IsSaveFinish());
  return 0;
}

int32_t DeleteGameMethod(void* self, void* result, void* arguments) {
  const VYN_STRING name = ARGUMENT_READER(arguments).Text();
  LogMessage("EM_DeleteGame(%s)", name.GetBuffer());
  StoreBoolResult(result, StorageOf(self).DeleteGame(name));
  return 0;
}

// The manager's result after a memory-card call that answered code: the
// card's code, or the failure of the deferred set the call was made in.
void SetCardResult(SAVE_GAME_MANAGER* manager, int32_t code) {
  manager->SetResult(manager->GetStorage().OwnerResultFor(code));
}

// The memory-card operations have nothing to do: they answer 0.
template <bool (*OPERATION)(int32_t*)>
int32_t CardMethod(SAVE_GAME_MANAGER* manager, void* result) {
  // The operation's bool is dropped and only its code counts. The script receives that code as it
  // is, while the manager's result goes through SetCardResult and may instead hold the failure of
  // a deferred set.
  int32_t code = 0;
  OPERATION(&code);
  SetCardResult(manager, code);
  StoreResult<int32_t>(result, code);
  return 0;
}

int32_t FormatMemoryCardMethod(void* self, void* result, void*) {
  LogMessage("EM_FormatMemoryCard()");
  return CardMethod<MEMORY_CARD_MANAGER::Format>(ManagerOf(self), result);
}

int32_t IsMemoryCardReadyMethod(void* self, void* result, void* arguments) {
  const int32_t card = ARGUMENT_READER(arguments).Int();
  LogMessage("EM_IsMemoryCardReady(%d)", card);
  SAVE_GAME_MANAGER* manager = ManagerOf(self);
  // The card's own failure takes precedence: only a code of 0 is replaced when the profile is held
  // elsewhere.
  int32_t code = 0;
  MEMORY_CARD_MANAGER::IsReady(card, &code);
  // The profile folder is the card: while another program of the game holds
  // it, nothing this one saves is kept, which a game can tell the player at
  // its start (its selection answered 0, so that the saves load).
  if (code == 0 && manager->GetStorage().IsProfileHeldElsewhere()) code = SAVE_MONO_FILE::RESULT_OPEN_FAILED;
  SetCardResult(manager, code);
  StoreResult<int32_t>(result, code);
  return 0;
}

// Splits the answer in two: the script gets the yes or no, and the code behind it can be fetched
// with GetResultMethod.
int32_t IsMemoryCardPreparedMethod(void* self, void* result, void*) {
  LogMessage("EM_IsMemoryCardPrepared()");
  int32_t code = 0;
  StoreBoolResult(result, MEMORY_CARD_MANAGER::IsPrepared(&code));
  SetCardResult(ManagerOf(self), code);
  return 0;
}

int32_t PrepareMemoryCardMethod(void* self, void* result, void*) {
  LogMessage("EM_PrepareMemoryCard()");
  return CardMethod<MEMORY_CARD_MANAGER::Prepare>(ManagerOf(self), result);
}

int32_t CleanMemoryCardMethod(void* self, void* result, void*) {
  LogMessage("EM_CleanMemoryCard()");
  return CardMethod<MEMORY_CARD_MANAGER::Clean>(ManagerOf(self), result);
}

// Answers the version that this program writes, not that of the loaded game, and so needs neither
// a manager nor a game. GetCurrentGameVersion gives the loaded game's own.
int32_t GetSaveVersionMethod(void*, void* result, void*) {
  StoreResult<int32_t>(result, KSERV::SAVE_GAME::CURRENT_VERSION);
  return 0;
}

// Reads the result without changing it, so a script can ask repeatedly; a later memory-card call
// replaces it.
int32_t GetResultMethod(void* self, void* result, void*) {
  StoreResult<int32_t>(result, ManagerOf(self)->GetResult());
  return 0;
}

int32_t GetFirstUserNameMethod(void* self, void* result, void*) {
  LogMessage("EM_GetFirstUserName()");
  VYN_STRING name;
  StorageOf(self).GetFirstUserName(name);
  StoreTextResult(result, name);
  return 0;
}

// The storage is handed a fresh empty name and nothing about the previous answer, so the position
// in the walk has to be kept by the storage. A name it leaves alone reaches the script as empty
// text.
int32_t GetNextUserNameMethod(void* self, void* result, void*) {
  LogMessage("EM_GetNextUserName()");
  VYN_STRING name;
  StorageOf(self).GetNextUserName(name);
  StoreTextResult(result, name);
  return 0;
}

int32_t SetCurrentUserMethod(void* self, void*, void* arguments) {
  const VYN_STRING name = ARGUMENT_READER(arguments).Text();
  LogMessage("EM_SetCurrentUser(%s)", name.GetBuffer());
  StorageOf(self).SetCurrentUser(name);
  return 0;
}

int32_t DeleteUserSavesMethod(void* self, void*, void* arguments) {
  const VYN_STRING name = ARGUMENT_READER(arguments).Text();
  LogMessage("EM_DeleteUserSaves(%s)", name.GetBuffer());
  StorageOf(self).DeleteUserSaves(name);
  return 0;
}

int32_t FreeCurrentGameMethod(void* self, void*, void*) {
  LogMessage("EM_FreeCurrentGame()");
  StorageOf(self).FreeCurrentGame();
  return 0;
}

int32_t IsUserExistMethod(void* self, void* result, void* arguments) {
  const VYN_STRING name = ARGUMENT_READER(arguments).Text();
  LogMessage("EM_IsUserExist(%s)", name.GetBuffer());
  StoreBoolResult(result, StorageOf(self).IsUserExist(name));
  return 0;
}

int32_t GetCurrentUserMethod(void* self, void* result, void*) {
  LogMessage("EM_GetCurrentUser()");
  StoreTextResult(result, StorageOf(self).GetCurrentUser());
  return 0;
}

int32_t CopyUserMethod(void* self, void*, void* arguments) {
  const VYN_STRING name = ARGUMENT_READER(arguments).Text();
  LogMessage("EM_CopyUser(%s)", name.GetBuffer());
  StorageOf(self).CopyUser(name);
  return 0;
}

// Opens the deferred set whose failure SetCardResult can report in place of a card's code.
// FlushDeferredMethod is its counterpart.
int32_t BeginDeferredMethod(void* self, void*, void*) {
  LogMessage("EM_BeginDefered");
  StorageOf(self).BeginDeferred();
  return 0;
}

int32_t FlushDeferredMethod(void* self, void*, void*) {
  LogMessage("EM_FlushDefered");
  StorageOf(self).FlushDeferred();
  return 0;
}

int32_t ZeroMethod(void*, void* result, void*) {
  StoreResult<int32_t>(result, 0);
  return 0;
}

// Neither reads its argument nor touches the result slot, unlike ZeroMethod, which stores a 0 for
// the script.
int32_t IgnoreIntMethod(void*, void*, void*) { return 0; }

int32_t SizeNeededForPrepareMethod(void* self, void* result, void*) {
  LogMessage("EM_GetSizeNeededForPrepare");
  StoreResult<int32_t>(result, StorageOf(self).GetSizeNeededForPrepare());
  return 0;
}

int32_t SizeNeededForLoginMethod(void* self, void* result, void*) {
  LogMessage("EM_GetSizeNeededForLogin");
  StoreResult<int32_t>(result, StorageOf(self).GetSizeNeededForLogin());
  return 0;
}

int32_t SwapSaveForOptionMethod(void* self, void* result, void*) {
  LogMessage("EM_SwapSaveForOption");
  StoreResult<int32_t>(result, StorageOf(self).SwapSaveForOption());
  return 0;
}

int32_t RestoreSaveAfterOptionMethod(void* self, void* result, void*) {
  LogMessage("EM_RestoreSaveAfterOption");
  StoreResult<int32_t>(result, StorageOf(self).RestoreSaveAfterOption());
  return 0;
}

// Ties the method numbers scripts call by to the wrappers above. A return type is passed just for
// methods that answer text or an object; those answering an int or a bool are added without one.
void InitSaveGameManagerClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  using M = SAVE_GAME_MANAGER;
  KCOM::CLASS_DESCRIPTOR* text = GetStringType();
  descriptor->SetConstructDestruct(ConstructManager, DestructManager);
  AddScriptMethod(descriptor, M::METHOD_NEW_GAME, NewGameMethod);
  AddScriptMethod(descriptor, M::METHOD_LOAD_GAME, LoadGameMethod);
  // Asking for the game's descriptor here builds it if need be, so this works whichever of the two
  // source files is initialised first.
  AddScriptMethod(descriptor, M::METHOD_GET_CURRENT_GAME, GetCurrentGameMethod, KSERV::SAVE_GAME::GetDescriptor());
  AddScriptMethod(descriptor, M::METHOD_SAVE_CURRENT_GAME, SaveCurrentGameMethod);
  AddScriptMethod(descriptor, M::METHOD_CLEAR_CURRENT_GAME, ClearCurrentGameMethod);
  AddScriptMethod(descriptor, M::METHOD_IS_GAME_EXIST, IsGameExistMethod);
  AddScriptMethod(descriptor, M::METHOD_GET_FIRST_GAME_NAME, GetFirstGameNameMethod, text);
  AddScriptMethod(descriptor, M::METHOD_GET_NEXT_GAME_NAME, GetNextGameNameMethod, text);
  AddScriptMethod(descriptor, M::METHOD_SET_CURRENT_GAME_NAME, SetCurrentGameNameMethod);
  AddScriptMethod(descriptor, M::METHOD_IS_SAVE_FINISH, IsSaveFinishMethod);
  AddScriptMethod(descriptor, M::METHOD_DELETE_GAME, DeleteGameMethod);
  AddScriptMethod(descriptor, M::METHOD_FORMAT_MEMORY_CARD, FormatMemoryCardMethod);
  AddScriptMethod(descriptor, M::METHOD_IS_MEMORY_CARD_READY, IsMemoryCardReadyMethod);
  AddScriptMethod(descriptor, M::METHOD_IS_MEMORY_CARD_PREPARED, IsMemoryCardPreparedMethod);
  AddScriptMethod(descriptor, M::METHOD_PREPARE_MEMORY_CARD, PrepareMemoryCardMethod);
  AddScriptMethod(descriptor, M::METHOD_CLEAN_MEMORY_CARD, CleanMemoryCardMethod);
  AddScriptMethod(descriptor, M::METHOD_GET_SAVE_VERSION, GetSaveVersionMethod);
  AddScriptMethod(descriptor, M::METHOD_GET_RESULT, GetResultMethod);
  AddScriptMethod(descriptor, M::METHOD_GET_FIRST_USER_NAME, GetFirstUserNameMethod, text);
  AddScriptMethod(descriptor, M::METHOD_GET_NEXT_USER_NAME, GetNextUserNameMethod, text);
  AddScriptMethod(descriptor, M::METHOD_SET_CURRENT_USER, SetCurrentUserMethod);
  AddScriptMethod(descriptor, M::METHOD_DELETE_USER_SAVES, DeleteUserSavesMethod);
  AddScriptMethod(descriptor, M::METHOD_FREE_CURRENT_GAME, FreeCurrentGameMethod);
  AddScriptMethod(descriptor, M::METHOD_IS_USER_EXIST, IsUserExistMethod);
  AddScriptMethod(descriptor, M::METHOD_GET_CURRENT_USER, GetCurrentUserMethod, text);
  AddScriptMethod(descriptor, M::METHOD_COPY_USER, CopyUserMethod);
  AddScriptMethod(descriptor, M::METHOD_BEGIN_DEFERRED, BeginDeferredMethod);
  AddScriptMethod(descriptor, M::METHOD_FLUSH_DEFERRED, FlushDeferredMethod);
  AddScriptMethod(descriptor, M::METHOD_35, ZeroMethod);
  AddScriptMethod(descriptor, M::METHOD_36, IgnoreIntMethod);
  AddScriptMethod(descriptor, M::METHOD_GET_SIZE_NEEDED_FOR_PREPARE, SizeNeededForPrepareMethod);
  AddScriptMethod(descriptor, M::METHOD_GET_SIZE_NEEDED_FOR_LOGIN, SizeNeededForLoginMethod);
  AddScriptMethod(descriptor, M::METHOD_SWAP_SAVE_FOR_OPTION, SwapSaveForOptionMethod);
  AddScriptMethod(descriptor, M::METHOD_RESTORE_SAVE_AFTER_OPTION, RestoreSaveAfterOptionMethod);
  // Makes the manager reachable from scripts as a global variable, under the same name and class
  // id as its descriptor.
  RegisterGlobalVariable(M::CLASS_ID, VYN_STRING("SAVE_GAME_MANAGER"), descriptor, nullptr);
}

// Has the class described during static initialisation, before main runs.
KCOM::SINGLETON_DESCRIPTOR* const s_saveGameManagerRegistered = SAVE_GAME_MANAGER::GetDescriptor();

}  // namespace

KCOM::SINGLETON_DESCRIPTOR* SAVE_GAME_MANAGER::GetDescriptor() {
  static auto* descriptor = new KCOM::SINGLETON_DESCRIPTOR(VYN_STRING("SAVE_GAME_MANAGER"), CLASS_ID, nullptr,
                                                          static_cast<int32_t>(sizeof(SAVE_GAME_MANAGER)),
                                                          InitSaveGameManagerClass, VYN_STRING(), nullptr);
  return descriptor;
}

// For callers that need a manager to exist. Code that must cope without one, such as the record
// functions below, uses GetInstancePointer and tests for null.
SAVE_GAME_MANAGER* SAVE_GAME_MANAGER::Instance() {
  return static_cast<SAVE_GAME_MANAGER*>(GetDescriptor()->GetInstance());
}

SAVE_GAME_MANAGER* SAVE_GAME_MANAGER::GetInstancePointer() {
  return static_cast<SAVE_GAME_MANAGER*>(GetDescriptor()->GetInstancePointer());
}

void SAVE_GAME_MANAGER::DeleteInstance() { GetDescriptor()->DeleteInstance(); }

// The storage receives the pointer while the manager is still being built, so its constructor may
// keep it but must not use members declared after the storage.
SAVE_GAME_MANAGER::SAVE_GAME_MANAGER() : m_storage(this) {}

SAVE_GAME_MANAGER::~SAVE_GAME_MANAGER() = default;

// Makes a user name usable as a single folder name, so that it cannot add path levels or climb out
// of its parent. Control characters and both slashes become '_', then each ".." becomes "__":
// "a/../b" turns into "a_.._b" and then "a____b". The length stays the same, single dots survive,
// and a null name gives an empty one.
VYN_STRING SAVE_GAME_MANAGER::MakePlainName(const char* name) {
  std::string plain = name != nullptr ? name : "";
  for (size_t i = 0; i < plain.size(); ++i) {
    // Without the unsigned cast, bytes from 0x80 up, as in UTF-8 names, would be negative where
    // char is signed, fall below 0x20 and be replaced.
    const unsigned char c = static_cast<unsigned char>(plain[i]);
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') plain[i] = '_';
  }
  // Searching on from the same place is enough, since the replacement has no dots; "..." becomes
  // "__.".
  for (size_t at = plain.find(".."); at != std::string::npos; at = plain.find("..", at)) plain.replace(at, 2, "__");
  return VYN_STRING(plain.c_str());
}

// Appends to the text rather than replacing it, so it must come in empty, as GetProfileFolder
// ensures. For a user "bob" the result is "Saves/bob/", relative to the working directory. Without
// a platform user it answers false and leaves the text untouched.
bool SAVE_GAME_MANAGER::GetPlatformUserFolder(VYN_STRING& out) {
  std::string user;
  if (!PLATFORM::GetGamePlatformUserName(user)) return false;
  out += "Saves/";
  CreateFolder(out);
  out += MakePlainName(user.c_str());
  CreateFolder(out);
  out += "/";
  return true;
}

// The platform user's folder wins over the one in the documents folder. Success is not returned:
// an empty text is the sign that there is no folder, and callers must test for it before adding a
// file name. WhyNoProfileFolder supplies the wording for that case.
void SAVE_GAME_MANAGER::GetProfileFolder(VYN_STRING& out) {
  out.Clear();
  if (GetPlatformUserFolder(out)) return;
  GetDocumentsProfileFolder(out);
}

std::string SAVE_GAME_MANAGER::WhyNoProfileFolder() {
  return std::string("there is no profile folder, as there is no documents folder (") +
         PLATFORM::NO_DOCUMENTS_FOLDER_REASON + ")";
}

// Replaces the text, unlike GetPlatformUserFolder. On success the path ends in '/', so a file name
// can be added directly, and the folders along it have been requested.
bool SAVE_GAME_MANAGER::GetDocumentsProfileFolder(VYN_STRING& out) {
  std::string documents;
  // Without one the folder would be made at the file system's root.
  if (!PLATFORM::GetDocumentsFolder(documents)) {
    // Cleared so that a caller who ignores the return value finds no folder rather than an old
    // path.
    out.Clear();
    return false;
  }
  out = documents.c_str();
  CreateFolder(out);
  // Spelled as the file system spells it ('/'), so that the paths made
  // from it read so in messages too.
  out += "/Trelk/";
  CreateFolder(out);
  // The mode selects the folder, so it has to be settled before the first call; a later change
  // would lead to the other profile.
  out += KERNEL::IsUSMode() ? "Tessok Omenwake Profile/" : "Sombrevale Profile/";
  CreateFolder(out);
  return true;
}

void SAVE_GAME_MANAGER::GetIndexPattern(VYN_STRING& out) { out = "*.idx"; }

// Looks in the current game and answers null without one, even when asked to create. With create
// set, a missing section is added under that name. The game owns the section, so the pointer must
// not be deleted or kept beyond the game or a RemoveSection.
SAVE_SECTION* SAVE_GAME_MANAGER::GetSection(const VYN_STRING& name, bool create) {
  const COM_INSTANCE game = m_storage.GetCurrentGame();
  if (game.IsNull()) return nullptr;
  auto* saveGame = static_cast<KSERV::SAVE_GAME*>(game.GetCommunicator(0));
  SAVE_SECTION* section = saveGame->GetSection(name);
  if (section == nullptr && create) section = saveGame->AddSection(name);
  return section;
}

// The record is dropped without notice when there is no manager or no current game. Otherwise the
// section is created on first use. This changes the game in memory only; writing it out is a
// separate step.
void StoreSavedRecord(const VYN_STRING& section, int32_t key, KCORE::MEM_STREAM& record) {
  SAVE_GAME_MANAGER* manager = SAVE_GAME_MANAGER::GetInstancePointer();
  SAVE_SECTION* target = manager != nullptr ? manager->GetSection(section, true) : nullptr;
  if (target != nullptr) target->SetData(key, record);
}

// Answers null for an absent section, an absent key and an empty record alike, so a record stored
// with no bytes cannot be told from one never stored. The stream remains the section's property.
KCORE::MEM_STREAM* FindSavedRecord(const VYN_STRING& section, int32_t key) {
  SAVE_GAME_MANAGER* manager = SAVE_GAME_MANAGER::GetInstancePointer();
  SAVE_SECTION* source = manager != nullptr ? manager->GetSection(section, false) : nullptr;
  if (source == nullptr) return nullptr;
  // An absent key is the section's shared empty stream.
  KCORE::MEM_STREAM& record = source->GetData(key);
  // Has to come before the mode change and the rewind, which would otherwise act on the empty
  // stream shared by absent keys.
  if (record.GetSize() == 0) return nullptr;
  record.SetModeRead();
  // An earlier reader may have stopped anywhere in the record; rewinding lets the same one be
  // loaded again from its start.
  record.Rewind();
  return &record;
}

// Leaves early without a manager, sparing the object a WriteState whose output would be thrown
// away. LoadObjectState reads back what is stored under the same section and key.
void SaveObjectState(KCOM::COMMUNICATOR& object, const VYN_STRING& section, int32_t key) {
  if (SAVE_GAME_MANAGER::GetInstancePointer() == nullptr) return;
  KCORE::MEM_STREAM record;
  object.WriteState(record);
  StoreSavedRecord(section, key, record);
}

// Without a record the object keeps the state it has, so its defaults must be in place before the
// call.
void LoadObjectState(KCOM::COMMUNICATOR& object, const VYN_STRING& section, int32_t key) {
  if (KCORE::MEM_STREAM* record = FindSavedRecord(section, key)) object.ReadState(*record);
}

// Answers -1 when there is no current game. For a game read from an older save this is the save's
// version until the game is written again.
int32_t SAVE_GAME_MANAGER::GetCurrentGameVersion() {
  const COM_INSTANCE game = m_storage.GetCurrentGame();
  if (game.IsNull()) return -1;
  return static_cast<KSERV::SAVE_GAME*>(game.GetCommunicator(0))->GetVersion();
}

}  // namespace VYN

VYN_COMPILATION_INFO("KernelServ");
