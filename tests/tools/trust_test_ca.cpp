// Windows only, for the tests under Wine: makes the Wine prefix of the test build trust the
// download server's test authority by adding its certificate (a PEM file) to the machine's
// "Root" store. Wine keeps that store in the prefix's registry, so nothing outside the prefix
// changes. Adding the same certificate again replaces it: running it before every test run is
// harmless.
//
//   trust_test_ca CA.pem
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

int fail(const char* what) {
    std::fprintf(stderr, "trust_test_ca: %s (error %lu)\n", what, GetLastError());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: trust_test_ca CA.pem\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream pem;
    pem << in.rdbuf();
    const std::string text = pem.str();
    if (!in || text.empty() || text.size() > 64 * 1024) return fail("cannot read the certificate file");

    DWORD size = 0;
    if (!CryptStringToBinaryA(text.c_str(), DWORD(text.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr,
                              nullptr))
        return fail("not a PEM certificate");
    std::vector<BYTE> der(size);
    if (!CryptStringToBinaryA(text.c_str(), DWORD(text.size()), CRYPT_STRING_BASE64HEADER, der.data(), &size,
                              nullptr, nullptr))
        return fail("not a PEM certificate");

    HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    if (!root) return fail("cannot open the machine's Root store");
    const BOOL added = CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, der.data(), size,
                                                        CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    const int rc = added ? 0 : fail("cannot add the certificate to the Root store");
    CertCloseStore(root, 0);
    return rc;
}
