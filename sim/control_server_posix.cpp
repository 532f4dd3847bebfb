/*
 * Serves the control socket on a background thread. Start binds and listens on a Unix stream
 * socket, creates a stop pipe and launches Run; Stop writes one byte to that pipe, joins the
 * thread, then closes the listening socket and unlinks the path. Run serves one client at a time:
 * it polls the stop pipe together with either the listening socket or the connected client, cuts
 * what arrives into lines and sends each line's Answer back in full. Answer maps the first word of
 * a request onto queries or actions on the SimInstrument, and every answer it returns ends in a
 * newline.
 */
#include "sim/control_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orlo::sim {
namespace {

// Cuts at the first blank: "flash 1F00 4" gives head "flash" and rest "1F00 4". Without a blank
// the head is the whole text and the rest is empty.
void Split(const std::string& text, std::string* head, std::string* rest) {
  const size_t blank = text.find(' ');
  *head = text.substr(0, blank);
  *rest = blank == std::string::npos ? std::string() : text.substr(blank + 1);
}

// Loops until every byte is sent, retrying on EINTR and giving up silently on any other error or a
// zero return.
void SendAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    // MSG_NOSIGNAL keeps a client that has already gone from raising SIGPIPE in the simulator.
    const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return;
    }
    done += static_cast<size_t>(n);
  }
}

}  // namespace

ControlServer::~ControlServer() { Stop(); }

