// Printed lines: control characters escaped, phone numbers masked, the printable form of a
// query's conditions, and the log line of an answer that failed.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <spdlog/sinks/ostream_sink.h>

#include "common/escape.hpp"
#include "common/log.hpp"
#include "db/db.hpp"
#include "frame/router.hpp"

namespace {

// The lines of the server log written while it lives.
class CapturedLog {
public:
    CapturedLog() { common::server_log().sinks().push_back(sink_); }
    ~CapturedLog() {
        auto& sinks = common::server_log().sinks();
        sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;
    std::string text() {
        common::server_log().flush();
        return out_.str();
    }

private:
    std::ostringstream out_;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_ = std::make_shared<spdlog::sinks::ostream_sink_mt>(out_);
};

}  // namespace

// A failure that no middleware caught still answers 500, and the server log says what it was.
TEST(Diagnostics, AnAnswerThatFailedIsLogged) {
    struct Case {
        const char* name;
        std::function<void()> fail;
        std::string said;
    } cases[] = {
        {"standard exception", [] { throw std::runtime_error("the disk is full"); }, "the disk is full"},
        {"anything else", [] { throw 42; }, "exception of type int"},
    };
    for (const auto& c : cases) {
        frame::Router router;
        router.group("/brovik/c", {}).bind("GET", "/g/x", [&c](frame::Request&) { c.fail(); });
        frame::Request r;
        r.method = "GET";
        r.path = "/brovik/c/g/x";
        CapturedLog log;
        router.dispatch(r);
        EXPECT_EQ(r.response.status, 500) << c.name;
        const std::string text = log.text();
        EXPECT_NE(text.find("GET /brovik/c/g/x: answer failed: " + c.said), std::string::npos) << c.name << ": " << text;
    }
}

TEST(Diagnostics, ControlCharactersAreEscaped) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain 文字 text", "plain 文字 text"},
        {"a\nb\r\tc", "a\\nb\\r\\tc"},
        {"\x1b[2J", "\\x1b[2J"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"del\x7f", "del\\x7f"},
        {"c1 \xc2\x9b" "x", "c1 \\u009bx"},      // U+009B, the one-byte CSI
        {"nbsp \xc2\xa0", "nbsp \xc2\xa0"},     // U+00A0 is no control character
        {"back\\slash", "back\\slash"},
        {"already \\n escaped", "already \\n escaped"},
    };
    for (const auto& c : cases) EXPECT_EQ(common::escape_line(c.in), c.out) << c.in;
}

// The escapes look at whole 8-byte words first: every special byte is found wherever it
// falls in a word, and in a tail shorter than a word.
TEST(Diagnostics, EscapesFindEveryByteInWordsAndTails) {
    // A quoted field (the access log): every byte outside printable ASCII, '"' and '\\' as \xHH.
    auto field_ref = [](std::string_view s) {
        std::string out;
        for (char ch : s) {
            auto c = static_cast<unsigned char>(ch);
            if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\')
                out += "\\x" + std::string(1, "0123456789abcdef"[c >> 4]) + "0123456789abcdef"[c & 15];
            else out.push_back(ch);
        }
        return out;
    };
    // A line: control characters, DEL and C1 only.
    auto line_ref = [](std::string_view s) {
        static constexpr char hex[] = "0123456789abcdef";
        std::string out;
        for (std::size_t i = 0; i < s.size(); ++i) {
            auto c = static_cast<unsigned char>(s[i]);
            auto d = i + 1 < s.size() ? static_cast<unsigned char>(s[i + 1]) : 0;
            if (c == 0xc2 && d >= 0x80 && d <= 0x9f) {
                out += std::string("\\u00") + hex[d >> 4] + hex[d & 15];
                ++i;
            } else if (c == '\n') out += "\\n";
            else if (c == '\r') out += "\\r";
            else if (c == '\t') out += "\\t";
            else if (c < 0x20 || c == 0x7f) out += std::string("\\x") + hex[c >> 4] + hex[c & 15];
            else out.push_back(static_cast<char>(c));
        }
        return out;
    };
    auto field = [](std::string_view s) {
        std::string out = "<";
        common::append_escaped(out, s, common::Escape::quoted_field);
        return out;
    };
    const std::string specials[] = {"\n", "\x01", "\x1f", "\x7f", "\\", "\"", "\xc2\x9b", "\xc2\xa0", " ", "~", "\xe8\xbe\xbe"};
    for (const auto& sp : specials)
        for (std::size_t len : {3u, 8u, 17u, 24u})
            for (std::size_t at = 0; at + sp.size() <= len; ++at) {
                std::string s(len, 'a');
                s.replace(at, sp.size(), sp);
                SCOPED_TRACE(std::to_string(len) + "@" + std::to_string(at));
                EXPECT_EQ(field(s), "<" + field_ref(s));  // appended to what out held
                const bool c1 = sp == "\xc2\x9b";
                const bool control = static_cast<unsigned char>(sp[0]) < 0x20 || sp == "\x7f";
                EXPECT_EQ(common::line_needs_escape(s), c1 || control);
                EXPECT_EQ(common::escape_line(s) == s, !(c1 || control));
                EXPECT_EQ(common::escape_line(s), line_ref(s));
            }
}

TEST(Diagnostics, PhoneNumbersAreMasked) {
    EXPECT_EQ(common::mask_phone("13800000001"), "138****0001");
    EXPECT_EQ(common::mask_phone("+8613800000001"), "+86****0001");
    EXPECT_EQ(common::mask_phone("1234567"), "****");
    EXPECT_EQ(common::mask_phone(""), "");
}

// The printable form is made from the conditions that run: values in place of their
// placeholders, lists as [a b], a contains-match as like %text%.
TEST(Diagnostics, PrintableConditions) {
    auto q = db::Query("project_info", "default")
                 .Where("project_status >= ? and fail_reason <> ? and project_type = ?", 4, 2, 1)
                 .Where("project_platform in ?", std::vector<std::string>{"1", "4"})
                 .Where("project_form", std::vector<std::int64_t>{2})
                 .Where("enterprise_id", "7")
                 .WhereContains("project_name", "50%_off")
                 .WhereOr("deleted_at", nullptr);
    EXPECT_EQ(q.WhereText(),
              "project_status >= 4 and fail_reason <> 2 and project_type = 1 and project_platform in [1 4] and "
              "project_form in [2] and enterprise_id = 7 and project_name like %50%_off% or deleted_at is null");
    EXPECT_EQ(db::Query("project_info", "default").WhereText(), "");
}
