#include "AppConnection.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "AppPeer.hpp"
#include "CLI.hpp"
#include "Interrupt.hpp"
#include "Platform/JsonNesting.hpp"
#include "Platform/Text/Unicode.hpp"

extern char** environ;

namespace CLI {
namespace {

constexpr std::size_t kMaxTokenBytes = 4096;
// The largest answer the client takes: a page of a range read is far below it.
constexpr std::size_t kMaxAnswerBytes = std::size_t{64} << 20;
// Room past the end of an answer that the JSON decoder of a read needs to parse it where it is instead of
// copying it first (simdjson's padding).
constexpr std::size_t kDecoderPadding = 64;
// Arrays and objects an answer may nest.
constexpr std::int64_t kMaxAnswerNesting = 1024;

AppFailure failure(std::string code, std::string message, int exit) {
    return AppFailure{std::move(code), std::move(message), std::nullopt, std::nullopt, exit};
}

// Takes one optional sign and decimal digits only: "+8080" gives 8080, "+-5" and "80x" are
// refused, and a number too large for long long fails in from_chars. The plus sign is removed
// because from_chars does not accept one.
bool isDecimalInteger(std::string_view text, long long& out) {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return false;
    if (text.front() == '+') text.remove_prefix(1);
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// strtod alone is too lenient: it skips leading blanks and stops at the first odd character. Here
// the whole text must be used, so "1.5" and "1e3" pass while " 5" and "10s" do not.
std::optional<double> decimalNumber(const std::string& text) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
    char* end = nullptr;
    // strtod sets errno on overflow but never clears it, so an older ERANGE would be taken for
    // this call's.
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(value)) return std::nullopt;
    if (text.find_first_of("xXnN") != std::string::npos) return std::nullopt;  // hexadecimal, nan, inf
    return value;
}

std::string unsafeFile(const std::string& path, const char* reason) {
    return "Token file " + path + ": " + reason;
}

// The connection whose listener was last found to be ours. The other end of a connected socket cannot
// change, so a request on that same connection is not checked again; once libcurl opens a socket, or closes
// the one checked, the next request is checked again.
struct PeerCheck {
    curl_socket_t socket = CURL_SOCKET_BAD;  // checked, and open since
    curl_socket_t opened = CURL_SOCKET_BAD;  // the last socket libcurl opened, not yet checked
    int localPort = -1, remotePort = -1;
};

// A new socket may lead to another listener, so the earlier check no longer holds. When socket()
// fails its -1 equals CURL_SOCKET_BAD, which libcurl takes as a failed connection.
curl_socket_t onOpenSocket(void* user, curlsocktype, curl_sockaddr* address) {
    auto& check = *static_cast<PeerCheck*>(user);
    check.socket = CURL_SOCKET_BAD;
    check.opened = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    return check.opened;
}

// The system gives closed descriptor numbers out again, so a closed one must be forgotten or a
// later socket could pass for the one checked.
int onCloseSocket(void* user, curl_socket_t socket) {
    auto& check = *static_cast<PeerCheck*>(user);
    if (socket == check.socket) check.socket = CURL_SOCKET_BAD;
    if (socket == check.opened) check.opened = CURL_SOCKET_BAD;
    return ::close(socket);
}

// The local and remote ports of a connected IPv4 socket.
bool socketPorts(curl_socket_t socket, int& local, int& remote) {
    sockaddr_in mine{}, theirs{};
    socklen_t mineSize = sizeof mine, theirsSize = sizeof theirs;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&mine), &mineSize) != 0 ||
        ::getpeername(socket, reinterpret_cast<sockaddr*>(&theirs), &theirsSize) != 0 || mine.sin_family != AF_INET ||
        theirs.sin_family != AF_INET)
        return false;
    local = ntohs(mine.sin_port);
    remote = ntohs(theirs.sin_port);
    return true;
}

// One libcurl handle and what it knows of its connection. The check is declared first so that it outlives
// the handle, whose cleanup closes the connection through onCloseSocket.
struct Session {
    PeerCheck peer;
    CURL* handle = nullptr;
    ~Session() {
        if (handle) curl_easy_cleanup(handle);
    }
};

