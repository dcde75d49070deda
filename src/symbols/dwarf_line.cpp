// The line programs of .debug_line, versions 2 to 5: their headers (the folders and files, in
// the version 5 entry formats too) and the state machine that runs them into rows. Only the
// rows of statements are kept, and the end of each sequence as a row of line 0.
#include <algorithm>
#include <unordered_map>

#include "symbols/dwarf_forms.h"

namespace stepwise::symbols {
namespace {

using dwarf::FormValue;
using dwarf::Sections;
using dwarf::UnitForms;

enum StandardOpcode : uint8_t {
    LnsCopy = 1, LnsAdvancePc = 2, LnsAdvanceLine = 3, LnsSetFile = 4, LnsSetColumn = 5,
    LnsNegateStmt = 6, LnsSetBasicBlock = 7, LnsConstAddPc = 8, LnsFixedAdvancePc = 9,
    LnsSetPrologueEnd = 10, LnsSetEpilogueBegin = 11, LnsSetIsa = 12,
};
enum ExtendedOpcode : uint8_t {
    LneEndSequence = 1, LneSetAddress = 2, LneDefineFile = 3, LneSetDiscriminator = 4,
};
// The content types of version 5 entry formats.
constexpr uint64_t LnctPath = 1, LnctDirectoryIndex = 2;

struct FileEntry {
    std::string_view path;
    uint64_t directory = 0;
};

// A line program's header.
struct Program {
    UnitForms forms;
    uint8_t minimumLength = 1;
    uint8_t maximumOps = 1;
    bool defaultIsStmt = true;
    int8_t lineBase = 0;
    uint8_t lineRange = 1;
    uint8_t opcodeBase = 1;
    std::span<const uint8_t> standardLengths;  // operands of opcodes 1 .. opcodeBase-1
    std::vector<std::string_view> directories;  // index 0: the compilation folder
    std::vector<FileEntry> files;                // version 5 from index 0, earlier from 1
    std::span<const uint8_t> code;
};

bool IsAbsolute(std::string_view path) {
    return (!path.empty() && (path[0] == '/' || path[0] == '\\')) ||
           (path.size() >= 2 && path[1] == ':');
}

// A name below a folder, with the folder's own kind of separator.
std::string Join(std::string_view folder, std::string_view name) {
    if (folder.empty() || IsAbsolute(name)) return std::string(name);
    std::string path(folder);
    char last = path.back();
    if (last != '/' && last != '\\') {
        bool backslashes = folder.find('\\') != folder.npos && folder.find('/') == folder.npos;
        path += backslashes ? '\\' : '/';
    }
    return path.append(name);
}

// A version 5 table of entries, each made of the (content type, form) pairs of its format.
bool ReadEntries(ByteCursor& cursor, const Program& program, const Sections& sections,
                 std::vector<FileEntry>& entries) {
    uint8_t formatCount = cursor.U8();
    std::vector<std::pair<uint64_t, uint64_t>> format;
    for (uint8_t i = 0; i < formatCount && cursor.Ok(); ++i) {
        uint64_t type = cursor.Uleb();
        format.emplace_back(type, cursor.Uleb());
    }
    uint64_t count = cursor.Uleb();
    // Every entry takes a byte at least, unless its format is empty.
    if (!cursor.Ok() || (count > cursor.Left() && !format.empty())) return false;
    if (format.empty()) count = std::min<uint64_t>(count, 1);
    entries.reserve(static_cast<size_t>(count));
    for (uint64_t i = 0; i < count && cursor.Ok(); ++i) {
        FileEntry entry;
        for (auto [type, form] : format) {
            FormValue value = dwarf::ReadForm(cursor, form, 0, program.forms);
            if (type == LnctPath) entry.path = dwarf::TextOf(value, program.forms, sections);
            if (type == LnctDirectoryIndex) entry.directory = value.number;
        }
        entries.push_back(entry);
    }
    return cursor.Ok();
}

// Versions 2 to 4: the folders, then the files (name, folder, time, size), each list ended by
// an empty name.
bool ReadOldTables(ByteCursor& cursor, std::string_view compileDir, Program& program) {
    program.directories.push_back(compileDir);
    program.files.push_back({});  // file numbers start at 1
    for (std::string_view dir = cursor.CString(); cursor.Ok() && !dir.empty();
         dir = cursor.CString())
        program.directories.push_back(dir);
    for (std::string_view name = cursor.CString(); cursor.Ok() && !name.empty();
         name = cursor.CString()) {
        FileEntry entry{name, cursor.Uleb()};
        cursor.Uleb();
        cursor.Uleb();
        program.files.push_back(entry);
    }
    return cursor.Ok();
}

bool ReadHeader(ByteCursor& cursor, const CompileDirs& dirs, const Sections& sections,
                Program& program, uint64_t& end) {
    uint64_t start = cursor.Offset();
    uint64_t length = 0;
    UnitForms& forms = program.forms;
    if (!dwarf::ReadUnitLength(cursor, length, forms.offsetSize)) return false;
    end = cursor.Offset() + length;
    forms.version = cursor.U16();
    if (forms.version < 2 || forms.version > 5) return false;
    if (forms.version == 5) {
        forms.addressSize = cursor.U8();
        cursor.U8();  // segment selector size
    }
    uint64_t headerLength = cursor.Fixed(forms.offsetSize);
    uint64_t codeStart = cursor.Offset() + headerLength;
    program.minimumLength = cursor.U8();
    if (forms.version >= 4) program.maximumOps = cursor.U8();
    program.defaultIsStmt = cursor.U8() != 0;
    program.lineBase = static_cast<int8_t>(cursor.U8());
    program.lineRange = cursor.U8();
    program.opcodeBase = cursor.U8();
    if (program.opcodeBase > 0) program.standardLengths = cursor.Bytes(program.opcodeBase - 1u);
    if (!cursor.Ok() || codeStart > end || program.lineRange == 0 || program.maximumOps == 0)
        return false;
    if (forms.version == 5) {
        std::vector<FileEntry> folders;
        if (!ReadEntries(cursor, program, sections, folders) ||
            !ReadEntries(cursor, program, sections, program.files))
            return false;
        for (const FileEntry& folder : folders) program.directories.push_back(folder.path);
    } else {
        auto dir = dirs.find(start);
        if (!ReadOldTables(cursor, dir == dirs.end() ? std::string_view() : std::string_view(dir->second), program)) return false;
    }
    if (cursor.Offset() > codeStart) return false;
    cursor.Seek(codeStart);
    program.code = cursor.Bytes(end - codeStart);
    return cursor.Ok();
}

// The registers of the state machine that the rows take.
struct State {
    uint64_t address = 0;
    uint64_t opIndex = 0;
    uint64_t file = 1;
    int64_t line = 1;
    bool isStmt = true;
};

// Runs one program into rows; the files of its rows become the module's files.
class LineRunner {
public:
    LineRunner(const PeImage& image, const Program& program, ModuleSymbols& result,
               std::unordered_map<std::string, uint32_t>& fileIndex, std::vector<LineRow>& rows)
        : image_(image), program_(program), result_(result), fileIndex_(fileIndex), rows_(rows),
          files_(program.files.size(), Unresolved) {}
    bool Run();

private:
    static constexpr uint32_t Unresolved = ~uint32_t{0} - 1;
    static constexpr uint32_t Invalid = ~uint32_t{0};

