// DeviceSettings: reads or writes any set of a logger's settings, one
// member command per flag bit in a fixed order, logging in again when the
// line falls silent.
#include <bit>
#include <string>

#include "link/result_codes.h"
#include "link/timing.h"
#include "protocol/device_connect.h"
#include "protocol/logger_commands.h"
#include "protocol/protocol_codes.h"

namespace orlo {
namespace {

constexpr uint32_t kFailurePauseMs = 100;
// Old firmware: "show" reads name, version, wake and radio mode at once.
constexpr uint32_t kShowAsked = logbit::kName | logbit::kWake | logbit::kRmode;
constexpr uint32_t kShowClears = kShowAsked | logbit::kSerial;
constexpr uint32_t kShowMarks = logbit::kName | logbit::kVersion | logbit::kWake | logbit::kRmode;
constexpr uint32_t kOldKv2VersionBits = logbit::kName | logbit::kSerial | logbit::kVersion | logbit::kWake |
                                        logbit::kRmode;

using MemberFunction = int32_t (*)(DeviceChannel*, int);

struct Step {
  uint32_t bit;
  MemberFunction member;  // null: handled by the loop itself
};

// The order in which the bits are handled.
constexpr Step kOrder[] = {
    {logbit::kName, NameCommand},
    {logbit::kDeviceId, DeviceIDCommand},
    {logbit::kReport, ReportCommand},
    {logbit::kDepth, DepthCommand},
    {logbit::kLat, LatitudeCommand},
    {logbit::kLon, LongitudeCommand},
    {logbit::kTimeZone, TimeZoneCommand},
    {logbit::kSite, SiteCommand},
    {logbit::kSerial, SNCommand},
    {logbit::kWake, WakeCommand},
    {logbit::kPadc, PADCCommand},
    {logbit::kPorts, PortsCommand},
    {logbit::kTrait, TraitCommand},
    {logbit::kRmode, RmodeCommand},
    {logbit::kRadio, nullptr},
    {logbit::kData, DataParameterCommand},
    {logbit::kBuild, OrloBuildCommand},
    {logbit::kAdc30, nullptr},
    {logbit::kAdc15, nullptr},
    {logbit::kApn, APNCommand},
    {logbit::kApnUser, APNUserCommand},
    {logbit::kApnPasswd, APNPasswdCommand},
    {logbit::kAuthKey, AuthKeyCommand},
    {logbit::kHost, HostCommand},
    {logbit::kIpPort, IPPortCommand},
};

// The settings fields of a block; the identity fields (class, version,
// capabilities) stay those of the connected device.
void CopySettingsFields(const DeviceInfo& from, DeviceInfo* to) {
  const DeviceInfo kept = *to;
  *to = from;
  to->validFlags = kept.validFlags;
  CopyDeviceIdentity(kept, to);
}

bool VersionKnown(const DeviceInfo& info) {
  return (info.validFlags & kInfoVersionKnown) && !info.typeName.empty() && !info.versionText.empty() &&
         info.version > 0;
}

class SettingsRun {
 public:
  SettingsRun(DeviceChannel* channel, int mode) : channel_(channel), info_(channel->info), mode_(mode) {}

  // Handles the next bit of remaining_; returns the member's status and
  // the bits it stands for in *handled.
  int32_t Next(uint32_t* remaining, uint32_t* handled);

 private:
  int32_t Version(uint32_t* remaining, uint32_t* handled);
  int32_t Radio(uint32_t* remaining, uint32_t* handled);

