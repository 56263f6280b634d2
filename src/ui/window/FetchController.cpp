/*
 * Runs a fetch from the SatNOGS DB out of a dialog and, when the fetch completes, imports its
 * archive. The menu action opens the dialog, built on first use; StartFetch merges the dialog's
 * values into the startup keys, resolves them into fetch settings, makes a DbFetch and wires its
 * Progress and Finished signals to the dialog. OnFinished lets the fetch go, enables the inputs
 * again and, only on completion, hands the archive to ImportCommands as a SatNOGS import. A
 * non-null fetch_ is the running state: it stops a second start, turns Cancel into a stop and
 * keeps reopening the dialog from resetting its fields.
 */
#include "ui/window/FetchController.h"

#include "config/PathText.h"
#include "fetch/FetchProgram.h"
#include "ui/window/ImportCommands.h"
#include "ui/window/StatusLine.h"

#include <QAction>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace varnok {

FetchController::FetchController(ImportCommands& imports, StatusLine& status, QAction* action,
                                 QWidget* dialogParent, QObject* parent)
    : QObject(parent), imports_(imports), status_(status), dialogParent_(dialogParent) {
    // The menu action is the one way in; the dialog itself is not built until it is first
    // triggered.
    connect(action, &QAction::triggered, this, &FetchController::MnuFetchSatnogsDb_Click);
}

FetchController::~FetchController() = default;

void FetchController::ApplySettings(const StartupSettings& settings, const QString& dataFolder) {
    keys_ = settings;
    dataFolder_ = dataFolder;
}

