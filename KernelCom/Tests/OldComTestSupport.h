#pragma once
// Small types and objects of the old command-based layer for the tests: a
// type with two own commands and an object that records the commands it is
// given.

#include <vector>

#include "KernelCom/Sources/OldCom/ComObject.h"
#include "KernelCom/Sources/OldCom/CommandDesc.h"
#include "KernelCom/Sources/OldCom/Desc.h"
#include "KernelCom/Sources/OldCom/KrnTypeIds.h"
#include "KernelCom/Sources/OldCom/OldChunk.h"
#include "KernelCom/Sources/OldCom/OldDatabaseLinks.h"
#include "KernelCom/Sources/OldCom/ParameterArray.h"
#include "KernelCom/Sources/OldCom/ParameterList.h"

namespace VYN::TEST {

class RECORDING_OBJECT : public KCOM::COM_OBJECT {
 public:
  explicit RECORDING_OBJECT(KCOM::DESC* desc = nullptr) : m_desc(desc) {}

  bool ExecuteCommand(int32_t commandId, PARAMETER_ARRAY&) override {
    commands.push_back(commandId);
    return true;
  }
  bool ExecuteLinkedCommand(int32_t command, PARAMETER_ARRAY&, int32_t flag) override {
    linkedCommands.push_back(command);
    linkedFlags.push_back(flag);
    return true;
  }
  int32_t GetOwnChunkCount() override { return 1; }
  KCOM::OLD_CHUNK* GetOwnChunk(int32_t index) override { return index == 0 ? &m_chunk : nullptr; }
  bool CheckFirst(int32_t, int32_t) override { return true; }
  bool CheckSecond(int32_t, int32_t) override { return true; }
  COM_OBJECT* GetObject() override { return this; }
  KCOM::DESC* GetDesc() override { return m_desc; }

  std::vector<int32_t> commands;
  std::vector<int32_t> linkedCommands;
  std::vector<int32_t> linkedFlags;

 private:
  KCOM::DESC* m_desc;
  KCOM::OLD_CHUNK m_chunk{"OBJDATA", 3};
};

// Type 0x20001 "test_type" with two own commands:
//   1 "Move" (int in, float[3] in, int out)
//   2 "Swap" (int out, int in): an input after an output
class TEST_DESC : public KCOM::DESC {
 public:
  static constexpr int32_t TYPE_ID = 0x20001;
  static constexpr int32_t COMMAND_MOVE = 1;
  static constexpr int32_t COMMAND_SWAP = 2;

  explicit TEST_DESC(int32_t typeId = TYPE_ID, const char* name = "test_type")
      : DESC(typeId, name, 0, 2, "A type of the tests") {
    COMMAND_DESC* move = OwnCommand(0);
    move->Init(COMMAND_MOVE, 3);
    move->SetName("Move");
    move->SetParameter(0, KRN::TYPE_INT, 1, PARAMETER_DESC::DIRECTION_IN, "count", nullptr);
    move->SetParameter(1, KRN::TYPE_FLOAT, 3, PARAMETER_DESC::DIRECTION_IN, "offset", nullptr);
    move->SetParameter(2, KRN::TYPE_INT, 1, PARAMETER_DESC::DIRECTION_OUT, "moved", nullptr);
    COMMAND_DESC* swap = OwnCommand(1);
    swap->Init(COMMAND_SWAP, 2);
    swap->SetName("Swap");
    swap->SetParameter(0, KRN::TYPE_INT, 1, PARAMETER_DESC::DIRECTION_OUT, nullptr, nullptr);
    swap->SetParameter(1, KRN::TYPE_INT, 1, PARAMETER_DESC::DIRECTION_IN, nullptr, nullptr);
  }

  bool ExecuteCommand(KCOM::COM_OBJECT* object, int32_t commandId, PARAMETER_ARRAY& parameters) override {
    return ExecuteBuiltinCommand(object, commandId, parameters);
  }
  KCOM::COM_OBJECT* CreateObject() override {
    AddObject();
    return new RECORDING_OBJECT(this);
  }
  COMMAND_DESC* Own(int32_t i) const { return OwnCommand(i); }
};

// Restores the old database's links when a test is done with them.
class LINKS_GUARD {
 public:
  LINKS_GUARD() : m_saved(KCOM::GetOldDatabaseLinks()) {}
  ~LINKS_GUARD() { KCOM::GetOldDatabaseLinks() = m_saved; }
  LINKS_GUARD(const LINKS_GUARD&) = delete;
  LINKS_GUARD& operator=(const LINKS_GUARD&) = delete;

 private:
  KCOM::OLD_DATABASE_LINKS m_saved;
};

}  // namespace VYN::TEST
