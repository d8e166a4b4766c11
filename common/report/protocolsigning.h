// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <stdexcept>

// The cryptography and the QR code of issued protocols: SHA-256 digests,
// Ed25519 keys and signatures (OpenSSL 3), and the code image printed on the
// first page. Error texts never carry key material.
namespace ostrev::protocols
{

class CryptoError : public std::runtime_error
{
  public:
    explicit CryptoError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    QString message() const { return m_message; }

  private:
    QString m_message;
};

// Lower-case hexadecimal SHA-256 of the bytes.
QString sha256Hex(const QByteArray &bytes);

struct KeyPair {
    QByteArray privatePem; // PKCS#8 PEM
    QByteArray publicRaw;  // the 32 bytes of the public key
};
KeyPair generateSigningKey();

// Reads a private key file; throws CryptoError naming the file, never its
// content.
QByteArray readPrivateKeyFile(const QString &path);
// The raw public key of a PEM private key.
QByteArray publicKeyOf(const QByteArray &privatePem);
// The 64-byte Ed25519 signature of `message`.
QByteArray sign(const QByteArray &privatePem, const QByteArray &message);
// False for a wrong signature, a wrong key or malformed input.
bool verify(const QByteArray &publicRaw, const QByteArray &message, const QByteArray &signature);

// A QR code of `text` (byte mode, error correction M), `module` pixels per
// module and a quiet zone of four modules, black on white.
QImage qrImage(const QString &text, int module = 4);

} // namespace ostrev::protocols
