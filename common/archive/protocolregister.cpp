// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocolregister.h"

#include "datasetfields.h"
#include "protocolschema.h"
#include "protocolsigning.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlRecord>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

namespace ostrev::protocols
{
namespace
{

using schema::Backend;
using schema::ColumnType;

// A date or time column as the canonical record and the signature carry
// it: SQLite keeps the text the program wrote; PostgreSQL's timestamp is
// written in the same form, to the millisecond.
QString dateText(Backend backend, const QString &column)
{
    // Both branches yield text in the form yyyy-MM-ddTHH:mm:ss.zzz. The record hash and the signed
    // bytes therefore come out the same whichever backend stored the value.
    return backend == Backend::PostgreSQL
               ? QStringLiteral("to_char(%1, 'YYYY-MM-DD\"T\"HH24:MI:SS.MS')").arg(column)
               : QStringLiteral("CAST(%1 AS TEXT)").arg(column);
}

// Builds JSON by hand, so the same text always gives the same bytes for hashing. Characters at or
// above 0x20, non-ASCII ones included, are copied unchanged.
QString jsonString(const QString &text)
{
    QString out = QStringLiteral("\"");
    for (QChar c : text) {
        switch (c.unicode()) {
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        case '\b':
            out += QLatin1String("\\b");
            break;
        case '\f':
            out += QLatin1String("\\f");
            break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out + QLatin1Char('"');
}

QString jsonNumber(double value)
{
    // NaN and the infinities are written as bare tokens, because JSON itself has no literal for
    // them.
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    char buffer[64];
    // With no format argument, to_chars writes the shortest text that reads back as the same
    // double. For example, 0.1 gives "0.1" and 100.0 gives "100". Equal values therefore always
    // give equal text, and 64 characters hold any such form.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

// One stored value in the record, by its column's type.
QString jsonValue(const QVariant &v, ColumnType type)
{
    // NULL is written as null whatever the column's type.
    if (v.isNull())
        return QStringLiteral("null");
    switch (type) {
    case ColumnType::Double:
        return jsonNumber(v.toDouble());
    case ColumnType::AutoNumber:
    case ColumnType::Long:
    case ColumnType::Short:
    case ColumnType::Byte:
        // All integer column types go through toLongLong, so a stored 5.0 in such a column is
        // written as 5.
        return QString::number(v.toLongLong());
    case ColumnType::YesNo:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case ColumnType::DateTime:
    case ColumnType::Text:
        return jsonString(v.toString());
    }
    return QStringLiteral("null");
}

// Values are already JSON text and are inserted raw. Keys come out in QString order (UTF-16 code
// units), so uppercase "P…" keys come before "results", "run" and "seat".
QString jsonObject(const std::map<QString, QString> &members)
{
    QStringList parts;
    for (const auto &[key, value] : members) // a std::map is sorted by key
        parts << jsonString(key) + QLatin1Char(':') + value;
    return QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
}

// Empty texts are stored as empty, not as NULL (a null QString binds as
// NULL).
QString notNull(const QString &text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

QString base64UrlPrefix(const QString &signature)
{
    // Turns the stored standard base64 into the URL alphabet without padding. The first 16
    // characters, 96 bits of the signature, are kept.
    const QByteArray raw = QByteArray::fromBase64(signature.toLatin1());
    return QString::fromLatin1(
               raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
        .left(16);
}

// The columns of TResult the record carries: all but the keys.
QList<schema::Column> resultColumns()
{
    // Columns keep the schema's order, and the same list later gives both the SELECT list and each
    // value's type, so the two stay aligned by index.
    QList<schema::Column> out;
    for (const schema::Column &c : schema::table("TResult").columns)
        if (c.name != QLatin1String("PIndex") && c.name != QLatin1String("PSecIndex"))
            out << c;
    return out;
}

QString placeholders(qsizetype n)
{
    // For example, placeholders(3) gives "?, ?, ?". Zero gives an empty text, which is why callers
    // return early on an empty seat list.
    QStringList marks;
    for (qsizetype i = 0; i < n; ++i)
        marks << QStringLiteral("?");
    return marks.join(QStringLiteral(", "));
}

QVariantList keysOf(const QList<int> &seats)
{
    QVariantList params;
    for (int s : seats)
        params << s;
    return params;
}

QString databaseNow(Database &db)
{
    // Both queries give the 23-character form that dateText produces. clock_timestamp reads the
    // clock at the moment of the call rather than at the start of the transaction.
    QSqlQuery q = db.exec(db.backend() == Backend::PostgreSQL
                              ? QStringLiteral("SELECT to_char(clock_timestamp()::timestamp, "
                                               "'YYYY-MM-DD\"T\"HH24:MI:SS.MS')")
                              : QStringLiteral("SELECT strftime('%Y-%m-%dT%H:%M:%f', 'now', "
                                               "'localtime')"));
    if (!q.next())
        throw DatabaseError(QStringLiteral("the database gave no time"));
    return q.value(0).toString();
}

int signingKeyIndex(Database &db, const QByteArray &publicRaw)
{
    // The key is matched by its standard base64 text, and a retired key no longer matches, so it
    // cannot sign anything new.
    QSqlQuery q = db.exec(QStringLiteral("SELECT \"PIndex\" FROM \"TSigningKey\" WHERE "
                                         "\"PPublicKey\" = ? AND \"PRetired\" IS NULL"),
                          {QString::fromLatin1(publicRaw.toBase64())});
    if (!q.next())
        throw CryptoError(QStringLiteral(
            "the signing key of this computer is not registered in the archive, or it is "
            "retired (BaseOSTREV --init-signing-key makes a new one)"));
    return q.value(0).toInt();
}

} // namespace

void applySettings(IssueRequest &request, const SettingsStore &settings)
{
    request.verifyBaseUrl = settings
                                .readString(kSettingsKey, QLatin1String(kVerifyBaseUrlSetting),
                                            QString::fromLatin1(kDefaultVerifyBaseUrl))
                                .trimmed();
    // A setting that is blank or only spaces falls back to the default address. An empty key file,
    // by contrast, is kept, and it makes issueProtocol issue unsigned.
    if (request.verifyBaseUrl.isEmpty())
        request.verifyBaseUrl = QString::fromLatin1(kDefaultVerifyBaseUrl);
    request.signingKeyFile =
        settings.readString(kSettingsKey, QLatin1String(kSigningKeySetting)).trimmed();
}

std::unique_ptr<report::MemoryDataSet> protocolDataSet(const IssuedProtocol *issued)
{
    auto set =
        std::make_unique<report::MemoryDataSet>(report::kFRProtocol, report::frProtocolFields());
    // The data set always holds one row; with no protocol that row is empty, so every field shows
    // blank.
    QVariantMap row;
    if (issued) {
        row["PNumber"] = QStringLiteral("Протокол № %1").arg(issued->number);
        if (!issued->replaces.isEmpty())
            row["PReplaces"] = QStringLiteral("Взамен протокола № %1").arg(issued->replaces);
        row["PVerifyUrl"] = issued->verifyUrl;
        row["PQRCode"] = qrImage(issued->verifyUrl);
        row["PSignature"] = issued->isSigned() ? QStringLiteral("Подписан электронной подписью")
                                               : QStringLiteral("без электронной подписи");
    }
    set->addRow(row);
    return set;
}

QByteArray canonicalRecord(Database &db, const QList<int> &seats)
{
    // An empty seat list gets a fixed record without querying.
    if (seats.isEmpty())
        return QByteArrayLiteral("{\"seats\":[]}");
    const Backend backend = db.backend();
    // The inner join drops a seat whose run is gone, while the left joins keep a seat whose type
    // or test row is missing, with nulls. A requested seat that is not found is simply absent from
    // the record.
    QSqlQuery s = db.exec(
        QStringLiteral("SELECT c.\"PIndex\", m.\"PIndex\", %1, m.\"PPointerTip\", t.\"PTip\", "
                       "t.\"PIdentificator\", m.\"PPointerTest\", p.\"PNameTable\", "
                       "c.\"PPositionCh\", c.\"PNumber\", c.\"PTotal\" FROM \"TPositionCH\" AS c "
                       "JOIN \"TMeasure\" AS m ON m.\"PIndex\" = c.\"PSecIndex\" LEFT JOIN "
                       "\"TTip\" AS t ON t.\"PIndex\" = m.\"PPointerTip\" LEFT JOIN \"TTest\" AS "
                       "p ON p.\"PIndex\" = m.\"PPointerTest\" WHERE c.\"PIndex\" IN (%2) ORDER BY "
                       "m.\"PIndex\", c.\"PPositionCh\", c.\"PIndex\"")
            .arg(dateText(backend, QStringLiteral("m.\"PDate\"")), placeholders(seats.size())),
        keysOf(seats));
    struct Seat {
        int key;
        std::map<QString, QString> members;
    };
    QList<Seat> found;
    using T = ColumnType;
    while (s.next()) {
        Seat seat{s.value(0).toInt(), {}};
        auto &m = seat.members;
        m["seat"] = jsonValue(s.value(0), T::Long);
        m["run"] = jsonValue(s.value(1), T::Long);
        m["PDate"] = jsonValue(s.value(2), T::DateTime);
        m["PPointerTip"] = jsonValue(s.value(3), T::Long);
        m["PTip"] = jsonValue(s.value(4), T::Text);
        m["PIdentificator"] = jsonValue(s.value(5), T::Text);
        m["PPointerTest"] = jsonValue(s.value(6), T::Long);
        m["PNameTable"] = jsonValue(s.value(7), T::Text);
        m["PPositionCh"] = jsonValue(s.value(8), T::Long);
        m["PNumber"] = jsonValue(s.value(9), T::Text);
        m["PTotal"] = jsonValue(s.value(10), T::Byte);
        found << seat;
    }
    // The seat query is finished before the per-seat result queries run on the same connection.
    s.finish();
    const QList<schema::Column> columns = resultColumns();
    QStringList names;
    for (const schema::Column &c : columns)
        names << schema::quoted(c.name);
    QStringList seatTexts;
    for (Seat &seat : found) {
        QSqlQuery r = db.exec(QStringLiteral("SELECT %1 FROM \"TResult\" WHERE \"PSecIndex\" = ? "
                                             "ORDER BY \"PPointNumber\", \"PIndex\"")
                                  .arg(names.join(QStringLiteral(", "))),
                              {seat.key});
        QStringList results;
        while (r.next()) {
            std::map<QString, QString> row;
            for (int i = 0; i < columns.size(); ++i)
                row[columns[i].name] = jsonValue(r.value(i), columns[i].type);
            results << jsonObject(row);
        }
        // The results array is stored as prebuilt JSON under "results", so jsonObject inserts it
        // unquoted.
        seat.members["results"] = QLatin1Char('[') + results.join(QLatin1Char(',')) + ']';
        seatTexts << jsonObject(seat.members);
    }
    // The text is encoded only at the end; UTF-8 is what gets hashed and stored.
    return (QStringLiteral("{\"seats\":[") + seatTexts.join(QLatin1Char(',')) + "]}").toUtf8();
}

QByteArray signedBytes(const QString &number, const QString &issued, const QString &recordHash)
{
    // Number, issue time and record hash are joined by newlines. verifyProtocol rebuilds the same
    // bytes from the stored row, so the time must come back in the form it was issued with.
    return (number + QLatin1Char('\n') + issued + QLatin1Char('\n') + recordHash).toUtf8();
}

QString verifyUrl(const QString &base, const QString &number, const QString &signature)
{
    QString url = base;
    // Every trailing slash is removed, so a base that ends in "//" still gives a single
    // "/verify/".
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    url += QStringLiteral("/verify/") + number;
    // Only a signed protocol gets the "?s=" query holding the signature prefix.
    if (!signature.isEmpty())
        url += QStringLiteral("?s=") + base64UrlPrefix(signature);
    return url;
}

QStringList protocolsInForce(Database &db, const QList<int> &seats)
{
    if (seats.isEmpty())
        return {};
    // A protocol that covers several of the seats is listed once, and one that another protocol
    // replaces is left out. Numbers are zero-padded, so within a year their text order is their
    // issue order.
    QSqlQuery q =
        db.exec(QStringLiteral("SELECT DISTINCT p.\"PNumber\" FROM \"TProtocol\" AS p JOIN "
                               "\"TProtocolSeat\" AS s ON s.\"PSecIndex\" = p.\"PIndex\" WHERE "
                               "s.\"PPointerPosition\" IN (%1) AND NOT EXISTS (SELECT 1 FROM "
                               "\"TProtocol\" AS n WHERE n.\"PReplaces\" = p.\"PNumber\") ORDER BY "
                               "p.\"PNumber\"")
                    .arg(placeholders(seats.size())),
                keysOf(seats));
    QStringList out;
    while (q.next())
        out << q.value(0).toString();
    return out;
}

int registerPublicKey(Database &db, const QByteArray &publicRaw)
{
    int key = 0;
    db.writeTransaction([&] {
        // The creation time comes from the database clock, in the same form as protocol times.
        const QString now = databaseNow(db);
        QSqlQuery q = db.exec(QStringLiteral("INSERT INTO \"TSigningKey\" (\"PPublicKey\", "
                                             "\"PCreated\") VALUES (?, ?) RETURNING \"PIndex\""),
                              {QString::fromLatin1(publicRaw.toBase64()), now});
        if (!q.next())
            throw DatabaseError(QStringLiteral("the new signing key has no key"));
        key = q.value(0).toInt();
    });
    return key;
}

IssuedProtocol issueProtocol(Database &db, const IssueRequest &request)
{
    // Both checks run before the key file is read or any transaction starts.
    if (request.seats.isEmpty())
        throw DatabaseError(QStringLiteral("a protocol covers at least one seat"));
    if (request.source != QLatin1String(kSourceStand) &&
        request.source != QLatin1String(kSourceArchive))
        throw DatabaseError(QStringLiteral("unknown protocol source '%1'").arg(request.source));
    // The key file is read before the archive is locked: a missing file
    // fails at once.
    QByteArray privatePem;
    QByteArray publicRaw;
    if (!request.signingKeyFile.isEmpty()) {
        privatePem = readPrivateKeyFile(request.signingKeyFile);
        publicRaw = publicKeyOf(privatePem);
    }
    const ChangeContext &who = db.changeContext();
    IssuedProtocol out;
    db.writeTransaction([&] {
        // The result is reset each time the lambda starts, so it holds only what this pass sets.
        out = IssuedProtocol{};
        // Two programs issuing at once take their numbers one after the
        // other (on SQLite the write transaction already holds the lock).
        if (db.backend() == Backend::PostgreSQL)
            db.exec(QStringLiteral("SELECT pg_advisory_xact_lock(1330861138, 5)"));
        // A given time is cut to 23 characters, which drops any zone suffix such as "Z" and leaves
        // the same form the database clock gives.
        out.issued = request.issuedAt ? request.issuedAt->toString(Qt::ISODateWithMs).left(23)
                                      : databaseNow(db);
        const QString year = out.issued.left(4);
        // The numeric part after "year-" is taken as an integer. If this year's highest is 41,
        // next is 42 and the number is "year-00042"; a year with no protocols starts at 00001.
        QSqlQuery last =
            db.exec(QStringLiteral("SELECT max(CAST(substr(\"PNumber\", 6) AS INTEGER)) FROM "
                                   "\"TProtocol\" WHERE \"PNumber\" LIKE ?"),
                    {year + QStringLiteral("-%")});
        const int next = last.next() && !last.value(0).isNull() ? last.value(0).toInt() + 1 : 1;
        last.finish();
        // The width of 5 is a minimum, so a number past 99999 gets more digits rather than being
        // cut.
        out.number = QStringLiteral("%1-%2").arg(year).arg(next, 5, 10, QLatin1Char('0'));

        // Sorting and removing duplicates let the count check compare against distinct seats, and
        // each seat gets one link row; for example, {5, 3, 5} becomes {3, 5}, and the count must
        // be 2.
        QList<int> seats = request.seats;
        std::sort(seats.begin(), seats.end());
        seats.erase(std::unique(seats.begin(), seats.end()), seats.end());
        QSqlQuery known =
            db.exec(QStringLiteral("SELECT count(*) FROM \"TPositionCH\" WHERE \"PIndex\" IN (%1)")
                        .arg(placeholders(seats.size())),
                    keysOf(seats));
        // A throw here leaves the transaction before any row is inserted.
        if (!known.next() || known.value(0).toInt() != seats.size())
            throw DatabaseError(QStringLiteral("a seat of the protocol is not in the archive"));
        known.finish();
        if (!request.replaces.isEmpty()) {
            QSqlQuery replaced =
                db.exec(QStringLiteral("SELECT 1 FROM \"TProtocol\" WHERE \"PNumber\" = ?"),
                        {request.replaces});
            if (!replaced.next())
                throw DatabaseError(
                    QStringLiteral("there is no protocol № %1 to replace").arg(request.replaces));
            out.replaces = request.replaces;
        }

        // The record is read inside the same transaction that stores it, from the deduplicated
        // seats.
        const QByteArray record = canonicalRecord(db, seats);
        out.recordHash = sha256Hex(record);
        // Holds an int-typed NULL, so an unsigned protocol binds NULL as its key index.
        QVariant keyIndex(QMetaType::fromType<int>());
        if (!privatePem.isEmpty()) {
            // Throws if this computer's key is unregistered or retired, which aborts the issue.
            keyIndex = signingKeyIndex(db, publicRaw);
            out.signature = QString::fromLatin1(
                sign(privatePem, signedBytes(out.number, out.issued, out.recordHash)).toBase64());
        }
        out.verifyUrl = verifyUrl(request.verifyBaseUrl, out.number, out.signature);
        if (request.renderPdf) {
            // The renderer sees the number, time, hash, signature and address, but runs before the
            // insert, so out.key is not yet set.
            out.pdf = request.renderPdf(out);
            out.pdfHash = sha256Hex(out.pdf);
        }
        auto orElse = [](const QString &given, const QString &fallback) {
            return given.isEmpty() ? fallback : given;
        };
        // PRecord stores the exact text whose hash is PRecordHash, which is what lets verification
        // detect changes and name them.
        QSqlQuery q = db.exec(
            QStringLiteral("INSERT INTO \"TProtocol\" (\"PNumber\", \"PIssued\", \"PSource\", "
                           "\"PTemplate\", \"PUser\", \"PComputer\", \"PProgram\", "
                           "\"PRecordHash\", \"PPdfHash\", \"PSignature\", \"PKeyIndex\", "
                           "\"PReplaces\", \"PRecord\") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                           "?, ?) RETURNING \"PIndex\""),
            {out.number, out.issued, request.source, notNull(request.templateName),
             notNull(orElse(request.user, who.osUser)), notNull(orElse(request.computer, who.host)),
             notNull(orElse(request.program, who.program)), out.recordHash, notNull(out.pdfHash),
             notNull(out.signature), keyIndex, notNull(out.replaces), QString::fromUtf8(record)});
        if (!q.next())
            throw DatabaseError(QStringLiteral("the new protocol has no key"));
        out.key = q.value(0).toInt();
        q.finish();
        for (int seat : seats)
            db.exec(QStringLiteral("INSERT INTO \"TProtocolSeat\" (\"PSecIndex\", "
                                   "\"PPointerPosition\") VALUES (?, ?)"),
                    {out.key, seat});
    });
    return out;
}

namespace
{

QString shown(const QJsonValue &v)
{
    // A field missing on one side shows as "(none)".
    if (v.isUndefined())
        return QStringLiteral("(none)");
    if (v.isString())
        return jsonString(v.toString());
    // Any other value is written by wrapping it in an array and stripping the brackets; for
    // example, 5 gives "[5]" and then "5", and null gives "null".
    return QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact))
        .mid(1)
        .chopped(1);
}

// What differs between the record as issued and as it is now.
QStringList differences(const QByteArray &issued, const QByteArray &now)
{
    // Seats are keyed by seat number. A record that does not parse gives no seats, and so no
    // listed differences.
    auto seatsOf = [](const QByteArray &record) {
        std::map<int, QJsonObject> out;
        for (const QJsonValue &v : QJsonDocument::fromJson(record).object()["seats"].toArray())
            out[v.toObject()["seat"].toInt()] = v.toObject();
        return out;
    };
    const auto before = seatsOf(issued);
    const auto after = seatsOf(now);
    QStringList out;
    // Only seats present in the issued record are walked.
    for (const auto &[key, was] : before) {
        const QString seatName =
            QStringLiteral("seat %1 (№ %2)").arg(key).arg(was["PNumber"].toString());
        const auto it = after.find(key);
        if (it == after.end()) {
            out << seatName + QStringLiteral(": no longer in the archive");
            continue;
        }
        const QJsonObject &is = it->second;
        for (const QString &field : was.keys()) {
            if (field == QLatin1String("results") || was[field] == is[field])
                continue;
            // The table named in the message is chosen from the field's name alone, because the
            // record does not keep where each value came from.
            const QString table =
                field == QLatin1String("PDate") || field.startsWith(QLatin1String("PPointer"))
                    ? QStringLiteral("TMeasure.")
                : field == QLatin1String("PTip") || field == QLatin1String("PIdentificator")
                    ? QStringLiteral("TTip.")
                : field == QLatin1String("PNameTable") ? QStringLiteral("TTest.")
                                                       : QStringLiteral("TPositionCH.");
            out << QStringLiteral("%1: %2%3 %4 -> %5")
                       .arg(seatName, table, field, shown(was[field]), shown(is[field]));
        }
        const QJsonArray wasResults = was["results"].toArray();
        const QJsonArray isResults = is["results"].toArray();
        // Results are matched by position, not by point number. One row inserted in the middle
        // therefore shows as changed fields on every later position plus one row added at the end.
        for (qsizetype i = 0; i < std::max(wasResults.size(), isResults.size()); ++i) {
            const QJsonObject a = i < wasResults.size() ? wasResults[i].toObject() : QJsonObject{};
            const QJsonObject b = i < isResults.size() ? isResults[i].toObject() : QJsonObject{};
            // The point number is taken from the issued row when it has one, and otherwise from
            // the current row.
            const QJsonValue point =
                a.contains("PPointNumber") ? a["PPointNumber"] : b["PPointNumber"];
            const QString pointName = QStringLiteral("%1, point %2").arg(seatName, shown(point));
            if (a.isEmpty() || b.isEmpty()) {
                out << pointName + (a.isEmpty() ? QStringLiteral(": TResult row added")
                                                : QStringLiteral(": TResult row removed"));
                continue;
            }
            // Only fields of the issued row are compared.
            for (const QString &field : a.keys())
                if (a[field] != b[field])
                    out << QStringLiteral("%1: TResult.%2 %3 -> %4")
                               .arg(pointName, field, shown(a[field]), shown(b[field]));
        }
    }
    return out;
}

} // namespace

Verification verifyProtocol(Database &db, const QString &number)
{
    Verification v;
    v.number = number;
    QSqlQuery q = db.exec(QStringLiteral("SELECT \"PIndex\", %1, \"PRecordHash\", "
                                         "\"PSignature\", \"PKeyIndex\", \"PRecord\" FROM "
                                         "\"TProtocol\" WHERE \"PNumber\" = ?")
                              .arg(dateText(db.backend(), QStringLiteral("\"PIssued\""))),
                          {number});
    // A number with no row gets Unknown, without any hashing.
    if (!q.next()) {
        v.verdict = Verdict::Unknown;
        return v;
    }
    const int key = q.value(0).toInt();
    const QString issued = q.value(1).toString();
    const QString recordHash = q.value(2).toString();
    const QString signature = q.value(3).toString();
    const QVariant keyIndex = q.value(4);
    const QByteArray issuedRecord = q.value(5).toString().toUtf8();
    q.finish();
    v.isSigned = !signature.isEmpty();

    QSqlQuery newer = db.exec(QStringLiteral("SELECT \"PNumber\" FROM \"TProtocol\" WHERE "
                                             "\"PReplaces\" = ? ORDER BY \"PIndex\""),
                              {number});
    // A replaced protocol returns Replaced before its record is checked, so a replaced and altered
    // protocol reports Replaced.
    if (newer.next()) {
        v.verdict = Verdict::Replaced;
        v.replacedBy = newer.value(0).toString();
        return v;
    }
    newer.finish();

    QList<int> seats;
    QSqlQuery s = db.exec(QStringLiteral("SELECT \"PPointerPosition\" FROM \"TProtocolSeat\" "
                                         "WHERE \"PSecIndex\" = ?"),
                          {key});
    while (s.next())
        seats << s.value(0).toInt();
    s.finish();
    const QByteArray now = canonicalRecord(db, seats);
    // The stored copy is checked first; if it was edited, listing differences against it would
    // blame the wrong values.
    if (sha256Hex(issuedRecord) != recordHash) {
        v.verdict = Verdict::Altered;
        v.differences << QStringLiteral("the register's copy of the record (TProtocol.PRecord) "
                                        "no longer matches its hash");
        return v;
    }
    // The current record is rebuilt from the protocol's seat links and compared by hash.
    if (sha256Hex(now) != recordHash) {
        v.verdict = Verdict::Altered;
        v.differences = differences(issuedRecord, now);
        if (v.differences.isEmpty())
            v.differences << QStringLiteral("the archived values differ in their stored form");
        return v;
    }
    if (v.isSigned) {
        QByteArray publicRaw;
        // With no key row, the signature is checked against an empty key.
        if (!keyIndex.isNull()) {
            QSqlQuery k = db.exec(
                QStringLiteral("SELECT \"PPublicKey\" FROM \"TSigningKey\" WHERE \"PIndex\" = ?"),
                {keyIndex});
            if (k.next())
                publicRaw = QByteArray::fromBase64(k.value(0).toString().toLatin1());
        }
        // The signed bytes are rebuilt from the stored number, the time read through dateText, and
        // the stored hash.
        if (!verify(publicRaw, signedBytes(number, issued, recordHash),
                    QByteArray::fromBase64(signature.toLatin1()))) {
            v.verdict = Verdict::BadSignature;
            return v;
        }
    }
    v.verdict = Verdict::Valid;
    return v;
}

QList<SeatProtocol> protocolsOfSeats(Database &db, const QList<int> &seats)
{
    QList<SeatProtocol> out;
    if (seats.isEmpty())
        return out;
    // One entry is made per seat and protocol pair, ordered by seat and then by protocol key, each
    // starting as Unknown until checked below.
    QSqlQuery q = db.exec(QStringLiteral("SELECT s.\"PPointerPosition\", p.\"PNumber\" FROM "
                                         "\"TProtocolSeat\" AS s JOIN \"TProtocol\" AS p ON "
                                         "p.\"PIndex\" = s.\"PSecIndex\" WHERE "
                                         "s.\"PPointerPosition\" IN (%1) ORDER BY "
                                         "s.\"PPointerPosition\", p.\"PIndex\"")
                              .arg(placeholders(seats.size())),
                          keysOf(seats));
    while (q.next())
        out.append({q.value(0).toInt(), q.value(1).toString(), Verdict::Unknown});
    q.finish();
    // A protocol covering several of the seats is checked once.
    QHash<QString, Verdict> checked;
    for (SeatProtocol &p : out) {
        if (!checked.contains(p.number))
            checked.insert(p.number, verifyProtocol(db, p.number).verdict);
        p.verdict = checked.value(p.number);
    }
    return out;
}

QString Verification::report() const
{
    switch (verdict) {
    case Verdict::Valid:
        return isSigned ? QStringLiteral("%1: valid (signed)").arg(number)
                        : QStringLiteral("%1: valid (без электронной подписи)").arg(number);
    case Verdict::Altered:
        return QStringLiteral("%1: altered since it was issued:\n  %2\nThe change journal tells "
                              "who changed what and when.")
            .arg(number, differences.join(QStringLiteral("\n  ")));
    case Verdict::Replaced:
        return QStringLiteral("%1: replaced by %2").arg(number, replacedBy);
    case Verdict::BadSignature:
        return QStringLiteral("%1: the signature does not match the register").arg(number);
    case Verdict::Unknown:
        return QStringLiteral("%1: unknown (no protocol has this number)").arg(number);
    }
    return {};
}

int Verification::exitStatus() const
{
    switch (verdict) {
    case Verdict::Valid:
        return 0;
    case Verdict::Altered:
        return 1;
    case Verdict::Replaced:
        return 2;
    case Verdict::BadSignature:
        return 3;
    case Verdict::Unknown:
        return 4;
    }
    // A verdict outside the enum gets the same status as Unknown.
    return 4;
}

} // namespace ostrev::protocols
