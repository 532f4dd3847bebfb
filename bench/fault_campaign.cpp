// The interruption campaign: an update cut at every loader command it
// sends (every erase, every upload block, the vectors) and at every command
// line of the sequence before and after the loader (the settings capture,
// the boot into the loader, after the restart the reconnection, the
// restore, the clock, the data erase), in each of three ways: the line
// drops, the instrument loses power, or the updater's process is killed
// (SIGKILL, as a crash or a pulled laptop plug would). Each cut update is
// followed by the run an operator would make next, answering OK to every
// question as the window's default buttons do. Every case must end with the
// instrument on the new firmware, every setting as before (its serial
// number included), its data erased, no updater hang, and the failure in
// the error file. Every fifth case, a second instrument of the same product
// is updated between the cut run and the next one: it must keep its own
// settings and get none of the first one's.
//
// The instrument is a TALVEN, or with --model kv20 a Kv20 data logger
// (radio and cellular upload settings, a replacement image as a service
// bench installs it).
//
// Each update runs in a process of its own (so it can be killed) against an
// in-process simulated instrument with fast timing and scaled waits; several
// cases run at once. Prints a summary table (cut kind x stage of the cut)
// and exits non-zero on any loss.
//
// usage: fault_campaign [--model talven|kv20] [--sample N] [--jobs J] [--seed S] [--only CUT]
//   --sample N   about N loader commands per kind, spread evenly from the
//                first to the last with a fixed-seed jitter, instead of all
//                (every firmware command line is cut either way)
//   --jobs J     cases at once (default: the number of cores)
//   --only CUT   that one case, as a failure names it (drop-line=line:13)
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/update_record.h"
#include "campaign_run.h"
#include "sim/device.h"
#include "sim/sim_instrument.h"

