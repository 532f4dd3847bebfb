// The record store of a front end's state (see store_setup.h).
#include "store/store_setup.h"

#include "app/settings_safekeeping.h"
#include "app/store_uri.h"

namespace orlo {

FleetRecordStore* UseRecordStore(UpdaterState* state, const std::string& givenUri) {
  const std::string uri = StoreUriFrom(givenUri);
  state->storeUri = uri;
  state->records.reset();
  if (uri.empty()) {
    RecordsOf(state);
    return nullptr;
  }
  int32_t code = 0;
  std::string error;
  std::unique_ptr<SharedRecords> shared = OpenSharedRecords(uri, &code, &error);
  const std::string folder = state->dataFolder.empty() ? state->logFolder : state->dataFolder;
  auto fleet = std::make_unique<FleetRecordStore>(folder, state->historyFilePath, state->log.get(), std::move(shared),
                                                  error);
  FleetRecordStore* made = fleet.get();
  state->records = std::move(fleet);
  return made;
}

}  // namespace orlo
