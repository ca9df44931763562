#pragma once

#include <optional>
#include <string>

// The settings file "Panolot.ini": one line, the name of the project file last loaded or saved, then CR LF;
// Windows-1252 with the path rule of PathLineFromPath.
//
// It lives in the program's own folder when files may be created there (a portable install). Where that
// folder may not be written (a system-wide install), it is written to the user's configuration folder for the
// program instead, so that closing the program never fails for want of a place, and read from there; while
// that folder holds none, a settings file in the program's folder is read.

inline constexpr const char* kSettingsFileName = "Panolot.ini";

struct TSettingsFolders {
  std::string Program;  // ProgramDirectory()
  std::string User;     // the user's configuration folder for the program
};

// The path the settings file is written to, by the rule above.
std::string SettingsFilePath(const TSettingsFolders& folders);

// Nothing when there is no settings file (a folder of that name counts as none); otherwise its first line,
// unchanged and possibly empty. Raises the file errors of reading it.
std::optional<std::string> ReadSettings(const TSettingsFolders& folders);

// Makes the settings file hold the name, atomically: a failure leaves the file that was there as it was.
// Creates the user's configuration folder when the file goes there. Raises the file errors.
void WriteSettings(const TSettingsFolders& folders, const std::string& projectFileName);
