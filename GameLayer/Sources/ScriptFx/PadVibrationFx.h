#pragma once
// SINT::PAD_VIBRATION_FX (class id 4154, a SCRIPT_FX_ABC): makes the game's
// current joypad vibrate for the effect's duration. The effect keeps a
// script pad of its own (made with the effect, made anew when its
// references are bound). It starts only while its pad number is below the
// number of connected joypads (otherwise it is marked stopped and stays out
// of the running list); it then binds its pad to the current joypad (the
// pads' default number, which may be another one) and sets the two motors.
// Its stop sets both motors of the joypad it bound at Start to 0, whatever
// its pad number has become since, and so does its release.
//
// Script methods 19 (SetPadNumber: stores the number and binds the pad to
// it), 20 (SetFirstMotor: strength, second value), 21 (SetSecondMotor). The
// second values are kept and stored but not used. Strengths are clamped to
// 0..255 by the pad. Chunk "PADVIBFX" version 1: pad number, first motor,
// its second value, second motor, its second value (int32); a chunk cut
// short changes nothing.
//
// Stored image (32-bit layout): the effect's 32 bytes, pad 32 (not read: the
// pad is made at run time), pad number 36, first motor 40, its second value
// 44, second motor 48, its second value 52; 56 bytes. Main thread only.

#include <cstdint>

#include "GameLayer/Sources/ScriptFx/ScriptFxAbc.h"

namespace VYN {
namespace SINT {

class PAD;

class PAD_VIBRATION_FX : public SCRIPT_FX_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4154;
  static constexpr uint32_t PAD_OFFSET = 32;
  static constexpr uint32_t PAD_NUMBER_OFFSET = 36;
  static constexpr uint32_t FIRST_MOTOR_OFFSET = 40;
  static constexpr uint32_t FIRST_MOTOR_SECOND_OFFSET = 44;
  static constexpr uint32_t SECOND_MOTOR_OFFSET = 48;
  static constexpr uint32_t SECOND_MOTOR_SECOND_OFFSET = 52;
  static constexpr uint32_t IMAGE_SIZE = 56;

  enum METHOD : int32_t {
    METHOD_SET_PAD_NUMBER = 19,
    METHOD_SET_FIRST_MOTOR,
    METHOD_SET_SECOND_MOTOR,
  };

  // A new pad of its own; pad number 0, motors 0.
  PAD_VIBRATION_FX(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // Stop first: the motors it started are set to 0.
  ~PAD_VIBRATION_FX() override;

  // The pad is replaced by a new pad.
  void InstanciateReferences(int32_t value) override;
  // The motors it started are set to 0, then the pad is released.
  void ReleaseReferences() override;

  void Start() override;
  void Stop() override;
  // The elapsed time advances by the game time step; stops once it has
  // reached the duration.
  void Update() override;

  void SetPadNumber(int32_t number);
  int32_t GetPadNumber() const { return m_padNumber; }
  void SetFirstMotor(int32_t strength, int32_t second) {
    m_firstMotor = strength;
    m_firstMotorSecond = second;
  }
  void SetSecondMotor(int32_t strength, int32_t second) {
    m_secondMotor = strength;
    m_secondMotorSecond = second;
  }
  int32_t GetFirstMotor() const { return m_firstMotor; }
  int32_t GetFirstMotorSecond() const { return m_firstMotorSecond; }
  int32_t GetSecondMotor() const { return m_secondMotor; }
  int32_t GetSecondMotorSecond() const { return m_secondMotorSecond; }
  const COM_INSTANCE& GetPadReference() const { return m_pad; }
  PAD* GetPad() const;
  // Whether the motors run from a Start not yet stopped.
  bool IsVibrating() const { return m_vibrating; }

  static PAD_VIBRATION_FX* From(const COM_INSTANCE& reference);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);
  // "PADVIBFX" version 1.
  static void ReadChunkV1(KCORE::IO_STREAM* stream, void* instance);

 private:
  void MakePad();
  void StopMotors();

  COM_INSTANCE m_pad;
  int32_t m_padNumber = 0;
  int32_t m_firstMotor = 0;
  int32_t m_firstMotorSecond = 0;
  int32_t m_secondMotor = 0;
  int32_t m_secondMotorSecond = 0;
  bool m_vibrating = false;
  // The joypad number bound at Start.
  int32_t m_boundJoypad = 0;
};

}  // namespace SINT
}  // namespace VYN
