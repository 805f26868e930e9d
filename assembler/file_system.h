#pragma once
// Where the assembler reads its sources and writes its outputs: the disk for the program, memory for the
// tests and the fuzz target. Output files are buffered and reported as failed when any write fails.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace marlox {

// An output is written beside its final name and put in its place only by commit(), so that a failed
// run leaves the file of an earlier run as it was; an output never committed vanishes with its object.
class OutputFile {
public:
    virtual ~OutputFile() = default;
    virtual void write(std::string_view data) = 0;
    // Flushes and closes; false when anything could not be written.
    virtual bool close() = 0;
    // Puts the closed output in the place of its final name; false when it cannot.
    virtual bool commit() = 0;
    // The system's reason for the last failure ("No space left on device"); empty when unknown.
    virtual std::string failure() const { return {}; }
};

class FileSystem {
public:
    virtual ~FileSystem() = default;
    // The full path of a name, resolved against the working directory; empty when it cannot be resolved.
    virtual std::string fullPath(const std::string& name) = 0;
    virtual std::optional<std::string> readFile(const std::string& path) = 0;
    // An output to be committed under the name; nothing when it cannot be created.
    virtual std::unique_ptr<OutputFile> create(const std::string& name) = 0;
    // The system's reason why the last create() gave nothing; empty when unknown.
    virtual std::string createFailure() const { return {}; }
};

class DiskFileSystem : public FileSystem {
public:
    std::string fullPath(const std::string& name) override;
    std::optional<std::string> readFile(const std::string& path) override;
    std::unique_ptr<OutputFile> create(const std::string& name) override;
    std::string createFailure() const override { return createFailure_; }

private:
    std::unique_ptr<OutputFile> createOrSay(const std::string& name);
    std::string createFailure_;
};

// Files held in memory by name; names are used as their own full paths. An output is held under its
// name plus kTemporarySuffix until committed. Faults make chosen outputs fail, as a full disk would.
class MemoryFileSystem : public FileSystem {
public:
    static constexpr const char* kTemporarySuffix = ".tmp";
    enum class Fault { Create, Write, Commit };

    std::string fullPath(const std::string& name) override { return name; }
    std::optional<std::string> readFile(const std::string& path) override;
    std::unique_ptr<OutputFile> create(const std::string& name) override;

    std::map<std::string, std::string> files;
    // By final output name.
    std::map<std::string, Fault> faults;
};

} // namespace marlox
