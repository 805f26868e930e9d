/*
 * Tests how a bound persistent tree moves values between a plain model and the text document
 * format. sample_ptree binds one field of each node type under section "model" and a nested tree
 * "model.inner", and read_into parses text and reads it into a model. The cases cover hex number
 * and letter-pair parsing, reading into every node type, writing and reading back, a missing file
 * and the error report texts. Each tree is created by a registry and bound to its model before
 * read, to_text, load_file or set_value is called on it.
 */
#include "config/errorclass.h"
#include "config/persistent_nodes.h"
#include "test_files.h"

#include <gtest/gtest.h>
#include <sstream>

namespace {

// A model with one field of every node type, bound as section "model" with a subtree "inner".
struct sample_model {
    // The defaults are the values the tests expect to survive when a read has no entry for a
    // field.
    int32_t number = 7;
    std::string text = "unchanged";
    std::string getter_source = "computed";
    bool flag = false;
    std::vector<std::string> list{"first"};
    std::map<std::string, std::string> map;
    std::map<std::string, std::vector<std::string>> vector_map;
    window_placement placement;
    rectangle bounds;
    std::string inner_text = "inner unchanged";
};

// Binds each field under a key in section "name", and "inner_text" under the child tree
// "name.inner", so one model exercises every node type plus nesting.
class sample_ptree : public persistent_tree {
public:
    void bind(persistent_registry* registry, const std::string& name, sample_model* model,
              persistent_tree* parent) {
        init_with_parent(registry, name, parent);
        registry->create<persistent_hexint_type>()->bind(registry, "number", this, &model->number);
        registry->create<persistent_string_type>()->bind(registry, "text", this, &model->text);
        // Bound to a getter rather than a field, so reading "computed" changes nothing while
        // writing emits the getter's result.
        registry->create<persistent_CString_type>()->bind(registry, "computed", this,
                                                          [model] { return model->getter_source; });
        registry->create<persistent_bool_type>()->bind(registry, "flag", this, &model->flag);
        registry->create<persistent_string_list_type>()->bind(registry, "list", this, &model->list);
        registry->create<persistent_string_map_type>()->bind(registry, "map", this, &model->map);
        registry->create<persistent_string_vector_map_type>()->bind(registry, "vmap", this,
                                                                    &model->vector_map);
        registry->create<persistent_WINDOWPLACEMENT_type>()->bind(registry, "placement", this,
                                                                  &model->placement);
        registry->create<persistent_CRect_type>()->bind(registry, "bounds", this, &model->bounds);
        // The nested tree is initialised with this tree as parent, which places its section at
        // "model.inner" in the text.
        auto* inner = registry->create<persistent_tree>();
        inner->init_with_parent(registry, "inner", this);
        registry->create<persistent_string_type>()->bind(registry, "inner_text", inner, &model->inner_text);
    }
};

// Parses the text, binds a fresh tree to the caller's model as section "model" and reads the
// parsed root into it; the registry and tree last only for this call.
void read_into(sample_model& model, const std::string& text) {
    ptree_text_document document;
    std::istringstream input(text);
    ptree_text_node* root = document.parse(input);
    persistent_registry registry;
    auto* tree = registry.create<sample_ptree>();
    tree->bind(&registry, "model", &model, nullptr);
    tree->read(registry, root);
}

} // namespace

TEST(HexIntReading, Forms) {
    struct hexint_case {
        const char* text;
        int32_t expected;
    };
    // The cases show at most four characters being read after an optional "0x": "0x1fe0f" gives
    // 0x1FE0, "81600" gives 8160, and with a sign "-1234" gives -123.
    const hexint_case cases[] = {
        {"0x1fe0", 0x1FE0}, {"0x1fe0f", 0x1FE0}, {"0X00FF", 0xFF}, {"100", 100},    {"81600", 8160},
        {"0x", 0},          {"28", 28},          {"-12", -12},     {"-1234", -123},
    };
    for (const hexint_case& c : cases) {
        int32_t value = 5;
        EXPECT_TRUE(read_hexint(c.text, value)) << c.text;
        EXPECT_EQ(value, c.expected) << c.text;
    }
    // Rejected texts return false and leave the target at its prior 5.
    for (const char* text : {"", "abc", "0xzz", "x1"}) {
        int32_t value = 5;
        EXPECT_FALSE(read_hexint(text, value)) << text;
        EXPECT_EQ(value, 5) << text;
    }
}

