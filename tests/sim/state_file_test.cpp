// A state file carries the instrument across simulator restarts (a power
// cycle): flash, settings, data and clock; and a bad file is refused.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "sim/pty_client.h"

namespace orlo::sim {
namespace {

using test::SimUnderTest;

class StateFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("orlo-sim-state-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    options_.statePath = (dir_ / "qhi.state").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path dir_;
  SimOptions options_;
};

TEST_F(StateFileTest, EverythingKeptSurvivesARestart) {
  {
    SimUnderTest t;
    test::StartSim(&t, options_);
    ASSERT_EQ(t.client.Command("set -usage Dock 4\r"), "\rOK\r>");
    ASSERT_EQ(t.client.Command("yes\r"), "\rOK\r>");
    ASSERT_EQ(t.client.Command("set -sec 900000000\r"), "\rOK\r>");
    ASSERT_EQ(t.client.Command("set -baud 1\r"), "\rOK\r>");  // not kept: runtime only
  }
  options_.version = "9.99";  // ignored: the instrument already exists
  SimUnderTest t;
  test::StartSim(&t, options_);
  EXPECT_EQ(t.client.Command("get -ver\r"), "\rQHI 1.07\r>");
  EXPECT_EQ(t.client.Command("get -usage\r"), "\rDock 4\r>");
  EXPECT_EQ(t.sim->DataRecords(), 0u);
  EXPECT_GE(t.sim->ClockSeconds(), 900000000);
  EXPECT_LE(t.sim->ClockSeconds(), 900000003);
}

TEST_F(StateFileTest, AnInterruptedUpdateLeavesTheLoaderInChargeAfterRestart) {
  {
    SimUnderTest t;
    test::StartSim(&t, options_);
    ASSERT_EQ(test::ConnectLoader(t), "$#");
    ASSERT_EQ(t.client.LoaderCommand(test::LoaderFrame('X', "2100")), "+\r");
  }
  SimUnderTest t;
  test::StartSim(&t, options_);
  EXPECT_EQ(t.sim->CurrentMode(), Mode::kLoaderWaiting);
  for (uint8_t b : t.sim->ReadFlash(0x2100, 0x100)) ASSERT_EQ(b, 0xFF);
  t.client.Write("\r");
  EXPECT_EQ(t.client.ReadUntil([](const std::string& s) { return !s.empty(); }, 500), "$");
}

TEST_F(StateFileTest, BadOrForeignFilesAreRefused) {
  {
    SimUnderTest t;
    test::StartSim(&t, options_);
  }
  SimOptions other = options_;
  other.type = "VR";
  std::string error;
  EXPECT_FALSE(SimInstrument::Create(other, &error));
  EXPECT_NE(error.find("QHI"), std::string::npos) << error;

  std::string text;
  {
    std::ifstream in(options_.statePath);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  const struct {
    const char* what;
    std::string content;
  } cases[] = {
      {"cut short", text.substr(0, text.size() / 2)},
      {"not a state file", "hello\n"},
      {"bad page", text.substr(0, text.find("page ")) + "page 02100 XYZ\nend\n"},
  };
  for (const auto& c : cases) {
    std::ofstream(options_.statePath, std::ios::trunc) << c.content;
    EXPECT_FALSE(SimInstrument::Create(options_, &error)) << c.what;
  }
}

}  // namespace
}  // namespace orlo::sim
