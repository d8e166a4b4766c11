// SPDX-License-Identifier: GPL-3.0-or-later
#include "tablewriters.h"

#include "exportdetail.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iconv.h>
#include <sys/stat.h>

namespace ostrev::exporter
{
namespace detail
{

namespace
{

// The process's file-creation mask. Linux tells it in /proc without
// changing it; setting and restoring it would, for a moment, give files
// that other threads create meanwhile the wrong mode.
mode_t processUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(mask);
            }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

} // namespace

PendingFile::PendingFile(const QString &finalPath, const QString &suffix) : m_final(finalPath)
{
    const QFileInfo info(finalPath);
    QTemporaryFile probe(info.absoluteDir().filePath(
        QStringLiteral(".%1.part-XXXXXX%2").arg(info.completeBaseName(), suffix)));
    if (!probe.open())
        throw Failure{QStringLiteral("Не удается создать файл в папке %1: %2")
                          .arg(QDir::toNativeSeparators(info.absolutePath()), probe.errorString())};
    probe.setAutoRemove(false);
    m_temp = probe.fileName();
}

PendingFile::~PendingFile()
{
    if (!m_done)
        QFile::remove(m_temp);
}

QByteArray PendingFile::nativePath() const
{
    return QFile::encodeName(m_temp);
}

void PendingFile::commit()
{
    // The temporary file was made readable by its owner only; the finished
    // one gets what a file made in place would have (or keeps the mode of
    // the one it replaces), so that the programs it is meant for can read it.
    struct stat before = {};
    mode_t mode = 0;
    if (::stat(QFile::encodeName(m_final).constData(), &before) == 0) {
        mode = before.st_mode & 07777;
    } else {
        mode = 0666 & ~processUmask();
    }
    ::chmod(QFile::encodeName(m_temp).constData(), mode);
    // rename() replaces the target in one step: a reader sees the old file
    // or the new one, never a half-written one.
    if (std::rename(QFile::encodeName(m_temp).constData(),
                    QFile::encodeName(m_final).constData()) != 0)
        throw Failure{QStringLiteral("Не удается записать файл %1: %2")
                          .arg(QDir::toNativeSeparators(m_final),
                               QString::fromLocal8Bit(std::strerror(errno)))};
    m_done = true;
}

ColumnMeasures measureColumns(TableSource &source, const Progress &progress, const char *codepage)
{
    const QList<ExportColumn> &columns = source.columns();
    ColumnMeasures m{QList<int>(columns.size(), 1), QList<bool>(columns.size(), false)};
    QVariantList row;
    source.rewind();
    Ticker first(progress, -1);
    while (source.next(row)) {
        for (qsizetype c = 0; c < row.size(); ++c) {
            const QVariant &v = row[c];
            if (v.isNull())
                continue;
            if (v.typeId() == QMetaType::QDateTime)
                m.hasTime[c] = m.hasTime[c] || v.toDateTime().time() != QTime(0, 0);
            else if (columns[c].kind == ValueKind::Text || v.typeId() == QMetaType::QString)
                m.textBytes[c] =
                    std::max(m.textBytes[c], int(encodeCodepage(v.toString(), codepage).size()));
        }
        first.row();
    }
    return m;
}

QByteArray encodeCodepage(const QString &text, const char *codepage)
{
    const QByteArray utf8 = text.toUtf8();
    bool ascii = true;
    for (const char c : utf8)
        ascii = ascii && (static_cast<unsigned char>(c) < 0x80);
    if (ascii)
        return utf8; // the same bytes in every code page we write
    QByteArray out;
    // One converter per code page and thread: opening one is costly.
    struct Converter {
        QByteArray page;
        iconv_t cd = reinterpret_cast<iconv_t>(-1);
        ~Converter()
        {
            if (cd != reinterpret_cast<iconv_t>(-1))
                iconv_close(cd);
        }
    };
    thread_local Converter conv;
    if (conv.page != codepage) {
        if (conv.cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(conv.cd);
        conv.page = codepage;
        conv.cd = iconv_open((conv.page + "//TRANSLIT").constData(), "UTF-8");
    }
    iconv_t cd = conv.cd;
    if (cd == reinterpret_cast<iconv_t>(-1))
        return text.toLatin1();
    iconv(cd, nullptr, nullptr, nullptr, nullptr); // back to the initial state
    out.resize(utf8.size() + 4);
    char *in = const_cast<char *>(utf8.constData());
    size_t inLeft = size_t(utf8.size());
    char *dst = out.data();
    size_t outLeft = size_t(out.size());
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &dst, &outLeft) != size_t(-1))
            break;
        if (errno == EILSEQ || errno == EINVAL) {
            // Skip one UTF-8 sequence the page cannot hold.
            int len = 1;
            const unsigned char lead = static_cast<unsigned char>(*in);
            if (lead >= 0xF0)
                len = 4;
            else if (lead >= 0xE0)
                len = 3;
            else if (lead >= 0xC0)
                len = 2;
            len = int(std::min<size_t>(size_t(len), inLeft));
            in += len;
            inLeft -= size_t(len);
            if (outLeft > 0) {
                *dst++ = '?';
                --outLeft;
            }
        } else {
            break;
        }
    }
    out.truncate(out.size() - qsizetype(outLeft));
    return out;
}

} // namespace detail

