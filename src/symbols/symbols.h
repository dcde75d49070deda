// The program's own names: the functions and data of one module with their places, and the
// source lines of its code, read from the module's file (the COFF symbol table, DWARF) or handed
// in by the system's symbol library (a PDB); and the call-frame information of its code, by
// which a stack walk finds the caller's frame without a frame pointer. Plain code over bytes:
// nothing here knows the debugger or the platform, so that it runs and is tested without a
// debuggee.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace stepwise::symbols {

// Where the names of a module come from.
enum class SymbolSource : uint8_t { None, Exports, Coff, Dwarf, Pdb };
// The word LM shows for a source: "none", "exports", "coff", "dwarf", "pdb".
const char* SourceName(SymbolSource source);

enum class SymbolKind : uint8_t { Function, Data };

// One named place of a module, relative to its base. A size of 0 means unknown (the symbol then
// reaches up to the next one).
struct Symbol {
    uint32_t rva = 0;
    uint32_t size = 0;
    SymbolKind kind = SymbolKind::Function;
    std::string name;
};

// One row of a line table: the code from rva up to the next row's rva is of this line.
struct LineRow {
    uint32_t rva = 0;
    uint32_t line = 0;
    uint32_t file = 0;  // index into ModuleSymbols::Files()
};

// The source line of a place: its file, its line, and where the code of that row begins.
struct SourcePlace {
    std::string_view file;
    uint32_t line = 0;
    uint32_t rowRva = 0;
};

// The names and lines of one module. Filled by the readers (or by the platform's symbol
// library), then Finish() orders them for the lookups.
class ModuleSymbols {
public:
    void AddSymbol(Symbol symbol);
    uint32_t AddFile(std::string path);  // the index of the file, the same for the same path
    void AddLine(LineRow row);
    void Finish();
    // Takes the symbols and line rows of another source for the places that no symbol of this
    // one covers (within its size, or at its start when the size is unknown): the names of a
    // PDB, then those of the file's own DWARF around them. Finish() again after it.
    void AddUncovered(const ModuleSymbols& other);

    bool Empty() const { return symbols_.empty() && lines_.empty(); }
    const std::vector<Symbol>& Symbols() const { return symbols_; }
    const std::vector<std::string>& Files() const { return files_; }

    // The function or data at or below rva that holds it (within its size when the size is
    // known); null when none does.
    const Symbol* Nearest(uint32_t rva) const;
    // A symbol by its name, as written (case kept); null when there is none.
    const Symbol* ByName(std::string_view name) const;
    // The line the code at rva belongs to; false when the line table has none.
    bool LineOf(uint32_t rva, SourcePlace& place) const;
    // The first instruction of a line of a file: the lowest rva of a row of that line. The
    // file matches by its whole path or by its last part ("prog.c" matches "/src/prog.c" and
    // "C:\src\prog.c"), in any case. False when no row has that line.
    bool AddressOfLine(std::string_view file, uint32_t line, uint32_t& rva) const;

    SymbolSource source = SymbolSource::None;
    std::string sourceFile;  // the file the names were read from (the module's, or its PDB)

private:
    std::vector<Symbol> symbols_;
    std::vector<std::string> files_;
    std::vector<LineRow> lines_;
};

// What the readers say when a file cannot be read as an image, or its symbol data is broken
// (English, without line end).
struct ReadError {
    std::string text;
};

// Reads the symbols that a PE file carries itself: its DWARF (versions 2 to 5: the functions of
// .debug_info and the line tables of .debug_line) with the COFF symbols outside them, else its
// COFF symbol table. Places are relative to the image base the headers name. False with why
// when the file is not a PE image or its data is broken (result then keeps what was read before
// the fault); true with an empty result when it has none.
bool ReadImageSymbols(std::span<const uint8_t> file, ModuleSymbols& result, ReadError& error);

// --- Call-frame information ---

// The registers a frame's unwinding reads and gives: EIP, ESP, EBP, EBX, ESI, EDI; and EAX,
// ECX, EDX where they are known (the frame of the thread's context, whose CFA can lie on ECX
// while a function realigns its stack), which no caller's frame has.
struct FrameRegisters {
    uint32_t eip = 0, esp = 0, ebp = 0, ebx = 0, esi = 0, edi = 0;
    uint32_t eax = 0, ecx = 0, edx = 0;
    bool scratchKnown = false;
};

// Reads 4 bytes of the debuggee at an address; false when they cannot be read.
using ReadDword = std::function<bool(uint32_t address, uint32_t& value)>;

// The call-frame information of one module (.eh_frame or .debug_frame as mapped at its base).
class CallFrameTable {
public:
    // Adds the descriptions of a section: its bytes as they lie at sectionAddress in the
    // debuggee (pointers in .eh_frame are relative to their place; the addresses of
    // .debug_frame are those the image was linked for, moved by bias where it was loaded
    // elsewhere). False with why when it cannot be parsed (a 64-bit length, an augmentation or
    // pointer encoding not known, a length or pointer past the end); nothing is added then.
    bool Load(std::span<const uint8_t> section, uint32_t sectionAddress, bool ehFrame,
              ReadError& error, uint32_t bias = 0);
    bool Empty() const { return descriptions_.empty(); }
    // Whether a description covers the address.
    bool Covers(uint32_t address) const;
    // The start of the function whose description covers the address.
    bool FunctionStart(uint32_t address, uint32_t& start) const;
    // The caller's registers from the frame of the code at registers.eip: EIP the return
    // address, ESP the frame's CFA, the saved registers as the rules give them, the others
    // kept. afterCall: EIP is a return address, whose rules are those of the call before it
    // (EIP - 1). The slot the return address was read from goes to returnSlot (0 when a rule
    // gives it otherwise). False when no description covers the place or its rules cannot be
    // carried out (an expression, a register not kept, a read that fails).
    bool Unwind(FrameRegisters& registers, const ReadDword& read, bool afterCall = false,
                uint32_t* returnSlot = nullptr) const;

private:
    struct Description {
        uint32_t start = 0, end = 0;
        std::vector<uint8_t> initial;       // the common instructions
        std::vector<uint8_t> instructions;  // the description's own
        uint32_t codeAlignment = 1;
        int32_t dataAlignment = -4;
        uint32_t returnRegister = 8;
        uint8_t pointerEncoding = 0;  // of DW_CFA_set_loc
        uint32_t sectionAddress = 0;
        uint32_t bias = 0;  // added to the absolute addresses of .debug_frame
    };
    const Description* Find(uint32_t address) const;
    bool LoadSection(std::span<const uint8_t> section, uint32_t sectionAddress, bool ehFrame,
                     ReadError& error, uint32_t bias);
    std::vector<Description> descriptions_;  // ordered by start
};

}  // namespace stepwise::symbols