// State of one exchange, shared with the libcurl callbacks. A callback can only stop the transfer,
// which libcurl reports as a general abort; the flags keep the reason, and exchange() reads them
// before the result code.
struct Transfer {
    CURL* handle = nullptr;
    PeerCheck* peer = nullptr;
    std::string body;
    bool tooLarge = false;
    bool foreignPeer = false;
    bool interrupted = false;
};

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    // Checked before the bytes are added, so the body never passes 64 MiB even when no length was
    // announced. Returning fewer bytes than were given makes libcurl end the transfer.
    if (t.body.size() + n > kMaxAnswerBytes) {
        t.tooLarge = true;
        return 0;
    }
    if (t.body.empty()) {
        // A body of announced length gets its room at once instead of growing copy by copy; a buffer handed
        // back from an earlier answer grows by half again, so that slowly growing pages reuse it.
        curl_off_t length = -1;
        if (curl_easy_getinfo(t.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0 &&
            static_cast<std::uint64_t>(length) <= kMaxAnswerBytes) {
            const std::size_t room = static_cast<std::size_t>(length) + kDecoderPadding;
            if (t.body.capacity() < room) t.body.reserve(t.body.capacity() ? room + room / 2 : room);
        }
    }
    t.body.append(data, n);
    return n;
}

// libcurl calls this regularly, also while it waits for an answer, which lets Ctrl-C end a silent
// connection. A non-zero result aborts the transfer.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transfer*>(user);
    if (InterruptRequest::requested()) t.interrupted = true;
    return t.interrupted ? 1 : 0;
}

// Before any byte of the request leaves: the other end must be a socket of the user running the tool.
int beforeRequest(void* user, char* primaryIP, char* localIP, int primaryPort, int localPort) {
    auto& t = *static_cast<Transfer*>(user);
    auto& peer = *t.peer;
    // Skipping the check needs both conditions: no socket opened since that is still unchecked,
    // and the same pair of ports as the checked connection.
    if (peer.opened == CURL_SOCKET_BAD && peer.socket != CURL_SOCKET_BAD && peer.localPort == localPort &&
        peer.remotePort == primaryPort)
        return CURL_PREREQFUNC_OK;  // the connection checked before, still open
    peer.socket = CURL_SOCKET_BAD;
    // The owner is looked up by the two ports and only for loopback at both ends. An owner that
    // cannot be found is refused like a foreign one.
    const auto owner = std::string_view(primaryIP) == "127.0.0.1" && std::string_view(localIP) == "127.0.0.1"
                           ? loopbackPeerOwner(static_cast<std::uint16_t>(localPort), static_cast<std::uint16_t>(primaryPort))
                           : std::nullopt;
    if (!owner || *owner != ::getuid()) {
        t.foreignPeer = true;
        return CURL_PREREQFUNC_ABORT;
    }
    // The socket just opened is this request's connection when its ports are the ones checked.
    int local = -1, remote = -1;
    // When the ports do not match, this request still goes out, as its own peer was checked above,
    // but nothing is remembered and the next request is checked again.
    if (peer.opened != CURL_SOCKET_BAD && socketPorts(peer.opened, local, remote) && local == localPort &&
        remote == primaryPort) {
        peer.socket = peer.opened;
        peer.localPort = localPort;
        peer.remotePort = primaryPort;
    }
    peer.opened = CURL_SOCKET_BAD;
    return CURL_PREREQFUNC_OK;
}

struct HeaderListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

// Works on bytes, so UTF-8 text is encoded byte by byte: "é" (C3 A9) becomes %C3%A9 and a space
// %20. A slash is encoded too, so a text stays one path segment or one query value.
std::string percentEncoded(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (std::isalnum(c) && c < 0x80) out.push_back(static_cast<char>(c));
        else if (c == '-' || c == '.' || c == '_' || c == '~') out.push_back(static_cast<char>(c));
        else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

// Splits at the first "=", so A=b=c gives the value b=c. An entry without one is skipped, and of
// two with the same name the first is kept.
std::map<std::string, std::string> processEnvironment() {
    std::map<std::string, std::string> out;
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        const auto eq = entry.find('=');
        if (eq != std::string_view::npos) out.emplace(entry.substr(0, eq), entry.substr(eq + 1));
    }
    return out;
}

