#pragma once
// The user-defaults store: small typed settings that outlive a run (font size, cursor repeat).
// `UserDefaults` is the interface the model reads and writes, so tests put an in-memory store in
// its place; `KeyFileDefaults` keeps them in a key file, group "Kavro", written atomically on every
// change, on a thread of its own in the order of the changes. Main thread only.

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Kavro/support/ordered_work.h"

struct _GKeyFile;

namespace kavro {

class UserDefaults {
 public:
  virtual ~UserDefaults() = default;
  // None when the key is absent or holds another type.
  virtual std::optional<double> doubleValue(const std::string& key) const = 0;
  virtual std::optional<bool> boolValue(const std::string& key) const = 0;
  virtual std::optional<std::string> stringValue(const std::string& key) const = 0;
  virtual void setDouble(const std::string& key, double value) = 0;
  virtual void setBool(const std::string& key, bool value) = 0;
  virtual void setString(const std::string& key, const std::string& value) = 0;
  virtual void remove(const std::string& key) = 0;
};

// A key file's text with each line it cannot read turned into a comment, and those lines (the
// first few of them with their reasons, and how many there are).
struct KeyFileText {
  static constexpr size_t kMaxBadLinesKept = 16;
  struct BadLine {
    size_t number = 0;  // from 1
    std::string reason;
  };
  std::string text;
  std::vector<BadLine> bad;
  size_t badCount = 0;
};
KeyFileText readableKeyFileText(std::string_view bytes);

class KeyFileDefaults : public UserDefaults {
 public:
  // The most a defaults file may hold; a larger one is set aside unread.
  static constexpr size_t kMaxFileBytes = 1024 * 1024;
  // Unusable defaults files set aside, oldest removed first beyond this many.
  static constexpr size_t kMaxRejectedKept = 5;

  // `path` is the key file; it need not exist yet. It is read without blocking: anything but a
  // regular file of at most kMaxFileBytes (a named pipe, a folder, a link that loops) is set aside
  // and the store starts empty. A line that cannot be read is left out (kept in the file as a
  // comment) and the lines after it still count. Either is told in `loadProblems`.
  explicit KeyFileDefaults(std::string path);
  ~KeyFileDefaults() override;
  KeyFileDefaults(const KeyFileDefaults&) = delete;
  KeyFileDefaults& operator=(const KeyFileDefaults&) = delete;

  // $XDG_CONFIG_HOME/kavro/defaults, the store of the standard defaults.
  static std::string standardPath();
  static KeyFileDefaults& standard();

  std::optional<double> doubleValue(const std::string& key) const override;
  std::optional<bool> boolValue(const std::string& key) const override;
  std::optional<std::string> stringValue(const std::string& key) const override;
  void setDouble(const std::string& key, double value) override;
  void setBool(const std::string& key, bool value) override;
  void setString(const std::string& key, const std::string& value) override;
  void remove(const std::string& key) override;

  // What reading the file found wrong, each naming the file (and the line): for the user.
  const std::vector<std::string>& loadProblems() const { return loadProblems_; }

  // Told of the first save that fails in this run, with the file and the reason; every change
  // tries to save again, and a save writes every value held. A file that is a symbolic link is
  // written through: the file it points to gets the new text, the link stays. Saves are written on
  // a thread of their own (a slow or hung file system must not hold the main loop), and this is
  // called there: the one set when the change was made.
  std::function<void(const std::string& path, const std::string& reason)> onSaveFailure;

  // Returns once every change made before the call is in the file (or its save has failed). The
  // store's end waits for them too.
  void finishSaves() { writes_.finish(); }
  // The same, waiting `limit` at most (a hung file system): true when every change is written.
  bool finishSavesWithin(std::chrono::milliseconds limit) { return writes_.finishWithin(limit); }

 private:
  void save();
  // On the writing thread: `text` in the file, told through `told` when it fails.
  void write(const std::string& text,
             const std::function<void(const std::string&, const std::string&)>& told);
  void load();
  bool toldSaveFailure_ = false;  // the writing thread's
  std::vector<std::string> loadProblems_;
  std::string path_;
  ::_GKeyFile* file_;
  // Last, so that it ends first: what it still has to write is written while the rest is there.
  OrderedWork writes_;
};

}  // namespace kavro
