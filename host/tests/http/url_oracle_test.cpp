// Hosts compared with another implementation of the URL Standard: Node's URL
// parser reads the same generated addresses, and both must agree on which
// are valid and on their serialisation.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "http/url.h"

namespace quorvale::http {
namespace {

using Json = nlohmann::json;

// Pieces of host labels from the classes where parsers go wrong: non-ASCII
// letters and mapped forms, ASCII punctuation, escapes (NUL included),
// Punycode labels valid or not, numbers in every radix and beyond range.
const std::vector<std::string> kPieces = {"a",
                                          "Z",
                                          "0",
                                          "9",
                                          "x",
                                          "\xC3\xA9",
                                          "\xC3\x9F",
                                          "\xC3\x9C",
                                          "\xCF\x82",
                                          "\xCE\xB1",
                                          "\xE4\xB8\xAD",
                                          "\xEF\xBD\x81",
                                          "\xE3\x80\x82",
                                          "=",
                                          "!",
                                          "$",
                                          "&",
                                          "'",
                                          "(",
                                          "*",
                                          "+",
                                          ",",
                                          ";",
                                          "_",
                                          "~",
                                          "-",
                                          "%00",
                                          "%41",
                                          "%C3%A9",
                                          "%zz",
                                          "%",
                                          "%2e",
                                          "%2E",
                                          "xn--",
                                          "xn--9ca",
                                          "xn--nxa",
                                          "xn--caf-dma",
                                          "xn--zz",
                                          "XN--a",
                                          "0x",
                                          "0X",
                                          "0xff",
                                          "0xffffffffff",
                                          "0x100000000",
                                          "4294967295",
                                          "4294967296",
                                          "0777",
                                          "08",
                                          "256",
                                          "1"};

// Joins one to four labels of one to three pieces each, so pieces combine into new forms: "0x"
// followed by "9" reads as a hexadecimal number. Some pieces, such as "%2e", can themselves become
// a dot, so the parsed host may have more labels than were drawn here.
std::string generatedHost(std::mt19937& random) {
  // A plain remainder instead of a standard distribution: mt19937's output is fixed by the C++
  // standard, while a distribution's may differ between libraries. n must not be 0.
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  std::string host;
  const std::size_t labels = 1 + pick(4);
  for (std::size_t l = 0; l < labels; ++l) {
    if (l > 0) host += '.';
    const std::size_t pieces = 1 + pick(3);
    for (std::size_t p = 0; p < pieces; ++p) host += kPieces[pick(kPieces.size())];
  }
  // About one host in eight ends with a dot, which makes an empty last label.
  if (pick(8) == 0) host += '.';
  return host;
}

// Returns what Node prints: a JSON array with one entry per input, in the same order, being the
// normalised address or null where the URL constructor throws. The result is empty if the pipe
// cannot be opened or nothing is printed.
std::string runNode(const std::filesystem::path& inputs) {
  // The script stands between double quotes in the shell command, so it uses single quotes itself
  // and must avoid "$" and backquotes. With node -e, process.argv[1] is the first argument after
  // the script.
  const std::string script =
      "const inputs = JSON.parse(require('fs').readFileSync(process.argv[1], 'utf8'));"
      "process.stdout.write(JSON.stringify(inputs.map((i) => { try { return new URL(i).href; } catch { return null; } "
      "})));";
  const std::string command = "node -e \"" + script + "\" '" + inputs.string() + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return {};
  std::string out;
  std::array<char, 65536> buffer{};
  for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0;) out.append(buffer.data(), n);
  return out;
}

// Node's parser predates the Standard's refusal of a Punycode label that
// decodes to ASCII only ("xn--abc-": nothing after the last hyphen), and
// accepts it: there Node is not the reference.
bool hasAsciiOnlyPunycodeLabel(const std::string& href) {
  const std::size_t start = href.find("://") + 3;
  const std::string host = href.substr(start, href.find('/', start) - start);
  std::size_t from = 0;
  for (;;) {
    const std::size_t dot = host.find('.', from);
    const std::string label = host.substr(from, dot == std::string::npos ? std::string::npos : dot - from);
    if (label.starts_with("xn--") && label.ends_with("-")) return true;
    if (dot == std::string::npos) return false;
    from = dot + 1;
  }
}

TEST(UrlOracle, GeneratedHostsAgreeWithNode) {
  // The fixed seed yields the same hosts on each run, so a disagreement can be reproduced.
  std::mt19937 random(20261215);
  std::vector<std::string> inputs;
  // The 4000 addresses go to a single Node process, which avoids starting one for each.
  for (int i = 0; i < 4000; ++i) inputs.push_back("http://" + generatedHost(random) + "/p");

  // The process id keeps test programs running at the same time from sharing a file.
  const auto file =
      std::filesystem::temp_directory_path() / ("quorvale-url-oracle-" + std::to_string(::getpid()) + ".json");
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // Node reads it. dump() throws on invalid UTF-8, so each piece must be a whole sequence.
  std::ofstream(file) << Json(inputs).dump();
  const std::string answer = runNode(file);
  std::filesystem::remove(file);
  // With exceptions off, output that is not JSON gives a discarded value. That is no array, so the
  // check below fails and shows the output.
  const Json expected = Json::parse(answer, nullptr, /*allow_exceptions=*/false);
  ASSERT_TRUE(expected.is_array() && expected.size() == inputs.size())
      << "Node did not answer: " << answer.substr(0, 200);

  int disagreements = 0;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const auto url = parseUrl(inputs[i]);
    // A refused address becomes null, the same form Node's answer uses, so validity and spelling
    // are compared in one step.
    const Json ours = url ? Json(serialise(*url)) : Json(nullptr);
    // The exemption works in one direction: we refuse, Node accepts, and its result has such a
    // label. An address accepted by both must still match exactly.
    if (ours.is_null() && expected[i].is_string() && hasAsciiOnlyPunycodeLabel(expected[i].get<std::string>()))
      continue;
    // The count rises only on a mismatch. The first 20 are printed and later ones are just
    // counted, so the final check still reports the full number.
    if (ours != expected[i] && ++disagreements <= 20) {
      ADD_FAILURE() << inputs[i] << "\n  ours: " << ours.dump() << "\n  Node: " << expected[i].dump();
    }
  }
  EXPECT_EQ(disagreements, 0);
}

}  // namespace
}  // namespace quorvale::http
