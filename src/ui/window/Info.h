#pragma once

#include <QDialog>
#include <QStringList>

class QLabel;
class QLineEdit;

namespace varnok {

// The about dialog: program name, rights, version, contact lines, a picture of the satellite
// and the warranty disclaimer. Not modal; the main window keeps one instance.
class Info : public QDialog {
    Q_OBJECT
public:
    explicit Info(QWidget* parent = nullptr);

    // Sets the version line and the disclaimer (done on creation and each time it is shown).
    void Form_Load();

    // Shows the settings file that was read and the folder where captures and screenshots go.
    void ShowFolders(const QString& configFile, const QString& dataFolder);
    QString ConfigFileText() const;
    // Lists the settings file's lines that were not followed (unknown or repeated keys, values
    // out of range) under the folders; hidden when there are none.
    void ShowSettingProblems(const QStringList& problems);
    QString DataFolderText() const;
    // Shows the limits file in use (empty: none) and its bad lines ("FILE:LINE: message"),
    // which the window left out; the tooltip lists each on its own line.
    void ShowLimits(const QString& limitsFile, const QStringList& problems);
    QString LimitsText() const;

    // "Version 0.4    (07 Jan 2021)".
    static QString VersionLine();
    // The program's name and the version of this build, shown beneath the design's line.
    static QString ProgramVersionLine();
    // The warranty disclaimer, in capitals.
    static QString DisclaimerText();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* Label2 = nullptr;
    QLabel* Label11 = nullptr;
    QLineEdit* ConfigFileBox = nullptr;
    QLineEdit* DataFolderBox = nullptr;
    QLineEdit* ProblemsBox = nullptr;
    QLineEdit* LimitsBox = nullptr;
};

} // namespace varnok
