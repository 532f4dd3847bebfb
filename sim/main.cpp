// orlobsl-sim: a simulated instrument on a pseudo-terminal.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/control_server.h"
#include "sim/instrument_types.h"
#include "sim/options.h"
#include "sim/sim_instrument.h"

namespace {

// Points link at target, replacing an existing symbolic link but refusing any other kind of file
// there. A failure is reported as text in *error.
bool MakeLink(const std::string& link, const std::string& target, std::string* error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(link, ec);
  if (fs::exists(st)) {
    if (!fs::is_symlink(st)) {
      *error = link + " exists and is not a symbolic link";
      return false;
    }
    fs::remove(link, ec);
  }
  fs::create_symlink(target, link, ec);
  if (ec) {
    *error = "cannot create " + link + ": " + ec.message();
    return false;
  }
  return true;
}

void RemoveLink(const std::string& link, const std::string& target) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Removed only while it still points at this port, so a link retargeted since is left alone. An
  // empty or missing path does nothing.
  if (fs::is_symlink(fs::symlink_status(link, ec)) && fs::read_symlink(link, ec) == target) fs::remove(link, ec);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orlo::sim;
  std::vector<std::string> args(argv + 1, argv + argc);
  CommandLine cl;
  std::string error;
  if (!ParseCommandLine(args, &cl, &error)) {
    std::fprintf(stderr, "orlobsl-sim: %s\n%s", error.c_str(), UsageText().c_str());
    // Exit code 2 marks a bad command line and 1 a failure to start.
    return 2;
  }
  if (cl.help) {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }
  if (cl.listTypes) {
    for (const InstrumentType& t : AllInstrumentTypes()) {
      // One row per type with its reply code, name and loader baud rate. Types that need a login
      // or are loggers are marked, and loggers without settings show as identity only.
      std::printf("%-9s %-17s loader %6d baud%s%s\n", t.replyCode.c_str(), t.name.c_str(),
                  static_cast<int>(t.loaderBaud), t.needsLogin ? ", login" : "",
                  !t.logger ? "" : t.settings.empty() ? ", logger (identity only)" : ", logger");
    }
    return 0;
  }

  // Signals are taken by sigwait below; block them before any thread starts.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGHUP);
  // Threads inherit this mask, so the three signals stay pending until sigwait takes them here.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  std::unique_ptr<SimInstrument> sim = SimInstrument::Create(cl.sim, &error);
  if (!sim || !sim->Start(&error)) {
    std::fprintf(stderr, "orlobsl-sim: %s\n", error.c_str());
    return 1;
  }
  const std::string port = sim->PortPath();
  // The port path is the first stdout line and is flushed at once, so a parent reading the pipe
  // gets it right away.
  std::printf("%s\n", port.c_str());
  std::fflush(stdout);

  if (!cl.linkPath.empty() && !MakeLink(cl.linkPath, port, &error)) {
    std::fprintf(stderr, "orlobsl-sim: %s\n", error.c_str());
    sim->Stop();
    return 1;
  }
  ControlServer control(*sim);
  if (!cl.controlPath.empty() && !control.Start(cl.controlPath, &error)) {
    std::fprintf(stderr, "orlobsl-sim: %s\n", error.c_str());
    // The link was made before the control socket, so it must be undone here too.
    RemoveLink(cl.linkPath, port);
    sim->Stop();
    return 1;
  }
  std::fprintf(stderr, "orlobsl-sim: %s %s on %s (%s)\n", sim->Hardware().replyCode.c_str(),
               sim->Hardware().name.c_str(), port.c_str(), ModeName(sim->CurrentMode()));

  int signal = 0;
  sigwait(&stopSignals, &signal);

  // Shutdown runs in reverse order of startup: control socket, link, instrument.
  control.Stop();
  if (!cl.linkPath.empty()) RemoveLink(cl.linkPath, port);
  sim->Stop();
  return 0;
}
