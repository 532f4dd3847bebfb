// Kept settings belong to one instrument. Two (or three) simulated TALVENs
// with their own serial numbers and settings go through the command line
// as a service bench would use it: both cut off in their loaders, both cut
// off after the restart, runs on several ports (in a different order the
// next time, as cables re-plugged the other way round), a file kept by an
// older version, two updaters at once. After every step neither instrument
// carries the other's serial number or settings, and each instrument's
// settings are in the instrument or in a kept capture; at the end
// "--settings" finishes each with its own. Two data loggers the same way.
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <map>

#include <nlohmann/json.hpp>

#include "app/exit_status.h"
#include "fwgen/firmware_gen.h"
#include "fwgen/image_text.h"
#include "cli_fixture.h"
#include "support/talvens.h"

namespace orlo::test {
namespace {

// The real program, started now and waited for later, so that several can
// run at once.
class Program {
 public:
  Program(const std::string& dir, const std::vector<std::string>& args) {
    std::string command = std::string(ORLO_CLI_BINARY) + " --log-dir '" + dir + "'";
    for (const std::string& a : args) command += " '" + a + "'";
    command += " </dev/null 2>&1";
    pipe_ = popen(command.c_str(), "r");
  }
  // Its exit status, with everything it wrote in *out.
  int Wait(std::string* out) {
    if (!pipe_) return -1;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe_)) > 0) out->append(buffer, n);
    const int status = pclose(pipe_);
    pipe_ = nullptr;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ~Program() {
    if (pipe_) pclose(pipe_);
  }

 private:
  std::FILE* pipe_ = nullptr;
};

class KeptSettingsTest : public CliTest {
 protected:
  void TearDown() override {
    talvens.StopAll();
    CliTest::TearDown();
  }

  sim::SimInstrument* Talven(const Values& values, const std::vector<std::string>& faults = {}) {
    return talvens.Start(values, faults);
  }
  // Some kept capture holds every value.
  bool KeptHolds(const Values& values) const {
    for (const KeptCapture& k : Kept()) {
      const std::string text = TextOf(k.path);
      bool all = true;
      for (const auto& [word, value] : values) all = all && Holds(text, "\n" + word + "=\"" + value + "\"");
      if (all) return true;
    }
    return false;
  }
  // The promise, for every instrument of the test.
  void ExpectApart(const std::string& step) {
    for (const Talvens::Started& one : talvens.All()) {
      sim::SimInstrument* device = one.device.get();
      EXPECT_TRUE(Carries(device, one.own) || KeptHolds(one.own)) << step << ": " << one.own.at("sn")
                                                                   << " lost its settings";
      for (const Talvens::Started& other : talvens.All()) {
        if (&other == &one) continue;
        EXPECT_NE(device->Setting("sn"), other.own.at("sn")) << step;
        EXPECT_NE(device->Setting("usage"), other.own.at("usage")) << step;
      }
    }
  }
  std::string KeptPathOf(const std::string& serial) const {
    for (const KeptCapture& k : Kept()) {
      if (k.serialBefore == serial) return k.path;
    }
    return "";
  }
  // Finishes an instrument with its own kept capture (--settings).
  void FinishWithOwn(sim::SimInstrument* device, const Values& own) {
    const std::string path = KeptPathOf(own.at("sn"));
    ASSERT_FALSE(path.empty()) << own.at("sn");
    const CliRun run = Run({"update", "--port", device->PortPath(), "--settings", path, "--yes"});
    EXPECT_EQ(run.status, kExitOk) << run.out << run.err;
    EXPECT_TRUE(Carries(device, own)) << own.at("sn");
    EXPECT_EQ(device->RunningFirmware(), "QHI 1.08");
  }
  static void PowerCycleIntoLoader(sim::SimInstrument* device) {
    device->ClearFaults();
    device->PowerCycle();
    ASSERT_EQ(device->CurrentMode(), sim::Mode::kLoaderWaiting);
  }

  Talvens talvens;
};

// Item by item, the ways two instruments of one product were once given each
// other's settings, with --yes and with --no.
class BothCutTest : public KeptSettingsTest, public ::testing::WithParamInterface<const char*> {};