TEST(LetterPairEncoding, RoundTripAndShortValues) {
    const uint8_t byte = 0x2C;
    // Each byte becomes two letters from 'A', low nibble first: 0x2C gives 'A'+12 = 'M', then
    // 'A'+2 = 'C'.
    EXPECT_EQ(letter_pair_encode(&byte, 1), "MC");
    rectangle r{-1, 2, 300, -40000};
    const auto bytes = r.to_bytes();
    const std::string text = letter_pair_encode(bytes.data(), bytes.size());
    // The 16 bytes of a rectangle become 32 letters.
    EXPECT_EQ(text.size(), 32u);
    std::array<uint8_t, rectangle::size> decoded{};
    letter_pair_decode(text, decoded.data(), decoded.size());
    EXPECT_EQ(rectangle::from_bytes(decoded), r);
    // A short value fills the leading bytes; the rest become zero.
    uint8_t out[4] = {9, 9, 9, 9};
    // The lone trailing "B" forms no full pair, so out[1] is expected to be zero, not 9.
    letter_pair_decode("MCB", out, 4);
    EXPECT_EQ(out[0], 0x2C);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[3], 0);
}

TEST(BoundTree, ReadsEveryNodeType) {
    sample_model model;
    window_placement placement;
    placement.show_command = 3;
    placement.right = 640;
    const auto placement_bytes = placement.to_bytes();
    // "unknown" has no binding and is skipped; "bounds" is absent and stays default.
    read_into(model, "[model]\nnumber=0x0010\ntext= spaced \ncomputed=ignored\nflag=true\n"
                     "list(0)=second\nlist(1)=third\nmap(b)=2\nmap(a)=1\nvmap(k)=x,y,,z\n"
                     "placement=" +
                         letter_pair_encode(placement_bytes.data(), placement_bytes.size()) +
                         "\nunknown=ignored\n[model.inner]\ninner_text=read\n");
    EXPECT_EQ(model.number, 16);
    EXPECT_EQ(model.text, " spaced ");
    EXPECT_EQ(model.getter_source, "computed");
    EXPECT_TRUE(model.flag);
    // list starts as {"first"}, so the read items are appended after it rather than replacing it.
    EXPECT_EQ(model.list, (std::vector<std::string>{"first", "second", "third"})); // appended
    EXPECT_EQ(model.map, (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}}));
    // Splitting on commas keeps the empty item between "y" and "z".
    EXPECT_EQ(model.vector_map["k"], (std::vector<std::string>{"x", "y", "", "z"}));
    EXPECT_EQ(model.placement, placement);
    EXPECT_EQ(model.inner_text, "read");

    // Only the exact text "true" sets the flag; "TRUE" leaves it false.
    read_into(model, "[model]\nflag=TRUE\n");
    EXPECT_FALSE(model.flag);
}

TEST(BoundTree, MissingSectionLeavesWholeSubtreeUntouched) {
    sample_model model;
    // Neither "[model2]" nor "[other.inner]" matches "model", and the inner tree's section is not
    // read either.
    read_into(model, "[other]\nnumber=1\ninner_text=x\n[model2]\ntext=x\n[other.inner]\ninner_text=x\n");
    EXPECT_EQ(model.number, 7);
    EXPECT_EQ(model.text, "unchanged");
    EXPECT_EQ(model.inner_text, "inner unchanged");
}

