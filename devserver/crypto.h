// Passwords, tokens and digests.
#pragma once

#include <string>
#include <string_view>

namespace ludaro::devserver {

// PBKDF2-HMAC-SHA256 rounds for new password hashes; stored hashes carry
// their own count, so it can grow without breaking old accounts.
inline constexpr int PBKDF2_ITERATIONS = 100000;

// 32 bytes from the operating system's CSPRNG, as 64 hex digits.
std::string random_token();

// A random password of letters and digits, for a demo account on an open port.
std::string random_password();

// SHA-256 of the text, as 64 hex digits. Tokens are stored only this way.
std::string sha256_hex(std::string_view text);

// "pbkdf2_sha256$<iterations>$<salt hex>$<hash hex>" with a fresh 16-byte salt.
std::string hash_password(std::string_view password, int iterations = PBKDF2_ITERATIONS);

// Checks a password against a stored hash in constant time. A malformed
// stored hash never matches.
bool check_password(std::string_view password, std::string_view stored);

// Spends the time of one check, so that an unknown user name answers as
// slowly as a wrong password.
void burn_password_check(std::string_view password);

}  // namespace ludaro::devserver
