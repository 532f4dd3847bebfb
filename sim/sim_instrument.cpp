/*
 * Runs one simulated instrument behind a pseudo-terminal, with a worker thread that serves the
 * host. Create checks the options, builds the Device with this object as its hooks, loads or
 * creates its state and applies the options. Start opens the port and a wake pipe, then runs Run
 * on its own thread. Run holds mutex_ while the Device works and lets go only around poll and
 * inside Pause, so the locking accessors see the device between steps. Writing to the wake pipe
 * cuts those waits short for Stop and PowerCycle; changed_ is notified whenever the device may
 * have moved on.
 */
#include "sim/sim_instrument.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "link/sim_ports.h"
#include "sim/line_model.h"
#include "sim/state_file.h"

namespace orlo::sim {
namespace {

using Clock = std::chrono::steady_clock;

bool ValidVersion(const std::string& v) {
  // Digits, one point, digits; short enough for the identification block.
  const size_t dot = v.find('.');
  // "1.07" passes; "1", ".5", "1." and "1.2.3" fail (the second point is not a digit), as does
  // anything over eight characters.
  if (v.empty() || v.size() > 8 || dot == std::string::npos || dot == 0 || dot + 1 == v.size()) return false;
  for (size_t i = 0; i < v.size(); ++i) {
    if (i != dot && (v[i] < '0' || v[i] > '9')) return false;
  }
  return true;
}

std::string Printable(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

SimInstrument::SimInstrument(const InstrumentType& hardware, const SimOptions& options)
    : hardware_(&hardware), options_(options) {}

std::unique_ptr<SimInstrument> SimInstrument::Create(const SimOptions& options, std::string* error) {
  // Each check sets *error and returns null through this one helper.
  auto fail = [&](const std::string& why) -> std::unique_ptr<SimInstrument> {
    if (error) *error = why;
    return nullptr;
  };
  const InstrumentType* hardware = FindInstrumentType(options.type);
  if (hardware == nullptr) return fail("unknown instrument type \"" + options.type + "\"");
  if (!ValidVersion(options.version)) return fail("bad firmware version \"" + options.version + "\" (want e.g. 1.07)");
  if (options.accessCode.size() != 4 || options.accessCode.find_first_not_of("0123456789") != std::string::npos) {
    return fail("the access code must be four digits");
  }

  std::unique_ptr<SimInstrument> sim(new SimInstrument(*hardware, options));
  DeviceConfig config;
  config.timing.real = options.realTiming;
  config.accessCode = options.accessCode;
  config.loaderVersion = options.loaderVersion;
  config.batteryPercent = options.batteryPercent;
  config.radioLink = options.radioLink;
  // The Device gets this object as its hooks, so Send, Sleep, Persist and the other overrides here
  // are its way out.
  DeviceHooks& hooks = *sim;
  sim->device_ = std::make_unique<Device>(*hardware, config, hooks);

  std::error_code ec;
  // An existing state file wins over the version option. A missing file, an empty path or an error
  // from exists leads to new state.
  if (!options.statePath.empty() && std::filesystem::exists(options.statePath, ec)) {
    std::string why;
    if (!LoadState(options.statePath, *hardware, &sim->device_->State(), &why)) return fail(why);
  } else {
    sim->device_->Manufacture(options.version);
  }
  auto& values = sim->device_->State().settings.values;
  // A row has a radio only when its state holds both radio settings.
  const bool hasRadio = values.count("rch") != 0 && values.count("rsch") != 0;
  if (!options.loggerName.empty()) {
    if (!hardware->logger || values.count("i") == 0) return fail("--name needs a logger");
    if (options.loggerName.size() > 8 || options.loggerName.find_first_of(" \t\r\n") != std::string::npos) {
      return fail("a logger name has 1 to 8 characters and no blanks");
    }
    values["i"] = options.loggerName;
    sim->dirty_ = true;
  }
  if (options.radioChannel >= 0 || options.radioSubChannel >= 0 || options.radioLink) {
    if (!hasRadio) return fail("a " + hardware->replyCode + " has no radio");
    // Negative values mean "leave unchanged" and are skipped below, so only the upper bounds are
    // checked: channel 7 fails.
    if (options.radioChannel > 6 || options.radioSubChannel > 0xFFFF) {
      return fail("the radio channel is 0 to 6, the sub-channel 0 to FFFF");
    }
    if (options.radioChannel >= 0) values["rch"] = HexText(options.radioChannel);
    if (options.radioSubChannel >= 0) values["rsch"] = HexText(options.radioSubChannel);
    sim->dirty_ = true;
  }
  if (options.radioLink) sim->device_->TuneRadioToLogger();
  for (const std::string& faultText : options.faults) {
    std::string why;
    if (!sim->device_->InjectFault(faultText, &why)) return fail(why);
  }
  // Writes the named and tuned state once before running; a failed write makes Create fail.
  sim->SaveIfDirty();
  if (sim->saveFailed_) return fail("cannot write the state file " + options.statePath);
  return sim;
}

SimInstrument::~SimInstrument() { Stop(); }

bool SimInstrument::Start(std::string* error) {
  // Starting a running instance succeeds without opening anything again.
  if (running_) return true;
  if (!pty_.Open(error)) return false;
  if (::pipe2(wakePipe_, O_NONBLOCK | O_CLOEXEC) != 0) {
    if (error) *error = "cannot create the wake pipe";
    pty_.Close();
    return false;
  }
  // A failed registration only warns; the port still works under its slave path.
  if (options_.registerPort && !RegisterSimPort(hardware_->replyCode, pty_.SlavePath())) {
    std::fprintf(stderr, "orlobsl-sim: could not register %s for port discovery\n", pty_.SlavePath().c_str());
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = true;
    stopping_ = false;
  }
  thread_ = std::thread([this] { Run(); });
  // Return once the power-on boot decision is made, so callers see a
  // settled instrument.
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return powerCycles_ > 0 || !running_; });
  return true;
}

void SimInstrument::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Stop before Start, or a second Stop, returns at once.
    if (!running_) return;
    stopping_ = true;
  }
  // The wake cuts Run's poll or Pause short, so it sees stopping_ without waiting out its timeout.
  Wake();
  if (thread_.joinable()) thread_.join();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
    // The last save happens after the thread has ended, under the lock.
    SaveIfDirty();
  }
  changed_.notify_all();
  if (options_.registerPort) UnregisterSimPort(hardware_->replyCode);
  pty_.Close();
  for (int& fd : wakePipe_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

std::string SimInstrument::PortPath() const { return pty_.SlavePath(); }

void SimInstrument::Wake() {
  // Does nothing while the pipe is closed. A write lost to a full pipe does no harm, because the
  // pipe already holds a pending wake.
  if (wakePipe_[1] >= 0) {
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(wakePipe_[1], &c, 1);
  }
}

void SimInstrument::WaitForWake(uint32_t ms) {
  pollfd fd{wakePipe_[0], POLLIN, 0};
  ::poll(&fd, 1, static_cast<int>(ms));
  char scratch[64];
  // Draining the pipe after the wait keeps an old wake from cutting short the next wait.
  while (::read(wakePipe_[0], scratch, sizeof scratch) > 0) {
  }
}

void SimInstrument::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Pause, called from deep inside the device on this thread, uses this pointer to release and
  // retake the same lock.
  activeLock_ = &lock;
  // The instrument was already on when the simulator started: no boot wait.
  device_->PowerOn(/*alreadyOn=*/true);
  ++powerCycles_;
  SaveIfDirty();
  changed_.notify_all();
  std::vector<char> buffer(4096);
  // A pending power cycle is served before any input; otherwise the lock is dropped for a poll of
  // at most 500 ms so other threads can get in.
  while (!stopping_) {
    if (powerCycleRequested_) {
      powerCycleRequested_ = false;
      device_->PowerOn();
      ++powerCycles_;
      SaveIfDirty();
      changed_.notify_all();
      continue;
    }
    lock.unlock();
    pollfd fds[2] = {{pty_.MasterFd(), POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
    ::poll(fds, 2, 500);
    lock.lock();
    if (fds[1].revents & POLLIN) {
      char scratch[64];
      while (::read(wakePipe_[0], scratch, sizeof scratch) > 0) {
      }
    }
    // A stop or power cycle that came in during the poll wins over waiting input.
    if (stopping_ || powerCycleRequested_) continue;
    if (fds[0].revents & POLLIN) {
      const long n = pty_.Read(buffer.data(), buffer.size());
      // A read of 0 or -1 falls through to the hang-up check below.
      if (n > 0) {
        hostAbsent_ = false;
        HandleInput(buffer.data(), static_cast<size_t>(n));
        SaveIfDirty();
        changed_.notify_all();
        continue;
      }
    }
    if (fds[0].revents & POLLHUP) {
      // The host has closed the port. A dropped line comes back when the
      // operator reconnects, which for us is the next time the port opens.
      if (!hostAbsent_) {
        hostAbsent_ = true;
        lineDead_ = false;
        changed_.notify_all();
      }
      lock.unlock();
      // Waits 20 ms while the hang-up lasts, so the loop does not spin; a wake still ends the wait
      // early.
      WaitForWake(20);
      lock.lock();
    }
  }
  activeLock_ = nullptr;
}

void SimInstrument::HandleInput(const char* data, size_t count) {
  const FaultSet& faults = device_->Faults();
  const int32_t hostRate = pty_.HostRate();
  std::string raw(data, count);
  if (options_.trace) Trace("host>", raw, hostRate);
  // The trace shows the bytes even when silence or a dropped line discards them.
  if (faults.silent || lineDead_) return;
  Garble(&raw);
  if (options_.realTiming) {
    const uint64_t wire = WireMicros(count, hostRate);
    if (busyObserver_) busyObserver_(true, wire);
    // The device sees the burst only after its time on the wire; a wait cut short by a stop or
    // power cycle drops the burst.
    if (!Pause(static_cast<uint32_t>(wire / 1000))) return;
  }
  device_->OnInput(raw, hostRate);
}

void SimInstrument::Garble(std::string* bytes) {
  const FaultSet& faults = device_->Faults();
  if (faults.garbleEvery > 0) {
    for (char& c : *bytes) {
      // The counter runs across calls, so with garbleEvery 3 the 3rd, 6th and 9th bytes overall
      // have bit 3 flipped, however the bursts are split.
      if (++garbleCount_ % faults.garbleEvery == 0) c = static_cast<char>(c ^ 0x08);
    }
  }
  if (faults.noiseRate <= 0 && faults.byteLossRate <= 0) return;
  // Reseeding only on a new seed keeps one reproducible random stream across calls.
  if (noiseSeedInUse_ != faults.noiseSeed) {
    noiseRandom_.seed(faults.noiseSeed);
    noiseSeedInUse_ = faults.noiseSeed;
  }
  std::uniform_real_distribution<double> chance(0.0, 1.0);
  std::string kept;
  kept.reserve(bytes->size());
  for (char c : *bytes) {
    // Loss is drawn before noise, so a lost byte uses no noise draw; changing either rate shifts
    // the whole random sequence.
    if (faults.byteLossRate > 0 && chance(noiseRandom_) < faults.byteLossRate) continue;
    if (faults.noiseRate > 0 && chance(noiseRandom_) < faults.noiseRate) {
      c = static_cast<char>(c ^ (1u << (noiseRandom_() % 8)));
    }
    kept.push_back(c);
  }
  bytes->swap(kept);
}

void SimInstrument::Send(const std::string& bytes, int32_t rate) {
  if (device_->Faults().silent || lineDead_ || stopping_) return;
  const int32_t hostRate = pty_.HostRate();
  std::string out = Retime(bytes, rate, hostRate);
  Garble(&out);
  // The trace shows the burst at the device's rate, before retiming and garbling.
  if (options_.trace) Trace("sim <", bytes, rate);
  if (!options_.realTiming || out.empty()) {
    pty_.Write(out);
    return;
  }
  // Spread the bytes over the time the burst takes on the wire.
  const uint64_t wire = WireMicros(bytes.size(), rate);
  if (busyObserver_) busyObserver_(true, wire);
  // One slice per full 10 ms of wire time, plus one. At 25 000 µs: 3 slices, so 30 bytes go 10 at
  // a time, each after (8333 + 999) / 1000 = 9 ms.
  const size_t slices = static_cast<size_t>(wire / 10000) + 1;
  const size_t per = (out.size() + slices - 1) / slices;
  // Each slice shows up once its last bit is on the wire.
  for (size_t at = 0; at < out.size(); at += per) {
    // When the pause is cut short by a stop or power cycle, the rest of the burst is dropped.
    if (!Pause(static_cast<uint32_t>((wire / slices + 999) / 1000))) return;
    pty_.Write(out.substr(at, per));
  }
}

bool SimInstrument::Sleep(uint32_t ms) {
  // The observer hears of idle time only when the pause will really wait.
  if (busyObserver_ && ms > 0 && !(stopping_ || powerCycleRequested_)) busyObserver_(false, uint64_t{ms} * 1000);
  return Pause(ms);
}

bool SimInstrument::Pause(uint32_t ms) {
  if (stopping_ || powerCycleRequested_) return false;
  // A zero pause returns true without releasing the lock or saving.
  if (ms == 0) return true;
  // Pending changes are written before the lock is released for the wait.
  SaveIfDirty();
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  if (activeLock_) activeLock_->unlock();
  changed_.notify_all();
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    WaitForWake(static_cast<uint32_t>(left));
    // The lock is taken briefly to read flags set by other threads, then dropped before the next
    // wait.
    std::lock_guard<std::mutex> peek(mutex_);
    if (stopping_ || powerCycleRequested_) break;
  }
  // The lock is taken again before returning, so the device resumes holding it as before.
  if (activeLock_) activeLock_->lock();
  return !(stopping_ || powerCycleRequested_);
}

void SimInstrument::DiscardInput() {
  if (pty_.MasterFd() >= 0) pty_.DiscardInput();
}

int64_t SimInstrument::UnixNow() { return static_cast<int64_t>(std::time(nullptr)); }

int64_t SimInstrument::MonotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

void SimInstrument::Persist() { dirty_ = true; }

// The line stays dead until the host closes the port, or until a power cycle or ClearFaults.
void SimInstrument::DropLine() { lineDead_ = true; }

void SimInstrument::HostKilled() {
  if (hostKillHook_) hostKillHook_();
}

void SimInstrument::SetBusyObserver(BusyObserver observer) {
  std::lock_guard<std::mutex> hold(mutex_);
  busyObserver_ = std::move(observer);
}

void SimInstrument::FaultStruck() {
  if (strikeHook_) strikeHook_();
}

void SimInstrument::SetStrikeHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> hold(mutex_);
  strikeHook_ = std::move(hook);
}

