// A build without libpqxx: no shared store.
#include "app/shared_records.h"

namespace orlo {

std::unique_ptr<SharedRecords> OpenSharedRecords(const std::string&, int32_t* code, std::string* error) {
  *code = kErrStoreNotBuilt;
  *error = "this build of the updater has no shared store (it was built without PostgreSQL); "
           "the records stay in the data folder";
  return nullptr;
}

}  // namespace orlo
