// What one update costs the host: runs `orlobsl-cli update` against a
// simulated TALVEN with realistic line and flash timing and reads the
// child's resource use: CPU seconds (user + system) against the wall time,
// and the peak resident memory.
// usage: cli_cost_bench
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "sim/sim_instrument.h"

int main(int, char** argv) {
  namespace fs = std::filesystem;
  orlo::sim::SimOptions options;
  options.realTiming = true;
  std::string error;
  auto sim = orlo::sim::SimInstrument::Create(options, &error);
  if (!sim || !sim->Start(&error)) {
    std::fprintf(stderr, "cannot start the simulated instrument: %s\n", error.c_str());
    return 1;
  }
  const std::string cli = (fs::path(argv[0]).parent_path() / "../src/cli/orlobsl-cli").string();
  char pattern[] = "/tmp/orlo-cost-bench-XXXXXX";
  const std::string folder = mkdtemp(pattern);

  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execl(cli.c_str(), cli.c_str(), "--log-dir", folder.c_str(), "update", "--port", sim->PortPath().c_str(), "--yes",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  fs::remove_all(folder);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || sim->RunningFirmware() != "QHI 1.08") {
    std::fprintf(stderr, "the update failed\n");
    return 1;
  }
  const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  std::printf("cli_update_cost: wall %.1f s, host CPU %.2f s (%.2f %% of the wall time), peak memory %.1f MB\n", wall,
              cpu, 100.0 * cpu / wall, static_cast<double>(usage.ru_maxrss) / 1024.0);
  return 0;
}
