/*
 * Runs a small TLS server inside the test process. The constructor creates the certificate and TLS
 * context, opens the listening socket and then starts a thread, which takes connections one after
 * another: handshake, request head, handler, raw answer, close. Requested paths are recorded under
 * a mutex, so the test thread can read them while the server runs. The handler runs on the server
 * thread, so whatever it shares with the test needs its own synchronisation.
 */
#pragma once

// An HTTPS server on 127.0.0.1 for tests of the web fetcher: a fresh self-signed certificate for one
// host name (written to a PEM file the client is told to trust), one thread accepting connections, and a
// handler that maps a request's path to the whole raw answer. Nothing leaves the loopback interface.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace HalyxTest {

class FakeTLSServer {
  public:
    using Handler = std::function<std::string(const std::string& path)>;

    // The order matters: the context and the port must be ready before the thread starts, because
    // serve uses the context at once.
    FakeTLSServer(std::string hostName, Handler handler) : handler_(std::move(handler)) {
        makeCertificate(hostName);
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listener_, 16);
        socklen_t len = sizeof a;
        // The port was left at 0 for bind, so the system picked a free one; it has to be read back
        // to be known.
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { acceptLoop(); });
    }
    // The flag is set first so that the loop ends even if a connection is just being served.
    // Shutting down the socket wakes an accept that is waiting.
    ~FakeTLSServer() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        // Waits for a connection still in progress; the context may be freed only after that, as
        // serve creates its sessions from it.
        thread_.join();
        SSL_CTX_free(ctx_);
        std::filesystem::remove(certificateFile_);
    }

    int port() const { return port_; }
    const std::string& certificateFile() const { return certificateFile_; }
    std::vector<std::string> paths() const {
        std::lock_guard lock(mutex_);
        return paths_;
    }

  private:
    void makeCertificate(const std::string& host) {
        EVP_PKEY* key = EVP_RSA_gen(2048);
        X509* cert = X509_new();
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        // Valid from an hour ago to an hour ahead, which tolerates small clock differences.
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(host.c_str()), -1, -1, 0);
        // Issuer and subject are the same name, which together with signing by its own key makes
        // the certificate self-signed.
        X509_set_issuer_name(cert, name);
        X509V3_CTX v3;
        X509V3_set_ctx_nodb(&v3);
        X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
        const std::string san = "DNS:" + host;
        // Clients match the host against the alternative name, and the CA flag lets the
        // certificate serve as its own trust anchor.
        for (const auto& [nid, value] : std::vector<std::pair<int, std::string>>{
                 {NID_subject_alt_name, san}, {NID_basic_constraints, "critical,CA:TRUE"}}) {
            X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value.c_str());
            // X509_add_ext stores a copy, so the extension is still ours to free.
            X509_add_ext(cert, ext, -1);
            X509_EXTENSION_free(ext);
        }
        // Signing comes last because the signature covers the fields and extensions set above.
        X509_sign(cert, key, EVP_sha256());
        // The process id and the object's address keep servers that live at the same time from
        // sharing a file.
        certificateFile_ = (std::filesystem::temp_directory_path() /
                            ("fake-tls-" + std::to_string(::getpid()) + "-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".pem"))
                               .string();
        FILE* f = std::fopen(certificateFile_.c_str(), "w");
        PEM_write_X509(f, cert);
        std::fclose(f);
        ctx_ = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(ctx_, cert);
        SSL_CTX_use_PrivateKey(ctx_, key);
        // The context holds its own references to the certificate and key, so these can be
        // released.
        X509_free(cert);
        EVP_PKEY_free(key);
    }

    void acceptLoop() {
        while (!stopping_) {
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) return;
            serve(fd);
        }
    }

    void serve(int fd) {
        SSL* ssl = SSL_new(ctx_);
        SSL_set_fd(ssl, fd);
        // After a failed handshake no path is recorded and the handler is not called.
        if (SSL_accept(ssl) == 1) {
            std::string head;
            char buffer[4096];
            // Reads up to the blank line that ends the headers; a request body is not waited for.
            while (head.find("\r\n\r\n") == std::string::npos) {
                const int n = SSL_read(ssl, buffer, sizeof buffer);
                if (n <= 0) break;
                head.append(buffer, std::size_t(n));
            }
            const auto sp = head.find(' ');
            // Takes the text between the first two spaces: in "GET /a HTTP/1.1" they are at 3 and
            // 6, giving 2 characters from position 4, "/a". If nothing was read, the arithmetic
            // wraps round and yields an empty path.
            const std::string path = head.substr(sp + 1, head.find(' ', sp + 1) - sp - 1);
            {
                // Released before the handler runs, so a handler may call paths() without
                // deadlock.
                std::lock_guard lock(mutex_);
                paths_.push_back(path);
            }
            const std::string answer = handler_(path);
            SSL_write(ssl, answer.data(), int(answer.size()));
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
        ::close(fd);
    }

    Handler handler_;
    SSL_CTX* ctx_ = nullptr;
    std::string certificateFile_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> paths_;
};

// Builds a complete raw answer for a handler. The length counts the bytes of the body, and
// extraHeaders must end each of its lines with a carriage return and line feed, because the blank
// line follows directly.
inline std::string httpAnswer(int status, const std::string& type, const std::string& body,
                              const std::string& extraHeaders = "") {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: " + type + "\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
}

}  // namespace HalyxTest
