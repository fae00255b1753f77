// SIGINT and SIGTERM stop a batch: conversions in flight remove their
// temporary files and the program exits with 128 + the signal's number.
#pragma once

#include <atomic>

namespace pagevane::cli {

// Set by the handlers; every conversion gets it as its cancel flag.
const std::atomic<bool>& stopFlag();

// Installs the handlers. A signal ignored when the program started (nohup,
// a background job of a script) stays ignored.
void installStopHandlers();

// A reader gone away then shows as a write error, and the batch stops
// cleanly instead of dying with its temporary files in place.
void ignoreBrokenPipe();

// Stops the batch as a signal would, for the program's own reasons.
void requestStop();

// The signal that stopped the batch, 0 when none came.
int stopSignal();

}  // namespace pagevane::cli
