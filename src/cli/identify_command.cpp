// "identify --port P": who is on the port. Prints the identity the instrument
// gives ("mode: firmware" and its type, name, version, reply, updatable), or
// "mode: loader" for an instrument waiting in its loader after an update that
// did not finish.
#include <chrono>
#include <ctime>

#include <nlohmann/json.hpp>

#include "app/port_hints.h"
#include "app/update_record.h"
#include "app/update_sequence.h"
#include "bsl/device_table.h"
#include "cli/commands.h"
#include "cli/dialog_text.h"
#include "app/exit_status.h"
#include "cli/port_problem.h"
#include "cli/port_search.h"
#include "cli/version_text.h"
#include "link/result_codes.h"
#include "link/timing.h"
#include "protocol/device_channel.h"
#include "protocol/device_connect.h"
#include "protocol/instrument_link.h"
#include "protocol/logger_commands.h"
#include "protocol/settings_store.h"

namespace orlo::cli {
namespace {

constexpr int32_t kCommandBaudCode = 2;  // 9600, as the update connects
constexpr int32_t kSerialTries = 3;
constexpr uint32_t kSerialWaitMs = 2000;

// What a data logger says of itself besides its version: its class and the
// name it was given.
struct LoggerFacts {
  bool isLogger = false;
  std::string className;
  std::string deviceName;  // empty: never initialised
};

bool IsLoggerClass(uint8_t typeCode) {
  switch (typeCode) {
    case kClassKv2:
    case kClassKv20:
    case kClassFieldHub:
    case kClassKv2b:
    case kClassZQ8:
    case kClassTLR4: return true;
    default: return false;
  }
}

LoggerFacts AskLogger(InstrumentLink* link) {
  LoggerFacts facts;
  DeviceChannel& channel = link->channel;
  if (!channel.Connected() || !IsLoggerClass(channel.info.typeCode)) return facts;
  facts.isLogger = true;
  facts.className = channel.info.typeName;
  DeviceInfo info;
  uint32_t flags = logbit::kName;
  if (DeviceSettings(&channel, &info, &flags, kModeRead) > 0 && (flags & logbit::kName)) facts.deviceName = info.name;
  return facts;
}

// The serial number the instrument gives ("get -sn"); empty when it has
// none or does not say (a row without one, an old logger, one that wants a
// login first).
std::string AskSerialNumber(InstrumentLink* link) {
  DeviceChannel& channel = link->channel;
  if (!channel.Connected()) return "";
  std::string serial;
  if (GetValueString(&channel, "get -sn", kSerialWaitMs, &serial, kMaxValueChars + 1) <= 0) return "";
  return serial;
}

void PrintIdentity(std::FILE* out, const DeviceIdentity& identity, const LoggerFacts& logger,
                   const std::string& serial, const std::string& whyNot) {
  std::fprintf(out, "mode:      firmware\n");
  std::fprintf(out, "type:      %u (%s)\n", static_cast<unsigned>(identity.type), DeviceReplyCode(identity.type));
  std::fprintf(out, "name:      %s\n", identity.name.c_str());
  if (logger.isLogger) {
    std::fprintf(out, "class:     %s\n", logger.className.c_str());
    std::fprintf(out, "logger:    %s\n", logger.deviceName.empty() ? "(no name: not initialised)" : logger.deviceName.c_str());
  }
  std::fprintf(out, "version:   %s\n", VersionText(identity.version).c_str());
  std::fprintf(out, "reply:     %s\n", identity.reply.c_str());
  if (!serial.empty()) std::fprintf(out, "serial:    %s\n", serial.c_str());
  if (whyNot.empty()) std::fprintf(out, "updatable: yes\n");
  else std::fprintf(out, "updatable: no (%s)\n", whyNot.c_str());
}

// With --json: what identify found as one JSON object, in the shape of an
// update record (firmwareBefore is the version running) plus its mode and
// reply.
void PrintJson(std::FILE* out, const std::string& port, const UpdaterState& state, const DeviceIdentity& identity,
               int32_t rc, int status, double seconds, const std::string& serial = "", const std::string& whyNot = "") {
  UpdateRecord record;
  record.time = LocalTimeText(std::time(nullptr) - static_cast<std::time_t>(seconds));
  record.port = port;
  record.serialNumber = serial;
  record.product = state.productName;
  record.deviceType = identity.type;
  record.firmwareBefore = identity.version;
  record.result = rc;
  record.exitStatus = status;
  record.seconds = seconds;
  const bool loader = rc == kErrLoaderActive || rc == kErrLoaderWaiting;
  if (status != kExitOk) record.failedStage = identity.reply.empty() ? UpdateStage::kConnect : UpdateStage::kChecks;
  std::string json = RecordToJson(record);
  json.pop_back();  // the closing brace
  json += std::string(",\"mode\":\"") + (loader ? "loader" : (rc >= 0 || !identity.reply.empty() ? "firmware" : "none")) +
          "\",\"reply\":" + nlohmann::json(identity.reply).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // Whether this updater would update what answered, and why not.
  if (!identity.reply.empty() && !loader) {
    json += std::string(",\"updatable\":") + (whyNot.empty() ? "true" : "false");
    if (!whyNot.empty()) json += ",\"notUpdatable\":" + nlohmann::json(whyNot).dump();
  }
  json += "}";
  std::fprintf(out, "%s\n", json.c_str());
}

}  // namespace

int IdentifyCommand(const CliContext& context, const Arguments& args) {
  CommandArgs parsed;
  const OptionSpec accepted{{"--json"}, {"--port"}, 0, 0, "operand", {}};
  if (int status = ParseOrFail(context, args, accepted, &parsed); status >= 0) return status;
  std::string port = parsed.Value("--port");
  if (port.empty()) return UsageError(context, "--port is required");
  if (port == kAllPorts) return UsageError(context, "identify takes one port: --port auto finds it");

  UpdaterState state;
  if (!OpenUpdaterState(context, parsed, StartupOptions{}, &state)) return kExitFailure;
  const bool json = parsed.Has("--json");
  CliIo io = context.io;
  std::FILE* jsonOut = io.out;
  if (json) io.out = io.err;  // the text goes aside, the JSON object alone to the output
  const auto started = std::chrono::steady_clock::now();
  auto seconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); };
  if (port == kAutoPort) {
    const PortSearch search = SearchInstrumentPorts(&state);
    if (search.found.size() != 1) {
      std::fprintf(io.err, "Error: %s\n%s", search.found.empty() ? "No instrument found" : "More than one instrument found",
                   SearchReport(search).c_str());
      std::fprintf(io.err, "Give the port with --port.\n");
      if (json) PrintJson(jsonOut, "", state, DeviceIdentity{}, kErrNothingListening, kExitNoConnection, seconds());
      return kExitNoConnection;
    }
    port = search.found.front().port;
    std::fprintf(io.out, "port:      %s\n", port.c_str());
  }

  DeviceIdentity identity;
  int32_t rc = state.link->OPConnect(port, kCommandBaudCode, kSerialTries, &identity);
  const LoggerFacts logger = AskLogger(state.link.get());
  const std::string serial = AskSerialNumber(state.link.get());
  state.link->OPDisconnect(false);
  if (rc == kErrNothingListening) {
    // A silent instrument may be waiting in its loader.
    DeviceIdentity product;
    FillIdentity(kTargetDeviceType, 999, &product);
    const int32_t probe = state.loader->BSLCheck(port.c_str(), product.loaderBaud);
    state.loader->BSLDisconnect();
    if (probe == kErrLoaderActive || probe == kErrLoaderWaiting) rc = probe;
  }

  const std::string whyNot = identity.reply.empty() ? "" : WhyNotUpdatable(state, identity);
  if (rc >= 0) {
    PrintIdentity(io.out, identity, logger, serial, whyNot);
    if (json) PrintJson(jsonOut, port, state, identity, rc, kExitOk, seconds(), serial, whyNot);
    return kExitOk;
  }
  if (rc == kErrLoaderActive || rc == kErrLoaderWaiting) {
    if (json) PrintJson(jsonOut, port, state, DeviceIdentity{}, rc, kExitOk, seconds());
    std::fprintf(io.out, "mode:      loader\n");
    std::fprintf(io.out,
                 "The instrument on Comm Port \"%s\" is waiting in its firmware loader: an update did not finish.\n"
                 "Run \"orlobsl-cli update --port %s\" to finish it.\n",
                 port.c_str(), port.c_str());
    return kExitOk;
  }
  if (rc == kErrNotSupported && !identity.reply.empty()) {
    // It answered: a known device this updater may not update, or an
    // answer that names no known device.
    PrintIdentity(io.out, identity, logger, serial, whyNot);
    const int status = identity.type != 0 ? kExitOk : kExitWrongDevice;
    if (json) PrintJson(jsonOut, port, state, identity, rc, status, seconds(), serial, whyNot);
    if (status == kExitOk) return kExitOk;
    PrintDialog(io.err, "The device on Comm Port \"" + port + "\" is not a known instrument.", "Unknown Device",
                DialogKind::kError);
    return kExitWrongDevice;
  }
  if (rc == kErrNotSupported) {
    PrintDialog(io.err,
                "The device on Comm Port \"" + port + "\" does not answer like a supported instrument.\n"
                "Please verify the device connected is a \"" + state.productName + "\".",
                "Unknown Device", DialogKind::kError);
    if (json) PrintJson(jsonOut, port, state, identity, rc, kExitWrongDevice, seconds());
    return kExitWrongDevice;
  }
  PrintDialog(io.err, PortErrorText(rc, port), "Connection Error", DialogKind::kError);
  if (rc == kErrPortNoPermission) std::fprintf(io.err, "%s\n", PortAccessHint(port).c_str());
  const int status = ExitStatusForCode(rc);
  std::fprintf(io.err, "%s\n", ResultLine(rc, status).c_str());
  if (json) PrintJson(jsonOut, port, state, identity, rc, status, seconds());
  return status;
}

}  // namespace orlo::cli
