#pragma once
// SINT::GAME_CONFIG (class id 4096, a singleton published to scripts as the
// global "GAME_CONFIG"): the game layer's configuration. It holds the
// languages (kept by the localisation service), the interface's default
// fonts and materials, the names of interface resources, the pictures and
// geometry of the interactive-sequence prompts, the keyboard keys that stand
// in for the pad and the sticks, tuning values, and the game clock, which the
// script manager advances at the end of every frame.
//
// Created on first use of its descriptor, with the values listed beside the
// fields; the constructor then sets the three languages from the operating
// system's language. Scripts set it up through methods 7 to 105; the other
// subsystems read it through the accessors below.
//
// Save record (Write, Read): the three languages, the choice layout mode,
// four references, eight names, a reference, five floats, four flag bytes
// and the threshold, the ninth name, a colour word and, from version 2 on,
// the game clock. A string is an int32 length and its bytes; a reference two
// int32 (class id, object id; 0 and 0 when unset). Reading trusts nothing:
// a record that ends early, or a length larger than what is left, stops the
// read there and leaves every field not yet read as it was (logged).
// Main thread only.

#include <cstdint>

#include "GameLayer/Sources/Pad/PadKeyboardMap.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/KeptScriptWords.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {
namespace KCORE {
class IO_STREAM;
}
namespace KCOM {
class SINGLETON_DESCRIPTOR;
}

namespace SINT {

class GAME_CONFIG {
 public:
  static constexpr int32_t CLASS_ID = 4096;
  // The class of the gesture pictures, arrows and input-feedback material.
  static constexpr int32_t PICTURE_CLASS_ID = 2117;
  // The class of the gauge texture.
  static constexpr int32_t TEXTURE_CLASS_ID = 1002;
  static constexpr int32_t FIRST_METHOD = 7;
  static constexpr int32_t LAST_METHOD = 105;
  static constexpr int32_t NAME_COUNT = 8;
  static constexpr int32_t KEY_CODE_COUNT = 9;
  static constexpr int32_t DIRECTION_PICTURE_COUNT = 8;
  // The record carries the game clock from this version on.
  static constexpr int32_t CLOCK_VERSION = 2;
  static constexpr uint32_t RECORD_COLOUR = 0xFFFFFFFFu;

  static KCOM::SINGLETON_DESCRIPTOR* GetDescriptor();
  // The singleton, created when there is none.
  static GAME_CONFIG* Instance();
  // The singleton or null, never creating it.
  static GAME_CONFIG* GetInstancePointer();
  static void DeleteInstance();

  // The language code of an operating-system language (OS::GetLanguage):
  // "ENG" for English and every language without a code of its own, "FRA",
  // "GER", "ITA", "SPA", "JAP", and none for Portuguese.
  static const char* LanguageCodeOf(int32_t systemLanguage);

  GAME_CONFIG();
  // A copy takes the other's choice layout mode, materials A and B and fonts
  // A and B; everything else keeps its creation value.
  GAME_CONFIG(const GAME_CONFIG& other);
  GAME_CONFIG& operator=(const GAME_CONFIG& other);
  virtual ~GAME_CONFIG();

  // ---- virtual operations, in slot order ----
  virtual void Write(KCORE::IO_STREAM& stream) const;
  // Into the current save game's section of that name (created when
  // missing) under the key; nothing without a section.
  virtual void Save(const VYN_STRING& section, int32_t key) const;
  // False when the record ended early or a length did not fit: the fields
  // read so far are kept, the others left as they were.
  virtual bool Read(KCORE::IO_STREAM& stream, int32_t version);
  // From the current save game's section, with its version; nothing without
  // a section or without an entry under the key.
  virtual void Load(const VYN_STRING& section, int32_t key);

  // Game clock: now (the time source's current time, truncated toward zero)
  // - last reading added to the clock, then now kept as the last reading.
  void AdvanceGameClock();
  int32_t GetGameClock() const { return m_gameClock; }
  void SetGameClock(int32_t ms) { m_gameClock = ms; }
  int32_t GetLastClockReading() const { return m_lastClockReading; }

