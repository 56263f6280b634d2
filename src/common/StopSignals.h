#pragma once

#include <initializer_list>

namespace varnok {

// Turns the stop signals of a program that runs unattended (SIGINT, SIGTERM, SIGHUP) into a
// byte on a socket that its event loop watches, so that the stop itself runs outside the
// handler, which only writes. Returns the socket to watch, or -1 (errno set) when none could
// be made. Call once per process.
int WatchStopSignals(std::initializer_list<int> signalNumbers);

// Takes the byte that one stop signal wrote to `socket`.
void TakeStopSignal(int socket);

} // namespace varnok
