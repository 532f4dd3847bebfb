// A simulated instrument on a pseudo-terminal, run by a thread of its own.
// The executable orlobsl-sim is a thin shell around it; tests create one
// in-process, talk to its port with plain POSIX I/O and look inside it
// through the methods below (all of them safe to call from any thread).
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "sim/device.h"
#include "sim/pty.h"

namespace orlo::sim {

struct SimOptions {
  std::string type = "QHI";       // reply code of the instrument row
  std::string version = "1.07";   // firmware of a new instrument (no state yet)
  std::string statePath;          // state file; empty: nothing survives the process
  bool realTiming = false;
  std::vector<std::string> faults;  // fault specs, NAME[=ARG]
  std::string accessCode = "7294";
  int32_t loaderVersion = 12;
  int32_t batteryPercent = 87;
  bool registerPort = false;      // announce the port for port discovery
  bool trace = false;             // write every byte on the line to stderr
  // The port is the host's local radio modem and the logger is out in the
  // field (sim/README.md, "Radio link"); the modem starts tuned to the
  // logger. Loggers with a radio only.
  bool radioLink = false;
  // Replace the logger's stored name ("i"), radio channel ("rch", 0..6) and
  // sub-channel ("rsch", 0..0xFFFF) at start; empty / -1: keep them.
  std::string loggerName;
  int32_t radioChannel = -1;
  int32_t radioSubChannel = -1;
};

class SimInstrument : private DeviceHooks {
 public:
  // Builds the instrument: loads its state file, or makes a new instrument
  // (and its state file) with the given firmware version. null with a
  // message on bad options or an unreadable state file.
  static std::unique_ptr<SimInstrument> Create(const SimOptions& options, std::string* error);
  ~SimInstrument() override;

  // Opens the pseudo-terminal and powers the instrument on.
  bool Start(std::string* error);
  // Powers off and closes the port (also done by the destructor).
  void Stop();

  std::string PortPath() const;
  const InstrumentType& Hardware() const { return *hardware_; }

  // What is inside.
  Mode CurrentMode() const;
  // Waits until the instrument is in mode; false after timeoutMs.
  bool WaitForMode(Mode mode, uint32_t timeoutMs) const;
  int32_t DeviceRate() const;
  std::vector<uint8_t> ReadFlash(uint32_t address, size_t count) const;
  std::array<uint16_t, 16> Vectors() const;  // 0xFFE0..0xFFFE
  DeviceSettings Settings() const;
  std::string Setting(const std::string& word) const;
  uint32_t DataRecords() const;
  int64_t ClockSeconds() const;
  std::string RunningFirmware() const;  // "QHI 1.07"; empty unless the firmware runs
  bool LoggedIn() const;
  bool LineDead() const;
  // Radio link: the logger's state "asleep", "awake" or "session"; empty
  // without a radio link.
  std::string RadioState() const;

  // What a test or the control channel may do to it.
  // Cuts the power and restores it; returns once the instrument has made
  // its boot decision (firmware started or loader waiting).
  void PowerCycle();
  bool InjectFault(const std::string& faultText, std::string* error);
  void ClearFaults();
  void ResetSettings();  // back to factory values
  // Runs f on the device under the instrument's lock (direct flash edits).
  void Modify(const std::function<void(Device&)>& f);
  // Called (on the instrument's thread, before the struck command is
  // handled) when a host-kill fault strikes: a fault campaign ends the
  // updater's process there.
  void SetHostKillHook(std::function<void()> hook);
  // Called (on the instrument's thread) when a line-drop, power-loss or
  // host-kill trigger strikes, before its effect: a campaign notes there
  // which stage of the update the cut met.
  void SetStrikeHook(std::function<void()> hook);
  // Called (on the instrument's thread) at the start of every stretch of
  // time the instrument spends busy in real timing: bytes on the line
  // either way at their rate (line true), and its own erase, program, boot,
  // self-test, data erase and setting write times (line false). A
  // benchmark adds these up as the floor an update cannot go below.
  using BusyObserver = std::function<void(bool line, uint64_t micros)>;
  void SetBusyObserver(BusyObserver observer);

 private:
  SimInstrument(const InstrumentType& hardware, const SimOptions& options);

  // DeviceHooks
  void Send(const std::string& bytes, int32_t rate) override;
  bool Sleep(uint32_t ms) override;
  void DiscardInput() override;
  int64_t UnixNow() override;
  int64_t MonotonicMs() override;
  void Persist() override;
  void DropLine() override;
  void HostKilled() override;
  void FaultStruck() override;

  void Run();
  void HandleInput(const char* data, size_t count);
  void Garble(std::string* bytes);
  // Sleep without telling the busy observer (the caller has).
  bool Pause(uint32_t ms);
  void SaveIfDirty();
  void Wake();
  void WaitForWake(uint32_t ms);
  void Trace(const char* direction, const std::string& bytes, int32_t rate);

  const InstrumentType* hardware_;
  SimOptions options_;
  std::unique_ptr<Device> device_;
  Pty pty_;
  int wakePipe_[2] = {-1, -1};
  std::thread thread_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::unique_lock<std::mutex>* activeLock_ = nullptr;  // held by the device thread
  bool running_ = false;
  bool stopping_ = false;
  bool powerCycleRequested_ = false;
  uint64_t powerCycles_ = 0;
  bool lineDead_ = false;
  std::function<void()> hostKillHook_;
  std::function<void()> strikeHook_;
  bool hostAbsent_ = false;
  bool dirty_ = false;
  bool saveFailed_ = false;
  uint64_t garbleCount_ = 0;
  std::mt19937_64 noiseRandom_;
  uint64_t noiseSeedInUse_ = 0;  // 0: not seeded yet
  BusyObserver busyObserver_;
};

}  // namespace orlo::sim
