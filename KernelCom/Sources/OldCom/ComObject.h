#pragma once
// Objects of the old command-based type system.
//
// A KCOM::COM_OBJECT receives numbered commands with a parameter stack
// (PARAMETER_ARRAY); its type (KCOM::DESC) declares every command's
// parameters. It is loaded when bit 0 of its state is set (SetFlag1, when
// the old database gives it its index entry, which also becomes its name
// source). Up to eight other objects can be linked to it: ForwardCommand
// offers a command to the linked objects whose command map takes it before
// running it on the object itself.
//
// Concrete classes (the script machine's objects) supply the command, chunk
// and check operations and the type.

#include <cstdint>

namespace VYN {
class PARAMETER_ARRAY;
class PARAMETER_LIST;
}  // namespace VYN

namespace VYN::KCOM {

class DESC;
class INDEX;
class OLD_CHUNK;

class COM_OBJECT {
 public:
  static constexpr int32_t LINK_COUNT = 8;
  static constexpr uint32_t STATE_LOADED = 0x1;
  // Milliseconds between two draws of the loading message while waiting.
  static constexpr int32_t LOADING_MESSAGE_PERIOD = 50;

  COM_OBJECT() = default;
  // Destroying a registered object is reported (and goes on). Frees the
  // command map.
  virtual ~COM_OBJECT();
  COM_OBJECT(const COM_OBJECT&) = delete;
  COM_OBJECT& operator=(const COM_OBJECT&) = delete;

  virtual bool IsLoaded() const { return (m_state & STATE_LOADED) != 0; }
  // Pumps the read tasks until the object is loaded, drawing the loading
  // message at most every 50 ms. Stops waiting, with a warning, when no read
  // task is left that could load it.
  virtual void WaitUntilLoaded();

  // ---- supplied by concrete classes ----
  virtual bool ExecuteCommand(int32_t commandId, PARAMETER_ARRAY& parameters) = 0;
  // The object's own chunks.
  virtual int32_t GetOwnChunkCount() = 0;
  virtual OLD_CHUNK* GetOwnChunk(int32_t index) = 0;
  virtual bool CheckFirst(int32_t a, int32_t b) = 0;
  virtual bool CheckSecond(int32_t a, int32_t b) = 0;
  virtual COM_OBJECT* GetObject() = 0;
  virtual DESC* GetDesc() = 0;

  // How a linked object takes a command that its command map maps to
  // `command`; runs ExecuteCommand(command, parameters) unless overridden.
  virtual bool ExecuteLinkedCommand(int32_t command, PARAMETER_ARRAY& parameters, int32_t flag);

  virtual PARAMETER_LIST* GetCommandMap() { return m_commandMap; }
  // Told when the index entry that holds the object lets it go; nothing to
  // do by default.
  virtual void NotifyRelease() {}
  // The command with the id must exist in the type, list its outputs after
  // its inputs (reported otherwise), and the stack must hold one entry per
  // declaration, each declared alike in type id, element count and direction
  // (a warning otherwise).
  virtual bool CheckCommandParameters(int32_t commandId, const PARAMETER_ARRAY& parameters);

  // ---- state ----
  void SetFlag1() { m_state |= STATE_LOADED; }
  uint32_t GetState() const { return m_state; }
  void SetRegistered(bool registered) { m_registered = registered ? 1 : 0; }
  bool IsRegistered() const { return m_registered != 0; }
  int32_t GetTypeId() const { return m_typeId; }
  void SetTypeId(int32_t typeId) { m_typeId = typeId; }
  int32_t GetObjectId() const { return m_objectId; }
  void SetObjectId(int32_t objectId) { m_objectId = objectId; }
  INDEX* GetNameSource() const { return m_nameSource; }
  void SetNameSource(INDEX* entry) { m_nameSource = entry; }
  // The name source's name, or null without one.
  const char* GetName() const;
  // The type manager's name of the type id, or null.
  const char* GetTypeName() const;

  // ---- links ----
  // Into the first free slot; false when all eight are taken.
  bool AddLink(COM_OBJECT* object);
  // Clears every slot holding the object; whether one did.
  bool RemoveLink(COM_OBJECT* object);
  // The first slot for null; else the slot after the one holding object
  // (null when it is in the last slot or in none).
  COM_OBJECT* GetNextLink(const COM_OBJECT* object) const;
  COM_OBJECT* GetLink(int32_t slot) const { return slot >= 0 && slot < LINK_COUNT ? m_links[slot] : nullptr; }
  // Offers the command to every linked object whose command map has the id
  // as a key with a value other than 0 (ExecuteLinkedCommand(value, ..., 1));
  // when none took it, ExecuteCommand on this object. Answers true.
  bool ForwardCommand(int32_t commandId, PARAMETER_ARRAY& parameters);

  // ---- command map ----
  // A new map of n entries (keys and values 0) replaces the old one.
  void ResetCommandMap(uint32_t n);
  // PARAMETER_LIST::SetEntry on the map; 0 without a map.
  uint32_t SetCommandMapEntry(uint32_t i, int32_t key, int32_t value);

  // ---- chunks: the class-wide built-in chunks, then the object's ----
  int32_t GetChunkCount();
  OLD_CHUNK* GetChunk(int32_t index);
  static int32_t GetBuiltinChunkCount();

  // The two checks, reduced to a bool.
  bool IsFirstCheckPassed(int32_t a, int32_t b) { return CheckFirst(a, b); }
  bool IsSecondCheckPassed(int32_t a, int32_t b) { return CheckSecond(a, b); }

  // ---- global switches ----
  // Makes WaitUntilLoaded log the object it waits for.
  static void SetTraceLoads(bool on);
  static bool IsTraceLoads();
  // Kept for the tools that set it; nothing reads it here.
  static void SetSecondSwitch(bool on);
  static bool IsSecondSwitch();

 private:
  PARAMETER_LIST* m_commandMap = nullptr;
  uint32_t m_state = 0;
  COM_OBJECT* m_links[LINK_COUNT] = {};
  INDEX* m_nameSource = nullptr;
  int32_t m_typeId = 0;
  int32_t m_objectId = 0;
  uint8_t m_registered = 0;
};

}  // namespace VYN::KCOM