// Both cut off in the middle of the upload, so both wait in their loaders
// and neither can say who it is: the updater never picks between the two
// captures. It programs each, restores nothing, keeps both captures and
// says how to finish; --settings then gives each its own. A capture named
// for the other instrument is refused once it shows its serial number.
TEST_P(BothCutTest, InTheirLoadersNeitherGetsTheOthersSettings) {
  const std::string answer = GetParam();
  sim::SimInstrument* a = Talven(kA, {"drop-line=upload"});
  sim::SimInstrument* b = Talven(kB, {"drop-line=upload"});
  for (sim::SimInstrument* device : {a, b}) {
    const CliRun cut = Run({"update", "--port", device->PortPath(), answer});
    ASSERT_EQ(cut.status, kExitLoaderFailure) << cut.out << cut.err;
    ExpectApart("cut " + device->PortPath());
  }
  ASSERT_EQ(Kept().size(), 2u);
  PowerCycleIntoLoader(a);
  PowerCycleIntoLoader(b);

  for (sim::SimInstrument* device : {a, b}) {
    const CliRun run = Run({"update", "--port", device->PortPath(), answer, "--json"});
    EXPECT_EQ(run.status, kExitSettingsNotRestored) << run.out << run.err;
    EXPECT_EQ(device->RunningFirmware(), "QHI 1.08");
    EXPECT_EQ(device->Setting("sn"), "");
    EXPECT_TRUE(Holds(run.err, "Question: Earlier Settings Found")) << run.err;
    EXPECT_TRUE(Holds(run.err, "Answer: none (" + answer + " answers OK or Cancel")) << run.err;
    for (const Values* own : {&kA, &kB}) {
      EXPECT_TRUE(Holds(run.err, "orlobsl-cli update --port " + device->PortPath() + " --settings " +
                                     KeptPathOf(own->at("sn"))))
          << run.err;
    }
    const nlohmann::json record = nlohmann::json::parse(run.out);
    EXPECT_EQ(record["settingsRestored"], false);
    EXPECT_EQ(record["settingsMissing"], "kept settings that may be its own were not chosen");
    ExpectApart("from its loader " + device->PortPath());
  }
  EXPECT_EQ(Kept().size(), 2u);

  FinishWithOwn(a, kA);
  ExpectApart("A finished");
  // B's capture is not A's.
  const CliRun wrong = Run({"update", "--port", a->PortPath(), "--settings", KeptPathOf("QHB00002"), "--yes"});
  EXPECT_EQ(wrong.status, kExitWrongDevice) << wrong.out << wrong.err;
  EXPECT_TRUE(Holds(wrong.err, "Error: Other Instrument\n")) << wrong.err;
  ExpectApart("B's capture refused for A");
  FinishWithOwn(b, kB);
  ExpectApart("B finished");
  EXPECT_TRUE(Kept().empty());
}

INSTANTIATE_TEST_SUITE_P(Answers, BothCutTest, ::testing::Values("--yes", "--no"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param).substr(2);
                         });

// Both cut after the restart: both run the new firmware with factory values
// and no serial number. Neither is given the other's capture with --yes;
// asked on a terminal, the operator picks the right one from the list.
TEST_F(KeptSettingsTest, CutAfterTheRestartTheOperatorPicksAndTheUpdaterNeverGuesses) {
  sim::SimInstrument* a = Talven(kA, {"post-corrupt"});
  sim::SimInstrument* b = Talven(kB, {"post-corrupt"});
  for (sim::SimInstrument* device : {a, b}) {
    ASSERT_EQ(Run({"update", "--port", device->PortPath(), "--yes"}).status, kExitAfterRestart);
    device->ClearFaults();
    ExpectApart("cut after the restart " + device->PortPath());
  }
  ASSERT_EQ(a->Setting("sn"), "");

  CliRun run = Run({"update", "--port", a->PortPath(), "--yes"});
  EXPECT_EQ(run.status, kExitSettingsNotRestored) << run.out << run.err;
  EXPECT_EQ(a->Setting("sn"), "");
  ExpectApart("--yes on A");

  // On a terminal: the list names serial number, time and port; A's is
  // the first (the older capture).
  RunOptions terminal;
  terminal.inIsTerminal = true;
  terminal.input = "1\n";
  run = Run({"update", "--port", a->PortPath()}, terminal);
  EXPECT_EQ(run.status, kExitOk) << run.out << run.err;
  EXPECT_TRUE(Holds(run.out, "  1) QHA00001, taken ")) << run.out;
  EXPECT_TRUE(Holds(run.out, "  2) QHB00002, taken ")) << run.out;
  EXPECT_TRUE(Holds(run.out, "  0) none of these\n")) << run.out;
  EXPECT_TRUE(Carries(a, kA));
  ExpectApart("A picked");

  // B now shows no serial number and one capture is left: offered with a
  // question, which --no declines (it stays kept), and --yes takes.
  run = Run({"update", "--port", b->PortPath(), "--no"});
  EXPECT_EQ(run.status, kExitSettingsNotRestored) << run.out << run.err;
  EXPECT_EQ(Kept().size(), 1u);
  ExpectApart("--no on B");
  run = Run({"update", "--port", b->PortPath(), "--yes"});
  EXPECT_EQ(run.status, kExitOk) << run.out << run.err;
  EXPECT_TRUE(Carries(b, kB));
  EXPECT_TRUE(Kept().empty());
}

