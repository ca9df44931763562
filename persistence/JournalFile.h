#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// A crash journal on disk (Journal.h gives its contents), held by this process while the object lives. The file is
// locked (an advisory lock here, its sharing mode on Windows), so that another running Panolot, or another window of
// this one, sees it as taken; the system lets go of the lock when the process ends in any way, a crash or a kill
// included. Failures raise the file errors of FileErrors.h.
class TJournalFile {
public:
  // A new journal holding the header, in the folder (made where missing), named "Sitzung-<random>.journal". The
  // file takes that name only once it is locked and holds its header.
  static std::unique_ptr<TJournalFile> Create(const std::string& folder);
  // The journal at path, locked for this object; nothing when another holder has it.
  static std::unique_ptr<TJournalFile> TryTakeOver(const std::string& path);

  // Lets go of the file and leaves it where it is.
  ~TJournalFile();
  TJournalFile(const TJournalFile&) = delete;
  TJournalFile& operator=(const TJournalFile&) = delete;

  const std::string& Path() const { return FPath; }

  std::string ReadAll();
  // Drops the bytes from size on; appending goes on after the rest.
  void Truncate(std::size_t size);
  // Writes the bytes at the end and waits until they are on the disk: they are in the file whatever becomes of
  // this process, and of the machine (a power cut, an empty battery).
  void Append(std::string_view bytes);
  // Seconds since 1970 (UTC) of the file's last change.
  std::int64_t LastChange() const;

  // Deletes the file. Never fails: a journal that cannot be deleted is left as it is.
  void Remove() noexcept;
  // Moves the file to path, which must not exist yet, and lets go of it.
  void MoveTo(const std::string& path);

private:
  TJournalFile(std::string path, std::intptr_t handle) : FPath(std::move(path)), FHandle(handle) {}
  void Close() noexcept;

  std::string FPath;
  std::intptr_t FHandle = -1;
};

// The journals in a folder, as full paths: the files named "Sitzung-*.journal" (those set aside are not among them).
// None for a folder that does not exist or cannot be read.
std::vector<std::string> JournalFilesIn(const std::string& folder);

// The journals set aside in a folder, as full paths: the files named "Beiseite-*.journal". None for a folder that
// does not exist or cannot be read.
std::vector<std::string> AsideJournalFilesIn(const std::string& folder);

// A path in the folder, not taken yet, for a journal set aside, dated by its last change in local time:
// "Beiseite-2024-05-01_14-03-22.journal", with "-2", "-3" ... before the ending where that is taken.
std::string AsideJournalPath(const std::string& folder, std::int64_t lastChange);
