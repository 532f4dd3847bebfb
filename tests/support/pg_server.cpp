// A PostgreSQL server of a test or bench program's own (see pg_server.h).
#include "support/pg_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <pqxx/pqxx>

namespace orlo::test {
namespace {

// Fixed folder of the server binaries; Start checks for initdb there first and returns "no <path>"
// when it is missing, before touching any folder.
constexpr const char* kBin = "/usr/lib/postgresql/15/bin";

// Binds a loopback socket to port 0 so the kernel picks an unused port, reads that port back with
// getsockname, then closes the socket; returns 0 if the bind or lookup fails.
int FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

}  // namespace

// Both output streams are appended to commands.log in the server folder; the result is empty only
// when the shell exits with status 0. As root, the command is run as nobody through runuser.
std::string PgServer::Run(const std::string& command) const {
  // The server refuses to run as root.
  const std::string as = ::geteuid() == 0 ? "runuser -u nobody -- " : "";
  const std::string full = "cd /tmp && " + as + command + " >>'" + folder_ + "/commands.log' 2>&1";
  return std::system(full.c_str()) == 0 ? "" : "failed: " + command + " (see " + folder_ + "/commands.log)";
}

// The first successful call makes the folder and password file, picks the port and runs initdb;
// initialised_ is set only after initdb succeeds. Later calls skip straight to pg_ctl start, so
// the same data, folder and port are reused after Stop.
std::string PgServer::Start() {
  if (!std::filesystem::exists(std::string(kBin) + "/initdb")) return std::string("no ") + kBin + "/initdb";
  if (!initialised_) {
    char pattern[] = "/tmp/orlo-pg-XXXXXX";
    if (!::mkdtemp(pattern)) return "cannot make a temporary folder";
    folder_ = pattern;
    std::ofstream(folder_ + "/password") << kPassword << "\n";
    // initdb and the server run as nobody here, so that user must own the folder and be able to
    // read the password file.
    if (::geteuid() == 0) {
      const passwd* nobody = ::getpwnam("nobody");
      if (!nobody) return "no user nobody to run the server as";
      for (const std::string& path : {folder_, folder_ + "/password"}) {
        if (::chown(path.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) return "cannot give " + path + " to nobody";
      }
    }
    port_ = FreeLoopbackPort();
    if (std::string error = Run(std::string(kBin) + "/initdb -D '" + folder_ + "/data' -U postgres -E UTF8 " +
                                "--auth=scram-sha-256 --no-sync --pwfile='" + folder_ + "/password'");
        !error.empty()) {
      return error;
    }
    initialised_ = true;
  }
  return Run(std::string(kBin) + "/pg_ctl -D '" + folder_ + "/data' -l '" + folder_ + "/server.log' -w -o \"" +
             "-c listen_addresses=127.0.0.1 -p " + std::to_string(port_) + " -c unix_socket_directories='" + folder_ +
             "' -c fsync=" + (durable_ ? "on" : "off") + " -c max_connections=60\" start");
}

// Before initdb has succeeded there is no data folder, so nothing is run.
void PgServer::Stop() {
  if (initialised_) Run(std::string(kBin) + "/pg_ctl -D '" + folder_ + "/data' -m fast -w stop");
}

// Deletes the whole folder, data included; removal errors are ignored.
void PgServer::Remove() {
  Stop();
  std::error_code ec;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
}

std::string PgServer::Uri(const std::string& user, const std::string& database) const {
  return "postgresql://" + user + "@127.0.0.1:" + std::to_string(port_) + "/" + database;
}

// Connects over TCP as postgres with kPassword; a nontransaction runs sql outside a transaction
// block, so statements such as CREATE DATABASE work. Any exception becomes the returned message.
std::string PgServer::Exec(const std::string& database, const std::string& sql) const {
  try {
    pqxx::connection c("postgresql://postgres:" + std::string(kPassword) + "@127.0.0.1:" + std::to_string(port_) +
                       "/" + database + "?connect_timeout=5");
    pqxx::nontransaction n(c);
    n.exec("SET client_min_messages = warning");
    n.exec(sql);
    return "";
  } catch (const std::exception& e) {
    return e.what();
  }
}

// A function-local static, built on its first call and shared by every caller in the program.
PgServer& Server() {
  static PgServer server;
  return server;
}

}  // namespace orlo::test
