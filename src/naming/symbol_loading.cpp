// The symbols of a module read at its load event and dropped at its unload: the PDB that its
// debug directory names, through the platform's symbol library; else the readers of symbols
// over the module's file (DWARF, the COFF symbol table); else the exports its memory holds
// (looked up where they are used).
#include <new>
#include <vector>

#include "naming/image_file.h"
#include "naming/naming.h"

namespace stepwise {

namespace {

// A larger file is not read into the debugger's memory.
constexpr uint64_t MaxSymbolFileSize = uint64_t{256} << 20;
constexpr uint32_t MaxSymbolFileMegabytes = static_cast<uint32_t>(MaxSymbolFileSize >> 20);
// The file is read in pieces of this size.
constexpr uint32_t FileReadPiece = 1u << 20;

// The file of a module: the event's handle, or one opened from the path and closed at the end.
class ModuleFile {
public:
    ModuleFile(Platform& platform, Handle file, std::string_view path)
        : platform_(platform), handle_(file), path_(path) {
        if (handle_ == 0 && !path_.empty()) {
            handle_ = platform_.OpenForReading(path_.c_str());
            owned_ = handle_ != 0;
        }
        if (path_.empty() && handle_ != 0) path_ = platform_.FilePath(handle_);
    }
    ~ModuleFile() {
        if (owned_) platform_.CloseHandle(handle_);
    }
    ModuleFile(const ModuleFile&) = delete;
    ModuleFile& operator=(const ModuleFile&) = delete;

    Handle handle() const { return handle_; }
    const std::string& path() const { return path_; }
    ReadFileBytes Reader() const {
        return [this](uint64_t offset, void* bytes, uint32_t size) {
            return platform_.ReadFileAt(handle_, offset, bytes, size);
        };
    }

private:
    Platform& platform_;
    Handle handle_;
    bool owned_ = false;
    std::string path_;
};

// The folder of a path with its last backslash or slash, and the name after it.
std::string_view FolderOf(std::string_view path) {
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}
std::string_view NameOf(std::string_view path) { return path.substr(FolderOf(path).size()); }

std::string Stem(std::string_view path) {
    std::string_view name = NameOf(path);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    return std::string(name);
}

// The whole file read into memory; false with the message printed when it cannot be.
bool ReadWholeFile(NamingState& session, const ModuleFile& file, const std::string& module,
                   std::vector<uint8_t>& bytes) {
    uint64_t size = 0;
    if (!session.platform.FileSize(file.handle(), size)) return false;
    if (size > MaxSymbolFileSize) {
        session.Print("Symbols of %s not read: its file is larger than %u MB.\r\n",
                      module.c_str(), MaxSymbolFileMegabytes);
        return false;
    }
    try {
        bytes.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        session.Print("Symbols of %s not read: out of memory.\r\n", module.c_str());
        return false;
    }
    for (uint64_t at = 0; at < size; at += FileReadPiece) {
        const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(FileReadPiece, size - at));
        if (!session.platform.ReadFileAt(file.handle(), at, bytes.data() + at, piece)) {
            session.Print("Symbols of %s not read: the file cannot be read.\r\n", module.c_str());
            return false;
        }
    }
    return true;
}

// The readers over the module's own file; empty when it has none or cannot be read.
symbols::ModuleSymbols ReadOwnSymbols(NamingState& session, const ModuleFile& file,
                                      const std::string& module) {
    symbols::ModuleSymbols read;
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(session, file, module, bytes)) return read;
    symbols::ReadError error;
    if (!symbols::ReadImageSymbols(bytes, read, error)) {
        session.Print("Symbols of %s not read: %s.\r\n", module.c_str(), error.text.c_str());
        return symbols::ModuleSymbols{};
    }
    read.sourceFile = file.path();
    return read;
}

// The signature in the header of a PDB file; false when there is no such file or it is none.
bool ReadPdbFileSignature(NamingState& session, const std::string& path, PdbSignature& own) {
    const Handle file = session.platform.OpenForReading(path.c_str());
    if (file == 0) return false;
    uint64_t size = 0;
    const bool read =
        session.platform.FileSize(file, size) &&
        ReadPdbSignature([&](uint64_t offset, void* bytes, uint32_t count) {
            return session.platform.ReadFileAt(file, offset, bytes, count);
        }, size, own);
    session.platform.CloseHandle(file);
    return read;
}

// Whether the PDB the library read is the module's: the library's own verdict, the signature it
// reports (when it reports one) and the one in the PDB's header must all be the record's.
bool PdbMatches(NamingState& session, const PdbContents& pdb, const PdbSignature& expected) {
    if (pdb.unmatched) return false;
    PdbSignature reported;
    std::copy(std::begin(pdb.guid), std::end(pdb.guid), reported.guid);
    reported.age = pdb.age;
    if (!(reported == PdbSignature{}) && !(reported == expected)) return false;
    PdbSignature own;
    return ReadPdbFileSignature(session, pdb.pdbPath, own) && own == expected;
}