void SimInstrument::SetHostKillHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> hold(mutex_);
  hostKillHook_ = std::move(hook);
}

void SimInstrument::SaveIfDirty() {
  if (!dirty_) return;
  // dirty_ is cleared before writing, so a failed save is retried only after the next change. The
  // error prints once, and saveFailed_ stays set.
  dirty_ = false;
  if (options_.statePath.empty()) return;
  std::string why;
  if (!SaveState(options_.statePath, *hardware_, device_->State(), &why)) {
    if (!saveFailed_) std::fprintf(stderr, "orlobsl-sim: %s\n", why.c_str());
    saveFailed_ = true;
  }
}

void SimInstrument::Trace(const char* direction, const std::string& bytes, int32_t rate) {
  std::fprintf(stderr, "orlobsl-sim %s [%d] %s\n", direction, static_cast<int>(rate), Printable(bytes).c_str());
}

Mode SimInstrument::CurrentMode() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return device_->CurrentMode();
}

bool SimInstrument::WaitForMode(Mode mode, uint32_t timeoutMs) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // Checked on each notify of changed_; returns false when the timeout passes first.
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return device_->CurrentMode() == mode; });
}

int32_t SimInstrument::DeviceRate() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return device_->LineRate();
}

std::vector<uint8_t> SimInstrument::ReadFlash(uint32_t address, size_t count) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return device_->State().flash.ReadRange(address, count);
}

