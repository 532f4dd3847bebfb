/*
 * Reads and writes the window's preferences in a QSettings store under four fixed keys.
 * OpenUserPreferences gives the user-scope store. ReadPreferences turns the stored values into a
 * Preferences struct, and the two writers set their keys and then flush with sync.
 */
#include "gui/preferences.h"

#include <QSettings>
#include <QString>

namespace orlo {
namespace {

// These key names are what stored values are read and written under; renaming one hides the values
// already saved under the old name.
constexpr char kFindAllComms[] = "FindAllComms";
constexpr char kVerboseLog[] = "VerboseLog";
constexpr char kCommPort[] = "CommPort";
constexpr char kStoreUri[] = "StoreUri";

}  // namespace

std::unique_ptr<QSettings> OpenUserPreferences() {
  return std::make_unique<QSettings>(QSettings::UserScope, "Quorvel Devices, Inc", "OrloBSL");
}

Preferences ReadPreferences(QSettings& store) {
  Preferences prefs;
  // A missing key, or a value whose toInt is 0, gives false; a stored 1 gives true.
  prefs.findAllPorts = store.contains(kFindAllComms) && store.value(kFindAllComms).toInt() != 0;
  if (store.contains(kCommPort)) {
    prefs.hasSavedPort = true;
    prefs.commPort = store.value(kCommPort).toString().toStdString();
  }
  // A missing key gives an empty string, and whitespace around a stored URI is trimmed away.
  prefs.storeUri = store.value(kStoreUri).toString().trimmed().toStdString();
  return prefs;
}

void WritePreferences(QSettings& store, bool findAllPorts, bool verbose, const std::string& commPort) {
  // Integers, not bools: QSettings would write a bool as the text "true".
  store.setValue(kFindAllComms, findAllPorts ? 1 : 0);
  store.setValue(kVerboseLog, verbose ? 1 : 0);
  store.setValue(kCommPort, QString::fromStdString(commPort));
  store.sync();
}

void WriteStoreUri(QSettings& store, const std::string& uri) {
  if (uri.empty()) {
    store.remove(kStoreUri);
  } else {
    store.setValue(kStoreUri, QString::fromStdString(uri));
  }
  store.sync();
}

}  // namespace orlo
