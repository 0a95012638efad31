// The child process in its Win32 form. The child is started suspended, put in
// a job object that ends it when our last handle on the job goes (our own end,
// however it comes), then let run. Only the child's ends of its three pipes are
// inheritable, and only those are handed to it (the handle list), so a pipe of
// one child never stays open in another. The child is in a process group of its
// own: the polite stop is a Ctrl-Break sent to that group alone, and the
// child's stop event (platform/StopEvent_win32.h) set, which reaches it with
// or without a console; the console front end takes either as it takes a
// terminate signal (it ends the run, says so and ends with status 143).
#include <windows.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/ChildProcess.h"
#include "platform/CommandLine.h"
#include "platform/Log.h"
#include "platform/PipeLineBuffer.h"
#include "platform/StopEvent_win32.h"
#include "platform/SystemMessage_win32.h"

namespace platform {
namespace {

// TerminateProcess's exit code for a child we killed; reported as SIGKILL's
// number, as the POSIX form reports it.
constexpr UINT kKilledCode = 128 + 9;
constexpr int kKilledSignal = 9;
// How long a child ended by our destructor gets to go by itself.
constexpr DWORD kPoliteEndMs = 5000;

bool ToWide(const std::string& text, std::wstring& wide) {
  wide.clear();
  if (text.empty()) return true;
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr,
                                    0);
  if (n <= 0) return false;
  wide.resize(static_cast<size_t>(n));
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return true;
}

std::string ToUtf8(const wchar_t* text, size_t length) {
  if (length == 0) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), n, nullptr, nullptr);
  return out;
}

void CloseIf(HANDLE& h) {
  if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  h = nullptr;
}

// A shortage that passes by itself: handles, memory or quota that others give
// back, a program file whose writer finishes (a sharing violation).
bool Passes(DWORD code) {
  switch (code) {
    case ERROR_TOO_MANY_OPEN_FILES:
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NO_SYSTEM_RESOURCES:
    case ERROR_NONPAGED_SYSTEM_RESOURCES:
    case ERROR_PAGED_SYSTEM_RESOURCES:
    case ERROR_WORKING_SET_QUOTA:
    case ERROR_PAGEFILE_QUOTA:
    case ERROR_COMMITMENT_LIMIT:
    case ERROR_NOT_ENOUGH_QUOTA:
    case ERROR_SHARING_VIOLATION: return true;
    default: return false;
  }
}

StartFailure Failed(const std::string& words, DWORD code) {
  return StartFailure{words + ": " + SystemMessage(code), Passes(code)};
}

// The job every child of ours is put in. Never closed by us: the system closes
// it when we end, and KILL_ON_JOB_CLOSE then ends the children.
HANDLE ChildrenJob(StartFailure& failure) {
  static std::mutex mutex;
  static HANDLE job = nullptr;
  std::lock_guard<std::mutex> lock(mutex);
  if (job) return job;
  HANDLE made = CreateJobObjectW(nullptr, nullptr);
  if (!made) {
    failure = Failed("cannot make a job object for the child", GetLastError());
    return nullptr;
  }
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    failure = Failed("cannot make the job object end the child with us", GetLastError());
    CloseHandle(made);
    return nullptr;
  }
  job = made;
  return job;
}

// We have a console (the child then shares it, and a Ctrl-Break reaches it).
bool HaveConsole() {
  DWORD ids[1];
  return GetConsoleProcessList(ids, 1) != 0;
}

// A buffered line reader on one pipe, bounded (PipeLineBuffer). On Windows
// the child's C runtime writes a newline as CR LF: the CR goes with the newline.
class PipeLines {
 public:
  explicit PipeLines(HANDLE h) : m_handle(h) {}
  ~PipeLines() { CloseIf(m_handle); }
  bool Next(std::string& line, bool& cut) {
    for (;;) {
      if (m_buffer.Next(line, cut)) return WithoutCr(line);
      char chunk[4096];
      DWORD n = 0;
      // Fails with ERROR_BROKEN_PIPE once every writer has closed its end.
      if (!ReadFile(m_handle, chunk, sizeof chunk, &n, nullptr) || n == 0)
        return m_buffer.Rest(line, cut) && WithoutCr(line);  // a last line without its newline
      m_buffer.Append(chunk, n);
    }
  }

 private:
  static bool WithoutCr(std::string& line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
  }
  HANDLE m_handle;
  PipeLineBuffer m_buffer{ChildProcess::kLineLimit};
};

