#include "persistence/Settings.h"

#include <string_view>

#include "persistence/FileSystem.h"
#include "persistence/Windows1252.h"

namespace {

// The program's folder while it may be written (or when there is no other), else the user's.
bool UsesProgramFolder(const TSettingsFolders& folders) {
  return folders.User.empty() || IsWritableFolder(folders.Program);
}

}  // namespace

std::string SettingsFilePath(const TSettingsFolders& folders) {
  return JoinPath(UsesProgramFolder(folders) ? folders.Program : folders.User, kSettingsFileName);
}

std::optional<std::string> ReadSettings(const TSettingsFolders& folders) {
  std::string path = SettingsFilePath(folders);
  // A program folder that may not be written may still hold the file of a time when it could be (a portable
  // folder made read-only) or one put there with the installation: it counts until the user's folder has one.
  if (!IsExistingFile(path) && !UsesProgramFolder(folders) && !folders.Program.empty()) {
    path = JoinPath(folders.Program, kSettingsFileName);
  }
  if (!IsExistingFile(path)) return std::nullopt;
  const TFileBytes bytes = ReadFileBytes(path);
  std::string_view text = bytes.View();
  text = text.substr(0, text.find('\x1A'));
  const std::size_t feed = text.find('\n');
  std::string_view line = text.substr(0, feed);
  if (feed != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  return PathFromPathLine(line);
}

void WriteSettings(const TSettingsFolders& folders, const std::string& projectFileName) {
  const bool programFolder = UsesProgramFolder(folders);
  if (!programFolder) MakeFolders(folders.User);
  const std::string path = JoinPath(programFolder ? folders.Program : folders.User, kSettingsFileName);
  WriteFileAtomically(path, PathLineFromPath(projectFileName) + "\r\n");
}