    void Reset() { state_ = State{0, 0, 1, 1, program_.defaultIsStmt}; }
    void Advance(uint64_t operations);
    void Row();
    void EndSequence();
    bool Extended(ByteCursor& cursor);
    uint32_t FileIndex(uint64_t file);

    const PeImage& image_;
    const Program& program_;
    ModuleSymbols& result_;
    std::unordered_map<std::string, uint32_t>& fileIndex_;
    std::vector<LineRow>& rows_;
    std::vector<uint32_t> files_;        // the module's index of each file of the program
    std::vector<FileEntry> definedFiles_;  // DW_LNE_define_file
    State state_;
    struct Pending {
        uint64_t address;
        uint32_t line;
        uint32_t file;
    };
    std::vector<Pending> sequence_;  // the rows of the sequence being run
};

uint32_t LineRunner::FileIndex(uint64_t file) {
    size_t known = program_.files.size();
    if (file >= known + definedFiles_.size()) return Invalid;
    if (file < known && files_[file] != Unresolved) return files_[file];
    const FileEntry& entry = file < known ? program_.files[file] : definedFiles_[file - known];
    if (file < known && entry.path.empty()) return files_[file] = Invalid;
    const auto& dirs = program_.directories;
    std::string path(entry.path);
    if (entry.directory < dirs.size()) {
        path = Join(dirs[entry.directory], path);
        // A folder of the table relative to the compilation folder.
        if (entry.directory > 0) path = Join(dirs[0], path);
    }
    auto [found, added] = fileIndex_.try_emplace(path, 0);
    if (added) found->second = result_.AddFile(path);
    if (file < known) files_[file] = found->second;
    return found->second;
}

void LineRunner::Advance(uint64_t operations) {
    if (program_.maximumOps == 1) {
        state_.address += program_.minimumLength * operations;
        return;
    }
    uint64_t total = state_.opIndex + operations;
    state_.address += program_.minimumLength * (total / program_.maximumOps);
    state_.opIndex = total % program_.maximumOps;
}

void LineRunner::Row() {
    if (!state_.isStmt) return;
    uint32_t file = FileIndex(state_.file);
    if (file == Invalid) return;
    sequence_.push_back({state_.address, static_cast<uint32_t>(state_.line), file});
}

// A sequence is kept when it lies in the image (the code of functions the linker dropped
// sits at address 0); its end is a row of line 0.
void LineRunner::EndSequence() {
    uint32_t rva = 0;
    if (!sequence_.empty() && image_.RvaOf(sequence_.front().address, rva)) {
        for (const Pending& row : sequence_) {
            if (row.address < image_.imageBase || row.address - image_.imageBase > image_.sizeOfImage)
                continue;
            rows_.push_back({static_cast<uint32_t>(row.address - image_.imageBase), row.line,
                             row.file});
        }
        uint64_t end = std::min<uint64_t>(std::max(state_.address, sequence_.back().address),
                                          image_.imageBase + image_.sizeOfImage);
        rows_.push_back({static_cast<uint32_t>(end - image_.imageBase), 0,
                         sequence_.back().file});
    }
    sequence_.clear();
    Reset();
}

bool LineRunner::Extended(ByteCursor& cursor) {
    uint64_t length = cursor.Uleb();
    if (!cursor.Ok() || length == 0 || length > cursor.Left()) return false;
    size_t next = cursor.Offset() + length;
    uint8_t opcode = cursor.U8();
    switch (opcode) {
    case LneEndSequence: EndSequence(); break;
    case LneSetAddress:
        state_.address = cursor.Fixed(std::min<uint64_t>(length - 1, 8));
        state_.opIndex = 0;
        break;
    case LneDefineFile: {
        FileEntry entry{cursor.CString(), cursor.Uleb()};
        if (!entry.path.empty()) definedFiles_.push_back(entry);
        break;
    }
    default: break;  // DW_LNE_set_discriminator and vendor opcodes
    }
    cursor.Seek(next);
    return cursor.Ok();
}

bool LineRunner::Run() {
    Reset();
    ByteCursor cursor(program_.code);
    const Program& p = program_;
    while (!cursor.AtEnd()) {
        uint8_t opcode = cursor.U8();
        if (opcode >= p.opcodeBase) {
            uint8_t adjusted = opcode - p.opcodeBase;
            Advance(adjusted / p.lineRange);
            state_.line += p.lineBase + adjusted % p.lineRange;
            Row();
            continue;
        }
        switch (opcode) {
        case 0:
            if (!Extended(cursor)) return false;
            break;
        case LnsCopy: Row(); break;
        case LnsAdvancePc: Advance(cursor.Uleb()); break;
        case LnsAdvanceLine: state_.line += cursor.Sleb(); break;
        case LnsSetFile: state_.file = cursor.Uleb(); break;
        case LnsNegateStmt: state_.isStmt = !state_.isStmt; break;
        case LnsConstAddPc: Advance((255 - p.opcodeBase) / p.lineRange); break;
        case LnsFixedAdvancePc:
            state_.address += cursor.U16();
            state_.opIndex = 0;
            break;
        case LnsSetColumn: case LnsSetIsa: case LnsSetBasicBlock: case LnsSetPrologueEnd:
        case LnsSetEpilogueBegin:
        default:
            // Read over the operands the header gives the opcode (unknown ones too).
            for (uint8_t i = 0; i < p.standardLengths[opcode - 1]; ++i) cursor.Uleb();
            break;
        }
        if (!cursor.Ok()) return false;
    }
    return true;
}

}  // namespace

bool ReadDwarfLines(const PeImage& image, const CompileDirs& dirs, ModuleSymbols& result,
                    ReadError& error) {
    Sections sections(image);
    std::unordered_map<std::string, uint32_t> fileIndex;
    std::vector<LineRow> rows;
    ByteCursor cursor(sections.line);
    bool whole = true;
    while (!cursor.AtEnd()) {
        uint64_t start = cursor.Offset();
        Program program;
        uint64_t end = 0;
        bool ok = ReadHeader(cursor, dirs, sections, program, end);
        if (ok) {
            LineRunner runner(image, program, result, fileIndex, rows);
            ok = runner.Run();
        }
        if (!ok) {
            error.text = "The DWARF line program at offset " + std::to_string(start) +
                         " of .debug_line is broken.";
            whole = false;
            break;
        }
        cursor.Seek(end);
    }
    // Where one sequence ends and another begins at the same place, the new one's row comes
    // last and so is the one found there.
    std::stable_sort(rows.begin(), rows.end(), [](const LineRow& a, const LineRow& b) {
        return a.rva != b.rva ? a.rva < b.rva : (a.line == 0 && b.line != 0);
    });
    for (const LineRow& row : rows) result.AddLine(row);
    return whole;
}

}  // namespace stepwise::symbols
