#include "Kavro/support/user_defaults.h"

#include <glib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <deque>

#include "Kavro/support/bundle.h"
#include "Kavro/support/regular_file.h"
#include "platform/oslog/oslog.h"

namespace kavro {

namespace {

constexpr const char* kGroup = "Kavro";
// Bad lines told one by one; past these, only how many more there are.
constexpr size_t kMaxLinesTold = 5;

// A value is typed by its text: "true"/"false" is a Bool, a number text a double.
std::optional<double> parseDouble(const char* text) {
  if (!text || !*text) return std::nullopt;
  char* end = nullptr;
  double d = g_ascii_strtod(text, &end);
  if (*end != '\0') return std::nullopt;
  return d;
}

}  // namespace

KeyFileDefaults::KeyFileDefaults(std::string path) : path_(std::move(path)), file_(g_key_file_new()) { load(); }

void KeyFileDefaults::load() {
  // A missing or unusable file starts empty: defaults are preferences, never required.
  RegularFileRead read = readRegularFile(path_, kMaxFileBytes);
  if (!read.exists) return;
  const std::string quoted = "\"" + path_ + "\"";
  if (!read.bytes) {
    const std::string name = path_.substr(path_.rfind('/') + 1);
    const SetAside aside = setAside(path_, name + ".rejected-", kMaxFileBytes, kMaxRejectedKept);
    std::string told = "The settings file " + quoted + " could not be used (" + read.reason + ")";
    if (aside.keptName)
      told += "; it was kept as \"" + path_.substr(0, path_.rfind('/') + 1) + *aside.keptName + "\"";
    else
      told += " and could not be set aside: " + aside.error;
    loadProblems_.push_back(told + ".");
    return;
  }
  // A file the key file reader takes whole needs no line by line look.
  if (g_key_file_load_from_data(file_, read.bytes->data(), read.bytes->size(), G_KEY_FILE_KEEP_COMMENTS, nullptr))
    return;
  const KeyFileText text = readableKeyFileText(*read.bytes);
  for (size_t i = 0; i < text.bad.size() && i < kMaxLinesTold; ++i)
    loadProblems_.push_back("Line " + std::to_string(text.bad[i].number) + " of " + quoted + " could not be read (" +
                            text.bad[i].reason + "); it is left out, and kept in the file as a comment.");
  if (text.badCount > kMaxLinesTold)
    loadProblems_.push_back(std::to_string(text.badCount - kMaxLinesTold) + " more lines of " + quoted +
                            " could not be read either.");
  GError* error = nullptr;
  if (!g_key_file_load_from_data(file_, text.text.data(), text.text.size(), G_KEY_FILE_KEEP_COMMENTS, &error)) {
    loadProblems_.push_back("The settings file " + quoted + " could not be read (" + error->message + ").");
    g_error_free(error);
  }
}

namespace {

bool keyFileLoads(const std::string& text, std::string* reason) {
  GKeyFile* trial = g_key_file_new();
  GError* error = nullptr;
  const bool ok = g_key_file_load_from_data(trial, text.data(), text.size(), G_KEY_FILE_NONE, &error);
  if (!ok && reason) *reason = error ? error->message : "unreadable";
  if (error) g_error_free(error);
  g_key_file_free(trial);
  return ok;
}

// A line the reader refused, kept as a comment made printable text, so that saving does not drop
// what the user wrote.
std::string asComment(std::string_view line) {
  gchar* valid = g_utf8_make_valid(line.data(), static_cast<gssize>(line.size()));
  std::string comment = "# ";
  for (const gchar* p = valid; *p; p = g_utf8_next_char(p)) {
    gunichar c = g_utf8_get_char(p);
    if (g_unichar_iscntrl(c)) c = 0xFFFD;
    char buf[6];
    comment.append(buf, static_cast<size_t>(g_unichar_to_utf8(c, buf)));
  }
  g_free(valid);
  return comment;
}

// What is plainly wrong with a line that should be "key=value": no "=", or no key before it, or
// a key with brackets that are not a locale's suffix. Null when only the reader can tell.
const char* keyLineShapeFault(std::string_view line) {
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return "it is no key=value line, [group] line or comment";
  std::string_view key = line.substr(0, eq);
  while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.remove_suffix(1);
  if (key.empty() || key.front() == ' ' || key.front() == '\t') return "it has no key before its \"=\"";
  const size_t open = key.find('[');
  if (key.find(']') != std::string_view::npos && (open == std::string_view::npos || key.back() != ']'))
    return "its key holds brackets";
  return nullptr;
}

struct Line {
  std::string_view text;
  const char* fault = nullptr;  // why it cannot be read, a fixed text
  std::string readerFault;      // or the reader's words
  const std::string* group = nullptr;  // a key line's group line
  bool bad() const { return fault != nullptr || !readerFault.empty(); }
};

// Tries the key lines [from, to) of one group together, halving a part that fails down to the
// lines at fault: each byte is read about log2(lines) times, however many lines are bad.
void checkKeyLines(std::vector<Line>& lines, const std::vector<size_t>& keys, size_t from, size_t to) {
  if (from >= to) return;
  std::string text = *lines[keys[from]].group + "\n";
  for (size_t i = from; i < to; ++i) {
    text += lines[keys[i]].text;
    text += '\n';
  }
  std::string reason;
  if (keyFileLoads(text, &reason)) return;
  if (to - from == 1) {
    lines[keys[from]].readerFault = reason.empty() ? "unreadable" : reason;
    return;
  }
  const size_t middle = from + (to - from) / 2;
  checkKeyLines(lines, keys, from, middle);
  checkKeyLines(lines, keys, middle, to);
}

}  // namespace

KeyFileText readableKeyFileText(std::string_view bytes) {
  // Each line is judged under the group it is in: a key file is refused whole for one bad line,
  // and every line after it would be lost with it.
  std::vector<Line> lines;
  std::deque<std::string> groups;  // stable: key lines point at their group
  const std::string* group = nullptr;
  bool afterBadGroup = false;
  std::vector<std::vector<size_t>> runs;  // the key lines under each group line, by index
  for (size_t start = 0; start < bytes.size();) {
    size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    Line line;
    line.text = bytes.substr(start, end - start);
    start = end + 1;
    const size_t first = line.text.find_first_not_of(" \t\r");
    if (!g_utf8_validate(line.text.data(), static_cast<gssize>(line.text.size()), nullptr)) {
      line.fault = "not UTF-8 text";
    } else if (first == std::string_view::npos || line.text[first] == '#') {
    } else if (line.text[first] == '[') {
      std::string reason;
      // The lines under a group line that cannot be read belong to no group known.
      if (keyFileLoads(std::string(line.text) + "\n", &reason)) {
        groups.emplace_back(line.text);
        group = &groups.back();
        runs.emplace_back();
      } else {
        line.readerFault = reason.empty() ? "unreadable" : reason;
        group = nullptr;
      }
      afterBadGroup = line.bad();
    } else if (group == nullptr) {
      line.fault = afterBadGroup ? "it comes under a [group] line that could not be read" : "it comes before any [group] line";
    } else if (const char* shape = keyLineShapeFault(line.text)) {
      // Told without asking the reader: a file of such lines would otherwise be read line by line.
      line.fault = shape;
    } else {
      line.group = group;
      runs.back().push_back(lines.size());
    }
    lines.push_back(std::move(line));
  }
  for (const std::vector<size_t>& run : runs) checkKeyLines(lines, run, 0, run.size());
  KeyFileText out;
  out.text.reserve(bytes.size() + bytes.size() / 4);
  for (size_t i = 0; i < lines.size(); ++i) {
    const Line& l = lines[i];
    if (!l.bad()) {
      out.text += l.text;
      out.text += '\n';
      continue;
    }
    if (out.bad.size() < KeyFileText::kMaxBadLinesKept)
      out.bad.push_back({i + 1, l.fault ? std::string(l.fault) : l.readerFault});
    ++out.badCount;
    out.text += asComment(l.text);
    out.text += '\n';
  }
  return out;
}

KeyFileDefaults::~KeyFileDefaults() { g_key_file_free(file_); }

std::string KeyFileDefaults::standardPath() {
  gchar* path = g_build_filename(g_get_user_config_dir(), "kavro", "defaults", nullptr);
  std::string out(path);
  g_free(path);
  return out;
}

KeyFileDefaults& KeyFileDefaults::standard() {
  static KeyFileDefaults* shared = new KeyFileDefaults(standardPath());
  return *shared;
}

std::optional<std::string> KeyFileDefaults::stringValue(const std::string& key) const {
  // Read as `setString` writes: the file holds a text with its backslashes, line ends and edge
  // spaces escaped.
  gchar* value = g_key_file_get_string(file_, kGroup, key.c_str(), nullptr);
  if (!value) return std::nullopt;
  std::string out(value);
  g_free(value);
  return out;
}

std::optional<double> KeyFileDefaults::doubleValue(const std::string& key) const {
  std::optional<std::string> text = stringValue(key);
  return text ? parseDouble(text->c_str()) : std::nullopt;
}

std::optional<bool> KeyFileDefaults::boolValue(const std::string& key) const {
  std::optional<std::string> text = stringValue(key);
  if (text == "true") return true;
  if (text == "false") return false;
  return std::nullopt;
}

void KeyFileDefaults::setDouble(const std::string& key, double value) {
  char buf[G_ASCII_DTOSTR_BUF_SIZE];
  g_key_file_set_value(file_, kGroup, key.c_str(), g_ascii_dtostr(buf, sizeof buf, value));
  save();
}

void KeyFileDefaults::setBool(const std::string& key, bool value) {
  g_key_file_set_value(file_, kGroup, key.c_str(), value ? "true" : "false");
  save();
}

void KeyFileDefaults::setString(const std::string& key, const std::string& value) {
  g_key_file_set_string(file_, kGroup, key.c_str(), value.c_str());
  save();
}

void KeyFileDefaults::remove(const std::string& key) {
  g_key_file_remove_key(file_, kGroup, key.c_str(), nullptr);
  save();
}

void KeyFileDefaults::save() {
  gsize length = 0;
  gchar* data = g_key_file_to_data(file_, &length, nullptr);
  std::string text(data, length);
  g_free(data);
  writes_.post([this, text = std::move(text), told = onSaveFailure] { write(text, told); });
}

void KeyFileDefaults::write(const std::string& text,
                            const std::function<void(const std::string&, const std::string&)>& told) {
  // A link is written through: the file it points to is replaced, keeping its mode, and the link
  // stays (the user keeps the file elsewhere, in a folder of dotfiles for one).
  std::string target = path_;
  int mode = 0600;
  struct stat st {};
  if (::lstat(path_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* resolved = ::realpath(path_.c_str(), nullptr)) {
      target = resolved;
      std::free(resolved);
      if (::stat(target.c_str(), &st) == 0) mode = static_cast<int>(st.st_mode & 0777);
    } else if (gchar* link = g_file_read_link(path_.c_str(), nullptr)) {
      // Pointing at a file not made yet.
      gchar* dir = g_path_get_dirname(path_.c_str());
      gchar* full = g_path_is_absolute(link) ? g_strdup(link) : g_build_filename(dir, link, nullptr);
      target = full;
      g_free(full);
      g_free(dir);
      g_free(link);
    }
  }
  gchar* dir = g_path_get_dirname(target.c_str());
  g_mkdir_with_parents(dir, 0700);
  g_free(dir);
  GError* error = nullptr;
  if (!g_file_set_contents_full(target.c_str(), text.data(), static_cast<gssize>(text.size()),
                                G_FILE_SET_CONTENTS_CONSISTENT, mode, &error)) {
    static platform::oslog::Log* log = platform::oslog::create(kBundleIdentifier, "defaults");
    std::string message = std::string("Could not save defaults: ") + error->message;
    os_log_with_type_message(log, platform::oslog::kTypeError, message.c_str());
    if (!toldSaveFailure_ && told) {
      toldSaveFailure_ = true;
      told(path_, error->message);
    }
    g_error_free(error);
  }
}

}  // namespace kavro
