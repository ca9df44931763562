#pragma once

#include <QRegion>
#include <cstdint>

#include "core/Survey.h"
#include "views/ShownSurvey.h"

// The pixels of a view (0 station, 1 and 2 survey; in pano pixels) whose drawing differs between the
// survey as the view shows it (shown) and the survey now: nothing when nothing it draws from has
// changed; the cursor drawings of both (as one rectangle when they lie close together) when only the
// input mode or the view's cursor angles and azimuth difference have; all of the view when the stored points or the selection have, or when a
// cursor pixel does not fit in 32 bits. The picture is not compared: whoever replaces it repaints
// the whole view.
QRegion ViewChanges(const TShownSurvey& shown, const TSurvey& now, std::uint64_t pointsGeneration, int view);

// All of a view, in pano pixels.
QRect WholeView();
