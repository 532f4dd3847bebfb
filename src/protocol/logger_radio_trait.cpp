// The logger members with rules of their own: the trait word (stored
// inverted by the device, derived where the device has no trait command),
// the ADC calibration factors with their check byte, and the radio channel,
// sub-channel and version.
#include <array>
#include <cstdio>
#include <string>

#include "link/result_codes.h"
#include "protocol/device_connect.h"
#include "protocol/logger_commands.h"
#include "protocol/logger_exchange.h"
#include "protocol/protocol_codes.h"
#include "protocol/text_scan.h"

namespace orlo {
namespace {

// Reply sizes passed to Ask. One-value answers get 32 bytes. An ADC answer holds up to eleven
// numbers (five slope/offset pairs and the check sum), so it gets 128.
constexpr size_t kReplyBytes = 32;
constexpr size_t kAdcReplyBytes = 128;
// Trait given to a FieldHub without asking the device: known and fitted with a radio.
constexpr int32_t kFieldHubTrait = kTraitKnown | kTraitRadio;
// Upper bounds for channel and sub-channel reads; a larger value read from the device is reported
// as not understood.
constexpr int32_t kMaxRadioChannel = 6;
constexpr int32_t kMaxRadioSubChannel = 0xFFFF;

void LogFailure(DeviceChannel* channel, const char* name, int32_t r, uint32_t ms) {
  LogMessage(channel->port.log, kLogError, channel->Tag(), "%s failed with error %d (%d ms)", name, r,
             static_cast<int>(ms));
}

// Uppercase hexadecimal with no prefix, used for radio writes. For example, 26 gives "1A". The
// value is cast to unsigned first, so a negative value prints as its 32-bit pattern.
std::string Hex(int32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(value));
  return text;
}

// One read of the stored trait byte ("get -trait").
int32_t ReadTraitOnce(DeviceChannel* channel, long* stored) {
  Reply reply = Ask(channel, "get -trait\r", kReplyBytes);
  if (reply.result < 0) {
    LogFailure(channel, "TraitCommand", reply.result, reply.ms);
    return reply.result;
  }
  std::string_view line;
  // The device stores one byte, so anything that fails to parse or lies outside 0..255 counts as
  // not understood, not as a trait.
  if (!ValueLine(reply.text, &line) || text::ReadLong(line, stored) == 0 || *stored < 0 || *stored > 255) {
    LogFailure(channel, "TraitCommand", kErrNotUnderstood, reply.ms);
    return kErrNotUnderstood;
  }
  return kOk;
}

// Runs ReadTraitOnce through ReadUntilTwoAgree, which compares the reads as decimal text. On
// success it turns the agreed text back into the number.
int32_t ReadTraitAgreed(DeviceChannel* channel, long* stored) {
  std::string agreed;
  const int32_t r = ReadUntilTwoAgree(
      [&](std::string* value) {
        long n = 0;
        const int32_t read = ReadTraitOnce(channel, &n);
        // Only a successful read yields text to compare; a failure passes its code on to
        // ReadUntilTwoAgree.
        if (read > 0) *value = std::to_string(n);
        return read;
      },
      &agreed);
  // agreed holds text made by std::to_string from a 0..255 value, so it converts back to that
  // number.
  if (r > 0) *stored = std::stol(agreed);
  return r;
}

// Space-separated "slope offset" pairs for the first channels entries. For example, one channel
// with slope 12 and offset 200 gives "12 200". Reads are compared in this form, and write
// read-backs are checked against it.
std::string AdcText(const std::array<uint8_t, 5>& slopes, const std::array<uint8_t, 5>& offsets, size_t channels) {
  std::string text;
  for (size_t i = 0; i < channels; ++i) {
    text += (i ? " " : "") + std::to_string(slopes[i]) + " " + std::to_string(offsets[i]);
  }
  return text;
}

// One read of a range's calibration factors. The device ends them with
// their sum mod 256: a reply whose sum does not match was changed on the
// line and is not understood. kErrMemberAbsent for an uncalibrated
// channel (a factor of 0 or 255), with the factors still filled in.
int32_t ReadAdcOnce(DeviceChannel* channel, const char* word, size_t channels, std::array<uint8_t, 5>* slopes,
                    std::array<uint8_t, 5>* offsets) {
  Reply reply = Ask(channel, std::string("get ") + word + "\r", kAdcReplyBytes);
  if (reply.result < 0) return reply.result;
  std::string_view value;
  // With no value line the view stays empty, so no numbers are found and the reply is reported as
  // not understood.
  if (!ValueLine(reply.text, &value)) value = std::string_view();
  // Two factors per channel plus the check value: five channels need 11 numbers and one channel
  // needs 3. The numbers array is sized for the larger case.
  const size_t expected = channels * 2 + 1;
  std::array<long, 11> numbers{};
  size_t found = 0;
  // Stops once expected numbers are read, so extra trailing numbers are ignored. It also stops
  // early when ReadLong consumes nothing.
  for (size_t p = 0; found < expected;) {
    const size_t used = text::ReadLong(value.substr(p), &numbers[found]);
    if (used == 0) break;
    p += used;
    ++found;
  }
  if (found != expected) {
    LogMessage(channel->port.log, kLogError, channel->Tag(), "ADCcalCommand only found %d of %d cal %s factors (%d ms)",
               static_cast<int>(found), static_cast<int>(expected), word, static_cast<int>(reply.ms));
    return kErrNotUnderstood;
  }
  long sum = 0;
  // Every number but the last is summed. For example, factors 100 and 200 sum to 300, and 300 %
  // 256 = 44, so the reply must end in 44.
  for (size_t i = 0; i + 1 < expected; ++i) sum += numbers[i];
  if (sum % 256 != numbers[expected - 1]) {
    LogMessage(channel->port.log, kLogError, channel->Tag(), "ADCcalCommand cal %s factors do not add up to %ld (%d ms)",
               word, numbers[expected - 1], static_cast<int>(reply.ms));
    return kErrNotUnderstood;
  }
  // A factor of 0 or 255 is an uncalibrated channel.
  int32_t r = kOk;
  for (size_t i = 0; i < channels; ++i) {
    for (int k = 0; k < 2; ++k) {
      const long v = numbers[i * 2 + static_cast<size_t>(k)];
      // Values outside 0..255 are clamped to 0 or 255, which also marks that channel as
      // uncalibrated below.
      const uint8_t kept = static_cast<uint8_t>(v <= 0 ? 0 : (v >= 255 ? 255 : v));
      (k == 0 ? *slopes : *offsets)[i] = kept;
      // The status is set but the loop goes on, so every factor is still stored.
      if (kept == 0 || kept == 255) r = kErrMemberAbsent;
    }
  }
  return r;
}

}  // namespace

