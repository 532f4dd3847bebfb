// Several instruments at once, through the real program (each port's run is
// a process of its own): four simulated TALVENs, one of them cut off in its
// upload. Three are updated with their settings; the fourth keeps its
// settings kept in the store all runs share, and the next run on its port
// finishes it; the others are untouched.
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/exit_status.h"
#include "app/settings_archive.h"
#include "app/startup.h"
#include "app/update_history.h"
#include "cli/parallel_update.h"
#include "cli_fixture.h"

namespace orlo::test {
namespace {

namespace fs = std::filesystem;

struct ProgramRun {
  int status = -1;
  std::string out;
};

// orlobsl-cli --log-dir <dir> args..., its output captured, its error stream
// kept in <dir>/stderr.txt.
ProgramRun RunProgram(const std::string& dir, const std::vector<std::string>& args) {
  std::string command = std::string(ORLO_CLI_BINARY) + " --log-dir '" + dir + "'";
  for (const std::string& a : args) command += " '" + a + "'";
  command += " </dev/null 2>>'" + dir + "/stderr.txt'";
  ProgramRun run;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

class ParallelUpdateTest : public CliTest {
 protected:
  std::unique_ptr<sim::SimInstrument> Talven(const std::string& serial, const std::vector<std::string>& faults = {}) {
    sim::SimOptions options;
    options.faults = faults;
    std::string error;
    auto sim = sim::SimInstrument::Create(options, &error);
    EXPECT_TRUE(sim && sim->Start(&error)) << error;
    sim->Modify([&](sim::Device& d) {
      d.State().settings.values["sn"] = serial;
      d.State().settings.values["usage"] = "Station " + serial;
    });
    return sim;
  }
};

TEST_F(ParallelUpdateTest, FourAtOnceOneCutOffAndFinishedByTheNextRun) {
  std::vector<std::unique_ptr<sim::SimInstrument>> sims;
  for (int i = 0; i < 3; ++i) sims.push_back(Talven("QH70" + std::to_string(i)));
  sims.push_back(Talven("QH703", {"drop-line=upload"}));
  std::vector<sim::DeviceSettings> before;
  std::vector<std::string> args = {"update", "--yes", "--json"};
  for (auto& sim : sims) {
    before.push_back(sim->Settings());
    args.push_back("--port");
    args.push_back(sim->PortPath());
  }

  const ProgramRun run = RunProgram(dir, args);
  EXPECT_EQ(run.status, kExitLoaderFailure) << run.out << ReadAll(dir + "/stderr.txt");
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 4u) << run.out;
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(sims[i]->PortPath());
    UpdateRecord record;
    ASSERT_TRUE(RecordFromJson(lines[i], &record)) << lines[i];
    EXPECT_EQ(record.port, sims[i]->PortPath());
    const std::string folder = PortFolderPath(dir, sims[i]->PortPath());
    EXPECT_TRUE(fs::exists(folder + "/TALVEN Firmware Updater.errors.txt"));
    if (i < 3) {
      EXPECT_EQ(record.exitStatus, kExitOk);
      EXPECT_EQ(record.serialNumber, "QH70" + std::to_string(i));
      EXPECT_EQ(sims[i]->RunningFirmware(), "QHI 1.08");
      EXPECT_EQ(sims[i]->Settings(), before[i]);
      EXPECT_TRUE(record.keptSettings.empty());
    } else {
      EXPECT_EQ(record.exitStatus, kExitLoaderFailure);
      EXPECT_EQ(record.failedStage, UpdateStage::kUpload);
      EXPECT_FALSE(record.keptSettings.empty());
    }
  }
  // One kept capture, the cut one's, in the store every run shares; every
  // capture archived; one history.
  const std::vector<KeptCapture> kept = Kept();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].serialBefore, "QH703");
  EXPECT_TRUE(kept[0].claim.empty());
  EXPECT_EQ(ListSettingsArchive(dir).size(), 4u);
  std::vector<UpdateRecord> history;
  ASSERT_TRUE(ReadHistory(dir + "/update-history.jsonl", &history));
  EXPECT_EQ(history.size(), 4u);

  // The cut-off one, after a power cycle, waits in its loader; a run on its
  // port alone is offered the one kept capture (--yes takes it).
  sims[3]->ClearFaults();
  sims[3]->PowerCycle();
  const ProgramRun finish = RunProgram(dir, {"update", "--port", sims[3]->PortPath(), "--yes"});
  EXPECT_EQ(finish.status, kExitOk) << finish.out << ReadAll(dir + "/stderr.txt");
  EXPECT_EQ(sims[3]->RunningFirmware(), "QHI 1.08");
  EXPECT_EQ(sims[3]->Settings(), before[3]);
  EXPECT_TRUE(Kept().empty());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(sims[static_cast<size_t>(i)]->Settings(), before[static_cast<size_t>(i)]);
  for (auto& sim : sims) sim->Stop();
}

TEST(ParallelUpdateRules, SeriousStatusAndOnePortArguments) {
  EXPECT_EQ(cli::SeriousStatus(kExitOk, kExitSettingsNotRestored), kExitSettingsNotRestored);
  EXPECT_EQ(cli::SeriousStatus(kExitAfterRestart, kExitLoaderFailure), kExitLoaderFailure);
  EXPECT_EQ(cli::SeriousStatus(kExitRefused, kExitNoConnection), kExitNoConnection);
  EXPECT_EQ(cli::SeriousStatus(kExitFailure, kExitSettingsNotRestored), kExitFailure);
  EXPECT_EQ(cli::OnePortArguments({"--port", "/dev/pts/1", "--yes", "--port=/dev/pts/2", "--json", "--rep"}, "/dev/pts/2"),
            (std::vector<std::string>{"--yes", "--rep", "--port", "/dev/pts/2", "--port-folder", "--report"}));
}

}  // namespace
}  // namespace orlo::test
