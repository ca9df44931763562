#include "persistence/FileSystem.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <system_error>

#include "persistence/FileErrors.h"

#if defined(_WIN32)
#include <windows.h>

#include <climits>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#endif

std::string RandomLetters(int count) {
  static std::mt19937_64 generator(std::random_device{}() ^
                                   static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string letters;
  for (int i = 0; i < count; ++i) letters += kLetters[generator() % (sizeof kLetters - 1)];
  return letters;
}

namespace {

// Temporary files are named "<folder>.panolot-<random>.tmp": short whatever the target's name is, and
// hidden from the usual listings.
constexpr int kTemporaryNameAttempts = 100;

bool IsSeparator(char c) {
#if defined(_WIN32)
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

// The folder part of a path with its separator, "./" for a bare name (on Windows "C:" for a name relative to
// that drive's current folder).
std::string FolderOf(const std::string& path) {
  for (std::size_t i = path.size(); i > 0; --i) {
    if (IsSeparator(path[i - 1])) return path.substr(0, i);
  }
#if defined(_WIN32)
  if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
#endif
  return "./";
}

}  // namespace

char* TFileBytes::Room(std::size_t needed) {
  if (FCapacity < needed) {
    const std::size_t capacity = std::max(needed, FCapacity * 2);
    std::unique_ptr<char[]> data(new char[capacity]);
    std::copy(FData.get(), FData.get() + FSize, data.get());
    FData = std::move(data);
    FCapacity = capacity;
  }
  return FData.get();
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return IsSeparator(folder.back()) ? folder + name : folder + "/" + name;
}

void WriteFileAtomically(const std::string& path, std::string_view bytes) {
  TAtomicFile file(path);
  file.Write(bytes);
  file.Commit();
}

#if defined(_WIN32)

namespace {

// No Windows file system holds a name of more than 255 UTF-16 units between separators.
constexpr std::size_t kLongestName = 255;

}  // namespace

// Windows takes file names in UTF-16; the program holds them in UTF-8. Bytes that are not UTF-8, or a NUL,
// make no name, and neither does a part too long for any file system (whose error would otherwise depend on
// the file system and the call).
std::wstring WidePath(const std::string& utf8) {
  if (utf8.empty()) return {};
  if (utf8.size() > static_cast<std::size_t>(INT_MAX) || utf8.find('\0') != std::string::npos) {
    RaiseFileError(ERROR_INVALID_NAME);
  }
  const int size = static_cast<int>(utf8.size());
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
  if (length <= 0) RaiseFileError(ERROR_INVALID_NAME);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), length);
  std::size_t partStart = 0;
  for (std::size_t i = 0; i <= wide.size(); ++i) {
    if (i == wide.size() || wide[i] == L'\\' || wide[i] == L'/') {
      if (i - partStart > kLongestName) RaiseFileError(ERROR_FILENAME_EXCED_RANGE);
      partStart = i + 1;
    }
  }
  return wide;
}

namespace {


HANDLE AsHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

bool IsFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The folder above, without its trailing separator except for a root ("C:\", "\"); empty when there is none.
std::wstring ParentFolder(std::wstring folder) {
  while (folder.size() > 1 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  const std::size_t last = folder.find_last_of(L"\\/");
  if (last == std::wstring::npos) return {};
  if (last == 0 || folder[last - 1] == L':') return folder.substr(0, last + 1);
  return folder.substr(0, last);
}

void MakeFolder(const std::wstring& folder, int depth) {
  if (CreateDirectoryW(folder.c_str(), nullptr)) return;
  DWORD error = GetLastError();
  if (error == ERROR_PATH_NOT_FOUND && depth < 512) {
    const std::wstring parent = ParentFolder(folder);
    if (!parent.empty() && parent.size() < folder.size()) {
      MakeFolder(parent, depth + 1);
      if (CreateDirectoryW(folder.c_str(), nullptr)) return;
      error = GetLastError();
    }
  }
  // A folder that is there already is fine; a drive's root answers that it may not be created.
  if (IsFolder(folder)) return;
  RaiseFileError(static_cast<int>(error));
}

// Another program's scanner or indexer may hold a new file open for a moment; the rename is tried again for
// a short while before its error counts.
bool MoveOver(const std::wstring& from, const std::wstring& to) {
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    const DWORD error = GetLastError();
    if (attempt == 9 ||
        (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION)) {
      SetLastError(error);
      return false;
    }
    Sleep(50);
  }
}

}  // namespace

TFileBytes ReadFileBytes(const std::string& path) {
  if (path.find('\0') != std::string::npos) RaiseFileError(ERROR_INVALID_NAME);
  // Shared for deleting: a save of another instance may rename its new file over this one meanwhile.
  const HANDLE file = CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) RaiseFileError(static_cast<int>(GetLastError()));
  // Only files on a disk: a pipe, a console or a device would block or never end. The file is read as far as it
  // is when it is opened.
  LARGE_INTEGER size{};
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size)) {
    CloseHandle(file);
    RaiseFileError(ERROR_ACCESS_DENIED);
  }
  const std::size_t length = static_cast<std::size_t>(size.QuadPart);
  TFileBytes bytes;
  bytes.Room(length + 1);
  while (bytes.FSize < length) {
    const DWORD room = static_cast<DWORD>(std::min<std::size_t>(length - bytes.FSize, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(file, bytes.FData.get() + bytes.FSize, room, &got, nullptr)) {
      const DWORD error = GetLastError();
      CloseHandle(file);
      RaiseFileError(static_cast<int>(error));
    }
    if (got == 0) break;
    bytes.FSize += got;
  }
  CloseHandle(file);
  return bytes;
}