using namespace detail;

namespace
{

// Buffered output to the pending file.
class Sink
{
  public:
    explicit Sink(const QString &path) : m_file(path)
    {
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw Failure{m_file.errorString()};
        m_buffer.reserve(kChunk + 4096);
    }
    void write(const QByteArray &bytes)
    {
        m_buffer += bytes;
        if (m_buffer.size() >= kChunk)
            flush();
    }
    void write(const QString &text) { write(text.toUtf8()); }
    // For a writer that builds its lines in place: append to buffer(), then
    // call wrote().
    QByteArray &buffer() { return m_buffer; }
    void wrote()
    {
        if (m_buffer.size() >= kChunk)
            flush();
    }
    void close()
    {
        flush();
        if (!m_file.flush())
            throw Failure{m_file.errorString()};
        m_file.close();
    }

  private:
    static constexpr qsizetype kChunk = 1 << 20;
    void flush()
    {
        if (m_buffer.isEmpty())
            return;
        if (m_file.write(m_buffer) != m_buffer.size())
            throw Failure{m_file.errorString()};
        m_buffer.clear();
    }
    QFile m_file;
    QByteArray m_buffer;
};

QString csvField(const QString &text)
{
    bool plain = true;
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u == u'"' || u == u',' || u == u'\r' || u == u'\n') {
            plain = false;
            break;
        }
    }
    if (plain)
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// The same quoting on UTF-8 text (the characters that matter are ASCII).
void appendCsvField(QByteArray &out, QByteArrayView text)
{
    const char *begin = text.data();
    const char *end = begin + text.size();
    const char *p = begin;
    while (p != end && *p != '"' && *p != ',' && *p != '\r' && *p != '\n')
        ++p;
    if (p == end) {
        out.append(text);
        return;
    }
    out += '"';
    for (p = begin; p != end; ++p) {
        if (*p == '"')
            out += '"';
        out += *p;
    }
    out += '"';
}

qint64 writeCsv(const QString &path, TableSource &source, const Progress &progress)
{
    Sink out(path);
    // The byte-order mark makes spreadsheet programs read the file as
    // UTF-8, so Cyrillic titles and texts come out right.
    out.write(QByteArray("\xEF\xBB\xBF"));
    QStringList titles;
    for (const ExportColumn &c : source.columns())
        titles << csvField(c.title);
    out.write(titles.join(QLatin1Char(',')) + QStringLiteral("\r\n"));
    Ticker ticker(progress, source.rowCount());
    TextRow row;
    source.rewind();
    while (source.nextText(row)) {
        QByteArray &line = out.buffer();
        for (qsizetype c = 0; c < row.ends.size(); ++c) {
            if (c)
                line += ',';
            appendCsvField(line, row.cell(c));
        }
        line += "\r\n";
        out.wrote();
        ticker.row();
    }
    out.close();
    return ticker.done();
}

bool isNumeric(ValueKind kind)
{
    return kind == ValueKind::Integer || kind == ValueKind::Real;
}

qint64 writeText(const QString &path, TableSource &source, const Progress &progress)
{
    // First pass for the column widths, second for the lines.
    const QList<ExportColumn> &columns = source.columns();
    QList<qsizetype> widths;
    for (const ExportColumn &c : columns)
        widths << c.title.size();
    QVariantList row;
    source.rewind();
    {
        Ticker first(progress, -1);
        while (source.next(row)) {
            for (qsizetype c = 0; c < row.size(); ++c)
                widths[c] = std::max(widths[c], textOfValue(row[c]).size());
            first.row();
        }
    }
    Sink out(path);
    auto cell = [&](const QString &text, qsizetype c, bool right) {
        return right ? text.rightJustified(widths[c]) : text.leftJustified(widths[c]);
    };
    QString line;
    for (qsizetype c = 0; c < columns.size(); ++c)
        line += (c ? QStringLiteral("  ") : QString()) + cell(columns[c].title, c, false);
    out.write(line.trimmed() + QLatin1Char('\n'));
    line.clear();
    for (qsizetype c = 0; c < columns.size(); ++c)
        line += (c ? QStringLiteral("  ") : QString()) + QString(widths[c], QLatin1Char('-'));
    out.write(line + QLatin1Char('\n'));
    Ticker ticker(progress, source.rowCount());
    source.rewind();
    while (source.next(row)) {
        line.clear();
        for (qsizetype c = 0; c < row.size(); ++c)
            line += (c ? QStringLiteral("  ") : QString()) +
                    cell(textOfValue(row[c]), c, isNumeric(columns[c].kind));
        // No trailing blanks after the last column.
        while (line.endsWith(QLatin1Char(' ')))
            line.chop(1);
        out.write(line + QLatin1Char('\n'));
        ticker.row();
    }
    out.close();
    return ticker.done();
}

