// The HTTP feed over real sockets on loopback, with a real HTTP client:
// what it answers, to whom, and how many at once.

#include <gtest/gtest.h>

#include "outputs/HttpLibrary.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <tuple>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "outputs/FeedOutputs.h"
#include "outputs/HttpFeed.h"
#include "tests/support/LoopbackPorts.h"
#include "tests/support/ResidentMemory.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCertificate.h"
#include "tests/support/FeedRecords.h"
#include "weighing/WeightText.h"

namespace tarvex {
namespace {

constexpr char TOKEN[] = "a-token-of-twenty-chars";
constexpr char ORIGIN[] = "http://127.0.0.1:9999";
constexpr wchar_t WIDE_ORIGIN[] = L"http://127.0.0.1:9999";

using test::MEMORY_MEASURED;
using test::ResidentKiB;
using test::Weighing;

std::vector<RowRecord> Weighings(uint64_t first, uint64_t last) {
    std::vector<RowRecord> records;
    for (uint64_t seq = first; seq <= last; ++seq) records.push_back(Weighing(seq));
    return records;
}

class HttpFeedTest : public ::testing::Test {
protected:
    std::unique_ptr<CHttpFeed> StartFeed(std::string token = {}, int keepAliveSeconds = 15) {
        HttpFeedSettings settings;
        settings.host = "127.0.0.1";
        settings.token = std::move(token);
        settings.allowedOrigins = {"http://example.invalid", ORIGIN};
        settings.keepAliveSeconds = keepAliveSeconds;
        auto feed = std::make_unique<CHttpFeed>(settings);
        EXPECT_TRUE(feed->Start());
        return feed;
    }
    static httplib::Client ClientOf(const CHttpFeed& feed) {
        httplib::Client client("127.0.0.1", feed.Port());
        client.set_read_timeout(10);
        return client;
    }
};

TEST_F(HttpFeedTest, EachRequestGetsItsProperStatus) {
    auto feed = StartFeed(TOKEN);
    feed->AddEarlier(Weighings(1, 3));
    const httplib::Headers withToken = {{"Authorization", std::string("Bearer ") + TOKEN}};
    const auto with = [&](httplib::Headers extra) {
        extra.insert(withToken.begin(), withToken.end());
        return extra;
    };
    struct Case {
        const char* what;
        const char* method;
        std::string path;
        httplib::Headers headers;
        int status;
    };
    const std::vector<Case> cases = {
        {"no token", "GET", "/status", {}, 401},
        {"a wrong token", "GET", "/status", {{"Authorization", "Bearer a-token-of-twenty-charz"}}, 401},
        {"the token as a password", "GET", "/status", {{"Authorization", std::string("Basic ") + TOKEN}}, 401},
        {"the token", "GET", "/status", withToken, 200},
        {"a page", "GET", "/", withToken, 200},
        {"POST", "POST", "/status", withToken, 405},
        {"DELETE", "DELETE", "/readings", withToken, 405},
        {"no such path", "GET", "/readings/all", withToken, 404},
        {"after not a number", "GET", "/readings?after=abc", withToken, 400},
        {"after below zero", "GET", "/readings?after=-1", withToken, 400},
        {"limit zero", "GET", "/readings?limit=0", withToken, 400},
        {"Last-Event-ID not a number", "GET", "/readings/stream", with({{"Last-Event-ID", "x"}}), 400},
        {"a preflight of an allowed origin", "OPTIONS", "/readings/stream",
         {{"Origin", ORIGIN}, {"Access-Control-Request-Method", "GET"}}, 204},
        {"a preflight of another origin", "OPTIONS", "/readings/stream",
         {{"Origin", "http://127.0.0.1:8000"}, {"Access-Control-Request-Method", "GET"}}, 403},
        {"a name pointed at this computer by another site", "GET", "/status",
         with({{"Host", "weights.example.com:8787"}}), 403},
        {"a name that only begins as this computer's address", "GET", "/status",
         with({{"Host", "127.0.0.1.weights.example.com"}}), 403},
        {"a header line over 8 KiB", "GET", "/status", with({{"X-Big", std::string(9000, 'a')}}), 431},
    };
    httplib::Client client = ClientOf(*feed);
    for (const Case& c : cases) {
        httplib::Request request;
        request.method = c.method;
        request.path = c.path;
        request.headers = c.headers;
        const httplib::Result result = client.send(request);
        ASSERT_TRUE(result) << c.what;
        EXPECT_EQ(result->status, c.status) << c.what << ": " << result->body;
        if (std::string(c.what) == "a preflight of an allowed origin") {
            EXPECT_EQ(result->get_header_value("Access-Control-Allow-Origin"), ORIGIN);
            EXPECT_EQ(result->get_header_value("Access-Control-Allow-Private-Network"), "true");
        }
    }
}

TEST_F(HttpFeedTest, AHeaderOfTooManyLinesOrBytesIsRefused) {
    auto feed = StartFeed();
    // Over 100 lines: the library's 431; under it but over 8 KiB in all: the feed's 413.
    for (const auto& [lines, bytes, status] : {std::tuple{200, 40, 431}, std::tuple{60, 200, 413}}) {
        httplib::Headers headers;
        for (int i = 0; i < lines; ++i) headers.emplace("X-Header-" + std::to_string(i), std::string(bytes, 'v'));
        const httplib::Result result = ClientOf(*feed).Get("/status", headers);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, status) << lines << " lines";
    }
}

// Sends the opening, then the filler over and over, a piece every gapMs,
// until the feed closes the connection; what it answered, if anything.
std::string Attack(int port, const std::string& opening, const std::string& filler, int gapMs) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return "not connected";
    std::string answer;
    bool open = ::send(fd, opening.data(), opening.size(), MSG_NOSIGNAL) > 0;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (open && std::chrono::steady_clock::now() < limit) {
        open = ::send(fd, filler.data(), filler.size(), MSG_NOSIGNAL) > 0;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, gapMs) > 0) {
            char buffer[4096];
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            answer.append(buffer, static_cast<size_t>(got));
        }
    }
    ::close(fd);
    return answer.substr(0, answer.find("\r\n"));
}

