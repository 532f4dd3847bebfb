/*
 * Runs the instrument's firmware command interpreter. OnBytes and OnHeard collect bytes into
 * command lines, and Execute applies the configured faults to each line. It then offers the line
 * to the logger command family when the row is a logger, and finally to the commands every
 * firmware shares. Answers go out through the Send hook at the firmware's current rate, and stored
 * changes call Persist. Start must run before any bytes arrive, because row_ is null until then; a
 * returned Event tells the caller to enter the loader, lose power or treat the line as dead.
 */
#include "sim/firmware.h"

#include <cstdlib>

#include "sim/line_model.h"
#include "sim/setting_commands.h"

namespace orlo::sim {
namespace {

// This is the longest command line kept; bytes beyond it are dropped, and the line is answered
// ERROR at its carriage return without running.
constexpr size_t kLineMax = 600;

void Split(const std::string& text, std::string* head, std::string* rest) {
  const size_t blank = text.find(' ');
  *head = text.substr(0, blank);
  *rest = blank == std::string::npos ? std::string() : text.substr(blank + 1);
}

bool ParseSeconds(const std::string& text, int64_t* out) {
  if (text.empty() || text.size() > 12) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  *out = std::atoll(text.c_str());
  return true;
}

}  // namespace

int32_t BaudForCode(int code) {
  static const int32_t kRates[] = {9600, 19200, 38400, 57600, 115200, 230400, 460800};
  return code >= 0 && code < 7 ? kRates[code] : 0;
}

// Falls back to the instrument's own hardware row when the stored reply code names no known row.
// Settings are replaced by factory values only when they belong to another row, so a restart of
// the same firmware keeps them. resets_ starts at -1, so the first start makes it 0.
void Firmware::Start(const FirmwareIdentity& id) {
  id_ = id;
  row_ = FindInstrumentType(id.replyCode);
  if (row_ == nullptr) row_ = &ctx_.hardware;
  if (ctx_.state.settings.typeCode != row_->replyCode) {
    ctx_.state.settings = DeviceSettings::Defaults(*row_);
    ctx_.hooks.Persist();
  }
  rate_ = 9600;
  loggedIn_ = false;
  line_.clear();
  overflow_ = false;
  ++resets_;
  logger_ = IsLoggerClass(row_->replyCode);
  profile_ = logger_ ? MakeLoggerProfile(row_->replyCode, id.version) : LoggerProfile{};
  termMode_ = false;
  termLine_.clear();
  ownRadio_.Reset();
}

// With cutAnswers the trailing "\r>" is left out: the body "OK" sends "\rOK" instead of "\rOK\r>".
void Firmware::Answer(const std::string& body) {
  // A device that stops mid-answer leaves out its line end and prompt.
  ctx_.hooks.Send(ctx_.faults.cutAnswers ? "\r" + body : "\r" + body + "\r>", rate_);
}

Firmware::Event Firmware::OnBytes(const std::string& raw, int32_t hostRate) {
  return OnHeard(Retime(raw, hostRate, rate_));
}

// Once a line yields an event, OnHeard returns at once, and the bytes after that line in this
// chunk are not processed.
Firmware::Event Firmware::OnHeard(const std::string& heard) {
  if (ctx_.faults.echo && !heard.empty()) ctx_.hooks.Send(heard, rate_);
  for (char c : heard) {
    if (termMode_) {
      TermByte(c);
      continue;
    }
    // Line feeds are ignored; a NUL is what the UART delivers for a byte
    // with a framing error, which the firmware drops.
    if (c == '\n' || c == '\0') continue;
    if (c != '\r') {
      if (line_.size() < kLineMax) {
        line_.push_back(c);
      } else {
        overflow_ = true;
      }
      continue;
    }
    std::string line;
    line.swap(line_);
    if (overflow_) {
      overflow_ = false;
      Answer("ERROR");
      continue;
    }
    const Event event = Execute(line);
    if (event != Event::kNone) return event;
  }
  return Event::kNone;
}

Firmware::Event Firmware::Execute(const std::string& line) {
  FaultSet& faults = ctx_.faults;
  // Each Sleep can be cut short by a stop or power cycle, and then the line is dropped unanswered.
  // Only the first matching late prefix adds its delay.
  if (faults.slowMs > 0 && !ctx_.hooks.Sleep(faults.slowMs)) return Event::kNone;
  for (const auto& [prefix, ms] : faults.late) {
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    if (!ctx_.hooks.Sleep(ms)) return Event::kNone;
    break;
  }
  // Empty lines get the bare prompt before any fault trigger counts them, so they never advance
  // linesSeen.
  if (line.empty()) {
    ctx_.hooks.Send("\r>", rate_);
    return Event::kNone;
  }
  // Faults due at this command line: the command is lost.
  for (FaultTrigger* t : {&faults.dropLine, &faults.powerLoss, &faults.hostKill}) {
    // Only armed line-count triggers count this line. The first one to reach its atLine is
    // disarmed before its effect, so it strikes once. Example: line:2 lets the first line through
    // and strikes at the second.
    if (!t->armed || t->atLine < 0 || ++t->linesSeen < t->atLine) continue;
    const FaultTrigger* struck = t;
    *t = FaultTrigger{};
    ctx_.hooks.FaultStruck();
    if (struck == &faults.hostKill) {
      ctx_.hooks.HostKilled();
      return Event::kNone;
    }
    return struck == &faults.dropLine ? Event::kLineDead : Event::kPowerLoss;
  }
  // Muted prefixes are checked before refused ones, so a line matching both gets no answer.
  for (const std::string& prefix : faults.muted) {
    if (line.compare(0, prefix.size(), prefix) == 0) return Event::kNone;
  }
  for (const std::string& prefix : faults.refused) {
    if (line.compare(0, prefix.size(), prefix) == 0) {
      Answer("ERROR");
      return Event::kNone;
    }
  }
  std::string verb, args;
  Split(line, &verb, &args);
  // Logger firmware answers its own command family first; whatever it declines falls through to
  // the commands below.
  if (logger_ && ExecuteLogger(verb, args)) return Event::kNone;

  if (verb == "get" && args == "-ver") {
    const std::string code = faults.wrongType.empty() ? id_.replyCode : faults.wrongType;
    Answer(code + " " + id_.version);
    return Event::kNone;
  }
  if (verb == "get" && args == "-batt") {
    Answer(std::to_string(faults.battery >= 0 ? faults.battery : ctx_.config.batteryPercent));
    return Event::kNone;
  }
  if (verb == "post" && (args.empty() || args == "-init")) {
    if (!ctx_.hooks.Sleep(ctx_.config.timing.SelfTestMs())) return Event::kNone;
    const bool good = !faults.postCorrupt && FirmwareCodeIntact(ctx_.state.flash, id_);
    Answer(good ? "Code Good!" : "Code Corrupt!");
    return Event::kNone;
  }
  if (verb == "boot") {
    // Over the radio link the firmware refuses to go to its loader, even with the right key.
    if (args != "YWFC" || overRadio_) {
      Answer("ERROR");
      return Event::kNone;
    }
    // A trigger whose stage is boot strikes here, before the OK, and is disarmed whatever its
    // kind.
    for (FaultTrigger* t : {&faults.dropLine, &faults.powerLoss, &faults.hostKill}) {
      if (t->armed && t->stage == "boot") {
        ctx_.hooks.FaultStruck();
        if (t == &faults.hostKill) {
          *t = FaultTrigger{};
          ctx_.hooks.HostKilled();
          return Event::kNone;
        }
        const Event event = t == &faults.dropLine ? Event::kLineDropped : Event::kPowerLoss;
        *t = FaultTrigger{};
        return event;
      }
    }
    if (faults.noLoader) {
      Answer("OrloBSL MISSING");
      return Event::kNone;
    }
    // The firmware hands over at once; no prompt follows.
    ctx_.hooks.Send("\rOK\r", rate_);
    return Event::kEnterLoader;
  }
  if (verb == "login") {
    if (faults.loginRefuse) {
      Answer("ERROR");
      return Event::kNone;
    }
    if (row_->needsLogin) {
      const std::string& code = ctx_.config.accessCode;
      // With access code C, both "login C" and "login *C" pass; rows without needsLogin accept any
      // argument.
      if (args != "*" + code && args != code) {
        Answer("ERROR");
        return Event::kNone;
      }
    }
    loggedIn_ = true;
    Answer("OK");
    return Event::kNone;
  }
  if (verb == "logout" && args.empty()) {
    loggedIn_ = false;
    Answer("OK");
    return Event::kNone;
  }
  if (verb == "set" && args.compare(0, 6, "-baud ") == 0) {
    const std::string codeText = args.substr(6);
    // Only a single digit is accepted: "set -baud 4" selects 115200, while "set -baud 7" or "set
    // -baud 10" give rate 0 and ERROR.
    const int32_t rate = codeText.size() == 1 ? BaudForCode(codeText[0] - '0') : 0;
    const bool canChange = !overRadio_ && (!logger_ || (profile_.caps & cap::kBaud) != 0);
    if (rate == 0 || !canChange) {
      Answer("ERROR");
      return Event::kNone;
    }
    // Answered at the old rate; the new one applies from the next byte.
    Answer("OK");
    rate_ = rate;
    return Event::kNone;
  }

  // Everything below changes or reveals what the instrument stores, which
  // instruments with an access code keep locked until the login.
  if (verb == "get" && args == "-sec") {
    if (LoginNeeded()) {
      Answer("ERROR");
    } else {
      Answer(std::to_string(ctx_.state.clock.Now(ctx_.hooks.UnixNow())));
    }
    return Event::kNone;
  }
  if (verb == "set" && args.compare(0, 5, "-sec ") == 0) {
    int64_t seconds = 0;
    if (LoginNeeded() || !ParseSeconds(args.substr(5), &seconds)) {
      Answer("ERROR");
      return Event::kNone;
    }
    ctx_.state.clock.setTo = seconds;
    ctx_.state.clock.setAtUnix = ctx_.hooks.UnixNow();
    ctx_.hooks.Persist();
    Answer("OK");
    return Event::kNone;
  }
  if (verb == "yes" && args.empty()) {
    if (LoginNeeded()) {
      Answer("ERROR");
      return Event::kNone;
    }
    if (!ctx_.hooks.Sleep(ctx_.config.timing.DataEraseMs())) return Event::kNone;
    if (faults.dataflashFail) {
      Answer("DataFlash FAIL");
      return Event::kNone;
    }
    ctx_.state.dataRecords = 0;
    ctx_.hooks.Persist();
    Answer("OK");
    return Event::kNone;
  }
  // Generic setting commands run only when no login is pending; a locked instrument falls through
  // to ERROR.
  if ((verb == "get" || verb == "set" || verb == "reset") && !LoginNeeded()) {
    std::string reply;
    const SettingOutcome outcome = RunSettingCommand(*row_, &ctx_.state.settings, verb, args, &reply);
    if (outcome == SettingOutcome::kChanged) {
      ctx_.hooks.Persist();
      // The change is persisted before the write delay, so a cut-short sleep leaves the change
      // stored but unanswered.
      if (!ctx_.hooks.Sleep(ctx_.config.timing.SettingWriteMs())) return Event::kNone;
    }
    if (outcome != SettingOutcome::kNotASetting) {
      Answer(reply);
      return Event::kNone;
    }
  }
  Answer("ERROR");
  return Event::kNone;
}

}  // namespace orlo::sim
