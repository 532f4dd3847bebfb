// A real web service on loopback for the web tests: tests/support/
// http_server.py run by python3 in a scratch folder of its own (documents
// are files the test writes there; posts are parsed by Python's multipart
// parser into last_post.json).
#pragma once

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace orlo::test {

class LoopbackWebService {
 public:
  // tls: certificate and key files for an https service ("" for http).
  explicit LoopbackWebService(const std::string& certificate = "", const std::string& key = "") {
    char pattern[] = "/tmp/orlo-web-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    root_ = made ? made : "";
    std::string command = "exec python3 '" + std::string(ORLO_HTTP_SERVER_SCRIPT) + "' '" + root_ + "'";
    if (!certificate.empty()) command += " --tls '" + certificate + "' '" + key + "'";
    pipe_ = ::popen(command.c_str(), "r");
    if (!pipe_) return;
    int port = 0;
    long pid = 0;
    if (std::fscanf(pipe_, "%d %ld", &port, &pid) == 2) {
      port_ = port;
      pid_ = static_cast<pid_t>(pid);
    }
  }
  ~LoopbackWebService() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
    if (pipe_) ::pclose(pipe_);
    std::error_code ec;
    if (!root_.empty()) std::filesystem::remove_all(root_, ec);
  }
  LoopbackWebService(const LoopbackWebService&) = delete;
  LoopbackWebService& operator=(const LoopbackWebService&) = delete;

  bool ok() const { return port_ > 0; }
  int port() const { return port_; }
  std::string Url(const char* scheme = "http") const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_);
  }
  std::string Root() const { return root_; }

  // A document the service serves at path ("/versionfinder/QHI-Firmware.txt").
  void Serve(const std::string& path, const std::string& bytes) const {
    const std::filesystem::path file = std::filesystem::path(root_) / path.substr(1);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
  }
  // What the feedback script answers (default "Script Completed").
  void PostReply(const std::string& bytes) const { Serve("/post_reply.txt", bytes); }
  std::string Read(const std::string& name) const {
    std::ifstream in(std::filesystem::path(root_) / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string LastPost() const { return Read("last_post.json"); }
  std::string Requests() const { return Read("requests.log"); }

 private:
  std::string root_;
  FILE* pipe_ = nullptr;
  int port_ = 0;
  pid_t pid_ = 0;
};

}  // namespace orlo::test
