/*
 * Drives the store against a real temporary folder and then inspects the disk: contents, modes,
 * inodes and the names left behind. Some saves run through a subclass of the store's file calls
 * that fails one chosen step, which shows that a failed save leaves the old file as it was. Loads
 * start from files the tests plant, usable or not, and follow an unusable one to the name it is
 * set aside under. Workspaces get random IDs, so two of them do not pass for equal by chance.
 */
#include "Kavro/workspace/workspace_store.h"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <vector>

namespace kavro {
namespace {

// A file that cannot be opened reads as empty, so comparing with non-empty text also notices a
// missing file.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// GLib leaves out . and .. but lists hidden names, so a temporary file left by a save, whose name
// starts with a dot, would show up here.
std::set<std::string> entries(const std::string& folder) {
  std::set<std::string> names;
  if (GDir* dir = g_dir_open(folder.c_str(), 0, nullptr)) {
    while (const char* name = g_dir_read_name(dir)) names.insert(name);
    g_dir_close(dir);
  }
  return names;
}

mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TerminalWorkspace workspaceWithTabs(int tabs, int panesPerTab = 1) {
  TerminalWorkspace w;
  for (int t = 0; t < tabs; ++t) {
    Uuid pane = Uuid::random();
    w.list.appendTab(Uuid::random(), pane);
    w.sessions[pane] = {TerminalWorkspace::Session::Kind::local, std::nullopt, "/tmp"};
    // Splits the newest pane each time, so n panes nest n - 1 deep, and n has to stay within the
    // depth the reader accepts. Panes after the first get a default session, local without a
    // directory.
    for (int p = 1; p < panesPerTab; ++p) {
      Uuid next = Uuid::random();
      w.list.splitPane(pane, tabs::Direction::down, next);
      w.sessions[next] = {};
      pane = next;
    }
  }
  return w;
}

// A valid workspace whose encoded form is exactly `size` bytes: control characters in the
// directories take six bytes each when written, ordinary letters one.
TerminalWorkspace workspaceOfEncodedSize(size_t size) {
  // 128 tabs of 2 panes give 256 directories. Filled with letters they would hold about 4 MiB;
  // with six-byte controls, 256 * 16383 * 6 is about 25 million bytes, enough to pass the 16 MiB
  // limit.
  TerminalWorkspace w = workspaceWithTabs(128, 2);
  for (auto& [id, session] : w.sessions) session.workingDirectory = "/";
  // With "/" set first, the key and quotes of each directory are already counted, so what is
  // appended later adds just its own bytes. size must not be below this first text, since the
  // difference is unsigned.
  size_t missing = size - encodeWorkspace(w).size();
  for (auto& [id, session] : w.sessions) {
    // Rounds down: 20 missing bytes take 3 controls (18 bytes) and leave 2 for the letters. The -
    // 1 is the room of the leading slash.
    size_t controls = std::min(missing / 6, TerminalWorkspace::kMaxDirectoryBytes - 1);
    session.workingDirectory->append(controls, '\x01');
    missing -= controls * 6;
  }
  for (auto& [id, session] : w.sessions) {
    size_t room = TerminalWorkspace::kMaxDirectoryBytes - session.workingDirectory->size();
    size_t letters = std::min(missing, room);
    session.workingDirectory->append(letters, 'a');
    missing -= letters;
  }
  EXPECT_EQ(missing, 0u);
  return w;
}

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char* made = g_dir_make_tmp("workspace-store-XXXXXX", nullptr);
    root_ = made;
    g_free(made);
    // Neither data nor app exists yet: save has to create both, and tests that plant a file make
    // them first.
    folder_ = root_ + "/data/app";
    path_ = folder_ + "/workspace.json";
  }
  void TearDown() override {
    std::error_code error;
    std::filesystem::remove_all(root_, error);
    ASSERT_FALSE(error) << error.message();
  }

  std::string root_, folder_, path_;
};

