#include "platform/settingsstore.h"

#include "platform/logcategories.h"
#include "platform/prompter.h"
#include "platform/safefile.h"
#include "platform/settingnames.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <memory>

namespace {

const QString kStringGroup = QStringLiteral("String");
const QString kIntegerGroup = QStringLiteral("Integer");

std::optional<qint32> toInt32(const QVariant& v)
{
    bool ok = false;
    const qlonglong n = v.toString().trimmed().toLongLong(&ok);
    if (!ok || n < std::numeric_limits<qint32>::min() || n > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return static_cast<qint32>(n);
}

bool isNumber(const QVariant& v)
{
    const int type = v.typeId();
    return type == QMetaType::Int || type == QMetaType::UInt || type == QMetaType::LongLong ||
           type == QMetaType::ULongLong;
}

// Larger than any settings file this program writes by far; a larger one is not rewritten.
constexpr qint64 kMaxSettingsFileSize = 1024 * 1024;

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

QByteArrayView trimmed(QByteArrayView s)
{
    while (!s.isEmpty() && isBlank(s.front()))
        s = s.sliced(1);
    while (!s.isEmpty() && (isBlank(s.back()) || s.back() == '\r'))
        s.chop(1);
    return s;
}

// The group of a "[name]" line as QSettings reads our plain names, or nothing.
std::optional<QByteArrayView> groupOf(QByteArrayView line)
{
    const QByteArrayView t = trimmed(line);
    if (t.size() < 2 || t.front() != '[' || t.back() != ']')
        return std::nullopt;
    return t.sliced(1, t.size() - 2);
}

bool isKeyLine(QByteArrayView line, QByteArrayView key)
{
    const qsizetype eq = line.indexOf('=');
    return eq >= 0 && trimmed(line.first(eq)) == key;
}

// The file's text with every line of the name removed from both groups (QSettings takes the
// last of several, and names are case-sensitive to it), and the new line at the end of the
// first group of its type, or in a new group at the end. Every other line stays as it was.
QByteArray withValue(const QByteArray& text, const QString& group, const QString& otherGroup,
                     const QByteArray& key, const QByteArray& line)
{
    const QByteArray g = group.toUtf8(), other = otherGroup.toUtf8();
    const QByteArray eol = text.contains("\r\n") ? QByteArray("\r\n") : QByteArray("\n");
    QList<QByteArray> lines = text.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    QList<QByteArray> out;
    out.reserve(lines.size() + 3);
    QByteArrayView current;
    qsizetype insertAt = -1; // after the last non-blank line of the first group of the type
    bool inFirst = false, seenFirst = false;
    for (const QByteArray& l : lines) {
        if (const auto name = groupOf(l)) {
            current = *name;
            inFirst = !seenFirst && current == g;
            seenFirst = seenFirst || inFirst;
            out.append(l);
            if (inFirst)
                insertAt = out.size();
            continue;
        }
        if ((current == g || current == other) && isKeyLine(l, key))
            continue;
        out.append(l);
        if (inFirst && !trimmed(l).isEmpty())
            insertAt = out.size();
    }
    if (insertAt >= 0) {
        out.insert(insertAt, line);
    } else {
        if (!out.isEmpty() && !trimmed(out.last()).isEmpty())
            out.append(QByteArray());
        out.append('[' + g + ']');
        out.append(line);
    }
    QByteArray result;
    for (const QByteArray& l : out) {
        result += l.endsWith('\r') ? l.chopped(1) : l;
        result += eol;
    }
    return result;
}

// A line of the settings file as it stands: its number (from 1), its text and its value, the
// text after the "=" without the blanks around it.
struct FileLine {
    int number = 0;
    QByteArray text;
    QByteArray value;
};

// The line QSettings reads for the key in the group: the last of several, in any group of the name.
std::optional<FileLine> lineOf(const QByteArray& text, QByteArrayView group, QByteArrayView key)
{
    std::optional<FileLine> found;
    QByteArrayView current;
    int number = 0;
    for (const QByteArray& l : text.split('\n')) {
        ++number;
        if (const auto name = groupOf(l)) {
            current = *name;
            continue;
        }
        if (current == group && isKeyLine(l, key)) {
            const QByteArray line = l.endsWith('\r') ? l.chopped(1) : l;
            found = FileLine{number, line,
                             trimmed(QByteArrayView(line).sliced(line.indexOf('=') + 1)).toByteArray()};
        }
    }
    return found;
}

// A value typed by hand without quotes, which QSettings reads otherwise than it stands: an
// unquoted ";" starts a comment there and a "," makes a list. Quotes and backslashes are
// QSettings' own syntax, read as written.
bool readOtherwise(const FileLine& line, const std::optional<QString>& read)
{
    const QByteArray& v = line.value;
    if (v.contains('"') || v.contains('\\') || !(v.contains(';') || v.contains(',')))
        return false;
    return read != QString::fromUtf8(v);
}

} // namespace

QByteArray SettingsFileText(const QString& value)
{
    // Always in quotes, so that commas, semicolons, equal signs and blanks at either end stay
    // part of the text; a leading "@" is doubled, or it would name a type.
    const QString text = value.startsWith(u'@') ? u'@' + value : value;
    QByteArray out = "\"";
    qsizetype plainFrom = 0; // a run of characters taken as they are, in UTF-8
    bool afterHex = false;   // a hexadecimal digit right after a \x escape would be read as part of it
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        const bool hexDigit = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
        const bool control = u < 0x20 || u == 0x7F;
        const bool quoteOrBackslash = u == '"' || u == '\\';
        if (!control && !quoteOrBackslash && !(afterHex && hexDigit)) {
            afterHex = false;
            continue;
        }
        out += QStringView(text).sliced(plainFrom, i - plainFrom).toUtf8();
        plainFrom = i + 1;
        if (quoteOrBackslash) {
            out += '\\';
            out += char(u);
            afterHex = false;
        } else {
            out += "\\x" + QByteArray::number(u, 16);
            afterHex = true;
        }
    }
    out += QStringView(text).sliced(plainFrom).toUtf8();
    return out + '"';
}