class Win32Child : public ChildProcess {
 public:
  Win32Child(HANDLE process, DWORD pid, bool sharedConsole, HANDLE stop, HANDLE in, HANDLE out, HANDLE err)
      : m_process(process),
        m_pid(pid),
        m_sharedConsole(sharedConsole),
        m_stop(stop),
        m_in(in),
        m_out(out),
        m_err(err) {}
  ~Win32Child() override {
    {
      std::lock_guard<std::mutex> lock(m_writeMutex);
      CloseIf(m_in);
    }
    if (WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT) {
      Terminate();
      if (WaitForSingleObject(m_process, kPoliteEndMs) == WAIT_TIMEOUT) Kill();
      WaitForSingleObject(m_process, INFINITE);
    }
    CloseHandle(m_stop);
    CloseHandle(m_process);
  }
  bool WriteLine(const std::string& text) override {
    std::lock_guard<std::mutex> lock(m_writeMutex);
    if (!m_in) return false;
    const std::string line = text + "\n";
    size_t done = 0;
    while (done < line.size()) {
      DWORD n = 0;
      if (!WriteFile(m_in, line.data() + done, static_cast<DWORD>(line.size() - done), &n, nullptr) || n == 0)
        return false;
      done += n;
    }
    return true;
  }
  bool ReadLine(Stream stream, std::string& line, bool& cut) override {
    return (stream == Stream::Out ? m_out : m_err).Next(line, cut);
  }
  void Terminate() override {
    if (WaitForSingleObject(m_process, 0) != WAIT_TIMEOUT) return;
    const bool set = SetEvent(m_stop) != 0;
    const DWORD setError = GetLastError();
    if (m_sharedConsole) GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, m_pid);  // the standard form, where it works
    if (set) return;
    // A child that cannot be asked is ended: a stop must stop it.
    platform::log::Warn("process", "cannot ask process " + std::to_string(m_pid) + " to end (" +
                                       SystemMessage(setError) + "): it is ended at once");
    Kill();
  }
  void Kill() override {
    if (WaitForSingleObject(m_process, 0) != WAIT_TIMEOUT) return;
    m_killed = true;
    TerminateProcess(m_process, kKilledCode);
  }
  ChildExit Wait() override {
    WaitForSingleObject(m_process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(m_process, &code);
    ChildExit exit;
    if (m_killed && code == kKilledCode) {
      exit.signal = kKilledSignal;
    } else {
      exit.exited = true;
      exit.code = static_cast<int>(code);
    }
    return exit;
  }
  long Id() const override { return static_cast<long>(m_pid); }

 private:
  HANDLE m_process;
  DWORD m_pid;
  bool m_sharedConsole;
  HANDLE m_stop;
  HANDLE m_in;
  PipeLines m_out, m_err;
  std::mutex m_writeMutex;
  std::atomic<bool> m_killed{false};
};

// The three pipes of one child: our ends not inheritable, the child's ends
// inheritable (they still reach only the child, through the handle list).
struct Pipes {
  HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr, errRead = nullptr,
         errWrite = nullptr;
  ~Pipes() {
    for (HANDLE* h : {&inRead, &inWrite, &outRead, &outWrite, &errRead, &errWrite}) CloseIf(*h);
  }
  bool Make(StartFailure& failure) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (!CreatePipe(&inRead, &inWrite, &inherit, 0) || !CreatePipe(&outRead, &outWrite, &inherit, 0) ||
        !CreatePipe(&errRead, &errWrite, &inherit, 0)) {
      failure = Failed("cannot make a pipe", GetLastError());
      return false;
    }
    for (HANDLE ours : {inWrite, outRead, errRead})
      if (!SetHandleInformation(ours, HANDLE_FLAG_INHERIT, 0)) {
        failure = Failed("cannot keep a pipe from the child", GetLastError());
        return false;
      }
    return true;
  }
};

