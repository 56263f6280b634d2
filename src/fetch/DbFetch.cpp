/*
 * Fetches one satellite's telemetry from the DB page by page and merges it into an archive file,
 * with a cursor file beside it so that a later run can go on where this one stopped. Start reads
 * the archive and either resumes from a matching cursor or builds the first listing URL; after
 * that, Schedule, the single-shot timer, SendRequest, OnReply and OnPage form a loop that runs
 * once per page. OnReply sorts each answer into a page, a retry, a wait or a stop. OnPage folds
 * the page's frames into folder_ and saves the archive and cursor at most once per SaveInterval.
 * Every end goes through Finish, which runs once, guarded by finished_, saves anything still
 * unsaved and emits Finished.
 */
#include "fetch/DbFetch.h"

#include "common/OutputFile.h"
#include "fetch/TelemetryPage.h"

#include <QUrlQuery>

#include <algorithm>
#include <cmath>
#include <system_error>

namespace varnok {

namespace {

using std::chrono::milliseconds;

// The largest archive that is read back to merge into.
constexpr std::size_t MaxArchiveBytes = std::size_t{1} << 30;
// Answers 429 without Retry-After in a row after which the fetch gives up for now: some
// satellites are listed once a day only.
constexpr int MaxRefusalsWithoutRetryAfter = 3;
// Failed requests in a row (no answer, 5xx) after which the fetch stops.
constexpr int MaxFailuresInRow = 6;
// A second run starts this much before the newest frame it holds.
constexpr std::int64_t OverlapMs = 60'000;

// The exact first line of a cursor file: ReadCursor compares it and SaveProgress writes it.
constexpr const char* CursorHeader = "varnok-fetch cursor";

// The cursor file's satellite and next link, when it is one.
std::optional<std::pair<int, QUrl>> ReadCursor(const std::filesystem::path& path) {
    // A missing, unreadable or oversized cursor file is treated like no cursor at all, so Start
    // builds a fresh URL; the reason is dropped.
    std::string reason;
    const std::optional<std::string> text = ReadSmallFile(path, 8192, reason);
    if (!text || text->size() > 8192)
        return std::nullopt;
    // The format SaveProgress writes is "varnok-fetch cursor", "norad N", "next URL", each ending
    // in "\n"; the trailing newline gives an empty fourth element, and any lines after the third
    // are ignored.
    const QStringList lines = QString::fromStdString(*text).split(u'\n');
    if (lines.size() < 3 || lines[0] != QLatin1String(CursorHeader) ||
        !lines[1].startsWith(u"norad ") || !lines[2].startsWith(u"next "))
        return std::nullopt;
    bool ok = false;
    // mid(6) skips "norad " and mid(5) skips "next "; anything that is not a whole number leaves
    // ok false.
    const int norad = lines[1].mid(6).toInt(&ok);
    // StrictMode makes a malformed URL invalid, and a relative one is refused because it is
    // requested exactly as stored.
    const QUrl next(lines[2].mid(5), QUrl::StrictMode);
    if (!ok || !next.isValid() || next.isRelative())
        return std::nullopt;
    return std::pair{norad, next};
}

} // namespace

std::filesystem::path CursorFilePath(const std::filesystem::path& archive) {
    std::filesystem::path path = archive;
    // The suffix is appended to the whole name, so "sat.txt" gives "sat.txt.cursor" and the
    // extension is kept.
    path += ".cursor";
    return path;
}

DbFetch::DbFetch(FetchSettings settings, QObject* parent)
    : QObject(parent), settings_(std::move(settings)), get_(network_),
      backoff_(milliseconds(0), milliseconds(0), 0.2) {
    // The back-off starts at 10 s and grows to at most 5 min, both multiplied by DelayScale.
    backoff_.SetDelays(Scaled(std::chrono::seconds(10)), Scaled(std::chrono::minutes(5)));
    wait_.setSingleShot(true);
    wait_.setTimerType(Qt::PreciseTimer); // the spacing is a promise to the server
    connect(&wait_, &QTimer::timeout, this, &DbFetch::SendRequest);
    // Pages are far longer than a sender's replies; the DB's own redirects stay in its origin.
    get_.SetMaxBodyBytes(MaxPageBytes);
    get_.SetRedirectRule(RedirectRule::SameOrigin);
}

milliseconds DbFetch::Scaled(milliseconds wait) const {
    // Rounds to the nearest millisecond: with a DelayScale of 0.01, 60 000 ms becomes 600 ms.
    return milliseconds(static_cast<std::int64_t>(
        std::llround(static_cast<double>(wait.count()) * settings_.DelayScale)));
}

void DbFetch::Start() {
    std::string content;
    std::string reason;
    std::error_code error;
    // The error_code overload does not throw; when the check itself fails, the archive is treated
    // as absent.
    if (std::filesystem::exists(settings_.OutPath, error)) {
        const std::optional<std::string> text =
            ReadSmallFile(settings_.OutPath, MaxArchiveBytes, reason);
        if (!text) {
            Finish(FetchOutcome::End::BadSetup,
                   QStringLiteral("the archive %1 cannot be read: %2")
                       .arg(QString::fromStdString(settings_.OutPath.string()),
                            QString::fromStdString(reason)));
            return;
        }
        std::size_t unreadable = 0;
        archive_ = ParseExportText(*text, unreadable);
        // One unreadable line is enough to stop: every write rewrites the whole file from the
        // parsed lines, so those lines would be lost.
        if (unreadable > 0) {
            Finish(FetchOutcome::End::BadSetup,
                   QStringLiteral("%1 holds %2 lines that are not of the SatNOGS export format; "
                                  "it is left as it is (give another --out)")
                       .arg(QString::fromStdString(settings_.OutPath.string()))
                       .arg(unreadable));
            return;
        }
    }

    const auto cursor = ReadCursor(CursorFilePath(settings_.OutPath));
    // A cursor is used only for the same satellite and the same origin as the configured API;
    // otherwise the run starts afresh from the dates.
    if (cursor && cursor->first == settings_.Norad && SameOrigin(cursor->second, settings_.Api)) {
        firstUrl_ = cursor->second;
        resumed_ = true;
    } else {
        std::int64_t start = settings_.SinceMs;
        if (!archive_.empty()) {
            const auto newest = std::max_element(
                archive_.begin(), archive_.end(),
                [](const ExportLine& a, const ExportLine& b) { return a.Seconds < b.Seconds; });
            // Starts one minute before the newest archived frame, unless SinceMs is later: a
            // newest Seconds of 1000 gives 1 000 000 − 60 000 = 940 000 ms. Frames that are
            // fetched twice are merged, not written twice.
            start = std::max(start, newest->Seconds * 1000 - OverlapMs);
        }
        QUrl url = settings_.Api;
        QString path = url.path();
        // Joins exactly one slash: "/api" and "/api/" both become "/api/telemetry/".
        if (!path.endsWith(u'/'))
            path += u'/';
        url.setPath(path + QStringLiteral("telemetry/"));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("satellite"), QString::number(settings_.Norad));
        query.addQueryItem(QStringLiteral("start"), QString::fromStdString(QueryTimeText(start)));
        if (settings_.UntilMs)
            query.addQueryItem(QStringLiteral("end"),
                               QString::fromStdString(QueryTimeText(*settings_.UntilMs)));
        query.addQueryItem(QStringLiteral("format"), QStringLiteral("json"));
        url.setQuery(query);
        firstUrl_ = url;
    }
    // current_ moves to each next page, while firstUrl_ keeps the first one for FirstUrl().
    current_ = firstUrl_;
    sinceSave_.start();
    // No request has been timed yet, so this first request leaves at once.
    Schedule(milliseconds(0));
}

