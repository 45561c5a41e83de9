/*
 * Keeps passwords in the desktop keyring through libsecret's blocking calls without letting a slow
 * keyring hold up the caller. Store, Lookup and Remove each wrap one such call in a lambda and
 * hand it to RunBounded, which runs it on a detached thread and waits in short slices, running the
 * socket idle callback in between. The result or error comes back through a TCall that both
 * threads own. KeyringKey builds the key, the one attribute by which entries are found.
 */
#include "net/Keyring.h"

#include "net/SocketIdle.h"
#include "net/TextTokens.h"

#include <libsecret/secret.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Store, Lookup and Remove must pass this same schema and its "login" attribute, or entries
// already stored are no longer found.
const SecretSchema* PasswordSchema() {
  static const SecretSchema schema = [] {
    SecretSchema made{};
    made.name = "net.quillfen.client.Password";
    made.flags = SECRET_SCHEMA_NONE;
    made.attributes[0] = {"login", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return made;
  }();
  return &schema;
}

// What one call shares with the thread that runs it; the thread may outlive
// a caller that gave up waiting.
struct TCall {
  std::mutex Mutex;
  std::condition_variable Finished;
  bool Done = false;
  std::string Failure;
  std::optional<std::string> Password;
  // Released with the TCall, so only once neither thread can still use it.
  GCancellable* Cancellable = g_cancellable_new();

  TCall() = default;
  TCall(const TCall&) = delete;
  TCall& operator=(const TCall&) = delete;
  ~TCall() { g_object_unref(Cancellable); }
};

using TSecretCall = std::function<std::optional<std::string>(GCancellable*, GError**)>;

// Runs `call` on its own thread and waits for it within the time limit.
std::optional<std::string> RunBounded(const TSecretCall& call) {
  auto shared = std::make_shared<TCall>();
  std::thread([shared, call] {
    GError* error = nullptr;
    std::optional<std::string> password = call(shared->Cancellable, &error);
    // Locked only after the call has returned, so a slow keyring never blocks the waiting side on
    // the mutex.
    std::lock_guard<std::mutex> guard(shared->Mutex);
    if (error != nullptr) {
      shared->Failure = error->message;
      g_error_free(error);
    }
    shared->Password = std::move(password);
    shared->Done = true;
    shared->Finished.notify_all();
  }).detach();
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(TKeyring::TimeLimitMs);
  std::unique_lock<std::mutex> lock(shared->Mutex);
  while (!shared->Done && std::chrono::steady_clock::now() < deadline) {
    // Waits no longer than one idle interval; the last slice is cut to end at the deadline.
    auto slice = std::min(deadline, std::chrono::steady_clock::now() +
                                        std::chrono::milliseconds(SocketIdleIntervalMs));
    if (shared->Finished.wait_until(lock, slice, [&] { return shared->Done; }))
      break;
    // Unlocked so that the thread can post its result while the callback runs.
    lock.unlock();
    try {
      RunSocketIdle();
    } catch (const TCancelled&) {
      g_cancellable_cancel(shared->Cancellable);
      throw;
    }
    lock.lock();
  }
  // Done is read under the lock: an answer that came during the last callback counts even if the
  // deadline has passed.
  if (!shared->Done) {
    g_cancellable_cancel(shared->Cancellable);
    throw TKeyringUnavailable("no answer within " + std::to_string(TKeyring::TimeLimitMs / 1000) +
                              " s");
  }
  if (!shared->Failure.empty())
    throw TKeyringUnavailable(shared->Failure);
  return shared->Password;
}

} // namespace

TKeyringUnavailable::TKeyringUnavailable(const std::string& why)
    : Exception("The desktop's keyring (Secret Service) is not available: " + why +
                ". Passwords are not stored.") {}

void TKeyring::Store(const std::string& key, const std::string& password) {
  // Captured by value, as the detached thread may still read them after Store has raised.
  RunBounded([key, password](GCancellable* cancellable, GError** error) {
    const std::string label = "Quillfen Client: " + key;
    secret_password_store_sync(PasswordSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                               password.c_str(), cancellable, error, "login", key.c_str(), nullptr);
    return std::optional<std::string>();
  });
}

std::optional<std::string> TKeyring::Lookup(const std::string& key) {
  return RunBounded([key](GCancellable* cancellable, GError** error) {
    gchar* found = secret_password_lookup_sync(PasswordSchema(), cancellable, error, "login",
                                               key.c_str(), nullptr);
    if (found == nullptr)
      return std::optional<std::string>();
    std::optional<std::string> password(found);
    secret_password_free(found);
    return password;
  });
}

void TKeyring::Remove(const std::string& key) {
  RunBounded([key](GCancellable* cancellable, GError** error) {
    secret_password_clear_sync(PasswordSchema(), cancellable, error, "login", key.c_str(), nullptr);
    return std::optional<std::string>();
  });
}

std::string KeyringKey(const TFtpLogin& login) {
  std::string host = login.Host;
  std::transform(host.begin(), host.end(), host.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
  return login.User + "@" + FormatHostPort(host, static_cast<int>(login.Port));
}
