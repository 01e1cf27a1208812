#include "platform/secrets.h"

#include <openssl/crypto.h>

void wipeMemory(void* data, std::size_t size)
{
    if (data != nullptr && size > 0) {
        OPENSSL_cleanse(data, size);
    }
}

QString secretCopy(const QString& text)
{
    // The pointer-and-size constructor always allocates: the result never shares the original's buffer.
    return text.isEmpty() ? QString() : QString(text.constData(), text.size());
}

QByteArray secretCopy(const QByteArray& bytes)
{
    return bytes.isEmpty() ? QByteArray() : QByteArray(bytes.constData(), bytes.size());
}

bool overwriteIfSole(QString& text)
{
    // isDetached() is false for a shared buffer and for raw or static data: data() would copy those first.
    if (text.isEmpty() || !text.isDetached()) {
        return false;
    }
    OPENSSL_cleanse(text.data(), static_cast<size_t>(text.size()) * sizeof(QChar));
    return true;
}

bool overwriteIfSole(QByteArray& bytes)
{
    if (bytes.isEmpty() || !bytes.isDetached()) {
        return false;
    }
    OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size()));
    return true;
}

void wipeBytes(QByteArray& bytes)
{
    overwriteIfSole(bytes);
    bytes.clear();
}

void wipeString(QString& text)
{
    overwriteIfSole(text);
    text.clear();
}
