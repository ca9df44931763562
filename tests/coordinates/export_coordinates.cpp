// Writes the coordinate file of a project, as "Punkte als XYZ exportieren..." writes it, for the tests that read
// it back with programs of other makers.
//
// Usage: export_coordinates <project file> <coordinate file> [label...]
// The project is read with a comma as decimal separator; the ending of the coordinate file's name chooses its
// format; the labels stand for the point table's, one per point in order.

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "persistence/CoordinateExport.h"
#include "persistence/ProjectFile.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: export_coordinates <project file> <coordinate file> [label...]\n");
    return 2;
  }
  const std::string output = argv[2];
  const std::optional<TCoordinateFormat> format = CoordinateFormatOfName(output);
  if (!format) {
    std::fprintf(stderr, "export_coordinates: %s has no ending of a coordinate format\n", output.c_str());
    return 2;
  }
  try {
    TSurvey survey;
    LoadProjectFile(argv[1], survey, ',', TProjectOperations{});
    const std::vector<std::string> labels(argv + 3, argv + argc);
    SaveCoordinateFile(output, *format, survey, labels, ',');
  } catch (const std::exception& error) {
    std::fprintf(stderr, "export_coordinates: %s\n", error.what());
    return 1;
  }
  return 0;
}
