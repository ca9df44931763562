#include "persistence/JournalFile.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "persistence/FileErrors.h"
#include "persistence/Journal.h"
#include "persistence/FileSystem.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace {

constexpr std::string_view kJournalPrefix = "Sitzung-";
constexpr std::string_view kJournalEnding = ".journal";
constexpr std::string_view kAsidePrefix = "Beiseite-";
constexpr int kNameAttempts = 100;

bool IsJournalName(std::string_view name, std::string_view prefix) {
  return name.size() > prefix.size() + kJournalEnding.size() && name.starts_with(prefix) &&
         name.ends_with(kJournalEnding);
}

std::tm LocalTime(std::int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm local{};
#if defined(_WIN32)
  localtime_s(&local, &time);
#else
  localtime_r(&time, &local);
#endif
  return local;
}

#if defined(_WIN32)

HANDLE AsHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// Read and write access, shared for reading and for renaming or deleting only: a second opening for writing, the
// way a journal is taken over, fails while this handle is open.
HANDLE OpenJournal(const std::string& path, DWORD disposition) {
  return CreateFileW(WidePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                     nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::filesystem::path FolderPath(const std::string& folder) { return std::filesystem::path(WidePath(folder)); }

std::string NameOf(const std::filesystem::path& path) {
  const std::u8string name = path.filename().u8string();
  return std::string(name.begin(), name.end());
}

#else

std::filesystem::path FolderPath(const std::string& folder) { return std::filesystem::path(folder); }

std::string NameOf(const std::filesystem::path& path) { return path.filename().string(); }

#endif

}  // namespace

namespace {

std::vector<std::string> FilesNamed(const std::string& folder, std::string_view prefix) {
  std::vector<std::string> paths;
  std::error_code error;
  std::filesystem::directory_iterator entries(FolderPath(folder), error);
  if (error) return paths;
  for (const std::filesystem::directory_entry& entry : entries) {
    const std::string name = NameOf(entry.path());
    if (IsJournalName(name, prefix) && entry.is_regular_file(error)) paths.push_back(JoinPath(folder, name));
  }
  return paths;
}

}  // namespace

std::vector<std::string> JournalFilesIn(const std::string& folder) {
  return FilesNamed(folder, kJournalPrefix);
}

std::vector<std::string> AsideJournalFilesIn(const std::string& folder) {
  return FilesNamed(folder, kAsidePrefix);
}

std::string AsideJournalPath(const std::string& folder, std::int64_t lastChange) {
  const std::tm local = LocalTime(lastChange);
  char date[32] = {};
  std::strftime(date, sizeof date, "%Y-%m-%d_%H-%M-%S", &local);
  const std::string stem = JoinPath(folder, std::string(kAsidePrefix) + date);
  std::string path = stem + std::string(kJournalEnding);
  for (int n = 2; IsExistingFile(path); ++n) path = stem + "-" + std::to_string(n) + std::string(kJournalEnding);
  return path;
}

#if defined(_WIN32)

std::unique_ptr<TJournalFile> TJournalFile::Create(const std::string& folder) {
  MakeFolders(folder);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string name = RandomLetters(12);
    const std::string temporary = JoinPath(folder, ".Sitzung-" + name + ".tmp");
    const HANDLE handle = OpenJournal(temporary, CREATE_NEW);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS) continue;
      RaiseFileError(static_cast<int>(error));
    }
    std::unique_ptr<TJournalFile> journal(new TJournalFile(temporary, reinterpret_cast<std::intptr_t>(handle)));
    try {
      journal->Append(kJournalHeader);
    } catch (...) {
      journal->Remove();
      throw;
    }
    const std::string path = JoinPath(folder, std::string(kJournalPrefix) + name + std::string(kJournalEnding));
    if (!MoveFileExW(WidePath(temporary).c_str(), WidePath(path).c_str(), MOVEFILE_WRITE_THROUGH)) {
      const DWORD error = GetLastError();
      journal->Remove();
      if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) continue;
      RaiseFileError(static_cast<int>(error));
    }
    journal->FPath = path;
    return journal;
  }
  RaiseFileError(ERROR_FILE_EXISTS);
}

std::unique_ptr<TJournalFile> TJournalFile::TryTakeOver(const std::string& path) {
  const HANDLE handle = OpenJournal(path, OPEN_EXISTING);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) return nullptr;
    RaiseFileError(static_cast<int>(error));
  }
  return std::unique_ptr<TJournalFile>(new TJournalFile(path, reinterpret_cast<std::intptr_t>(handle)));
}

std::string TJournalFile::ReadAll() {
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(AsHandle(FHandle), start, nullptr, FILE_BEGIN)) RaiseFileError(static_cast<int>(GetLastError()));
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(AsHandle(FHandle), buffer, sizeof buffer, &got, nullptr)) {
      RaiseFileError(static_cast<int>(GetLastError()));
    }
    if (got == 0) break;
    bytes.append(buffer, got);
  }
  return bytes;
}

void TJournalFile::Truncate(std::size_t size) {
  LARGE_INTEGER position{};
  position.QuadPart = static_cast<LONGLONG>(size);
  if (!SetFilePointerEx(AsHandle(FHandle), position, nullptr, FILE_BEGIN) || !SetEndOfFile(AsHandle(FHandle))) {
    RaiseFileError(static_cast<int>(GetLastError()));
  }
}

