/*
 * Builds the Help and About texts from the updater state. The help text repeats the product name
 * held in the state at each step, adds an erase warning only when the target device's profile asks
 * for one, and ends with a fixed contact block. The About text joins the platform name, the
 * program file version and the protocol version.
 */
#include "app/help_about.h"

#include "app/platform_info.h"
#include "app/product_profile.h"
#include "bsl/device_table.h"

namespace orlo {
namespace {

// Contact lines appended word for word at the end of the help text.
constexpr const char* kContactBlock =
    "NOVRA Group, Quorvel Devices, Inc.\n"
    "1400 Meridian Park Drive, Suite 210, Fort Collins, CO 80525, USA\n"
    "Phone: +1 970 555 0142\n"
    "Phone: +1 800 555 0199 (toll free)\n"
    "Fax: +1 970 555 0143\n"
    "E-mail: support@quorvel.example\n"
    "Web: https://www.quorvel.example\n";

}  // namespace

// The product name is read from the state on each call, so after OpenImageFile renames the product
// the help follows the loaded image.
std::string HelpText(const UpdaterState& state) {
  const std::string& product = state.productName;
  std::string text = "The " + state.caption + " replaces the firmware that operates your " + product + ".\n";
  text += "Following the simple steps will help ensure a successful update.\n\n";
  // The warning depends on the profile of kTargetDeviceType, not on the device type of the loaded
  // image.
  if (ProductProfileFor(kTargetDeviceType).eraseWarning) {
    text += "WARNING: Updating the firmware in your " + product + " will erase any stored measurement data.\n";
    text += "Please download any measurement data stored in your" + product + " that you want to save.\n\n";
  }
  text += "Before beginning these steps, please make sure your instrument is powered on.\n\n";
  text += "Step 1. Connect your " + product + " to an available USB or serial communication port " +
          "on your\ncomputer.\n\n";
  text += "Step 2. Select the correct port from the Comm Port control.\n\n";
  text += "Step 3. Click the \"Start\" button. The updater shows progress in the Status area.\n\n";
  text += "WARNING: Do not disconnect your " + product + " from the computer while the updater is running.\n";
  text += "An incomplete firmware update could leave your " + product + " unusable.\n\n";
  text += "WARNING: Do not quit the " + product + " Firmware Updater while the updater is running.\n";
  text += "An incomplete firmware update could leave your " + product + " unusable.\n\n";
  text += "Step 4. Once the update is complete, you can disconnect your " + product + " from the computer.\n";
  text += "Please verify your " + product + " configuration is correct. ";
  text += "Enjoy using the updated firmware version.\n\n";
  text += "If you have trouble with this " + product + " Firmware Updater, Please contact NOVRA or\n";
  text += "an authorized NOVRA Group Distributor for help:\n\n";
  text += kContactBlock;
  return text;
}

std::string AboutTitle(const UpdaterState& state) { return "About " + state.productName + " Firmware Updater"; }

// Needs no state: every part comes from the platform and the program's versions.
std::string AboutText() {
  return std::string("Firmware Updater for ") + PlatformName() + "\n\n" + "OrloBSL Engine version " + ProgramFileVersion() +
         "\nCommunication Protocol version " + kProtocolVersion;
}

}  // namespace orlo
