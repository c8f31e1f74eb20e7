#pragma once

// JUCE 7.0.5 on Linux reads its X connection only when the connection's socket turns readable.
// Its own round trips (waiting for a finished paint, asking for the pointer) pull any events that
// arrive meanwhile into Xlib's queue, where they wait for the next event to wake the reader: a
// released button could keep a drag open until the pointer moved. Called from the frame loop:
// when Xlib holds queued events, the framework's own reader is run for them, as a message of its
// own. Does nothing elsewhere.
void readQueuedXEvents();
