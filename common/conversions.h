// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// Text and number conversions shared by both programs. Everything here is a
// pure function; the stand program relies on "." as decimal separator.
namespace ostrev
{

// Host -> stand: "-" becomes ";", "." becomes ":", "*" is dropped; the rest is
// sent as Windows-1251 bytes.
QByteArray EncodeCommand(const QString &text);

// Stand -> host: the display code of a reply, read up to its first byte 0.
QString DecodeDisplay(const QByteArray &text);

// Numbers sent to the stand: 7 significant digits, trailing zeros trimmed.
QString FloatToText(long double x);

// Numbers read from the stand or typed by the operator. Never throws: any text
// that cannot be read gives 0.
long double TextToFloat(const QString &text);

// File name without folder ("\", "/" or ":") and without extension.
QString FileNameNoExt(const QString &path);

// Windows-1251, the character set of the stand's wire and of legacy exports.
QString fromCp1251(const QByteArray &bytes);
QByteArray toCp1251(const QString &text);

} // namespace ostrev
