// Standard input, output and error that the parent left closed. The next file
// the program opens would take the lowest free number, so a log or a restored
// file opened as 1 would receive what is written to standard output.
#pragma once

// Opens /dev/null read-only on each of descriptors 0, 1 and 2 that is closed:
// the numbers stay taken, and a write to them fails as it would when closed.
// Called first thing in main, before any file is opened.
void TakeClosedStandardStreams();
