/*
 * Gives the install tests a throwaway HOME, fresh P-256 keys with signatures, index documents and
 * roots built around those keys. temp_home and diag_capture change process-wide state (the HOME
 * variable, json_mode, diag_list) for as long as they live and restore or reset it when they go
 * out of scope. A test typically builds text with index_json and entry_json, signs it with
 * test_key::sign and has it checked against a root that holds the key's pub. A failed temporary
 * folder, key or signature throws std::runtime_error.
 */
#include "install/test_support.h"

#include <cjson/cJSON.h>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <openssl/x509.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "base/diag.h"
#include "base/files.h"
#include "base/session.h"

temp_home::temp_home() {
    const char *old = getenv("HOME");
    had_home = old != nullptr;
    if (old) saved = old;
    const char *tmp = getenv("TMPDIR");
    // mkdtemp replaces the X's in place, so templ has to be a writable string and afterwards holds
    // the real name. An empty TMPDIR counts as unset.
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/qb-home-XXXXXX";
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp");
    path = templ;
    setenv("HOME", path.c_str(), 1);
}

temp_home::~temp_home() {
    // rm cannot empty a folder that a test left without write permission, so the owner's rights
    // come back first.
    std::string cmd = "chmod -R u+rwx '" + path + "' 2>/dev/null; rm -rf '" + path + "'";
    if (system(cmd.c_str()) != 0) fprintf(stderr, "cannot remove %s\n", path.c_str());
    if (had_home)
        setenv("HOME", saved.c_str(), 1);
    else
        unsetenv("HOME");
}

test_key::test_key() {
    pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    if (!pkey) throw std::runtime_error("keygen");
    unsigned char *der = nullptr;
    int n = i2d_PUBKEY(pkey, &der);
    // Checked before the copy because pub has room for exactly P256_SPKI_LEN bytes.
    if (n != (int)P256_SPKI_LEN) throw std::runtime_error("public key form");
    std::copy(der, der + n, pub.begin());
    OPENSSL_free(der);
    hex = hex_of(std::string((const char *)pub.data(), pub.size()));
}

test_key::~test_key() { EVP_PKEY_free(pkey); }

std::string test_key::sign(const std::string &message) const {
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    size_t len = 0;
    std::string sig;
    // Called without a buffer, EVP_DigestSign gives the largest possible size. DER signatures vary
    // in length, so the second call sets the real one and sig is cut to it.
    if (EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, pkey) == 1 &&
        EVP_DigestSign(md, nullptr, &len, (const unsigned char *)message.data(), message.size()) == 1) {
        sig.resize(len);
        if (EVP_DigestSign(md, (unsigned char *)sig.data(), &len, (const unsigned char *)message.data(),
                           message.size()) == 1)
            sig.resize(len);
        else
            sig.clear();
    }
    EVP_MD_CTX_free(md);
    if (sig.empty()) throw std::runtime_error("sign");
    return sig;
}

diag_capture::diag_capture() {
    // Together with the emptied list this lets a test count messages from element 0.
    json_mode = true;
    diag_list.clear();
}

diag_capture::~diag_capture() {
    json_mode = false;
    diag_list.clear();
}

std::vector<std::string> diag_capture::messages() const {
    std::vector<std::string> out;
    for (const diagnostic &d : diag_list) out.push_back(d.message);
    return out;
}

std::vector<std::string> diag_capture::hints() const {
    std::vector<std::string> out;
    for (const diagnostic &d : diag_list) out.push_back(d.hint.value_or(""));
    return out;
}

std::string hex_of(const std::string &bytes) {
    std::string out;
    char buf[3];
    for (unsigned char c : bytes) {
        snprintf(buf, sizeof buf, "%02x", c);
        out += buf;
    }
    return out;
}

void write_text(const std::string &path, const std::string &text, int mode) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
    // The umask can strip bits when the file is created, and an existing file keeps its mode, so
    // the wanted mode is set explicitly.
    chmod(path.c_str(), (mode_t)mode);
}

std::string entry_json(const std::string &source, const std::string &version, const std::string &extra,
                       const std::string &digest) {
    // Arguments go in unescaped; extra is raw JSON members without a leading comma.
    std::string out = "{\"source\": \"" + source + "\", \"version\": \"" + version + "\", \"digest\": \"" + digest +
                      "\", \"access\": \"accessible\", \"url\": \"https://dl.example.com/" + source + "-" +
                      version + ".tar.gz\", \"sha256\": \"" + std::string(64, 'b') + "\", \"strip\": 0";
    if (!extra.empty()) out += ", " + extra;
    return out + "}";
}

std::string index_json(long long serial, const std::string &issued, const std::string &providers,
                       const std::string &revoked, const std::string &revoked_keys) {
    return "{\n  \"format\": 1,\n  \"serial\": " + std::to_string(serial) + ",\n  \"issued\": \"" + issued +
           "\",\n  \"providers\": [" + providers + "],\n  \"revoked\": [" + revoked + "],\n  \"revoked_keys\": [" +
           revoked_keys + "]\n}\n";
}

trust_root test_root(const std::string &label, const std::vector<const test_key *> &keys,
                     const std::vector<std::string> &namespaces, long long min_serial) {
    trust_root root;
    root.label = label;
    // Key bytes are copied, so the root may outlive the test_key objects. Label "acme" with two
    // keys gives acme-key-0 and acme-key-1.
    for (size_t i = 0; i < keys.size(); i++) {
        root.keys.push_back(keys[i]->pub);
        root.key_labels.push_back(label + "-key-" + std::to_string(i));
    }
    root.namespaces = namespaces;
    root.min_serial = min_serial;
    root.index_location = "https://example.com/index.json";
    return root;
}

std::string day_text(int offset_days) { return date_format_days(today_days() + offset_days); }
