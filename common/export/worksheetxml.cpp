// SPDX-License-Identifier: GPL-3.0-or-later
#include "worksheetxml.h"

#include <QDateTime>
#include <charconv>
#include <cmath>
#include <cstring>

namespace ostrev::exporter::detail
{
namespace
{

// Enough XML for libzip to deflate before the next rows are made.
constexpr size_t kChunk = 256 * 1024;

// Converts a zero-based column index into spreadsheet letters using base 26 with no zero digit.
// Index 0 gives c=1, so "A". Index 25 gives c=26, so "Z". Index 26 gives c=27: first 'A', then
// c=(27-1)/26=1 adds another 'A' in front, so "AA".
std::string columnLetters(int column)
{
    std::string letters;
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        letters.insert(letters.begin(), char('A' + (c - 1) % 26));
    return letters;
}

// std::to_chars with no format writes the shortest text that reads back to the same value, with no
// locale involved. 32 characters are enough for any int, qlonglong or double passed here.
template <typename T> void appendNumber(std::string &out, T value)
{
    char buf[32];
    const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    out.append(buf, end);
}

// Always writes four uppercase hex digits from the low 16 bits. For example, 0x1F becomes
// "_x001F_".
void appendEscape(std::string &out, char32_t u)
{
    static const char hex[] = "0123456789ABCDEF";
    const char text[] = {
        '_',          'x', hex[(u >> 12) & 0xF], hex[(u >> 8) & 0xF], hex[(u >> 4) & 0xF],
        hex[u & 0xF], '_'};
    out.append(text, sizeof text);
}

bool isHex(char16_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// "_xHHHH_" at p: text a spreadsheet program would read as an escape.
bool readsAsEscape(const char16_t *p, qsizetype left)
{
    // p[0] is the '_' itself; the left >= 7 check keeps p[1] to p[6] inside the string before they
    // are read.
    return left >= 7 && p[1] == 'x' && isHex(p[2]) && isHex(p[3]) && isHex(p[4]) && isHex(p[5]) &&
           p[6] == '_';
}

// Only these four characters count, because a leading or trailing one would be dropped by a reader
// unless xml:space="preserve" is set.
bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') ||
           c == QLatin1Char('\r');
}

// Appended after </sheetData> when the sheet is closed.
const char *const kStandardMargins = "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" "
                                     "bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>";

} // namespace

// Example: a DateTime column titled "Дата" (4 characters) rises to 19, so width = 21.
// (21*7+5)/7*256 = 5558.86, floored to 5558, and 5558/256 = 21.7109375.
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
        // Text columns take their declared length, or 16 if none is declared, capped at 50; a
        // longer title still wins.
        chars = std::max(chars, std::min(c.length > 0 ? c.length : 16, 50));
    }
    // Characters of the standard font become the width a spreadsheet
    // program stores: 7 pixels a digit plus 5 of padding, in 1/256ths.
    const int width = chars + 2;
    return std::floor((width * 7 + 5) / 7.0 * 256.0) / 256.0;
}

// Takes the day from the Julian day difference and the fraction from milliseconds past midnight,
// in the QDateTime's own time spec. Example: 1 March 1900 gives 61, and noon that day gives 61.5.
// A false result makes row() write the value as text.
bool excelSerial(const QDateTime &dt, double *serial)
{
    static const qint64 epoch = QDate(1899, 12, 30).toJulianDay();
    static const QDate first(1900, 3, 1);
    static const QDate last(9999, 12, 31);
    const QDate d = dt.date();
    if (!d.isValid() || d < first || d > last)
        return false;
    *serial = double(d.toJulianDay() - epoch) + dt.time().msecsSinceStartOfDay() / 86400000.0;
    return true;
}

