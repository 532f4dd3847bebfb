// libFuzzer target for the version document of the maker's web service: any
// answer is either a version with an http(s) link or refused (-1002); a
// refused document carries no link, so nothing else is ever opened.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "web/version_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const orlo::VersionDocument doc = orlo::ParseVersionDocument(text);
  if (doc.code != 1) {
    if (doc.code != -1002 || !doc.link.empty()) std::abort();
    return 0;
  }
  if (doc.link.rfind("http", 0) != 0 || doc.link.size() > 999) std::abort();
  if (doc.download != (doc.link.find(".exe") != std::string::npos)) std::abort();
  return 0;
}
