// SPDX-License-Identifier: GPL-3.0-or-later
#include "exportdetail.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

// The text-like formats: CSV, aligned plain text, HTML and RTF.
namespace ostrev::exporter::detail
{
namespace
{

// Buffered output to the pending file. A failed write names the file the
// export is for and says why, as the system tells it (a full disk, a file
// size limit).
class Sink
{
  public:
    // The part file is opened without O_CREAT, so it must already exist; O_TRUNC empties it.
    // m_final keeps the final path only for error messages.
    explicit Sink(const PendingFile &file) : m_final(file.finalPath())
    {
        m_fd = ::open(file.nativePath().constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (m_fd < 0)
            fail(errno);
        // Reserving one chunk plus slack lets the row that crosses the threshold be appended
        // without a reallocation before the flush.
        m_buffer.reserve(kChunk + 4096);
    }
    // The destructor closes quietly on an exception path; only close() reports a failed close, so
    // every writer calls it before returning.
    ~Sink()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Sink(const Sink &) = delete;
    Sink &operator=(const Sink &) = delete;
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
    // The flush check for bytes a writer appended straight into buffer(); without it the buffer
    // would grow with the whole table.
    void wrote()
    {
        if (m_buffer.size() >= kChunk)
            flush();
    }
    void close()
    {
        flush();
        // m_fd is cleared before ::close so that, if fail() throws, the destructor does not close
        // the descriptor a second time.
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0)
            fail(errno);
    }

  private:
    // 1 MiB: output is handed to the system in chunks of about this size.
    static constexpr qsizetype kChunk = 1 << 20;
    void flush()
    {
        const char *p = m_buffer.constData();
        size_t left = size_t(m_buffer.size());
        // ::write may take fewer bytes than asked; the loop advances p by what was written until
        // nothing is left.
        while (left > 0) {
            const ssize_t n = ::write(m_fd, p, left);
            if (n < 0) {
                // An interrupt that cancels the export is seen at the next
                // batch of rows; the write itself goes on.
                if (errno == EINTR)
                    continue;
                // fail() never returns, so a negative n is never added to p.
                fail(errno);
            }
            p += n;
            left -= size_t(n);
        }
        m_buffer.clear();
    }
    [[noreturn]] void fail(int error) const { throw writeFailure(m_final, error); }
    QString m_final;
    int m_fd = -1;
    QByteArray m_buffer;
};

// Quoting is needed only for a quote, comma, CR or LF; for example, say "hi" becomes "say ""hi"""
// with the inner quotes doubled, and plain text is returned unchanged.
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
    // UTF-8 bytes of non-ASCII characters are all 0x80 or above, so a byte scan for the four ASCII
    // specials cannot match inside a multi-byte character.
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
    // Second pass: the whole cell is copied, each quote written twice, between enclosing quotes.
    for (p = begin; p != end; ++p) {
        if (*p == '"')
            out += '"';
        out += *p;
    }
    out += '"';
}

} // namespace

