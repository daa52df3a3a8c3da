#include "KernelServ/Sources/Input/Input.h"

#include <new>

#include "KernelCom/Sources/ComBasis/GlobalVariable.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"

namespace VYN::KSERV {

namespace {

INPUT::DEVICE_FACTORY s_inputFactory = nullptr;

int32_t Construct(void* self, void*, void*) {
  new (self) INPUT();
  return 0;
}

int32_t Destruct(void* self, void*, void*) {
  static_cast<INPUT*>(self)->~INPUT();
  return 0;
}

void InitInput(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(Construct, Destruct);
  RegisterGlobalVariable(INPUT::CLASS_ID, VYN_STRING("INPUT"), descriptor, nullptr);
}

KCOM::SINGLETON_DESCRIPTOR* const s_inputRegistered = INPUT::GetDescriptor();

}  // namespace

KCOM::SINGLETON_DESCRIPTOR* INPUT::GetDescriptor() {
  static auto* descriptor = new KCOM::SINGLETON_DESCRIPTOR(VYN_STRING("INPUT"), CLASS_ID, nullptr,
                                                          static_cast<int32_t>(sizeof(INPUT)), InitInput,
                                                          VYN_STRING(), nullptr);
  return descriptor;
}

INPUT* INPUT::Instance() { return static_cast<INPUT*>(GetDescriptor()->GetInstance()); }

INPUT* INPUT::GetInstancePointer() { return static_cast<INPUT*>(GetDescriptor()->GetInstancePointer()); }

void INPUT::DeleteInstance() { GetDescriptor()->DeleteInstance(); }

void INPUT::SetDeviceFactory(DEVICE_FACTORY factory) { s_inputFactory = factory; }

INPUT::INPUT() : m_devices(s_inputFactory != nullptr ? s_inputFactory() : nullptr) {}

INPUT::~INPUT() { delete m_devices; }

void INPUT::Update() {
  if (m_enabled && m_devices != nullptr) m_devices->Poll();
}

void INPUT::EnableVibration(bool on) {
  m_vibration = on;
  if (m_devices != nullptr) m_devices->SetVibration(on);
}

bool INPUT::StartDevices() { return m_devices == nullptr || m_devices->Start(); }

}  // namespace VYN::KSERV

VYN_COMPILATION_INFO("KernelServ");
