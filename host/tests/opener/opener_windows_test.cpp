// The opener built for Windows: what it refuses before anything reaches the
// shell, with the page's text (UTF-8) intact in the refusal.

#include <gtest/gtest.h>

#include <string>

#include "opener/opener_service.h"

namespace quorvale {
namespace {

// Turns the outcome of one operation into text: the message of the OperationError it throws, or
// "(accepted)" if it returns. A case that is let through then fails as a readable mismatch with
// the expected refusal.
std::string refusalOf(Service& service, const std::string& operation, const Json& args) {
  try {
    service.operations.at(operation)(args);
  } catch (const OperationError& error) {
    return error.what();
  }
  return "(accepted)";
}

TEST(OpenerWindows, RefusesBeforeHandingAnythingToTheShell) {
  Service service = makeOpenerService(ServiceContext{});
  struct Case {
    const char* operation;
    Json args;
    std::string refusal;
  };
  // A bare drive path is refused by open_url just as the file: and javascript: addresses are. The
  // last two rows tell a relative path from an absolute one that does not exist, so C:\introuvable
  // must be absent from the machine running the test.
  const Case cases[] = {
      {"open_url",
       {{"url", "file:///C:/Windows/System32/calc.exe"}},
       "Not allowed to open url file:///C:/Windows/System32/calc.exe"},
      {"open_url", {{"url", "javascript:alert(1)"}}, "Not allowed to open url javascript:alert(1)"},
      {"open_url", {{"url", "C:\\Windows\\notepad.exe"}}, "Not allowed to open url C:\\Windows\\notepad.exe"},
      {"open_path",
       {{"path", "C:\\Users\\Hélène\\data.json"}},
       "Not allowed to open path C:\\Users\\Hélène\\data.json"},
      {"reveal_item_in_dir", {{"path", "relatif\\Hélène.json"}}, "chemin non absolu : relatif\\Hélène.json"},
      {"reveal_item_in_dir",
       {{"path", "C:\\introuvable\\Hélène.json"}},
       "chemin introuvable : C:\\introuvable\\Hélène.json"},
  };
  for (const Case& c : cases) {
    // All rows share one expectation, so the trace names the failing row.
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(refusalOf(service, c.operation, c.args), c.refusal);
  }
}

}  // namespace
}  // namespace quorvale
