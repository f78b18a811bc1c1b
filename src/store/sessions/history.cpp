// The session store. Writes and removals are serialised by one process-wide lock and every
// write replaces the file atomically, so readers (List, Load) need no lock: they see
// either the old file or the new one.
#include "store/sessions/history.h"

#include <algorithm>
#include <mutex>

#include "core/text.h"
#include "platform/atomic_file.h"
#include "store/json_file.h"
#include "store/prefs/prefs.h"

namespace zelvik::store::sessions {

namespace {

// Save and Delete take this lock. List and Load never take it, so they can run while a write is in
// progress.
std::mutex mu;

// A non-negative long long prints as at most 19 decimal digits, so every stamp Save issues fits
// within this limit.
constexpr std::size_t kMaxIDLength = 32;

// Callers pass only identifiers that passed ValidID or that Save generated. Those are digits only,
// so the result always stays inside dir().
std::filesystem::path fileOf(const std::string& id) { return dir() / (id + ".json"); }

Error InvalidID(const std::string& id) {
  return Error::New("invalid session id " + text::Quote(id), ErrorKind::InvalidInput);
}

// Reading, parsing and decoding happen in that order, and the first failure is returned. A parse
// failure is wrapped with "decode session".
Result<Session> readFile(const std::filesystem::path& path) {
  auto content = platform::ReadFile(path);
  if (!content.ok()) return content.error();
  auto parsed = json::Parse(content.value());
  if (!parsed.ok()) return Wrap(parsed.err, "decode session");
  return SessionFromJson(std::move(parsed.value));
}

// Only the text after the last dot is compared, and the comparison is case-sensitive. "a.json"
// passes, while "a.json.bak" and "a.JSON" are skipped.
bool HasJSONExtension(const std::string& name) {
  const auto dot = name.rfind('.');
  return dot != std::string::npos && name.compare(dot + 1, std::string::npos, "json") == 0;
}

}  // namespace

std::filesystem::path dir() { return prefs::DataDir() / "sessions"; }

bool ValidID(const std::string& id) {
  return !id.empty() && id.size() <= kMaxIDLength &&
         std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// If the iterator reports an error partway through, listing stops and the sessions collected so
// far are returned. Sessions with equal UpdatedAt come out in no fixed order, because std::sort is
// not stable.
Result<std::vector<Session>> List() {
  std::vector<Session> sessions;
  std::error_code ec;
  std::filesystem::directory_iterator it(dir(), ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory) return sessions;
    return Error::New("read sessions dir: " + ec.message());
  }
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (!HasJSONExtension(name)) continue;
    auto session = readFile(it->path());
    if (!session.ok()) continue;
    sessions.push_back(std::move(session.value()));
  }
  std::sort(sessions.begin(), sessions.end(),
            [](const Session& a, const Session& b) { return a.UpdatedAt > b.UpdatedAt; });
  return sessions;
}

Error Save(Session& session) {
  std::lock_guard lock(mu);
  const Time now = Now();
  session.UpdatedAt = now;
  // The new identifier is the clock's tick count at save time. If a file with that name exists,
  // the count is raised by one until it is free, so a taken 1000 becomes 1001. The probe and the
  // write both run under mu, so two Save calls cannot pick the same name.
  if (session.ID.empty()) {
    // Two sessions first saved within the clock's resolution must not share a file.
    long long stamp = now.time_since_epoch().count();
    std::error_code ec;
    while (std::filesystem::exists(fileOf(std::to_string(stamp)), ec)) ++stamp;
    session.ID = std::to_string(stamp);
    session.CreatedAt = now;
  } else if (!ValidID(session.ID)) {
    return InvalidID(session.ID);
  } else if (IsZeroTime(session.CreatedAt)) {
    auto stored = readFile(fileOf(session.ID));
    session.CreatedAt = stored.ok() && !IsZeroTime(stored.value().CreatedAt) ? stored.value().CreatedAt : now;
  }

  // The folder is created before every write, so a folder removed while the program runs is
  // recreated.
  if (Error err = platform::CreateDirs(dir(), platform::FileAccess::OwnerOnly)) {
    return Wrap(err, "create sessions dir");
  }
  // Conversations can hold secrets copied from tool output: owner-only.
  return platform::WriteFileAtomic(fileOf(session.ID), EncodeFile(SessionToJson(session)),
                                   platform::FileAccess::OwnerOnly);
}

Result<Session> Load(const std::string& id) {
  if (!ValidID(id)) return InvalidID(id);
  return readFile(fileOf(id));
}

// fs::remove returns false with no error code when nothing is at the path. That case becomes
// NotFound, and any real error keeps the system message.
Error Delete(const std::string& id) {
  if (!ValidID(id)) return InvalidID(id);
  std::lock_guard lock(mu);
  std::error_code ec;
  if (std::filesystem::remove(fileOf(id), ec)) return {};
  if (!ec) return Error::New("remove " + id + ".json: no such file", ErrorKind::NotFound);
  return Error::New("remove " + id + ".json: " + ec.message());
}

// Only messages with Role "user" count. When no user message has content, the fixed default title
// is returned.
std::string AutoTitle(const std::vector<providers::ChatMessage>& messages) {
  for (const auto& message : messages) {
    if (message.Role == "user" && !message.Content.empty()) return text::Truncate(message.Content, 50, "…");
  }
  return "Новый чат";
}

// With a stored title "Plan" whose messages would auto-title as "How do I…", "Plan" is kept. A
// stored title equal to its own automatic title is recomputed from `messages`. An empty id, or one
// that fails to load, also falls back to AutoTitle.
std::string TitleForResave(const std::string& id, const std::vector<providers::ChatMessage>& messages) {
  if (!id.empty()) {
    auto stored = Load(id);
    if (stored.ok() && !stored.value().Title.empty() && stored.value().Title != AutoTitle(stored.value().Messages)) {
      return stored.value().Title;
    }
  }
  return AutoTitle(messages);
}

}  // namespace zelvik::store::sessions
