#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// File operations on paths as the system's file functions take them (the file name's bytes here, UTF-8 on
// Windows). Failures raise the file errors of FileErrors.h.

// The whole content of a file, read once into memory of the file's size.
class TFileBytes {
public:
  std::string_view View() const { return {FData.get(), FSize}; }

private:
  friend TFileBytes ReadFileBytes(const std::string& path);
  // Room for at least `needed` bytes, keeping those read so far.
  char* Room(std::size_t needed);

  std::unique_ptr<char[]> FData;
  std::size_t FSize = 0;
  std::size_t FCapacity = 0;
};

// Reads a regular file as far as it is when it is opened, in memory of that size. A directory raises the error of
// a folder, anything else that is no regular file (a FIFO, a terminal, a device such as /dev/zero) the error of
// denied access, without blocking; a file that grows meanwhile reads as it was.
TFileBytes ReadFileBytes(const std::string& path);

// Writes all of bytes to an open file (a handle as the file classes here keep it), going on after short writes and
// interruptions; raises the file error of a failed write.
void WriteAll(std::intptr_t handle, std::string_view bytes);

// count random letters and digits, for names of new files.
std::string RandomLetters(int count);

#if defined(_WIN32)
// A UTF-8 path as Windows' wide-character calls take it. Bytes that are not UTF-8, a NUL, or a part longer than any
// file system's names raise the error of an invalid file name.
std::wstring WidePath(const std::string& utf8);
#endif

// True for an existing ordinary file, links followed; false for a directory, a device or nothing.
bool IsExistingFile(const std::string& path);

// True when files may be created in the folder.
bool IsWritableFolder(const std::string& folder);

// Creates the folder and every missing folder above it.
void MakeFolders(const std::string& folder);

// The folder and the name joined by one separator.
std::string JoinPath(const std::string& folder, const std::string& name);

// A file written in full before it takes the place of its target. The bytes go to a new temporary file in
// the target's folder; Commit flushes it to the disk and renames it over the target in one step. Until then,
// and whenever anything fails on the way, the target keeps the bytes it had: a crash or a full disk leaves
// the old file or the new one, never a mix. A target that is a link is replaced where the link points; an
// existing target passes its permissions (on Windows its hidden, system and archive attributes) on to the new
// file. An uncommitted file is removed when this goes.
class TAtomicFile {
public:
  // Raises the file error of an existing target that may not be written (a read-only file, a folder, on
  // Windows a file another program holds open against writing) and of a temporary file that cannot be
  // created (missing folder, no write access).
  explicit TAtomicFile(const std::string& target);
  ~TAtomicFile();
  TAtomicFile(const TAtomicFile&) = delete;
  TAtomicFile& operator=(const TAtomicFile&) = delete;

  void Write(std::string_view bytes);
  void Commit();

private:
  void CloseTemporary() noexcept;

  std::string FTarget;
  std::string FTemporary;
  std::intptr_t FHandle = -1;
};

// Makes the file at path hold exactly these bytes, atomically as above.
void WriteFileAtomically(const std::string& path, std::string_view bytes);
