#pragma once

namespace platform {

// The decimal separator of the user's locale at this moment (a comma on German systems). Read on
// every call, so a change of locale while the program runs is followed.
char DecimalSeparator();

}  // namespace platform
