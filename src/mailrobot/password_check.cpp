#include "password_check.h"

#include "common/ascii_case.h"

#include <sodium.h>

#include <string>

namespace nimbra::mailrobot {

namespace {

// A keyed digest of the upper-cased text: equal texts give equal digests, and
// comparing digests tells nothing about where or how long the texts differ.
void digest(std::string_view text, const unsigned char* key, unsigned char* out)
{
    const std::string upper = asciiUpper(text);
    crypto_generichash(out, crypto_generichash_BYTES, reinterpret_cast<const unsigned char*>(upper.data()),
                       upper.size(), key, crypto_generichash_KEYBYTES);
}

} // namespace

bool subjectMatchesPassword(std::string_view subject, std::string_view password)
{
    if (password.empty() || sodium_init() < 0)
        return false;
    unsigned char key[crypto_generichash_KEYBYTES];
    randombytes_buf(key, sizeof key);
    unsigned char a[crypto_generichash_BYTES];
    unsigned char b[crypto_generichash_BYTES];
    digest(subject, key, a);
    digest(password, key, b);
    const bool same = sodium_memcmp(a, b, sizeof a) == 0;
    sodium_memzero(key, sizeof key);
    return same;
}

} // namespace nimbra::mailrobot
