#include "gui/preferences.h"

#include <QSettings>
#include <QString>

namespace orlo {
namespace {

constexpr char kFindAllComms[] = "FindAllComms";
constexpr char kVerboseLog[] = "VerboseLog";
constexpr char kCommPort[] = "CommPort";

}  // namespace

std::unique_ptr<QSettings> OpenUserPreferences() {
  return std::make_unique<QSettings>(QSettings::UserScope, "Quorvel Devices, Inc", "OrloBSL");
}

Preferences ReadPreferences(QSettings& store) {
  Preferences prefs;
  prefs.findAllPorts = store.contains(kFindAllComms) && store.value(kFindAllComms).toInt() != 0;
  if (store.contains(kCommPort)) {
    prefs.hasSavedPort = true;
    prefs.commPort = store.value(kCommPort).toString().toStdString();
  }
  return prefs;
}

void WritePreferences(QSettings& store, bool findAllPorts, bool verbose, const std::string& commPort) {
  // Integers, not bools: QSettings would write a bool as the text "true".
  store.setValue(kFindAllComms, findAllPorts ? 1 : 0);
  store.setValue(kVerboseLog, verbose ? 1 : 0);
  store.setValue(kCommPort, QString::fromStdString(commPort));
  store.sync();
}

}  // namespace orlo
