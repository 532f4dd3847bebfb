// The application-wide state of the updater: the product being updated, the
// chosen port, the options, the progress of an update and the shared device
// objects (log, instrument link, loader host, device identity). Created once
// at start-up by a front end and kept until the program ends.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/record_store.h"
#include "app/update_record.h"
#include "bsl/device_table.h"
#include "bsl/host_bsl.h"
#include "link/comm_ports.h"
#include "link/diag_log.h"
#include "link/serial_port.h"

namespace orlo {

class InstrumentLink;

struct UpdaterState {
  UpdaterState();
  ~UpdaterState();
  UpdaterState(const UpdaterState&) = delete;
  UpdaterState& operator=(const UpdaterState&) = delete;

  std::string productName;       // "TALVEN"; replaced when an image file is opened
  std::string deviceWord;        // word of the connect labels
  std::string caption;           // productName + " Firmware Updater"
  std::string portName;          // device path of the chosen port, empty when none
  std::string portDescription;   // the chosen port as the list shows it
  std::string logFolder;         // the error file lives here
  std::string dataFolder;        // the history, the kept settings and the settings archive live here;
                                 // the log folder unless a run on several ports gave each port a
                                 // folder of its own for its error file
  std::string errorFilePath;     // logFolder/<caption>.errors.txt

  CommPortEntry portTable[kCommPortCapacity];
  uint32_t portCount = 0;
  int32_t selectedPortIndex = 0;

  bool repFlag = false;              // "-rep" or "-factory"
  bool factoryFlag = false;          // "-factory"
  bool findAllPorts = false;         // "Force Find All &Comm Ports"
  bool verbose = true;               // verbose error file
  bool replaceSerialNumber = false;  // "&Replace Serial Number" (factory)
  bool dontEraseData = false;        // "&Don't Erase Data" (factory)
  bool updating = false;             // an update is running (quit guard)
  bool sequenceRunning = false;      // RunUpdate is on the stack
  bool continueFlag = true;          // returned to the loader host by LoaderProgress
  std::string newSerialNumber;       // text of the new serial number box

  int32_t progressStep = 1;          // bar units per erase callback
  float uploadIncrement = 0.0f;      // bar units per upload callback
  float uploadProgress = 0.0f;       // running bar position during the upload
  uint32_t imageVersion = 108;       // version of the image installed, x100
  std::string versionUrlPath;        // the product's version document
  uint32_t startTick = 0;            // TickMs when the running update started
  bool settingsRestored = false;     // the running update put every setting back
  std::string settingsKeptReason;    // why not: "not restored: usage", "error -30"
  int32_t firstConnectResult = 0;    // what the first connection of the last update gave
  UpdateStage stage = UpdateStage::kNone;  // the stage the running update is in
  // Told each stage as the update enters it, and kNone when it ends (a
  // benchmark times the stages with it); empty by default.
  std::function<void(UpdateStage)> stageObserver;
  bool refused = false;              // the running update ended at a question answered Cancel
  UpdateRecord record;               // what the running (or last) update did
  std::string historyFilePath;       // where every update's record is appended; empty: nowhere

  // Kept settings (settings_safekeeping.h). The store is made from the data
  // folder at the first update unless the front end gave one.
  std::unique_ptr<RecordStore> records;
  std::string storeUri;              // the shared store's URI, empty when the data folder is all
  bool severalPorts = false;         // one of several runs at once: another capture is never applied
  std::string settingsOf;            // restore exactly this capture (orlobsl-cli update --settings)
  std::string settingsOfSerial;      // restore this serial number's kept capture (update --settings-of)
  // Of the running update:
  std::string runClaim;              // this run's claim on kept captures
  KeptCapture settingsSource;        // what the restore puts back; path empty: nothing
  bool sourceKept = false;           // settingsSource is a kept capture of the store
  std::string freshCapturePath;      // this run's capture while it is not kept
  std::vector<KeptCapture> unresolved;  // captures that could be the instrument's, none chosen
  std::string settingsNotRead;       // settings the capture could not read (the operator went on)
  std::string instrumentSerial;      // the serial number the instrument showed ("" none or unknown)

  DeviceIdentity identity;
  std::unique_ptr<DiagLog> log;
  std::unique_ptr<InstrumentLink> link;
  std::unique_ptr<HostBSL> loader;
  SerialPort portFinder;             // only carries the log for port discovery
};

}  // namespace orlo
