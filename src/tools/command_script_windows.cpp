// Command scripts on Windows are PowerShell scripts, saved with a UTF-8 byte-order mark
// and told to speak UTF-8 on every stream.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

#include "platform/utf16.h"
#include "tools/command_script.h"

namespace zelvik::tools {

Result<CommandScript> CommandScript::Create(std::string_view command) {
  wchar_t dir[MAX_PATH + 1];
  // GetTempPathW returns the length without the terminating null, and the path ends in a
  // backslash. That is why `dir` is used with length `n` and the file name is appended directly.
  DWORD n = GetTempPathW(MAX_PATH + 1, dir);
  if (n == 0) return Error::New("mktemp: no temporary directory");
  std::string body = "\xEF\xBB\xBF";
  body +=
      "$OutputEncoding = [Text.UTF8Encoding]::new($false)\n"
      "[Console]::OutputEncoding = [Text.UTF8Encoding]::new($false)\n"
      "[Console]::InputEncoding = [Text.UTF8Encoding]::new($false)\n";
  body += command;
  body += "\n";
  body += "Write-Output (\"";
  body += kCwdMarker;
  body += "\" + (Get-Location).Path)\n";
  // Each name combines the process id, the tick count and the attempt number. CREATE_NEW fails on
  // an existing name, which triggers the next attempt, and up to 100 names are tried. Any other
  // creation failure ends the loop at once.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::wstring path = std::wstring(dir, n) + L"zelvik-cmd-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                        std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(attempt) + L".ps1";
    // A share mode of 0 keeps other processes from opening the file while it is being written.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      return Error::New("mktemp: cannot create script file");
    }
    DWORD written = 0;
    BOOL ok = WriteFile(file, body.data(), static_cast<DWORD>(body.size()), &written, nullptr);
    CloseHandle(file);
    CommandScript script;
    // path_ is set before the write result is checked. On the error return, the destructor
    // therefore calls std::remove on the partly written file.
    script.path_ = platform::WideToUTF8(path);
    if (!ok || written != body.size()) return Error::New("mktemp: cannot write script file");
    script.argv_ = {"powershell.exe", "-NoProfile", "-NonInteractive", "-ExecutionPolicy",
                    "Bypass",         "-File",      script.path_};
    return script;
  }
  return Error::New("mktemp: cannot create script file");
}

}  // namespace zelvik::tools
