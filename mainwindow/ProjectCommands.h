#pragma once

#include <functional>

#include "persistence/Settings.h"

// Where the settings file may live in this run: the program's own folder and the user's configuration
// folder for the program (Settings.h gives the rule between them).
TSettingsFolders SettingsFolders();

// Replaces SettingsFolders for tests and scripted runs, so that they keep their settings to themselves.
std::function<TSettingsFolders()>& SettingsFoldersHook();