// In read mode a FieldHub gets a fixed trait. A logger without the trait command has its trait
// derived. Any other logger's stored byte is read until two reads agree, then inverted. Writing is
// done only for site-family loggers and is verified by reading back.
int32_t TraitCommand(DeviceChannel* channel, int mode) {
  if (!channel) return kErrMissingArgument;
  DeviceInfo& info = channel->info;
  DiagLog* log = channel->port.log;
  if (mode == kModeRead) {
    if (info.typeCode == kClassFieldHub) {
      info.trait = kFieldHubTrait;
      LogMessage(log, kLogTrace, channel->Tag(), "TraitCommand: set trait to %d for FieldHub", info.trait);
      return kOk;
    }
    if ((info.capabilities & cap::kTraitCommand) == 0) {
      // No trait command: what is fitted is found out another way.
      if ((info.capabilities & cap::kRadio) == 0 || channel->IsRadio()) {
        info.trait = kTraitKnown | (channel->IsRadio() ? kTraitRadio : 0);
        LogMessage(log, kLogTrace, channel->Tag(), "TraitCommand (emulated): knows %d", info.trait);
        return kOk;
      }
      // Asks only for the radio version; a radio version that can be read shows that a radio
      // module answers.
      uint32_t radio = logbit::kRver;
      const int32_t r = MSRadioCommand(channel, kModeRead, &radio);
      // Any failure from MSRadioCommand counts as no radio; the trait still becomes known and the
      // call succeeds.
      info.trait = kTraitKnown | ((r > 0 && (radio & logbit::kRver)) ? kTraitRadio : 0);
      LogMessage(log, kLogTrace, channel->Tag(), "TraitCommand (emulated): found %d", info.trait);
      return kOk;
    }
    long stored = 0;
    const int32_t r = ReadTraitAgreed(channel, &stored);
    if (r < 0) return r;
    // The device keeps the low byte inverted.
    info.trait = static_cast<int32_t>(255 - stored) | kTraitKnown;
    LogMessage(log, kLogTrace, channel->Tag(), "TraitCommand found trait %d", info.trait);
    return kOk;
  }
  if (mode != kModeWrite) return kErrOutOfRange;
  // Without the command to write it the logger keeps the trait its
  // hardware gives it: there is nothing to restore.
  if ((info.capabilities & cap::kSiteFamily) == 0) return kErrMemberAbsent;
  // The inverse of the read: a low trait byte of 2 is sent as 253. Bits above the low byte are not
  // written.
  const long stored = 255 - (info.trait & 0xFF);
  // A noisy line can change the value on its way: it is read back, and
  // written again when it reads back otherwise.
  int32_t r = kErrNotUnderstood;
  // At most three write-and-read-back rounds.
  for (int write = 0; write < 3; ++write) {
    Reply reply = Ask(channel, "set -trait " + std::to_string(stored) + "\r", kReplyBytes);
    // A refused command is reported as kErrSerialRefused.
    r = reply.result == kErrCommandRefused ? kErrSerialRefused : reply.result;
    // A reply that succeeds but is not acknowledged becomes not understood, and that ends the call
    // at once without another write.
    if (r > 0 && !Acknowledged(*channel, reply.text)) r = kErrNotUnderstood;
    if (r < 0) {
      LogFailure(channel, "TraitCommand", r, reply.ms);
      return r;
    }
    long back = -1;
    r = ReadTraitOnce(channel, &back);
    if (r > 0 && back == stored) {
      LogMessage(log, kLogTrace, channel->Tag(), "TraitCommand set trait to %d", info.trait);
      return kOk;
    }
    // A closed port or an echoing device ends the call. Any other read-back failure or mismatch
    // leads to another write.
    if (r == kErrPortClosed || r == kErrDeviceEchoes) return r;
    LogMessage(log, kLogError, channel->Tag(), "TraitCommand read back %ld, not %ld (%d)", back, stored,
               static_cast<int>(r));
    r = kErrNotUnderstood;
  }
  // After three rounds without a match, this is kErrNotUnderstood.
  return r;
}

