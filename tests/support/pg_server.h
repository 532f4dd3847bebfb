// A PostgreSQL server of a test or bench program's own: initdb into a
// temporary folder (run as the unprivileged user "nobody" when the program
// runs as root, since the server refuses to run as root), listening on a
// free loopback port.
#pragma once

#include <string>

namespace orlo::test {

class PgServer {
 public:
  // Empty when the server runs, else what went wrong. The server flushes
  // nothing to disk (fsync off, for the tests' speed) unless durable is
  // set, as a real server would.
  std::string Start();
  void SetDurable(bool durable) { durable_ = durable; }
  // Stops it (fast shutdown); Start runs it again on the same folder and port.
  void Stop();
  void Remove();

  int Port() const { return port_; }
  // "postgresql://user@127.0.0.1:port/database"
  std::string Uri(const std::string& user, const std::string& database) const;
  // Runs SQL as the superuser in a database; empty on success, else the error.
  std::string Exec(const std::string& database, const std::string& sql) const;

  static constexpr const char* kPassword = "orlo-test-pw";

 private:
  std::string Run(const std::string& command) const;
  std::string folder_;
  int port_ = 0;
  bool initialised_ = false;
  bool durable_ = false;
};

// The one server of the program.
PgServer& Server();

}  // namespace orlo::test
