/*
 * Asks the system for the full path of the running executable and cuts it after the last
 * separator. The platform decides which of the two ProgramDirectory versions is compiled; both
 * double their buffer until the path fits and return an empty text when the system call fails.
 */
#include "persistence/ProgramDirectory.h"

#if defined(_WIN32)
#include <windows.h>

#include <vector>
#else
#include <unistd.h>

#include <cerrno>
#include <vector>
#endif

std::string CutToLastSeparator(const std::string& path, char separator) {
  const std::size_t last = path.rfind(separator);
  // The + 1 keeps the separator: "/Panolot" has it at 0 and gives "/".
  return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

#if defined(_WIN32)

namespace {

std::string Utf8FromWide(const wchar_t* text, int length) {
  if (length <= 0) return {};
  // This first call only measures. As the length is passed explicitly, no terminating zero is
  // counted or written.
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string result(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, result.data(), bytes, nullptr, nullptr);
  return result;
}

}  // namespace

std::string ProgramDirectory() {
  // The module file name of the program itself; the buffer grows until the whole name fits.
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    // A name that was cut short returns the full buffer size, so only a smaller length proves it
    // complete.
    if (length < buffer.size()) return CutToLastSeparator(Utf8FromWide(buffer.data(), static_cast<int>(length)), '\\');
    buffer.resize(buffer.size() * 2);
  }
}

#else

std::string ProgramDirectory() {
  // The kernel's record of the executable: right whatever argv[0] and the working directory are.
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return {};
    // readlink cuts silently and adds no terminating zero, so a completely filled buffer counts as
    // cut and is tried again at twice the size.
    if (static_cast<std::size_t>(length) < buffer.size()) {
      return CutToLastSeparator(std::string(buffer.data(), static_cast<std::size_t>(length)), '/');
    }
    buffer.resize(buffer.size() * 2);
  }
}

#endif
