/*
 * Formats message dialogs as text: a head line with the kind word and title, then the body with
 * each line indented, flushed at once so it appears before later output.
 */
#include "cli/dialog_text.h"

namespace orlo::cli {

const char* KindWord(DialogKind kind) {
  switch (kind) {
    case DialogKind::kWarning: return "Warning";
    case DialogKind::kError: return "Error";
    case DialogKind::kInformation: return "Information";
    case DialogKind::kConfirmation: return "Confirmation";
    case DialogKind::kPlain: return "Message";
  }
  // Reached only for a value outside the listed kinds.
  return "Message";
}

std::string IndentText(const std::string& fullText) {
  // A closing line end does not make an empty last line.
  const std::string text =
      !fullText.empty() && fullText.back() == '\n' ? fullText.substr(0, fullText.size() - 1) : fullText;
  std::string out;
  size_t start = 0;
  // Using <= lets an empty text yield one empty line; "a\n\nb" gives "  a\n\n  b\n", and CRLF line
  // ends indent like LF.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) out += "  " + line;
    out += '\n';
    if (end == text.size()) break;
    start = end + 1;
  }
  return out;
}

void PrintDialog(std::FILE* stream, const std::string& text, const std::string& title, DialogKind kind) {
  std::fprintf(stream, "%s: %s\n%s", KindWord(kind), title.c_str(), IndentText(text).c_str());
  std::fflush(stream);
}

}  // namespace orlo::cli
