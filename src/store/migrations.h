// The schema migrations of the shared store, in order: migration n takes
// the schema from version n-1 to n. Made at build time from the numbered
// SQL files in migrations/, which are installed with the package as well.
#pragma once

#include <vector>

namespace orlo::store {

struct Migration {
  int version;
  const char* name;  // "001_records.sql"
  const char* sql;
};

const std::vector<Migration>& Migrations();

}  // namespace orlo::store