const std::set<std::string>& AppConnection::connectionOptions() {
    static const std::set<std::string> options = {"port", "token", "token-file", "timeout"};
    return options;
}

const std::set<std::string>& AppConnection::connectionFlags() {
    static const std::set<std::string> flags = {"token-stdin", "json"};
    return flags;
}

// Trims blanks at both ends, then refuses an empty text, one above 4096 bytes, and any byte
// outside 33 to 126. "abc" followed by a line break gives "abc"; "ab cd" gives none. A token
// therefore holds no line break that could split the Authorization header.
std::optional<std::string> AppConnection::clean(std::string_view text) {
    auto blank = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!text.empty() && blank(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && blank(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    if (text.empty() || text.size() > kMaxTokenBytes) return std::nullopt;
    for (unsigned char c : text)
        if (c < 33 || c > 126) return std::nullopt;
    return std::string(text);
}

// Maps an HTTP status to the tool's exit status. 429 and 503 share 75, which means "try again";
// statuses not listed, a 500 for example, give 1.
int AppConnection::exitCode(int status) {
    switch (status) {
        case 401: return 77;
        case 403: return 3;
        case 404: return 4;
        case 409: return 5;
        case 429:
        case 503: return 75;
        case 499: return kCancelledStatus;
        default: return 1;
    }
}

// Opens the file without following a link in its last path component (O_NOFOLLOW) and without
// waiting on a pipe that has no writer (O_NONBLOCK), then checks type, owner, permissions and size
// on the open descriptor before reading. The failures thrown here carry exit status 77.
std::string AppConnection::readTokenFile(std::string_view given) {
    const std::string path = fileURL(given).string();
    // One descriptor for every check and the read, so the file checked is the file read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        // Kept because lstat() below can overwrite errno. ELOOP is how O_NOFOLLOW reports a link,
        // and lstat() looks at the link itself, so the reason can be told apart from a missing
        // file.
        const int openError = errno;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 && openError != ELOOP)
            throw failure("no_token", "Token file not found: " + path, 77);
        if (openError == ELOOP || !S_ISREG(st.st_mode))
            throw failure("unsafe_token_file", unsafeFile(path, "it is not a regular file."), 77);
        if (st.st_uid != ::getuid())
            throw failure("unsafe_token_file", unsafeFile(path, "it belongs to another user."), 77);
        throw failure("unsafe_token_file", unsafeFile(path, "it does not hold a token on its first line."), 77);
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        throw failure("unsafe_token_file", unsafeFile(path, "it is not a regular file."), 77);
    if (st.st_uid != ::getuid()) throw failure("unsafe_token_file", unsafeFile(path, "it belongs to another user."), 77);
    // Any permission of group or others is refused: 0640 & 077 is 040, while 0600 and 0400 give 0.
    if ((st.st_mode & 077) != 0)
        throw failure("unsafe_token_file",
                      unsafeFile(path, "it can be read by other users; run \u201Cchmod 600\u201D on it."), 77);
    const auto noToken = failure("unsafe_token_file", unsafeFile(path, "it does not hold a token on its first line."), 77);
    if (st.st_size > static_cast<off_t>(kMaxTokenBytes)) throw noToken;
    // One byte more than allowed: a file that grows after its size was checked fills it and is
    // refused instead of being cut to a token that looks whole.
    std::string bytes(kMaxTokenBytes + 1, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw noToken;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got > kMaxTokenBytes) throw noToken;  // it grew after the check
    bytes.resize(got);
    std::string_view rest(bytes);
    while (!rest.empty() && rest.front() == '\n') rest.remove_prefix(1);
    // Empty lines at the start are skipped, so two line breaks followed by "abc" give "abc". Later
    // lines are ignored, and a file without a line break is taken whole, as npos reaches to the
    // end.
    const auto line = rest.substr(0, rest.find('\n'));
    auto token = clean(line);
    if (!token) throw noToken;
    return *token;
}

// Settles port, timeout and token from the arguments first and the environment second; no request
// is sent. Finding no token is not an error here, which lets appStatus() probe without one.
AppConnection::AppConnection(const Arguments& arguments, const std::map<std::string, std::string>& environment,
                             bool stdinTaken) {
    // A variable set to an empty text counts as not set.
    auto env = [&](const char* name) -> std::optional<std::string> {
        auto it = environment.find(name);
        if (it == environment.end() || it->second.empty()) return std::nullopt;
        return it->second;
    };
    json = arguments.flag("json");
    std::optional<std::string> portText = arguments.value("port");
    if (!portText) portText = env("ZELK_DIDUZ_API_PORT");
    if (portText) {
        long long p = 0;
        if (!isDecimalInteger(*portText, p) || p < 1 || p > 65535)
            throw CLIError{64, "The port must be a number between 1 and 65535 (got \u201C" + *portText + "\u201D)."};
        port = static_cast<int>(p);
    }
    if (auto t = arguments.value("timeout")) {
        const auto seconds = decimalNumber(*t);
        if (!seconds || *seconds <= 0 || *seconds > 86400) throw CLIError{64, "--timeout must be a number of seconds."};
        timeout = *seconds;
    }
    const bool file = arguments.value("token-file").has_value(), fromStdin = arguments.flag("token-stdin"),
               inline_ = arguments.value("token").has_value();
    if (int(file) + int(fromStdin) + int(inline_) > 1)
        throw CLIError{64, "Give only one of --token-file, --token-stdin and --token."};
    if (inline_)
        // A command line is readable by every user of this computer (ps, /proc) and stays in shell history.
        throw CLIError{64, "--token would show the token to every user of this computer and keep it in your shell "
                           "history: give --token-file PATH, --token-stdin, or set $ZELK_DIDUZ_API_TOKEN or "
                           "$ZELK_DIDUZ_API_TOKEN_FILE."};
    // The first source found decides: a file option, standard input, the token variable, then the
    // file variable. A source that is present but holds no usable token throws; the next one is
    // not tried.
    if (file) {
        token = readTokenFile(*arguments.value("token-file"));
    } else if (fromStdin) {
        if (stdinTaken)
            throw CLIError{64, "Standard input cannot carry both the token and the data (\u201C-\u201D): put one of them in a file."};
        std::string line;
        if (!std::getline(std::cin, line) || !(token = clean(line)))
            throw failure("no_token", "No token was read from standard input.", 77);
    } else if (auto t = env("ZELK_DIDUZ_API_TOKEN")) {
        token = clean(*t);
        if (!token) throw failure("no_token", "$ZELK_DIDUZ_API_TOKEN is not a token.", 77);
    } else if (auto f = env("ZELK_DIDUZ_API_TOKEN_FILE")) {
        token = readTokenFile(*f);
    }
}

void AppConnection::requireToken() const {
    if (!token)
        throw failure(
            "no_token",
            "No API token. Give --token-file PATH, --token-stdin, or set ZELK_DIDUZ_API_TOKEN (tokens are "
            "issued by the app).",
            77);
}

AppConnection::Reply AppConnection::send(const std::string& method, const std::string& path, const QueryItems& query,
                                         const std::optional<nlohmann::json>& body,
                                         const std::map<std::string, std::string>& headers, bool authenticated) const {
    return envelope(exchange(method, path, query, body, headers, authenticated));
}

// Sends one request and returns whatever HTTP answer comes, a 404 or 503 included; judging it is
// left to envelope(). Throws when there is no answer to return.
AppConnection::Answer AppConnection::exchange(const std::string& method, const std::string& path,
                                              const QueryItems& query, const std::optional<nlohmann::json>& body,
                                              const std::map<std::string, std::string>& headers,
                                              bool authenticated) const {
    if (authenticated) requireToken();
    if (path.empty() || path.front() != '/') throw CLIError{1, "Cannot build the request for " + path + "."};
    std::string url = "http://127.0.0.1:" + std::to_string(port) + path;
    for (std::size_t i = 0; i < query.size(); ++i)
        url += (i == 0 ? "?" : "&") + percentEncoded(query[i].first) + "=" + percentEncoded(query[i].second);

    std::map<std::string, std::string> fields = {{"Accept", "application/json"},
                                                 {"User-Agent", "zelk-diduz/" + std::string(toolVersion)},
                                                 {"Expect", ""}};
    if (authenticated) fields["Authorization"] = "Bearer " + *token;
    std::string payload;
    if (body) {
        // The strict handler throws on text that is not valid UTF-8 rather than sending altered
        // data.
        payload = body->dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
        fields["Content-Type"] = "application/json";
    }
    for (const auto& [name, value] : headers) fields[name] = value;
    // curl_slist_append returns the head of the list, the same one after the first line.
    std::unique_ptr<curl_slist, HeaderListDeleter> list;
    for (const auto& [name, value] : fields) {
        // libcurl drops a header given as "Name:" with no value. That is how the empty Expect
        // field stops it from sending "Expect: 100-continue" and waiting before a larger body.
        const std::string line = value.empty() ? name + ":" : name + ": " + value;
        curl_slist* head = curl_slist_append(list.get(), line.c_str());
        if (!head) throw CLIError{1, "Cannot build the request for " + path + "."};
        if (!list) list.reset(head);
    }

    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!handle_ && ready)
        if (CURL* made = curl_easy_init()) {
            auto session = std::make_shared<Session>();
            session->handle = made;
            handle_ = std::move(session);
        }
    if (!handle_) throw CLIError{1, "Cannot build the request for " + path + "."};
    auto& session = *static_cast<Session*>(handle_.get());
    CURL* c = session.handle;
    // The reset also clears pointers to the previous exchange's Transfer, which is gone, so every
    // option has to be set again each time.
    curl_easy_reset(c);  // the options of the last request go; its connection stays for reuse
    Transfer t;
    t.handle = c;
    t.peer = &session.peer;
    t.body = std::move(spare_);
    t.body.clear();
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http");
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");  // a proxy would receive the bearer token
    // A redirect is returned as an ordinary answer, so the token follows no Location header.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // percentEncoded() leaves dots alone, so an argument ".." would otherwise be folded away by
    // libcurl and change the route.
    curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_VERBOSE, 0L);
    // Rounded up because libcurl takes 0 as no limit at all: 0.0004 s is 0.4 ms and becomes 1 ms.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(std::ceil(timeout * 1000)));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);  // nothing for 60 s
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
    if (body) {
        // libcurl reads the payload in place without copying it, so payload must live until the
        // transfer ends; the explicit size replaces a search for a terminating zero.
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, payload.data());
    }
    // Pages of a read are hundreds of kilobytes: taken in large reads rather than 16 KiB at a time.
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 512L << 10);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, onOpenSocket);
    // The session's record and not t, because the connection, and so its closing, can outlast this
    // exchange.
    curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &session.peer);
    curl_easy_setopt(c, CURLOPT_CLOSESOCKETFUNCTION, onCloseSocket);
    curl_easy_setopt(c, CURLOPT_CLOSESOCKETDATA, &session.peer);
    curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, beforeRequest);
    curl_easy_setopt(c, CURLOPT_PREREQDATA, &t);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    const std::string where = "127.0.0.1:" + std::to_string(port);
    const CURLcode rc = curl_easy_perform(c);
    // The flags are read before rc, which names only an aborted callback. The peer comes first, so
    // that the user learns that the token was not sent.
    if (t.foreignPeer)
        throw failure("connection_failed",
                      "Another user's program is listening on " + where +
                          ", not your Zelk Vedur: the token was not sent.",
                      69);
    if (t.interrupted || InterruptRequest::requested()) throw failure("cancelled", "Cancelled.", kCancelledStatus);
    if (t.tooLarge) throw failure("bad_response", "The answer from " + where + " is larger than 64 MiB.", 1);
    if (rc == CURLE_OPERATION_TIMEDOUT)
        throw failure("timeout",
                      "Zelk Vedur did not answer within " + std::to_string(static_cast<long long>(timeout)) + " s on " +
                          where + ".",
                      75);
    if (rc == CURLE_WEIRD_SERVER_REPLY || rc == CURLE_UNSUPPORTED_PROTOCOL)
        throw failure("bad_response", "Not an HTTP answer.", 1);
    if (rc != CURLE_OK)
        throw failure("connection_failed",
                      "Zelk Vedur is not reachable on " + where +
                          ": is the app running with its automation API enabled? (" +
                          (error[0] ? std::string(error) : std::string(curl_easy_strerror(rc))) + ")",
                      69);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status <= 0) throw failure("bad_response", "Not an HTTP answer.", 1);
    return Answer{static_cast<int>(status), std::move(t.body)};
}

