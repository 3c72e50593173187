// The argument readers every service refuses its calls with.
#include "lib/arguments.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace quorvale {
namespace {

std::string refusalOf(const std::function<void()>& read) {
  try {
    read();
  } catch (const OperationError& e) {
    return e.what();
  }
  return "";
}

struct Case {
  const char* name;
  std::function<void()> read;
  std::string refusal;  // "" : accepted
};

TEST(Arguments, RefuseInOneWordingAndAcceptWhatTheyRead) {
  const Json rid = Json::parse(R"({"rid": 3})");
  const Case cases[] = {
      {"absent", [] { argument(Json::object(), "key"); }, "Argument manquant : « key »."},
      {"args not an object", [] { argument(Json::array(), "key"); }, "Argument manquant : « key »."},
      {"null is present",
       [] {
         argument(Json{{"value", nullptr}}, "value");
       },
       ""},
      {"text",
       [] {
         textArgument(Json{{"key", "k"}}, "key");
       },
       ""},
      {"number for a text",
       [] {
         textArgument(Json{{"key", 5}}, "key");
       },
       "Argument « key » : texte attendu."},
      {"null for a text",
       [] {
         textArgument(Json{{"key", nullptr}}, "key");
       },
       "Argument « key » : texte attendu."},
      {"optional text absent", [] { optionalTextArgument(Json::object(), "with"); }, ""},
      {"optional text null",
       [] {
         optionalTextArgument(Json{{"with", nullptr}}, "with");
       },
       ""},
      {"optional text mistyped",
       [] {
         optionalTextArgument(Json{{"with", 1}}, "with");
       },
       "Argument « with » : texte attendu."},
      {"handle from the page", [rid] { handleArgument(rid, "rid", "numéro attendu"); }, ""},
      {"handle built signed",
       [] {
         handleArgument(Json{{"rid", 3}}, "rid", "numéro attendu");
       },
       ""},
      {"negative handle",
       [] {
         handleArgument(Json{{"rid", -1}}, "rid", "numéro attendu");
       },
       "Argument « rid » : numéro attendu."},
      {"fractional handle",
       [] {
         handleArgument(Json{{"rid", 1.5}}, "rid", "numéro attendu");
       },
       "Argument « rid » : numéro attendu."},
      {"text handle",
       [] {
         handleArgument(Json{{"rid", "1"}}, "rid", "numéro attendu");
       },
       "Argument « rid » : numéro attendu."},
      {"absent handle", [] { handleArgument(Json::object(), "rid", "numéro attendu"); },
       "Argument manquant : « rid »."},
  };
  for (const auto& c : cases) EXPECT_EQ(refusalOf(c.read), c.refusal) << c.name;
}

TEST(Arguments, ReadTheGivenValues) {
  const Json args = Json::parse(R"({"key": "k", "rid": 18446744073709551615, "with": "x"})");
  EXPECT_EQ(textArgument(args, "key"), "k");
  EXPECT_EQ(handleArgument(args, "rid", "numéro attendu"), 18446744073709551615u);
  EXPECT_EQ(optionalTextArgument(args, "with"), "x");
  EXPECT_EQ(optionalArgument(args, "absent"), nullptr);
  EXPECT_EQ(optionalArgument(Json{{"n", nullptr}}, "n"), nullptr);
}

}  // namespace
}  // namespace quorvale