// The attribute list that hands exactly `handles` to the child.
class HandleList {
 public:
  bool Make(HANDLE* handles, size_t count, StartFailure& failure) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    m_storage.resize(size);
    m_list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(m_storage.data());
    if (!InitializeProcThreadAttributeList(m_list, 1, 0, &size)) {
      m_list = nullptr;
      failure = Failed("cannot list the handles for the child", GetLastError());
      return false;
    }
    if (!UpdateProcThreadAttribute(m_list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles, count * sizeof(HANDLE),
                                   nullptr, nullptr)) {
      failure = Failed("cannot list the handles for the child", GetLastError());
      return false;
    }
    return true;
  }
  ~HandleList() {
    if (m_list) DeleteProcThreadAttributeList(m_list);
  }
  LPPROC_THREAD_ATTRIBUTE_LIST Get() const { return m_list; }

 private:
  std::vector<char> m_storage;
  LPPROC_THREAD_ATTRIBUTE_LIST m_list = nullptr;
};

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                                                  const std::string& workDir, StartFailure& failure) {
  const std::string starting = "cannot start " + program;
  std::string error;
  std::string line = BuildCommandLine(program, args, error);
  if (line.empty()) {
    failure = StartFailure{starting + ": " + error, false};
    return nullptr;
  }
  std::wstring wideProgram, wideLine, wideDir;
  if (!ToWide(program, wideProgram) || !ToWide(line, wideLine) || !ToWide(workDir, wideDir)) {
    failure = StartFailure{starting + ": the program, an argument or the folder is not UTF-8 text", false};
    return nullptr;
  }
  // The steps before the program's own start name it too.
  const auto refused = [&] {
    failure.words = starting + ": " + failure.words;
    return nullptr;
  };
  HANDLE job = ChildrenJob(failure);
  if (!job) return refused();
  // One start at a time: the child's ends are inheritable between CreatePipe and
  // the CloseHandle below, and a system that ignored the handle list would hand
  // another child started meanwhile every one of them.
  static std::mutex startMutex;
  std::lock_guard<std::mutex> lock(startMutex);
  Pipes pipes;
  if (!pipes.Make(failure)) return refused();
  HANDLE childEnds[3] = {pipes.inRead, pipes.outWrite, pipes.errWrite};
  HandleList handles;
  if (!handles.Make(childEnds, 3, failure)) return refused();

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = pipes.inRead;
  startup.StartupInfo.hStdOutput = pipes.outWrite;
  startup.StartupInfo.hStdError = pipes.errWrite;
  startup.lpAttributeList = handles.Get();
  // Sharing our console lets a Ctrl-Break reach the child; with none, it gets
  // one of its own that shows no window.
  const bool sharedConsole = HaveConsole();
  DWORD flags = CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP | EXTENDED_STARTUPINFO_PRESENT;
  if (!sharedConsole) flags |= CREATE_NO_WINDOW;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(wideProgram.c_str(), wideLine.data(), nullptr, nullptr, TRUE, flags, nullptr,
                      wideDir.empty() ? nullptr : wideDir.c_str(), &startup.StartupInfo, &info)) {
    // A folder that is not there fails the same call: said apart from the program.
    const DWORD code = GetLastError();
    const bool folder = !workDir.empty() && GetFileAttributesW(wideDir.c_str()) == INVALID_FILE_ATTRIBUTES;
    failure = Failed(folder ? starting + " in the folder " + workDir : starting, code);
    return nullptr;
  }
  // In the job before it runs a single instruction, or a quick child could start
  // a grandchild outside it; its stop event there before it looks for it.
  HANDLE stop = nullptr;
  if (!AssignProcessToJobObject(job, info.hProcess))
    failure = Failed(starting + ": cannot tie the child to this program's life", GetLastError());
  else if (!(stop = CreateEventW(nullptr, TRUE, FALSE, StopEventName(info.dwProcessId).c_str())))
    failure = Failed(starting + ": cannot make the child's stop event", GetLastError());
  else ResetEvent(stop);  // one left by an earlier holder of the name says nothing of this child
  if (!stop) {
    TerminateProcess(info.hProcess, kKilledCode);
    WaitForSingleObject(info.hProcess, INFINITE);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return nullptr;
  }
  ResumeThread(info.hThread);
  CloseHandle(info.hThread);
  // Our copies of the child's ends go, so that its end ends the streams.
  CloseIf(pipes.inRead);
  CloseIf(pipes.outWrite);
  CloseIf(pipes.errWrite);
  auto child = std::make_unique<Win32Child>(info.hProcess, info.dwProcessId, sharedConsole, stop, pipes.inWrite,
                                            pipes.outRead, pipes.errRead);
  pipes.inWrite = pipes.outRead = pipes.errRead = nullptr;  // the child object owns them now
  return child;
}

std::string OwnProgramPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) return ToUtf8(path.data(), n);
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
}

long OwnProcessId() { return static_cast<long>(GetCurrentProcessId()); }

// Writing to a pipe whose reader has gone fails with ERROR_NO_DATA on Windows:
// there is no signal to ignore.
void IgnoreBrokenPipes() {}

}  // namespace platform