TEST_F(StoreTest, SavesPrivatelyAndLoadsBack) {
  TerminalWorkspaceStore store(path_);
  TerminalWorkspace w = workspaceWithTabs(3, 2);
  // save returns the error, so false means success.
  ASSERT_FALSE(store.save(w));
  EXPECT_EQ(modeOf(folder_), 0700u);
  EXPECT_EQ(modeOf(path_), 0600u);
  EXPECT_EQ(entries(folder_), std::set<std::string>{"workspace.json"});
  EXPECT_EQ(readAll(path_), encodeWorkspace(w));
  EXPECT_EQ(store.load(), w);

  // An existing folder open to others is tightened.
  ASSERT_EQ(::chmod(folder_.c_str(), 0755), 0);
  ASSERT_FALSE(store.save(workspaceWithTabs(1)));
  EXPECT_EQ(modeOf(folder_), 0700u);
}

TEST_F(StoreTest, RefusesInvalidAndOversizedWorkspacesWithoutTouchingAnything) {
  TerminalWorkspaceStore store(path_);
  TerminalWorkspace invalid = workspaceWithTabs(1);
  invalid.sessions.begin()->second.workingDirectory = "relative";
  std::optional<WorkspaceSaveError> e = store.save(invalid);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind, WorkspaceSaveError::Kind::invalidWorkspace);
  EXPECT_EQ(e->description(), kInvalidWorkspaceText);
  // Validity is checked before the folder is made, so a refused save does not even create that.
  EXPECT_FALSE(g_file_test(folder_.c_str(), G_FILE_TEST_EXISTS));

  // The limit itself is allowed: exactly 16777216 bytes are saved and loaded, one byte more is
  // refused and the earlier file stays.
  TerminalWorkspace largest = workspaceOfEncodedSize(TerminalWorkspaceStore::kMaxFileBytes);
  ASSERT_TRUE(largest.isValid());
  ASSERT_FALSE(store.save(largest));
  EXPECT_EQ(readAll(path_).size(), TerminalWorkspaceStore::kMaxFileBytes);
  EXPECT_EQ(store.load(), largest);

  e = store.save(workspaceOfEncodedSize(TerminalWorkspaceStore::kMaxFileBytes + 1));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind, WorkspaceSaveError::Kind::workspaceTooLarge);
  EXPECT_EQ(e->description(), kWorkspaceTooLargeText);
  EXPECT_EQ(readAll(path_).size(), TerminalWorkspaceStore::kMaxFileBytes);
}

// Fails one system call of the save, as a full disk or an I/O error would.
class FailingFiles : public WorkspaceFiles {
 public:
  enum class Step { none, open, write, zeroWrite, fsync, rename };
  Step failAt = Step::none;
  int interruptions = 0;  // writes that fail with EINTR first
  size_t chunk = 0;       // at most this many bytes per write, when set

  int open(const std::string& path, int flags, mode_t mode) override {
    if (failAt == Step::open) return fail(EDQUOT);
    return WorkspaceFiles::open(path, flags, mode);
  }
  ssize_t write(int fd, const void* data, size_t size) override {
    if (interruptions > 0) {
      --interruptions;
      return fail(EINTR);
    }
    if (failAt == Step::write) return fail(ENOSPC);
    if (failAt == Step::zeroWrite) {
      // Zero bytes without an errno: the store has to treat this as a failure, or its loop would
      // spin without advancing.
      errno = 0;
      return 0;
    }
    return WorkspaceFiles::write(fd, data, chunk ? std::min(chunk, size) : size);
  }
  int fsync(int fd) override { return failAt == Step::fsync ? fail(EIO) : WorkspaceFiles::fsync(fd); }
  int rename(const std::string& from, const std::string& to) override {
    return failAt == Step::rename ? fail(EXDEV) : WorkspaceFiles::rename(from, to);
  }

 private:
  static int fail(int code) {
    errno = code;
    return -1;
  }
};

