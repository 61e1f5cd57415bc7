#pragma once

#include <QWidget>

// Placeholder for the module configuration window until it lands.
class TForm2 : public QWidget {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);
};
