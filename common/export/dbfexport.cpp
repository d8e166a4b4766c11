// SPDX-License-Identifier: GPL-3.0-or-later
#include "exportdetail.h"

#include <QDateTime>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <shapefil.h>
#include <vector>

namespace ostrev::exporter::detail
{
namespace
{

// dBASE keeps single-byte text; the language driver byte in the header
// (201, Russian Windows) tells readers which code page that is.
constexpr const char *kCodepage = "CP1251";
constexpr const char *kLanguageDriver = "LDID/201";

struct DbfField {
    int column = 0;
    char type = 'C';
    int width = 1;
    int decimals = 0;
    bool timePart = false; // the time of a date column, kept next to it as text
};

// shapelib writes each record with a seek and a write, then the end-of-file
// mark after it, and seeks back over the mark for the next record: through
// stdio that is a system call or two per record. Its file access goes
// through these hooks instead, which gather the writes in a buffer as long
// as they continue (or overwrite) the stretch it holds.
struct BufferedFile {
    static constexpr size_t kLimit = 1 << 20;
    // Writes that failed since the count was last reset, and the system's
    // reason for the first; shapelib's DBFClose() reports nothing, and the
    // hooks have no other way out.
    static thread_local int failures;
    static thread_local int firstError;
    static void failed(int error)
    {
        if (failures++ == 0)
            firstError = error;
    }
    FILE *fp = nullptr;
    std::vector<char> buffer; // the file's bytes from start on
    SAOffset start = 0;
    SAOffset pos = 0;

    bool flush()
    {
        if (buffer.empty())
            return true;
        const bool ok = fseeko(fp, off_t(start), SEEK_SET) == 0 &&
                        std::fwrite(buffer.data(), 1, buffer.size(), fp) == buffer.size();
        const int error = errno;
        buffer.clear();
        if (!ok)
            failed(error);
        return ok;
    }

    static BufferedFile *of(SAFile file) { return reinterpret_cast<BufferedFile *>(file); }

    static SAFile open(const char *name, const char *access)
    {
        FILE *fp = std::fopen(name, access);
        if (!fp)
            return nullptr;
        auto *f = new BufferedFile;
        f->fp = fp;
        return reinterpret_cast<SAFile>(f);
    }
    static SAOffset write(void *data, SAOffset size, SAOffset count, SAFile file)
    {
        BufferedFile *f = of(file);
        const size_t bytes = size * count;
        if (f->buffer.empty()) {
            f->start = f->pos;
        } else if (f->pos < f->start || f->pos > f->start + f->buffer.size() ||
                   f->buffer.size() >= kLimit) {
            if (!f->flush())
                return 0;
            f->start = f->pos;
        }
        const size_t at = f->pos - f->start;
        if (at + bytes > f->buffer.size())
            f->buffer.resize(at + bytes);
        std::memcpy(f->buffer.data() + at, data, bytes);
        f->pos += bytes;
        return count;
    }
    static SAOffset read(void *data, SAOffset size, SAOffset count, SAFile file)
    {
        BufferedFile *f = of(file);
        if (!f->flush() || fseeko(f->fp, off_t(f->pos), SEEK_SET) != 0)
            return 0;
        const size_t got = std::fread(data, size, count, f->fp);
        f->pos += got * size;
        return got;
    }
    static SAOffset seek(SAFile file, SAOffset offset, int whence)
    {
        BufferedFile *f = of(file);
        if (whence == SEEK_SET) {
            f->pos = offset;
        } else if (whence == SEEK_CUR) {
            f->pos += offset;
        } else {
            if (!f->flush() || fseeko(f->fp, 0, SEEK_END) != 0)
                return SAOffset(-1);
            f->pos = SAOffset(ftello(f->fp)) + offset;
        }
        return 0;
    }
    static SAOffset tell(SAFile file) { return of(file)->pos; }
    static int flushFile(SAFile file)
    {
        BufferedFile *f = of(file);
        return f->flush() && std::fflush(f->fp) == 0 ? 0 : EOF;
    }
    static int close(SAFile file)
    {
        BufferedFile *f = of(file);
        const bool flushed = f->flush();
        const int closed = std::fclose(f->fp);
        const int error = errno;
        delete f;
        if (closed != 0)
            failed(error);
        return flushed && closed == 0 ? 0 : EOF;
    }
};

thread_local int BufferedFile::failures = 0;
thread_local int BufferedFile::firstError = 0;

SAHooks bufferedHooks()
{
    SAHooks hooks;
    SASetupDefaultHooks(&hooks);
    hooks.FOpen = BufferedFile::open;
    hooks.FRead = BufferedFile::read;
    hooks.FWrite = BufferedFile::write;
    hooks.FSeek = BufferedFile::seek;
    hooks.FTell = BufferedFile::tell;
    hooks.FFlush = BufferedFile::flushFile;
    hooks.FClose = BufferedFile::close;
    return hooks;
}

// A number as shapelib writes it ("%*.*f": right-aligned in the field,
// cut to the field's width when longer), without going through printf.
class NumberField
{
  public:
    char *integer(qlonglong value, int width)
    {
        char digits[32];
        return place(digits, std::to_chars(digits, digits + sizeof digits, value), width);
    }
    char *real(double value, int width, int decimals)
    {
        char digits[400];
        return place(digits,
                     std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed,
                                   decimals),
                     width);
    }