TEST_F(HttpFeedTest, EndlessLinesEndlessHeadersAndATrickleAreAnsweredAndClosedWithoutGrowing) {
    auto feed = StartFeed(TOKEN);
    const long before = ResidentKiB();
    const std::string mebibyte(1 << 20, 'a');
    EXPECT_EQ(Attack(feed->Port(), "GET /", mebibyte, 0), "HTTP/1.1 414 URI Too Long");
    EXPECT_EQ(Attack(feed->Port(), "GET / HTTP/1.1\r\nX-Endless: ", mebibyte, 0),
              "HTTP/1.1 431 Request Header Fields Too Large");
    EXPECT_EQ(Attack(feed->Port(), "GET / HTTP/1.1\r\n", "X-A: b\r\n", 0), "HTTP/1.1 431 Request Header Fields Too Large");
    // A byte every 300 ms keeps every read within its time, never the header within its 10 s.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Attack(feed->Port(), "GET / HTTP/1.1\r\n", "X", 300), "HTTP/1.1 408 Request Timeout");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    if (MEMORY_MEASURED) {
        EXPECT_LT(ResidentKiB() - before, 16 * 1024) << "KiB grown";
    }
    // And the feed still serves.
    const httplib::Result ok = ClientOf(*feed).Get("/status", {{"Authorization", std::string("Bearer ") + TOKEN}});
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
}

TEST_F(HttpFeedTest, EveryAnswerIsNeitherSniffedNorCached) {
    auto feed = StartFeed();
    feed->AddEarlier(Weighings(1, 2));
    httplib::Client client = ClientOf(*feed);
    for (const char* path : {"/", "/status", "/readings", "/readings/latest", "/weight", "/nothing-here"}) {
        const httplib::Result result = client.Get(path);
        ASSERT_TRUE(result) << path;
        EXPECT_EQ(result->get_header_value("X-Content-Type-Options"), "nosniff") << path;
        EXPECT_EQ(result->get_header_value("Cache-Control"), "no-store") << path;
        EXPECT_EQ(result->get_header_value_count("X-Content-Type-Options"), 1u) << path;
    }
}

