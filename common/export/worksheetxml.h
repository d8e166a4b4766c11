// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "exportdetail.h"

#include <exception>
#include <functional>
#include <string>
#include <vector>
#include <zip.h>

// The worksheets of xlsx workbooks, written straight from the rows: the
// sheet's XML is made piece by piece while libzip reads it for deflating,
// so neither the XML nor the table is ever whole in memory or on disk.
namespace ostrev::exporter::detail
{

// Rows a sheet holds, the titles included.
constexpr qint64 kSheetRows = 1048576;

// Which cell formats (cellXfs entries of the styles part) the cells use;
// -1: none (the titles are then plain and dates go as text).
struct SheetStyles {
    int header = -1;
    int date = -1;
    int dateTime = -1;
};

// Width of a column in characters, as the sheet's <col> element states it.
double columnWidth(const ExportColumn &column);

// Days since 30 December 1899 (spreadsheet programs' day numbers), for a
// date on or after 1 March 1900; below that the numbering has the 1900
// leap-year slip, so such dates go as text.
bool excelSerial(const QDateTime &dt, double *serial);

// Appends text as XML character data: &, < and > as entities, a carriage
// return as a character reference (a parser would turn it into a line
// feed), and what XML cannot hold at all (control characters, U+FFFE,
// U+FFFF) as the _xHHHH_ escapes spreadsheet programs read back; a "_"
// that would read as such an escape is escaped itself.
void appendXmlText(std::string &out, const QString &text);

// Writes sheets of rows from a source. One sheet holds kSheetRows - 1 rows
// under its titles. When a sheet is full and rows are left, moreRows()
// tells so and begin() starts the next sheet with them; without spillOver
// that is a failure instead.
class SheetXml
{
  public:
    SheetXml(TableSource &source, const SheetStyles &styles, Ticker &ticker, bool spillOver);
    void begin(bool firstSheet);
    // Appends the next part of the sheet to out; false once the sheet is
    // complete (the closing tags are then in out).
    bool produce(std::string &out);
    bool moreRows() const { return m_carried; }

  private:
    void head(std::string &out);
    void row(std::string &out);

    TableSource &m_source;
    const SheetStyles m_styles;
    Ticker &m_ticker;
    const bool m_spillOver;
    std::vector<std::string> m_letters;
    QVariantList m_row;
    qint64 m_rowNumber = 0;
    bool m_firstSheet = true;
    bool m_started = false;
    bool m_complete = true;
    bool m_carried = false; // m_row holds a row read for the next sheet
};

// A zip entry whose bytes a function makes as libzip reads them (when the
// archive is closed), deflated at the given level. An exception from the
// function ends the archive's zip_close() with an error and is kept for
// rethrow() to raise again.
class StreamedEntry
{
  public:
    using Fill = std::function<bool(std::string &)>; // false: nothing more
    explicit StreamedEntry(Fill fill);
    ~StreamedEntry();
    StreamedEntry(const StreamedEntry &) = delete;
    StreamedEntry &operator=(const StreamedEntry &) = delete;
    void add(zip_t *zip, const QString &name, int level);
    // Raises what the fill function threw, if it threw.
    void rethrow() const;

  private:
    static zip_int64_t callback(void *self, void *data, zip_uint64_t length,
                                zip_source_cmd_t command);
    zip_int64_t read(char *data, zip_uint64_t length);

    Fill m_fill;
    std::string m_buffer;
    size_t m_offset = 0;
    bool m_ended = false;
    zip_error_t m_error;
    std::exception_ptr m_failure;
};

} // namespace ostrev::exporter::detail