// Range 1 uses "-adc30" and the adc30 arrays; range 2 uses "-adc15" and the adc15 arrays.
int32_t ADCcalCommand(DeviceChannel* channel, int range, int mode) {
  if (!channel) return kErrMissingArgument;
  if (range != 1 && range != 2) return kErrOutOfRange;
  DeviceInfo& info = channel->info;
  DiagLog* log = channel->port.log;
  if ((info.capabilities & cap::kAdcCal) == 0) return kErrMemberAbsent;
  const char* word = range == 1 ? "-adc30" : "-adc15";
  std::array<uint8_t, 5>& slopes = range == 1 ? info.adc30Slopes : info.adc15Slopes;
  std::array<uint8_t, 5>& offsets = range == 1 ? info.adc30Offsets : info.adc15Offsets;
  // A one-channel logger uses only the first entry of each array.
  const size_t channels = (info.capabilities & cap::kAdcOneChannel) != 0 ? 1 : 5;

  if (mode == kModeWrite) {
    std::string command = std::string("set ") + word;
    unsigned sum = 0;
    for (size_t i = 0; i < channels; ++i) {
      command += " " + std::to_string(slopes[i]) + " " + std::to_string(offsets[i]);
      // For example, one channel with slope 100 and offset 200 sums to 300, and 300 % 256 = 44 is
      // sent as the check value.
      sum += slopes[i] + offsets[i];
    }
    // The last value lets the device check what it received; a change the
    // line made that still sums right is found by reading the factors back.
    command += " " + std::to_string(sum % 256) + "\r";
    const std::string wanted = AdcText(slopes, offsets, channels);
    int32_t r = kErrNotUnderstood;
    for (int write = 0; write < 3; ++write) {
      Reply reply = Ask(channel, command, kReplyBytes);
      r = reply.result == kErrCommandRefused ? kErrSerialRefused : reply.result;
      if (r > 0 && !Acknowledged(*channel, reply.text)) r = kErrNotUnderstood;
      if (r < 0) {
        LogFailure(channel, "ADCcalCommand", r, reply.ms);
        return r;
      }
      std::array<uint8_t, 5> backSlopes{}, backOffsets{};
      r = ReadAdcOnce(channel, word, channels, &backSlopes, &backOffsets);
      const std::string back = AdcText(backSlopes, backOffsets, channels);
      // A read-back that reports an uncalibrated channel is still accepted when its text matches,
      // since writing a factor of 0 or 255 is allowed and the factors are still filled in.
      if ((r > 0 || r == kErrMemberAbsent) && back == wanted) {
        LogMessage(log, kLogTrace, channel->Tag(), "ADCcalCommand set cal %s factors", word);
        return kOk;
      }
      if (r == kErrPortClosed || r == kErrDeviceEchoes) return r;
      LogMessage(log, kLogError, channel->Tag(), "ADCcalCommand read back cal %s factors \"%s\", not \"%s\" (%d)",
                 word, back.c_str(), wanted.c_str(), static_cast<int>(r));
      r = kErrNotUnderstood;
    }
    return r;
  }
  if (mode != kModeRead) return kErrOutOfRange;

  // The factors count when two reads agree (a third decides).
  std::string agreed;
  // Holds the status of the last usable read, kOk or kErrMemberAbsent. It is returned so the
  // caller learns of an uncalibrated channel.
  int32_t found = kOk;
  const int32_t r = ReadUntilTwoAgree(
      [&](std::string* value) {
        std::array<uint8_t, 5> s{}, o{};
        const int32_t read = ReadAdcOnce(channel, word, channels, &s, &o);
        // An uncalibrated read still counts toward agreement: the lambda returns kOk so its text
        // is compared.
        if (read == kErrMemberAbsent || read > 0) {
          *value = AdcText(s, o, channels);
          // Each usable read overwrites the stored factors.
          slopes = s;
          offsets = o;
          found = read;
          return kOk;
        }
        return read;
      },
      &agreed);
  if (r < 0) {
    // No single reply time applies here, so 0 ms is logged.
    LogFailure(channel, "ADCcalCommand", r, 0);
    return r;
  }
  // The last read agreed with an earlier one: its factors are the ones kept.
  LogMessage(log, kLogTrace, channel->Tag(), "ADCcalCommand found cal %s factors \"%s\"", word, agreed.c_str());
  return found;
}

