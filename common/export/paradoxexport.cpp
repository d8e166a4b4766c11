// SPDX-License-Identifier: GPL-3.0-or-later
#include "exportdetail.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
// pxlib's header declares C functions without saying so.
extern "C" {
#include <paradox.h>
}

namespace ostrev::exporter::detail
{
namespace
{

constexpr const char *kCodepage = "CP1251";
// Paradox counts days from 1 January of the year 1; pxlib's day numbers
// from the Julian epoch.
constexpr long kDayOffset = 1721425;

struct PxField {
    int column;
    char type;
    int length;
    bool timePart = false;
};

// pxlib seeks and reads the block headers back for every record it puts:
// on a file that is a few system calls per row. The table is built in
// memory instead and written out once complete. pxlib takes only a stdio
// stream to create a table, so it gets one over this memory for that.
struct MemoryStream {
    QByteArray data;
    qsizetype pos = 0;

    static ssize_t read(void *cookie, char *buf, size_t size)
    {
        auto *m = static_cast<MemoryStream *>(cookie);
        const qsizetype n =
            std::max<qsizetype>(0, std::min(qsizetype(size), m->data.size() - m->pos));
        memcpy(buf, m->data.constData() + m->pos, size_t(n));
        m->pos += n;
        return n;
    }
    static ssize_t write(void *cookie, const char *buf, size_t size)
    {
        auto *m = static_cast<MemoryStream *>(cookie);
        const qsizetype end = m->pos + qsizetype(size);
        if (end > m->data.size()) {
            if (end > m->data.capacity())
                m->data.reserve(std::max(end, m->data.capacity() * 2));
            const qsizetype old = m->data.size();
            m->data.resize(end);
            if (m->pos > old) // a gap left by a seek past the end reads as zeros
                memset(m->data.data() + old, 0, size_t(m->pos - old));
        }
        memcpy(m->data.data() + m->pos, buf, size);
        m->pos = end;
        return ssize_t(size);
    }
    static int seek(void *cookie, off64_t *offset, int whence)
    {
        auto *m = static_cast<MemoryStream *>(cookie);
        qsizetype base = 0;
        if (whence == SEEK_CUR)
            base = m->pos;
        else if (whence == SEEK_END)
            base = m->data.size();
        const qsizetype target = base + qsizetype(*offset);
        if (target < 0)
            return -1;
        m->pos = target;
        *offset = target;
        return 0;
    }
    static int close(void *) { return 0; }
};

// What the writer's error handler and its file access share.
struct PxOutput {
    QString errors;
    MemoryStream memory;
};

// pxlib's file access, straight on the table in memory. stdio in between
// (the stream pxlib is created with) would flush its buffer and call the
// stream's functions at every one of the many seeks and position queries
// per record.
MemoryStream &memoryOf(pxdoc_t *px)
{
    return static_cast<PxOutput *>(px->errorhandler_user_data)->memory;
}
size_t memoryRead(pxdoc_t *px, pxstream_t *, size_t size, void *buffer)
{
    return size_t(MemoryStream::read(&memoryOf(px), static_cast<char *>(buffer), size));
}
size_t memoryWrite(pxdoc_t *px, pxstream_t *, size_t size, void *buffer)
{
    return size_t(MemoryStream::write(&memoryOf(px), static_cast<const char *>(buffer), size));
}
int memorySeek(pxdoc_t *px, pxstream_t *, long offset, int whence)
{
    off64_t at = offset;
    return MemoryStream::seek(&memoryOf(px), &at, whence);
}
long memoryTell(pxdoc_t *px, pxstream_t *)
{
    return long(memoryOf(px).pos);
}

void collectError(pxdoc_t *, int level, const char *message, void *data)
{
    if (level == PX_Warning)
        return;
    QString &errors = static_cast<PxOutput *>(data)->errors;
    if (!errors.isEmpty())
        errors += QLatin1Char(' ');
    errors += QString::fromLocal8Bit(message);
}

long paradoxDay(const QDate &d)
{
    return PX_GregorianToSdn(d.year(), d.month(), d.day()) - kDayOffset;
}

// pxlib marks a table as level 5 or 7 only. Levels 4 and 5 share the
// header layout, so a level 4 table gets its version byte afterwards. Level
// 3 has a different header: such a table is written as level 4 with level-3
// field types only, which every Paradox from 4.0 on reads.
void markLevel(QByteArray &table, int version)
{
    constexpr qsizetype kVersionByte = 0x39;
    if (table.size() > kVersionByte)
        table[kVersionByte] = version >= 7 ? char(0x0C) : version >= 5 ? char(0x0B) : char(0x09);
}

// The whole table into the part file, with the system's reason when that
// fails (a full disk).
void writeAll(const PendingFile &file, const QByteArray &bytes)
{
    const int fd = ::open(file.nativePath().constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        throw writeFailure(file.finalPath(), errno);
    const char *p = bytes.constData();
    size_t left = size_t(bytes.size());
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            throw writeFailure(file.finalPath(), error);
        }
        p += n;
        left -= size_t(n);
    }
    if (::close(fd) != 0)
        throw writeFailure(file.finalPath(), errno);
}

} // namespace

