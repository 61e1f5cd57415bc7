#include "widgets/digitpanel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>

#include <array>
#include <cmath>
#include <string_view>

namespace {

// The characters of a time: none of any script, so each is shaped alone as long as the font
// applies no kerning or substitution between them (which the face checks).
constexpr std::u16string_view kTimeChars = u"0123456789: ";
constexpr int kTimeCharCount = int(kTimeChars.size());

int timeCharIndex(QChar c)
{
    if (c.unicode() >= u'0' && c.unicode() <= u'9')
        return c.unicode() - u'0';
    if (c == u':')
        return 10;
    if (c == u' ')
        return 11;
    return -1;
}

bool isTimeText(const QString& s)
{
    for (const QChar c : s)
        if (timeCharIndex(c) < 0)
            return false;
    return true;
}

} // namespace

struct DigitPanel::Face {
    QRawFont rawFont;
    std::array<quint32, kTimeCharCount> glyph{};
    std::array<qreal, kTimeCharCount> advance{};
    std::array<qreal, kTimeCharCount> inkLeft{}; // the glyph's ink from its position on
    std::array<qreal, kTimeCharCount> inkRight{};
    qreal baseline = 0; // of the line, from its top
    qreal height = 0;   // of the line, as QLabel centres it
    int indent = 0;     // QLabel's own indent beside a frame
};

DigitPanel::DigitPanel(Bevel bevel, QWidget* parent) : QLabel(parent)
{
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setTextFormat(Qt::PlainText);
    if (bevel == Bevel::LoweredInner) {
        setFrameStyle(QFrame::Panel | QFrame::Sunken);
        setLineWidth(1);
    }
    // The whole panel is painted by the widget itself, so an update never shows the parent
    // through it: together with Qt's backing store this is the off-screen drawing the digits need.
    setAutoFillBackground(true);
}

DigitPanel::~DigitPanel() = default;

const DigitPanel::Face* DigitPanel::face() const
{
    if (m_faceLookedUp)
        return m_face.get();
    m_faceLookedUp = true;
    m_face.reset();
#ifdef Q_OS_WIN
    // On Windows the panel is QLabel's, which repaints all of it: the glyphs' partial repaint has
    // been checked against QLabel's drawing only where the tests find real fonts (under Wine the
    // offscreen platform has none and draws every character as the same box).
    return nullptr;
#endif
    // Every ordered pair of the time characters side by side, laid out as QLabel lays out a line:
    // each character must come out as the same single glyph with the same advance wherever it
    // stands, on one baseline, from one font. Then a time is those glyphs side by side.
    QString sample;
    for (const char16_t a : kTimeChars)
        for (const char16_t b : kTimeChars)
            sample.append(QChar(a)).append(QChar(b));
    QTextLayout layout(sample, font(), this);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e6);
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (!line.isValid() || line.textLength() != sample.size() || runs.size() != 1)
        return nullptr;
    const QList<quint32> glyphs = runs.front().glyphIndexes();
    const QList<QPointF> positions = runs.front().positions();
    if (glyphs.size() != sample.size() || positions.size() != sample.size() || positions.front().x() != 0)
        return nullptr;
    auto f = std::make_unique<Face>();
    f->rawFont = runs.front().rawFont();
    std::array<bool, kTimeCharCount> seen{};
    for (qsizetype i = 0; i + 1 < sample.size(); ++i) {
        const int c = timeCharIndex(sample[i]);
        const qreal advance = positions[i + 1].x() - positions[i].x();
        if (positions[i].y() != positions.front().y())
            return nullptr;
        if (!seen[c]) {
            seen[c] = true;
            f->glyph[c] = glyphs[i];
            f->advance[c] = advance;
        } else if (f->glyph[c] != glyphs[i] || f->advance[c] != advance) {
            return nullptr;
        }
    }
    if (glyphs.back() != f->glyph[timeCharIndex(sample.back())])
        return nullptr;
    for (int c = 0; c < kTimeCharCount; ++c) {
        const QRectF ink = f->rawFont.boundingRect(f->glyph[c]);
        f->inkLeft[c] = ink.isEmpty() ? 0 : ink.left();
        f->inkRight[c] = ink.isEmpty() ? 0 : ink.right();
    }
    f->baseline = positions.front().y();
    f->height = line.ascent() + line.descent();
    f->indent = fontMetrics().horizontalAdvance(u'x') / 2;
    m_face = std::move(f);
    return m_face.get();
}

QRect DigitPanel::textRect(const Face& face) const
{
    // QLabel's: the contents less the margin, and beside a frame an indent of half an "x" when
    // none is set.
    QRect r = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    int m = indent();
    if (m < 0 && frameWidth())
        m = face.indent - margin();
    if (m > 0)
        r.setLeft(r.left() + m);
    return r;
}

QPointF DigitPanel::origin(const Face& face) const
{
    const QRect r = textRect(face);
    return QPointF(r.x(), r.y() + (r.height() - face.height) / 2);
}

const DigitPanel::Face* DigitPanel::faceFor(const QString& text) const
{
    if (text.isEmpty() || !isTimeText(text) || alignment() != (Qt::AlignLeft | Qt::AlignVCenter) ||
        wordWrap() || layoutDirection() != Qt::LeftToRight || !isEnabled() || devicePixelRatio() != 1)
        return nullptr;
    return face();
}

