/*
 * Plays the loader side of the line. OnBytes either runs the waiting-state autobaud and 'P'
 * handshake, or resamples the host's bytes at the loader's rate, collects carriage-return-ended
 * frames and hands each to OnFrame. OnFrame checks the checksum, asks Strikes about injected
 * faults and dispatches to the Do* handlers. Those handlers change the flash in ctx_.state,
 * persist it and sleep for the configured time before replying at rate_. address_ carries from an
 * '@' command into the 'W' blocks after it, and a 'V' ends the session with a restart.
 */
#include "sim/loader.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "sim/line_model.h"

namespace orlo::sim {
namespace {

// Characters past this limit are dropped, and at its carriage return the whole frame is answered
// "-\r".
constexpr size_t kFrameMax = 1100;
constexpr size_t kBlockHexMax = 512;

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Builds the value four bits per digit, high digit first: "FFE0" gives 0xFFE0. Empty text stores 0
// and returns false.
bool ParseHex(const std::string& text, uint32_t* value) {
  uint32_t v = 0;
  for (char c : text) {
    const int h = Hex(c);
    if (h < 0) return false;
    v = v << 4 | static_cast<uint32_t>(h);
  }
  *value = v;
  return !text.empty();
}

// A loader address: four or five hexadecimal digits.
bool ParseAddress(const std::string& payload, uint32_t* address) {
  // Addresses run from 0x0000 to 0xFFFFF; three or six digits are refused.
  return (payload.size() == 4 || payload.size() == 5) && ParseHex(payload, address);
}

// "W" data is a run of 16-bit words, four hex digits each, written high
// digit first; flash holds each word low byte first.
bool ParseWords(const std::string& hex, std::vector<uint8_t>* bytes) {
  // "1234ABCD" gives the bytes 34 12 CD AB. A length that is not a multiple of four is refused
  // before *bytes is touched.
  if (hex.empty() || hex.size() % 4 != 0) return false;
  bytes->clear();
  for (size_t i = 0; i < hex.size(); i += 4) {
    int word = 0;
    for (size_t k = 0; k < 4; ++k) {
      const int digit = Hex(hex[i + k]);
      if (digit < 0) return false;
      word = word << 4 | digit;
    }
    bytes->push_back(static_cast<uint8_t>(word & 0xFF));
    bytes->push_back(static_cast<uint8_t>(word >> 8));
  }
  return true;
}

}  // namespace

// For "@FFE0" the sum is 46 + 64 + 70 + 70 + 69 + 48 = 367, so the full frame is "@FFE0.016F".
// Characters above 0x7F add negative values.
uint32_t LoaderChecksum(const std::string& letterAndPayload) {
  uint32_t sum = 46;
  for (char c : letterAndPayload) sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
  return sum % 65535;
}

void Loader::EnterWaiting() {
  connected_ = false;
  rate_ = 0;
  frame_.clear();
  overflow_ = false;
  haveAddress_ = false;
  commands_ = 0;
  blocks_ = 0;
}

void Loader::EnterConnected(int32_t rate) {
  EnterWaiting();
  EraseVectorSegment();
  connected_ = true;
  rate_ = rate;
}

void Loader::EraseVectorSegment() {
  ctx_.state.flash.Erase(kVectorSegment);
  ctx_.hooks.Persist();
}

void Loader::Reply(const std::string& text) { ctx_.hooks.Send(text, rate_); }

Loader::Event Loader::OnBytes(const std::string& raw, int32_t hostRate) {
  if (!connected_) return OnWaitingBytes(raw, hostRate);
  // A host at the wrong rate yields junk or nothing, and an empty result leaves the frame timer as
  // it was.
  const std::string heard = Retime(raw, hostRate, rate_);
  if (heard.empty()) return Event::kNone;
  const int64_t now = ctx_.hooks.MonotonicMs();
  if (now - lastByteMs_ >= kFrameGapMs) {
    frame_.clear();
    overflow_ = false;
  }
  lastByteMs_ = now;
  for (char c : heard) {
    if (c != '\r') {
      if (frame_.size() < kFrameMax) {
        frame_.push_back(c);
      } else {
        overflow_ = true;
      }
      continue;
    }
    std::string frame;
    frame.swap(frame_);
    Event event = Event::kNone;
    // An overflowed frame counts as a command and is refused without any checksum or fault check.
    if (overflow_) {
      overflow_ = false;
      ++commands_;
      Reply("-\r");
    } else {
      event = OnFrame(frame);
    }
    // The first fault event ends the burst, and the bytes after that carriage return are not
    // processed.
    if (event != Event::kNone) return event;
  }
  return Event::kNone;
}

Loader::Event Loader::OnWaitingBytes(const std::string& raw, int32_t hostRate) {
  // Autobaud: the loader times the carriage return's bits, so it hears it
  // at whatever rate the host sends; anything else before a connection is
  // ignored.
  for (char c : raw) {
    // Every carriage return, even a repeated one, takes the host's current rate and answers '$' at
    // it.
    if (c == '\r' && hostRate > 0) {
      rate_ = hostRate;
      Reply("$");
    } else if (c == 'P' && rate_ > 0 && hostRate == rate_) {
      Event event = Event::kNone;
      if (Strikes("handshake", &event)) return event;
      EraseVectorSegment();
      ctx_.hooks.Sleep(ctx_.config.timing.SegmentEraseMs());
      connected_ = true;
      commands_ = 0;
      blocks_ = 0;
      haveAddress_ = false;
      frame_.clear();
      Reply("#");
    }
  }
  return Event::kNone;
}

// Triggers are checked in a fixed order: drop line, power loss, host kill. The first one due wins,
// and line-based ones (atLine 0 or more) are skipped here. A trigger that fires is replaced by a
// default FaultTrigger.
bool Loader::Strikes(const std::string& stage, Event* event) {
  FaultSet& f = ctx_.faults;
  for (FaultTrigger* t : {&f.dropLine, &f.powerLoss, &f.hostKill}) {
    if (!t->armed || t->atLine >= 0) continue;
    if (connected_) t->commandsSeen = std::max(t->commandsSeen, commands_);
    const bool due = stage.empty() ? (t->afterCommands >= 0 && connected_ && commands_ >= t->afterCommands)
                                   : (t->afterCommands < 0 && t->stage == stage);
    if (!due) continue;
    *event = t == &f.dropLine ? Event::kLineDropped : t == &f.powerLoss ? Event::kPowerLoss : Event::kHostKilled;
    *t = FaultTrigger{};
    ctx_.hooks.FaultStruck();
    return true;
  }
  return false;
}

Loader::Event Loader::OnFrame(const std::string& frame) {
  if (frame.empty()) {
    Reply("?");
    return Event::kNone;
  }
  Event event = Event::kNone;
  // The count check runs before commands_ is raised. With afterCommands 2, the third frame
  // strikes, because commands_ is 2 when it arrives. afterCommands 0 strikes the first frame, and
  // a struck frame is not counted.
  if (Strikes("", &event)) return event;  // count triggers only
  ++commands_;

  const char letter = frame[0];
  if (letter == 'g') {
    // The version query is answered whatever follows the letter: it
    // changes nothing, and it is how a host that sends "get -ver" to an
    // instrument left in its loader learns where it is.
    if (Strikes("version", &event)) return event;
    char text[24];
    std::snprintf(text, sizeof text, "+%d+\r", static_cast<int>(ctx_.config.loaderVersion));
    Reply(text);
    return Event::kNone;
  }
  if (letter != '@' && letter != 'W' && letter != 'X' && letter != 'V') {
    // Not a loader command at all (for example "boot YWFC").
    Reply("?\r");
    return Event::kNone;
  }
  // The last dot splits the frame and exactly four hex digits must follow it. The checksum covers
  // the letter and the payload.
  const size_t dot = frame.rfind('.');
  uint32_t sent = 0;
  if (dot == std::string::npos || dot == 0 || frame.size() - dot - 1 != 4 ||
      !ParseHex(frame.substr(dot + 1), &sent) || sent != LoaderChecksum(frame.substr(0, dot))) {
    Reply("-\r");
    return Event::kNone;
  }
  const std::string payload = frame.substr(1, dot - 1);

  // An erase inside INFO memory is staged "erase-info" and any other erase "erase-flash", so a
  // fault can target either. '@' has no stage.
  std::string stage;
  uint32_t address = 0;
  switch (letter) {
    case 'W': stage = "upload"; break;
    case 'V': stage = "vectors"; break;
    case 'X':
      stage = ParseAddress(payload, &address) && address >= ctx_.hardware.infoStart &&
                      address < InfoEnd(ctx_.hardware)
                  ? "erase-info"
                  : "erase-flash";
      break;
    default: break;
  }
  if (!stage.empty() && Strikes(stage, &event)) return event;

  switch (letter) {
    case '@': return DoAddress(payload);
    case 'W': return DoWrite(payload);
    case 'X': return DoErase(payload);
    default: return DoVectors(payload);
  }
}

Loader::Event Loader::DoAddress(const std::string& payload) {
  uint32_t address = 0;
  if (!ParseAddress(payload, &address)) {
    Reply("-\r");
    return Event::kNone;
  }
  address_ = address;
  haveAddress_ = true;
  Reply("+\r");
  return Event::kNone;
}

Loader::Event Loader::DoWrite(const std::string& payload) {
  // Counted before any check, so blockFail N names the Nth 'W' that passed its checksum, refused
  // ones included.
  ++blocks_;
  std::vector<uint8_t> bytes;
  if (!haveAddress_ || payload.size() > kBlockHexMax || !ParseWords(payload, &bytes)) {
    Reply("-\r");
    return Event::kNone;
  }
  // Cleared on firing, so a resend of the failed block is accepted.
  if (ctx_.faults.blockFail > 0 && blocks_ == ctx_.faults.blockFail) {
    ctx_.faults.blockFail = 0;
    Reply("-\r");
    return Event::kNone;
  }
  if (ctx_.state.flash.Program(address_, bytes.data(), bytes.size()) != FlashResult::kOk) {
    Reply("-\r");
    return Event::kNone;
  }
  // After "@F000", a two-word block lands at 0xF000 and the next block at 0xF004 with no new '@'.
  address_ += static_cast<uint32_t>(bytes.size());
  ctx_.hooks.Persist();
  ctx_.hooks.Sleep(ctx_.config.timing.ProgramMs(bytes.size()));
  Reply("+\r");
  return Event::kNone;
}

Loader::Event Loader::DoErase(const std::string& payload) {
  uint32_t address = 0;
  if (!ParseAddress(payload, &address)) {
    Reply("-\r");
    return Event::kNone;
  }
  const FaultSet& f = ctx_.faults;
  Segment refused;
  // eraseFailAt refuses any address in the segment holding the configured address, not just that
  // address.
  if (f.eraseFailAll || (f.eraseFailAt && ctx_.state.flash.SegmentOf(*f.eraseFailAt, &refused) &&
                         address >= refused.first && address < refused.end)) {
    Reply("-\r");
    return Event::kNone;
  }
  Segment segment;
  if (ctx_.state.flash.Erase(address, &segment) != FlashResult::kOk) {
    Reply("-\r");
    return Event::kNone;
  }
  if (segment.info) {
    // The firmware keeps its settings in INFO memory: they are gone, and
    // the firmware starts from its factory values without a serial number.
    ctx_.state.settings = DeviceSettings::AfterInfoErase(ctx_.hardware, ctx_.state.settings);
  }
  ctx_.hooks.Persist();
  ctx_.hooks.Sleep(ctx_.config.timing.SegmentEraseMs());
  Reply("+\r");
  return Event::kNone;
}

Loader::Event Loader::DoVectors(const std::string& payload) {
  // Sixteen words, stored little-endian from 0xFFE0.
  std::vector<uint8_t> table;
  if (payload.size() != 64 || !ParseWords(payload, &table)) {
    Reply("-\r");
    return Event::kNone;
  }
  // The reply is '+' with no carriage return, and kRestart ends the loader session.
  ctx_.state.flash.Program(kVectorTable, table.data(), table.size());
  ctx_.hooks.Persist();
  ctx_.hooks.Sleep(ctx_.config.timing.ProgramMs(table.size()));
  Reply("+");
  return Event::kRestart;
}

}  // namespace orlo::sim
