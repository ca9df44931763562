#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Survey.h"

// The project file: three panorama paths, a label line, the eleven alignment values (nodal height first), a
// second label line, one line per point with its seven values joined by ";", and "EOF". Windows-1252 with
// CR LF on disk; paths that Windows-1252 cannot hold as PathLineFromPath writes them. Numbers in the general
// format with 15 significant digits and the given decimal separator.

// What reading a project does beyond the survey's own fields.
struct TProjectOperations {
  // Lines 1 to 3: stores the path of panorama i and loads its image where a file of that name exists.
  // Unset: the path is only stored in FPanoFile.
  std::function<void(int i, const std::string& path)> LoadPanoImage;
  // Derives the cursor's survey angles for a point stored without them. Unset: ComputeSurveyAngles.
  std::function<void(TSurvey& survey)> ComputeSurveyAngles;
  // Appends a point read to the point list. Unset: appended to FPoints.
  std::function<void(const TPanoPoint& point)> AppendPoint;
};

// The file's lines for the survey, as they stand in the file (Windows-1252), without line ends.
std::vector<std::string> ProjectLines(const TSurvey& survey, char decimalSeparator);

// The file's bytes: those lines, each ended by CR LF.
std::string ProjectText(const TSurvey& survey, char decimalSeparator);

// The reader's rule for one line, given its bytes without line end and its 0-based index. Raises
// EConvertError for a text that is not a number where one is read, and whatever the operations raise; the
// fields the line sets keep their old values then.
void ApplyProjectLine(TSurvey& survey, std::string_view text, std::size_t index, char decimalSeparator,
                      const TProjectOperations& operations);

// ApplyProjectLine over the lines of a file's text: a line ends at LF, a CR before the LF is not part of
// it, a last line without line end counts, and a byte 1A ends the text. Stops at the first line that fails,
// with the lines before it applied.
void ReadProjectText(TSurvey& survey, std::string_view text, char decimalSeparator,
                     const TProjectOperations& operations);

// Writes the survey's project file at path, atomically (TAtomicFile): a failure leaves the file that was
// there as it was. Holds no copy of the file's text, only a buffer of a few hundred kilobytes.
void SaveProjectFile(const std::string& path, const TSurvey& survey, char decimalSeparator);

// Reads the project file at path into the survey (ReadProjectText). Raises the file errors of opening and
// reading it before any line is applied.
void LoadProjectFile(const std::string& path, TSurvey& survey, char decimalSeparator,
                     const TProjectOperations& operations);
