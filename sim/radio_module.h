// A spread-spectrum radio module as the loggers and the host's radio modem
// carry it. In data mode it passes bytes through (over the air); "+++" at
// the start of a line (no carriage return) switches it to AT command mode,
// answered "OK\r". In command mode it takes lines ending in a carriage
// return:
//   ATHP / ATHP<hex>   read / set the channel (0..6), hexadecimal
//   ATDT / ATDT<hex>   read / set the sub-channel (0..FFFF), hexadecimal
//   ATVR               the module's version (four hexadecimal digits)
//   ATWR               save the configuration ("OK\r")
//   ATCN               back to data mode ("OK\r")
// Reads answer "<hex>\r", anything it does not know "ERROR\r". A new
// channel or sub-channel takes effect at once.
#pragma once

#include <cstdint>
#include <string>

namespace orlo::sim {

class RadioModule {
 public:
  int32_t channel = 0;
  int32_t subChannel = 0;
  std::string version = "10B2";

  // One byte from the module's serial side. Sets *reply to what the module
  // answers (may stay empty); returns the bytes that go over the air (data
  // mode; '+' at the start of a line is held back until it is clearly no
  // escape).
  std::string OnByte(char c, std::string* reply);

  bool CommandMode() const { return commandMode_; }
  // Forgets a half-received line (the owner took the line for itself).
  void DropLine() { line_.clear(); }
  // Data mode, nothing pending (power on).
  void Reset();
  // true when the last command changed the channel or sub-channel.
  bool TakeChanged() {
    const bool c = changed_;
    changed_ = false;
    return c;
  }

 private:
  std::string Command(const std::string& line);

  bool commandMode_ = false;
  bool changed_ = false;
  std::string line_;
};

// "%X" of a value and its reverse for 1 to 4 hexadecimal digits; -1 when
// the text is no such number.
std::string HexText(int32_t value);
int32_t ParseHex(const std::string& text);

}  // namespace orlo::sim
