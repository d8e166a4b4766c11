// SPDX-License-Identifier: GPL-3.0-or-later
#include "exportdetail.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <xlsxwriter.h>
#include <zip.h>

namespace ostrev::exporter
{
using namespace detail;

namespace
{

constexpr qint64 kSheetRows = LXW_ROW_MAX; // the header takes one of them

double columnWidth(const ExportColumn &c)
{
    int chars = int(c.title.size());
    switch (c.kind) {
    case ValueKind::DateTime:
        chars = std::max(chars, 19);
        break;
    case ValueKind::Real:
    case ValueKind::Integer:
        chars = std::max(chars, 10);
        break;
    default:
        chars = std::max(chars, std::min(c.length > 0 ? c.length : 16, 50));
    }
    return chars + 2;
}

lxw_datetime toLxw(const QDateTime &dt)
{
    const QDate d = dt.date();
    const QTime t = dt.time();
    return {d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second() + t.msec() / 1000.0};
}

QString sheetNameFrom(const QString &name)
{
    QString clean;
    for (const QChar ch : name)
        if (!QStringLiteral("[]:*?/\\").contains(ch))
            clean += ch;
    clean = clean.left(31).trimmed();
    return clean.isEmpty() ? QStringLiteral("Таблица") : clean;
}

} // namespace

namespace detail
{

// A new workbook through libxlsxwriter in its constant-memory mode: each row
// goes to disk as soon as it is complete. A table longer than one sheet
// goes on in further sheets, each with the titles.
qint64 writeXlsxBook(const QString &path, const QString &sheetName, TableSource &source,
                     const Progress &progress)
{
    QTemporaryDir scratch;
    QByteArray tmpdir = QFile::encodeName(scratch.path());
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = tmpdir.data();
    options.use_zip64 = LXW_TRUE;
    const QByteArray file = QFile::encodeName(path);
    lxw_workbook *book = workbook_new_opt(file.constData(), &options);
    if (!book)
        throw Failure{QStringLiteral("Не удается создать книгу Excel.")};
    lxw_format *bold = workbook_add_format(book);
    format_set_bold(bold);
    lxw_format *dateFormat = workbook_add_format(book);
    format_set_num_format(dateFormat, "dd.mm.yyyy");
    lxw_format *dateTimeFormat = workbook_add_format(book);
    format_set_num_format(dateTimeFormat, "dd.mm.yyyy hh:mm:ss");

    const QList<ExportColumn> &columns = source.columns();
    const QString baseName = sheetNameFrom(sheetName);
    int sheetCount = 0;
    auto newSheet = [&]() {
        ++sheetCount;
        QString name = baseName;
        if (sheetCount > 1) {
            const QString tail = QStringLiteral(" (%1)").arg(sheetCount);
            name = baseName.left(31 - tail.size()) + tail;
        }
        lxw_worksheet *sheet = workbook_add_worksheet(book, name.toUtf8().constData());
        if (!sheet)
            throw Failure{QStringLiteral("Не удается добавить лист \"%1\".").arg(name)};
        for (qsizetype c = 0; c < columns.size(); ++c) {
            worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), columnWidth(columns[c]),
                                 nullptr);
            worksheet_write_string(sheet, 0, lxw_col_t(c), columns[c].title.toUtf8().constData(),
                                   bold);
        }
        worksheet_freeze_panes(sheet, 1, 0);
        return sheet;
    };

    lxw_worksheet *sheet = newSheet();
    lxw_row_t r = 1;
    Ticker ticker(progress, source.rowCount());
    QVariantList row;
    source.rewind();
    try {
        while (source.next(row)) {
            if (r >= kSheetRows) {
                sheet = newSheet();
                r = 1;
            }
            for (qsizetype c = 0; c < row.size(); ++c) {
                const QVariant &v = row[c];
                const auto col = lxw_col_t(c);
                if (v.isNull())
                    continue;
                switch (v.typeId()) {
                case QMetaType::LongLong:
                case QMetaType::Int:
                case QMetaType::Double:
                    worksheet_write_number(sheet, r, col, v.toDouble(), nullptr);
                    break;
                case QMetaType::Bool:
                    worksheet_write_boolean(sheet, r, col, v.toBool() ? 1 : 0, nullptr);
                    break;
                case QMetaType::QDateTime: {
                    const QDateTime dt = v.toDateTime();
                    lxw_datetime when = toLxw(dt);
                    worksheet_write_datetime(sheet, r, col, &when,
                                             dt.time() == QTime(0, 0) ? dateFormat
                                                                      : dateTimeFormat);
                    break;
                }
                default:
                    worksheet_write_string(sheet, r, col, v.toString().toUtf8().constData(),
                                           nullptr);
                }
            }
            ++r;
            ticker.row();
        }
    } catch (...) {
        // The library still holds its temporary files; let it close them.
        workbook_close(book);
        throw;
    }
    const lxw_error closed = workbook_close(book);
    if (closed != LXW_NO_ERROR)
        throw Failure{QStringLiteral("Ошибка записи книги Excel: %1")
                          .arg(QString::fromUtf8(lxw_strerror(closed)))};
    return ticker.done();
}

