#include "platform/settingsstore.h"

#include <QDir>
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

} // namespace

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
#endif
}

QSettingsStore::QSettingsStore(const QString& iniPath) : m_location(iniPath) {}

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
    if (!v.isValid() || v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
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

bool QSettingsStore::write(const QString& name, const QVariant& value)
{
    if (!m_native)
        QDir().mkpath(QFileInfo(m_location).absolutePath());
    const auto s = open();
    if (m_native) {
        s->setValue(name, value);
    } else {
        // a name holds one value of one type, as in the registry
        const bool isString = value.typeId() == QMetaType::QString;
        s->remove((isString ? kIntegerGroup : kStringGroup) + '/' + name);
        s->setValue((isString ? kStringGroup : kIntegerGroup) + '/' + name, value);
    }
    s->sync();
    return s->status() == QSettings::NoError;
}

bool QSettingsStore::writeString(const QString& name, const QString& value)
{
    return write(name, value);
}

bool QSettingsStore::writeInteger(const QString& name, qint32 value)
{
    return write(name, value);
}
