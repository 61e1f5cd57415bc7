#pragma once

#include "platform/result.h"

#include <QString>
#include <QVariant>

#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>

class Prompter;
class QSettings;

// The operator's per-user values: named strings and 32-bit integers under one key.
// Every call opens the store, does its work and closes it again; nothing stays open.
// A value held with the other type reads as absent.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    virtual bool exists(const QString& name) = 0;
    virtual std::optional<QString> readString(const QString& name) = 0;
    virtual std::optional<qint32> readInteger(const QString& name) = 0;
    // Done, or why the store could not be written (the system's reason, for the log: the
    // operator's box is StoreSettings')
    virtual Result<> writeString(const QString& name, const QString& value) = 0;
    virtual Result<> writeInteger(const QString& name, qint32 value) = 0;
    // where the values are kept, as the operator can find it (empty when nowhere on disk)
    virtual QString location() const { return {}; }
};

// The real store. On Windows the current user's registry key "\SoftWare\QVR2024"; elsewhere
// an INI file in the user's configuration folder, with strings and integers in sections of
// their own so that the type of a value survives a round trip.
class QSettingsStore final : public SettingsStore {
public:
    QSettingsStore();                                // the platform's per-user location
    explicit QSettingsStore(const QString& iniPath); // a file of this layout at a given path (tests)

    bool exists(const QString& name) override;
    std::optional<QString> readString(const QString& name) override;
    std::optional<qint32> readInteger(const QString& name) override;
    Result<> writeString(const QString& name, const QString& value) override;
    Result<> writeInteger(const QString& name, qint32 value) override;

    QString location() const override { return m_location; }
    static QString defaultLocation();

private:
    std::unique_ptr<QSettings> open() const;
    // What a string read from the file comes to: read as QSettings read it, unless the operator
    // typed it by hand without quotes and it reads otherwise (said in the log).
    std::optional<QString> asTyped(const QString& name, const std::optional<QString>& read) const;
    Result<> write(const QString& name, const QVariant& value);

    QString m_location;
    bool m_native = false;
};

// A text as the settings file holds it, read back by QSettings as the same text.
QByteArray SettingsFileText(const QString& value);

// Writes the values (a QString or an int each) to the store in turn. When any of them could not
// be written the operator is told once, whatever the number of values, the store's reasons go to
// the log, and false comes back; the store then keeps what it held before, so the last good
// values come back at the next start.
bool StoreSettings(SettingsStore& store, Prompter& prompter,
                   std::initializer_list<std::pair<QString, QVariant>> values);
