#pragma once

#include <string>
#include <string_view>

// Text files are Windows-1252 on disk; inside the program texts are UTF-8, and paths are the bytes the
// system's file functions take (UTF-8 here, unless a Linux file name holds bytes that are not UTF-8).
//
// Every byte decodes: the five bytes that Windows-1252 leaves undefined (81, 8D, 8F, 90, 9D hex) stand for
// the control characters of the same number, as Windows itself converts them, so a text read and written
// again keeps its bytes.

std::string Utf8FromWindows1252(std::string_view bytes);

// The Windows-1252 bytes of a UTF-8 text. False, with bytes unspecified, when the text is not valid UTF-8
// or holds a character that Windows-1252 has no byte for.
bool Windows1252FromUtf8(std::string_view utf8, std::string& bytes);

// Path lines. A path that Windows-1252 can hold is written as the file format has it, byte for byte in
// Windows-1252. Any other path (a Linux file name with Greek or CJK letters, bytes that are not UTF-8, a
// line feed or a byte 1A in a name) is written as the byte 81 hex, which no Windows-1252 text starts with,
// followed by the path's bytes with every byte outside the printable ASCII range, and "%" itself, as "%"
// and two upper-case hex digits:
//   /home/anna/Πανό/p0.bmp   ->   <81>/home/anna/%CE%A0%CE%B1%CE%BD%CF%8C/p0.bmp
// Reading undoes either form exactly, so every path comes back with the bytes it had.
std::string PathLineFromPath(std::string_view path);
std::string PathFromPathLine(std::string_view line);
