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
    const QString key = kStringGroup + '/' + name;
    if (!s->contains(key))
        return std::nullopt;
    return s->value(key).toString();
}

std::optional<qint32> QSettingsStore::readInteger(const QString& name)
{
    const auto s = open();
    if (m_native) {
        const QVariant v = s->value(name);
        if (!v.isValid() || v.typeId() == QMetaType::QString)
            return std::nullopt;
        return toInt32(v);
    }
    const QString key = kIntegerGroup + '/' + name;
    if (!s->contains(key))
        return std::nullopt;
    return toInt32(s->value(key));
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
