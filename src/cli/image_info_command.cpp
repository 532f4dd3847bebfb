// "image-info TIFILE": loads a TI-Text file as "-rep" loads it and prints
// what the updater would install: title, device type, version, the length
// of the image text, the records and the reset vector.
#include <cstdlib>
#include <vector>

#include "app/image_selection.h"
#include "bsl/device_table.h"
#include "cli/commands.h"
#include "app/exit_status.h"
#include "cli/terminal_ui.h"
#include "cli/version_text.h"

namespace orlo::cli {
namespace {

struct RecordSpan {
  uint32_t address = 0;
  size_t bytes = 0;
};

// The records of a compact image text: '@', five hex digits of the address,
// then two hex digits per byte up to the next '@'.
std::vector<RecordSpan> ListRecords(const std::string& compact) {
  constexpr size_t kHeader = 6;
  std::vector<RecordSpan> records;
  size_t at = compact.find('@');
  while (at != std::string::npos) {
    size_t next = compact.find('@', at + 1);
    const size_t end = next == std::string::npos ? compact.size() : next;
    RecordSpan span;
    span.address = static_cast<uint32_t>(std::strtoul(compact.substr(at + 1, kHeader - 1).c_str(), nullptr, 16));
    span.bytes = end > at + kHeader ? (end - at - kHeader) / 2 : 0;
    records.push_back(span);
    at = next;
  }
  return records;
}

}  // namespace

int ImageInfoCommand(const CliContext& context, const Arguments& args) {
  CommandArgs parsed;
  const OptionSpec accepted{{}, {}, 1, 1, "TIFILE", {}};
  if (int status = ParseOrFail(context, args, accepted, &parsed); status >= 0) return status;

  StartupOptions options;
  options.rep = true;
  UpdaterState state;
  if (!OpenUpdaterState(context, parsed, options, &state)) return kExitFailure;
  TerminalUi ui(context.io, Answer::kNo);
  if (OpenImageFile(&state, &ui, parsed.operands[0]) < 0) return kExitFailure;

  const HostBSL& loader = *state.loader;
  std::FILE* out = context.io.out;
  const std::vector<RecordSpan> records = ListRecords(loader.imageText);
  std::fprintf(out, "title:        %s\n", loader.imageTitle.c_str());
  std::fprintf(out, "device type:  %u (%s)\n", static_cast<unsigned>(loader.imageDeviceType),
               DeviceDisplayName(loader.imageDeviceType));
  std::fprintf(out, "version:      %s\n", VersionText(loader.imageVersion).c_str());
  std::fprintf(out, "text length:  %zu characters\n", loader.imageText.size());
  std::fprintf(out, "reset vector: 0x%04X\n", static_cast<unsigned>(loader.vectors[kVectorCount - 1]));
  std::fprintf(out, "records:      %zu\n", records.size());
  for (const RecordSpan& r : records) std::fprintf(out, "  @%05X  %zu bytes\n", static_cast<unsigned>(r.address), r.bytes);
  return kExitOk;
}

}  // namespace orlo::cli