TEST_F(HttpFeedTest, TheLivePageRunsOnlyItsOwnScriptWhateverTheLanguageFileSays) {
    auto feed = StartFeed();
    feed->SetPageTexts({{"title", L"</script><script>alert(1)</script><!--"}});
    std::vector<std::string> nonces;
    for (int i = 0; i < 2; ++i) {
        const httplib::Result page = ClientOf(*feed).Get("/");
        ASSERT_TRUE(page);
        const std::string policy = page->get_header_value("Content-Security-Policy");
        const size_t at = policy.find("script-src 'nonce-");
        ASSERT_NE(at, std::string::npos) << policy;
        const std::string nonce = policy.substr(at + 18, policy.find('\'', at + 18) - at - 18);
        EXPECT_EQ(nonce.size(), 32u);
        EXPECT_EQ(policy.find("unsafe"), std::string::npos) << policy;
        EXPECT_NE(policy.find("style-src 'nonce-" + nonce + "'"), std::string::npos) << policy;
        const std::string& html = page->body;
        EXPECT_NE(html.find("<script nonce=\"" + nonce + "\">"), std::string::npos);
        EXPECT_NE(html.find("<style nonce=\"" + nonce + "\">"), std::string::npos);
        EXPECT_EQ(html.find("<script", html.find("<script") + 1), std::string::npos) << "one script element";
        EXPECT_EQ(html.find("<!--"), std::string::npos);
        EXPECT_NE(html.find(R"("title":"\u003c/script>\u003cscript>alert(1)\u003c/script>\u003c!--")"), std::string::npos);
        nonces.push_back(nonce);
    }
    EXPECT_NE(nonces[0], nonces[1]);
}

TEST_F(HttpFeedTest, WithACertificateTheFeedSpeaksHttpsOnlyAndAMismatchedKeyIsRefused) {
    test::TempDir dir;
    const test::TestCertificate desk = test::MakeTestCertificate(dir.Path());
    const test::TestCertificate other = test::MakeTestCertificate(dir.Path(), "other");
    ASSERT_FALSE(desk.certificate.empty() || other.certificate.empty());
    HttpFeedSettings settings;
    settings.host = "127.0.0.1";
    settings.certificateFile = desk.certificate.string();
    settings.keyFile = other.key.string();
    EXPECT_FALSE(CHttpFeed(settings).CertificateUsable());
    settings.keyFile = desk.key.string();
    CHttpFeed feed(settings);
    ASSERT_TRUE(feed.CertificateUsable());
    ASSERT_TRUE(feed.Start());
    feed.AddEarlier(Weighings(1, 3));
    httplib::SSLClient secure("127.0.0.1", feed.Port());
    secure.set_ca_cert_path(desk.certificate.string().c_str());
    secure.enable_server_certificate_verification(true);
    const httplib::Result latest = secure.Get("/readings/latest");
    ASSERT_TRUE(latest) << httplib::to_string(latest.error());
    EXPECT_EQ(nlohmann::json::parse(latest->body)["seq"], 3);
    // A client that trusts another certificate, and one without TLS, get nothing.
    httplib::SSLClient misled("127.0.0.1", feed.Port());
    misled.set_ca_cert_path(other.certificate.string().c_str());
    misled.enable_server_certificate_verification(true);
    EXPECT_FALSE(misled.Get("/status"));
    const httplib::Result plain = ClientOf(feed).Get("/status");
    EXPECT_FALSE(plain && plain->status == 200);
}

