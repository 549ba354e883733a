#pragma once

// SIGINT and SIGTERM (what a cluster's scheduler sends at a time limit) ask
// the run to stop after the current day; a second one stops at once.
// With `restartCalls` false, a blocking call (a wait for a child) returns
// early when a signal arrives, so that the caller can act on it.
void installStopSignals(bool restartCalls = true);
// The signal that asked to stop, or 0.
int stopSignal();
