/*
 * Runs one assembly from command-line words. Switches go into Options and the define table, and
 * the source is read before the listing is created. Then product, configuration and tab width are
 * settled, and the same source is processed twice: setUpPass resets the pass state, and pass 2
 * stores code into an image prefilled with the fill byte. The ROM, hex and optional symbol outputs
 * are written, and every output is closed before any is committed. runAssembler turns EarlyExit,
 * output failures and out-of-memory into messages and status 1.
 */
#include "assembler/driver.h"

#include "assembler/config_file.h"
#include "assembler/session.h"

#include <cstdlib>
#include <new>

namespace marlox {
namespace {

// A tabWidth of 0 means -t was not given, so the configured width stays.
struct Options {
    bool brief = false;
    bool symbols = false;
    bool rangeEnforcement = true;
    int tabWidth = 0;
    std::string configuration;
    bool configurationGiven = false;
    std::string product;
    std::string source;
};

// Signed decimal with leading blanks, stopping at the first non-digit; no digits gives 0.
int decimalPrefix(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i++] == '-';
    }
    long long value = 0;
    // Reading stops once the value reaches 100000000, which keeps the result within int; for
    // example, " -12x" gives -12.
    while (i < text.size() && isDigit(text[i]) && value < 100000000) {
        value = value * 10 + (text[i++] - '0');
    }
    return static_cast<int>(negative ? -value : value);
}

void printBanner(Session& session, std::ostream& out) {
    out << "MARLOX Version " << kVersion << "\nFor A and B series USB Microcontrollers\n";
    if (session.listing) {
        session.listing->printf("MARLOX Version %s\n\n", kVersion);
    }
}

void printUsage(std::ostream& err) {
    err << "\nUsage: marlox source {-b -t nnn -c filename}\n"
        << "             -pP: Product Name (P is the 6 character product name)\n"
        << "             -dD: defined symbol (D is the symbol string\n"
        << "             -b: Brief - Limited warnings.\n"
        << "             -t: Tab spacing - nnn = # spaces for each tab.\n"
        << "             -c: Config file - filename = new config file.\n";
}

void parseArguments(const std::vector<std::string>& arguments, Options& options, Session& session) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A word without a leading dash is the source name, and the last one wins; a lone "-" is
        // ignored.
        if (argument.empty() || argument[0] != '-') {
            options.source = argument;
            continue;
        }
        if (argument.size() < 2) {
            continue;
        }
        const std::string rest = argument.substr(2);
        // A switch value may be attached (-t4) or given as the next word, which is then consumed;
        // a missing next word ends the run.
        auto valueOf = [&]() -> std::string {
            if (!rest.empty()) {
                return rest;
            }
            if (i + 1 >= arguments.size()) {
                throw EarlyExit("\nError : Missing argument to switch\n");
            }
            return arguments[++i];
        };
        switch (argument[1]) {
        case 'b':
            options.brief = true;
            break;
        case 'e':
            options.rangeEnforcement = false;
            break;
        case 's':
            options.symbols = true;
            break;
        case 't':
            options.tabWidth = decimalPrefix(valueOf());
            break;
        case 'c':
            options.configuration = valueOf();
            options.configurationGiven = true;
            break;
        // -d and -p take only an attached value; -d defines the symbol for both passes at once.
        case 'd':
            if (!rest.empty()) {
                session.defines.define(rest, 1);
                session.defines.define(rest, 2);
            }
            break;
        case 'p':
            if (!rest.empty()) {
                options.product = rest;
            }
            break;
        default:
            break;
        }
    }
}

void setUpPass(Session& session, int pass) {
    session.pass = pass;
    session.assemblyEnabled = true;
    session.conditionalDepth = 0;
    // Slot 0 stands for the outer code and is always enabled; ELSE and ENDIF read it as the parent
    // of level 1.
    session.conditionStack.fill(false);
    session.conditionStack[0] = true;
    session.segment = Segment::Code;
    session.image.dataCounter = 0;
    session.image.PC = 0;
    session.dsegSeenInPass = false;
    session.labels.startPass();
    session.macros.depth = 0;
    session.macros.expandedLines = 0;
}

// An output that cannot be created or written: no output of the run replaces the file of an earlier run.
class OutputFailure : public EarlyExit {
public:
    // The system's reason, when known, follows on a line of its own.
    OutputFailure(const std::string& name, const std::string& reason)
        : EarlyExit("\nError : Unable to create '" + name + "'\n" +
                    (reason.empty() ? std::string() : "Reason : " + reason + "\n")) {}
};

struct Output {
    std::string name;
    std::unique_ptr<OutputFile> file;
};

