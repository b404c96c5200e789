/*
 * Plays the server side of an HTTPS exchange on a thread of its own. The constructor makes the
 * certificates, binds, listens and only then starts the thread, so url() and caFile() can be used
 * as soon as it returns. The thread accepts a connection, does the TLS handshake, reads the
 * request up to its blank line, records it, asks the handler for the answer and writes that out.
 * The recorded requests are shared between this thread and the test and are guarded by a mutex.
 * Destruction wakes the thread and joins it before the TLS context goes.
 */
#pragma once

// An HTTPS server on 127.0.0.1 for the download tests: a throwaway certificate authority made at
// start (its certificate written to a file the transport is told to trust) and a server certificate
// for 127.0.0.1 signed by it. Each request is answered by the test's handler, one connection at a
// time; an answer can stop after some body bytes to play a dropped connection.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace DevavAviviZOTest {

// Holds the request line's target and the header fields; a request body is not kept. When a header
// name is repeated, the last value wins.
struct FakeRequest {
    std::string path;
    std::map<std::string, std::string> headers;  // names in lower case
};

// Content-Length states the full body size even when dropAfter cuts the body short: with a body of
// 1000 bytes and dropAfter 400, the client is promised 1000 and receives 400.
struct FakeAnswer {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::optional<std::size_t> dropAfter;  // close the connection after this many body bytes
};

// The thread's lambda holds `this`, so the object has to stay at its address; the mutex and atomic
// members already rule out copying and moving.
class FakeHTTPSServer {
  public:
    // The handler runs on the server thread, so state it shares with the test needs its own
    // guarding, and it must not throw: an exception leaving a thread function ends the program.
    explicit FakeHTTPSServer(std::function<FakeAnswer(const FakeRequest&)> handler) : handler_(std::move(handler)) {
        // A client that drops a body closes the connection under the server's writes: that must be an
        // error of the write, not the end of the test program.
        ::signal(SIGPIPE, SIG_IGN);
        makeCertificates();
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Zeroed, so the port is 0 and the kernel picks a free one; getsockname reads the choice
        // back below.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 16) != 0)
            throw std::runtime_error("the fake server could not listen");
        socklen_t len = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // Started last, because serve() uses the listener and the TLS context at once.
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeHTTPSServer() {
        // Set before the shutdown, so that the loop, woken from accept4, finds the flag and ends.
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        // Waits for a connection still being answered; the TLS context can be freed only after
        // that.
        thread_.join();
        SSL_CTX_free(context_);
        std::filesystem::remove(caFile_);
    }

    std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
    const std::filesystem::path& caFile() const { return caFile_; }
    // Returns a copy, since the server thread may append while the test looks at the list.
    std::vector<FakeRequest> requests() {
        std::lock_guard g(lock_);
        return requests_;
    }

  private:
    // Builds a certificate for `key`, signed with `signer`. A null issuer makes it self-signed,
    // with its own name as issuer. The caller owns the result.
    static X509* certificate(EVP_PKEY* key, EVP_PKEY* signer, X509* issuer, const char* name, bool ca) {
        X509* c = X509_new();
        // The field counts from zero: 2 means X.509 version 3, the version that has extensions.
        X509_set_version(c, 2);
        // Both certificates carry the authority's name as issuer, so their serial numbers must
        // differ.
        ASN1_INTEGER_set(X509_get_serialNumber(c), ca ? 1 : 2);
        // Valid from an hour ago until a day ahead.
        X509_gmtime_adj(X509_getm_notBefore(c), -3600);
        X509_gmtime_adj(X509_getm_notAfter(c), 86400);
        X509_set_pubkey(c, key);
        X509_NAME* n = X509_get_subject_name(c);
        X509_NAME_add_entry_by_txt(n, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
        X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer) : n);
        X509V3_CTX v3;
        X509V3_set_ctx_nodb(&v3);
        X509V3_set_ctx(&v3, issuer ? issuer : c, c, nullptr, nullptr, 0);
        // A client that connects to an IP address matches it against the subjectAltName entries,
        // hence the IP entry. The authority has none, and its null value is skipped in the loop.
        const char* extensions[][2] = {{"basicConstraints", ca ? "critical,CA:TRUE" : "CA:FALSE"},
                                       {"keyUsage", ca ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature"},
                                       {"subjectAltName", ca ? nullptr : "IP:127.0.0.1,DNS:localhost"}};
        for (const auto& [key_, value] : extensions) {
            if (!value) continue;
            X509_EXTENSION* e = X509V3_EXT_conf(nullptr, &v3, key_, value);
            X509_add_ext(c, e, -1);
            X509_EXTENSION_free(e);
        }
        // Signing comes last because the signature covers the fields and extensions set above.
        X509_sign(c, signer, EVP_sha256());
        return c;
    }

    void makeCertificates() {
        EVP_PKEY* caKey = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
        EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
        X509* ca = certificate(caKey, caKey, nullptr, "Zelk test authority", true);
        X509* leaf = certificate(key, caKey, ca, "127.0.0.1", false);
        // Process id and object address keep the files of servers that run at the same time apart.
        caFile_ = std::filesystem::temp_directory_path() / ("zelk-fake-ca-" + std::to_string(::getpid()) + "-" +
                                                            std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".pem");
        FILE* f = std::fopen(caFile_.c_str(), "w");
        PEM_write_X509(f, ca);
        std::fclose(f);
        context_ = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(context_, leaf);
        SSL_CTX_use_PrivateKey(context_, key);
        // The context holds its own references to the leaf and its key, so these can be released.
        X509_free(ca), X509_free(leaf), EVP_PKEY_free(caKey), EVP_PKEY_free(key);
    }

    // A failed accept goes back to the flag check, and a failed handshake ends just that
    // connection.
    void serve() {
        while (!stopping_) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            SSL* ssl = SSL_new(context_);
            SSL_set_fd(ssl, fd);
            if (SSL_accept(ssl) == 1) answer(ssl);
            SSL_shutdown(ssl);
            // Leaves the descriptor open, as SSL_set_fd does not hand over its ownership; it is
            // closed separately.
            SSL_free(ssl);
            ::close(fd);
        }
    }

