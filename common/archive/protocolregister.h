// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "database.h"
#include "reportdataset.h"
#include "settingsstore.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

// Issued protocols: each printed or saved protocol gets a number of its
// year, a hash of the archived values it shows and, when the computer has a
// signing key, an Ed25519 signature; the register keeps all three. Checking
// a protocol recomputes the hash from the archive as it is now.
namespace ostrev::protocols
{

inline constexpr auto kDefaultVerifyBaseUrl = "http://localhost:8080";
inline constexpr auto kSourceStand = "stand";
inline constexpr auto kSourceArchive = "archive";
// The settings of issuing, per computer: the base of the verification
// address and the private key file (none: protocols are not signed).
inline const QString kSettingsKey = QStringLiteral("SoftWare\\RIDEVID v2.0\\protocols");
inline constexpr auto kVerifyBaseUrlSetting = "VerifyBaseUrl";
inline constexpr auto kSigningKeySetting = "SigningKey";

struct IssuedProtocol;

struct IssueRequest {
    QList<int> seats;       // TPositionCH keys the protocol shows
    QString source;         // kSourceStand or kSourceArchive
    QString templateName;   // the template file's name, or the built-in one's
    QString user;           // empty: the operating-system user
    QString computer;       // empty: this computer
    QString program;        // empty: this program
    QString replaces;       // the number of the protocol this one replaces
    QString signingKeyFile; // empty: numbered and hashed, not signed
    QString verifyBaseUrl = QString::fromLatin1(kDefaultVerifyBaseUrl);
    // Makes the PDF once the number is known (its hash is registered with
    // it, in the same transaction); none for paper.
    std::function<QByteArray(const IssuedProtocol &)> renderPdf;
    // Tests only: the time of issue instead of the database's clock.
    std::optional<QDateTime> issuedAt;
};

struct IssuedProtocol {
    int key = 0;
    QString number;     // "2026-00001"
    QString issued;     // the time of issue as signed: "2026-12-13T10:15:00.123"
    QString recordHash; // SHA-256 hex of the canonical record
    QString pdfHash;    // empty for paper
    QString signature;  // base64, empty when unsigned
    QString replaces;
    QString verifyUrl; // what the QR code holds
    QByteArray pdf;    // what renderPdf made
    bool isSigned() const { return !signature.isEmpty(); }
};

// The computer's signing key file and verification base from the settings.
void applySettings(IssueRequest &request, const SettingsStore &settings);

// The FRProtocol data set of a page: one row with the texts and QR code of
// `issued`, or with empty values (a preview) when it is null.
std::unique_ptr<report::MemoryDataSet> protocolDataSet(const IssuedProtocol *issued);

// Registers a protocol for the seats and answers its number, hashes,
// signature and address. Throws DatabaseError (a failure of the archive, an
// unknown seat or replaced number) or CryptoError (an unusable key file).
IssuedProtocol issueProtocol(Database &db, const IssueRequest &request);

// The canonical record of the seats as the archive holds them now, and what
// is signed of a protocol (README: "Issued protocols").
QByteArray canonicalRecord(Database &db, const QList<int> &seats);
QByteArray signedBytes(const QString &number, const QString &issued, const QString &recordHash);
// The verification address: <base>/verify/<number>?s=<first 16 characters
// of the signature in URL-safe base64>, without "?s=" when unsigned.
QString verifyUrl(const QString &base, const QString &number, const QString &signature);

// The numbers of protocols in force (not replaced) covering any of the seats.
QStringList protocolsInForce(Database &db, const QList<int> &seats);

// Stores the public key of a new signing key; answers its TSigningKey key.
int registerPublicKey(Database &db, const QByteArray &publicRaw);

enum class Verdict { Valid, Altered, Replaced, BadSignature, Unknown };
struct Verification {
    Verdict verdict = Verdict::Unknown;
    QString number;
    QString replacedBy;
    bool isSigned = false;
    // Altered: what differs, one line each ("seat 12 (123456), point 2:
    // TResult.PMeasure 0.2 -> 0.3").
    QStringList differences;
    // The text the command line prints.
    QString report() const;
    int exitStatus() const; // 0 only for a valid protocol
};
Verification verifyProtocol(Database &db, const QString &number);

// For the archive browser: every protocol issued for each of the seats, in
// order of issue, with its state checked now.
struct SeatProtocol {
    int seat = 0;
    QString number;
    Verdict verdict = Verdict::Unknown;
};
QList<SeatProtocol> protocolsOfSeats(Database &db, const QList<int> &seats);

} // namespace ostrev::protocols
