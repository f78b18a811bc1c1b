// The terminal on Windows: the console in virtual-terminal mode, so input arrives as the
// same escape sequences as on other systems and output takes the same sequences. Ctrl+C
// is read as a key (processed input off); closing the window, logging off and crashes
// restore the console modes.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>

#include "core/text.h"
#include "ui/terminal/terminal.h"

namespace zelvik::ui {
namespace {

// What the handlers need to put the console back; written before `active` turns true.
struct RestoreState {
  // Every restore path swaps this to false before calling RestoreNow, so the console handler
  // thread, the crash filter, the atexit hook and Restore between them put the console back at
  // most once per Start.
  std::atomic<bool> active{false};
  HANDLE in = INVALID_HANDLE_VALUE;
  HANDLE out = INVALID_HANDLE_VALUE;
  DWORD inMode = 0, outMode = 0;
  UINT inCodePage = 0, outCodePage = 0;
  // Emitted first by RestoreNow, while the output still interprets escape sequences; restoring the
  // output mode before writing it could leave the sequence printed as plain text.
  std::string offSequence;
};
// Kept at namespace scope because the console handler, the crash filter and the atexit hook
// receive no pointer to the terminal.
RestoreState g_restore;
// Lets only one terminal exist at a time: OpenPath claims it, each OpenPath failure path clears
// it, and the destructor clears it.
std::atomic<bool> g_open{false};
// The filter that was installed when Start ran; OnCrash hands crashes on to it and Restore
// reinstalls it.
LPTOP_LEVEL_EXCEPTION_FILTER g_previousFilter = nullptr;

void RestoreNow() {
  DWORD written = 0;
  WriteFile(g_restore.out, g_restore.offSequence.data(), static_cast<DWORD>(g_restore.offSequence.size()), &written,
            nullptr);
  SetConsoleMode(g_restore.in, g_restore.inMode);
  SetConsoleMode(g_restore.out, g_restore.outMode);
  SetConsoleCP(g_restore.inCodePage);
  SetConsoleOutputCP(g_restore.outCodePage);
}

// Called on a thread the system creates for the event. Returning FALSE passes every event on to
// the next handler. Ctrl+C needs no case, because with processed input off it arrives as a key
// rather than as an event.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
    case CTRL_BREAK_EVENT:
      if (g_restore.active.exchange(false)) RestoreNow();
      return FALSE;  // let the default handling end the process
    default:
      return FALSE;
  }
}

LONG WINAPI OnCrash(EXCEPTION_POINTERS* info) {
  if (g_restore.active.exchange(false)) RestoreNow();
  // With no earlier filter, EXCEPTION_CONTINUE_SEARCH leaves the crash to the system's default
  // handling.
  return g_previousFilter ? g_previousFilter(info) : EXCEPTION_CONTINUE_SEARCH;
}

// Registered once per process; when a terminal has already restored itself, active is false and
// nothing happens.
void RestoreAtExit() {
  if (g_restore.active.exchange(false)) RestoreNow();
}

class WindowsTerminal final : public Terminal {
 public:
  // An auto-reset event that starts unsignalled, so each Wake releases one wait in Read and then
  // resets itself.
  WindowsTerminal(HANDLE in, HANDLE out, bool owned)
      : in_(in), out_(out), owned_(owned), wake_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

  // Restores the console before closing the handles it uses. Only the CONIN$/CONOUT$ handles
  // opened by OpenPath are closed; the process's standard handles are left open.
  ~WindowsTerminal() override {
    Restore();
    CloseHandle(wake_);
    if (owned_) {
      CloseHandle(in_);
      CloseHandle(out_);
    }
    g_open = false;
  }

  Error Start(const TerminalModes& modes) override {
    std::lock_guard lock(mutex_);
    // A second Start succeeds without doing anything, and the modes passed to it are ignored.
    if (started_) return {};
    DWORD inMode = 0, outMode = 0;
    if (!GetConsoleMode(in_, &inMode) || !GetConsoleMode(out_, &outMode))
      return Error::New("console mode: " + std::to_string(GetLastError()));
    // Saved before any mode changes, so every restore path can return exactly to these values.
    g_restore.in = in_;
    g_restore.out = out_;
    g_restore.inMode = inMode;
    g_restore.outMode = outMode;
    g_restore.inCodePage = GetConsoleCP();
    g_restore.outCodePage = GetConsoleOutputCP();
    g_restore.offSequence = ModesOffSequence(modes);

    // No processed input: Ctrl+C is a key. No line input or echo. Extended flags without
    // quick-edit, so mouse reports reach the program instead of starting a selection.
    DWORD rawIn = ENABLE_VIRTUAL_TERMINAL_INPUT | ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS;
    // The output keeps its original flags and gains the extras, while the input mode above is
    // replaced as a whole.
    DWORD rawOut = outMode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING | DISABLE_NEWLINE_AUTO_RETURN;
    if (!SetConsoleMode(in_, rawIn)) return Error::New("console input mode: " + std::to_string(GetLastError()));
    // No handler is installed yet and active is still false, so undoing the input mode by hand is
    // the only cleanup needed.
    if (!SetConsoleMode(out_, rawOut)) {
      // Consoles without virtual-terminal support cannot show the interface.
      SetConsoleMode(in_, inMode);
      return Error::New("console output mode: " + std::to_string(GetLastError()));
    }
    // The code pages switch to UTF-8 so that the bytes Write sends are shown as UTF-8.
    SetConsoleCP(CP_UTF8);
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    g_previousFilter = SetUnhandledExceptionFilter(OnCrash);
    // Set only after both handlers are installed and every field of g_restore has been written, so
    // a handler that fires earlier finds nothing to restore.
    g_restore.active = true;
    started_ = true;
    static std::once_flag atexitOnce;
    std::call_once(atexitOnce, [] { std::atexit(RestoreAtExit); });
    // A failed write of the on sequence is returned, but the terminal stays started and Restore
    // still undoes everything.
    return Write(ModesOnSequence(modes));
  }

