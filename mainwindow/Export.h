#pragma once

#include <optional>
#include <string>

// The export to the copy helper: TForm1::PunktlisteabCursorerzeugen1Click.

// The copy helper's file name in the program's directory.
#if defined(_WIN32)
inline constexpr const char* kCopyHelperFileName = "Panoclip.exe";
#else
inline constexpr const char* kCopyHelperFileName = "Panoclip";
#endif

// The directory the export looks in for the copy helper and starts it in: ProgramDirectory() while
// this is empty. Tests set it to a folder of their own.
std::optional<std::string>& CopyHelperDirectoryOverride();
