// Saved conversations, one JSON file each in the "sessions" folder of the data folder.
// The chat screen saves after every answer; the pickers list, rename (save with a new
// title), resume and delete them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/error.h"
#include "store/sessions/session.h"

namespace zelvik::store::sessions {

// Every readable session, the latest `UpdatedAt` first. Files that cannot be read or
// decoded are left out (and left on disk). No folder yet means no sessions.
Result<std::vector<Session>> List();

// Sets `UpdatedAt` to now; a session without an identifier gets one (and `CreatedAt`);
// a known identifier without `CreatedAt` keeps the one already stored. Writes the file.
Error Save(Session& session);

// Reads one session. A file that does not decode gives the error together with whatever
// could be read.
Result<Session> Load(const std::string& id);

// Removes one session; an absent one is an error of kind NotFound.
Error Delete(const std::string& id);

// The first non-empty user message cut to 50 characters (with "…" when cut), or
// "Новый чат".
std::string AutoTitle(const std::vector<providers::ChatMessage>& messages);

// The title a conversation is saved with again: the one stored under `id` when the user
// gave it (it differs from the automatic title of the stored messages), so a rename
// outlives later saves; otherwise AutoTitle(messages).
std::string TitleForResave(const std::string& id, const std::vector<providers::ChatMessage>& messages);

// The folder the sessions live in (not created).
std::filesystem::path dir();

// True for identifiers this store can have issued: decimal digits only. Anything else
// could name a file outside the folder.
bool ValidID(const std::string& id);

}  // namespace zelvik::store::sessions
