/*
 * Makes, ends and judges claims of the form "pid@machine#run". A process-wide counter numbers the
 * runs, and a mutex-guarded set holds the claims of this process that are still live. Claims of
 * other processes on this machine are judged by whether their process still runs.
 */
#include "app/run_claim.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <set>

#include "app/store_lock.h"

namespace orlo {
namespace {

std::mutex& LiveMutex() {
  static std::mutex m;
  return m;
}
std::set<std::string>& LiveClaims() {
  static std::set<std::string> live;
  return live;
}
std::atomic<unsigned> nextRun{1};

}  // namespace

std::string NewClaim() {
  const std::string claim = std::to_string(CurrentProcessId()) + "@" + MachineName() + "#" +
                            std::to_string(nextRun.fetch_add(1));
  std::lock_guard<std::mutex> hold(LiveMutex());
  LiveClaims().insert(claim);
  return claim;
}

void EndClaim(const std::string& claim) {
  std::lock_guard<std::mutex> hold(LiveMutex());
  LiveClaims().erase(claim);
}

bool ClaimIsStale(const std::string& claim) {
  if (claim.empty()) return false;
  const size_t at = claim.find('@');
  const size_t hash = claim.rfind('#');
  // A text without '@' before its last '#' counts as stale, so it is released.
  if (at == std::string::npos || hash == std::string::npos || hash < at) return true;  // not a claim of ours
  if (claim.substr(at + 1, hash - at - 1) != MachineName()) return false;
  char* end = nullptr;
  const long long pid = std::strtoll(claim.c_str(), &end, 10);
  // The pid must be a positive number that ends exactly at '@'; anything else counts as stale.
  if (end != claim.c_str() + at || pid <= 0) return true;
  if (pid == CurrentProcessId()) {
    std::lock_guard<std::mutex> hold(LiveMutex());
    return LiveClaims().count(claim) == 0;
  }
  return !ProcessRunning(pid);
}

}  // namespace orlo
