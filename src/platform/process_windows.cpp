// Process execution on Windows. A collected run puts the child in a job object so that
// ending it on cancel also ends everything it started; detached starts use
// DETACHED_PROCESS so the program keeps running after we exit.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/io_guard.h"
#include "core/text.h"
#include "platform/process.h"
#include "platform/utf16.h"

namespace zelvik::platform {
namespace {

std::string LastErrorText(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string message = n > 0 ? WideToUTF8(std::wstring_view(buffer, n)) : "error " + std::to_string(code);
  LocalFree(buffer);
  return std::string(text::TrimSpace(message));
}

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  Handle(Handle&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
  Handle& operator=(Handle&& o) noexcept {
    if (this != &o) {
      Close();
      h_ = std::exchange(o.h_, nullptr);
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Close(); }
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != nullptr; }
  void Close() {
    if (h_ != nullptr) {
      CloseHandle(h_);
      h_ = nullptr;
    }
  }

 private:
  HANDLE h_ = nullptr;
};

// Quotes one argument the way CommandLineToArgvW and the C runtime read it back.
void AppendQuoted(std::wstring& line, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  for (auto it = arg.begin();; ++it) {
    std::size_t backslashes = 0;
    while (it != arg.end() && *it == L'\\') {
      ++it;
      ++backslashes;
    }
    if (it == arg.end()) {
      line.append(backslashes * 2, L'\\');
      break;
    }
    if (*it == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    line += *it;
  }
  line += L'"';
}

std::wstring CommandLine(const std::vector<std::string>& argv) {
  std::wstring line;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (i > 0) line += L' ';
    AppendQuoted(line, UTF8ToWide(argv[i]));
  }
  return line;
}

// Our environment with the additions applied, as a sorted Unicode block.
std::wstring EnvironmentBlock(const std::vector<std::pair<std::string, std::string>>& additions) {
  std::vector<std::wstring> entries;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (wchar_t* p = block; *p != L'\0'; p += wcslen(p) + 1) {
      std::wstring entry(p);
      auto eq = entry.find(L'=', 1);
      std::string key = WideToUTF8(entry.substr(0, eq));
      bool replaced = std::any_of(additions.begin(), additions.end(),
                                  [&](const auto& a) { return _stricmp(a.first.c_str(), key.c_str()) == 0; });
      if (!replaced) entries.push_back(std::move(entry));
    }
    FreeEnvironmentStringsW(block);
  }
  for (const auto& [key, value] : additions) entries.push_back(UTF8ToWide(key + "=" + value));
  std::sort(entries.begin(), entries.end(),
            [](const std::wstring& a, const std::wstring& b) { return _wcsicmp(a.c_str(), b.c_str()) < 0; });
  std::wstring out;
  for (const auto& e : entries) {
    out += e;
    out += L'\0';
  }
  out += L'\0';
  return out;
}

bool IsFile(const std::wstring& path) {
  DWORD attrs = GetFileAttributesW(path.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::vector<std::wstring> Extensions() {
  std::wstring pathext = L".COM;.EXE;.BAT;.CMD";
  wchar_t buffer[1024];
  DWORD n = GetEnvironmentVariableW(L"PATHEXT", buffer, 1024);
  if (n > 0 && n < 1024) pathext.assign(buffer, n);
  std::vector<std::wstring> out;
  std::size_t start = 0;
  while (start <= pathext.size()) {
    auto semi = pathext.find(L';', start);
    std::wstring ext = pathext.substr(start, semi - start);
    if (!ext.empty()) out.push_back(ext);
    if (semi == std::wstring::npos) break;
    start = semi + 1;
  }
  return out;
}

std::wstring FindWithExtension(const std::wstring& base) {
  auto dot = base.find_last_of(L".\\/");
  bool hasExtension = dot != std::wstring::npos && base[dot] == L'.';
  if (hasExtension && IsFile(base)) return base;
  for (const auto& ext : Extensions()) {
    if (IsFile(base + ext)) return base + ext;
  }
  return {};
}

struct Started {
  Handle process;
  Handle job;
};

Result<Started> Spawn(const ProcessOptions& options, DWORD flags, HANDLE in, HANDLE out, HANDLE err, bool useJob) {
  AssertNotOnLoopThread("platform process start");
  if (options.argv.empty() || options.argv[0].empty()) {
    return Error::New("exec: no program given", ErrorKind::InvalidInput);
  }
  auto path = LookPath(options.argv[0]);
  if (!path.ok()) return path.error();
  std::wstring application = UTF8ToWide(path.value());
  std::wstring line = CommandLine(options.argv);
  std::wstring env = EnvironmentBlock(options.env);
  std::wstring dir = UTF8ToWide(options.dir);

  STARTUPINFOW si{};
  si.cb = sizeof si;
  HANDLE inherit[3] = {in, out, err};
  bool redirect = in != nullptr || out != nullptr || err != nullptr;
  if (redirect) {
    si.dwFlags |= STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = err;
  }
  PROCESS_INFORMATION pi{};
  Handle job;
  if (useJob) {
    job = Handle(CreateJobObjectW(nullptr, nullptr));
    flags |= CREATE_SUSPENDED;
  }
  // Only the three standard handles are inherited, never whatever else we hold open.
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> storage(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  std::vector<HANDLE> handles;
  for (HANDLE h : inherit) {
    if (h != nullptr && std::find(handles.begin(), handles.end(), h) == handles.end()) handles.push_back(h);
  }
  STARTUPINFOEXW six{};
  six.StartupInfo = si;
  six.StartupInfo.cb = sizeof six;
  bool useList = redirect && !handles.empty() && InitializeProcThreadAttributeList(list, 1, 0, &size) &&
                 UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                           handles.size() * sizeof(HANDLE), nullptr, nullptr);
  if (useList) {
    six.lpAttributeList = list;
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }
  BOOL ok = CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, redirect ? TRUE : FALSE,
                           flags | CREATE_UNICODE_ENVIRONMENT, env.data(), dir.empty() ? nullptr : dir.c_str(),
                           &six.StartupInfo, &pi);
  DWORD code = GetLastError();
  if (useList) DeleteProcThreadAttributeList(list);
  if (!ok) return Error::New("exec " + path.value() + ": " + LastErrorText(code));
  Handle thread(pi.hThread);
  Started started;
  started.process = Handle(pi.hProcess);
  if (useJob) {
    if (job.valid()) AssignProcessToJobObject(job.get(), pi.hProcess);
    ResumeThread(pi.hThread);
    started.job = std::move(job);
  }
  return started;
}

// A thread doing blocking pipe I/O that can be stopped while it waits in a read or write
// held up by a leftover child. CancelSynchronousIo needs a Windows handle of the thread,
// which std::thread does not give with every compiler (MinGW's native handle is a
// pthread_t), so the thread opens one to itself before it starts its work.
class IoThread {
 public:
  explicit IoThread(std::function<void(const std::atomic<bool>& stop)> body) {
    std::promise<HANDLE> self;
    std::future<HANDLE> handle = self.get_future();
    thread_ = std::thread([this, body = std::move(body), self = std::move(self)]() mutable {
      HANDLE h = nullptr;
      if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &h, THREAD_TERMINATE, FALSE,
                           0)) {
        h = nullptr;
      }
      self.set_value(h);
      body(stop_);
      done_ = true;
    });
    handle_ = Handle(handle.get());
  }
  ~IoThread() { Stop(Clock::now()); }
  IoThread(const IoThread&) = delete;
  IoThread& operator=(const IoThread&) = delete;

