#pragma once
// The user-defaults store: small typed settings that outlive a run (font size, cursor repeat).
// `UserDefaults` is the interface the model reads and writes, so tests put an in-memory store in
// its place; `KeyFileDefaults` keeps them in a key file, group "Kavro", written atomically on every
// change. Main thread only.

#include <functional>
#include <map>
#include <optional>
#include <string>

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

class KeyFileDefaults : public UserDefaults {
 public:
  // `path` is the key file; it need not exist yet.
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

  // Told of the first save that fails in this run, with the file and the reason; every change
  // tries to save again, and a save writes every value held.
  std::function<void(const std::string& path, const std::string& reason)> onSaveFailure;

 private:
  void save();
  bool toldSaveFailure_ = false;
  std::string path_;
  ::_GKeyFile* file_;
};

}  // namespace kavro