  // ---- pictures and materials ----
  // Direction 1 to 8; any other gives a null reference.
  COM_INSTANCE GetDefaultHandle(int32_t direction) const;
  // Stored only for direction 1 to 8 and a picture of class 2117.
  void SetDefaultHandle(int32_t direction, const COM_INSTANCE& picture);
  const COM_INSTANCE& GetGestureLastPicture() const { return m_gestureLastPicture; }
  void SetGestureLastPicture(const COM_INSTANCE& picture);
  const COM_INSTANCE& GetGestureMarkerPicture() const { return m_gestureMarkerPicture; }
  void SetGestureMarkerPicture(const COM_INSTANCE& picture);
  // Bound by the input-feedback name first when null and such an object of
  // class 2117 exists.
  const COM_INSTANCE& GetInputFeedbackMaterial();
  void SetInputFeedbackMaterial(const COM_INSTANCE& material) { m_inputFeedbackMaterial = material; }
  // Bound by the sixth name first when null and a texture of that name
  // exists.
  const COM_INSTANCE& GetGaugeTexture();
  void SetGaugeTexture(const COM_INSTANCE& texture) { m_gaugeTexture = texture; }
  // 1 up, 2 right, 3 down; any other value the left arrow.
  const COM_INSTANCE& GetDirectionArrow(int32_t direction) const;
  // 1 up, 2 right, 3 down, 4 left; other values change nothing.
  void SetDirectionArrow(int32_t direction, const COM_INSTANCE& arrow);
  const COM_INSTANCE& GetDirectionArrowBase() const { return m_arrowBase; }
  void SetDirectionArrowBase(const COM_INSTANCE& arrow) { m_arrowBase = arrow; }
  // Binds each arrow to the object of class 2117 of its name, when one
  // exists.
  void LoadDirectionArrows();

  // ---- sticks and keys ----
  // For slot -1 or -2, the stick box in screen percent; other slots leave
  // the outputs untouched.
  void GetStickFeedbackRect(int32_t slot, float& left, float& right, float& top, float& bottom) const;
  void SetStickFeedbackGeometry(float xSlot1, float xSlot2, float y, float width, float height);
  // Slot -1 or -2, direction 1 up, 2 right, 3 down, 4 left; anything else
  // gives -1 (and the setter changes nothing).
  int32_t GetStickKeyCode(int32_t slot, int32_t direction) const;
  void SetStickKeyCode(int32_t slot, int32_t direction, int32_t code);
  // Key code 1 to 9 (the pad's keyboard key map, then two more).
  int32_t GetKeyCode(int32_t index) const;
  void SetKeyCode(int32_t index, int32_t code);

  // ---- values ----
  float GetChoiceValue() const { return m_choiceValue; }
  const COM_INSTANCE& GetSoundA() const { return m_soundA; }
  void SetSoundA(const COM_INSTANCE& sound) { m_soundA = sound; }
  const COM_INSTANCE& GetSoundB() const { return m_soundB; }
  void SetSoundB(const COM_INSTANCE& sound) { m_soundB = sound; }
  bool GetInputFeedbackFlag() const { return m_inputFeedbackFlag != 0; }
  void SetInputFeedbackFlag(bool on) { m_inputFeedbackFlag = on ? 1 : 0; }
  float GetDurationA() const { return m_durationA; }
  float GetDurationB() const { return m_durationB; }
  void SetDurations(float a, float b) {
    m_durationA = a;
    m_durationB = b;
  }
  float GetPercentage() const { return m_percentage; }
  // Kept within 0 to 100.
  void SetPercentage(float percentage);
  bool GetVibration() const { return m_vibration != 0; }
  // Stores the flag, then binds every connected joypad again, which applies
  // it to each pad's device.
  void SetVibration(bool on);
  // 0 to 255; the value given is clamped.
  int32_t GetThreshold() const { return m_threshold; }
  int32_t SetThreshold(int32_t value);
  const VYN_STRING& GetTextLanguage() const;
  const VYN_STRING& GetVoiceLanguage() const;

