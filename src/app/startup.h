// Start-up of the updater that every front end shares: command-line switches,
// the log folder, creating the shared objects, the port list, and the texts
// of the start-up warnings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/updater_state.h"
#include "bsl/host_bsl.h"

namespace orlo {

struct StartupOptions {
  bool rep = false;      // "-rep" or "-factory"
  bool factory = false;  // "-factory"
  std::string port;      // a port path given on the command line, empty when none
};

// Switches are compared exactly (case-sensitive): "-factory" sets factory and
// rep, "-rep" sets rep. The first argument that does not start with '-' is
// taken as a port path. Anything else is ignored.
StartupOptions ParseCommandLine(const std::vector<std::string>& arguments);

// The switches ParseCommandLine knows and the port operand, with what they
// do, for the window's manual page (packaging/docgen).
struct StartupSwitchText {
  const char* term;  // "-rep", "PORT"
  const char* text;
};
const std::vector<StartupSwitchText>& StartupSwitchTexts();

// The folder of the error file and the settings file: the user's
// application-data folder + "Quorvel/OrloBSL" (created with its parents),
// or programFolder when that cannot be had.
std::string ResolveLogFolder(const std::string& programFolder);

// The folder of the error file and the settings file of a port when several
// instruments are updated at once: dataFolder/ports/<port name made a file
// name> ("/dev/pts/3" -> "dev-pts-3", "COM5" -> "COM5").
std::string PortFolderPath(const std::string& dataFolder, const std::string& port);

// The build's product in the state: its names, the window caption and the
// path of its version document. InitUpdaterState starts with it; texts that
// need only the product (HelpText) can be had without a log.
void SetProductNames(UpdaterState* state);

// Fills the state for the build's product and creates the log, the
// instrument link and the loader host (with `image`, or the carried image).
// The loader host's constructionError tells whether its image passed the check.
void InitUpdaterState(UpdaterState* state, const StartupOptions& options, const std::string& logFolder,
                      const CarriedImage* image = nullptr);

// Rebuilds the port table with CommPortEnum. Returns its result.
int32_t RefreshPortList(UpdaterState* state);

// Selects the entry whose name equals savedPort exactly, else entry 0; sets
// portName and portDescription. Returns false when there are no ports
// (portName is then empty).
bool SelectStartupPort(UpdaterState* state, const std::string& savedPort);

// Takes entry `index` as the chosen port (a pick from the list).
void TakePort(UpdaterState* state, int32_t index);

// Takes the port with this path (from the command line): its list entry when
// listed, else a new entry for it at the end of the list (replacing the last
// one when the list is full).
void UsePort(UpdaterState* state, const std::string& path);

// Progress-bar units per upload report for an image of imageLength
// characters: the upload moves the bar by about 69 units in all.
float UploadIncrementFor(size_t imageLength);

// Dialog texts of the start-up.
std::string DataEraseWarningText(const UpdaterState& state);
std::string LaunchErrorText(const UpdaterState& state, int32_t constructionError);
std::string QuitGuardText(const UpdaterState& state);
// The three connect labels and the product line.
std::string ConnectLabelIdle(const UpdaterState& state);    // "Connect TALVEN to computer comm port."
std::string CommLabelText(const UpdaterState& state);       // "Connect to TALVEN with Comm Port"
std::string ProductLineText(const UpdaterState& state);     // "This utility updates TALVEN firmware to"

}  // namespace orlo