// Converts UTF-16 to UTF-8 by hand, escaping as it goes, so no intermediate QByteArray is built
// for each cell.
void appendXmlText(std::string &out, const QString &text)
{
    const auto *p = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = p[i];
        if (u < 0x80) {
            switch (u) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            // Kept as a reference because a literal CR would be normalised away by an XML parser.
            case '\r':
                out += "&#13;";
                break;
            case '\t':
            case '\n':
                out += char(u);
                break;
            // Only an underscore that starts a full "_xHHHH_" pattern is escaped (as _x005F_); any
            // other underscore stays literal.
            case '_':
                if (readsAsEscape(p + i, n - i))
                    out += "_x005F_";
                else
                    out += '_';
                break;
            default:
                // Tab and LF were handled above, so this catches the remaining C0 controls, which
                // XML 1.0 cannot contain.
                if (u < 0x20)
                    appendEscape(out, u);
                else
                    out += char(u);
            }
        } else if (u < 0x800) {
            out += char(0xC0 | (u >> 6));
            out += char(0x80 | (u & 0x3F));
        } else if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
            // Combines the pair and advances i past the low half. Example: U+1F600 becomes F0 9F
            // 98 80.
            const char32_t c = QChar::surrogateToUcs4(u, p[++i]);
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else if (QChar::isSurrogate(u)) {
            // A lone surrogate has no UTF-8 form, so it is replaced rather than encoded.
            out += "\xEF\xBF\xBD"; // half a pair: the replacement character
        } else if (u == 0xFFFE || u == 0xFFFF) {
            // These two are not XML characters, so they go out as _xFFFE_ or _xFFFF_.
            appendEscape(out, u);
        } else {
            out += char(0xE0 | (u >> 12));
            out += char(0x80 | ((u >> 6) & 0x3F));
            out += char(0x80 | (u & 0x3F));
        }
    }
}

// Letters are computed once for each source column; row() and head() index into them instead of
// recomputing them for every cell.
SheetXml::SheetXml(TableSource &source, const SheetStyles &styles, Ticker &ticker, bool spillOver)
    : m_source(source), m_styles(styles), m_ticker(ticker), m_spillOver(spillOver)
{
    for (qsizetype c = 0; c < source.columns().size(); ++c)
        m_letters.push_back(columnLetters(int(c)));
}

// Resets per-sheet state but leaves m_carried alone, so a row held back from a full sheet is
// written first on the next one. Row 1 is the title row, and produce() increments before writing,
// so data starts at row 2.
void SheetXml::begin(bool firstSheet)
{
    m_firstSheet = firstSheet;
    m_started = false;
    m_complete = false;
    m_rowNumber = 1;
}

void SheetXml::head(std::string &out)
{
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
           "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
           "<sheetViews><sheetView ";
    // Only a new workbook's first sheet is the one shown; a sheet added to
    // a workbook leaves its choice alone.
    if (m_firstSheet)
        out += "tabSelected=\"1\" ";
    // Freezes the title row so it stays visible while scrolling.
    out += "workbookViewId=\"0\"><pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" "
           "state=\"frozen\"/><selection pane=\"bottomLeft\"/></sheetView></sheetViews>"
           "<sheetFormatPr defaultRowHeight=\"15\"/>";
    const QList<ExportColumn> &columns = m_source.columns();
    if (!columns.isEmpty()) {
        out += "<cols>";
        for (qsizetype c = 0; c < columns.size(); ++c) {
            out += "<col min=\"";
            // Column numbers in <col> are 1-based, one element per column.
            appendNumber(out, c + 1);
            out += "\" max=\"";
            appendNumber(out, c + 1);
            out += "\" width=\"";
            appendNumber(out, columnWidth(columns[c]));
            out += "\" customWidth=\"1\"/>";
        }
        out += "</cols>";
    }
    out += "<sheetData><row r=\"1\">";
    for (qsizetype c = 0; c < columns.size(); ++c) {
        out += "<c r=\"";
        out += m_letters[size_t(c)];
        out += '1';
        // With no header style (-1), the s attribute is omitted and the titles stay plain.
        if (m_styles.header >= 0) {
            out += "\" s=\"";
            appendNumber(out, m_styles.header);
        }
        out += "\" t=\"inlineStr\"><is><t>";
        appendXmlText(out, columns[c].title);
        out += "</t></is></c>";
    }
    out += "</row>";
}