// A file that cannot be created ends the run as OutputFailure, carrying the file system's reason.
Output createOutput(Session& session, std::string name) {
    std::unique_ptr<OutputFile> file = session.files.create(name);
    if (!file) {
        throw OutputFailure(name, session.files.createFailure());
    }
    return {std::move(name), std::move(file)};
}

// Needs both the listing and a product; it runs after pass 2 and before the listing is detached.
void writeClosingReport(Session& session) {
    Listing& listing = *session.listing;
    const Product& product = *session.product;
    listing.write("\n");
    listing.printf("CheckSum = %04X\n", session.image.checksum());
    listing.printf("Warnings = %d\n", session.diagnostics.warnings);
    listing.printf("Errors   = %d\n", session.diagnostics.errors);
    listing.printf("\nProduct: %s, CPU Family=%s, RAM=%d bytes, ROM=%d bytes\n", product.id,
                   product.familyName(), product.ramSize(), product.romSize);
    listing.write(session.image.ramUsageMap(product.ramSize()));
    listing.write(session.image.romUsageMap());
    session.labels.writeReferenceTable(listing);
}

int assemble(const std::vector<std::string>& arguments, Session& session, std::ostream& out,
             std::ostream& err, std::string& listingName) {
    Diagnostics& diagnostics = session.diagnostics;
    session.pass = 1;
    if (arguments.empty()) {
        printBanner(session, out);
        printUsage(err);
        return 1;
    }
    // The built-in symbol true is defined for both passes before the switches are read.
    session.defines.define("true", 1);
    session.defines.define("true", 2);
    Options options;
    parseArguments(arguments, options, session);
    diagnostics.brief = options.brief;
    session.rangeEnforcement = options.rangeEnforcement;
    if (options.source.empty()) {
        throw EarlyExit("\nError : No input file specified\n");
    }

    // For example, "src/prog.asm" gives base "src/prog" and listing "src/prog.lst"; a name without
    // .asm gets it appended for reading.
    std::string base = options.source;
    // Only the file's own name counts: a folder such as "my.asmdir/" must not cut the name short.
    const std::size_t slash = base.find_last_of("/\\");
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    if (base.find(".asm", nameStart) != std::string::npos) {
        base.resize(base.size() - 4);
    }
    // The limit holds for the file's own name; the folders before it may be as long as the system allows.
    if (base.size() - nameStart + 4 > kMaxFileNameLength) {
        throw EarlyExit("\nError : File name too long, '" + base.substr(nameStart) + ".asm': at most " +
                        std::to_string(kMaxFileNameLength) + " characters\n");
    }
    listingName = base + ".lst";
    const std::string sourceName = base + ".asm";
    // A source that cannot be read must not cost the listing of an earlier run: the listing is created
    // only after the source was read (its text is kept for both passes).
    const std::string sourcePath = session.files.fullPath(sourceName);
    const bool sourceRead = !sourcePath.empty() && session.sourceText(sourcePath) != nullptr;
    if (sourceRead) {
        std::unique_ptr<OutputFile> listingFile = session.files.create(listingName);
        if (!listingFile) {
            throw OutputFailure(listingName, session.files.createFailure());
        }
        session.listing = std::make_unique<Listing>(std::move(listingFile));
        diagnostics.setListing(session.listing.get());
    }

    // The product is selected once per pass so that its symbols carry both passes' flags; the pass
    // is then set back to 1.
    if (!options.product.empty()) {
        for (int pass : {1, 2}) {
            session.pass = pass;
            session.selectProduct(options.product, false);
        }
        session.pass = 1;
    }
    printBanner(session, out);

    // The report flag is on only while the configuration is read, so its warnings show. A missing
    // default marlox.cfg is silent, while a missing -c file warns.
    diagnostics.reportFlag = true;
    const std::string configurationName = options.configurationGiven ? options.configuration : "marlox.cfg";
    std::string configurationPath = session.files.fullPath(configurationName);
    std::optional<std::string> configuration =
        configurationPath.empty() ? std::nullopt : session.files.readFile(configurationPath);
    if (configuration) {
        if (session.listing) {
            session.listing->printf("\n Using Configuration File '%s'.\n\n", configurationName.c_str());
        }
        readConfiguration(session, *configuration);
    } else if (options.configurationGiven) {
        err << "\nWarning : Unable to open config file, '" << configurationName
            << "': Using default values.\n";
        if (session.listing) {
            session.listing->printf(
                "**** Warning : Unable to open config file, '%s': Using default values.\n\n",
                configurationName.c_str());
        }
        diagnostics.countWarning();
    }
    diagnostics.reportFlag = false;
    // A -t width overrides the configuration, and anything below 1 from either source becomes 1.
    if (options.tabWidth != 0) {
        session.tabWidth = options.tabWidth;
    }
    if (session.tabWidth < 1) {
        session.tabWidth = 1;
    }
    // Symbols are written if either the configuration or -s asks for them.
    session.writeSymbols = session.writeSymbols || options.symbols;

    // The unreadable-source error comes only after the banner and configuration, so those are
    // still shown.
    if (!sourceRead) {
        throw EarlyExit("\nError : Unable to open '" + sourceName + "'\n");
    }
    setUpPass(session, 1);
    // Pass 1 only measures: the maps are built for the product, and repeats are flushed so pass 1
    // messages never merge with pass 2 ones.
    session.image.buildMaps(*session.product);
    processFile(session, sourceName);
    diagnostics.flushRepeats();

    // Pass 2 stores into the image, prefilled with fillByte so that unwritten addresses hold it,
    // and reports with the flag on. Emitted data is collected only when a symbol file will be
    // written.
    session.macros.resetInvocations();
    setUpPass(session, 2);
    session.image.storing = true;
    session.image.collectEmitted = session.writeSymbols;
    diagnostics.reportFlag = true;
    session.image.fill(session.fillByte);
    processFile(session, sourceName);
    diagnostics.flushRepeats();

    // An IF still open after pass 2 gives one Missing ENDIF error, whatever the depth.
    if (session.conditionalDepth != 0) {
        diagnostics.error("Missing ENDIF Directive");
    }
    // An image larger than the ROM only reports an error; the outputs are still written.
    if (session.image.maxPC > session.image.romSize) {
        diagnostics.error("Code image size exceeds device capacity.  Image truncated!");
    }
    diagnostics.flushRepeats();
    Output rom = createOutput(session, base + ".rom");
    rom.file->write(session.image.romFileText());
    Output hex = createOutput(session, base + ".hex");
    hex.file->write(session.image.hexFileText(session.fillByte));
    writeClosingReport(session);
    // The listing is detached before closing, so no later message writes into it.
    diagnostics.setListing(nullptr);
    std::vector<const Output*> outputs{&rom, &hex};
    Output symbols;
    if (session.writeSymbols) {
        symbols = createOutput(session, base + ".sym");
        symbols.file->write(symbolFileText(session));
        outputs.push_back(&symbols);
    }
    // All of them are complete before the first of them replaces the file of an earlier run.
    if (!session.listing->close()) {
        throw OutputFailure(listingName, session.listing->failure());
    }
    for (const Output* output : outputs) {
        if (!output->file->close()) {
            throw OutputFailure(output->name, output->file->failure());
        }
    }
    if (!session.listing->commit()) {
        throw OutputFailure(listingName, session.listing->failure());
    }
    for (const Output* output : outputs) {
        if (!output->file->commit()) {
            throw OutputFailure(output->name, output->file->failure());
        }
    }
    session.listing.reset();
    if (diagnostics.warnings == 0 && diagnostics.errors == 0) {
        out << "\nComplete!\n";
    } else {
        out << "\nComplete (with warnings and/or errors)\n";
    }
    return exitStatus(diagnostics.warnings, diagnostics.errors);
}

} // namespace

