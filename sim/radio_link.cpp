/*
 * Routes host bytes through the local modem and, while the modem is tuned to the logger, drives
 * the logger's asleep/awake/session state. OnHostBytes retimes the burst to the modem rate and
 * feeds each byte to RadioModule::OnByte. The modem's own answers go straight back through the
 * hooks. Bytes it puts on the air reach OverTheAir only when in tune. OverTheAir counts wake
 * returns, then builds carriage-return lines in line_.
 */
#include "sim/radio_link.h"

#include "sim/line_model.h"

namespace orlo::sim {

// Longer lines keep only their first 600 characters; the carriage return still ends them.
constexpr size_t kLineMax = 600;

const char* RemoteName(RadioLink::Remote remote) {
  switch (remote) {
    case RadioLink::Remote::kAsleep: return "asleep";
    case RadioLink::Remote::kAwake: return "awake";
    case RadioLink::Remote::kSession: return "session";
  }
  return "?";
}

void RadioLink::LoggerRestarted() {
  remote_ = Remote::kAsleep;
  returnRun_ = 0;
  line_.clear();
}

void RadioLink::OnHostBytes(const std::string& raw, int32_t hostRate, const RemoteLogger& logger) {
  const std::string heard = Retime(raw, hostRate, kModemRate);
  for (char c : heard) {
    std::string reply;
    const std::string air = modem_.OnByte(c, &reply);
    if (!reply.empty()) ctx_.hooks.Send(reply, kModemRate);
    // Tuning is checked per byte, so a channel change made mid-burst takes effect from the next
    // byte.
    const bool inTune = logger.listening && modem_.channel == logger.channel && modem_.subChannel == logger.subChannel;
    if (!inTune) continue;
    for (char a : air) OverTheAir(a, logger);
  }
}

void RadioLink::OverTheAir(char c, const RemoteLogger& logger) {
  switch (remote_) {
    case Remote::kAsleep:
      if (c == '\r') {
        // A line feed between returns does not break the run, but any other byte restarts it;
        // "\r\n\r" counts two.
        if (++returnRun_ >= ctx_.config.timing.WakeReturns()) {
          remote_ = Remote::kAwake;
          returnRun_ = 0;
          line_.clear();
        }
      } else if (c != '\n') {
        returnRun_ = 0;
      }
      return;
    case Remote::kAwake:
    case Remote::kSession:
      break;
  }
  if (c == '\n' || c == '\0') return;
  if (c != '\r') {
    if (line_.size() < kLineMax) line_.push_back(c);
    return;
  }
  std::string line;
  // Swapping leaves line_ empty for the next line.
  line.swap(line_);
  if (remote_ == Remote::kSession) {
    if (line == "logout") {
      // The link closes at once; nothing is answered.
      remote_ = Remote::kAsleep;
      returnRun_ = 0;
      if (logger.session) logger.session(false);
      return;
    }
    if (logger.deliver) logger.deliver(line + "\r");
    return;
  }
  // Awake: only the query and the login with the logger's own name count.
  if (logger.name.empty()) return;
  if (line == "query") {
    ctx_.hooks.Send(logger.name + "\r>", kModemRate);
  } else if (line == "login " + logger.name) {
    remote_ = Remote::kSession;
    if (logger.session) logger.session(true);
    ctx_.hooks.Send("\rOK\r>", kModemRate);
  }
}

}  // namespace orlo::sim
