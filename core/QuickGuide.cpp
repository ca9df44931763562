/*
 * Builds the guide as one string by putting a caller's caption in front of a fixed table of lines.
 * The table entries carry no line ends, so the joining code alone decides where breaks fall.
 * Nothing is kept between calls; each call builds a fresh string.
 */
#include "core/QuickGuide.h"

namespace {

// Everything after the caption and the empty line below it.
constexpr const char* kGuideLines[] = {
    "* Panolot",
    "",
    "Kurzanleitung:",
    "Achtung: um alte Dateien korrekt laden zu können, muß in Zeile 5 die Nodalpunkthöhe",
    "von P0 (Abstand vom Boden zur Objektivmitte) eingetragen werden!",
    "1. Panos laden (z.B. S0.bmp, S1.bmp und S2.bmp).",
    "",
    "2. Jetzt müssen die Winkel und Abstände der Panos zueinander vermessen werden.",
    "Dazu wird die entspr. Funktionstaste (F9..F12) gedrückt, der jeweilige Punkt mit der Maus",
    "oder den Cursortasten angefahren und mit Enter bestätigt.",
    "",
    "3. Punkte eingeben: im Prinzip wie im Vorbex, d.h. F2 drücken, Punkt im Standortpano",
    "anfahren (Maus/Cursortasten), dann mit +/- die Entfernung einstellen bis es in den",
    "Vermessungspanos horizontal passt. Die vertikale Position in den Vermessungspanos ist",
    "nicht wichtig, daher wird eine vertikale Line angezeigt und horizontal nur ein kleiner",
    "Strich zur Orientierung. Die vertikalen Abweichungen ergeben sich aus dem Schiefstand",
    "der Rotationsachse während der Aufnahme.",
    "",
    "4. Punkte editieren: durch anklicken in der Tabelle kann ein Punkt ausgewählt werden.",
    "Die 3 Panos werden automatisch verschoben so das der Punkt sichtbar wird und dann",
    "wird der Punkt rot dargestellt.",
    "Ein verschieben des Punktes ist (noch) nicht möglich, aber wenn man in der Tabelle",
    "rechts klickt erscheint ein Kontextmeü und der Punkt kann gelöscht werden.",
    "",
    "4. Punkte ins Vorbex übertragen: hierzu wird in der Tabelle der gewünschte Startpunkt",
    "ausgewählt und mit rechter Maustaste im Kontextmenü \"Punktliste ab Cursor erzeugen\"",
    "angeklickt. Daraufhin wird das Fenster der Panolot minimiert und die Panoclip",
    "wird gestartet.",
    "Hier wird dann mit klick auf \"Punkt kopieren\" Punkt für Punkt in die Zwischenablage",
    "kopiert und kann im Vorbex mit Strg+V eingefügt werden.",
    "Achtung: der erste Kopiervorgang dauert immer etwas länger!",
    "Dazu müssen im Vorbex allerdings erstmal ein paar Dummypunkte erzeugt werden,",
    "also F2 drücken und irgendwo einen Punkt machen, diesen dann duplizieren.",
    "",
    "5. Koordinaten speichern nicht vergessen!",
    "",
    "Dummheit ist auch eine natürliche Begabung.",
    "Oder mit anderen Worten: ich bin nicht der Programmierkönig!",
    "Benutzung auf eigene Gefahr und wenn was nicht geht, einfach bescheid sagen!",
};

// An entry that held its own line end as well would show an extra blank line.
constexpr const char* kLineEnd = "\r\n";

}  // namespace

// The caption goes in byte for byte, with no conversion, so it must already be UTF-8 like the
// guide lines.
std::string QuickGuideText(const std::string& caption) {
  std::string text = caption;
  // This closes the caption line; the break the loop puts before its first entry then makes the
  // empty line. A caption "Hilfe" gives "Hilfe", CR LF, CR LF, "* Panolot".
  text += kLineEnd;
  for (const char* line : kGuideLines) {
    // Adding the break before the entry is what leaves the end of the text without one. An empty
    // entry adds only its break and so shows as a blank line.
    text += kLineEnd;
    text += line;
  }
  return text;
}
