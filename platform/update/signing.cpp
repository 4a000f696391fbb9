/*
 * Signs and verifies messages and files with libsodium and turns keys and signatures into base64
 * and back. Both signing paths derive a key pair from the seed for one call and wipe its secret
 * half on return. Both verifying paths decode the signature first, which also initialises the
 * library, and answer false for bad text or a wrong length before the key is used. Files go
 * through hashFile in pieces, so memory use does not grow with their size.
 */
#include "platform/update/signing.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <vector>

#include "platform/update/lazy_library.h"

// Called in the library opened at first use (see lazy_library.h).
#define sodium_init KAVRO_LAZY_CALL(sodium, sodium_init)
// A macro's name is not expanded again within its own expansion, so each of these still takes the
// type and name of the real function.
#define sodium_memzero KAVRO_LAZY_CALL(sodium, sodium_memzero)
#define sodium_base64_encoded_len KAVRO_LAZY_CALL(sodium, sodium_base64_encoded_len)
#define sodium_bin2base64 KAVRO_LAZY_CALL(sodium, sodium_bin2base64)
#define sodium_base642bin KAVRO_LAZY_CALL(sodium, sodium_base642bin)
#define crypto_sign_seed_keypair KAVRO_LAZY_CALL(sodium, crypto_sign_seed_keypair)
#define crypto_sign_detached KAVRO_LAZY_CALL(sodium, crypto_sign_detached)
#define crypto_sign_verify_detached KAVRO_LAZY_CALL(sodium, crypto_sign_verify_detached)
#define crypto_sign_init KAVRO_LAZY_CALL(sodium, crypto_sign_init)
#define crypto_sign_update KAVRO_LAZY_CALL(sodium, crypto_sign_update)
#define crypto_sign_final_create KAVRO_LAZY_CALL(sodium, crypto_sign_final_create)
#define crypto_sign_final_verify KAVRO_LAZY_CALL(sodium, crypto_sign_final_verify)

namespace platform::update {
namespace {

constexpr size_t kSignatureBytes = crypto_sign_BYTES;

// Feeds a file to a prehashed signing state, 64 KiB at a time.
bool hashFile(const std::string& path, crypto_sign_state* state) {
  // O_NOFOLLOW makes the open fail when the last part of the path is a symlink.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  std::vector<uint8_t> buffer(64 * 1024);
  bool ok = true;
  while (true) {
    ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // The state may have taken in part of the file by now; both callers drop it on false.
      ok = false;
      break;
    }
    if (n == 0) break;
    crypto_sign_update(state, buffer.data(), static_cast<unsigned long long>(n));
  }
  close(fd);
  return ok;
}

struct KeyPair {
  uint8_t pk[crypto_sign_PUBLICKEYBYTES];
  uint8_t sk[crypto_sign_SECRETKEYBYTES];
  // Runs on every return from a function that holds a pair, the early one in signFile included. A
  // plain memset here could be optimised away, as nothing reads the key afterwards.
  ~KeyPair() { sodium_memzero(sk, sizeof sk); }
};

void deriveKeyPair(const SecretSeed& seed, KeyPair& pair) { crypto_sign_seed_keypair(pair.pk, pair.sk, seed.data()); }

}  // namespace

bool cryptoReady() {
  // sodium_init gives 0 the first time, 1 when already done and -1 on failure. The static keeps
  // the first answer, a failure too, for the life of the process.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::string base64Encode(const uint8_t* data, size_t size) {
  const int variant = sodium_base64_VARIANT_ORIGINAL;
  // The length counts the closing NUL: 32 key bytes give 44 characters, so 45 here.
  std::string out(sodium_base64_encoded_len(size, variant), '\0');
  sodium_bin2base64(out.data(), out.size(), data, size, variant);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
  if (!cryptoReady()) return std::nullopt;
  // Three bytes for each four characters and three to spare: 44 characters get 36 bytes, which the
  // resize below cuts to the 32 decoded.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  // Given an end pointer, the decoder can stop at a foreign character and still report success;
  // leftover text shows only here.
  if (end != text.data() + text.size()) return std::nullopt;
  out.resize(length);
  // Only the one canonical spelling: unused bits set in the last character would otherwise let
  // two texts stand for one key or signature.
  if (base64Encode(reinterpret_cast<const uint8_t*>(out.data()), out.size()) != text) return std::nullopt;
  return out;
}

std::optional<PublicKey> decodePublicKey(std::string_view base64) {
  auto bytes = base64Decode(base64);
  // The copy below fills a fixed array of 32 bytes and relies on this check.
  if (!bytes || bytes->size() != crypto_sign_PUBLICKEYBYTES) return std::nullopt;
  PublicKey key;
  std::copy(bytes->begin(), bytes->end(), key.begin());
  return key;
}

std::string encodePublicKey(const PublicKey& key) { return base64Encode(key.data(), key.size()); }

PublicKey publicKeyForSeed(const SecretSeed& seed) {
  (void)cryptoReady();
  KeyPair pair;
  deriveKeyPair(seed, pair);
  PublicKey key;
  std::copy(std::begin(pair.pk), std::end(pair.pk), key.begin());
  return key;
}

std::string signMessage(std::string_view message, const SecretSeed& seed) {
  (void)cryptoReady();
  KeyPair pair;
  deriveKeyPair(seed, pair);
  uint8_t signature[kSignatureBytes];
  crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(), pair.sk);
  return base64Encode(signature, sizeof signature);
}

bool verifyMessage(std::string_view message, std::string_view signatureBase64, const PublicKey& key) {
  auto signature = base64Decode(signatureBase64);
  // The verifier takes no length and reads 64 bytes, so a shorter signature must stop here.
  if (!signature || signature->size() != kSignatureBytes) return false;
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature->data()),
                                     reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                     key.data()) == 0;
}

std::optional<std::string> signFile(const std::string& path, const SecretSeed& seed) {
  (void)cryptoReady();
  KeyPair pair;
  deriveKeyPair(seed, pair);
  crypto_sign_state state;
  crypto_sign_init(&state);
  if (!hashFile(path, &state)) return std::nullopt;
  uint8_t signature[kSignatureBytes];
  crypto_sign_final_create(&state, signature, nullptr, pair.sk);
  return base64Encode(signature, sizeof signature);
}

bool verifyFile(const std::string& path, std::string_view signatureBase64, const PublicKey& key) {
  auto signature = base64Decode(signatureBase64);
  if (!signature || signature->size() != kSignatureBytes) return false;
  // The prehashed form is distinct from plain Ed25519: a signature from signMessage over the same
  // bytes does not verify here.
  crypto_sign_state state;
  crypto_sign_init(&state);
  if (!hashFile(path, &state)) return false;
  std::vector<unsigned char> sig(signature->begin(), signature->end());
  return crypto_sign_final_verify(&state, sig.data(), key.data()) == 0;
}

}  // namespace platform::update

// The names are the library's own again for whatever is compiled after this file.
#undef sodium_init
#undef sodium_memzero
#undef sodium_base64_encoded_len
#undef sodium_bin2base64
#undef sodium_base642bin
#undef crypto_sign_seed_keypair
#undef crypto_sign_detached
#undef crypto_sign_verify_detached
#undef crypto_sign_init
#undef crypto_sign_update
#undef crypto_sign_final_create
#undef crypto_sign_final_verify
