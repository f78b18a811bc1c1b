// The one place that knows where the program's files live and how the environment is read.
//
//   DataDir       preferences, sessions, vault, skills: %APPDATA%\korwen\zelvik; without
//                 APPDATA, $XDG_CONFIG_HOME (default ~/.config) + korwen/zelvik on POSIX,
//                 ~\.config\korwen\zelvik on Windows
//   ServicesDir   the custom-services file: %APPDATA%\zelvik; without APPDATA, the XDG
//                 config folder + zelvik on POSIX, ~\AppData\Roaming\zelvik on Windows
//   HomeDir       the user's home folder
//   DocumentsDir  where exports go: XDG_DOCUMENTS_DIR from user-dirs.dirs, else ~/Documents
//   DesktopDir    XDG_DESKTOP_DIR from user-dirs.dirs, else ~/Desktop
//
// Nothing is cached and nothing is created: the environment is read at every call, so
// tests can point everything at a temporary folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zelvik::platform {

// The environment variable `name` as UTF-8; empty when unset.
std::string GetEnv(const char* name);

std::filesystem::path HomeDir();
std::filesystem::path DataDir();
std::filesystem::path ServicesDir();
std::filesystem::path DocumentsDir();
std::filesystem::path DesktopDir();

// The folder user configuration lives in when APPDATA is not set: $XDG_CONFIG_HOME when
// it is an absolute path, else ~/.config (Windows: ~\.config).
std::filesystem::path ConfigHome();

// The folder for programs and data the user installs for themselves: $XDG_DATA_HOME when
// it is an absolute path, else ~/.local/share (Windows: %LOCALAPPDATA%, else
// ~\AppData\Local).
std::filesystem::path DataHome();

}  // namespace zelvik::platform