  DeviceChannel* channel_;
  DeviceInfo& info_;
  int mode_;
};

int32_t SettingsRun::Version(uint32_t* remaining, uint32_t* handled) {
  *remaining &= ~logbit::kVersion;
  *handled = logbit::kVersion;
  if (mode_ == kModeWrite || VersionKnown(info_)) return kOk;
  *handled = 0;
  int32_t r = VerCommand(channel_, false);
  if (r == kErrNotAvailable) {
    LogMessage(channel_->port.log, kLogTrace, channel_->Tag(), "DeviceSettings: old Vaultora model 007 not supported");
    return r;
  }
  if (r > 0 && !info_.newFirmware && info_.typeCode == kClassKv2) {
    // The version query of an old Kv2 read its "show" answer too.
    *remaining &= ~kOldKv2VersionBits;
    *handled = kShowMarks;
  } else if (r > 0) {
    *handled = logbit::kVersion;
  }
  if (r > 0) info_.validFlags |= kInfoVersionKnown;
  return r;
}

int32_t SettingsRun::Radio(uint32_t* remaining, uint32_t* handled) {
  const uint32_t asked = *remaining & logbit::kRadio;
  *remaining &= ~logbit::kRadio;
  *handled = 0;
  const bool traitKnown = (info_.trait & kTraitKnown) != 0;
  // A logger known to carry no radio has no radio settings to lose.
  if (mode_ == kModeRead && traitKnown && (info_.trait & kTraitRadio) == 0) return kErrMemberAbsent;
  uint32_t flags = asked;
  const int32_t r = MSRadioCommand(channel_, mode_, &flags);
  *handled = flags;
  return r;
}

int32_t SettingsRun::Next(uint32_t* remaining, uint32_t* handled) {
  if (*remaining & logbit::kVersion) return Version(remaining, handled);
  if (mode_ == kModeRead && !info_.newFirmware && (*remaining & kShowAsked)) {
    *remaining &= ~kShowClears;
    *handled = 0;
    const int32_t r = ParseShowCommand(channel_, nullptr);
    if (r > 0) *handled = kShowMarks;
    return r;
  }
  for (const Step& step : kOrder) {
    if ((*remaining & step.bit) == 0) continue;
    if (step.bit == logbit::kRadio) return Radio(remaining, handled);
    *remaining &= ~step.bit;
    int32_t r;
    if (step.bit == logbit::kAdc30) {
      r = ADCcalCommand(channel_, 1, mode_);
    } else if (step.bit == logbit::kAdc15) {
      r = ADCcalCommand(channel_, 2, mode_);
    } else {
      r = step.member(channel_, mode_);
    }
    *handled = r > 0 ? step.bit : 0;
    return r;
  }
  // Bits no member stands for.
  *handled = 0;
  *remaining = 0;
  return kOk;
}

}  // namespace

int32_t DeviceSettings(DeviceChannel* channel, DeviceInfo* info, uint32_t* flags, int mode) {
  if (!channel || !info || !flags) return kErrMissingArgument;
  if (mode != kModeRead && mode != kModeWrite) return kErrOutOfRange;
  DiagLog* log = channel->port.log;
  DeviceInfo& own = channel->info;
  if (mode == kModeWrite) CopySettingsFields(*info, &own);

  uint32_t asked = *flags;
  uint32_t done = 0;
  if (mode == kModeRead) {
    if (VersionKnown(own)) {
      done |= logbit::kVersion;
      asked &= ~logbit::kVersion;
    } else {
      asked |= logbit::kVersion;
    }
    // The radio member needs the trait.
    if ((asked & logbit::kRadio) && (own.trait & kTraitKnown) == 0) asked |= logbit::kTrait;
  }
  const int total = std::popcount(asked | done);
  uint32_t remaining = asked;
  int32_t result = kOk;
  int32_t status = kOk;
  int32_t silences = 0;
  uint32_t lastBits = 0;
  int32_t resultBeforeFailure = kOk;
  uint32_t missed = 0;
  uint32_t absent = 0;  // asked to be written, but the device has no such member
  SettingsRun run(channel, mode);

  for (;;) {
    if (channel->options.progressHook && !channel->progress(std::popcount(done), total)) {
      LogMessage(log, kLogTrace, channel->Tag(), "DeviceSettings canceled by user after getting %d of %d settings",
                 std::popcount(done), total);
      return kErrCancelled;
    }
    if (status == kErrDeviceEchoes || status == kErrRelayActive || status == kErrNotInitialised) {
      result = status;
      break;
    }
    if (status == kErrPortClosed) {
      // Silence: log in again and retry the setting, as many times as an
      // exchange is tried (never over the radio).
      ++silences;
      if (silences >= channel->tries || channel->IsRadio()) {
        result = kErrPortClosed;
        break;
      }
      const int32_t r = DeviceLogin(channel, &channel->request.deviceName, &channel->request.baudCode);
      if (r < 0) {
        result = kErrPortClosed;
        break;
      }
      LogMessage(log, kLogTrace, "******", "DeviceSettings re-connected to device");
      remaining |= lastBits;
      result = resultBeforeFailure;
    } else {
      // A member the device does not have is skipped: nothing of it can be
      // lost, and counting it would make every older logger partial.
      if (status < 0 && status != kErrMemberAbsent) {
        result = kErrSomeSettingsFailed;
        WaitMs(kFailurePauseMs);
      }
      silences = 0;
      if (remaining == 0) break;
    }

    uint32_t handled = 0;
    const uint32_t before = remaining;
    resultBeforeFailure = result;
    status = run.Next(&remaining, &handled);
    lastBits = before & ~remaining;
    done |= handled;
    if (status == kErrMemberAbsent && mode == kModeWrite) absent |= lastBits & ~handled;
    if (status < 0) {
      if (status != kErrMemberAbsent && status != kErrPortClosed) missed |= lastBits & ~handled;
      own.validFlags &= ~(lastBits & (logbit::kLat | logbit::kLon | logbit::kSite));
      if (status == kErrNotAvailable && (lastBits & logbit::kVersion)) return kErrNotAvailable;
    }
  }
  // What the loop did not reach is missed too.
  if (result < 0 && result != kErrSomeSettingsFailed) missed |= remaining | lastBits;
  channel->settingsMissed = missed & ~done;
  channel->settingsAbsent = absent & ~done & ~logbit::kVersion;

  if (done == 0 && result == kOk && asked != 0) result = kErrMemberAbsent;
  *flags = done;
  if (mode == kModeRead) {
    own.validFlags |= done;
    *info = own;
  }
  if (channel->options.progressHook) channel->progress(total, total);
  return result;
}

std::string LoggerSettingWords(uint32_t flags) {
  static constexpr struct {
    uint32_t bit;
    const char* word;
  } kWords[] = {
      {logbit::kName, "name"},      {logbit::kSerial, "sn"},        {logbit::kVersion, "version"},
      {logbit::kTrait, "trait"},    {logbit::kWake, "wake"},        {logbit::kPorts, "ports"},
      {logbit::kPadc, "padc"},      {logbit::kDeviceId, "devid"},   {logbit::kData, "data"},
      {logbit::kRmode, "r"},        {logbit::kRch, "rch"},          {logbit::kRsch, "rsch"},
      {logbit::kRver, "rver"},      {logbit::kDepth, "depth"},      {logbit::kSite, "site"},
      {logbit::kLat, "lat"},        {logbit::kLon, "long"},         {logbit::kTimeZone, "tz"},
      {logbit::kApn, "apn"},        {logbit::kApnUser, "user"},     {logbit::kApnPasswd, "passwd"},
      {logbit::kHost, "host"},      {logbit::kAuthKey, "authkey"},  {logbit::kIpPort, "ipport"},
      {logbit::kReport, "report"},  {logbit::kAdc30, "adc30"},      {logbit::kAdc15, "adc15"},
      {logbit::kBuild, "build"},
  };
  std::string words;
  for (const auto& w : kWords) {
    if ((flags & w.bit) == 0) continue;
    if (!words.empty()) words += ", ";
    words += w.word;
  }
  return words;
}

}  // namespace orlo
