#include "store/cleanup.h"

#include <filesystem>
#include <set>

#include "platform/atomic_file.h"
#include "store/prefs/prefs.h"
#include "store/services/config.h"
#include "store/sessions/history.h"

namespace zelvik::store {

std::size_t RemoveStaleTemporaries() {
  std::size_t removed = 0;
  // A set: the services file may live in the data folder itself.
  for (const auto& dir :
       std::set<std::filesystem::path>{prefs::DataDir(), sessions::dir(), services::ConfigPath().parent_path()}) {
    removed += platform::RemoveStaleTemporaries(dir);
  }
  return removed;
}

}  // namespace zelvik::store
