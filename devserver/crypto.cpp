/*
 * Makes random tokens and passwords, and hashes and checks passwords with PBKDF2 over SHA-256, all
 * on top of OpenSSL. A stored hash is one text of four parts split by dollar signs: scheme,
 * iteration count, salt and key, the last two in hex. hash_password writes that form and
 * check_password takes it apart again, so the two must change together. Failures inside OpenSSL's
 * random or key functions throw, while a malformed stored hash simply does not match.
 */
#include "crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <charconv>
#include <stdexcept>
#include <vector>

namespace ludaro::devserver {

namespace {

constexpr std::size_t SALT_BYTES = 16;
constexpr std::size_t KEY_BYTES = 32;

std::vector<unsigned char> random_bytes(std::size_t count) {
  std::vector<unsigned char> bytes(count);
  if (RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) {
    throw std::runtime_error("the random number generator failed");
  }
  return bytes;
}

std::string to_hex(const unsigned char* data, std::size_t size) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out += DIGITS[data[i] >> 4];
    out += DIGITS[data[i] & 0x0F];
  }
  return out;
}

// Gives false on odd length or a character that is not a hex digit; `out` may then hold the bytes
// read so far.
bool from_hex(std::string_view hex, std::vector<unsigned char>& out) {
  if (hex.size() % 2 != 0) {
    return false;
  }
  out.clear();
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    unsigned value = 0;
    auto [end, error] = std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16);
    // Both characters must be used up: "4g" parses as 4 but stops after one character, and is
    // refused here.
    if (error != std::errc() || end != hex.data() + i + 2) {
      return false;
    }
    out.push_back(static_cast<unsigned char>(value));
  }
  return true;
}

std::vector<unsigned char> derive(std::string_view password, const std::vector<unsigned char>& salt,
                                  int iterations, std::size_t length) {
  std::vector<unsigned char> key(length);
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                        static_cast<int>(salt.size()), iterations, EVP_sha256(),
                        static_cast<int>(length), key.data()) != 1) {
    throw std::runtime_error("password hashing failed");
  }
  return key;
}

}  // namespace

std::string random_token() {
  auto bytes = random_bytes(32);
  return to_hex(bytes.data(), bytes.size());
}

std::string random_password() {
  static constexpr char ALPHABET[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  // Leaves out the terminating null, which gives 56 characters. The alphabet omits l, o, I, O, 0
  // and 1, which are easily misread.
  constexpr std::size_t SIZE = sizeof ALPHABET - 1;
  std::string out;
  // Rejection sampling keeps every character equally likely.
  while (out.size() < 16) {
    for (unsigned char b : random_bytes(32)) {
      // 256 % 56 is 32, so bytes from 224 up are dropped. The 224 values left map onto each
      // character exactly four times; byte 60, for one, gives index 4, an "e".
      if (b < 256 - 256 % SIZE && out.size() < 16) {
        out += ALPHABET[b % SIZE];
      }
    }
  }
  return out;
}

std::string sha256_hex(std::string_view text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  return to_hex(digest, sizeof digest);
}

std::string hash_password(std::string_view password, int iterations) {
  auto salt = random_bytes(SALT_BYTES);
  auto key = derive(password, salt, iterations, KEY_BYTES);
  return "pbkdf2_sha256$" + std::to_string(iterations) + "$" + to_hex(salt.data(), salt.size()) +
         "$" + to_hex(key.data(), key.size());
}

bool check_password(std::string_view password, std::string_view stored) {
  constexpr std::string_view PREFIX = "pbkdf2_sha256$";
  if (!stored.starts_with(PREFIX)) {
    return false;
  }
  stored.remove_prefix(PREFIX.size());
  const std::size_t first = stored.find('$');
  // Without a first dollar sign this stays npos, so the one test below covers both separators.
  const std::size_t second = first == std::string_view::npos ? first : stored.find('$', first + 1);
  if (second == std::string_view::npos) {
    return false;
  }
  int iterations = 0;
  const std::string_view count = stored.substr(0, first);
  auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), iterations);
  std::vector<unsigned char> salt;
  std::vector<unsigned char> expected;
  // An empty key has to be refused: comparing zero bytes reports equality, so any password would
  // match.
  if (error != std::errc() || end != count.data() + count.size() || iterations < 1 ||
      !from_hex(stored.substr(first + 1, second - first - 1), salt) ||
      !from_hex(stored.substr(second + 1), expected) || expected.empty()) {
    return false;
  }
  // Uses the iteration count and key length from the stored text, so hashes made with another
  // count still check after the default changes.
  auto key = derive(password, salt, iterations, expected.size());
  // CRYPTO_memcmp takes the same time wherever the first difference lies, unlike memcmp.
  return CRYPTO_memcmp(key.data(), expected.data(), key.size()) == 0;
}

// Does the work of checking a hash made with PBKDF2_ITERATIONS and drops the result, so that a
// caller with no hash to check can take about as long as one that has. The salt's value does not
// matter, only its length.
void burn_password_check(std::string_view password) {
  static const std::vector<unsigned char> salt(SALT_BYTES, 0x5a);
  (void)derive(password, salt, PBKDF2_ITERATIONS, KEY_BYTES);
}

}  // namespace ludaro::devserver
