#pragma once

// The framework's own connection to the X server, for tests of how its events are read. Kept
// apart from the X headers, whose names clash with the editor's.
namespace frameworkConnection
{
// A round trip on the framework's connection, as the framework makes them itself (waiting for a
// paint, asking for the pointer): events that arrived meanwhile are pulled into Xlib's queue, and
// the connection no longer turns readable for them. Returns how many events wait in that queue.
int roundTrip();
} // namespace frameworkConnection
