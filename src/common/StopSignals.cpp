/*
 * Routes stop signals through a socket pair: the handler writes one byte to the write end, and the
 * event loop watches the read end and takes the byte outside the handler.
 */
#include "common/StopSignals.h"

#include <cerrno>
#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

namespace varnok {

namespace {

// Index 0 is the read end handed to the loop and index 1 the handler's write end; both are -1
// until the first WatchStopSignals, and every signal shares them.
int signalSockets[2] = {-1, -1};

void OnStopSignal(int) {
    const char byte = 1;
    // errno is restored, so the interrupted code finds it unchanged after the handler's write.
    const int saved = errno;
    [[maybe_unused]] const auto written = ::write(signalSockets[1], &byte, 1);
    errno = saved;
}

} // namespace

int WatchStopSignals(std::initializer_list<int> signalNumbers) {
    if (signalSockets[0] < 0 &&
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalSockets) != 0)
        return -1;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes system calls the signal interrupted instead of failing them with EINTR.
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : signalNumbers)
        ::sigaction(signalNumber, &action, nullptr);
    return signalSockets[0];
}

void TakeStopSignal(int socket) {
    char byte = 0;
    [[maybe_unused]] const auto got = ::read(socket, &byte, 1);
}

} // namespace varnok