// Where the library found no PDB, one of another build may lie where the record names it or
// beside the image, which the library passed over: the first such one, or an empty text.
std::string OtherBuildsPdb(NamingState& session, const ModuleFile& file, const ImageFacts& facts) {
    const std::string candidates[] = {
        facts.pdbName, std::string(FolderOf(file.path())) + std::string(NameOf(facts.pdbName))};
    for (const std::string& candidate : candidates) {
        PdbSignature own;
        if (!candidate.empty() && ReadPdbFileSignature(session, candidate, own) &&
            !(own == facts.pdb)) {
            return candidate;
        }
    }
    return {};
}

void PrintRefusedPdb(NamingState& session, const std::string& path) {
    session.Print("The symbols of %s do not match the module: not used.\r\n", path.c_str());
}

symbols::ModuleSymbols ToModuleSymbols(PdbContents& pdb) {
    symbols::ModuleSymbols result;
    for (LibrarySymbol& symbol : pdb.symbols) {
        result.AddSymbol({symbol.rva, symbol.size,
                          symbol.data ? symbols::SymbolKind::Data : symbols::SymbolKind::Function,
                          std::move(symbol.name)});
    }
    std::vector<uint32_t> fileIndex;
    for (std::string& file : pdb.files) fileIndex.push_back(result.AddFile(std::move(file)));
    for (const LibraryLine& line : pdb.lines) {
        if (line.file < fileIndex.size()) result.AddLine({line.rva, line.line, fileIndex[line.file]});
    }
    result.source = symbols::SymbolSource::Pdb;
    result.sourceFile = pdb.pdbPath;
    return result;
}

// True when the library read a PDB and holds the module (for its walk up the stack), whether or
// not its symbols are taken.
bool ReadPdb(NamingState& session, const ModuleFile& file, const ImageFacts& facts,
             LoadedSymbols& loaded) {
    PdbRequest request;
    request.process = session.processHandle;
    request.file = file.handle();
    request.imagePath = file.path();
    request.base = loaded.base;
    request.size = loaded.size;
    PdbContents pdb;
    const PdbLoad load = session.platform.ReadPdbSymbols(request, pdb);
    if (load == PdbLoad::NotFound) {
        const std::string other = OtherBuildsPdb(session, file, facts);
        if (!other.empty()) PrintRefusedPdb(session, other);
    }
    if (load != PdbLoad::Loaded) return false;
    if (!PdbMatches(session, pdb, facts.pdb)) {
        PrintRefusedPdb(session, pdb.pdbPath);
        return true;
    }
    loaded.symbols = ToModuleSymbols(pdb);
    return true;
}

}  // namespace

void LoadModuleSymbols(NamingState& session, uint32_t base, Handle file, std::string_view path) {
    DropModuleSymbols(session, base);
    const ModuleFile module(session.platform, file, path);
    LoadedSymbols loaded;
    loaded.base = base;
    loaded.moduleName = Stem(module.path());
    ImageFacts facts;
    if (module.handle() != 0 && ReadImageFacts(module.Reader(), facts)) {
        loaded.size = facts.imageSize;
        // A module that names a PDB has its own code described there: DWARF beside it is the
        // C runtime's that was linked in, and names the places the PDB does not.
        const bool held = facts.namesPdb && ReadPdb(session, module, facts, loaded);
        if (facts.ownSymbols) {
            symbols::ModuleSymbols own = ReadOwnSymbols(session, module, loaded.moduleName);
            if (loaded.symbols.Empty()) {
                if (!own.Empty()) loaded.symbols = std::move(own);
            } else {
                loaded.symbols.Finish();
                loaded.symbols.AddUncovered(own);
            }
        }
        // The library keeps only a module whose symbols come from its PDB.
        if (held && (loaded.symbols.Empty() || loaded.symbols.source != symbols::SymbolSource::Pdb)) {
            session.platform.DropPdbModule(session.processHandle, base);
        }
    }
    if (loaded.symbols.Empty()) {
        loaded.symbols = symbols::ModuleSymbols{};
        loaded.symbols.source =
            facts.exports ? symbols::SymbolSource::Exports : symbols::SymbolSource::None;
        if (facts.exports) loaded.symbols.sourceFile = module.path();
    }
    loaded.symbols.Finish();
    session.loadedSymbols.push_back(std::move(loaded));
}

void DropModuleSymbols(NamingState& session, uint32_t base) {
    session.loadedSymbols.remove_if([&session, base](const LoadedSymbols& m) {
        if (m.base != base) return false;
        if (m.symbols.source == symbols::SymbolSource::Pdb) {
            session.platform.DropPdbModule(session.processHandle, base);
        }
        return true;
    });
    DropFrameTable(session, base);
}

}  // namespace stepwise