AppConnection::Reply AppConnection::envelope(Answer answer) const {
    const std::string where = "127.0.0.1:" + std::to_string(port);
    // An answer nested deeper than any of the API's is not one of its answers: printing it would recurse
    // as deep as it goes.
    Platform::JsonNesting::Scanner nesting(kMaxAnswerNesting);
    // Too deep, unparsable and non-object bodies all become {}, which has neither "ok" nor "error"
    // and so ends at the last throw.
    nlohmann::json envelope =
        nesting.feed(answer.body) ? nlohmann::json::parse(answer.body, nullptr, false) : nlohmann::json::object();
    if (!envelope.is_object()) envelope = nlohmann::json::object();
    const int code = answer.status;
    if (code >= 200 && code <= 299 && !envelope.empty() && envelope.contains("ok") && envelope["ok"] == true)
        return Reply{code, std::move(envelope)};
    // An error object is believed whatever the status; a 2xx with one gives exit status 1.
    if (!envelope.empty() && envelope.contains("error") && envelope["error"].is_object() &&
        envelope["error"].contains("code") && envelope["error"]["code"].is_string()) {
        const auto& e = envelope["error"];
        AppFailure f;
        f.code = e["code"].get<std::string>();
        f.message = e.contains("message") && e["message"].is_string() ? e["message"].get<std::string>() : f.code;
        if (e.contains("details")) f.details = e["details"];
        f.status = code;
        f.exit = exitCode(code);
        throw f;
    }
    // Without an envelope, a 2xx gives 69 as if the app were not reachable, and other statuses
    // keep their mapping, so a 404 gives 4.
    AppFailure f = failure("bad_response",
                           where + " answered HTTP " + std::to_string(code) +
                               " without the envelope of the Zelk Vedur API: another program may be listening on this port.",
                           code >= 200 && code <= 299 ? 69 : exitCode(code));
    f.status = code;
    throw f;
}