qint64 writeXlsx(const QString &path, TableSource &source, const Progress &progress)
{
    return writeXlsxBook(path, QStringLiteral("Таблица"), source, progress);
}

} // namespace detail

// ---------------------------------------------------------------------------
// Adding a sheet to an existing workbook. No packaged library edits an xlsx,
// so the package is opened as the zip it is: the new sheet goes in as a new
// part, the workbook, its relations, the content types and the styles get
// their entries added, and every other part is copied untouched.

namespace
{

const QString kMainNs = QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main");
const QString kRelNs =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
const QString kWorksheetType = kRelNs + QStringLiteral("/worksheet");
const QString kStylesType = kRelNs + QStringLiteral("/styles");
const QString kOfficeDocType = kRelNs + QStringLiteral("/officeDocument");

class ZipReader
{
  public:
    explicit ZipReader(const QString &path)
    {
        int err = 0;
        m_zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
        if (!m_zip) {
            zip_error_t error;
            zip_error_init_with_code(&error, err);
            const QString text = QString::fromUtf8(zip_error_strerror(&error));
            zip_error_fini(&error);
            throw Failure{QStringLiteral("Файл не является книгой Excel (xlsx): %1").arg(text)};
        }
    }
    ~ZipReader()
    {
        if (m_zip)
            zip_discard(m_zip);
    }
    bool has(const QString &name) const
    {
        return zip_name_locate(m_zip, name.toUtf8().constData(), 0) >= 0;
    }
    QByteArray read(const QString &name) const
    {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat(m_zip, name.toUtf8().constData(), 0, &st) != 0)
            throw Failure{QStringLiteral("В книге нет части %1.").arg(name)};
        zip_file_t *f = zip_fopen(m_zip, name.toUtf8().constData(), 0);
        if (!f)
            throw Failure{QString::fromUtf8(zip_strerror(m_zip))};
        QByteArray data(qsizetype(st.size), Qt::Uninitialized);
        const zip_int64_t got = zip_fread(f, data.data(), st.size);
        zip_fclose(f);
        if (got != zip_int64_t(st.size))
            throw Failure{QStringLiteral("Не удается прочитать часть %1 книги.").arg(name)};
        return data;
    }

  private:
    zip_t *m_zip = nullptr;
};

struct Relation {
    QString id;
    QString type;
    QString target;
};

QList<Relation> readRelations(const QByteArray &xml)
{
    QList<Relation> rels;
    QXmlStreamReader r(xml);
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == QLatin1String("Relationship")) {
            const auto a = r.attributes();
            rels << Relation{a.value("Id").toString(), a.value("Type").toString(),
                             a.value("Target").toString()};
        }
    }
    return rels;
}

// "xl/workbook.xml" + "worksheets/sheet1.xml" -> "xl/worksheets/sheet1.xml"
QString resolvePart(const QString &fromPart, const QString &target)
{
    if (target.startsWith(QLatin1Char('/')))
        return target.mid(1);
    QStringList parts = fromPart.split(QLatin1Char('/'));
    parts.removeLast();
    for (const QString &piece : target.split(QLatin1Char('/'))) {
        if (piece == QLatin1String(".."))
            parts.removeLast();
        else if (piece != QLatin1String("."))
            parts << piece;
    }
    return parts.join(QLatin1Char('/'));
}

QString relsOf(const QString &part)
{
    const int slash = int(part.lastIndexOf(QLatin1Char('/')));
    return part.left(slash + 1) + QStringLiteral("_rels/") + part.mid(slash + 1) +
           QStringLiteral(".rels");
}

