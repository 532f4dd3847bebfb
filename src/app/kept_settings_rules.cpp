#include "app/kept_settings_rules.h"

#include <algorithm>

namespace orlo {

bool CaptureOfSerial(const KeptCapture& capture, const std::string& serial) {
  if (serial.empty()) return false;
  return capture.serialBefore == serial || capture.serialAfter == serial;
}

KeptDecision DecideKept(const std::vector<KeptCapture>& kept, const std::string& product, const std::string& serial) {
  KeptDecision decision;
  std::vector<size_t> open;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (kept[i].product == product && kept[i].claim.empty()) open.push_back(i);
  }
  if (!serial.empty()) {
    // The newest capture of this instrument; one whose run was cut off
    // before the restore ended wins, since the instrument lost those
    // settings with the flash.
    size_t newest = kept.size();
    size_t newestCut = kept.size();
    for (size_t i : open) {
      if (!CaptureOfSerial(kept[i], serial)) continue;
      if (newest == kept.size() || kept[i].time >= kept[newest].time) newest = i;
      if (kept[i].interrupted && (newestCut == kept.size() || kept[i].time >= kept[newestCut].time)) newestCut = i;
    }
    if (newestCut != kept.size()) {
      decision.choice = KeptChoice::kRestoreAtOnce;
      decision.candidates = {newestCut};
    } else if (newest != kept.size()) {
      decision.choice = KeptChoice::kAsk;
      decision.candidates = {newest};
    }
    return decision;
  }
  // Another bench's captures reach an instrument that cannot say who it is
  // only when the operator names its serial number (update --settings-of):
  // offering every bench's captures would invite a guess.
  open.erase(std::remove_if(open.begin(), open.end(), [&kept](size_t i) { return kept[i].elsewhere; }), open.end());
  if (open.size() == 1) {
    decision.choice = KeptChoice::kAsk;
    decision.candidates = open;
  } else if (open.size() > 1) {
    decision.choice = KeptChoice::kChoose;
    decision.candidates = open;
  }
  return decision;
}

std::string DescribeCapture(const KeptCapture& capture, const std::string& thisBench) {
  std::string time = capture.time;
  if (time.size() > 10 && time[10] == 'T') time[10] = ' ';
  std::string text = (capture.serialBefore.empty() ? std::string("no serial number") : capture.serialBefore);
  if (capture.serialAfter != capture.serialBefore && !capture.serialAfter.empty()) {
    text += " (to become " + capture.serialAfter + ")";
  }
  text += ", taken " + (time.empty() ? std::string("at an unknown time") : time);
  if (!capture.port.empty()) text += " on " + capture.port;
  if (!capture.bench.empty() && capture.bench != thisBench) text += " at " + capture.bench;
  return text;
}

}  // namespace orlo