void MakeFolders(const std::string& folder) {
  const std::wstring wide = WidePath(folder);
  if (wide.empty()) RaiseFileError(ERROR_PATH_NOT_FOUND);
  MakeFolder(wide, 0);
}

bool IsExistingFile(const std::string& path) {
  if (path.empty()) return false;
  const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool IsWritableFolder(const std::string& folder) {
  if (folder.empty()) return false;
  // Access rights on Windows are more than attributes: only creating a file tells.
  const HANDLE probe = CreateFileW(WidePath(JoinPath(folder, ".panolot-" + RandomLetters(10) + ".tmp")).c_str(),
                                   GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return false;
  CloseHandle(probe);
  return true;
}

TAtomicFile::TAtomicFile(const std::string& target) : FTarget(target) {
  const std::wstring wideTarget = WidePath(FTarget);
  if (wideTarget.empty()) RaiseFileError(ERROR_PATH_NOT_FOUND);
  // The new file takes over the attributes a user may have given the old one.
  DWORD attributes = FILE_ATTRIBUTE_NORMAL;
  const DWORD existing = GetFileAttributesW(wideTarget.c_str());
  if (existing == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) RaiseFileError(static_cast<int>(error));
  } else {
    // What creating the file anew would refuse: a folder, a read-only file, a file another program holds
    // open against writing.
    if ((existing & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) RaiseFileError(ERROR_ACCESS_DENIED);
    const HANDLE probe = CreateFileW(wideTarget.c_str(), GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) RaiseFileError(static_cast<int>(GetLastError()));
    CloseHandle(probe);
    const DWORD kept = existing & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                   FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    if (kept != 0) attributes = kept;
  }

  const std::string folder = FolderOf(FTarget);
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    const std::string name = folder + ".panolot-" + RandomLetters(10) + ".tmp";
    const HANDLE file = CreateFileW(WidePath(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      FTemporary = name;
      FHandle = reinterpret_cast<std::intptr_t>(file);
      return;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS) RaiseFileError(static_cast<int>(error));
  }
  RaiseFileError(ERROR_FILE_EXISTS);
}

void WriteAll(std::intptr_t handle, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(AsHandle(handle), bytes.data(), chunk, &written, nullptr)) {
      RaiseFileError(static_cast<int>(GetLastError()));
    }
    bytes.remove_prefix(written);
  }
}

void TAtomicFile::Write(std::string_view bytes) {
  WriteAll(FHandle, bytes);
}

void TAtomicFile::Commit() {
  // On the disk before the name points to it: after a crash the name holds either file in full. The rename
  // replaces the old file in one step and returns once it is on the disk.
  if (!FlushFileBuffers(AsHandle(FHandle))) RaiseFileError(static_cast<int>(GetLastError()));
  const HANDLE file = AsHandle(FHandle);
  FHandle = -1;
  if (!CloseHandle(file)) RaiseFileError(static_cast<int>(GetLastError()));
  if (!MoveOver(WidePath(FTemporary), WidePath(FTarget))) RaiseFileError(static_cast<int>(GetLastError()));
  FTemporary.clear();
}

void TAtomicFile::CloseTemporary() noexcept {
  if (FHandle != -1) CloseHandle(AsHandle(FHandle));
  FHandle = -1;
}

TAtomicFile::~TAtomicFile() {
  CloseTemporary();
  if (FTemporary.empty()) return;
  try {
    DeleteFileW(WidePath(FTemporary).c_str());
  } catch (...) {
    // A name that was converted once converts again; nothing to remove otherwise.
  }
}

#else