struct Book {
    QString workbookPart;
    QString stylesPart;
    QStringList sheetNames;
    QList<Relation> relations;
    QString relPrefix; // the prefix the workbook binds to the relations namespace
};

Book readBook(const ZipReader &zip)
{
    Book book;
    book.workbookPart = QStringLiteral("xl/workbook.xml");
    if (zip.has(QStringLiteral("_rels/.rels")))
        for (const Relation &rel : readRelations(zip.read(QStringLiteral("_rels/.rels"))))
            if (rel.type == kOfficeDocType)
                book.workbookPart = resolvePart(QString(), rel.target);
    if (!zip.has(book.workbookPart))
        throw Failure{QStringLiteral("Файл не является книгой Excel (xlsx).")};
    QXmlStreamReader r(zip.read(book.workbookPart));
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement())
            continue;
        if (r.name() == QLatin1String("workbook"))
            for (const QXmlStreamNamespaceDeclaration &ns : r.namespaceDeclarations())
                if (ns.namespaceUri() == kRelNs)
                    book.relPrefix = ns.prefix().toString();
        if (r.name() == QLatin1String("sheet") && r.namespaceUri() == kMainNs)
            book.sheetNames << r.attributes().value("name").toString();
    }
    if (r.hasError())
        throw Failure{QStringLiteral("Книга Excel повреждена: %1").arg(r.errorString())};
    const QString rels = relsOf(book.workbookPart);
    if (zip.has(rels))
        book.relations = readRelations(zip.read(rels));
    for (const Relation &rel : book.relations)
        if (rel.type == kStylesType)
            book.stylesPart = resolvePart(book.workbookPart, rel.target);
    return book;
}

QString attr(const QString &text)
{
    QString out = text.toHtmlEscaped();
    return out;
}

// Inserts text before the closing tag of an element (with any prefix) and
// sets its count attribute to the new number of children.
bool appendChildren(QByteArray &xml, const QString &element, const QByteArray &children, int added)
{
    QString text = QString::fromUtf8(xml);
    const QRegularExpression open(QStringLiteral("<((?:\\w+:)?)%1\\b([^>]*?)(/?)>").arg(element));
    const QRegularExpressionMatch m = open.match(text);
    if (!m.hasMatch())
        return false;
    const QString prefix = m.captured(1);
    QString attrs = m.captured(2);
    const QRegularExpression countRe(QStringLiteral("\\bcount=\"(\\d+)\""));
    const QRegularExpressionMatch cm = countRe.match(attrs);
    int count = 0;
    if (cm.hasMatch()) {
        count = cm.captured(1).toInt();
        attrs.replace(cm.capturedStart(), cm.capturedLength(),
                      QStringLiteral("count=\"%1\"").arg(count + added));
    }
    QString body = QString::fromUtf8(children);
    if (!prefix.isEmpty())
        body.replace(QStringLiteral("<"), QStringLiteral("<") + prefix)
            .replace(QStringLiteral("<") + prefix + QStringLiteral("/"),
                     QStringLiteral("</") + prefix);
    if (m.captured(3) == QLatin1String("/")) {
        text.replace(m.capturedStart(), m.capturedLength(),
                     QStringLiteral("<%1%2%3>%4</%1%2>").arg(prefix, element, attrs, body));
    } else {
        const QString close = QStringLiteral("</%1%2>").arg(prefix, element);
        const qsizetype at = text.indexOf(close, m.capturedEnd());
        if (at < 0)
            return false;
        text.insert(at, body);
        text.replace(m.capturedStart(), m.capturedLength(),
                     QStringLiteral("<%1%2%3>").arg(prefix, element, attrs));
    }
    xml = text.toUtf8();
    return true;
}

int countChildren(const QByteArray &xml, const QString &element, const QString &child)
{
    QXmlStreamReader r(xml);
    int depth = -1;
    int n = 0;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            if (depth < 0 && r.name() == element) {
                depth = 0;
                continue;
            }
            if (depth >= 0) {
                if (depth == 0 && r.name() == child)
                    ++n;
                ++depth;
            }
        } else if (r.isEndElement() && depth >= 0) {
            if (depth == 0)
                break;
            --depth;
        }
    }
    return n;
}

QString columnLetters(int column)
{
    QString letters;
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar('A' + (c - 1) % 26));
    return letters;
}