  void Restore() override {
    std::lock_guard lock(mutex_);
    if (!started_) return;
    started_ = false;
    // If a handler has already restored the console, the exchange returns false and the restore is
    // not repeated.
    if (g_restore.active.exchange(false)) RestoreNow();
    SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    SetUnhandledExceptionFilter(g_previousFilter);
  }

  // Measures the visible window rather than the whole buffer: Left 0 and Right 119 give 120
  // columns. If the query fails, the result is 80×24.
  TerminalSize Size() override {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(out_, &info)) return {80, 24};
    return {info.srWindow.Right - info.srWindow.Left + 1, info.srWindow.Bottom - info.srWindow.Top + 1};
  }

  Error Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      DWORD written = 0;
      if (!WriteFile(out_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
        return Error::New("write console: " + std::to_string(GetLastError()));
      // WriteFile may accept fewer bytes than were offered, so the loop resends the rest until the
      // view is empty.
      bytes.remove_prefix(written);
    }
    return {};
  }

  Error SetAltScreen(bool on) override { return Write(on ? "\x1b[?1049h" : "\x1b[?1049l"); }
  Error SetCursorVisible(bool visible) override { return Write(visible ? "\x1b[?25h" : "\x1b[?25l"); }

  TerminalInput Read(std::optional<std::chrono::milliseconds> timeout) override {
    TerminalInput result;
    HANDLE handles[2] = {in_, wake_};
    // With no timeout the wait is INFINITE, and only input or Wake ends it.
    DWORD wait = timeout ? static_cast<DWORD>(timeout->count()) : INFINITE;
    DWORD which = WaitForMultipleObjects(2, handles, FALSE, wait);
    if (which == WAIT_OBJECT_0 + 1) {
      result.woken = true;
      return result;
    }
    // A timeout returns a result with no bytes and no flags; only WAIT_FAILED marks the terminal
    // closed.
    if (which != WAIT_OBJECT_0) {
      if (which == WAIT_FAILED) result.closed = true;
      return result;
    }
    // Reads at most 128 records per call, and any records left over are handled by the next Read.
    INPUT_RECORD records[128];
    DWORD count = 0;
    if (!ReadConsoleInputW(in_, records, 128, &count)) {
      result.closed = true;
      return result;
    }
    for (DWORD i = 0; i < count; ++i) {
      const auto& r = records[i];
      if (r.EventType == WINDOW_BUFFER_SIZE_EVENT) {
        // Only a flag is set here; the caller calls Size to learn the new dimensions.
        result.resized = true;
      } else if (r.EventType == KEY_EVENT && r.Event.KeyEvent.bKeyDown) {
        wchar_t unit = r.Event.KeyEvent.uChar.UnicodeChar;
        if (unit == 0) continue;  // a bare modifier or a key the console already encoded
        // A repeat count of 0 is treated as 1, and 'a' with a repeat count of 3 adds "aaa".
        for (WORD n = 0; n < std::max<WORD>(r.Event.KeyEvent.wRepeatCount, 1); ++n) AppendUtf16(result.bytes, unit);
      }
    }
    return result;
  }

  void Wake() override { SetEvent(wake_); }

 private:
  // Characters come as UTF-16 units; a surrogate pair spans two records.
  void AppendUtf16(std::string& out, wchar_t unit) {
    // The high half is held in a member until the next unit arrives, even if that unit comes in a
    // later Read.
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      highSurrogate_ = unit;
      return;
    }
    int codePoint = unit;
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      if (!highSurrogate_) return;
      codePoint = 0x10000 + ((highSurrogate_ - 0xD800) << 10) + (unit - 0xDC00);
    }
    highSurrogate_ = 0;
    text::AppendRune(out, codePoint);
  }

  HANDLE in_, out_;
  bool owned_;
  HANDLE wake_;
  std::mutex mutex_;
  bool started_ = false;
  wchar_t highSurrogate_ = 0;
};

}  // namespace

Result<std::unique_ptr<Terminal>> Terminal::Open() { return OpenPath(""); }

Result<std::unique_ptr<Terminal>> Terminal::OpenPath(const std::string& path) {
  // The exchange claims the single terminal slot; each failure path below clears it again.
  if (g_open.exchange(true)) return Error::New("open terminal: a terminal is already open");
  if (!path.empty()) {
    g_open = false;
    return Error::New("open terminal: only the console is supported");
  }
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE), out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  bool owned = false;
  // GetConsoleMode fails when either standard handle is redirected to a file or a pipe.
  if (!GetConsoleMode(in, &mode) || !GetConsoleMode(out, &mode)) {
    // Redirected: talk to the console itself.
    in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, 0, nullptr);
    out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, 0, nullptr);
    owned = true;
    // If only one of the two opens succeeded, that handle is closed here, so no handle is left
    // open on failure.
    if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE) {
      if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
      if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
      g_open = false;
      return Error::New("open terminal: not a terminal");
    }
  }
  // The new terminal takes the handles, and g_open stays true until its destructor runs.
  return std::unique_ptr<Terminal>(std::make_unique<WindowsTerminal>(in, out, owned));
}

bool StdoutIsTerminal() {
  DWORD mode = 0;
  // True only when standard output is a console handle; a pipe or a file gives false.
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

bool StdinIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

}  // namespace zelvik::ui
