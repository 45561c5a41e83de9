/*
 * Stores, looks up and removes passwords through TKeyring in a keyring session, without a D-Bus
 * session and on a socket that never answers, and checks the key text built from a login. Where a
 * test picks the bus itself, it sets the environment before its first keyring call. One test
 * starts this same executable again to read a password from a separate process: the key goes over
 * in an environment variable and the answer comes back as printed text.
 */
#include "net/Keyring.h"
#include "net/SocketIdle.h"

#include "KeyringSession.h"
#include "ScopedEnv.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// This test program run once more, as a second instance of a program that
// reads the keyring, with the same bus; its output.
std::string RunSecondInstance(const std::string& key) {
  // Has to be set before popen, because the child gets its copy of the environment when it starts.
  ScopedEnv keyEnv("QUILLFEN_KEYRING_CHILD_KEY", key);
  // The path holds this process's own number, since /proc/self/exe would name the shell that popen
  // starts. The filter keeps the child to one test, so it does not start further children.
  const std::string command =
      "/proc/" + std::to_string(getpid()) + "/exe --gtest_filter=KeyringChild.PrintsThePassword";
  FILE* child = popen(command.c_str(), "r");
  std::string output;
  char buffer[256];
  // If popen failed, the loop and pclose are skipped and the empty output fails the caller's
  // checks.
  while (child && fgets(buffer, sizeof buffer, child))
    output += buffer;
  if (child)
    pclose(child);
  return output;
}

} // namespace

// A process keeps the first D-Bus session it connected to: each of these
// tests needs a process of its own, as ctest runs them.
TEST(Keyring, StoresReadsChangesAndDeletes) {
  KeyringSession session;
  SKIP_WITHOUT_KEYRING(session);
  const std::string key = "alice@ftp.example.org:2121";
  // This key is the beginning of the one above (":21" and ":2121"), so a lookup that matched only
  // a prefix would show up here.
  const std::string other = "alice@ftp.example.org:21";
  EXPECT_EQ(TKeyring::Lookup(key), std::nullopt);
  TKeyring::Store(key, "first secret");
  TKeyring::Store(other, "another one");
  EXPECT_EQ(TKeyring::Lookup(key), "first secret");
  TKeyring::Store(key, "sécret nümber 2");
  EXPECT_EQ(TKeyring::Lookup(key), "sécret nümber 2");
  EXPECT_EQ(TKeyring::Lookup(other), "another one");
  TKeyring::Remove(key);
  EXPECT_EQ(TKeyring::Lookup(key), std::nullopt);
  EXPECT_EQ(TKeyring::Lookup(other), "another one");
  EXPECT_NO_THROW(TKeyring::Remove(key));
}

TEST(Keyring, ASecondProgramReadsTheStoredPassword) {
  KeyringSession session;
  SKIP_WITHOUT_KEYRING(session);
  TKeyring::Store("bob@[::1]:21", "kept for later");
  EXPECT_NE(RunSecondInstance("bob@[::1]:21").find("password=[kept for later]"), std::string::npos);
  TKeyring::Remove("bob@[::1]:21");
  EXPECT_NE(RunSecondInstance("bob@[::1]:21").find("password=none"), std::string::npos);
}

// The second instance of the test above; skipped when run on its own.
TEST(KeyringChild, PrintsThePassword) {
  const char* key = std::getenv("QUILLFEN_KEYRING_CHILD_KEY");
  if (key == nullptr)
    GTEST_SKIP() << "run by Keyring.ASecondProgramReadsTheStoredPassword";
  std::optional<std::string> password = TKeyring::Lookup(key);
  std::printf("password=%s\n", password ? ("[" + *password + "]").c_str() : "none");
}

TEST(Keyring, WithoutADbusSessionNothingIsStoredAndTheMessageSaysWhy) {
  // With no address set, a D-Bus client can still try a socket in XDG_RUNTIME_DIR or an autolaunch
  // through DISPLAY, so both are redirected or cleared too.
  TempDir runtime;
  ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", nullptr);
  ScopedEnv display("DISPLAY", nullptr);
  ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime.Path());
  // The unary plus turns each lambda into a plain function pointer; without it the two would have
  // different types and could not share one braced list.
  for (auto call : {+[] { TKeyring::Store("carol@example.org:21", "secret"); },
                    +[] { TKeyring::Lookup("carol@example.org:21"); }}) {
    try {
      call();
      ADD_FAILURE() << "no error";
    } catch (const TKeyringUnavailable& error) {
      EXPECT_EQ(std::string(error.what())
                    .rfind("The desktop's keyring (Secret Service) is not "
                           "available: ",
                           0),
                0u)
          << error.what();
      EXPECT_NE(std::string(error.what()).find("Passwords are not stored."), std::string::npos);
    }
  }
}

// A bus that takes the connection and never answers: the call gives up at
// its time limit, and the waiting thread's idle callback keeps running.
TEST(Keyring, ASilentBusIsGivenUpWithinTheTimeLimit) {
  TempDir dir;
  const std::string path = dir.File("silent-bus");
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un bound{};
  bound.sun_family = AF_UNIX;
  // Strictly less, so that a zero byte from the cleared struct still ends the path after the copy.
  ASSERT_LT(path.size(), sizeof bound.sun_path);
  path.copy(bound.sun_path, path.size());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&bound), sizeof bound), 0);
  // Nobody calls accept: the kernel completes the connection from the backlog, so the client
  // connects and then waits for an answer.
  ASSERT_EQ(listen(listener, 4), 0);
  ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + path);
  int idleCalls = 0;
  SetSocketIdle([&] {
    ++idleCalls;
    return true;
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(TKeyring::Lookup("dave@example.org:21"), TKeyringUnavailable);
  const double seconds = SecondsSince(start);
  // The callback refers to the local idleCalls, so it must be removed before the test returns.
  SetSocketIdle(nullptr);
  EXPECT_GE(seconds, 1.9);
  EXPECT_LT(seconds, 3.0);
  // Twenty calls in under 3 seconds means an average gap below 150 ms.
  EXPECT_GE(idleCalls, 20);
  close(listener);
}

TEST(Keyring, KeysNameUserHostAndPort) {
  // The host is lowered but the user keeps its case, and a host with colons gets brackets so that
  // the port stays distinct.
  const struct {
    TFtpLogin Login;
    std::string Key;
  } cases[] = {
      {{.Host = "FTP.Example.ORG", .Port = 21, .User = "Alice", .Password = ""},
       "Alice@ftp.example.org:21"},
      {{.Host = "::1", .Port = 2121, .User = "bob", .Password = ""}, "bob@[::1]:2121"},
      {{.Host = "10.0.0.7", .Port = 990, .User = "a@b", .Password = ""}, "a@b@10.0.0.7:990"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(KeyringKey(c.Login), c.Key);
}