    void answer(SSL* ssl) {
        std::string text;
        char buffer[4096];
        // Searches the whole text after each read, because the blank line may be split between two
        // reads.
        while (text.find("\r\n\r\n") == std::string::npos) {
            const int n = SSL_read(ssl, buffer, sizeof buffer);
            if (n <= 0) return;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        FakeRequest request;
        const auto lineEnd = text.find("\r\n");
        const auto first = text.substr(0, lineEnd);
        const auto s1 = first.find(' '), s2 = first.rfind(' ');
        // The part between the first and the last space: "GET /a/b HTTP/1.1" has them at 3 and 8,
        // which gives the 4 characters "/a/b".
        request.path = first.substr(s1 + 1, s2 - s1 - 1);
        for (std::size_t at = lineEnd + 2; at < text.size();) {
            const auto end = text.find("\r\n", at);
            if (end == std::string::npos || end == at) break;
            const auto line = text.substr(at, end - at);
            const auto colon = line.find(':');
            std::string name = line.substr(0, colon);
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            request.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
            at = end + 2;
        }
        {
            // Released before the handler is called, so a handler may itself call requests().
            std::lock_guard g(lock_);
            requests_.push_back(request);
        }
        const FakeAnswer a = handler_(request);
        std::string head = "HTTP/1.1 " + std::to_string(a.status) + " Fake\r\nConnection: close\r\nContent-Length: " +
                           std::to_string(a.body.size()) + "\r\n";
        for (const auto& [name, value] : a.headers) head += name + ": " + value + "\r\n";
        head += "\r\n";
        if (SSL_write(ssl, head.data(), static_cast<int>(head.size())) <= 0) return;
        const std::size_t end = std::min(a.body.size(), a.dropAfter.value_or(a.body.size()));
        for (std::size_t at = 0; at < end;) {
            // Pieces of at most 65536 bytes: a body of 150000 goes out as 65536, 65536 and 18928
            // if each write takes its whole piece.
            const int n = SSL_write(ssl, a.body.data() + at, static_cast<int>(std::min<std::size_t>(end - at, 1 << 16)));
            if (n <= 0) return;
            at += static_cast<std::size_t>(n);
        }
    }

    std::function<FakeAnswer(const FakeRequest&)> handler_;
    SSL_CTX* context_ = nullptr;
    std::filesystem::path caFile_;
    int listener_ = -1;
    int port_ = 0;
    // Written by the destroying thread and read by the server thread.
    std::atomic<bool> stopping_{false};
    std::mutex lock_;
    std::vector<FakeRequest> requests_;
    std::thread thread_;
};

}  // namespace DevavAviviZOTest
