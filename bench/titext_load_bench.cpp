// TI-Text loading against srec_cat: generates the largest firmware image of
// the device table as a TI-Text file, then times
//   - the updater's reader (DecodeTIText) in-process, as MB/s;
//   - `orlobsl-cli image-info FILE` (a whole process that loads the file)
//     against `srec_cat FILE -ti_txt -o /dev/null -binary` (a whole process
//     reading the same file), per run.
// usage: titext_load_bench [RUNS]   (default 50)
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bsl/ti_text.h"
#include "fwgen/firmware_gen.h"
#include "fwgen/image_text.h"
#include "link/result_codes.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double SecondsOf(const std::string& command, int runs) {
  const auto start = Clock::now();
  for (int i = 0; i < runs; ++i) {
    const int status = std::system(command.c_str());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  }
  return std::chrono::duration<double>(Clock::now() - start).count() / runs;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 50;
  // The largest image of the table's products.
  std::string text;
  std::string code;
  for (const char* candidate : {"QHI", "MS4", "KVT", "MS4TDL", "SPRIGO", "KV20", "ZQ8", "TLR"}) {
    const std::string t = orlo::fwgen::ToTIText(orlo::fwgen::MakeFirmware(candidate, "1.08"));
    if (t.size() > text.size()) {
      text = t;
      code = candidate;
    }
  }
  const fs::path file = fs::temp_directory_path() / ("orlo-titext-bench-" + code + "-1.08.txt");
  std::ofstream(file, std::ios::binary) << text;

  // In-process: the file read and decoded, as the updater loads it.
  const auto start = Clock::now();
  for (int i = 0; i < runs * 10; ++i) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string data = bytes.str();
    std::string compact;
    orlo::VectorTable vectors;
    if (orlo::DecodeTIText(data.data(), data.size(), &compact, &vectors) != orlo::kOk) {
      std::fprintf(stderr, "the generated file does not load\n");
      return 1;
    }
  }
  const double perLoad = std::chrono::duration<double>(Clock::now() - start).count() / (runs * 10);
  const double megabytes = static_cast<double>(text.size()) / 1e6;

  const std::string cli = (fs::path(argv[0]).parent_path() / "../src/cli/orlobsl-cli").string();
  const double ours = SecondsOf("'" + cli + "' --log-dir /tmp image-info '" + file.string() + "' >/dev/null", runs);
  const double srec = SecondsOf("srec_cat '" + file.string() + "' -ti_txt -o /dev/null -binary 2>/dev/null", runs);
  fs::remove(file);
  if (ours < 0 || srec < 0) {
    std::fprintf(stderr, "a program failed (is srec_cat installed?)\n");
    return 1;
  }
  std::printf("titext_load: %s image %.0f kB: reader %.1f MB/s (%.2f ms a load); process: orlobsl-cli image-info "
              "%.1f ms, srec_cat %.1f ms, ratio %.2f\n",
              code.c_str(), static_cast<double>(text.size()) / 1e3, megabytes / perLoad, perLoad * 1e3, ours * 1e3,
              srec * 1e3, ours / srec);
  return 0;
}
