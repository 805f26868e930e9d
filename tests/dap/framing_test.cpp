// The message framing: whole bodies out of bytes in any pieces, and a clear problem for every header
// that cannot be used, after which the next message still reads.
#include "dap/framing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace q8dap {
namespace {

// Each piece is at most `piece` bytes, and the last one may be shorter: 10 bytes in pieces of 3 go
// in at 0, 3, 6 and 9, the last piece being one byte. After every piece the reader is drained, so
// an item split across pieces comes out only once its last byte has arrived.
std::vector<framed_item> read_all(const std::string& bytes, std::size_t piece) {
    message_reader reader;
    std::vector<framed_item> items;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        reader.feed(std::string_view(bytes).substr(at, piece));
        // One piece can finish several messages at once, so next() is called until it gives an
        // empty optional rather than only once.
        while (auto item = reader.next()) {
            items.push_back(*item);
        }
    }
    return items;
}

// framing_case holds one table row: a name for the test list, the raw bytes as they would arrive
// on the stream, and the items the reader must give back.
struct framing_case {
    const char* name;
    std::string bytes;
    // The items in order: "B:body" for a body, "P:text" for a problem whose text holds `text`.
    std::vector<std::string> expected;
};

// Cases print by name in test lists.
void PrintTo(const framing_case& each, std::ostream* out) {
    *out << each.name;
}

class DapFraming : public ::testing::TestWithParam<framing_case> {};

TEST_P(DapFraming, GivesBodiesAndProblemsInOrderWhateverThePieces) {
    const framing_case& each = GetParam();
    // A piece of 1 byte splits every header, "\r\n" and body. A piece of 3 cuts across line ends.
    // A piece of 4096 hands most cases over whole, though the 9000-byte endless_header still
    // arrives in three pieces. The items must be the same every time.
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
        std::vector<framed_item> items = read_all(each.bytes, piece);
        ASSERT_EQ(items.size(), each.expected.size()) << each.name << " in pieces of " << piece;
        for (std::size_t index = 0; index < items.size(); ++index) {
            const std::string& wanted = each.expected[index];
            // The first letter of the expectation decides the kind, and substr(2) drops the "B:"
            // or "P:" before the text is compared.
            EXPECT_EQ(items[index].is_problem, wanted[0] == 'P') << each.name << " item " << index;
            if (wanted[0] == 'B') {
                EXPECT_EQ(items[index].text, wanted.substr(2)) << each.name;
            } else {
                // A problem is matched by a part of its text, so the wording around that part may
                // change without breaking the test.
                EXPECT_NE(items[index].text.find(wanted.substr(2)), std::string::npos)
                    << each.name << ": " << items[index].text;
            }
        }
    }
}

// After each bad header this well-formed message follows, to show that the reader starts cleanly
// on the next message.
const std::string good = frame(R"({"seq":1})");

// In endless_header there is no header end within 8192 bytes, so the only item is the problem.
// body_not_yet_whole declares 10 bytes but only 2 arrive, so nothing may come out yet.
INSTANTIATE_TEST_SUITE_P(
    Cases, DapFraming,
    ::testing::Values(
        framing_case{"two_messages", good + frame("{}"), {"B:{\"seq\":1}", "B:{}"}},
        framing_case{"other_headers_and_case",
                     "content-length: 2\r\nContent-Type: application/vscode-jsonrpc\r\n\r\n{}",
                     {"B:{}"}},
        framing_case{"empty_body", "Content-Length: 0\r\n\r\n" + good, {"B:", "B:{\"seq\":1}"}},
        framing_case{
            "no_length", "Content-Type: x\r\n\r\n" + good, {"P:without Content-Length", "B:{\"seq\":1}"}},
        framing_case{
            "letters", "Content-Length: 1x\r\n\r\n" + good, {"P:not a whole number", "B:{\"seq\":1}"}},
        framing_case{
            "negative", "Content-Length: -5\r\n\r\n" + good, {"P:not a whole number", "B:{\"seq\":1}"}},
        framing_case{"huge", "Content-Length: 999999999\r\n\r\n" + good, {"P:larger than", "B:{\"seq\":1}"}},
        framing_case{"two_lengths",
                     "Content-Length: 2\r\nContent-Length: 3\r\n\r\n" + good,
                     {"P:two different", "B:{\"seq\":1}"}},
        framing_case{"no_colon", "Content-Length 2\r\n\r\n" + good, {"P:without a colon", "B:{\"seq\":1}"}},
        framing_case{"endless_header", std::string(9000, 'x'), {"P:longer than 8192"}},
        framing_case{"body_not_yet_whole", "Content-Length: 10\r\n\r\n{}", {}}),
    [](const ::testing::TestParamInfo<framing_case>& info) { return std::string(info.param.name); });

TEST(DapFramingOut, FramedBodyReadsBack) {
    // The body holds é as two UTF-8 bytes and a backslash-r and backslash-n written as text, 17
    // bytes in all. Content-Length has to count bytes, not characters, and 7-byte pieces cut
    // through the é.
    const std::string body = "{\"text\":\"\xc3\xa9\\r\\n\"}";
    std::vector<framed_item> items = read_all(frame(body) + frame(body), 7);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].text, body);
    // This pins the exact output form: one header, a blank line, then the body with nothing after
    // it.
    EXPECT_EQ(frame("{}"), "Content-Length: 2\r\n\r\n{}");
}

} // namespace
} // namespace q8dap