// Writes m_row, which produce() has just filled, as row m_rowNumber.
void SheetXml::row(std::string &out)
{
    char number[24];
    const size_t numberSize =
        size_t(std::to_chars(number, number + sizeof number, m_rowNumber).ptr - number);
    out += "<row r=\"";
    out.append(number, numberSize);
    out += "\">";
    // The start of a cell. Its reference is optional and said only after
    // an empty cell: a cell without one is the next in its row. The
    // references would be a third of the XML, and with their row numbers
    // changing every row they also keep the deflater from finding repeats.
    qsizetype next = 0;
    // Example: cells 0 and 1 are written, 2 is null and 3 is present in row 5. That gives "<c",
    // "<c", then "<c r=\"D5\"", because next was 2.
    auto open = [&](qsizetype c) {
        if (c == next) {
            out += "<c";
        } else {
            out += "<c r=\"";
            out += m_letters[size_t(c)];
            out.append(number, numberSize);
            out += '"';
        }
        next = c + 1;
    };
    auto real = [&](qsizetype c, double value) {
        open(c);
        if (std::isfinite(value)) {
            out += "><v>";
            appendNumber(out, value);
            out += "</v></c>";
        } else {
            // A cell has no infinity or NaN; the error value is the honest
            // stand-in.
            out += " t=\"e\"><v>#NUM!</v></c>";
        }
    };
    // An empty string writes no cell at all, so the next written cell carries an explicit
    // reference.
    auto text = [&](qsizetype c, const QString &s) {
        if (s.isEmpty())
            return;
        open(c);
        out += " t=\"inlineStr\"><is>";
        out += isBlank(s.front()) || isBlank(s.back()) ? "<t xml:space=\"preserve\">" : "<t>";
        appendXmlText(out, s);
        out += "</t></is></c>";
    };
    // Values beyond the column count are dropped; a short row simply ends early.
    const qsizetype n = std::min(m_row.size(), qsizetype(m_letters.size()));
    for (qsizetype c = 0; c < n; ++c) {
        const QVariant &v = m_row[c];
        if (v.isNull())
            continue;
        // Reads the payload through constData() for known types, avoiding QVariant conversions for
        // every cell.
        switch (v.typeId()) {
        case QMetaType::LongLong:
            open(c);
            out += "><v>";
            appendNumber(out, *static_cast<const qlonglong *>(v.constData()));
            out += "</v></c>";
            break;
        case QMetaType::Int:
            open(c);
            out += "><v>";
            appendNumber(out, *static_cast<const int *>(v.constData()));
            out += "</v></c>";
            break;
        case QMetaType::Double:
            real(c, *static_cast<const double *>(v.constData()));
            break;
        case QMetaType::Bool:
            open(c);
            out += *static_cast<const bool *>(v.constData()) ? " t=\"b\"><v>1</v></c>"
                                                             : " t=\"b\"><v>0</v></c>";
            break;
        case QMetaType::QDateTime: {
            const auto &dt = *static_cast<const QDateTime *>(v.constData());
            // A time of exactly midnight is taken as a plain date and gets the date format.
            const int style = dt.time() == QTime(0, 0) ? m_styles.date : m_styles.dateTime;
            double serial = 0;
            // Without the needed style, or for a date outside excelSerial's range, the value falls
            // back to text.
            if (style >= 0 && excelSerial(dt, &serial)) {
                open(c);
                out += " s=\"";
                appendNumber(out, style);
                out += "\"><v>";
                appendNumber(out, serial);
                out += "</v></c>";
            } else {
                text(c, textOfValue(v));
            }
            break;
        }
        case QMetaType::QString:
            text(c, *static_cast<const QString *>(v.constData()));
            break;
        default:
            text(c, textOfValue(v));
        }
    }
    out += "</row>";
}

