#pragma once

#include "common/RetryBackoff.h"
#include "fetch/DbFrames.h"
#include "forward/HttpExchange.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace varnok {

// What one fetch from the DB's telemetry listing runs with.
struct FetchSettings {
    QUrl Api = QUrl(QStringLiteral("https://db.satnogs.org/api")); // SATNOGS_DB_API
    QByteArray Token;                                              // never shown anywhere
    int Norad = 0;
    std::int64_t SinceMs = 0;            // the oldest frame wanted (UTC)
    std::optional<std::int64_t> UntilMs; // the newest; none for up to now
    double RatePerMinute = 6.0;          // never more requests than this
    std::filesystem::path OutPath;       // the archive in the SatNOGS export format
    // Every wait of the fetch (request spacing, Retry-After, back-off, deadlines) multiplied
    // by this; tests make it small.
    double DelayScale = 1.0;
};

// Where a running fetch is, for its progress line.
struct FetchProgress {
    int Page = 0;                         // pages received
    std::size_t Results = 0;              // results received
    std::size_t Unique = 0;               // unique frames among them
    std::optional<std::int64_t> OldestMs; // the oldest frame so far
    std::chrono::milliseconds Wait{0};    // before the next request
    bool Resumed = false;                 // this fetch goes on from an interrupted one
};

// How a fetch ended.
struct FetchOutcome {
    enum class End {
        Complete,  // every page up to the last was fetched
        Stopped,   // a problem stopped it; Message says what, and what to fix
        Cancelled, // Cancel() stopped it
        BadSetup,  // the archive or its cursor could not be read or written
    };
    End Result = End::Complete;
    QString Message;
    std::size_t ArchiveLines = 0; // lines in the archive now
};

// The side file in which an unfinished fetch keeps its cursor beside the archive.
std::filesystem::path CursorFilePath(const std::filesystem::path& archive);

// Fetches the DB's telemetry of one satellite page by page, folds the results into unique
// frames and merges them into the archive, with the cursor of the next page beside it, at
// most once every SaveInterval and when it ends, so that a stopped or killed fetch keeps what
// it saved and a later one resumes from the cursor it left, without a gap.
class DbFetch : public QObject {
    Q_OBJECT
public:
    // The longest page read; a longer one stops the fetch, keeping what was fetched.
    static constexpr qint64 MaxPageBytes = qint64{16} << 20;
    // The longest time between two writes of the archive while pages come in: each write
    // merges the whole archive, so writing after every page would grow with the square of a
    // long fetch's size (and hold the window each time).
    static constexpr std::chrono::milliseconds SaveInterval{60'000};

    explicit DbFetch(FetchSettings settings, QObject* parent = nullptr);

    // Reads the archive and any cursor it left and sends the first request; Finished follows.
    void Start();
    // Stops at once, keeping what was fetched (and the cursor, to resume from).
    void Cancel();

    // The unique frames of this run, newest first.
    std::vector<UniqueFrame> Frames() const { return folder_.Frames(); }
    const FrameFolder& Folder() const { return folder_; }
    // The first URL asked for (without any credential).
    const QUrl& FirstUrl() const { return firstUrl_; }

signals:
    void Progress(const varnok::FetchProgress& progress);
    void Finished(const varnok::FetchOutcome& outcome);

private:
    void Schedule(std::chrono::milliseconds extraWait);
    void SendRequest();
    void OnReply(const HttpAnswer& reply);
    void OnPage(const QByteArray& body);
    bool Retry(const QString& why, std::chrono::milliseconds wait);
    void Finish(FetchOutcome::End end, const QString& message);
    std::chrono::milliseconds Scaled(std::chrono::milliseconds wait) const;
    bool WriteArchive(QString& problem);
    // Writes the archive and the cursor to resume from, when SaveInterval passed since the
    // last write or `now`; false with the reason on failure.
    bool SaveProgress(bool now, QString& problem);

    FetchSettings settings_;
    QNetworkAccessManager network_;
    HttpExchange get_;
    QTimer wait_;
    QElapsedTimer sinceLastRequest_;
    QElapsedTimer sinceSave_;
    std::optional<QUrl> resumeAt_; // the page after the last one folded in, once there is one
    bool unsaved_ = false;         // pages folded in since the last write
    std::optional<std::size_t> writtenLines_; // the lines of the archive at its last write
    RetryBackoff backoff_;
    FrameFolder folder_;
    std::vector<ExportLine> archive_;
    QUrl firstUrl_;
    QUrl current_;
    int pages_ = 0;
    int failuresInRow_ = 0;
    int refusalsWithoutRetryAfter_ = 0;
    bool resumed_ = false;
    bool finished_ = false;
};

} // namespace varnok
