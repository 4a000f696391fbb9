#pragma once
// Ed25519 signatures over libsodium. Keys and signatures travel as standard base64 with "="
// padding. The feed is signed as it is (plain Ed25519 over its exact bytes); archives, which may be
// large, are signed prehashed (Ed25519ph) so that they are verified while streamed from disk.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::update {

using PublicKey = std::array<uint8_t, 32>;
// The 32-byte seed from which libsodium derives the signing key pair.
using SecretSeed = std::array<uint8_t, 32>;

// Initialises libsodium once; false when it cannot (then nothing verifies).
[[nodiscard]] bool cryptoReady();

// Standard base64 with padding; no characters are skipped when decoding.
std::string base64Encode(const uint8_t* data, size_t size);
[[nodiscard]] std::optional<std::string> base64Decode(std::string_view text);

[[nodiscard]] std::optional<PublicKey> decodePublicKey(std::string_view base64);
std::string encodePublicKey(const PublicKey& key);
PublicKey publicKeyForSeed(const SecretSeed& seed);

// Detached signature of `message`, base64.
std::string signMessage(std::string_view message, const SecretSeed& seed);
[[nodiscard]] bool verifyMessage(std::string_view message, std::string_view signatureBase64, const PublicKey& key);

// Prehashed signature of a file's bytes; none when the file cannot be read.
std::optional<std::string> signFile(const std::string& path, const SecretSeed& seed);
[[nodiscard]] bool verifyFile(const std::string& path, std::string_view signatureBase64, const PublicKey& key);

}  // namespace platform::update
