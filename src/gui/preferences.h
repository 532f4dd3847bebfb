// The window's preferences: the forced port search, the verbose error file,
// the last used port and the shared store's URI, kept in the user's preference store under
// organisation "Quorvel Devices, Inc" and application "OrloBSL". The flags
// are stored as the integers 0 and 1.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QSettings>

namespace orlo {

// Opens the store the preferences are read from and written to.
using PreferenceStoreFactory = std::function<std::unique_ptr<QSettings>()>;

// The user's own store.
std::unique_ptr<QSettings> OpenUserPreferences();

struct Preferences {
  bool findAllPorts = false;  // "FindAllComms"; false when missing
  bool hasSavedPort = false;  // "CommPort" exists
  std::string commPort;       // "CommPort"
  std::string storeUri;       // "StoreUri": the shared store, empty when none (never with a password)
};

Preferences ReadPreferences(QSettings& store);

// Writes "FindAllComms", "VerboseLog" (0 or 1) and "CommPort" (the port
// name, empty when none) and flushes the store.
void WritePreferences(QSettings& store, bool findAllPorts, bool verbose, const std::string& commPort);

// Writes "StoreUri" (removes it when uri is empty) and flushes the store.
void WriteStoreUri(QSettings& store, const std::string& uri);

}  // namespace orlo
