// The shared store's connection URI (see store_uri.h).
#include "app/store_uri.h"

#include <cstdlib>

#include "app/store_lock.h"

namespace orlo {
namespace {

constexpr const char* kSchemes[] = {"postgresql://", "postgres://"};

// Returns the length of the matching scheme prefix. Zero means no scheme, and CheckStoreUri treats
// that as a rejection.
size_t SchemeLength(const std::string& uri) {
  for (const char* scheme : kSchemes) {
    const std::string s = scheme;
    if (uri.compare(0, s.size(), s) == 0) return s.size();
  }
  return 0;
}

}  // namespace

std::string MaskedUri(const std::string& uri) {
  std::string out = uri;
  // "user:password@" before the server, also in a URI that is otherwise
  // malformed (it is shown when it is refused).
  const size_t at = out.find('@');
  if (at != std::string::npos) {
    const size_t slash = out.rfind('/', at);
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    const size_t colon = out.find(':', start);
    if (colon < at) out.replace(colon + 1, at - colon - 1, "***");
  }
  // password=... among the parameters (or in a key=value string).
  for (size_t pos = 0; (pos = out.find("password=", pos)) != std::string::npos;) {
    // Only a parameter name that starts a word is masked, so "xpassword=" stays. The position
    // moves past the name either way, so the search always advances.
    const bool wordStart = pos == 0 || out[pos - 1] == '?' || out[pos - 1] == '&' || out[pos - 1] == ' ';
    pos += 9;
    if (!wordStart) continue;
    const size_t end = out.find_first_of("& ", pos);
    out.replace(pos, (end == std::string::npos ? out.size() : end) - pos, "***");
  }
  return out;
}

std::string CheckStoreUri(const std::string& uri) {
  const size_t start = SchemeLength(uri);
  if (start == 0) return "it does not start with postgresql:// or postgres://";
  const size_t slash = uri.find('/', start);
  const size_t query = uri.find('?', start);
  if (slash == std::string::npos || slash + 1 >= uri.size() || (query != std::string::npos && query <= slash + 1)) {
    return "it names no database";
  }
  for (char c : uri) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') return "it holds white space";
  }
  return "";
}

std::string WithConnectBound(const std::string& uri) {
  // Any existing connect_timeout is kept as it is.
  if (uri.find("connect_timeout=") != std::string::npos) return uri;
  return uri + (uri.find('?') == std::string::npos ? "?" : "&") +
         "connect_timeout=" + std::to_string(kStoreConnectSeconds);
}

std::string StoreUriFrom(const std::string& given) {
  if (!given.empty()) return given;
  const char* env = std::getenv(kStoreEnvironment);
  return env ? env : "";
}

std::string StoreUriOverPreference(const std::string& preference) {
  const char* env = std::getenv(kStoreEnvironment);
  // An empty ORLOBSL_STORE counts as unset, so the preference stands.
  return env && *env ? env : preference;
}

std::string BenchName() {
  const char* env = std::getenv(kBenchEnvironment);
  // An empty bench variable falls back to the machine name, which may itself be "".
  if (env && *env) return env;
  return MachineName();
}

}  // namespace orlo
