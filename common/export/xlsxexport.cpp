// SPDX-License-Identifier: GPL-3.0-or-later
#include "exportdetail.h"
#include "worksheetxml.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <xlsxwriter.h>
#include <zip.h>

namespace ostrev::exporter
{
using namespace detail;

namespace
{

static_assert(kSheetRows == LXW_ROW_MAX);

// Sheets are deflated at the fastest level: a sheet of a million rows is
// most of a workbook's writing time, and the best level would only make
// the file a little smaller.
constexpr int kSheetCompression = 1;

QString sheetNameFrom(const QString &name)
{
    QString clean;
    for (const QChar ch : name)
        if (!QStringLiteral("[]:*?/\\").contains(ch))
            clean += ch;
    clean = clean.left(31).trimmed();
    return clean.isEmpty() ? QStringLiteral("Таблица") : clean;
}

QString zipErrorText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

// An archive open for writing, discarded unchanged unless close() succeeds.
// A StreamedEntry added to it must outlive it.
class Archive
{
  public:
    // shown: the workbook the export is for, as failures name it.
    Archive(const QString &path, int flags, const QString &shown) : m_shown(shown)
    {
        int err = 0;
        m_zip = zip_open(QFile::encodeName(path).constData(), flags, &err);
        if (!m_zip)
            throw Failure{QStringLiteral("Не удается создать книгу Excel %1: %2")
                              .arg(m_shown, zipErrorText(err))};
    }
    ~Archive()
    {
        if (m_zip)
            zip_discard(m_zip);
    }
    Archive(const Archive &) = delete;
    Archive &operator=(const Archive &) = delete;
    zip_t *get() const { return m_zip; }
    // Writes the archive; what a streamed entry threw is raised again.
    void close(const StreamedEntry *streamed = nullptr)
    {
        if (zip_close(m_zip) == 0) {
            m_zip = nullptr;
            return;
        }
        if (streamed)
            streamed->rethrow();
        throw Failure{QStringLiteral("Не удается записать книгу Excel %1: %2")
                          .arg(m_shown, QString::fromUtf8(zip_strerror(m_zip)))};
    }

