#pragma once

// The texts the operator reads, as the tests expect them, written out here once: a message the
// program changes is one edit in its subsystem's texts in src and one edit here. Literal on
// purpose: a test that took the program's own constant would pass whatever the text became.
#include <QString>

namespace ExpectedText {

// ---- the schedule and its data file

// (end of the schedule's texts)



// ---- the countdown and the clock frame

// (end of the countdown's texts)



// ---- the output channels

// (end of the channels' texts)



// ---- the calibration

// (end of the calibration's texts)



// ---- the module window

// (end of the module window's texts)



// ---- the standby

// (end of the standby's texts)



// ---- the main window's captions

// (end of the captions)

} // namespace ExpectedText
