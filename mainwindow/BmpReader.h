#pragma once

#include <QImage>
#include <QString>

#include <cstdint>
#include <string>

class QIODevice;

// Largest picture the reader allocates, in bytes of its RGB32 form: about ten full panoramas.
inline constexpr uint64_t kMaxBmpImageBytes = uint64_t{1} << 30;

// Reads the Windows bitmap file at path into an RGB32 image. A file of zero bytes gives a null image.
// Raises EFOpenError when the file cannot be opened or is no regular file (a directory, FIFO or device gives the
// reason "Zugriff verweigert"; such a path never blocks), and EInvalidGraphic when it is not a bitmap this reader
// accepts: uncompressed 1, 4, 8, 16, 24 or 32 bits per pixel (BI_RGB, or BI_BITFIELDS for 16 and 32 bits with at
// least one colour mask) with a core, info, V2/V3, V4 or V5 header, rows bottom-up or top-down; 8 and 4 bits
// also run-length compressed (RLE8, RLE4), bottom-up, with pixels the codes leave out in the palette's first
// colour and pixels they put into a row's padding dropped; pixel data at bfOffBits after the palette, and every header field the format fixes or bounds within its
// limits. Palette indexes beyond the palette give black pixels; the last row may lack its padding. Only the bytes
// the header announces (or the codes up to their end) are read, within the file's size when it was opened, so a
// file that grows meanwhile reads as it was; a failure never returns part of a picture.
QImage ReadBmpFile(const QString& path);

// The same for a file named by the bytes the system's file functions take (UTF-8 on Windows), which can name
// files that no QString names, such as a Linux file name whose bytes are not UTF-8.
QImage ReadBmpFileAt(const std::string& nativePath);

// Reads a Windows bitmap that begins at the device's current position, with the results and errors of
// ReadBmpFile. On a random-access device the header's claims are checked against the device's size before
// anything large is allocated; a sequential one has its pixel bytes gathered, in memory that grows only as they
// arrive, before the picture is allocated.
QImage ReadBmp(QIODevice& device);

// The German reason that follows "kann nicht geöffnet werden." for the errno value of a failed open.
std::string OpenErrorReason(int errorNumber);