bool DigitPanel::overflows(const Face& face, const QString& text) const
{
    // As QLabel's text layout measures a line: without the spaces it ends with.
    qsizetype end = text.size();
    while (end > 0 && text[end - 1] == u' ')
        --end;
    qreal width = 0;
    for (qsizetype i = 0; i < end; ++i)
        width += face.advance[timeCharIndex(text[i])];
    const QRect r = textRect(face);
    return width > r.width() || face.height > r.height();
}

void DigitPanel::layOut(const Face& face, const QString& text)
{
    m_glyphs.clear();
    m_positions.clear();
    m_glyphs.reserve(text.size());
    m_positions.reserve(text.size());
    qreal x = 0;
    for (const QChar c : text) {
        const int i = timeCharIndex(c);
        m_glyphs.append(face.glyph[i]);
        m_positions.append(QPointF(x, face.baseline));
        x += face.advance[i];
    }
    m_run = QGlyphRun();
    m_run.setRawFont(face.rawFont);
    m_run.setGlyphIndexes(m_glyphs);
    m_run.setPositions(m_positions);
    m_runText = text;
}

QRect DigitPanel::inkOf(const Face& face, QChar ch, qreal x, const QRect& contents)
{
    // A pixel wider each side for the antialiased edge.
    const int c = timeCharIndex(ch);
    if (face.inkRight[c] <= face.inkLeft[c])
        return QRect();
    const int from = int(std::floor(x + face.inkLeft[c])) - 1;
    const int to = int(std::ceil(x + face.inkRight[c])) + 1;
    return QRect(from, contents.top(), to - from, contents.height());
}

QRect DigitPanel::changedPart(const Face& face, const QString& before, const QString& after) const
{
    const QRect contents = contentsRect();
    const qreal left = origin(face).x();
    QRect part;
    const auto ink = [&](QChar ch, qreal x) { return inkOf(face, ch, left + x, contents); };
    qreal xBefore = 0, xAfter = 0;
    for (qsizetype i = 0; i < qMax(before.size(), after.size()); ++i) {
        const bool inBefore = i < before.size(), inAfter = i < after.size();
        if (!inBefore || !inAfter || before[i] != after[i] || xBefore != xAfter) {
            if (inBefore)
                part |= ink(before[i], xBefore);
            if (inAfter)
                part |= ink(after[i], xAfter);
        }
        if (inBefore)
            xBefore += face.advance[timeCharIndex(before[i])];
        if (inAfter)
            xAfter += face.advance[timeCharIndex(after[i])];
    }
    return part & contents;
}

void DigitPanel::setText(const QString& text)
{
    const QString before = QLabel::text();
    if (text == before)
        return;
    const Face* was = faceFor(before);
    const Face* now = faceFor(text);
    if (!was || !now) {
        QLabel::setText(text);
        return;
    }
    // QLabel asks for a repaint of all its contents; the characters that changed are enough.
    // The updates are held for the moment of the call only, so that QLabel keeps the text that
    // others read from it (the panel has no children to tell).
    const QRect part = changedPart(*now, before, text);
    layOut(*now, text);
    const bool held = testAttribute(Qt::WA_UpdatesDisabled);
    setAttribute(Qt::WA_UpdatesDisabled, true);
    QLabel::setText(text);
    setAttribute(Qt::WA_UpdatesDisabled, held);
    if (!held && !part.isEmpty())
        update(part);
}

void DigitPanel::paintEvent(QPaintEvent* event)
{
    const QString shown = QLabel::text();
    const Face* f = faceFor(shown);
    if (!f) {
        QLabel::paintEvent(event);
        return;
    }
    if (m_runText != shown)
        layOut(*f, shown);
    QPainter painter(this);
    // What QLabel draws: the frame (where the repaint reaches it), then the text in the palette's
    // text colour.
    if (!contentsRect().contains(event->rect()))
        drawFrame(&painter);
    // A line taller or wider than its place is clipped to it (the time panels' line is taller).
    if (overflows(*f, shown))
        painter.setClipRect(QRectF(textRect(*f)), Qt::IntersectClip);
    painter.setPen(QPen(palette().brush(foregroundRole()), painter.pen().widthF()));
    // Only the glyphs whose ink reaches the part repainted: the raster engine blends every glyph it
    // is given, however little of it the clip lets through.
    const QPointF at = origin(*f);
    const QRect area = event->rect();
    const QRect contents = contentsRect();
    qsizetype first = -1, last = -1;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (inkOf(*f, shown[i], at.x() + m_positions[i].x(), contents).intersects(area)) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    if (first < 0)
        return;
    if (first == 0 && last == shown.size() - 1) {
        painter.drawGlyphRun(at, m_run);
        return;
    }
    QGlyphRun part;
    part.setRawFont(f->rawFont);
    part.setRawData(m_glyphs.constData() + first, m_positions.constData() + first, int(last - first + 1));
    painter.drawGlyphRun(at, part);
}

void DigitPanel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        m_faceLookedUp = false;
        m_face.reset();
        m_runText.clear();
    }
    QLabel::changeEvent(event);
}