// A and B cut off in one run on several ports; the next run takes the
// ports in the other order (the cables re-plugged the other way round).
// Kept captures are the instruments', not the ports': neither is guessed.
// Then a file kept by an older version (the product-wide name) meets a run
// on several ports without --yes: it is offered, the unanswered question
// keeps it, and it stays offered.
TEST_F(KeptSettingsTest, RunsOnSeveralPortsNeverSwapAndNeverHideAKeptCapture) {
  sim::SimInstrument* a = Talven(kA, {"drop-line=upload"});
  sim::SimInstrument* b = Talven(kB, {"drop-line=upload"});
  std::string out;
  EXPECT_EQ(Program(dir, {"update", "--port", a->PortPath(), "--port", b->PortPath(), "--yes"}).Wait(&out),
            kExitLoaderFailure)
      << out;
  ExpectApart("both cut in one run");
  ASSERT_EQ(Kept().size(), 2u);
  PowerCycleIntoLoader(a);
  PowerCycleIntoLoader(b);

  out.clear();
  EXPECT_EQ(Program(dir, {"update", "--port", b->PortPath(), "--port", a->PortPath(), "--yes"}).Wait(&out),
            kExitSettingsNotRestored)
      << out;
  EXPECT_TRUE(Holds(out, "settings: kept settings that may be its own were not chosen")) << out;
  EXPECT_EQ(a->RunningFirmware(), "QHI 1.08");
  EXPECT_EQ(b->RunningFirmware(), "QHI 1.08");
  ExpectApart("re-plugged");
  FinishWithOwn(a, kA);
  FinishWithOwn(b, kB);
  ExpectApart("both finished");

  // C waits in its loader; its settings are in a file of an older version.
  sim::SimInstrument* c = Talven(kC, {"drop-line=upload"});
  ASSERT_EQ(Run({"settings", "save", "--port", c->PortPath(), InDir("older.txt")}).status, kExitOk);
  ASSERT_EQ(Run({"update", "--port", c->PortPath(), "--yes"}).status, kExitLoaderFailure);
  // Only the older file holds C's settings now.
  for (const KeptCapture& k : Kept()) ASSERT_EQ(Run({"settings", "retire", k.path}).status, kExitOk);
  std::filesystem::rename(InDir("older.txt"), InDir("TALVEN.settings.txt"));
  PowerCycleIntoLoader(c);
  out.clear();
  EXPECT_EQ(Program(dir, {"update", "--port", c->PortPath(), "--port", a->PortPath()}).Wait(&out),
            kExitSettingsNotRestored)
      << out;
  EXPECT_TRUE(Carries(a, kA));
  EXPECT_FALSE(std::filesystem::exists(InDir("TALVEN.settings.txt")));
  const std::vector<KeptCapture> kept = Kept();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].serialBefore, "QHC00003");
  EXPECT_TRUE(Holds(kept[0].reason, "taken over from ")) << kept[0].reason;
  ExpectApart("older file offered");
  FinishWithOwn(c, kC);
  ExpectApart("C finished");
}

// Two updaters at once on two ports: A is cut off, B succeeds. B's success
// never touches A's capture, and A's next run gets it back.
TEST_F(KeptSettingsTest, TwoUpdatersAtOnceKeepTheirOwn) {
  sim::SimInstrument* a = Talven(kA, {"drop-line=upload"});
  sim::SimInstrument* b = Talven(kB);
  Program runA(dir, {"update", "--port", a->PortPath(), "--yes"});
  Program runB(dir, {"update", "--port", b->PortPath(), "--yes"});
  std::string outA, outB;
  EXPECT_EQ(runA.Wait(&outA), kExitLoaderFailure) << outA;
  EXPECT_EQ(runB.Wait(&outB), kExitOk) << outB;
  EXPECT_TRUE(Carries(b, kB));
  ExpectApart("at once");
  ASSERT_EQ(Kept().size(), 1u);
  EXPECT_EQ(Kept()[0].serialBefore, "QHA00001");
  EXPECT_TRUE(Kept()[0].claim.empty());

  PowerCycleIntoLoader(a);
  const CliRun finish = Run({"update", "--port", a->PortPath(), "--yes"});
  EXPECT_EQ(finish.status, kExitOk) << finish.out << finish.err;
  EXPECT_TRUE(Carries(a, kA));
  EXPECT_TRUE(Kept().empty());
}

