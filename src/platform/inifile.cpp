#include "platform/inifile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

QByteArray trimmedBlanks(const QByteArray& s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

// The section name of a "[name]" line, or nothing when the line is not a section header.
std::optional<QByteArray> sectionName(const QByteArray& line)
{
    // Most lines are keys: tell them apart without making a copy.
    qsizetype first = 0;
    while (first < line.size() && isBlank(line[first]))
        ++first;
    if (first == line.size() || line[first] != '[')
        return std::nullopt;
    const QByteArray t = trimmedBlanks(line);
    if (!t.startsWith('['))
        return std::nullopt;
    const qsizetype close = t.indexOf(']');
    if (close < 0)
        return std::nullopt;
    return trimmedBlanks(t.mid(1, close - 1));
}

bool sameName(const QByteArray& a, const QByteArray& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Whether a "key=value" line holds this key (blanks around the key ignored), without copying.
bool lineHasKey(const QByteArray& line, const QByteArray& key)
{
    const qsizetype eq = line.indexOf('=');
    if (eq < 0)
        return false;
    qsizetype b = 0, e = eq;
    while (b < e && isBlank(line[b]))
        ++b;
    while (e > b && isBlank(line[e - 1]))
        --e;
    return e - b == key.size() &&
           QByteArrayView(line).sliced(b, e - b).compare(key, Qt::CaseInsensitive) == 0;
}

} // namespace

bool IniFile::load()
{
    m_error.clear();
    QFile f(m_path);
    if (!f.exists()) {
        setContent({});
        return true;
    }
    if (QFileInfo(m_path).isDir() || !f.open(QIODevice::ReadOnly)) {
        m_error = f.errorString();
        setContent({});
        return false;
    }
    setContent(f.readAll());
    return true;
}

void IniFile::setContent(const QByteArray& content)
{
    m_lines.clear();
    m_eol = content.contains("\r\n") ? QByteArray("\r\n") : QByteArray("\n");
    if (content.isEmpty())
        return;
    QList<QByteArray> parts = content.split('\n');
    if (parts.last().isEmpty())
        parts.removeLast(); // the file ended with a line break
    for (QByteArray& p : parts) {
        if (p.endsWith('\r'))
            p.chop(1);
        m_lines.append(p);
    }
}

QByteArray IniFile::content() const
{
    QByteArray out;
    for (const QByteArray& l : m_lines) {
        out += l;
        out += m_eol;
    }
    return out;
}

int IniFile::findSection(const QByteArray& name, int from) const
{
    for (int i = from; i < m_lines.size(); ++i) {
        const auto n = sectionName(m_lines[i]);
        if (n && sameName(*n, name))
            return i;
    }
    return -1;
}

int IniFile::sectionEnd(int headerIndex) const
{
    int i = headerIndex + 1;
    while (i < m_lines.size() && !sectionName(m_lines[i]))
        ++i;
    return i;
}

int IniFile::findKey(int headerIndex, const QByteArray& key) const
{
    const int end = sectionEnd(headerIndex);
    for (int i = headerIndex + 1; i < end; ++i)
        if (lineHasKey(m_lines[i], key))
            return i;
    return -1;
}

bool IniFile::hasSection(const QString& section) const
{
    return findSection(section.toUtf8()) >= 0;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& defaultValue) const
{
    const int h = findSection(section.toUtf8());
    if (h < 0)
        return defaultValue;
    const int k = findKey(h, key.toUtf8());
    if (k < 0)
        return defaultValue;
    const QByteArray& line = m_lines[k];
    return QString::fromUtf8(trimmedBlanks(line.mid(line.indexOf('=') + 1)));
}

std::optional<qint32> IniFile::parseInteger(const QByteArray& text)
{
    QByteArray t = trimmedBlanks(text);
    bool negative = false;
    if (t.startsWith('-') || t.startsWith('+')) {
        negative = t.startsWith('-');
        t = t.mid(1);
    }
    int base = 10;
    if (t.startsWith("0x") || t.startsWith("0X")) {
        base = 16;
        t = t.mid(2);
    }
    if (t.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (char c : t) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        value = value * base + digit;
        if (value > qint64(std::numeric_limits<quint32>::max()))
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (base == 16 && !negative && value > std::numeric_limits<qint32>::max())
        value -= qint64(1) << 32; // 0xFFFFFFFF is -1, as a 32-bit reader sees it
    if (value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return static_cast<qint32>(value);
}

qint32 IniFile::readInteger(const QString& section, const QString& key, qint32 defaultValue) const
{
    const int h = findSection(section.toUtf8());
    if (h < 0 || findKey(h, key.toUtf8()) < 0)
        return defaultValue;
    return parseInteger(readString(section, key).toUtf8()).value_or(defaultValue);
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    const QByteArray s = section.toUtf8();
    const QByteArray k = key.toUtf8();
    const QByteArray v = value.toUtf8();
    int h = findSection(s);
    if (h < 0) {
        m_lines.append('[' + s + ']');
        m_lines.append(k + '=' + v);
        return;
    }
    const int at = findKey(h, k);
    if (at >= 0) {
        const QByteArray& old = m_lines[at];
        m_lines[at] = old.left(old.indexOf('=')) + '=' + v; // keep the key as it was spelt
        return;
    }
    // after the last non-empty line of the section, so blank separator lines stay where they are
    int insertAt = sectionEnd(h);
    while (insertAt > h + 1 && trimmedBlanks(m_lines[insertAt - 1]).isEmpty())
        --insertAt;
    m_lines.insert(insertAt, k + '=' + v);
}

void IniFile::writeInteger(const QString& section, const QString& key, qint32 value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::eraseSection(const QString& section)
{
    const QByteArray s = section.toUtf8();
    for (int h = findSection(s); h >= 0; h = findSection(s, h))
        m_lines.remove(h, sectionEnd(h) - h);
}

bool IniFile::flush()
{
    m_error.clear();
    QSaveFile f(m_path);
    if (!f.open(QIODevice::WriteOnly)) {
        m_error = f.errorString();
        return false;
    }
    const QByteArray data = content();
    if (f.write(data) != data.size() || !f.commit()) {
        m_error = f.errorString();
        f.cancelWriting();
        return false;
    }
    return true;
}
