/*
 * Narrows the cursor to a stored point; the positional initialiser must follow TPanoPoint's field
 * order.
 */
#include "core/Survey.h"

#include "core/CheckedMath.h"

TPanoPoint PointFromCursor(const TCursorPoint& cursor) {
  return TPanoPoint{ToDouble(cursor.P0a), ToDouble(cursor.P0e), ToDouble(cursor.P0m), ToDouble(cursor.P1a),
                    ToDouble(cursor.P1e), ToDouble(cursor.P2a), ToDouble(cursor.P2e)};
}
