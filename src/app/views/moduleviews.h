#pragma once

#include "modules/moduleinput.h"
#include "modules/moduletable.h"

#include <QGroupBox>
#include <QWidget>

class ModuleSession;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class StringGrid;

// The views of the module window, each at its place in the window, owning its controls and
// connected to the window's ModuleSession: what the operator does goes to the session, what the
// session says is shown.

// The left part of the window: the search button above the list of the modules found. A row
// picked with the left button selects its module. The part is no group: it has no frame.
class ModuleListView : public QWidget {
    Q_OBJECT
public:
    ModuleListView(ModuleSession& session, QWidget* parent);

private:
    void search();
    void gridPressed(Qt::MouseButton button, const QPoint& pos);
    void showListSize(int rows);
    void showListRow(int n);

    ModuleSession& m_session;
    QPushButton* m_searchButton;
    StringGrid* m_grid;
};

// The group "基础参数" (GroupBox1): the entries of a module's network parameters, the buttons of
// the write and the factory reset, and the button that leaves the window (the window's own).
class ModuleParametersView : public QGroupBox {
    Q_OBJECT
public:
    ModuleParametersView(ModuleSession& session, QWidget* parent);

signals:
    // The leave button: the window asks and hides itself.
    void leaveClicked();

private:
    void connectSession();
    // What the entries hold now.
    ModuleEntries entries() const;
    void showRecord(const ModuleRecordTexts& record);
    void writeParameters();
    void factoryReset();
    void protocolEdited();

    ModuleSession& m_session;
    QLabel* m_nameLabel;
    QLineEdit* m_nameEdit;
    QLabel* m_ipLabel;
    QLineEdit* m_ipEdit;
    QLabel* m_subnetMaskLabel;
    QLineEdit* m_subnetMaskEdit;
    QLabel* m_gatewayLabel;
    QLineEdit* m_gatewayEdit;
    QLabel* m_protocolLabel;
    QComboBox* m_protocolBox;
    QLabel* m_destinationIpLabel;
    QLineEdit* m_destinationIpEdit;
    QLabel* m_destinationPortLabel;
    QLineEdit* m_destinationPortEdit;
    QLabel* m_localPortLabel;
    QLineEdit* m_localPortEdit;
    QPushButton* m_writeButton;
    QPushButton* m_factoryResetButton;
    QPushButton* m_leaveButton;
};

// The band across the bottom of the window: the support text, the status line behind its
// caption, and the session's diagnostic log, never shown.
class ModuleStatusView : public QWidget {
    Q_OBJECT
public:
    ModuleStatusView(ModuleSession& session, QWidget* parent);

private:
    QLabel* m_supportLabel;
    QLabel* m_statusCaption;
    QLabel* m_statusLine;
    QPlainTextEdit* m_log; // hidden
};
