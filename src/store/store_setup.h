// How a front end gives the engine its record store: the data folder alone,
// or the data folder shared through a database.
#pragma once

#include <string>

#include "app/fleet_record_store.h"
#include "app/updater_state.h"

namespace orlo {

// With a URI (the front end's option, else ORLOBSL_STORE), the state's
// records go to the data folder and the shared store at that URI; without
// one, to the data folder alone. Call after the state's data folder is set.
// Returns the fleet store, or null when no store is set.
FleetRecordStore* UseRecordStore(UpdaterState* state, const std::string& givenUri);

}  // namespace orlo