QString QSettingsStore::defaultLocation()
{
#ifdef Q_OS_WIN
    return QStringLiteral("HKEY_CURRENT_USER\\SoftWare\\QVR2024");
#else
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return base + QStringLiteral("/subclock/QVR2024.ini");
#endif
}

QSettingsStore::QSettingsStore() : m_location(defaultLocation())
{
#ifdef Q_OS_WIN
    m_native = true;
#else
    RemoveLeftoverCopies(m_location); // of a save that was killed
#endif
}

QSettingsStore::QSettingsStore(const QString& iniPath) : m_location(iniPath)
{
    RemoveLeftoverCopies(m_location); // of a save that was killed
}

// Each access opens the store, as the registry key is opened and closed around every use.
std::unique_ptr<QSettings> QSettingsStore::open() const
{
    return std::make_unique<QSettings>(m_location, m_native ? QSettings::NativeFormat : QSettings::IniFormat);
}

bool QSettingsStore::exists(const QString& name)
{
    const auto s = open();
    if (m_native)
        return s->contains(name);
    return s->contains(kStringGroup + '/' + name) || s->contains(kIntegerGroup + '/' + name);
}

std::optional<QString> QSettingsStore::readString(const QString& name)
{
    const auto s = open();
    if (m_native) {
        const QVariant v = s->value(name);
        if (!v.isValid() || v.typeId() != QMetaType::QString)
            return std::nullopt;
        return v.toString();
    }
    // A text that QSettings reads as another type ("a, b" is a list, "@Rect(…)" a rectangle,
    // "@Variant(…)" anything) is a value of the wrong type: absent, like a number here.
    const QVariant v = s->value(kStringGroup + '/' + name);
    const std::optional<QString> read =
        v.isValid() && v.typeId() == QMetaType::QString ? std::optional<QString>(v.toString()) : std::nullopt;
    return asTyped(name, read);
}

std::optional<QString> QSettingsStore::asTyped(const QString& name, const std::optional<QString>& read) const
{
    // The file is the operator's to edit, and "mbip=a;b;c" typed as the list is read as "a".
    const FileRead file = ReadRegularFile(m_location, kMaxSettingsFileSize);
    if (file.outcome != FileRead::Outcome::Read)
        return read;
    const auto line = lineOf(file.bytes, kStringGroup.toUtf8(), name.toUtf8());
    if (!line || !readOtherwise(*line, read))
        return read;
    const QString where = QStringLiteral("settings file %1, line %2: %3")
                              .arg(QDir::toNativeSeparators(m_location), QString::number(line->number),
                                   QString::fromUtf8(line->text));
    const QString asWritten = QString::fromUtf8(line->value);
    const QString quoted = name + '=' + QString::fromUtf8(SettingsFileText(asWritten));
    // A list of addresses is what the operator meant: ";" separates them there. One with a ","
    // stays what QSettings makes of it, a list: of the wrong type, absent.
    if (name == SettingName::TargetList && !line->value.contains(',')) {
        qCWarning(lcApp).noquote()
            << QStringLiteral("%1: read as the address list \"%2\"; put the value in double quotes (%3), as "
                              "an unquoted \";\" starts a comment in this file")
                   .arg(where, asWritten, quoted);
        return asWritten;
    }
    qCWarning(lcApp).noquote()
        << QStringLiteral("%1: read as %2, as an unquoted \";\" starts a comment and a \",\" makes a list "
                          "in this file; put the value in double quotes (%3)")
               .arg(where, read ? QLatin1Char('"') + *read + QLatin1Char('"') : QStringLiteral("nothing"),
                    quoted);
    return read;
}