void FetchController::BuildDialog() {
    // dialog_ is a QPointer and the dialog is a child of dialogParent_, so it goes with its parent
    // and dialog_ then reads null, which the later checks of dialog_ rely on.
    dialog_ = new QDialog(dialogParent_);
    dialog_->setObjectName(QStringLiteral("FetchDialog"));
    dialog_->setWindowTitle(QStringLiteral("Fetch from SatNOGS DB"));
    norad_ = new QSpinBox(dialog_);
    norad_->setObjectName(QStringLiteral("FetchNorad"));
    // The range starts at 1: setValue clamps, so a missing NORAD_ID (toInt of an empty text gives
    // 0) shows as 1.
    norad_->setRange(1, 999999999);
    from_ = new QDateTimeEdit(dialog_);
    from_->setObjectName(QStringLiteral("FetchFrom"));
    to_ = new QDateTimeEdit(dialog_);
    to_->setObjectName(QStringLiteral("FetchTo"));
    for (QDateTimeEdit* edit : {from_, to_}) {
        // Times are shown and read in UTC, so toMSecsSinceEpoch gives the UTC instants that the
        // fetch asks for.
        edit->setTimeSpec(Qt::UTC);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'"));
        edit->setCalendarPopup(true);
    }
    tokenFile_ = new QLineEdit(dialog_);
    tokenFile_->setObjectName(QStringLiteral("FetchTokenFile"));
    progress_ = new QLabel(dialog_);
    progress_->setObjectName(QStringLiteral("FetchProgress"));
    progress_->setWordWrap(true);
    start_ = new QPushButton(QStringLiteral("Fetch"), dialog_);
    start_->setObjectName(QStringLiteral("FetchStart"));
    start_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), dialog_);
    cancel_->setObjectName(QStringLiteral("FetchCancel"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("NORAD ID"), norad_);
    form->addRow(QStringLiteral("From"), from_);
    form->addRow(QStringLiteral("To"), to_);
    form->addRow(QStringLiteral("Token file"), tokenFile_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(start_);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(dialog_);
    layout->addLayout(form);
    layout->addWidget(progress_);
    layout->addLayout(buttons);

    connect(start_, &QPushButton::clicked, this, &FetchController::StartFetch);
    connect(cancel_, &QPushButton::clicked, this, &FetchController::CancelOrClose);
    // Closing the dialog while a fetch runs stops it, as Cancel does.
    connect(dialog_, &QDialog::rejected, this, [this] {
        if (fetch_)
            fetch_->Cancel();
    });
}

void FetchController::MnuFetchSatnogsDb_Click() {
    if (!dialog_)
        BuildDialog();
    // The fields get their defaults, the last seven days up to now, only while no fetch runs, so
    // reopening the dialog during a fetch keeps the values it started with.
    if (!fetch_) {
        const QString norad = keys_.FetchKeys.value(QStringLiteral("NORAD_ID")).first;
        norad_->setValue(norad.toInt());
        const QDateTime now = QDateTime::currentDateTimeUtc();
        from_->setDateTime(now.addDays(-7));
        to_->setDateTime(now);
        tokenFile_->setText(TokenFilePath(keys_));
        progress_->clear();
    }
    dialog_->show();
    dialog_->raise();
    dialog_->activateWindow();
}

void FetchController::SetInputsEnabled(bool enabled) {
    // Cancel is left out so it stays usable to stop a running fetch.
    for (QWidget* input : std::initializer_list<QWidget*>{norad_, from_, to_, tokenFile_, start_})
        input->setEnabled(enabled);
}

void FetchController::StartFetch() {
    // A fetch does not start while one runs or while an import command runs.
    if (fetch_ || imports_.ImportRunning())
        return;
    FetchOptions options;
    options.Norad = norad_->value();
    options.SinceMs = from_->dateTime().toMSecsSinceEpoch();
    options.UntilMs = to_->dateTime().toMSecsSinceEpoch();
    // The token file typed in the dialog overrides the setting in a copy, for this fetch only;
    // keys_ keeps the file's value.
    StartupSettings keys = keys_;
    keys.FetchKeys.insert(QStringLiteral("SATNOGS_DB_TOKEN_FILE"), {tokenFile_->text(), 0});
    const auto resolved =
        ResolveFetchSettings(options, keys, dataFolder_, QDateTime::currentMSecsSinceEpoch());
    // A problem text is shown on the progress line and nothing starts; the inputs stay enabled for
    // a new try.
    if (const auto* problem = std::get_if<QString>(&resolved)) {
        progress_->setText(*problem);
        return;
    }
    FetchSettings settings = std::get<FetchSettings>(resolved);
    // The delay scale is set after resolving, so it holds whatever the settings give.
    settings.DelayScale = delayScale_;
    QDir().mkpath(dataFolder_);
    // The archive path is kept apart, as OnFinished reads it after the fetch object has been let
    // go.
    archive_ = TextFromPath(settings.OutPath);
    fetch_ = std::make_unique<DbFetch>(settings);
    connect(fetch_.get(), &DbFetch::Progress, this,
            [this](const FetchProgress& progress) { progress_->setText(ProgressLine(progress)); });
    connect(fetch_.get(), &DbFetch::Finished, this, &FetchController::OnFinished);
    // Inputs are disabled before Start, so the values cannot change while the fetch runs.
    SetInputsEnabled(false);
    progress_->setText(QStringLiteral("Connecting..."));
    fetch_->Start();
}

void FetchController::CancelOrClose() {
    // During a fetch Cancel only asks it to stop and the dialog stays open; OnFinished then
    // reports what was kept.
    if (fetch_)
        fetch_->Cancel();
    else if (dialog_)
        dialog_->hide();
}

void FetchController::OnFinished(const FetchOutcome& outcome) {
    // The fetch is let go once this handler has returned: it is the sender.
    DbFetch* done = fetch_.release();
    // deleteLater waits for the event loop, so done stays valid for the Folder() reads below,
    // while fetch_ is already null and Running() reads false.
    done->deleteLater();
    SetInputsEnabled(true);
    const std::size_t results = done->Folder().ResultCount();
    const std::size_t unique = done->Folder().UniqueCount();
    const QString file = QDir::toNativeSeparators(archive_);
    // A cancelled fetch reports how many archive lines it kept and where; any other failure shows
    // the fetch's message. Neither imports anything.
    if (outcome.Result != FetchOutcome::End::Complete) {
        const QString text =
            outcome.Result == FetchOutcome::End::Cancelled
                ? QStringLiteral("Fetch stopped; %1 frames kept in %2")
                      .arg(outcome.ArchiveLines)
                      .arg(file)
                : QStringLiteral("Fetch from the SatNOGS DB stopped: %1").arg(outcome.Message);
        progress_->setText(text);
        status_.Show(text);
        return;
    }
    progress_->setText(QStringLiteral("Done: %1 frames, %2 unique").arg(results).arg(unique));
    // Only a complete fetch reaches the import, reading the archive as a SatNOGS CSV.
    imports_.ImportFiles(ImportCommand::Satnogs, {archive_});
    status_.Show(QStringLiteral("%1: %2 frames from the SatNOGS DB (%3 fetched, %4 unique)")
                     .arg(file)
                     .arg(outcome.ArchiveLines)
                     .arg(results)
                     .arg(unique));
    // The dialog closes only on success; after a stop or failure it stays open with the reason on
    // its progress line.
    if (dialog_)
        dialog_->hide();
}

} // namespace varnok
