// The shared store's URI: a password never shown, a malformed URI told
// apart from a good one, the connect bound added only where none is set.
#include <stdlib.h>

#include <gtest/gtest.h>

#include "app/store_uri.h"

namespace orlo {
namespace {

TEST(StoreUriTest, PasswordsAreMaskedWhereverTheyStand) {
  const struct {
    const char* uri;
    const char* shown;
  } cases[] = {
      {"postgresql://bench:s3cret@db.example:5432/orlobsl", "postgresql://bench:***@db.example:5432/orlobsl"},
      {"postgres://bench@db.example/orlobsl?sslmode=require", "postgres://bench@db.example/orlobsl?sslmode=require"},
      {"postgresql://db.example/orlobsl?user=b&password=s3cret&sslmode=require",
       "postgresql://db.example/orlobsl?user=b&password=***&sslmode=require"},
      {"postgresql//bench:s3cret@db/orlobsl", "postgresql//bench:***@db/orlobsl"},
      {"host=db password=s3cret dbname=orlobsl", "host=db password=*** dbname=orlobsl"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskedUri(c.uri), c.shown) << c.uri;
}

TEST(StoreUriTest, MalformedUrisAreToldWhatIsWrong) {
  const struct {
    const char* uri;
    const char* wrong;
  } cases[] = {
      {"postgresql://bench@db.example:5432/orlobsl?sslmode=require", ""},
      {"postgres://db/orlobsl", ""},
      {"host=db dbname=orlobsl", "it does not start with postgresql:// or postgres://"},
      {"postgresql://bench@db.example:5432", "it names no database"},
      {"postgresql://bench@db.example/?sslmode=require", "it names no database"},
      {"postgresql:///orlobsl", ""},  // the server's own socket
      {"postgresql://db/orl obsl", "it holds white space"},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckStoreUri(c.uri), c.wrong) << c.uri;
}

TEST(StoreUriTest, EveryConnectIsBounded) {
  EXPECT_EQ(WithConnectBound("postgresql://db/o"), "postgresql://db/o?connect_timeout=3");
  EXPECT_EQ(WithConnectBound("postgresql://db/o?sslmode=require"), "postgresql://db/o?sslmode=require&connect_timeout=3");
  EXPECT_EQ(WithConnectBound("postgresql://db/o?connect_timeout=10"), "postgresql://db/o?connect_timeout=10");
}

// The CLI's --store wins over ORLOBSL_STORE; in the window ORLOBSL_STORE
// wins over the preference; with neither there is no shared store.
TEST(StoreUriTest, WhichStoreAFrontEndUses) {
  const struct {
    const char* env;  // null: unset
    const char* given;
    const char* cli;
    const char* window;
  } cases[] = {
      {nullptr, "", "", ""},
      {nullptr, "postgresql://a/o", "postgresql://a/o", "postgresql://a/o"},
      {"postgresql://env/o", "", "postgresql://env/o", "postgresql://env/o"},
      {"postgresql://env/o", "postgresql://a/o", "postgresql://a/o", "postgresql://env/o"},
      {"", "postgresql://a/o", "postgresql://a/o", "postgresql://a/o"},
  };
  for (const auto& c : cases) {
    if (c.env) {
      ::setenv(kStoreEnvironment, c.env, 1);
    } else {
      ::unsetenv(kStoreEnvironment);
    }
    EXPECT_EQ(StoreUriFrom(c.given), c.cli) << (c.env ? c.env : "(unset)") << " " << c.given;
    EXPECT_EQ(StoreUriOverPreference(c.given), c.window) << (c.env ? c.env : "(unset)") << " " << c.given;
  }
  ::unsetenv(kStoreEnvironment);
}

}  // namespace
}  // namespace orlo
