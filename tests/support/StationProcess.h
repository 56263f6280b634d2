#pragma once
// The built varnok-station as a test runs it: its waits scaled, its log gathered. For tests
// that are built with VARNOK_STATION_PATH.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTest>

#include <functional>

#ifndef VARNOK_STATION_PATH
#error "StationProcess.h needs VARNOK_STATION_PATH, the built varnok-station"
#endif

namespace varnok::testing {

class StationProcess {
public:
    // Starts the station with `arguments`, its waits scaled by `delayScale`
    // (VARNOK_STATION_DELAY_SCALE); `prepare` may redirect its output before it starts.
    // `waitMs` is the longest wait for its log or its end.
    explicit StationProcess(const QStringList& arguments,
                            const std::function<void(QProcess&)>& prepare = {},
                            const char* delayScale = "0.01", int waitMs = 15000)
        : waitMs_(waitMs) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VARNOK_STATION_DELAY_SCALE"),
                           QString::fromLatin1(delayScale));
        environment.remove(QStringLiteral("JOURNAL_STREAM"));
        environment.remove(QStringLiteral("CREDENTIALS_DIRECTORY"));
        process_.setProcessEnvironment(environment);
        if (prepare)
            prepare(process_);
        process_.start(QStringLiteral(VARNOK_STATION_PATH), arguments);
    }
    ~StationProcess() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(waitMs_);
        }
    }
    StationProcess(const StationProcess&) = delete;
    StationProcess& operator=(const StationProcess&) = delete;

    // Waits until the log holds `text` `count` times.
    bool WaitForLog(const QByteArray& text, int count = 1) {
        return QTest::qWaitFor([&] { return Log().count(text) >= count; }, waitMs_);
    }
    QByteArray Log() {
        log_ += process_.readAllStandardError();
        return log_;
    }
    // Ends it with SIGTERM; true when it stopped cleanly.
    bool Terminate() {
        process_.terminate();
        return process_.waitForFinished(waitMs_) &&
               process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
    }
    QProcess& Process() { return process_; }

private:
    int waitMs_;
    QProcess process_;
    QByteArray log_;
};

} // namespace varnok::testing
