// SPDX-License-Identifier: GPL-3.0-or-later
#include "commandlineexport.h"

#include "archivestatements.h"
#include "database.h"
#include "exporttarget.h"
#include "pagedquerymodel.h"
#include "tablesource.h"

#include <QCommandLineParser>
#include <QDate>
#include <QElapsedTimer>
#include <QLocale>
#include <QRegularExpression>
#include <cmath>
#include <csignal>

namespace ostrev::base
{
namespace
{

using archive::QueryChoice;
using archive::QueryField;
using exporter::FileFormat;

// Pairs a command-line field name with the builder field it sets.
struct FieldName {
    const char *name;
    QueryField field;
};

// The builder's boxes by the names the command line knows them: the
// archive's field names in small letters, without the leading "P".
const FieldName kFieldNames[archive::kQueryFieldCount] = {
    {"date", QueryField::Date},
    {"type", QueryField::Tip},
    {"identificator", QueryField::Identificator},
    {"test", QueryField::Test},
    {"position", QueryField::Position},
    {"number", QueryField::Number},
    {"total", QueryField::Total},
    {"point", QueryField::PointNumber},
    {"percentu", QueryField::PersentU},
    {"phasesu", QueryField::PhasesU},
    {"percenti", QueryField::PersentI},
    {"phasesi", QueryField::PhasesI},
    {"km", QueryField::KM},
    {"measure", QueryField::Measure},
    {"skomeasure", QueryField::SKOMeasure},
    {"countmeasure", QueryField::CountMeasure},
    {"measuremax", QueryField::MeasureMax},
    {"measuremin", QueryField::MeasureMin},
};

struct FormatName {
    const char *name;
    std::optional<FileFormat> format; // none: a table in an SQLite file
};

// Several names are aliases: "dbf" and "dbf4" both give dBASE IV, "db" and "db7" both give Paradox
// 7, and "htm" and "html" both give HTML. "sqlite" leaves the format empty, which later selects
// the database-table writer.
const FormatName kFormatNames[] = {
    {"csv", FileFormat::Csv},      {"txt", FileFormat::Text},     {"htm", FileFormat::Html},
    {"html", FileFormat::Html},    {"rtf", FileFormat::Rtf},      {"xlsx", FileFormat::Xlsx},
    {"dbf", FileFormat::Dbase4},   {"dbf3", FileFormat::Dbase3},  {"dbf4", FileFormat::Dbase4},
    {"db", FileFormat::Paradox7},  {"db3", FileFormat::Paradox3}, {"db4", FileFormat::Paradox4},
    {"db5", FileFormat::Paradox5}, {"db7", FileFormat::Paradox7}, {"sqlite", std::nullopt},
};

// Used when --table is not given.
const QString kDefaultTable = QStringLiteral("export");

// Every option takes a value. The list is built afresh on each call, so usage text, parsing and
// the repeated-option check all see the same options.
QList<QCommandLineOption> exportOptions()
{
    return {
        {"export",
         "Write the archive query's rows to a file: csv, txt, htm, rtf, xlsx, "
         "dbf (dBASE IV; dbf3 for dBASE III), db (Paradox 7; db3, db4, db5), "
         "sqlite (a table in an SQLite database file).",
         "format"},
        {"out",
         "The file to write (replaced when it is there; for sqlite the database file, "
         "created when missing).",
         "file"},
        {"table", "For sqlite: the new table's name (default: export).", "name"},
        {"fields",
         "The fields, in any order, separated by commas (all: every field): date, type, "
         "identificator, test, position, number, total, point, percentu, phasesu, percenti, "
         "phasesi, km, measure, skomeasure, countmeasure, measuremax, measuremin.",
         "list"},
        {"date-before",
         "Runs up to the start of this day, as the builder compares dates (YYYY-MM-DD or "
         "DD.MM.YYYY).",
         "date"},
        {"date-after", "Runs from the start of this day on.", "date"},
        {"date-from", "Runs from the start of this day (with --date-to).", "date"},
        {"date-to", "Runs up to the start of this day (with --date-from).", "date"},
        {"error-below", "Results whose mean error is below this value.", "value"},
        {"error-above", "Results whose mean error is above this value.", "value"},
        {"error-from", "Results whose mean error is at least this value (with --error-to).",
         "value"},
        {"error-to", "Results whose mean error is at most this value (with --error-from).",
         "value"},
        {"type", "Runs of the meter type with this key (TTip.PIndex).", "key"},
        {"number", "Meters with this serial number.", "number"},
        {"total", "Meters with this verdict: 0 no data, 1 passed, 2 failed.", "0|1|2"},
    };
}

// Stores the caller's error pointer. Calling it writes the message, when there is a pointer, and
// returns nullopt, so "return refuse(...)" ends a function returning an optional.
class Refusal
{
  public:
    explicit Refusal(QString *error) : m_error(error) {}
    std::nullopt_t operator()(const QString &message) const
    {
        if (m_error)
            *m_error = message;
        return std::nullopt;
    }

