// Which kept capture an instrument gets. The rules never guess: an
// instrument that shows its serial number gets only a capture of that
// serial number; one that cannot say who it is (waiting in its loader, or
// running without a serial number) is offered a capture only when exactly
// one could be its own, and the operator chooses when there are several.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/record_store.h"

namespace orlo {

enum class KeptChoice {
  kOwn,            // nothing kept for it: its own settings (or none) go back
  kRestoreAtOnce,  // its own capture from a run cut off before the restore ended
  kAsk,            // one capture that may be its own: the operator is asked
  kChoose,         // several that could be its own: the operator picks one or none
};

struct KeptDecision {
  KeptChoice choice = KeptChoice::kOwn;
  // Indexes into the list given: the one capture (kRestoreAtOnce, kAsk) or
  // every candidate, oldest first (kChoose).
  std::vector<size_t> candidates;
};

// True when the capture was taken from, or will leave, this serial number.
bool CaptureOfSerial(const KeptCapture& capture, const std::string& serial);

// serial: what the instrument shows, "" when it shows none or waits in its
// loader. Only unclaimed captures of the product count, and for an
// instrument that shows no serial number only those of this bench.
KeptDecision DecideKept(const std::vector<KeptCapture>& kept, const std::string& product, const std::string& serial);

// "QH990017, taken 2026-12-13 08:15:02 on /dev/ttyUSB0" (the bench too when
// it is another machine), for questions and lists.
std::string DescribeCapture(const KeptCapture& capture, const std::string& thisBench);

}  // namespace orlo
