// Device identity and the table of known device types with their memory maps.
//
// An instrument answers its version query with a short reply such as
// "QHI 1.08". ParseIdentityReply turns that reply into a DeviceIdentity: the
// table row it names, the firmware version in hundredths, the steps the
// update sequence performs for it, whether this updater may update it, and
// the memory map the flash loader needs. The table is the one place where
// device knowledge lives; everyone else only reads the identity's fields.
//
// Result codes:
//   ParseIdentityReply: 1 success (also for a reply without '.', which gives
//     type 0 and version 0); kErrMissingArgument (-10) reply or identity
//     missing, or the reply empty; kErrNotUnderstood (-30) the reply cannot
//     be read (identity left untouched) or names no known type (identity
//     filled as type 0 with the reply text kept).
#pragma once

#include <cstdint>
#include <string>

namespace orlo {

// Rows 0..24; row 0 is UNKNOWN.
constexpr int kDeviceTableRows = 25;

// The product this build updates (row 23, "TALVEN", reply code "QHI").
constexpr uint32_t kTargetDeviceType = 23;

// The longest identification word that is compared with the reply codes.
constexpr size_t kMaxReplyWord = 31;
// The longest reply text kept in the identity; longer replies are cut.
constexpr size_t kMaxStoredReply = 64;

struct DeviceIdentity {
  uint8_t type = 0;             // table row, 0 = UNKNOWN
  std::string name;             // display name from the table
  std::string reply;            // the identification reply as received
  uint32_t version = 0;         // firmware version x 100 (1.08 is 108)
  uint32_t restartWaitMs = 0;   // wait after the loader restarts the device
  bool savesSettings = false;   // capture settings before, restore after
  bool erasesData = false;      // erase stored data after the update
  bool checksBattery = false;   // check the battery before the update
  bool needsLogin = false;      // log in before reading settings
  bool setsClock = false;       // set the clock after the update
  bool updatable = false;       // this updater may update the device
  bool postInit = false;        // firmware check uses "post -init\r"
  bool followUp = false;        // type-specific step after success
  bool extendedAddressing = false;  // loader addresses sent with 5 digits
  uint32_t flashFirst = 0;      // main flash range erased before upload
  uint32_t flashLast = 0;
  uint32_t infoStart = 0;       // first INFO segment to erase
  uint32_t infoSegments = 0;
  uint32_t infoSegmentBytes = 0;
  uint32_t loaderBaud = 0;      // baud rate of the resident loader
  uint32_t sensorType = 0;      // digital sensor row only: 93
  bool versionWindowApplies = false;  // update only inside the window
  uint32_t lowestVersion = 0;
  uint32_t highestVersion = 0;
};

// Reads an identification reply ("%s %d.%1d%1d": word, major version, one
// digit, one more digit, the last counting 0 when missing) into *identity.
// See the result codes above. A word longer than kMaxReplyWord characters
// cannot name a known type and is treated as an unknown word.
int32_t ParseIdentityReply(const char* reply, DeviceIdentity* identity);

// Clears *identity and fills it from the table row `type` with `version`.
// A type outside 1..24 gives type 0, name "UNKNOWN", updatable clear and the
// UNKNOWN row's memory map. A null identity is ignored.
void FillIdentity(uint32_t type, uint32_t version, DeviceIdentity* identity);

// Upper-case reply code of a row ("QHI" for row 23); "UNKNOWN" outside 0..24.
const char* DeviceReplyCode(uint32_t type);

// Display name of a row ("TALVEN" for row 23); "UNKNOWN" outside 0..24.
const char* DeviceDisplayName(uint32_t type);

// The row 1..24 whose reply code equals `upperCaseWord` exactly, 0 when none
// does (and for a null word). The caller upper-cases the word.
int32_t FindDeviceTypeByCode(const char* upperCaseWord);

}  // namespace orlo
