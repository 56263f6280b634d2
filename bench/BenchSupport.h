#pragma once
// Helpers of the window benchmarks: captures generated at run time, the peak resident memory,
// and a ticker that measures how long the event loop goes without running.

#include "ProcessMemory.h"
#include "frames/ImportSink.h"
#include "frames/KissCodec.h"
#include "frames/LiveReceiver.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

namespace varnok::bench {

using varnok::testing::ResetPeakResident;
using varnok::testing::StatusBytes;

inline double Megabytes(long long bytes) {
    return static_cast<double>(bytes) / (1 << 20);
}

// Appends one capture entry as the live client writes it: a timestamp record, then a frame of
// the three kinds in turn (basic, housekeeping, extra) with bytes that need escaping now and
// then.
inline void AppendCaptureEntry(std::string& capture, long long frame, unsigned& noise) {
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "2021-01-07 %02lld:%02lld:%02lld.%03lld UTC",
                  (6 + frame / 3600) % 24, (frame / 60) % 60, frame % 60, frame % 1000);
    capture += KissFrame(TimestampCommand, stamp);
    std::size_t length = 69; // basic beacon after the command byte
    if (frame % 3 == 1)
        length = 156; // housekeeping: four header bytes and 152
    else if (frame % 3 == 2)
        length = 150; // extra frame
    std::string body(length, '\0');
    for (char& byte : body) {
        noise = noise * 1103515245u + 12345u;
        byte = static_cast<char>((noise >> 16) & 0xFF);
    }
    capture += KissFrame('\x00', body);
}

// A capture of `frames` entries.
inline std::string MakeCapture(long long frames) {
    std::string capture;
    unsigned noise = 2021;
    for (long long frame = 0; frame < frames; ++frame)
        AppendCaptureEntry(capture, frame, noise);
    return capture;
}

// Writes a capture of about `bytes` bytes to `path`, a megabyte at a time; the number of frames.
inline long long WriteCaptureOfSize(const std::string& path, long long bytes) {
    std::ofstream file(path, std::ios::binary);
    std::string block;
    unsigned noise = 2021;
    long long frame = 0;
    long long written = 0;
    while (written < bytes) {
        block.clear();
        while (block.size() < (1u << 20))
            AppendCaptureEntry(block, frame++, noise);
        file.write(block.data(), static_cast<std::streamsize>(block.size()));
        written += static_cast<long long>(block.size());
    }
    return frame;
}

// A window without a window: keeps the debug log as one growing text, as the window's log did.
class HeadlessSink : public NullImportSink {
public:
    std::string Log;
    void AppendLog(std::string_view line) override {
        Log += line;
        Log += "\r\n";
    }
};

// A live window that shows nothing.
class NullLiveSink : public LiveSink {
public:
    void StatusChanged(std::string_view) override {}
    void LiveReadHandled() override {}
};

// The longest time between two ticks of a 5 ms timer while it runs: how long the event loop
// was kept from answering.
class LoopWatch {
public:
    LoopWatch() {
        ticker_.setTimerType(Qt::PreciseTimer);
        ticker_.setInterval(5);
        QObject::connect(&ticker_, &QTimer::timeout, [this] {
            longestGapMs_ = std::max(longestGapMs_, sinceTick_.restart());
            ++ticks_;
        });
    }
    void Start() {
        longestGapMs_ = 0;
        ticks_ = 0;
        sinceTick_.start();
        ticker_.start();
    }
    // Stops; the gap up to now counts as well.
    void Stop() {
        longestGapMs_ = std::max(longestGapMs_, sinceTick_.elapsed());
        ticker_.stop();
    }
    qint64 LongestGapMs() const { return longestGapMs_; }
    int Ticks() const { return ticks_; }

private:
    QTimer ticker_;
    QElapsedTimer sinceTick_;
    qint64 longestGapMs_ = 0;
    int ticks_ = 0;
};

// CPU time of the calling thread in milliseconds: on a machine shared with other work, wall
// time would count the waits for a CPU as well.
inline double ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace varnok::bench
