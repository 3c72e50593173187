#include "credentials/secret_store.h"

#include <windows.h>
#include <wincred.h>

#include <memory>
#include <string>
#include <system_error>

#include "lib/service.h"

// The Windows Credential Manager: one generic credential whose target name is
// the application identifier, its secret the password's UTF-8 bytes. Calls
// answer at once (no prompt), so the time limit has nothing to bound here.

namespace quorvale {
namespace {

std::wstring wideFromUtf8(std::string_view text) {
  if (text.empty()) return {};
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::string systemMessage(DWORD error) {
  return std::system_category().message(static_cast<int>(error)) + " (" + std::to_string(error) + ")";
}

[[noreturn]] void throwUnavailable(const char* what, DWORD error) {
  throw OperationError(ErrorKind::unavailable,
                       std::string(credentialStoreUnavailable) + ": " + what + ": " + systemMessage(error));
}

struct CredentialFree {
  void operator()(CREDENTIALW* credential) const { ::CredFree(credential); }
};

}  // namespace

std::optional<std::string> readSecret(const SecretEntry& entry) {
  const std::wstring target = wideFromUtf8(entry.schemaName);
  CREDENTIALW* raw = nullptr;
  if (!::CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &raw)) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_NOT_FOUND) return std::nullopt;
    throwUnavailable("CredReadW", error);
  }
  const std::unique_ptr<CREDENTIALW, CredentialFree> credential(raw);
  return std::string(reinterpret_cast<const char*>(credential->CredentialBlob), credential->CredentialBlobSize);
}

void writeSecret(const SecretEntry& entry, std::string_view secret) {
  std::wstring target = wideFromUtf8(entry.schemaName);
  std::wstring comment = wideFromUtf8(entry.label);
  std::string blob(secret);
  CREDENTIALW credential{};
  credential.Type = CRED_TYPE_GENERIC;
  credential.TargetName = target.data();
  credential.Comment = comment.data();
  credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
  credential.CredentialBlob = reinterpret_cast<BYTE*>(blob.data());
  // Kept for this user on this machine; not carried to other machines with a roaming profile.
  credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
  if (!::CredWriteW(&credential, 0)) throwUnavailable("CredWriteW", ::GetLastError());
  ::SecureZeroMemory(blob.data(), blob.size());
}

bool deleteSecret(const SecretEntry& entry) {
  const std::wstring target = wideFromUtf8(entry.schemaName);
  if (::CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0)) return true;
  const DWORD error = ::GetLastError();
  if (error == ERROR_NOT_FOUND) return false;
  throwUnavailable("CredDeleteW", error);
}

}  // namespace quorvale
