// The deck server in a real editor: Neovim, headless, with its built-in
// client (Debian's neovim; .ci/run installs it), set up by the plugin in
// editors/nvim, opens a broken deck, shows
// check's findings, a hover and applies a quick fix.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tools/json_reader.h"
#include "tools_support.h"

namespace levelprof::testing {
namespace {

using tools::JsonValue;

const char* const kNvim = "/usr/bin/nvim";

// A Lua long string: no escape inside it counts.
[[maybe_unused]] std::string lua_string(const std::string& s) {
  return "[==[" + s + "]==]";
}

TEST(LspNeovim, ShowsFindingsHoverAndAQuickFix) {
#ifdef LEVELPROF_EXE_RUNNER
  GTEST_SKIP() << "Neovim starts the server natively only";
#else
  if (!fs::exists(kNvim)) {
    const char* ci = std::getenv("CI");
    if (ci != nullptr && std::string(ci) == "true") FAIL() << kNvim << " is absent in CI";
    GTEST_SKIP() << kNvim << " is absent (Debian's neovim; .ci/run installs it)";
  }
  ScratchDir dir;
  // Deck A with a TAB among its SECNO values (a warning) and P3 of grain
  // point 2 zero (an error that stops the run).
  std::vector<std::string> d = deck_a();
  d[4] = "     1.0     2.0     3.0\t    4.0";
  d[8] = "       4          2000.0          2000.0             0.0";
  write_file(dir.path() / "broken.dat", crlf(d));
  const std::string script =
      read_file(fs::path(LEVELPROF_TEST_DIR) / "tools" / "lsp_nvim_client.lua");
  write_file(dir.path() / "run.lua",
             "LP = { tools = " + lua_string(LEVELPROF_TOOLS_EXE) +
                 ", deck = " + lua_string((dir.path() / "broken.dat").string()) +
                 ", out = " + lua_string((dir.path() / "seen.json").string()) + ", plugin_dir = " +
                 lua_string((fs::path(LEVELPROF_SOURCE_DIR) / "editors" / "nvim").string()) +
                 ", hover = {8, 50}, fix_line = 4 }\n" + script);
  const RunResult r =
      run_exe(dir.path(), {"--headless", "--clean", "-n", "-i", "NONE", "-c", "luafile run.lua"},
              "", Stdin::kFile, kNvim);
  ASSERT_TRUE(fs::exists(dir.path() / "seen.json")) << "nvim: " << r.status << r.err << r.out;
  tools::JsonFault fault;
  const auto seen = tools::read_json(
      read_file(dir.path() / "seen.json"), "", [](const JsonValue&) {}, fault,
      tools::JsonEscapes::kUnicode);
  ASSERT_TRUE(seen) << fault.why;
  ASSERT_EQ(seen->member("error"), nullptr) << seen->member("error")->text;
  EXPECT_EQ(seen->member("fileformat")->text, "dos");
  // check's two findings, where check puts them: the TAB, then P3.
  const auto& diags = seen->member("diagnostics")->items;
  ASSERT_GE(diags.size(), 2u);
  const auto finding = [](const JsonValue& v) {
    return v.member("code")->text + " " + v.member("lnum")->text + ":" + v.member("col")->text +
           "-" + v.member("end_col")->text + " severity " + v.member("severity")->text;
  };
  EXPECT_EQ(finding(diags[0]), "LP101 4:24-25 severity 2");
  EXPECT_EQ(finding(diags[1]), "LP206 8:48-56 severity 1");
  EXPECT_NE(diags[1].member("message")->text.find("P3 = 0"), std::string::npos);
  EXPECT_NE(
      seen->member("hover")->text.find("P3 of grain point 2, case 1**; F8.5 in columns 49-56"),
      std::string::npos)
      << seen->member("hover")->text;
  EXPECT_NE(seen->member("action")->text.find("fix line 5: "), std::string::npos);
  EXPECT_EQ(seen->member("before")->text, d[4]);
  EXPECT_EQ(seen->member("after")->text, "     1.0     2.0     3.0     4.0");
  for (const JsonValue& v : seen->member("diagnostics_after")->items) {
    if (const JsonValue* code = v.member("code")) {
      EXPECT_NE(code->text, "LP101");
    }
  }
#endif
}

}  // namespace
}  // namespace levelprof::testing
