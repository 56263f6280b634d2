#pragma once

#include "telemetry/ChannelTable.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <array>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMainWindow;
class QPushButton;
class QRadioButton;

namespace varnok {

class RecordNavigator;
class StatusLine;
class WindowSink;
struct TelemetryState;

// The outputs of the window: "Write TLM File" (the grid as text), "Write CSV File" (every
// record held) and the screenshot button Command1. Each says in the status line what it
// wrote, or why not.
class ReportCommands : public QObject {
    Q_OBJECT
public:
    // The widgets and actions it reads and drives, named as in the window design.
    struct Widgets {
        std::array<QRadioButton*, ChannelCount> Option1{};
        std::array<QLineEdit*, ChannelCount> Text1{};
        std::array<QLabel*, ChannelCount> Label1{};
        QCheckBox* Check1 = nullptr;
        QPushButton* Command1 = nullptr;
        QAction* WriteCSVFile = nullptr;
        QAction* WriteTLMFile = nullptr;
    };
    // The session's files, shared with the import commands.
    struct Files {
        QString& CurrentInputPath;     // the input file last imported
        QString& ReportPath;           // the TLM report last written
        const QString& ImagePath;      // prefix of screenshot file names
        const QStringList& InputsRead; // every file read: no output replaces one
    };

    // `window` is what the screenshot grabs; `sink` shows the busy pointer.
    ReportCommands(const TelemetryState& state, const Widgets& widgets, const Files& files,
                   RecordNavigator& navigator, StatusLine& status, WindowSink& sink,
                   QMainWindow& window, QObject* parent = nullptr);

    // The screenshot button: the client area as a bitmap and its PNG copy.
    void Command1_Click();
    // "Write CSV File": every record held.
    void WriteCSVFile_Click();
    // "Write TLM File": the grid of the record on display.
    void WriteTLMFile_Click();

private:
    const TelemetryState& state_;
    Widgets w_;
    Files files_;
    RecordNavigator& navigator_;
    StatusLine& status_;
    WindowSink& sink_;
    QMainWindow& window_;
};

} // namespace varnok