double excelSerial(const QDateTime &dt)
{
    // Days since 30 December 1899, the epoch spreadsheet programs count
    // from (it absorbs the 1900 leap-year slip for dates after February).
    static const QDate epoch(1899, 12, 30);
    const QTime t = dt.time();
    return double(epoch.daysTo(dt.date())) + (t.msecsSinceStartOfDay() / 86400000.0);
}

QString xmlText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        const ushort u = ch.unicode();
        if (u < 0x20 && u != '\t' && u != '\n' && u != '\r')
            continue; // not allowed in XML 1.0
        switch (u) {
        case '&':
            out += QStringLiteral("&amp;");
            break;
        case '<':
            out += QStringLiteral("&lt;");
            break;
        case '>':
            out += QStringLiteral("&gt;");
            break;
        default:
            out += ch;
        }
    }
    return out;
}

struct SheetStyles {
    int header = -1;
    int date = -1;
    int dateTime = -1;
};

qint64 writeSheetXml(const QString &path, TableSource &source, const SheetStyles &styles,
                     const Progress &progress)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Failure{file.errorString()};
    QByteArray out;
    auto flush = [&](bool force) {
        if (out.size() < (1 << 20) && !force)
            return;
        if (file.write(out) != out.size())
            throw Failure{file.errorString()};
        out.clear();
    };
    const QList<ExportColumn> &columns = source.columns();
    QStringList letters;
    for (qsizetype c = 0; c < columns.size(); ++c)
        letters << columnLetters(int(c));
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"" +
           kMainNs.toUtf8() +
           "\"><sheetViews><sheetView workbookViewId=\"0\"><pane ySplit=\"1\" "
           "topLeftCell=\"A2\" activePane=\"bottomLeft\" state=\"frozen\"/>"
           "</sheetView></sheetViews><cols>";
    for (qsizetype c = 0; c < columns.size(); ++c)
        out += QStringLiteral("<col min=\"%1\" max=\"%1\" width=\"%2\" customWidth=\"1\"/>")
                   .arg(c + 1)
                   .arg(columnWidth(columns[c]))
                   .toUtf8();
    out += "</cols><sheetData><row r=\"1\">";
    const QString headerStyle =
        styles.header >= 0 ? QStringLiteral(" s=\"%1\"").arg(styles.header) : QString();
    for (qsizetype c = 0; c < columns.size(); ++c)
        out += QStringLiteral("<c r=\"%1\"%2 t=\"inlineStr\"><is><t>%3</t></is></c>")
                   .arg(letters[c] + QLatin1Char('1'), headerStyle, xmlText(columns[c].title))
                   .toUtf8();
    out += "</row>";
    Ticker ticker(progress, source.rowCount());
    QVariantList row;
    QString line;
    qint64 r = 1;
    source.rewind();
    while (source.next(row)) {
        if (++r > kSheetRows)
            throw Failure{QStringLiteral("В таблице больше строк, чем помещается на листе (%1).")
                              .arg(kSheetRows - 1)};
        const QString rowNumber = QString::number(r);
        line = QStringLiteral("<row r=\"%1\">").arg(rowNumber);
        for (qsizetype c = 0; c < row.size(); ++c) {
            const QVariant &v = row[c];
            if (v.isNull())
                continue;
            const QString ref = letters[c] + rowNumber;
            switch (v.typeId()) {
            case QMetaType::LongLong:
            case QMetaType::Int:
            case QMetaType::Double:
                line += QStringLiteral("<c r=\"%1\"><v>%2</v></c>")
                            .arg(ref, QString::number(v.toDouble(), 'g',
                                                      QLocale::FloatingPointShortest));
                break;
            case QMetaType::Bool:
                line += QStringLiteral("<c r=\"%1\" t=\"b\"><v>%2</v></c>")
                            .arg(ref, v.toBool() ? QStringLiteral("1") : QStringLiteral("0"));
                break;
            case QMetaType::QDateTime: {
                const QDateTime dt = v.toDateTime();
                const int style = dt.time() == QTime(0, 0) ? styles.date : styles.dateTime;
                if (style >= 0) {
                    line += QStringLiteral("<c r=\"%1\" s=\"%2\"><v>%3</v></c>")
                                .arg(ref)
                                .arg(style)
                                .arg(QString::number(excelSerial(dt), 'g',
                                                     QLocale::FloatingPointShortest));
                    break;
                }
                [[fallthrough]];
            }
            default:
                line += QStringLiteral("<c r=\"%1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">"
                                       "%2</t></is></c>")
                            .arg(ref, xmlText(textOfValue(v)));
            }
        }
        line += QStringLiteral("</row>");
        out += line.toUtf8();
        flush(false);
        ticker.row();
    }
    out += "</sheetData></worksheet>";
    flush(true);
    file.close();
    return ticker.done();
}

