#include "password_vault.h"

#include "program_home.h"

#include <sodium.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace nimbra::program {

namespace {

constexpr std::string_view kPrefix = "secretbox:";

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

// Wipes the key from memory when it goes out of scope.
struct KeyHolder {
    Key key{};
    ~KeyHolder() { sodium_memzero(key.data(), key.size()); }
};

void initSodium()
{
    if (sodium_init() < 0)
        throw VaultError("библиотека шифрования не инициализирована");
}

std::string systemError(const std::string& what, const std::filesystem::path& path)
{
    return what + " " + path.string() + ": " + std::strerror(errno);
}

// Reads the key file; false when it is missing or is not a key.
bool readKey(const std::filesystem::path& path, Key& key)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == static_cast<off_t>(key.size());
    size_t done = 0;
    while (ok && done < key.size()) {
        const ssize_t n = ::read(fd, key.data() + done, key.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            done += static_cast<size_t>(n);
    }
    ::close(fd);
    return ok;
}

// Creates the key file with a fresh random key, readable by the user only.
// When another process creates it first, its key is taken.
void createKey(const std::filesystem::path& path, Key& key)
{
    const auto dir = path.parent_path();
    std::error_code ec;
    if (!std::filesystem::exists(dir, ec)) {
        std::filesystem::create_directories(dir, ec);
        if (ec)
            throw VaultError("не удалось создать папку ключа " + dir.string() + ": " + ec.message());
        ::chmod(dir.c_str(), 0700);
    }

    randombytes_buf(key.data(), key.size());
    const std::filesystem::path temp = path.string() + ".new" + std::to_string(::getpid());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw VaultError(systemError("не удалось создать файл ключа", temp));
    const bool written = ::fchmod(fd, 0600) == 0
                         && ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size())
                         && ::fsync(fd) == 0;
    const int writeErr = errno;
    ::close(fd);
    if (!written) {
        ::unlink(temp.c_str());
        errno = writeErr;
        throw VaultError(systemError("не удалось записать файл ключа", temp));
    }
    // link() never replaces an existing file, so two processes agree on one key.
    const bool linked = ::link(temp.c_str(), path.c_str()) == 0;
    const int linkErr = errno;
    ::unlink(temp.c_str());
    if (linked)
        return;
    if (linkErr == EEXIST && readKey(path, key))
        return;
    errno = linkErr;
    throw VaultError(systemError("не удалось создать файл ключа", path));
}

} // namespace

PasswordVault::PasswordVault(std::filesystem::path keyFile) : keyFile_(std::move(keyFile)) {}

std::filesystem::path PasswordVault::defaultKeyFile()
{
    std::filesystem::path base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
        base = xdg;
    } else {
        base = userHomeFolder() / ".config";
    }
    return base / "nimbra" / "secret.key";
}

bool PasswordVault::isSealed(std::string_view stored)
{
    return stored.starts_with(kPrefix);
}

std::string PasswordVault::seal(std::string_view password) const
{
    initSodium();
    KeyHolder holder;
    if (!readKey(keyFile_, holder.key)) {
        std::error_code ec;
        if (std::filesystem::exists(keyFile_, ec))
            throw VaultError("файл ключа " + keyFile_.string() + " повреждён или недоступен");
        createKey(keyFile_, holder.key);
    }

    std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + password.size());
    unsigned char* nonce = box.data();
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(password.data()), password.size(), nonce,
                          holder.key.data());

    std::string encoded(sodium_base64_ENCODED_LEN(box.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(encoded.data(), encoded.size(), box.data(), box.size(), sodium_base64_VARIANT_ORIGINAL);
    encoded.resize(std::strlen(encoded.c_str()));
    return std::string(kPrefix) + encoded;
}

std::optional<std::string> PasswordVault::open(std::string_view stored) const
{
    if (!isSealed(stored))
        return std::nullopt;
    stored.remove_prefix(kPrefix.size());
    if (sodium_init() < 0)
        return std::nullopt;

    std::vector<unsigned char> box(stored.size());
    size_t boxSize = 0;
    if (sodium_base642bin(box.data(), box.size(), stored.data(), stored.size(), nullptr, &boxSize, nullptr,
                          sodium_base64_VARIANT_ORIGINAL)
            != 0
        || boxSize < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return std::nullopt;

    KeyHolder holder;
    if (!readKey(keyFile_, holder.key))
        return std::nullopt;
    const unsigned char* nonce = box.data();
    const size_t cipherSize = boxSize - crypto_secretbox_NONCEBYTES;
    std::string password(cipherSize - crypto_secretbox_MACBYTES, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(password.data()),
                                   nonce + crypto_secretbox_NONCEBYTES, cipherSize, nonce, holder.key.data())
        != 0)
        return std::nullopt;
    return password;
}

} // namespace nimbra::program