TEST_F(HttpFeedTest, OnlyAnAllowedOriginIsToldItMayRead) {
    auto feed = StartFeed();
    httplib::Client client = ClientOf(*feed);
    const httplib::Result allowed = client.Get("/status", {{"Origin", ORIGIN}});
    const httplib::Result other = client.Get("/status", {{"Origin", "http://127.0.0.1:8000"}});
    ASSERT_TRUE(allowed && other);
    EXPECT_EQ(allowed->get_header_value("Access-Control-Allow-Origin"), ORIGIN);
    EXPECT_FALSE(other->has_header("Access-Control-Allow-Origin"));
}

TEST_F(HttpFeedTest, OriginsAnyPageCanSendAreToldAndLeftOut) {
    // "null" is what sandboxed frames and local files send; "*" is none.
    const int port = test::FreeLoopbackPort();
    const CTextLookup texts;
    CFeedOutputs outputs;
    const std::vector<std::wstring> told = outputs.Start(FeedStart{
        [&](std::wstring_view key) -> std::wstring {
            if (key == L"Http") return L"127.0.0.1:" + std::to_wstring(port);
            if (key == L"Allow_Origins") return L"null " + std::wstring(WIDE_ORIGIN) + L" *";
            return L"";
        },
        L"Setting.ini", {}, texts, L"", {}, "desk", 0, {}, {}, {}});
    ASSERT_EQ(told.size(), 2u);
    EXPECT_NE(told[0].find(L"names null"), std::wstring::npos) << told[0];
    EXPECT_NE(told[1].find(L"names *"), std::wstring::npos) << told[1];
    httplib::Client client("127.0.0.1", port);
    const httplib::Result fromNull = client.Get("/status", {{"Origin", "null"}});
    const httplib::Result allowed = client.Get("/status", {{"Origin", ORIGIN}});
    ASSERT_TRUE(fromNull && allowed);
    EXPECT_FALSE(fromNull->has_header("Access-Control-Allow-Origin"));
    EXPECT_EQ(allowed->get_header_value("Access-Control-Allow-Origin"), ORIGIN);
}

TEST_F(HttpFeedTest, ReadingsAfterASeqComeInOrderAtMostAThousand) {
    auto feed = StartFeed();
    httplib::Client client = ClientOf(*feed);
    const httplib::Result none = client.Get("/readings/latest");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->status, 204);
    feed->AddEarlier(Weighings(1, 1500));
    const auto seqs = [&](const std::string& path) {
        const httplib::Result result = client.Get(path);
        std::vector<uint64_t> found;
        if (!result || result->status != 200) return found;
        for (const auto& reading : nlohmann::json::parse(result->body)) found.push_back(reading["seq"]);
        return found;
    };
    struct Case {
        const char* path;
        uint64_t first, count;
    };
    for (const Case& c : {Case{"/readings", 1, 100}, Case{"/readings?after=1400", 1401, 100},
                          Case{"/readings?after=0&limit=5000", 1, 1000}, Case{"/readings?after=1499&limit=7", 1500, 1},
                          Case{"/readings?after=1500", 0, 0}}) {
        const std::vector<uint64_t> found = seqs(c.path);
        ASSERT_EQ(found.size(), c.count) << c.path;
        for (uint64_t i = 0; i < c.count; ++i) EXPECT_EQ(found[i], c.first + i) << c.path;
    }
    const httplib::Result latest = client.Get("/readings/latest");
    ASSERT_TRUE(latest);
    const auto reading = nlohmann::json::parse(latest->body);
    EXPECT_EQ(reading["seq"], 1500);
    EXPECT_EQ(reading["desk"], "desk-1");
    EXPECT_EQ(reading["number"], 1500);
    EXPECT_EQ(reading["kg"], 1.25);
    EXPECT_EQ(reading["shown"], "1.2500");
    EXPECT_TRUE(reading["remark"].is_null());
}

