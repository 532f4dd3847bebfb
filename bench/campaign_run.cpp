// Runs of the updater for the fault campaigns: each update in a process of
// its own, so it can be killed, against an in-process simulated TALVEN.
#include "campaign_run.h"

#include <poll.h>
#include <sys/mman.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>

#include "app/operator_ui.h"
#include "app/startup.h"
#include "app/update_sequence.h"
#include "link/timing.h"
#include "sim/device.h"

namespace orlo::bench {
namespace {

// Bytes the child sends its parent: a stage it enters, or this one when it
// shows the operator an error or warning.
constexpr unsigned char kDialogShown = 0xFE;

void Tell(int report, unsigned char what) {
  const ssize_t n = ::write(report, &what, 1);
  (void)n;
}

// Answers OK to every question and tells the parent of every error shown.
class ChildUi : public OperatorUi {
 public:
  explicit ChildUi(int report) : report_(report) {}
  void SetStatus(const std::string&) override {}
  void ShowStatus(bool) override {}
  void SetProgress(int position) override { progress_ = position; }
  int Progress() const override { return progress_; }
  void SetConnectLabel(const std::string&) override {}
  void ShowMessage(const std::string&, const std::string&, DialogKind kind) override {
    if (kind == DialogKind::kError || kind == DialogKind::kWarning) Tell(report_, kDialogShown);
  }
  bool AskOkCancel(const std::string&, const std::string&) override { return true; }
  int ChooseOne(const std::string&, const std::string&, const std::vector<std::string>&) override { return -1; }
  void Beep(DialogKind) override {}
  void Pump() override {}

 private:
  int report_;
  int progress_ = 0;
};

}  // namespace

LiveStage::LiveStage() {
  void* page = ::mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) {
    std::perror("mmap");
    std::exit(2);
  }
  value_ = new (page) std::atomic<int>(0);
}

LiveStage::~LiveStage() { ::munmap(value_, sizeof(std::atomic<int>)); }

void LiveStage::Set(UpdateStage stage) { value_->store(static_cast<int>(stage)); }

UpdateStage LiveStage::Get() const { return static_cast<UpdateStage>(value_->load()); }

RunResult RunUpdateProcess(const std::string& port, const std::string& folder, std::atomic<pid_t>* running,
                           LiveStage* live) {
  if (live) live->Set(UpdateStage::kNone);
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFds[0]);
    SetTestWaitDivisor(kWaitDivisor);
    UpdaterState state;
    InitUpdaterState(&state, {}, folder);
    UsePort(&state, port);
    const int report = pipeFds[1];
    state.stageObserver = [report, live](UpdateStage stage) {
      if (live) live->Set(stage);
      if (stage != UpdateStage::kNone) Tell(report, static_cast<unsigned char>(stage));
    };
    ChildUi ui(report);
    const int32_t result = RunUpdate(&state, &ui);
    ::_exit(result > 0 ? (state.settingsRestored ? 0 : 9) : 1);
  }
  ::close(pipeFds[1]);
  running->store(pid);
  RunResult out;
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    pollfd p{pipeFds[0], POLLIN, 0};
    if (::poll(&p, 1, 200) > 0) {
      unsigned char stage;
      const ssize_t n = ::read(pipeFds[0], &stage, 1);
      if (n == 1) {
        if (stage == kDialogShown) out.dialogShown = true;
        else out.stage = static_cast<UpdateStage>(stage);
        continue;
      }
      if (n == 0) break;  // the child has ended (or closed its end)
    }
    if (std::chrono::steady_clock::now() - start > kHangLimit) {
      out.hung = true;
      ::kill(pid, SIGKILL);
      break;
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  running->store(0);
  ::close(pipeFds[0]);
  if (WIFEXITED(status)) out.status = WEXITSTATUS(status);
  return out;
}

std::unique_ptr<sim::SimInstrument> Talven(const std::string& serial, const std::vector<std::string>& faults) {
  sim::SimOptions options;
  options.faults = faults;
  std::string error;
  auto sim = sim::SimInstrument::Create(options, &error);
  if (!sim || !sim->Start(&error)) {
    std::fprintf(stderr, "cannot start a simulated instrument: %s\n", error.c_str());
    std::exit(2);
  }
  sim->Modify([&](sim::Device& d) {
    d.State().settings.values["sn"] = serial;
    d.State().settings.values["usage"] = "campaign " + serial;
    d.State().settings.values["contr"] = std::to_string(serial.size() % 9 + 1);
  });
  return sim;
}


bool ErrorFileWritten(const std::string& folder) {
  std::error_code ec;
  const auto errorFile = std::filesystem::path(folder) / "TALVEN Firmware Updater.errors.txt";
  return std::filesystem::exists(errorFile, ec) && std::filesystem::file_size(errorFile, ec) > 0;
}

}  // namespace orlo::bench