  private:
    QString *m_error;
};

std::optional<QDate> dateOf(const QString &text)
{
    // Four digits of year, two of month and day: Qt's parser alone would
    // also take a sign or more digits ("-2024-01-01" as the year -2024).
    static const QRegularExpression iso(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}$"));
    static const QRegularExpression dotted(QStringLiteral("^[0-9]{2}\\.[0-9]{2}\\.[0-9]{4}$"));
    const QString t = text.trimmed();
    // The pattern decides which format is tried. QDate then checks the calendar, so "2024-02-30"
    // or "31.13.2024" matches a pattern but still gives an invalid date.
    const QDate d = iso.match(t).hasMatch() ? QDate::fromString(t, QStringLiteral("yyyy-MM-dd"))
                    : dotted.match(t).hasMatch()
                        ? QDate::fromString(t, QStringLiteral("dd.MM.yyyy"))
                        : QDate();
    if (!d.isValid())
        return std::nullopt;
    return d;
}

// Which one of a condition's three forms the options give; several or a
// range with one end missing is a mistake.
struct RangeOptions {
    const char *below, *above, *from, *to;
};

// With no option of the group set, *given becomes false and Below comes back only as a
// placeholder. Example: --date-before with --date-from counts 1 + 0 + 1 = 2 and is refused.
// --date-from alone counts 1 and passes that check, then fails the from/to pairing.
std::optional<QueryChoice::Range> rangeOf(const QCommandLineParser &p, const RangeOptions &o,
                                          bool *given, QString *error)
{
    const bool below = p.isSet(o.below), above = p.isSet(o.above);
    const bool from = p.isSet(o.from), to = p.isSet(o.to);
    *given = below || above || from || to;
    if (!*given)
        return QueryChoice::Range::Below;
    if (int(below) + int(above) + int(from || to) > 1) {
        *error = QStringLiteral("choose one of --%1, --%2 or --%3 with --%4")
                     .arg(o.below, o.above, o.from, o.to);
        return std::nullopt;
    }
    if (from != to) {
        *error = QStringLiteral("--%1 and --%2 go together").arg(o.from, o.to);
        return std::nullopt;
    }
    return below   ? QueryChoice::Range::Below
           : above ? QueryChoice::Range::Above
                   : QueryChoice::Range::Between;
}

// Names are trimmed and compared case-insensitively. Empty items such as in "date,,km" are
// skipped. A repeated name just sets its field again, and "all" may be mixed with other names. An
// empty list sets no field and still returns true; the NoField check in parseExportArguments
// refuses it later.
bool readFields(const QString &list, QueryChoice &choice, QString *error)
{
    for (const QString &raw : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString name = raw.trimmed().toLower();
        if (name == QLatin1String("all")) {
            choice.fields.fill(true);
            continue;
        }
        bool known = false;
        // The names are distinct, so at most one entry matches; the loop does not stop at the
        // match.
        for (const FieldName &f : kFieldNames) {
            if (name == QLatin1String(f.name)) {
                choice.set(f.field);
                known = true;
            }
        }
        if (!known) {
            *error = QStringLiteral("unknown field \"%1\"").arg(raw.trimmed());
            return false;
        }
    }
    return true;
}

// rangeOf writes choice.byDate. Only the options actually given are parsed, and each one must be a
// real date.
bool readDates(const QCommandLineParser &p, QueryChoice &choice, QString *error)
{
    const auto range =
        rangeOf(p, {"date-before", "date-after", "date-from", "date-to"}, &choice.byDate, error);
    if (!range)
        return false;
    choice.dateRange = *range;
    struct Slot {
        const char *option;
        QDate *date;
    };
    for (const Slot &s :
         {Slot{"date-before", &choice.dateBelow}, Slot{"date-after", &choice.dateAbove},
          Slot{"date-from", &choice.dateFrom}, Slot{"date-to", &choice.dateTo}}) {
        if (!p.isSet(s.option))
            continue;
        const auto d = dateOf(p.value(s.option));
        if (!d) {
            *error = QStringLiteral("--%1: \"%2\" is not a date (YYYY-MM-DD or DD.MM.YYYY)")
                         .arg(s.option, p.value(s.option));
            return false;
        }
        *s.date = *d;
    }
    // Equal ends pass. For example, --date-from 2024-03-01 with --date-to 2024-02-01 is refused.
    if (choice.byDate && choice.dateRange == QueryChoice::Range::Between &&
        choice.dateFrom > choice.dateTo) {
        *error = QStringLiteral("--date-from is after --date-to");
        return false;
    }
    return true;
}

// Mirrors readDates. The bounds are kept as the trimmed text the user gave, and they are only
// checked here to read as finite numbers.
bool readErrors(const QCommandLineParser &p, QueryChoice &choice, QString *error)
{
    const auto range = rangeOf(p, {"error-below", "error-above", "error-from", "error-to"},
                               &choice.byError, error);
    if (!range)
        return false;
    choice.errorRange = *range;
    struct Slot {
        const char *option;
        QString *text;
    };
    for (const Slot &s :
         {Slot{"error-below", &choice.errorBelow}, Slot{"error-above", &choice.errorAbove},
          Slot{"error-from", &choice.errorFrom}, Slot{"error-to", &choice.errorTo}}) {
        if (!p.isSet(s.option))
            continue;
        const QString text = p.value(s.option).trimmed();
        bool ok = false;
        // The C locale takes "0.5" and refuses "0,5", whatever the system locale is.
        const double value = QLocale::c().toDouble(text, &ok);
        // NaN compares with nothing and infinity with everything: neither
        // is a bound a result's error could be held against.
        if (!ok || !std::isfinite(value)) {
            *error = QStringLiteral("--%1: \"%2\" is not a number").arg(s.option, text);
            return false;
        }
        *s.text = text;
    }
    // The stored text is converted again for this order check. Equal bounds pass.
    if (choice.byError && choice.errorRange == QueryChoice::Range::Between &&
        QLocale::c().toDouble(choice.errorFrom) > QLocale::c().toDouble(choice.errorTo)) {
        *error = QStringLiteral("--error-from is above --error-to");
        return false;
    }
    return true;
}

bool readSeatConditions(const QCommandLineParser &p, QueryChoice &choice, QString *error)
{
    if (p.isSet("type")) {
        bool ok = false;
        // Surrounding spaces are allowed, but anything else that is not a whole number is refused.
        // Whether a type with this key exists is checked only in runExport, against the open
        // archive.
        const int key = p.value("type").trimmed().toInt(&ok);
        if (!ok) {
            *error = QStringLiteral("--type: \"%1\" is not a meter type's key (a whole number)")
                         .arg(p.value("type"));
            return false;
        }
        choice.byTip = true;
        choice.tipKey = key;
        // tipShown keeps the key as text, for the message runExport gives when no such type
        // exists.
        choice.tipShown = QString::number(key);
    }
    if (p.isSet("number")) {
        choice.byNumber = true;
        // The serial number is taken untrimmed, exactly as given.
        choice.number = p.value("number");
        if (choice.number.isEmpty()) {
            *error = QStringLiteral("--number: no serial number given");
            return false;
        }
    }
    if (p.isSet("total")) {
        const QString v = p.value("total").trimmed();
        // Only the exact strings 0, 1 and 2 pass; "01" or "1.0" is refused.
        if (v != QLatin1String("0") && v != QLatin1String("1") && v != QLatin1String("2")) {
            *error = QStringLiteral("--total: \"%1\" is not 0, 1 or 2").arg(v);
            return false;
        }
        choice.byTotal = true;
        choice.total = v.toInt();
    }
    return true;
}

// A volatile sig_atomic_t is the kind of object a signal handler may portably write. The handler
// only sets it, and the progress callback reads it.
volatile std::sig_atomic_t g_interrupted = 0;

void onInterrupt(int)
{
    g_interrupted = 1;
}

// While an export runs, SIGINT, SIGTERM and SIGHUP cancel it at the next
// batch of rows, so the half-written file is removed instead of left behind.
class InterruptsCancel
{
  public:
    // Clears any earlier flag, then installs the handler for the three signals. The previous
    // actions are kept in m_before. sa_flags stays zero.
    InterruptsCancel()
    {
        g_interrupted = 0;
        struct sigaction sa = {};
        sa.sa_handler = onInterrupt;
        sigemptyset(&sa.sa_mask);
        for (int i = 0; i < kCount; ++i)
            sigaction(kSignals[i], &sa, &m_before[i]);
    }
    // Puts back the actions that were in place before, so the signals behave as before once the
    // export is over.
    ~InterruptsCancel()
    {
        for (int i = 0; i < kCount; ++i)
            sigaction(kSignals[i], &m_before[i], nullptr);
    }
    // Not copyable, so one saved set of actions is restored exactly once.
    InterruptsCancel(const InterruptsCancel &) = delete;
    InterruptsCancel &operator=(const InterruptsCancel &) = delete;
    static bool interrupted() { return g_interrupted != 0; }

