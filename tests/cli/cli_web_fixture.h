// orlobsl-cli's web commands against a web service on loopback, which
// ORLOBSL_WEB_URL names while a test runs.
#pragma once

#include <stdlib.h>

#include "cli_fixture.h"
#include "support/http_server.h"

namespace orlo::test {

class CliWebTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    ASSERT_TRUE(service.ok()) << "python3 could not start the loopback service";
    ::setenv("ORLOBSL_WEB_URL", service.Url().c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("ORLOBSL_WEB_URL");
    CliTest::TearDown();
  }
  LoopbackWebService service;
};

}  // namespace orlo::test
