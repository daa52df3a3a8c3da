#pragma once
// The save-game manager: the singleton SAVE_GAME_MANAGER (class id 1008,
// global variable "SAVE_GAME_MANAGER") through which scripts and engine code
// reach the save games. It owns the save storage (SaveMonoFile.h), keeps the
// result code of the last save operation and decides the profile folder:
// - "Saves/<name>/" under the current folder when the game platform's client
//   reports a logged-on user (its name with separators, ".." and control
//   characters replaced by '_');
// - otherwise the documents folder followed by "/Trelk/" and "Tessok Omenwake
//   Profile/" in US mode, "Sombrevale Profile/" otherwise; none at all
//   (an empty folder, nothing made) without a documents folder, and the
//   storage then refuses the users' saves, saying why.
// Both are spelled with '/', as the file system spells them, and so are the
// paths made from them that messages name.
// The folders are created each time the folder is worked out.
//
// Deleting the manager finishes the storage's queued writes.
//
// Script methods (after the seven system methods; each logs its "EM_..."
// line first): 7 NewGame, 8 LoadGame, 9 current game, 10 SaveCurrentGame,
// 11 ClearCurrentGame, 12 IsGameExist, 13/14 first/next game name,
// 15 SetCurrentGameName, 16 IsSaveFinish, 17 DeleteGame, 18-22 memory-card
// operations (nothing to do), 23 the save-game version 5, 24 the result code,
// 25/26 first/next user name, 27 SetCurrentUser, 28 DeleteUserSaves,
// 29 FreeCurrentGame, 30 IsUserExist, 31 GetCurrentUser, 32 CopyUser,
// 33 BeginDeferred, 34 FlushDeferred, 35 0, 36 ignores an int, 37-40 the
// storage's size and option operations. Main thread only.

#include <cstdint>
#include <string>

#include "KernelServ/Sources/SaveGame/SaveMonoFile.h"

namespace VYN {

class SAVE_SECTION;
class VYN_STRING;

namespace KCOM {
class COMMUNICATOR;
class SINGLETON_DESCRIPTOR;
}

class SAVE_GAME_MANAGER final : public SAVE_STORAGE_OWNER {
 public:
  static constexpr int32_t CLASS_ID = 1008;

  enum METHOD : int32_t {
    METHOD_NEW_GAME = 7,
    METHOD_LOAD_GAME,
    METHOD_GET_CURRENT_GAME,
    METHOD_SAVE_CURRENT_GAME,
    METHOD_CLEAR_CURRENT_GAME,
    METHOD_IS_GAME_EXIST,
    METHOD_GET_FIRST_GAME_NAME,
    METHOD_GET_NEXT_GAME_NAME,
    METHOD_SET_CURRENT_GAME_NAME,
    METHOD_IS_SAVE_FINISH,
    METHOD_DELETE_GAME,
    METHOD_FORMAT_MEMORY_CARD,
    METHOD_IS_MEMORY_CARD_READY,
    METHOD_IS_MEMORY_CARD_PREPARED,
    METHOD_PREPARE_MEMORY_CARD,
    METHOD_CLEAN_MEMORY_CARD,
    METHOD_GET_SAVE_VERSION,
    METHOD_GET_RESULT,
    METHOD_GET_FIRST_USER_NAME,
    METHOD_GET_NEXT_USER_NAME,
    METHOD_SET_CURRENT_USER,
    METHOD_DELETE_USER_SAVES,
    METHOD_FREE_CURRENT_GAME,
    METHOD_IS_USER_EXIST,
    METHOD_GET_CURRENT_USER,
    METHOD_COPY_USER,
    METHOD_BEGIN_DEFERRED,
    METHOD_FLUSH_DEFERRED,
    METHOD_35,
    METHOD_36,
    METHOD_GET_SIZE_NEEDED_FOR_PREPARE,
    METHOD_GET_SIZE_NEEDED_FOR_LOGIN,
    METHOD_SWAP_SAVE_FOR_OPTION,
    METHOD_RESTORE_SAVE_AFTER_OPTION,
  };

  static KCOM::SINGLETON_DESCRIPTOR* GetDescriptor();
  // The singleton, created on first use.
  static SAVE_GAME_MANAGER* Instance();
  // The singleton or null, never creating it.
  static SAVE_GAME_MANAGER* GetInstancePointer();
  static void DeleteInstance();

  SAVE_GAME_MANAGER();
  ~SAVE_GAME_MANAGER();
  SAVE_GAME_MANAGER(const SAVE_GAME_MANAGER&) = delete;
  SAVE_GAME_MANAGER& operator=(const SAVE_GAME_MANAGER&) = delete;

  // ---- SAVE_STORAGE_OWNER ----
  void SetResult(int32_t result) override { m_result = result; }
  void GetProfileFolder(VYN_STRING& out) override;
  std::string WhyNoProfileFolder() override;

  int32_t GetResult() const { return m_result; }
  SAVE_MONO_FILE& GetStorage() { return m_storage; }
  // True and "Saves/<name>/" (created) when the platform reports a user.
  bool GetPlatformUserFolder(VYN_STRING& out);
  // The profile folder in the documents folder (created, with its final
  // separator), used when no platform user is logged on; the program's log
  // file lies there too. False (out emptied, nothing made) when there is no
  // documents folder.
  static bool GetDocumentsProfileFolder(VYN_STRING& out);
  static void GetIndexPattern(VYN_STRING& out);
  // The current game's first section of that name; with create, a new one
  // when there is none. Null without a current game.
  SAVE_SECTION* GetSection(const VYN_STRING& name, bool create);
  // -1 without a current game.
  int32_t GetCurrentGameVersion();

  // A platform name made a plain path part: separators, ".." and control
  // characters become '_'.
  static VYN_STRING MakePlainName(const char* name);

 private:
  int32_t m_result = 0;
  SAVE_MONO_FILE m_storage;
};

// An object's save-game state: the record its WriteState writes, added
// under the key to the current game's section of that name (made when
// missing); and the record of that key read back through its ReadState
// (rewound first). Nothing without a current game, and nothing is read
// when the section or the key holds no record.
void SaveObjectState(KCOM::COMMUNICATOR& object, const VYN_STRING& section, int32_t key);
void LoadObjectState(KCOM::COMMUNICATOR& object, const VYN_STRING& section, int32_t key);

// The record plumbing under them, for objects whose saved record is not
// their WriteState/ReadState: StoreSavedRecord stores the record under the key
// in place of the one a save before left there
// (the section made when missing; nothing without a current game);
// FindSavedRecord gives the key's record rewound for reading, or null when
// there is no current game, section or record.
void StoreSavedRecord(const VYN_STRING& section, int32_t key, KCORE::MEM_STREAM& record);
KCORE::MEM_STREAM* FindSavedRecord(const VYN_STRING& section, int32_t key);

}  // namespace VYN