nlohmann::json AppConnection::output(Reply reply) {
    auto& j = reply.json;
    if (j.contains("result") && j["result"].is_object() && j["result"].contains("output") && j["result"]["output"].is_object())
        return std::move(j["result"]["output"]);
    return nlohmann::json::object();
}

// Gives the identifier for what the user typed. A text starting with "wb_" is returned at once,
// without checking that it is open; "." stands for the only open workbook, and other texts are
// compared with the names.
std::string AppConnection::workbook(const std::string& text) const {
    if (text.starts_with("wb_")) return text;
    const auto listed = output(send("GET", "/v1/workbooks"));
    std::vector<nlohmann::json> entries;
    if (listed.contains("workbooks") && listed["workbooks"].is_array())
        for (const auto& e : listed["workbooks"])
            if (e.is_object()) entries.push_back(e);
    // Names are the same without regard to letter case: both lower-cased by the Unicode default mapping, so
    // "éclair" names "Éclair".
    const std::string wanted = Platform::toLower(text);
    std::vector<nlohmann::json> candidates;
    std::string names;
    for (const auto& e : entries) {
        const bool named = e.contains("name") && e["name"].is_string();
        if (named) names += (names.empty() ? "" : ", ") + e["name"].get<std::string>();
        if (text == "." || (named && Platform::toLower(e["name"].get<std::string>()) == wanted))
            candidates.push_back(e);
    }
    // With one candidate the first is the match. With several, nothing is chosen: two workbooks
    // named "Budget", or "." with two open, end with status 5. A first candidate without an
    // identifier falls through to "not found".
    if (!candidates.empty() && candidates.front().contains("workbook") && candidates.front()["workbook"].is_string()) {
        if (candidates.size() == 1) return candidates.front()["workbook"].get<std::string>();
        const std::string n = std::to_string(candidates.size());
        if (text == ".") throw failure("ambiguous_workbook", n + " workbooks are open: name one (" + names + ").", 5);
        throw failure("ambiguous_workbook", n + " open workbooks are named \u201C" + text + "\u201D: use the identifier.", 5);
    }
    if (text == ".") throw failure("workbook_not_found", "No workbook is open.", 4);
    throw failure("workbook_not_found",
                  "No open workbook is named \u201C" + text + "\u201D." + (names.empty() ? "" : " Open: " + names + "."), 4);
}

}  // namespace CLI
