/*
 * Drives the simulated instrument through its modes. Manufacture writes a fresh flash and
 * settings, PowerOn and Boot choose between the loader and the firmware, and OnInput sends host
 * bytes to the radio link, the firmware or the loader according to mode_. Loader, Firmware and
 * RadioLink share ctx_ (hardware, config, hooks, state, faults) and report what happened as
 * events. Device turns those events into mode changes and hook calls. When hooks.Sleep returns
 * false, the transition stops early and mode_ is left at kOff.
 */
#include "sim/device.h"

#include "fwgen/firmware_gen.h"
#include "sim/line_model.h"

namespace orlo::sim {

// "?" covers a value outside the enumerators.
const char* ModeName(Mode mode) {
  switch (mode) {
    case Mode::kOff: return "off";
    case Mode::kFirmware: return "firmware";
    case Mode::kLoaderWaiting: return "loader-waiting";
    case Mode::kLoaderConnected: return "loader-connected";
  }
  return "?";
}

// ctx_ is declared first in the class, so it is built before the parts that are handed a reference
// to it.
Device::Device(const InstrumentType& hardware, DeviceConfig config, DeviceHooks& hooks)
    : ctx_(hardware, std::move(config), hooks), loader_(ctx_), firmware_(ctx_), radio_(ctx_) {}

void Device::Manufacture(const std::string& version) {
  DeviceState& st = ctx_.state;
  // Replacing the whole state drops any earlier flash contents, settings and data before
  // programming.
  st = DeviceState(ctx_.hardware);
  st.flash.InstallLoader();
  const fwgen::FirmwareImage image = fwgen::MakeFirmware(ctx_.hardware.replyCode, version);
  for (const fwgen::ImageRecord& record : image.records) {
    st.flash.Program(record.address, record.bytes.data(), record.bytes.size());
  }
  // Vectors are stored low byte first, two bytes each: 0x1234 becomes 0x34, 0x12.
  uint8_t table[2 * fwgen::kVectorCount];
  for (int i = 0; i < fwgen::kVectorCount; ++i) {
    table[2 * i] = static_cast<uint8_t>(image.vectors[i]);
    table[2 * i + 1] = static_cast<uint8_t>(image.vectors[i] >> 8);
  }
  st.flash.Program(kVectorTable, table, sizeof table);
  st.settings = DeviceSettings::Defaults(ctx_.hardware);
  st.dataRecords = 1440;  // ten days of ten-minute readings
  st.clock.setTo = 820540800;
  st.clock.setAtUnix = ctx_.hooks.UnixNow();
  // Persisted once, after every write, so the stored instrument is the finished one.
  ctx_.hooks.Persist();
}

void Device::PowerOn(bool alreadyOn) {
  // One-shot faults are applied before the boot decision, so a corruption injected now affects
  // this very boot.
  mode_ = Mode::kOff;
  radio_.LoggerRestarted();
  firmware_.SetOverRadio(false);
  loader_.EnterWaiting();
  ApplyOneShotFaults();
  // The flag is cleared as it is used, so only one power-on lands in the connected loader.
  if (ctx_.faults.loaderActive) {
    // Left in the connected loader by an earlier, interrupted session.
    ctx_.faults.loaderActive = false;
    loader_.EnterConnected(ctx_.hardware.loaderBaud);
    mode_ = Mode::kLoaderConnected;
    return;
  }
  Boot(alreadyOn);
}

void Device::Boot(bool alreadyOn) {
  mode_ = Mode::kOff;
  FirmwareIdentity id;
  // Without bootable firmware the loader takes over at once, with no start-up delay.
  if (!FirmwareBootable(ctx_.state.flash, ctx_.hardware, &id)) {
    loader_.EnterWaiting();
    mode_ = Mode::kLoaderWaiting;
    return;
  }
  // DiscardInput drops whatever the host sent during the boot delay.
  if (!alreadyOn && !ctx_.hooks.Sleep(ctx_.config.timing.FirmwareBootMs(ctx_.hardware))) return;
  ctx_.hooks.DiscardInput();
  firmware_.Start(id);
  mode_ = Mode::kFirmware;
}

int32_t Device::LineRate() const {
  switch (mode_) {
    case Mode::kFirmware: return firmware_.Rate();
    case Mode::kLoaderWaiting:
    case Mode::kLoaderConnected: return loader_.Rate();
    case Mode::kOff: return 0;
  }
  return 0;
}

void Device::FirmwareEvent(Firmware::Event event) {
  switch (event) {
    case Firmware::Event::kNone:
      return;
    case Firmware::Event::kLineDropped:
      ctx_.hooks.DropLine();
      // The instrument still got the command and goes to its loader.
      [[fallthrough]];
    // Waits for the loader's start-up time, drops input heard meanwhile, then leaves the loader
    // waiting for autobaud.
    case Firmware::Event::kEnterLoader:
      mode_ = Mode::kOff;
      if (!ctx_.hooks.Sleep(ctx_.config.timing.LoaderStartMs())) return;
      ctx_.hooks.DiscardInput();
      loader_.EnterWaiting();
      mode_ = Mode::kLoaderWaiting;
      return;
    // A dead line only drops the host's line; the mode stays as it is.
    case Firmware::Event::kLineDead:
      ctx_.hooks.DropLine();
      return;
    // Power loss reruns the whole PowerOn, boot delay included.
    case Firmware::Event::kPowerLoss:
      PowerOn();
      return;
  }
}

RemoteLogger Device::RemoteSide() {
  RemoteLogger side;
  const auto& values = ctx_.state.settings.values;
  const auto rch = values.find("rch");
  const auto rsch = values.find("rsch");
  // The logger listens only when the firmware runs as a logger with a radio fitted and both rch
  // and rsch are set. Otherwise the other fields are left at their defaults.
  side.listening = mode_ == Mode::kFirmware && firmware_.IsLogger() && firmware_.RadioFitted() &&
                   rch != values.end() && rsch != values.end();
  if (!side.listening) return side;
  side.name = firmware_.LoggerName();
  side.channel = ParseHex(rch->second);
  side.subChannel = ParseHex(rsch->second);
  // deliver checks mode_ at the moment it is called, so a line heard after the firmware stopped is
  // dropped.
  side.deliver = [this](const std::string& line) {
    if (mode_ == Mode::kFirmware) FirmwareEvent(firmware_.OnHeard(line));
  };
  side.session = [this](bool open) { firmware_.SetOverRadio(open); };
  return side;
}

void Device::TuneRadioToLogger() {
  const auto& values = ctx_.state.settings.values;
  const auto rch = values.find("rch");
  const auto rsch = values.find("rsch");
  // A missing setting leaves the modem's channel or sub-channel as it was.
  if (rch != values.end()) radio_.Modem().channel = ParseHex(rch->second);
  if (rsch != values.end()) radio_.Modem().subChannel = ParseHex(rsch->second);
}

void Device::OnInput(const std::string& raw, int32_t hostRate) {
  // With a radio link every burst goes to the radio whatever mode_ is. RemoteSide is rebuilt for
  // each burst, so it follows the current mode and settings.
  if (ctx_.config.radioLink) {
    radio_.OnHostBytes(raw, hostRate, RemoteSide());
    return;
  }
  switch (mode_) {
    case Mode::kOff:
      return;
    case Mode::kFirmware:
      FirmwareEvent(firmware_.OnBytes(raw, hostRate));
      return;
    case Mode::kLoaderWaiting:
    case Mode::kLoaderConnected: {
      const Loader::Event event = loader_.OnBytes(raw, hostRate);
      // mode_ follows the loader's connection state before the event is handled; kRestart and
      // kPowerLoss then overwrite it.
      mode_ = loader_.Connected() ? Mode::kLoaderConnected : Mode::kLoaderWaiting;
      switch (event) {
        case Loader::Event::kNone:
          return;
        case Loader::Event::kLineDropped:
          ctx_.hooks.DropLine();
          return;
        case Loader::Event::kHostKilled:
          ctx_.hooks.HostKilled();
          return;
        case Loader::Event::kRestart:
          // A restart boots without alreadyOn, so the firmware's start-up time applies.
          Boot();
          return;
        case Loader::Event::kPowerLoss:
          PowerOn();
          return;
      }
      return;
    }
  }
}

bool Device::InjectFault(const std::string& faultText, std::string* error) {
  if (!ApplyFault(faultText, &ctx_.faults, error)) return false;
  // One-shot faults act immediately instead of waiting for the next power-on.
  ApplyOneShotFaults();
  return true;
}

void Device::ApplyOneShotFaults() {
  FaultSet& f = ctx_.faults;
  // Flips bit 4 of one byte; an address outside kAddressSpace is ignored. Each one-shot fault is
  // cleared and persisted after use.
  auto flip = [&](uint32_t address) {
    if (address < kAddressSpace) ctx_.state.flash.Raw()[address] ^= 0x10;
  };
  if (f.corruptAt) {
    flip(*f.corruptAt);
    f.corruptAt.reset();
    ctx_.hooks.Persist();
  }
  if (f.corruptCode) {
    FirmwareIdentity id;
    // Flips the byte in the middle of the code: codeStart 0x2000 with length 0x1000 flips 0x2800.
    // If the identity cannot be read nothing is flipped, but the fault is still cleared.
    if (ReadFirmwareIdentity(ctx_.state.flash, ctx_.hardware, &id)) flip(id.codeStart + id.codeLength / 2);
    f.corruptCode = false;
    ctx_.hooks.Persist();
  }
}

}  // namespace orlo::sim
