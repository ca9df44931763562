#pragma once

#include <string>

// The text of the quick guide box, UTF-8: the window caption given, an empty line, then the fixed
// lines of the guide, joined by CR LF with no line end after the last line.
std::string QuickGuideText(const std::string& caption);
