// Several instruments at once against one: updates one simulated TALVEN with
// realistic timing through `orlobsl-cli update`, then four at once (each on
// its own pseudo-terminal, each update in a process of its own), and prints
// the wall times and their ratio. Each run must succeed.
//
// usage: parallel_update_bench [INSTRUMENTS]   (default 4)
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "sim/sim_instrument.h"

namespace {

namespace fs = std::filesystem;

// Times one `orlobsl-cli update` over the given ports; -1 when it failed.
double TimedUpdate(const std::string& cli, const std::string& dataFolder,
                   const std::vector<std::unique_ptr<orlo::sim::SimInstrument>>& sims) {
  std::string command = "'" + cli + "' --log-dir '" + dataFolder + "' update --yes";
  for (const auto& sim : sims) command += " --port '" + sim->PortPath() + "'";
  command += " >/dev/null 2>&1 </dev/null";
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  for (const auto& sim : sims) {
    if (sim->RunningFirmware() != "QHI 1.08") return -1;
  }
  return seconds;
}

std::vector<std::unique_ptr<orlo::sim::SimInstrument>> Talvens(int count) {
  std::vector<std::unique_ptr<orlo::sim::SimInstrument>> sims;
  for (int i = 0; i < count; ++i) {
    orlo::sim::SimOptions options;
    options.realTiming = true;
    std::string error;
    auto sim = orlo::sim::SimInstrument::Create(options, &error);
    if (!sim || !sim->Start(&error)) {
      std::fprintf(stderr, "cannot start a simulated instrument: %s\n", error.c_str());
      std::exit(1);
    }
    sims.push_back(std::move(sim));
  }
  return sims;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 4;
  const std::string cli = (fs::path(argv[0]).parent_path() / "../src/cli/orlobsl-cli").string();
  char pattern[] = "/tmp/orlo-parallel-bench-XXXXXX";
  const std::string folder = mkdtemp(pattern);

  const double one = TimedUpdate(cli, folder + "/one", Talvens(1));
  const double several = TimedUpdate(cli, folder + "/several", Talvens(count));
  fs::remove_all(folder);
  if (one < 0 || several < 0) {
    std::fprintf(stderr, "an update failed\n");
    return 1;
  }
  std::printf("parallel_update: 1 instrument %.1f s, %d at once %.1f s, ratio %.2f (real timing)\n", one, count,
              several, several / one);
  return 0;
}
