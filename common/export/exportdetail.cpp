// SPDX-License-Identifier: GPL-3.0-or-later
#include "exportdetail.h"

#include <QDateTime>
#include <QDir>
#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace ostrev::exporter::detail
{

// Builds the message naming the export's final file, not the part file being written, so the user
// sees the name they chose; `error` is an errno value, turned into the system's text.
Failure writeFailure(const QString &finalPath, int error)
{
    return Failure{QStringLiteral("Не удается записать файл %1: %2")
                       .arg(QDir::toNativeSeparators(finalPath),
                            QString::fromLocal8Bit(std::strerror(error)))};
}

ColumnMeasures measureColumns(TableSource &source, const Progress &progress, const char *codepage)
{
    const QList<ExportColumn> &columns = source.columns();
    // Widths start at 1, so a column whose values are all null or empty still reports one byte;
    // dates start without a time part.
    ColumnMeasures m{QList<int>(columns.size(), 1), QList<bool>(columns.size(), false)};
    QVariantList row;
    source.rewind();
    // The total is -1 because the row count is not asked for on this first pass.
    Ticker first(progress, -1);
    while (source.next(row)) {
        for (qsizetype c = 0; c < row.size(); ++c) {
            const QVariant &v = row[c];
            if (v.isNull())
                continue;
            // One value with a time other than midnight, such as 12:30, marks the column for good;
            // values exactly at 00:00 leave it false.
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
    // Pure ASCII is returned unconverted.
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
    // The cached page name is compared on every call; a new page closes the old converter first.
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
    // The converter is reused across calls, so any shift state left by the previous text is
    // cleared.
    iconv(cd, nullptr, nullptr, nullptr, nullptr); // back to the initial state
    out.resize(utf8.size() + 4);
    char *in = const_cast<char *>(utf8.constData());
    size_t inLeft = size_t(utf8.size());
    char *dst = out.data();
    size_t outLeft = size_t(out.size());
    while (inLeft > 0) {
        // A result other than -1 means all input was converted.
        if (iconv(cd, &in, &inLeft, &dst, &outLeft) != size_t(-1))
            break;
        // EILSEQ is a character the page lacks or bad UTF-8; EINVAL is a sequence cut off at the
        // end. Any other error stops and keeps what was converted so far.
        if (errno == EILSEQ || errno == EINVAL) {
            // Skip one UTF-8 sequence the page cannot hold.
            int len = 1;
            const unsigned char lead = static_cast<unsigned char>(*in);
            // The lead byte gives the sequence length: 0xC3 (as in "é") skips 2 bytes, and a stray
            // continuation byte skips 1.
            if (lead >= 0xF0)
                len = 4;
            else if (lead >= 0xE0)
                len = 3;
            else if (lead >= 0xC0)
                len = 2;
            // Clamped so a truncated sequence at the end cannot step past the input.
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
    // Drops the unused tail of the buffer.
    out.truncate(out.size() - qsizetype(outLeft));
    return out;
}

} // namespace ostrev::exporter::detail