TEST_F(StoreTest, AFailedSaveLeavesTheOldFileAndNoTemporaryFile) {
  FailingFiles files;
  // The store keeps the pointer, so failAt can change between saves, and files, declared first,
  // outlives the store.
  TerminalWorkspaceStore store(path_, &files);
  ASSERT_FALSE(store.save(workspaceWithTabs(2)));
  std::string old = readAll(path_);
  // The expected code is the errno of the failed step, except for zeroWrite, which has none and is
  // reported as EIO.
  const std::pair<FailingFiles::Step, int> cases[] = {{FailingFiles::Step::open, EDQUOT},
                                                      {FailingFiles::Step::write, ENOSPC},
                                                      {FailingFiles::Step::zeroWrite, EIO},
                                                      {FailingFiles::Step::fsync, EIO},
                                                      {FailingFiles::Step::rename, EXDEV}};
  for (auto [step, code] : cases) {
    files.failAt = step;
    std::optional<WorkspaceSaveError> e = store.save(workspaceWithTabs(5));
    ASSERT_TRUE(e) << static_cast<int>(step);
    EXPECT_EQ(e->kind, WorkspaceSaveError::Kind::system);
    EXPECT_EQ(e->code, code) << static_cast<int>(step);
    EXPECT_EQ(readAll(path_), old);
    // A failed open leaves nothing behind; at the later steps the temporary file exists and save
    // has to unlink it.
    EXPECT_EQ(entries(folder_), std::set<std::string>{"workspace.json"});
  }
}

TEST_F(StoreTest, ShortAndInterruptedWritesStillWriteEverything) {
  FailingFiles files;
  files.interruptions = 3;
  // Less than the text of 60 panes, so the loop must resume where the last write ended, and an
  // EINTR must repeat the write without counting as progress.
  files.chunk = 1000;
  TerminalWorkspaceStore store(path_, &files);
  TerminalWorkspace w = workspaceWithTabs(20, 3);
  ASSERT_FALSE(store.save(w));
  EXPECT_EQ(readAll(path_), encodeWorkspace(w));
}

TEST_F(StoreTest, AnUnusableFileIsSetAsidePrivatelyAndOnlyTheNewestAreKept) {
  TerminalWorkspaceStore store(path_);
  std::vector<std::string> logged;
  store.log = [&](const std::string& line) { logged.push_back(line); };
  // A file that is not there is neither set aside nor logged: the count of one log line further
  // down covers these two calls too.
  EXPECT_EQ(store.loadReporting().reason, kNoFileText);
  EXPECT_FALSE(store.loadReporting().keptName);
  ASSERT_EQ(g_mkdir_with_parents(folder_.c_str(), 0700), 0);

  // The list and the sessions are absent too, yet the version is the reason given, because it is
  // checked first.
  writeAll(path_, R"({"version":2})");
  ::chmod(path_.c_str(), 0644);
  WorkspaceReading reading = store.loadReporting();
  EXPECT_FALSE(reading.workspace);
  EXPECT_EQ(reading.reason, kUnknownVersionText);
  ASSERT_TRUE(reading.keptName);
  EXPECT_EQ(readAll(folder_ + "/" + *reading.keptName), R"({"version":2})");
  EXPECT_EQ(modeOf(folder_ + "/" + *reading.keptName), 0600u);
  EXPECT_FALSE(g_file_test(path_.c_str(), G_FILE_TEST_EXISTS));
  ASSERT_EQ(logged.size(), 1u);

  // With the version 2 file this makes 8 set aside and 5 kept, so that one, broken 0 and broken 1
  // are gone. Several can fall in one second, so the names must keep their order within it.
  for (int i = 0; i < 7; ++i) {
    writeAll(path_, "broken " + std::to_string(i));
    EXPECT_FALSE(store.load());
  }
  std::set<std::string> names = entries(folder_);
  EXPECT_EQ(names.size(), TerminalWorkspaceStore::kMaxRejectedKept);
  std::set<std::string> contents;
  for (const std::string& name : names) contents.insert(readAll(folder_ + "/" + name));
  EXPECT_EQ(contents, (std::set<std::string>{"broken 2", "broken 3", "broken 4", "broken 5", "broken 6"}));
}

