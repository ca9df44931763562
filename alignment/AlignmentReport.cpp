/*
 * Turns the findings of an alignment into German text by appending to one string. AlignmentReport
 * writes the counts, errors and tilts itself, inserts the text of TiltWarnings unchanged, and
 * leaves the alignment values to the label functions of the core, which read them from a temporary
 * survey. The measured numbers written here pass through Fixed, which applies the caller's decimal
 * separator.
 */
#include "alignment/AlignmentReport.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/LabelTexts.h"

namespace alignment {

namespace {

// Indexed like the findings' Panoramas, the station first. The warning puts "Das" before the name,
// so each name has to be a neuter noun.
const char* const kNames[3] = {"Standortpano", "Vermessungspano 1", "Vermessungspano 2"};

std::string Fixed(double value, int decimals, char separator) {
  char buffer[64];
  // Rounded to zero it shows no sign.
  if (std::abs(value) < 0.5 * std::pow(10.0, -decimals)) value = 0;
  // std::to_chars ignores the locale and writes a point, so replacing the point is enough to get
  // the wanted separator. Fixed(-0.004, 2, ',') gives "0,00", since 0.004 is below half of the
  // last decimal.
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals).ptr;
  std::string text(buffer, end);
  std::replace(text.begin(), text.end(), '.', separator);
  return text;
}

}  // namespace

std::string TiltWarnings(const TAlignmentFindings& findings, char separator) {
  std::string text;
  for (int k = 0; k < 3; ++k) {
    const TTilt& tilt = findings.Panoramas[k].Tilt;
    // Written as a negation so that an angle that is not a number gives no warning either.
    if (!(tilt.Angle > kLevelTolerance)) continue;
    // The sentence uses the caller's separator, but the command at its end always uses a point,
    // because it is meant to be typed: 0.3 reads "0,30°" in the text and 0.30 after --pitch.
    text += std::string("Das ") + kNames[k] + " steht um " + Fixed(tilt.Angle, 2, separator) +
            "° schief (Neigung " + Fixed(tilt.Pitch, 2, separator) + "°, Rollwinkel " + Fixed(tilt.Roll, 2, separator) +
            "°). Es wurde dennoch als waagerecht gerechnet. Zum Begradigen das Kamerabild neu umrechnen: "
            "panolot-import --pitch " + Fixed(tilt.Pitch, 2, '.') + " --roll " + Fixed(tilt.Roll, 2, '.') + "\n";
  }
  return text;
}

std::string AlignmentReport(const TAlignmentFindings& findings, char separator) {
  std::string text;
  text += "Merkmale:";
  for (int k = 0; k < 3; ++k) {
    text += std::string(k == 0 ? " " : ", ") + kNames[k] + " " + std::to_string(findings.Panoramas[k].Features);
  }
  text += "\n";
  // The order must match that of findings.Pairs, or the counts appear under the wrong names.
  const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  for (int p = 0; p < 3; ++p) {
    text += std::string(kNames[pairs[p][0]]) + " – " + kNames[pairs[p][1]] + ": " +
            std::to_string(findings.Pairs[p].Matches) + " Zuordnungen, " + std::to_string(findings.Pairs[p].Kept) +
            " behalten\n";
  }
  text += "Restfehler:";
  for (int k = 0; k < 3; ++k) {
    text += std::string(k == 0 ? " " : ", ") + kNames[k] + " " + Fixed(findings.Panoramas[k].ErrorPixels, 2, separator) +
            " Pixel";
  }
  text += "\nNeigung:";
  for (int k = 0; k < 3; ++k) {
    const TTilt& tilt = findings.Panoramas[k].Tilt;
    text += std::string(k == 0 ? " " : ", ") + kNames[k] + " " + Fixed(tilt.Pitch, 2, separator) + "° / " +
            Fixed(tilt.Roll, 2, separator) + "°";
  }
  text += " (Neigung / Rollwinkel)\n";
  text += TiltWarnings(findings, separator);
  TSurvey survey;
  survey.Alignment = findings.Alignment;
  text += "Ausrichtung:\n";
  text += "  P0 zu P1: " + P0zu1Text(survey, separator) + "\n";
  text += "  P0 zu P2: " + P0zu2Text(survey, separator) + "\n";
  text += "  P1 zu P0: " + P1zu0Text(survey, separator) + "\n";
  text += "  P2 zu P0: " + P2zu0Text(survey, separator) + "\n";
  text += "  Nodalhöhe: " + P0NPText(survey, separator) + " m\n";
  return text;
}

}  // namespace alignment