qint64 writeHtml(const QString &path, TableSource &source, const Progress &progress)
{
    Sink out(path);
    out.write(QStringLiteral(
        "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>OSTREV</title>\n"
        "<style>table{border-collapse:collapse;font-family:Arial,sans-serif;font-size:10pt}"
        "th,td{border:1px solid #808080;padding:2px 6px}th{background:#D8DEE8}"
        "td.n{text-align:right}</style>\n</head>\n<body>\n<table>\n<tr>"));
    const QList<ExportColumn> &columns = source.columns();
    for (const ExportColumn &c : columns)
        out.write(QStringLiteral("<th>") + c.title.toHtmlEscaped() + QStringLiteral("</th>"));
    out.write(QStringLiteral("</tr>\n"));
    Ticker ticker(progress, source.rowCount());
    QVariantList row;
    QString line;
    source.rewind();
    while (source.next(row)) {
        line = QStringLiteral("<tr>");
        for (qsizetype c = 0; c < row.size(); ++c)
            line += (isNumeric(columns[c].kind) ? QStringLiteral("<td class=\"n\">")
                                                : QStringLiteral("<td>")) +
                    textOfValue(row[c]).toHtmlEscaped() + QStringLiteral("</td>");
        out.write(line + QStringLiteral("</tr>\n"));
        ticker.row();
    }
    out.write(QStringLiteral("</table>\n</body>\n</html>\n"));
    out.close();
    return ticker.done();
}

// RTF is 7-bit: everything beyond ASCII goes as \uN with "?" for readers
// that do not know Unicode.
QByteArray rtfText(const QString &text)
{
    QByteArray out;
    out.reserve(text.size() + 8);
    for (const QChar ch : text) {
        const ushort u = ch.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            out += '\\';
            out += char(u);
        } else if (u == '\n') {
            out += "\\line ";
        } else if (u == '\r') {
            continue;
        } else if (u < 0x80) {
            out += char(u);
        } else {
            out += "\\u" + QByteArray::number(qint16(u)) + '?';
        }
    }
    return out;
}

qint64 writeRtf(const QString &path, TableSource &source, const Progress &progress)
{
    const QList<ExportColumn> &columns = source.columns();
    // Equal widths across a landscape A4 text area (in twips).
    const int total = 14000;
    const int width = columns.isEmpty() ? total : std::max(600, total / int(columns.size()));
    QByteArray rowStart = "\\trowd\\trgaph60\\trleft0";
    for (qsizetype c = 0; c < columns.size(); ++c)
        rowStart += "\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10\\clbrdrb\\brdrs\\brdrw10"
                    "\\clbrdrr\\brdrs\\brdrw10\\cellx" +
                    QByteArray::number(width * int(c + 1));
    rowStart += '\n';
    Sink out(path);
    out.write(QByteArray("{\\rtf1\\ansi\\ansicpg1251\\deff0\\uc1\n"
                         "{\\fonttbl{\\f0\\fswiss\\fcharset204 Arial;}}\n"
                         "\\paperw16838\\paperh11906\\landscape\\margl567\\margr567\\margt567"
                         "\\margb567\n\\f0\\fs18\n"));
    QByteArray line = rowStart;
    for (const ExportColumn &c : columns)
        line += "\\pard\\intbl\\b " + rtfText(c.title) + "\\b0\\cell\n";
    out.write(line + "\\row\n");
    Ticker ticker(progress, source.rowCount());
    QVariantList row;
    source.rewind();
    while (source.next(row)) {
        line = rowStart;
        for (qsizetype c = 0; c < row.size(); ++c)
            line += (isNumeric(columns[c].kind) ? "\\pard\\intbl\\qr " : "\\pard\\intbl ") +
                    rtfText(textOfValue(row[c])) + "\\cell\n";
        out.write(line + "\\row\n");
        ticker.row();
    }
    out.write(QByteArray("\\pard\\par\n}\n"));
    out.close();
    return ticker.done();
}

