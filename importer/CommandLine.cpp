/*
 * Turns the argument list into a TCommandLine in one pass, and holds the help text that describes
 * the same options. ParseCommandLine sorts each argument into a file name or an option; options
 * with a value fetch it through ValueOf, which may move the loop index on, and convert it with
 * ParseAngle or ParseCoverage. Bad input leaves by EUsageError, so a caller never sees a
 * half-filled result. The files are counted only after the loop, once it is known whether help was
 * asked for.
 */
#include "importer/CommandLine.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

namespace importer {

namespace {

// An option's value: after '=' in the same argument, or the next argument, whatever it begins with, so that
// "--pitch -2" works.
std::string ValueOf(const std::vector<std::string>& arguments, std::size_t& i, const std::string& option,
                    const std::optional<std::string>& attached) {
  // An attached value may be empty, as in "--pitch="; ParseAngle then refuses it.
  if (attached) return *attached;
  if (i + 1 >= arguments.size()) throw EUsageError("Zu " + option + " fehlt der Wert.");
  // i is the loop index of ParseCommandLine. Moving it on here keeps the value from being read
  // again as an option or a file.
  return arguments[++i];
}

TVerticalCoverage ParseCoverage(const std::string& text) {
  const auto colon = text.find(':');
  if (colon == std::string::npos)
    throw EUsageError("--coverage erwartet OBEN:UNTEN in Grad, zum Beispiel 60:-45, nicht „" + text + "“.");
  // "60:-45" gives Top 60 and Bottom -45. Only the first colon splits, so "60:-45:3" passes
  // "-45:3" to ParseAngle, which refuses it.
  TVerticalCoverage coverage{ParseAngle(text.substr(0, colon), "--coverage"),
                             ParseAngle(text.substr(colon + 1), "--coverage")};
  if (coverage.Top > 90 || coverage.Bottom < -90 || coverage.Top <= coverage.Bottom)
    throw EUsageError("--coverage: Der obere Rand muss über dem unteren liegen, beide zwischen 90 und -90.");
  return coverage;
}

}  // namespace

double ParseAngle(const std::string& text, const std::string& option) {
  std::string number = text;
  // std::from_chars knows only the point: "1,75" becomes "1.75". A text with both signs, such as
  // "1,234.5", turns into "1.234.5", where parsing stops at the second point and the check below
  // refuses it.
  std::replace(number.begin(), number.end(), ',', '.');
  const char* begin = number.data();
  if (!number.empty() && number.front() == '+') ++begin;
  double value = 0;
  const auto [rest, error] = std::from_chars(begin, number.data() + number.size(), value);
  // The message quotes text, not number, so users see their own spelling with its comma.
  if (number.empty() || error != std::errc() || rest != number.data() + number.size() || !std::isfinite(value))
    throw EUsageError(option + " erwartet eine Zahl in Grad, nicht „" + text + "“.");
  return value;
}

TCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  TCommandLine line;
  std::vector<std::string> files;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // A lone "-" is shorter than two characters and therefore counts as a file name, as does
    // everything after "--".
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      files.push_back(argument);
      continue;
    }
    std::string option = argument;
    std::optional<std::string> attached;
    // Only options with two dashes are split, at the first '='. "-q=1" stays whole, matches no
    // option and is reported as unknown.
    if (const auto equals = argument.find('='); argument.rfind("--", 0) == 0 && equals != std::string::npos) {
      option = argument.substr(0, equals);
      attached = argument.substr(equals + 1);
    }
    // Each option without a value calls this first, so "--north=yes" is an error instead of being
    // taken as plain "--north".
    const auto flag = [&] {
      if (attached) throw EUsageError(option + " nimmt keinen Wert.");
    };
    if (option == "--") {
      flag();
      optionsEnded = true;
    } else if (option == "-h" || option == "--help") {
      flag();
      line.Help = true;
    } else if (option == "-q" || option == "--quiet") {
      flag();
      line.Quiet = true;
    } else if (option == "--pitch") {
      const double pitch = ParseAngle(ValueOf(arguments, i, option, attached), option);
      if (std::abs(pitch) > 90) throw EUsageError("--pitch: Die Neigung muss zwischen -90 und 90 Grad liegen.");
      // A repeated option overwrites the earlier value, so the last one counts.
      line.Settings.Pitch = pitch;
    } else if (option == "--roll") {
      const double roll = ParseAngle(ValueOf(arguments, i, option, attached), option);
      if (std::abs(roll) > 180) throw EUsageError("--roll: Der Rollwinkel muss zwischen -180 und 180 Grad liegen.");
      line.Settings.Roll = roll;
    } else if (option == "--no-pose") {
      flag();
      line.Settings.UseImagePose = false;
    } else if (option == "--north") {
      flag();
      line.Settings.UseImageHeading = true;
    } else if (option == "--azimuth-zero") {
      line.Settings.AzimuthZero = ParseAngle(ValueOf(arguments, i, option, attached), option);
    } else if (option == "--coverage") {
      line.Settings.Coverage = ParseCoverage(ValueOf(arguments, i, option, attached));
    } else {
      throw EUsageError("Unbekannte Option „" + argument + "“.");
    }
  }
  // Help needs no files, so this must precede the count. The loop has already run to its end by
  // now, so a wrong option beside --help still raises an error.
  if (line.Help) return line;
  if (files.size() != 2) {
    throw EUsageError(files.size() < 2 ? "Kamerabild und Ausgabedatei angeben."
                                       : "Zu viele Dateien: nur ein Kamerabild und eine Ausgabedatei angeben.");
  }
  line.Settings.InputPath = files[0];
  line.Settings.OutputPath = files[1];
  return line;
}

