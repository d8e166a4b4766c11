// SPDX-License-Identifier: GPL-3.0-or-later
#include "batchoptions.h"

#include "schema.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <cmath>

namespace ostrev
{
namespace
{

// Trims the text and reads it as a double; anything that does not parse, is infinite or NaN, or is
// zero or below gives nullopt, so " 2.5 " gives 2.5 while "0" and "-1" are refused.
std::optional<double> positiveNumber(const QString &text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v) || v <= 0)
        return std::nullopt;
    return v;
}

// Nullopt when the serial is fine, else the reason; a serial of only spaces counts as empty, and
// the character check runs on the untrimmed text, so a tab or line feed at either end is refused
// although trimming would remove it.
std::optional<QString> checkSerial(const QString &serial)
{
    if (serial.trimmed().isEmpty())
        return QStringLiteral("a serial number is empty");
    // Stored and printed on protocols: no control characters (and they are
    // not echoed back either).
    for (const QChar c : serial)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
            c.category() == QChar::Separator_Paragraph)
            return QStringLiteral("a serial number holds a control character");
    // The length limit of the PNumber column is checked against the trimmed text, the form that
    // gets stored.
    return schema::checkTextFits("TPositionCH", "PNumber", serial.trimmed());
}

} // namespace

// Looks only for an exact "--batch" argument in the raw argv, skipping the program name, so the
// choice can be made before any application object or parser exists.
bool wantsBatch(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], "--batch") == 0)
            return true;
    return false;
}

std::optional<BatchOptions> parseBatchOptions(const QStringList &arguments, QString *error)
{
    QCommandLineParser p;
    // A single-dash word reads as a long option, so "-port" means the same as "--port".
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption batch("batch"), save("save");
    const QCommandLineOption port("port", {}, "DEVICE"), type("type", {}, "TYPE"),
        test("test", {}, "TEST"), seats("seats", {}, "LIST"), serials("serials", {}, "LIST"),
        json("json", {}, "FILE"), protocol("protocol", {}, "FILE"), templ("template", {}, "NAME"),
        scale("time-scale", {}, "F"), silence("silence-timeout", {}, "SECONDS"),
        transcript("transcript", {}, "FILE");
    p.addOptions({batch, save, port, type, test, seats, serials, json, protocol, templ, scale,
                  silence, transcript});
    // Stores the reason in *error and yields nullopt, which converts to the function's empty
    // result.
    auto fail = [&](const QString &why) {
        *error = why;
        return std::nullopt;
    };
    if (!p.parse(arguments))
        return fail(p.errorText());
    if (!p.positionalArguments().isEmpty())
        return fail(
            QStringLiteral("unexpected argument '%1'").arg(p.positionalArguments().first()));
    // A value option given twice is refused instead of letting value() quietly take the last one;
    // the flags --batch and --save are not in this list.
    for (const QCommandLineOption &single :
         {port, type, test, seats, serials, json, protocol, templ, scale, silence, transcript})
        if (p.values(single).size() > 1)
            return fail(QStringLiteral("--%1 is given more than once").arg(single.names().first()));

    BatchOptions o;
    o.port = p.value(port);
    o.type = p.value(type);
    o.test = p.value(test);
    o.save = p.isSet(save);
    o.json = p.value(json);
    o.protocol = p.value(protocol);
    o.templateName = p.value(templ);
    o.transcript = p.value(transcript);
    if (o.port.isEmpty() || o.type.isEmpty() || o.test.isEmpty() || !p.isSet(seats))
        return fail(QStringLiteral("--port, --type, --test and --seats are required"));
    // Empty parts are skipped, so "1,,3" and a trailing comma still pass; order is kept, so "3,1"
    // gives seats 3 then 1, and a repeat such as "1,1" is refused.
    for (const QString &s : p.value(seats).split(',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int seat = s.trimmed().toInt(&ok);
        if (!ok || seat < 1 || seat > 3 || o.seats.contains(seat))
            return fail(QStringLiteral("seats are 1, 2 or 3, each once: '%1'").arg(p.value(seats)));
        o.seats << seat;
    }
    // An argument such as "--seats ," parses but leaves no seat.
    if (o.seats.isEmpty())
        return fail(QStringLiteral("--seats names no seat"));
    // Split without skipping empty parts so each serial stays paired with its seat by position;
    // "N1,,N3" yields an empty middle serial that checkSerial refuses, and two seats with "N1"
    // fail with "2 seats need 2 serial numbers, 1 given".
    if (p.isSet(serials))
        o.serials = p.value(serials).split(',');
    if (o.serials.size() != o.seats.size())
        return fail(QStringLiteral("%1 seats need %1 serial numbers, %2 given")
                        .arg(o.seats.size())
                        .arg(o.serials.size()));
    for (QString &serial : o.serials) {
        if (auto problem = checkSerial(serial))
            return fail(*problem);
        serial = serial.trimmed();
    }
    if (p.isSet(scale)) {
        const auto v = positiveNumber(p.value(scale));
        if (!v)
            return fail(QStringLiteral("--time-scale takes a positive number"));
        o.timeScale = *v;
    }
    if (p.isSet(silence)) {
        const auto v = positiveNumber(p.value(silence));
        // A QTimer counts whole milliseconds in an int.
        if (!v || *v > 86400)
            return fail(QStringLiteral("--silence-timeout takes a positive number of seconds (at "
                                       "most a day)"));
        // The limit of 86400 s is 86,400,000 ms, well below the int maximum of 2,147,483,647.
        o.silenceTimeoutSec = *v;
    }
    if (!o.templateName.isEmpty() && o.protocol.isEmpty())
        return fail(QStringLiteral("--template needs --protocol"));
    return o;
}

// The folder is taken from the absolute path, so a relative path is resolved against the current
// folder; an existing path must be a writable file, and a new one needs a folder that takes files.
std::optional<QString> checkOutputFile(const QString &option, const QString &path)
{
    const QFileInfo file(path);
    const QFileInfo folder(file.absolutePath());
    if (!folder.isDir())
        return QStringLiteral("%1: no folder '%2'").arg(option, folder.filePath());
    if (file.exists()) {
        if (file.isDir() || !file.isWritable())
            return QStringLiteral("%1: '%2' cannot be written").arg(option, path);
    } else if (!folder.isWritable()) {
        return QStringLiteral("%1: the folder '%2' takes no files").arg(option, folder.filePath());
    }
    return std::nullopt;
}

} // namespace ostrev
