// Programs the carried image into a simulated instrument with realistic line
// timing at the loader's rate and reports the effective payload rate against
// what the line can carry (baud / 10 bytes per second), and the host's CPU
// time for the upload.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "bsl/device_table.h"
#include "bsl/host_bsl.h"
#include "link/diag_log.h"
#include "sim/sim_instrument.h"

namespace {

// Counts only the CPU time of the calling thread, so time spent waiting on the line does not add
// to it.
double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  // With no argument there is one upload. A zero or non-numeric argument gives 0 and skips the
  // loop, so nothing is printed.
  int runs = argc > 1 ? std::atoi(argv[1]) : 1;
  orlo::sim::SimOptions options;
  options.realTiming = true;
  std::string error;
  auto instrument = orlo::sim::SimInstrument::Create(options, &error);
  if (!instrument || !instrument->Start(&error)) {
    std::fprintf(stderr, "cannot start the simulated instrument: %s\n", error.c_str());
    return 1;
  }
  orlo::DeviceIdentity identity;
  orlo::FillIdentity(orlo::kTargetDeviceType, 108, &identity);
  orlo::DiagLog log("/dev/null", orlo::kLogError);

  for (int run = 0; run < runs; ++run) {
    // Each run builds a fresh loader session, so every pass connects, erases and uploads from the
    // start.
    orlo::HostBSL host(&log);
    // The connection and both erases finish before the clock starts, so the timed span covers only
    // the firmware upload.
    if (host.BSLConnect(instrument->PortPath().c_str(), identity.loaderBaud, false, 3) < 0 ||
        host.BSLEraseINFO(identity.infoStart, identity.infoSegments, identity.infoSegmentBytes, true) < 0 ||
        host.BSLEraseFlash(identity.flashFirst, identity.flashLast, true) < 0) {
      std::fprintf(stderr, "could not prepare the device\n");
      return 1;
    }
    size_t payloadBytes = 0;
    for (char c : host.imageText) payloadBytes += c != '@';
    payloadBytes = (payloadBytes - 5 * 4) / 2;  // hex digits to bytes, less the record addresses

    auto start = std::chrono::steady_clock::now();
    double cpuStart = ThreadCpuSeconds();
    int32_t rc = host.BSLSendFirmware(true);
    double cpu = ThreadCpuSeconds() - cpuStart;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (rc < 0) {
      std::fprintf(stderr, "upload failed: %d\n", rc);
      return 1;
    }
    // The vectors and the disconnect fall outside the timed span and do not change the reported
    // rate.
    host.BSLSendVectors();
    host.BSLDisconnect();

    double rate = static_cast<double>(payloadBytes) / seconds;
    // Each byte costs ten bits on the line: at 9600 baud the limit is 960 B/s, so a ratio of 0.80
    // means 768 payload bytes per second.
    double lineLimit = identity.loaderBaud / 10.0;
    std::printf("upload %d: %zu payload bytes in %.2f s at %u baud: %.0f B/s, %.2f of the line's %.0f B/s; "
                "host CPU %.3f s (%.1f%% of the upload)\n",
                run + 1, payloadBytes, seconds, identity.loaderBaud, rate, rate / lineLimit, lineLimit, cpu,
                100.0 * cpu / seconds);
    // Lets the instrument settle back into firmware mode before the next run connects; the result
    // is not checked.
    instrument->WaitForMode(orlo::sim::Mode::kFirmware, 10000);
  }
  instrument->Stop();
  return 0;
}
