#pragma once

// Folders for tests that write files: a fresh temporary folder, and, for the failures a test must cause, a
// small file system of its own (a full disk, a read-only folder) where the system lets the test mount one.
// Paths are UTF-8 texts, as the program's file functions take them.

#if !defined(_WIN32)
#include <sys/mount.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace testfolders {

inline std::filesystem::path PathOf(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string Utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// A fresh folder under the system's temporary folder, removed with everything in it when this goes.
class TTempFolder {
public:
  TTempFolder() {
    std::random_device random;
    for (int attempt = 0; attempt < 100 && FPath.empty(); ++attempt) {
      const std::filesystem::path path =
          std::filesystem::temp_directory_path() / ("panolot-test-" + std::to_string(random()));
      if (std::filesystem::create_directory(path)) FPath = path;
    }
    if (FPath.empty()) throw std::runtime_error("cannot create a temporary folder");
  }
  ~TTempFolder() {
    std::error_code ignored;
    std::filesystem::permissions(FPath, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(FPath, ignored);
  }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  // The folder with a trailing separator, as ProgramDirectory gives one.
  std::string Folder() const { return Utf8(FPath) + "/"; }
  std::string File(const std::string& name) const { return Utf8(FPath / PathOf(name)); }

private:
  std::filesystem::path FPath;
};

#if defined(_WIN32)

// Windows lets no test mount a volume of its own: there is no full disk and no read-only folder to be had
// (Wine, run as root here, also ignores a folder's access rights).
class TSmallFileSystem {
public:
  explicit TSmallFileSystem(int) {}
  bool Ok() const { return false; }
  std::string Why() const { return "Windows lets no test mount a small volume"; }
  std::string Folder() const { return {}; }
  std::string File(const std::string&) const { return {}; }
};

using TFiles = std::vector<std::pair<std::string, std::string>>;

class TReadOnlyFolder {
public:
  explicit TReadOnlyFolder(const TFiles&) {}
  bool Ok() const { return false; }
  std::string Why() const { return "a folder without write access needs access rights that Wine does not enforce"; }
  std::string Folder() const { return {}; }
  std::string File(const std::string&) const { return {}; }
};

#else

// A tmpfs of the given size in kilobytes mounted on a fresh folder; needs root and a system that allows the
// mount. Ok() tells whether it is there; Why() says why not.
class TSmallFileSystem {
public:
  explicit TSmallFileSystem(int kilobytes) {
    FMountPoint = FFolder.File("mount");
    std::filesystem::create_directory(FMountPoint);
    if (::geteuid() != 0) {
      FWhy = "mounting a tmpfs needs root";
      return;
    }
    const std::string options = "size=" + std::to_string(kilobytes) + "k,mode=0777";
    if (::mount("tmpfs", FMountPoint.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      FWhy = std::string("this system does not allow mounting a tmpfs: ") + std::strerror(errno);
      return;
    }
    FMounted = true;
  }
  ~TSmallFileSystem() {
    if (FMounted) ::umount2(FMountPoint.c_str(), MNT_DETACH);
  }
  TSmallFileSystem(const TSmallFileSystem&) = delete;
  TSmallFileSystem& operator=(const TSmallFileSystem&) = delete;

  bool Ok() const { return FMounted; }
  const std::string& Why() const { return FWhy; }
  std::string Folder() const { return FMountPoint + "/"; }
  std::string File(const std::string& name) const { return FMountPoint + "/" + name; }

  // Makes the file system read-only, with the files it holds.
  bool MakeReadOnly() {
    return FMounted && ::mount("tmpfs", FMountPoint.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

private:
  TTempFolder FFolder;
  std::string FMountPoint;
  std::string FWhy;
  bool FMounted = false;
};

inline void WriteBytes(const std::string& path, const std::string& bytes);

// A folder holding the given files in which nothing may be created or changed: a read-only tmpfs as root
// (for whom permissions do not count), a folder without write permission otherwise.
using TFiles = std::vector<std::pair<std::string, std::string>>;

class TReadOnlyFolder {
public:
  explicit TReadOnlyFolder(const TFiles& files) {
    if (::geteuid() == 0) {
      FFileSystem = std::make_unique<TSmallFileSystem>(256);
      if (!FFileSystem->Ok()) {
        FWhy = FFileSystem->Why();
        return;
      }
      FPath = FFileSystem->Folder();
      for (const auto& [name, bytes] : files) WriteBytes(FPath + name, bytes);
      if (!FFileSystem->MakeReadOnly()) {
        FWhy = "cannot make the tmpfs read-only";
        return;
      }
    } else {
      FFolder = std::make_unique<TTempFolder>();
      FPath = FFolder->Folder();
      for (const auto& [name, bytes] : files) WriteBytes(FPath + name, bytes);
      std::filesystem::permissions(FPath, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    }
    FOk = true;
  }

  bool Ok() const { return FOk; }
  const std::string& Why() const { return FWhy; }
  // With a trailing separator.
  const std::string& Folder() const { return FPath; }
  std::string File(const std::string& name) const { return FPath + name; }

private:
  std::unique_ptr<TSmallFileSystem> FFileSystem;
  std::unique_ptr<TTempFolder> FFolder;
  std::string FPath;
  std::string FWhy;
  bool FOk = false;
};

#endif

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(PathOf(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(PathOf(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names in a folder, to see that a failed save leaves no temporary file behind.
inline std::size_t EntryCount(const std::string& folder) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(PathOf(folder))) ++count;
  return count;
}

}  // namespace testfolders
