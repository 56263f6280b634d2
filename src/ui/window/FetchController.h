#pragma once

#include "config/StartupConfig.h"
#include "fetch/DbFetch.h"

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QAction;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QWidget;

namespace varnok {

class ImportCommands;
class StatusLine;

// "Fetch from SatNOGS DB...": a small dialog (NORAD ID, from and to in UTC, the token file)
// that runs the fetch of varnok-fetch with a progress line and Cancel while the window goes on
// answering, then imports the archive as "Open SatNOGS CSV" does. A cancelled or failed fetch
// leaves the stores as they were. Fetched frames only reach the stores, never the forwarding.
class FetchController : public QObject {
    Q_OBJECT
public:
    // `action` opens the dialog over `dialogParent`; `imports` reads the archive at the end.
    FetchController(ImportCommands& imports, StatusLine& status, QAction* action,
                    QWidget* dialogParent, QObject* parent = nullptr);
    ~FetchController() override;

    // The settings file's keys (SATNOGS_DB_*, NORAD_ID) and the data folder of the archives.
    void ApplySettings(const StartupSettings& settings, const QString& dataFolder);
    // Opens the dialog (made on first use) with the defaults.
    void MnuFetchSatnogsDb_Click();
    // The dialog, once it was opened.
    QDialog* Dialog() const { return dialog_; }
    // True while a fetch runs.
    bool Running() const { return fetch_ != nullptr; }
    // Scales every wait of the fetch (tests make it small).
    void SetDelayScale(double scale) { delayScale_ = scale; }

private:
    void BuildDialog();
    void StartFetch();
    void CancelOrClose();
    void OnFinished(const FetchOutcome& outcome);
    void SetInputsEnabled(bool enabled);

    ImportCommands& imports_;
    StatusLine& status_;
    QWidget* dialogParent_;
    StartupSettings keys_;
    QString dataFolder_;
    double delayScale_ = 1.0;
    std::unique_ptr<DbFetch> fetch_;
    QString archive_;

    QPointer<QDialog> dialog_;
    QSpinBox* norad_ = nullptr;
    QDateTimeEdit* from_ = nullptr;
    QDateTimeEdit* to_ = nullptr;
    QLineEdit* tokenFile_ = nullptr;
    QLabel* progress_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

} // namespace varnok