// The text is written by hand and must follow changes to the options and their ranges above. Its
// figures belong together: 8160 pixels over 360° are 22.667 per degree, and the 135° from +90° to
// -45° at that scale make 3060 rows.
std::string UsageText() {
  return "Aufruf: panolot-import [Optionen] KAMERABILD PANORAMA.bmp\n"
         "\n"
         "Macht aus dem equirektangularen Foto einer 360°-Kamera (JPEG, PNG, TIFF oder WebP, doppelt so breit\n"
         "wie hoch) ein Panorama für Panolot: eine Windows-Bitmap mit 8160 x 3060 Pixeln und 24 Bit, Azimut 0\n"
         "in Spalte 4080, 22,667 Pixel je Grad, Höhenwinkel von +90° (oberste Zeile) bis -45°.\n"
         "Zeichnet die Kamera ihre Lage im Bild auf (XMP: PosePitchDegrees, PoseRollDegrees), wird der Horizont\n"
         "danach waagerecht gestellt.\n"
         "\n"
         "Optionen:\n"
         "  --pitch GRAD          Neigung der Kamera: Höhe der Bildmitte über dem Horizont; ersetzt die Angabe\n"
         "                        im Bild\n"
         "  --roll GRAD           Rollwinkel der Kamera, positiv: rechte Seite tiefer; ersetzt die Angabe im Bild\n"
         "  --no-pose             die Lage, die das Bild aufzeichnet, nicht verwenden\n"
         "  --north               Azimute von Norden an zählen, nach der Kompassrichtung im Bild\n"
         "                        (PoseHeadingDegrees)\n"
         "  --azimuth-zero GRAD   Richtung, die Azimut 0 wird: im Kamerabild von der Bildmitte nach rechts\n"
         "                        gezählt, mit --north eine Kompassrichtung (Vorgabe 0)\n"
         "  --coverage OBEN:UNTEN Höhenbereich eines Teilpanoramas in Grad, z. B. 60:-45; das Bild muss\n"
         "                        360° breit sein\n"
         "  -q, --quiet           keine Fortschrittsanzeige und keine Hinweise\n"
         "  -h, --help            diese Hilfe\n"
         "\n"
         "Zahlen mit Punkt oder Komma. Eine vorhandene Ausgabedatei wird ersetzt, erst wenn das Panorama\n"
         "fertig ist.\n"
         "Rückgabewert: 0 fertig, 1 Fehler, 2 falscher Aufruf, 130 abgebrochen.\n";
}

}  // namespace importer
