// orlobsl-fwgen: writes synthetic firmware files for the simulated
// instrument, the tests and the updater's build.
//
//   orlobsl-fwgen carried-cpp OUT.cpp [OUT.h]   carried image as C++ source
//   orlobsl-fwgen titext CODE VERSION OUT.txt [--crlf] [--lower]
//   orlobsl-fwgen compact CODE VERSION OUT.txt  compact text, upper case
//   orlobsl-fwgen carried-compact OUT.txt       carried compact text, tuned
//   orlobsl-fwgen broken KIND OUT.txt           a deliberately broken TI-Text
//   orlobsl-fwgen info CODE VERSION             records, vectors, id block
//
//   orlobsl-fwgen --help                        this list, on the output
//
// Exit status 0 on success, 1 on a file error, 2 on a usage error.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fwgen/firmware_gen.h"

namespace {

using namespace orlo::fwgen;

void PrintUsage(std::FILE* to) {
  std::fprintf(to,
               "usage: orlobsl-fwgen carried-cpp OUT.cpp [OUT.h]\n"
               "       orlobsl-fwgen titext CODE VERSION OUT.txt [--crlf] [--lower]\n"
               "       orlobsl-fwgen compact CODE VERSION OUT.txt\n"
               "       orlobsl-fwgen carried-compact OUT.txt\n"
               "       orlobsl-fwgen broken KIND OUT.txt\n"
               "       orlobsl-fwgen info CODE VERSION\n"
               "broken kinds:");
  for (BrokenKind k : kAllBrokenKinds) std::fprintf(to, " %s", BrokenKindName(k));
  std::fprintf(to, "\n");
}

int Usage() {
  PrintUsage(stderr);
  return 2;
}

// Writes the file only when its content changed, so a build that generates
// it on every run does not recompile what depends on it.
int WriteFile(const char* path, const std::string& content) {
  if (std::FILE* in = std::fopen(path, "rb")) {
    std::string old;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) old.append(buf, n);
    std::fclose(in);
    if (old == content) return 0;
  }
  std::FILE* out = std::fopen(path, "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "orlobsl-fwgen: cannot create %s: %s\n", path, std::strerror(errno));
    return 1;
  }
  const bool ok = std::fwrite(content.data(), 1, content.size(), out) == content.size();
  if (std::fclose(out) != 0 || !ok) {
    std::fprintf(stderr, "orlobsl-fwgen: cannot write %s\n", path);
    return 1;
  }
  return 0;
}

int CarriedCpp(const std::vector<std::string>& args) {
  if (args.size() < 1 || args.size() > 2) return Usage();
  const FirmwareImage image = MakeCarriedImage();
  const std::string text = ToCompactText(image, kCarriedCharSum);
  if (text.size() != kCarriedLength || CharSum(text) != kCarriedCharSum) {
    std::fprintf(stderr, "orlobsl-fwgen: carried image misses its check values\n");
    return 1;
  }
  int rc = WriteFile(args[0].c_str(), ToCppSource(text, image.vectors));
  if (rc == 0 && args.size() == 2) rc = WriteFile(args[1].c_str(), ToCppHeader());
  return rc;
}

int TiText(const std::vector<std::string>& args) {
  if (args.size() < 3) return Usage();
  TiTextStyle style;
  for (size_t i = 3; i < args.size(); ++i) {
    if (args[i] == "--crlf") {
      style.crlf = true;
    } else if (args[i] == "--lower") {
      style.lowerCase = true;
    } else {
      return Usage();
    }
  }
  return WriteFile(args[2].c_str(), ToTIText(MakeFirmware(args[0], args[1]), style));
}

int Compact(const std::vector<std::string>& args) {
  if (args.size() != 3) return Usage();
  return WriteFile(args[2].c_str(), ToCompactText(MakeFirmware(args[0], args[1])));
}

int CarriedCompact(const std::vector<std::string>& args) {
  if (args.size() != 1) return Usage();
  return WriteFile(args[0].c_str(), CarriedCompactText());
}

int Broken(const std::vector<std::string>& args) {
  BrokenKind kind;
  if (args.size() != 2 || !ParseBrokenKind(args[0], &kind)) return Usage();
  return WriteFile(args[1].c_str(), MakeBrokenTIText(kind));
}

int Info(const std::vector<std::string>& args) {
  if (args.size() != 2) return Usage();
  const FirmwareImage image = MakeFirmware(args[0], args[1]);
  for (const ImageRecord& r : image.records) {
    std::printf("record @%05X  %zu bytes\n", static_cast<unsigned>(r.address), r.bytes.size());
  }
  std::printf("vectors");
  for (uint16_t v : image.vectors) std::printf(" %04X", v);
  std::printf("\n");
  IdBlock block;
  const bool valid = ReadIdBlock(ToFlash(image), IdBlockAddress(image.replyCode), &block);
  std::printf("id block @%05X %s: %s %s code %05X+%u crc %08X\n",
              static_cast<unsigned>(IdBlockAddress(image.replyCode)), valid ? "valid" : "INVALID",
              block.replyCode.c_str(), block.version.c_str(), block.codeStart, block.codeLength,
              block.crc);
  const std::string text = ToCompactText(image);
  std::printf("compact text %zu characters, sum %llu (upper case)\n", text.size(),
              static_cast<unsigned long long>(CharSum(text)));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  if (command == "--help" || command == "-h") {
    PrintUsage(stdout);
    return 0;
  }
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "carried-cpp") return CarriedCpp(args);
  if (command == "titext") return TiText(args);
  if (command == "compact") return Compact(args);
  if (command == "carried-compact") return CarriedCompact(args);
  if (command == "broken") return Broken(args);
  if (command == "info") return Info(args);
  return Usage();
}