void zipPut(zip_t *zip, const QString &name, const QByteArray &data)
{
    // libzip reads the buffer when the archive is closed: keep a copy that
    // lives as long as the archive by letting libzip own it.
    void *copy = malloc(size_t(data.size()));
    if (!copy)
        throw Failure{QStringLiteral("Недостаточно памяти.")};
    memcpy(copy, data.constData(), size_t(data.size()));
    zip_source_t *src = zip_source_buffer(zip, copy, zip_uint64_t(data.size()), 1);
    if (!src) {
        free(copy);
        throw Failure{QString::fromUtf8(zip_strerror(zip))};
    }
    if (zip_file_add(zip, name.toUtf8().constData(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) <
        0) {
        zip_source_free(src);
        throw Failure{QString::fromUtf8(zip_strerror(zip))};
    }
}

} // namespace

QStringList listWorkbookSheets(const QString &path, QString *error)
{
    try {
        ZipReader zip(path);
        return readBook(zip).sheetNames;
    } catch (const Failure &f) {
        if (error)
            *error = f.message;
        return {};
    }
}

Outcome addWorkbookSheet(const QString &path, const QString &sheet, TableSource &source,
                         const Progress &progress)
{
    return run([&]() -> qint64 {
        if (!QFile::exists(path)) {
            if (auto bad = checkTableName(NameTarget::WorkbookSheet, sheet, {}))
                throw Failure{*bad};
            PendingFile file(path, QStringLiteral(".xlsx"));
            const qint64 rows = writeXlsxBook(file.path(), sheet, source, progress);
            file.commit();
            return rows;
        }
        ZipReader zip(path);
        const Book book = readBook(zip);
        if (auto bad = checkTableName(NameTarget::WorkbookSheet, sheet, book.sheetNames))
            throw Failure{*bad};

        // Styles for the titles and the dates, added after the workbook's own.
        SheetStyles styles;
        QByteArray stylesXml;
        if (!book.stylesPart.isEmpty() && zip.has(book.stylesPart)) {
            stylesXml = zip.read(book.stylesPart);
            const int fonts = countChildren(stylesXml, QStringLiteral("fonts"), "font");
            const int xfs = countChildren(stylesXml, QStringLiteral("cellXfs"), "xf");
            QByteArray trial = stylesXml;
            if (xfs > 0 &&
                appendChildren(trial, QStringLiteral("fonts"),
                               "<font><b/><sz val=\"11\"/><name val=\"Calibri\"/></font>", 1) &&
                appendChildren(
                    trial, QStringLiteral("cellXfs"),
                    QStringLiteral("<xf numFmtId=\"0\" fontId=\"%1\" fillId=\"0\" borderId=\"0\" "
                                   "xfId=\"0\" applyFont=\"1\"/>"
                                   "<xf numFmtId=\"14\" fontId=\"0\" fillId=\"0\" borderId=\"0\" "
                                   "xfId=\"0\" applyNumberFormat=\"1\"/>"
                                   "<xf numFmtId=\"22\" fontId=\"0\" fillId=\"0\" borderId=\"0\" "
                                   "xfId=\"0\" applyNumberFormat=\"1\"/>")
                        .arg(fonts)
                        .toUtf8(),
                    3)) {
                stylesXml = trial;
                styles = {xfs, xfs + 1, xfs + 2};
            } else {
                stylesXml.clear();
            }
        }

        // A part name and a relation id nobody uses yet.
        int n = int(book.sheetNames.size()) + 1;
        QString sheetPart;
        do {
            sheetPart =
                resolvePart(book.workbookPart, QStringLiteral("worksheets/sheet%1.xml").arg(n++));
        } while (zip.has(sheetPart));
        QString relId;
        for (int k = int(book.relations.size()) + 1;; ++k) {
            relId = QStringLiteral("rId%1").arg(k);
            bool used = false;
            for (const Relation &rel : book.relations)
                used = used || rel.id == relId;
            if (!used)
                break;
        }
        QByteArray workbookXml = zip.read(book.workbookPart);
        int sheetId = 0;
        {
            QXmlStreamReader r(workbookXml);
            while (!r.atEnd()) {
                r.readNext();
                if (r.isStartElement() && r.name() == QLatin1String("sheet"))
                    sheetId = std::max(sheetId, r.attributes().value("sheetId").toInt());
            }
        }
        const QString relAttr = book.relPrefix.isEmpty()
                                    ? QStringLiteral("xmlns:r=\"%1\" r:id").arg(kRelNs)
                                    : book.relPrefix + QStringLiteral(":id");
        const QString sheetEntry = QStringLiteral("<sheet name=\"%1\" sheetId=\"%2\" %3=\"%4\"/>")
                                       .arg(attr(sheet))
                                       .arg(sheetId + 1)
                                       .arg(relAttr, relId);
        if (!appendChildren(workbookXml, QStringLiteral("sheets"), sheetEntry.toUtf8(), 0))
            throw Failure{QStringLiteral("Книга Excel повреждена: нет списка листов.")};

        const QString relsPart = relsOf(book.workbookPart);
        QByteArray relsXml = zip.read(relsPart);
        const QString bookDir =
            book.workbookPart.left(book.workbookPart.lastIndexOf(QLatin1Char('/')) + 1);
        const QString target = sheetPart.startsWith(bookDir) ? sheetPart.mid(bookDir.size())
                                                             : QLatin1Char('/') + sheetPart;
        const QString relEntry =
            QStringLiteral("<Relationship Id=\"%1\" Type=\"%2\" Target=\"%3\"/>")
                .arg(relId, kWorksheetType, target);
        if (!appendChildren(relsXml, QStringLiteral("Relationships"), relEntry.toUtf8(), 0))
            throw Failure{QStringLiteral("Книга Excel повреждена: нет связей книги.")};

        QByteArray typesXml = zip.read(QStringLiteral("[Content_Types].xml"));
        const QString typeEntry =
            QStringLiteral("<Override PartName=\"/%1\" ContentType=\"application/"
                           "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>")
                .arg(sheetPart);
        if (!appendChildren(typesXml, QStringLiteral("Types"), typeEntry.toUtf8(), 0))
            throw Failure{QStringLiteral("Книга Excel повреждена: нет списка типов.")};

        // The sheet itself is streamed to a file first; then the package is
        // rewritten under a temporary name with the unchanged parts copied
        // as they are.
        QTemporaryDir scratch;
        const QString sheetFile = scratch.filePath(QStringLiteral("sheet.xml"));
        const qint64 rows = writeSheetXml(sheetFile, source, styles, progress);

        PendingFile file(path, QStringLiteral(".xlsx"));
        QFile::remove(file.path());
        if (!QFile::copy(path, file.path()))
            throw Failure{QStringLiteral("Не удается скопировать книгу.")};
        int err = 0;
        zip_t *out = zip_open(file.nativePath().constData(), 0, &err);
        if (!out)
            throw Failure{QStringLiteral("Не удается открыть копию книги.")};
        try {
            zipPut(out, book.workbookPart, workbookXml);
            zipPut(out, relsPart, relsXml);
            zipPut(out, QStringLiteral("[Content_Types].xml"), typesXml);
            if (!stylesXml.isEmpty())
                zipPut(out, book.stylesPart, stylesXml);
            zip_source_t *src =
                zip_source_file(out, QFile::encodeName(sheetFile).constData(), 0, -1);
            if (!src || zip_file_add(out, sheetPart.toUtf8().constData(), src, 0) < 0) {
                if (src)
                    zip_source_free(src);
                throw Failure{QString::fromUtf8(zip_strerror(out))};
            }
            if (progress && !progress(rows, rows))
                throw Cancelled{};
        } catch (...) {
            zip_discard(out);
            throw;
        }
        if (zip_close(out) != 0) {
            const QString why = QString::fromUtf8(zip_strerror(out));
            zip_discard(out);
            throw Failure{QStringLiteral("Ошибка записи книги: %1").arg(why)};
        }
        file.commit();
        return rows;
    });
}

} // namespace ostrev::exporter
