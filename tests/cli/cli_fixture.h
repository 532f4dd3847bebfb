// Runs orlobsl-cli in-process against a simulated instrument, with its
// output captured and its log folder in a temporary folder of its own.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_main.h"
#include "support/kept_captures.h"
#include "support/sim_fixture.h"

namespace orlo::test {

struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
};

struct RunOptions {
  bool outIsTerminal = false;
  bool inIsTerminal = false;
  std::string input;  // what the operator types (with inIsTerminal)
};

// Everything written to a memory stream, once it is closed.
class CapturedStream {
 public:
  CapturedStream() : stream_(open_memstream(&buffer_, &size_)) {}
  ~CapturedStream() {
    if (stream_) std::fclose(stream_);
    std::free(buffer_);
  }
  std::FILE* get() const { return stream_; }
  std::string Take() {
    std::fclose(stream_);
    stream_ = nullptr;
    return std::string(buffer_, size_);
  }

 private:
  char* buffer_ = nullptr;
  size_t size_ = 0;
  std::FILE* stream_;
};

class CliTest : public SimInstrumentTest {
 protected:
  void SetUp() override {
    SimInstrumentTest::SetUp();
    char pattern[] = "/tmp/orlo-cli-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    SimInstrumentTest::TearDown();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  // orlobsl-cli --log-dir <dir> args...
  CliRun Run(const std::vector<std::string>& args, const RunOptions& options = {}) {
    std::vector<std::string> full = {"--log-dir", dir};
    full.insert(full.end(), args.begin(), args.end());
    return RunBare(full, options);
  }
  CliRun RunBare(const std::vector<std::string>& args, const RunOptions& options = {}) {
    CapturedStream out, err;
    std::string input = options.input;
    std::FILE* in = input.empty() ? std::fopen("/dev/null", "r") : fmemopen(input.data(), input.size(), "r");
    cli::CliIo io;
    io.out = out.get();
    io.err = err.get();
    io.in = in;
    io.outIsTerminal = options.outIsTerminal;
    io.inIsTerminal = options.inIsTerminal;
    io.programFolder = dir;
    CliRun run;
    run.status = cli::Main(args, io);
    std::fclose(in);
    run.out = out.Take();
    run.err = err.Take();
    return run;
  }

  // The kept TALVEN captures in the test's data folder, oldest first.
  std::vector<KeptCapture> Kept() const { return KeptCapturesIn(dir); }
  static std::string TextOf(const std::string& path) { return FileText(path); }
  std::string InDir(const std::string& name) const { return dir + "/" + name; }

  std::string dir;
};

inline bool Holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace orlo::test
