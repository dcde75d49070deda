// Call-target naming: the modules mapped in the debuggee, the MODULE.function names of their
// exports read from the export tables in its memory, and the names appended to listing lines of
// calls, jumps and absolute memory operands.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <vector>

#include "breakpoints/breakpoints.h"
#include "disasm/disasm.h"
#include "symbols/symbols.h"

namespace stepwise {

// --- Module list ---

struct ModuleRecord {
    uint32_t base;
    uint32_t size;
    char name[256];
    char path[260] = {};  // the file the module was mapped from, as the snapshot gives it
};

// How the export lookup reads the tables of a module: each table at once (falling back to
// entry by entry when a whole-table read fails), or entry by entry from the start.
enum class ExportTableReads { WholeTables, EntryByEntry };

// The program's own names of one loaded module, from its load event to its unload.
struct LoadedSymbols {
    uint32_t base = 0;
    uint32_t size = 0;
    std::string moduleName;  // the file's stem: the MODULE of module!function
    symbols::ModuleSymbols symbols;
};

// The call-frame information of one module, as the stack walks read it from its memory.
struct ModuleFrameTable {
    uint32_t base = 0;
    uint32_t size = 0;
    symbols::CallFrameTable table;  // empty when the module has none
};

// The naming layer of the session: the modules mapped in the debuggee and how their export
// tables are read; the symbols of the loaded modules, and whether the outputs of the commands
// that name only exports by default (U, the hit reports, BPL, the step record) name them too.
struct NamingState : BreakpointState {
    using BreakpointState::BreakpointState;

    std::list<ModuleRecord> moduleList;
    ExportTableReads exportTableReads = ExportTableReads::WholeTables;
    std::list<LoadedSymbols> loadedSymbols;
    bool symbolsInListings = false;
    std::list<ModuleFrameTable> frameTables;

    // With symbolsInListings: the address's name as SymbolicName gives it, exports included.
    std::string ListingName(uint32_t address) override;
};

// Appends every module of a fresh snapshot to the module list (which is not emptied first).
void BuildModuleList(NamingState& session);
void ClearModuleList(NamingState& session);
// The first module with base < address < base + size; on a miss the list is rebuilt once.
const ModuleRecord* FindModule(NamingState& session, uint32_t address);

// The module whose name, without its extension or with it, equals the text in any case; on a
// miss the list is built again once.
const ModuleRecord* FindModuleByName(NamingState& session, std::string_view name);

// --- Export lookup ---

// The reads of a scope from the page holding an address: each as the page stands, and only
// when one fails, again with the page made read-write, for that read and the rest of the scope;
// its old protection goes back at the end of the scope, where the change was made (a failed
// change gives none back).
class ReadWriteBracket {
public:
    ReadWriteBracket(NamingState& session, uint32_t address);
    ~ReadWriteBracket();
    ReadWriteBracket(const ReadWriteBracket&) = delete;
    ReadWriteBracket& operator=(const ReadWriteBracket&) = delete;

    bool Read(uint32_t address, void* buffer, uint32_t size);

private:
    NamingState& session_;
    uint32_t address_;
    bool opened_ = false;
    uint32_t previous_ = 0;
};

// What of a module its export lookup may read: the image, as large as the module list says, and
// within it the section that holds a place, where the headers list sections.
class ImageExtent {
public:
    static constexpr uint32_t MaxSections = 96;  // the loader maps no image with more