  // Waits until `until` for the work to end by itself, then cancels the call it waits in
  // until it gives up. The cancel is repeated: one sent between two calls is lost.
  void Stop(Clock::time_point until) {
    if (!thread_.joinable()) return;
    while (!done_ && Clock::now() < until) Sleep(10);
    stop_ = true;
    while (!done_) {
      if (handle_.valid()) CancelSynchronousIo(handle_.get());
      Sleep(5);
    }
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<bool> done_{false};
  Handle handle_;
  std::thread thread_;
};

// Reads one pipe to its end, keeping at most `limit` bytes.
class Reader {
 public:
  Reader(Handle pipe, std::string* sink, bool* truncated, std::size_t limit, std::mutex* mu)
      : pipe_(std::move(pipe)),
        thread_([pipe = pipe_.get(), sink, truncated, limit, mu](const std::atomic<bool>& stop) {
          char buffer[65536];
          DWORD n = 0;
          while (!stop && ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) {
            std::lock_guard lock(*mu);
            std::size_t take = n;
            if (limit > 0) {
              std::size_t room = sink->size() < limit ? limit - sink->size() : 0;
              if (take > room) {
                *truncated = true;
                take = room;
              }
            }
            sink->append(buffer, take);
          }
        }) {}

  // Waits until `until` for the end of the pipe, then stops a read that waits on a pipe
  // still held open by a leftover child.
  void Finish(Clock::time_point until) { thread_.Stop(until); }

