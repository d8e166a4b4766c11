// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <memory>

class QSettings;

namespace ostrev
{

// The per-user configuration store. Keys are registry-style paths such as
// "SoftWare\RIDEVID v2.0\confStend". Every value is text: integers as decimal
// text, Booleans as "1"/"0". A missing or unreadable value gives the default.
//
// On Windows this is the current user's registry; elsewhere an INI file
// (the file named by OSTREV_SETTINGS, or ostrev/registry.ini in the user's
// configuration folder).
class SettingsStore
{
  public:
    SettingsStore();
    explicit SettingsStore(const QString &iniFile);
    ~SettingsStore();
    SettingsStore(const SettingsStore &) = delete;
    SettingsStore &operator=(const SettingsStore &) = delete;

    int readInteger(const QString &key, const QString &name, int defaultValue) const;
    void writeInteger(const QString &key, const QString &name, int value);
    bool readBool(const QString &key, const QString &name, bool defaultValue) const;
    void writeBool(const QString &key, const QString &name, bool value);
    QString readString(const QString &key, const QString &name,
                       const QString &defaultValue = {}) const;
    void writeString(const QString &key, const QString &name, const QString &value);

    void sync();
    QString location() const;

    static QString defaultIniFile();

  private:
    QString path(const QString &key, const QString &name) const;
    std::unique_ptr<QSettings> m_settings;
};

namespace keys
{
inline const QString kStand = QStringLiteral("SoftWare\\RIDEVID v2.0");
inline const QString kConfStend = QStringLiteral("SoftWare\\RIDEVID v2.0\\confStend");
inline const QString kConfMeasure = QStringLiteral("SoftWare\\RIDEVID v2.0\\confMeasure");
inline const QString kConfGraf = QStringLiteral("SoftWare\\RIDEVID v2.0\\confGraf");
inline const QString kReport = QStringLiteral("SoftWare\\RIDEVID v2.0\\report");
inline const QString kDatabaseReport = QStringLiteral("SoftWare\\RUVEVEd3\\report");
// Where the archive lives (SQLite file or a PostgreSQL server) and the device
// behind each port of the menu.
inline const QString kDatabase = QStringLiteral("SoftWare\\RIDEVID v2.0\\database");
inline const QString kPorts = QStringLiteral("SoftWare\\RIDEVID v2.0\\ports");
} // namespace keys

} // namespace ostrev
