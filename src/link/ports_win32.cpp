// Windows side of the port discovery: the present devices of the "Ports"
// device class through the device-setup interface, each with its
// "PortName", friendly name and (for the maker's adapter) instance
// identifier. The maker's adapter gets its recognisable friendly name written
// back to the system. When the class lists nothing (wine, some virtual
// drivers), the serial-port map HKLM\HARDWARE\DEVICEMAP\SERIALCOMM names the
// ports instead. Every text is read with the wide calls and turned into
// UTF-8 once, here, so a localised friendly name reaches the window whole.
#include <windows.h>
// clang-format off
#include <setupapi.h>
// clang-format on

#include <algorithm>
#include <string>
#include <vector>

#include "link/com_port_rules.h"
#include "link/port_list.h"
#include "link/ports_backend.h"
#include "link/utf8_path.h"

namespace orlo::ports_backend {
namespace {

// Sizes in characters.
constexpr DWORD kPortNameChars = 32;
constexpr DWORD kFriendlyNameChars = 65;
constexpr DWORD kInstanceIdChars = 65;

TtyDeviceView ComPortView(const std::string& name, const std::string& description) {
  TtyDeviceView view;
  view.devnode = name;
  view.sysname = name;
  view.hasParent = true;
  view.uartType = 1;
  view.systemDescription = description;
  return view;
}

// The device's "PortName" value; empty when its key or the value cannot be
// read.
std::string PortNameOf(HDEVINFO set, SP_DEVINFO_DATA* device) {
  HKEY key = ::SetupDiOpenDevRegKey(set, device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
  if (key == INVALID_HANDLE_VALUE) return {};
  wchar_t value[kPortNameChars + 1] = {};
  DWORD size = kPortNameChars * sizeof(wchar_t);
  DWORD type = 0;
  const LONG r = ::RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  ::RegCloseKey(key);
  if (r != ERROR_SUCCESS || type != REG_SZ) return {};
  value[std::min<DWORD>(size / sizeof(wchar_t), kPortNameChars)] = 0;
  return Utf8FromWide(value);
}

std::string FriendlyNameOf(HDEVINFO set, SP_DEVINFO_DATA* device) {
  wchar_t value[kFriendlyNameChars + 1] = {};
  if (!::SetupDiGetDeviceRegistryPropertyW(set, device, SPDRP_FRIENDLYNAME, nullptr, reinterpret_cast<BYTE*>(value),
                                           kFriendlyNameChars * sizeof(wchar_t), nullptr)) {
    return {};
  }
  return Utf8FromWide(value);
}

std::string InstanceIdOf(HDEVINFO set, SP_DEVINFO_DATA* device) {
  wchar_t value[kInstanceIdChars + 1] = {};
  if (!::SetupDiGetDeviceInstanceIdW(set, device, value, kInstanceIdChars, nullptr)) return {};
  return Utf8FromWide(value);
}

// One device of the class, when it is a COM port.
void AddDevice(HDEVINFO set, SP_DEVINFO_DATA* device, std::vector<TtyDeviceView>* views) {
  const std::string name = PortNameOf(set, device);
  if (ComNumberFromPortName(name) < 0) return;
  const std::string friendly = FriendlyNameOf(set, device);
  std::string description = ComPortDescription(name, friendly);
  const AdapterRename rename = MakersAdapterRename(name, CutAtComSuffix(friendly), InstanceIdOf(set, device));
  if (rename.applies) {
    description = rename.description;
    // Only a nicer name in the system's own lists: a refusal changes nothing.
    const std::wstring friendlyName = WideFromUtf8(rename.friendlyName);
    ::SetupDiSetDeviceRegistryPropertyW(set, device, SPDRP_FRIENDLYNAME,
                                        reinterpret_cast<const BYTE*>(friendlyName.c_str()),
                                        static_cast<DWORD>((friendlyName.size() + 1) * sizeof(wchar_t)));
  }
  views->push_back(ComPortView(name, description));
}

void ListPortsClass(std::vector<TtyDeviceView>* views) {
  DWORD required = 0;
  ::SetupDiClassGuidsFromNameW(L"Ports", nullptr, 0, &required);
  if (required == 0) return;
  std::vector<GUID> classes(required);
  if (!::SetupDiClassGuidsFromNameW(L"Ports", classes.data(), required, &required)) return;
  classes.resize(std::min<size_t>(classes.size(), required));
  for (const GUID& guid : classes) {
    HDEVINFO set = ::SetupDiGetClassDevsW(&guid, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) continue;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD index = 0; ::SetupDiEnumDeviceInfo(set, index, &device); ++index) AddDevice(set, &device, views);
    ::SetupDiDestroyDeviceInfoList(set);
  }
}

void ListSerialCommMap(std::vector<TtyDeviceView>* views) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return;
  }
  for (DWORD index = 0;; ++index) {
    wchar_t valueName[256];
    DWORD valueNameLength = sizeof valueName / sizeof valueName[0];
    wchar_t data[kPortNameChars + 1] = {};
    DWORD dataLength = kPortNameChars * sizeof(wchar_t);
    DWORD type = 0;
    const LONG r = ::RegEnumValueW(key, index, valueName, &valueNameLength, nullptr, &type,
                                   reinterpret_cast<BYTE*>(data), &dataLength);
    if (r == ERROR_NO_MORE_ITEMS) break;
    if (r != ERROR_SUCCESS || type != REG_SZ) continue;
    data[std::min<DWORD>(dataLength / sizeof(wchar_t), kPortNameChars)] = 0;
    const std::string name = Utf8FromWide(data);
    if (ComNumberFromPortName(name) < 0) continue;
    views->push_back(ComPortView(name, ComPortDescription(name, "")));
  }
  ::RegCloseKey(key);
}

}  // namespace

bool ListSystemPorts(std::vector<TtyDeviceView>* views) {
  const size_t before = views->size();
  ListPortsClass(views);
  if (views->size() == before) ListSerialCommMap(views);
  return true;
}

std::vector<std::string> ProbeCandidates() { return ComProbeCandidates(); }

}  // namespace orlo::ports_backend
