// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocolsigning.h"

#include <QFile>
#include <QPainter>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <qrencode.h>

namespace ostrev::protocols
{
namespace
{

// Deleters for std::unique_ptr, so each OpenSSL object is released on every return and on every
// thrown CryptoError.
struct PkeyFree {
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
struct CtxFree {
    void operator()(EVP_PKEY_CTX *c) const { EVP_PKEY_CTX_free(c); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};
struct BioFree {
    void operator()(BIO *b) const { BIO_free(b); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Parses a PEM private key from memory with no passphrase given; a parse failure and a key of
// another type both give the same CryptoError, whose text holds none of the PEM.
Pkey privateKey(const QByteArray &pem)
{
    // The BIO only views the bytes of pem, which stay alive for the whole function.
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    Pkey key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519)
        throw CryptoError(QStringLiteral("the signing key is not an Ed25519 private key in PEM"));
    return key;
}

} // namespace

QString sha256Hex(const QByteArray &bytes)
{
    // EVP_MAX_MD_SIZE fits any digest; for SHA-256 length comes back as 32, giving 64 lower-case
    // hex characters.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_Digest(bytes.constData(), size_t(bytes.size()), digest, &length, EVP_sha256(),
                    nullptr))
        throw CryptoError(QStringLiteral("SHA-256 failed"));
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}

// Makes a fresh Ed25519 key, writes it as unencrypted PEM, and derives publicRaw by parsing that
// PEM again, which also checks that the written text reads back as an Ed25519 key.
KeyPair generateSigningKey()
{
    std::unique_ptr<EVP_PKEY_CTX, CtxFree> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
    EVP_PKEY *raw = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) <= 0 || EVP_PKEY_keygen(ctx.get(), &raw) <= 0)
        throw CryptoError(QStringLiteral("an Ed25519 key could not be made"));
    Pkey key(raw);
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    if (!bio ||
        !PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr))
        throw CryptoError(QStringLiteral("the private key could not be written as PEM"));
    char *data = nullptr;
    // data points into the BIO's own buffer; it is copied into privatePem before the BIO is freed
    // at return.
    const long size = BIO_get_mem_data(bio.get(), &data);
    KeyPair pair;
    pair.privatePem = QByteArray(data, int(size));
    pair.publicRaw = publicKeyOf(pair.privatePem);
    return pair;
}

// Only the path and Qt's error string go into the message; the content is not checked here but
// later, when privateKey parses it.
QByteArray readPrivateKeyFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw CryptoError(QStringLiteral("the signing key file '%1' cannot be read: %2")
                              .arg(path, f.errorString()));
    return f.readAll();
}

QByteArray publicKeyOf(const QByteArray &privatePem)
{
    Pkey key = privateKey(privatePem);
    // An Ed25519 public key is 32 bytes; length goes in as the buffer size and comes back as the
    // number of bytes written, which the resize applies.
    QByteArray out(32, '\0');
    size_t length = size_t(out.size());
    if (EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char *>(out.data()),
                                    &length) <= 0)
        throw CryptoError(QStringLiteral("the public key could not be read from the signing key"));
    out.resize(int(length));
    return out;
}

QByteArray sign(const QByteArray &privatePem, const QByteArray &message)
{
    // Ed25519 signs the whole message in one call: the digest argument stays null and there is no
    // update step. The buffer starts at 64 bytes and is cut to the returned length.
    Pkey key = privateKey(privatePem);
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    QByteArray signature(64, '\0');
    size_t length = size_t(signature.size());
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) <= 0 ||
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char *>(signature.data()), &length,
                       reinterpret_cast<const unsigned char *>(message.constData()),
                       size_t(message.size())) <= 0)
        throw CryptoError(QStringLiteral("the protocol could not be signed"));
    signature.resize(int(length));
    return signature;
}

// Never throws: a raw key OpenSSL rejects, such as one not 32 bytes long, or a failed setup
// returns false.
bool verify(const QByteArray &publicRaw, const QByteArray &message, const QByteArray &signature)
{
    Pkey key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(publicRaw.constData()),
        size_t(publicRaw.size())));
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) <= 0)
        return false;
    // EVP_DigestVerify gives 1 for a valid signature, 0 for a mismatch and a negative value on
    // error, so only 1 counts as verified.
    return EVP_DigestVerify(ctx.get(),
                            reinterpret_cast<const unsigned char *>(signature.constData()),
                            size_t(signature.size()),
                            reinterpret_cast<const unsigned char *>(message.constData()),
                            size_t(message.size())) == 1;
}

QImage qrImage(const QString &text, int module)
{
    const QByteArray bytes = text.toUtf8();
    // Version 0 lets libqrencode pick the smallest version that fits the UTF-8 bytes; a null
    // result, such as for text too long to encode, throws.
    QRcode *code = QRcode_encodeData(int(bytes.size()),
                                     reinterpret_cast<const unsigned char *>(bytes.constData()), 0,
                                     QR_ECLEVEL_M);
    if (!code)
        throw CryptoError(QStringLiteral("the QR code could not be made"));
    const int quiet = 4;
    // Side in pixels: a version 1 code is 21 modules wide, so with module 4 the image is (21 +
    // 2*4) * 4 = 116 pixels square.
    const int side = (code->width + 2 * quiet) * module;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The painter lives in its own block so painting ends before the QRcode is freed and the
        // image is returned.
        QPainter p(&image);
        for (int y = 0; y < code->width; ++y)
            for (int x = 0; x < code->width; ++x)
                if (code->data[y * code->width + x] & 1)
                    p.fillRect((x + quiet) * module, (y + quiet) * module, module, module,
                               Qt::black);
    }
    QRcode_free(code);
    return image;
}

} // namespace ostrev::protocols
