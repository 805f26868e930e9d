/*
 * Tests the sectioned key=value text document: parsing lines into nested sections, entries and
 * indexed groups, rendering them back, lookup helpers, merging, integer literals and the
 * StrategyTVR file wrapper. round_trip parses text and renders the root straight back, so most
 * cases compare input with the text the renderer rebuilds. Sections are nodes found by dotted
 * paths; indexed entries "key(n)=value" gather in a group node whose items render with four-digit
 * hex indices and a blank line after the group.
 */
#include "config/ptree_text.h"
#include "config/strategy_tvr.h"
#include "test_files.h"

#include <gtest/gtest.h>
#include <sstream>

namespace {

std::string round_trip(const std::string& text) {
    ptree_text_document document;
    std::istringstream input(text);
    return render(document.parse(input));
}

ptree_text_node* parse(ptree_text_document& document, const std::string& text) {
    std::istringstream input(text);
    return document.parse(input);
}

} // namespace

TEST(TextDocument, LastLineWithoutLineFeedIsLost) {
    // Only complete lines are kept, and "k=v" before any header with no line feed yields nothing.
    EXPECT_EQ(round_trip("[a]\nk=v\nlost=1"), "[a]\nk=v\n");
    EXPECT_EQ(round_trip("k=v"), "");
    // Carriage returns are dropped, a NUL ends the line's text.
    EXPECT_EQ(round_trip(std::string("[a]\r\nk=v\r\nm=x\0tail\n", 19)), std::string("[a]\nk=v\nm=x\n"));
}

TEST(TextDocument, DottedHeadersNestAndReuseSections) {
    ptree_text_document document;
    // "[outer.inner]" creates "outer" on the fly; the later "[outer]" and repeated "[outer.inner]"
    // reuse those nodes, so x and z share one section.
    ptree_text_node* root =
        parse(document, "[outer.inner]\nx=1\n[outer]\ny=2\n# comment\n\n[outer.inner]\nz=3\n");
    ASSERT_EQ(root->subsections.size(), 1u);
    ptree_text_node* outer = find(root, "outer");
    ASSERT_NE(outer, nullptr);
    ASSERT_EQ(outer->subsections.size(), 1u);
    ptree_text_node* inner = find(root, "outer.inner");
    ASSERT_EQ(inner, outer->subsections[0]);
    EXPECT_EQ(inner->children.size(), 2u);
    EXPECT_EQ(inner->path(), "outer.inner");
    // Rendering puts a parent before its subsections, whatever order the headers had.
    EXPECT_EQ(render(root), "[outer]\ny=2\n[outer.inner]\nx=1\nz=3\n");
    EXPECT_EQ(find(root, "outer.missing"), nullptr);
    // An empty path finds the root itself.
    EXPECT_EQ(find(root, ""), root);
}

TEST(TextDocument, RepeatedKeyKeepsLastValueMovedToEnd) {
    // The second "a" replaces the first and is rendered after "b".
    EXPECT_EQ(round_trip("[s]\na=1\nb=2\na=3\n"), "[s]\nb=2\na=3\n");
}

TEST(TextDocument, LineForms) {
    struct line_case {
        const char* line;
        const char* rendered; // the section's body after parsing the line alone
    };
    const line_case cases[] = {
        {"k=v(1)", "k=v(1)\n"},                  // "(" after "=": plain entry, value holds it
        {"k(1)=v", "k(0x0001)=v\n\n"},           // indexed entry
        {"k(1)  =  v w ", "k(0x0001)=v w \n\n"}, // spaces around "=" skipped, trailing kept
        {"k(1)=", "k(0x0001)=\n\n"},             // empty value
        {"k(2=v)", "k(2=v)\n"},                  // "(" without ")" before "=": key holds the "("
        {"k (1)=v", "k (0x0001)=v\n\n"},         // key not trimmed
        {"k =  v", "k =  v\n"},                  // nothing trimmed in a plain entry
        {"no equals sign", ""},                  // ignored
        {"k()=v", ""},                           // empty index: ignored
        {"=v", ""},                              // empty key: ignored
        {"[]", ""},                              // too short for a header, no "=": ignored
    };
    for (const line_case& c : cases) {
        const std::string text = round_trip(std::string("[s]\n") + c.line + "\n");
        const std::string expected = "[s]\n" + std::string(c.rendered);
        EXPECT_EQ(text, expected) << "line: " << c.line;
    }
}