void TJournalFile::Append(std::string_view bytes) {
  LARGE_INTEGER end{};
  if (!SetFilePointerEx(AsHandle(FHandle), end, nullptr, FILE_END)) RaiseFileError(static_cast<int>(GetLastError()));
  WriteAll(FHandle, bytes);
  if (!FlushFileBuffers(AsHandle(FHandle))) RaiseFileError(static_cast<int>(GetLastError()));
}

std::int64_t TJournalFile::LastChange() const {
  FILETIME written{};
  if (!GetFileTime(AsHandle(FHandle), nullptr, nullptr, &written)) RaiseFileError(static_cast<int>(GetLastError()));
  const std::uint64_t ticks = (static_cast<std::uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
  // 100-nanosecond ticks since 1601.
  return static_cast<std::int64_t>(ticks / 10000000u) - 11644473600;
}

void TJournalFile::Remove() noexcept {
  if (FHandle == -1) return;
  // Deleted once the handle is closed; no other holder can take it in between.
  DeleteFileW(WidePath(FPath).c_str());
  Close();
}

void TJournalFile::MoveTo(const std::string& path) {
  if (!MoveFileExW(WidePath(FPath).c_str(), WidePath(path).c_str(), MOVEFILE_WRITE_THROUGH)) {
    RaiseFileError(static_cast<int>(GetLastError()));
  }
  FPath = path;
  Close();
}

void TJournalFile::Close() noexcept {
  if (FHandle != -1) CloseHandle(AsHandle(FHandle));
  FHandle = -1;
}

#else

namespace {

int Fd(std::intptr_t handle) { return static_cast<int>(handle); }

// An exclusive lock on the open file, without waiting: false when another open file holds one, in this process
// or another.
bool Lock(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return false;
    RaiseFileError(errno);
  }
}

}  // namespace

std::unique_ptr<TJournalFile> TJournalFile::Create(const std::string& folder) {
  MakeFolders(folder);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string name = RandomLetters(12);
    const std::string temporary = JoinPath(folder, ".Sitzung-" + name + ".tmp");
    const int fd = ::open(temporary.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      RaiseFileError(errno);
    }
    std::unique_ptr<TJournalFile> journal(new TJournalFile(temporary, fd));
    const std::string path = JoinPath(folder, std::string(kJournalPrefix) + name + std::string(kJournalEnding));
    try {
      if (!Lock(fd)) RaiseFileError(EWOULDBLOCK);
      journal->Append(kJournalHeader);
      if (IsExistingFile(path)) {
        journal->Remove();
        continue;
      }
      if (::rename(temporary.c_str(), path.c_str()) != 0) RaiseFileError(errno);
      // The new name on the disk too, so that the journal is found after a power cut.
      const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
      }
    } catch (...) {
      journal->Remove();
      throw;
    }
    journal->FPath = path;
    return journal;
  }
  RaiseFileError(EEXIST);
}

std::unique_ptr<TJournalFile> TJournalFile::TryTakeOver(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
  if (fd < 0) RaiseFileError(errno);
  std::unique_ptr<TJournalFile> journal(new TJournalFile(path, fd));
  if (!Lock(fd)) return nullptr;
  return journal;
}

std::string TJournalFile::ReadAll() {
  std::string bytes;
  char buffer[1 << 16];
  for (off_t offset = 0;;) {
    const ssize_t got = ::pread(Fd(FHandle), buffer, sizeof buffer, offset);
    if (got < 0) {
      if (errno == EINTR) continue;
      RaiseFileError(errno);
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
    offset += got;
  }
  return bytes;
}

void TJournalFile::Truncate(std::size_t size) {
  if (::ftruncate(Fd(FHandle), static_cast<off_t>(size)) != 0) RaiseFileError(errno);
}

void TJournalFile::Append(std::string_view bytes) {
  WriteAll(FHandle, bytes);
  // The data alone; the file's size goes with it, its times may wait.
#if defined(__linux__)
  while (::fdatasync(Fd(FHandle)) != 0) {
#else
  while (::fsync(Fd(FHandle)) != 0) {
#endif
    if (errno != EINTR) RaiseFileError(errno);
  }
}

std::int64_t TJournalFile::LastChange() const {
  struct stat status {};
  if (::fstat(Fd(FHandle), &status) != 0) RaiseFileError(errno);
  return static_cast<std::int64_t>(status.st_mtime);
}

void TJournalFile::Remove() noexcept {
  if (FHandle == -1) return;
  // Gone from the folder before the lock is let go: no other Panolot can take it up in between.
  ::unlink(FPath.c_str());
  Close();
}

void TJournalFile::MoveTo(const std::string& path) {
  if (::rename(FPath.c_str(), path.c_str()) != 0) RaiseFileError(errno);
  FPath = path;
  Close();
}

void TJournalFile::Close() noexcept {
  if (FHandle != -1) ::close(Fd(FHandle));
  FHandle = -1;
}

#endif

TJournalFile::~TJournalFile() {
  Close();
}
