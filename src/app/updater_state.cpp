/*
 * Defines the state's constructor and destructor where InstrumentLink is complete.
 */
#include "app/updater_state.h"

#include "protocol/instrument_link.h"

namespace orlo {

UpdaterState::UpdaterState() = default;
// Defaulted here, not in the header, so unique_ptr can destroy InstrumentLink.
UpdaterState::~UpdaterState() = default;

}  // namespace orlo
