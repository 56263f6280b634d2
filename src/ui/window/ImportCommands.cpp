/*
 * Runs the two import commands. A replaceable chooser picks the files, which are sorted; then the
 * status line, the channels, the view, the stores and the log are emptied, and each file is
 * imported in order through the window's sink. A failing file is reported and the next one is
 * tried. importRunning_ refuses a second command while the dialog is open or the sink is yielding
 * to events.
 */
#include "ui/window/ImportCommands.h"

#include "config/PathText.h"
#include "frames/Importers.h"
#include "telemetry/TelemetryState.h"
#include "ui/window/ChannelSelector.h"
#include "ui/window/DebugLogView.h"
#include "ui/window/RecordView.h"
#include "ui/window/StatusLine.h"
#include "ui/window/WindowSink.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>

#include <algorithm>
#include <exception>

namespace varnok {

QStringList SortedFileList(QStringList paths) {
    // Paths are compared without case first, and ties are broken by the case-sensitive compare, so
    // the order is total. For example, "b.kss", "a.kss", "A.kss" sort to "A.kss", "a.kss",
    // "b.kss".
    std::sort(paths.begin(), paths.end(), [](const QString& a, const QString& b) {
        const int order = QString::compare(a, b, Qt::CaseInsensitive);
        return order != 0 ? order < 0 : a < b;
    });
    return paths;
}

ImportCommands::ImportCommands(TelemetryState& state, const Parts& parts, const Files& files,
                               QAction* mnuOpenKISSFile, QAction* mnuOpenServerLog,
                               QWidget* dialogParent, QObject* parent)
    : QObject(parent), state_(state), parts_(parts), files_(files), dialogParent_(dialogParent) {
    // The default chooser is the modal Qt file dialog; SetFileChooser replaces it.
    chooser_ = [](QWidget* owner, const QString& filter) {
        return QFileDialog::getOpenFileNames(owner, QString(), QString(), filter);
    };
    mnuOpenKISSFile->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    mnuOpenServerLog->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    connect(mnuOpenKISSFile, &QAction::triggered, this, &ImportCommands::MnuOpenKISSFile_Click);
    connect(mnuOpenServerLog, &QAction::triggered, this, &ImportCommands::MnuOpenServerLog_Click);
}

void ImportCommands::SetFileChooser(FileChooser chooser) {
    chooser_ = std::move(chooser);
}

void ImportCommands::MnuOpenKISSFile_Click() {
    RunImportCommand(ImportCommand::Kiss);
}

void ImportCommands::MnuOpenServerLog_Click() {
    RunImportCommand(ImportCommand::Satnogs);
}

void ImportCommands::RunImportCommand(ImportCommand command) {
    WindowSink& sink = parts_.Sink;
    if (importRunning_) {
        // A second command while one yields between its files would mix two imports.
        parts_.Status.Show(
            QStringLiteral("An import is still running; wait until it has finished."));
        return;
    }
    // The flag is set while the dialog runs, because a modal dialog runs its own event loop and a
    // second trigger could arrive meanwhile. It is cleared before ImportFiles, which refuses to
    // start while it is set.
    importRunning_ = true;

    // The dialog comes first: a cancelled dialog leaves the stores, the display, the counter
    // and the status line as they were.
    const QString filter = command == ImportCommand::Kiss
                               ? QStringLiteral("KISS Files (*.kss);;All Files (*)")
                               : QStringLiteral("Log Files (*.csv);;All Files (*)");
    // With no chooser there is an empty list, which is treated like a cancel.
    const QStringList chosen = chooser_ ? chooser_(dialogParent_, filter) : QStringList();
    importRunning_ = false;
    // A window that started closing during the dialog also stops the import.
    if (chosen.isEmpty() || sink.Closing())
        return;
    ImportFiles(command, chosen);
}

void ImportCommands::ImportFiles(ImportCommand command, const QStringList& chosen) {
    WindowSink& sink = parts_.Sink;
    // These are the same guards for callers that skip the dialog.
    if (importRunning_ || chosen.isEmpty() || sink.Closing())
        return;
    importRunning_ = true;
    // The shared list gets the sorted selection. The loop iterates a local copy, so changes to the
    // shared list made while events run do not affect it.
    files_.List3 = SortedFileList(chosen);
    const QStringList files = files_.List3;

    parts_.Status.ClearProblems();
    parts_.Channels.InitChannelTable();
    parts_.View.ClearValues();
    EmptyStores(state_);
    sink.RecordCountChanged(0); // the largest count is 0 now: record 1, of no store
    parts_.View.ClearShownRecord();
    parts_.Log.Clear();

    // Closing is checked before each file; a break still runs the finishing steps after the loop.
    for (const QString& path : files) {
        if (sink.Closing())
            break;
        files_.CurrentInputPath = path;
        // Each path is added to inputsRead_ only once, however often it is imported.
        if (!inputsRead_.contains(path))
            inputsRead_.append(path);
        parts_.Status.Show(QDir::toNativeSeparators(path));
        // Only the KISS import yields before each file, and it checks for closing again
        // afterwards.
        if (command == ImportCommand::Kiss) {
            sink.YieldToEvents();
            if (sink.Closing())
                break;
        }
        // An exception fails only this file; the loop goes on with the next.
        try {
            if (command == ImportCommand::Kiss)
                ImportKissFile(state_, sink, PathFromText(path));
            else
                ImportSatnogsCsv(state_, sink, PathFromText(path));
        } catch (const std::exception& failure) {
            sink.FileFailed(PathFromText(path).string(), failure.what());
        }
    }

    // The log lines of the import go over a slice at a time, the window answering in between;
    // while the debug tab is hidden they wait for it.
    sink.DrainLogAfterImport();
    sink.FlushPending();
    sink.BusyChanged(false);
    parts_.Status.ShowProblemSummary();
    // The flag is cleared last, so no new import can begin during the finishing steps.
    importRunning_ = false;
}

} // namespace varnok
