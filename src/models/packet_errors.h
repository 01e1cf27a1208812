#pragma once

#include <stdexcept>

// A reader met text that is not a packet: a missing required field ("Champ manquant : " + key), JSON that cannot be
// parsed, a tagged payload that is not Base64 or not UTF-8, or text that is no packet at all ("Payload QR invalide").
class PacketFormatError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A reader met a value of the wrong JSON type (a string where a number belongs, an array where an object belongs).
class PacketTypeError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Well-formed packet text that no reader takes: an "Id" longer than SeedPacket::kMaxIdLength or holding control
// characters, a "KdfIterations" outside 1 to SeedPacket::kMaxKdfIterations, or a "Salt", "Nonce", "Tag" or
// "Ciphertext" that is not Base64. Such a packet could be stored but never opened, or would be opened at a cost no
// one chose; every reader refuses it the same way. The message says why, in the current language.
class PacketRefusedError : public PacketFormatError
{
public:
    using PacketFormatError::PacketFormatError;
};