std::array<uint16_t, 16> SimInstrument::Vectors() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::array<uint16_t, 16> v{};
  // Reads sixteen 16-bit words, two bytes apart, from the vector table.
  for (size_t i = 0; i < v.size(); ++i) v[i] = device_->State().flash.ReadWord(kVectorTable + 2 * static_cast<uint32_t>(i));
  return v;
}

DeviceSettings SimInstrument::Settings() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return device_->State().settings;
}

std::string SimInstrument::Setting(const std::string& word) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto& values = device_->State().settings.values;
  const auto it = values.find(word);
  return it == values.end() ? std::string() : it->second;
}

uint32_t SimInstrument::DataRecords() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return device_->State().dataRecords;
}

int64_t SimInstrument::ClockSeconds() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return device_->State().clock.Now(static_cast<int64_t>(std::time(nullptr)));
}

std::string SimInstrument::RunningFirmware() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Empty unless the firmware is running.
  if (device_->CurrentMode() != Mode::kFirmware) return {};
  return device_->Running().replyCode + " " + device_->Running().version;
}

bool SimInstrument::LoggedIn() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return device_->LoggedIn();
}

bool SimInstrument::LineDead() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lineDead_;
}

std::string SimInstrument::RadioState() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Empty when the simulator was not started with the radio link.
  if (!options_.radioLink) return {};
  return RemoteName(device_->Radio().State());
}

