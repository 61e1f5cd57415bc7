#pragma once

#include <QColor>
#include <QWidget>

// A round lamp: a filled circle whose outline and fill take a colour.
class StatusLamp : public QWidget {
    Q_OBJECT
public:
    explicit StatusLamp(QWidget* parent = nullptr);
    void setColor(const QColor& color); // outline and fill alike
    QColor penColor() const { return m_pen; }
    QColor brushColor() const { return m_brush; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor m_pen = Qt::white;
    QColor m_brush = Qt::white;
};
