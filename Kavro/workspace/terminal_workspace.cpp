/*
 * Turns a workspace, which is a tab list plus one session record for each pane, into JSON and
 * back, and decides whether such a pair is consistent. Decoding goes through syntax, version, tab
 * list and session records in that order, stops at the first error and hands out a value only
 * after isValid has accepted the whole. Encoding does not check, so isValid must hold beforehand
 * for the text to be readable again. A reduced copy with only the pinned tabs keeps the same match
 * between panes and sessions.
 */
#include "Kavro/workspace/terminal_workspace.h"

#include <glib.h>

#include <cmath>
#include <set>

#include "Kavro/session/terminal_command.h"

namespace kavro {

using json::Value;

namespace {

// The length is passed because a string_view need not end in a zero byte. With a length given,
// GLib also rejects a zero byte inside the text.
bool isUtf8(std::string_view text) {
  return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

// Adds to `out` without clearing it, so calls for several tabs build up one sorted set. An id met
// twice is held once.
void collectPanes(const tabs::Layout& tree, std::set<Uuid>& out) {
  for (const tabs::Pane& pane : tree.panes()) out.insert(pane.id);
}

DecodeError error(DecodeError::Kind kind, std::vector<std::string> path, std::string text) {
  return DecodeError{kind, std::move(path), std::move(text)};
}

// Null gets an error kind of its own, so a value that is there but null can be told from one of
// the wrong type.
DecodeError typeError(const Value& v, std::vector<std::string> path, const char* what) {
  if (v.kind == Value::Kind::null)
    return error(DecodeError::Kind::valueNotFound, std::move(path), std::string("Expected ") + what + " but found null.");
  return error(DecodeError::Kind::typeMismatch, std::move(path), std::string("Expected to decode ") + what + ".");
}

// The path names the object that lacks the key, not the key itself: a missing "list" at the root
// has an empty path.
DecodeError missing(std::vector<std::string> path, const std::string& key) {
  return error(DecodeError::Kind::keyNotFound, std::move(path), "No value associated with key \"" + key + "\".");
}

// An optional string member: absent and null both read as none.
std::optional<DecodeError> readOptionalString(const Value& object, const std::string& key,
                                              const std::vector<std::string>& path,
                                              std::optional<std::string>& out) {
  // When the member is absent `out` is left as it was, so the caller has to pass one that is still
  // empty.
  const Value* v = object.find(key);
  if (!v || v->kind == Value::Kind::null) return std::nullopt;
  std::vector<std::string> at = path;
  at.push_back(key);
  if (v->kind != Value::Kind::string) return typeError(*v, at, "String");
  out = v->string;
  return std::nullopt;
}

std::optional<DecodeError> readSession(const Value& v, const std::vector<std::string>& path,
                                       TerminalWorkspace::Session& out) {
  // On an error `out` may be partly filled; decodeWorkspace then drops it.
  if (v.kind != Value::Kind::object) return typeError(v, path, "Dictionary");
  const Value* kind = v.find("kind");
  std::vector<std::string> kindPath = path;
  kindPath.push_back("kind");
  if (!kind) return missing(path, "kind");
  if (kind->kind != Value::Kind::string) return typeError(*kind, kindPath, "String");
  if (kind->string == "local") {
    out.kind = TerminalWorkspace::Session::Kind::local;
  } else if (kind->string == "ssh") {
    out.kind = TerminalWorkspace::Session::Kind::ssh;
  } else {
    return error(DecodeError::Kind::dataCorrupted, kindPath,
                 "Cannot initialize Kind from invalid String value " + kind->string);
  }
  if (auto e = readOptionalString(v, "destination", path, out.destination)) return e;
  if (auto e = readOptionalString(v, "workingDirectory", path, out.workingDirectory)) return e;
  return std::nullopt;
}

// "version" must be the integer 1; a whole number written as 1.0 is still that integer.
std::optional<DecodeError> checkVersion(const Value& root) {
  const Value* v = root.find("version");
  if (!v) return missing({}, "version");
  if (v->kind != Value::Kind::number) return typeError(*v, {"version"}, "Int");
  // The integer is compared when the parser supplies one, the floating-point number otherwise. 1.5
  // is a number but not this version, so it is corrupted data, while the text "1" is a type
  // mismatch.
  bool one = v->integer ? *v->integer == 1 : v->number == 1.0;
  if (!one) return error(DecodeError::Kind::dataCorrupted, {"version"}, kUnknownVersionText);
  return std::nullopt;
}

void writeSession(std::string& out, const TerminalWorkspace::Session& session) {
  // The kind is written for every session and sits between the two optional members, so each of
  // those brings its own comma: after the destination, before the directory. Absent members are
  // left out, which reads back as none.
  out += '{';
  if (session.destination) {
    out += "\"destination\":";
    json::writeString(out, *session.destination);
    out += ',';
  }
  out += session.kind == TerminalWorkspace::Session::Kind::ssh ? "\"kind\":\"ssh\"" : "\"kind\":\"local\"";
  if (session.workingDirectory) {
    out += ",\"workingDirectory\":";
    json::writeString(out, *session.workingDirectory);
  }
  out += '}';
}

}  // namespace

// Only an absolute path qualifies. The limit counts bytes, not characters, and a path of exactly
// that many bytes still passes.
bool isSavableDirectory(std::string_view directory) {
  return !directory.empty() && directory.front() == '/' &&
         directory.size() <= TerminalWorkspace::kMaxDirectoryBytes &&
         directory.find('\0') == std::string_view::npos && isUtf8(directory);
}

bool TerminalWorkspace::isValid() const {
  if (!list.isValid()) return false;
  // Text the writer cannot put into JSON would make the file unreadable.
  for (const TerminalTabList::Tab& tab : list.tabs)
    if (tab.customTitle && !isUtf8(*tab.customTitle)) return false;

  std::set<Uuid> panes;
  for (const TerminalTabList::Tab& tab : list.tabs) collectPanes(tab.layout, panes);
  // Equal sizes are checked first so that the walk below cannot run past the end of `panes`. Both
  // containers are in identifier order, so they are compared in step: panes A and B against
  // sessions A and C agree in number and fail at the second pair.
  if (panes.size() != sessions.size()) return false;
  auto pane = panes.begin();
  for (auto it = sessions.begin(); it != sessions.end(); ++it, ++pane)
    if (it->first != *pane) return false;

  // Read at most once, and only when an ssh session is met; a workspace of local sessions never
  // asks for it.
  std::optional<TerminalCommand::Environment> environment;
  for (const auto& [id, session] : sessions) {
    if (session.workingDirectory && !isSavableDirectory(*session.workingDirectory)) return false;
    if (session.kind == Session::Kind::local) {
      if (session.destination) return false;
      continue;
    }
    if (!session.destination || !isUtf8(*session.destination)) return false;
    if (!environment) environment = TerminalCommand::processEnvironment();
    // The command is built only to learn whether this destination gives one; the result is
    // dropped.
    if (!TerminalCommand::ssh(*session.destination, *environment)) return false;
  }
  return true;
}

// The sessions are filtered by the panes left after the removal. Keeping a session of a removed
// tab would break the one-to-one match that isValid demands.
TerminalWorkspace TerminalWorkspace::pinnedOnly() const {
  TerminalWorkspace out;
  out.list = list;
  std::vector<Uuid> unpinned;
  for (const TerminalTabList::Tab& tab : list.tabs)
    if (!tab.isPinned) unpinned.push_back(tab.id);
  out.list.removeTabs(unpinned);
  std::set<Uuid> kept;
  for (const TerminalTabList::Tab& tab : out.list.tabs) collectPanes(tab.layout, kept);
  for (const auto& [id, session] : sessions)
    if (kept.count(id)) out.sessions.emplace(id, session);
  return out;
}

// The sessions, which hold nearly all of a large file, are written straight into one buffer sized
// up front: building them as a document first would copy megabytes twice. Keys in sorted order:
// the upper-case text of identifiers sorts as their bytes do.
std::string encodeWorkspace(const TerminalWorkspace& workspace) {
  // Text counts twice to leave room for escapes: a session with a 20-byte directory and no
  // destination adds 96 + 40 = 136 bytes. It is only a reservation, so a low guess costs a
  // reallocation and not a wrong result.
  size_t estimate = 64;
  for (const auto& [id, session] : workspace.sessions)
    estimate += 96 + 2 * (session.workingDirectory ? session.workingDirectory->size() : 0) +
                2 * (session.destination ? session.destination->size() : 0);
  std::string out;
  out.reserve(estimate);
  out += "{\"list\":";
  json::write(out, encodeTabList(workspace.list));
  out += ",\"sessions\":{";
  bool first = true;
  for (const auto& [id, session] : workspace.sessions) {
    if (!first) out += ',';
    first = false;
    json::writeString(out, id.text());
    out += ':';
    writeSession(out, session);
  }
  out += "},\"version\":1}";
  return out;
}

Decoded<TerminalWorkspace> decodeWorkspace(std::string_view bytes) {
  Decoded<TerminalWorkspace> result;
  json::ParseResult parsed = json::parse(bytes);
  if (!parsed.value) {
    result.error = error(DecodeError::Kind::dataCorrupted, {},
                         parsed.error == json::ParseError::tooDeep ? kTooDeepJSONText : kNotJSONText);
    return result;
  }
  const Value& root = *parsed.value;
  if (root.kind != Value::Kind::object) {
    result.error = typeError(root, {}, "Dictionary");
    return result;
  }
  // The version comes before the contents, so a file of another version is reported as such and
  // not as a malformed list.
  if (auto e = checkVersion(root)) {
    result.error = *e;
    return result;
  }

  TerminalWorkspace workspace;
  const Value* list = root.find("list");
  if (!list) {
    result.error = missing({}, "list");
    return result;
  }
  Decoded<TerminalTabList> decodedList = decodeTabList(*list, {"list"});
  if (!decodedList.value) {
    result.error = decodedList.error;
    return result;
  }
  workspace.list = std::move(*decodedList.value);

  const Value* sessions = root.find("sessions");
  if (!sessions) {
    result.error = missing({}, "sessions");
    return result;
  }
  if (sessions->kind != Value::Kind::object) {
    result.error = typeError(*sessions, {"sessions"}, "Dictionary");
    return result;
  }
  // Every record is decoded before any key is looked at, as a map of strings is read whole first.
  std::vector<std::pair<const std::string*, TerminalWorkspace::Session>> records;
  for (const auto& [key, value] : sessions->object) {
    TerminalWorkspace::Session session;
    if (auto e = readSession(value, {"sessions", key}, session)) {
      result.error = *e;
      return result;
    }
    // Only the key's address is kept, which holds because `parsed` outlives the records and is not
    // changed meanwhile.
    records.emplace_back(&key, std::move(session));
  }
  for (auto& [key, session] : records) {
    std::optional<Uuid> id = Uuid::parse(*key);
    // A key that is no identifier and a second key that parses to an identifier already taken give
    // the same error, so no record silently replaces another.
    if (!id || !workspace.sessions.emplace(*id, std::move(session)).second) {
      result.error = error(DecodeError::Kind::dataCorrupted, {"sessions"}, kInvalidPaneIDText);
      return result;
    }
  }
  // Each part can decode well and still not fit the others, such as a pane without a session.
  // isValid also looks at the list, yet whatever it refuses is reported under "sessions".
  if (!workspace.isValid()) {
    result.error = error(DecodeError::Kind::dataCorrupted, {"sessions"}, kInvalidSessionsText);
    return result;
  }
  result.value = std::move(workspace);
  return result;
}

}  // namespace kavro
