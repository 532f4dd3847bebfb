// Loading TI-Text files into the host's image, naming a loaded image from its
// file name, and writing the image out in the dump form.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "bsl/device_table.h"
#include "bsl/host_bsl.h"
#include "link/result_codes.h"
#include "link/timing.h"
#include "link/utf8_path.h"

namespace orlo {
namespace {

constexpr const char* kTag = "OrloBSL";
constexpr size_t kTitleMax = 64;
// A TI-Text file for the whole 20-bit address space is about 3.2 MB; far
// larger files are not firmware.
constexpr long kLargestImageFile = 64L * 1024 * 1024;

// Deleter for the unique_ptr that holds the opened file; it closes only a non-null handle.
struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};

}  // namespace

// Derives type, version and title from the file name. E.g. "abc-1-08.txt" gives title "abc-1-08"
// and word "ABC", which is looked up as a reply code. The version is 108, built from the digits
// after the first space or dash. The last dash lies between digits, so the final title is
// "abc-1.08".
void HostBSL::NameImageFromPath(const char* path) {
  const char* base = path;
  for (const char* p = path; *p; ++p) {
    if (*p == '\\' || *p == '/') base = p + 1;
  }
  // The name is cut to kTitleMax characters before ".txt" is searched, so a longer name keeps its
  // extension in the title.
  std::string title(base, std::min(std::strlen(base), kTitleMax));
  size_t txt = title.find(".txt");
  if (txt != std::string::npos) title.resize(txt);

  std::string word;
  for (char c : title) {
    if (c == ' ' || c == '-' || c == '_') break;
    word += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  // A word that matches no row gives type 0.
  imageDeviceType = static_cast<uint8_t>(FindDeviceTypeByCode(word.c_str()));

  uint64_t version = 0;
  size_t sep = title.find_first_of(" -");
  if (sep != std::string::npos) {
    int digits = 0;
    // At most ten digits are taken, and any other character between them is skipped. Ten digits
    // can exceed 32 bits, and then the version becomes 0.
    for (size_t i = sep + 1; i < title.size() && digits < 10; ++i) {
      if (std::isdigit(static_cast<unsigned char>(title[i]))) {
        version = version * 10 + static_cast<uint64_t>(title[i] - '0');
        ++digits;
      }
    }
  }
  imageVersion = version > UINT32_MAX ? 0 : static_cast<uint32_t>(version);

  size_t dash = title.rfind('-');
  if (dash != std::string::npos && dash > 0 && dash + 1 < title.size() &&
      std::isdigit(static_cast<unsigned char>(title[dash - 1])) &&
      std::isdigit(static_cast<unsigned char>(title[dash + 1]))) {
    title[dash] = '.';
  }
  imageTitle = title;
}

int32_t HostBSL::BSLLoadTIFile(const char* path) {
  const uint32_t start = TickMs();
  if (!path) return kErrMissingArgument;
  std::unique_ptr<std::FILE, FileCloser> file(OpenFileUtf8(path, "rb"));
  if (!file) {
    int err = errno;
    LogMessage(port.log, kLogError, kTag, "BSLLoadTIFile got error %d trying to open datafile %s", err, path);
    return -err;
  }
  std::string data;
  int32_t result = kOk;
  // The size comes from seeking to the end. A failing step keeps its negated errno as the result
  // and skips the steps after it.
  if (std::fseek(file.get(), 0, SEEK_END) != 0) result = -errno;
  long size = result >= 0 ? std::ftell(file.get()) : -1;
  if (result >= 0 && size < 0) result = -errno;
  // A file larger than 64 MiB is refused as kErrOutOfMemory before any allocation.
  if (result >= 0 && size > kLargestImageFile) result = kErrOutOfMemory;
  if (result >= 0) {
    std::rewind(file.get());
    try {
      data.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
      result = kErrOutOfMemory;
    }
  }
  if (result >= 0) {
    size_t got = 0;
    while (got < data.size()) {
      size_t n = std::fread(data.data() + got, 1, data.size() - got, file.get());
      // Reads until the buffer is full or fread returns nothing. A stream error gives -EIO;
      // otherwise data keeps only what arrived.
      if (n == 0) break;
      got += n;
    }
    if (std::ferror(file.get())) result = -EIO;
    data.resize(got);
  }
  file.reset();
  if (result < 0) {
    LogMessage(port.log, kLogError, kTag, "BSLLoadTIFile failed with error %d (%d ms)", result,
               static_cast<int>(TickMs() - start));
    return result;
  }

  // Not even the outline of a TI-Text file: refused without a log line.
  if (data.empty() || data[0] != '@' || data.find('q') == std::string::npos) return kErrNotTIText;

  std::string compact;
  VectorTable newVectors;
  // Decoding goes into locals, so on failure the current image, vectors and name stay as they
  // were.
  result = DecodeTIText(data.data(), data.size(), &compact, &newVectors);
  if (result < 0) {
    if (result == kErrNotTIText) {
      LogMessage(port.log, kLogEvent, kTag, "BSLLoadTIFile: file %s is not a valid TI-Text file (%d ms)", path,
                 static_cast<int>(TickMs() - start));
    } else {
      LogMessage(port.log, kLogError, kTag, "BSLLoadTIFile failed with error %d (%d ms)", result,
                 static_cast<int>(TickMs() - start));
    }
    return result;
  }
  imageText = std::move(compact);
  vectors = newVectors;
  fileLoaded = true;
  NameImageFromPath(path);
  LogMessage(port.log, kLogEvent, kTag, "BSLLoadTIFile loaded file %s (%d ms)", path,
             static_cast<int>(TickMs() - start));
  return kOk;
}

int32_t HostBSL::BSLWriteTIFile(const char* path) {
  const uint32_t start = TickMs();
  if (!path) return kErrMissingArgument;
  std::FILE* file = OpenFileUtf8(path, "wb");
  if (!file) {
    int err = errno;
    LogMessage(port.log, kLogError, kTag, "BSLWriteTIFile got error %d trying to open datafile %s", err, path);
    return -err;
  }
  // The dump is built from whatever image text and vectors are held, whether or not a file was
  // loaded.
  std::string dump = FormatImageDump(imageText, vectors);
  bool ok = std::fwrite(dump.data(), 1, dump.size(), file) == dump.size();
  // A failed close also counts as a failed write; when errno reads 0, EIO is reported instead.
  int err = ok ? 0 : errno;
  if (std::fclose(file) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    // A dump that did not reach the disk whole is not left behind as if it had.
    std::error_code ignored;
    // Errors from the removal go into the ignored error_code; the write error is what gets
    // returned.
    std::filesystem::remove(PathFromUtf8(path), ignored);
    if (err == 0) err = EIO;
    LogMessage(port.log, kLogError, kTag, "BSLWriteTIFile got error %d trying to write datafile %s", err, path);
    return -err;
  }
  LogMessage(port.log, kLogEvent, kTag, "BSLWriteTIFile wrote file %s (%d ms)", path,
             static_cast<int>(TickMs() - start));
  return kOk;
}

}  // namespace orlo
