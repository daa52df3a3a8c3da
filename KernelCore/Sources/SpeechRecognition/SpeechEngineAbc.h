#pragma once
// What a platform speech-recognition engine and its elements see of each
// other. An element (SPEECH_ELEMENT_ABC) receives the engine's two events and
// hands over its word list's data block; the engine (SPEECH_ENGINE_ABC) keeps
// the current element and is told when it changes. The PC program has no
// engine: the service's pointer to one stays null. Main thread only.

#include <cstdint>

namespace VYN::KCORE {

class SPEECH_ELEMENT_ABC {
 public:
  virtual ~SPEECH_ELEMENT_ABC() = default;
  virtual void OnEngineEvent1(int32_t a, int32_t b, float c) = 0;
  virtual void OnEngineEvent2(int32_t a, int32_t b) = 0;
  // The data block of the element's word list (null without one).
  virtual const uint8_t* GetDataBlock() = 0;
};

class SPEECH_ENGINE_ABC {
 public:
  virtual ~SPEECH_ENGINE_ABC() = default;
  virtual void Update() = 0;
  virtual void ActivateSection(int32_t id, int32_t section) = 0;
  virtual void Command(int32_t a, int32_t b) = 0;
  virtual void SetElement(SPEECH_ELEMENT_ABC* element) = 0;

  // SetElement only when the element differs from the current one.
  void SetElementIfChanged(SPEECH_ELEMENT_ABC* element) {
    if (element == m_element) return;
    SetElement(element);
  }
  SPEECH_ELEMENT_ABC* GetElement() const { return m_element; }

 protected:
  SPEECH_ELEMENT_ABC* m_element = nullptr;
};

}  // namespace VYN::KCORE