// Pruning may have taken the first names of a second; a file set aside later in that second must
// still sort after the ones kept, or the next pruning would take the newest.
TEST_F(StoreTest, AFileSetAsideAfterPruningInTheSameSecondIsKeptAsTheNewest) {
  ASSERT_EQ(g_mkdir_with_parents(folder_.c_str(), 0700), 0);
  // The second the file is set aside in: this one or, past a boundary, the next.
  std::vector<std::string> stamps;
  for (time_t t : {time(nullptr), time(nullptr) + 1}) {
    struct tm tm {};
    gmtime_r(&t, &tm);
    char buf[32];
    strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
    stamps.push_back(buf);
  }
  // Eight old files, -002 to -005 for each second; with the new one, nine names compete for five
  // places. If it falls in the first second, it has to sort after that second's -005 to be fifth
  // from the end, just before the four of the next; a reused -001 would be pruned at once.
  for (const std::string& stamp : stamps)
    for (int n = 2; n <= 5; ++n) {
      char count[16];
      std::snprintf(count, sizeof count, "-%03d", n);
      writeAll(folder_ + "/workspace.json.rejected-" + stamp + count, "old");
    }
  writeAll(path_, "broken newest");
  TerminalWorkspaceStore store(path_);
  EXPECT_FALSE(store.load());
  std::set<std::string> contents;
  for (const std::string& name : entries(folder_)) contents.insert(readAll(folder_ + "/" + name));
  EXPECT_TRUE(contents.count("broken newest"));
}

TEST_F(StoreTest, AFileOverTheLimitIsNotDecoded) {
  ASSERT_EQ(g_mkdir_with_parents(folder_.c_str(), 0700), 0);
  std::string text = encodeWorkspace(TerminalWorkspace{});
  // White space keeps the text valid JSON: only the size can reject it.
  writeAll(path_, text + std::string(TerminalWorkspaceStore::kMaxFileBytes - text.size(), ' '));
  // This read moves nothing, so the same path can be filled and read again below.
  EXPECT_TRUE(readWorkspaceFile(path_).workspace);
  writeAll(path_, text + std::string(TerminalWorkspaceStore::kMaxFileBytes + 1 - text.size(), ' '));
  EXPECT_EQ(readWorkspaceFile(path_).reason, kFileTooLargeText);
}

TEST_F(StoreTest, AReasonQuotingTheFileIsToldShortAndPrintableAndAPipeIsNotWaitedFor) {
  // Fault: the reason quoted a value of the file whole, control codes included, and a pipe hung the read.
  ASSERT_EQ(g_mkdir_with_parents(folder_.c_str(), 0700), 0);
  TerminalWorkspaceStore store(path_);
  std::vector<std::string> logged;
  store.log = [&](const std::string& line) { logged.push_back(line); };
  // A session kind of a million characters that starts with a terminal's title sequence.
  writeAll(path_, R"({"list":{"tabs":[]},"sessions":{")" + Uuid::random().text() +
                      R"(":{"kind":"\u001b]0;title\u0007)" + std::string(1'000'000, 'A') + R"("}},"version":1})");
  WorkspaceReading reading = store.loadReporting();
  EXPECT_FALSE(reading.workspace);
  EXPECT_TRUE(reading.keptName);
  // rfind with position 0 tests for a prefix. The escape and the bell each became U+FFFD, while
  // the printable ]0;title between them stays.
  EXPECT_EQ(reading.reason.rfind("Cannot initialize Kind from invalid String value \uFFFD]0;title\uFFFDAAA", 0), 0u)
      << reading.reason.substr(0, 100);
  // 300 characters told plus the ellipsis make 301; characters are counted, not bytes.
  EXPECT_EQ(g_utf8_strlen(reading.reason.c_str(), -1), WorkspaceReading::kMaxReasonCharacters + 1);
  EXPECT_TRUE(g_str_has_suffix(reading.reason.c_str(), "A\u2026"));
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_LT(logged[0].size(), 2000u);

  // A named pipe in the file's place: refused at once, and set aside like any unusable file.
  ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
  // Nothing opens this pipe for writing, so a blocking open would hang the test here.
  reading = store.loadReporting();
  EXPECT_FALSE(reading.workspace);
  EXPECT_EQ(reading.reason, "cannot read: a named pipe, not a regular file");
  ASSERT_TRUE(reading.keptName);
  EXPECT_FALSE(g_file_test(path_.c_str(), G_FILE_TEST_EXISTS));
}

