#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QAction;
class QWidget;

namespace varnok {

class ChannelSelector;
class DebugLogView;
class RecordView;
class StatusLine;
class WindowSink;
struct TelemetryState;

// The two import commands.
enum class ImportCommand { None, Kiss, Satnogs };

// "Open KISS File" and "Open SatNOGS CSV": asks for files, empties the stores and the display,
// and imports the chosen files in order through the window's sink, yielding to events between
// and within them. Owns the two actions' shortcuts and the list of every file read.
class ImportCommands : public QObject {
    Q_OBJECT
public:
    // Asks the user for input files; gets the dialog's filter, gives the chosen paths (none
    // when cancelled). Tests replace the file dialog with one of these.
    using FileChooser = std::function<QStringList(QWidget* parent, const QString& filter)>;

    // The session's files, shared with the reports and the screenshot.
    struct Files {
        QString& CurrentInputPath; // the input file last imported
        QStringList& List3;        // the files of the last confirmed selection, sorted
    };
    // The parts of the window that an import empties and writes.
    struct Parts {
        WindowSink& Sink;
        StatusLine& Status;
        DebugLogView& Log;
        RecordView& View;
        ChannelSelector& Channels;
    };

    // `mnuOpenKISSFile` and `mnuOpenServerLog` run the commands; the file dialog opens over
    // `dialogParent`.
    ImportCommands(TelemetryState& state, const Parts& parts, const Files& files,
                   QAction* mnuOpenKISSFile, QAction* mnuOpenServerLog, QWidget* dialogParent,
                   QObject* parent = nullptr);

    // "Open KISS File" and "Open SatNOGS CSV".
    void MnuOpenKISSFile_Click();
    void MnuOpenServerLog_Click();
    // Imports `paths` as the command does once its files are chosen: the stores emptied first.
    void ImportFiles(ImportCommand command, const QStringList& paths);
    // Replaces the file dialog of the import commands.
    void SetFileChooser(FileChooser chooser);
    // True while an import command is running (it yields to events between files).
    bool ImportRunning() const { return importRunning_; }
    // Every file an import command read in this session: no report or screenshot replaces one.
    const QStringList& InputsRead() const { return inputsRead_; }

private:
    void RunImportCommand(ImportCommand command);

    TelemetryState& state_;
    Parts parts_;
    Files files_;
    QWidget* dialogParent_;
    FileChooser chooser_;
    bool importRunning_ = false;
    QStringList inputsRead_;
};

// The chosen files in the order of the import: alphabetical, upper and lower case alike.
QStringList SortedFileList(QStringList paths);

} // namespace varnok