  private:
    char *place(const char *digits, std::to_chars_result result, int width)
    {
        const size_t length = result.ec == std::errc() ? size_t(result.ptr - digits) : 0;
        const size_t w = size_t(std::clamp(width, 0, int(sizeof m_text) - 1));
        if (length >= w) {
            std::memcpy(m_text, digits, w);
        } else {
            std::memset(m_text, ' ', w - length);
            std::memcpy(m_text + (w - length), digits, length);
        }
        m_text[w] = '\0';
        return m_text;
    }
    char m_text[256];
};

} // namespace

qint64 writeDbf(const PendingFile &file, bool dbase4, TableSource &source, const Progress &progress)
{
    const QList<ExportColumn> &columns = source.columns();
    // A first pass measures the texts and finds out whether dates carry a
    // time of day, which a 'D' field cannot hold.
    const ColumnMeasures measured = measureColumns(source, progress, kCodepage);
    const QList<int> &textBytes = measured.textBytes;
    const QList<bool> &hasTime = measured.hasTime;
    QVariantList row;

    QList<ExportColumn> named;
    QList<DbfField> fields;
    for (qsizetype c = 0; c < columns.size(); ++c) {
        DbfField f;
        f.column = int(c);
        switch (columns[c].kind) {
        case ValueKind::Integer:
            f.type = 'N';
            f.width = 11;
            break;
        case ValueKind::Real:
            // dBASE IV has its own floating type; III only the numeric one.
            f.type = dbase4 ? 'F' : 'N';
            f.width = 20;
            f.decimals = 8;
            break;
        case ValueKind::Boolean:
            f.type = 'L';
            f.width = 1;
            break;
        case ValueKind::DateTime:
            f.type = 'D';
            f.width = 8;
            break;
        case ValueKind::Text:
            f.type = 'C';
            f.width = std::min(254, textBytes[c]);
            break;
        }
        named << columns[c];
        fields << f;
        if (columns[c].kind == ValueKind::DateTime && hasTime[c]) {
            ExportColumn time = columns[c];
            time.name += QStringLiteral("T");
            named << time;
            fields << DbfField{int(c), 'C', 8, 0, true};
        }
    }
    const QStringList names = fieldNamesFor(named, 10);

    SAHooks hooks = bufferedHooks();
    BufferedFile::failures = 0;
    DBFHandle dbf = DBFCreateLL(file.nativePath().constData(), kLanguageDriver, &hooks);
    if (!dbf)
        throw writeFailure(file.finalPath(), errno);
    struct Closer {
        DBFHandle h;
        ~Closer()
        {
            if (h)
                DBFClose(h);
        }
    } closer{dbf};
    for (qsizetype i = 0; i < fields.size(); ++i)
        if (DBFAddNativeFieldType(dbf, names[i].toLatin1().constData(), fields[i].type,
                                  fields[i].width, fields[i].decimals) < 0)
            throw Failure{
                QStringLiteral("Не удается добавить поле %1 в таблицу dBASE.").arg(names[i])};

    Ticker ticker(progress, source.rowCount());
    source.rewind();
    NumberField number;
    int record = 0;
    while (source.next(row)) {
        for (qsizetype i = 0; i < fields.size(); ++i) {
            const DbfField &f = fields[i];
            const QVariant &v = row[f.column];
            const int field = int(i);
            bool ok = true;
            if (v.isNull()) {
                ok = DBFWriteNULLAttribute(dbf, record, field);
            } else if (f.timePart) {
                ok = DBFWriteStringAttribute(
                    dbf, record, field,
                    v.toDateTime().time().toString(QStringLiteral("hh:mm:ss")).toLatin1());
            } else {
                switch (f.type) {
                case 'N':
                case 'F':
                    ok = DBFWriteAttributeDirectly(
                        dbf, record, field,
                        f.decimals == 0 ? number.integer(v.toLongLong(), f.width)
                                        : number.real(v.toDouble(), f.width, f.decimals));
                    break;
                case 'L':
                    ok = DBFWriteLogicalAttribute(dbf, record, field, v.toBool() ? 'T' : 'F');
                    break;
                case 'D':
                    if (v.typeId() == QMetaType::QDateTime) {
                        // shapelib has no date writer: the eight digits go in as they are.
                        QByteArray day =
                            v.toDateTime().date().toString(QStringLiteral("yyyyMMdd")).toLatin1();
                        ok = DBFWriteAttributeDirectly(dbf, record, field, day.data());
                    } else {
                        ok = DBFWriteNULLAttribute(dbf, record, field);
                    }
                    break;
                default:
                    ok = DBFWriteStringAttribute(dbf, record, field,
                                                 encodeCodepage(textOfValue(v), kCodepage));
                }
            }
            // shapelib reports a number that did not fit its field as a
            // failure after writing what it could; that is not worth a
            // stopped export, but a write error is.
            Q_UNUSED(ok);
        }
        ++record;
        ticker.row();
    }
    closer.h = nullptr;
    DBFClose(dbf);
    if (BufferedFile::failures > 0)
        throw writeFailure(file.finalPath(), BufferedFile::firstError);
    return ticker.done();
}

} // namespace ostrev::exporter::detail
