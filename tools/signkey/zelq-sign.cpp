// zelq-sign: signs an update package for Zelqnet.
//
//   zelq-sign KIND VERSION PACKAGE PRIVATE_KEY [SIGNATURE_FILE]
//
// KIND is "engine" or "installer", VERSION the version the release answer
// gives for the package, PACKAGE the package file, PRIVATE_KEY the publisher's
// Ed25519 private key (PEM). Writes SIGNATURE_FILE (default PACKAGE.sig): the
// raw 64-byte Ed25519 signature of the statement
//
//   zelq-update/1\n
//   kind=KIND\n
//   version=VERSION\n
//   sha256=<64 lowercase hex digits of the package's SHA-256>\n
//
// and prints the statement. Exit codes: 0 written, 2 usage or malformed
// value, 3 a file cannot be read or written, 4 the key cannot sign.
// Standard C++ and libcrypto only, so it builds on a release machine without
// Qt.
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>

namespace {

bool validKind(const std::string &kind)
{
    return kind == "engine" || kind == "installer";
}

bool validVersion(const std::string &version)
{
    if (version.empty() || version.size() > 64)
        return false;
    for (const char c : version)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
              c == '-'))
            return false;
    return true;
}

bool readFile(const std::string &path, std::string &out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

std::string sha256Hex(const std::string &data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr) != 1 || length != 32)
        return std::string();
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 0x0f];
    }
    return hex;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 5 && argc != 6) {
        std::cerr << "usage: zelq-sign engine|installer VERSION PACKAGE PRIVATE_KEY [SIGNATURE_FILE]\n";
        return 2;
    }
    const std::string kind = argv[1], version = argv[2], package = argv[3], keyFile = argv[4];
    const std::string output = argc == 6 ? std::string(argv[5]) : package + ".sig";
    if (!validKind(kind)) {
        std::cerr << "zelq-sign: the kind is \"engine\" or \"installer\"\n";
        return 2;
    }
    if (!validVersion(version)) {
        std::cerr << "zelq-sign: a version is 1 to 64 characters of A-Z a-z 0-9 . _ -\n";
        return 2;
    }
    std::string bytes;
    if (!readFile(package, bytes)) {
        std::cerr << "zelq-sign: cannot read " << package << "\n";
        return 3;
    }
    const std::string hash = sha256Hex(bytes);
    if (hash.empty()) {
        std::cerr << "zelq-sign: cannot hash " << package << "\n";
        return 4;
    }
    const std::string statement = "zelq-update/1\nkind=" + kind + "\nversion=" + version + "\nsha256=" + hash + "\n";

    std::unique_ptr<FILE, int (*)(FILE *)> keyIn(std::fopen(keyFile.c_str(), "rb"), std::fclose);
    if (!keyIn) {
        std::cerr << "zelq-sign: cannot read " << keyFile << "\n";
        return 3;
    }
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY *)> key(PEM_read_PrivateKey(keyIn.get(), nullptr, nullptr, nullptr),
                                                        EVP_PKEY_free);
    if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) {
        std::cerr << "zelq-sign: " << keyFile << " is no Ed25519 private key\n";
        return 4;
    }
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX *)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned char signature[64];
    size_t length = sizeof signature;
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), signature, &length, reinterpret_cast<const unsigned char *>(statement.data()),
                       statement.size()) != 1 ||
        length != sizeof signature) {
        std::cerr << "zelq-sign: signing failed\n";
        return 4;
    }

    // Written beside the target and renamed over it, so a reader never sees
    // half a signature.
    const std::string temporary = output + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(signature), std::streamsize(length));
        out.close();
        if (!out) {
            std::remove(temporary.c_str());
            std::cerr << "zelq-sign: cannot write " << output << "\n";
            return 3;
        }
    }
    if (std::rename(temporary.c_str(), output.c_str()) != 0) {
        std::remove(temporary.c_str());
        std::cerr << "zelq-sign: cannot write " << output << "\n";
        return 3;
    }
    std::cout << statement;
    return 0;
}
