// A device played by a test on the master side of a PtyPair: a thread reads
// what the host writes, cuts it into lines at each '\r' (line feeds at the
// start of a line are dropped), records the lines and answers each one from
// a table, or from a fallback handler for lines the table does not know.
// A line without an answer is met with silence.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/pty_pair.h"

namespace orlo::test {

class ScriptedDevice {
 public:
  using Handler = std::function<std::string(const std::string& line)>;

  explicit ScriptedDevice(PtyPair& pty) : pty_(pty), thread_([this] { Run(); }) {}
  ~ScriptedDevice() {
    stop_ = true;
    thread_.join();
  }
  ScriptedDevice(const ScriptedDevice&) = delete;
  ScriptedDevice& operator=(const ScriptedDevice&) = delete;

  // The answers to one line, used in turn; the last one is repeated.
  void Answer(const std::string& line, std::vector<std::string> replies) {
    std::lock_guard<std::mutex> lock(mutex_);
    table_[line] = Replies{std::move(replies), 0};
  }
  void Fallback(Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    fallback_ = std::move(handler);
  }

  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  // The lines that were not empty.
  std::vector<std::string> Commands() {
    std::vector<std::string> out;
    for (std::string& l : Lines()) {
      if (!l.empty()) out.push_back(std::move(l));
    }
    return out;
  }
  int Count(const std::string& line) {
    int n = 0;
    for (const std::string& l : Lines()) n += (l == line);
    return n;
  }
  std::string Raw() {
    std::lock_guard<std::mutex> lock(mutex_);
    return raw_;
  }
  void ClearLog() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
    raw_.clear();
  }
  // Runs f while the device thread is held (to read or change the state a
  // fallback handler works on).
  template <typename F>
  void Locked(F&& f) {
    std::lock_guard<std::mutex> lock(mutex_);
    f();
  }

 private:
  struct Replies {
    std::vector<std::string> texts;
    size_t next = 0;
  };

  std::string Respond(const std::string& line) {
    auto it = table_.find(line);
    if (it != table_.end() && !it->second.texts.empty()) {
      Replies& r = it->second;
      const std::string& text = r.texts[std::min(r.next, r.texts.size() - 1)];
      if (r.next < r.texts.size()) ++r.next;
      return text;
    }
    return fallback_ ? fallback_(line) : std::string();
  }

  void Run() {
    std::string pending;
    char buf[512];
    while (!stop_) {
      pollfd p{pty_.master(), POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0 || !(p.revents & POLLIN)) continue;
      const ssize_t n = ::read(pty_.master(), buf, sizeof buf);
      if (n <= 0) continue;
      std::lock_guard<std::mutex> lock(mutex_);
      raw_.append(buf, static_cast<size_t>(n));
      pending.append(buf, static_cast<size_t>(n));
      for (size_t cr = pending.find('\r'); cr != std::string::npos; cr = pending.find('\r')) {
        std::string line = pending.substr(0, cr);
        pending.erase(0, cr + 1);
        line.erase(0, line.find_first_not_of('\n') == std::string::npos ? line.size() : line.find_first_not_of('\n'));
        lines_.push_back(line);
        const std::string reply = Respond(line);
        if (!reply.empty()) pty_.DeviceSends(reply);
      }
    }
  }

  PtyPair& pty_;
  std::mutex mutex_;
  std::map<std::string, Replies> table_;
  Handler fallback_;
  std::vector<std::string> lines_;
  std::string raw_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace orlo::test
