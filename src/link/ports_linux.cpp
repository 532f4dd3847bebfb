// Linux side of the port discovery: the tty devices from sysfs through
// libudev. Only sysfs attributes are read (the parents' USB strings and ids),
// never the udev database, so the list is the same where no udev daemon runs.
#include <libudev.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "link/ports_backend.h"

namespace orlo::ports_backend {
namespace {

// Deleter for UdevPtr: one overload per libudev type, each dropping the reference its owner holds.
struct UdevUnref {
  void operator()(udev* u) const { udev_unref(u); }
  void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
  void operator()(udev_device* d) const { udev_device_unref(d); }
};
template <typename T>
using UdevPtr = std::unique_ptr<T, UdevUnref>;

// A null C string from libudev becomes an empty string.
std::string Text(const char* value) { return value ? value : ""; }

// Empty when dev is null or the attribute is missing.
std::string Attr(udev_device* dev, const char* name) {
  return dev ? Text(udev_device_get_sysattr_value(dev, name)) : std::string();
}

// False when either side is null, so a missing sysname or subsystem never matches.
bool Same(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

// idVendor / idProduct are four hex digits.
uint16_t HexId(const std::string& text) {
  if (text.empty()) return 0;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 16);
  // The whole text must be hex and fit 16 bits, otherwise the result is 0. "1a2b" gives 0x1a2b and
  // "1a2bz" gives 0.
  return (end && *end == '\0' && value <= 0xffff) ? static_cast<uint16_t>(value) : 0;
}

int32_t UartType(udev_device* dev) {
  const std::string text = Attr(dev, "type");
  if (text.empty()) return -1;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  // Non-decimal text, negatives and values of a million or more all read as -1, the same as an
  // absent attribute.
  return (end && *end == '\0' && value >= 0 && value < 1000000) ? static_cast<int32_t>(value) : -1;
}

bool UnderSerial8250(udev_device* parent) {
  // Walks from the parent up through its ancestors and stops at the first platform device named
  // serial8250.
  for (udev_device* p = parent; p; p = udev_device_get_parent(p)) {
    if (Same(udev_device_get_sysname(p), "serial8250") && Same(udev_device_get_subsystem(p), "platform")) {
      return true;
    }
  }
  return false;
}

TtyDeviceView ViewOf(udev_device* dev) {
  TtyDeviceView view;
  view.devnode = Text(udev_device_get_devnode(dev));
  view.sysname = Text(udev_device_get_sysname(dev));
  view.uartType = UartType(dev);
  // Parents returned by libudev stay attached to dev and are not unreferenced here.
  if (udev_device* parent = udev_device_get_parent(dev)) {
    view.hasParent = true;
    view.parentSubsystem = Text(udev_device_get_subsystem(parent));
    view.parentDriver = Text(udev_device_get_driver(parent));
    view.underSerial8250 = UnderSerial8250(parent);
  }
  // The nearest usb_device ancestor supplies the strings and ids. The interface string comes
  // separately from the nearest usb_interface ancestor.
  if (udev_device* usb = udev_device_get_parent_with_subsystem_devtype(dev, "usb", "usb_device")) {
    view.isUsb = true;
    view.usbManufacturer = Attr(usb, "manufacturer");
    view.usbProduct = Attr(usb, "product");
    view.usbSerial = Attr(usb, "serial");
    view.usbVendorId = HexId(Attr(usb, "idVendor"));
    view.usbProductId = HexId(Attr(usb, "idProduct"));
  }
  if (udev_device* iface = udev_device_get_parent_with_subsystem_devtype(dev, "usb", "usb_interface")) {
    view.usbInterface = Attr(iface, "interface");
  }
  return view;
}

}  // namespace

bool ListSystemPorts(std::vector<TtyDeviceView>* views) {
  // context is declared first, so it outlives scan and every dev.
  UdevPtr<udev> context(udev_new());
  if (!context) return false;
  UdevPtr<udev_enumerate> scan(udev_enumerate_new(context.get()));
  if (!scan) return false;
  // Any setup failure reports the list as unreadable, while zero tty devices still returns true.
  if (udev_enumerate_add_match_subsystem(scan.get(), "tty") < 0) return false;
  if (udev_enumerate_scan_devices(scan.get()) < 0) return false;

  udev_list_entry* item = nullptr;
  udev_list_entry_foreach(item, udev_enumerate_get_list_entry(scan.get())) {
    UdevPtr<udev_device> dev(udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(item)));
    if (!dev) continue;
    // Virtual consoles, ptys and the console have no parent device: nothing
    // to read for them.
    if (!udev_device_get_parent(dev.get())) continue;
    // Views are appended after whatever the vector already holds.
    views->push_back(ViewOf(dev.get()));
  }
  return true;
}

// Linux probes the same 48 standard nodes the rules define.
std::vector<std::string> ProbeCandidates() { return NodeProbeCandidates(); }

}  // namespace orlo::ports_backend