// Fault: setting aside made a link's target and a folder private, and kept an oversized file whole.
TEST_F(StoreTest, WhatIsSetAsideIsMovedAsItIsAndAnOversizedFileIsKeptCut) {
  ASSERT_EQ(g_mkdir_with_parents(folder_.c_str(), 0700), 0);
  TerminalWorkspaceStore store(path_);
  store.log = [](const std::string&) {};
  const std::string target = folder_ + "/elsewhere.txt";
  writeAll(target, "not a workspace");
  ::chmod(target.c_str(), 0644);
  struct Case {
    const char* name;
    // Run inside the loop, not up front: each builds its entry at path_, which the case before
    // must have vacated by being set aside.
    std::function<void()> make;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"a link to a file that is no workspace", [&] { ASSERT_EQ(symlink(target.c_str(), path_.c_str()), 0); }, ""},
      {"a link that loops", [&] { ASSERT_EQ(symlink(path_.c_str(), path_.c_str()), 0); },
       std::string("cannot open: ") + g_strerror(ELOOP)},
      {"a folder", [&] { ASSERT_EQ(mkdir(path_.c_str(), 0755), 0); }, "cannot read: a folder, not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    struct stat before {};
    ASSERT_EQ(lstat(path_.c_str(), &before), 0);
    WorkspaceReading reading = store.loadReporting();
    EXPECT_FALSE(reading.workspace);
    if (!c.reason.empty()) EXPECT_EQ(reading.reason, c.reason);
    ASSERT_TRUE(reading.keptName);
    struct stat kept {};
    ASSERT_EQ(lstat((folder_ + "/" + *reading.keptName).c_str(), &kept), 0);
    // The same inode and mode show that the entry was renamed, not copied or changed; lstat looks
    // at a link itself, not at its target.
    EXPECT_EQ(kept.st_ino, before.st_ino);
    EXPECT_EQ(kept.st_mode, before.st_mode);
    // EXISTS follows links and is false for the looping one even while it is there, hence the
    // second test.
    EXPECT_FALSE(g_file_test(path_.c_str(), G_FILE_TEST_EXISTS) || g_file_test(path_.c_str(), G_FILE_TEST_IS_SYMLINK));
  }
  EXPECT_EQ(modeOf(target), 0644u);
  EXPECT_EQ(readAll(target), "not a workspace");

  // A file over the limit is set aside cut to the limit: unusable either way, it does not take
  // its whole size again with every start.
  writeAll(path_, std::string(TerminalWorkspaceStore::kMaxFileBytes + 4096, 'x'));
  WorkspaceReading reading = store.loadReporting();
  EXPECT_EQ(reading.reason, kFileTooLargeText);
  ASSERT_TRUE(reading.keptName);
  struct stat cut {};
  ASSERT_EQ(stat((folder_ + "/" + *reading.keptName).c_str(), &cut), 0);
  // 4096 bytes over the limit went in; the kept file ends exactly at 16 MiB.
  EXPECT_EQ(static_cast<size_t>(cut.st_size), TerminalWorkspaceStore::kMaxFileBytes);
}

}  // namespace
}  // namespace kavro
