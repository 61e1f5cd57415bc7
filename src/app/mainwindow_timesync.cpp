// Calibration of the PC clock from an SNTP server: on demand (calibrateNowButton), and every few minutes
// once switched on (autoCalibrationButton). The runs are CalibrationRun's; the window hands it what
// the operator types and shows what it says.
#include "app/mainwindow.h"

#include "app/sntplookup.h"
#include "clock/countdownticker.h"
#include "platform/logcategories.h"
#include "timesync/calibrationrun.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

void MainWindow::makeCalibrationRun()
{
    calibrationRun = new CalibrationRun(settings(), prompter(), localClock(), *m_services.timers, this);
    m_sntpLookup = std::make_unique<SntpServerLookup>(m_services.sntpResolver);
    calibrationRun->setServerLookup(m_sntpLookup.get());

    // The run reads the texts as the boxes hold them at each moment it needs them.
    calibrationRun->setServerText(sntpServerEdit->text());
    calibrationRun->setPortText(sntpPortEdit->text());
    calibrationRun->setIntervalText(calibrationIntervalEdit->text());
    connect(sntpServerEdit, &QLineEdit::textChanged, calibrationRun, &CalibrationRun::setServerText);
    connect(sntpPortEdit, &QLineEdit::textChanged, calibrationRun, &CalibrationRun::setPortText);
    connect(calibrationIntervalEdit, &QLineEdit::textChanged, calibrationRun,
            &CalibrationRun::setIntervalText);

    // The restored texts go into the boxes, and from there back to the run.
    connect(calibrationRun, &CalibrationRun::serverRestored, sntpServerEdit, &QLineEdit::setText);
    connect(calibrationRun, &CalibrationRun::portRestored, sntpPortEdit, &QLineEdit::setText);
    connect(calibrationRun, &CalibrationRun::switchCaptionChanged, autoCalibrationButton,
            &QPushButton::setText);
    connect(calibrationRun, &CalibrationRun::logLine, calibrationLog, &QPlainTextEdit::appendPlainText);
}

void MainWindow::onCalibrateNowClicked()
{
    qCInfo(lcApp).noquote() << "operator:" << calibrateNowButton->text();
    calibrationRun->calibrateNow();
    countdownTicker->runNow(); // the clock may have been set
}

void MainWindow::onAutoCalibrationClicked()
{
    qCInfo(lcApp).noquote() << "operator:" << autoCalibrationButton->text()
                            << calibrationIntervalEdit->text();
    calibrationRun->toggleAutomatic();
}
