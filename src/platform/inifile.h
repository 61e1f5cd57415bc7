#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include "platform/result.h"

#include <optional>

// An INI file read and written the way the Windows profile-string functions do it: section and
// key names match without regard to letter case, blanks around a value are not part of it,
// the first section and the first key of a name win. Every line we do not change is kept as
// it stood, byte for byte. Changes stay in memory until flush(), which replaces the file in
// one step so that a crash never leaves half a file behind.
class IniFile {
public:
    IniFile() = default;
    explicit IniFile(const QString& path) : m_path(path) {}

    // Why load() read nothing: the caller words what it tells the operator after it.
    enum class LoadFailure {
        None,
        NotRegular, // a FIFO, a device, a socket: not opened at all
        TooLarge,   // over kMaxFileSize
        Unreadable, // a folder, no permission, ...: the failure gives the system's text
    };
    // Far more than a schedule needs (320 slots are under 20 kB), and room for other sections
    // of a megabyte or two; what load() reads and keeps stays bounded.
    static constexpr qint64 kMaxFileSize = 4 * 1024 * 1024;

    // Reads the file. A file that does not exist reads as empty and is not an error.
    // A failure (what was there in loadFailure()) when something is there that is not read:
    // it then reads as empty.
    Result<> load();
    LoadFailure loadFailure() const { return m_loadFailure; }
    // Parses text as the file's content (used by load() and by tests and fuzzers).
    void setContent(const QByteArray& content);
    QByteArray content() const;

    QString readString(const QString& section, const QString& key, const QString& defaultValue = {}) const;
    // Decimal, or hexadecimal after "0x"; anything else gives defaultValue.
    qint32 readInteger(const QString& section, const QString& key, qint32 defaultValue = 0) const;
    void writeString(const QString& section, const QString& key, const QString& value);
    void writeInteger(const QString& section, const QString& key, qint32 value);
    void eraseSection(const QString& section);
    bool hasSection(const QString& section) const;

    // Writes the content beside the file, syncs it to the disk and renames it over the file.
    // A failure (the system's text) when any step fails; the file then stays as it was.
    Result<> flush();

    QString path() const { return m_path; }

    static std::optional<qint32> parseInteger(const QByteArray& text);

private:
    // A section: its header line and the lines under it up to the next header. The lines
    // before the first header form a section without a header that no name finds.
    struct Section {
        QByteArray header; // the "[name]" line as it stood
        QList<QByteArray> lines;
        bool erased = false;
        // where the first line of each key is (key in lower case), made at the first lookup
        mutable QHash<QByteArray, int> keys;
        mutable bool keysIndexed = false;
    };

    const Section* findSection(const QString& name) const;
    Section* findSection(const QString& name);
    // The line of the first key of this name in the section, or -1.
    int findKey(const Section& section, const QByteArray& key) const;
    // What follows the "=" on the line of the first such key, blanks included; nothing when the
    // section or the key is missing.
    std::optional<QByteArray> rawValue(const QString& section, const QString& key) const;
    void appendSection(const QByteArray& header, const QByteArray& name);

    QString m_path;
    LoadFailure m_loadFailure = LoadFailure::None;
    QList<Section> m_sections = QList<Section>(1); // [0] holds the lines before the first header
    // the sections of each name (in lower case), in file order; the first one is read and written
    QHash<QByteArray, QList<int>> m_byName;
    QByteArray m_eol = "\n";
};
