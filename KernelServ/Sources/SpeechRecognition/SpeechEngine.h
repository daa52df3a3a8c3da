#pragma once
// The speech framework that scripts see.
//
// KSERV::SPEECH_ELEMENT (class id 1014): a communicator bound to a word list
// (method 18) that receives the recognition engine's events as its methods
// 16 (int, int, float) and 17 (int, int), which do nothing here: a script
// class overrides them. Method 19 answers the list's word n, method 20 (id,
// name) activates the section of that name, compared without regard to case;
// a name that matches none is logged with the element and the name and
// nothing is activated.
//
// Its stored image (32 bytes): the communicator header (20 bytes), the
// virtual-table word of SPEECH_ELEMENT_ABC at 20, the data reference (packed
// id) at 24, 4 bytes not interpreted. The reference resolves when the
// databank instanciates references.
//
// KSERV::SPEECH_ENGINE (class id 1013): the singleton module that runs each
// frame at priority 1001, right after the kernel, and forwards to the
// platform's recognition engine. The PC has none (SetEngine installs one,
// for tests): the module then only keeps the current element (method 7);
// method 8 (int, int) is the engine's Command. Main thread only.

#include <cstdint>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCore/Sources/SpeechRecognition/SpeechEngineAbc.h"

namespace VYN::KCORE {
class IMAGE_LAYOUT;
}
namespace VYN::KCOM {
class COMMUNICATOR_DESCRIPTOR;
class SINGLETON_DESCRIPTOR;
}  // namespace VYN::KCOM

namespace VYN::KSERV {

class SPEECH_DATA;

class SPEECH_ELEMENT : public KCOM::COMMUNICATOR, public KCORE::SPEECH_ELEMENT_ABC {
 public:
  static constexpr int32_t CLASS_ID = 1014;
  enum METHOD : int32_t {
    METHOD_EVENT1 = 16,
    METHOD_EVENT2,
    METHOD_SET_DATA,
    METHOD_GET_WORD,
    METHOD_ACTIVATE_SECTION,
  };
  static constexpr uint32_t DATA_OFFSET = 24;
  static constexpr uint32_t IMAGE_SIZE = 32;

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetDescriptor();
  SPEECH_ELEMENT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);

  // Call methods 16 and 17 on the element itself.
  void OnEngineEvent1(int32_t a, int32_t b, float c) override;
  void OnEngineEvent2(int32_t a, int32_t b) override;
  const uint8_t* GetDataBlock() override;
  void InstanciateReferences(int32_t mode) override;
  void ReleaseReferences() override;
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

  void SetData(const COM_INSTANCE& data) { m_data = data; }
  const COM_INSTANCE& GetDataReference() const { return m_data; }
  SPEECH_DATA* GetData() const;
  // Method 20: false (logged) when no section has the name.
  bool ActivateSection(int32_t id, const char* name);

 private:
  COM_INSTANCE m_data;
};

class SPEECH_ENGINE {
 public:
  static constexpr int32_t CLASS_ID = 1013;
  static constexpr int32_t MODULE_PRIORITY = 1001;
  static constexpr int32_t METHOD_SET_ELEMENT = 7;
  static constexpr int32_t METHOD_COMMAND = 8;

  static KCOM::SINGLETON_DESCRIPTOR* GetDescriptor();
  static SPEECH_ENGINE* Instance();
  static SPEECH_ENGINE* GetInstancePointer();
  static void DeleteInstance();

  // Registers the module.
  SPEECH_ENGINE();
  // Unregisters; the element reference goes unless releases are disabled.
  ~SPEECH_ENGINE();
  SPEECH_ENGINE(const SPEECH_ENGINE&) = delete;
  SPEECH_ENGINE& operator=(const SPEECH_ENGINE&) = delete;

  // The recognition engine (null on the PC; not owned).
  void SetEngine(KCORE::SPEECH_ENGINE_ABC* engine) { m_engine = engine; }
  KCORE::SPEECH_ENGINE_ABC* GetEngine() const { return m_engine; }
  const COM_INSTANCE& GetElement() const { return m_element; }

  void Update();
  // Method 7.
  void SetElement(const COM_INSTANCE& element);
  // Method 8.
  void Command(int32_t a, int32_t b);

 private:
  KCORE::SPEECH_ENGINE_ABC* m_engine = nullptr;
  COM_INSTANCE m_element;
};

}  // namespace VYN::KSERV
