#pragma once
// A port for a server that a test starts on 127.0.0.1.

#include <QHostAddress>
#include <QTcpServer>

namespace varnok::testing {

// A TCP port on 127.0.0.1 that was free a moment ago; 0 when none could be found.
inline quint16 FreeLoopbackPort() {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

} // namespace varnok::testing