bool ControlServer::Start(const std::string& path, std::string* error) {
  sockaddr_un addr{};
  // sun_path must also hold the terminating NUL, so a path of exactly its size is rejected.
  if (path.empty() || path.size() >= sizeof addr.sun_path) {
    if (error) *error = "control socket path is empty or too long";
    return false;
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    if (error) *error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  ::unlink(path.c_str());
  // The unlink just above removes a socket file left from an earlier run, without which bind would
  // fail with the address in use.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
    if (error) *error = "control socket " + path + ": " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  // The pipe lets Stop wake Run out of its indefinite poll. It is non-blocking so that the write
  // in Stop cannot block.
  if (::pipe2(stopPipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    if (error) *error = "cannot create the stop pipe";
    ::close(fd);
    ::unlink(path.c_str());
    return false;
  }
  // The members are set only after every step succeeded, so after a failed Start listenFd_ stays
  // -1 and Stop does nothing.
  listenFd_ = fd;
  path_ = path;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void ControlServer::Stop() {
  // The guard lets Stop run twice, once directly and once from the destructor.
  if (listenFd_ < 0) return;
  const char c = 1;
  [[maybe_unused]] ssize_t n = ::write(stopPipe_[1], &c, 1);
  // Joining before closing means Run never polls a descriptor that is already closed.
  if (thread_.joinable()) thread_.join();
  ::close(listenFd_);
  listenFd_ = -1;
  ::unlink(path_.c_str());
  for (int& p : stopPipe_) {
    ::close(p);
    p = -1;
  }
}

void ControlServer::Run() {
  int client = -1;
  std::string pending;
  while (true) {
    // While a client is connected the listening socket is not polled, so further connections wait
    // in the backlog of 4 until this client goes.
    pollfd fds[2] = {{stopPipe_[0], POLLIN, 0}, {client >= 0 ? client : listenFd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // The stop byte wins over any input that arrived at the same time.
    if (fds[0].revents & POLLIN) break;
    if (client < 0) {
      // If accept4 fails, client stays -1 and the loop polls the listening socket again. Clearing
      // pending keeps a partial line from the last client out of the new one's first request.
      client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      pending.clear();
      continue;
    }
    char buffer[1024];
    const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
    // End of stream and errors both drop the client; an unfinished line is thrown away at the next
    // accept.
    if (n <= 0) {
      ::close(client);
      client = -1;
      continue;
    }
    pending.append(buffer, static_cast<size_t>(n));
    size_t eol;
    // Each complete line in the buffer is answered in order, and an unfinished tail waits for more
    // input. The '\r' is stripped so that CRLF clients work.
    while ((eol = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, eol);
      pending.erase(0, eol + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      SendAll(client, Answer(line));
    }
  }
  if (client >= 0) ::close(client);
}

std::string ControlServer::Answer(const std::string& request) {
  std::string command, args;
  Split(request, &command, &args);
  char text[64];
  if (command == "mode") return std::string("OK ") + ModeName(sim_.CurrentMode()) + "\n";
  if (command == "firmware") {
    const std::string running = sim_.RunningFirmware();
    // "-" stands for no running firmware.
    return "OK " + (running.empty() ? std::string("-") : running) + "\n";
  }
  if (command == "rate") return "OK " + std::to_string(sim_.DeviceRate()) + "\n";
  if (command == "data") return "OK " + std::to_string(sim_.DataRecords()) + "\n";
  if (command == "clock") return "OK " + std::to_string(sim_.ClockSeconds()) + "\n";
  if (command == "logged-in") return std::string("OK ") + (sim_.LoggedIn() ? "1" : "0") + "\n";
  if (command == "line") return std::string("OK ") + (sim_.LineDead() ? "dead" : "up") + "\n";
  if (command == "port") return "OK " + sim_.PortPath() + "\n";
  if (command == "radio") {
    const std::string state = sim_.RadioState();
    return state.empty() ? "ERROR no radio link\n" : "OK " + state + "\n";
  }
  if (command == "flash") {
    std::string a, c;
    Split(args, &a, &c);
    char* end = nullptr;
    // The address is hexadecimal and the count decimal, and any trailing characters are rejected.
    // For example, "flash 1F00 4" answers "OK " followed by eight hex digits for the 4 bytes from
    // 0x1F00.
    const unsigned long address = std::strtoul(a.c_str(), &end, 16);
    if (a.empty() || *end != '\0') return "ERROR flash needs a hexadecimal address and a count\n";
    const unsigned long count = std::strtoul(c.c_str(), &end, 10);
    if (c.empty() || *end != '\0' || count == 0 || count > 65536) {
      return "ERROR flash needs a count from 1 to 65536\n";
    }
    std::string out = "OK ";
    for (uint8_t b : sim_.ReadFlash(static_cast<uint32_t>(address), count)) {
      std::snprintf(text, sizeof text, "%02X", b);
      out += text;
    }
    return out + "\n";
  }
  if (command == "vectors") {
    std::string out = "OK";
    for (uint16_t v : sim_.Vectors()) {
      std::snprintf(text, sizeof text, " %04X", v);
      out += text;
    }
    return out + "\n";
  }
  if (command == "setting") {
    const DeviceSettings s = sim_.Settings();
    const auto it = s.values.find(args);
    if (it == s.values.end()) return "ERROR no setting \"" + args + "\"\n";
    return "OK " + it->second + "\n";
  }
  if (command == "settings") {
    // This is the only request with data lines: "word value" for each value, "word index item" for
    // each list item, then "OK typeCode" last.
    const DeviceSettings s = sim_.Settings();
    std::string out;
    for (const auto& [word, value] : s.values) out += word + " " + value + "\n";
    for (const auto& [word, items] : s.lists) {
      for (size_t i = 0; i < items.size(); ++i) out += word + " " + std::to_string(i) + " " + items[i] + "\n";
    }
    return out + "OK " + s.typeCode + "\n";
  }
  if (command == "fault") {
    std::string why;
    return sim_.InjectFault(args, &why) ? "OK\n" : "ERROR " + why + "\n";
  }
  if (command == "clear-faults") {
    sim_.ClearFaults();
    return "OK\n";
  }
  if (command == "power-cycle") {
    sim_.PowerCycle();
    // Answers with the mode the instrument reached after the cycle.
    return std::string("OK ") + ModeName(sim_.CurrentMode()) + "\n";
  }
  if (command == "reset-settings") {
    sim_.ResetSettings();
    return "OK\n";
  }
  return "ERROR unknown request \"" + command + "\"\n";
}

}  // namespace orlo::sim
