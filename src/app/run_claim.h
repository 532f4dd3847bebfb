// Claims on kept captures: "pid@machine#run". A claim is stale when its
// process no longer runs on this machine, or when it is this process's own
// and that run has ended (a run that failed without releasing it). Claims of
// other machines are never judged here.
#pragma once

#include <string>

namespace orlo {

// A new claim for a run of this process; it counts as live until EndClaim.
std::string NewClaim();
void EndClaim(const std::string& claim);
bool ClaimIsStale(const std::string& claim);

}  // namespace orlo