qint64 writeCsv(const PendingFile &file, TableSource &source, const Progress &progress)
{
    Sink out(file);
    // The byte-order mark makes spreadsheet programs read the file as
    // UTF-8, so Cyrillic titles and texts come out right.
    out.write(QByteArray("\xEF\xBB\xBF"));
    QStringList titles;
    for (const ExportColumn &c : source.columns())
        titles << csvField(c.title);
    // The title line ends in CRLF like every record line.
    out.write(titles.join(QLatin1Char(',')) + QStringLiteral("\r\n"));
    Ticker ticker(progress, source.rowCount());
    TextRow row;
    source.rewind();
    while (source.nextText(row)) {
        // Each line is built straight in the Sink's buffer, so no per-row QByteArray is made;
        // wrote() then flushes once a chunk has gathered.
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

namespace
{

// Numeric kinds are the ones right-aligned in the text, HTML and RTF writers.
bool isNumeric(ValueKind kind)
{
    return kind == ValueKind::Integer || kind == ValueKind::Real;
}

} // namespace

qint64 writeText(const PendingFile &file, TableSource &source, const Progress &progress)
{
    // First pass for the column widths, second for the lines.
    const QList<ExportColumn> &columns = source.columns();
    // Each width starts at its title's length in UTF-16 units, so a column is never narrower than
    // its title.
    QList<qsizetype> widths;
    for (const ExportColumn &c : columns)
        widths << c.title.size();
    QVariantList row;
    source.rewind();
    {
        // The first pass reports progress with an unknown total (-1); its Ticker ends with this
        // block, before the second pass starts its own.
        Ticker first(progress, -1);
        while (source.next(row)) {
            for (qsizetype c = 0; c < row.size(); ++c)
                widths[c] = std::max(widths[c], textOfValue(row[c]).size());
            first.row();
        }
    }
    Sink out(file);
    auto cell = [&](const QString &text, qsizetype c, bool right) {
        return right ? text.rightJustified(widths[c]) : text.leftJustified(widths[c]);
    };
    QString line;
    for (qsizetype c = 0; c < columns.size(); ++c)
        line += (c ? QStringLiteral("  ") : QString()) + cell(columns[c].title, c, false);
    // trimmed() removes the padding after the last title, as the data lines below drop theirs.
    out.write(line.trimmed() + QLatin1Char('\n'));
    line.clear();
    for (qsizetype c = 0; c < columns.size(); ++c)
        line += (c ? QStringLiteral("  ") : QString()) + QString(widths[c], QLatin1Char('-'));
    out.write(line + QLatin1Char('\n'));
    Ticker ticker(progress, source.rowCount());
    source.rewind();
    while (source.next(row)) {
        line.clear();
        // Numeric cells are right-justified, so 12.5 in width 7 becomes "   12.5"; justification
        // pads only and never cuts text.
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

qint64 writeHtml(const PendingFile &file, TableSource &source, const Progress &progress)
{
    Sink out(file);
    // A fixed page head; the td.n rule right-aligns cells the rows mark with class n.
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
        // Each cell's text is HTML-escaped, and numeric columns get class n.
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

namespace
{

// RTF is 7-bit: everything beyond ASCII goes as \uN with "?" for readers
// that do not know Unicode.
QByteArray rtfText(const QString &text)
{
    QByteArray out;
    out.reserve(text.size() + 8);
    for (const QChar ch : text) {
        const ushort u = ch.unicode();
        // Backslash and braces are RTF control characters, so each is written with a leading
        // backslash.
        if (u == '\\' || u == '{' || u == '}') {
            out += '\\';
            out += char(u);
        } else if (u == '\n') {
            // A line break becomes \line so a cell keeps its lines; CR is dropped, so CRLF yields
            // one break.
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

} // namespace

qint64 writeRtf(const PendingFile &file, TableSource &source, const Progress &progress)
{
    const QList<ExportColumn> &columns = source.columns();
    // Equal widths across a landscape A4 text area (in twips).
    const int total = 14000;
    // 14000 twips split equally, at least 600 each: 5 columns give 2800; 30 columns give 600,
    // making the table wider than the text area.
    const int width = columns.isEmpty() ? total : std::max(600, total / int(columns.size()));
    QByteArray rowStart = "\\trowd\\trgaph60\\trleft0";
    // Every cell gets a single 10-twip border on all four sides; \cellx is a running right edge,
    // so column c ends at width*(c+1).
    for (qsizetype c = 0; c < columns.size(); ++c)
        rowStart += "\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10\\clbrdrb\\brdrs\\brdrw10"
                    "\\clbrdrr\\brdrs\\brdrw10\\cellx" +
                    QByteArray::number(width * int(c + 1));
    rowStart += '\n';
    Sink out(file);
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
        // Every row repeats the row definition, since RTF keeps table cell layout per row.
        line = rowStart;
        for (qsizetype c = 0; c < row.size(); ++c)
            line += (isNumeric(columns[c].kind) ? "\\pard\\intbl\\qr " : "\\pard\\intbl ") +
                    rtfText(textOfValue(row[c])) + "\\cell\n";
        out.write(line + "\\row\n");
        ticker.row();
    }
    // An empty paragraph ends the table before the group that began the document is closed.
    out.write(QByteArray("\\pard\\par\n}\n"));
    out.close();
    return ticker.done();
}

} // namespace ostrev::exporter::detail
