// The settings archive: a copy of every settings capture, kept in the data
// folder ("settings-archive/") under the product, the serial number and the
// time, and never deleted by the updater. The settings file of an update
// keeps its own life (settings_safekeeping.h); the archive is what a
// technician reaches for to put a replaced or factory-reset instrument back
// to its old settings (orlobsl-cli settings restore).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orlo {

inline constexpr const char* kSettingsArchiveFolder = "settings-archive";

struct ArchivedSettings {
  std::string path;
  std::string product;
  std::string serialNumber;  // as the file name holds it; "no-sn" when the capture had none
  std::string time;          // "20261212-230511"
};

// text with every character outside letters, digits, '.', '_' and '-'
// replaced, so it can stand in a file name on every system.
std::string FileNameSafe(const std::string& text, char replacement);

// "<product>-<serial>-<time>.settings.txt" with every character outside
// letters, digits, '.', '_' and '-' of the serial number made '_' (and
// "no-sn" for an empty one).
std::string ArchiveFileName(const std::string& product, const std::string& serialNumber, const std::string& time);

// Copies a capture into dataFolder/settings-archive (made when missing),
// durably and under a name not yet taken. 1 and *archivedPath, or minus
// errno.
int32_t ArchiveSettingsCapture(const std::string& dataFolder, const std::string& product,
                               const std::string& serialNumber, const std::string& capturePath,
                               std::string* archivedPath);

// The archive's files, oldest first; with a serial number given only that
// instrument's.
std::vector<ArchivedSettings> ListSettingsArchive(const std::string& dataFolder, const std::string& serialNumber = "");

}  // namespace orlo
