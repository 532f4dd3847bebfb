// Runs of the updater for the fault campaigns: each update in a process of
// its own, so it can be killed, against an in-process simulated instrument.
#include "campaign_run.h"

#include <poll.h>
#include <sys/mman.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <new>

#include "app/image_selection.h"
#include "app/operator_ui.h"
#include "app/startup.h"
#include "app/update_sequence.h"
#include "link/timing.h"
#include "fwgen/firmware_gen.h"
#include "fwgen/image_text.h"
#include "sim/device.h"

namespace orlo::bench {
namespace {

// Bytes the child sends its parent: a stage it enters, or this one when it
// shows the operator an error or warning.
constexpr unsigned char kDialogShown = 0xFE;

// The parent reads one byte at a time, so every message is exactly one byte. A failed or short
// write is ignored.
void Tell(int report, unsigned char what) {
  const ssize_t n = ::write(report, &what, 1);
  (void)n;
}

// Answers OK to every question and tells the parent of every error shown.
class ChildUi : public OperatorUi {
 public:
  // report is the write end of the pipe to the parent process.
  explicit ChildUi(int report) : report_(report) {}
  void SetStatus(const std::string&) override {}
  void ShowStatus(bool) override {}
  // Keeps the position so that Progress reads back what was last set.
  void SetProgress(int position) override { progress_ = position; }
  int Progress() const override { return progress_; }
  void SetConnectLabel(const std::string&) override {}
  // Only errors and warnings reach the parent; informational messages are dropped.
  void ShowMessage(const std::string&, const std::string&, DialogKind kind) override {
    if (kind == DialogKind::kError || kind == DialogKind::kWarning) Tell(report_, kDialogShown);
  }
  // The operator goes on wherever asked, except past settings that could
  // not be read: there the careful answer is to stop and swap the cable.
  bool AskOkCancel(const std::string&, const std::string& title) override {
    // Matches the exact title. Any other question is answered as if OK were pressed.
    if (title != "Settings Not Read") return true;
    Tell(report_, kDialogShown);
    return false;
  }
  // Never picks an entry from a list.
  int ChooseOne(const std::string&, const std::string&, const std::vector<std::string>&) override { return -1; }
  void Beep(DialogKind) override {}
  void Pump() override {}

 private:
  int report_;
  int progress_ = 0;
};

// The image a Kv20 campaign installs, written into the run's folder.
std::string WriteKv20Image(const std::string& folder) {
  const std::string path = (std::filesystem::path(folder) / "KV20-2.03.txt").string();
  std::ofstream(path, std::ios::binary) << fwgen::ToTIText(fwgen::MakeFirmware("KV20", "2.03"));
  return path;
}

}  // namespace

// Matching is exact and case-sensitive, and *model is left untouched when it returns false.
bool ParseModel(const std::string& text, Model* model) {
  if (text == "talven") *model = Model::kTalven;
  else if (text == "kv20") *model = Model::kKv20;
  else return false;
  return true;
}

const char* ModelName(Model model) { return model == Model::kTalven ? "TALVEN" : "Kv20"; }

std::string NewFirmware(Model model) { return model == Model::kTalven ? "QHI 1.08" : "KV20 2.03"; }

// A shared anonymous mapping stays shared across fork, so a store in the child is visible to the
// parent. The atomic is built in place on that page, and a failed mapping ends the process with 2.
LiveStage::LiveStage() {
  void* page = ::mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) {
    std::perror("mmap");
    std::exit(2);
  }
  value_ = new (page) std::atomic<int>(0);
}

// std::atomic<int> is trivially destructible, so unmapping the page is enough.
LiveStage::~LiveStage() { ::munmap(value_, sizeof(std::atomic<int>)); }

void LiveStage::Set(UpdateStage stage) { value_->store(static_cast<int>(stage)); }

UpdateStage LiveStage::Get() const { return static_cast<UpdateStage>(value_->load()); }