qint64 writeParadox(const PendingFile &file, int version, TableSource &source,
                    const Progress &progress)
{
    const QList<ExportColumn> &columns = source.columns();
    // Tables of level 5 and later know long integers, logicals and time
    // stamps; older ones get numbers, short integers and dates.
    const bool level5 = version >= 5;
    const ColumnMeasures measured = measureColumns(source, progress, kCodepage);
    const QList<int> &textBytes = measured.textBytes;
    const QList<bool> &hasTime = measured.hasTime;
    QVariantList row;
    QList<ExportColumn> named;
    QList<PxField> fields;
    for (qsizetype c = 0; c < columns.size(); ++c) {
        const int col = int(c);
        named << columns[c];
        switch (columns[c].kind) {
        case ValueKind::Integer:
            fields << (level5 ? PxField{col, pxfLong, 4} : PxField{col, pxfNumber, 8});
            break;
        case ValueKind::Real:
            fields << PxField{col, pxfNumber, 8};
            break;
        case ValueKind::Boolean:
            fields << (level5 ? PxField{col, pxfLogical, 1} : PxField{col, pxfShort, 2});
            break;
        case ValueKind::DateTime:
            if (level5) {
                fields << PxField{col, pxfTimestamp, 8};
            } else {
                fields << PxField{col, pxfDate, 4};
                if (hasTime[c]) {
                    ExportColumn time = columns[c];
                    time.name += QStringLiteral("T");
                    named << time;
                    fields << PxField{col, pxfAlpha, 8, true};
                }
            }
            break;
        case ValueKind::Text:
            fields << PxField{col, pxfAlpha, std::min(255, textBytes[c])};
            break;
        }
    }
    const QStringList names = fieldNamesFor(named, 25);

    PxOutput output;
    const QString &errors = output.errors;
    MemoryStream &memory = output.memory;
    pxdoc_t *px = PX_new3(collectError, nullptr, nullptr, nullptr, &output);
    if (!px)
        throw Failure{QStringLiteral("Не удается создать таблицу Paradox.")};
    struct Deleter {
        pxdoc_t *px;
        bool open = false;
        ~Deleter()
        {
            if (open)
                PX_close(px);
            PX_delete(px);
        }
    } guard{px};
    // pxlib takes the field list over and frees it with the document.
    auto *list = static_cast<pxfield_t *>(
        px->malloc(px, sizeof(pxfield_t) * size_t(fields.size()), "export fields"));
    int recordSize = 0;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        list[i].px_fname = PX_strdup(px, names[i].toLatin1().constData());
        list[i].px_ftype = fields[i].type;
        list[i].px_flen = fields[i].length;
        list[i].px_fdc = 0;
        recordSize += fields[i].length;
    }
    FILE *stream = fopencookie(
        &memory, "w+",
        {MemoryStream::read, MemoryStream::write, MemoryStream::seek, MemoryStream::close});
    if (!stream)
        throw Failure{QStringLiteral("Не удается создать таблицу Paradox.")};
    struct StreamCloser {
        FILE *f;
        ~StreamCloser() { std::fclose(f); }
    } streamCloser{stream};
    if (PX_create_fp(px, list, int(fields.size()), stream, pxfFileTypNonIndexDB) < 0)
        throw Failure{QStringLiteral("Не удается создать таблицу Paradox: %1").arg(errors)};
    guard.open = true;
    // pxlib wrote the header through the stream; the rest goes to memory
    // directly.
    std::fflush(stream);
    px->read = memoryRead;
    px->write = memoryWrite;
    px->seek = memorySeek;
    px->tell = memoryTell;
    // Tables before level 7 have a shorter table name in the header; pxlib
    // lays out the level it is told.
    if (version < 7)
        px->px_head->px_fileversion = 50;
    // The header names the code page of the texts.
    PX_set_value(px, "codepage", 1251);
    const QByteArray tableName = QFileInfo(file.finalPath()).completeBaseName().toLatin1();
    PX_set_parameter(px, "tablename", tableName.constData());

    QByteArray record(recordSize, '\0');
    Ticker ticker(progress, source.rowCount());
    source.rewind();
    while (source.next(row)) {
        record.fill('\0'); // all zero bytes: an empty (null) field
        char *at = record.data();
        for (const PxField &f : fields) {
            const QVariant &v = row[f.column];
            if (!v.isNull()) {
                if (f.timePart) {
                    QByteArray t =
                        v.toDateTime().time().toString(QStringLiteral("hh:mm:ss")).toLatin1();
                    PX_put_data_alpha(px, at, f.length, t.data());
                } else {
                    switch (f.type) {
                    case pxfLong:
                        PX_put_data_long(px, at, 4, int(v.toLongLong()));
                        break;
                    case pxfShort:
                        PX_put_data_short(px, at, 2, short(v.toInt()));
                        break;
                    case pxfNumber:
                        PX_put_data_double(px, at, 8, v.toDouble());
                        break;
                    case pxfLogical:
                        PX_put_data_byte(px, at, 1, v.toBool() ? 1 : 0);
                        break;
                    case pxfDate:
                        if (v.typeId() == QMetaType::QDateTime)
                            PX_put_data_long(px, at, 4, int(paradoxDay(v.toDateTime().date())));
                        break;
                    case pxfTimestamp:
                        if (v.typeId() == QMetaType::QDateTime) {
                            const QDateTime dt = v.toDateTime();
                            const double ms = double(paradoxDay(dt.date())) * 86400000.0 +
                                              dt.time().msecsSinceStartOfDay();
                            PX_put_data_double(px, at, 8, ms);
                        }
                        break;
                    default: {
                        QByteArray text = encodeCodepage(textOfValue(v), kCodepage);
                        text.truncate(f.length);
                        PX_put_data_alpha(px, at, f.length, text.data());
                    }
                    }
                }
            }
            at += f.length;
        }
        if (PX_put_record(px, record.data()) < 0)
            throw Failure{QStringLiteral("Ошибка записи таблицы Paradox: %1").arg(errors)};
        ticker.row();
    }
    PX_close(px);
    guard.open = false;
    std::fflush(stream);
    markLevel(memory.data, version);
    writeAll(file, memory.data);
    return ticker.done();
}

} // namespace ostrev::exporter::detail
