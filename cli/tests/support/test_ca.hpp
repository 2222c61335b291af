// A throw-away certificate authority and a server certificate it signed,
// generated at run time so no key material lives in the tree.
#pragma once

#include "support/temp_dir.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace tarn_test {

struct TestCaOptions {
    // Subject alternative names of the leaf.
    std::vector<std::string> leaf_dns{"localhost"};
    std::vector<std::string> leaf_ips{"127.0.0.1"};
    // Leaf valid from now-30d to now-1d instead of now-1d to now+30d.
    bool leaf_expired = false;
};

struct TestCa {
public:
    // EC P-256 CA (CA:TRUE, keyCertSign) and a leaf for IP 127.0.0.1 and DNS
    // localhost signed by it, valid now-1d .. now+30d. Throws on OpenSSL failure.
    TestCa();
    explicit TestCa(const TestCaOptions& options);

    // PEM files inside a directory the TestCa owns.
    std::filesystem::path ca_pem() const;
    std::filesystem::path leaf_cert_pem() const;
    std::filesystem::path leaf_key_pem() const;  // unencrypted PKCS#8, mode 0600

private:
    TempDir dir_;
};

}  // namespace tarn_test
