// The run's memory of what servers do not do: kept per login, shared by threads.
#include "net/ServerHints.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Goes through KeyOf as a real login does, so its rules on letter case and on ignored fields apply
// to the keys here.
TServerHints::TKey Key(const std::string& host, uint32_t port, const std::string& user) {
  TFtpLogin login;
  login.Host = host;
  login.Port = port;
  login.User = user;
  return TServerHints::KeyOf(login);
}

TEST(ServerHintsTest, EachLoginKeepsItsOwnHints) {
  TServerHints hints;
  const auto login = Key("Files.Example.org", 21, "anonymous");
  EXPECT_FALSE(hints.RefusesAuthTls(login));
  EXPECT_FALSE(hints.EpsvUnusable(login));
  hints.NoteAuthTlsRefused(login);
  struct Case {
    TServerHints::TKey key;
    bool same;
  };
  // The host is compared without letter case, the user name with it: "Anonymous" is another login
  // than "anonymous". Another port is another server.
  const std::vector<Case> cases = {
      {Key("files.example.org", 21, "anonymous"), true},
      {Key("files.example.org", 2121, "anonymous"), false},
      {Key("files.example.org", 21, "alice"), false},
      {Key("files.example.org", 21, "Anonymous"), false},
      {Key("other.example.org", 21, "anonymous"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key.Host + ":" + std::to_string(c.key.Port) + " " + c.key.User);
    EXPECT_EQ(hints.RefusesAuthTls(c.key), c.same);
    EXPECT_FALSE(hints.EpsvUnusable(c.key)) << "one hint does not bring the other";
  }
  // The port is left at its default, which has to be 21 for this login to match the one noted
  // above.
  TFtpLogin other;
  other.Host = "files.example.org";
  other.User = "anonymous";
  other.Password = "me@example.org";
  other.Passive = false;
  other.Encryption = TEncryption::Require;
  EXPECT_TRUE(hints.RefusesAuthTls(TServerHints::KeyOf(other)))
      << "password, data mode and encryption do not make another login for the hints";
  hints.NoteEpsvUnusable(login);
  EXPECT_TRUE(hints.EpsvUnusable(login));
  EXPECT_TRUE(hints.RefusesAuthTls(login)) << "the earlier hint stays";
  hints.Clear();
  EXPECT_FALSE(hints.RefusesAuthTls(login));
  EXPECT_FALSE(hints.EpsvUnusable(login));
}

// Connections of many logins tell and ask at once (run under ThreadSanitizer too).
TEST(ServerHintsTest, ThreadsTellAndAskAtOnce) {
  // The one instance that the whole process shares, so what this test notes would stay for others
  // until it is cleared at the end.
  TServerHints& hints = ProcessServerHints();
  EXPECT_EQ(&hints, &ProcessServerHints());
  constexpr int Threads = 8, Logins = 200;
  std::vector<std::thread> threads;
  threads.reserve(Threads);
  for (int t = 0; t < Threads; ++t)
    threads.emplace_back([&hints, t] {
      // Each thread notes hints for its own user and asks about those of u0, so reads meet the
      // writes of the first thread. Even hosts get the EPSV hint, odd ones the AUTH TLS hint.
      for (int i = 0; i < Logins; ++i) {
        auto key = Key("host" + std::to_string(i), 21, "u" + std::to_string(t));
        if (i % 2 == 0)
          hints.NoteEpsvUnusable(key);
        else
          hints.NoteAuthTlsRefused(key);
        (void)hints.EpsvUnusable(Key("host" + std::to_string(i), 21, "u0"));
      }
    });
  // All threads must be done before the check below, which expects each of the 1600 keys to hold
  // its own hint and not the other.
  for (auto& thread : threads)
    thread.join();
  for (int t = 0; t < Threads; ++t)
    for (int i = 0; i < Logins; ++i) {
      auto key = Key("host" + std::to_string(i), 21, "u" + std::to_string(t));
      ASSERT_EQ(hints.EpsvUnusable(key), i % 2 == 0);
      ASSERT_EQ(hints.RefusesAuthTls(key), i % 2 == 1);
    }
  hints.Clear();
}

} // namespace
