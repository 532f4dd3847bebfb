/*
 * Loads a TI-Text firmware file into the loader as the image to install and writes the loaded
 * image back out. A failed load becomes an operator dialog and leaves the state as it was. A
 * successful load sets the product name, image version, progress step and upload increment from
 * the new image.
 */
#include "app/image_selection.h"


#include "app/startup.h"
#include "app/update_sequence.h"
#include "bsl/device_table.h"
#include "link/utf8_path.h"

namespace orlo {
int32_t OpenImageFile(UpdaterState* state, OperatorUi* ui, const std::string& path) {
  const std::string name = Utf8FromPath(PathFromUtf8(path).filename());
  HostBSL& loader = *state->loader;
  int32_t rc = loader.BSLLoadTIFile(path.c_str());
  if (rc < 0) {
    std::string text;
    // Two loader codes get their own wording; any other negative result shows its number.
    if (rc == -100) {
      text = "The file \"" + name + "\" is not a valid firmware file.\n" + "Please choose a new firmware file to open.";
    } else if (rc == -60) {
      text = "The " + state->caption + " ran out of memory opening \"" + name + "\".\n" +
             "Please restart this application and try again.";
    } else {
      text = "The " + state->caption + " could not opening \"" + name + "\".\n" + "Please try again.\nError " +
             std::to_string(rc);
    }
    ShowErrorDialog(state, ui, text, "File Error", DialogKind::kError);
    return rc;
  }

  // An image that names no device type is taken as the target device's, so the product name always
  // resolves.
  if (loader.imageDeviceType == 0) loader.imageDeviceType = static_cast<uint8_t>(kTargetDeviceType);
  state->productName = DeviceDisplayName(loader.imageDeviceType);
  state->imageVersion = loader.imageVersion;
  state->progressStep = 1;
  // The increment is derived from the size of the image text.
  state->uploadIncrement = UploadIncrementFor(loader.imageText.size());
  ui->Beep(DialogKind::kInformation);
  return rc;
}

// A failure is shown as a warning, not an error, and the result is passed back unchanged.
int32_t DumpImageFile(UpdaterState* state, OperatorUi* ui, const std::string& path) {
  int32_t rc = state->loader->BSLWriteTIFile(path.c_str());
  if (rc < 0) {
    ShowErrorDialog(state, ui, "Error saving firmware image: " + std::to_string(rc), "Error", DialogKind::kWarning);
  }
  return rc;
}

}  // namespace orlo
