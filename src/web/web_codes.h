// Result codes of the web layer.
#pragma once

#include <cstdint>

namespace orlo {

constexpr int32_t kErrWebConnection = -1001;  // no answer, or an HTTP error status
constexpr int32_t kErrWebDocument = -1002;    // the answer is not the document asked for
constexpr int32_t kErrWebPost = -1000;        // the feedback was not accepted

}  // namespace orlo
