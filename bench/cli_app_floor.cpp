// The least any client of `app read` can cost: a program linked with the system libcurl as zelk-sheet-app is,
// that asks for the same pages of a range from the same server with the same connection settings and
// throws each answer away. It reads only what it needs to ask for the next page (`nextCursor`, `hasMore`),
// checks no listener and prints nothing. Built for bench/cli_app only.
//
// Usage: bench_cli_app_floor PORT TOKEN_FILE WORKBOOK RANGE LIMIT

#include <curl/curl.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

namespace {

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

std::string encoded(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

// The string value of `"name":"…"` in `body` (the server's cursors hold no escapes), or nothing.
bool member(const std::string& body, std::string_view name, std::string& out) {
    const std::string key = "\"" + std::string(name) + "\":\"";
    const auto at = body.find(key);
    if (at == std::string::npos) return false;
    const auto start = at + key.size(), end = body.find('"', start);
    if (end == std::string::npos) return false;
    out.assign(body, start, end - start);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s PORT TOKEN_FILE WORKBOOK RANGE LIMIT\n", argv[0]);
        return 64;
    }
    std::string token;
    std::ifstream(argv[2]) >> token;
    if (token.empty() || curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return 1;
    CURL* c = curl_easy_init();
    if (!c) return 1;
    const std::string base = std::string("http://127.0.0.1:") + argv[1] + "/v1/workbooks/" + encoded(argv[3]) +
                             "/ranges/" + encoded(argv[4]) + "?limit=" + argv[5];
    curl_slist* headers = nullptr;
    for (const std::string& line : {std::string("Accept: application/json"), "Authorization: Bearer " + token,
                                   std::string("Expect:"), std::string("User-Agent: zelk-diduz-floor")})
        headers = curl_slist_append(headers, line.c_str());
    std::string body, cursor;
    int status = 0, pages = 0;
    std::size_t bytes = 0;
    for (bool more = true; more;) {
        const std::string url = cursor.empty() ? base : base + "&cursor=" + encoded(cursor);
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
        curl_easy_setopt(c, CURLOPT_PROXY, "");
        curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 130'000L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 512L << 10);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
        body.clear();
        long code = 0;
        if (curl_easy_perform(c) != CURLE_OK || curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK ||
            code != 200) {
            status = 1;
            break;
        }
        ++pages;
        bytes += body.size();
        more = body.find("\"hasMore\":true") != std::string::npos;
        if (more && !member(body, "nextCursor", cursor)) {
            status = 1;
            break;
        }
    }
    std::printf("%d pages, %zu bytes\n", pages, bytes);
    curl_slist_free_all(headers);
    curl_easy_cleanup(c);
    return status;
}