    explicit ImageExtent(uint32_t imageSize) : imageSize_(imageSize) {}
    void AddSection(uint32_t rva, uint32_t size);
    // The bytes from rva to the end of the section that holds it, or to the end of the image
    // when no section does; 0 outside the image.
    uint32_t Room(uint32_t rva) const;
    // Whether bytes from rva on lie inside; nothing (0 bytes) always does.
    bool Fits(uint32_t rva, uint64_t bytes) const { return bytes == 0 || bytes <= Room(rva); }

private:
    struct Section {
        uint32_t rva;
        uint32_t size;
    };
    uint32_t imageSize_;
    Section sections_[MaxSections] = {};
    int sectionCount_ = 0;
};

// The module of the list that is mapped at the base, if any.
const ModuleRecord* FindModuleAtBase(const NamingState& session, uint32_t base);

// A MODULE.function text: at most 254 characters and the terminator.
constexpr int FunctionNameSize = 255;
// 1 when the target is the address of one of the module's exports, with MODULE.function (or
// MODULE.#ordinal) in the result; 0 otherwise. Every count, table and name of the export
// directory must fit the module's extent before it is read: a directory that does not fit gives
// 0 at once, without a message. How the tables are read follows session.exportTableReads; the
// results are the same either way.
uint32_t FindFunction(NamingState& session, uint32_t target, const ModuleRecord& module,
                      char (&result)[FunctionNameSize]);

// Why a module's export has no address: no such export (or a read failed), an ordinal outside
// the table (whose ordinals are the count from firstOrdinal on), or a chain of forwarders longer
// than MaxForwarders.
constexpr int MaxForwarders = 4;
struct ExportMiss {
    enum Kind { NoSuchExport, OrdinalOutOfRange, TooManyForwarders } kind = NoSuchExport;
    uint32_t firstOrdinal = 0;
    uint32_t ordinalCount = 0;
};

// The address of a module's export by its name (or "#ordinal", decimal), a forwarder followed to
// the module it names. Quiet: false when there is no such export or a read fails, and why in
// miss when one is given.
bool FindExportAddress(NamingState& session, uint32_t moduleBase, std::string_view function,
                       uint32_t& address, ExportMiss* miss = nullptr);
// The highest export address of the module at or below the address (forwarders left out);
// false when none is. Quiet.
bool FindNearestExport(NamingState& session, uint32_t moduleBase, uint32_t address,
                       uint32_t& exportAddress);
// How a listing names an address: MODULE.function+offset after the nearest export below it,
// MODULE+offset in a module without one, or an empty text outside every module.
std::string AddressName(NamingState& session, uint32_t address);

// --- The program's own names ---

// Reads the symbols of a module at its load event (the process's creation or a DLL's load):
// from the file (its handle from the event, or its path), and from its PDB through the
// platform's symbol library. A module without any keeps only its exports.
void LoadModuleSymbols(NamingState& session, uint32_t base, Handle file, std::string_view path);
// Drops the symbols of the module at the base (its unload event).
void DropModuleSymbols(NamingState& session, uint32_t base);
// The loaded module that holds the address, null when none does.
const LoadedSymbols* SymbolsAt(const NamingState& session, uint32_t address);

// The nearest name at or below an address: a symbol of the module's own (function or data
// holding it), else the nearest export of the module below it.
struct NamedPlace {
    std::string module;    // the module's stem
    std::string name;      // the function (or export) name
    uint32_t address = 0;  // where the name begins
    symbols::SymbolSource source = symbols::SymbolSource::None;
};
bool NameAt(NamingState& session, uint32_t address, NamedPlace& place);
// The symbol of the module's own alone (no export looked up).
bool OwnNameAt(const NamingState& session, uint32_t address, NamedPlace& place);
// The source file and line of the code at an address.
struct LinePlace {
    std::string file;
    uint32_t line = 0;
    uint32_t address = 0;  // where the code of the line's row begins
};
bool LineAt(const NamingState& session, uint32_t address, LinePlace& place);
// The addresses of a name: in the module named (its stem or file name, any case), or in every
// module when the module is empty (an own symbol, then an export). One entry per module with
// the name.
struct NameMatch {
    std::string module;
    uint32_t address = 0;
};
std::vector<NameMatch> FindName(NamingState& session, std::string_view module,
                                std::string_view name);
// The first instruction of FILE:LINE in any module with that line; false when none has it.
bool FindLine(const NamingState& session, std::string_view file, uint32_t line,
              uint32_t& address);
// How our outputs name an address: MODULE!name after a symbol of the module's own, or (with
// exports set) MODULE.function after the nearest export, "+OFFSET" when it lies past the name's
// start; empty when nothing names it.
std::string SymbolName(NamingState& session, uint32_t address, bool exports);
// The same, then " (FILE:LINE)" (the file's last part) where the line is known.
std::string SymbolicName(NamingState& session, uint32_t address, bool exports);
// The last part of a source file's path, after its last '/' or '\\'.
std::string_view SourceFileName(std::string_view path);

// --- Walks from a call or jump to what it reaches ---

// A walk follows at most this many calls or jumps.
constexpr int MaxFollowedInstructions = 16;
// The targets of one walk: a target already met, or one more than the bound allows, ends it.
class TargetWalk {
public:
    // False when the walk must end before this target.
    bool Visit(uint32_t target);

private:
    uint32_t visited_[MaxFollowedInstructions] = {};
    int count_ = 0;
};

// The general registers EAX..EDI of a context, in the decoder's order.
void GeneralRegisters(const ThreadContext& context, uint32_t (&registers)[8]);
// The operand a walk follows: the last one the command writes; null for a command without one.
const disasm::Operand* LastOperand(const disasm::DisasmResult& decoded);
// The command's prefix bytes (code holds the command) include one that the text writes as a
// word of its own: LOCK, REP, REPNE.
bool WritesPrefixWord(const disasm::DisasmResult& decoded, const uint8_t* code);
// A near or far CALL, from its decoded form and its bytes: INT3, INTO and INT n share the class
// of calls (with no operand or an interrupt number), and a LOCK CALL only faults.
bool IsCall(const disasm::DisasmResult& decoded, const uint8_t* code);
// A call or a jump (JMP, the conditional jumps, J(E)CXZ) that a walk follows: the interrupts
// and LOOP are not among them, nor a transfer with a LOCK prefix (it only faults).
bool IsCallOrJump(const disasm::DisasmResult& decoded, const uint8_t* code);

// How a walk reads the debuggee: the listing's walk lifts protections around its reads (the
// slot's page made read-write, guarded code pages opened); the step record's reads plainly.
enum class WalkReads { Protected, Plain };
// The address an operand reaches: a relative destination, or the pointer stored at the address
// of a memory operand. Without registers (null) only an absolute address is read; with them, a
// general register gives its value and a memory operand's address is computed from its base and
// index. 0 for the other operands, for a memory operand whose segment is written (an override),
// and when the slot cannot be read, which prints "ReadProcessMemory error".
uint32_t OperandTarget(NamingState& session, const disasm::Operand& operand,
                       const uint32_t* registers, WalkReads reads);
// The instruction at a target, decoded as it was before any INT3 of the debugger's own; false
// after a failed read, which prints "ReadProcessMemory error!\r\n".
constexpr uint32_t TargetCodeSize = 24;
struct DecodedTarget {
    uint8_t code[TargetCodeSize] = {};
    disasm::DisasmResult decoded{};
};
bool DecodeTarget(NamingState& session, uint32_t target, WalkReads reads, DecodedTarget& found);

// --- Call stack ---

// A frame pointer farther above ESP than this is not taken for a frame of this stack.
constexpr uint32_t MaxFrameDistance = 0x100000;

// Where the return address of the function being run lies (slot), and where its caller's frame
// is: framed, frame is the stack slot that holds the caller's EBP; else frame is the caller's EBP
// itself.
struct ReturnSlot {
    uint32_t slot = 0;
    uint32_t frame = 0;
    bool framed = false;
};
// Where the return address of the function being run lies by its code: where its start is
// known (an export or the entry point of its module, or the target of the call before a value
// on the stack) and the straight code from there up to EIP tells how deep it has taken the
// stack, at [ESP+depth]; else at [ESP] before its frame is set up (at a PUSH EBP, or at a
// return), at [ESP+4] right after PUSH EBP (at MOV EBP,ESP), at [EBP+4] when EBP holds a frame
// at or above ESP, else at [ESP]. False when the instruction at EIP cannot be read.
bool FindReturnSlot(NamingState& session, ReturnSlot& found);
// Whether the address lies inside a module of the list (past its first byte).
bool InsideAModule(const NamingState& session, uint32_t address);
// The near call that ends right before a return address inside a module; false when none does.
// Its target, where the bytes give it (a direct call, or a call through an absolute pointer),
// else 0.
bool CallBefore(NamingState& session, uint32_t returnAddress, uint32_t& target);
// A target reached through jumps (the thunk of an import, an incremental-link stub): the next
// address of the chain, or 0 where the code there is no direct jump or jump through a pointer.
uint32_t JumpedTo(NamingState& session, uint32_t address);

// The call-frame information of the module that holds the address, read from the module's
// .eh_frame as it is mapped (the first time a walk reaches the module; kept until the module
// is unloaded); null outside the modules and for a module without any.
const symbols::CallFrameTable* FrameTableAt(NamingState& session, uint32_t address);
// Forgets the call-frame information of the module at the base (its unload).
void DropFrameTable(NamingState& session, uint32_t base);

// One frame of a walk up the stack: its registers (EIP where it runs, for a caller the return
// address), the slot its return address was read from, and how it was found.
enum class FrameFound : uint8_t { Context, CallFrames, Library, Code, FramePointer, Scan };
struct StackFrame {
    symbols::FrameRegisters registers;
    uint32_t slot = 0;
    FrameFound found = FrameFound::Context;
};
// The frame of the thread's context, where the walk begins.
StackFrame ContextFrame(const NamingState& session);
// Why a walk ends, and where.
struct WalkEnd {
    enum Kind {
        None,          // the caller was found
        Quiet,         // a return address or a saved EBP of 0: the outermost frame
        NoCode,        // the instruction at EIP cannot be read
        Unreadable,    // the slot at `at` cannot be read
        NotAFrame,     // EBP (value) holds no frame above the slot at `at`, and no scan finds one
        NoProgress,    // the caller's ESP (value) does not lie above the frame's
    } kind = None;
    uint32_t at = 0;
    uint32_t value = 0;
};
// The caller of a frame, by the first rule that finds it: the call-frame information of the
// module that holds the frame's EIP; for code of a module whose symbols came from its PDB, one
// step of the system symbol library's walk where it moves up the stack and its call can have
// made the frame; for the first frame the code and EBP frame of the function
// being run (FindReturnSlot); for the others the EBP chain where EBP holds a frame whose return
// address lies inside a module; else a scan of the stack up from the frame's ESP for a return
// address that the frame can have come from (CallReachesFrame).
WalkEnd CallerFrame(NamingState& session, const StackFrame& frame, StackFrame& caller);
// Whether the call that ends at a return address can have made the frame below: an indirect
// call whose target is not known can; a known target (followed through its thunk's jumps) must
// be the start of the function the frame runs in where that is known (its call-frame
// description or the module's own symbol), else an address of the frame's module at or below
// the frame's place.
bool CallReachesFrame(NamingState& session, uint32_t returnAddress, const StackFrame& frame);

// The return address of the function being run: by its call-frame information, else by
// FindReturnSlot. False when it cannot be read, or is 0.
bool FrameReturnAddress(NamingState& session, uint32_t& returnAddress);

// The call stack of count frames: EIP, then each caller as CallerFrame finds it, with the slot
// of the stack its return address was read from, its name (and line, where the module's own
// symbols give them), and a mark on a frame found by scanning.
void PrintCallStack(NamingState& session, uint32_t count);
// The module list taken afresh, in address order: base, end, name and path.
void PrintModuleList(NamingState& session);
// LN: the name nearest at or below the address (module!name+offset), and the source file and
// line of the code there; "No symbol at ADDRESS." when no name is.
void PrintNearestName(NamingState& session, uint32_t address);
// The memory map: every region that is not free, or only the one that holds the address.
void PrintMemoryMap(NamingState& session, bool one, uint32_t address);

// --- Call annotation ---

// Appends "(...)" pieces for the chain the last operand of the decoded instruction reaches,
// ending with the exported name when one is found (1) or without it (0). Prints no line end of
// its own, except in error messages.
uint32_t AnnotateCallTarget(NamingState& session, const disasm::DisasmResult& decoded);

}  // namespace stepwise