// Each call appends at least kChunk bytes beyond what out held on entry, unless the sheet ends
// first. The first call also writes the head.
bool SheetXml::produce(std::string &out)
{
    if (m_complete)
        return false;
    if (!m_started) {
        head(out);
        m_started = true;
    }
    const size_t target = out.size() + kChunk;
    while (out.size() < target) {
        bool have = false;
        // Rows reach kSheetRows only after the last row that fits has been written. One more row
        // is read to learn whether the table goes on; if it does, it stays in m_row with m_carried
        // set, and have stays false, so this sheet is closed.
        if (m_rowNumber >= kSheetRows) {
            // The sheet is full: a row left over goes to the next one.
            m_carried = m_source.next(m_row);
            if (m_carried && !m_spillOver)
                throw Failure{
                    QStringLiteral("В таблице больше строк, чем помещается на листе (%1).")
                        .arg(kSheetRows - 1)};
        } else if (m_carried) {
            m_carried = false;
            have = true;
        } else {
            have = m_source.next(m_row);
        }
        if (!have) {
            out += "</sheetData>";
            out += kStandardMargins;
            out += "</worksheet>";
            m_complete = true;
            return false;
        }
        // Incremented before writing, so the first data row is 2.
        ++m_rowNumber;
        row(out);
        m_ticker.row();
    }
    return true;
}

StreamedEntry::StreamedEntry(Fill fill) : m_fill(std::move(fill))
{
    zip_error_init(&m_error);
}

StreamedEntry::~StreamedEntry()
{
    zip_error_fini(&m_error);
}

// On success the archive owns src; it is freed here only if zip_file_add rejects it.
void StreamedEntry::add(zip_t *zip, const QString &name, int level)
{
    zip_source_t *src = zip_source_function(zip, &StreamedEntry::callback, this);
    if (!src)
        throw Failure{QString::fromUtf8(zip_strerror(zip))};
    const zip_int64_t index = zip_file_add(zip, name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(src);
        throw Failure{QString::fromUtf8(zip_strerror(zip))};
    }
    if (zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_DEFLATE, zip_uint32_t(level)) < 0)
        throw Failure{QString::fromUtf8(zip_strerror(zip))};
}

void StreamedEntry::rethrow() const
{
    if (m_failure)
        std::rethrow_exception(m_failure);
}

// Copies from the buffered chunk and calls m_fill again whenever the chunk is used up. It returns
// less than length only after fill has reported the end, and 0 then tells libzip the data is
// finished. Example: a 64 KiB read from a 300 KiB chunk leaves m_offset at 64 KiB for the next
// call.
zip_int64_t StreamedEntry::read(char *data, zip_uint64_t length)
{
    zip_uint64_t done = 0;
    while (done < length) {
        if (m_offset == m_buffer.size()) {
            if (m_ended)
                break;
            m_buffer.clear();
            m_offset = 0;
            m_ended = !m_fill(m_buffer);
            continue;
        }
        const size_t n = std::min(size_t(length - done), m_buffer.size() - m_offset);
        std::memcpy(data + done, m_buffer.data() + m_offset, n);
        m_offset += n;
        done += n;
    }
    return zip_int64_t(done);
}

// Dispatches libzip's source commands; only open, read, close, stat, error and free are supported,
// as the SUPPORTS bitmap states.
zip_int64_t StreamedEntry::callback(void *state, void *data, zip_uint64_t length,
                                    zip_source_cmd_t command)
{
    auto *self = static_cast<StreamedEntry *>(state);
    switch (command) {
    case ZIP_SOURCE_OPEN:
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
        return 0;
    case ZIP_SOURCE_READ:
        // Nothing may be thrown through libzip's C code: the exception is
        // kept and the read fails.
        try {
            return self->read(static_cast<char *>(data), length);
        } catch (...) {
            self->m_failure = std::current_exception();
            zip_error_set(&self->m_error, ZIP_ER_CANCELLED, 0);
            return -1;
        }
    // zip_stat_init clears every valid flag, so libzip treats size and CRC as unknown and computes
    // them while reading.
    case ZIP_SOURCE_STAT: {
        auto *st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &self->m_error);
        if (!st)
            return -1;
        zip_stat_init(st); // size unknown until the last row
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&self->m_error, data, length);
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              -1);
    // Any other command is refused with ZIP_ER_OPNOTSUPP, which ZIP_SOURCE_ERROR then reports.
    default:
        zip_error_set(&self->m_error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

} // namespace ostrev::exporter::detail