  int32_t GetChoiceLayoutMode() const { return m_choiceLayoutMode; }
  void SetChoiceLayoutMode(int32_t mode) { m_choiceLayoutMode = mode; }
  const COM_INSTANCE& GetMaterialA() const { return m_materialA; }
  void SetMaterialA(const COM_INSTANCE& material) { m_materialA = material; }
  const COM_INSTANCE& GetMaterialB() const { return m_materialB; }
  void SetMaterialB(const COM_INSTANCE& material) { m_materialB = material; }
  const COM_INSTANCE& GetMaterialC() const { return m_materialC; }
  void SetMaterialC(const COM_INSTANCE& material) { m_materialC = material; }
  const COM_INSTANCE& GetMaterialD() const { return m_materialD; }
  void SetMaterialD(const COM_INSTANCE& material) { m_materialD = material; }
  const COM_INSTANCE& GetMaterialE() const { return m_materialE; }
  void SetMaterialE(const COM_INSTANCE& material) { m_materialE = material; }
  const COM_INSTANCE& GetFontA() const { return m_fontA; }
  void SetFontA(const COM_INSTANCE& font) { m_fontA = font; }
  const COM_INSTANCE& GetFontB() const { return m_fontB; }
  void SetFontB(const COM_INSTANCE& font) { m_fontB = font; }
  const COM_INSTANCE& GetPadConfigOverride() const { return m_padConfigOverride; }
  void SetPadConfigOverride(const COM_INSTANCE& config) { m_padConfigOverride = config; }
  // Names 1 to 8.
  const VYN_STRING& GetName(int32_t index) const;
  void SetName(int32_t index, const VYN_STRING& name);
  const VYN_STRING& GetNinthName() const { return m_ninthName; }
  void SetNinthName(const VYN_STRING& name) { m_ninthName = name; }
  const VYN_STRING& GetInputFeedbackName() const { return m_inputFeedbackName; }
  float GetFirstValue(int32_t index) const { return m_firstValues[index & 1]; }
  void SetFirstValue(int32_t index, float value) { m_firstValues[index & 1] = value; }
  void GetSecondValues(float values[4]) const;
  void SetSecondValues(const float values[4]);
  void GetThirdValues(float values[4]) const;
  void SetThirdValues(const float values[4]);
  float GetMouseFactor(int32_t index) const { return m_mouseFactors[index & 1]; }
  void SetMouseFactor(int32_t index, float value) { m_mouseFactors[index & 1] = value; }
  float GetMouseSensitivityX() const { return m_mouseSensitivityX; }
  float GetMouseSensitivityY() const { return m_mouseSensitivityY; }
  void SetMouseSensitivity(float x, float y) {
    m_mouseSensitivityX = x;
    m_mouseSensitivityY = y;
  }
  bool GetCheat() const { return m_cheat != 0; }
  void SetCheat(bool on) { m_cheat = on ? 1 : 0; }
  bool GetMouseMode() const { return m_mouseMode != 0; }
  void SetMouseMode(bool on) { m_mouseMode = on ? 1 : 0; }
  bool GetFlagG() const { return m_flagG != 0; }
  void SetFlagG(bool on) { m_flagG = on ? 1 : 0; }
  bool GetFlagJ() const { return m_flagJ != 0; }
  void SetFlagJ(bool on) { m_flagJ = on ? 1 : 0; }
  bool GetFlagK() const { return m_flagK != 0; }
  void SetFlagK(bool on) { m_flagK = on ? 1 : 0; }
  // The free-heading switch: while it is clear the first-person camera
  // system turns the character with the camera. Set by the program's own
  // code only (no script method names it, and flag G is not it); not part of
  // the record.
  bool GetFreeHeading() const { return m_freeHeading != 0; }
  void SetFreeHeading(bool on) { m_freeHeading = on ? 1 : 0; }
  int32_t GetCounter() const { return m_counter; }
  void SetCounter(int32_t value) { m_counter = value; }
  void GetStickFeedbackGeometry(float geometry[5]) const;

