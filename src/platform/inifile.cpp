#include "platform/inifile.h"

#include "platform/safefile.h"

#include <algorithm>
#include <utility>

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

// Names are matched without regard to the case of ASCII letters (as QByteArray compares them).
QByteArray folded(QByteArrayView name)
{
    return name.toByteArray().toLower();
}

// The key of a "key=value" line, blanks around it removed; nothing when the line has no "=".
std::optional<QByteArrayView> lineKey(const QByteArray& line)
{
    const qsizetype eq = line.indexOf('=');
    if (eq < 0)
        return std::nullopt;
    qsizetype b = 0, e = eq;
    while (b < e && isBlank(line[b]))
        ++b;
    while (e > b && isBlank(line[e - 1]))
        --e;
    return QByteArrayView(line).sliced(b, e - b);
}

bool isBlankLine(const QByteArray& line)
{
    return std::all_of(line.begin(), line.end(), isBlank);
}

} // namespace

// Each section keeps its own lines and an index of its keys, so that finding a section or a key
// costs the same whatever the size of the file, and adding a key touches only its section.

Result<> IniFile::load()
{
    m_loadFailure = LoadFailure::None;
    // What a save that was killed left beside the file goes before the file is taken up.
    RemoveLeftoverCopies(m_path);
    FileRead read = ReadRegularFile(m_path, kMaxFileSize);
    QString why;
    switch (read.outcome) {
    case FileRead::Outcome::Read:
        setContent(read.bytes);
        return Done();
    case FileRead::Outcome::Missing:
        setContent({});
        return Done();
    case FileRead::Outcome::NotRegular:
        m_loadFailure = LoadFailure::NotRegular;
        why = QStringLiteral("not a regular file");
        break;
    case FileRead::Outcome::TooLarge:
        m_loadFailure = LoadFailure::TooLarge;
        why = QStringLiteral("larger than %1 bytes").arg(kMaxFileSize);
        break;
    case FileRead::Outcome::Failed:
        m_loadFailure = LoadFailure::Unreadable;
        why = read.error;
        break;
    }
    setContent({});
    return Failure(why);
}

void IniFile::appendSection(const QByteArray& header, const QByteArray& name)
{
    Section s;
    s.header = header;
    m_sections.append(std::move(s));
    m_byName[name].append(int(m_sections.size() - 1));
}

void IniFile::setContent(const QByteArray& content)
{
    m_sections = QList<Section>(1);
    m_byName.clear();
    m_eol = content.contains("\r\n") ? QByteArray("\r\n") : QByteArray("\n");
    qsizetype from = 0;
    while (from < content.size()) {
        qsizetype nl = content.indexOf('\n', from);
        if (nl < 0)
            nl = content.size(); // the last line has no line break
        qsizetype end = nl;
        if (end > from && content[end - 1] == '\r')
            --end;
        QByteArray line = content.sliced(from, end - from);
        from = nl + 1;
        if (const auto name = sectionName(line))
            appendSection(line, folded(*name));
        else
            m_sections.last().lines.append(std::move(line));
    }
}

QByteArray IniFile::content() const
{
    qsizetype size = 0;
    for (const Section& s : m_sections) {
        if (s.erased)
            continue;
        size += s.header.size() + m_eol.size();
        for (const QByteArray& l : s.lines)
            size += l.size() + m_eol.size();
    }
    QByteArray out;
    out.reserve(size);
    for (qsizetype i = 0; i < m_sections.size(); ++i) {
        const Section& s = m_sections[i];
        if (s.erased)
            continue;
        if (i > 0)
            out.append(s.header).append(m_eol);
        for (const QByteArray& l : s.lines)
            out.append(l).append(m_eol);
    }
    return out;
}

const IniFile::Section* IniFile::findSection(const QString& name) const
{
    const auto it = m_byName.constFind(folded(name.toUtf8()));
    return it == m_byName.cend() || it->isEmpty() ? nullptr : &m_sections[it->first()];
}

IniFile::Section* IniFile::findSection(const QString& name)
{
    return const_cast<Section*>(std::as_const(*this).findSection(name));
}

int IniFile::findKey(const Section& section, const QByteArray& key) const
{
    if (!section.keysIndexed) {
        section.keys.clear();
        for (qsizetype i = 0; i < section.lines.size(); ++i)
            if (const auto k = lineKey(section.lines[i])) {
                const QByteArray f = folded(*k);
                if (!section.keys.contains(f))
                    section.keys.insert(f, int(i)); // the first line of a key wins
            }
        section.keysIndexed = true;
    }
    return section.keys.value(folded(key), -1);
}

bool IniFile::hasSection(const QString& section) const
{
    return findSection(section) != nullptr;
}

std::optional<QByteArray> IniFile::rawValue(const QString& section, const QString& key) const
{
    const Section* s = findSection(section);
    if (!s)
        return std::nullopt;
    const int k = findKey(*s, key.toUtf8());
    if (k < 0)
        return std::nullopt;
    const QByteArray& line = s->lines[k];
    return line.mid(line.indexOf('=') + 1);
}

QString IniFile::readString(const QString& section, const QString& key, const QString& defaultValue) const
{
    const auto value = rawValue(section, key);
    return value ? QString::fromUtf8(trimmedBlanks(*value)) : defaultValue;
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
    const auto value = rawValue(section, key);
    return value ? parseInteger(*value).value_or(defaultValue) : defaultValue;
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    const QByteArray k = key.toUtf8();
    const QByteArray line = k + '=' + value.toUtf8();
    Section* s = findSection(section);
    if (!s) {
        const QByteArray header = '[' + section.toUtf8() + ']';
        appendSection(header, folded(*sectionName(header)));
        s = &m_sections.last();
        s->lines.append(line);
        return;
    }
    const int at = findKey(*s, k);
    if (at >= 0) {
        QByteArray& old = s->lines[at];
        old = old.left(old.indexOf('=')) + '=' + value.toUtf8(); // keep the key as it was spelt
        return;
    }
    // after the last non-empty line of the section, so blank separator lines stay where they are;
    // only blank lines follow, so no key moves
    qsizetype insertAt = s->lines.size();
    while (insertAt > 0 && isBlankLine(s->lines[insertAt - 1]))
        --insertAt;
    s->lines.insert(insertAt, line);
    if (const auto newKey = lineKey(line)) { // findKey made the index
        const QByteArray f = folded(*newKey);
        if (!s->keys.contains(f))
            s->keys.insert(f, int(insertAt));
    }
}

void IniFile::writeInteger(const QString& section, const QString& key, qint32 value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::eraseSection(const QString& section)
{
    for (const int i : m_byName.take(folded(section.toUtf8()))) {
        Section& s = m_sections[i];
        s.erased = true;
        s.lines = {};
        s.keys = {};
    }
}

Result<> IniFile::flush()
{
    return WriteFileAtomically(m_path, content());
}