 private:
  Handle pipe_;
  IoThread thread_;
};

ExitStatus StatusOf(HANDLE process) {
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  ExitStatus status;
  status.code = static_cast<int>(code);
  return status;
}

// Waits for the process or the context; on the context's end the job (or process) is
// terminated. Returns whether the context ended the run.
bool WaitFor(const Context& ctx, const Started& started) {
  Handle wake(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  HANDLE wakeHandle = wake.get();
  DoneCallback onDone = ctx.OnDone([wakeHandle] { SetEvent(wakeHandle); });
  HANDLE handles[2] = {started.process.get(), wakeHandle};
  DWORD r = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
  if (r == WAIT_OBJECT_0) return false;
  if (started.job.valid()) {
    TerminateJobObject(started.job.get(), 1);
  } else {
    TerminateProcess(started.process.get(), 1);
  }
  WaitForSingleObject(started.process.get(), INFINITE);
  return true;
}

}  // namespace

std::string ExitStatus::Message() const {
  if (signal != 0) return "signal: " + std::to_string(signal);
  return "exit status " + std::to_string(code);
}

Result<std::string> LookPath(std::string_view name) {
  std::string program(name);
  auto notFound = [&] {
    return Error::New("exec: " + text::Quote(program) + ": executable file not found in %PATH%", ErrorKind::NotFound);
  };
  if (program.empty()) return notFound();
  std::wstring wide = UTF8ToWide(program);
  if (wide.find_first_of(L"\\/:") != std::wstring::npos) {
    std::wstring found = FindWithExtension(wide);
    if (!found.empty()) return WideToUTF8(found);
    return notFound();
  }
  std::vector<std::wstring> dirs;
  wchar_t cwd[MAX_PATH];
  if (GetCurrentDirectoryW(MAX_PATH, cwd) > 0) dirs.emplace_back(cwd);
  DWORD n = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  std::wstring path(n, L'\0');
  if (n > 0) path.resize(GetEnvironmentVariableW(L"PATH", path.data(), n));
  std::size_t start = 0;
  while (start <= path.size()) {
    auto semi = path.find(L';', start);
    std::wstring dir = path.substr(start, semi - start);
    if (dir.size() >= 2 && dir.front() == L'"' && dir.back() == L'"') dir = dir.substr(1, dir.size() - 2);
    if (!dir.empty()) dirs.push_back(dir);
    if (semi == std::wstring::npos) break;
    start = semi + 1;
  }
  for (const auto& dir : dirs) {
    std::wstring found = FindWithExtension(dir + L"\\" + wide);
    if (!found.empty()) return WideToUTF8(found);
  }
  return notFound();
}

RunResult Run(const Context& ctx, const ProcessOptions& options) {
  if (ctx.Done()) return ctx.Err();
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
  HANDLE inRead = nullptr, inWrite = nullptr;
  if (!CreatePipe(&outRead, &outWrite, &inheritable, 0)) return Error::New("pipe: " + LastErrorText(GetLastError()));
  Handle outR(outRead), outW(outWrite), errR, errW, inR, inW;
  if (!options.combineOutput) {
    if (!CreatePipe(&errRead, &errWrite, &inheritable, 0)) return Error::New("pipe: " + LastErrorText(GetLastError()));
    errR = Handle(errRead);
    errW = Handle(errWrite);
  }
  if (options.stdinText) {
    if (!CreatePipe(&inRead, &inWrite, &inheritable, 0)) return Error::New("pipe: " + LastErrorText(GetLastError()));
    inR = Handle(inRead);
    inW = Handle(inWrite);
  } else {
    inR = Handle(
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr));
  }
  // Our ends must not be inherited.
  SetHandleInformation(outR.get(), HANDLE_FLAG_INHERIT, 0);
  if (errR.valid()) SetHandleInformation(errR.get(), HANDLE_FLAG_INHERIT, 0);
  if (inW.valid()) SetHandleInformation(inW.get(), HANDLE_FLAG_INHERIT, 0);