QString suffixOf(FileFormat format)
{
    switch (format) {
    case FileFormat::Dbase3:
    case FileFormat::Dbase4:
        return QStringLiteral(".dbf");
    case FileFormat::Paradox3:
    case FileFormat::Paradox4:
    case FileFormat::Paradox5:
    case FileFormat::Paradox7:
        return QStringLiteral(".db");
    case FileFormat::Xlsx:
        return QStringLiteral(".xlsx");
    default:
        return QStringLiteral(".tmp");
    }
}

} // namespace

Outcome writeFile(FileFormat format, const QString &path, TableSource &source,
                  const Progress &progress)
{
    return run([&]() -> qint64 {
        PendingFile file(path, suffixOf(format));
        qint64 rows = 0;
        switch (format) {
        case FileFormat::Text:
            rows = writeText(file.path(), source, progress);
            break;
        case FileFormat::Csv:
            rows = writeCsv(file.path(), source, progress);
            break;
        case FileFormat::Html:
            rows = writeHtml(file.path(), source, progress);
            break;
        case FileFormat::Rtf:
            rows = writeRtf(file.path(), source, progress);
            break;
        case FileFormat::Xlsx:
            rows = writeXlsx(file.path(), source, progress);
            break;
        case FileFormat::Dbase3:
        case FileFormat::Dbase4:
            rows = writeDbf(file.path(), format == FileFormat::Dbase4, source, progress);
            break;
        case FileFormat::Paradox3:
            rows = writeParadox(file.path(), 3, source, progress);
            break;
        case FileFormat::Paradox4:
            rows = writeParadox(file.path(), 4, source, progress);
            break;
        case FileFormat::Paradox5:
            rows = writeParadox(file.path(), 5, source, progress);
            break;
        case FileFormat::Paradox7:
            rows = writeParadox(file.path(), 7, source, progress);
            break;
        }
        if (progress && !progress(rows, rows))
            throw Cancelled{};
        file.commit();
        return rows;
    });
}

std::optional<QString> checkTableName(NameTarget target, const QString &name,
                                      const QStringList &existing)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("Введите имя новой таблицы.");
    if (trimmed != name)
        return QStringLiteral("Имя таблицы не может начинаться или кончаться пробелом.");
    for (const QString &there : existing)
        if (there.compare(name, Qt::CaseInsensitive) == 0)
            return QStringLiteral("Таблица \"%1\" уже есть.").arg(there);
    for (const QChar ch : name)
        if (ch.category() == QChar::Other_Control || ch.category() == QChar::Other_Format)
            return QStringLiteral("Имя таблицы содержит недопустимый символ.");
    if (target == NameTarget::WorkbookSheet) {
        if (name.size() > 31)
            return QStringLiteral("Имя листа длиннее 31 символа.");
        static const QString forbidden = QStringLiteral("[]:*?/\\");
        for (const QChar ch : name)
            if (forbidden.contains(ch))
                return QStringLiteral("Имя листа не может содержать символы [ ] : * ? / \\.");
        if (name.startsWith(QLatin1Char('\'')) || name.endsWith(QLatin1Char('\'')))
            return QStringLiteral("Имя листа не может начинаться или кончаться апострофом.");
    } else {
        // The name is quoted as an identifier; a quote inside would need
        // doubling, which other programs reading the file may not expect.
        if (name.contains(QLatin1Char('"')))
            return QStringLiteral("Имя таблицы не может содержать кавычки.");
        if (name.startsWith(QStringLiteral("sqlite_"), Qt::CaseInsensitive))
            return QStringLiteral("Имена, начинающиеся с sqlite_, заняты самой базой данных.");
        if (name.size() > 128)
            return QStringLiteral("Имя таблицы длиннее 128 символов.");
    }
    return std::nullopt;
}

QStringList fieldNamesFor(const QList<ExportColumn> &columns, int limit)
{
    QStringList names;
    for (const ExportColumn &c : columns) {
        QString base;
        for (const QChar ch : c.name)
            if ((ch.unicode() < 0x80 && ch.isLetterOrNumber()) || ch == QLatin1Char('_'))
                base += ch;
        if (base.isEmpty() || base.at(0).isDigit())
            base.prepend(QLatin1Char('F'));
        base = base.left(limit);
        QString name = base;
        for (int n = 1; names.contains(name, Qt::CaseInsensitive); ++n) {
            const QString tail = QString::number(n);
            name = base.left(limit - int(tail.size())) + tail;
        }
        names << name;
    }
    return names;
}

} // namespace ostrev::exporter
