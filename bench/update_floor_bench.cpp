// A whole TALVEN update in real timing against the floor of the same run.
//
// The floor is the time somebody had to be busy: the simulated instrument
// tells each stretch it spends with bytes on the line (either way, at the
// line's rate) and on its own erase, program, boot, self-test, data erase
// and setting writes; the updater tells each fixed wait of its sequence
// (every WaitMs). Overlapping stretches count once. What the update takes
// beyond that is the host's own time: reply polling, reading, logging,
// file writes, process switches.
//
// Prints the phases (capture: connection, checks and settings capture;
// loader; erase; upload; restart; restore: settings and clock; data
// erase), each with its wall time and floor, then one line:
//   update_floor_bench: wall W s, floor F s, ratio R
//
// usage: update_floor_bench [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/operator_ui.h"
#include "app/startup.h"
#include "app/update_sequence.h"
#include "link/timing.h"
#include "sim/sim_instrument.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Micros = int64_t;

Micros Now() { return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count(); }

// Answers every question as the window's default button does.
class QuietUi : public orlo::OperatorUi {
 public:
  void SetStatus(const std::string&) override {}
  void ShowStatus(bool) override {}
  void SetProgress(int position) override { progress_ = position; }
  int Progress() const override { return progress_; }
  void SetConnectLabel(const std::string&) override {}
  void ShowMessage(const std::string& text, const std::string& title, orlo::DialogKind kind) override {
    if (kind == orlo::DialogKind::kError) std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
  }
  bool AskOkCancel(const std::string&, const std::string&) override { return true; }
  int ChooseOne(const std::string&, const std::string&, const std::vector<std::string>&) override { return -1; }
  void Beep(orlo::DialogKind) override {}
  void Pump() override {}

 private:
  int progress_ = 0;
};

struct Interval {
  Micros start;
  Micros end;
};

// Length of the union of intervals, clipped to [from, to).
Micros CoveredWithin(std::vector<Interval> intervals, Micros from, Micros to) {
  std::sort(intervals.begin(), intervals.end(), [](const Interval& a, const Interval& b) { return a.start < b.start; });
  Micros covered = 0;
  Micros reach = from;
  for (const Interval& i : intervals) {
    const Micros start = std::max(i.start, reach);
    const Micros end = std::min(i.end, to);
    if (end > start) {
      covered += end - start;
      reach = end;
    }
  }
  return covered;
}

// The phases reported, and the stages each covers.
struct Phase {
  const char* name;
  std::vector<orlo::UpdateStage> stages;
};

const std::vector<Phase>& Phases() {
  using S = orlo::UpdateStage;
  static const std::vector<Phase> phases = {
      {"capture", {S::kConnect, S::kChecks, S::kSettings}},
      {"loader", {S::kLoader}},
      {"erase", {S::kErase}},
      {"upload", {S::kUpload}},
      {"restart", {S::kRestart}},
      {"restore", {S::kRestore, S::kClock}},
      {"data erase", {S::kDataErase}},
  };
  return phases;
}

int PhaseOf(orlo::UpdateStage stage) {
  for (size_t p = 0; p < Phases().size(); ++p) {
    for (orlo::UpdateStage s : Phases()[p].stages) {
      if (s == stage) return static_cast<int>(p);
    }
  }
  return -1;
}

