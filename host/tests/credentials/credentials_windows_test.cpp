// The credential store on Windows: the Credential Manager's generic
// credential named after the application identifier (under wine, its
// registry-backed store; the real Credential Manager is in the manual checks).

#include <gtest/gtest.h>
#include <windows.h>
#include <wincred.h>

#include <string>

#include "credentials/credential_service.h"

using namespace quorvale;

namespace {

constexpr char kApplicationId[] = "fr.altrevia.quorvale.test";
constexpr wchar_t kTarget[] = L"fr.altrevia.quorvale.test";

Json call(Service& service, const std::string& operation, const Json& args = Json::object()) {
  return service.operations.at(operation)(args);
}

class CredentialManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { call(service_, "delete"); }
  void TearDown() override { call(service_, "delete"); }
  Service service_ = makeCredentialService(ServiceContext{{}, {}, "quorvale://app", kApplicationId});
};

TEST_F(CredentialManagerTest, SetGetOverwriteDelete) {
  EXPECT_EQ(call(service_, "get"), nullptr);
  EXPECT_EQ(call(service_, "delete"), false);

  for (const char* password : {"premier", "", "mot de passe à accents — « ✓ »", "second"}) {
    SCOPED_TRACE(password);
    EXPECT_EQ(call(service_, "set", {{"password", password}}), nullptr);
    EXPECT_EQ(call(service_, "get"), password);
  }
  EXPECT_EQ(call(service_, "delete"), true);
  EXPECT_EQ(call(service_, "get"), nullptr);
  EXPECT_EQ(call(service_, "delete"), false);
}

// What other programs (and the Credential Manager's own window) see: one
// generic credential, its target the identifier, its secret the UTF-8 bytes.
TEST_F(CredentialManagerTest, OneGenericEntryNamedAfterTheApplicationHoldingUtf8) {
  call(service_, "set", {{"password", "Hélène"}});
  CREDENTIALW* credential = nullptr;
  ASSERT_TRUE(::CredReadW(kTarget, CRED_TYPE_GENERIC, 0, &credential)) << ::GetLastError();
  const std::string blob(reinterpret_cast<const char*>(credential->CredentialBlob), credential->CredentialBlobSize);
  const DWORD persist = credential->Persist;
  ::CredFree(credential);
  EXPECT_EQ(blob, "H\xC3\xA9l\xC3\xA8ne");
  EXPECT_EQ(persist, static_cast<DWORD>(CRED_PERSIST_LOCAL_MACHINE));

  // A second service (the next run) finds the same entry.
  Service nextRun = makeCredentialService(ServiceContext{{}, {}, "quorvale://app", kApplicationId});
  EXPECT_EQ(call(nextRun, "get"), "Hélène");
}

TEST_F(CredentialManagerTest, MissingPasswordArgumentIsRefused) {
  EXPECT_THROW(call(service_, "set"), OperationError);
  EXPECT_THROW(call(service_, "set", {{"password", 3}}), OperationError);
  EXPECT_EQ(call(service_, "get"), nullptr);
}

}  // namespace
