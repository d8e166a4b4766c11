// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocolcommands.h"

#include "database.h"
#include "protocolregister.h"
#include "protocolsigning.h"
#include "settingsstore.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace ostrev::base
{
namespace
{

// The two command options; runProtocolCommand looks for them anywhere in the argument list and
// takes the argument right after one as its value.
const QString kInit = QStringLiteral("--init-signing-key");
const QString kVerify = QStringLiteral("--verify");

// Creates the file only when it does not exist, readable by its owner only
// from the first byte on.
bool writeNewPrivateFile(const QString &path, const QByteArray &bytes, QString *error)
{
    const QByteArray name = QFile::encodeName(path);
    // O_EXCL makes creation fail when the path exists, even if it appeared after the check in
    // initSigningKey. Mode 0600 is given at creation, so there is no moment when others can read
    // the key. O_CLOEXEC keeps the descriptor out of child processes.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = errno == EEXIST
                     ? QStringLiteral("'%1' already exists; it is left as it is.").arg(path)
                     : QStringLiteral("'%1' cannot be created: %2")
                           .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    qsizetype done = 0;
    // write may store fewer bytes than asked, so the loop continues from the offset reached until
    // every byte is written; an interrupted call is retried.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A zero-byte write also counts as failure, so the loop cannot spin. The partial file is
        // removed, because O_EXCL would refuse the next attempt.
        if (n <= 0) {
            *error = QStringLiteral("'%1' cannot be written: %2")
                         .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
            ::close(fd);
            ::unlink(name.constData());
            return false;
        }
        done += n;
    }
    // fsync runs before close, so the key is on disk before success is reported. errno comes from
    // whichever call failed, and the file is removed either way.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        *error = QStringLiteral("'%1' cannot be written: %2")
                     .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        ::unlink(name.constData());
        return false;
    }
    return true;
}

int initSigningKey(Database &db, const QString &file, std::FILE *out, std::FILE *err)
{
    const QString path = QFileInfo(file).absoluteFilePath();
    // Refuses an existing path before a key is generated, with the same message
    // writeNewPrivateFile gives for EEXIST.
    if (QFileInfo::exists(path)) {
        std::fprintf(err, "BaseOSTREV %s: '%s' already exists; it is left as it is.\n",
                     qPrintable(kInit), qPrintable(path));
        return kProtocolCommandRefused;
    }
    try {
        const protocols::KeyPair pair = protocols::generateSigningKey();
        QString error;
        // The private key is written before the public key is registered, so a failed write leaves
        // nothing in the archive.
        if (!writeNewPrivateFile(path, pair.privatePem, &error)) {
            std::fprintf(err, "BaseOSTREV %s: %s\n", qPrintable(kInit), qPrintable(error));
            return kProtocolCommandRefused;
        }
        int key = 0;
        try {
            // The returned key number is printed below. On a database error the file written above
            // is removed, then the error is rethrown to the outer handler, which reports it and
            // refuses.
            key = protocols::registerPublicKey(db, pair.publicRaw);
        } catch (const DatabaseError &) {
            // A key the archive does not know signs nothing anybody can check.
            QFile::remove(path);
            throw;
        }
        // The path is absolute (from absoluteFilePath above), so the printed setting works
        // whatever the working directory of the signing program.
        std::fprintf(out,
                     "Signing key %d written to %s (readable by its owner only).\n"
                     "Add this setting on the computer that signs (section %s):\n"
                     "%s = %s\n",
                     key, qPrintable(path), qPrintable(protocols::kSettingsKey),
                     qPrintable(protocols::kSigningKeySetting), qPrintable(path));
        return kProtocolCommandDone;
    } catch (const protocols::CryptoError &e) {
        std::fprintf(err, "BaseOSTREV %s: %s\n", qPrintable(kInit), qPrintable(e.message()));
    } catch (const DatabaseError &e) {
        std::fprintf(err, "BaseOSTREV %s: %s\n", qPrintable(kInit), qPrintable(e.message()));
    }
    return kProtocolCommandRefused;
}

int verify(Database &db, const QString &number, std::FILE *out, std::FILE *err)
{
    try {
        // The number is trimmed before lookup. The exit status comes from the verdict, not from
        // kProtocolCommandDone.
        const protocols::Verification v = protocols::verifyProtocol(db, number.trimmed());
        std::fprintf(out, "%s\n", qPrintable(v.report()));
        return v.exitStatus();
    } catch (const DatabaseError &e) {
        std::fprintf(err, "BaseOSTREV %s: %s\n", qPrintable(kVerify), qPrintable(e.message()));
    }
    return kProtocolCommandRefused;
}

} // namespace

bool wantsProtocolCommand(const QStringList &arguments)
{
    return arguments.contains(kInit) || arguments.contains(kVerify);
}

int runProtocolCommand(const QStringList &arguments, std::FILE *out, std::FILE *err)
{
    // When both options are given, --init-signing-key is the one run.
    const bool init = arguments.contains(kInit);
    const QString option = init ? kInit : kVerify;
    const qsizetype at = arguments.indexOf(option);
    // The option must be followed by a value that does not start with "--". Example: for
    // ["BaseOSTREV", "--verify"], at is 1 and size is 2, so 2 >= 2 and the command is refused.
    // This happens before any database is opened.
    if (at + 1 >= arguments.size() || arguments[at + 1].startsWith(QLatin1String("--"))) {
        std::fprintf(err, "BaseOSTREV %s: %s\n", qPrintable(option),
                     init ? "give the file to write the private key to"
                          : "give the protocol number (YYYY-NNNNN)");
        return kProtocolCommandRefused;
    }
    const QString value = arguments[at + 1];
    SettingsStore settings;
    // The archive is the one the stored settings name; it is opened only after the arguments have
    // passed.
    Database db(DatabaseConfig::fromSettings(settings));
    QString error;
    if (!db.open(&error)) {
        std::fprintf(err, "BaseOSTREV %s: %s\n", qPrintable(option), qPrintable(error));
        return kProtocolCommandRefused;
    }
    return init ? initSigningKey(db, value, out, err) : verify(db, value, out, err);
}

} // namespace ostrev::base