TEST(TextDocument, IndicesAsNumbersAndNames) {
    ptree_text_document document;
    // "2", "0x0002" and "02" parse to the same index 2, so they merge into one item; "10" becomes
    // "0x000a".
    ptree_text_node* root = parse(document, "[s]\nl(2)=a\nl(0x0002)=b\nl(02)=c\nl(COM1)=d\nl(10)=e\n");
    ptree_text_node* group = find(root, "s")->child("l");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->kind, node_indexed_group);
    ASSERT_EQ(group->children.size(), 3u);
    EXPECT_EQ(group->children[0]->name, "0x0002");
    EXPECT_EQ(group->children[0]->value, "c"); // 2, 0x0002 and 02 are one item; the last wins
    EXPECT_EQ(group->children[0]->index, 2);
    EXPECT_EQ(group->children[1]->name, "COM1");
    // A non-numeric name keeps its text and gets index -1.
    EXPECT_EQ(group->children[1]->index, -1);
    EXPECT_EQ(group->children[2]->name, "0x000a");
}

TEST(TextDocument, RenderingLayout) {
    ptree_text_document document;
    ptree_text_node* root = document.root();
    set(root, "workspace", "workspace_name", "a.wsp");
    set(root, "workspace.project", "chip_name", "DEFAULT");
    ptree_text_node* group = document.create_node("source_file_names", node_indexed_group);
    group->add_child(document.create_node("0x0000", node_entry, "main.asm"));
    find(root, "workspace.project")->add_child(group);
    // The indexed group is rendered after the section's plain entries and ends with a blank line.
    EXPECT_EQ(render(root), "[workspace]\nworkspace_name=a.wsp\n[workspace.project]\nchip_name=DEFAULT\n"
                            "source_file_names(0x0000)=main.asm\n\n");
    // A section with only subsections writes its header straight before theirs.
    ptree_text_document other;
    ensure(other.root(), "a.b");
    set(other.root(), "a.b", "k", "v");
    // "[a]" is still written although "a" holds no entries, because ensure created it as the
    // parent of "a.b".
    EXPECT_EQ(render(other.root()), "[a]\n[a.b]\nk=v\n");
    ptree_text_node fresh;
    // A default-constructed node has no known kind, so the renderer writes this fallback line.
    EXPECT_EQ(render(&fresh), "yous got an unknown thingy here\n");
}

// A header with an empty name in its path cannot be written back; its entries must not move into the
// section before it when the document is saved (a hostile workspace would change its chip that way).
TEST(TextDocument, HeadersWithEmptyNamesAreSetAside) {
    for (const char* header : {"[.]", "[.b]", "[a..b]", "[a.]"}) {
        const std::string text = std::string("[workspace.project]\nchip_name=GOOD\n") + header +
                                 "\nchip_name=DEFAULT\n[after]\nk=v\n";
        // The damaged header and its entry are dropped, "[after]" is read as normal, and
        // "[workspace]" is written since "workspace" only holds a subsection.
        EXPECT_EQ(round_trip(text), "[workspace]\n[workspace.project]\nchip_name=GOOD\n[after]\nk=v\n")
            << header;
    }
}

