// What ending the program now would cut off: the file that is being loaded
// into the detector and what that leaves the detector in. Said by the console
// when a signal ends it and by the dialog when the user leaves mid-load.
#pragma once

#include <string>

// " while loading the Voice file: the detector is left partly loaded and must
// be updated again" (or the serial-number file's form); empty when nothing is
// on its way to the detector.
std::string CutShortNow();
