#pragma once

// SIGINT and SIGTERM (what a cluster's scheduler sends at a time limit) ask
// the run to stop after the current day; a second one stops at once.
void installStopSignals();
// The signal that asked to stop, or 0.
int stopSignal();