// An open stream that collects what it is sent.
struct StreamReader {
    explicit StreamReader(const CHttpFeed& feed, httplib::Headers headers = {}, std::string path = "/readings/stream")
        : client("127.0.0.1", feed.Port()) {
        client.set_read_timeout(30);
        thread = std::thread([this, headers, path] {
            const httplib::Result result = client.Get(path, headers, [this](const char* data, size_t size) {
                std::lock_guard<std::mutex> guard(lock);
                text.append(data, size);
                return !stop;
            });
            std::lock_guard<std::mutex> guard(lock);
            status = result ? result->status : -1;
            ended = true;
        });
    }
    ~StreamReader() { Close(); }
    void Close() {
        {
            std::lock_guard<std::mutex> guard(lock);
            stop = true;
        }
        client.stop();
        if (thread.joinable()) thread.join();
    }
    std::string Text() {
        std::lock_guard<std::mutex> guard(lock);
        return text;
    }
    bool WaitFor(const std::string& part) {
        for (int i = 0; i < 1000; ++i) {
            if (Text().find(part) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    httplib::Client client;
    std::thread thread;
    std::mutex lock;
    std::string text;
    bool stop = false;
    bool ended = false;
    int status = 0;
};

TEST_F(HttpFeedTest, AStreamResumesAfterTheLastEventIdAndKeepsAQuietLineOpen) {
    auto feed = StartFeed({}, 1);
    feed->AddEarlier(Weighings(1, 5));
    StreamReader resumed(*feed, {{"Last-Event-ID", "3"}});
    ASSERT_TRUE(resumed.WaitFor("id: 5\n"));
    const std::string text = resumed.Text();
    EXPECT_EQ(text.find("id: 3\n"), std::string::npos);
    EXPECT_NE(text.find("id: 4\nevent: reading\ndata: {\"desk\":\"desk-1\",\"seq\":4,"), std::string::npos);
    EXPECT_TRUE(resumed.WaitFor(": keep-alive\n\n"));
    feed->AddEarlier(Weighings(6, 6));
    EXPECT_TRUE(resumed.WaitFor("id: 6\n"));
}

TEST_F(HttpFeedTest, TheLiveWeightIsAskedOrStreamedOnlyOnChangeAtMostTenASecond) {
    auto feed = StartFeed();
    httplib::Client client = ClientOf(*feed);
    EXPECT_EQ(client.Get("/weight")->status, 204);  // no scale has said anything
    const auto post = [&](int grams) {
        const std::string digits = std::to_string(grams / 1000) + "." + std::to_string(1000 + grams % 1000).substr(1);
        feed->LiveWeightChanged({"desk-1", digits, "kg", grams / 1000.0, "stable", L"stable"});
    };
    post(1250);
    StreamReader stream(*feed, {}, "/weight/stream");
    ASSERT_TRUE(stream.WaitFor("event: weight\ndata: {\"desk\":\"desk-1\",\"weight\":\"1.250\",\"unit\":\"kg\""));
    // A swaying platter: fifty changes, each told twice, about half a second in all.
    const auto began = std::chrono::steady_clock::now();
    for (int grams = 1300; grams < 1350; ++grams) {
        post(grams);
        post(grams);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(stream.WaitFor("\"weight\":\"1.349\""));  // the newest always comes
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const std::string text = stream.Text();
    size_t events = 0;
    for (size_t at = text.find("event: weight"); at != std::string::npos; at = text.find("event: weight", at + 1)) ++events;
    EXPECT_GE(events, 2u);
    // Ten a second for as long as it took (a busy machine takes longer), and the first.
    EXPECT_LE(static_cast<double>(events), seconds * FEED_LIVE_WEIGHTS_PER_SECOND + 2) << seconds << " s";
    const auto newest = nlohmann::json::parse(client.Get("/weight")->body);
    EXPECT_EQ(newest["weight"], "1.349");
    EXPECT_EQ(newest["kg"], 1.349);
    EXPECT_EQ(newest["state"], "stable");
}

// The descriptors this process has open.
size_t OpenDescriptors() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

// A client that connects and sends the start of a request, then nothing.
int SlowClient(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) ::send(fd, "GET / HTTP/1.1\r\nX", 17, MSG_NOSIGNAL);
    return fd;
}

// The first line of what the feed answered within the time, if anything.
std::string FirstLineWithin(int fd, std::chrono::seconds time) {
    std::string answer;
    pollfd p{fd, POLLIN, 0};
    const auto limit = std::chrono::steady_clock::now() + time;
    while (answer.find("\r\n") == std::string::npos && std::chrono::steady_clock::now() < limit &&
           ::poll(&p, 1, 100) >= 0) {
        char buffer[512];
        const ssize_t got = (p.revents & POLLIN) ? ::recv(fd, buffer, sizeof buffer, 0) : 0;
        if (got < 0 || ((p.revents & POLLIN) && got == 0)) break;
        answer.append(buffer, static_cast<size_t>(got));
    }
    return answer.substr(0, answer.find("\r\n"));
}

TEST_F(HttpFeedTest, TwoHundredSlowClientsTakeSixtyFourThreadsTheRestAreTurnedAwayAtOnce) {
    auto feed = StartFeed();
    const size_t descriptorsBefore = OpenDescriptors();
    std::vector<int> slow;
    for (int i = 0; i < 200; ++i) slow.push_back(SlowClient(feed->Port()));
    // The feed holds the first 64 for their header's 10 s; the others are
    // answered now, well before any of the 64 is let go.
    const auto began = std::chrono::steady_clock::now();
    int turnedAway = 0;
    for (size_t i = FEED_MOST_CLIENTS; i < slow.size(); ++i)
        turnedAway += FirstLineWithin(slow[i], std::chrono::seconds(8)) == "HTTP/1.1 503 Service Unavailable";
    EXPECT_EQ(turnedAway, 200 - FEED_MOST_CLIENTS);
    const httplib::Result extra = ClientOf(*feed).Get("/status");
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(9));
    ASSERT_TRUE(extra);
    EXPECT_EQ(extra->status, 503);
    EXPECT_EQ(nlohmann::json::parse(extra->body)["error"], "too many clients");
    for (const int fd : slow) ::close(fd);
    // Once they are gone, a client is served and the descriptors come back.
    bool served = false;
    for (int i = 0; i < 500 && !(served && OpenDescriptors() <= descriptorsBefore); ++i) {
        const httplib::Result again = ClientOf(*feed).Get("/status");
        served = again && again->status == 200;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(served);
    EXPECT_LE(OpenDescriptors(), descriptorsBefore);
}

TEST_F(HttpFeedTest, AClientThatNeverReadsHoldsUpNeitherReadingsNorOthers) {
    auto feed = StartFeed();
    // Asks for the stream from the start, then reads nothing.
    httplib::Client stuckClient("127.0.0.1", feed->Port());
    std::atomic<bool> stop{false};
    std::thread stuck([&] {
        stuckClient.Get("/readings/stream?after=0", [&](const char*, size_t) {
            while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return false;
        });
    });
    StreamReader reader(*feed);
    ASSERT_TRUE(reader.WaitFor(": tarvex-scale"));
    // Far more than the stuck client's buffers hold.
    for (uint64_t seq = 1; seq <= 200000; ++seq) feed->AddEarlier({Weighing(seq)});
    EXPECT_TRUE(reader.WaitFor("id: 200000\n"));
    const httplib::Result status = ClientOf(*feed).Get("/readings/latest");
    ASSERT_TRUE(status);
    EXPECT_EQ(nlohmann::json::parse(status->body)["seq"], 200000);
    stop = true;
    stuckClient.stop();
    stuck.join();
}

TEST_F(HttpFeedTest, AnAddressInUseIsRefused) {
    auto feed = StartFeed();
    HttpFeedSettings settings;
    settings.host = "127.0.0.1";
    settings.port = feed->Port();
    CHttpFeed second(settings);
    EXPECT_FALSE(second.Start());
    // The first one still answers.
    const httplib::Result result = ClientOf(*feed).Get("/status");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
}

}  // namespace
}  // namespace tarvex
