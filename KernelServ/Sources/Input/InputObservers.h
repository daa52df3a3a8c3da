#pragma once
// Input observers, communicators that scripts can own and pass by reference:
// KSERV::DEVICE_OBSERVER (class id 1006) receives every event of one device,
// KSERV::OBJECT_OBSERVER (class id 1007) the values of one input object.
// Engine code registers plain callbacks {function, context}; the input
// service attaches the observer through a wrapper that calls the observer's
// method 16 (18 and 19: the device signals), which runs the callbacks in
// list order. Method 17 sets the activity mode (1 after construction; see
// Input.h for the rule). Duplicates are allowed; Remove takes out the first
// equal pair. A callback may remove callbacks while the list runs. Main
// thread only.

#include <cstdint>
#include <vector>

#include "KernelCom/Sources/ComBasis/Communicator.h"

namespace VYN::KCOM {
class COMMUNICATOR_DESCRIPTOR;
}

namespace VYN::KSERV {

// An ordered list of {function, context} pairs.
template <typename FUNCTION>
class INPUT_CALLBACK_LIST {
 public:
  struct ENTRY {
    FUNCTION function;
    void* context;
  };
  void Add(FUNCTION function, void* context) { m_entries.push_back({function, context}); }
  bool Remove(FUNCTION function, void* context) {
    for (size_t i = 0; i < m_entries.size(); ++i) {
      if (m_entries[i].function == function && m_entries[i].context == context) {
        m_entries.erase(m_entries.begin() + std::ptrdiff_t(i));
        return true;
      }
    }
    return false;
  }
  bool Has(FUNCTION function, void* context) const {
    for (const ENTRY& entry : m_entries)
      if (entry.function == function && entry.context == context) return true;
    return false;
  }
  int32_t GetCount() const { return int32_t(m_entries.size()); }
  FUNCTION GetFunction(int32_t i) const { return m_entries[size_t(i)].function; }
  void* GetContext(int32_t i) const { return m_entries[size_t(i)].context; }
  // Calls every entry of a snapshot that is still in the list.
  template <typename... ARGS>
  void Run(ARGS... args) const {
    const std::vector<ENTRY> entries = m_entries;
    for (const ENTRY& entry : entries)
      if (Has(entry.function, entry.context)) entry.function(entry.context, args...);
  }

 private:
  std::vector<ENTRY> m_entries;
};

class DEVICE_OBSERVER : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 1006;
  static constexpr int32_t METHOD_ON_INPUT = 16;
  static constexpr int32_t METHOD_SET_MODE = 17;
  static constexpr int32_t METHOD_SIGNAL1 = 18;
  static constexpr int32_t METHOD_SIGNAL2 = 19;
  using INPUT_FUNCTION = void (*)(void* context, int32_t type, int32_t index, int32_t value);
  using SIGNAL_FUNCTION = void (*)(void* context);

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetDescriptor();
  DEVICE_OBSERVER(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);

  void AddCallback(INPUT_FUNCTION function, void* context) { m_input.Add(function, context); }
  bool RemoveCallback(INPUT_FUNCTION function, void* context) { return m_input.Remove(function, context); }
  bool HasCallback(INPUT_FUNCTION function, void* context) const { return m_input.Has(function, context); }
  void AddSignal1Callback(SIGNAL_FUNCTION function, void* context) { m_signal1.Add(function, context); }
  bool RemoveSignal1Callback(SIGNAL_FUNCTION function, void* context) { return m_signal1.Remove(function, context); }
  bool HasSignal1Callback(SIGNAL_FUNCTION function, void* context) const { return m_signal1.Has(function, context); }
  void AddSignal2Callback(SIGNAL_FUNCTION function, void* context) { m_signal2.Add(function, context); }
  bool RemoveSignal2Callback(SIGNAL_FUNCTION function, void* context) { return m_signal2.Remove(function, context); }
  bool HasSignal2Callback(SIGNAL_FUNCTION function, void* context) const { return m_signal2.Has(function, context); }
  const INPUT_CALLBACK_LIST<INPUT_FUNCTION>& GetCallbacks() const { return m_input; }
  const INPUT_CALLBACK_LIST<SIGNAL_FUNCTION>& GetSignal1Callbacks() const { return m_signal1; }
  const INPUT_CALLBACK_LIST<SIGNAL_FUNCTION>& GetSignal2Callbacks() const { return m_signal2; }
  void SetMode(int32_t mode) { m_mode = mode; }
  int32_t GetMode() const { return m_mode; }

  // Methods 16, 18 and 19.
  void OnInput(int32_t type, int32_t index, int32_t value) const { m_input.Run(type, index, value); }
  void OnSignal1() const { m_signal1.Run(); }
  void OnSignal2() const { m_signal2.Run(); }

 private:
  INPUT_CALLBACK_LIST<INPUT_FUNCTION> m_input;
  INPUT_CALLBACK_LIST<SIGNAL_FUNCTION> m_signal1;
  INPUT_CALLBACK_LIST<SIGNAL_FUNCTION> m_signal2;
  int32_t m_mode = 1;
};

class OBJECT_OBSERVER : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 1007;
  static constexpr int32_t METHOD_ON_VALUE = 16;
  static constexpr int32_t METHOD_SET_MODE = 17;
  using VALUE_FUNCTION = void (*)(void* context, int32_t value);

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetDescriptor();
  OBJECT_OBSERVER(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);

  void AddCallback(VALUE_FUNCTION function, void* context) { m_values.Add(function, context); }
  bool RemoveCallback(VALUE_FUNCTION function, void* context) { return m_values.Remove(function, context); }
  bool HasCallback(VALUE_FUNCTION function, void* context) const { return m_values.Has(function, context); }
  const INPUT_CALLBACK_LIST<VALUE_FUNCTION>& GetCallbacks() const { return m_values; }
  void SetMode(int32_t mode) { m_mode = mode; }
  int32_t GetMode() const { return m_mode; }

  // Method 16.
  void OnValue(int32_t value) const { m_values.Run(value); }

 private:
  INPUT_CALLBACK_LIST<VALUE_FUNCTION> m_values;
  int32_t m_mode = 1;
};

}  // namespace VYN::KSERV
