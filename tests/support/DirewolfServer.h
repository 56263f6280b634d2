#pragma once
// A real KISS TCP server for the live tests: Dire Wolf with no audio device and KISSCOPY, so
// that every frame one client sends reaches the other clients. It can be stopped and started
// again on the same port to test reconnects.

#include "LoopbackPort.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>

namespace livetest {

class DirewolfServer {
public:
    static constexpr int WaitMs = 10000;

    ~DirewolfServer() { Stop(); }

    // Starts Dire Wolf on `port` (a free one when 0) and waits until it accepts clients.
    // On failure returns false with the reason in Problem.
    bool Start(quint16 port = 0) {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("direwolf"));
        if (program.isEmpty())
            return Fail("direwolf is not installed (make deps installs it)");
        if (!dir_.isValid())
            return Fail("no temporary folder");
        port_ = port != 0 ? port : (port_ != 0 ? port_ : varnok::testing::FreeLoopbackPort());
        QFile config(dir_.filePath(QStringLiteral("direwolf.conf")));
        if (!config.open(QIODevice::WriteOnly))
            return Fail("direwolf.conf cannot be written");
        config.write("ADEVICE stdin null\nAGWPORT 0\nKISSPORT " + QByteArray::number(port_) +
                     "\nKISSCOPY\n");
        config.close();
        output_.clear();
        // Dire Wolf reads its audio from stdin and ends when stdin closes.
        process_.setWorkingDirectory(dir_.path());
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(program, {QStringLiteral("-c"), config.fileName(), QStringLiteral("-t"),
                                 QStringLiteral("0")});
        if (!process_.waitForStarted(WaitMs))
            return Fail(process_.errorString().toUtf8());
        if (!WaitForOutput("Ready to accept KISS TCP client"))
            return Fail("Dire Wolf did not start: " + output_);
        return true;
    }

    // Ends Dire Wolf (its clients see the connection close).
    void Stop() {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.closeWriteChannel();
        if (!process_.waitForFinished(WaitMs)) {
            process_.kill();
            process_.waitForFinished(WaitMs);
        }
    }

    // Waits until Dire Wolf has written `text` to its output since it was started.
    bool WaitForOutput(const QByteArray& text) {
        QSignalSpy more(&process_, &QProcess::readyReadStandardOutput);
        for (;;) {
            output_ += process_.readAllStandardOutput();
            if (output_.contains(text))
                return true;
            if (process_.state() != QProcess::Running || !more.wait(WaitMs))
                return false;
        }
    }
    // Waits until Dire Wolf has attached client number `n` (0 for the first) since it started.
    bool WaitForClient(int n) {
        return WaitForOutput("Attached to KISS TCP client application " + QByteArray::number(n));
    }

    quint16 Port() const { return port_; }
    const QByteArray& Output() const { return output_; }
    QByteArray Problem;

private:
    bool Fail(const QByteArray& why) {
        Problem = why;
        return false;
    }

    QTemporaryDir dir_;
    QProcess process_;
    QByteArray output_;
    quint16 port_ = 0;
};

} // namespace livetest
