// The version document of the maker's web service: a version at its start
// (whole hundredths such as 108, or a decimal below 100 such as 1.08), one
// separator character, then a link from "http" to the end. A link with
// ".exe" is a download. Kept apart from the version check's network code so
// that the reader can be tested and fuzzed on its own.
#pragma once

#include <cstdint>
#include <string>

namespace orlo {

struct VersionDocument {
  int32_t code = 0;        // 1, or kErrWebDocument (-1002)
  uint32_t version = 0;    // hundredths
  std::string link;
  bool download = false;
};

// Reads a version document. A link that is not an http or https address
// makes the document one without a link (-1002): nothing else is ever
// opened.
VersionDocument ParseVersionDocument(const std::string& text);

}  // namespace orlo
