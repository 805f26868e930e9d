// The board version record: splitting the version text, the fitted-board rules, and the copy other
// threads read.
#include "engine/board_configuration.h"
#include "engine/memory_map.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace cldb;

namespace {
std::vector<std::uint8_t> version_reply(const char* text) {
    std::vector<std::uint8_t> reply{0x00};
    reply.insert(reply.end(), text, text + std::strlen(text));
    return reply;
}
} // namespace

TEST(VersionRecord, SplitsAtRunsOfCommasAndDropsALineFeed) {
    xr5207_version version;
    auto reply = version_reply("BOARD,,X,2.1,Y,17,TRACE9,a,b\n");
    version.update(reply.data(), reply.size(), 0x40000 | 0x20000);
    const char* expected[] = {"BOARD", "X", "2.1", "Y", "17", "TRACE9", "a", "b"};
    for (std::size_t index = 0; index < 8; ++index) {
        EXPECT_EQ(version.element(index), expected[index]) << index;
    }
}

TEST(VersionRecord, FittedBoardsDecideElementsFourAndFive) {
    xr5207_version version;
    auto reply = version_reply("B,1,V,3,P,T");
    version.update(reply.data(), reply.size(), 0);
    EXPECT_EQ(version.element(4), "");
    EXPECT_EQ(version.element(5), "");
    EXPECT_EQ(version.element(7), "");
    version.update(reply.data(), reply.size(), 0x40000);
    EXPECT_EQ(version.element(4), "P");
    // An empty reply changes nothing.
    version.update(reply.data(), 0, 0);
    EXPECT_EQ(version.element(4), "P");
}

TEST(VersionRecord, GrowsItsBufferForLongReplies) {
    xr5207_version version;
    std::string text(200, 'x');
    auto reply = version_reply(text.c_str());
    version.update(reply.data(), reply.size(), 0);
    EXPECT_GE(version.reply_buffer().size(), reply.size() + 20);
    EXPECT_EQ(version.element(0), text);
    emulator_target_configuration first;
    emulator_target_configuration second;
    first.version().update(reply.data(), reply.size(), 0);
    second.assign(first);
    EXPECT_EQ(second.version().element(0), text);
}

// Other threads read the board's configuration from the copy the engine publishes after each request:
// what the engine writes meanwhile stays out of it until the next publish.
TEST(VersionRecord, OtherThreadsSeeTheConfigurationAsLastPublished) {
    auto record = std::make_unique<memory_map>("PUBLISHED");
    const emulator_target_configuration initial = record->published_board_configuration();
    EXPECT_EQ(initial.version().reply_buffer(), record->board_configuration.version().reply_buffer());

    auto reply = version_reply("XR5207,1,2.04,3,P,T");
    record->board_configuration.version().update(reply.data(), reply.size(), 0x40000);
    EXPECT_EQ(record->published_board_configuration().version().text(), "");
    record->publish();
    const emulator_target_configuration published = record->published_board_configuration();
    EXPECT_EQ(published.version().text(), "XR5207,1,2.04,3,P,T");
    EXPECT_EQ(published.version().element(4), "P");
    // A copy: later writes to the record leave it as it was.
    reply = version_reply("OTHER");
    record->board_configuration.version().update(reply.data(), reply.size(), 0);
    EXPECT_EQ(published.version().element(0), "XR5207");
}