// Warnings set the status, capped at 255; errors matter only when there are no warnings. For
// example, 0 warnings and 2 errors give 1, 3 warnings and 5 errors give 3, and 300 warnings give
// 255.
int exitStatus(int warnings, int errors) {
    int status = warnings > 255 ? 255 : warnings;
    if (errors > 0 && status == 0) {
        status = 1;
    }
    return status;
}

int runAssembler(const std::vector<std::string>& arguments, FileSystem& files, std::ostream& out,
                 std::ostream& err, const RunLimits& limits) {
    Session session(files, err);
    session.macros.maxExpandedLines = limits.maxExpandedLines;
    std::string listingName;
    bool keepListing = true;
    try {
        // A completed run returns its exit status from inside the try; every caught exception ends
        // with status 1.
        return assemble(arguments, session, out, err, listingName);
    } catch (const OutputFailure& failure) {
        session.diagnostics.flushRepeats();
        err << failure.what();
        keepListing = false;
    } catch (const EarlyExit& exit) {
        session.diagnostics.flushRepeats();
        err << exit.what();
    } catch (const std::bad_alloc&) {
        err << "Fatal error: out of memory\n";
    }
    session.diagnostics.setListing(nullptr);
    // A run ended by a fatal error keeps its listing up to the message, where the message can be read in
    // its place; after a failed output the listing is dropped with the rest.
    if (keepListing && session.listing && !session.listing->commit()) {
        err << OutputFailure(listingName, session.listing->failure()).what();
    }
    session.listing.reset();
    out.flush();
    err.flush();
    return 1;
}

} // namespace marlox
