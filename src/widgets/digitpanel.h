#pragma once

#include <QGlyphRun>
#include <QLabel>

#include <memory>

// A panel of big digits (or the date line). Its text is set only when it differs, so a timer that
// rewrites the same text causes no repaint. A time (digits, colons and spaces) is drawn by the
// panel itself from glyphs it looked up once for its font, placed where QLabel would place them,
// so a new second costs neither a text layout nor shaping; and only the characters that changed
// are repainted. Any other text, and any state the panel cannot vouch for, is QLabel's to draw.
class DigitPanel : public QLabel {
    Q_OBJECT
public:
    enum class Bevel { None, LoweredInner };
    explicit DigitPanel(Bevel bevel, QWidget* parent = nullptr);
    ~DigitPanel() override;
    void setText(const QString& text);
    QString text() const { return QLabel::text(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Face;
    // The font's glyphs of the time characters, looked up on first use; null when this font
    // shapes them in a way the panel does not reproduce (a fallback font, kerning, ligatures).
    const Face* face() const;
    // The face when `text` is one the panel draws itself as things stand, else null.
    const Face* faceFor(const QString& text) const;
    // Where QLabel lays its text out, and the point the glyphs' positions are measured from.
    QRect textRect(const Face& face) const;
    QPointF origin(const Face& face) const;
    // Whether QLabel would clip the line to its place.
    bool overflows(const Face& face, const QString& text) const;
    // Where the glyph of `ch` inks the panel when it stands at x (of the panel), over the height
    // of the contents; empty for a glyph without ink.
    static QRect inkOf(const Face& face, QChar ch, qreal x, const QRect& contents);
    // The part of the panel in which `before` and `after` can differ (both drawn by the panel).
    QRect changedPart(const Face& face, const QString& before, const QString& after) const;
    void layOut(const Face& face, const QString& text);

    mutable std::unique_ptr<Face> m_face;
    mutable bool m_faceLookedUp = false;
    QList<quint32> m_glyphs;    // the glyphs of the text shown, when the panel draws it,
    QList<QPointF> m_positions; // where they stand
    QGlyphRun m_run;            // and the run of them all
    QString m_runText;
};
