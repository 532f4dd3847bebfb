// Updates of a simulated TALVEN (or with --model kv20 a Kv20 data logger)
// through a poor line: one that flips a bit of a byte, or loses a byte, at
// chances from 1e-5 to 1e-3 per byte (either way), an instrument whose
// firmware answers every command late, and one whose answer to one command
// of the settings capture, or of the restore, comes after the updater's
// wait for it has expired (so it must never be taken as the next command's
// answer). Each update must
// either succeed through the protocol's retries or fail cleanly: an error
// shown to the operator, the failure in the error file, no hang, the
// instrument still able to take the next run. A failed run is followed by
// one more on the same line, then (if that fails too) one on a clean line,
// as an operator would swap the cable: that one must finish the update with
// every setting as it was. A run that reports success must have left every
// setting exactly as it was (anything else is "silently wrong").
//
// Prints a table (line, rate: runs, first run succeeded, succeeded by the
// second run, needed a clean line, not recovered, settings lost or changed,
// hung, failures without a message, successes with a setting wrong) and
// exits non-zero on any loss, hang or silent failure.
//
// usage: noise_campaign [--model talven|kv20] [--runs N] [--jobs J] [--seed S]
//   --runs N   updates per row (default 10), each with its own noise seed
//   --jobs J   updates at once (default: the number of cores)
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "campaign_run.h"
#include "sim/sim_instrument.h"

namespace {

namespace fs = std::filesystem;
using orlo::bench::Instrument;
using orlo::bench::kWaitDivisor;
using orlo::bench::Model;
using orlo::bench::NewFirmware;
using orlo::bench::RunResult;
using orlo::bench::RunUpdateProcess;

struct Row {
  std::string line;  // "bit flips", "lost bytes", "slow answers"
  std::string rate;  // as shown
  std::vector<std::string> faults;
};

std::vector<Row> Rows(Model model) {
  std::vector<Row> rows;
  for (const char* rate : {"1e-5", "1e-4", "3e-4", "1e-3"}) rows.push_back({"bit flips", rate, {std::string("noise=") + rate}});
  for (const char* rate : {"1e-5", "1e-4", "3e-4", "1e-3"}) {
    rows.push_back({"lost bytes", rate, {std::string("byte-loss=") + rate}});
  }
  // Late answers, as the real instrument would give them; the simulator's
  // delay is scaled down with the updater's waits.
  for (uint32_t ms : {200u, 1000u, 2500u}) {
    rows.push_back({"slow answers", std::to_string(ms) + " ms", {"slow=" + std::to_string(ms / kWaitDivisor)}});
  }
  // One answer past the updater's 1.5 s wait (just past it, and past the
  // retry too): a setting read in the capture, one written in the restore.
  const std::string read = model == Model::kTalven ? "get -usage" : "get -apn";
  const std::string written = model == Model::kTalven ? "set -units" : "set -host";
  for (uint32_t ms : {1600u, 3500u}) {
    const std::string late = ":" + std::to_string(ms / kWaitDivisor);
    rows.push_back({"late capture", std::to_string(ms) + " ms", {"late=" + read + late}});
    rows.push_back({"late restore", std::to_string(ms) + " ms", {"late=" + written + late}});
  }
  return rows;
}

struct Outcome {
  bool firstOk = false;
  bool secondOk = false;   // first or second run on the same line
  bool cleanLine = false;  // needed the clean line
  bool recovered = false;
  bool lost = false;       // settings changed or lost
  bool hung = false;
  bool silent = false;     // a run failed without telling the operator
  bool wrong = false;      // a run reported success with a setting not as it was
  std::string why;
};

bool Updated(Model model, const orlo::sim::SimInstrument& sim, const orlo::sim::DeviceSettings& before,
             const RunResult& run) {
  return run.status == 0 && sim.RunningFirmware() == NewFirmware(model) && sim.Settings() == before &&
         sim.DataRecords() == 0;
}

Outcome RunCase(Model model, const Row& row, int number, unsigned seed, const fs::path& root) {
  Outcome out;
  const std::string folder = (root / ("case" + std::to_string(number))).string();
  fs::create_directories(folder);
  const std::string serial = (model == Model::kTalven ? "QH-N" : "K20-N") + std::to_string(number);
  std::vector<std::string> faults = row.faults;
  faults.push_back("noise-seed=" + std::to_string(seed));
  auto sim = Instrument(model, serial, faults);
  const orlo::sim::DeviceSettings before = sim->Settings();
  std::atomic<pid_t> running{0};

  auto judge = [&](const RunResult& run) {
    out.hung = out.hung || run.hung;
    if (run.status != 0 && !run.hung && !run.dialogShown) out.silent = true;
    if (run.status == 0 && sim->Settings() != before) out.wrong = true;
    return Updated(model, *sim, before, run);
  };
  RunResult run = RunUpdateProcess(model, sim->PortPath(), folder, &running);
  out.firstOk = judge(run);
  out.secondOk = out.firstOk;
  if (!out.firstOk) {
    if (!orlo::bench::ErrorFileWritten(folder)) out.why += " no error file;";
    run = RunUpdateProcess(model, sim->PortPath(), folder, &running);
    out.secondOk = judge(run);
  }
  bool done = out.secondOk;
  if (!done) {
    out.cleanLine = true;
    sim->ClearFaults();
    run = RunUpdateProcess(model, sim->PortPath(), folder, &running);
    done = judge(run);
  }
  out.lost = sim->Settings() != before;
  out.recovered = done && !out.hung && !out.silent && !out.wrong && out.why.empty();
  if (!out.recovered) {
    out.why += " last run status " + std::to_string(run.status) + ", firmware \"" + sim->RunningFirmware() +
               "\", settings " + (out.lost ? "CHANGED " + orlo::bench::SettingsDiff(before, sim->Settings()) : "kept") +
               ", data " +
               (sim->DataRecords() == 0 ? "erased" : "KEPT") + (out.hung ? ", HUNG" : "") +
               (out.silent ? ", a failure WITHOUT A MESSAGE" : "") +
               (out.wrong ? ", a success with a setting WRONG" : "");
  }
  sim->Stop();
  fs::remove_all(folder);
  return out;
}

struct Tally {
  int runs = 0, firstOk = 0, secondOk = 0, cleanLine = 0, notRecovered = 0, lost = 0, hung = 0, silent = 0, wrong = 0;
};

}  // namespace