namespace {

// One hexadecimal radio value ("get -rch"): 1 with *number; kErrRadioSetup
// when the logger has no radio; kErrNotUnderstood for an answer that is no
// such value; an exchange code.
int32_t ReadRadioValue(DeviceChannel* channel, const char* word, int32_t largest, int32_t* number) {
  Reply reply = Ask(channel, std::string("get -") + word + "\r", kReplyBytes);
  // "No Radio" is checked before the status, so an answer containing it gives kErrRadioSetup
  // rather than a parse failure.
  if (reply.result > 0 && text::Contains(reply.text, "No Radio")) return kErrRadioSetup;
  if (reply.result < 0) return reply.result;
  std::string_view value;
  int32_t n = 0;
  if (!ValueLine(reply.text, &value) || !text::ReadHex(value, &n) || n > largest) return kErrNotUnderstood;
  *number = n;
  return kOk;
}

// The value counts when two reads agree (a third decides), as every
// captured setting.
int32_t ReadRadioAgreed(DeviceChannel* channel, const char* word, int32_t largest, int32_t* number) {
  std::string agreed;
  const int32_t r = ReadUntilTwoAgree(
      [&](std::string* value) {
        int32_t n = 0;
        const int32_t read = ReadRadioValue(channel, word, largest, &n);
        if (read > 0) *value = std::to_string(n);
        return read;
      },
      &agreed);
  // agreed was made by std::to_string from a value that was already checked, so it converts back.
  if (r > 0) *number = std::stoi(agreed);
  return r;
}

}  // namespace

