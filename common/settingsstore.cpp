// SPDX-License-Identifier: GPL-3.0-or-later
#include "settingsstore.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace ostrev
{

QString SettingsStore::defaultIniFile()
{
    const QString fromEnv = qEnvironmentVariable("OSTREV_SETTINGS");
    if (!fromEnv.isEmpty())
        return fromEnv;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           "/ostrev/registry.ini";
}

SettingsStore::SettingsStore()
{
#ifdef Q_OS_WIN
    // On Windows the default store opens the HKEY_CURRENT_USER hive in native format, so the keys
    // below land in the current user's registry rather than in an INI file.
    m_settings = std::make_unique<QSettings>("HKEY_CURRENT_USER", QSettings::NativeFormat);
#else
    m_settings = std::make_unique<QSettings>(defaultIniFile(), QSettings::IniFormat);
#endif
}

// Always an INI file, on Windows as well, unlike the default constructor.
SettingsStore::SettingsStore(const QString &iniFile)
    : m_settings(std::make_unique<QSettings>(iniFile, QSettings::IniFormat))
{
}

SettingsStore::~SettingsStore() = default;

// QSettings separates groups with '/', so the registry-style backslashes of the key are turned
// into slashes; the name is left as it is. For example, key "SoftWare\RIDEVID v2.0\ports" with
// name "COM1" gives "SoftWare/RIDEVID v2.0/ports/COM1".
QString SettingsStore::path(const QString &key, const QString &name) const
{
    QString p = key;
    p.replace(u'\\', u'/');
    return p + u'/' + name;
}

int SettingsStore::readInteger(const QString &key, const QString &name, int defaultValue) const
{
    const QVariant v = m_settings->value(path(key, name));
    // An absent entry comes back as an invalid QVariant, which selects the default.
    if (!v.isValid())
        return defaultValue;
    bool ok = false;
    // The stored text is trimmed and parsed as base 10, so " 42 " gives 42, while "4.2", "abc" or
    // an empty value fall back to the default.
    const int n = v.toString().trimmed().toInt(&ok, 10);
    return ok ? n : defaultValue;
}

void SettingsStore::writeInteger(const QString &key, const QString &name, int value)
{
    m_settings->setValue(path(key, name), QString::number(value));
}

bool SettingsStore::readBool(const QString &key, const QString &name, bool defaultValue) const
{
    // Any non-zero integer reads as true; text that is not a number gives the default.
    return readInteger(key, name, defaultValue ? 1 : 0) != 0;
}

void SettingsStore::writeBool(const QString &key, const QString &name, bool value)
{
    // Written as the text "1" or "0", the same form writeInteger would produce for 1 and 0.
    m_settings->setValue(path(key, name), value ? QStringLiteral("1") : QStringLiteral("0"));
}

QString SettingsStore::readString(const QString &key, const QString &name,
                                  const QString &defaultValue) const
{
    const QVariant v = m_settings->value(path(key, name));
    return v.isValid() ? v.toString() : defaultValue;
}

void SettingsStore::writeString(const QString &key, const QString &name, const QString &value)
{
    m_settings->setValue(path(key, name), value);
}

void SettingsStore::sync()
{
    // Writes pending changes to the registry or file and reloads entries changed there by other
    // processes.
    m_settings->sync();
}

QString SettingsStore::location() const
{
    return m_settings->fileName();
}

} // namespace ostrev