int main(int argc, char** argv) {
  int runs = 10;
  int jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  unsigned seed = 1;
  Model model = Model::kTalven;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--model" && orlo::bench::ParseModel(argv[i + 1], &model)) continue;
    if (option == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    else if (option == "--jobs") jobs = std::max(1, std::atoi(argv[i + 1]));
    else if (option == "--seed") seed = static_cast<unsigned>(std::atoi(argv[i + 1]));
    else {
      std::fprintf(stderr, "usage: noise_campaign [--model talven|kv20] [--runs N] [--jobs J] [--seed S]\n");
      return 64;
    }
  }
  ::signal(SIGPIPE, SIG_IGN);
  const fs::path root = fs::temp_directory_path() / ("orlobsl-noise-campaign-" + std::to_string(::getpid()));
  fs::create_directories(root);
  const auto started = std::chrono::steady_clock::now();

  const std::vector<Row> rows = Rows(model);
  std::vector<Tally> tallies(rows.size());
  std::vector<std::string> failures;
  std::mutex lock;
  std::atomic<size_t> next{0};
  const size_t total = rows.size() * static_cast<size_t>(runs);
  auto worker = [&] {
    for (size_t at = next++; at < total; at = next++) {
      const size_t r = at / static_cast<size_t>(runs);
      const int number = static_cast<int>(at) + 1;
      const Outcome o = RunCase(model, rows[r], number, seed + static_cast<unsigned>(at), root);
      std::lock_guard<std::mutex> hold(lock);
      Tally& t = tallies[r];
      ++t.runs;
      t.firstOk += o.firstOk;
      t.secondOk += o.secondOk;
      t.cleanLine += o.cleanLine;
      t.notRecovered += !o.recovered;
      t.lost += o.lost;
      t.hung += o.hung;
      t.silent += o.silent;
      t.wrong += o.wrong;
      if (!o.recovered) failures.push_back(rows[r].line + " " + rows[r].rate + ", case " + std::to_string(number) + ":" + o.why);
    }
  };
  std::vector<std::thread> threads;
  for (int j = 0; j < jobs; ++j) threads.emplace_back(worker);
  for (std::thread& t : threads) t.join();
  fs::remove_all(root);

  std::printf("%-13s %-8s %5s %10s %11s %11s %9s %5s %5s %7s %6s\n", "line", "rate", "runs", "first run", "by second",
              "clean line", "not back", "lost", "hung", "silent", "wrong");
  bool bad = false;
  for (size_t r = 0; r < rows.size(); ++r) {
    const Tally& t = tallies[r];
    std::printf("%-13s %-8s %5d %9.0f%% %10.0f%% %11d %9d %5d %5d %7d %6d\n", rows[r].line.c_str(),
                rows[r].rate.c_str(), t.runs, 100.0 * t.firstOk / t.runs, 100.0 * t.secondOk / t.runs, t.cleanLine,
                t.notRecovered, t.lost, t.hung, t.silent, t.wrong);
    bad = bad || t.notRecovered > 0 || t.lost > 0 || t.hung > 0 || t.silent > 0 || t.wrong > 0;
  }
  const double minutes = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() / 60;
  std::printf("noise_campaign: %s, %zu updates in %.1f min, %d at once, seed %u\n", orlo::bench::ModelName(model), total,
              minutes, jobs, seed);
  for (const std::string& f : failures) std::printf("NOT recovered: %s\n", f.c_str());
  return bad ? 1 : 0;
}