std::optional<qint32> QSettingsStore::readInteger(const QString& name)
{
    const auto s = open();
    const QVariant v = s->value(m_native ? name : kIntegerGroup + '/' + name);
    // The registry holds a number; the file holds a text, and QSettings may still hand back the
    // number it wrote. Anything else (a list, a rectangle, bytes, ...) is of the wrong type.
    if (!v.isValid() || !(isNumber(v) || (!m_native && v.typeId() == QMetaType::QString)))
        return std::nullopt;
    return toInt32(v);
}

Result<> QSettingsStore::write(const QString& name, const QVariant& value)
{
    if (m_native) {
        const auto s = open();
        s->setValue(name, value);
        s->sync();
        if (s->status() != QSettings::NoError)
            return Failure(
                s->status() == QSettings::AccessError
                    ? QStringLiteral("the registry refused the value")
                    : QStringLiteral("the registry could not be written (status %1)").arg(int(s->status())));
        return Done();
    }
    // The file is edited here, line by line, and replaced in one step; QSettings only reads it.
    // Two measurements of QSettings 6.4 writing its own file on a full disk: one found it
    // reporting no error and leaving the file cut to 4096 bytes, another found it reporting
    // AccessError. This writer guards against the first: there a lost write went untold and
    // the settings behind byte 4096 were gone; here a write that fails says so (StoreSettings
    // tells the operator) and the old file stays whole.
    QDir().mkpath(QFileInfo(m_location).absolutePath());
    const FileRead old = ReadRegularFile(m_location, kMaxSettingsFileSize);
    if (old.outcome != FileRead::Outcome::Read && old.outcome != FileRead::Outcome::Missing) {
        // the file stays as it is
        if (old.outcome == FileRead::Outcome::NotRegular)
            return Failure(QStringLiteral("the settings file is not a regular file"));
        if (old.outcome == FileRead::Outcome::TooLarge)
            return Failure(
                QStringLiteral("the settings file is larger than %1 bytes").arg(kMaxSettingsFileSize));
        return Failure(QStringLiteral("the settings file could not be read: %1").arg(old.error));
    }
    const bool isString = value.typeId() == QMetaType::QString;
    const QByteArray line =
        name.toUtf8() + '=' + (isString ? SettingsFileText(value.toString()) : value.toString().toUtf8());
    // a name holds one value of one type, as in the registry
    const QByteArray content = withValue(old.bytes, isString ? kStringGroup : kIntegerGroup,
                                         isString ? kIntegerGroup : kStringGroup, name.toUtf8(), line);
    const QFileInfo before(m_location);
    const QDateTime oldTime = before.exists() ? before.lastModified() : QDateTime();
    if (const Result<> written = WriteFileAtomically(m_location, content); !written)
        return written;
    // QSettings keeps what it read and reads again only when the size or the time of the file
    // changed: a value of the same length written within the same millisecond needs a later time.
    if (oldTime.isValid() && old.bytes.size() == content.size()) {
        QFile f(m_location);
        if (QFileInfo(m_location).lastModified() <= oldTime && f.open(QIODevice::ReadWrite))
            f.setFileTime(oldTime.addMSecs(1), QFileDevice::FileModificationTime);
    }
    return Done();
}

Result<> QSettingsStore::writeString(const QString& name, const QString& value)
{
    return write(name, value);
}

Result<> QSettingsStore::writeInteger(const QString& name, qint32 value)
{
    return write(name, value);
}

bool StoreSettings(SettingsStore& store, Prompter& prompter,
                   std::initializer_list<std::pair<QString, QVariant>> values)
{
    bool stored = true;
    for (const auto& [name, value] : values) {
        const Result<> written = value.typeId() == QMetaType::Int ? store.writeInteger(name, value.toInt())
                                                                  : store.writeString(name, value.toString());
        if (!written)
            qCWarning(lcApp).noquote() << "the setting" << name << "was not stored:" << written.error();
        stored = stored && written.ok();
    }
    if (stored)
        return true;
    const QString where = store.location();
    prompter.error(where.isEmpty() ? QStringLiteral("无法保存设置，原有的设置保持不变。")
                                   : QStringLiteral("无法保存设置到%1，原有的设置保持不变。").arg(where));
    return false;
}
