// The credential store against a real Secret Service (gnome-keyring on a
// private bus, see run-with-keyring.sh), and without a usable one.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "credentials/credential_service.h"

using namespace quorvale;
using namespace std::chrono_literals;

namespace {

ServiceContext context() {
  ServiceContext c;
  c.applicationId = "fr.altrevia.quorvale";
  return c;
}

Json call(Service& service, const std::string& operation, const Json& args = Json::object()) {
  return service.operations.at(operation)(args);
}

std::string errorOf(Service& service, const std::string& operation, const Json& args = Json::object()) {
  try {
    call(service, operation, args);
  } catch (const OperationError& e) {
    return e.what();
  }
  return "(no error)";
}

std::string commandOutput(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  std::array<char, 512> buffer{};
  while (pipe && fgets(buffer.data(), buffer.size(), pipe.get())) out += buffer.data();
  return out;
}

class KeyringTest : public ::testing::Test {
 protected:
  void SetUp() override { call(service_, "delete"); }
  Service service_ = makeCredentialService(context());
};

TEST_F(KeyringTest, SetGetOverwriteDelete) {
  EXPECT_EQ(call(service_, "get"), nullptr);
  EXPECT_EQ(call(service_, "delete"), false);

  EXPECT_EQ(call(service_, "set", {{"password", "premier"}}), nullptr);
  EXPECT_EQ(call(service_, "get"), "premier");
  EXPECT_EQ(call(service_, "set", {{"password", "second"}}), nullptr);
  EXPECT_EQ(call(service_, "get"), "second");

  EXPECT_EQ(call(service_, "delete"), true);
  EXPECT_EQ(call(service_, "get"), nullptr);
  EXPECT_EQ(call(service_, "delete"), false);
}

TEST_F(KeyringTest, PasswordsRoundTripUnchanged) {
  const std::string passwords[] = {
      "",                                 // an empty password is a password, not a missing one
      "  espaces autour\t",               // never trimmed
      "Récolement « décennal » — clé’🔑",  // UTF-8 beyond ASCII
      std::string("avant\0après", 12),    // a NUL inside the text
  };
  for (const auto& password : passwords) {
    call(service_, "set", {{"password", password}});
    EXPECT_EQ(call(service_, "get"), password) << Json(password).dump();
  }
}

TEST_F(KeyringTest, OneLabelledEntryUnderTheApplicationSchema) {
  call(service_, "set", {{"password", "x"}});
  call(service_, "set", {{"password", "y"}});
  const std::string listing = commandOutput("secret-tool search --all xdg:schema fr.altrevia.quorvale 2>&1");
  if (listing.find("not found") != std::string::npos) GTEST_SKIP() << "secret-tool is not installed";
  EXPECT_NE(listing.find("label = Quorvale — mot de passe CollectiveAccess"), std::string::npos) << listing;
  EXPECT_NE(listing.find("attribute.account = connection"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("label ="), listing.rfind("label =")) << "exactly one entry expected:\n" << listing;
}

TEST_F(KeyringTest, ConcurrentCallsFromSeveralThreads) {
  // Calls run on the host's worker threads, each with its own main context.
  std::vector<std::thread> threads;
  std::vector<std::string> failures(8);
  for (std::size_t i = 0; i < failures.size(); ++i) {
    threads.emplace_back([&, i] {
      try {
        Service service = makeCredentialService(context());
        call(service, "set", {{"password", "fil " + std::to_string(i)}});
        if (!call(service, "get").is_string()) failures[i] = "no password read back";
      } catch (const std::exception& e) {
        failures[i] = e.what();
      }
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& failure : failures) EXPECT_EQ(failure, "");
  EXPECT_TRUE(call(service_, "get").get<std::string>().starts_with("fil "));
}

TEST_F(KeyringTest, SetRejectsAMissingOrNonTextPassword) {
  const std::pair<Json, std::string> cases[] = {
      {Json::object(), "Argument manquant : « password »."},
      {Json{{"password", nullptr}}, "Argument « password » : texte attendu."},
      {Json{{"password", 12}}, "Argument « password » : texte attendu."},
  };
  for (const auto& [args, expected] : cases) EXPECT_EQ(errorOf(service_, "set", args), expected) << args.dump();
}

// Run in each situation where no keyring can be used (see CMakeLists.txt):
// every operation fails with the recognisable prefix and a reason, within
// the time limit, and the password never appears in the text.
TEST(UnavailableTest, EveryOperationFailsWithTheRecognisablePrefix) {
  Service service = makeCredentialService(context(), 5s);
  const std::string prefix = "credential store unavailable: ";
  const std::string secret = "ne-pas-afficher";
  for (const auto& [operation, args] : std::vector<std::pair<std::string, Json>>{
           {"get", Json::object()}, {"set", {{"password", secret}}}, {"delete", Json::object()}}) {
    const std::string error = errorOf(service, operation, args);
    EXPECT_TRUE(error.starts_with(prefix)) << operation << ": " << error;
    EXPECT_GT(error.size(), prefix.size()) << operation << ": the reason is missing";
    EXPECT_EQ(error.find(secret), std::string::npos) << error;
  }
}

// A Secret Service that takes every call and never answers (as when an
// unlock prompt waits on a screen nobody sees): the call gives up at its time
// limit with the recognisable prefix instead of holding its worker forever.
TEST(UnansweredTest, GivesUpAtTheTimeLimit) {
  GError* error = nullptr;
  std::unique_ptr<GDBusConnection, decltype(&g_object_unref)> bus{
      g_dbus_connection_new_for_address_sync(
          g_getenv("DBUS_SESSION_BUS_ADDRESS"),
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, &error),
      g_object_unref};
  ASSERT_TRUE(bus) << error->message;
  std::unique_ptr<GDBusNodeInfo, decltype(&g_dbus_node_info_unref)> node{
      g_dbus_node_info_new_for_xml("<node><interface name='org.freedesktop.Secret.Service'>"
                                   "<method name='OpenSession'><arg type='s' direction='in'/>"
                                   "<arg type='v' direction='in'/><arg type='v' direction='out'/>"
                                   "<arg type='o' direction='out'/></method></interface></node>",
                                   nullptr),
      g_dbus_node_info_unref};
  // Calls are delivered to a main context that nobody iterates: no answer ever.
  GMainContext* silent = g_main_context_new();
  g_main_context_push_thread_default(silent);
  const GDBusInterfaceVTable vtable{};
  const guint registration = g_dbus_connection_register_object(bus.get(), "/org/freedesktop/secrets",
                                                               node->interfaces[0], &vtable, nullptr, nullptr, nullptr);
  g_main_context_pop_thread_default(silent);
  ASSERT_NE(registration, 0u);
  GVariant* owned = g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.freedesktop.secrets", 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  ASSERT_TRUE(owned) << error->message;
  g_variant_unref(owned);

  Service service = makeCredentialService(context(), 1s);
  const std::string error1 = errorOf(service, "get");
  EXPECT_EQ(error1, "credential store unavailable: le trousseau n’a pas répondu à temps");
  EXPECT_EQ(errorOf(service, "set", {{"password", "x"}}), error1);

  g_dbus_connection_unregister_object(bus.get(), registration);
  g_main_context_unref(silent);
}

}  // namespace