  private:
    QString m_shown;
    zip_t *m_zip = nullptr;
};

QString sheetPartName(int number)
{
    return QStringLiteral("xl/worksheets/sheet%1.xml").arg(number);
}

// Everything of a new workbook but its sheets' rows, written by
// libxlsxwriter: content types, relations, document properties, the
// workbook with its list of sheets, the styles with the title and date
// formats, and an empty part for each sheet. Gives the cell formats'
// numbers, which the streamed sheets refer to.
SheetStyles writeBookFrame(const QString &path, const QStringList &sheetNames,
                           const QString &scratch, const QString &shown)
{
    QByteArray tmpdir = QFile::encodeName(scratch);
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = tmpdir.data();
    lxw_workbook *book = workbook_new_opt(QFile::encodeName(path).constData(), &options);
    if (!book)
        throw Failure{QStringLiteral("Не удается создать книгу Excel.")};
    lxw_format *bold = workbook_add_format(book);
    format_set_bold(bold);
    lxw_format *dateFormat = workbook_add_format(book);
    format_set_num_format(dateFormat, "dd.mm.yyyy");
    lxw_format *dateTimeFormat = workbook_add_format(book);
    format_set_num_format(dateTimeFormat, "dd.mm.yyyy hh:mm:ss");
    // Numbering a format puts it in the styles part, though no cell that
    // libxlsxwriter writes uses it.
    const SheetStyles styles{lxw_format_get_xf_index(bold), lxw_format_get_xf_index(dateFormat),
                             lxw_format_get_xf_index(dateTimeFormat)};
    for (const QString &name : sheetNames) {
        if (!workbook_add_worksheet(book, name.toUtf8().constData())) {
            workbook_close(book);
            throw Failure{QStringLiteral("Не удается добавить лист \"%1\".").arg(name)};
        }
    }
    const lxw_error closed = workbook_close(book);
    if (closed != LXW_NO_ERROR)
        throw Failure{QStringLiteral("Не удается записать книгу Excel %1: %2")
                          .arg(shown, QString::fromUtf8(lxw_strerror(closed)))};
    return styles;
}

bool operator==(const SheetStyles &a, const SheetStyles &b)
{
    return a.header == b.header && a.date == b.date && a.dateTime == b.dateTime;
}

} // namespace

namespace detail
{

// A new workbook. The rows go straight into the sheets' XML, which is
// deflated as it is made, first into an archive of the sheets alone: only
// at the end is it known how many sheets a table fills (one holds about a
// million rows; a longer table goes on in further sheets, each with the
// titles). Then the workbook is put together from libxlsxwriter's frame,
// with the sheets' compressed data copied as it is.
qint64 writeXlsxBook(const PendingFile &file, const QString &sheetName, TableSource &source,
                     const Progress &progress)
{
    const QString &path = file.path();
    const QString shown = QDir::toNativeSeparators(file.finalPath());
    // The work folder goes next to the workbook, where a later export
    // finds it should this process be killed.
    const WorkFolder scratch(path);
    const QString framePath = scratch.filePath(QStringLiteral("frame.xlsx"));
    const QString sheetsPath = scratch.filePath(QStringLiteral("sheets.zip"));
    const QString baseName = sheetNameFrom(sheetName);
    QStringList names = {baseName};
    const SheetStyles styles = writeBookFrame(framePath, names, scratch.path(), shown);

    Ticker ticker(progress, source.rowCount());
    SheetXml sheet(source, styles, ticker, true);
    source.rewind();
    for (int number = 1;; ++number) {
        sheet.begin(number == 1);
        StreamedEntry entry([&](std::string &out) { return sheet.produce(out); });
        Archive sheets(sheetsPath, number == 1 ? ZIP_CREATE | ZIP_TRUNCATE : 0, shown);
        entry.add(sheets.get(), sheetPartName(number), kSheetCompression);
        sheets.close(&entry);
        if (!sheet.moreRows())
            break;
        const QString tail = QStringLiteral(" (%1)").arg(number + 1);
        names << baseName.left(31 - tail.size()) + tail;
    }
    if (names.size() > 1 && !(writeBookFrame(framePath, names, scratch.path(), shown) == styles))
        throw Failure{QStringLiteral("Не удается создать книгу Excel: форматы ячеек изменились.")};

    // The frame's parts in its order, each sheet's place taken by the
    // streamed one; the compressed data is copied, not deflated again.
    int err = 0;
    zip_t *frame = zip_open(QFile::encodeName(framePath).constData(), ZIP_RDONLY, &err);
    if (!frame)
        throw Failure{QStringLiteral("Не удается создать книгу Excel: %1").arg(zipErrorText(err))};
    zip_t *streamed = zip_open(QFile::encodeName(sheetsPath).constData(), ZIP_RDONLY, &err);
    if (!streamed) {
        zip_discard(frame);
        throw Failure{QStringLiteral("Не удается создать книгу Excel: %1").arg(zipErrorText(err))};
    }
    struct Sources {
        zip_t *frame;
        zip_t *streamed;
        ~Sources()
        {
            zip_discard(streamed);
            zip_discard(frame);
        }
    } sources{frame, streamed};
    {
        // Closed (or discarded) before the archives it copies from.
        Archive book(path, ZIP_CREATE | ZIP_TRUNCATE, shown);
        const zip_int64_t parts = zip_get_num_entries(frame, 0);
        int sheetsPlaced = 0;
        for (zip_int64_t i = 0; i < parts; ++i) {
            const char *name = zip_get_name(frame, zip_uint64_t(i), 0);
            if (!name)
                throw Failure{QString::fromUtf8(zip_strerror(frame))};
            zip_t *from = frame;
            zip_int64_t index = i;
            const zip_int64_t own = zip_name_locate(streamed, name, 0);
            if (own >= 0) {
                from = streamed;
                index = own;
                ++sheetsPlaced;
            }
            zip_source_t *src = zip_source_zip(book.get(), from, zip_uint64_t(index), 0, 0, -1);
            if (!src || zip_file_add(book.get(), name, src, ZIP_FL_ENC_UTF_8) < 0) {
                if (src)
                    zip_source_free(src);
                throw Failure{QString::fromUtf8(zip_strerror(book.get()))};
            }
        }
        if (sheetsPlaced != names.size())
            throw Failure{QStringLiteral("Не удается создать книгу Excel: нет места для листа.")};
        book.close();
    }
    return ticker.done();
}

qint64 writeXlsx(const PendingFile &file, TableSource &source, const Progress &progress)
{
    return writeXlsxBook(file, QStringLiteral("Таблица"), source, progress);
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

namespace detail
{

QStringList workbookSheets(const QString &path)
{
    ZipReader zip(path);
    return readBook(zip).sheetNames;
}

qint64 addSheet(const QString &path, const QString &sheet, TableSource &source,
                const Progress &progress)
{
    if (!QFile::exists(path)) {
        if (auto bad = checkTableName(NameTarget::WorkbookSheet, sheet, {}))
            throw Failure{*bad};
        PendingFile file(path, QStringLiteral(".xlsx"));
        const qint64 rows = writeXlsxBook(file, sheet, source, progress);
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
    const QString relEntry = QStringLiteral("<Relationship Id=\"%1\" Type=\"%2\" Target=\"%3\"/>")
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

    // The package is rewritten under a temporary name: the unchanged
    // parts are copied as they are, and the new sheet is made from the
    // rows while it is deflated.
    PendingFile file(path, QStringLiteral(".xlsx"));
    QFile::remove(file.path());
    if (!QFile::copy(path, file.path()))
        throw Failure{QStringLiteral("Не удается скопировать книгу.")};
    Ticker ticker(progress, source.rowCount());
    SheetXml sheetXml(source, styles, ticker, false);
    source.rewind();
    sheetXml.begin(false);
    StreamedEntry entry([&](std::string &out) { return sheetXml.produce(out); });
    Archive out(file.path(), 0, QDir::toNativeSeparators(path));
    zipPut(out.get(), book.workbookPart, workbookXml);
    zipPut(out.get(), relsPart, relsXml);
    zipPut(out.get(), QStringLiteral("[Content_Types].xml"), typesXml);
    if (!stylesXml.isEmpty())
        zipPut(out.get(), book.stylesPart, stylesXml);
    entry.add(out.get(), sheetPart, kSheetCompression);
    out.close(&entry);
    const qint64 rows = ticker.done();
    if (progress && !progress(rows, rows))
        throw Cancelled{};
    file.commit();
    return rows;
}

} // namespace detail
} // namespace ostrev::exporter
