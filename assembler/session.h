#pragma once
// The state of one assembly run, shared by the units of the two passes: options, pass, conditional and
// segment state, the source position, and the label, define-symbol, macro, image and listing units.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <vector>

#include "assembler/defines.h"
#include "assembler/diagnostics.h"
#include "assembler/file_system.h"
#include "assembler/image.h"
#include "assembler/labels.h"
#include "assembler/lexer.h"
#include "assembler/listing.h"
#include "assembler/macros.h"
#include "assembler/products.h"
#include "assembler/source_reader.h"
#include "assembler/symbol_file.h"

namespace marlox {

enum class Segment { Code, Data };

struct Session {
    static constexpr int kConditionLevels = 32;
    // The source and its nested includes open at once.
    static constexpr int kMaxOpenFiles = 256;
    static constexpr int kDsegSaveSlots = 256;

    Session(FileSystem& fileSystem, std::ostream& errorStream)
        : files(fileSystem), diagnostics(errorStream, source, pass), lexer(source.line, diagnostics),
          labels(diagnostics), defines(diagnostics), macros(diagnostics), product(&productTable().front()) {}

    int location() const { return segment == Segment::Code ? image.PC : image.dataCounter; }
    // The text that listing lines end with (emptied after the first value of DB, DW and DWL).
    const std::string& listText() const {
        static const std::string none;
        return lineTextCleared ? none : source.line.text;
    }
    void selectProduct(std::string_view id, bool fromSource);
    // Reads the next line of the current file into the current line; false at its end.
    bool readLine();

    struct OpenFile {
        std::unique_ptr<LineReader> reader;
    };
    // The text of a source file by full path, read once for both passes; a node keeps its address.
    const std::string* sourceText(const std::string& path);

    FileSystem& files;
    int pass = 1;
    SourceState source;
    Diagnostics diagnostics;
    Lexer lexer;
    LabelTable labels;
    DefineSymbols defines;
    MacroTable macros;
    CodeImage image;
    std::unique_ptr<Listing> listing;
    const Product* product;
    std::vector<std::unique_ptr<OpenFile>> openFiles;
    std::map<std::string, std::string> sourceTexts;

    bool rangeEnforcement = true;
    // The symbol file (switch -s or "symbols on" in the configuration): pass 2 keeps the line table,
    // with each file under the name it was given (the source's, an INCLUDE's).
    bool writeSymbols = false;
    LineTable lineTable;
    std::vector<std::string> givenNames;
    int tabWidth = 8;
    int fillByte = 0;
    bool fillSeen = false;
    int xpageMode = 1;

    bool assemblyEnabled = true;
    int conditionalDepth = 0;
    std::array<bool, kConditionLevels> conditionStack{};

    Segment segment = Segment::Code;
    std::vector<int> dsegSaveStack;
    bool dsegSeenInPass = false;

    // Scratch stacks of the expression evaluator, kept to spare an allocation per expression.
    std::vector<std::int32_t> expressionValues;
    std::vector<std::uint8_t> expressionOperators;

    // Per statement: the label defined at the start of the line, and whether the listing text is emptied.
    Label* lineLabel = nullptr;
    bool lineTextCleared = false;
};

// Processes a whole source file in the current pass (nested for INCLUDE).
void processFile(Session& session, const std::string& name);
// Assembles the statement in the current line.
void dispatchStatement(Session& session);

} // namespace marlox
