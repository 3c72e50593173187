#pragma once
// The program's one password entry in the desktop's Secret Service (the
// keyring), reached through libsecret. Every call opens its own connection
// to the service, runs on a private main context of the calling thread and
// gives up after a time limit, so a keyring that never answers (an unlock
// prompt nobody can see) cannot hold a worker forever.
//
// When the service cannot be used (no session bus, no provider, locked,
// refused, too slow) the calls throw OperationError of the kind
// `unavailable` (which the page reads: the password is kept for the run), its text starting
// with `credentialStoreUnavailable` followed by ": " and the reason.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quorvale {

inline constexpr std::string_view credentialStoreUnavailable = "credential store unavailable";

struct SecretEntry {
  std::string schemaName;  // the application identifier
  std::string label;       // what keyring managers show
  std::chrono::milliseconds timeLimit{30000};
};

// The stored secret, or nothing when there is no entry.
std::optional<std::string> readSecret(const SecretEntry& entry);

// Creates or replaces the entry in the default collection.
void writeSecret(const SecretEntry& entry, std::string_view secret);

// True when an entry was there and has been removed.
bool deleteSecret(const SecretEntry& entry);

}  // namespace quorvale
