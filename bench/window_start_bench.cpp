// The window's start: runs `orlobsl` (offscreen, or on the platform
// QT_QPA_PLATFORM names, e.g. xcb under Xvfb) several times with
// ORLOBSL_STARTUP_PROBE set, so that it notes the moment its main window is
// up and ends there, and reports the time from the process start (fork) to
// the window shown, and the peak resident memory, as the median of the runs.
// usage: window_start_bench [RUNS]   (default 10)
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

long long MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const int runs = argc > 1 ? std::atoi(argv[1]) : 10;
  const std::string window = (fs::path(argv[0]).parent_path() / "../src/gui/orlobsl").string();
  char pattern[] = "/tmp/orlo-window-bench-XXXXXX";
  const std::string folder = mkdtemp(pattern);
  const std::string probe = folder + "/shown";
  std::vector<double> shownMs;
  std::vector<double> peakMb;
  // Offscreen unless the caller names a platform (xcb under a display).
  const char* given = std::getenv("QT_QPA_PLATFORM");
  const std::string platform = given && *given ? given : "offscreen";
  for (int run = 0; run < runs; ++run) {
    fs::remove(probe);
    const long long start = MonotonicNs();
    const pid_t pid = fork();
    if (pid == 0) {
      setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
      setenv("ORLOBSL_STARTUP_PROBE", probe.c_str(), 1);
      // Its preferences and log stay in the bench's folder.
      setenv("HOME", folder.c_str(), 1);
      setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
      setenv("XDG_DATA_HOME", folder.c_str(), 1);
      setenv("ORLOBSL_WEB_URL", "http://127.0.0.1:9", 1);  // no version check leaves the machine
      execl(window.c_str(), window.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    long long shown = 0;
    std::ifstream(probe) >> shown;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || shown == 0) {
      std::fprintf(stderr, "the window did not come up (status %d)\n", status);
      return 1;
    }
    shownMs.push_back(static_cast<double>(shown - start) / 1e6);
    peakMb.push_back(static_cast<double>(usage.ru_maxrss) / 1024.0);
  }
  fs::remove_all(folder);
  std::sort(shownMs.begin(), shownMs.end());
  std::sort(peakMb.begin(), peakMb.end());
  std::printf("window_start: shown after %.0f ms (median of %d; fastest %.0f ms), peak memory %.1f MB (%s)\n",
              shownMs[shownMs.size() / 2], runs, shownMs.front(), peakMb[peakMb.size() / 2], platform.c_str());
  return 0;
}
