// The operator texts assembled from the state: help, about, start-up
// warnings, and the per-product columns behind them.
#include <gtest/gtest.h>

#include "app/help_about.h"
#include "app/platform_info.h"
#include "app/product_profile.h"
#include "app/startup.h"
#include "app/updater_state.h"

namespace orlo {
namespace {

size_t Count(const std::string& text, const std::string& word) {
  size_t n = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

void MakeTalven(UpdaterState* state) {
  state->productName = "TALVEN";
  state->caption = "TALVEN Firmware Updater";
}

TEST(Texts, HelpNamesTheProductAndWarnsAboutData) {
  UpdaterState state;
  MakeTalven(&state);
  std::string help = HelpText(state);
  // The product eleven times with the data warning, plus once inside the
  // caption (two more lines read "... TALVEN Firmware Updater").
  EXPECT_EQ(Count(help, "TALVEN Firmware Updater"), 3u);
  EXPECT_EQ(Count(help, "TALVEN"), 12u);
  EXPECT_NE(help.find("WARNING: Updating the firmware in your TALVEN will erase any stored measurement data.\n"),
            std::string::npos);
  EXPECT_NE(help.find("stored in yourTALVEN that you want to save."), std::string::npos);
  EXPECT_EQ(help.rfind("The TALVEN Firmware Updater replaces the firmware that operates your TALVEN.\n", 0), 0u);

  state.productName = "Veritor";  // an opened image renames the product
  EXPECT_EQ(Count(HelpText(state), "Veritor"), 11u);
}

TEST(Texts, AboutTitleAndVersions) {
  UpdaterState state;
  MakeTalven(&state);
  EXPECT_EQ(AboutTitle(state), "About TALVEN Firmware Updater");
  EXPECT_EQ(AboutText(), std::string("Firmware Updater for ") + PlatformName() +
                             "\n\nOrloBSL Engine version 1.16.0.90\nCommunication Protocol version 1.8.5");
  EXPECT_TRUE(std::string(PlatformName()) == "Linux" || std::string(PlatformName()) == "Windows");
}

TEST(Texts, StartupWarningsAndLaunchErrors) {
  UpdaterState state;
  MakeTalven(&state);
  EXPECT_EQ(DataEraseWarningText(state),
            "WARNING: The TALVEN Firmware Updater will erase all measurement data\n stored in your TALVEN.\n\n"
            " Please download any data you want to save before continuing.");
  EXPECT_NE(LaunchErrorText(state, -101).find("The internal firware file for this TALVEN Firmware Updater is corrupt."),
            std::string::npos);
  EXPECT_NE(LaunchErrorText(state, -60).find("ran out of memory while allocating internal buffers"), std::string::npos);
  EXPECT_NE(LaunchErrorText(state, -7).find("[Error: -7]"), std::string::npos);
  EXPECT_NE(QuitGuardText(state).find("Click OK to continue updating yourTALVEN.\n"), std::string::npos);
}

TEST(Texts, ProductProfilesWarnWhereTheUpdateErasesData) {
  const bool warns[25] = {false, true,  true,  true,  true,  true,  false, true,  true,  true,  false, true, false,
                          false, true,  true,  true,  false, true,  true,  false, false, true,  true,  false};
  for (uint32_t row = 0; row < 25; ++row) EXPECT_EQ(ProductProfileFor(row).eraseWarning, warns[row]) << row;
  EXPECT_STREQ(ProductProfileFor(23).versionUrlPath, "/versionfinder/QHI-Firmware.txt");
  EXPECT_FALSE(ProductProfileFor(99).eraseWarning);
}

TEST(Texts, CommandLineSwitchesAreExact) {
  StartupOptions o = ParseCommandLine({"-Factory", "-rep", "/dev/ttyUSB0", "other"});
  EXPECT_TRUE(o.rep);
  EXPECT_FALSE(o.factory);
  EXPECT_EQ(o.port, "/dev/ttyUSB0");
  o = ParseCommandLine({"-factory"});
  EXPECT_TRUE(o.rep && o.factory);
}

}  // namespace
}  // namespace orlo