struct PhaseFigures {
  Micros wall = 0;
  Micros floor = 0;
  Micros line = 0;  // of the floor: bytes on the line
};

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
  const size_t phaseCount = Phases().size();
  std::vector<PhaseFigures> total(phaseCount);
  Micros totalWall = 0;
  Micros totalFloor = 0;

  for (int run = 0; run < runs; ++run) {
    orlo::sim::SimOptions options;
    options.realTiming = true;
    std::string error;
    auto sim = orlo::sim::SimInstrument::Create(options, &error);
    if (!sim || !sim->Start(&error)) {
      std::fprintf(stderr, "cannot start the simulated instrument: %s\n", error.c_str());
      return 1;
    }
    std::mutex lock;
    std::vector<Interval> busy;      // instrument and line
    std::vector<Interval> lineBusy;  // the line alone
    std::vector<std::pair<Micros, orlo::UpdateStage>> stages;
    sim->SetBusyObserver([&](bool line, uint64_t micros) {
      const Micros at = Now();
      std::lock_guard<std::mutex> hold(lock);
      busy.push_back({at, at + static_cast<Micros>(micros)});
      if (line) lineBusy.push_back(busy.back());
    });
    orlo::SetWaitObserver([&](uint32_t ms) {
      const Micros at = Now();
      std::lock_guard<std::mutex> hold(lock);
      busy.push_back({at, at + Micros{ms} * 1000});
    });

    char pattern[] = "/tmp/orlo-floor-bench-XXXXXX";
    const std::string folder = ::mkdtemp(pattern);
    orlo::UpdaterState state;
    orlo::InitUpdaterState(&state, {}, folder);
    orlo::UsePort(&state, sim->PortPath());
    state.stageObserver = [&](orlo::UpdateStage stage) {
      const Micros at = Now();
      std::lock_guard<std::mutex> hold(lock);
      stages.emplace_back(at, stage);
    };
    QuietUi ui;
    const Micros started = Now();
    const int32_t result = orlo::RunUpdate(&state, &ui);
    const Micros ended = Now();
    orlo::SetWaitObserver(nullptr);
    sim->SetBusyObserver(nullptr);
    const std::string firmware = sim->RunningFirmware();
    sim->Stop();
    fs::remove_all(folder);
    if (result < 0 || firmware != "QHI 1.08") {
      std::fprintf(stderr, "the update failed (%d), the instrument runs \"%s\"\n", static_cast<int>(result),
                   firmware.c_str());
      return 1;
    }

    std::lock_guard<std::mutex> hold(lock);
    std::vector<PhaseFigures> figures(phaseCount);
    for (size_t i = 0; i < stages.size(); ++i) {
      const int phase = PhaseOf(stages[i].second);
      if (phase < 0) continue;
      const Micros from = i == 0 ? started : stages[i].first;
      const Micros to = i + 1 < stages.size() ? stages[i + 1].first : ended;
      figures[phase].wall += to - from;
      figures[phase].floor += CoveredWithin(busy, from, to);
      figures[phase].line += CoveredWithin(lineBusy, from, to);
    }
    const Micros wall = ended - started;
    const Micros floor = CoveredWithin(busy, started, ended);
    std::printf("run %d: wall %.2f s, floor %.2f s, ratio %.3f\n", run + 1, wall / 1e6, floor / 1e6,
                static_cast<double>(wall) / static_cast<double>(floor));
    for (size_t p = 0; p < phaseCount; ++p) {
      total[p].wall += figures[p].wall;
      total[p].floor += figures[p].floor;
      total[p].line += figures[p].line;
    }
    totalWall += wall;
    totalFloor += floor;
  }

  std::printf("%-11s %9s %9s %9s %7s %9s\n", "phase", "wall s", "floor s", "line s", "ratio", "over ms");
  for (size_t p = 0; p < phaseCount; ++p) {
    const PhaseFigures& f = total[p];
    std::printf("%-11s %9.2f %9.2f %9.2f %7.3f %9.0f\n", Phases()[p].name, f.wall / 1e6 / runs, f.floor / 1e6 / runs,
                f.line / 1e6 / runs, f.floor > 0 ? static_cast<double>(f.wall) / static_cast<double>(f.floor) : 0.0,
                (f.wall - f.floor) / 1e3 / runs);
  }
  std::printf("update_floor_bench: wall %.2f s, floor %.2f s, ratio %.3f (mean of %d)\n", totalWall / 1e6 / runs,
              totalFloor / 1e6 / runs, static_cast<double>(totalWall) / static_cast<double>(totalFloor), runs);
  return 0;
}
