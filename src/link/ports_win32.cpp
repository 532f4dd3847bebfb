// Windows port listing, first step: the ports the system's serial-port map
// (HKLM\HARDWARE\DEVICEMAP\SERIALCOMM) names, which is also what wine maps
// its COM ports into. Each becomes a view the shared list rules take as a
// device-backed serial port.
#include <windows.h>

#include <string>

#include "link/ports_backend.h"

namespace orlo::ports_backend {

bool ListSystemPorts(std::vector<TtyDeviceView>* views) {
  HKEY key = nullptr;
  if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return true;  // no serial ports at all
  }
  for (DWORD index = 0;; ++index) {
    char name[256];
    DWORD nameLength = sizeof name;
    BYTE data[64];
    DWORD dataLength = sizeof data - 1;
    DWORD type = 0;
    const LONG r = ::RegEnumValueA(key, index, name, &nameLength, nullptr, &type, data, &dataLength);
    if (r == ERROR_NO_MORE_ITEMS) break;
    if (r != ERROR_SUCCESS || type != REG_SZ) continue;
    data[dataLength] = 0;
    TtyDeviceView view;
    view.devnode = reinterpret_cast<const char*>(data);  // "COM3"
    view.sysname = view.devnode;
    view.hasParent = true;
    view.uartType = 1;
    views->push_back(view);
  }
  ::RegCloseKey(key);
  return true;
}

}  // namespace orlo::ports_backend