  // Script method n (7 to 105) with its argument block and result; other
  // numbers do nothing.
  void CallMethod(int32_t number, void* arguments, void* result);

 private:
  int32_t m_choiceLayoutMode = 1;
  COM_INSTANCE m_materialA;
  COM_INSTANCE m_materialB;
  COM_INSTANCE m_fontA;
  COM_INSTANCE m_fontB;
  float m_firstValues[2] = {8.2f, 12.7f};
  VYN_STRING m_names[NAME_COUNT];
  COM_INSTANCE m_gaugeTexture;
  float m_secondValues[4] = {11.7f, 97.0f, 12.2f, 12.8f};
  // Values scripts hand (42) and read back (43), for nothing else.
  KEPT_SCRIPT_WORDS m_secondValuesKept{m_secondValues};
  COM_INSTANCE m_materialC;
  COM_INSTANCE m_materialD;
  COM_INSTANCE m_materialE;
  float m_thirdValues[4] = {5.0f, 7.25f, 9.5f, 12.5f};
  int32_t m_gameClock = 0;
  int32_t m_lastClockReading = 0;
  int32_t m_counter = 0;
  KEPT_SCRIPT_WORDS m_counterKept{&m_counter};
  VYN_STRING m_ninthName;
  uint8_t m_cheat = 0;
  uint8_t m_mouseMode = 0;
  uint8_t m_vibration = 1;
  uint8_t m_threshold = 127;
  uint8_t m_flagG = 0;
  // The pad's key map, then two more.
  int32_t m_keyCodes[KEY_CODE_COUNT] = {
      PAD_KEYBOARD_MAP::DEFAULT_CODES[0], PAD_KEYBOARD_MAP::DEFAULT_CODES[1], PAD_KEYBOARD_MAP::DEFAULT_CODES[2],
      PAD_KEYBOARD_MAP::DEFAULT_CODES[3], PAD_KEYBOARD_MAP::DEFAULT_CODES[4], PAD_KEYBOARD_MAP::DEFAULT_CODES[5],
      PAD_KEYBOARD_MAP::DEFAULT_CODES[6], 0, 0};
  COM_INSTANCE m_padConfigOverride;
  COM_INSTANCE m_inputFeedbackMaterial;
  COM_INSTANCE m_gestureLastPicture;
  // Directions 3, 4, 1, 2, 5, 6, 7, 8.
  COM_INSTANCE m_directionPictures[DIRECTION_PICTURE_COUNT];
  COM_INSTANCE m_gestureMarkerPicture;
  VYN_STRING m_inputFeedbackName;
  float m_mouseSensitivityX = 50.0f;
  float m_mouseSensitivityY = 50.0f;
  COM_INSTANCE m_arrowLeft;
  COM_INSTANCE m_arrowRight;
  COM_INSTANCE m_arrowUp;
  COM_INSTANCE m_arrowDown;
  COM_INSTANCE m_arrowBase;
  // Slot -1 then slot -2, each up, down, left, right.
  int32_t m_stickKeyCodes[2][4] = {{71, 79, 74, 76}, {17, 44, 30, 32}};
  float m_stickXSlot1 = 35.5f;
  float m_stickXSlot2 = 64.5f;
  float m_stickY = 50.0f;
  float m_stickWidth = 23.1f;
  float m_stickHeight = 30.72f;
  float m_choiceValue = 40.0f;
  COM_INSTANCE m_soundA;
  COM_INSTANCE m_soundB;
  uint8_t m_inputFeedbackFlag = 1;
  uint8_t m_flagJ = 1;
  uint8_t m_flagK = 0;
  float m_mouseFactors[2] = {1.0f, 1.0f};
  float m_durationA = 2000.0f;
  float m_durationB = 2000.0f;
  float m_percentage = 10.0f;
  uint8_t m_freeHeading = 0;
};

}  // namespace SINT
}  // namespace VYN
