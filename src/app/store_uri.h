// The shared store's connection URI: where it comes from, how it is shown,
// and the bounds every connection gets.
#pragma once

#include <string>

namespace orlo {

// The environment variable that names the shared store.
inline constexpr const char* kStoreEnvironment = "ORLOBSL_STORE";
// Names this bench in the shared store when set; else the machine's name.
inline constexpr const char* kBenchEnvironment = "ORLOBSL_BENCH";
// Seconds a connect may take before the store counts as unreachable.
inline constexpr int kStoreConnectSeconds = 3;

// The URI with its password (in the user part or a password parameter)
// replaced by "***", for logs and screens.
std::string MaskedUri(const std::string& uri);

// Empty when the URI is a PostgreSQL connection URI
// ("postgresql://[user[:password]@][host][:port]/database[?params]"),
// else what is wrong with it.
std::string CheckStoreUri(const std::string& uri);

// The URI with connect_timeout set to the connect bound unless it sets one.
std::string WithConnectBound(const std::string& uri);

// The explicit URI when given, else ORLOBSL_STORE, else "" (the CLI's
// --store).
std::string StoreUriFrom(const std::string& given);

// ORLOBSL_STORE when it is set, else the preference (the window's): a
// bench set up through its environment keeps that store whatever a user
// chose in the window.
std::string StoreUriOverPreference(const std::string& preference);

// This bench's name in the shared store.
std::string BenchName();

}  // namespace orlo
