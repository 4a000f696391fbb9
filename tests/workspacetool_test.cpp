// workspacetool on real files: the checks, the start-up load that sets a bad file aside, and the
// rewrite through the store.

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs workspacetool as a child process and checks its exit status, its printed report and the
// files it leaves behind. Each test gets a temporary folder, writes workspace JSON into it and
// passes paths to the check, load or rewrite command. Results come back as an Outcome, whose
// status stays -1 unless the child exits normally.
struct Outcome {
  int status = -1;
  std::string out;
};

// No shell is involved: each word reaches the program as one argument, whatever characters it
// holds.
Outcome run(std::vector<std::string> words) {
  words.insert(words.begin(), WORKSPACETOOL_BINARY);
  std::vector<char*> argv;
  // These pointers refer into words, so they are collected after the insert above, which may move
  // the strings, and words must stay unchanged until the spawn returns.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  Outcome r;
  gchar* out = nullptr;
  gint status = 0;
  // The status filled in here is a raw wait status, so the exit code has to be extracted from it.
  if (g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr, &out, nullptr,
                   &status, nullptr))
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // out stays null when the spawn fails, and a std::string must not be built from a null pointer.
  r.out = out ? out : "";
  g_free(out);
  return r;
}

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison in the caller.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Two tabs, three panes; the directory has characters a shell or the helper would treat specially.
constexpr const char* kValid =
    R"({"version":1,"list":{"selectedID":"aaaaaaaa-0000-4000-8000-000000000001","tabs":[)"
    R"({"id":"aaaaaaaa-0000-4000-8000-000000000001","focused":"bbbbbbbb-0000-4000-8000-000000000001",)"
    R"("layout":{"kind":"split","direction":"right","ratio":0.25,)"
    R"("first":{"kind":"pane","pane":{"id":"bbbbbbbb-0000-4000-8000-000000000001","slot":1}},)"
    R"("second":{"kind":"pane","pane":{"id":"bbbbbbbb-0000-4000-8000-000000000002","slot":2}}}},)"
    R"({"id":"aaaaaaaa-0000-4000-8000-000000000002","isPinned":true,"focused":"bbbbbbbb-0000-4000-8000-000000000003",)"
    R"("layout":{"kind":"pane","pane":{"id":"bbbbbbbb-0000-4000-8000-000000000003","slot":1}}}]},)"
    R"x("sessions":{"bbbbbbbb-0000-4000-8000-000000000001":{"kind":"local","workingDirectory":"/tmp/a \"b\" #{c} $(d)"},)x"
    R"("bbbbbbbb-0000-4000-8000-000000000002":{"kind":"ssh","destination":"me@host"},)"
    R"("bbbbbbbb-0000-4000-8000-000000000003":{"kind":"local"}}})";

class WorkspaceTool : public ::testing::Test {
 protected:
  WorkspaceTool() {
    char* made = g_dir_make_tmp("workspacetool-XXXXXX", nullptr);
    // The name is copied because GLib hands over an allocated string that the caller must free.
    dir_ = made;
    g_free(made);
  }
  ~WorkspaceTool() override {
    std::string rm = "rm -rf '" + dir_ + "'";
    // ADD_FAILURE records the problem without returning, so it can be used in a destructor, where
    // the ASSERT macros cannot.
    if (std::system(rm.c_str()) != 0) ADD_FAILURE() << "could not remove " << dir_;
  }
  std::string write(const std::string& name, const std::string& bytes) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string dir_;
};

TEST_F(WorkspaceTool, ChecksWithoutTouchingTheFile) {
  Outcome ok = run({"check", write("good.json", kValid)});
  EXPECT_EQ(ok.status, 0);
  // The first tab's split holds two panes and the second tab one. Slot 1 appears in both tabs and
  // is still accepted.
  EXPECT_EQ(ok.out, "valid: 2 tabs, 3 panes\n");
  std::string bad = write("bad.json", R"({"version":1,"list":{"tabs":[]}})");
  Outcome absent = run({"check", bad});
  EXPECT_EQ(absent.status, 1);
  EXPECT_EQ(absent.out, "absent: No value associated with key \"sessions\".\n");
  // Unlike load, check leaves a rejected file under its own name.
  EXPECT_TRUE(g_file_test(bad.c_str(), G_FILE_TEST_EXISTS));
}

TEST_F(WorkspaceTool, LoadSetsABadFileAsideAndRewriteSavesTheCanonicalForm) {
  // The folder is still empty, so there is no file to set aside and no kept line.
  Outcome none = run({"load", dir_});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "absent: no file\n");

  write("workspace.json", R"({"version":2})");
  Outcome kept = run({"load", dir_});
  EXPECT_EQ(kept.status, 1);
  // rfind with position 0 tests for a prefix, since the end of the kept name is not fixed. It is
  // an ASSERT because the parsing below relies on the kept line being there.
  ASSERT_EQ(kept.out.rfind("absent: Unknown terminal workspace version\nkept: workspace.json.rejected-", 0), 0u)
      << kept.out;
  // Skips the six characters of the label; the pop_back below drops the final newline.
  std::string keptName = kept.out.substr(kept.out.find("kept: ") + 6);
  keptName.pop_back();
  // The rejected file keeps its original bytes under the new name.
  EXPECT_EQ(readAll(dir_ + "/" + keptName), R"({"version":2})");

  std::string source = write("source.json", kValid);
  // The out folder does not exist yet; rewrite creates it.
  Outcome rewrite = run({"rewrite", source, dir_ + "/out"});
  EXPECT_EQ(rewrite.status, 0);
  EXPECT_EQ(rewrite.out, "");
  std::string written = readAll(dir_ + "/out/workspace.json");
  // The saved form escapes slashes, and the next check expects upper-case ids and destination
  // ahead of kind. The x delimiter is needed because the text itself contains a parenthesis
  // followed by a quote.
  EXPECT_NE(written.find(R"x("workingDirectory":"\/tmp\/a \"b\" #{c} $(d)")x"), std::string::npos) << written;
  EXPECT_NE(written.find(R"("BBBBBBBB-0000-4000-8000-000000000002":{"destination":"me@host","kind":"ssh"})"),
            std::string::npos);
  // The rewritten file must load again with the same counts.
  Outcome again = run({"load", dir_ + "/out"});
  EXPECT_EQ(again.out, "valid: 2 tabs, 3 panes\n");

  // The target folder cannot be made under a file.
  Outcome failed = run({"rewrite", source, source + "/sub"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "error: Not a directory\n");
}

}  // namespace
