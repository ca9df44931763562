#pragma once

#include <QString>
#include <string>

namespace platform {

// A file name as the system's file functions take it: the bytes Qt encodes it to here (UTF-8), UTF-8 on
// Windows, whose file functions the program calls in their wide form.
std::string NativeFileName(const QString& name);

// The file name for dialogs and captions. Bytes that are not UTF-8 have no character of their own in Qt and
// show as U+FFFD; the native name, not this text, is what opens the file.
QString FileNameFromNative(const std::string& name);

// The user's configuration folder for the program (Qt's AppConfigLocation, "~/.config/Panolot" here),
// as a native name; empty when the system has none.
std::string UserConfigFolder();

// The user's data folder for the program (Qt's AppLocalDataLocation, "~/.local/share/Panolot" here), as a native
// name; empty when the system has none.
std::string UserDataFolder();

}  // namespace platform