void SimInstrument::PowerCycle() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!running_) {
    // Not started: the next Start powers it on anyway.
    return;
  }
  const uint64_t before = powerCycles_;
  // Flags the request, revives a dropped line and wakes Run. It then waits until Run has finished
  // PowerOn (the count moves past before) or the instrument has stopped.
  powerCycleRequested_ = true;
  lineDead_ = false;
  Wake();
  changed_.wait(lock, [&] { return powerCycles_ > before || !running_; });
}

bool SimInstrument::InjectFault(const std::string& faultText, std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  const bool ok = device_->InjectFault(faultText, error);
  SaveIfDirty();
  return ok;
}

void SimInstrument::ClearFaults() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Every fault goes back to its FaultSet default, and a dropped line works again.
  device_->Faults() = FaultSet{};
  lineDead_ = false;
}

void SimInstrument::ResetSettings() {
  std::lock_guard<std::mutex> lock(mutex_);
  DeviceSettings& s = device_->State().settings;
  const InstrumentType* row = FindInstrumentType(s.typeCode);
  // Defaults follow the type code stored in the settings when it names a known row, otherwise the
  // hardware row.
  s = DeviceSettings::Defaults(row ? *row : *hardware_);
  dirty_ = true;
  SaveIfDirty();
}

void SimInstrument::Modify(const std::function<void(Device&)>& f) {
  std::lock_guard<std::mutex> lock(mutex_);
  // f runs under the lock, and the state is marked dirty and saved whether or not f changed
  // anything.
  f(*device_);
  dirty_ = true;
  SaveIfDirty();
}

}  // namespace orlo::sim
