// The document service with a scripted desk in place of the desktop's dialogs.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/scratch_folder.h"
#include "document/document_service.h"

namespace quorvale {
namespace {

// Checks the document service by calling its save_text and print operations with JSON, as a caller
// would, while a desk object stands in for the dialogs. A test sets what the desk answers, calls
// an operation, then looks at the JSON result, at what the desk recorded and at the files in a
// scratch folder. The desk is changed after the service is built, so the service must reach the
// same desk object and the desk must outlive it. The last two tests need no desk: they check the
// environment options and the cleaning of file names.
class ScriptedDesk final : public DocumentDesk {
 public:
  std::optional<std::filesystem::path> answer;  // what the save dialog answers
  PrintEnd printEnd = PrintEnd::printed;
  // When set, this wins over printEnd, because printPage tests it first.
  std::optional<std::string> printFailure;
  // Stays empty until a dialog is asked for, so an empty value proves that none was.
  std::optional<std::string> askedName;
  std::vector<std::optional<std::filesystem::path>> printCalls;  // the PDF file of each, if any

  PrintEnd printPage(const std::optional<std::filesystem::path>& pdfFile) override {
    // Recorded before the throw, so that a failing print is counted too.
    printCalls.push_back(pdfFile);
    if (printFailure) throw std::runtime_error(*printFailure);
    return printEnd;
  }
  std::optional<std::filesystem::path> askSavePath(const std::string& suggestedName) override {
    askedName = suggestedName;
    return answer;
  }
};

class Scratch : public quorvale::testing::ScratchFolder {
 public:
  Scratch() : quorvale::testing::ScratchFolder("quorvale-document") {}
};

using quorvale::testing::readWhole;

// Holds what a careless write would alter: a byte order mark, CRLF line ends, doubled quotes and a
// non-ASCII letter. The literal is split after \xBF because the next character, a, is a hex digit
// and would be read as part of the escape.
const std::string csv =
    "\xEF\xBB\xBF"
    "a;\"b\"\"c\"\r\n'=1;é\r\n";

TEST(DocumentService, SavesTheTextExactlyWhereTheDialogSaysAndNowhereOnCancel) {
  Scratch scratch;
  ScriptedDesk desk;
  const Service service = makeDocumentService(desk, {});
  const auto& save = service.operations.at("save_text");

  desk.answer = scratch / "CAMP-1 - récolement.csv";
  EXPECT_EQ(save({{"suggestedName", "CAMP/1 - récolement.csv"}, {"text", csv}}),
            Json((scratch / "CAMP-1 - récolement.csv").string()));
  EXPECT_EQ(desk.askedName, "CAMP-1 - récolement.csv");  // no folder part reaches the dialog
  EXPECT_EQ(readWhole(scratch / "CAMP-1 - récolement.csv"), csv);

  // A second save replaces the file whole.
  EXPECT_NO_THROW(save({{"suggestedName", "x.csv"}, {"text", "court"}}));
  // The new text is shorter than the old one, so bytes left from the first save would show.
  EXPECT_EQ(readWhole(scratch / "CAMP-1 - récolement.csv"), "court");

  // No path from the desk means the user cancelled: the answer is null and the folder still holds
  // its single file, with no temporary one beside it.
  desk.answer.reset();
  EXPECT_EQ(save({{"suggestedName", "y.csv"}, {"text", "rien"}}), Json(nullptr));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.path()), std::filesystem::directory_iterator()),
            1);
}

TEST(DocumentService, ReportsAWriteFailureWithThePathAndKeepsTheOldFile) {
  Scratch scratch;
  ScriptedDesk desk;
  const Service service = makeDocumentService(desk, {});
  // A regular file cannot have children, so a path below it cannot be written, whatever rights the
  // user running the tests has.
  std::ofstream(scratch / "plain") << "a file, not a folder";
  desk.answer = scratch / "plain" / "export.csv";
  try {
    service.operations.at("save_text")({{"suggestedName", "export.csv"}, {"text", csv}});
    FAIL() << "no error";
  } catch (const OperationError& e) {
    EXPECT_NE(std::string(e.what()).find("Enregistrement impossible dans « " +
                                         (scratch / "plain" / "export.csv").string() + " »"),
              std::string::npos)
        << e.what();
  }
  EXPECT_EQ(readWhole(scratch / "plain"), "a file, not a folder");
}

