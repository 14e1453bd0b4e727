// Keeps the mail password out of the settings file in the clear.
//
// The password is sealed with a secret-key box (XSalsa20-Poly1305) under a
// per-user key that lives in a file of its own, readable by the user only
// ($XDG_CONFIG_HOME/nimbra/secret.key, created on first use). The stored form
// is the prefix "secretbox:" and the base64 of nonce and ciphertext.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace nimbra::program {

class VaultError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PasswordVault {
public:
    explicit PasswordVault(std::filesystem::path keyFile);

    // $XDG_CONFIG_HOME/nimbra/secret.key, or ~/.config/nimbra/secret.key.
    static std::filesystem::path defaultKeyFile();

    // True when a stored value is in the protected form (anything else is a
    // password written in the clear).
    static bool isSealed(std::string_view stored);

    // The protected form of a password; creates the key file when it is
    // missing. Throws VaultError when the key cannot be read or created.
    std::string seal(std::string_view password) const;

    // The password inside a protected value; nothing when it cannot be opened
    // (no key file, another user's key, a damaged value).
    std::optional<std::string> open(std::string_view stored) const;

    const std::filesystem::path& keyFile() const { return keyFile_; }

private:
    std::filesystem::path keyFile_;
};

} // namespace nimbra::program