TEST(BoundTree, WritesTextAndDocument) {
    sample_model model;
    model.list = {"a", "b"};
    model.map = {{"k", "v"}};
    model.vector_map = {{"p", {"n", "0x01"}}};
    model.number = 0x1FE0;
    model.flag = true;
    persistent_registry registry;
    auto* tree = registry.create<sample_ptree>();
    tree->bind(&registry, "model", &model, nullptr);
    const std::string text = tree->to_text();
    EXPECT_NE(text.find("[model]\n"), std::string::npos);
    EXPECT_NE(text.find("computed=computed\n"), std::string::npos);
    EXPECT_NE(text.find("flag=true\n"), std::string::npos);
    // List items are written with four-digit hex indices, and the number in lower-case hex.
    EXPECT_NE(text.find("list(0x0000)=a\nlist(0x0001)=b\n"), std::string::npos);
    EXPECT_NE(text.find("number=0x1fe0\n"), std::string::npos);
    EXPECT_NE(text.find("vmap(p)=n,0x01\n"), std::string::npos);
    EXPECT_NE(text.find("[model.inner]\ninner_text=inner unchanged\n"), std::string::npos);

    // Written and read back into a fresh model, every field survives.
    ptree_text_document document;
    tree->to_text_node(document, document.root());
    sample_model copy;
    // Reading appends to lists, so without clearing, copy.list would be {"first", "a", "b"}.
    copy.list.clear();
    std::istringstream input(render(document.root()));
    ptree_text_document reread;
    persistent_registry registry2;
    auto* tree2 = registry2.create<sample_ptree>();
    tree2->bind(&registry2, "model", &copy, nullptr);
    tree2->read(registry2, reread.parse(input));
    EXPECT_EQ(copy.number, model.number);
    EXPECT_EQ(copy.list, model.list);
    EXPECT_EQ(copy.map, model.map);
    EXPECT_EQ(copy.vector_map, model.vector_map);
    EXPECT_EQ(copy.text, model.text);
    EXPECT_TRUE(copy.flag);
}

TEST(BoundTree, LoadFileOfMissingFileThrowsCodeTwo) {
    scratch_folder folder;
    sample_model model;
    persistent_registry registry;
    auto* tree = registry.create<sample_ptree>();
    tree->bind(&registry, "model", &model, nullptr);
    try {
        // The failure surfaces as an Errorclass with code 2 and the path as its message, and the
        // model is not touched.
        tree->load_file(registry, folder.file("missing.chp"));
        FAIL() << "no error";
    } catch (const Errorclass& error) {
        EXPECT_EQ(error.code(), 2);
        EXPECT_EQ(error.message(), folder.file("missing.chp"));
        EXPECT_EQ(error.report(), "No such file or directory\n" + folder.file("missing.chp"));
    }
    EXPECT_EQ(model.number, 7);
    // set_value parses the text with the bound field's reader; an unbound key is skipped without
    // an exception.
    tree->set_value("number", "0x0042");
    tree->set_value("absent", "1");
    EXPECT_EQ(model.number, 0x42);
}

TEST(ErrorReport, Formats) {
    // This code expands its own text with the code number and no message line follows.
    EXPECT_EQ(Errorclass(24834, "").report(),
              "Nimbrel has not been installed correctly, please reinstall\nError 24834\n \n");
    EXPECT_EQ(Errorclass(24833, "invalid workspace file").report(),
              "Invalid Workspace File\ninvalid workspace file");
    EXPECT_EQ(Errorclass(2, "open workspace file", "/x/a.wsp").report(),
              "No such file or directory\nopen workspace file\n/x/a.wsp");
    // The first "%s" in the message is replaced by the code's description; the other "%" sequences
    // stay as written.
    EXPECT_EQ(Errorclass(2, "%s: 100% sure %d").report(),
              "No such file or directory\nNo such file or directory: 100% sure %d");
    // A code with no known description reports "unknown error".
    EXPECT_EQ(Errorclass(99999, "x").report(), "unknown error\nx");
}