// There are three paths. Over the radio, values come from the connection request or from
// Kx1Config, and writes are refused. Old-firmware Kv2 loggers pass "term" through to the radio
// module. New firmware uses get/set commands with read-back. *radioFlags returns the bits actually
// read or written.
int32_t MSRadioCommand(DeviceChannel* channel, int mode, uint32_t* radioFlags) {
  if (!channel || !radioFlags) return kErrMissingArgument;
  DeviceInfo& info = channel->info;
  DiagLog* log = channel->port.log;
  // Only the radio bits of the request are kept. Clearing the flags before the capability check
  // means even kErrMemberAbsent returns no bits.
  const uint32_t asked = *radioFlags & logbit::kRadio;
  *radioFlags = 0;
  if ((info.capabilities & cap::kRadio) == 0) return kErrMemberAbsent;

  if (channel->IsRadio()) {
    if (mode == kModeWrite) {
      LogMessage(log, kLogError, channel->Tag(), "MSRadioCommand can't set radio parameters while connected over the radio");
      return kErrSerialRefused;
    }
    // When the connection request carried radio setup, channel and sub-channel are taken from the
    // request, not the device. The version is never set on this path.
    if (channel->request.radioSetup) {
      info.rch = channel->request.radioChannel;
      info.rsch = channel->request.radioSubChannel;
      *radioFlags = asked & (logbit::kRch | logbit::kRsch);
      LogMessage(log, kLogTrace, channel->Tag(), "MSRadioCommand knows the RCH is %d and RSCH is %d (can't get RVER)",
                 info.rch, info.rsch);
      return kOk;
    }
    uint32_t flags = asked & (logbit::kRch | logbit::kRsch);
    // The version pointer is null because the version cannot be read this way; only channel and
    // sub-channel bits can come back.
    const int32_t r = Kx1Config(channel, &info.rch, &info.rsch, nullptr, kModeRead, &flags);
    *radioFlags = flags;
    if (r > 0) {
      LogMessage(log, kLogTrace, channel->Tag(),
                 "MSRadioCommand asked the Kx1 and found the RCH is %d and RSCH is %d (can't get RVER)", info.rch,
                 info.rsch);
    }
    return r;
  }

  if (!info.newFirmware) {
    // Old firmware: "term" passes the line through to the radio module.
    if (info.typeCode != kClassKv2) return kErrPortClosed;
    Reply in = Ask(channel, "term\r", kReplyBytes);
    if (in.result < 0) return in.result;
    uint32_t flags = asked;
    const int32_t r = Kx1Config(channel, &info.rch, &info.rsch, &info.rver, mode, &flags);
    // The second "term" ends the pass-through. It is sent whatever Kx1Config returned, and its
    // reply is ignored.
    Ask(channel, "term\r", kReplyBytes);
    *radioFlags = flags;
    return r;
  }

  // A Kv2 confirms a radio set with two OKs; other loggers confirm with one.
  const char* ack = info.typeCode == kClassKv2 ? "OK\r\rOK" : "OK";
  int32_t result = kOk;
  if (mode == kModeWrite) {
    struct Write {
      uint32_t bit;
      const char* word;
      int32_t value;
    };
    // Channel is handled before sub-channel, each only if its bit was asked.
    for (const Write& w : {Write{logbit::kRch, "rch", info.rch}, Write{logbit::kRsch, "rsch", info.rsch}}) {
      if ((asked & w.bit) == 0) continue;
      // Written until it reads back as the value meant (a noisy line may
      // change what the logger confirms).
      bool confirmed = false;
      int32_t failure = kOk;
      for (int write = 0; write < 3 && !confirmed; ++write) {
        // Values are written in hexadecimal. For example, a sub-channel of 300 is sent as "set
        // -rsch 12C".
        Reply reply = Ask(channel, std::string("set -") + w.word + " " + Hex(w.value) + "\r", kReplyBytes);
        if (reply.result > 0 && text::Contains(reply.text, "No Radio")) {
          LogMessage(log, kLogError, channel->Tag(), "MSRadioCommand couldn't find a radio (%d ms)",
                     static_cast<int>(reply.ms));
          return kErrRadioSetup;
        }
        int32_t r = reply.result;
        if (r > 0 && !text::Contains(reply.text, ack)) r = kErrNotUnderstood;
        if (r < 0) {
          LogMessage(log, kLogError, channel->Tag(), "MSRadioCommand failed with error %d setting %d (%d ms)", r,
                     static_cast<int>(w.bit), static_cast<int>(reply.ms));
          failure = r;
          // Leaves only this member's retries; the failure is kept and the next member is still
          // written.
          break;
        }
        int32_t back = -1;
        // Both members are read back with the 0xFFFF bound.
        const int32_t read = ReadRadioValue(channel, w.word, 0xFFFF, &back);
        if (read > 0 && back == w.value) {
          confirmed = true;
          *radioFlags |= w.bit;
          LogMessage(log, kLogTrace, channel->Tag(), "MSRadioCommand set %s to %d (%d ms)", w.word, w.value,
                     static_cast<int>(reply.ms));
          break;
        }
        LogMessage(log, kLogError, channel->Tag(), "MSRadioCommand read %s back as %d, not %d (%d)", w.word, back,
                   w.value, static_cast<int>(read));
        failure = kErrNotUnderstood;
        // A closed port or an echoing device ends the whole call; other mismatches allow another
        // write.
        if (read == kErrPortClosed || read == kErrDeviceEchoes) return read;
      }
      // An unconfirmed member sets the result, while bits already confirmed for other members stay
      // in *radioFlags.
      if (!confirmed) result = failure;
    }
    return result;
  }
  if (mode != kModeRead) return kErrOutOfRange;

  struct Read {
    uint32_t bit;
    const char* word;
    int32_t* value;  // null: the version text
    int32_t largest;
  };
  // The version comes first, then channel and sub-channel, each only if asked.
  for (const Read& rd : {Read{logbit::kRver, "rver", nullptr, 0}, Read{logbit::kRch, "rch", &info.rch, kMaxRadioChannel},
                         Read{logbit::kRsch, "rsch", &info.rsch, kMaxRadioSubChannel}}) {
    if ((asked & rd.bit) == 0) continue;
    if (rd.value) {
      // Numeric members need two agreeing reads.
      const int32_t r = ReadRadioAgreed(channel, rd.word, rd.largest, rd.value);
      if (r == kErrRadioSetup) {
        LogMessage(log, kLogError, channel->Tag(), "MSRadioCommand couldn't find a radio (0 ms)");
        return r;
      }
      if (r < 0) {
        LogMessage(log, kLogError, channel->Tag(), "MSRadioCommand could not find %s (0 ms)", rd.word);
        result = r;
        if (r == kErrPortClosed || r == kErrDeviceEchoes) return r;
        // Other failures are recorded and the next member is still read.
        continue;
      }
      *radioFlags |= rd.bit;
      LogMessage(log, kLogTrace, channel->Tag(), "MSRadioCommand found %s %d (0 ms)", rd.word, *rd.value);
      continue;
    }
    // The version is read once, with no agreement step.
    Reply reply = Ask(channel, std::string("get -") + rd.word + "\r", kReplyBytes);
    if (reply.result > 0 && text::Contains(reply.text, "No Radio")) {
      LogMessage(log, kLogError, channel->Tag(), "MSRadioCommand couldn't find a radio (%d ms)",
                 static_cast<int>(reply.ms));
      return kErrRadioSetup;
    }
    int32_t r = reply.result;
    std::string_view value;
    if (r > 0 && !ValueLine(reply.text, &value)) r = kErrNotUnderstood;
    if (r > 0) {
      int32_t number = 0;
      if (!rd.value) {
        std::string word;
        // The value must parse both as hexadecimal and as a word; only the word is kept in
        // info.rver.
        if (text::ReadHex(value, &number) && text::ReadWord(value, 8, &word)) {
          info.rver = word;
        } else {
          r = kErrNotUnderstood;
        }
      } else if (text::ReadHex(value, &number) && number <= rd.largest) {
        *rd.value = number;
      } else {
        r = kErrNotUnderstood;
      }
    }
    if (r < 0) {
      LogMessage(log, kLogError, channel->Tag(), "MSRadioCommand could not find %s (%d ms)", rd.word,
                 static_cast<int>(reply.ms));
      LogMessage(log, kLogError, channel->Tag(), "MSRadioCommand failed with error %d setting %d (%d ms)", r,
                 static_cast<int>(rd.bit), static_cast<int>(reply.ms));
      result = r;
      if (r == kErrPortClosed || r == kErrDeviceEchoes) return r;
      continue;
    }
    *radioFlags |= rd.bit;
    LogMessage(log, kLogTrace, channel->Tag(), "MSRadioCommand found %s %s (%d ms)", rd.word,
               rd.value ? std::to_string(*rd.value).c_str() : info.rver.c_str(), static_cast<int>(reply.ms));
  }
  // kOk or the last failure; *radioFlags shows which members succeeded.
  return result;
}

}  // namespace orlo