TEST(TextDocument, MergeKeepsUnknownSectionsAndOldGroupItems) {
    ptree_text_document target;
    parse(target, "[keep]\nx=1\n[w]\nname=old\nlist(0)=old0\nlist(2)=old2\nextra=e\n");
    ptree_text_document source;
    parse(source, "[w]\nname=new\nlist(0)=new0\nlist(1)=new1\n[w.sub]\nk=v\n");
    merge(target.root(), source.root());
    // Items the target already has keep their values ("old0" stays), items only in the source are
    // added in index order, plain entries are overwritten and moved to the end, and "[keep]" and
    // "[w.sub]" both survive.
    EXPECT_EQ(render(target.root()),
              "[keep]\nx=1\n[w]\nlist(0x0000)=old0\nlist(0x0001)=new1\nlist(0x0002)=old2\n\n"
              "extra=e\nname=new\n[w.sub]\nk=v\n");
}

TEST(TextDocument, AddingSubsectionOfKnownNameReplacesIt) {
    ptree_text_document document;
    ptree_text_node* root = document.root();
    set(root, "a", "old", "1");
    set(root, "b", "k", "v");
    ptree_text_node* replacement = document.create_node("a", node_section);
    replacement->add_child(document.create_node("new", node_entry, "2"));
    root->add_subsection(replacement);
    // The old "a" with its entry is discarded and the replacement is placed after "b".
    EXPECT_EQ(render(root), "[b]\nk=v\n[a]\nnew=2\n");
}

TEST(TextDocument, IntegerLiterals) {
    // A leading "0x" reads hex, a leading "0" reads octal, other digits read decimal, and text
    // with no number gives 0.
    EXPECT_EQ(integer_from_literal("0x1c"), 28);
    EXPECT_EQ(integer_from_literal("034"), 28);
    EXPECT_EQ(integer_from_literal("28"), 28);
    EXPECT_EQ(integer_from_literal("zz"), 0);
}

TEST(StrategyTVR, WritesAndReadsChildrenAndKeys) {
    scratch_folder folder;
    const std::string file = folder.file("layout.wsp");
    {
        // Without a file the document starts empty and file_was_read reports false.
        StrategyTVR strategy(file); // no file yet: an empty document
        EXPECT_FALSE(strategy.file_was_read());
        // An empty path returns 0 and creates nothing; any named path returns 1.
        EXPECT_EQ(strategy.create_section({}), 0);
        EXPECT_EQ(strategy.create_section({"WorkState_v1_1", "Bars"}), 1);
        EXPECT_EQ(strategy.write_key({"WorkState_v1_1", "Bars"}, "Count", "2"), 1);
        EXPECT_EQ(strategy.write_children({"WorkState_v1_1", "Bars"}, {"File", "Debug"}), 1);
        strategy.write(file);
    }
    StrategyTVR strategy(file);
    std::vector<std::string> children{"stale"}, keys, values;
    // read clears the output vectors before filling them, so "stale" is gone.
    EXPECT_EQ(strategy.read({"WorkState_v1_1", "Bars"}, children, keys, values), 1);
    EXPECT_EQ(children, (std::vector<std::string>{"File", "Debug"}));
    EXPECT_EQ(keys, (std::vector<std::string>{"Count"}));
    EXPECT_EQ(values, (std::vector<std::string>{"2"}));
    // A missing section returns 0 and leaves the outputs empty.
    EXPECT_EQ(strategy.read({"WorkState_v1_1", "None"}, children, keys, values), 0);
    EXPECT_TRUE(children.empty());
    // release returns 0 and leaves the vector empty.
    EXPECT_EQ(strategy.release(keys), 0);
    EXPECT_TRUE(keys.empty());
}

TEST(TextDocument, AbsurdlyDeepHeadersAreIgnored) {
    // Nesting is walked recursively; a header of a million dots would exhaust the stack.
    const std::string deep = "[" + std::string(1 << 20, '.') + "]\nk=v\n";
    // The header is skipped, so "k=v" lands on the root and renders without any header.
    EXPECT_EQ(round_trip(deep), "k=v\n");
    std::string path = "a";
    // A 255-level path is still accepted and can be found.
    for (int level = 1; level < 255; ++level) {
        path += ".a";
    }
    ptree_text_document document;
    ptree_text_node* root = parse(document, "[" + path + "]\nk=v\n");
    EXPECT_NE(find(root, path), nullptr);
}
