#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>

// Phrases, passwords, keys and PINs held in Qt's implicitly shared buffers.
//
// The rule: a holder that keeps a secret beyond one call (a member, a worker's argument, a lambda capture) takes its
// own buffer with secretCopy() and wipes it when done. A wipe overwrites a buffer only while it has no other holder:
// overwriting a shared one would corrupt a copy that someone else still uses, and writing through data() would first
// make yet another copy of the secret. A wipe of a shared buffer only lets go of it, so the last holder's wipe is the
// one that overwrites it.

// Overwrites size bytes at data with zeros, in a way the compiler cannot leave out. For fixed buffers of our own.
void wipeMemory(void* data, std::size_t size);

// A copy of the secret in a buffer of its own (never shared with the original).
QString secretCopy(const QString& text);
QByteArray secretCopy(const QByteArray& bytes);

// Overwrites the characters (bytes) with zeros in place when no other QString (QByteArray) shares the buffer; the
// size stays. Gives whether the buffer was overwritten; an empty or shared one is left as it is.
bool overwriteIfSole(QString& text);
bool overwriteIfSole(QByteArray& bytes);

// Overwrites a byte buffer that held a secret (when it is the buffer's only holder) and empties it.
void wipeBytes(QByteArray& bytes);

// Overwrites a string that held a secret (when it is the buffer's only holder) and empties it.
void wipeString(QString& text);

// Wipes the buffer when the scope ends, however it ends.
class ScopedWipe
{
public:
    explicit ScopedWipe(QByteArray& bytes) : m_bytes(bytes) {}
    ~ScopedWipe() { wipeBytes(m_bytes); }
    ScopedWipe(const ScopedWipe&) = delete;
    ScopedWipe& operator=(const ScopedWipe&) = delete;

private:
    QByteArray& m_bytes;
};

// Wipes the string when the scope ends, however it ends.
class ScopedStringWipe
{
public:
    explicit ScopedStringWipe(QString& text) : m_text(text) {}
    ~ScopedStringWipe() { wipeString(m_text); }
    ScopedStringWipe(const ScopedStringWipe&) = delete;
    ScopedStringWipe& operator=(const ScopedStringWipe&) = delete;

private:
    QString& m_text;
};