namespace {

int Fd(std::intptr_t handle) { return static_cast<int>(handle); }

// The path a save should replace: where a link points, through any chain of links.
std::string FollowLinks(std::string path) {
  for (int depth = 0; depth < 40; ++depth) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
    std::string target(static_cast<std::size_t>(PATH_MAX), '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length < 0) RaiseFileError(errno);
    target.resize(static_cast<std::size_t>(length));
    path = !target.empty() && target.front() == '/' ? target : FolderOf(path) + target;
  }
  RaiseFileError(ELOOP);
}

}  // namespace

TFileBytes ReadFileBytes(const std::string& path) {
  // The system would take a name with a NUL character for the shorter name before it.
  if (path.find('\0') != std::string::npos) RaiseFileError(EINVAL);
  // Only regular files are read: a FIFO, a terminal or a device such as /dev/zero would block the program or
  // never end. The name is looked at before it is opened, since opening some devices already does something,
  // and the opened file once more, in case the name has been pointed elsewhere in between; opening without
  // blocking keeps even that moment from waiting for a FIFO's writer.
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) RaiseFileError(errno);
  if (!S_ISREG(status.st_mode)) RaiseFileError(S_ISDIR(status.st_mode) ? EISDIR : EACCES);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) RaiseFileError(errno);
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    const int error = S_ISDIR(status.st_mode) ? EISDIR : EACCES;
    ::close(fd);
    RaiseFileError(error);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // The file is read as far as it is when it is opened: one that another program keeps writing to ends there.
  // The memory is not cleared first; the file's bytes fill it.
  const std::size_t length = static_cast<std::size_t>(status.st_size);
  TFileBytes bytes;
  bytes.Room(length + 1);
  while (bytes.FSize < length) {
    const ssize_t got = ::read(fd, bytes.FData.get() + bytes.FSize, length - bytes.FSize);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      RaiseFileError(error);
    }
    if (got == 0) break;
    bytes.FSize += static_cast<std::size_t>(got);
  }
  ::close(fd);
  return bytes;
}

void MakeFolders(const std::string& folder) {
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(folder), error);
  if (error) RaiseFileError(error.value());
}

bool IsExistingFile(const std::string& path) {
  struct stat status {};
  return !path.empty() && ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool IsWritableFolder(const std::string& folder) {
  struct stat status {};
  return !folder.empty() && ::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
         ::access(folder.c_str(), W_OK | X_OK) == 0;
}

TAtomicFile::TAtomicFile(const std::string& target) : FTarget(FollowLinks(target)) {
  if (FTarget.empty()) RaiseFileError(ENOENT);
  struct stat existing {};
  const bool exists = ::stat(FTarget.c_str(), &existing) == 0;
  if (!exists && errno != ENOENT) RaiseFileError(errno);
  if (exists) {
    // What creating the file anew would refuse: a folder, a read-only file. A device or a pipe is never
    // replaced by a file.
    if (S_ISDIR(existing.st_mode)) RaiseFileError(EISDIR);
    if (!S_ISREG(existing.st_mode)) RaiseFileError(EACCES);
    if (::access(FTarget.c_str(), W_OK) != 0) RaiseFileError(errno);
  }

  const std::string folder = FolderOf(FTarget);
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    const std::string name = folder + ".panolot-" + RandomLetters(10) + ".tmp";
    // A new file's permissions follow the user's umask, as for any file the program creates.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      FTemporary = name;
      FHandle = fd;
      if (exists) {
        // Best effort: the new file keeps the old one's owner and permissions where the system allows it.
        [[maybe_unused]] const int owned = ::fchown(fd, existing.st_uid, existing.st_gid);
        [[maybe_unused]] const int moded = ::fchmod(fd, existing.st_mode & 07777);
      }
      return;
    }
    if (errno != EEXIST) RaiseFileError(errno);
  }
  RaiseFileError(EEXIST);
}

void WriteAll(std::intptr_t handle, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(Fd(handle), bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      RaiseFileError(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

void TAtomicFile::Write(std::string_view bytes) {
  WriteAll(FHandle, bytes);
}

void TAtomicFile::Commit() {
  // On the disk before the name points to it: after a crash the name holds either file in full.
  if (::fsync(Fd(FHandle)) != 0) RaiseFileError(errno);
  const int fd = Fd(FHandle);
  FHandle = -1;
  if (::close(fd) != 0 && errno != EINTR) RaiseFileError(errno);
  if (::rename(FTemporary.c_str(), FTarget.c_str()) != 0) RaiseFileError(errno);
  FTemporary.clear();
  // The rename itself on the disk; the new file is in place whatever this says.
  const int folder = ::open(FolderOf(FTarget).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
}

void TAtomicFile::CloseTemporary() noexcept {
  if (FHandle != -1) ::close(Fd(FHandle));
  FHandle = -1;
}

TAtomicFile::~TAtomicFile() {
  CloseTemporary();
  if (!FTemporary.empty()) ::unlink(FTemporary.c_str());
}

#endif