RunResult RunUpdateProcess(Model model, const std::string& port, const std::string& folder,
                           std::atomic<pid_t>* running, LiveStage* live) {
  // Cleared first so that a previous run's stage is not read during this one.
  if (live) live->Set(UpdateStage::kNone);
  int pipeFds[2];
  // If the pipe cannot be made, the default result is returned: status -1, not hung.
  if (::pipe(pipeFds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFds[0]);
    // The wait divisor is set only in the child, so the parent's timing is unchanged.
    SetTestWaitDivisor(kWaitDivisor);
    UpdaterState state;
    StartupOptions options;
    options.rep = model == Model::kKv20;
    InitUpdaterState(&state, options, folder);
    UsePort(&state, port);
    const int report = pipeFds[1];
    ChildUi ui(report);
    // A Kv20 first writes and opens its replacement image; the child exits with 2 if the image
    // cannot be opened.
    if (model == Model::kKv20 && OpenImageFile(&state, &ui, WriteKv20Image(folder)) < 0) ::_exit(2);
    // report and live are captured by value because the observer runs inside the child. kNone is
    // never sent, so the parent keeps the last real stage.
    state.stageObserver = [report, live](UpdateStage stage) {
      if (live) live->Set(stage);
      if (stage != UpdateStage::kNone) Tell(report, static_cast<unsigned char>(stage));
    };
    // Exit codes: 0 when the update succeeded and the settings were restored, 9 when it succeeded
    // without them, and 1 otherwise. _exit skips the static destructors of the forked copy.
    const int32_t result = RunUpdate(&state, &ui);
    ::_exit(result > 0 ? (state.settingsRestored ? 0 : 9) : 1);
  }
  ::close(pipeFds[1]);
  running->store(pid);
  RunResult out;
  const auto start = std::chrono::steady_clock::now();
  // read returns 0 only after every write end is closed, which is why the parent closed its own
  // copy. The 200 ms poll caps how late after kHangLimit a silent child is killed.
  for (;;) {
    pollfd p{pipeFds[0], POLLIN, 0};
    if (::poll(&p, 1, 200) > 0) {
      unsigned char stage;
      const ssize_t n = ::read(pipeFds[0], &stage, 1);
      if (n == 1) {
        // Later stage bytes overwrite earlier ones, so out.stage ends as the last stage entered.
        if (stage == kDialogShown) out.dialogShown = true;
        else out.stage = static_cast<UpdateStage>(stage);
        continue;
      }
      if (n == 0) break;  // the child has ended (or closed its end)
    }
    // Measured from the fork, not from the last byte, so a child that keeps reporting is still
    // killed after 120 s in total.
    if (std::chrono::steady_clock::now() - start > kHangLimit) {
      // A child killed by SIGKILL does not exit normally, so out.status stays -1.
      out.hung = true;
      ::kill(pid, SIGKILL);
      break;
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Cleared after reaping so the host-kill hook does not signal a pid that has already been
  // reaped.
  running->store(0);
  ::close(pipeFds[0]);
  if (WIFEXITED(status)) out.status = WEXITSTATUS(status);
  return out;
}

// Exits with 2 if the simulator cannot start. A TALVEN keeps the simulator's default type and
// version.
std::unique_ptr<sim::SimInstrument> Instrument(Model model, const std::string& serial,
                                               const std::vector<std::string>& faults) {
  sim::SimOptions options;
  options.faults = faults;
  if (model == Model::kKv20) {
    options.type = "KV20";
    options.version = "2.02";
  }
  std::string error;
  auto sim = sim::SimInstrument::Create(options, &error);
  if (!sim || !sim->Start(&error)) {
    std::fprintf(stderr, "cannot start a simulated instrument: %s\n", error.c_str());
    std::exit(2);
  }
  if (model == Model::kTalven) {
    sim->Modify([&](sim::Device& d) {
      d.State().settings.values["sn"] = serial;
      d.State().settings.values["usage"] = "campaign " + serial;
      // Yields 1 to 9; for example, the six-character serial "QH-A12" gives 7.
      d.State().settings.values["contr"] = std::to_string(serial.size() % 9 + 1);
    });
    return sim;
  }
  // Every Kv20 value below comes from this hash of the serial, and std::hash stays consistent
  // within one run.
  const uint64_t n = std::hash<std::string>{}(serial);
  char key[40];
  // The key is 32 hex digits, the hash followed by its complement, which fits the 40-byte buffer.
  std::snprintf(key, sizeof key, "%016llX%016llX", static_cast<unsigned long long>(n),
                static_cast<unsigned long long>(~n));
  // Latitude falls in 40.0 to 40.99999 and longitude in -120.0 to -120.99999. rsch falls in 0x1000
  // to 0xEFFF, so it always has four hex digits.
  char lat[16], lon[16], rsch[8];
  std::snprintf(lat, sizeof lat, "%.5f", 40.0 + static_cast<double>(n % 100000) / 100000.0);
  std::snprintf(lon, sizeof lon, "%.5f", -120.0 - static_cast<double>(n / 7 % 100000) / 100000.0);
  // Four digits: the logger prints its sub-channel without leading zeros.
  std::snprintf(rsch, sizeof rsch, "%04X", static_cast<unsigned>(n % 0xE000 + 0x1000));
  const std::string tag = std::to_string(n % 1000000);
  // The stored tz is a multiple of 4 between -28 and 48, so it never equals -2.
  sim->Modify([&](sim::Device& d) {
    auto& values = d.State().settings.values;
    values["sn"] = serial;
    values["i"] = "F" + tag;
    values["devid"] = "D" + tag;
    values["site"] = "Plot " + serial;
    values["lat"] = lat;
    values["long"] = lon;
    // Whole hours: a stored -2 means "the computer's zone" and is restored
    // as that zone.
    values["tz"] = std::to_string(4 * static_cast<int>(n % 20) - 28);
    // The radio channel is 4, 5 or 6, and the port below is 1024 to 61023.
    values["rch"] = std::to_string(4 + n % 3);
    values["rsch"] = rsch;
    values["apn"] = "apn-" + tag + ".example";
    values["user"] = "u" + tag;
    values["passwd"] = "pw-" + serial;
    values["host"] = "h" + tag + ".ingest.example";
    values["authkey"] = key;
    values["ipport"] = std::to_string(1024 + n % 60000);
  });
  return sim;
}


// Words are merged from both sides, and a word missing on one side compares as the empty string.
// Output follows the map's sorted order, for example `sn: "A" -> "B"; `.
std::string SettingsDiff(const sim::DeviceSettings& before, const sim::DeviceSettings& after) {
  std::string out;
  auto note = [&](const std::string& word, const std::string& was, const std::string& is) {
    if (was != is) out += word + ": \"" + was + "\" -> \"" + is + "\"; ";
  };
  auto joined = [](const std::vector<std::string>& list) {
    std::string text;
    for (const std::string& item : list) text += (text.empty() ? "" : "|") + item;
    return text;
  };
  std::map<std::string, std::pair<std::string, std::string>> values;
  for (const auto& [word, value] : before.values) values[word].first = value;
  for (const auto& [word, value] : after.values) values[word].second = value;
  // A list is joined with '|' and replaces any plain value stored under the same word.
  for (const auto& [word, list] : before.lists) values[word].first = joined(list);
  for (const auto& [word, list] : after.lists) values[word].second = joined(list);
  for (const auto& [word, pair] : values) note(word, pair.first, pair.second);
  return out;
}

bool ErrorFileWritten(const std::string& folder) {
  std::error_code ec;
  // The error_code overload makes a missing folder yield false instead of throwing.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    // The name must be longer than the 11-character suffix, and an empty file does not count.
    if (name.size() > 11 && name.compare(name.size() - 11, 11, ".errors.txt") == 0 && entry.file_size(ec) > 0) {
      return true;
    }
  }
  return false;
}

}  // namespace orlo::bench