// An instrument waiting in its loader and one showing no serial number,
// updated at once with --yes, with one kept capture between them: both are
// offered it, only one run gets it.
TEST_F(KeptSettingsTest, OneKeptCaptureGoesToOneRunOnly) {
  sim::SimInstrument* a = Talven(kA, {"drop-line=upload"});
  ASSERT_EQ(Run({"update", "--port", a->PortPath(), "--yes"}).status, kExitLoaderFailure);
  PowerCycleIntoLoader(a);
  const Values blank = {{"sn", ""}, {"usage", "Spare unit"}};
  sim::SimInstrument* b = Talven(blank);

  Program runA(dir, {"update", "--port", a->PortPath(), "--yes"});
  Program runB(dir, {"update", "--port", b->PortPath(), "--yes"});
  std::string outA, outB;
  const int statusA = runA.Wait(&outA);
  const int statusB = runB.Wait(&outB);
  const bool aGotIt = Carries(a, kA);
  const bool bGotIt = b->Setting("usage") == kA.at("usage");
  EXPECT_NE(aGotIt, bGotIt) << outA << outB;
  EXPECT_EQ(aGotIt ? statusA : statusB, kExitOk) << outA << outB;
  EXPECT_TRUE(Kept().empty());
}

// Two Kv20 loggers of one product, both cut off in their loaders while a
// factory image went in: the same promise as for TALVENs. Neither is given
// the other's serial number, name or site; --settings finishes each with
// its own.
TEST_F(KeptSettingsTest, TwoLoggersCutInTheirLoadersNeverSwap) {
  const Values kv20A = {{"sn", "K20-A-1"}, {"i", "WEIRA"}, {"site", "Weir A east bank"}};
  const Values kv20B = {{"sn", "K20-B-2"}, {"i", "BOGB"}, {"site", "Bog B transect"}};
  const std::string image = InDir("KV20-2.03.txt");
  std::ofstream(image, std::ios::binary) << fwgen::ToTIText(fwgen::MakeFirmware("KV20", "2.03"));
  std::vector<std::unique_ptr<sim::SimInstrument>> loggers;
  for (const Values* values : {&kv20A, &kv20B}) {
    sim::SimOptions options;
    options.type = "KV20";
    options.version = "2.02";
    options.faults = {"drop-line=upload"};
    std::string error;
    loggers.push_back(sim::SimInstrument::Create(options, &error));
    ASSERT_TRUE(loggers.back() && loggers.back()->Start(&error)) << error;
    loggers.back()->Modify([&](sim::Device& d) {
      for (const auto& [word, value] : *values) d.State().settings.values[word] = value;
    });
  }
  auto keptOf = [this](const std::string& serial) {
    for (const KeptCapture& k : KeptCapturesIn(dir, "Kv20", 3)) {
      if (k.serialBefore == serial) return k.path;
    }
    return std::string();
  };
  auto apart = [&](const std::string& step) {
    const Values* own[] = {&kv20A, &kv20B};
    for (size_t i = 0; i < 2; ++i) {
      const Values& mine = *own[i];
      const Values& theirs = *own[1 - i];
      bool carries = true;
      for (const auto& [word, value] : mine) carries = carries && loggers[i]->Setting(word) == value;
      EXPECT_TRUE(carries || !keptOf(mine.at("sn")).empty()) << step << ": " << mine.at("sn") << " lost its settings";
      for (const char* word : {"sn", "i", "site"}) EXPECT_NE(loggers[i]->Setting(word), theirs.at(word)) << step;
    }
  };
  for (auto& logger : loggers) {
    const CliRun cut = Run({"update", "--port", logger->PortPath(), "--factory", "--image", image, "--yes"});
    ASSERT_EQ(cut.status, kExitLoaderFailure) << cut.out << cut.err;
    apart("cut " + logger->PortPath());
  }
  for (auto& logger : loggers) PowerCycleIntoLoader(logger.get());
  for (auto& logger : loggers) {
    // Nothing captured to check its name against: its data stays, and the
    // run ends after the restart (exit 8), with both captures kept.
    const CliRun run = Run({"update", "--port", logger->PortPath(), "--factory", "--image", image, "--yes"});
    EXPECT_EQ(run.status, kExitAfterRestart) << run.out << run.err;
    EXPECT_TRUE(Holds(run.err, "did not erase the data")) << run.err;
    EXPECT_EQ(logger->RunningFirmware(), "KV20 2.03");
    apart("from its loader " + logger->PortPath());
  }
  const Values* own[] = {&kv20A, &kv20B};
  for (size_t i = 0; i < 2; ++i) {
    const std::string path = keptOf(own[i]->at("sn"));
    ASSERT_FALSE(path.empty());
    const CliRun run = Run({"update", "--port", loggers[i]->PortPath(), "--factory", "--image", image, "--settings",
                            path, "--yes"});
    EXPECT_EQ(run.status, kExitOk) << run.out << run.err;
    for (const auto& [word, value] : *own[i]) EXPECT_EQ(loggers[i]->Setting(word), value) << word;
    apart("finished " + loggers[i]->PortPath());
  }
  EXPECT_TRUE(KeptCapturesIn(dir, "Kv20", 3).empty());
  for (auto& logger : loggers) logger->Stop();
}

}  // namespace
}  // namespace orlo::test
