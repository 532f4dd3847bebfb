/*
 * Simulates the radio modem byte by byte. In data mode OnByte holds back a run of '+' at the start
 * of a line and passes everything else on as air bytes. In command mode it collects a line and
 * hands it to Command on a carriage return. line_ serves both modes: in data mode it holds the
 * pending '+' run or the "x" marker for a started line; in command mode it holds the command text.
 * changed_ is set by channel writes and cleared only by TakeChanged.
 */
#include "sim/radio_module.h"

#include <cstdio>

namespace orlo::sim {

constexpr int32_t kMaxChannel = 6;
constexpr int32_t kMaxSubChannel = 0xFFFF;

std::string HexText(int32_t value) {
  char text[16];
  // The value is printed as unsigned: 10 gives "A" and 65535 gives "FFFF".
  std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(value));
  return text;
}

int32_t ParseHex(const std::string& text) {
  // At most four digits keeps the result within 0..0xFFFF, so it cannot overflow; "" and "12345"
  // give -1, and "fF" gives 255.
  if (text.empty() || text.size() > 4) return -1;
  int32_t v = 0;
  for (char c : text) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

void RadioModule::Reset() {
  commandMode_ = false;
  changed_ = false;
  line_.clear();
}

std::string RadioModule::OnByte(char c, std::string* reply) {
  reply->clear();
  if (c == '\r') {
    std::string line;
    line.swap(line_);
    // In data mode a held '+' run (possibly empty) leaves with the return, so "++\r" sends "++\r".
    // After the "x" marker only "\r" goes out, because the data already left.
    if (!commandMode_) return line.find_first_not_of('+') == std::string::npos ? line + "\r" : "\r";
    if (!line.empty()) *reply = Command(line);
    return {};
  }
  if (commandMode_) {
    if (c == '\n' || c == '\0') return {};
    line_.push_back(c);
    // This matches only while the line so far is exactly "+++", so it works only as the first
    // three characters of a command line.
    if (line_ == "+++") {  // escape again: still in command mode
      line_.clear();
      *reply = "OK\r";
    }
    return {};
  }
  // Line feeds and NULs pass straight through without touching line_, so a held '+' run stays
  // pending behind them.
  if (c == '\n' || c == '\0') return std::string(1, c);
  // Data mode: only a run of '+' since the last carriage return is kept
  // back; three of them switch to command mode.
  if (c == '+' && line_.find_first_not_of('+') == std::string::npos) {
    line_.push_back(c);
    if (line_ == "+++") {
      line_.clear();
      commandMode_ = true;
      *reply = "OK\r";
    }
    return {};
  }
  // Held '+' are released ahead of the new byte: "+a" sends "+a". Afterwards '+' is plain data
  // until the next return.
  std::string out = line_.find_first_not_of('+') == std::string::npos ? line_ : std::string();
  line_ = "x";  // the line has started: no escape until the next carriage return
  out.push_back(c);
  return out;
}

std::string RadioModule::Command(const std::string& line) {
  // A command needs "AT" and a two-letter operation; "AT" and "ATC" answer ERROR.
  if (line.compare(0, 2, "AT") != 0 || line.size() < 4) return "ERROR\r";
  const std::string op = line.substr(2, 2);
  const std::string arg = line.substr(4);
  if (op == "CN" && arg.empty()) {
    commandMode_ = false;
    return "OK\r";
  }
  if (op == "WR" && arg.empty()) return "OK\r";
  if (op == "VR" && arg.empty()) return version + "\r";
  if (op == "HP" || op == "DT") {
    int32_t& target = op == "HP" ? channel : subChannel;
    if (arg.empty()) return HexText(target) + "\r";
    const int32_t v = ParseHex(arg);
    // ParseHex's -1 fails the lower bound. Setting the same value again keeps an earlier unread
    // change flag set instead of clearing it.
    if (v < 0 || v > (op == "HP" ? kMaxChannel : kMaxSubChannel)) return "ERROR\r";
    changed_ = changed_ || v != target;
    target = v;
    return "OK\r";
  }
  return "ERROR\r";
}

}  // namespace orlo::sim
