// The rules of the port list (see port_list.h and docs/ports.md).
#include "link/port_list.h"

#include <algorithm>
#include <cctype>
#include <new>

#include "link/result_codes.h"

namespace orlo {
namespace {

// Marker searched in friendly names; CutAtComSuffix ends a name where it begins.
constexpr std::string_view kComSuffix = "(COM";
// Appended to the node name when no friendly name is known, as in "/dev/ttyS0 Communications
// Port".
constexpr std::string_view kNoFriendlyName = " Communications Port";
constexpr std::string_view kAdapterName = "NOVRA USB Adapter";
// IsMakersAdapter needs this serial mark, the product id below and one of the product marks all at
// once.
constexpr std::string_view kAdapterSerialMark = "QUORVEL_UCA";
constexpr uint16_t kAdapterProductId = 0x8414;
constexpr std::string_view kAdapterProductMarks[] = {"Quorvel USB", "Quorvel UCA"};
// A description holding either mark is renamed to the node name followed by kRadioModemName.
constexpr std::string_view kRadioModemMarks[] = {"MaxStream PKG-U", "Digi PKG-U"};
constexpr std::string_view kRadioModemName = "Quorvel USB Kx1";
// Expanded by NodeProbeCandidates in this order, which is also ascending port-number order (1..,
// 100.., 200..).
constexpr std::string_view kProbedFamilies[] = {"ttyS", "ttyUSB", "ttyACM"};

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// True when text holds at least one part; an empty list gives false.
bool ContainsAny(std::string_view text, std::initializer_list<std::string_view> parts) {
  return std::any_of(parts.begin(), parts.end(), [&](std::string_view p) { return Contains(text, p); });
}

// Byte-wise, case-insensitive search; an empty part counts as found even in empty text, where
// std::search would return the end iterator.
bool ContainsNoCase(std::string_view text, std::string_view part) {
  auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
  auto it = std::search(text.begin(), text.end(), part.begin(), part.end(),
                        [&](char a, char b) { return lower(a) == lower(b); });
  return it != text.end() || part.empty();
}

// Device strings are shown in the list: control characters become blanks and
// the ends are trimmed.
std::string Clean(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    auto u = static_cast<unsigned char>(c);
    if (u < ' ' || u == 0x7f) c = ' ';
  }
  // Input that is empty or all blanks after the replacement gives npos here and an empty result;
  // "\tAB\n" becomes " AB " and then "AB".
  const size_t first = out.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  const size_t last = out.find_last_not_of(' ');
  return out.substr(first, last - first + 1);
}

// Text up to the first blank, or all of it when there is none.
std::string FirstWord(const std::string& text) { return text.substr(0, text.find(' ')); }

// The part after the last slash; a path without one is returned whole.
std::string_view BaseName(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Splits "ttyUSB12" into "ttyUSB" and 12; index -1 when there are no
// trailing digits. Very long indexes are held at a large value.
void SplitNode(std::string_view base, std::string_view* family, int64_t* index) {
  // digits walks back over the trailing run of digits and ends at the family's length.
  size_t digits = base.size();
  while (digits > 0 && base[digits - 1] >= '0' && base[digits - 1] <= '9') --digits;
  *family = base.substr(0, digits);
  if (digits == base.size()) {
    *index = -1;
    return;
  }
  int64_t value = 0;
  for (size_t i = digits; i < base.size(); ++i) {
    // Clamping after every step keeps value in range however many digits follow; "ttyS12" gives
    // 12.
    value = std::min<int64_t>(value * 10 + (base[i] - '0'), 1'000'000'000);
  }
  *index = value;
}

// Four tests must all hold: a product mark in the friendly name, a USB ancestor, the product id
// and the serial mark.
bool IsMakersAdapter(const TtyDeviceView& view, const std::string& friendly) {
  if (!ContainsAny(friendly, {kAdapterProductMarks[0], kAdapterProductMarks[1]})) return false;
  return view.isUsb && view.usbProductId == kAdapterProductId && Contains(view.usbSerial, kAdapterSerialMark);
}

bool IsRadioModem(const TtyDeviceView& view, const std::string& description) {
  const std::initializer_list<std::string_view> marks = {kRadioModemMarks[0], kRadioModemMarks[1]};
  if (ContainsAny(description, marks)) return true;
  // "Digi International" with product "PKG-U" is the same modem.
  const std::string maker = FirstWord(Clean(view.usbManufacturer));
  return !maker.empty() && ContainsAny(maker + " " + Clean(view.usbProduct), marks);
}

// Used before probing. A candidate is skipped when either its path or its port number is already
// taken, so the probe never adds a second entry with a listed number.
bool Listed(const std::vector<CommPortEntry>& entries, const std::string& name, int32_t number) {
  return std::any_of(entries.begin(), entries.end(),
                     [&](const CommPortEntry& e) { return e.name == name || e.number == number; });
}

// Matches by name only. While collecting, this makes the first entry for a node win.
bool NameListed(const std::vector<CommPortEntry>& entries, const std::string& name) {
  return std::any_of(entries.begin(), entries.end(), [&](const CommPortEntry& e) { return e.name == name; });
}

// The caller must supply at least capacity writable entries.
void ResetTable(CommPortEntry* entries, int32_t capacity) {
  for (int32_t i = 0; i < capacity; ++i) entries[i] = CommPortEntry{};
}

}  // namespace

bool IsSerialPortDevice(const TtyDeviceView& view) {
  // Entries without a node path or a parent device are dropped first.
  if (view.devnode.empty() || !view.hasParent) return false;
  // A type of 0 means no UART. The absent value -1 is still accepted, except below serial8250.
  if (view.uartType == 0) return false;
  // Legacy ports of the serial8250 platform device that report no type have
  // no UART behind them either.
  if (view.underSerial8250 && view.uartType < 0) return false;
  return true;
}

// Family and trailing index decide the number. "/dev/ttyUSB3" gives 103 and "/dev/ttyS4" gives 5.
// "/dev/ttyS99" falls past the ttyS range to 300+99 = 399, and a node without trailing digits gets
// 999.
int32_t PortNumberForNode(std::string_view devnode) {
  std::string_view family;
  int64_t index = 0;
  SplitNode(BaseName(devnode), &family, &index);
  if (index < 0) return kOtherNumberLast;
  // COM numbers are taken as they are, capped at 999.
  if (family == "COM") return static_cast<int32_t>(std::min<int64_t>(index, kOtherNumberLast));
  // ttyS stops at index 98 so its numbers stay below kUsbNumberBase.
  if (family == "ttyS" && index <= kUsbNumberBase - kSerialNumberBase - 1) {
    return kSerialNumberBase + static_cast<int32_t>(index);
  }
  if (family == "ttyUSB" && index < kAcmNumberBase - kUsbNumberBase) {
    return kUsbNumberBase + static_cast<int32_t>(index);
  }
  if (family == "ttyACM" && index < kOtherNumberBase - kAcmNumberBase) {
    return kAcmNumberBase + static_cast<int32_t>(index);
  }
  // Any other family, or an index past its family's range, lands in 300..999; index 5000 gives
  // 999.
  return kOtherNumberBase + static_cast<int32_t>(std::min<int64_t>(index, kOtherNumberLast - kOtherNumberBase));
}

// "/dev/pts/7" gives 1007. A path that is not a bare number under /dev/pts/ gets 1999, as does any
// index of 999 or more.
int32_t SimPortNumber(std::string_view ptyPath) {
  constexpr std::string_view kPtsFolder = "/dev/pts/";
  if (ptyPath.substr(0, kPtsFolder.size()) == kPtsFolder) {
    std::string_view family;
    int64_t index = 0;
    SplitNode(ptyPath.substr(kPtsFolder.size()), &family, &index);
    // An empty family means the whole remaining name was digits.
    if (family.empty() && index >= 0) {
      return kSimNumberBase + static_cast<int32_t>(std::min<int64_t>(index, kSimNumberLast - kSimNumberBase));
    }
  }
  return kSimNumberLast;
}

// "USB Serial Port (COM3)" gives "USB Serial Port".
std::string CutAtComSuffix(std::string_view friendlyName) {
  const size_t at = friendlyName.find(kComSuffix);
  // Cutting at position 0 would leave nothing, so such a name is kept whole.
  if (at == std::string_view::npos || at == 0) return std::string(friendlyName);
  std::string cut(friendlyName.substr(0, at));
  while (!cut.empty() && cut.back() == ' ') cut.pop_back();
  return cut;
}

// Take a manufacturer "Maker Ltd". A product "MAKER Cable" is returned alone, since it holds
// "maker" in any case. A product "Cable" gives "Maker Ltd Cable".
std::string UsbFriendlyName(const TtyDeviceView& view) {
  std::string product = Clean(view.usbProduct);
  if (product.empty()) product = Clean(view.usbInterface);
  const std::string maker = Clean(view.usbManufacturer);
  if (maker.empty()) return product;
  if (product.empty()) return maker;
  if (ContainsNoCase(product, FirstWord(maker))) return product;
  return maker + " " + product;
}

std::string ListedDescription(const TtyDeviceView& view) {
  const std::string& name = view.devnode;
  // A non-empty systemDescription bypasses the USB naming entirely; only the radio-modem rename
  // still applies.
  if (!view.systemDescription.empty()) {
    return IsRadioModem(view, view.systemDescription) ? name + " " + std::string(kRadioModemName)
                                                      : view.systemDescription;
  }
  const std::string friendly = CutAtComSuffix(UsbFriendlyName(view));
  // Gives, for example, "/dev/ttyUSB0 Cable", or the node name plus kNoFriendlyName when nothing
  // is known.
  std::string description = friendly.empty() ? name + std::string(kNoFriendlyName) : name + " " + friendly;
  if (IsMakersAdapter(view, friendly)) {
    const std::string serial = Clean(view.usbSerial);
    // From the first "[" on, the serial's text is kept as a suffix after the adapter name. Without
    // a "[", only the name is used.
    const size_t tail = serial.find('[');
    description = name + " " + std::string(kAdapterName);
    if (tail != std::string::npos) description += " " + serial.substr(tail);
  }
  // This runs last, on the finished description, so a mark from the USB strings or the friendly
  // name also renames the port.
  if (IsRadioModem(view, description)) description = name + " " + std::string(kRadioModemName);
  return description;
}

CommPortEntry ListedPortEntry(const TtyDeviceView& view) {
  CommPortEntry entry;
  entry.name = view.devnode;
  entry.description = ListedDescription(view);
  entry.number = PortNumberForNode(view.devnode);
  return entry;
}

// The description joins the path, a fixed label and the instrument's reply code.
CommPortEntry SimPortEntry(const SimPortInfo& sim) {
  CommPortEntry entry;
  entry.name = sim.path;
  entry.description = sim.path + " Simulated instrument " + sim.replyCode;
  entry.number = SimPortNumber(sim.path);
  return entry;
}

void SortByNumber(std::vector<CommPortEntry>* entries) {
  // Fill from the top: the largest number goes to the highest free place,
  // the first one listed winning a tie.
  const size_t n = entries->size();
  std::vector<CommPortEntry> sorted(n);
  std::vector<bool> taken(n, false);
  for (size_t place = n; place-- > 0;) {
    size_t pick = n;
    for (size_t i = 0; i < n; ++i) {
      if (taken[i]) continue;
      // The strict greater-than keeps the earliest of equal numbers, and places fill from the end.
      // For numbers [5, 3, 5], place 2 takes the first 5, place 1 the last 5 and place 0 the 3.
      if (pick == n || (*entries)[i].number > (*entries)[pick].number) pick = i;
    }
    taken[pick] = true;
    sorted[place] = std::move((*entries)[pick]);
  }
  *entries = std::move(sorted);
}

void MarkPortState(CommPortEntry* entry, int32_t probeResult) {
  // Any code at or above kOk counts as free and leaves the entry untouched.
  if (probeResult >= kOk) return;
  // Every failure except no permission, system codes included, reads as busy.
  entry->description += probeResult == kErrPortNoPermission ? kNoAccessMark : kBusyMark;
  entry->busy = true;
}

// Yields /dev/ttyS0..15, then ttyUSB0..15, then ttyACM0..15: 48 paths.
std::vector<std::string> NodeProbeCandidates() {
  std::vector<std::string> paths;
  for (std::string_view family : kProbedFamilies) {
    for (int32_t i = 0; i < kProbedPerFamily; ++i) {
      paths.push_back("/dev/" + std::string(family) + std::to_string(i));
    }
  }
  return paths;
}

size_t AppendProbedPorts(std::vector<CommPortEntry>* entries, size_t capacity,
                         const std::vector<std::string>& candidates, const PortProbe& probe) {
  size_t added = 0;
  for (const std::string& path : candidates) {
    // Capacity is checked before each candidate, so no port is opened once the list is full.
    if (entries->size() >= capacity) break;
    const int32_t number = PortNumberForNode(path);
    // This check comes before the probe, so an already listed port is not opened again.
    if (Listed(*entries, path, number)) continue;
    const int32_t state = probe(path);
    // Only codes that prove the node exists keep a candidate. Not found, not a serial port and
    // system failures drop it.
    if (state != kOk && state != kErrPortBusy && state != kErrPortNoPermission) continue;
    CommPortEntry entry;
    entry.name = path;
    entry.description = path + std::string(kNoFriendlyName);
    entry.number = number;
    MarkPortState(&entry, state);
    entries->push_back(std::move(entry));
    ++added;
  }
  return added;
}

int32_t CheckPortTable(const CommPortEntry* entries, const int32_t* count) {
  if (!entries || !count) return kErrMissingArgument;
  // A zero or negative capacity is refused before the table is touched.
  if (*count < 1) return kErrOutOfRange;
  return kOk;
}

int32_t BuildPortList(const PortSources& sources, bool forceProbe, const PortProbe& probe,
                      CommPortEntry* entries, int32_t* count) {
  // On an argument failure, the caller's table and count stay as they were.
  const int32_t check = CheckPortTable(entries, count);
  if (check < 0) return check;
  const int32_t capacity = *count;
  // Resetting first means that every slot past the result, and every later failure, leaves default
  // entries.
  ResetTable(entries, capacity);
  *count = 0;
  // Without a probe, every listed port is taken as free. The probe step below is skipped as well,
  // because it tests probe itself.
  const PortProbe test = probe ? probe : [](const std::string&) { return kOk; };

  try {
    std::vector<CommPortEntry> listed;
    for (const TtyDeviceView& view : sources.ttys) {
      if (IsSerialPortDevice(view) && !NameListed(listed, view.devnode)) listed.push_back(ListedPortEntry(view));
    }
    for (const SimPortInfo& sim : sources.sims) {
      // Simulated instruments come after the devices, so a path already listed as a device keeps
      // the device's entry.
      if (!NameListed(listed, sim.path)) listed.push_back(SimPortEntry(sim));
    }
    // Sorting before the cut keeps the lowest numbers when the capacity is short.
    SortByNumber(&listed);

    // A port whose node has gone (unplugged meanwhile, or a device the
    // system knows but no node was made for) cannot be picked at all. Only
    // the ports the list can show are tried: each try opens a port on the
    // window's thread, at every drop-down.
    std::vector<CommPortEntry> ports;
    for (CommPortEntry& entry : listed) {
      if (ports.size() >= static_cast<size_t>(capacity)) break;
      const int32_t state = test(entry.name);
      if (state == kErrPortNotFound) continue;
      MarkPortState(&entry, state);
      ports.push_back(std::move(entry));
    }
    // Counts the kept devices and simulated instruments, before the probe adds any.
    const auto systemListed = static_cast<int32_t>(ports.size());

    // Uses probe, not test, so candidates are only appended when a real port test was given.
    if ((forceProbe || !sources.systemListRead) && probe && ports.size() < static_cast<size_t>(capacity)) {
      AppendProbedPorts(&ports, static_cast<size_t>(capacity), sources.probeCandidates, probe);
    }

    // Moved into the table's first slots; the rest stay as ResetTable left them.
    for (size_t i = 0; i < ports.size(); ++i) entries[i] = std::move(ports[i]);
    *count = static_cast<int32_t>(ports.size());
    // Returns the number kept from the system list. When only the probe found ports it returns 1,
    // and for an empty list 0. With 2 listed and 3 probed ports it returns 2 and *count is 5.
    if (systemListed > 0) return systemListed;
    return *count > 0 ? 1 : 0;
  } catch (const std::bad_alloc&) {
    // An allocation failure anywhere in the listing leaves an empty table rather than a partly
    // filled one.
    ResetTable(entries, capacity);
    *count = 0;
    return kErrOutOfMemory;
  }
}

}  // namespace orlo