TEST(DocumentService, RefusesCallsWithoutTextOrName) {
  ScriptedDesk desk;
  const Service service = makeDocumentService(desk, {});
  for (const Json& args :
       {Json{{"text", "x"}}, Json{{"suggestedName", "x"}}, Json{{"suggestedName", "x"}, {"text", 3}}}) {
    EXPECT_THROW(service.operations.at("save_text")(args), OperationError) << args.dump();
  }
  // The arguments are checked before the dialog opens, even when only the text is wrong.
  EXPECT_FALSE(desk.askedName);
}

TEST(DocumentService, TestOutputsBypassTheDialogs) {
  Scratch scratch;
  ScriptedDesk desk;
  const Service service =
      makeDocumentService(desk, {.printToFile = scratch / "pv.pdf", .saveToFile = scratch / "out.csv"});
  EXPECT_EQ(service.operations.at("save_text")({{"suggestedName", "x.csv"}, {"text", csv}}),
            Json((scratch / "out.csv").string()));
  EXPECT_FALSE(desk.askedName);
  EXPECT_EQ(readWhole(scratch / "out.csv"), csv);
  EXPECT_EQ(service.operations.at("print")({}), Json(true));
  ASSERT_EQ(desk.printCalls.size(), 1u);
  EXPECT_EQ(desk.printCalls[0], std::optional<std::filesystem::path>(scratch / "pv.pdf"));
}

TEST(DocumentService, PrintAnswersPrintedCancelledOrTheDesktopsMessage) {
  ScriptedDesk desk;
  const Service service = makeDocumentService(desk, {});
  const auto& print = service.operations.at("print");
  EXPECT_EQ(print({}), Json(true));
  ASSERT_EQ(desk.printCalls.size(), 1u);
  EXPECT_FALSE(desk.printCalls[0]);  // the dialog, no file
  desk.printEnd = PrintEnd::cancelled;
  EXPECT_EQ(print({}), Json(false));
  // printEnd is still cancelled here, yet the failure decides.
  desk.printFailure = "imprimante hors ligne";
  try {
    print({});
    FAIL() << "no error";
  } catch (const OperationError& e) {
    EXPECT_STREQ(e.what(), "Impression impossible : imprimante hors ligne");
  }
}

TEST(DocumentService, TestOutputsNeedAutomation) {
  ::setenv("QUORVALE_PRINT_TO_FILE", "/tmp/pv.pdf", 1);
  ::setenv("QUORVALE_SAVE_TO_FILE", "/tmp/out.csv", 1);
  // The variables are set for both calls, so only the argument explains the difference.
  const DocumentOptions off = documentOptionsFromEnvironment(Automation::off);
  EXPECT_FALSE(off.printToFile);
  EXPECT_FALSE(off.saveToFile);
  const DocumentOptions on = documentOptionsFromEnvironment(Automation::on);
  EXPECT_EQ(on.printToFile, std::optional<std::filesystem::path>("/tmp/pv.pdf"));
  EXPECT_EQ(on.saveToFile, std::optional<std::filesystem::path>("/tmp/out.csv"));
  ::unsetenv("QUORVALE_PRINT_TO_FILE");
  ::unsetenv("QUORVALE_SAVE_TO_FILE");
}

// Slashes and backslashes become dashes, and control characters vanish: a\b, newline, c, tab, d
// gives a-bcd. A name of two dots alone gives an empty string.
TEST(DocumentService, SafeFileNameKeepsNoFolderPartNorControlCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {"CAMP.2016 - récolement.csv", "CAMP.2016 - récolement.csv"},
      {"../../etc/passwd", "..-..-etc-passwd"},
      {"a\\b\nc\td", "a-bcd"},
      {"..", ""},
  };
  for (const auto& [given, expected] : cases) EXPECT_EQ(safeFileName(given), expected) << given;
}

}  // namespace
}  // namespace quorvale
