/*
 * Turns the command line into start-up options, fills the updater state for the one product this
 * build carries, and keeps the port table and the selected port in step. InitUpdaterState must run
 * first: it sets the caption and product name that every text builder below reads. The port
 * functions share state->portTable and state->portCount. SelectStartupPort and UsePort both select
 * through TakePort, the only place that copies a row's name and description into the selection.
 */
#include "app/startup.h"

#include "app/product_profile.h"
#include "app/settings_archive.h"
#include "app/update_history.h"
#include "bsl/device_table.h"
#include "link/utf8_path.h"
#include "protocol/instrument_link.h"

namespace orlo {
namespace {

constexpr const char* kRepSwitch = "-rep";
constexpr const char* kFactorySwitch = "-factory";

std::string InFolder(const std::string& folder, const std::string& file) {
  return JoinUtf8Path(folder, file);
}

}  // namespace

// Unknown dash arguments are ignored, and -factory also turns on rep mode. Only the first non-dash
// argument becomes the port. For example {"-rep", "/dev/ttyUSB0", "/dev/ttyS1"} gives rep on,
// factory off and port "/dev/ttyUSB0".
StartupOptions ParseCommandLine(const std::vector<std::string>& arguments) {
  StartupOptions options;
  for (const std::string& arg : arguments) {
    if (arg == kFactorySwitch) {
      options.factory = true;
      options.rep = true;
    } else if (arg == kRepSwitch) {
      options.rep = true;
    } else if (!arg.empty() && arg[0] != '-' && options.port.empty()) {
      options.port = arg;
    }
  }
  return options;
}

const std::vector<StartupSwitchText>& StartupSwitchTexts() {
  // A function-local static is built on the first call, so the returned reference stays valid for
  // the whole run.
  static const std::vector<StartupSwitchText> texts = {
      {kRepSwitch,
       "Service mode: \"Open Firmware File...\" installs a TI-Text file instead of the carried image, a refused "
       "firmware version may be forced by answering OK, and the start-up warning about the data erase is left "
       "out."},
      {kFactorySwitch,
       "Factory mode: everything service mode allows, plus \"Replace Serial Number\" and \"Don't Erase Data\" in "
       "the menu; a wrong device may be overridden by answering OK, and a newer firmware in the instrument is "
       "replaced without asking."},
      {"PORT",
       "The first argument that does not start with a dash is taken as the port to use (a device path such as "
       "/dev/ttyUSB0, also a pseudo-terminal or a link to one); it is listed even when the system does not list "
       "it."},
  };
  return texts;
}

std::string PortFolderPath(const std::string& dataFolder, const std::string& port) {
  std::string name = FileNameSafe(port, '-');
  while (!name.empty() && (name.front() == '-' || name.front() == '.')) name.erase(0, 1);
  if (name.empty()) name = "port";
  return JoinUtf8Path(JoinUtf8Path(dataFolder, "ports"), name);
}

void SetProductNames(UpdaterState* state) {
  const uint32_t product = kTargetDeviceType;
  state->productName = DeviceDisplayName(product);
  state->deviceWord = state->productName;
  state->versionUrlPath = ProductProfileFor(product).versionUrlPath;
  state->caption = state->productName + " Firmware Updater";
}

// A null image means the carried image is built here; otherwise a copy of *image is used. The data
// folder starts out the same as the log folder.
void InitUpdaterState(UpdaterState* state, const StartupOptions& options, const std::string& logFolder,
                      const CarriedImage* image) {
  SetProductNames(state);
  state->repFlag = options.rep;
  state->factoryFlag = options.factory;
  state->verbose = true;

  state->logFolder = logFolder;
  state->dataFolder = logFolder;
  state->errorFilePath = InFolder(logFolder, state->caption + ".errors.txt");
  state->historyFilePath = HistoryFilePath(logFolder);
  // The log is made before the link, the loader and the port finder because each of them is handed
  // its pointer. Since verbose is set just above, logging is at trace level.
  state->log = std::make_unique<DiagLog>(state->errorFilePath.c_str(), state->verbose ? kLogTrace : kLogError);
  state->link = std::make_unique<InstrumentLink>(state->log.get());
  CarriedImage carried = image ? *image : BuildCarriedImage();
  state->loader = std::make_unique<HostBSL>(state->log.get(), carried);
  state->portFinder.log = state->log.get();

  state->progressStep = 1;
  size_t imageLength = state->loader->imageText.size();
  // The upload increment depends on the loader's image text, so it is computed only after the
  // loader exists.
  state->uploadIncrement = UploadIncrementFor(imageLength);
  state->imageVersion = carried.version;
}

int32_t RefreshPortList(UpdaterState* state) {
  // count goes in as the table's capacity and comes back as the number of rows found. On a
  // negative result portCount is set to 0, so no row of the table is used.
  int32_t count = kCommPortCapacity;
  int32_t result = CommPortEnum(&state->portFinder, state->portTable, &count, state->findAllPorts);
  state->portCount = result < 0 ? 0 : static_cast<uint32_t>(count);
  return result;
}

bool SelectStartupPort(UpdaterState* state, const std::string& savedPort) {
  if (state->portCount == 0) {
    state->portName.clear();
    state->portDescription.clear();
    return false;
  }
  // When the saved port is empty or not listed, the first row (index 0) is taken.
  int32_t index = 0;
  for (uint32_t i = 0; i < state->portCount; ++i) {
    if (!savedPort.empty() && state->portTable[i].name == savedPort) {
      index = static_cast<int32_t>(i);
      break;
    }
  }
  TakePort(state, index);
  return true;
}

void TakePort(UpdaterState* state, int32_t index) {
  // An index outside the listed rows is ignored, and the previous selection stays as it was.
  if (index < 0 || static_cast<uint32_t>(index) >= state->portCount) return;
  state->selectedPortIndex = index;
  state->portName = state->portTable[index].name;
  state->portDescription = state->portTable[index].description;
}

float UploadIncrementFor(size_t imageLength) {
  // One report per 512 characters: 35328 / length each, about 69 in all.
  constexpr float kUploadBarUnits = 35328.0f;
  // An empty image gives 0 instead of dividing by zero. A 70656-character image gives 0.5 per
  // report.
  return imageLength ? kUploadBarUnits / static_cast<float>(imageLength) : 0.0f;
}

void UsePort(UpdaterState* state, const std::string& path) {
  for (uint32_t i = 0; i < state->portCount; ++i) {
    if (state->portTable[i].name == path) {
      TakePort(state, static_cast<int32_t>(i));
      return;
    }
  }
  // A path that is not yet listed is appended. When the table is full, the last row is overwritten
  // to make room.
  if (state->portCount == static_cast<uint32_t>(kCommPortCapacity)) --state->portCount;
  CommPortEntry& entry = state->portTable[state->portCount++];
  entry = CommPortEntry{};
  entry.name = path;
  // No system description exists for such a path, so the path itself is shown as its description.
  entry.description = path;
  TakePort(state, static_cast<int32_t>(state->portCount - 1));
}

std::string DataEraseWarningText(const UpdaterState& state) {
  return "WARNING: The " + state.caption + " will erase all measurement data\n stored in your " + state.productName +
         ".\n\n Please download any data you want to save before continuing.";
}

std::string LaunchErrorText(const UpdaterState& state, int32_t constructionError) {
  // Only -60 and -101 have their own wording. Any other code is shown as a number in the generic
  // text.
  switch (constructionError) {
    case -60:
      return "The " + state.caption + " ran out of memory while allocating internal buffers.\n\n" +
             "Please restart this application and try again.";
    case -101:
      return "The internal firware file for this " + state.caption + " is corrupt.\n\n" +
             "Please restart this application and try again.";
    default:
      return "The " + state.caption + " got an unexpected error starting up.\n" + "[Error: " +
             std::to_string(constructionError) + "]\n\n" + "Please restart this application and try again.";
  }
}

std::string QuitGuardText(const UpdaterState& state) {
  const std::string& product = state.productName;
  return "The " + state.caption + " is updating your " + product + "!\nThis process should NOT be interrupted.\n\n" +
         "Your " + product + " may be unusable or have missing settings\n" +
         "until you complete the firmware update process.\n\n" + "Click OK to continue updating your" + product +
         ".\n";
}

std::string ConnectLabelIdle(const UpdaterState& state) {
  return "Connect " + state.productName + " to computer comm port.";
}

std::string CommLabelText(const UpdaterState& state) { return "Connect to " + state.productName + " with Comm Port"; }

std::string ProductLineText(const UpdaterState& state) {
  return "This utility updates " + state.productName + " firmware to";
}

}  // namespace orlo