  auto started =
      Spawn(options, CREATE_NO_WINDOW, inR.get(), outW.get(), options.combineOutput ? outW.get() : errW.get(), true);
  outW.Close();
  errW.Close();
  inR.Close();
  if (!started.ok()) return started.error();

  RunResult result;
  std::mutex mu;
  Reader outReader(std::move(outR), &result.output.out, &result.output.outTruncated, options.outputLimit, &mu);
  std::optional<Reader> errReader;
  if (errR.valid()) {
    errReader.emplace(std::move(errR), &result.output.err, &result.output.errTruncated, options.outputLimit, &mu);
  }
  std::optional<IoThread> writer;
  if (options.stdinText) {
    // The thread closes our end when it is done, so the program sees the end of its input.
    auto pipe = std::make_shared<Handle>(std::move(inW));
    writer.emplace([pipe, &text = *options.stdinText](const std::atomic<bool>& stop) {
      std::size_t offset = 0;
      DWORD n = 0;
      while (!stop && offset < text.size() &&
             WriteFile(pipe->get(), text.data() + offset,
                       static_cast<DWORD>(std::min<std::size_t>(text.size() - offset, 1 << 20)), &n, nullptr)) {
        offset += n;
      }
      pipe->Close();
    });
  }
  bool cancelled = WaitFor(ctx, started.value());
  // Children left holding the pipes get a moment to finish writing, then reading stops.
  if (cancelled && started.value().job.valid()) TerminateJobObject(started.value().job.get(), 1);
  // One grace for both streams, counted from the program's exit.
  const Clock::time_point until = Clock::now() + options.waitDelay;
  outReader.Finish(until);
  if (errReader) errReader->Finish(until);
  // Input the program never read is given up once it has exited.
  if (writer) writer->Stop(Clock::now());
  result.output.status = StatusOf(started.value().process.get());
  result.err = RunError(ctx, cancelled, result.output.status);
  return result;
}

Error RunAttached(const Context& ctx, const ProcessOptions& options) {
  if (ctx.Done()) return ctx.Err();
  auto started = Spawn(options, 0, nullptr, nullptr, nullptr, false);
  if (!started.ok()) return started.error();
  bool cancelled = WaitFor(ctx, started.value());
  return RunError(ctx, cancelled, StatusOf(started.value().process.get()));
}

Result<int> StartDetached(const ProcessOptions& options) {
  auto started = Spawn(options, DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, nullptr, false);
  if (!started.ok()) return started.error();
  return static_cast<int>(GetProcessId(started.value().process.get()));
}

}  // namespace zelvik::platform

namespace zelvik::platform {

Error StopDetached(int pid, const std::filesystem::path& executable, std::chrono::milliseconds grace) {
  if (pid <= 0) return Error::New("stop: invalid process id " + std::to_string(pid), ErrorKind::InvalidInput);
  HANDLE process =
      OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return {};  // gone already
  struct Closer {
    HANDLE h;
    ~Closer() { CloseHandle(h); }
  } closer{process};
  DWORD code = 0;
  if (GetExitCodeProcess(process, &code) && code != STILL_ACTIVE) return {};
  // A process id written down earlier may by now belong to another program.
  wchar_t image[MAX_PATH * 4];
  DWORD size = static_cast<DWORD>(std::size(image));
  if (!QueryFullProcessImageNameW(process, 0, image, &size) ||
      CompareStringOrdinal(image, static_cast<int>(size), executable.wstring().c_str(), -1, TRUE) != CSTR_EQUAL) {
    return Error::New("stop: process " + std::to_string(pid) + " does not run " + executable.string(),
                      ErrorKind::NotFound);
  }
  // A detached console program has no window to close politely: end it.
  (void)grace;
  TerminateProcess(process, 1);
  WaitForSingleObject(process, 5000);
  return {};
}

}  // namespace zelvik::platform