void DbFetch::Cancel() {
    // A second Cancel, or one after the fetch ended, does nothing; once finished_ is set, OnReply
    // also ignores any late answer.
    if (finished_)
        return;
    wait_.stop();
    get_.Abort();
    Finish(FetchOutcome::End::Cancelled, QStringLiteral("stopped"));
}

void DbFetch::Schedule(milliseconds extraWait) {
    milliseconds wait = extraWait;
    if (sinceLastRequest_.isValid()) {
        const milliseconds spacing = Scaled(
            milliseconds(static_cast<std::int64_t>(std::ceil(60'000.0 / settings_.RatePerMinute))));
        wait = std::max(wait, spacing - milliseconds(sinceLastRequest_.elapsed()));
    }
    wait = std::max(wait, milliseconds(0));
    // Progress is emitted before every wait, retries included, with the wait about to start.
    emit Progress(FetchProgress{pages_, folder_.ResultCount(), folder_.UniqueCount(),
                                folder_.OldestMs(), wait, resumed_});
    wait_.start(wait);
}

void DbFetch::SendRequest() {
    sinceLastRequest_.start();
    QNetworkRequest request(current_);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Authorization", "Token " + settings_.Token);
    // Each request gets its own deadline of 60 s, scaled; running past it arrives as TimedOut.
    get_.SetDeadline(Scaled(std::chrono::seconds(60)));
    get_.Get(request, [this](const HttpAnswer& answer) { OnReply(answer); });
}

bool DbFetch::Retry(const QString& why, milliseconds wait) {
    // The count includes this failure, so the sixth failure in a row stops the fetch. Only a good
    // page resets it, in OnPage.
    if (++failuresInRow_ >= MaxFailuresInRow) {
        Finish(FetchOutcome::End::Stopped,
               QStringLiteral("%1, %2 times in a row; stopped").arg(why).arg(failuresInRow_));
        return false;
    }
    // Waits for whichever is longer, the given wait or the next back-off step.
    Schedule(std::max(wait, backoff_.NextDelay()));
    return true;
}

void DbFetch::OnReply(const HttpAnswer& reply) {
    if (finished_)
        return;
    // The spacing counts from the answer, so that the server, which saw the request before it
    // answered, never sees two requests closer than the rate allows.
    sinceLastRequest_.start();
    const QString page = QStringLiteral("page %1").arg(pages_ + 1);
    switch (reply.Failure) {
    // An oversized page or a redirect to another origin would happen again on a retry, so both
    // stop at once.
    case HttpFailure::TooLarge:
    case HttpFailure::CrossOrigin:
        Finish(FetchOutcome::End::Stopped, page + QStringLiteral(": ") + reply.Error);
        return;
    case HttpFailure::TimedOut:
    case HttpFailure::NoAnswer:
        Retry(page + QStringLiteral(": ") + reply.Error, milliseconds(0));
        return;
    case HttpFailure::None:
        break;
    }
    const int status = reply.Status;
    if (status == 200) {
        OnPage(reply.Body);
        return;
    }
    if (status == 429) {
        // A 429 that names its wait is obeyed, scaled like every other wait. It counts neither as
        // a failure nor as a refusal without Retry-After.
        if (reply.RetryAfter) {
            refusalsWithoutRetryAfter_ = 0;
            Schedule(Scaled(*reply.RetryAfter));
            return;
        }
        // A 429 without Retry-After backs off; the third one in a row stops the fetch.
        if (++refusalsWithoutRetryAfter_ >= MaxRefusalsWithoutRetryAfter) {
            Finish(FetchOutcome::End::Stopped,
                   QStringLiteral("the DB refused %1 requests in a row without saying when to "
                                  "come back (429): it allows this satellite's listing only "
                                  "now and then; try again later")
                       .arg(refusalsWithoutRetryAfter_));
            return;
        }
        Schedule(backoff_.NextDelay());
        return;
    }
    // A server error is retried and counts toward MaxFailuresInRow, like an answer that never
    // came.
    if (status >= 500) {
        Retry(page + QStringLiteral(": the DB answered HTTP %1").arg(status), milliseconds(0));
        return;
    }
    // A cursor kept from an interrupted fetch that the DB no longer takes would be refused on
    // every later run as well; what to fix is the cursor file, not the options.
    if ((status == 400 || status == 404) && resumed_ && pages_ == 0) {
        Finish(FetchOutcome::End::Stopped,
               QStringLiteral("the DB refused the cursor that %1 kept from an interrupted fetch "
                              "(HTTP %2): remove that file and run again")
                   .arg(QString::fromStdString(CursorFilePath(settings_.OutPath).string()))
                   .arg(status));
        return;
    }
    QString message;
    // Every remaining status, including any other 4xx, stops the fetch without a retry.
    switch (status) {
    case 400:
        message = QStringLiteral("the DB refused the request as malformed (HTTP 400): check the "
                                 "NORAD ID and the dates");
        break;
    case 401:
        message = QStringLiteral("the token was refused (HTTP 401): check SATNOGS_DB_TOKEN_FILE");
        break;
    case 403:
        message = QStringLiteral("the token may not list telemetry (HTTP 403): check "
                                 "SATNOGS_DB_TOKEN_FILE");
        break;
    case 404:
        message = QStringLiteral("the DB knows no satellite %1 (HTTP 404): check --norad or "
                                 "NORAD_ID, or SATNOGS_DB_API")
                      .arg(settings_.Norad);
        break;
    default:
        message = QStringLiteral("the DB answered HTTP %1").arg(status);
        break;
    }
    Finish(FetchOutcome::End::Stopped, message);
}

void DbFetch::OnPage(const QByteArray& body) {
    const auto parsed = ParseTelemetryPage(body);
    if (const auto* problem = std::get_if<QString>(&parsed)) {
        Finish(FetchOutcome::End::Stopped,
               QStringLiteral("page %1 does not read: %2").arg(pages_ + 1).arg(*problem));
        return;
    }
    const TelemetryPage& page = std::get<TelemetryPage>(parsed);
    // Any page that reads resets all three failure measures, so the limits count only consecutive
    // trouble.
    ++pages_;
    failuresInRow_ = 0;
    refusalsWithoutRetryAfter_ = 0;
    backoff_.Reset();
    for (const DbResult& result : page.Results)
        folder_.Add(result);

    // Set before anything can fail, so that Finish saves this page's frames on any end but
    // BadSetup.
    unsaved_ = true;

    QString problem;
    // The page without a next link is the last one: the archive is written at once and the cursor
    // is removed. An error while removing it is ignored.
    if (!page.Next) {
        if (!WriteArchive(problem)) {
            Finish(FetchOutcome::End::BadSetup, problem);
            return;
        }
        unsaved_ = false;
        std::error_code error;
        std::filesystem::remove(CursorFilePath(settings_.OutPath), error);
        Finish(FetchOutcome::End::Complete, QStringLiteral("complete"));
        return;
    }
    if (!SameOrigin(*page.Next, settings_.Api)) {
        // What was folded in is saved with the cursor of this page, which a later run asks
        // for again (its frames are not written twice).
        Finish(FetchOutcome::End::Stopped,
               QStringLiteral("page %1 links its next page to another origin (%2://%3:%4), "
                              "which is not followed")
                   .arg(pages_)
                   .arg(page.Next->scheme(), page.Next->host())
                   .arg(page.Next->port()));
        return;
    }
    // Set before saving, so that the cursor names the page after the one just folded in; a resumed
    // run then neither repeats nor skips a page.
    resumeAt_ = *page.Next;
    // Usually returns without writing, because of the SaveInterval throttle.
    if (!SaveProgress(false, problem)) {
        Finish(FetchOutcome::End::BadSetup, problem);
        return;
    }
    current_ = *page.Next;
    Schedule(milliseconds(0));
}

bool DbFetch::WriteArchive(QString& problem) {
    // archive_ stays the archive as it was read at Start, so every write merges the whole run's
    // frames into that same base.
    const std::vector<ExportLine> merged = MergeIntoExport(archive_, folder_.Lines());
    const OutputWriteResult written = WriteFileAtomically(settings_.OutPath, ExportText(merged));
    if (!written.Ok) {
        problem = QStringLiteral("the archive %1 cannot be written: %2")
                      .arg(QString::fromStdString(settings_.OutPath.string()),
                           QString::fromStdString(written.Reason));
        return false;
    }
    writtenLines_ = merged.size();
    return true;
}

bool DbFetch::SaveProgress(bool now, QString& problem) {
    // Between writes, pages only collect in folder_; when the process is killed, the frames since
    // the last write are lost, and the cursor written with them brings them back on the next run.
    if (!now && milliseconds(sinceSave_.elapsed()) < Scaled(SaveInterval))
        return true;
    // The archive is written before the cursor, so a cursor never points past what the archive
    // holds.
    if (!WriteArchive(problem))
        return false;
    // Until a page with a next link has been folded in, no cursor is written.
    if (resumeAt_) {
        const std::filesystem::path cursorPath = CursorFilePath(settings_.OutPath);
        const std::string cursor = std::string(CursorHeader) + "\nnorad " +
                                   std::to_string(settings_.Norad) + "\nnext " +
                                   resumeAt_->toString(QUrl::FullyEncoded).toStdString() + '\n';
        const OutputWriteResult written = WriteFileAtomically(cursorPath, cursor);
        if (!written.Ok) {
            problem = QStringLiteral("the cursor file %1 cannot be written: %2")
                          .arg(QString::fromStdString(cursorPath.string()),
                               QString::fromStdString(written.Reason));
            return false;
        }
    }
    unsaved_ = false;
    sinceSave_.start();
    return true;
}

void DbFetch::Finish(FetchOutcome::End end, const QString& message) {
    if (finished_)
        return;
    finished_ = true;
    wait_.stop();
    FetchOutcome outcome;
    outcome.Result = end;
    outcome.Message = message;
    // A fetch that stops keeps what it folded in since the last write.
    QString problem;
    // After a BadSetup no further write is tried; when this final save fails, the end becomes
    // BadSetup and carries both messages.
    if (unsaved_ && end != FetchOutcome::End::BadSetup && !SaveProgress(true, problem)) {
        outcome.Result = FetchOutcome::End::BadSetup;
        outcome.Message = message + QStringLiteral("; ") + problem;
    }
    // Nothing folded in since the last write: the archive has the lines that write counted.
    outcome.ArchiveLines = !unsaved_ && writtenLines_
                               ? *writtenLines_
                               : MergeIntoExport(archive_, folder_.Lines()).size();
    emit Finished(outcome);
}

} // namespace varnok