  private:
    static constexpr int kCount = 3;
    static constexpr int kSignals[kCount] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction m_before[kCount] = {};
};

} // namespace

// A plain scan before any parsing. Only "--export" itself or "--export=..." counts, so other
// arguments cannot trigger an export.
bool wantsExport(const QStringList &arguments)
{
    for (const QString &a : arguments)
        if (a == QLatin1String("--export") || a.startsWith(QLatin1String("--export=")))
            return true;
    return false;
}

QString exportUsage()
{
    QCommandLineParser p;
    p.setApplicationDescription(
        QStringLiteral("BaseOSTREV --export FORMAT --out FILE --fields LIST [conditions]\n"
                       "Writes the rows of an archive query to a file, as \"Экспорт\" does "
                       "for the query results. Status 0 when written, 2 with the reason on "
                       "stderr otherwise."));
    p.addOptions(exportOptions());
    // The help text of a parser carrying the same options that parseExportArguments accepts.
    return p.helpText();
}

std::optional<ExportRequest> parseExportArguments(const QStringList &arguments, QString *error)
{
    const Refusal refuse(error);
    QCommandLineParser p;
    p.addOptions(exportOptions());
    // QCommandLineParser takes the first argument as the program name, so the list must start with
    // it. An unknown option fails here with the parser's own message.
    if (!p.parse(arguments))
        return refuse(p.errorText());
    // The parser would keep the last of repeated values. "--out a --out b" is refused instead, so
    // no value is dropped silently.
    for (const QCommandLineOption &o : exportOptions())
        if (p.values(o.names().first()).size() > 1)
            return refuse(QStringLiteral("--%1 given more than once").arg(o.names().first()));
    if (!p.positionalArguments().isEmpty())
        return refuse(
            QStringLiteral("unexpected argument \"%1\"").arg(p.positionalArguments().first()));

    ExportRequest r;
    // When --export is missing the value is empty, matches no name, and the request is refused as
    // an unknown format.
    const QString format = p.value("export").trimmed().toLower();
    bool known = false;
    for (const FormatName &f : kFormatNames) {
        if (format == QLatin1String(f.name)) {
            r.format = f.format;
            known = true;
        }
    }
    if (!known)
        return refuse(QStringLiteral("--export: unknown format \"%1\" (csv, txt, htm, rtf, xlsx, "
                                     "dbf, dbf3, db, db3, db4, db5, sqlite)")
                          .arg(p.value("export")));
    r.out = p.value("out");
    if (r.out.isEmpty())
        return refuse(QStringLiteral("--out: no file given"));
    r.table = p.isSet("table") ? p.value("table") : kDefaultTable;
    // A set r.format means a file format, so --table is accepted only with sqlite.
    if (p.isSet("table") && r.format)
        return refuse(QStringLiteral("--table goes with --export sqlite only"));

    QString why;
    // The readers run in order and stop at the first failure. why then holds that reader's
    // message.
    if (!readFields(p.value("fields"), r.choice, &why) || !readDates(p, r.choice, &why) ||
        !readErrors(p, r.choice, &why) || !readSeatConditions(p, r.choice, &why))
        return refuse(why);
    // The query is built here only to find out whether any field was chosen. runExport builds it
    // again.
    if (archive::ArchiveQuery::build(r.choice).outcome == archive::ArchiveQuery::Outcome::NoField)
        return refuse(QStringLiteral("--fields: no field chosen"));
    return r;
}

// Each refusal happens before any row is read or the target file is touched: conditions that
// select nothing, a target exporter::refuseTarget rejects, or a type key with no row in TTip.
exporter::Outcome runExport(const ExportRequest &request, Database &db, std::FILE *progress)
{
    exporter::Outcome refused;
    refused.status = exporter::Outcome::Status::Failed;
    const archive::ArchiveQuery::Build built = archive::ArchiveQuery::build(request.choice);
    if (built.outcome != archive::ArchiveQuery::Outcome::Built) {
        refused.error = QStringLiteral("the conditions select nothing");
        return refused;
    }
    // The target is checked before a row is read: never the open archive,
    // never a device, pipe or folder.
    if (const auto why = exporter::refuseTarget(request.out, db)) {
        refused.error = *why;
        return refused;
    }
    if (request.choice.byTip &&
        !archive::rowExists(db, QStringLiteral("TTip"), request.choice.tipKey.toInt())) {
        refused.error =
            QStringLiteral("--type: no meter type has the key %1").arg(request.choice.tipShown);
        return refused;
    }

    // The same statement, order and bound values as the query results
    // window reads its pages with.
    archive::PagedQueryModel model(db);
    // The model is used only to get its SELECT statement and bound parameters; SqlTableSource
    // reads the rows with them.
    built.query.applyTo(model, db.backend());
    QList<exporter::ExportColumn> columns;
    for (const QString &field : built.query.fieldNames())
        columns << exporter::fieldColumn(field);
    exporter::SqlTableSource source(db, model.selectStatement(), model.parameters(), columns);

    // Signals cancel the export only while this object lives, that is until runExport returns.
    const InterruptsCancel interrupts;
    QElapsedTimer clock;
    clock.start();
    qint64 lastShown = 0;
    // Prints at most once a second, and the first line comes only after a full second, so short
    // exports print nothing. Returning false after a signal asks the writer to cancel.
    const exporter::Progress shown = [&](qint64 done, qint64) {
        if (progress && clock.elapsed() - lastShown >= 1000) {
            lastShown = clock.elapsed();
            std::fprintf(progress, "%lld rows written\n", static_cast<long long>(done));
            std::fflush(progress);
        }
        return !InterruptsCancel::interrupted();
    };
    // An empty format means sqlite: the rows go into the table named by request.table inside the
    // database file.
    if (!request.format)
        return exporter::writeDatabaseTable(request.out, request.table, source, shown);
    return exporter::writeFile(*request.format, request.out, source, shown);
}

} // namespace ostrev::base
