#pragma once

#include "modules/modulesession.h"

#include <QWidget>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class Prompter;
class StringGrid;
class TimerFactory;

// What the module window is handed: the real platform in the program, fakes and loopback
// addresses in the tests.
struct ModuleWindowServices {
    Prompter* prompter = nullptr;
    TimerFactory* timers = nullptr;
    ModuleSocketConfig socket;
};

// The clock module configuration window: the list of the modules found, the entries of a
// module's network parameters and the buttons of the search, the write and the factory reset.
// The ModuleSession does the work; the window hands it the operator's actions and shows what
// it says. The handlers are public so that tests can drive them as the events would.
class ModuleWindow : public QWidget {
    Q_OBJECT
public:
    // Builds the window (hidden), in the state of a new session.
    explicit ModuleWindow(const ModuleWindowServices& services, QWidget* parent = nullptr);
    ~ModuleWindow() override;

    ModuleSession& session() const { return *m_session; }

    // ---- the operator's actions
    void onSearchClicked();
    void onWriteClicked();
    void onFactoryResetClicked();
    void onLeaveClicked();
    void onGridMouseDown(Qt::MouseButton button, const QPoint& pos);
    void onProtocolEdited();

    // What the parameter entries hold now.
    ModuleEntries entries() const;

    // ---- controls
    QPushButton* searchButton = nullptr;
    StringGrid* moduleGrid = nullptr;
    QGroupBox* parametersBox = nullptr;
    QLabel* nameLabel = nullptr;
    QLabel* ipLabel = nullptr;
    QLabel* subnetMaskLabel = nullptr;
    QLabel* gatewayLabel = nullptr;
    QLabel* protocolLabel = nullptr;
    QLabel* destinationIpLabel = nullptr;
    QLabel* destinationPortLabel = nullptr;
    QLabel* localPortLabel = nullptr;
    QLineEdit* nameEdit = nullptr;
    QLineEdit* ipEdit = nullptr;
    QLineEdit* subnetMaskEdit = nullptr;
    QLineEdit* gatewayEdit = nullptr;
    QComboBox* protocolCombo = nullptr;
    QLineEdit* destinationIpEdit = nullptr;
    QLineEdit* destinationPortEdit = nullptr;
    QLineEdit* localPortEdit = nullptr;
    QPushButton* writeButton = nullptr;
    QPushButton* factoryResetButton = nullptr;
    QPushButton* leaveButton = nullptr;
    QLabel* statusCaptionLabel = nullptr; // "提示："
    QLabel* statusLabel = nullptr;
    QLabel* supportLabel = nullptr;
    QPlainTextEdit* logView = nullptr; // hidden: the session's diagnostic log

private:
    void buildLayout();
    void connectSession();
    void showListSize(int rows);
    void showListRow(int n);
    void showRecord(const ModuleRecordTexts& record);

    ModuleWindowServices m_services;
    ModuleSession* m_session = nullptr;
};
