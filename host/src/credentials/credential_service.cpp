#include "credentials/credential_service.h"

#include "credentials/secret_store.h"
#include "lib/arguments.h"

namespace quorvale {

namespace {

// Long enough for the user to answer a visible unlock prompt; the page waits
// for this at start-up, so not much longer.
constexpr std::chrono::milliseconds defaultTimeLimit{30000};

constexpr const char* defaultSchemaName = "fr.altrevia.quorvale";
constexpr const char* entryLabel = "Quorvale — mot de passe CollectiveAccess";

}  // namespace

Service makeCredentialService(const ServiceContext& context) {
  return makeCredentialService(context, defaultTimeLimit);
}

Service makeCredentialService(const ServiceContext& context, std::chrono::milliseconds timeLimit) {
  const SecretEntry entry{context.applicationId.empty() ? defaultSchemaName : context.applicationId, entryLabel,
                          timeLimit};
  Service service;
  service.name = "credentials";
  service.operations["get"] = [entry](const Json&) -> Json {
    auto secret = readSecret(entry);
    return secret ? Json(std::move(*secret)) : Json(nullptr);
  };
  // The password never appears in an error text or anywhere outside the keyring.
  service.operations["set"] = [entry](const Json& args) -> Json {
    writeSecret(entry, textArgument(args, "password"));
    return nullptr;
  };
  service.operations["delete"] = [entry](const Json&) -> Json { return deleteSecret(entry); };
  return service;
}

}  // namespace quorvale