namespace {

namespace fs = std::filesystem;
using orlo::bench::Instrument;
using orlo::bench::Model;
using orlo::bench::NewFirmware;
using orlo::bench::RunResult;
using orlo::bench::RunUpdateProcess;

enum class Kind { kDrop, kPower, kKill };
const char* KindName(Kind k) { return k == Kind::kDrop ? "line drop" : k == Kind::kPower ? "power loss" : "killed"; }

struct Case {
  Kind kind;
  bool line;   // at a firmware command line, else at a framed loader command
  int index;   // 1-based
  bool secondInstrument;
};

std::string FaultText(const Case& c) {
  const char* name = c.kind == Kind::kDrop ? "drop-line=" : c.kind == Kind::kPower ? "power-loss=" : "host-kill=";
  return name + std::string(c.line ? "line:" : "") + std::to_string(c.index);
}

// A cut as FaultText writes it; false when it is none.
bool ParseCut(const std::string& text, Case* c) {
  for (Kind kind : {Kind::kDrop, Kind::kPower, Kind::kKill}) {
    const std::string prefix = FaultText({kind, false, 0, false});
    if (text.compare(0, prefix.size() - 1, prefix, 0, prefix.size() - 1) != 0) continue;
    std::string rest = text.substr(prefix.size() - 1);
    c->kind = kind;
    c->line = rest.compare(0, 5, "line:") == 0;
    if (c->line) rest = rest.substr(5);
    c->index = std::atoi(rest.c_str());
    c->secondInstrument = false;
    return !rest.empty() && rest.find_first_not_of("0123456789") == std::string::npos;
  }
  return false;
}

struct Outcome {
  bool struck = true;  // false: the cut point lies beyond the update (it went through untouched)
  orlo::UpdateStage stage = orlo::UpdateStage::kNone;
  bool recovered = false;
  bool lostSettings = false;
  bool bricked = false;
  bool hung = false;
  bool foreign = false;  // the second instrument lost its settings or got the first one's
  std::string why;
};

std::string SerialOf(Model model, const char* which, int number) {
  return (model == Model::kTalven ? "QH-" : "K20-") + std::string(which) + std::to_string(number);
}

Outcome RunCase(Model model, const Case& c, int number, const fs::path& root) {
  Outcome out;
  const std::string folder = (root / ("case" + std::to_string(number))).string();
  fs::create_directories(folder);
  auto a = Instrument(model, SerialOf(model, "A", number), {FaultText(c)});
  const orlo::sim::DeviceSettings before = a->Settings();
  std::atomic<pid_t> running{0};
  a->SetHostKillHook([&running] {
    const pid_t pid = running.load();
    if (pid > 0) ::kill(pid, SIGKILL);
  });
  // The stage the updater was in when the cut struck.
  orlo::bench::LiveStage live;
  std::atomic<int> cutStage{static_cast<int>(orlo::UpdateStage::kNone)};
  a->SetStrikeHook([&] { cutStage = static_cast<int>(live.Get()); });

  const RunResult first = RunUpdateProcess(model, a->PortPath(), folder, &running, &live);
  bool armed = false;
  a->Modify([&](orlo::sim::Device& d) {
    const orlo::sim::FaultSet& f = d.Faults();
    armed = f.dropLine.armed || f.powerLoss.armed || f.hostKill.armed;
  });
  if (armed) {
    out.struck = false;
    out.recovered = first.status == 0;
    if (!out.recovered) out.why = " the cut never struck, yet the run ended with status " + std::to_string(first.status);
    a->Stop();
    fs::remove_all(folder);
    return out;
  }
  out.stage = static_cast<orlo::UpdateStage>(cutStage.load());
  out.hung = first.hung;
  if (!orlo::bench::ErrorFileWritten(folder)) out.why += " no error file;";

  RunResult last = first;
  if (first.status != 0) {
    if (c.secondInstrument) {
      // The operator connects another instrument of the same product before
      // going back to the first.
      auto b = Instrument(model, SerialOf(model, "B", number), {});
      const orlo::sim::DeviceSettings bBefore = b->Settings();
      std::atomic<pid_t> bRunning{0};
      const RunResult other = RunUpdateProcess(model, b->PortPath(), folder, &bRunning);
      if (b->Settings() != bBefore || b->RunningFirmware() != NewFirmware(model) || other.status != 0) {
        out.foreign = true;
        out.why += " the second instrument ended with status " + std::to_string(other.status) + ", settings " +
                   (b->Settings() == bBefore ? "kept" : "CHANGED " + orlo::bench::SettingsDiff(bBefore, b->Settings())) +
                   ";";
      }
      b->Stop();
    }
    last = RunUpdateProcess(model, a->PortPath(), folder, &running);
    out.hung = out.hung || last.hung;
  }
  out.bricked = a->RunningFirmware() != NewFirmware(model);
  out.lostSettings = a->Settings() != before;
  const bool dataErased = a->DataRecords() == 0;
  out.recovered = last.status == 0 && !out.bricked && !out.lostSettings && dataErased && !out.hung && out.why.empty();
  if (!out.recovered) {
    out.why += " next run status " + std::to_string(last.status) + ", firmware \"" + a->RunningFirmware() +
               "\", settings " + (out.lostSettings ? "LOST " + orlo::bench::SettingsDiff(before, a->Settings()) : "kept") +
               ", data " + (dataErased ? "erased" : "KEPT") +
               (out.hung ? ", HUNG" : "");
  }
  a->Stop();
  fs::remove_all(folder);
  return out;
}

struct Tally {
  int cases = 0, recovered = 0, lost = 0, bricked = 0, hung = 0, foreign = 0;
};

// How many firmware command lines and framed loader commands a clean update
// has: the cut points of each phase.
void CountCutPoints(Model model, const fs::path& root, int* lines, int* commands) {
  auto a = Instrument(model, SerialOf(model, "COUNT", 0), {"drop-line=line:1000000", "power-loss=1000000"});
  std::atomic<pid_t> running{0};
  const std::string folder = (root / "count").string();
  fs::create_directories(folder);
  const RunResult run = RunUpdateProcess(model, a->PortPath(), folder, &running);
  a->Modify([&](orlo::sim::Device& d) {
    *lines = d.Faults().dropLine.linesSeen;
    *commands = d.Faults().powerLoss.commandsSeen;
  });
  a->Stop();
  if (run.status != 0) {
    std::fprintf(stderr, "a clean update failed (status %d)\n", run.status);
    std::exit(2);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int sample = 0;
  int jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  unsigned seed = 1;
  Model model = Model::kTalven;
  Case only{};
  bool onlyOne = false;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--model" && orlo::bench::ParseModel(argv[i + 1], &model)) continue;
    if (option == "--only" && (onlyOne = ParseCut(argv[i + 1], &only))) continue;
    if (option == "--sample") sample = std::atoi(argv[i + 1]);
    else if (option == "--jobs") jobs = std::max(1, std::atoi(argv[i + 1]));
    else if (option == "--seed") seed = static_cast<unsigned>(std::atoi(argv[i + 1]));
    else {
      std::fprintf(stderr,
                   "usage: fault_campaign [--model talven|kv20] [--sample N] [--jobs J] [--seed S] [--only CUT]\n");
      return 64;
    }
  }
  ::signal(SIGPIPE, SIG_IGN);
  const fs::path root = fs::temp_directory_path() / ("orlobsl-fault-campaign-" + std::to_string(::getpid()));
  fs::create_directories(root);
  const auto started = std::chrono::steady_clock::now();
  if (onlyOne) {
    const Outcome o = RunCase(model, only, 1, root);
    fs::remove_all(root);
    std::printf("%s: %s%s\n", FaultText(only).c_str(), !o.struck ? "never struck" : o.recovered ? "recovered" : "NOT recovered",
                o.why.c_str());
    return o.recovered && !o.foreign ? 0 : 1;
  }

  std::mutex lock;
  std::map<std::pair<std::string, std::string>, Tally> table;
  std::vector<std::string> failures;
  std::atomic<int> caseNumber{0};
  std::mt19937 random(seed);

  int lines = 0;
  int commands = 0;
  CountCutPoints(model, root, &lines, &commands);
  std::printf("A clean %s update: %d firmware command lines, %d framed loader commands\n", orlo::bench::ModelName(model), lines,
              commands);

  for (bool line : {true, false}) {
    // Loader counts strike before the frame after that many were answered
    // (0: the first); lines at the Nth line.
    const int first = line ? 1 : 0;
    const int last = line ? lines : commands - 1;
    for (Kind kind : {Kind::kDrop, Kind::kPower, Kind::kKill}) {
      std::vector<int> points;
      if (sample > 0 && !line) {
        // Evenly spread from the first to the last loader command, so the
        // erase, the upload and the vectors are all met, each moved by a
        // fixed-seed random step. (The firmware command lines are few and
        // each stage before and after the loader has only some: all are cut.)
        std::set<int> chosen = {first, last};
        const int span = last - first;
        std::uniform_int_distribution<int> jitter(0, std::max(0, span / std::max(1, sample) - 1));
        for (int k = 1; k + 1 < sample; ++k) chosen.insert(std::min(last, first + span * k / (sample - 1) + jitter(random)));
        points.assign(chosen.begin(), chosen.end());
      } else {
        for (int i = first; i <= last; ++i) points.push_back(i);
      }
      std::atomic<size_t> next{0};
      auto worker = [&] {
        for (size_t at = next++; at < points.size(); at = next++) {
          const int number = ++caseNumber;
          const Case c{kind, line, points[at], number % 5 == 0};
          const Outcome o = RunCase(model, c, number, root);
          std::lock_guard<std::mutex> hold(lock);
          const char* stage = o.struck ? orlo::StageName(o.stage) : "untouched";
          Tally& t = table[{KindName(kind), stage[0] ? stage : "connect"}];
          ++t.cases;
          t.recovered += o.recovered;
          t.lost += o.lostSettings;
          t.bricked += o.bricked;
          t.hung += o.hung;
          t.foreign += o.foreign;
          if (!o.recovered || o.foreign) failures.push_back(FaultText(c) + ":" + o.why);
        }
      };
      std::vector<std::thread> threads;
      for (int j = 0; j < jobs; ++j) threads.emplace_back(worker);
      for (std::thread& t : threads) t.join();
    }
  }
  fs::remove_all(root);

  Tally total;
  std::printf("%-11s %-11s %6s %10s %6s %8s %5s %8s\n", "cut", "stage", "cases", "recovered", "lost", "bricked", "hung",
              "foreign");
  for (const auto& [key, t] : table) {
    std::printf("%-11s %-11s %6d %10d %6d %8d %5d %8d\n", key.first.c_str(), key.second.c_str(), t.cases, t.recovered,
                t.lost, t.bricked, t.hung, t.foreign);
    total.cases += t.cases;
    total.recovered += t.recovered;
    total.lost += t.lost;
    total.bricked += t.bricked;
    total.hung += t.hung;
    total.foreign += t.foreign;
  }
  const double minutes = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() / 60;
  std::printf("%-23s %6d %10d %6d %8d %5d %8d   (%.1f min, %d at once%s)\n", "all", total.cases, total.recovered,
              total.lost, total.bricked, total.hung, total.foreign, minutes, jobs,
              sample > 0 ? (", sample of " + std::to_string(sample) + ", seed " + std::to_string(seed)).c_str() : "");
  for (const std::string& f : failures) std::printf("NOT recovered: %s\n", f.c_str());
  return failures.empty() && total.cases > 0 ? 0 : 1;
}
